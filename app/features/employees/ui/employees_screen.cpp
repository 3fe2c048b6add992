/*
 * Shows the team list: a header with refresh and add buttons, count cards, three filters, an
 * asynchronous list and a pager. The filters and the pager write into query_, and follow() points
 * the StaffFollower at employeeListProvider(query_). Every change signal from the follower goes to
 * render(), which shows the error, loading, empty or content state. Row widgets are rebuilt only
 * when the data, the table-or-cards choice made from the width, or the manager role changes, and
 * each row's action buttons are kept in actions_ by row index. Managers also get edit and
 * status-toggle actions, which stay disabled while a toggle runs.
 */
#include "features/employees/ui/employees_screen.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "core/auth/auth_watch.h"
#include "core/components/app_glyph.h"
#include "core/components/async_state_view.h"
#include "core/components/elided_text.h"
#include "core/components/flow_layout.h"
#include "core/components/page_header.h"
#include "core/components/page_kit.h"
#include "core/components/page_parts.h"
#include "core/components/refresh_button.h"
#include "core/components/status_badges.h"
#include "core/router/app_routes.h"
#include "core/theme/app_theme.h"
#include "features/employees/ui/employee_actions.h"
#include "features/employees/ui/employee_details_screen.h"
#include "features/employees/ui/employee_editor.h"
#include "features/employees/ui/staff_kit.h"

