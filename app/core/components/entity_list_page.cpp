/*
 * Builds and drives the shared list screen. The constructor lays out the header actions, a summary
 * grid, a search card with an optional filter chip, and a state view that holds a table or a card
 * stack plus a page bar. Records come from the bound CrudController into stateChanged.
 * stateChanged rebuilds the search index and summary only when the list itself changes, then calls
 * applyView, which filters, pages and picks what the state view shows. Search text, the filter
 * chip, the page buttons, auth changes and resizes that cross the table width all end in
 * applyView. Delete re-checks the page after each wait, and the exports touch nothing of the page
 * after theirs.
 */
#include "core/components/entity_list_page.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/auth/auth_controller.h"
#include "core/components/async_state_view.h"
#include "core/components/dialog_parts.h"
#include "core/components/entity_page_scaffold.h"
#include "core/components/list_cards.h"
#include "core/components/page_header.h"
#include "core/components/page_parts.h"
#include "core/components/refresh_button.h"
#include "core/components/snack_message.h"
#include "core/components/stat_cards.h"
#include "core/components/state_views.h"
#include "core/pdf/pdf_io.h"
#include "core/pdf/pdf_studio.h"
#include "core/state/platform_services_provider.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_formatters.h"
#include "core/utils/responsive.h"

namespace kivo {

namespace {

// Used for the header actions and the empty view's add button. Filled buttons get the OnPrimary
// glyph tone and all others the OutlinedText tone, so the icon contrasts with the fill.
QPushButton* headerButton(const QString& text, AppGlyphKind icon, ButtonKind kind) {
  auto* b = new QPushButton(text);
  setButtonKind(b, kind);
  b->setIcon(AppGlyph::icon(
      icon, kind == ButtonKind::Filled ? AppGlyph::Tone::OnPrimary : AppGlyph::Tone::OutlinedText));
  return b;
}

// Completes with true when the user confirms.
QCoro::Task<bool> askDelete(QWidget* parent) {
  // A child of the page: it goes with the page if the page is deleted while it is open.
  const QPointer<QMessageBox> box = new QMessageBox(parent);
  box->setWindowTitle(QStringLiteral(u"تأكيد الحذف"));
  box->setText(QStringLiteral(u"تأكيد الحذف"));
  box->setInformativeText(QStringLiteral(u"سيتم حذف السجل نهائياً إذا لم يكن مرتبطاً بعمليات أخرى."));
  box->setObjectName(QStringLiteral("confirm-delete"));
  box->addButton(QStringLiteral(u"إلغاء"), QMessageBox::RejectRole);
  QPushButton* yes = box->addButton(QStringLiteral(u"حذف"), QMessageBox::DestructiveRole);
  // The raw pointer is only handed to showDialog; after the wait only the QPointer is used.
  QMessageBox* shown = box.data();
  co_await showDialog(shown);
  // A null box means the page, its parent, was deleted while the dialog was open, and that counts
  // as a refusal.
  if (!box) co_return false;
  // Only the destructive "حذف" button confirms; cancel, or any close with no button clicked, gives
  // false.
  const bool confirmed = box->clickedButton() == yes;
  box->deleteLater();
  co_return confirmed;
}

}  // namespace

EntityListPage::EntityListPage(Options options, ScreenContext context, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), context_(std::move(context)) {
  // Must run before the widgets are built: canCreate_ decides whether the add button exists at
  // all, and canViewFinancials_ decides the visible columns.
  readAuth();

  frame_ = buildEntityPageFrame(this);
  scroll_ = frame_.scroll;
  content_ = frame_.content;
  column_ = frame_.column;

  // Header and its actions.
  QList<QWidget*> actions;
  if (canCreate_) {
    addButton_ = headerButton(options_.createLabel, AppGlyphKind::add, ButtonKind::Filled);
    // canCreate_ is true only when createRoute holds a value, so the dereference always has one.
    connect(addButton_, &QPushButton::clicked, this, [this] { navigate(*options_.createRoute); });
    actions.append(addButton_);
  }
  RefreshButton::Options refresh;
  refresh.label = QStringLiteral(u"تحديث");
  refresh.hostOnMobile = true;
  // The callable is evaluated at each press, so it refreshes whichever controller is bound then;
  // with none bound, refreshOf completes at once.
  refreshButton_ = new RefreshButton([this] { return refreshOf(controller_); }, refresh);
  actions.append(refreshButton_);
  pdfButton_ = headerButton(QStringLiteral(u"طباعة PDF"), AppGlyphKind::print, ButtonKind::Outlined);
  connect(pdfButton_, &QPushButton::clicked, this, [this] {
    // The export is started from the click and its boolean result is not used.
    QCoro::Task<bool> task = exportPdf();
    Q_UNUSED(task);
  });
  actions.append(pdfButton_);
  excelButton_ = headerButton(QStringLiteral("Excel"), AppGlyphKind::download, ButtonKind::Outlined);
  connect(excelButton_, &QPushButton::clicked, this, [this] {
    QCoro::Task<bool> task = exportCsv();
    Q_UNUSED(task);
  });
  actions.append(excelButton_);
  header_ = new PageHeader({options_.title, options_.subtitle, actions, {}}, content_);
  column_->addWidget(header_);

  // Summary cards.
  summaryHost_ = new QWidget(content_);
  summaryGrid_ = new QGridLayout(summaryHost_);
  summaryGrid_->setContentsMargins(0, 0, 0, 0);
  summaryGrid_->setSpacing(12);
  summaryHost_->hide();
  column_->addWidget(summaryHost_);

  // Search card.
  QVBoxLayout* searchColumn = nullptr;
  searchCard_ = entityTitledCard(QStringLiteral(u"البحث في ") + options_.title, content_, &searchColumn);
  search_ = new QLineEdit(searchCard_);
  search_->setPlaceholderText(QStringLiteral(u"الاسم، الرقم، أو أي تفصيل..."));
  search_->addAction(AppGlyph::icon(AppGlyphKind::search), QLineEdit::LeadingPosition);
  clearAction_ = search_->addAction(AppGlyph::icon(AppGlyphKind::close), QLineEdit::TrailingPosition);
  clearAction_->setToolTip(QStringLiteral(u"مسح"));
  clearAction_->setText(QStringLiteral(u"مسح"));
  clearAction_->setVisible(false);
  connect(clearAction_, &QAction::triggered, search_, &QLineEdit::clear);
  // Every keystroke goes back to the first page and shows the clear action only for non-empty
  // text; setSearchText relies on this path.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    searchText_ = text;
    pageIndex_ = 0;
    clearAction_->setVisible(!text.isEmpty());
    applyView();
  });
  searchColumn->addWidget(search_);
  // The chip exists only when the feature gives both a label and a filter; its toggles go through
  // setFilterOn.
  if (options_.filterLabel && options_.filter) {
    filterChip_ = new QPushButton(*options_.filterLabel, searchCard_);
    filterChip_->setCheckable(true);
    filterChip_->setIcon(AppGlyph::icon(AppGlyphKind::filter, AppGlyph::Tone::OutlinedText));
    filterChip_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(filterChip_, &QPushButton::toggled, this, [this](bool on) { setFilterOn(on); });
    searchColumn->addWidget(filterChip_, 0, Qt::AlignLeading);
  }
  column_->addWidget(searchCard_);

  // State area.
  stateView_ = new AsyncStateView(content_);
  // Retry uses the same refresh path as the header button.
  stateView_->setRetry([this] { return refreshOf(controller_); });

  QVBoxLayout* listColumn = nullptr;
  listCard_ = entityTitledCard(QStringLiteral(u"قائمة ") + options_.title, stateView_, &listColumn);
  tableView_ = new ListTableView(listCard_);
  listColumn->addWidget(tableView_);
  cards_ = new ListCardStack(listCard_);
  cards_->hide();
  listColumn->addWidget(cards_);
  stateView_->addContent(listCard_);

  pagination_ = new QWidget(stateView_);
  auto* bar = new QHBoxLayout(pagination_);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(6);
  bar->addStretch(1);
  paginationText_ = new QLabel(pagination_);
  bar->addWidget(paginationText_);
  previous_ = new QToolButton(pagination_);
  previous_->setToolTip(QStringLiteral(u"السابق"));
  previous_->setAccessibleName(QStringLiteral(u"السابق"));
  previous_->setIcon(AppGlyph::icon(AppGlyphKind::chevronRight));
  // Steps are taken from the page the window reports as shown; goToPage clamps negative indexes to
  // 0.
  connect(previous_, &QToolButton::clicked, this, [this] { goToPage(window_.shownPage - 1); });
  bar->addWidget(previous_);
  next_ = new QToolButton(pagination_);
  next_->setToolTip(QStringLiteral(u"التالي"));
  next_->setAccessibleName(QStringLiteral(u"التالي"));
  next_->setIcon(AppGlyph::icon(AppGlyphKind::chevronLeft));
  connect(next_, &QToolButton::clicked, this, [this] { goToPage(window_.shownPage + 1); });
  bar->addWidget(next_);
  stateView_->addContent(pagination_);
  column_->addWidget(stateView_);
  column_->addStretch(1);

  // Computed before any controller is bound so the first search index uses the right keys.
  visible_ = ListRules::visibleColumns(options_.columns, canViewFinancials_);
  if (context_.container) {
    if (auto* auth = context_.container->read(authProvider)) {
      // The search index is rebuilt too, because its keys depend on the visible columns, which
      // depend on the financial permission.
      authConn_ = connect(auth, &AuthController::changed, this, [this] {
        readAuth();
        visible_ = ListRules::visibleColumns(options_.columns, canViewFinancials_);
        index_ = ListRules::SearchIndex(items_, ListRules::searchKeysFor(options_.searchKeys, visible_));
        rebuildSummary();
        applyView();
      });
    }
    if (options_.provider) {
      // The first callback binds each controller handed over; the second starts a fetch on the
      // controller it gets, without waiting for it.
      providerSub_ = followCrudController(
          *context_.container, *options_.provider, [this](CrudController* c) { bindController(c); },
          [](CrudController* c) {
            QCoro::Task<void> load = c->fetch();
            Q_UNUSED(load);
          });
    }
  }
  // firstLoadPending_ is still true here, so the page starts on the loading view instead of
  // flashing the empty one.
  applyView();

  // The first load, once, after the page is in place.
  QTimer::singleShot(0, this, [this] {
    firstLoadPending_ = false;
    if (!controller_) return applyView();
    QCoro::Task<void> load = controller_->fetch();
    Q_UNUSED(load);
  });
}

