// EntityListPage over a scripted service: states, paging, search and quick filter, layouts by width with
// their fixed set of cards, what a technician sees, row actions, deletion and the two exports.
#include "core/components/entity_list_page.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "../network/scripted_server.h"
#include "core/components/list_cards.h"
#include "core/components/refresh_button.h"
#include "core/components/snack_message.h"
#include "core/components/state_views.h"
#include "core/utils/app_formatters.h"
#include "entity_test_support.h"
#include "text_fit_check.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedReply;
using test::spinUntil;

// The two jobs used for sign-in. kManager sees every column and action; kTechnician sees fewer, as
// RowActionsFollowTheJob checks.
const QString kManager = u"مدير"_s;
const QString kTechnician = u"فني"_s;

// Ids run from `from` to `from + count - 1`. The phone is zero-padded to eight digits, so i = 1
// gives "0900000001". Status alternates between the two values. `sale` is true for multiples of 3,
// which gives eight of 25 records: 3, 6, …, 24.
QJsonArray people(int count, int from = 1) {
  QJsonArray out;
  for (int i = from; i < from + count; ++i) {
    out.append(QJsonObject{{u"id"_s, i},
                           {u"full_name"_s, u"Name %1"_s.arg(i)},
                           {u"phone"_s, u"09%1"_s.arg(i, 8, 10, QLatin1Char('0'))},
                           {u"price"_s, i * 1000},
                           {u"paid_amount"_s, i},
                           {u"status"_s, i % 2 ? u"نشط"_s : u"متوقف"_s},
                           {u"sale"_s, i % 3 == 0}});
  }
  return out;
}

// `success` and `message` let a test script a failure whose message the error view must show.
QByteArray envelope(const QJsonValue& data, bool success = true, const QString& message = {}) {
  return QJsonDocument(QJsonObject{{u"success"_s, success}, {u"message"_s, message}, {u"data"_s, data}})
      .toJson(QJsonDocument::Compact);
}

// Six data columns. The page adds the actions column itself, which makes seven in the table. The
// quick filter keeps records whose `sale` is true, and search looks only at name and phone.
EntityListPage::Options options() {
  EntityListPage::Options o;
  o.title = u"العملاء"_s;
  o.subtitle = u"sub"_s;
  o.provider = &customersProvider;
  o.columns = {{u"id"_s, u"#"_s},
               {u"full_name"_s, u"الاسم"_s},
               {u"phone"_s, u"الهاتف"_s},
               {u"price"_s, u"السعر"_s, CellFormat::money()},
               {u"paid_amount"_s, u"المدفوع"_s},
               {u"status"_s, u"الحالة"_s, {}, true}};
  o.emptyTitle = u"لا يوجد"_s;
  o.createRoute = u"/customers/add"_s;
  o.createLabel = u"إضافة"_s;
  // The routes use the id as text, so record 3 edits at "/customers/edit/3". A record without an
  // id has no usable route.
  o.editRoute = [](const Record& r) { return u"/customers/edit/"_s + RawValue(r.value(u"id"_s)).text(); };
  o.detailsRoute = [](const Record& r) { return u"/customers/"_s + RawValue(r.value(u"id"_s)).text(); };
  o.rowActions = [](const Record&) {
    // One extra action with an empty callback. For the manager it lands between edit and delete.
    return QList<RowAction>{{u"إضافة دفعة"_s, AppGlyphKind::payments, [] {}}};
  };
  o.searchKeys = {u"full_name"_s, u"phone"_s};
  o.allowDelete = true;
  // Counts every record passed in. PagesOfTen shows that this is the full loaded list, not the
  // search result.
  o.summaryBuilder = [](const QList<Record>& items) {
    return QList<ListSummarySpec>{{u"إجمالي العملاء"_s, items.size()}};
  };
  o.filterLabel = u"للبيع فقط"_s;
  o.filteredEmptyTitle = u"لا شيء للبيع"_s;
  o.filter = [](const Record& r) { return r.value(u"sale"_s).toBool(); };
  return o;
}

