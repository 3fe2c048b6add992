/*
 * Builds the frame around signed-in pages: a horizontal layout holding one navigation surface
 * (side bar, rail, or mobile app bar with a drawer overlay) beside a single PageFrame that
 * survives every rebuild. rebuild() is the only place that tears down and recreates the navigation
 * widgets. It runs on the first auth read, when the user key changes, when resizeEvent sees a new
 * width class, and, posted, when the collapsed flag changes. Menu buttons carry their path and
 * label as dynamic properties. updateSelection(), menuLabels() and selectedLabel() read these back
 * by scanning the current menu's children instead of keeping their own lists.
 */
#include "core/components/app_shell.h"

#include <QAbstractButton>
#include <QFrame>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/auth/auth_controller.h"
#include "core/components/app_glyph.h"
#include "core/components/branch_switcher.h"
#include "core/components/brand_decor.h"
#include "core/components/page_frame.h"
#include "core/components/page_parts.h"
#include "core/components/refresh_button.h"
#include "core/components/route_page.h"
#include "core/router/app_router.h"
#include "core/router/navigation_menu.h"
#include "core/router/shell_slide_motion.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/utils/raw_value.h"
#include "core/utils/responsive.h"

namespace kivo {

// layoutFor() reads this on every rebuild, and the constructor listens to it, so setting it from
// the fold or expand button leads to a posted rebuild.
const StateProvider<bool> sidebarCollapsedProvider{"sidebarCollapsedProvider", [](Ref&) { return false; }};

namespace {

// Fixed widths of the three navy surfaces; the drawer panel sits over the page in an overlay
// instead of taking layout space.
constexpr int kSidebarWidth = 256;
constexpr int kRailWidth = 76;
constexpr int kDrawerWidth = 304;
// Property names stamped by markItem(); any child button without kPathProperty (logout, fold,
// expand, scrim) is skipped by the selection and label scans.
constexpr const char* kPathProperty = "kivoNavPath";
constexpr const char* kLabelProperty = "kivoNavLabel";

// The menu surfaces keep the dark navy look in both themes: the dark theme's surface and raised colours,
// the primary blue for the selection, white and slate text.
struct NavColors {
  QColor background = AppTheme::dark().colors.surface;           // #101D33
  QColor raised = AppTheme::dark().colors.surfaceContainerHigh;  // #1C304F
  QColor selected = AppTheme::dark().colors.primary;             // #2563EB
  QColor text = QColor(Qt::white);
  QColor muted = AppTheme::dark().colors.onSurfaceVariant;  // #CBD5E1
};

// Function-local static, so the dark theme is read once on first use and every painter and style
// sheet shares the same colours.
const NavColors& navColors() {
  static const NavColors colors;
  return colors;
}

// %1 is the text colour, %2 the muted colour (also the push-button border), %3 the raised colour
// for hovers, combo boxes and the scroll handle, and %4 the selection; the zeroed add/sub lines
// and pages leave only the 6px handle.
QString navStyleSheet() {
  const NavColors& c = navColors();
  return QStringLiteral(
             "QLabel { color: %1; background: transparent; }"
             "QLabel[kivoTone=\"muted\"] { color: %2; }"
             "QPushButton { color: %1; background: transparent; border: 1px solid %2; border-radius: 12px;"
             " padding: 10px 14px; font-weight: 600; }"
             "QPushButton:hover { background: %3; }"
             "QToolButton { color: %1; background: transparent; border: none; border-radius: 10px; padding: "
             "6px; }"
             "QToolButton:hover { background: %3; }"
             "QComboBox { color: %1; background: %3; border: none; border-radius: 10px; padding: 8px 12px; }"
             "QComboBox QAbstractItemView { color: %1; background: %3; selection-background-color: %4; }"
             "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }"
             "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
             "QScrollBar::handle:vertical { background: %3; border-radius: 3px; min-height: 24px; }"
             "QScrollBar::add-line, QScrollBar::sub-line, QScrollBar::add-page, QScrollBar::sub-page"
             " { background: none; height: 0; }")
      .arg(navColors().text.name(), c.muted.name(), c.raised.name(), c.selected.name());
}

// A navy panel.
class NavSurface : public QWidget {
 public:
  // The styled background is turned off so the style sheet does not paint the panel; paintEvent
  // fills it with navy, and the sheet set here cascades to every child label, button, combo box
  // and scroll area.
  explicit NavSurface(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground, false);
    setStyleSheet(navStyleSheet());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), navColors().background);
  }
};

