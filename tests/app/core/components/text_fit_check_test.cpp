// The clipped-text walker itself: what it reports and what it lets pass, one widget at a time on a bare
// host, so that a screen test that finds nothing means that nothing is wrong.
#include "text_fit_check.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <functional>

#include "ui_test_env.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;

// Long enough to overflow the 60–90 px boxes below, and to need several lines in a 120-wide
// wrapped label.
const QString kLong = u"اسم الورشة والحساب يحددهما مدير المنصة"_s;

// Sets the geometry and returns the widget, so a case can configure it on the same line.
template <typename W>
W* placed(W* w, const QRect& geometry) {
  w->setGeometry(geometry);
  return w;
}

// A one-row table whose first column holds a money text, in a column `width` wide.
QTableWidget* table(QWidget* host, int width) {
  // Only column 0 gets a text, so at most one cell can be reported. The 380-wide table shows both
  // columns.
  auto* t = placed(new QTableWidget(1, 2, host), {0, 0, 380, 120});
  t->setItem(0, 0, new QTableWidgetItem(u"\u200F1,250,000\u00A0ل.س"_s));
  t->setColumnWidth(0, width);
  t->setColumnWidth(1, 100);
  return t;
}

// A delegate that paints more than the text (a pill, an icon) and says so in its size hint.
class WideDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Asks 400 px more than the text needs, so even a 200 column that fits the text is exceeded.
    return QStyledItemDelegate::sizeHint(option, index) + QSize(400, 0);
  }
};

struct Case {
  const char* name;
  std::function<void(QWidget* host)> build;
  const char* expected;  // a part of the one reported problem; empty: nothing reported
};