namespace kivo {

namespace {

using namespace Qt::StringLiterals;

// Dynamic property on each card head holding that card's index into rows_, read back by
// eventFilter.
constexpr char kRowProperty[] = "kivoEmployeeRow";

// Reads one field through RawValue and trims it; the key is a UTF-16 literal such as u"name".
QString textOf(const StaffRecord& record, const char16_t* key) {
  return RawValue(record.value(QString::fromUtf16(key))).text().trimmed();
}

// A phone number reads left to right inside the Arabic line ("+963 944 ..." keeps its plus in front).
QString phoneText(const QString& phone) {
  // Wraps the number in U+2066 (left-to-right isolate) and U+2069 (pop directional isolate); an
  // empty number stays empty so no invisible marks are added.
  return phone.isEmpty() ? phone : QChar(0x2066) + phone + QChar(0x2069);
}

// Takes a QPointer so the refresh and retry closures can outlive the follower. A failed reload is
// reported by throwing out of the task rather than by a return value.
QCoro::Task<void> reloadList(QPointer<StaffFollower> list) {
  if (!list) co_return;
  StaffFollower* follower = list.data();
  const bool ok = co_await follower->reload();
  if (!ok) throw std::runtime_error("the employees could not be read");
}

// Shows an already built editor and ignores its result; showEmployeeEditor deletes the editor when
// it closes.
QCoro::Task<void> runEditor(EmployeeEditor* editor) {
  const bool saved = co_await showEmployeeEditor(editor);
  Q_UNUSED(saved);
}

// Captions a filter input: the label becomes the input's buddy, the caption is also its accessible
// name, and the input is reparented into the new box.
QWidget* labelledFilter(QWidget* owner, const QString& caption, QWidget* input) {
  auto* box = new QWidget(owner);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* label = new QLabel(caption, box);
  setTextStyle(label, TextStyle::LabelLarge, true);
  label->setBuddy(input);
  input->setAccessibleName(caption);
  column->addWidget(label);
  input->setParent(box);
  column->addWidget(input);
  return box;
}

}  // namespace

EmployeesScreen::EmployeesScreen(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  frame_ = buildEntityPageFrame(this);
  QWidget* content = frame_.content;

  RefreshButton::Options refresh;
  refresh.hostOnMobile = true;
  // The follower is parented to the screen; the refresh closure holds only a QPointer to the
  // follower, not to the screen.
  list_ = new StaffFollower(this);
  refresh_ = new RefreshButton([list = QPointer<StaffFollower>(list_)] { return reloadList(list); }, refresh);
  refresh_->setObjectName(u"refresh-employees"_s);
  add_ = new QPushButton(u"إضافة موظف"_s);
  add_->setObjectName(u"add-employee"_s);
  setButtonKind(add_, ButtonKind::Filled);
  add_->setIcon(AppGlyph::icon(AppGlyphKind::add, AppGlyph::Tone::OnPrimary));
  connect(add_, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
  header_ = new PageHeader({u"الموظفون والفنيون"_s,
                            u"سجلات الفريق واختصاصاته وأعماله والدفعات المرتبطة بالمصاريف."_s,
                            {refresh_, add_},
                            {}},
                           content);
  frame_.column->addWidget(header_);

  // Counts stay hidden until render() has data whose response map is not empty.
  stats_ = new StaffStats(content);
  stats_->setObjectName(u"employee-stats"_s);
  stats_->hide();
  frame_.column->addWidget(stats_);

  // Filters.
  auto* filters = new AppCard(content);
  filters->setObjectName(u"employee-filters"_s);
  auto* filterColumn = new QVBoxLayout(filters);
  filterColumn->setContentsMargins(18, 16, 18, 16);
  auto* filterForm = new StaffFormLayout;
  filterColumn->addLayout(filterForm);
  search_ = new QLineEdit;
  search_->setObjectName(u"employee-search"_s);
  search_->setClearButtonEnabled(true);
  filterForm->addWidget(labelledFilter(filters, u"ابحث باسم الموظف أو هاتفه"_s, search_));
  status_ = new QComboBox;
  status_->setObjectName(u"employee-status-filter"_s);
  // The first entry of each filter carries an empty value, which is what the query receives when
  // it is picked.
  status_->addItem(u"كل الحالات"_s, QString());
  for (const FieldChoice& c : employeeStatusChoices()) status_->addItem(c.caption, c.value);
  filterForm->addWidget(labelledFilter(filters, u"الحالة"_s, status_));
  specialty_ = new QComboBox;
  specialty_->setObjectName(u"employee-specialty-filter"_s);
  specialty_->addItem(u"كل الاختصاصات"_s, QString());
  // Specialties are free text: a long one must not widen the page; the chosen one reads in full as the
  // tool tip when it is cut.
  specialty_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  specialty_->setMinimumContentsLength(12);
  specialty_->setProperty(kElidesTextProperty, true);
  connect(specialty_, &QComboBox::currentTextChanged, specialty_,
          [box = specialty_](const QString& text) { box->setToolTip(text); });
  // The signal covers only later changes, so the tool tip is set once here for the starting text.
  specialty_->setToolTip(specialty_->currentText());
  filterForm->addWidget(labelledFilter(filters, u"الاختصاص"_s, specialty_));
  frame_.column->addWidget(filters);

  searchTimer_ = new QTimer(this);
  searchTimer_->setSingleShot(true);
  searchTimer_->setInterval(kSearchDelayMs);
  // Every keystroke starts the wait again; the search applies once typing pauses.
  connect(search_, &QLineEdit::textChanged, this, [this] { searchTimer_->start(); });
  // The timer fires once per pause in typing. Unchanged text, such as typing a letter and deleting
  // it, starts no request. A new search goes back to page 1 because the old page may not exist in
  // the new results.
  connect(searchTimer_, &QTimer::timeout, this, [this] {
    if (search_->text() == query_.search) return;
    query_.search = search_->text();
    query_.page = 1;
    follow();
  });
  // activated fires only on a user's choice, not on programmatic index changes such as those in
  // updateSpecialties, so those never start a request.
  connect(status_, &QComboBox::activated, this, [this] {
    query_.status = status_->currentData().toString();
    query_.page = 1;
    follow();
  });
  connect(specialty_, &QComboBox::activated, this, [this] {
    query_.specialty = specialty_->currentData().toString();
    query_.page = 1;
    follow();
  });

  // The list.
  view_ = new AsyncStateView(content, AsyncStateView::LoadingLook::view, u"جارٍ تحميل الفريق..."_s);
  view_->setObjectName(u"employee-list"_s);
  // Retry reuses the refresh path, so a failed retry throws just as a failed refresh does.
  view_->setRetry([list = QPointer<StaffFollower>(list_)] { return reloadList(list); });
  // The table and the cards share the content phase; the width decides which of the two shows.
  auto* listBody = new QWidget(view_);
  auto* bodyColumn = new QVBoxLayout(listBody);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  bodyColumn->setSpacing(0);
  table_ = new StaffTable({u"الموظف"_s, u"الهاتف"_s, u"الاختصاص"_s, u"الحالة"_s, u"الراتب الأساسي"_s,
                           u"طلبات الصيانة"_s, u"الإجراءات"_s},
                          listBody);
  table_->setObjectName(u"employee-table"_s);
  bodyColumn->addWidget(table_);
  cards_ = new QWidget(listBody);
  cards_->setObjectName(u"employee-cards"_s);
  cardsColumn_ = new QVBoxLayout(cards_);
  cardsColumn_->setContentsMargins(0, 0, 0, 0);
  cardsColumn_->setSpacing(12);
  bodyColumn->addWidget(cards_);
  view_->addContent(listBody);
  frame_.column->addWidget(view_);

  pager_ = new StaffPager(content);
  pager_->setObjectName(u"employee-pager"_s);
  pager_->hide();
  connect(pager_, &StaffPager::pageRequested, this, [this](int page) {
    // Page numbers below 1 are raised to 1 before the list is followed again.
    query_.page = std::max(1, page);
    follow();
  });
  frame_.column->addWidget(pager_);
  frame_.column->addStretch(1);

  // Every state change of the follower (loading, data or error) goes through render().
  connect(list_, &StaffFollower::changed, this, [this] { render(); });
  auth_ = new AuthWatch(
      context_.container,
      [this] {
        // The add button follows the role on every call. Rows are rebuilt only when the role
        // flips, because only then do the edit and toggle buttons appear or disappear.
        const bool manager = isManager();
        setShown(add_, manager);
        if (manager == manager_) return;
        manager_ = manager;
        rebuildRows();
        render();
      },
      this);
  // manager_ is set directly before any rows exist, so the first rows are built with the right
  // role; follow() then starts the first load.
  manager_ = isManager();
  setShown(add_, manager_);
  follow();
}

bool EmployeesScreen::isManager() const {
  return auth_ && auth_->state().isWorkshopManager();
}

void EmployeesScreen::follow() {
  // Points the follower at the provider for the current query; the immediate render shows whatever
  // state the follower has at once, such as the loading look.
  list_->follow(context_.container, employeeListProvider(query_));
  render();
}

QCoro::Task<void> EmployeesScreen::reload() {
  return reloadList(list_);
}

void EmployeesScreen::render() {
  // Refresh is off while a load runs. States are checked in order: an error wins, then missing
  // data shows loading. Only after both checks are the counts, specialties, pager and rows filled.
  refresh_->setEnabled(!list_->isLoading());
  if (const std::optional<QString> error = list_->error()) {
    setShown(stats_, false);
    setShown(pager_, false);
    view_->showError(*error);
    return;
  }
  const std::optional<QJsonValue> data = list_->data();
  if (!data) {
    setShown(stats_, false);
    setShown(pager_, false);
    view_->showLoading();
    return;
  }
  const StaffRecord list = staffMap(*data);
  const QJsonValue counts = list.value(u"counts"_s);
  stats_->setStats({{u"إجمالي الموظفين"_s, QString::number(employeeCount(counts))},
                    {u"موظفون نشطون"_s, QString::number(employeeCount(counts, u"active"_s))},
                    {u"موظفون تجريبيون"_s, QString::number(employeeCount(counts, u"probation"_s))},
                    {u"موظفون متوقفون"_s, QString::number(employeeCount(counts, u"inactive"_s))}});
  // Counts are shown only when the response map has any keys.
  setShown(stats_, !list.isEmpty());
  updateSpecialties(list.value(u"specialties"_s));
  pager_->setPage(query_.page, staffInt(list.value(u"total"_s)));
  setShown(pager_, true);
  // Rows are rebuilt only when the data differs from the last shown value, so renders caused only
  // by loading changes keep the existing row widgets.
  if (shown_ != data) {
    shown_ = data;
    rows_ = staffRows(list.value(u"items"_s));
    rebuildRows();
  }
  if (rows_.isEmpty()) {
    const QString hint = u"أضف فريق الورشة أو عدّل معايير البحث والتصفية."_s;
    std::function<QWidget*()> action;
    // The empty state's add button is offered only to managers; otherwise action stays empty and
    // no button is built.
    if (manager_) {
      action = [this]() -> QWidget* {
        auto* button = new QPushButton(u"إضافة موظف"_s);
        button->setObjectName(u"add-employee-empty"_s);
        setButtonKind(button, ButtonKind::Filled);
        connect(button, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
        return button;
      };
    }
    view_->showEmpty(u"لا يوجد موظفون مطابقون"_s, hint, action);
  } else {
    view_->showContent();
  }
}

void EmployeesScreen::updateSpecialties(const QJsonValue& specialties) {
  // The current choice is passed along with the response's list. Items after index 0, the "all"
  // entry, are compared with the new options and replaced only when they differ, with signals
  // blocked during the swap.
  const QStringList options = specialtyOptions(specialties, query_.specialty);
  QStringList current;
  for (int i = 1; i < specialty_->count(); ++i) current.append(specialty_->itemData(i).toString());
  if (current != options) {
    const QSignalBlocker block(specialty_);
    while (specialty_->count() > 1) specialty_->removeItem(1);
    for (const QString& s : options) specialty_->addItem(s, s);
  }
  const QSignalBlocker block(specialty_);
  // Reselects the query's specialty. findData gives -1 when it is not listed, which falls back to
  // index 0, the "all" entry.
  specialty_->setCurrentIndex(std::max(0, specialty_->findData(query_.specialty)));
}

QWidget* EmployeesScreen::actionsFor(const StaffRecord& employee, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  QList<QToolButton*> buttons;
  // Adds one tool button whose tip doubles as its accessible name; the click runs in the screen's
  // context.
  auto add = [&](const QIcon& icon, const QString& tip, const char* name, std::function<void()> run) {
    auto* button = new QToolButton(box);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, std::move(run));
    row->addWidget(button);
    buttons.append(button);
  };
  // The open button is always first; updateActions relies on index 0 being this button and leaves
  // it enabled.
  add(AppGlyph::icon(AppGlyphKind::eye), u"عرض الملف"_s, "employee-open",
      [this, employee] { openEmployee(employee); });
  if (manager_) {
    add(AppGlyph::icon(AppGlyphKind::edit), u"تعديل الموظف"_s, "employee-edit",
        [this, employee] { openEditor(employee); });
    // Icon and caption are fixed from the status when the row is built; they change only when the
    // rows are rebuilt.
    const bool inactive = isInactiveEmployee(employee);
    add(staffIcon(inactive ? StaffGlyph::play : StaffGlyph::pause), inactive ? u"إعادة تفعيل"_s : u"إيقاف"_s,
        "employee-toggle", [this, employee] {
          // toggle() is started and its handle dropped; nothing waits for it here.
          QCoro::Task<void> task = toggle(employee);
          Q_UNUSED(task);
        });
  }
  row->addStretch(1);
  // One list per row is appended in rows_ order, so rowActions(i) and the card head index both
  // match the i-th record.
  actions_.append(buttons);
  return box;
}

QWidget* EmployeesScreen::cardFor(const StaffRecord& employee, QWidget* parent) {
  auto* card = new AppCard(parent);
  card->setObjectName(u"employee-card"_s);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(10);

  // Name, specialty and phone: a tap opens the employee.
  auto* top = new QWidget(card);
  top->setObjectName(u"employee-card-head"_s);
  top->setCursor(Qt::PointingHandCursor);
  // actions_ has not yet received this card's buttons, so its current size equals this card's
  // index in rows_.
  top->setProperty(kRowProperty, int(actions_.size()));
  top->installEventFilter(this);
  auto* head = new QHBoxLayout(top);
  head->setContentsMargins(0, 0, 0, 0);
  head->setSpacing(12);
  auto* avatar = new QLabel(top);
  avatar->setFixedSize(44, 44);
  avatar->setAlignment(Qt::AlignCenter);
  avatar->setPixmap(AppGlyph::icon(AppGlyphKind::user, AppGlyph::Tone::Primary).pixmap(26, 26));
  avatar->setObjectName(u"employee-avatar"_s);
  head->addWidget(avatar, 0, Qt::AlignTop);
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  auto* name = new QLabel(textOf(employee, u"name"), top);
  name->setWordWrap(true);
  setTextStyle(name, TextStyle::TitleSmall, true);
  names->addWidget(name);
  const QString specialty = textOf(employee, u"specialty");
  const QString phone = textOf(employee, u"phone");
  // An empty specialty shows a placeholder; the phone is added after a middle dot only when there
  // is one.
  QString second = specialty.isEmpty() ? u"اختصاص غير محدد"_s : specialty;
  if (!phone.isEmpty()) second += u"  ·  "_s + phoneText(phone);
  auto* details = new QLabel(second, top);
  details->setWordWrap(true);
  setTone(details, TextTone::Muted);
  names->addWidget(details);
  head->addLayout(names, 1);
  column->addWidget(top);

  auto* facts = new QWidget(card);
  // The facts wrap onto further lines on narrow cards.
  auto* flow = new FlowLayout(facts, 12, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  const QString status = employeeStatusLabel(employee.value(u"status"_s));
  flow->addWidget(new AppStatusBadge(status, facts));
  flow->addWidget(
      new QLabel(QString::number(staffInt(employee.value(u"orders_count"_s))) + u" طلب صيانة"_s, facts));
  auto* salary = new QLabel(employeeSalaryText(employee, u"الراتب غير محدد"_s), facts);
  salary->setObjectName(u"employee-card-salary"_s);
  flow->addWidget(salary);
  column->addWidget(facts);
  column->addWidget(actionsFor(employee, card));
  return card;
}

void EmployeesScreen::rebuildRows() {
  // The old action buttons belong to widgets about to be replaced, so the list is emptied first.
  actions_.clear();
  if (showsTable_) {
    QList<QList<QWidget*>> cells;
    for (const StaffRecord& e : rows_) {
      // Empty names show as "-" so the link still has something to click.
      auto* name = new QPushButton(textOf(e, u"name").isEmpty() ? u"-"_s : textOf(e, u"name"), table_);
      name->setObjectName(u"employee-name-link"_s);
      setButtonKind(name, ButtonKind::Text);
      connect(name, &QPushButton::clicked, this, [this, e] { openEmployee(e); });
      const QString status = employeeStatusLabel(e.value(u"status"_s));
      // Rows without a status label get an empty widget so every row still has seven cells, one
      // per column.
      QWidget* badge = status.isEmpty() ? static_cast<QWidget*>(new QWidget(table_))
                                        : static_cast<QWidget*>(new AppStatusBadge(status, table_));
      const QString orders = textOf(e, u"orders_count");
      cells.append({name, StaffTable::textCell(phoneText(textOf(e, u"phone")), table_),
                    StaffTable::textCell(textOf(e, u"specialty"), table_), badge,
                    StaffTable::textCell(employeeSalaryText(e, u"غير محدد"_s), table_),
                    StaffTable::textCell(orders, table_), actionsFor(e, table_)});
    }
    table_->setRows(cells);
    // Cards left from card mode are deleted together with their layout items.
    while (QLayoutItem* item = cardsColumn_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
  } else {
    // In card mode the table is emptied and one card is built per record.
    table_->setRows({});
    while (QLayoutItem* item = cardsColumn_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    for (const StaffRecord& e : rows_) cardsColumn_->addWidget(cardFor(e, cards_));
  }
  setShown(table_, showsTable_);
  setShown(cards_, !showsTable_);
  updateActions();
}

void EmployeesScreen::updateActions() {
  // The manager's actions wait while a status switch runs.
  for (const QList<QToolButton*>& buttons : actions_) {
    // The loop starts at 1, so the open button stays usable while a toggle runs and only edit and
    // toggle are disabled.
    for (int i = 1; i < buttons.size(); ++i) buttons.at(i)->setEnabled(!busy_);
  }
}

QList<QToolButton*> EmployeesScreen::rowActions(int row) const {
  // Out-of-range rows give an empty list instead of failing.
  return row >= 0 && row < actions_.size() ? actions_.at(row) : QList<QToolButton*>();
}

void EmployeesScreen::openEmployee(const StaffRecord& employee) {
  // Goes to the details route built from the record's id value.
  navigate(context_, AppRoutes::employeeDetailsPath(employee.value(u"id"_s)));
}

void EmployeesScreen::openEditor(const std::optional<StaffRecord>& employee) {
  // The editor is parented to the screen and announced through dialogOpened before it is shown;
  // runEditor then shows it, and the shared helper deletes it afterwards.
  auto* editor = new EmployeeEditor(context_.container, employee, this);
  Q_EMIT dialogOpened(editor);
  QCoro::Task<void> task = runEditor(editor);
  Q_UNUSED(task);
}

QCoro::Task<void> EmployeesScreen::toggle(StaffRecord employee) {
  // Only one status change runs at a time; a click while one is busy does nothing.
  if (busy_) co_return;
  // employee is taken by value because the rows may be rebuilt during the await, which would
  // destroy a record held by reference. self tells whether the screen survived the await.
  const QPointer<EmployeesScreen> self(this);
  busy_ = true;
  updateActions();
  ProviderContainer* container = context_.container;
  QWidget* anchor = this;
  const bool changed = co_await toggleEmployee(container, anchor, employee);
  Q_UNUSED(changed);
  // If the screen is gone, no member is touched.
  if (!self) co_return;
  busy_ = false;
  updateActions();
}

bool EmployeesScreen::eventFilter(QObject* watched, QEvent* event) {
  // Only objects carrying the row property react, and those are the card heads. A left-button
  // release on one opens that record and consumes the event. The index is checked against rows_ in
  // case the rows shrank since the head was built.
  if (event->type() == QEvent::MouseButtonRelease) {
    const QVariant row = watched->property(kRowProperty);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (row.isValid() && mouse->button() == Qt::LeftButton && row.toInt() < rows_.size()) {
      openEmployee(rows_.at(row.toInt()));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void EmployeesScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Padding is re-applied on every resize.
  applyEntityPagePadding(frame_, this);
  // At or above kTableFrom pixels the table shows, and below it the cards. Rows are rebuilt only
  // when the mode actually switches, not on every resize.
  const bool table = width() >= kTableFrom;
  if (table != showsTable_) {
    showsTable_ = table;
    rebuildRows();
  }
}

void registerEmployeeScreens() {
  // Registers the list and details screen factories with the shared registry under their route
  // names.
  ScreenRegistry::instance().add(RouteName::employees, [](const ScreenContext& c, QWidget* parent) {
    return new EmployeesScreen(c, parent);
  });
  ScreenRegistry::instance().add(RouteName::employeeDetails, [](const ScreenContext& c, QWidget* parent) {
    return new EmployeeDetailsScreen(c, parent);
  });
}

}  // namespace kivo