EntityListPage::~EntityListPage() = default;

void EntityListPage::readAuth() {
  AuthState auth;
  // With no container or no auth controller, a default AuthState decides every permission.
  if (context_.container) {
    if (auto* c = context_.container->read(authProvider)) auth = c->state();
  }
  canViewFinancials_ = auth.canViewFinancials();
  canMutate_ = auth.canMutatePath(context_.location);
  // Creating is checked against the create route itself, separately from canMutate_, which is
  // checked against the page's own location.
  canCreate_ = options_.createRoute && auth.canMutatePath(*options_.createRoute);
  workshop_ =
      AppFormatters::text(auth.user ? auth.user->value(QStringLiteral("workshop_name")) : QJsonValue());
}

void EntityListPage::bindController(CrudController* controller) {
  // Rebinding the same controller is ignored, so no second changed connection is made.
  if (controller_ == controller) return;
  disconnect(stateConn_);
  controller_ = controller;
  if (controller)
    stateConn_ = connect(controller, &CrudController::changed, this, [this] { stateChanged(); });
  // Runs at once so the page reflects the new controller's state, or an empty list when the
  // controller is null.
  stateChanged();
}

void EntityListPage::stateChanged() {
  const QList<Record> next = controller_ ? controller_->state().items : QList<Record>();
  // QList shares storage when it is copied unchanged, so a list with the same data pointer and
  // size is treated as unchanged. Only a newly handed list rebuilds the index and summary;
  // applyView still runs because loading or error may have changed.
  if (next.constData() != items_.constData() || next.size() != items_.size()) {
    items_ = next;
    index_ = ListRules::SearchIndex(items_, ListRules::searchKeysFor(options_.searchKeys, visible_));
    rebuildSummary();
  }
  applyView();
}

