// PortalSettingsCard: what the car owners of the workshop see in the customer portal. On first display it
// reads GET /portal-settings through its request holder (a thin progress bar meanwhile); a failed read keeps
// the starting values (prices off, mechanic phone off, roadside help free) and shows the error's text. Saving
// sends the three switches with every roadside fee at 0 by PUT /portal-settings and shows "تم حفظ إعدادات
// بوابة العميل" or the error's text under the button; the button stays usable while a save runs.
#pragma once

#include <qcoro/qcorotask.h>

#include <QJsonObject>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace kivo {

class AsyncStateView;
class ProviderContainer;
class ResourceHolder;
class ToggleSwitch;

class PortalSettingsCard : public QWidget {
  Q_OBJECT

 public:
  static QString savedMessage() { return QStringLiteral(u"تم حفظ إعدادات بوابة العميل"); }

  explicit PortalSettingsCard(ProviderContainer* container, QWidget* parent = nullptr);

  bool isLoading() const;
  ToggleSwitch* pricesSwitch() const { return prices_; }
  ToggleSwitch* roadsideFreeSwitch() const { return roadsideFree_; }
  ToggleSwitch* mechanicPhoneSwitch() const { return mechanicPhone_; }
  QPushButton* saveButton() const { return save_; }
  QString message() const;

  void save();

 Q_SIGNALS:
  void loaded();
  void saved();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  static QCoro::Task<void> put(QPointer<PortalSettingsCard> self, QPointer<ResourceHolder> holder,
                               QJsonObject body);
  // Takes what a finished read brought (once per read).
  void applyRead();
  void setMessage(const QString& text);

  QPointer<ProviderContainer> container_;
  AsyncStateView* state_;
  QWidget* body_;
  ToggleSwitch* prices_;
  ToggleSwitch* roadsideFree_;
  ToggleSwitch* mechanicPhone_;
  QPushButton* save_;
  QLabel* message_;
  bool readApplied_ = false;
  bool started_ = false;
};

}  // namespace kivo
