// The order rules without widgets: the status labels and their reading, the locks by job and order state,
// the delivery figures and reason check, the car choices and the new-order body, and the technicians'
// readers, texts and assignment body.
#include "features/orders/order_rules.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "core/auth/auth_state.h"
#include "core/auth/job_access.h"

namespace kivo {
namespace {

using namespace Qt::StringLiterals;
using namespace OrderRules;

QJsonObject object(const char* json) {
  const QJsonDocument doc = QJsonDocument::fromJson(json);
  EXPECT_TRUE(doc.isObject()) << json;
  return doc.object();
}

QList<Record> records(const char* json) {
  QList<Record> out;
  for (const QJsonValue& v : QJsonDocument::fromJson(json).array()) out.append(v.toObject());
  return out;
}

AuthState staff(const QString& job) {
  AuthState s;
  s.status = AuthStatus::authenticated;
  s.user = QJsonObject{{u"id"_s, 1}, {u"role"_s, u"staff"_s}, {u"job_role"_s, job}};
  return s;
}

AuthState operatorUser() {
  AuthState s;
  s.status = AuthStatus::authenticated;
  s.user = QJsonObject{{u"id"_s, 1}, {u"role"_s, u"platform_admin"_s}};
  return s;
}

// Checks the exact list that statuses() returns, in its order, and then how statusOf and
// orderDelivered read a record's status field.
TEST(OrderRulesTest, StatusesAndTheirReading) {
  EXPECT_EQ(statuses(), (QStringList{u"قيد الانتظار"_s, u"قيد الفحص"_s, u"قيد الصيانة"_s, u"بانتظار قطعة"_s,
                                     u"جاهزة للتسليم"_s, u"تم التسليم"_s, u"ملغاة"_s}));
  struct Case {
    const char* json;
    QString shown;
    bool delivered;
  };
  // Only an exact label from the list is shown as itself. A missing key, null, an English word, a
  // number or padded text is shown as the first label of the list. Only the exact label for which
  // orderDelivered is true marks the order delivered.
  const Case cases[] = {
      {R"({"status": "قيد الصيانة"})", u"قيد الصيانة"_s, false},
      {R"({"status": "تم التسليم"})", u"تم التسليم"_s, true},
      {R"({})", u"قيد الانتظار"_s, false},
      {R"({"status": null})", u"قيد الانتظار"_s, false},
      {R"({"status": "delivered"})", u"قيد الانتظار"_s, false},
      // Only the exact label: a padded one is no status of the list and does not lock the order.
      {R"({"status": " تم التسليم"})", u"قيد الانتظار"_s, false},
      {R"({"status": 6})", u"قيد الانتظار"_s, false},
  };
  // Each case is run through both readers, so the shown label and the delivered flag always come
  // from the same record.
  for (const Case& c : cases) {
    const Record order = object(c.json);
    EXPECT_EQ(statusOf(order), c.shown) << c.json;
    EXPECT_EQ(orderDelivered(order), c.delivered) << c.json;
  }
}

// For hasInvoice, only a real id counts as an invoice, whether 12 is given as a number or as text.
// Zero as a number or as text, the text "null", empty or blank text, null and a missing key all
// read as no invoice.
TEST(OrderRulesTest, InvoicePresence) {
  struct Case {
    const char* json;
    bool invoiced;
  };
  const Case cases[] = {
      {R"({"invoice_id": 12})", true},
      {R"({"invoice_id": "12"})", true},
      {R"({})", false},
      {R"({"invoice_id": null})", false},
      {R"({"invoice_id": ""})", false},
      {R"({"invoice_id": "0"})", false},
      {R"({"invoice_id": 0})", false},
      {R"({"invoice_id": "null"})", false},
      {R"({"invoice_id": "  "})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasInvoice(object(c.json)), c.invoiced) << c.json;
}

// Every action by job and order state: open, invoiced, delivered.
TEST(OrderRulesTest, PermissionsByJobAndOrderState) {
  // Three order states are used: open (no invoice), invoiced but not delivered, and delivered with
  // an invoice.
  const Record open = object(R"({"id": 1, "status": "قيد الصيانة"})");
  const Record invoiced = object(R"({"id": 1, "status": "جاهزة للتسليم", "invoice_id": 4})");
  const Record delivered = object(R"({"id": 1, "status": "تم التسليم", "invoice_id": 4})");
  // A delivered order without an invoice (older data) is locked all the same.
  const Record deliveredBare = object(R"({"id": 1, "status": "تم التسليم", "invoice_id": "0"})");

  // Each field is the expected answer of one call in the loop, in the same order: canChangeStatus,
  // canEditEmployees, canAddLine, canRemoveLine, orderLocked, and orderLocked with its third
  // argument true.
  struct Allowed {
    bool status, employees, add, remove, locked, lockedAllowingInvoice;
  };
  struct Case {
    const char* name;
    AuthState auth;
    const Record* order;
    Allowed allowed;
  };
  const AuthState manager = staff(JobAccess::manager());
  const AuthState accountant = staff(JobAccess::accountant());
  const AuthState technician = staff(JobAccess::technician());
  const AuthState employee = staff(JobAccess::employee());
  // How to read the table. On an invoiced order, changing status and adding lines stay open, but
  // editing employees and removing lines close, and the order reads locked. Delivered closes
  // everything for the manager. The employee differs from the technician only by not removing
  // lines. The accountant is locked in every state. The operator acts like a manager on an open
  // order.
  const Case cases[] = {
      {"manager, open", manager, &open, {true, true, true, true, false, false}},
      {"manager, invoiced", manager, &invoiced, {true, false, true, false, true, false}},
      {"manager, delivered", manager, &delivered, {false, false, false, false, true, true}},
      {"manager, delivered without invoice",
       manager,
       &deliveredBare,
       {false, false, false, false, true, true}},
      {"technician, open", technician, &open, {true, true, true, true, false, false}},
      {"technician, invoiced", technician, &invoiced, {true, false, true, false, true, false}},
      {"employee, open", employee, &open, {true, true, true, false, false, false}},
      {"employee, invoiced", employee, &invoiced, {true, false, true, false, true, false}},
      {"accountant, open", accountant, &open, {false, false, false, false, true, true}},
      {"accountant, invoiced", accountant, &invoiced, {false, false, false, false, true, true}},
      {"operator, open", operatorUser(), &open, {true, true, true, true, false, false}},
  };
  // The six calls share one loop, so the trace names the failing case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(canChangeStatus(*c.order, c.auth), c.allowed.status);
    EXPECT_EQ(canEditEmployees(*c.order, c.auth), c.allowed.employees);
    EXPECT_EQ(canAddLine(*c.order, c.auth), c.allowed.add);
    EXPECT_EQ(canRemoveLine(*c.order, c.auth), c.allowed.remove);
    EXPECT_EQ(orderLocked(*c.order, c.auth), c.allowed.locked);
    // The third argument unlocks the invoiced order for the manager, technician and employee. It
    // leaves delivered orders and every accountant case locked.
    EXPECT_EQ(orderLocked(*c.order, c.auth, true), c.allowed.lockedAllowingInvoice);
  }
}

// showsIssueInvoice decides whether the action appears; canIssueInvoice decides whether it may be
// used. An order not loaded yet keeps the action shown but disabled for a manager. An existing
// invoice hides it. Technicians and employees never see it. An invoice id of "0" counts as no
// invoice, as it does in hasInvoice.
TEST(OrderRulesTest, IssuingTheInvoice) {
  const std::optional<Record> open = object(R"({"id": 1, "invoice_id": null})");
  const std::optional<Record> invoiced = object(R"({"id": 1, "invoice_id": 3})");
  const std::optional<Record> zero = object(R"({"id": 1, "invoice_id": "0"})");
  // An empty optional: the order has not been read yet.
  const std::optional<Record> none;
  struct Case {
    const char* name;
    AuthState auth;
    std::optional<Record> order;
    bool shown, enabled;
  };
  const Case cases[] = {
      {"manager, open", staff(JobAccess::manager()), open, true, true},
      {"accountant, open", staff(JobAccess::accountant()), open, true, true},
      {"accountant, invoice id 0", staff(JobAccess::accountant()), zero, true, true},
      {"manager, not loaded", staff(JobAccess::manager()), none, true, false},
      {"manager, invoiced", staff(JobAccess::manager()), invoiced, false, false},
      {"technician, open", staff(JobAccess::technician()), open, false, false},
      {"employee, open", staff(JobAccess::employee()), open, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(showsIssueInvoice(c.order, c.auth), c.shown);
    EXPECT_EQ(canIssueInvoice(c.order, c.auth), c.enabled);
  }
}

// A nullopt reason leaves delivery_exception_reason out of the body. An empty QString is still
// sent as an empty reason, so the caller decides absence by whether it obtained a reason at all.
TEST(OrderRulesTest, StatusBodyCarriesTheReasonOnlyWhenOneWasObtained) {
  EXPECT_EQ(statusBody(u"قيد الفحص"_s, std::nullopt), (QJsonObject{{u"status"_s, u"قيد الفحص"_s}}));
  EXPECT_EQ(statusBody(u"تم التسليم"_s, QString()),
            (QJsonObject{{u"status"_s, u"تم التسليم"_s}, {u"delivery_exception_reason"_s, u""_s}}));
  // The id is percent-encoded into one path segment, so "7/x" becomes 7%2Fx and cannot add a level
  // to the route.
  EXPECT_EQ(statusPath(u"7"_s), u"/maintenance-orders/7/status"_s);
  EXPECT_EQ(employeesPath(u"7/x"_s), u"/maintenance-orders/7%2Fx/employees"_s);
}

// Each case checks four readings that deliveryFigures takes from an order record for a staff user
// of the given job.
TEST(OrderRulesTest, DeliveryFigures) {
  struct Case {
    const char* json;
    QString job;
    bool hasInvoice, hasBalance, canConfirm, asksReason;
  };
  const QString manager = JobAccess::manager();
  const QString technician = JobAccess::technician();
  // How to read the table. hasInvoice follows the same reading as hasInvoice(). Without the
  // invoice_has_balance flag, 0.009 reads as no balance and 0.01 as a balance; missing or
  // non-numeric text reads as none. canConfirm needs an invoice and either no balance or a
  // manager. asksReason is true for a manager facing a balance, even with no invoice.
  const Case cases[] = {
      {R"({"invoice_id": null})", manager, false, false, false, false},
      {R"({"invoice_id": "0", "invoice_remaining": "0"})", manager, false, false, false, false},
      {R"({"invoice_id": 5, "invoice_remaining": "0"})", technician, true, false, true, false},
      {R"({"invoice_id": 5})", technician, true, false, true, false},
      {R"({"invoice_id": 5, "invoice_remaining": "abc"})", technician, true, false, true, false},
      // A rounding rest is no balance; a cent is.
      {R"({"invoice_id": 5, "invoice_remaining": 0.005})", technician, true, false, true, false},
      {R"({"invoice_id": 5, "invoice_remaining": "0.009"})", technician, true, false, true, false},
      {R"({"invoice_id": 5, "invoice_remaining": "0.01"})", technician, true, true, false, false},
      {R"({"invoice_id": 5, "invoice_remaining": "0.01"})", manager, true, true, true, true},
      {R"({"invoice_id": 5, "invoice_remaining": "1500"})", manager, true, true, true, true},
      // The service's flag wins over a remaining amount that reads as nothing.
      {R"({"invoice_id": 5, "invoice_remaining": "0", "invoice_has_balance": true})", technician, true, true,
       false, false},
      {R"({"invoice_id": 5, "invoice_remaining": 0.001, "invoice_has_balance": true})", manager, true, true,
       true, true},
      {R"({"invoice_id": 5, "invoice_remaining": "0", "invoice_has_balance": false})", technician, true,
       false, true, false},
      // No invoice: nobody confirms, not even the manager.
      {R"({"invoice_remaining": "20", "invoice_has_balance": true})", manager, false, true, false, true},
  };
  for (const Case& c : cases) {
    // The same JSON appears with two jobs, so the trace joins both.
    SCOPED_TRACE(std::string(c.json) + " " + c.job.toStdString());
    const DeliveryFigures f = deliveryFigures(object(c.json), staff(c.job));
    EXPECT_EQ(f.hasInvoice, c.hasInvoice);
    EXPECT_EQ(f.hasBalance, c.hasBalance);
    EXPECT_EQ(f.canConfirm, c.canConfirm);
    EXPECT_EQ(f.asksReason(), c.asksReason);
  }
  // remaining is read even when there is no invoice id, and "12.50" comes back as a number whose
  // text drops the trailing zero.
  EXPECT_EQ(deliveryFigures(object(R"({"invoice_remaining": "12.50"})"), staff(manager)).remaining.toString(),
            u"12.5"_s);
  // The operator is no workshop manager.
  EXPECT_FALSE(
      deliveryFigures(object(R"({"invoice_id": 1, "invoice_remaining": 9})"), operatorUser()).canConfirm);
}

// confirmDeliveryReason requires and trims a reason only when the figures ask for one. Otherwise
// it returns an empty reason whatever was typed.
TEST(OrderRulesTest, DeliveryReason) {
  // balance is a manager's view of an invoice with money left, which asks for a reason. paid has
  // an invoice and may be confirmed with nothing left, so no reason is asked.
  DeliveryFigures balance;
  balance.hasInvoice = balance.hasBalance = balance.isManager = balance.canConfirm = true;
  DeliveryFigures paid;
  paid.hasInvoice = paid.canConfirm = true;
  const QString refusal = u"اكتب سبباً من 5 أحرف على الأقل"_s;
  struct Case {
    const DeliveryFigures* figures;
    QString typed;
    std::optional<QString> reason;
    std::optional<QString> error;
  };
  // Every case gets either a reason or an error, never both. Text is trimmed at both ends before
  // it is checked, so padding cannot carry a short reason past the refusal. An inner newline is
  // kept as typed.
  const Case cases[] = {
      {&balance, u"عميل"_s, std::nullopt, refusal},
      {&balance, u"عميل    "_s, std::nullopt, refusal},  // four letters and spaces
      {&balance, u"   "_s, std::nullopt, refusal},
      {&balance, u"  زبون دائم  "_s, u"زبون دائم"_s, std::nullopt},
      {&balance, u"سداد"_s + u'\n' + u"غداً"_s, u"سداد\nغداً"_s, std::nullopt},
      // Nothing remains: whatever was typed, the reason sent is empty.
      {&paid, u""_s, u""_s, std::nullopt},
      {&paid, u"نص ما"_s, u""_s, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    const DeliveryReason r = confirmDeliveryReason(*c.figures, c.typed);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(r.error, c.error);
  }
}

// Each car becomes a choice keyed by its id as text, whether the id came as a number or a string.
// The caption is the plate, " - ", then the customer name, or the brand when the name is null or
// blank. A missing plate or a missing name and brand leaves that side empty, so a car with only an
// id reads " - ".
TEST(OrderRulesTest, CarChoices) {
  const QList<Record> cars = records(R"([
      {"id": 4, "plate_number": "123456", "customer_name": "سامر", "brand": "كيا"},
      {"id": "9", "plate_number": "55-77", "customer_name": null, "brand": "تويوتا"},
      {"id": 11, "plate_number": "88", "customer_name": "  ", "brand": "هيونداي"},
      {"id": 12, "customer_name": "ليلى"},
      {"id": 13}
  ])");
  EXPECT_EQ(carChoices(cars), (QList<FieldChoice>{{u"4"_s, u"123456 - سامر"_s},
                                                  {u"9"_s, u"55-77 - تويوتا"_s},
                                                  {u"11"_s, u"88 - هيونداي"_s},
                                                  {u"12"_s, u" - ليلى"_s},
                                                  {u"13"_s, u" - "_s}}));
}

// newOrderBody copies every form value under its own key, nulls included. It adds employee_ids
// only once the options were loaded: before that the key is absent and the chosen ids are not
// sent. After loading, the ids go out ascending, and an empty array is sent when nobody was
// chosen.
TEST(OrderRulesTest, NewOrderBody) {
  const QJsonObject values{{u"car_id"_s, u"4"_s},
                           {u"receive_date"_s, QJsonValue::Null},
                           {u"problem_description"_s, u"صوت في المحرك"_s},
                           {u"notes"_s, QJsonValue::Null}};
  struct Case {
    const char* name;
    bool loaded;
    EmployeeIds chosen;
    // QJsonObject::value returns Undefined for a missing key, so one comparison checks both
    // absence and content; the contains check makes the absence explicit.
    QJsonValue ids;  // undefined: no key
  };
  const Case cases[] = {
      {"options still loading", false, {3, 1}, QJsonValue::Undefined},
      {"loaded, nobody chosen", true, {}, QJsonArray{}},
      {"loaded, chosen out of order", true, {12, 3, 7}, QJsonArray{3, 7, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QJsonObject body = newOrderBody(values, c.loaded, c.chosen);
    EXPECT_EQ(body.value(u"employee_ids"_s), c.ids);
    EXPECT_EQ(body.contains(u"employee_ids"_s), !c.ids.isUndefined());
    // Each given value, null or not, comes back unchanged under its key.
    for (auto it = values.begin(); it != values.end(); ++it) EXPECT_EQ(body.value(it.key()), it.value());
  }
}

// employeeId reads an integer id from a number or from numeric text with surrounding spaces.
// Non-numeric text, a missing key and a fractional number give nullopt.
TEST(OrderRulesTest, EmployeeIdsAndKnownEmployees) {
  struct IdCase {
    const char* json;
    std::optional<qint64> id;
  };
  const IdCase idCases[] = {
      {R"({"id": 7})", 7},     {R"({"id": "12"})", 12},
      {R"({"id": " 5 "})", 5}, {R"({"id": "x"})", std::nullopt},
      {R"({})", std::nullopt}, {R"({"id": 1.5})", std::nullopt},
  };
  for (const IdCase& c : idCases) EXPECT_EQ(employeeId(object(c.json)), c.id) << c.json;

  // withId appends at the end and ignores an id already present, so the order of choice is kept.
  // withoutId drops one id and keeps the rest in order. sortedIds sorts ascending, drops
  // duplicates and returns a JSON array.
  EXPECT_EQ(withId({3, 1}, 2), (EmployeeIds{3, 1, 2}));
  EXPECT_EQ(withId({3, 1}, 3), (EmployeeIds{3, 1}));
  EXPECT_EQ(withoutId({3, 1, 2}, 1), (EmployeeIds{3, 2}));
  EXPECT_EQ(sortedIds({12, 3, 7, 3}), (QJsonArray{3, 7, 12}));

  // Options then the order's own employees; a later entry for an id replaces the earlier one in place.
  const QList<Record> known = knownEmployees(
      records(
          R"([{"id": 1, "name": "سامي"}, {"id": "2", "name": "رامي", "status": "inactive"}, {"name": "بلا رقم"}])"),
      records(R"([{"id": 9, "name": "قديم", "status": "inactive"}, {"id": 1, "name": "سامي الجديد"}])"));
  QStringList names;
  for (const Record& e : known) names.append(e.value(u"name"_s).toString());
  EXPECT_EQ(names, (QStringList{u"سامي الجديد"_s, u"رامي"_s, u"قديم"_s}));

  struct ChipCase {
    qint64 id;
    QString text;
  };
  const ChipCase chips[] = {
      {1, u"سامي الجديد"_s}, {2, u"رامي · متوقف"_s}, {9, u"قديم · متوقف"_s}, {44, u"44"_s}};
  // An inactive employee gets the stopped mark after the name; an id missing from the list is
  // shown as its number.
  for (const ChipCase& c : chips) EXPECT_EQ(chipText(known, c.id), c.text) << c.id;
}

// Matching ignores case and looks in both name and specialty. A two-word search matches when one
// word is in the name and the other in the specialty. An empty search matches everyone, an
// inactive employee included.
TEST(OrderRulesTest, ChoiceDialogRows) {
  const Record active = object(R"({"id": 1, "name": "Sami Haddad", "specialty": "كهرباء"})");
  const Record inactive = object(R"({"id": 2, "name": "رامي", "status": "inactive"})");
  const Record probation = object(R"({"id": 3, "name": "هاني", "specialty": "  ", "status": "probation"})");

  struct SearchCase {
    const Record* employee;
    QString search;
    bool matches;
  };
  const SearchCase searches[] = {
      {&active, u""_s, true},       {&active, u"sami"_s, true},      {&active, u"HADDAD"_s, true},
      {&active, u"كهرباء"_s, true}, {&active, u"haddad كه"_s, true}, {&active, u"ميكانيك"_s, false},
      {&inactive, u""_s, true},     {&inactive, u"رامي"_s, true},    {&inactive, u"كهرباء"_s, false},
  };
  for (const SearchCase& c : searches)
    EXPECT_EQ(matchesSearch(*c.employee, c.search), c.matches) << c.search.toStdString();

  // The subtitle is the specialty, or a fixed placeholder when it is missing or blank. The stopped
  // mark is added only for status inactive; probation gets no mark.
  EXPECT_EQ(rowSubtitle(active), u"كهرباء"_s);
  EXPECT_EQ(rowSubtitle(inactive), u"اختصاص غير محدد · متوقف"_s);
  EXPECT_EQ(rowSubtitle(probation), u"اختصاص غير محدد"_s);

  struct ToggleCase {
    const Record* employee;
    EmployeeIds atOpening;
    bool toggles;
  };
  // Any employee who is not inactive can be toggled. An inactive one can be toggled only if its id
  // was chosen when the dialog opened. So an assigned stopped employee can be removed, but a
  // stopped one can never be added.
  const ToggleCase toggles[] = {
      {&active, {}, true},    {&active, {1}, true},   {&probation, {}, true},
      {&inactive, {}, false}, {&inactive, {2}, true}, {&inactive, {1, 3}, false},
  };
  for (const ToggleCase& c : toggles)
    EXPECT_EQ(canToggle(*c.employee, c.atOpening), c.toggles) << c.employee->value(u"id"_s).toInt();

  // The label counts the chosen ids: 0 for none, 3 for {4, 2, 9}.
  EXPECT_EQ(confirmChoiceLabel({}), u"اعتماد (0)"_s);
  EXPECT_EQ(confirmChoiceLabel({4, 2, 9}), u"اعتماد (3)"_s);
}

// orderEmployees keeps every object entry of the employees array: the duplicate id 8 gives a
// second chip, and the entry with an unreadable id stays. The string entry is dropped.
// orderEmployeeIds keeps readable ids once each, in first-seen order, so 8 then 3.
TEST(OrderRulesTest, TheOrdersTechnicians) {
  const Record order = object(R"({"id": 5, "employees": [
      {"id": 8, "name": "سامي", "specialty": "كهرباء"},
      "not a map",
      {"id": "3", "name": "رامي", "specialty": null, "status": "inactive"},
      {"id": 8, "name": "سامي"},
      {"id": "x", "name": "بلا رقم", "specialty": " "}
  ]})");
  QStringList chips;
  for (const Record& e : orderEmployees(order)) chips.append(assignedChipText(e));
  // The specialty follows the name after a dash only when it is non-blank; an inactive employee
  // gets the stopped mark instead.
  EXPECT_EQ(chips, (QStringList{u"سامي — كهرباء"_s, u"رامي · متوقف"_s, u"سامي"_s, u"بلا رقم"_s}));
  EXPECT_EQ(orderEmployeeIds(order), (EmployeeIds{8, 3}));
  // A null or missing employees key gives an empty list, not an error.
  EXPECT_TRUE(orderEmployees(object(R"({"employees": null})")).isEmpty());
  EXPECT_TRUE(orderEmployees(object(R"({})")).isEmpty());

  // Both lists ascending; unchanged lists are still sent.
  EXPECT_EQ(assignmentBody({9, 2, 5}, {8, 3}), (QJsonObject{{u"employee_ids"_s, QJsonArray{2, 5, 9}},
                                                            {u"expected_employee_ids"_s, QJsonArray{3, 8}}}));
  EXPECT_EQ(assignmentBody({8, 3}, {8, 3}), (QJsonObject{{u"employee_ids"_s, QJsonArray{3, 8}},
                                                         {u"expected_employee_ids"_s, QJsonArray{3, 8}}}));
  EXPECT_EQ(assignmentBody({}, {}),
            (QJsonObject{{u"employee_ids"_s, QJsonArray{}}, {u"expected_employee_ids"_s, QJsonArray{}}}));
}

}  // namespace
}  // namespace kivo