// The handler reads the member fields at request time, so a test can change the next reply between
// steps. DELETE always gets the delete fields. Other requests get the list fields, or stay
// unanswered while `holdList_` is set.
class EntityListPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::prepareUi();
    ASSERT_TRUE(server_.start());
    server_.setHandler([this](const test::RecordedRequest& r) {
      if (r.method == "DELETE") return ScriptedReply::json(deleteStatus_, deleteBody_);
      if (holdList_) return ScriptedReply::never();
      return ScriptedReply::json(listStatus_, listBody_);
    });
    fixture_.start(server_.baseUrl());
  }
  // Deletes the page, then flushes deferred deletes so nothing queued outlives the fixture.
  void TearDown() override {
    delete page_;
    test::flushDeferredDeletes();
  }

  // Signs in before the page is built, so the page starts with that job's rights. It stores the
  // page in `page_` for TearDown. A caller that opens twice must delete and clear `page_` first.
  EntityListPage* open(const QString& job, QSize size = {1280, 720}, EntityListPage::Options o = options()) {
    fixture_.signInAs(job);
    page_ = new EntityListPage(std::move(o), fixture_.context(u"/customers"_s));
    page_->resize(size);
    page_->show();
    return page_;
  }
  // True once any settled state shows: list, empty or error. Callers check which state it is.
  bool loaded() {
    return spinUntil([&] { return page_->shown() != EntityListPage::Shown::loading; });
  }
  // Collects the text of every snack message on the page.
  QStringList snacks() const {
    QStringList out;
    for (auto* s : page_->findChildren<SnackMessage*>()) out.append(s->text());
    return out;
  }

  test::ScriptedServer server_;
  test::PageFixture fixture_;
  // 25 records, which makes pages of 10, 10 and 5.
  QByteArray listBody_ = envelope(people(25));
  int listStatus_ = 200;
  bool holdList_ = false;
  int deleteStatus_ = 200;
  QByteArray deleteBody_ = envelope(QJsonValue::Null);
  EntityListPage* page_ = nullptr;
};

TEST_F(EntityListPageTest, PagesOfTenWithTheBarOnlyBeyondTen) {
  open(kManager);
  ASSERT_TRUE(loaded());
  ASSERT_EQ(page_->shown(), EntityListPage::Shown::list);
  EXPECT_EQ(page_->shownRecords().size(), 10);
  EXPECT_TRUE(page_->paginationBar()->isVisible());
  // The label reads "first - last من total", one-based: the first page of 25 is "1 - 10".
  EXPECT_EQ(page_->paginationLabel()->text(), u"1 - 10 من 25"_s);
  EXPECT_FALSE(page_->previousButton()->isEnabled());
  EXPECT_EQ(page_->previousButton()->toolTip(), u"السابق"_s);
  EXPECT_EQ(page_->nextButton()->toolTip(), u"التالي"_s);
  page_->nextButton()->click();
  page_->nextButton()->click();
  // Two clicks reach the third page, records 21 to 25. Next is disabled on the last page.
  EXPECT_EQ(page_->paginationLabel()->text(), u"21 - 25 من 25"_s);
  EXPECT_FALSE(page_->nextButton()->isEnabled());
  EXPECT_EQ(page_->tableView()->model()->rowCount(), 5);

  // A search goes back to the first page; "Name 1" matches 1 and 10..19: eleven records.
  page_->searchField()->setText(u"  name 1"_s);
  // The leading spaces and lower case still match, so search trims the text and ignores case.
  EXPECT_EQ(page_->pageIndex(), 0);
  EXPECT_EQ(page_->paginationLabel()->text(), u"1 - 10 من 11"_s);
  page_->nextButton()->click();
  EXPECT_EQ(page_->paginationLabel()->text(), u"11 - 11 من 11"_s);
  // Ten matches: no bar.
  page_->searchField()->setText(u"Name 2"_s);  // 2, 20..25: seven
  // The bar shows only when the matches exceed one page of ten.
  EXPECT_FALSE(page_->paginationBar()->isVisible());
  EXPECT_EQ(page_->filteredRecords().size(), 7);
  // The summary counts every loaded record, whatever the search.
  EXPECT_EQ(page_->summary(), (QList<ListSummarySpec>{{u"إجمالي العملاء"_s, 25}}));
}