TEST(TextFitCheck, ReportsWhatDoesNotFitAndNothingElse) {
  test::prepareUi();
  const Case cases[] = {
      {"label that fits",
       [](QWidget* h) {
         placed(new QLabel(u"حفظ"_s, h), {0, 0, 120, 30});
       },
       ""},
      {"label too narrow",
       [](QWidget* h) {
         placed(new QLabel(kLong, h), {0, 0, 60, 30});
       },
       "text needs"},
      {"label too low",
       [](QWidget* h) {
         // Six pixels are lower than the font's line height.
         placed(new QLabel(u"حفظ"_s, h), {0, 0, 120, 6});
       },
       "text needs"},
      {"wrapped label with its lines",
       [](QWidget* h) {
         auto* l = placed(new QLabel(kLong, h), {0, 0, 120, 200});
         l->setWordWrap(true);
       },
       ""},
      {"wrapped label cut at the bottom",
       [](QWidget* h) {
         auto* l = placed(new QLabel(kLong, h), {0, 0, 120, 24});
         l->setWordWrap(true);
       },
       "text needs"},
      {"wrapped label with a word wider than it",
       [](QWidget* h) {
         // A single word can't be broken, so wrapping leaves its width over the 24 px room.
         auto* l = placed(new QLabel(u"الاستراتيجيات"_s, h), {0, 0, 24, 200});
         l->setWordWrap(true);
       },
       "text needs"},
      {"rich label too narrow",
       [](QWidget* h) {
         placed(new QLabel(u"<b>"_s + kLong + u"</b>"_s, h), {0, 0, 60, 30});
       },
       "text needs"},
      {"short button under the style's minimum width",
       [](QWidget* h) {
         // This passes because styledNeed leaves out the minimum width some styles give every
         // button; only the text and padding count.
         placed(new QPushButton(u"حفظ"_s, h), {0, 0, 76, 44});
       },
       ""},
      {"button too narrow",
       [](QWidget* h) {
         placed(new QPushButton(kLong, h), {0, 0, 90, 44});
       },
       "text needs"},
      {"tool button with text too narrow",
       [](QWidget* h) {
         auto* b = placed(new QToolButton(h), {0, 0, 40, 40});
         b->setText(kLong);
         b->setToolButtonStyle(Qt::ToolButtonTextOnly);
       },
       "text needs"},
      {"icon-only tool button",
       [](QWidget* h) {
         // Icon-only hides the text, so even the long text is not measured.
         auto* b = placed(new QToolButton(h), {0, 0, 40, 40});
         b->setText(kLong);
         b->setToolButtonStyle(Qt::ToolButtonIconOnly);
       },
       ""},
      {"drop-down too narrow",
       [](QWidget* h) {
         placed(new QComboBox(h), {0, 0, 90, 44})->addItem(kLong);
       },
       "current text needs"},
      {"drop-down that elides with the full text as tool tip",
       [](QWidget* h) {
         auto* c = placed(new QComboBox(h), {0, 0, 90, 44});
         c->addItem(kLong);
         // The tool tip equals the full text, so the overflow is accepted.
         c->setProperty(kElidesTextProperty, true);
         c->setToolTip(kLong);
       },
       ""},
      {"drop-down that elides without its full text",
       [](QWidget* h) {
         auto* c = placed(new QComboBox(h), {0, 0, 90, 44});
         c->addItem(kLong);
         c->setProperty(kElidesTextProperty, true);
         c->setToolTip(u"تبديل الفرع"_s);
       },
       "elided without its full text"},
      {"placeholder too long",
       [](QWidget* h) {
         placed(new QLineEdit(h), {0, 0, 90, 44})->setPlaceholderText(kLong);
       },
       "placeholder needs"},
      {"placeholder hidden by a text",
       [](QWidget* h) {
         // The typed text hides the placeholder, so the placeholder's length is not measured.
         auto* e = placed(new QLineEdit(u"1"_s, h), {0, 0, 90, 44});
         e->setPlaceholderText(kLong);
       },
       ""},
      {"overlapping labels",
       [](QWidget* h) {
         placed(new QLabel(u"حفظ"_s, h), {0, 0, 120, 30});
         // Overlaps the first label by 120x10; the pair gives exactly one issue.
         placed(new QLabel(u"إلغاء"_s, h), {0, 20, 120, 30});
       },
       "overlaps"},
      {"label pushed out of its box",
       [](QWidget* h) {
         auto* box = placed(new QWidget(h), {0, 0, 100, 40});
         // The label's own 200 width fits its text. At x 40 inside a 100-wide box, however, the
         // left-aligned text passes the box's edge, so this is a clipping by the box and not a
         // size issue.
         auto* l = placed(new QLabel(u"حفظ التعديلات"_s, box), {40, 0, 200, 30});
         l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
       },
       "cut off by QWidget"},
      {"table cells that fit their columns", [](QWidget* h) { table(h, 200); }, ""},
      {"table cell wider than its column", [](QWidget* h) { table(h, 60); }, "cell text needs"},
      {"table cell whose delegate needs more than the column",
       [](QWidget* h) { table(h, 200)->setItemDelegateForColumn(0, new WideDelegate(h)); }, "cell asks for"},
      {"hidden label",
       [](QWidget* h) {
         // Hidden, so walk() never measures it despite its 20x20 size.
         placed(new QLabel(kLong, h), {0, 0, 20, 20})->hide();
       },
       ""},
  };
  // Each case gets a fresh 400x300 host, which is shown before the check so that isVisible holds.
  // An expected case must give exactly one issue, so each case builds one widget or one pair.
  for (const Case& c : cases) {
    QWidget host;
    host.resize(400, 300);
    c.build(&host);
    host.show();
    const QList<test::TextFitIssue> issues = test::findTextFitIssues(&host);
    // An empty expectation means no issue may be reported at all.
    if (QByteArray(c.expected).isEmpty()) {
      EXPECT_TRUE(issues.isEmpty()) << c.name << ":\n" << test::describe(issues).toStdString();
    } else {
      ASSERT_EQ(issues.size(), 1) << c.name << ":\n" << test::describe(issues).toStdString();
      EXPECT_TRUE(issues.first().problem.contains(QString::fromUtf8(c.expected)))
          << c.name << ": " << issues.first().problem.toStdString();
      EXPECT_FALSE(issues.first().path.isEmpty());
    }
  }
}

}  // namespace
}  // namespace kivo
