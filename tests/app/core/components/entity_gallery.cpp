// The list and form gallery: the customers and cars screens rendered as PNG files for people to look at
// (build/shots/lists, or $KIVO_SHOTS_DIR), from a table of entries — the lists as a table at 1280 × 720
// and 900 × 700 and as cards at 480 × 800, in both themes, the forms, the car details, and the PDF export
// pages (through pdftoppm when it is installed). Data comes from a scripted service.
//
// renderListShot(entry, dir) renders one entry; listShotEntries() is the table; the test renders them all.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScrollArea>
#include <QStandardPaths>

#include "../network/scripted_server.h"
#include "core/components/entity_list_page.h"
#include "entity_test_support.h"
#include "features/cars/ui/cars_screens.h"
#include "features/customers/ui/customers_screens.h"

namespace kivo::test {

using namespace Qt::StringLiterals;

// One row of the gallery table. renderListShot signs in as `job`, passes a context built from
// `location` to `build`, and grabs the page at `size` in theme `mode`. The entries in
// listShotEntries are aggregate-initialised by position, so the field order here is the order of
// their values. Entries that give only six values keep `fullPage` false and get only the viewport
// shot.
struct ListShotEntry {
  QString name;  // file name without ".png"
  QSize size;
  ThemeMode mode;
  QString job;
  QString location;  // the route shown; ":id" is filled from it
  std::function<QWidget*(const ScreenContext&)> build;
  bool fullPage = false;  // also save the whole scrolled page
};

namespace {

// A set, non-empty KIVO_SHOTS_DIR wins. A variable that is set but empty counts as unset and falls
// back to the compile-time KIVO_LIST_SHOTS_DIR.
QString shotsDir() {
  const QByteArray env = qgetenv("KIVO_SHOTS_DIR");
  return env.isEmpty() ? QStringLiteral(KIVO_LIST_SHOTS_DIR) : QString::fromLocal8Bit(env);
}

// Wraps `data` in the success/message/data object the client reads, as compact JSON.
QByteArray envelope(const QJsonValue& data) {
  return QJsonDocument(QJsonObject{{u"success"_s, true}, {u"message"_s, u""_s}, {u"data"_s, data}})
      .toJson(QJsonDocument::Compact);
}

// Builds thirteen fixed customers, the same on every call. The Arabic names are mixed with one
// Latin name. Only index 4 has a credit balance.
QJsonArray customers() {
  const QStringList names{u"أحمد سليمان الخطيب"_s, u"سامر يوسف"_s,       u"ليلى حداد"_s,
                          u"محمد علي الحموي"_s,    u"رنا العلي"_s,       u"خالد عبد الرحمن الشامي"_s,
                          u"ورشة النور للنقل"_s,   u"يوسف كرم"_s,        u"هبة منصور"_s,
                          u"فادي جبور"_s,          u"نور الدين زيدان"_s, u"مريم الأحمد"_s,
                          u"Omar Haddad"_s};
  QJsonArray out;
  for (int i = 0; i < names.size(); ++i) {
    // For example, i = 2 gives 74 % 11 = 8, so the debt is 1,000,000 and the paid amount is
    // 500,000. i = 0 gives a debt of 0. Every third customer (i % 3 == 0) has paid in full.
    const int debt = (i * 37 % 11) * 125000;
    const int paid = i % 3 == 0 ? debt : debt / 2;
    out.append(QJsonObject{
        {u"id"_s, i + 1},
        {u"full_name"_s, names[i]},
        {u"phone"_s, u"09%1"_s.arg(31234500 + i * 7919)},
        {u"address"_s, u"دمشق - المزة"_s},
        {u"total_debt"_s, debt},
        {u"total_paid"_s, paid},
        {u"remaining_balance"_s, debt - paid},
        {u"credit_balance"_s, i == 4 ? 50000 : 0},
        {u"created_at"_s, u"2024-05-%1 10:%2:00"_s.arg(1 + i, 2, 10, QLatin1Char('0')).arg(10 + i)}});
  }
  return out;
}

// Builds thirteen cars with ids 100 to 112. Car i belongs to customer i, so "/cars/103" is owned
// by customer id 4.
QJsonArray cars() {
  const QStringList brands{u"كيا"_s, u"هيونداي"_s, u"تويوتا"_s, u"مرسيدس"_s, u"نيسان"_s};
  const QStringList models{u"ريو"_s, u"أكسنت"_s, u"كورولا"_s, u"C200"_s, u"صني"_s};
  const QJsonArray owners = customers();
  QJsonArray out;
  for (int i = 0; i < 13; ++i) {
    const QJsonObject owner = owners[i].toObject();
    // Cycles the type of is_for_sale with i % 4: true, the string "1", then 0 for the remaining
    // two cases. The screens are therefore drawn with mixed JSON types in that field.
    const QJsonValue sale = i % 4 == 0 ? QJsonValue(true) : (i % 4 == 1 ? QJsonValue(u"1"_s) : QJsonValue(0));
    out.append(QJsonObject{{u"id"_s, 100 + i},
                           {u"customer_id"_s, owner[u"id"_s]},
                           {u"customer_name"_s, owner[u"full_name"_s]},
                           {u"customer_phone"_s, owner[u"phone"_s]},
                           {u"plate_number"_s, u"%1-%2 دمشق"_s.arg(100 + i * 3).arg(4000 + i * 211)},
                           {u"brand"_s, brands[i % 5]},
                           {u"model"_s, models[i % 5]},
                           {u"manufacture_year"_s, 2008 + i},
                           {u"color"_s, i % 2 ? u"أبيض"_s : u"رمادي"_s},
                           {u"chassis_number"_s, u"KNADN512%1"_s.arg(734500 + i)},
                           {u"is_for_sale"_s, sale},
                           {u"remaining_balance"_s, (i % 3) * 75000},
                           {u"created_at"_s, u"2024-06-%1 09:30:00"_s.arg(1 + i, 2, 10, QLatin1Char('0'))}});
  }
  return out;
}

// Takes the part of the target after "/index.php", which is 10 characters. Whole lists are
// answered for "/customers" and "/cars". "/customers/<id>" and "/cars/<id>" are looked up in a
// freshly built array. Anything else gets a 404 failure envelope.
ScriptedReply serve(const RecordedRequest& r) {
  const QByteArray path = r.target.mid(r.target.indexOf("/index.php") + 10);
  if (path == "/customers") return ScriptedReply::json(200, envelope(customers()));
  if (path == "/cars") return ScriptedReply::json(200, envelope(cars()));
  const auto one = [&](const QJsonArray& list, const QByteArray& id) {
    for (const QJsonValue& v : list) {
      // Compares the id as decimal text, so a suffix that is not a number matches no record and
      // falls through to the 404.
      if (QByteArray::number(v[u"id"_s].toInt()) == id) return ScriptedReply::json(200, envelope(v));
    }
    return ScriptedReply::json(404, R"({"success":false,"message":"غير موجود","data":null})");
  };
  // 11 and 6 are the lengths of "/customers/" and "/cars/".
  if (path.startsWith("/customers/")) return one(customers(), path.mid(11));
  if (path.startsWith("/cars/")) return one(cars(), path.mid(6));
  return ScriptedReply::json(404, R"({"success":false,"message":"غير موجود","data":null})");
}

}  // namespace

// The table of shots.
QList<ListShotEntry> listShotEntries() {
  // Each factory returns a new screen. renderListShot takes ownership of it in a unique_ptr.
  const auto customersList = [](const ScreenContext& c) -> QWidget* { return new CustomersScreen(c); };
  const auto carsList = [](const ScreenContext& c) -> QWidget* { return new CarsScreen(c); };
  const auto customerForm = [](const ScreenContext& c) -> QWidget* { return new CustomerFormScreen(c); };
  const auto carForm = [](const ScreenContext& c) -> QWidget* { return new CarFormScreen(c); };
  const auto carDetails = [](const ScreenContext& c) -> QWidget* { return new CarDetailsScreen(c); };
  const QString manager = u"مدير"_s;
  QList<ListShotEntry> out;
  // Each theme adds nine entries. With the four light-only entries after the loop, the table holds
  // 22 shots.
  for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
    const QString m = mode == ThemeMode::Dark ? u"dark"_s : u"light"_s;
    out.append(
        {u"customers-table-1280-"_s + m, {1280, 720}, mode, manager, u"/customers"_s, customersList, true});
    out.append({u"customers-table-900-"_s + m, {900, 700}, mode, manager, u"/customers"_s, customersList});
    out.append(
        {u"customers-cards-480-"_s + m, {480, 800}, mode, manager, u"/customers"_s, customersList, true});
    out.append({u"cars-table-1280-"_s + m, {1280, 720}, mode, manager, u"/cars"_s, carsList, true});
    out.append({u"cars-table-900-"_s + m, {900, 700}, mode, manager, u"/cars"_s, carsList});
    out.append({u"cars-cards-480-"_s + m, {480, 800}, mode, manager, u"/cars"_s, carsList, true});
    out.append({u"customer-form-edit-1280-"_s + m,
                {1280, 720},
                mode,
                manager,
                u"/customers/edit/2"_s,
                customerForm});
    out.append({u"car-form-add-900-"_s + m, {900, 700}, mode, manager, u"/cars/add"_s, carForm});
    out.append({u"car-details-1280-"_s + m, {1280, 720}, mode, manager, u"/cars/103"_s, carDetails});
  }
  out.append({u"customer-form-add-480-light"_s,
              {480, 800},
              ThemeMode::Light,
              manager,
              u"/customers/add"_s,
              customerForm});
  out.append(
      {u"car-form-edit-1280-light"_s, {1280, 720}, ThemeMode::Light, manager, u"/cars/edit/104"_s, carForm});
  out.append({u"car-details-480-light"_s, {480, 800}, ThemeMode::Light, manager, u"/cars/103"_s, carDetails});
  // Same cars list, but signed in with the technician job, so that job's reduced view gets its own
  // shot.
  out.append(
      {u"cars-technician-1280-light"_s, {1280, 720}, ThemeMode::Light, u"فني"_s, u"/cars"_s, carsList});
  return out;
}

