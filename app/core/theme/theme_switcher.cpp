/*
 * Carries out the cross-fade. setMode grabs the host into a pixmap, lays a FadeOverlay child
 * holding that pixmap over the host, applies the new theme beneath it, and runs a 1-to-0 animation
 * whose values set the overlay's opacity. finishFade deletes the overlay once the animation ends.
 * overlay_ is a QPointer, so deleting through overlay_.data() does nothing once the overlay is
 * already gone. Every path first stops the running fade and deletes its overlay before showing a
 * new look.
 */
#include "core/theme/theme_switcher.h"

#include <QPainter>
#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

#include "core/theme/app_theme.h"

namespace kivo {
namespace {

// The old look, laid over the host while it fades out.
class FadeOverlay : public QWidget {
 public:
  FadeOverlay(QPixmap snapshot, QWidget* host) : QWidget(host), snapshot_(std::move(snapshot)) {
    setObjectName(QStringLiteral("kivoThemeFade"));
    // Clicks and hovers reach the live widgets underneath while the old look fades.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(host->rect());
  }
  void setOpacity(double opacity) {
    opacity_ = opacity;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setOpacity(opacity_);
    p.drawPixmap(rect(), snapshot_);
  }

 private:
  QPixmap snapshot_;
  double opacity_ = 1.0;
};

}  // namespace

ThemeSwitcher::ThemeSwitcher(QWidget* host) : QObject(host), host_(host), fade_(new QVariantAnimation(this)) {
  fade_->setDuration(kTransitionMs);
  fade_->setStartValue(1.0);
  fade_->setEndValue(0.0);
  fade_->setEasingCurve(QEasingCurve::InOutQuad);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    // overlay_ is only ever assigned a FadeOverlay in this file, which the static_cast relies on;
    // a null pointer, after the overlay is deleted, skips the update.
    if (auto* overlay = static_cast<FadeOverlay*>(overlay_.data())) overlay->setOpacity(value.toDouble());
  });
  connect(fade_, &QVariantAnimation::finished, this, &ThemeSwitcher::finishFade);
}

ThemeSwitcher::~ThemeSwitcher() {
  delete overlay_.data();
}

bool ThemeSwitcher::isTransitioning() const {
  return fade_->state() == QAbstractAnimation::Running;
}

void ThemeSwitcher::setMode(ThemeMode mode) {
  if (applied_ && mode == mode_) return;
  // The first call, a hidden host and a zero-size host all apply at once, because there is no old
  // look on screen to fade from.
  const bool animate = applied_ && host_ && host_->isVisible() && !host_->size().isEmpty();
  mode_ = mode;
  applied_ = true;
  if (!animate) {
    fade_->stop();
    delete overlay_.data();
    AppTheme::apply(AppTheme::of(mode));
    Q_EMIT modeChanged(mode);
    Q_EMIT transitionFinished();
    return;
  }
  // What is on screen now, an unfinished fade included, is what fades out.
  QPixmap snapshot = host_->grab();
  // stop() does not emit finished, so an interrupted fade gets no transitionFinished of its own;
  // the new fade emits one when it ends.
  fade_->stop();
  delete overlay_.data();
  auto* overlay = new FadeOverlay(std::move(snapshot), host_);
  overlay_ = overlay;
  AppTheme::apply(AppTheme::of(mode));
  overlay->show();
  overlay->raise();
  Q_EMIT modeChanged(mode);
  fade_->start();
}

void ThemeSwitcher::finishFade() {
  delete overlay_.data();
  Q_EMIT transitionFinished();
}

}  // namespace kivo