void markItem(QWidget* w, const NavigationItem& item) {
  w->setProperty(kPathProperty, item.path);
  w->setProperty(kLabelProperty, item.label);
  // The accessible name matters most for rail buttons, which show only a glyph.
  w->setAccessibleName(item.label);
}

// A menu entry that repaints as the mouse enters and leaves it (its hover look is painted by hand).
class NavButton : public QAbstractButton {
 public:
  // item_ is a copy, so paintEvent can still read the path and label later; checkable so
  // updateSelection's setChecked() drives the selected look.
  NavButton(const NavigationItem& item, QWidget* parent) : QAbstractButton(parent), item_(item) {
    markItem(this, item);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // Schedules a repaint so paintEvent sees the new underMouse() state; leaveEvent does the same to
  // clear the hover fill.
  void enterEvent(QEnterEvent* e) override {
    QAbstractButton::enterEvent(e);
    update();
  }
  void leaveEvent(QEvent* e) override {
    QAbstractButton::leaveEvent(e);
    update();
  }

  NavigationItem item_;
};

// A menu tile: the path's glyph in a small square and the label in bold; blue when selected.
class NavTile : public NavButton {
 public:
  NavTile(const NavigationItem& item, QWidget* parent) : NavButton(item, parent) {
    setText(item.label);
    setFixedHeight(46);
    setFont(AppFonts::font(14, true));
  }
  QSize sizeHint() const override { return {200, 46}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const NavColors& c = navColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased rounded edge inside the widget's rect.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isChecked()) {
      p.setPen(Qt::NoPen);
      p.setBrush(c.selected);
      p.drawRoundedRect(r, 12, 12);
    } else if (underMouse()) {
      p.setPen(Qt::NoPen);
      p.setBrush(c.raised);
      p.drawRoundedRect(r, 12, 12);
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // With width 200 and height 46, the 30px square starts at x 10 left-to-right or 200-40=160
    // right-to-left, and at y (46-30)/2=8.
    const QRectF square(rtl ? width() - 10 - 30 : 10, (height() - 30) / 2.0, 30, 30);
    p.setPen(Qt::NoPen);
    // A translucent white square over the blue selection; the raised colour otherwise.
    p.setBrush(isChecked() ? QColor(255, 255, 255, 40) : c.raised);
    p.drawRoundedRect(square, 8, 8);
    AppGlyph::paint(p, square.adjusted(6, 6, -6, -6), AppGlyph::forPath(item_.path),
                    isChecked() ? c.text : c.muted);
    p.setPen(isChecked() ? c.text : c.muted);
    p.setFont(font());
    // In both directions the text gets the width left after the square and two 10px gaps: for
    // width 200, left-to-right runs from 50 for 140px and right-to-left from 10 for 160-20=140px,
    // and the label is elided to fit.
    const QRectF textRect = rtl ? QRectF(10, 0, square.left() - 10 - 10, height())
                                : QRectF(square.right() + 10, 0, width() - square.right() - 20, height());
    p.drawText(textRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
               p.fontMetrics().elidedText(item_.label, Qt::ElideRight, int(textRect.width())));
  }
};

// A rail destination: the glyph only, the label as tooltip; the selected one on a blue indicator.
class RailButton : public NavButton {
 public:
  RailButton(const NavigationItem& item, QWidget* parent) : NavButton(item, parent) {
    setToolTip(item.label);
    setFixedSize(56, 48);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const NavColors& c = navColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isChecked() || underMouse()) {
      p.setPen(Qt::NoPen);
      p.setBrush(isChecked() ? c.selected : c.raised);
      // The 2px inset leaves room between stacked rail buttons.
      p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 14, 14);
    }
    // Centres a 24px glyph: on the 56x48 button that is the rect (16, 12, 24, 24).
    const QRectF glyph(width() / 2.0 - 12, height() / 2.0 - 12, 24, 24);
    AppGlyph::paint(p, glyph, AppGlyph::forPath(item_.path), isChecked() ? c.text : c.muted);
  }
};

