// NotificationSurface: the card a notice sits on (the workshop inbox and the operator's log of sent
// notices). Corners of radius 12, following the theme:
//                   light     dark
//   background      #FFFFFF   #1E293B
//   border          #E2E8F0   #334155
//   accent          #2563EB   #60A5FA   (icons, text buttons)
//   list icon       #2563EB   #93C5FD
//   text            #17243A   #F8FAFC
//   secondary text  #475569   #CBD5E1
// The child's labels and buttons take these colours through the surface's own style sheet, which is
// set again whenever the theme changes.
#pragma once

#include <QColor>
#include <QFrame>

#include "core/theme/saas_tokens.h"

namespace kivo {

class NotificationSurface : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kRadius = 12;

  struct Colors {
    QColor background;
    QColor border;
    QColor accent;
    QColor listIcon;
    QColor text;
    QColor secondaryText;
  };
  static Colors colors(ThemeMode mode);

  explicit NotificationSurface(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void applyColors();
};

}  // namespace kivo
