// EntityFormPage over a scripted service: filling from the list then from the service, the saved body,
// validation, a refused save, the read-only job, drop-down choices, the searchable picker and the time
// limit.
#include "core/components/entity_form_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include "../network/scripted_server.h"
#include "core/components/entity_deadline.h"
#include "core/components/snack_message.h"
#include "entity_test_support.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using test::ScriptedReply;
using test::spinUntil;

// Builds a reply body in the service's wrapper shape, a compact JSON object with success, message
// and data keys. The defaults give a successful reply with an empty message, and the tests use it
// both for scripted replies and for failure bodies.
QByteArray envelope(const QJsonValue& data, bool success = true, const QString& message = {}) {
  return QJsonDocument(QJsonObject{{u"success"_s, success}, {u"message"_s, message}, {u"data"_s, data}})
      .toJson(QJsonDocument::Compact);
}

// Returns four specs. kind is a dropdown with only the choices "1" and "2", so the list row's kind
// of 17 in the first test falls outside them. full_name is the only spec given true and 3 as
// further arguments.
QList<FieldSpec> fields() {
  FieldSpec kind{u"kind"_s, u"النوع"_s, FieldType::dropdown};
  kind.items = {{u"1"_s, u"أ"_s}, {u"2"_s, u"ب"_s}};
  return {{u"full_name"_s, u"الاسم"_s, FieldType::text, true, 3},
          {u"phone"_s, u"الهاتف"_s, FieldType::phone},
          {u"amount"_s, u"المبلغ"_s, FieldType::number},
          kind};
}

// Each test can change the reply fields below before opening the page, or while a read is held, to
// script the record read and the save.
class EntityFormPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::prepareUi();
    ASSERT_TRUE(server_.start());
    // The order of the checks matters. A GET whose target ends with /customers gets the one-row
    // list. "/customers/5" does not end that way, so it falls to the record branch. Every non-GET,
    // whether POST or PUT, gets the save reply.
    server_.setHandler([this](const test::RecordedRequest& r) {
      if (r.method == "GET" && r.target.endsWith("/customers")) {
        return ScriptedReply::json(
            200, envelope(QJsonArray{
                     QJsonObject{{u"id"_s, 5}, {u"full_name"_s, u"from list"_s}, {u"kind"_s, 17}}}));
      }
      if (r.method == "GET")
        return holdRecord_ ? ScriptedReply::never() : ScriptedReply::json(recordStatus_, recordBody_);
      return ScriptedReply::json(saveStatus_, saveBody_);
    });
    fixture_.start(server_.baseUrl());
  }
  void TearDown() override {
    // Deleting the page first lets flushDeferredDeletes process what its children scheduled with
    // deleteLater. page_ stays null in the picker tests' fixture-free paths, and deleting null
    // does nothing.
    delete page_;
    test::flushDeferredDeletes();
  }

  // No id means an add page, and an id means an edit page. Given initial values are used instead
  // of reading the record. The page is sized and shown so that its layout and show-time work run
  // as in use.
  EntityFormPage* open(const QString& job, std::optional<QString> id, const QString& location,
                       std::optional<QJsonObject> initial = std::nullopt) {
    fixture_.signInAs(job);
    EntityFormPage::Options o;
    o.title = u"تعديل عميل"_s;
    o.provider = &customersProvider;
    o.fields = fields();
    o.backRoute = u"/customers"_s;
    o.recordId = std::move(id);
    o.initialValues = std::move(initial);
    page_ = new EntityFormPage(std::move(o), fixture_.context(location));
    page_->resize(1280, 720);
    page_->show();
    return page_;
  }
  QStringList snacks() const {
    QStringList out;
    // Gathers the text of every SnackMessage currently under the page, in the order findChildren
    // returns them.
    for (auto* s : page_->findChildren<SnackMessage*>()) out.append(s->text());
    return out;
  }
  // Keeps only requests whose method matches exactly, so "GET" also counts the list fetch made by
  // loadList.
  QList<test::RecordedRequest> requests(const QByteArray& method) const {
    QList<test::RecordedRequest> out;
    for (const auto& r : server_.requests()) {
      if (r.method == method) out.append(r);
    }
    return out;
  }
  // Fetches the customers list through the provider and waits for it, so the page can find row 5
  // there before its own read answers.
  void loadList() { test::await(fixture_.client.container().read(customersProvider)->fetch()); }

  test::ScriptedServer server_;
  test::PageFixture fixture_;
  bool holdRecord_ = false;
  int recordStatus_ = 200;
  // The default record has no kind key, which is why the first test sees kind cleared after the
  // release.
  QByteArray recordBody_ = envelope(QJsonObject{{u"id"_s, 5}, {u"full_name"_s, u"from service"_s}});
  int saveStatus_ = 200;
  QByteArray saveBody_ = envelope(QJsonObject{{u"id"_s, 5}});
  EntityFormPage* page_ = nullptr;
};

