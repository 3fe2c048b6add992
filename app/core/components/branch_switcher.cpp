/*
 * Builds the branch switcher from the signed-in user's record and runs a branch switch through the
 * auth controller. The constructor reads the auth state once. When appliesTo fails, the widget
 * hides and builds nothing. Otherwise branchesOf and the user's workshop_id fill branches_ and
 * activeId_, and the constructor builds either a tool button with a menu (compact) or a
 * BranchCombo (full). Both controls pass a choice to pick, which sets the switching state and
 * starts runSwitch. runSwitch awaits switchBranch and then clears that state, provided the
 * switcher still exists.
 */
#include "core/components/branch_switcher.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QMenu>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>

#include "core/auth/auth_controller.h"
#include "core/components/app_glyph.h"
#include "core/components/circular_progress.h"
#include "core/components/elided_text.h"
#include "core/utils/raw_value.h"

namespace kivo {
namespace {

// Both objects are held by QPointer, so a controller or switcher destroyed during the await is
// skipped rather than used. pick does not keep the returned task.
QCoro::Task<void> runSwitch(QPointer<BranchSwitcher> self, QPointer<AuthController> auth, qint64 id,
                            std::function<void(bool)> done) {
  if (auth) co_await auth->switchBranch(id);
  // `done` touches the switcher's widgets, so it runs only while the switcher is alive; passing
  // false clears the switching state after switchBranch completes.
  if (self) done(false);
}

// Ids arrive as numbers or numeric texts.
std::optional<qint64> idOf(const QJsonValue& value) {
  bool ok = false;
  // The text is trimmed before parsing, so " 42 " gives 42. Text that toLongLong rejects, such as
  // "4x", gives nullopt rather than 0.
  const qint64 id = RawValue(value).text().trimmed().toLongLong(&ok);
  return ok ? std::optional<qint64>(id) : std::nullopt;
}

bool flagOf(const QJsonValue& value) {
  const QString text = RawValue(value).text().trimmed();
  // Only the exact texts true and 1 count; "TRUE" or "yes" give false.
  return text == u"true" || text == u"1";
}

const QString kSwitchTip = QStringLiteral(u"تبديل الفرع");
const QString kMainMark = QStringLiteral(u" (رئيسي)");

// The side bar's drop-down: the side bar is narrower than a long branch name, so the closed drop-down
// shortens the name with "…" (keeping the main branch's mark) and then shows the whole of it as its tool
// tip. Its list opens as wide as
// the longest name (QComboBox widens the pop-up to its widest row by itself).
class BranchCombo : public QComboBox {
 public:
  // AdjustToMinimumContentsLengthWithIcon with a minimum of 4 characters keeps the closed combo
  // from growing to its longest name. The side bar therefore decides the width, and paintEvent
  // does the shortening.
  explicit BranchCombo(QWidget* parent) : QComboBox(parent) {
    setProperty(kElidesTextProperty, true);
    setToolTip(kSwitchTip);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(4);
    // The tool tip depends on whether the current text fits, so it is recomputed on selection,
    // resize, style and font changes.
    connect(this, &QComboBox::currentIndexChanged, this, [this] { updateTip(); });
  }

  // The list, wider than the side bar, opens towards the page but stays inside the program's window
  // (Qt keeps it only inside the screen).
  void showPopup() override {
    QComboBox::showPopup();
    QWidget* popup = view()->window();
    // A pop-up that is missing, or that is not its own top-level window, is left where Qt put it.
    if (popup == nullptr || popup == window()) return;
    const QRect area = window()->geometry();
    QRect g = popup->geometry();
    g.setWidth(std::min(g.width(), area.width()));
    g.setHeight(std::min(g.height(), area.height()));
    // QRect::right is left + width − 1, hence the +1. Example: a window spanning x 0..999 and a
    // 300-wide pop-up at x 850 give an upper bound of 999 + 1 − 300 = 700, so the pop-up moves
    // left to 700.
    g.moveLeft(std::clamp(g.left(), area.left(), area.right() + 1 - g.width()));
    g.moveTop(std::clamp(g.top(), area.top(), area.bottom() + 1 - g.height()));
    if (g != popup->geometry()) popup->setGeometry(g);
  }