// The QPointer is taken by value and the function is static, so it holds no page pointer and skips
// a controller that is already gone.
QCoro::Task<void> EntityListPage::refreshOf(QPointer<CrudController> controller) {
  if (controller) co_await controller->refresh();
}

bool EntityListPage::canMutateHere() const {
  return canMutate_;
}

QList<RowAction> EntityListPage::actionButtons(const Record& record) const {
  QList<RowAction> out;
  // Read-only users still get details; edit, extra actions and delete are dropped.
  const bool readOnly = !canMutateHere();
  if (options_.detailsRoute) {
    const QString route = options_.detailsRoute(record);
    out.append({QStringLiteral(u"تفاصيل"), AppGlyphKind::eye, [this, route] { navigate(route); }});
  }
  if (options_.editRoute && !readOnly) {
    const QString route = options_.editRoute(record);
    out.append({QStringLiteral(u"تعديل"), AppGlyphKind::edit, [this, route] { navigate(route); }});
  }
  if (options_.rowActions && !readOnly) out.append(options_.rowActions(record));
  if (options_.allowDelete && !readOnly) {
    const QJsonValue id = record.value(QStringLiteral("id"));
    // A record with no id, or a null one, still lists delete, but disabled.
    const bool hasId = !id.isUndefined() && !id.isNull();
    // The action must start a deletion on the page, which this const method cannot do through
    // this.
    auto* self = const_cast<EntityListPage*>(this);
    out.append({QStringLiteral(u"حذف"), AppGlyphKind::trash,
                [self, id] {
                  QCoro::Task<void> task = self->confirmDelete(id);
                  Q_UNUSED(task);
                },
                hasId, QColor(0xEF, 0x44, 0x44)});
  }
  return out;
}

