// ThemeSwitcher: shows the theme mode it is given, light or dark, on the whole application.
//
// The first setMode() applies at once. Every later change is animated over 200 ms as a cross-fade: a
// snapshot of `host` in the old look is laid over it and fades out while the new look — palette, style
// sheet and the tokens custom painting reads — is already live underneath. A cross-fade costs one style
// application; interpolating the palette would restyle every widget on every frame. A change during a
// fade starts a new fade from what is on screen at that moment.
//
// The mode comes from the caller (the root view passes the theme-mode state along); the switcher keeps
// no preference of its own. Without a host, or while the host is hidden, changes apply at once.
#pragma once

#include <QObject>
#include <QPointer>

#include "core/theme/saas_tokens.h"

class QVariantAnimation;
class QWidget;

namespace kivo {

class ThemeSwitcher : public QObject {
  Q_OBJECT

 public:
  static constexpr int kTransitionMs = 200;

  // `host` is the widget the fade covers (normally the root view); the switcher is its child.
  explicit ThemeSwitcher(QWidget* host);
  ~ThemeSwitcher() override;

  ThemeMode mode() const { return mode_; }
  // True while a cross-fade is on screen.
  bool isTransitioning() const;

  // Shows `mode`; nothing happens when it is already shown (after the first call).
  void setMode(ThemeMode mode);
  void setDark(bool dark) { setMode(dark ? ThemeMode::Dark : ThemeMode::Light); }

 Q_SIGNALS:
  // The new look is live (emitted right after it is applied, before the fade ends).
  void modeChanged(ThemeMode mode);
  // The fade of the last change has ended (emitted at once for an unanimated change).
  void transitionFinished();

 private:
  void finishFade();

  QPointer<QWidget> host_;
  QPointer<QWidget> overlay_;
  QVariantAnimation* fade_;
  ThemeMode mode_ = ThemeMode::Light;
  bool applied_ = false;
};

}  // namespace kivo
