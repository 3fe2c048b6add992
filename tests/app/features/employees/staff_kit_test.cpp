// The staff building blocks without a service: the pager's buttons at the page edges, the form's two
// columns from 580 wide with hidden items taking no room, the stats' cards a row, the table's four-line
// text cells, and the date field's picker, which answers without blocking.
#include "features/employees/ui/staff_kit.h"

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include "async_wait.h"
#include "core/components/elided_text.h"
#include "ui_test_env.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;

// Each case gives a page and a row total with the expected state of both buttons. The totals 25/26
// and 50/51 sit on either side of a full page, so the cases agree with 25 rows a page. Next stays
// on only while rows lie past the current page: page 2 of 51 leaves row 51 for page 3, while page
// 2 of 50 does not.
TEST(StaffKitTest, PagerOffersPreviousFromPageTwoAndNextWhileRowsRemain) {
  test::prepareUi();
  const struct {
    int page;
    qint64 total;
    bool previous;
    bool next;
  } cases[] = {{1, 0, false, false}, {1, 25, false, false}, {1, 26, false, true},
               {2, 50, true, false}, {2, 51, true, true},   {3, 51, true, false}};
  // One pager is reused for every case, so each setPage call must also switch off a button that an
  // earlier case turned on, not only switch buttons on.
  StaffPager pager;
  for (const auto& c : cases) {
    pager.setPage(c.page, c.total);
    EXPECT_EQ(pager.previousButton()->isEnabled(), c.previous) << c.page << "/" << c.total;
    EXPECT_EQ(pager.nextButton()->isEnabled(), c.next) << c.page << "/" << c.total;
  }
  // Page 2 of 51 has both buttons enabled, so both clicks below get through.
  pager.setPage(2, 51);
  EXPECT_EQ(pager.summary()->text(), u"51 سجل · صفحة 2"_s);
  // The spy starts after all the setPage calls, so it records only the two clicks. The requests
  // for 3 and then 1 show that a click only asks for a page and does not move the pager: previous
  // still counts back from page 2.
  QSignalSpy asked(&pager, &StaffPager::pageRequested);
  pager.nextButton()->click();
  pager.previousButton()->click();
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked.at(0).at(0).toInt(), 3);
  EXPECT_EQ(asked.at(1).at(0).toInt(), 1);
}

// The widths 579 and 580 sit on either side of the two-column threshold, and 900 checks a wider
// case.
TEST(StaffKitTest, FormHasTwoColumnsFrom580AndHiddenItemsTakeNoRoom) {
  test::prepareUi();
  for (const int width : {579, 580, 900}) {
    SCOPED_TRACE(width);
    QWidget host;
    // Right to left, so in two columns the first item goes to the right-hand column.
    host.setLayoutDirection(Qt::RightToLeft);
    auto* form = new StaffFormLayout(&host);
    QList<QWidget*> items;
    for (int i = 0; i < 3; ++i) {
      auto* item = new QLineEdit(&host);
      item->setFixedHeight(40);
      form->addWidget(item);
      items.append(item);
    }
    // Sizing the host with heightForWidth before showing it gives the layout room for every row.
    host.resize(width, form->heightForWidth(width));
    host.show();
    // Setting the geometry directly lays the items out at once, without waiting for the event
    // loop.
    form->setGeometry(QRect(0, 0, width, host.height()));
    if (width >= 580) {
      // Two columns share the width minus one 16-pixel gap: at 900 each column is (900 - 16) / 2 =
      // 442.
      const int column = (width - 16) / 2;
      EXPECT_EQ(items.at(0)->width(), column);
      EXPECT_EQ(items.at(0)->y(), items.at(1)->y());
      EXPECT_GT(items.at(0)->x(), items.at(1)->x()) << "right to left: the first item at the right";
      EXPECT_EQ(items.at(0)->x() - items.at(1)->x() - column, 16);
      // The third item wraps to the second row, one 40-pixel item plus the 16-pixel gap down.
      EXPECT_EQ(items.at(2)->y(), 40 + 16);
      EXPECT_EQ(form->heightForWidth(width), 40 + 16 + 40);
    } else {
      EXPECT_EQ(items.at(0)->width(), width);
      EXPECT_EQ(items.at(1)->y(), 40 + 16);
      // One column stacks three 40-pixel items with two gaps: 120 + 32 = 152.
      EXPECT_EQ(form->heightForWidth(width), 3 * 40 + 2 * 16);
    }
    // A hidden item leaves no gap: the next one moves up into its place.
    items.at(1)->hide();
    // The layout is run again after the hide so item 2 takes item 1's slot. In two columns it then
    // shares item 0's row; in one column it sits one row below item 0.
    form->setGeometry(QRect(0, 0, width, host.height()));
    EXPECT_EQ(items.at(2)->y(), items.at(0)->y() + (width >= 580 ? 0 : 40 + 16));
  }
}