// Renders one entry into `dir` (`name`.png, and `name`-full.png for full pages); false when saving failed.
bool renderListShot(const ListShotEntry& entry, const QString& dir) {
  // The theme is set up first, before the server, fixture or page exist.
  prepareUi(entry.mode);
  // Each entry gets a fresh server and fixture. If the server fails to start, the function returns
  // false before any page is built.
  ScriptedServer server;
  if (!server.start()) return false;
  server.setHandler(serve);
  PageFixture fixture;
  fixture.start(server.baseUrl());
  fixture.signInAs(entry.job, u"مركز النور لصيانة السيارات"_s);
  // The last path segment becomes the id only when it starts with a digit. "/cars/103" gives
  // "103". "/cars/add" and "/customers" give an empty id.
  const QString id = entry.location.section(u'/', -1);
  const bool hasId = !id.isEmpty() && (id.front().isDigit());
  std::unique_ptr<QWidget> page(entry.build(fixture.context(entry.location, hasId ? id : QString())));
  // show() then lays out and polishes the page without opening a window, and grab() still paints
  // it.
  page->setAttribute(Qt::WA_DontShowOnScreen);
  page->resize(entry.size);
  page->show();
  spinFor(std::chrono::milliseconds(400));  // loads, a refill and the deferred layouts
  bool ok = page->grab().save(QDir(dir).filePath(entry.name + u".png"_s));
  // Only logs the column widths, when KIVO_DEBUG_WIDTHS is set and the page has a table. It never
  // changes the result.
  if (auto* t = page->findChild<ListTableView*>(); t && qEnvironmentVariableIsSet("KIVO_DEBUG_WIDTHS")) {
    QStringList w;
    for (int c = 0; c < t->model()->columnCount(); ++c) w << QString::number(t->columnWidth(c));
    qWarning() << entry.name << t->width() << t->viewport()->width() << w;
  }
  // Grabs the scroll area's content widget at its full height. The save comes before `&& ok`, so
  // it always runs, and a failure of either file makes the result false.
  if (entry.fullPage) {
    if (auto* scroll = page->findChild<QScrollArea*>()) {
      QWidget* content = scroll->widget();
      ok = content->grab().save(QDir(dir).filePath(entry.name + u"-full.png"_s)) && ok;
    }
  }
  // The page is destroyed, then objects it queued with deleteLater are flushed, all before the
  // fixture and server leave scope.
  page.reset();
  flushDeferredDeletes();
  return ok;
}

