// Waiting for asynchronous work in tests: runs the event loop until a task completes or a deadline passes.
// Product code never waits like this; tests do, to drive QCoro tasks to completion.
//
//   auto envelope = kivo::test::await(api->get("/me"));     // result, or the task's exception rethrown
//   ASSERT_TRUE(kivo::test::spinUntil([&] { return c->state().isLoading == false; }));
//
// On time-out await() throws AwaitTimeout; the task keeps running, so it must not refer to locals of the
// test that may be gone by then (pass copies or shared pointers).
#pragma once

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace kivo::test {

using namespace std::chrono_literals;

class AwaitTimeout : public std::runtime_error {
 public:
  AwaitTimeout() : std::runtime_error("the awaited task did not complete in time") {}
};

// Runs the event loop until `done()` is true or `timeout` passes; returns done().
inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  const QDeadlineTimer deadline(timeout);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QEventLoop loop;
    QTimer::singleShot(5ms, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// Runs the event loop for `duration`, whatever happens.
inline void spinFor(std::chrono::milliseconds duration) {
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, &QEventLoop::quit);
  loop.exec();
}

// Deletes the objects whose deleteLater() is still pending.
inline void flushDeferredDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace detail {

template <typename T>
struct Outcome {
  bool done = false;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr error;
};

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      out->value = true;
    } else {
      out->value = co_await std::move(task);
    }
  } catch (...) {
    out->error = std::current_exception();
  }
  out->done = true;
}

}  // namespace detail

template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds timeout = 10s) {
  auto out = std::make_shared<detail::Outcome<T>>();
  QCoro::Task<void> driver = detail::drive(std::move(task), out);
  if (!spinUntil([&] { return out->done; }, timeout)) throw AwaitTimeout();
  if (out->error) std::rethrow_exception(out->error);
  if constexpr (!std::is_void_v<T>) return std::move(*out->value);
}

}  // namespace kivo::test