void EntityListPage::navigate(const QString& route) const {
  if (context_.go) context_.go(route);
}

QCoro::Task<void> EntityListPage::confirmDelete(QJsonValue id) {
  const QPointer<EntityListPage> self(this);
  const bool confirmed = co_await askDelete(this);
  if (!confirmed || !self) co_return;
  // The controller is copied before the wait so that the remove runs on the controller bound when
  // the user confirmed.
  const QPointer<CrudController> controller = controller_;
  if (!controller) co_return;
  const bool removed = co_await controller->remove(id);
  // The snack message is shown only if the page survived the remove call.
  if (!self) co_return;
  showSnackMessage(self, removed ? QStringLiteral(u"تم الحذف") : QStringLiteral(u"تعذر حذف السجل"));
}

QString EntityListPage::searchText() const {
  return searchText_;
}

void EntityListPage::setSearchText(const QString& text) {
  search_->setText(text);  // textChanged resets the page and refills
}

void EntityListPage::setFilterOn(bool on) {
  // When the chip disagrees, it is set instead; its toggled signal calls back with the same value,
  // the chip then agrees, and the rest runs once.
  if (filterChip_ && filterChip_->isChecked() != on) {
    filterChip_->setChecked(on);  // comes back here through toggled
    return;
  }
  // A repeated value is ignored so the current page is not reset.
  if (filterOn_ == on) return;
  filterOn_ = on;
  pageIndex_ = 0;
  applyView();
}

void EntityListPage::goToPage(qsizetype index) {
  // Only the lower bound is enforced here; pageWindow decides the highest page.
  pageIndex_ = std::max<qsizetype>(0, index);
  applyView();
}

