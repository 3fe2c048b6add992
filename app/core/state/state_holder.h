// StateHolder<S>: a controller that holds one immutable state value and replaces it whole on every change,
// emitting `changed` once per replacement. Screens read `state()` in their slot.
//
// A holder owned by a provider is disposed when the provider's value is disposed (and then deleted,
// deferred). Asynchronous operations take an Alive token before their first wait and test it after every
// wait before they touch the holder:
//     auto alive = aliveToken();
//     auto reply = co_await api->get(path);
//     if (!alive) co_return;
// The token is false once the holder is disposed or deleted. setState on a disposed holder does nothing.
#pragma once

#include <QObject>
#include <QPointer>
#include <utility>

namespace kivo {

class StateHolderBase : public QObject {
  Q_OBJECT

 public:
  // True after dispose(): the holder no longer takes new state.
  bool isDisposed() const { return disposed_; }
  // Called by the provider container when the holder's provider value goes away.
  void dispose() { disposed_ = true; }

  // Copyable; tells a suspended operation whether its holder may still be touched.
  class Alive {
   public:
    explicit Alive(const StateHolderBase* holder) : holder_(const_cast<StateHolderBase*>(holder)) {}
    explicit operator bool() const { return holder_ && !holder_->disposed_; }

   private:
    QPointer<StateHolderBase> holder_;
  };
  Alive aliveToken() const { return Alive(this); }

 Q_SIGNALS:
  // The state was replaced.
  void changed();

 protected:
  using QObject::QObject;

 private:
  bool disposed_ = false;
};

template <typename S>
class StateHolder : public StateHolderBase {
 public:
  const S& state() const { return state_; }

 protected:
  explicit StateHolder(S initial, QObject* parent = nullptr)
      : StateHolderBase(parent), state_(std::move(initial)) {}

  // Replaces the state and announces it. A listener may dispose the holder; it is deleted only later, from
  // the event loop, so the caller may finish its step, and its Alive token says whether to go on.
  void setState(S next) {
    if (isDisposed()) return;
    state_ = std::move(next);
    Q_EMIT changed();
  }

 private:
  S state_;
};

}  // namespace kivo
