// PageHeader: the block at the top of every page — title, optional subtitle and the page's actions.
//
// Plain: a rounded (16) block in the header gradient with a soft shadow and a 3-point blue strip along its
// top; inside (margin 20) the title block — a 42 × 42 tile with the glyph chosen by the title, the title in
// bold (a smaller size on a phone-wide window) and the subtitle 4 under it in the secondary text colour,
// wrapping in the font's own line pitch — and the actions (wrapping, 8 apart), spread to both ends. From
// an inner width of 720 the title block is 460 wide and the actions keep their natural width (below it
// when they do not fit); narrower, both take the full width, one under the other.
//
// With a hero picture (the dashboard): from a width of 680 the header geometry bands, the picture on the
// left (as high as the block, min(48 % of the width, 3 × the height) wide, fading out to the right from 78 %
// of its width), and over them a row of the title block (no tile), a 210 gap holding the full logo (174
// wide in a 174 × 132 box) and the actions at the left; at least 120 high. Below 680 the compact form
// (object name "dashboard-header-compact"): white title and #CBD5E1 subtitle on a dark gradient, the logo
// (78 wide in a light rounded box) at the end of the line, the actions under them at the left; margin 16.
#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "core/components/app_glyph.h"

class QLabel;

namespace kivo {

class BrandFullLogo;
class FlowLayout;

class PageHeader : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QString title;
    QString subtitle;         // may be empty
    QList<QWidget*> actions;  // owned by the header from now on
    QString heroImage;        // resource or file path; empty for the plain header
  };

  static constexpr int kWideFrom = 720;      // inner width from which the title block is 460 wide
  static constexpr int kHeroWideFrom = 680;  // width from which the hero header shows its picture

  explicit PageHeader(Options options, QWidget* parent = nullptr);

  QString title() const { return options_.title; }
  QString subtitle() const { return options_.subtitle; }
  // A page whose title comes with its data (a record's name) changes it in place: the actions stay.
  void setTitle(const QString& title);
  void setSubtitle(const QString& subtitle);
  bool hasHero() const { return !options_.heroImage.isEmpty(); }
  // True while the hero header shows its compact form.
  bool isCompactHero() const { return compactHero_; }
  // The glyph of the title tile: the first title row that the title contains (see the table in the .cpp).
  static AppGlyphKind iconForTitle(const QString& title);
  AppGlyphKind icon() const { return iconForTitle(options_.title); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // Places the children for `width` (when `apply`) and returns the height that needs.
  int arrange(int width, bool apply) const;
  int arrangePlain(const QRect& inner, bool apply) const;
  int arrangeHero(const QRect& inner, bool apply) const;
  int arrangeCompact(const QRect& inner, bool apply) const;
  void updateMode();
  QRectF blockRect() const;
  void paintHeroPicture(QPainter& p, const QRectF& block);

  Options options_;
  QWidget* tile_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QWidget* actions_ = nullptr;
  FlowLayout* actionsLayout_ = nullptr;
  BrandFullLogo* logo_ = nullptr;      // wide hero form
  QWidget* compactLogoBox_ = nullptr;  // compact hero form
  QImage hero_;
  bool compactHero_ = false;
  bool phone_ = false;
  bool modeApplied_ = false;
};

}  // namespace kivo
