// Small building blocks of pages: a word-wrapping text label, a tinted panel, a section title, an
// icon-and-label text button, a card.
#pragma once

#include <QFrame>
#include <QPushButton>
#include <functional>

#include "core/components/app_glyph.h"
#include "core/theme/app_theme.h"

class QLabel;

namespace kivo {

// A word-wrapping label in the type-scale `style` (bold when asked) and `tone`.
QLabel* textLabel(const QString& text, TextStyle style, QWidget* parent, bool bold = false,
                  TextTone tone = TextTone::Normal);

// The child in a rounded (18) block with the header gradient and a 1-point border of the primary colour
// at 12 %. The child is inset by `padding` so nothing reaches into the rounded corners.
class AppTintedPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRadius = 18;

  // Takes ownership of `child`.
  explicit AppTintedPanel(QWidget* child, QWidget* parent = nullptr, int padding = 16);
  QWidget* child() const { return child_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* child_;
};

// A glyph (in #101D33, the text colour in the dark theme) 8 before the title (18, bold).
class SectionTitle : public QWidget {
  Q_OBJECT

 public:
  SectionTitle(AppGlyphKind icon, const QString& title, QWidget* parent = nullptr);
  QString title() const;
  AppGlyphKind icon() const { return icon_; }

 private:
  AppGlyphKind icon_;
  QLabel* title_;
};

// A text button with an 18-point glyph and a label; disabled when there is nothing to run.
class IconAction : public QPushButton {
  Q_OBJECT

 public:
  IconAction(AppGlyphKind icon, const QString& label, std::function<void()> onPressed = {},
             QWidget* parent = nullptr);
  AppGlyphKind glyph() const { return icon_; }

 private:
  AppGlyphKind icon_;
  std::function<void()> onPressed_;
};

// A card: the surface colour, a hairline border in the divider colour, radius 16 (style sheet).
class AppCard : public QFrame {
  Q_OBJECT

 public:
  explicit AppCard(QWidget* parent = nullptr);
};

}  // namespace kivo