// Scrolls the menu that holds `item` until the item is in view, once the menu is laid out.
void revealInMenu(QWidget* item) {
  // Walks up the ancestors to the nearest QScrollArea only; the function returns after scheduling
  // for that one.
  for (QWidget* p = item->parentWidget(); p != nullptr; p = p->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(p);
    if (area == nullptr) continue;
    // Delayed to the event loop because a freshly rebuilt list may not have its geometry yet; the
    // area as context drops the call if it dies, and the QPointer skips it if the item was deleted
    // first.
    QTimer::singleShot(0, area, [area, target = QPointer<QWidget>(item)] {
      if (target) area->ensureWidgetVisible(target, 0, 8);
    });
    return;
  }
}

QToolButton* glyphButton(AppGlyphKind kind, const QString& tooltip, QWidget* parent) {
  auto* b = new QToolButton(parent);
  // The icon is drawn once in the muted colour and does not change on hover.
  b->setIcon(AppGlyph::icon(kind, navColors().muted));
  b->setIconSize(QSize(22, 22));
  b->setToolTip(tooltip);
  b->setAccessibleName(tooltip);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

QPushButton* logoutButton(QWidget* parent) {
  auto* b = new QPushButton(QStringLiteral(u"تسجيل الخروج"), parent);
  // The same object name as the rail's logout tool button, so either form can be found by one
  // name.
  b->setObjectName(QStringLiteral("kivoLogout"));
  b->setIcon(AppGlyph::icon(AppGlyphKind::logout, navColors().text));
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

QLabel* label(const QString& text, QWidget* parent, TextStyle style, bool bold = false, bool muted = false) {
  // muted maps to the muted text tone; bold passes straight through.
  QLabel* l = textLabel(text, style, parent, bold, muted ? TextTone::Muted : TextTone::Normal);
  // At the start (right) side of this right-to-left program even for Latin text ("Kivo Auto"), which
  // Qt would otherwise align by its own direction, to the left.
  l->setAlignment(Qt::AlignAbsolute | Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

// Who the inbox belongs to: one workshop user in one branch; nobody for the operator and car owners.
QString inboxIdentity(const AuthState& auth) {
  // Returns empty when not authenticated, with no user record, or for the operator or a customer;
  // otherwise "id|workshop_id", e.g. user 7 in workshop 3 gives "7|3".
  if (auth.status != AuthStatus::authenticated || !auth.user || auth.isPlatformAdmin() || auth.isCustomer())
    return QString();
  return RawValue(auth.user->value(QStringLiteral("id"))).text() + u'|' +
         RawValue(auth.user->value(QStringLiteral("workshop_id"))).text();
}

}  // namespace

AppShell::AppShell(ProviderContainer* container, AppRouter* router, QWidget* parent)
    : QWidget(parent), container_(container), router_(router) {
  setObjectName(QStringLiteral("AppShell"));
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  // Created once and never rebuilt; pages navigate through the same navigate() the menu uses.
  frame_ = new PageFrame(
      container, [this](const QString& path) { navigate(path); }, this);

  collapsedSubscription_ = container->listen<bool>(sidebarCollapsedProvider, [this](const bool&) {
    // Posted: the fold button that asked for it belongs to the surface being replaced.
    QTimer::singleShot(0, this, [this] { rebuild(); });
  });
  // The direct call that follows does the first build without waiting for a change signal.
  connect(container->read(authProvider), &AuthController::changed, this, &AppShell::authChanged);
  authChanged();
}

// The width class wins over the flag: an 800-wide window gets the rail whatever the flag says, and
// the flag only chooses between side bar and rail at desktop width. The window's width is used,
// not the shell's.
AppShell::Layout AppShell::layoutFor(int width) const {
  if (Responsive::isMobile(width)) return Layout::mobile;
  if (Responsive::isTablet(width)) return Layout::rail;
  return container_ && container_->read(sidebarCollapsedProvider) ? Layout::rail : Layout::sidebar;
}

void AppShell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Rebuilds only when the width class changes, so dragging within one class keeps the widgets;
  // the drawer is outside the layout, so its geometry follows the shell by hand.
  if (layoutFor(window()->width()) != mode_) rebuild();
  if (drawer_) drawer_->setGeometry(rect());
}

void AppShell::authChanged() {
  if (!container_) return;
  const AuthState& auth = container_->read(authProvider)->state();
  // The status number plus the compact JSON of the user record, so any change to the record, such
  // as the name or plan, changes the key and rebuilds the menu.
  const QString key =
      QString::number(int(auth.status)) + u'|' +
      (auth.user ? QString::fromUtf8(QJsonDocument(*auth.user).toJson(QJsonDocument::Compact)) : QString());
  // Pushed on every auth change, even when the key below is unchanged.
  frame_->setInboxIdentity(inboxIdentity(auth));
  // built_ makes the first call build whatever the key holds.
  if (key == userKey_ && built_) return;
  userKey_ = key;
  rebuild();
}

void AppShell::rebuild() {
  if (!container_) return;
  built_ = true;
  mode_ = layoutFor(window()->width());
  // The page frame is kept; everything around it is built again.
  layout_->removeWidget(frame_);
  // Reparenting to the shell first keeps the frame alive when the old mobile host, whose content
  // held the frame, is deleted below.
  frame_->setParent(this);
  // Hidden at once but deleted later, because this can run from a signal of one of their own
  // children.
  for (QPointer<QWidget>* old : {&nav_, &drawer_}) {
    if (*old) {
      (*old)->hide();
      (*old)->deleteLater();
    }
  }
  if (host_) {
    host_->hide();
    host_->deleteLater();
  }
  while (QLayoutItem* item = layout_->takeAt(0)) delete item;

  if (mode_ == Layout::mobile) {
    auto* host = new MobileRefreshHost(this);
    // host_ is set before buildAppBar() runs, because the app bar takes the host's refresh action
    // from it.
    host_ = host;
    auto* content = new QWidget(host);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    nav_ = buildAppBar();
    nav_->setParent(content);
    column->addWidget(nav_);
    column->addWidget(frame_, 1);
    host->setContent(content);
    layout_->addWidget(host, 1);
    drawer_ = buildDrawer();
    drawer_->setGeometry(rect());
    drawer_->hide();
  } else {
    // The rail offers the expand button only at desktop width, that is, only when it stands for
    // the folded side bar.
    nav_ = mode_ == Layout::sidebar ? buildSidebar() : buildRail(Responsive::isDesktop(window()->width()));
    layout_->addWidget(nav_);
    layout_->addWidget(frame_, 1);
  }
  // setParent() hid the frame, so it must be shown again.
  frame_->show();
  // Marks location_ on the new buttons, so the selection survives the rebuild.
  updateSelection();
}

QWidget* AppShell::buildTiles(QWidget* parent, bool closeDrawerFirst) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget(scroll);
  list->setAttribute(Qt::WA_StyledBackground, false);
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(12, 4, 12, 4);
  column->setSpacing(4);
  // One tile per item NavigationMenu gives for the current auth state; each click lambda holds its
  // own copy of the path.
  for (const NavigationItem& item : NavigationMenu::itemsFor(container_->read(authProvider)->state())) {
    auto* tile = new NavTile(item, list);
    connect(tile, &QAbstractButton::clicked, this, [this, path = item.path, closeDrawerFirst] {
      if (closeDrawerFirst) closeDrawer();
      navigate(path);
    });
    column->addWidget(tile);
  }
  // The stretch keeps the tiles at the top when they are fewer than the height allows.
  column->addStretch(1);
  scroll->setWidget(list);
  return scroll;
}

QWidget* AppShell::buildSidebar() {
  const AuthState& auth = container_->read(authProvider)->state();
  // An empty object when there is no user, so the lookups below give empty text and those lines
  // are left out.
  const QJsonObject user = auth.user.value_or(QJsonObject());
  auto* bar = new NavSurface(this);
  bar->setObjectName(QStringLiteral("kivoSidebar"));
  bar->setFixedWidth(kSidebarWidth);
  auto* column = new QVBoxLayout(bar);
  column->setContentsMargins(0, 20, 0, 16);
  column->setSpacing(12);

  auto* header = new QWidget(bar);
  auto* head = new QVBoxLayout(header);
  head->setContentsMargins(16, 0, 16, 0);
  head->setSpacing(6);
  auto* brandRow = new QHBoxLayout;
  brandRow->setSpacing(10);
  brandRow->addWidget(new BrandMark(40, header));
  brandRow->addWidget(label(QStringLiteral("Kivo Auto"), header, TextStyle::TitleMedium, true), 1);
  head->addLayout(brandRow);
  const QString name = RawValue(user.value(QStringLiteral("name"))).text();
  if (!name.isEmpty()) head->addWidget(label(name, header, TextStyle::BodyMedium, true));
  const QString plan = NavigationMenu::planName(user);
  if (!plan.isEmpty()) head->addWidget(label(plan, header, TextStyle::BodySmall, false, true));
  if (!auth.isPlatformAdmin()) {
    head->addWidget(
        label(QStringLiteral(u"الدور: ") + auth.jobRole(), header, TextStyle::BodySmall, false, true));
  }
  auto* switcher = new BranchSwitcher(container_, false, header);
  if (BranchSwitcher::appliesTo(auth)) head->addWidget(switcher);
  column->addWidget(header);
  column->addWidget(buildTiles(bar, false), 1);

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(12, 0, 12, 0);
  footer->setSpacing(8);
  auto* fold = glyphButton(AppGlyphKind::chevronRight, QStringLiteral(u"تصغير القائمة"), bar);
  fold->setObjectName(QStringLiteral("kivoCollapseMenu"));
  connect(fold, &QToolButton::clicked, this, [this] {
    // The listener in the constructor then posts a rebuild, and layoutFor() chooses the rail at
    // desktop width.
    if (container_) container_->set(sidebarCollapsedProvider, true);
  });
  footer->addWidget(fold);
  auto* out = logoutButton(bar);
  connect(out, &QPushButton::clicked, this, &AppShell::logout);
  footer->addWidget(out, 1);
  column->addLayout(footer);
  return bar;
}

QWidget* AppShell::buildRail(bool expandable) {
  // The items are read once, at build time; a later auth change reaches the rail through
  // authChanged()'s rebuild.
  const auto items = NavigationMenu::itemsFor(container_->read(authProvider)->state());
  auto* rail = new NavSurface(this);
  rail->setObjectName(QStringLiteral("kivoRail"));
  rail->setFixedWidth(kRailWidth);
  auto* column = new QVBoxLayout(rail);
  column->setContentsMargins(0, 16, 0, 12);
  column->setSpacing(8);
  column->addWidget(new BrandMark(40, rail), 0, Qt::AlignHCenter);

  auto* scroll = new QScrollArea(rail);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A short window holds fewer destinations than the menu has: the bar shows that more lie below.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* list = new QWidget(scroll);
  auto* destinations = new QVBoxLayout(list);
  destinations->setContentsMargins(0, 4, 0, 4);
  destinations->setSpacing(4);
  for (const NavigationItem& item : items) {
    auto* b = new RailButton(item, list);
    connect(b, &QAbstractButton::clicked, this, [this, path = item.path] { navigate(path); });
    destinations->addWidget(b, 0, Qt::AlignHCenter);
  }
  destinations->addStretch(1);
  scroll->setWidget(list);
  column->addWidget(scroll, 1);

  if (expandable) {
    auto* expand = glyphButton(AppGlyphKind::chevronLeft, QStringLiteral(u"توسيع القائمة"), rail);
    expand->setObjectName(QStringLiteral("kivoExpandMenu"));
    connect(expand, &QToolButton::clicked, this, [this] {
      if (container_) container_->set(sidebarCollapsedProvider, false);
    });
    column->addWidget(expand, 0, Qt::AlignHCenter);
  }
  auto* out = glyphButton(AppGlyphKind::logout, QStringLiteral(u"تسجيل الخروج"), rail);
  out->setObjectName(QStringLiteral("kivoLogout"));
  connect(out, &QToolButton::clicked, this, &AppShell::logout);
  column->addWidget(out, 0, Qt::AlignHCenter);
  return rail;
}

// Unlike the navy surfaces, the app bar is a plain widget tagged with kivoSurface and a styled
// background, so its look comes from style sheet rules, not a paintEvent.
QWidget* AppShell::buildAppBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("kivoAppBar"));
  bar->setProperty("kivoSurface", QStringLiteral("appBar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setFixedHeight(56);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 4, 8, 4);
  row->setSpacing(6);
  auto* menu = new QToolButton(bar);
  menu->setObjectName(QStringLiteral("kivoMenuButton"));
  menu->setIcon(AppGlyph::icon(AppGlyphKind::menu));
  menu->setIconSize(QSize(24, 24));
  menu->setAutoRaise(true);
  menu->setToolTip(QStringLiteral(u"القائمة"));
  connect(menu, &QToolButton::clicked, this, &AppShell::openDrawer);
  row->addWidget(menu);
  row->addWidget(label(QStringLiteral("Kivo Auto"), bar, TextStyle::TitleLarge, true), 1);
  row->addWidget(new BranchSwitcher(container_, true, bar));
  // Only set when rebuild() assigned host_ first; otherwise the bar has no refresh action.
  if (host_ && host_->appBarAction()) row->addWidget(host_->appBarAction());
  return bar;
}

QWidget* AppShell::buildDrawer() {
  // The scrim over the whole shell, the navy panel at the start side.
  auto* overlay = new QWidget(this);
  overlay->setObjectName(QStringLiteral("kivoDrawer"));
  auto* row = new QHBoxLayout(overlay);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* panel = new NavSurface(overlay);
  panel->setFixedWidth(kDrawerWidth);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 24, 0, 16);
  column->setSpacing(10);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 0, 16, 0);
  header->setSpacing(10);
  header->addWidget(new BrandMark(44, panel));
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(label(QStringLiteral("Kivo Auto"), panel, TextStyle::TitleMedium, true));
  titles->addWidget(label(QStringLiteral(u"إدارة مركز الصيانة"), panel, TextStyle::BodySmall, false, true));
  header->addLayout(titles, 1);
  column->addLayout(header);
  auto* divider = new QFrame(panel);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(navColors().raised.name()));
  column->addWidget(divider);
  // closeDrawerFirst is true here, so a tile hides the drawer before navigating.
  column->addWidget(buildTiles(panel, true), 1);
  auto* out = logoutButton(panel);
  connect(out, &QPushButton::clicked, this, [this] {
    // Closes the drawer first, so it is not left open over whatever the sign-out shows.
    closeDrawer();
    logout();
  });
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(16, 0, 16, 0);
  footer->addWidget(out);
  column->addLayout(footer);
  row->addWidget(panel);

  // The rest of the window darkened; a press there closes the drawer.
  auto* scrim = new QPushButton(overlay);
  scrim->setObjectName(QStringLiteral("kivoDrawerScrim"));
  scrim->setFlat(true);
  // Expanding, so the scrim fills whatever the 304px panel leaves.
  scrim->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  scrim->setStyleSheet(
      QStringLiteral("QPushButton { background: rgba(11, 20, 36, 140); border: none; border-radius: 0; }"));
  connect(scrim, &QPushButton::clicked, this, &AppShell::closeDrawer);
  row->addWidget(scrim, 1);
  return overlay;
}

