/*
 * Shows one page at a time in a column centred in the frame and capped at the window's content
 * width, with an optional inbox line above the page. setPage swaps pages and can run an enter
 * transition. A 0-to-1 animation drives placePage, which shifts the page vertically by a share of
 * the stage's height and fades it in; at rest the page fills the stage. The stage has no layout
 * and reports its resizes to placePage. setInboxIdentity rebuilds the inbox button only when its
 * key changes.
 */
#include "core/components/page_frame.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <functional>

#include "core/router/shell_slide_motion.h"
#include "core/router/ui/screen_registry.h"
#include "core/utils/responsive.h"

namespace kivo {
namespace {

// The stage lays its one page out by hand: during the transition the page is offset from its place.
class Stage : public QWidget {
 public:
  using QWidget::QWidget;
  // The frame sets this to placePage. Without a layout, this is the only way the page follows the
  // stage's size.
  std::function<void()> onResize;

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (onResize) onResize();
  }
};

}  // namespace

PageFrame::PageFrame(ProviderContainer* container, std::function<void(const QString&)> go, QWidget* parent)
    : QWidget(parent), container_(container), go_(std::move(go)), enter_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("kivoPageFrame"));
  setProperty("kivoSurface", QStringLiteral("page"));
  setAttribute(Qt::WA_StyledBackground);
  column_ = new QWidget(this);
  auto* column = new QVBoxLayout(column_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  inboxLine_ = new QWidget(column_);
  inboxLine_->setObjectName(QStringLiteral("kivoInboxLine"));
  // The stretch goes in first, so the inbox button appended later sits at the end of the line.
  inboxLayout_ = new QHBoxLayout(inboxLine_);
  inboxLayout_->addStretch(1);
  inboxLine_->hide();
  column->addWidget(inboxLine_);

  auto* stage = new Stage(column_);
  stage->onResize = [this] { placePage(); };
  stage_ = stage;
  // A stretch of 1 gives the stage all the height below the inbox line.
  column->addWidget(stage_, 1);

  enter_->setDuration(ShellSlideMotion::kEnterMs);
  enter_->setEasingCurve(QEasingCurve::OutCubic);
  enter_->setStartValue(0.0);
  // placePage reads the eased value as progress t, from 0 at the start to 1 at rest.
  enter_->setEndValue(1.0);
  connect(enter_, &QVariantAnimation::valueChanged, this, [this](const QVariant&) { placePage(); });
  connect(enter_, &QVariantAnimation::finished, this, [this] {
    // Once the transition ends, the opacity effect is removed and the page is placed at its
    // resting geometry.
    if (page_) page_->setGraphicsEffect(nullptr);
    placePage();
  });
}

bool PageFrame::isAnimating() const {
  return enter_->state() == QAbstractAnimation::Running;
}

void PageFrame::setPage(QWidget* page, int sign, bool animate) {
  enter_->stop();
  // The old page is hidden now and deleted later from the event loop. Passing the current page
  // again keeps it.
  if (page_ && page_ != page) {
    page_->hide();
    page_->deleteLater();
  }
  page_ = page;
  sign_ = sign;
  // A null page leaves the stage empty.
  if (page == nullptr) return;
  page->setParent(stage_);
  if (animate) {
    auto* fade = new QGraphicsOpacityEffect(page);
    fade->setOpacity(ShellSlideMotion::kStartOpacity);
    page->setGraphicsEffect(fade);
    enter_->start();
  }
  // The page is placed before it is shown, so it first appears at its starting offset.
  placePage();
  page->show();
}

void PageFrame::placePage() {
  if (!page_) return;
  const QRect area = stage_->rect();
  if (!isAnimating()) {
    page_->setGeometry(area);
    return;
  }
  const double t = enter_->currentValue().toDouble();
  // sign picks the side the page enters from. The offset shrinks from sign×kOffset×height at t 0
  // to 0 at t 1, while opacity rises linearly from kStartOpacity to 1.
  const int offset = qRound(sign_ * ShellSlideMotion::kOffset * area.height() * (1.0 - t));
  page_->setGeometry(area.translated(0, offset));
  if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(page_->graphicsEffect())) {
    fade->setOpacity(ShellSlideMotion::kStartOpacity + (1.0 - ShellSlideMotion::kStartOpacity) * t);
  }
}

void PageFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Centred at the top, no wider than the content limit of the window.
  const std::optional<double> limit = Responsive::maxContentWidth(window()->width());
  // With a limit of 1200 and a width of 1500, the column is 1200 wide at x 150. With no limit, it
  // is the full width.
  const int w = limit ? qMin(width(), int(*limit)) : width();
  column_->setGeometry((width() - w) / 2, 0, w, height());
  const int pad = int(Responsive::pagePadding(window()->width()));
  inboxLayout_->setContentsMargins(pad, pad / 2, pad, 0);
}

void PageFrame::setInboxIdentity(const QString& key) {
  // The early return skips rebuilding when the key is the same and either a button already exists
  // or the key is empty.
  if (key == inboxKey_ && (inbox_ || key.isEmpty())) return;
  inboxKey_ = key;
  // The old button is deleted at once; deleting a null pointer does nothing.
  delete inbox_.data();
  const ShellWidgetFactory& factory = ScreenRegistry::instance().inboxFactory();
  // The line stays hidden when there is no key, no container or no factory.
  if (key.isEmpty() || !container_ || !factory) {
    inboxLine_->hide();
    return;
  }
  QWidget* button = factory(container_, go_, inboxLine_);
  inbox_ = button;
  inboxLayout_->addWidget(button);
  inboxLine_->show();
}

}  // namespace kivo