TEST_F(EntityFormPageTest, EditFillsFromTheListAtOnceThenFromTheService) {
  fixture_.signInAs(u"مدير"_s);
  loadList();
  // Holding the read leaves the list row as the page's only data when it opens.
  holdRecord_ = true;
  open(u"مدير"_s, u"5"_s, u"/customers/edit/5"_s);
  EXPECT_EQ(page_->value(u"full_name"_s), u"from list"_s);
  EXPECT_TRUE(page_->isFilled());
  // The record read is still sent even though the list already filled the form.
  ASSERT_TRUE(spinUntil([&] { return server_.heldCount() == 1; }));
  EXPECT_FALSE(page_->isLoading()) << "a form filled from the list shows no spinner";
  EXPECT_TRUE(server_.requests().last().target.endsWith("/customers/5"));
  // The current value 17 is not among the choices: it leads them.
  auto* kind = qobject_cast<QComboBox*>(page_->control(u"kind"_s));
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->itemText(0), u"القيمة الحالية #17"_s);
  EXPECT_EQ(kind->currentIndex(), 0);
  // Edit pages label the button differently from add pages (see the add test).
  EXPECT_EQ(page_->saveButton()->text(), u"تحديث"_s);

  // Answers the held read with recordBody_, which replaces the list values. Its missing kind key
  // clears that control.
  server_.releaseHeld(ScriptedReply::json(200, recordBody_));
  ASSERT_TRUE(spinUntil([&] { return page_->value(u"full_name"_s) == u"from service"_s; }));
  EXPECT_EQ(page_->value(u"kind"_s), std::nullopt) << "a key missing from the record clears the control";
}

TEST_F(EntityFormPageTest, AnotherBranchReadsTheRecordAgainAndSavesThere) {
  AuthController* auth = fixture_.client.container().read(authProvider);
  // Signs in through the auth controller with a chosen workshop_id, so a second call changes the
  // workshop while the page stays open.
  const auto signInAs = [&](int workshop) {
    QJsonObject user = test::staffUser(u"مدير"_s);
    user.insert(u"workshop_id"_s, workshop);
    test::await(auth->acceptSecuritySession(QJsonObject{{u"token"_s, u"tok"_s}, {u"user"_s, user}}));
  };
  signInAs(1);
  open(u"مدير"_s, u"5"_s, u"/customers/edit/5"_s);
  ASSERT_TRUE(spinUntil([&] { return page_->value(u"full_name"_s) == u"from service"_s; }));

  // Changed before the switch, so the re-read is told apart by its name.
  recordBody_ = envelope(QJsonObject{{u"id"_s, 5}, {u"full_name"_s, u"other branch"_s}});
  signInAs(2);
  ASSERT_TRUE(spinUntil([&] { return page_->value(u"full_name"_s) == u"other branch"_s; }));

  auto* amount = qobject_cast<QLineEdit*>(page_->control(u"amount"_s));
  ASSERT_NE(amount, nullptr);
  // The record has no amount, and an empty number field blocks saving, so a value is typed first.
  test::typeText(amount, u"3"_s);
  page_->saveButton()->click();
  // visited gains the back route only after a successful save.
  ASSERT_TRUE(spinUntil([&] { return !fixture_.visited.isEmpty(); }));
  // Exactly one PUT: edit pages save with PUT, while the add test expects POST.
  EXPECT_EQ(requests("PUT").size(), 1);
}

