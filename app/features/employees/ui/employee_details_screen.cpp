/*
 * Builds one employee's file screen and its two sections. A StaffFollower reads the employee
 * detail provider, and render fills the header, the basic-data card and the order statistics from
 * its data. Two segment buttons switch a stacked widget between the work section, built at once
 * from the route id, and the payments section, built only on its first showing from the loaded
 * record. Each section follows its own provider through its own StaffFollower and re-renders on
 * changed. Dialogs are started by coroutines that hold a QPointer to their owner and emit
 * dialogOpened. Refresh reloads the employee and the visible section together.
 */
#include "features/employees/ui/employee_details_screen.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

#include "core/auth/auth_watch.h"
#include "core/components/app_glyph.h"
#include "core/components/async_state_view.h"
#include "core/components/page_header.h"
#include "core/components/page_kit.h"
#include "core/components/page_look.h"
#include "core/components/page_parts.h"
#include "core/components/refresh_button.h"
#include "core/components/snack_message.h"
#include "core/components/stat_cards.h"
#include "core/components/status_badges.h"
#include "core/router/app_routes.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_formatters.h"
#include "features/employees/staff_rules.h"
#include "features/employees/ui/employee_actions.h"
#include "features/employees/ui/employee_editor.h"
#include "features/employees/ui/payment_dialogs.h"
#include "features/employees/ui/payment_editor.h"
#include "features/employees/ui/staff_kit.h"

