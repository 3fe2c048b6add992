// PortalSettingsCard: what the car owners of the workshop see in the customer portal. On first display it
// reads GET /portal-settings (a thin progress bar meanwhile); a failed read keeps the starting values
// (prices off, mechanic phone off, roadside help free) and shows the error's text. Saving sends the three
// switches with every roadside fee at 0 by PUT /portal-settings and shows "تم حفظ إعدادات بوابة العميل"
// or the error's text under the button; the button stays usable while a save runs.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kivo {

class ProviderContainer;
class ToggleSwitch;

class PortalSettingsCard : public QWidget {
  Q_OBJECT

 public:
  static QString savedMessage() { return QStringLiteral(u"تم حفظ إعدادات بوابة العميل"); }

  explicit PortalSettingsCard(ProviderContainer* container, QWidget* parent = nullptr);

  bool isLoading() const { return loading_; }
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
  static QCoro::Task<void> load(QPointer<PortalSettingsCard> self, QPointer<ProviderContainer> container);
  static QCoro::Task<void> put(QPointer<PortalSettingsCard> self, QPointer<ProviderContainer> container,
                               QJsonObject body);
  void setLoading(bool loading);
  void setMessage(const QString& text);

  QPointer<ProviderContainer> container_;
  QProgressBar* progress_;
  QWidget* body_;
  ToggleSwitch* prices_;
  ToggleSwitch* roadsideFree_;
  ToggleSwitch* mechanicPhone_;
  QPushButton* save_;
  QLabel* message_;
  bool loading_ = true;
  bool started_ = false;
};

}  // namespace kivo