TEST_F(EntityFormPageTest, ALoadThatFailsKeepsTheFormAndSaysSo) {
  recordStatus_ = 404;
  // A 404 with success false. The page shows the service message after its own prefix in a snack.
  recordBody_ = envelope(QJsonValue::Null, false, u"غير موجود"_s);
  open(u"مدير"_s, u"5"_s, u"/customers/edit/5"_s);
  ASSERT_TRUE(spinUntil([&] { return snacks().contains(u"تعذر تحميل بيانات السجل: غير موجود"_s); }));
  EXPECT_FALSE(page_->isLoading());
  // The form stays empty and usable rather than closing.
  EXPECT_EQ(page_->value(u"full_name"_s), std::nullopt);
}

TEST_F(EntityFormPageTest, InitialValuesAreNotReloaded) {
  open(u"مدير"_s, u"5"_s, u"/customers/edit/5"_s, QJsonObject{{u"full_name"_s, u"given"_s}});
  // The wait gives any read time to reach the server. None is expected.
  test::spinFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(requests("GET").isEmpty());
  EXPECT_EQ(page_->value(u"full_name"_s), u"given"_s);
}

TEST_F(EntityFormPageTest, SavesNormalisedValuesAndGoesBack) {
  open(u"مدير"_s, std::nullopt, u"/customers/add"_s);
  EXPECT_EQ(page_->saveButton()->text(), u"حفظ"_s);
  auto* name = qobject_cast<QLineEdit*>(page_->control(u"full_name"_s));
  auto* amount = qobject_cast<QLineEdit*>(page_->control(u"amount"_s));
  ASSERT_TRUE(name && amount);
  test::typeText(name, u"سامر"_s);

  // An empty number field cannot be saved; the messages show.
  page_->saveButton()->click();
  // Gives a POST time to arrive if validation let one through.
  test::spinFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(requests("POST").isEmpty());
  EXPECT_EQ(page_->shownError(u"amount"_s), u"يجب إدخال رقم صحيح"_s);
  EXPECT_EQ(page_->shownError(u"full_name"_s), std::nullopt);

  // Arabic-Indic digits with the Arabic separator are typed as ASCII; a letter is refused.
  test::typeText(amount, u"١٢٫٥x"_s);
  EXPECT_EQ(amount->text(), u"12.5"_s);
  EXPECT_EQ(page_->value(u"amount"_s), u"12.5"_s);
  auto* phone = qobject_cast<QLineEdit*>(page_->control(u"phone"_s));
  test::typeText(phone, u"123456"_s);
  page_->saveButton()->click();
  // "123456" breaks the phone rule. The error shows as soon as the button is clicked, with no
  // wait.
  EXPECT_EQ(page_->shownError(u"phone"_s), u"القيمة غير صحيحة"_s);
  phone->clear();
  // Spaces and a dash pass, and the body at 200 keeps them as typed.
  test::typeText(phone, u"0933 12-3456"_s);

  page_->saveButton()->click();
  ASSERT_TRUE(spinUntil([&] { return !fixture_.visited.isEmpty(); }));
  EXPECT_EQ(fixture_.visited, QStringList{u"/customers"_s});
  EXPECT_TRUE(snacks().contains(u"تم حفظ البيانات بنجاح"_s));
  const auto posts = requests("POST");
  ASSERT_EQ(posts.size(), 1);
  const QJsonObject body = QJsonDocument::fromJson(posts[0].body).object();
  EXPECT_EQ(body.value(u"amount"_s), QJsonValue(u"12.5"_s));
  EXPECT_EQ(body.value(u"full_name"_s), QJsonValue(u"سامر"_s));
  EXPECT_EQ(body.value(u"phone"_s), QJsonValue(u"0933 12-3456"_s));
  // A dropdown left unchosen is sent as JSON null, not left out.
  EXPECT_TRUE(body.value(u"kind"_s).isNull());
}

