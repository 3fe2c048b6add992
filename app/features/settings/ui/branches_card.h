// BranchesCard: the branches of the manager's workshop group, read from the signed-in user record's
// `branches`. The current branch (its id equals the user's `workshop_id`) carries the chip "الفرع
// الحالي"; every other branch has "فتح", which switches the session to it (AuthController::switchBranch)
// — while a switch runs those buttons give way to small progress indicators. Under the list, a form
// creates a branch (POST /branches), then re-reads the user (GET /me), stores it with the stored token and
// replaces the signed-in user, so the new branch is listed. The list follows every change of the user
// record.
#pragma once

#include <qcoro/qcorotask.h>

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace kivo {

class AuthWatch;
class BusyButton;
class ProviderContainer;
class TextFormField;

class BranchesCard : public QWidget {
  Q_OBJECT

 public:
  explicit BranchesCard(ProviderContainer* container, QWidget* parent = nullptr);

  TextFormField* nameField() const { return name_; }
  TextFormField* slugField() const { return slug_; }
  TextFormField* phoneField() const { return phone_; }
  QPushButton* addButton() const;
  bool isSwitching() const { return switching_; }
  bool isCreating() const { return creating_; }
  // The "فتح" button of the branch with `id`, or null (current branch, unknown id, or a switch running).
  QPushButton* openButton(const QString& id) const;
  // The id of the branch shown as current, or empty.
  QString currentBranchId() const;
  int branchCount() const { return rows_.size(); }

  void switchBranch(qint64 id);
  void createBranch();

 Q_SIGNALS:
  void switchFinished();
  void createFinished();

 private:
  struct Row {
    QString id;
    QWidget* widget = nullptr;
    QPushButton* open = nullptr;
    bool current = false;
  };
  static QCoro::Task<void> runSwitch(QPointer<BranchesCard> self, QPointer<ProviderContainer> container,
                                     qint64 id);
  static QCoro::Task<void> runCreate(QPointer<BranchesCard> self, QPointer<ProviderContainer> container,
                                     QJsonObject body);
  void rebuildList();

  QPointer<ProviderContainer> container_;
  AuthWatch* watch_;
  QVBoxLayout* list_;
  QList<Row> rows_;
  QWidget* empty_ = nullptr;
  TextFormField* name_;
  TextFormField* slug_;
  TextFormField* phone_;
  BusyButton* add_;
  bool switching_ = false;
  bool creating_ = false;
};

// GET /me, stores the record with the stored token and makes it the signed-in user, unless the user signed
// out or someone else signed in meanwhile. Throws ApiException.
QCoro::Task<void> refreshSignedInUser(QPointer<ProviderContainer> container);

}  // namespace kivo
