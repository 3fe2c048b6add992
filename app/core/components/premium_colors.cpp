/*
 * Builds the gradient that page headers share; the theme supplies both colours.
 */
#include "core/components/premium_colors.h"

#include "core/theme/app_theme.h"

namespace kivo::PremiumColors {

QLinearGradient header(const QRectF& rect, Qt::LayoutDirection direction, const AppTheme& theme) {
  const bool rtl = direction == Qt::RightToLeft;
  // Only the layout direction picks the diagonal: right-to-left runs top-right to bottom-left.
  QLinearGradient gradient(rtl ? rect.topRight() : rect.topLeft(),
                           rtl ? rect.bottomLeft() : rect.bottomRight());
  gradient.setColorAt(0, theme.decor.headerStart);
  gradient.setColorAt(1, theme.decor.headerEnd);
  return gradient;
}

}  // namespace kivo::PremiumColors