 protected:
  // The frame and arrow are drawn from the real option; only the label is redrawn with shortened
  // text. The item text itself stays complete for the list and the tool tip.
  void paintEvent(QPaintEvent*) override {
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    opt.currentText = shown(opt.currentText, textRoom(opt));
    p.drawControl(QStyle::CE_ComboBoxLabel, opt);
  }
  void resizeEvent(QResizeEvent* event) override {
    QComboBox::resizeEvent(event);
    updateTip();
  }
  // A new look may bring other padding or another font.
  void changeEvent(QEvent* event) override {
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) updateTip();
  }

 private:
  // Example: a 150-wide edit field with a 16-pixel icon leaves 150 − (16 + 4) = 130 for the text.
  int textRoom(const QStyleOptionComboBox& opt) const {
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    return field.width() - (opt.currentIcon.isNull() ? 0 : opt.iconSize.width() + 4);
  }
  QString shown(const QString& text, int room) const {
    const QFontMetrics fm = fontMetrics();
    if (fm.horizontalAdvance(text) <= room) return text;
    if (!text.endsWith(kMainMark)) return fm.elidedText(text, Qt::ElideRight, room);
    // Example: with 120 px of room and a mark 40 px wide, the name part is elided into 80 px and
    // the mark is appended whole, so the mark is never cut.
    const int nameRoom = room - fm.horizontalAdvance(kMainMark);
    return fm.elidedText(text.chopped(kMainMark.size()), Qt::ElideRight, nameRoom) + kMainMark;
  }
  void updateTip() {
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // This is the same width test as in shown(). The full name becomes the tip exactly when
    // paintEvent shortened it; otherwise the fixed switch hint is used.
    const bool shortened = fontMetrics().horizontalAdvance(currentText()) > textRoom(opt);
    setToolTip(shortened ? currentText() : kSwitchTip);
  }
};

}  // namespace

bool BranchSwitcher::appliesTo(const AuthState& auth) {
  // auth.user is checked before it is dereferenced. Only object entries are counted, so at least
  // two of them are needed.
  return auth.status == AuthStatus::authenticated && auth.user && auth.isWorkshopManager() &&
         branchesOf(*auth.user).size() > 1;
}

QList<BranchSwitcher::Branch> BranchSwitcher::branchesOf(const QJsonObject& user) {
  QList<Branch> branches;
  for (const QJsonValue& v : user.value(QStringLiteral("branches")).toArray()) {
    // Non-object entries are skipped, so the list can be shorter than the JSON array.
    if (!v.isObject()) continue;
    const QJsonObject o = v.toObject();
    Branch b;
    // An entry without a parsable id gets id 0.
    b.id = idOf(o.value(QStringLiteral("id"))).value_or(0);
    const QString name = RawValue(o.value(QStringLiteral("name"))).text();
    b.name = name.isEmpty() ? QStringLiteral("-") : name;
    b.hq = flagOf(o.value(QStringLiteral("is_hq")));
    branches.append(b);
  }
  return branches;
}

QString BranchSwitcher::activeLabel(const QJsonObject& user) {
  const std::optional<qint64> active = idOf(user.value(QStringLiteral("workshop_id")));
  for (const QJsonValue& v : user.value(QStringLiteral("branches")).toArray()) {
    const QJsonObject o = v.toObject();
    // Both sides are optionals. A missing or unparsable workshop_id leaves `active` empty, so no
    // entry matches and the label falls back to workshop_name. An entry whose name is empty also
    // falls through.
    if (active && idOf(o.value(QStringLiteral("id"))) == active) {
      const QString name = RawValue(o.value(QStringLiteral("name"))).text();
      if (!name.isEmpty()) return name;
    }
  }
  const QString workshop = RawValue(user.value(QStringLiteral("workshop_name"))).text();
  return workshop.isEmpty() ? QStringLiteral(u"الفرع") : workshop;
}