TEST_F(EntityListPageTest, APageBeyondTheLastAfterRecordsDisappearShowsTheLast) {
  open(kManager);
  ASSERT_TRUE(loaded());
  // Page indexes are zero-based, so 2 is the third page.
  page_->goToPage(2);
  EXPECT_EQ(page_->paginationLabel()->text(), u"21 - 25 من 25"_s);
  listBody_ = envelope(people(12));
  page_->refreshButton()->trigger();
  // Waits on the total, because the shown state stays "list" through the reload. The old third
  // page no longer exists, so the last page, records 11 to 12, is shown.
  ASSERT_TRUE(spinUntil([&] { return page_->pageWindow().total == 12; }));
  EXPECT_EQ(page_->paginationLabel()->text(), u"11 - 12 من 12"_s);
  page_->previousButton()->click();
  EXPECT_EQ(page_->paginationLabel()->text(), u"1 - 10 من 12"_s);
}

TEST_F(EntityListPageTest, StatesByPriority) {
  // The first list request stays pending, so the page stays in the loading state, and refresh is
  // disabled meanwhile.
  holdList_ = true;
  open(kManager);
  test::spinFor(std::chrono::milliseconds(50));
  EXPECT_EQ(page_->shown(), EntityListPage::Shown::loading);
  EXPECT_FALSE(page_->refreshButton()->isEnabled());
  holdList_ = false;
  listStatus_ = 500;
  listBody_ = envelope(QJsonValue::Null, false, u"تعطل الخادم"_s);
  // Answers the pending request with a 500 failure. The error view shows the envelope's message.
  server_.releaseHeld(ScriptedReply::json(listStatus_, listBody_));
  ASSERT_TRUE(spinUntil([&] { return page_->shown() == EntityListPage::Shown::error; }));
  EXPECT_EQ(page_->errorView()->message(), u"تعطل الخادم"_s);
  // Nothing can be exported from the error state.
  EXPECT_FALSE(page_->pdfButton()->isEnabled());

  // The retry reloads; the list replaces the error.
  listStatus_ = 200;
  listBody_ = envelope(people(25));
  page_->errorView()->retryButton()->trigger();
  ASSERT_TRUE(spinUntil([&] { return page_->shown() == EntityListPage::Shown::list; }));

  // A later failure leaves the loaded list on screen.
  listStatus_ = 500;
  listBody_ = envelope(QJsonValue::Null, false, u"تعطل الخادم"_s);
  page_->refreshButton()->trigger();
  // Refresh enabled again marks the end of the failed reload. The state is still "list", so the
  // old records stay.
  ASSERT_TRUE(spinUntil([&] { return page_->refreshButton()->isEnabled(); }));
  EXPECT_EQ(page_->shown(), EntityListPage::Shown::list);

  // Empty: the title follows the quick filter; the add button is offered.
  page_->searchField()->setText(u"nobody"_s);
  // "nobody" matches no name or phone. The empty view then shows emptyTitle and offers the create
  // action.
  ASSERT_EQ(page_->shown(), EntityListPage::Shown::empty);
  EXPECT_EQ(page_->emptyView()->title(), u"لا يوجد"_s);
  EXPECT_EQ(page_->emptyView()->message(), u"لا توجد بيانات مطابقة حالياً."_s);
  EXPECT_NE(page_->emptyView()->action(), nullptr);
  page_->filterChip()->click();
  EXPECT_TRUE(page_->filterOn());
  EXPECT_EQ(page_->emptyView()->title(), u"لا شيء للبيع"_s);
  // Excel export is disabled when there are no records to export.
  EXPECT_FALSE(page_->excelButton()->isEnabled());
}