void AppShell::openDrawer() {
  if (!drawer_) return;
  // The geometry is reset on every open in case the shell changed size while the drawer was
  // hidden; raise() puts it above the app bar and frame.
  drawer_->setGeometry(rect());
  drawer_->show();
  drawer_->raise();
}

void AppShell::closeDrawer() {
  if (drawer_) drawer_->hide();
}

bool AppShell::isDrawerOpen() const {
  return drawer_ && drawer_->isVisible();
}

QStringList AppShell::menuLabels() const {
  QStringList labels;
  // On mobile the tiles live in the drawer, since the app bar has none.
  QWidget* menu = mode_ == Layout::mobile ? drawer_.data() : nav_.data();
  if (!menu) return labels;
  for (QAbstractButton* b : menu->findChildren<QAbstractButton*>()) {
    // The property filter keeps only menu entries; the logout, fold, expand, menu and scrim
    // buttons carry no label property.
    if (b->property(kLabelProperty).isValid()) labels << b->property(kLabelProperty).toString();
  }
  return labels;
}

QString AppShell::selectedLabel() const {
  QWidget* menu = mode_ == Layout::mobile ? drawer_.data() : nav_.data();
  if (!menu) return QString();
  for (QAbstractButton* b : menu->findChildren<QAbstractButton*>()) {
    // The first checked entry; updateSelection() keeps at most one checked.
    if (b->property(kLabelProperty).isValid() && b->isChecked())
      return b->property(kLabelProperty).toString();
  }
  return QString();
}