QList<Record> EntityListPage::collect(const QList<qsizetype>& positions) const {
  QList<Record> out;
  out.reserve(positions.size());
  // The positions index items_, and applyView recomputes them after every change of items_.
  for (qsizetype p : positions) out.append(items_.at(p));
  return out;
}

QList<Record> EntityListPage::filteredRecords() const {
  return collect(positions_);
}

bool EntityListPage::pressRowAction(int row, int i) {
  if (row < 0 || row >= pageRecords_.size()) return false;
  // The list is rebuilt for the shown record so that i matches the on-screen order; out-of-range
  // rows, out-of-range indexes and disabled actions return false.
  const QList<RowAction> actions = actionButtons(pageRecords_.at(row));
  if (i < 0 || i >= actions.size() || !actions.at(i).enabled) return false;
  runRowAction(this, actions.at(i));
  return true;
}

EmptyView* EntityListPage::emptyView() const {
  return stateView_->emptyView();
}

ErrorStateView* EntityListPage::errorView() const {
  return stateView_->errorView();
}

void EntityListPage::setShown(Shown shown) {
  shown_ = shown;
  // The view shows the list's widgets in its content phase; the page bar only when there are pages.
  pagination_->setVisible(shown == Shown::list && window_.showBar);
}

void EntityListPage::applyView() {
  const CrudState state = controller_ ? controller_->state() : CrudState{};
  // pageIndex_ is 0-based. With ten records a page, 23 matches and pageIndex_ 2, the window takes
  // positions 20 to 22.
  positions_ = ListRules::filterPositions(items_, index_, options_.filter, filterOn_, searchText_);
  window_ = ListRules::pageWindow(positions_.size(), pageIndex_);
  pageRecords_ = collect(positions_.mid(window_.first, window_.count));

  // Refresh is disabled while a load runs; both exports are disabled when nothing matches.
  refreshButton_->setEnabled(!state.isLoading);
  pdfButton_->setEnabled(!positions_.isEmpty());
  excelButton_->setEnabled(!positions_.isEmpty());

  // Loading and error views replace the list only when there are no items, so a refresh or failed
  // reload keeps the current rows on screen.
  if ((state.isLoading || firstLoadPending_) && items_.isEmpty()) {
    stateView_->showLoading();
    setShown(Shown::loading);
    return;
  }
  if (state.error && items_.isEmpty()) {
    stateView_->showError(*state.error);
    setShown(Shown::error);
    return;
  }
  if (positions_.isEmpty()) {
    // When the quick filter is on, its own empty title is used if the feature gives one.
    const QString title =
        filterOn_ ? options_.filteredEmptyTitle.value_or(options_.emptyTitle) : options_.emptyTitle;
    stateView_->showEmpty(title, QStringLiteral(u"لا توجد بيانات مطابقة حالياً."), [this]() -> QWidget* {
      // The empty view offers an add button only to users who may create records.
      if (!canCreate_) return nullptr;
      QPushButton* add = headerButton(options_.createLabel, AppGlyphKind::add, ButtonKind::Filled);
      connect(add, &QPushButton::clicked, this, [this] { navigate(*options_.createRoute); });
      return add;
    });
    setShown(Shown::empty);
    return;
  }

  QList<QList<RowAction>> actions;
  actions.reserve(pageRecords_.size());
  for (const Record& r : pageRecords_) actions.append(actionButtons(r));
  if (table_) {
    cards_->hide();
    tableView_->show();
    tableView_->setPage(visible_, pageRecords_, actions);
  } else {
    tableView_->hide();
    cards_->show();
    // Card captions are 92 wide on windows narrower than 380 and 112 otherwise.
    const int captionWidth = window() && window()->width() < 380 ? 92 : 112;
    cards_->setPage(ListRules::compactColumns(visible_, options_.title), pageRecords_, actions, captionWidth);
  }
  paginationText_->setText(window_.text());
  previous_->setEnabled(window_.hasPrevious);
  next_->setEnabled(window_.hasNext);
  stateView_->showContent();
  setShown(Shown::list);
}