TEST_F(EntityListPageTest, QuickFilterThenSearch) {
  open(kManager);
  ASSERT_TRUE(loaded());
  // Sets page 1, the second page, so the reset to page 0 by the filter is visible.
  page_->goToPage(1);
  page_->setFilterOn(true);
  EXPECT_EQ(page_->pageIndex(), 0);
  EXPECT_EQ(page_->filteredRecords().size(), 8);  // 3, 6, ..., 24
  // Within the eight records for sale, "name 2" matches 2 and 20 to 25. Of those, only 21 and 24
  // are multiples of 3.
  page_->setSearchText(u"name 2"_s);              // 21 and 24
  QStringList ids;
  for (const Record& r : page_->filteredRecords()) ids.append(RawValue(r.value(u"id"_s)).text());
  EXPECT_EQ(ids, (QStringList{u"21"_s, u"24"_s}));
}

TEST_F(EntityListPageTest, TableFrom760CardsBelowAndTheCardsAreReused) {
  open(kManager, {1280, 720});
  ASSERT_TRUE(loaded());
  EXPECT_TRUE(page_->showsTable());
  EXPECT_TRUE(page_->tableView()->isVisible());
  const auto* model = page_->tableView()->model();
  // Six data columns plus the added actions column at index 6, whose width is at least
  // kActionsWidth.
  EXPECT_EQ(model->columnCount(), 7);
  EXPECT_EQ(model->headerData(6, Qt::Horizontal).toString(), u"إجراءات"_s);
  EXPECT_EQ(page_->tableView()->columnWidth(6) >= ListTableView::kActionsWidth, true);
  EXPECT_EQ(model->index(0, 3).data().toString(), AppFormatters::money(1000));

  // At 480 wide the page switches to cards, one per record of the first page.
  page_->resize(480, 800);
  ASSERT_TRUE(spinUntil([&] { return !page_->showsTable(); }));
  EXPECT_FALSE(page_->tableView()->isVisible());
  ASSERT_EQ(page_->cards()->shownCount(), 10);
  ListCard* first = page_->cards()->card(0);
  // The first five visible columns make the lines.
  EXPECT_EQ(first->lineTexts(), (QStringList{u"#: 1"_s, u"الاسم: Name 1"_s, u"الهاتف: 0900000001"_s,
                                             u"السعر: "_s + AppFormatters::money(1000),
                                             u"المدفوع: "_s + AppFormatters::money(1)}));
  page_->searchField()->setText(u"Name 7"_s);
  EXPECT_EQ(page_->cards()->shownCount(), 1);
  EXPECT_EQ(page_->cards()->card(0), first) << "a keystroke refills the same cards";
  EXPECT_EQ(first->lineTexts().at(1), u"الاسم: Name 7"_s);
  // Cards beyond the matches are hidden, not destroyed.
  EXPECT_FALSE(page_->cards()->card(1)->isVisible());

  // 800 wide in all brings the table back.
  page_->resize(760 + 2 * 20, 700);
  ASSERT_TRUE(spinUntil([&] { return page_->showsTable(); }));
}

