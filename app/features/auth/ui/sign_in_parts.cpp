#include "features/auth/ui/sign_in_parts.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "core/components/brand_decor.h"
#include "core/components/circular_progress.h"
#include "core/components/page_parts.h"
#include "core/theme/app_theme.h"
#include "features/auth/ui/sign_in_look.h"

namespace kivo {

SignInSwitch::SignInSwitch(Side selected, QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_StyledBackground);
  setObjectName(QStringLiteral("kivoSignInSwitch"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  workshop_ = new QPushButton(QStringLiteral(u"إدارة الورشة"), this);
  car_ = new QPushButton(QStringLiteral(u"متابعة سيارتي"), this);
  workshop_->setIcon(lookIcon(this, AppGlyphKind::workshop,
                              selected == Side::workshop ? AppGlyph::Tone::Primary : AppGlyph::Tone::Icon));
  car_->setIcon(lookIcon(this, AppGlyphKind::car,
                         selected == Side::car ? AppGlyph::Tone::Primary : AppGlyph::Tone::Icon));
  for (QPushButton* side : {workshop_, car_}) {
    const bool isSelected = (side == workshop_) == (selected == Side::workshop);
    side->setProperty("kivoSide", isSelected ? QStringLiteral("selected") : QStringLiteral("other"));
    side->setIconSize({18, 18});
    side->setAutoDefault(false);
    side->setCursor(isSelected ? Qt::ArrowCursor : Qt::PointingHandCursor);
    side->setAccessibleDescription(isSelected ? QStringLiteral(u"محدد") : QString());
    layout->addWidget(side, 1);
    if (isSelected) {
      auto* raised = new QGraphicsDropShadowEffect(side);
      raised->setBlurRadius(12);
      raised->setOffset(0, 2);
      raised->setColor(SaasTokens::withOpacity(lookOf(this).shapes.shadow, 0.10));
      side->setGraphicsEffect(raised);
    } else {
      connect(side, &QPushButton::clicked, this, &SignInSwitch::otherChosen);
    }
  }
  const AppTheme& t = lookOf(this);
  setStyleSheet(QStringLiteral("#kivoSignInSwitch { background: %1; border-radius: 14px; }"
                               "QPushButton[kivoSide=\"selected\"] { background: %2; color: %3; "
                               "border: 1px solid %3; border-radius: 11px; padding: 9px 12px; }"
                               "QPushButton[kivoSide=\"other\"] { background: transparent; color: %4; "
                               "border: none; border-radius: 11px; padding: 10px 12px; font-weight: 500; }"
                               "QPushButton[kivoSide=\"other\"]:hover { background: %5; }")
                    .arg(cssColor(t.colors.surfaceContainer), cssColor(t.colors.surface),
                         cssColor(t.colors.primary), cssColor(t.colors.onSurfaceVariant),
                         cssColor(t.colors.surfaceContainerHighest)));
}

BusyButton::BusyButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), idleText_(text), ticker_(new QTimer(this)) {
  ticker_->setInterval(40);
  connect(ticker_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void BusyButton::setBusy(bool busy, const QString& busyText) {
  busy_ = busy;
  setEnabled(!busy);
  if (busy) {
    setText(busyText.isEmpty() ? idleText_ : busyText);
    setIcon(CircularProgress::icon());
    ticker_->start();
  } else {
    ticker_->stop();
    setText(idleText_);
    setIcon(idleIcon_);
  }
}

void BusyButton::setIdleText(const QString& text) {
  idleText_ = text;
  if (!busy_) setText(text);
}

void BusyButton::setIdleIcon(const QIcon& icon) {
  idleIcon_ = icon;
  if (!busy_) setIcon(icon);
}

QVBoxLayout* fillWithCard(QWidget* owner) {
  auto* outer = new QVBoxLayout(owner);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new AppCard(owner);
  outer->addWidget(card);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(22, 20, 22, 20);
  layout->setSpacing(12);
  return layout;
}

void navigate(const ScreenContext& context, const QString& location) {
  if (!context.go) return;
  QTimer::singleShot(0, qApp, [go = context.go, location] { go(location); });
}

void setShown(QWidget* widget, bool shown) {
  if (shown && !widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) return;
  widget->setVisible(shown);
}

QWidget* brandRow(int markSize, const QString& line, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(new BrandMark(markSize, row), 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  auto* name = new QLabel(QStringLiteral("Kivo Auto"), row);
  setTextStyle(name, TextStyle::TitleLarge, true);
  alignToStart(name);
  auto* sub = new QLabel(line, row);
  setTextStyle(sub, TextStyle::BodySmall);
  setTone(sub, TextTone::Muted);
  sub->setWordWrap(true);
  texts->addWidget(name);
  texts->addWidget(sub);
  layout->addLayout(texts, 1);
  return row;
}

}  // namespace kivo
