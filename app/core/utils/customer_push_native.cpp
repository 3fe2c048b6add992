/*
 * Implements the desktop push stub and the process-wide queue behind DevicePush::bind. bind swaps
 * the shared queue tail for a fresh Completion and starts a coroutine that waits on the old tail,
 * runs registerSubscription, then completes its own Completion so the next registration can start.
 * registerSubscription reads the platform's current subscription, decodes the JSON texts and posts
 * to the workshop or portal path. Every registration step runs on values copied at call time, not
 * on the DevicePush object.
 */
#include "core/utils/customer_push_native.h"

#include <QJsonDocument>
#include <exception>
#include <stdexcept>

#include "core/state/completion.h"

namespace kivo {

namespace {

// The end of the process-wide queue of registrations.
std::shared_ptr<Completion<bool>>& queueTail() {
  // The first tail is created already completed, so the first registration of the process starts
  // without waiting.
  static std::shared_ptr<Completion<bool>> tail = [] {
    auto done = Completion<bool>::create();
    done->complete(true);
    return done;
  }();
  return tail;
}

QJsonValue decodeJson(const QString& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  // Both malformed JSON and valid JSON that is not an object throw; the exception travels through
  // registerSubscription and bind to the caller.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    throw std::invalid_argument("the push subscription is not a JSON object");
  }
  return doc.object();
}

}  // namespace

QCoro::Task<QString> DesktopPlatformPush::currentCustomerPush() {
  co_return QString();
}

DevicePush::DevicePush(std::shared_ptr<ApiClient> api, bool workshop, PlatformPush* platform)
    : api_(std::move(api)), workshop_(workshop), platform_(platform) {}

QCoro::Task<void> DevicePush::bind(const QString& subscription) const {
  // The tail is swapped synchronously, before any suspension, so queue order is the order of bind
  // calls.
  auto previous = std::exchange(queueTail(), Completion<bool>::create());
  auto mine = queueTail();
  // Everything this registration needs is copied now: the DevicePush may be gone before its turn.
  return [](std::shared_ptr<Completion<bool>> before, std::shared_ptr<Completion<bool>> done,
            std::shared_ptr<ApiClient> api, bool workshop, QPointer<PlatformPush> platform,
            QString text) -> QCoro::Task<void> {
    co_await *before;
    std::exception_ptr failure;
    try {
      co_await registerSubscription(api, workshop, platform, text);
    } catch (...) {
      failure = std::current_exception();
    }
    // Completes before rethrowing, so a failed registration still releases the one queued behind
    // it.
    done->complete(failure == nullptr);
    if (failure) std::rethrow_exception(failure);
  }(previous, mine, api_, workshop_, platform_, subscription);
}

QCoro::Task<void> DevicePush::registerSubscription(std::shared_ptr<ApiClient> api, bool workshop,
                                                   QPointer<PlatformPush> platform, QString subscription) {
  if (subscription.isEmpty() || !platform) co_return;
  const QString current = co_await platform->currentCustomerPush();
  // The platform is checked again after the await, because the QPointer clears if the platform
  // object was destroyed while this coroutine was suspended.
  if (current.isEmpty() || !platform) co_return;

  QJsonObject body{{QStringLiteral("subscription"), decodeJson(subscription)}};
  // previous_endpoint is sent only when the stored subscription differs from the one being bound.
  if (current != subscription) {
    body.insert(QStringLiteral("previous_endpoint"),
                decodeJson(current).toObject().value(QStringLiteral("endpoint")));
  }
  const QString path = workshop ? QStringLiteral("/notifications/push") : QStringLiteral("/portal/push");
  co_await api->post(path, body);
  if (platform) platform->afterRegistration();
}

const Provider<PlatformPush*> platformPushProvider{
    "platformPushProvider", [](Ref& ref) { return ref.adopt(new DesktopPlatformPush()); }};

}  // namespace kivo
