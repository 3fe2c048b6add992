// Device push: the platform's push interface and DevicePush, which registers this device's push
// subscription with the service.
//
// PlatformPush is what the rest of the client listens to. On the desktop there is no push: the current
// subscription is empty, the signals never fire and the after-registration hook does nothing, so
// DevicePush sends nothing and polling keeps the screens fresh. Tests override platformPushProvider with
// a fake that has a subscription.
//
// DevicePush::bind(subscription) registers a subscription (POST /notifications/push for workshop staff,
// /portal/push for a car owner) with `subscription` = the subscription decoded as JSON and, when the
// device's current subscription differs, `previous_endpoint` = its `endpoint`. Registrations of the whole
// process form one queue: each starts once the previous one has finished, succeeded or failed, so they
// never overlap and run in the order asked. A failure reaches its own caller and does not stop the queue.
#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "core/network/api_client.h"
#include "core/state/provider.h"

namespace kivo {

class PlatformPush : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The push subscription stored on this device, as JSON text; empty when there is none.
  virtual QCoro::Task<QString> currentCustomerPush() = 0;
  // Called after a successful registration.
  virtual void afterRegistration() = 0;

 Q_SIGNALS:
  // A new subscription became available (the portal then binds it).
  void subscriptionAvailable(const QString& subscription);
  // A pushed message arrived.
  void messageReceived(const QString& message);
  // The user opened a notification that names a route.
  void notificationOpened(const QString& route);
};

// The desktop: no push at all.
class DesktopPlatformPush : public PlatformPush {
  Q_OBJECT

 public:
  using PlatformPush::PlatformPush;
  QCoro::Task<QString> currentCustomerPush() override;
  void afterRegistration() override {}
};

class DevicePush {
 public:
  // `workshop`: true registers for workshop notices, false for a car owner.
  DevicePush(std::shared_ptr<ApiClient> api, bool workshop, PlatformPush* platform);

  // Queued behind the registrations asked for before it; completes when this one has finished and
  // passes its failure on.
  QCoro::Task<void> bind(const QString& subscription) const;

 private:
  static QCoro::Task<void> registerSubscription(std::shared_ptr<ApiClient> api, bool workshop,
                                                QPointer<PlatformPush> platform, QString subscription);

  std::shared_ptr<ApiClient> api_;
  bool workshop_;
  QPointer<PlatformPush> platform_;
};

// The platform's push interface; the desktop one unless overridden.
extern const Provider<PlatformPush*> platformPushProvider;

}  // namespace kivo