// Exports the list of `location` as PDF into `dir` and turns its pages into PNG files with pdftoppm.
bool renderListPdf(const QString& location, const QString& stem, const QString& dir) {
  // Always renders in light theme, as the manager, at 1280 × 720.
  prepareUi(ThemeMode::Light);
  ScriptedServer server;
  if (!server.start()) return false;
  server.setHandler(serve);
  PageFixture fixture;
  fixture.start(server.baseUrl());
  fixture.signInAs(u"مدير"_s, u"مركز النور لصيانة السيارات"_s);
  // The cast gives both branches of the conditional one type. Any location other than "/cars" gets
  // the customers screen.
  std::unique_ptr<EntityListPage> page(
      location == u"/cars"_s ? static_cast<EntityListPage*>(new CarsScreen(fixture.context(location)))
                             : new CustomersScreen(fixture.context(location)));
  page->setAttribute(Qt::WA_DontShowOnScreen);
  page->resize(1280, 720);
  page->show();
  // Returns false if the list never becomes the shown state within spinUntil's wait.
  if (!spinUntil([&] { return page->shown() == EntityListPage::Shown::list; })) return false;
  // The PDF is not written to disk by the page. Its bytes are captured by the fixture's recording
  // platform, and the last captured print is the one written here.
  if (!test::await(page->exportPdf()) || fixture.platform.printed.isEmpty()) return false;
  QFile file(QDir(dir).filePath(stem + u".pdf"_s));
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(fixture.platform.printed.last().bytes);
  file.close();
  // Without pdftoppm, writing the PDF alone counts as success. With it, the pages are rendered at
  // 70 dpi under `stem`, and success needs exit status 0.
  if (QStandardPaths::findExecutable(u"pdftoppm"_s).isEmpty()) return true;
  return QProcess::execute(u"pdftoppm"_s,
                           {u"-png"_s, u"-r"_s, u"70"_s, file.fileName(), QDir(dir).filePath(stem)}) == 0;
}

namespace {

// Each entry is its own EXPECT, so one failed shot does not stop the rest. The entry name is
// streamed to say which one failed.
TEST(ListGallery, RendersTheCustomersAndCarsScreens) {
  const QString dir = shotsDir();
  QDir().mkpath(dir);
  for (const ListShotEntry& entry : listShotEntries()) {
    EXPECT_TRUE(renderListShot(entry, dir)) << entry.name.toStdString();
  }
  EXPECT_TRUE(renderListPdf(u"/customers"_s, u"customers-pdf"_s, dir));
  EXPECT_TRUE(renderListPdf(u"/cars"_s, u"cars-pdf"_s, dir));
}

}  // namespace
}  // namespace kivo::test