// A table wider than its card, as the customers' at the default window: every cell whole (money and dates
// above all), the data columns scroll sideways and the actions stay at the end edge, pressable.
TEST_F(EntityListPageTest, AWideTableCutsNoCellAndKeepsItsActionsInView) {
  // Long names, addresses, money and dates, so that at 900 wide the header is longer than the
  // viewport.
  QJsonArray list;
  for (int i = 1; i <= 3; ++i) {
    list.append(QJsonObject{{u"id"_s, i},
                            {u"full_name"_s, u"عبد الرحمن محمد الخطيب %1"_s.arg(i)},
                            {u"phone"_s, u"0944111222"_s},
                            {u"price"_s, 1250000 * i},
                            {u"paid_amount"_s, 0},
                            {u"status"_s, u"نشط"_s},
                            {u"address"_s, u"دمشق، المزة، شارع الجلاء، بناء الأطباء"_s},
                            {u"created_at"_s, u"2026-12-17T00:36:53Z"_s}});
  }
  listBody_ = envelope(list);
  EntityListPage::Options o = options();
  o.columns.append({u"address"_s, u"العنوان"_s});
  o.columns.append({u"created_at"_s, u"تاريخ الإضافة"_s, CellFormat::dateTime()});
  // Eight data columns plus actions.
  open(kManager, {900, 720}, o);
  ASSERT_TRUE(loaded());
  ListTableView* table = page_->tableView();
  ASSERT_TRUE(table->isVisible());
  ASSERT_GT(table->horizontalHeader()->length(), table->viewport()->width()) << "the case needs overflow";

  // Checks every widget on the page for cut text, and lists any findings if some exist.
  const QList<test::TextFitIssue> issues = test::findTextFitIssues(page_);
  EXPECT_TRUE(issues.isEmpty()) << test::describe(issues).toStdString();

  // The pinned actions lie over the end edge (the left, right to left) of header and rows, in view
  // whatever the sideways scroll.
  QTableView* pinned = table->pinnedActions();
  ASSERT_TRUE(pinned->isVisible());
  // The actions column is the last one, index 8 here.
  const int actions = int(table->model()->columnCount()) - 1;
  // Checks both ends of the sideways scroll, so the pinned column holds at either extreme.
  for (const int scroll :
       {table->horizontalScrollBar()->minimum(), table->horizontalScrollBar()->maximum()}) {
    table->horizontalScrollBar()->setValue(scroll);
    QCoreApplication::processEvents();
    const QRect cell = pinned->visualRect(pinned->model()->index(0, actions));
    const QRect shown(pinned->viewport()->mapTo(table, cell.topLeft()), cell.size());
    EXPECT_TRUE(table->rect().contains(shown)) << "scrolled to " << scroll;
    // In right to left the end edge is the left. The column must start within the frame plus one
    // pixel.
    EXPECT_LE(shown.left(), table->frameWidth() + 1) << "at the end edge";
    EXPECT_EQ(pinned->horizontalHeader()->height(), table->horizontalHeader()->height());
  }
  // Every data column can still be scrolled clear of the pinned column.
  table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->maximum());
  QCoreApplication::processEvents();
  const QRect lastData = table->visualRect(table->model()->index(0, actions - 1));
  // At full scroll, the last data column starts at or beyond the pinned column's right edge, so
  // the pinned column never covers it.
  EXPECT_GE(table->viewport()->mapTo(table, lastData.topLeft()).x(), pinned->geometry().right());

  const QRect cell = pinned->visualRect(pinned->model()->index(1, actions));
  // Button index 0 is "تفاصيل", the first of the manager's actions. Row 1 holds id 2, so the click
  // must open "/customers/2".
  const QRect details = ListTableDelegate::actionRect(cell, 4, 0, pinned->layoutDirection());
  QTest::mouseClick(pinned->viewport(), Qt::LeftButton, {}, details.center());
  ASSERT_TRUE(spinUntil([&] { return !fixture_.visited.isEmpty(); }));
  EXPECT_EQ(fixture_.visited, QStringList{u"/customers/2"_s});

  // Wide enough for all: no pinned copy, the table's own actions column is at the end.
  page_->resize(2400, 720);
  // When the table is wide enough for every column, the pinned copy hides.
  ASSERT_TRUE(spinUntil([&] { return !pinned->isVisible(); }));
}

TEST_F(EntityListPageTest, RowActionsFollowTheJob) {
  struct Case {
    QString job;
    QStringList actions;
    bool add;
    QStringList columns;
  };
  // The technician loses the price column, the add button, and every action but details.
  const Case cases[] = {
      {kManager,
       {u"تفاصيل"_s, u"تعديل"_s, u"إضافة دفعة"_s, u"حذف"_s},
       true,
       {u"id"_s, u"full_name"_s, u"phone"_s, u"price"_s, u"paid_amount"_s, u"status"_s}},
      {kTechnician,
       {u"تفاصيل"_s},
       false,
       {u"id"_s, u"full_name"_s, u"phone"_s, u"paid_amount"_s, u"status"_s}},
  };
  for (const Case& c : cases) {
    open(c.job);
    ASSERT_TRUE(loaded());
    QStringList captions;
    for (const RowAction& a : page_->actionButtons(page_->shownRecords().first())) captions.append(a.caption);
    EXPECT_EQ(captions, c.actions) << c.job.toStdString();
    EXPECT_EQ(page_->addButton() != nullptr, c.add) << c.job.toStdString();
    QStringList keys;
    for (const auto& col : page_->visibleColumns()) keys.append(col.key);
    EXPECT_EQ(keys, c.columns) << c.job.toStdString();
    // Deleted and cleared each round, so the next open can build a fresh page and TearDown does
    // not delete it a second time.
    delete page_;
    page_ = nullptr;
  }
}