void EntityListPage::rebuildSummary() {
  summary_ = options_.summaryBuilder ? options_.summaryBuilder(items_) : QList<ListSummarySpec>();
  // Cards are kept while their titles stay; only the values change.
  bool same = summary_.size() == summaryCards_.size();
  for (int i = 0; same && i < summary_.size(); ++i) {
    same = static_cast<StatCard*>(summaryCards_.at(i))->title() == summary_.at(i).label;
  }
  if (!same) {
    qDeleteAll(summaryCards_);
    summaryCards_.clear();
    for (const ListSummarySpec& s : summary_) {
      summaryCards_.append(new AppSummaryCard({s.label, QString::number(s.value), {}, {}}, summaryHost_));
    }
  } else {
    for (int i = 0; i < summary_.size(); ++i) {
      static_cast<StatCard*>(summaryCards_.at(i))->setValue(QString::number(summary_.at(i).value));
    }
  }
  summaryHost_->setVisible(!summary_.isEmpty());
  layoutSummary();
}

void EntityListPage::layoutSummary() {
  if (summaryCards_.isEmpty()) return;
  // perLine comes from ListRules. With perLine 2 and five cards, the cards land at (0,0), (0,1),
  // (1,0), (1,1) and (2,0).
  const int perLine = ListRules::summaryCardsPerLine(availableWidth(), int(summaryCards_.size()));
  while (summaryGrid_->count() > 0) delete summaryGrid_->takeAt(0);
  for (int c = 0; c < 3; ++c) summaryGrid_->setColumnStretch(c, c < perLine ? 1 : 0);
  for (int i = 0; i < summaryCards_.size(); ++i)
    summaryGrid_->addWidget(summaryCards_.at(i), i / perLine, i % perLine);
}

double EntityListPage::availableWidth() const {
  // The page's own width: the scroll area's viewport is laid out only after this page's resize.
  return width() - 2 * Responsive::pagePadding(window() ? window()->width() : width());
}

void EntityListPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Padding is applied first because availableWidth, used next, subtracts the same padding.
  applyEntityPagePadding(frame_, this);
  const bool table = ListRules::usesTable(availableWidth());
  layoutSummary();
  // The rows are refilled only when the mode flips between table and cards, so ordinary resizes
  // rebuild nothing.
  if (table != table_) {
    table_ = table;
    applyView();
  }
}

PlatformServices* EntityListPage::platformServices() const {
  // A platform given in the context is preferred over the container's.
  if (context_.platform) return context_.platform;
  return context_.container ? context_.container->read(platformServicesProvider) : nullptr;
}

QCoro::Task<bool> EntityListPage::exportPdf() {
  PlatformServices* platform = platformServices();
  // With no platform services the export does nothing and completes with false.
  if (!platform) co_return false;
  QStringList headers;
  for (const TableColumnSpec& c : visible_) headers.append(c.label);
  const PdfDocument document = PdfStudio::tableDocument(
      headers, ListRules::pdfRows(visible_, filteredRecords()), options_.title, workshop_);
  const QString name = PdfIo::slugFor(options_.title);
  // Nothing of the page is touched after the wait: it may be gone by then.
  co_return co_await PdfIo::open(*platform, document, name);
}

QCoro::Task<bool> EntityListPage::exportCsv() {
  PlatformServices* platform = platformServices();
  if (!platform) co_return false;
  // Uses the same visible columns and filtered records as the PDF export; the file name is the
  // title's slug plus ".csv".
  const QByteArray bytes = ListRules::csvBytes(ListRules::csvText(visible_, filteredRecords()));
  const QString name = PdfIo::slugFor(options_.title) + QStringLiteral(".csv");
  co_return co_await saveWith(platform, bytes, name);
}

}  // namespace kivo