namespace kivo {

namespace {

// The key is a Latin-1 literal turned into a QString, and its value is read as text through
// RawValue.
QString textOf(const Record& record, const char* key) {
  return RawValue(record.value(QString::fromLatin1(key))).text();
}

// A text cell: "-" when empty.
QString cellText(const QJsonValue& value) {
  // The text is trimmed before the empty check, so a value of only spaces also shows "-".
  const QString text = RawValue(value).text().trimmed();
  return text.isEmpty() ? QStringLiteral("-") : text;
}

QLabel* captionLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

// A caption above its control, as one item of a StaffFormLayout.
QWidget* labelled(const QString& caption, QWidget* input, QWidget* parent) {
  // The input is reparented into the new item. The caption becomes its buddy label, and the input
  // takes the caption as its accessible name.
  auto* item = new QWidget(parent);
  auto* column = new QVBoxLayout(item);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* label = new QLabel(caption, item);
  setTextStyle(label, TextStyle::LabelLarge, true);
  label->setBuddy(input);
  column->addWidget(label);
  input->setParent(item);
  input->setAccessibleName(caption);
  column->addWidget(input);
  return item;
}

// A StaffFormLayout over `items`, in a widget of its own.
QWidget* formOf(const QList<QWidget*>& items, QWidget* parent) {
  // The layout is owned by the host widget, and each item is added in list order.
  auto* host = new QWidget(parent);
  auto* form = new StaffFormLayout(host);
  for (QWidget* item : items) form->addWidget(item);
  return host;
}

// "title: value" of every card.
QStringList statsTexts(const StaffStats* stats) {
  // One "title: value" text per card, in the stats' card order.
  QStringList out;
  for (const AppSummaryCard* card : stats->cards())
    out.append(card->title() + QStringLiteral(": ") + card->value());
  return out;
}

// The seven order statuses, whose values are their texts.
const QStringList& orderStatuses() {
  // A static list built once. The combo uses each text as both its caption and its data, so the
  // status filter sends the text itself.
  static const QStringList statuses{QStringLiteral(u"قيد الانتظار"),  QStringLiteral(u"قيد الفحص"),
                                    QStringLiteral(u"قيد الصيانة"),   QStringLiteral(u"بانتظار قطعة"),
                                    QStringLiteral(u"جاهزة للتسليم"), QStringLiteral(u"تم التسليم"),
                                    QStringLiteral(u"ملغاة")};
  return statuses;
}

// Waits for `follower`'s read (joining one that runs) and throws when it failed.
QCoro::Task<void> reloadOrThrow(QPointer<StaffFollower> follower) {
  // A null follower returns normally without reading. When reload reports false, the failure
  // becomes a runtime_error, so any awaiting retry or refresh sees the read as failed.
  if (!follower) co_return;
  const bool ok = co_await follower->reload();
  if (!ok) throw std::runtime_error("staff read failed");
}

}  // namespace

// ---- work

EmployeeWorkSection::EmployeeWorkSection(const ScreenContext& context, QString employeeId, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName(QStringLiteral("employee-work"));
  // The id is stored before the first setQuery, so the first follow already targets this employee.
  query_.id = std::move(employeeId);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  auto* filters = new AppCard(this);
  auto* filtersColumn = new QVBoxLayout(filters);
  filtersColumn->setContentsMargins(18, 16, 18, 16);
  search_ = new QLineEdit(filters);
  search_->setObjectName(QStringLiteral("work-search"));
  search_->setPlaceholderText(QStringLiteral(u"ابحث بالطلب أو العميل أو السيارة"));
  search_->setAccessibleName(search_->placeholderText());
  search_->setClearButtonEnabled(true);
  status_ = new QComboBox(filters);
  status_->setObjectName(QStringLiteral("work-status"));
  status_->setAccessibleName(QStringLiteral(u"حالة الطلب"));
  status_->addItem(QStringLiteral(u"كل الحالات"), QString());
  for (const QString& s : orderStatuses()) status_->addItem(s, s);
  filtersColumn->addWidget(formOf({labelled(QStringLiteral(u"بحث"), search_, filters),
                                   labelled(QStringLiteral(u"حالة الطلب"), status_, filters)},
                                  filters));
  column->addWidget(filters);

  // Each keystroke restarts the single-shot timer, so the search is applied only after
  // kSearchDelayMs without typing.
  searchTimer_ = new QTimer(this);
  searchTimer_->setSingleShot(true);
  searchTimer_->setInterval(kSearchDelayMs);
  connect(search_, &QLineEdit::textChanged, searchTimer_, qOverload<>(&QTimer::start));
  connect(searchTimer_, &QTimer::timeout, this, [this] {
    // A new search goes back to page 1, so a page number from the earlier result count is not
    // requested again.
    EmployeeWorkQuery next = query_;
    next.search = search_->text().trimmed();
    next.page = 1;
    setQuery(next);
  });
  // A status choice applies at once, without the delay, and also goes back to page 1.
  connect(status_, &QComboBox::currentIndexChanged, this, [this] {
    EmployeeWorkQuery next = query_;
    next.status = status_->currentData().toString();
    next.page = 1;
    setQuery(next);
  });

  state_ = new AsyncStateView(this);
  // Retry returns the reload task, so the view can wait for it and see a failure.
  state_->setRetry([this] { return reload(); });
  table_ =
      new StaffTable({QStringLiteral(u"الطلب"), QStringLiteral(u"العميل"), QStringLiteral(u"السيارة"),
                      QStringLiteral(u"التاريخ"), QStringLiteral(u"نوع الصيانة"), QStringLiteral(u"الحالة")},
                     state_);
  state_->addContent(table_);
  column->addWidget(state_);
  pager_ = new StaffPager(this);
  // Paging keeps the current search and status and changes only the page.
  connect(pager_, &StaffPager::pageRequested, this, [this](int page) {
    EmployeeWorkQuery next = query_;
    next.page = page;
    setQuery(next);
  });
  column->addWidget(pager_);
  // Room the page has beyond the section's own height stays below it, never inside the table's card.
  column->addStretch(1);

  // The follower is created after every widget that render touches, and setQuery then starts the
  // first read; running setQuery earlier would use a null follower_.
  follower_ = new StaffFollower(this);
  connect(follower_, &StaffFollower::changed, this, &EmployeeWorkSection::render);
  setQuery(query_);
}

void EmployeeWorkSection::setQuery(const EmployeeWorkQuery& query) {
  query_ = query;
  // Without a container nothing is followed, but render still runs over whatever the follower
  // holds.
  if (context_.container) follower_->follow(context_.container, employeeWorkProvider(query_));
  render();
}

QCoro::Task<void> EmployeeWorkSection::reload() {
  // A QPointer so the coroutine does not touch a follower destroyed during the await.
  const QPointer<StaffFollower> follower(follower_);
  co_await reloadOrThrow(follower);
}

void EmployeeWorkSection::render() {
  // Data wins over an error: a failed re-read while data is held keeps showing that data. The
  // error view appears only when there is no data at all.
  const std::optional<QJsonValue> data = follower_->data();
  const std::optional<QString> error = follower_->error();
  if (!data && error) {
    state_->showError(*error);
  } else if (!data) {
    state_->showLoading();
  } else {
    const Record map = staffMap(*data);
    const QList<Record> items = staffRows(map.value(QStringLiteral("items")));
    // The order buttons are rebuilt with each set of rows, so the old list is dropped first.
    orderButtons_.clear();
    if (items.isEmpty()) {
      state_->showEmpty(QStringLiteral(u"لا توجد أعمال مطابقة"),
                        QStringLiteral(u"ستظهر هنا طلبات الصيانة التي أُسندت لهذا الموظف."));
    } else {
      QList<QList<QWidget*>> rows;
      for (const Record& item : items) {
        const QString id = textOf(item, "id");
        const QString code = textOf(item, "maintenance_code").trimmed();
        // The maintenance code is shown when set, else "#" and the id, for example "#42".
        auto* order = new QPushButton(code.isEmpty() ? QStringLiteral("#") + id : code);
        setButtonKind(order, ButtonKind::Text);
        order->setObjectName(QStringLiteral("work-order"));
        const QString target = AppRoutes::maintenanceOrderDetailsPath(id);
        // The route is captured by value, so the button keeps its own target after the loop moves
        // on.
        connect(order, &QPushButton::clicked, this, [this, target] { navigate(context_, target); });
        orderButtons_.append(order);
        // Work rows are short: two lines a cell.
        const auto cell = [this](const QString& text) { return StaffTable::textCell(text, this, 2); };
        rows.append({order, cell(cellText(item.value(QStringLiteral("customer_name")))),
                     cell(cellText(item.value(QStringLiteral("plate_number")))),
                     cell(AppFormatters::date(item.value(QStringLiteral("receive_date")))),
                     cell(cellText(item.value(QStringLiteral("maintenance_type")))),
                     new AppStatusBadge(textOf(item, "status"))});
      }
      table_->setRows(rows);
      state_->showContent();
    }
    // The pager is updated for empty results as well; a missing or non-integer total counts as 0.
    pager_->setPage(query_.page, staffInt(map.value(QStringLiteral("total"))));
  }
}

// ---- payments

EmployeePaymentsSection::EmployeePaymentsSection(const ScreenContext& context, Record employee,
                                                 QWidget* parent)
    : QWidget(parent), context_(context), employee_(std::move(employee)) {
  // The payments section keeps two filters: the form's edited texts and applied_, the only one
  // sent in queries.
  setObjectName(QStringLiteral("employee-payments"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  auto* filters = new AppCard(this);
  auto* filtersColumn = new QVBoxLayout(filters);
  filtersColumn->setContentsMargins(18, 16, 18, 16);
  filtersColumn->setSpacing(12);
  // Both date fields are created with the same caption-free flags; each checks its own text in
  // validate.
  from_ = new StaffDateField(QStringLiteral(u"الدفع من تاريخ"), false, true, filters);
  from_->setObjectName(QStringLiteral("filter-from"));
  to_ = new StaffDateField(QStringLiteral(u"إلى تاريخ"), false, true, filters);
  to_->setObjectName(QStringLiteral("filter-to"));
  type_ = new QComboBox(filters);
  type_->setObjectName(QStringLiteral("filter-type"));
  type_->addItem(QStringLiteral(u"كل الأنواع"), QString());
  for (const FieldChoice& c : paymentTypeChoices()) type_->addItem(c.caption, c.value);
  month_ = new QComboBox(filters);
  month_->setObjectName(QStringLiteral("filter-month"));
  month_->addItem(QStringLiteral(u"الكل"), QString());
  // The months are offered 1 to 12, each with its number as text for data, for example "3".
  for (int m = 1; m <= 12; ++m) month_->addItem(QString::number(m), QString::number(m));
  year_ = new QLineEdit(filters);
  year_->setObjectName(QStringLiteral("filter-year"));
  year_->setInputMethodHints(Qt::ImhDigitsOnly);
  year_->setMaxLength(8);
  QWidget* yearBlock = labelled(QStringLiteral(u"السنة"), year_, filters);
  // Hidden until an apply finds a year problem.
  yearError_ = new QLabel(yearBlock);
  yearError_->setObjectName(QStringLiteral("filter-year-error"));
  setTone(yearError_, TextTone::Error);
  setTextStyle(yearError_, TextStyle::BodySmall);
  yearError_->hide();
  yearBlock->layout()->addWidget(yearError_);
  filtersColumn->addWidget(formOf({from_, to_, labelled(QStringLiteral(u"نوع الدفعة"), type_, filters),
                                   labelled(QStringLiteral(u"الشهر"), month_, filters), yearBlock},
                                  filters));
  // activated fires only on a user's choice, so filling the year here never happens when the month
  // is set by code.
  connect(month_, &QComboBox::activated, this, [this] {
    // A month without a year means this year on the workshop's clock.
    year_->setText(PayrollRules::yearAfterMonthChosen(year_->text(), month_->currentData().toString(),
                                                      AppFormatters::syriaNow().date().year()));
  });
  connect(year_, &QLineEdit::textChanged, this, [this] {
    // The year is re-checked on typing only while an error is showing: no error appears before the
    // first apply, and a showing error clears as soon as it is fixed.
    if (yearError_->isVisible()) {
      const std::optional<QString> e =
          PayrollRules::yearError(year_->text(), month_->currentData().toString());
      yearError_->setText(e.value_or(QString()));
      yearError_->setVisible(e.has_value());
    }
  });

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  apply_ = new QPushButton(QStringLiteral(u"تطبيق الفلاتر"), filters);
  apply_->setObjectName(QStringLiteral("apply-filters"));
  setButtonKind(apply_, ButtonKind::Filled);
  apply_->setIcon(lookIcon(filters, AppGlyphKind::filter, AppGlyph::Tone::OnPrimary));
  connect(apply_, &QPushButton::clicked, this, &EmployeePaymentsSection::applyFilters);
  buttons->addWidget(apply_);
  RefreshButton::Options refresh;
  // The refresh button awaits the same reload as retry.
  refresh_ = new RefreshButton([this] { return reload(); }, refresh, filters);
  refresh_->setObjectName(QStringLiteral("refresh-payments"));
  buttons->addWidget(refresh_);
  buttons->addStretch(1);
  filtersColumn->addLayout(buttons);
  column->addWidget(filters);

  // Totals live in their own host so renderTotals can clear and rebuild them without touching the
  // table.
  totalsHost_ = new QWidget(this);
  totals_ = new QVBoxLayout(totalsHost_);
  totals_->setContentsMargins(0, 0, 0, 0);
  totals_->setSpacing(10);
  column->addWidget(totalsHost_);

  state_ = new AsyncStateView(this);
  state_->setRetry([this] { return reload(); });
  table_ =
      new StaffTable({QStringLiteral(u"تاريخ الدفع"), QStringLiteral(u"المبلغ"), QStringLiteral(u"النوع"),
                      QStringLiteral(u"الفترة"), QStringLiteral(u"سجّلها"), QStringLiteral(u"ملاحظات"),
                      QStringLiteral(u"الحالة"), QStringLiteral(u"الإجراءات")},
                     state_);
  state_->addContent(table_);
  column->addWidget(state_);
  pager_ = new StaffPager(this);
  // The page changes while applied_ stays as it is, so paging never picks up unapplied form edits.
  connect(pager_, &StaffPager::pageRequested, this, [this](int page) {
    page_ = page;
    follow();
  });
  column->addWidget(pager_);
  // Room the page has beyond the section's own height stays below it, never inside the table's card.
  column->addStretch(1);

  follower_ = new StaffFollower(this);
  connect(follower_, &StaffFollower::changed, this, &EmployeePaymentsSection::render);
  // A change of sign-in state re-renders the rows, so the manager-only actions appear or
  // disappear.
  auth_ = new AuthWatch(
      context_.container, [this] { render(); }, this);
  // The first read, with an empty filter and page_ as initialised.
  follow();
}

void EmployeePaymentsSection::setEmployee(const Record& employee) {
  // Only stored: queryOf reads the id at the next follow, so the current read is not restarted.
  employee_ = employee;
}

EmployeePaymentsQuery EmployeePaymentsSection::queryOf() const {
  // Built from applied_ and page_, never from the form widgets.
  EmployeePaymentsQuery q;
  q.id = textOf(employee_, "id");
  q.from = applied_.from;
  q.to = applied_.to;
  q.type = applied_.type;
  q.month = applied_.month;
  q.year = applied_.year;
  q.page = page_;
  return q;
}

void EmployeePaymentsSection::follow() {
  if (context_.container) follower_->follow(context_.container, employeePaymentsProvider(queryOf()));
  render();
}

void EmployeePaymentsSection::applyFilters() {
  const PayrollRules::PaymentFilter edited{from_->text(), to_->text(), type_->currentData().toString(),
                                           month_->currentData().toString(), year_->text()};
  // The year error is shown or cleared first. Both date fields are then validated separately, so
  // each shows its own error even when the other also fails.
  const std::optional<QString> yearError = PayrollRules::yearError(edited.year, edited.month);
  yearError_->setText(yearError.value_or(QString()));
  yearError_->setVisible(yearError.has_value());
  const bool fromOk = from_->validate();
  const bool toOk = to_->validate();
  if (yearError || !fromOk || !toOk) return;
  // The date range is checked only after each date passed on its own, and a bad range is reported
  // as a snack message, not under a field.
  if (const std::optional<QString> range = PayrollRules::rangeError(edited)) {
    showSnackMessage(this, *range);
    return;
  }
  // An accepted filter starts again at page 1.
  applied_ = PayrollRules::applied(edited);
  page_ = 1;
  follow();
}

QCoro::Task<void> EmployeePaymentsSection::reload() {
  // A QPointer so the coroutine does not touch a follower destroyed during the await.
  const QPointer<StaffFollower> follower(follower_);
  co_await reloadOrThrow(follower);
}

bool EmployeePaymentsSection::isManager() const {
  return auth_ && auth_->state().isWorkshopManager();
}

void EmployeePaymentsSection::renderTotals(const QJsonValue& totals) {
  // The old groups are cleared first: their widgets are freed later through deleteLater, and each
  // layout item is deleted now.
  while (QLayoutItem* item = totals_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // One group per currency, in the service's order: amounts of two currencies are never added.
  for (const Record& entry : staffRows(totals)) {
    // The currency code is trimmed and lowercased. "usd" gets the dollar heading, and any other
    // code gets the Syrian pound heading.
    const QString currency = textOf(entry, "currency").trimmed().toLower();
    auto* heading = new QLabel(
        QStringLiteral(u"الدفعات الفعالة حسب الفلاتر — ") +
            (currency == QStringLiteral("usd") ? QStringLiteral(u"دولار") : QStringLiteral(u"ليرة سورية")),
        totalsHost_);
    heading->setObjectName(QStringLiteral("totals-heading"));
    setTextStyle(heading, TextStyle::TitleSmall, true);
    heading->setWordWrap(true);
    totals_->addWidget(heading);
    // Each amount is formatted in its group's currency, for example the "total" key under the
    // "usd" heading.
    auto money = [&entry, &currency](const char* key) {
      return staffMoney(entry.value(QString::fromLatin1(key)), currency);
    };
    auto* stats = new StaffStats(totalsHost_);
    stats->setStats({{QStringLiteral(u"إجمالي الدفعات"), money("total")},
                     {QStringLiteral(u"الرواتب المدفوعة"), money("salary")},
                     {QStringLiteral(u"السلف المسجلة"), money("advance")},
                     {QStringLiteral(u"المكافآت"), money("bonus")}});
    totals_->addWidget(stats);
  }
  // The host is hidden when no group was built, for example when the reply has no
  // totals_by_currency list.
  setShown(totalsHost_, totals_->count() > 0);
}

void EmployeePaymentsSection::render() {
  const std::optional<QJsonValue> data = follower_->data();
  const std::optional<QString> error = follower_->error();
  if (!data && error) {
    // Totals are cleared when the read failed with no data, so no totals from an earlier filter
    // remain beside the error.
    renderTotals({});
    state_->showError(*error);
    return;
  }
  // While loading, the previous totals stay as they were; only the table area shows loading.
  if (!data) {
    state_->showLoading();
    return;
  }
  const Record map = staffMap(*data);
  renderTotals(map.value(QStringLiteral("totals_by_currency")));
  // The rows are kept so that actions_ stays index-aligned with them.
  rows_ = staffRows(map.value(QStringLiteral("items")));
  actions_.clear();
  if (rows_.isEmpty()) {
    state_->showEmpty(QStringLiteral(u"لا توجد دفعات مطابقة"),
                      QStringLiteral(u"يمكن تسجيل راتب أو سلفة أو مكافأة دون اشتراط راتب أساسي."),
                      [this]() -> QWidget* {
                        auto* add = new QPushButton(QStringLiteral(u"تسجيل دفعة"));
                        add->setObjectName(QStringLiteral("empty-add-payment"));
                        setButtonKind(add, ButtonKind::Filled);
                        connect(add, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
                        return add;
                      });
  } else {
    // The role is read once per render; AuthWatch calls render again when it changes.
    const bool manager = isManager();
    QList<QList<QWidget*>> rows;
    for (const Record& payment : rows_) {
      const QString currency = textOf(payment, "currency");
      auto* amount =
          StaffTable::textCell(staffMoney(payment.value(QStringLiteral("amount")), currency), this);
      amount->setStyleSheet(QStringLiteral("font-weight: 600;"));
      QString period = periodTypeLabel(payment.value(QStringLiteral("period_type")));
      // The dates line is added only when period_start is set, and it shows period_start and
      // period_end as they are sent.
      if (!textOf(payment, "period_start").trimmed().isEmpty()) {
        // Each date isolated left to right, so its digits keep their order inside the Arabic line.
        const auto ltr = [](const QString& date) { return QChar(0x2066) + date + QChar(0x2069); };
        period += QLatin1Char('\n') + ltr(textOf(payment, "period_start")) + QStringLiteral(u" ← ") +
                  ltr(textOf(payment, "period_end"));
      }
      // Only a trimmed "cancelled" status counts as cancelled.
      const bool cancelled = textOf(payment, "status").trimmed() == QStringLiteral("cancelled");
      auto* actions = new QWidget;
      auto* actionsRow = new QHBoxLayout(actions);
      actionsRow->setContentsMargins(0, 0, 0, 0);
      actionsRow->setSpacing(4);
      QList<QPushButton*> buttons;
      auto addAction = [&](const QString& label, const QIcon& icon) {
        auto* b = new QPushButton(actions);
        b->setIcon(icon);
        b->setToolTip(label);
        b->setAccessibleName(label);
        setButtonKind(b, ButtonKind::Text);
        actionsRow->addWidget(b);
        buttons.append(b);
        return b;
      };
      // Every row gets the audit action. Correction and cancellation are added only for a manager
      // and a payment that is not cancelled, so a row holds either one or three buttons.
      QPushButton* audit = addAction(QStringLiteral(u"سجل التدقيق"), staffIcon(StaffGlyph::history));
      connect(audit, &QPushButton::clicked, this, [this, payment] { openAudit(payment); });
      if (manager && !cancelled) {
        QPushButton* correct = addAction(QStringLiteral(u"تصحيح الدفعة"),
                                         AppGlyph::icon(AppGlyphKind::edit, AppGlyph::Tone::Icon));
        connect(correct, &QPushButton::clicked, this, [this, payment] { openEditor(payment); });
        QPushButton* cancel = addAction(QStringLiteral(u"إلغاء الدفعة"),
                                        AppGlyph::icon(AppGlyphKind::close, AppGlyph::Tone::Error));
        connect(cancel, &QPushButton::clicked, this, [this, payment] { openCancel(payment); });
      }
      actionsRow->addStretch(1);
      // The buttons are appended in row order, so actions_ index i belongs to row i.
      actions_.append(buttons);
      rows.append(
          {StaffTable::textCell(AppFormatters::date(payment.value(QStringLiteral("payment_date"))), this),
           amount,
           StaffTable::textCell(paymentTypeLabel(payment.value(QStringLiteral("payment_type"))), this),
           StaffTable::textCell(period, this),
           StaffTable::textCell(cellText(payment.value(QStringLiteral("created_by_name"))), this),
           StaffTable::textCell(cellText(payment.value(QStringLiteral("notes"))), this),
           new AppStatusBadge(paymentStatusLabel(payment.value(QStringLiteral("status")))), actions});
    }
    table_->setRows(rows);
    state_->showContent();
  }
  // The pager is updated for empty results as well; a missing total counts as 0.
  pager_->setPage(page_, staffInt(map.value(QStringLiteral("total"))));
}

QList<QStringList> EmployeePaymentsSection::totalsTexts() const {
  QList<QStringList> out;
  // Each heading starts a new group, and the stats widget after it adds its card texts to that
  // group; a stats widget before any heading is skipped.
  for (int i = 0; i < totals_->count(); ++i) {
    QWidget* w = totals_->itemAt(i)->widget();
    if (auto* heading = qobject_cast<QLabel*>(w)) {
      out.append({heading->text()});
    } else if (auto* stats = qobject_cast<StaffStats*>(w); stats && !out.isEmpty()) {
      out.last().append(statsTexts(stats));
    }
  }
  return out;
}

QList<QPushButton*> EmployeePaymentsSection::rowActions(int row) const {
  // QList::value gives an empty list for a row outside the range.
  return actions_.value(row);
}

void EmployeePaymentsSection::openEditor(const std::optional<Record>& payment) {
  // The section is passed as a QPointer, so the coroutine can notice if it is destroyed while the
  // dialog is open.
  QCoro::Task<void> task = runEditor(QPointer<EmployeePaymentsSection>(this), payment);
  Q_UNUSED(task);
}

void EmployeePaymentsSection::openAudit(const Record& payment) {
  QCoro::Task<void> task = runAudit(QPointer<EmployeePaymentsSection>(this), payment);
  Q_UNUSED(task);
}

void EmployeePaymentsSection::openCancel(const Record& payment) {
  QCoro::Task<void> task = runCancel(QPointer<EmployeePaymentsSection>(this), payment);
  Q_UNUSED(task);
}

QCoro::Task<void> EmployeePaymentsSection::runEditor(QPointer<EmployeePaymentsSection> self,
                                                     std::optional<Record> payment) {
  // The container and the employee are read before the dialog opens; the employee is copied into
  // the coroutine frame.
  if (!self) co_return;
  ProviderContainer* container = self->context_.container;
  const Record employee = self->employee_;
  QWidget* parent = self;
  // The task runs up to the open dialog before it returns.
  QCoro::Task<bool> editor = showEmployeePaymentEditor(container, employee, std::move(payment), parent);
  // findChild finds the dialog only because the call above ran up to its opening.
  if (auto* dialog = self->findChild<EmployeePaymentEditor*>()) Q_EMIT self->dialogOpened(dialog);
  const bool saved = co_await editor;
  Q_UNUSED(saved);  // a save already marked the payroll stale; the section follows the fresh holder
}

QCoro::Task<void> EmployeePaymentsSection::runAudit(QPointer<EmployeePaymentsSection> self, Record payment) {
  // The payment is moved into the audit coroutine.
  if (!self) co_return;
  ProviderContainer* container = self->context_.container;
  QWidget* parent = self;
  QCoro::Task<void> audit = showPaymentAudit(container, std::move(payment), parent);
  // findChild finds the dialog only because the audit call ran up to its opening.
  if (auto* dialog = self->findChild<PaymentAuditDialog*>()) Q_EMIT self->dialogOpened(dialog);
  co_await audit;
}

QCoro::Task<void> EmployeePaymentsSection::runCancel(QPointer<EmployeePaymentsSection> self, Record payment) {
  if (!self) co_return;
  // The dialog deletes itself on close, and the QPointer reads null after that, not a dangling
  // pointer.
  QPointer<CancelEmployeePaymentDialog> dialog =
      new CancelEmployeePaymentDialog(self->context_.container, std::move(payment), self);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QCoro::Task<int> shown = showDialog(dialog);
  // Emitted after the showing has begun, so listeners receive a dialog that is already open.
  Q_EMIT self->dialogOpened(dialog);
  const int result = co_await shown;
  Q_UNUSED(result);
}

// ---- the screen

EmployeeDetailsScreen::EmployeeDetailsScreen(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  // The frame provides the content widget and the column that every later part is added to.
  setObjectName(QStringLiteral("employee-details"));
  frame_ = buildEntityPageFrame(this);
  QWidget* content = frame_.content;

  // The first call builds the header and its buttons. It must run before render or updateButtons,
  // which use edit_, pay_ and refresh_.
  setHeaderTitle(QStringLiteral(u"ملف الموظف"));

  state_ = new AsyncStateView(content);
  // The retry reloads both the employee and the visible section through reload.
  state_->setRetry([this] { return reload(); });

  // The basic data.
  QVBoxLayout* basic = nullptr;
  AppCard* card = entityTitledCard(QStringLiteral(u"المعلومات الأساسية"), state_, &basic);
  card->setObjectName(QStringLiteral("employee-basic"));
  auto* statusRow = new QHBoxLayout;
  statusRow->setSpacing(8);
  badge_ = new AppStatusBadge(QString(), card);
  statusRow->addWidget(badge_);
  statusRow->addStretch(1);
  toggle_ = new QPushButton(card);
  toggle_->setObjectName(QStringLiteral("toggle-employee"));
  setButtonKind(toggle_, ButtonKind::Outlined);
  // Each click starts a toggle coroutine; the switching_ flag inside it stops a second one from
  // running at the same time.
  connect(toggle_, &QPushButton::clicked, this, [this] {
    QCoro::Task<void> task = toggle(QPointer<EmployeeDetailsScreen>(this));
    Q_UNUSED(task);
  });
  statusRow->addWidget(toggle_);
  basic->addLayout(statusRow);
  struct Value {
    const char16_t* caption;
    AppGlyphKind glyph;
  };
  // Six rows, whose order must match the six values render writes into basicValues_ by index.
  static const Value kValues[] = {
      {u"الاختصاص", AppGlyphKind::wrench},          {u"الهاتف", AppGlyphKind::phone},
      {u"تاريخ بدء العمل", AppGlyphKind::calendar}, {u"الراتب الأساسي", AppGlyphKind::banknote},
      {u"دورية الراتب", AppGlyphKind::refresh},     {u"ملاحظات", AppGlyphKind::message}};
  QList<QWidget*> valueItems;
  for (const Value& v : kValues) {
    auto* item = new QWidget(card);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new AppGlyph(v.glyph, 20, {}, item), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* caption = captionLabel(QString::fromUtf16(v.caption), item);
    setTone(caption, TextTone::Muted);
    setTextStyle(caption, TextStyle::BodySmall);
    // Each value starts as "-" until the first render.
    QLabel* value = captionLabel(QStringLiteral("-"), item);
    setTextStyle(value, TextStyle::BodyLarge, true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    alignToStart(value);
    texts->addWidget(caption);
    texts->addWidget(value);
    row->addLayout(texts, 1);
    // Captions and values are appended in pairs, so basicTexts can join them by index.
    basicCaptions_.append(caption);
    basicValues_.append(value);
    valueItems.append(item);
  }
  basic->addWidget(formOf(valueItems, card));
  state_->addContent(card);

  stats_ = new StaffStats(state_);
  state_->addContent(stats_);

  // The segmented control.
  auto* segments = new QWidget(state_);
  segments->setObjectName(QStringLiteral("employee-sections"));
  auto* segmentsRow = new QHBoxLayout(segments);
  segmentsRow->setContentsMargins(0, 0, 0, 0);
  segmentsRow->setSpacing(0);
  // An exclusive group, so only one segment can be checked.
  tabs_ = new QButtonGroup(this);
  tabs_->setExclusive(true);
  auto segment = [&](const QString& label, AppGlyphKind glyph) {
    auto* b = new QPushButton(label, segments);
    b->setCheckable(true);
    b->setIcon(AppGlyph::icon(glyph, AppGlyph::Tone::OutlinedText));
    setButtonKind(b, ButtonKind::Outlined);
    segmentsRow->addWidget(b);
    tabs_->addButton(b);
    return b;
  };
  workTab_ = segment(QStringLiteral(u"سجل أعمال الموظف"), AppGlyphKind::wrench);
  workTab_->setObjectName(QStringLiteral("tab-work"));
  paymentsTab_ = segment(QStringLiteral(u"الرواتب والدفعات"), AppGlyphKind::payments);
  paymentsTab_->setObjectName(QStringLiteral("tab-payments"));
  segmentsRow->addStretch(1);
  // The work section is the one shown first.
  workTab_->setChecked(true);
  connect(workTab_, &QPushButton::clicked, this, [this] { showSection(Section::work); });
  connect(paymentsTab_, &QPushButton::clicked, this, [this] { showSection(Section::payments); });
  state_->addContent(segments);

  // At first the stack holds only the work section; showSection adds the payments section on
  // demand.
  sections_ = new QStackedWidget(state_);
  // The work section is keyed by the route id, so it starts reading before the employee record
  // arrives.
  work_ = new EmployeeWorkSection(context_, context_.id, sections_);
  sections_->addWidget(work_);
  state_->addContent(sections_);
  frame_.column->addWidget(state_);
  frame_.column->addStretch(1);

  follower_ = new StaffFollower(this);
  connect(follower_, &StaffFollower::changed, this, &EmployeeDetailsScreen::render);
  // A change of sign-in state updates only the buttons, not the data.
  auth_ = new AuthWatch(
      context_.container, [this] { updateButtons(); }, this);
  // Without a container nothing is followed, but render still runs over whatever the follower
  // holds.
  if (context_.container) follower_->follow(context_.container, employeeDetailProvider(context_.id));
  render();
}

void EmployeeDetailsScreen::setHeaderTitle(const QString& title) {
  // Once built, the header is only retitled, and only when the title changed.
  if (header_) {
    if (header_->title() != title) header_->setTitle(title);
    return;
  }
  // The buttons are created without a parent; the PageHeader built below receives them.
  back_ = new QPushButton(QStringLiteral(u"الموظفون"));
  back_->setObjectName(QStringLiteral("back-to-employees"));
  setButtonKind(back_, ButtonKind::Outlined);
  back_->setIcon(AppGlyph::icon(AppGlyphKind::arrowRight, AppGlyph::Tone::OutlinedText));
  connect(back_, &QPushButton::clicked, this, [this] { navigate(context_, QStringLiteral("/employees")); });
  RefreshButton::Options refresh;
  refresh.hostOnMobile = true;
  refresh_ = new RefreshButton([this] { return reload(); }, refresh);
  refresh_->setObjectName(QStringLiteral("refresh-employee"));
  edit_ = new QPushButton(QStringLiteral(u"تعديل الموظف"));
  edit_->setObjectName(QStringLiteral("edit-employee"));
  setButtonKind(edit_, ButtonKind::Outlined);
  edit_->setIcon(AppGlyph::icon(AppGlyphKind::edit, AppGlyph::Tone::OutlinedText));
  connect(edit_, &QPushButton::clicked, this, [this] {
    QCoro::Task<void> task = openEmployeeEditor(QPointer<EmployeeDetailsScreen>(this));
    Q_UNUSED(task);
  });
  pay_ = new QPushButton(QStringLiteral(u"تسجيل دفعة"));
  pay_->setObjectName(QStringLiteral("add-payment"));
  setButtonKind(pay_, ButtonKind::Filled);
  pay_->setIcon(AppGlyph::icon(AppGlyphKind::payments, AppGlyph::Tone::OnPrimary));
  connect(pay_, &QPushButton::clicked, this, &EmployeeDetailsScreen::openPaymentEditor);
  // The header is inserted at the top of the column, above the state view already added there.
  header_ = new PageHeader({title,
                            QStringLiteral(u"المعلومات الأساسية، سجل الأعمال، والرواتب والدفعات."),
                            {back_, refresh_, edit_, pay_},
                            {}},
                           frame_.content);
  header_->setObjectName(QStringLiteral("employee-header"));
  // Index 0 puts the header above the state view, which was added to the column before this call.
  frame_.column->insertWidget(0, header_);
}

void EmployeeDetailsScreen::render() {
  const std::optional<QJsonValue> data = follower_->data();
  const std::optional<QString> error = follower_->error();
  // A read that failed with no data shows the error. With data held, that data keeps being shown.
  if (!data && error) {
    state_->showError(*error);
    updateButtons();
    return;
  }
  if (!data) {
    state_->showLoading();
    updateButtons();
    return;
  }
  const Record map = staffMap(*data);
  // The record is replaced on every render. A reply without an employee map leaves it empty, which
  // hides the employee-only buttons.
  employee_ = staffMap(map.value(QStringLiteral("employee")));
  if (employee_.isEmpty()) {
    setHeaderTitle(QStringLiteral(u"ملف الموظف"));
    state_->showEmpty(QStringLiteral(u"لم يتم العثور على الموظف"),
                      QStringLiteral(u"لا توجد بيانات مطابقة حالياً."));
    updateButtons();
    return;
  }
  const QString name = textOf(employee_, "name").trimmed();
  // A blank name keeps the generic title.
  setHeaderTitle(name.isEmpty() ? QStringLiteral(u"ملف الموظف") : name);
  badge_->setStatus(employeeStatusLabel(employee_.value(QStringLiteral("status"))));
  const bool inactive = isInactiveEmployee(employee_);
  toggle_->setText(inactive ? QStringLiteral(u"إعادة التفعيل") : QStringLiteral(u"إيقاف الموظف"));
  toggle_->setIcon(staffIcon(inactive ? StaffGlyph::play : StaffGlyph::pause));
  const QStringList values{
      cellText(employee_.value(QStringLiteral("specialty"))),
      cellText(employee_.value(QStringLiteral("phone"))),
      AppFormatters::date(employee_.value(QStringLiteral("start_date"))),
      employeeSalaryText(employee_, QStringLiteral(u"غير محدد")),
      salaryFrequencyLabel(employee_.value(QStringLiteral("salary_frequency"))),
      cellText(employee_.value(QStringLiteral("notes"))),
  };
  // The six values follow the kValues order, so each is written into the value label at its index.
  for (int i = 0; i < values.size(); ++i) basicValues_.at(i)->setText(values.at(i));

  const Record statistics = staffMap(map.value(QStringLiteral("statistics")));
  // A missing or null statistic shows "-", while a zero shows "0".
  auto count = [&statistics](const char* key) {
    const QJsonValue v = statistics.value(QString::fromLatin1(key));
    return v.isUndefined() || v.isNull() ? QStringLiteral("-") : RawValue(v).text();
  };
  stats_->setStats({{QStringLiteral(u"إجمالي طلبات الموظف"), count("total")},
                    {QStringLiteral(u"طلبات قيد العمل"), count("in_progress")},
                    {QStringLiteral(u"طلبات مكتملة وجاهزة"), count("completed")},
                    {QStringLiteral(u"طلبات ملغاة"), count("cancelled")}});
  // A payments section that already exists gets the fresh record for its next query; one not built
  // yet takes employee_ when it is created.
  if (payments_) payments_->setEmployee(employee_);
  state_->showContent();
  updateButtons();
}

void EmployeeDetailsScreen::updateButtons() {
  // Editing needs a loaded employee and a workshop manager. The payment button is shown whenever
  // an employee is loaded, but is enabled only for a user who can view financials and is not a
  // platform admin.
  const AuthState state = auth_->state();
  const bool loaded = !employee_.isEmpty();
  edit_->setVisible(loaded && state.isWorkshopManager());
  pay_->setVisible(loaded);
  pay_->setEnabled(state.canViewFinancials() && !state.isPlatformAdmin());
  setShown(toggle_, state.isWorkshopManager());
  // The toggle stays disabled while a switch is running; refresh is disabled while the employee
  // read is running.
  toggle_->setEnabled(!switching_);
  refresh_->setEnabled(!follower_->isLoading());
}

void EmployeeDetailsScreen::showSection(Section section) {
  section_ = section;
  workTab_->setChecked(section == Section::work);
  paymentsTab_->setChecked(section == Section::payments);
  // The payments section is built on its first showing, from the employee record held at that
  // moment, and its dialogOpened signal is forwarded.
  if (section == Section::payments && !payments_) {
    payments_ = new EmployeePaymentsSection(context_, employee_, sections_);
    connect(payments_, &EmployeePaymentsSection::dialogOpened, this, &EmployeeDetailsScreen::dialogOpened);
    sections_->addWidget(payments_);
  }
  // The cast gives both branches of the conditional the same type.
  sections_->setCurrentWidget(section == Section::work ? static_cast<QWidget*>(work_) : payments_);
}

QCoro::Task<void> EmployeeDetailsScreen::reload() {
  return reloadBoth(QPointer<EmployeeDetailsScreen>(this));
}

// Only the section on display is reloaded: payments when it exists and is current, else work.
QCoro::Task<void> EmployeeDetailsScreen::reloadBoth(QPointer<EmployeeDetailsScreen> self) {
  if (!self) co_return;
  const QPointer<StaffFollower> follower(self->follower_);
  // Both start now and run together; the refresh ends when both have.
  QCoro::Task<void> employee = reloadOrThrow(follower);
  QCoro::Task<void> section = self->section_ == Section::payments && self->payments_
                                  ? self->payments_->reload()
                                  : self->work_->reload();
  // Each task is awaited in its own try, so a failed employee read does not skip waiting for the
  // section. The refresh throws once after both have finished if either failed.
  bool failed = false;
  try {
    co_await employee;
  } catch (...) {
    failed = true;
  }
  try {
    co_await section;
  } catch (...) {
    failed = true;
  }
  if (failed) throw std::runtime_error("employee reload failed");
}

QCoro::Task<void> EmployeeDetailsScreen::toggle(QPointer<EmployeeDetailsScreen> self) {
  // Returns at once while a switch is running or when no employee is loaded.
  if (!self || self->switching_ || self->employee_.isEmpty()) co_return;
  self->switching_ = true;
  self->updateButtons();
  ProviderContainer* container = self->context_.container;
  // The record is copied, so a render during the await does not change what is switched.
  const Record employee = self->employee_;
  QWidget* parent = self;
  const bool done = co_await toggleEmployee(container, parent, employee);
  Q_UNUSED(done);
  // The screen may have been destroyed while the dialog or the request was pending.
  if (!self) co_return;
  self->switching_ = false;
  self->updateButtons();
}

QCoro::Task<void> EmployeeDetailsScreen::openEmployeeEditor(QPointer<EmployeeDetailsScreen> self) {
  if (!self || self->employee_.isEmpty()) co_return;
  ProviderContainer* container = self->context_.container;
  // A record is passed, so the editor opens in editing mode.
  const std::optional<StaffRecord> employee = self->employee_;
  QWidget* parent = self;
  const bool saved = co_await showEmployeeEditor(container, parent, employee);
  Q_UNUSED(saved);
}

void EmployeeDetailsScreen::openPaymentEditor() {
  QCoro::Task<void> task = runPaymentEditor(QPointer<EmployeeDetailsScreen>(this));
  Q_UNUSED(task);
}

QCoro::Task<void> EmployeeDetailsScreen::runPaymentEditor(QPointer<EmployeeDetailsScreen> self) {
  // Only a loaded employee can be paid; the empty optional asks the editor for a new payment.
  if (!self || self->employee_.isEmpty()) co_return;
  ProviderContainer* container = self->context_.container;
  const Record employee = self->employee_;
  const std::optional<Record> none;
  QWidget* parent = self;
  QCoro::Task<bool> editor = showEmployeePaymentEditor(container, employee, none, parent);
  // findChild finds the editor only because the call above ran up to its opening.
  if (auto* dialog = self->findChild<EmployeePaymentEditor*>()) Q_EMIT self->dialogOpened(dialog);
  const bool saved = co_await editor;
  Q_UNUSED(saved);
}

QStringList EmployeeDetailsScreen::basicTexts() const {
  // One "caption: value" text for each row of the basic card.
  QStringList out;
  for (int i = 0; i < basicValues_.size(); ++i)
    out.append(basicCaptions_.at(i)->text() + QStringLiteral(": ") + basicValues_.at(i)->text());
  return out;
}

void EmployeeDetailsScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The padding is recomputed after the base class has handled the resize.
  applyEntityPagePadding(frame_, this);
}

}  // namespace kivo
