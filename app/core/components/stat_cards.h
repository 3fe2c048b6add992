// Statistics cards: StatCard and the two ways screens usually make one — AppSummaryCard, whose tone follows
// its title (PremiumStatStyle::forLabel), and SoftStatCard, a fixed-width card with a softer gradient.
//
// StatCard: a rounded (16) card with a 1-point border of the accent (10 %, 20 % in the dark theme) and a
// 4-point accent stripe along its start edge (the right in Arabic). Light theme: a gradient from `tint`
// to `tintEnd` (or `tint` 70 % towards white) from the top-start corner; dark theme: the accent at 12 %
// over the surface fading to the surface. Content (margins 20 at the start, 16 at the end, 15 above and
// below): the title (semi-bold, at most two lines, then an ellipsis) beside a 44 × 44 tile holding the
// icon (25) in the accent; the value at the bottom in bold 32 on one line, shrunk to fit the width.
// Height 140, plus (text scale − 1) × 72 when the text scale is above 1. It lifts under the mouse
// (AppHoverSurface).
#pragma once

#include <QColor>
#include <optional>

#include "core/components/app_glyph.h"
#include "core/components/app_hover_surface.h"

namespace kivo {

struct PremiumStatStyle {
  QColor background;
  QColor backgroundEnd;
  QColor accent;
  AppGlyphKind icon = AppGlyphKind::analytics;

  // The tone of a card by what its title contains; the first rule that holds:
  //   "بدون متبقي" or "المدفوع"                      green, task done
  //   both "مورد" and "ديون"                         red, payments
  //   "متبقي" or "ديون العملاء"                      orange, wallet
  //   "المصاريف", "خارج" or "المشتريات"              red, payments
  //   "الإيراد", "المبيعات", "الدخل" or "داخل"        green, task done
  //   "السيارات"                                     sky, car
  //   "مخزون", "منتج" or "قطع"                       amber, inventory box
  //   "عميل" or "عملاء"                              blue, people
  //   otherwise                                      deep blue, analytics
  static PremiumStatStyle forLabel(const QString& title);

  friend bool operator==(const PremiumStatStyle&, const PremiumStatStyle&) = default;
};

class StatCard : public AppHoverSurface {
  Q_OBJECT

 public:
  struct Options {
    QString title;
    QString value;
    AppGlyphKind icon = AppGlyphKind::analytics;
    QColor accent;
    QColor tint;
    std::optional<QColor> tintEnd;
  };

  static constexpr int kHeight = 140;

  explicit StatCard(Options options, QWidget* parent = nullptr);

  const Options& options() const { return options_; }
  QString title() const { return options_.title; }
  QString value() const { return options_.value; }
  void setValue(const QString& value);

  // The colours the face is painted with under `theme` (exposed for tests of the tone rules).
  struct Face {
    QColor gradientStart;
    QColor gradientEnd;
    QColor border;
    QColor tile;
    QColor icon;
  };
  Face faceColors(const struct AppTheme& theme) const;
  // The height of the face at the current text scale.
  static int faceHeight();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  Options options_;
};

// A StatCard whose tone comes from `style`, or from PremiumStatStyle::forLabel(title) without one.
class AppSummaryCard : public StatCard {
  Q_OBJECT

 public:
  struct Options {
    QString title;
    QString value;
    std::optional<PremiumStatStyle> style;
    std::optional<AppGlyphKind> icon;
  };

  explicit AppSummaryCard(const Options& options, QWidget* parent = nullptr);
  static StatCard::Options cardOptions(const Options& options);
};

// A StatCard 250 wide whose gradient ends at `tint` mixed 9 % towards `accent`.
class SoftStatCard : public StatCard {
  Q_OBJECT

 public:
  static constexpr int kWidth = 250;

  struct Options {
    QString title;
    QString value;
    AppGlyphKind icon = AppGlyphKind::analytics;
    QColor tint;
    QColor accent;
  };

  explicit SoftStatCard(const Options& options, QWidget* parent = nullptr);
};

}  // namespace kivo