TEST_F(EntityFormPageTest, ARefusedSaveStaysWithTheServiceMessage) {
  // A refused save: 422 with the service's message.
  saveStatus_ = 422;
  saveBody_ = envelope(QJsonValue::Null, false, u"رقم الهاتف مستخدم"_s);
  open(u"مدير"_s, std::nullopt, u"/customers/add"_s,
       QJsonObject{{u"full_name"_s, u"سامر"_s}, {u"amount"_s, 3}});
  page_->saveButton()->click();
  // The service message shows in the controller error label, not in a snack.
  ASSERT_TRUE(spinUntil([&] { return page_->controllerError()->isVisible(); }));
  EXPECT_EQ(page_->controllerError()->text(), u"رقم الهاتف مستخدم"_s);
  EXPECT_TRUE(fixture_.visited.isEmpty());
  // The saving flag is reset and the typed values stay, so the user can retry.
  EXPECT_FALSE(page_->isSaving());
  EXPECT_EQ(page_->value(u"full_name"_s), u"سامر"_s);
}

TEST_F(EntityFormPageTest, AJobThatMayNotChangeRecordsCannotSaveEvenWithEnter) {
  open(u"فني"_s, std::nullopt, u"/customers/add"_s,
       QJsonObject{{u"full_name"_s, u"سامر"_s}, {u"amount"_s, 3}});
  // This job may not change records, so the button is disabled from the start.
  EXPECT_FALSE(page_->saveButton()->isEnabled());
  auto* name = qobject_cast<QLineEdit*>(page_->control(u"full_name"_s));
  name->setFocus();
  QTest::keyClick(name, Qt::Key_Return);
  // Enter in a field and a direct submit() both run to completion without sending anything.
  test::await(page_->submit());
  test::spinFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(requests("POST").isEmpty());
}

TEST_F(EntityFormPageTest, AFullWidthFieldNarrowsWithTheWindow) {
  fixture_.signInAs(u"مدير"_s);
  EntityFormPage::Options o;
  o.title = u"إضافة عميل"_s;
  o.provider = &customersProvider;
  // full_name uses the spec's default type, and notes is multiline, the full-width field.
  o.fields = {{u"full_name"_s, u"الاسم"_s}, {u"notes"_s, u"ملاحظات"_s, FieldType::multiline}};
  o.backRoute = u"/customers"_s;
  page_ = new EntityFormPage(std::move(o), fixture_.context(u"/customers/add"_s));
  page_->resize(1280, 720);
  page_->show();
  auto* scroll = page_->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  // The form (its full-width field and the save button as wide as it) stays inside what the page shows.
  const auto fits = [&] {
    const QWidget* viewport = scroll->viewport();
    const QRect shown(page_->saveButton()->mapTo(viewport, QPoint(0, 0)), page_->saveButton()->size());
    return shown.left() >= 0 && shown.right() < viewport->width();
  };
  ASSERT_TRUE(spinUntil(fits));
  // The window is narrowed twice, and after each resize the layout must settle back inside the
  // viewport.
  for (const int width : {900, 480}) {
    page_->resize(width, 720);
    EXPECT_TRUE(spinUntil(fits)) << width;
  }
}