TEST_F(EntityListPageTest, ActionsNavigateAfterTheEvent) {
  open(kManager);
  ASSERT_TRUE(loaded());
  // pressRowAction takes a row and an action index, so action 1 is edit. Navigation is queued:
  // `visited` is still empty right after the press and fills only after the event loop runs.
  ASSERT_TRUE(page_->pressRowAction(2, 1));  // edit of the third record
  EXPECT_TRUE(fixture_.visited.isEmpty());
  ASSERT_TRUE(spinUntil([&] { return !fixture_.visited.isEmpty(); }));
  EXPECT_EQ(fixture_.visited, QStringList{u"/customers/edit/3"_s});

  // A click on the painted details button of the first row.
  ListTableView* table = page_->tableView();
  // Column 6 is the actions column. Button index 0 there is details, so row 0 opens
  // "/customers/1".
  const QRect cell = table->visualRect(table->model()->index(0, 6));
  const QRect button = ListTableDelegate::actionRect(cell, 4, 0, table->layoutDirection());
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, button.center());
  ASSERT_TRUE(spinUntil([&] { return fixture_.visited.size() == 2; }));
  EXPECT_EQ(fixture_.visited.last(), u"/customers/1"_s);

  // The add button navigates to createRoute.
  page_->addButton()->click();
  ASSERT_TRUE(spinUntil([&] { return fixture_.visited.size() == 3; }));
  EXPECT_EQ(fixture_.visited.last(), u"/customers/add"_s);
}

TEST_F(EntityListPageTest, DeleteAsksFirstAndReportsTheOutcome) {
  QJsonArray list = people(3);
  // The fourth record has no id. Its delete action stays last in the list but is disabled.
  list.append(QJsonObject{{u"full_name"_s, u"no id"_s}});
  listBody_ = envelope(list);
  open(kManager);
  ASSERT_TRUE(loaded());
  const QList<RowAction> withoutId = page_->actionButtons(page_->shownRecords().at(3));
  EXPECT_FALSE(withoutId.last().enabled);
  EXPECT_EQ(withoutId.last().caption, u"حذف"_s);

  // Counts DELETE requests among everything the server has recorded.
  auto countDeletes = [&] {
    int n = 0;
    for (const auto& r : server_.requests()) n += r.method == "DELETE";
    return n;
  };
  // Cancelled: nothing is sent.
  auto seen = std::make_shared<QStringList>();
  test::answerNextDialog(u"إلغاء"_s, seen);
  ASSERT_TRUE(page_->pressRowAction(0, 3));
  ASSERT_TRUE(spinUntil([&] { return !seen->isEmpty(); }));
  // The extra wait leaves time for any request that might still be sent before the count.
  test::spinFor(std::chrono::milliseconds(50));
  EXPECT_EQ(countDeletes(), 0);
  EXPECT_TRUE(seen->contains(u"تأكيد الحذف"_s));
  EXPECT_TRUE(seen->contains(u"سيتم حذف السجل نهائياً إذا لم يكن مرتبطاً بعمليات أخرى."_s));

  // Confirmed: DELETE /customers/1, then the list reloads and "تم الحذف".
  test::answerNextDialog(u"حذف"_s);
  ASSERT_TRUE(page_->pressRowAction(0, 3));
  ASSERT_TRUE(spinUntil([&] { return snacks().contains(u"تم الحذف"_s); }));
  EXPECT_EQ(countDeletes(), 1);
  // The last request is the GET of the reload after the delete.
  EXPECT_TRUE(server_.requests().last().method == "GET");

  // Refused by the service.
  deleteStatus_ = 409;
  deleteBody_ = envelope(QJsonValue::Null, false, u"مرتبط بسيارات"_s);
  test::answerNextDialog(u"حذف"_s);
  ASSERT_TRUE(page_->pressRowAction(1, 3));
  ASSERT_TRUE(spinUntil([&] { return snacks().contains(u"تعذر حذف السجل"_s); }));
}

