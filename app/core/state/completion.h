// Completion<T>: a one-shot result that coroutines can co_await (any number of them). complete() stores
// the value and resumes every waiter at once, on the calling thread; awaiting a completed one does not
// suspend. Share it through std::shared_ptr; whoever creates it must complete it, or its waiters never
// resume.
#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kivo {

template <typename T>
class Completion {
 public:
  static std::shared_ptr<Completion> create() { return std::shared_ptr<Completion>(new Completion()); }

  bool isDone() const { return value_.has_value(); }

  // Completes once; later calls are ignored.
  void complete(T value) {
    if (value_) return;
    value_ = std::move(value);
    for (auto h : std::exchange(waiters_, {})) h.resume();
  }

  auto operator co_await() {
    struct Awaiter {
      Completion* self;
      bool await_ready() const noexcept { return self->value_.has_value(); }
      void await_suspend(std::coroutine_handle<> h) { self->waiters_.push_back(h); }
      T await_resume() const { return *self->value_; }
    };
    return Awaiter{this};
  }

 private:
  Completion() = default;
  std::optional<T> value_;
  std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace kivo