TEST(EntityPickerTest, FindsCaptionsAnywhereInAnyCase) {
  test::prepareUi();
  // Value "3" has an empty caption, so its row shows the value itself.
  EntityPickerDialog picker(u"العميل"_s, {{u"1"_s, u"Ahmad Saleh"_s}, {u"2"_s, u"سامر"_s}, {u"3"_s, {}}});
  EXPECT_EQ(picker.shownValues(), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
  EXPECT_EQ(picker.list()->item(2)->text(), u"3"_s);
  // The search matches anywhere in a caption, ignoring case, so "SALEH" finds "Ahmad Saleh".
  picker.searchField()->setText(u"SALEH"_s);
  EXPECT_EQ(picker.shownValues(), QStringList{u"1"_s});
  picker.searchField()->setText(u"zzz"_s);
  EXPECT_TRUE(picker.shownValues().isEmpty());
  // No matches shows the no-results label rather than an empty list alone.
  EXPECT_FALSE(picker.noResults()->isHidden());
  EXPECT_EQ(picker.noResults()->text(), u"لا توجد نتائج"_s);
  picker.searchField()->setText(u"ام"_s);
  // The index counts only shown rows. This query leaves just value "2", so row 0 is that item, and
  // choosing it accepts the dialog.
  picker.choose(0);
  EXPECT_EQ(picker.chosen(), u"2"_s);
  EXPECT_EQ(picker.result(), QDialog::Accepted);
}

TEST(EntityPickerTest, TheFieldTakesThePickedValueAndCancelLeavesIt) {
  test::prepareUi();
  FieldSpec owner{u"customer_id"_s, u"العميل"_s, FieldType::dropdown, true};
  owner.searchable = true;
  EntitySearchableField field(owner);
  field.setItems({{u"1"_s, u"Ahmad Saleh"_s}, {u"2"_s, u"سامر"_s}});
  // Before any pick the field shows placeholder text, not a value.
  EXPECT_EQ(field.shownText(), u"اختر من القائمة"_s);
  QStringList picked;
  QObject::connect(&field, &EntitySearchableField::picked, [&](const QString& v) { picked.append(v); });
  // The picker is modal, so the search and choice are scheduled on a 20 ms timer that acts on
  // whatever modal is active then. If none is open, it does nothing.
  auto pickFirstMatch = [](const QString& query) {
    QTimer::singleShot(20, [query] {
      auto* dialog = qobject_cast<EntityPickerDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      dialog->searchField()->setText(query);
      dialog->choose(0);
    });
  };
  pickFirstMatch(u"سام"_s);
  field.openPicker();  // returns while the picker is open
  ASSERT_TRUE(test::spinUntil([&] { return !picked.isEmpty(); }));
  EXPECT_EQ(field.value(), u"2"_s);
  EXPECT_EQ(field.shownText(), u"سامر"_s);
  EXPECT_EQ(picked, QStringList{u"2"_s});

  // Queues a press of the dialog's cancel button for the next picker.
  test::answerNextDialog(u"إلغاء"_s);
  field.openPicker();
  ASSERT_NE(QApplication::activeModalWidget(), nullptr);
  ASSERT_TRUE(test::spinUntil([] { return QApplication::activeModalWidget() == nullptr; }));
  // Runs pending deleteLater calls so the closed dialog is really gone before the child check.
  test::flushDeferredDeletes();
  EXPECT_EQ(field.value(), u"2"_s);
  // Cancelling neither changes the value nor emits picked again.
  EXPECT_EQ(picked.size(), 1);
  EXPECT_TRUE(field.findChildren<EntityPickerDialog*>().isEmpty()) << "a closed picker is let go";
}

TEST(EntityPickerTest, APickerOpenWhenItsFieldGoesAwayIsHarmless) {
  test::prepareUi();
  FieldSpec owner{u"customer_id"_s, u"العميل"_s, FieldType::dropdown, true};
  owner.searchable = true;
  auto field = std::make_unique<EntitySearchableField>(owner);
  field->setItems({{u"1"_s, u"Ahmad Saleh"_s}});
  field->openPicker();
  ASSERT_NE(QApplication::activeModalWidget(), nullptr);
  // Destroys the field while its picker is still modal.
  field.reset();
  test::spinFor(std::chrono::milliseconds(30));
  // Within 30 ms no modal remains, so the picker closed along with its field.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(EntityDeadlineTest, TheLimitEndsTheWaitWithAMessage) {
  test::ScriptedServer server;
  ASSERT_TRUE(server.start());
  // The server never answers, so only the 100 ms limit can end the wait.
  server.reply(ScriptedReply::never());
  test::ClientFixture client;
  client.start(server.baseUrl());
  auto api = client.api();
  try {
    test::await(withTimeLimit(api->get(u"/slow"_s), std::chrono::milliseconds(100)));
    // Reached only if await returned instead of throwing.
    ADD_FAILURE() << "no time-out";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), timeLimitMessage());
  }
  // A task that finishes in time gives its value.
  server.dropHeld();
  server.reply(ScriptedReply::json(200, envelope(7)));
  const QJsonObject reply = test::await(withTimeLimit(api->get(u"/fast"_s), std::chrono::milliseconds(5000)));
  // The await yields the whole wrapper, so the 7 sits under data.
  EXPECT_EQ(reply.value(u"data"_s).toInt(), 7);
}

}  // namespace
}  // namespace kivo