TEST_F(EntityListPageTest, AnotherIdentityReloadsTheOpenPage) {
  AuthController* auth = fixture_.client.container().read(authProvider);
  // Accepts a new session whose user carries `workshop`. The page must react to this on its own.
  const auto signInAs = [&](int workshop) {
    QJsonObject user = test::staffUser(kManager);
    user.insert(u"workshop_id"_s, workshop);
    test::await(auth->acceptSecuritySession(QJsonObject{{u"token"_s, u"tok"_s}, {u"user"_s, user}}));
  };
  signInAs(1);
  open(kManager);
  ASSERT_TRUE(spinUntil([&] { return page_->shown() == EntityListPage::Shown::list; }));
  ASSERT_EQ(page_->filteredRecords().size(), 25);

  // A branch switch replaces the controller: the open page asks the new branch, without a refresh.
  listBody_ = envelope(people(3, 100));
  server_.clearRequests();
  signInAs(2);
  ASSERT_TRUE(spinUntil([&] { return page_->filteredRecords().size() == 3; }));
  EXPECT_EQ(page_->shown(), EntityListPage::Shown::list);
  EXPECT_EQ(page_->shownRecords().first().value(u"id"_s).toInt(), 100);
  // Exactly one request is made for the new branch.
  EXPECT_EQ(server_.requests().size(), 1);

  // Signed out: the page is about to be left, so nothing is asked.
  server_.clearRequests();
  auth->cancelSecurityLogin();
  test::spinFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(server_.requests().isEmpty());
  // After sign-out the loaded records are cleared and nothing is requested.
  EXPECT_TRUE(page_->filteredRecords().isEmpty());
}

TEST_F(EntityListPageTest, ExportsTheFilteredRecords) {
  QJsonArray list = people(12);
  // Record 99 has quotes in its name and only a price, and "say" matches only this record.
  list.append(QJsonObject{{u"id"_s, 99}, {u"full_name"_s, u"Say \"hi\""_s}, {u"price"_s, 5}});
  listBody_ = envelope(list);
  open(kManager);
  ASSERT_TRUE(loaded());
  page_->setSearchText(u"say"_s);
  ASSERT_TRUE(page_->excelButton()->isEnabled());
  page_->excelButton()->click();
  ASSERT_EQ(fixture_.platform.saved.size(), 1);
  EXPECT_EQ(fixture_.platform.saved[0].name, u"customers.csv"_s);
  // The expected export is a UTF-8 BOM, then a header of the data column titles without actions,
  // with every field quoted. Inner quotes are doubled. A missing phone and status become "-", and
  // the missing paid amount goes through money() of an empty value.
  const QByteArray expected =
      "\xEF\xBB\xBF" +
      (u"\"#\",\"الاسم\",\"الهاتف\",\"السعر\",\"المدفوع\",\"الحالة\"\n"
       u"\"99\",\"Say \"\"hi\"\"\",\"-\",\""_s +
       AppFormatters::money(5) + u"\",\""_s + AppFormatters::money(QJsonValue()) + u"\",\"-\""_s)
          .toUtf8();
  EXPECT_EQ(fixture_.platform.saved[0].bytes, expected);

  // With the search cleared, the PDF is built from all records. Its bytes begin with the "%PDF"
  // signature.
  page_->setSearchText({});
  page_->pdfButton()->click();
  ASSERT_EQ(fixture_.platform.printed.size(), 1);
  EXPECT_EQ(fixture_.platform.printed[0].name, u"customers.pdf"_s);
  EXPECT_TRUE(fixture_.platform.printed[0].bytes.startsWith("%PDF"));
}

}  // namespace
}  // namespace kivo
