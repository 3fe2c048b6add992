// Finds texts that do not fit where they are shown: walks the visible widgets under a root and measures
// each text against the room its widget gives it, the way the widget itself lays the text out.
//
//   QLabel           plain text: the font's bounding box of the text (wrapped at the room's width when
//                    the label wraps) must fit the text rectangle (contents rect less margin and indent);
//                    rich text: sizeHint() when not wrapping, else heightForWidth(width) and the longest
//                    unbreakable run (minimumSizeHint().width());
//   QPushButton, QToolButton, QCheckBox, QRadioButton
//                    the text with its icon, menu indicator and the style's padding (sizeFromContents,
//                    without the style's minimum button width) must fit the button's width, the text
//                    and icon its height;
//   QComboBox        the current text (and icon) must fit the style's edit field;
//   QLineEdit        the placeholder, while it is shown, must fit the text area (less side buttons);
//   item views       each shown cell's text must fit its column: the style's text rectangle less the
//                    style's text margins, and no less than the width the cell's delegate asks for.
// Overlap: text widgets (any of the above with a text) that are siblings must not overlap.
//
// Deliberate elision (core/components/elided_text.h): from a widget with the property kElidesTextProperty
// a text that does not fit is accepted when its tool tip is exactly the full text; otherwise it is
// reported as elided without its full text.
//
// Widgets named "qt_*" (Qt's own internals) and widgets inside item views (editors) are not measured.
#pragma once

#include <QList>
#include <QString>

#include "core/components/elided_text.h"

class QWidget;

namespace kivo::test {

struct TextFitIssue {
  QString path;     // object path from the root: Class#objectName/... (the name when set)
  QString text;     // the text concerned
  QString problem;  // what does not fit, with the sizes
};

// Every text under `root` (root included) that is visible and does not fit, and every pair of
// overlapping sibling text widgets. Lays out pending layouts first.
QList<TextFitIssue> findTextFitIssues(QWidget* root);

// One line per issue, for a test's failure message.
QString describe(const QList<TextFitIssue>& issues);

}  // namespace kivo::test