// columnsFor is static and needs no widget. It gives four cards a row from 1000, two from 550 up
// to 999, and one below 550.
TEST(StaffKitTest, StatsCardsARowByWidth) {
  EXPECT_EQ(StaffStats::columnsFor(1000), 4);
  EXPECT_EQ(StaffStats::columnsFor(999), 2);
  EXPECT_EQ(StaffStats::columnsFor(550), 2);
  EXPECT_EQ(StaffStats::columnsFor(549), 1);
}

TEST(StaffKitTest, TextCellsShowADashWhenBlankAndAtMostFourLines) {
  test::prepareUi();
  QWidget parent;
  // Text that is only spaces counts as blank and is shown as a dash.
  QLabel* blank = StaffTable::textCell(u"  "_s, &parent);
  EXPECT_EQ(blank->text(), u"-"_s);
  QLabel* shortText = StaffTable::textCell(u"ميكانيك"_s, &parent);
  EXPECT_EQ(shortText->text(), u"ميكانيك"_s);
  // Short text stays whole and does not get the elide flag.
  EXPECT_FALSE(shortText->property(kElidesTextProperty).toBool());

  // Forty repeats of two words give far more text than four lines can hold.
  QString longText;
  for (int i = 0; i < 40; ++i) longText += u"كلمة طويلة "_s;
  QLabel* cut = StaffTable::textCell(longText, &parent);
  // Four lines mean three line breaks. The cut label keeps its full trimmed text as the tooltip.
  EXPECT_EQ(cut->text().count(u'\n'), StaffTable::kTextCellLines - 1);
  EXPECT_TRUE(cut->property(kElidesTextProperty).toBool());
  EXPECT_EQ(cut->toolTip(), longText.trimmed());
  // The work table keeps its cells to two lines.
  QLabel* twoLines = StaffTable::textCell(longText, &parent, 2);
  EXPECT_EQ(twoLines->text().count(u'\n'), 1);
  EXPECT_TRUE(twoLines->property(kElidesTextProperty).toBool());
  // Each cut line fits kTextCellWidth when measured in the label's own font.
  for (const QString& line : cut->text().split(u'\n'))
    EXPECT_LE(cut->fontMetrics().horizontalAdvance(line), StaffTable::kTextCellWidth) << line.toStdString();
}

TEST(StaffKitTest, DateFieldChecksItsTextAndPicksWithoutBlocking) {
  test::prepareUi();
  QWidget window;
  window.resize(600, 600);
  StaffDateField field(u"تاريخ البدء"_s, true, true, &window);
  window.show();
  EXPECT_EQ(field.edit()->placeholderText(), u"YYYY-MM-DD"_s);
  EXPECT_EQ(field.pickButton()->toolTip(), u"اختيار التاريخ"_s);
  // Empty text fails validation with the required-date message.
  EXPECT_FALSE(field.validate());
  EXPECT_EQ(field.shownError(), u"حدد التاريخ"_s);
  // Setting the text updates the shown error without a call to validate: a one-digit month is
  // refused.
  field.setText(u"2024-2-01"_s);
  EXPECT_EQ(field.shownError(), u"تاريخ غير صالح، استخدم YYYY-MM-DD"_s);
  // 2024 is a leap year, so the 29th of February passes.
  field.setText(u"2024-02-29"_s);
  EXPECT_TRUE(field.validate());

  QSignalSpy changed(&field, &StaffDateField::changed);
  // The click returns at once, and the picker is found by spinning the event loop, so opening it
  // does not block the caller.
  field.pickButton()->click();
  QDialog* picker = nullptr;
  ASSERT_TRUE(test::spinUntil([&] { return (picker = field.findChild<QDialog*>()) && picker->isVisible(); }));
  auto* calendar = picker->findChild<QCalendarWidget*>();
  ASSERT_NE(calendar, nullptr);
  // The calendar opens on the typed date and keeps its range from 1900 to 2200.
  EXPECT_EQ(calendar->selectedDate(), QDate(2024, 2, 29)) << "starts at the typed date";
  EXPECT_EQ(calendar->minimumDate(), QDate(1900, 1, 1));
  EXPECT_EQ(calendar->maximumDate(), QDate(2200, 12, 31));
  calendar->setSelectedDate(QDate(2025, 3, 7));
  // Accepting the dialog writes the chosen date back as YYYY-MM-DD text and emits changed once,
  // though only after the event loop has run.
  picker->accept();
  ASSERT_TRUE(test::spinUntil([&] { return changed.size() == 1; }));
  EXPECT_EQ(field.text(), u"2025-03-07"_s);
  EXPECT_EQ(changed.at(0).at(0).toString(), u"2025-03-07"_s);

  // Not enabled: read only, and the calendar does not open.
  field.setFieldEnabled(false);
  // Turning the field off makes the edit read-only and turns off the button that opens the
  // calendar.
  EXPECT_TRUE(field.edit()->isReadOnly());
  EXPECT_FALSE(field.pickButton()->isEnabled());
  // A short spin gives the answered picker time to be removed, so no dialog child is left behind.
  test::spinFor(std::chrono::milliseconds(50));
  EXPECT_EQ(field.findChildren<QDialog*>().size(), 0) << "the picker is gone once answered";
}

}  // namespace
}  // namespace kivo