void AppShell::updateSelection() {
  QWidget* menu = mode_ == Layout::mobile ? drawer_.data() : nav_.data();
  if (!menu) return;
  QList<QAbstractButton*> buttons;
  QList<NavigationItem> items;
  for (QAbstractButton* b : menu->findChildren<QAbstractButton*>()) {
    if (!b->property(kPathProperty).isValid()) continue;
    buttons << b;
    // Rebuilds NavigationItems from the stamped properties, so the index found maps one-to-one
    // onto the buttons list.
    items << NavigationItem{b->property(kLabelProperty).toString(), b->property(kPathProperty).toString()};
  }
  // A negative result means no item matches location_.
  int selected = NavigationMenu::selectedIndex(items, location_);
  // The rail always highlights a destination: the first when none matches.
  if (selected < 0 && mode_ == Layout::rail && !buttons.isEmpty()) selected = 0;
  for (qsizetype i = 0; i < buttons.size(); ++i) {
    // Checks one button at most and unchecks the rest; update() repaints, since the custom paint
    // reads isChecked().
    buttons[i]->setChecked(i == selected);
    buttons[i]->update();
  }
  // Scrolls the chosen entry into view once the menu is laid out.
  if (selected >= 0) revealInMenu(buttons[selected]);
}

void AppShell::showPage(QWidget* page, const QString& location, bool animate) {
  // location_ is stored before updateSelection() so the new page's entry is marked; it also
  // carries over into later rebuilds.
  location_ = location;
  // The sign, chosen from the location, tells the frame which way to slide the page.
  const int sign = ShellSlideMotion::signFor(location);
  frame_->setPage(page, sign, animate);
  updateSelection();
}

void AppShell::navigate(const QString& path) {
  // All menu navigation goes through the router; once the router is gone, clicks do nothing.
  if (router_) router_->go(path);
}

void AppShell::logout() {
  // Sign-out goes through the auth controller; the shell itself reacts through authChanged() when
  // the state changes.
  if (container_) container_->read(authProvider)->logout();
}

}  // namespace kivo
