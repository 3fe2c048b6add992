// BranchSwitcher: lets a workshop manager with more than one branch move to another branch.
//
// It draws nothing (and is hidden) unless the signed-in user is a workshop manager whose record holds a
// `branches` list of more than one entry. Branch ids are read as integers; the active one is the
// user's `workshop_id`.
//   compact (app bar): a tool button with a store glyph (a spinner while switching) and the active
//     branch's label, tooltip "تبديل الفرع", whose menu lists the branches' names ("-" when missing);
//   full (side bar): a drop-down of the names, the main branch marked " (رئيسي)", current = active id;
//     a name longer than the drop-down is shortened with "…" (the main branch keeps its mark) and then
//     is its tooltip (else "تبديل الفرع"); the opened list is as wide as its longest name.
// Both are disabled while a switch runs. Picking the active branch, or any branch while a switch runs,
// does nothing; otherwise AuthController::switchBranch runs (its failure stays in AuthState.error).
//
// The switcher reads the user once, when built; the shell builds a new one for every new user record.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "core/state/provider.h"

class QComboBox;
class QToolButton;
class QTimer;

namespace kivo {

struct AuthState;

class BranchSwitcher : public QWidget {
  Q_OBJECT

 public:
  struct Branch {
    qint64 id = 0;
    QString name;  // "-" when missing
    bool hq = false;
  };

  BranchSwitcher(ProviderContainer* container, bool compact, QWidget* parent = nullptr);

  // Whether `auth` gets a switcher at all.
  static bool appliesTo(const AuthState& auth);
  // The objects of the user's `branches`.
  static QList<Branch> branchesOf(const QJsonObject& user);
  // The active branch's name; else the user's `workshop_name`; else "الفرع".
  static QString activeLabel(const QJsonObject& user);

  bool isCompact() const { return compact_; }
  bool isSwitching() const { return switching_; }
  const QList<Branch>& branches() const { return branches_; }
  qint64 activeId() const { return activeId_; }
  QComboBox* comboBox() const { return combo_; }
  QToolButton* toolButton() const { return tool_; }

  // Picks the branch `id`, as the user choosing it does.
  void pick(qint64 id);

 private:
  void setSwitching(bool switching);

  QPointer<ProviderContainer> container_;
  bool compact_;
  QList<Branch> branches_;
  qint64 activeId_ = 0;
  bool switching_ = false;
  QComboBox* combo_ = nullptr;
  QToolButton* tool_ = nullptr;
  QTimer* spinner_ = nullptr;
};

}  // namespace kivo
