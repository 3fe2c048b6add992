/*
 * Builds the three content-state widgets that pages show in place of their data. LoadingView
 * stacks a CircularProgress over a muted message between two stretches; EmptyView centres a
 * bordered EmptyBlock, capped at EmptyView::kMaxWidth, holding an InboxTile, a title, a message
 * and an optional action widget; ErrorStateView stacks a WarningGlyph, the message and a retry
 * RefreshButton. The helper widgets in the anonymous namespace read AppTheme::current() inside
 * each paintEvent rather than storing colours, so every repaint uses the theme in force at that
 * moment. A label whose message is empty is hidden, and a layout skips hidden widgets along with
 * their spacing.
 */
#include "core/components/state_views.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/components/app_glyph.h"
#include "core/components/circular_progress.h"
#include "core/components/page_parts.h"
#include "core/components/premium_colors.h"
#include "core/theme/app_theme.h"

namespace kivo {
namespace {

// Shared by the loading and error views; the empty view uses a margin of 16 so that its block can
// grow wider.
constexpr int kOuterMargin = 32;

// Centred horizontally and pinned to the top, so a label given more height than its text needs
// keeps its text at the top edge.
QLabel* centredLabel(const QString& text, TextStyle style, bool bold, QWidget* parent) {
  QLabel* label = textLabel(text, style, parent, bold);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  return label;
}

// The bordered block of the empty view.
class EmptyBlock : public QWidget {
 public:
  explicit EmptyBlock(QWidget* parent) : QWidget(parent) {
    // Expanding widthwise but capped at kMaxWidth, so the heavily weighted block in EmptyView
    // grows to 560 and the side spacers absorb any width beyond that.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMaximumWidth(EmptyView::kMaxWidth);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::current();
    p.setPen(QPen(theme.colors.outlineVariant, 1));
    p.setBrush(theme.colors.surface);
    // Inset by half a point, so the antialiased 1-point border lies entirely inside the widget
    // instead of being half clipped at its edges.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
  }
};

// The 58 × 58 tile with the inbox glyph.
class InboxTile : public QWidget {
 public:
  explicit InboxTile(QWidget* parent) : QWidget(parent) { setFixedSize(58, 58); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::current();
    QPainterPath shape;
    // The rounded path, and not the bare rect, is filled, so the gradient stops at the corners of
    // radius 16.
    shape.addRoundedRect(QRectF(rect()), 16, 16);
    p.fillPath(shape, PremiumColors::header(QRectF(rect()), layoutDirection(), theme));
    // The 30-point glyph is inset by 14 on each side, centring it: (58 − 30) / 2 = 14.
    AppGlyph::paint(p, QRectF(14, 14, 30, 30), AppGlyphKind::inbox, theme.colors.primary);
  }
};

// Warning glyph in the error colour of the theme in force.
class WarningGlyph : public QWidget {
 public:
  explicit WarningGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(56, 56); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    AppGlyph::paint(p, QRectF(rect()), AppGlyphKind::warning, AppTheme::current().colors.error);
  }
};

}  // namespace

LoadingView::LoadingView(const QString& message, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kOuterMargin, kOuterMargin, kOuterMargin, kOuterMargin);
  layout->setSpacing(12);
  layout->addStretch();
  auto* progress = new CircularProgress(36, this);
  // The indicator carries the message as its accessible name, so the text stays available even
  // when the label below is hidden.
  progress->setAccessibleName(message);
  layout->addWidget(progress, 0, Qt::AlignHCenter);
  message_ = centredLabel(message, TextStyle::BodyMedium, false, this);
  setTone(message_, TextTone::Muted);
  // With an empty message the label is hidden, so the layout adds no 12-point gap under the
  // indicator.
  message_->setVisible(!message.isEmpty());
  layout->addWidget(message_);
  layout->addStretch();
}

QString LoadingView::message() const {
  return message_->text();
}

void LoadingView::setMessage(const QString& message) {
  message_->setText(message);
  // Repeats the constructor's visibility rule, so that clearing the message later also removes its
  // gap.
  message_->setVisible(!message.isEmpty());
}

EmptyView::EmptyView(const QString& title, const QString& message, QWidget* action, QWidget* parent)
    : QWidget(parent), action_(action) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(16, 16, 16, 16);
  outer->addStretch();
  // Centred and as wide as allowed: the block outweighs the spacers until it reaches its maximum width.
  auto* centre = new QHBoxLayout;
  auto* block = new EmptyBlock(this);
  centre->addStretch(1);
  centre->addWidget(block, 1000);
  centre->addStretch(1);
  outer->addLayout(centre);
  outer->addStretch();

  // Everything below is parented to the block, so it is painted inside the border drawn by
  // EmptyBlock::paintEvent.
  auto* layout = new QVBoxLayout(block);
  layout->setContentsMargins(24, 26, 24, 26);
  layout->setSpacing(0);
  layout->addWidget(new InboxTile(block), 0, Qt::AlignHCenter);
  layout->addSpacing(14);
  title_ = centredLabel(title, TextStyle::TitleMedium, true, block);
  title_->setObjectName(QStringLiteral("emptyTitle"));
  layout->addWidget(title_);
  layout->addSpacing(8);
  message_ = centredLabel(message, TextStyle::BodyMedium, false, block);
  message_->setObjectName(QStringLiteral("emptyMessage"));
  setTone(message_, TextTone::Muted);
  // Same rule as in the loading view: an empty message takes no room between the title and the
  // action.
  message_->setVisible(!message.isEmpty());
  layout->addWidget(message_);
  if (action_) {
    layout->addSpacing(18);
    // Reparented into the block, so Qt deletes it together with the view; because action_ is a
    // QPointer, action() returns null if the widget is deleted sooner.
    action_->setParent(block);
    layout->addWidget(action_, 0, Qt::AlignHCenter);
  }
}

QString EmptyView::title() const {
  return title_->text();
}
QString EmptyView::message() const {
  return message_->text();
}

const QString& ErrorStateView::retryLabel() {
  // A function-local static, built on the first call and returned by reference afterwards, so
  // callers can compare against the exact text on the button.
  static const QString text = QStringLiteral("إعادة المحاولة");
  return text;
}

ErrorStateView::ErrorStateView(const QString& message, RefreshButton::Action onRetry, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kOuterMargin, kOuterMargin, kOuterMargin, kOuterMargin);
  layout->setSpacing(16);
  layout->addStretch();
  layout->addWidget(new WarningGlyph(this), 0, Qt::AlignHCenter);
  message_ = centredLabel(message, TextStyle::BodyLarge, false, this);
  message_->setObjectName(QStringLiteral("errorMessage"));
  layout->addWidget(message_);
  RefreshButton::Options options;
  options.label = retryLabel();
  options.icon = AppGlyphKind::refresh;
  options.hostOnMobile = false;
  options.enabled = true;
  // The callback is moved into the button; the view keeps only the button pointer for
  // retryButton().
  retry_ = new RefreshButton(std::move(onRetry), options, this);
  layout->addWidget(retry_, 0, Qt::AlignHCenter);
  layout->addStretch();
}

QString ErrorStateView::message() const {
  return message_->text();
}

}  // namespace kivo
