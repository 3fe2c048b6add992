// EntityListPage: the list screen most workshop resources share. A feature describes its columns, texts,
// routes and extras; the page loads the resource's CrudController, searches, applies the quick filter,
// shows ten records a page as a table (from a width of 760) or as cards, offers the row actions the
// user's job allows, deletes after confirmation, shows summary cards, and exports the current result as
// a PDF table and as a CSV file.
//
// Contract:
//  - The page fetches right after it is created (queued), and again only when its controller is replaced
//    (another user or branch); the refresh button and the error view's retry refresh.
//  - Search, quick filter and paging follow ListRules; a keystroke refills the shown rows (the table's
//    model, or the fixed set of cards) without building widgets.
//  - Money columns are hidden from users who may not see financial figures; add, edit, extra row actions
//    and delete are offered only when the user's job may change records on the page's route (details is
//    always offered).
//  - Row actions and navigation run after the event that triggered them.
#pragma once

#include <qcoro/qcorotask.h>

#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/components/entity_page_scaffold.h"
#include "core/components/list_table.h"
#include "core/components/state_views.h"
#include "core/lists/list_rules.h"
#include "core/network/crud_providers.h"
#include "core/router/ui/screen_registry.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QGridLayout;

namespace kivo {

class AppCard;
class AsyncStateView;
class ListCardStack;
class PageHeader;
class RefreshButton;

class EntityListPage : public QWidget {
  Q_OBJECT

 public:
  using RouteOf = std::function<QString(const Record& record)>;
  using RowActionsOf = std::function<QList<RowAction>(const Record& record)>;
  using SummaryOf = std::function<QList<ListSummarySpec>(const QList<Record>& items)>;

  struct Options {
    QString title;
    QString subtitle;
    const CrudProvider* provider = nullptr;
    QList<TableColumnSpec> columns;
    QString emptyTitle;
    std::optional<QString> createRoute = std::nullopt;
    QString createLabel;
    RouteOf editRoute = {};
    RouteOf detailsRoute = {};
    RowActionsOf rowActions = {};
    QStringList searchKeys = {};
    bool allowDelete = false;
    SummaryOf summaryBuilder = {};
    std::optional<QString> filterLabel = std::nullopt;
    std::optional<QString> filteredEmptyTitle = std::nullopt;
    RecordFilter filter = {};
  };

  // What the page shows under its header and search card.
  enum class Shown { loading, error, empty, list };

  EntityListPage(Options options, ScreenContext context, QWidget* parent = nullptr);
  ~EntityListPage() override;

  const Options& options() const { return options_; }

  // Page state.
  QString searchText() const;
  void setSearchText(const QString& text);
  bool filterOn() const { return filterOn_; }
  void setFilterOn(bool on);
  qsizetype pageIndex() const { return pageIndex_; }
  void goToPage(qsizetype index);

  // What is on screen.
  Shown shown() const { return shown_; }
  bool showsTable() const { return table_; }
  QList<TableColumnSpec> visibleColumns() const { return visible_; }
  QList<Record> filteredRecords() const;
  QList<Record> shownRecords() const { return pageRecords_; }
  ListRules::PageWindow pageWindow() const { return window_; }
  QList<ListSummarySpec> summary() const { return summary_; }
  // The row actions of a record, in order: details, edit, extras, delete.
  QList<RowAction> actionButtons(const Record& record) const;
  // Runs the `i`th action of shown row `row` as a press would (after the current event).
  bool pressRowAction(int row, int i);

  // The controls, for tests and screenshots.
  PageHeader* header() const { return header_; }
  QPushButton* addButton() const { return addButton_; }
  RefreshButton* refreshButton() const { return refreshButton_; }
  QPushButton* pdfButton() const { return pdfButton_; }
  QPushButton* excelButton() const { return excelButton_; }
  QLineEdit* searchField() const { return search_; }
  QPushButton* filterChip() const { return filterChip_; }
  ListTableView* tableView() const { return tableView_; }
  ListCardStack* cards() const { return cards_; }
  QWidget* paginationBar() const { return pagination_; }
  QToolButton* previousButton() const { return previous_; }
  QToolButton* nextButton() const { return next_; }
  QLabel* paginationLabel() const { return paginationText_; }
  EmptyView* emptyView() const;
  ErrorStateView* errorView() const;
  QScrollArea* scrollArea() const { return scroll_; }

  // The exports (the header's "طباعة PDF" and "Excel").
  QCoro::Task<bool> exportPdf();
  QCoro::Task<bool> exportCsv();
  // Asks "تأكيد الحذف" and removes the record when the user agrees.
  QCoro::Task<void> confirmDelete(QJsonValue id);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void bindController(CrudController* controller);
  void readAuth();
  void stateChanged();
  void applyView();
  void rebuildSummary();
  void layoutSummary();
  void setShown(Shown shown);
  void navigate(const QString& route) const;
  PlatformServices* platformServices() const;
  bool canMutateHere() const;
  QList<Record> collect(const QList<qsizetype>& positions) const;
  double availableWidth() const;
  static QCoro::Task<void> refreshOf(QPointer<CrudController> controller);

  Options options_;
  ScreenContext context_;
  QPointer<CrudController> controller_;
  ProviderSubscription providerSub_;
  QMetaObject::Connection stateConn_;
  QMetaObject::Connection authConn_;

  // Who is signed in.
  bool canViewFinancials_ = false;
  bool canMutate_ = false;
  bool canCreate_ = false;
  QString workshop_;

  // Page state.
  QString searchText_;
  qsizetype pageIndex_ = 0;
  bool filterOn_ = false;

  // Derived.
  QList<TableColumnSpec> visible_;
  QList<Record> items_;
  ListRules::SearchIndex index_;
  QList<qsizetype> positions_;
  ListRules::PageWindow window_;
  QList<Record> pageRecords_;
  QList<ListSummarySpec> summary_;
  Shown shown_ = Shown::loading;
  bool firstLoadPending_ = true;  // until the first fetch has started
  bool table_ = true;

  // Widgets.
  EntityPageFrame frame_;
  QScrollArea* scroll_;
  QWidget* content_;
  QVBoxLayout* column_;
  PageHeader* header_;
  QPushButton* addButton_ = nullptr;
  RefreshButton* refreshButton_;
  QPushButton* pdfButton_;
  QPushButton* excelButton_;
  QWidget* summaryHost_;
  QGridLayout* summaryGrid_;
  QList<QWidget*> summaryCards_;
  AppCard* searchCard_;
  QLineEdit* search_;
  QAction* clearAction_;
  QPushButton* filterChip_ = nullptr;
  AsyncStateView* stateView_;
  AppCard* listCard_;
  ListTableView* tableView_;
  ListCardStack* cards_;
  QWidget* pagination_;
  QLabel* paginationText_;
  QToolButton* previous_;
  QToolButton* next_;
};

}  // namespace kivo