BranchSwitcher::BranchSwitcher(ProviderContainer* container, bool compact, QWidget* parent)
    : QWidget(parent), container_(container), compact_(compact) {
  setObjectName(compact ? QStringLiteral("kivoBranchSwitcherCompact") : QStringLiteral("kivoBranchSwitcher"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The state is read only here; later auth changes do not update this widget.
  const AuthState auth = container->read(authProvider)->state();
  if (!appliesTo(auth)) {
    // On this path combo_, tool_ and spinner_ stay null, and setSwitching's null checks skip them.
    hide();
    return;
  }
  const QJsonObject& user = *auth.user;
  branches_ = branchesOf(user);
  // A missing workshop_id gives 0, which equals the id of any branch whose id failed to parse.
  activeId_ = idOf(user.value(QStringLiteral("workshop_id"))).value_or(0);

  if (compact) {
    tool_ = new QToolButton(this);
    tool_->setToolTip(kSwitchTip);
    tool_->setText(activeLabel(user));
    tool_->setIcon(AppGlyph::icon(AppGlyphKind::branch, AppGlyph::Tone::Primary));
    tool_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tool_->setPopupMode(QToolButton::InstantPopup);
    tool_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(tool_);
    for (const Branch& b : branches_) {
      QAction* action = menu->addAction(b.name);
      // Each action captures its branch id by value.
      connect(action, &QAction::triggered, this, [this, id = b.id] { pick(id); });
    }
    tool_->setMenu(menu);
    layout->addWidget(tool_);
    spinner_ = new QTimer(this);
    spinner_->setInterval(50);
    // Every 50 ms the icon is replaced by a fresh spinner icon. All spinner icons draw from one
    // shared clock, so each replacement shows the next frame of the turn.
    connect(spinner_, &QTimer::timeout, tool_, [this] { tool_->setIcon(CircularProgress::icon()); });
  } else {
    combo_ = new BranchCombo(this);
    for (const Branch& b : branches_) {
      combo_->addItem(b.hq ? b.name + kMainMark : b.name, b.id);
      // The item data carries the id that `activated` reads back. If no item matches activeId_,
      // the combo keeps its default first item.
      if (b.id == activeId_) combo_->setCurrentIndex(combo_->count() - 1);
    }
    // `activated` fires only on a user choice, not on setCurrentIndex, so resetting the index
    // below does not call pick again.
    connect(combo_, &QComboBox::activated, this, [this](int index) {
      const qint64 id = combo_->itemData(index).toLongLong();
      pick(id);
      // The drop-down shows the active branch until the switch has rebuilt the shell.
      for (int i = 0; i < combo_->count(); ++i) {
        if (combo_->itemData(i).toLongLong() == activeId_) combo_->setCurrentIndex(i);
      }
    });
    layout->addWidget(combo_);
  }
}

void BranchSwitcher::pick(qint64 id) {
  // This ignores repeats during a switch, the active branch, and calls after the container is
  // gone. activeId_ itself is never changed by a switch.
  if (switching_ || id == activeId_ || !container_) return;
  setSwitching(true);
  runSwitch(QPointer<BranchSwitcher>(this), QPointer<AuthController>(container_->read(authProvider)), id,
            [this](bool on) { setSwitching(on); });
}

// In compact mode, stopping restores the branch glyph; otherwise the last spinner frame would stay
// on the button.
void BranchSwitcher::setSwitching(bool switching) {
  switching_ = switching;
  if (combo_) combo_->setEnabled(!switching);
  if (tool_) {
    tool_->setEnabled(!switching);
    if (switching) {
      spinner_->start();
    } else {
      spinner_->stop();
      tool_->setIcon(AppGlyph::icon(AppGlyphKind::branch, AppGlyph::Tone::Primary));
    }
  }
}

}  // namespace kivo
