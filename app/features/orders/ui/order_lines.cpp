/*
 * Builds the three line cards of a maintenance order (services, products, maintenance codes) and
 * the dialogs that add lines to them. The OrderLines helpers turn an order record and the user's
 * auth state into a CardSpec, which LineItemsCard draws as a table with an optional bin column; a
 * bin press emits removeRequested with that line's id. The same helpers build the REST paths and
 * JSON bodies. LineDialog is a generic form dialog: fields are added, a save callback is set, and
 * its save validates the visible fields, runs the callback, then accepts on success or shows the
 * orders controller's error. Each builder wires its fields and a save that posts through the
 * orders controller.
 */
#include "features/orders/ui/order_lines.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "core/auth/auth_controller.h"
#include "core/components/form_field.h"
#include "core/components/page_look.h"
#include "core/components/snack_message.h"
#include "core/network/crud_providers.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_formatters.h"
#include "core/utils/form_validators.h"
#include "core/utils/number_input.h"
#include "core/utils/responsive.h"
#include "features/orders/order_rules.h"

namespace kivo {

namespace OrderLines {

namespace {

// The raw text of any JSON value, used here for ids, names, quantities and the currency.
QString text(const QJsonValue& value) {
  return RawValue(value).text();
}

}  // namespace

// Keeps only the object entries of an array: [{...}, 3, {...}] gives two records, and a non-array
// value gives an empty list.
QList<Record> list(const QJsonValue& value) {
  QList<Record> out;
  if (!value.isArray()) return out;
  const QJsonArray array = value.toArray();
  out.reserve(array.size());
  for (const QJsonValue& v : array) {
    if (v.isObject()) out.append(v.toObject());
  }
  return out;
}

// Keys and headers are appended in pairs, so table column i shows key i under header i. Price and
// total columns and the total line appear only for users who may view financials. The codes branch
// sets no total fields.
CardSpec cardSpec(Kind kind, const Record& order, const AuthState& auth) {
  const bool financial = auth.canViewFinancials();
  CardSpec spec;
  spec.kind = kind;
  spec.canAdd = OrderRules::canAddLine(order, auth);
  spec.canRemove = OrderRules::canRemoveLine(order, auth);
  // Trimmed so that a blank currency counts as none, and the formatter's own default applies.
  spec.currency = text(order.value(QStringLiteral("currency"))).trimmed();
  switch (kind) {
    case Kind::services:
      spec.title = QStringLiteral(u"الخدمات");
      spec.rows = list(order.value(QStringLiteral("services")));
      spec.keys = {QStringLiteral("service_name")};
      spec.headers = {QStringLiteral(u"الخدمة")};
      if (financial) {
        spec.keys.append(QStringLiteral("service_price"));
        spec.headers.append(QStringLiteral(u"السعر"));
      }
      spec.totalCaption = QStringLiteral(u"إجمالي الخدمات");
      spec.totalValue = order.value(QStringLiteral("services_total"));
      spec.showTotal = financial;
      break;
    case Kind::products:
      spec.title = QStringLiteral(u"المنتجات المستخدمة");
      spec.rows = list(order.value(QStringLiteral("products")));
      spec.keys = {QStringLiteral("product_name"), QStringLiteral("quantity_used")};
      spec.headers = {QStringLiteral(u"المنتج"), QStringLiteral(u"الكمية")};
      if (financial) {
        spec.keys.append(QStringLiteral("total_price"));
        spec.headers.append(QStringLiteral(u"الإجمالي"));
      }
      spec.totalCaption = QStringLiteral(u"إجمالي المنتجات");
      spec.totalValue = order.value(QStringLiteral("products_total"));
      spec.showTotal = financial;
      break;
    case Kind::codes:
      spec.title = QStringLiteral(u"أكواد الصيانة");
      spec.rows = list(order.value(QStringLiteral("maintenance_codes")));
      spec.keys = {QStringLiteral("code")};
      spec.headers = {QStringLiteral(u"الكود")};
      break;
  }
  return spec;
}

// Formats a value in the order's currency, falling back to the MoneyOptions default when the
// order's currency is blank.
QString orderMoney(const Record& order, const QJsonValue& value) {
  const QString currency = text(order.value(QStringLiteral("currency"))).trimmed();
  MoneyOptions options;
  if (!currency.isEmpty()) options.currency = currency;
  return AppFormatters::money(value, options);
}

// Money or plain text is decided by the key name alone: "service_price" and "total_price" contain
// "price" and go through the money formatter, while "product_name", "quantity_used" and "code" are
// plain text.
QString cellText(const QString& key, const QJsonValue& value, const QString& currency) {
  if (key.contains(QStringLiteral("price")) || key.contains(QStringLiteral("total"))) {
    MoneyOptions options;
    if (!currency.isEmpty()) options.currency = currency;
    return AppFormatters::money(value, options);
  }
  return AppFormatters::text(value);
}

// Example: caption "إجمالي الخدمات" and a total of 150 give "إجمالي الخدمات: " followed by 150
// formatted in the spec's currency.
QString totalText(const CardSpec& spec) {
  MoneyOptions options;
  if (!spec.currency.isEmpty()) options.currency = spec.currency;
  return spec.totalCaption + QStringLiteral(": ") + AppFormatters::money(spec.totalValue, options);
}

// The id is percent-encoded so it stays one path segment even if it holds a slash or a space; id
// 12 of a product line gives "/order-products/12". The codes case breaks out of the switch to the
// last return, which also covers any value outside the enum.
QString removePath(Kind kind, const QJsonValue& lineId) {
  const QString id = QString::fromUtf8(QUrl::toPercentEncoding(text(lineId)));
  switch (kind) {
    case Kind::services:
      return QStringLiteral("/order-services/") + id;
    case Kind::products:
      return QStringLiteral("/order-products/") + id;
    case Kind::codes:
      break;
  }
  return QStringLiteral("/order-maintenance-codes/") + id;
}

// Example: order "7" and Kind::products give "/maintenance-orders/7/products".
QString addPath(Kind kind, const QString& orderId) {
  const QString base =
      QStringLiteral("/maintenance-orders/") + QString::fromUtf8(QUrl::toPercentEncoding(orderId));
  switch (kind) {
    case Kind::services:
      return base + QStringLiteral("/services");
    case Kind::products:
      return base + QStringLiteral("/products");
    case Kind::codes:
      break;
  }
  return base + QStringLiteral("/codes");
}

// The custom-service entry comes first and is offered only to financial users, whose custom lines
// carry a price. Each catalog caption is the name, followed by " - " and the formatted price when
// the user is financial.
QList<FieldChoice> serviceChoices(const QList<Record>& services, bool financial) {
  QList<FieldChoice> out;
  if (financial) out.append({customServiceValue(), QStringLiteral(u"خدمة خاصة بهذا الطلب")});
  for (const Record& s : services) {
    QString caption = text(s.value(QStringLiteral("name")));
    if (financial) caption += QStringLiteral(" - ") + AppFormatters::money(s.value(QStringLiteral("price")));
    out.append({text(s.value(QStringLiteral("id"))), caption});
  }
  return out;
}

// The caption always shows the stock on hand ("متوفر"), and adds the selling price only for
// financial users.
QList<FieldChoice> productChoices(const QList<Record>& products, bool financial) {
  QList<FieldChoice> out;
  out.reserve(products.size());
  for (const Record& p : products) {
    QString caption = text(p.value(QStringLiteral("name"))) + QStringLiteral(u" - متوفر: ") +
                      text(p.value(QStringLiteral("quantity")));
    if (financial)
      caption += QStringLiteral(" - ") + AppFormatters::money(p.value(QStringLiteral("selling_price")));
    out.append({text(p.value(QStringLiteral("id"))), caption});
  }
  return out;
}

// A catalog choice sends only {"service_id": choice}. The custom choice sends custom_name only
// when it is non-blank after trimming, and always sends service_price passed through
// NumberInput::normalize.
QJsonObject serviceBody(const QString& choice, const QString& customName, const QString& price) {
  if (choice != customServiceValue()) return QJsonObject{{QStringLiteral("service_id"), choice}};
  QJsonObject body;
  const QString name = customName.trimmed();
  if (!name.isEmpty()) body.insert(QStringLiteral("custom_name"), name);
  body.insert(QStringLiteral("service_price"), NumberInput::normalize(price));
  return body;
}

// The quantity goes as the typed string, not as a number.
QJsonObject productBody(const QString& productId, const QString& quantity) {
  return QJsonObject{{QStringLiteral("product_id"), productId}, {QStringLiteral("quantity_used"), quantity}};
}

// Only surrounding spaces are removed from the code.
QJsonObject codeBody(const QString& code) {
  return QJsonObject{{QStringLiteral("code"), code.trimmed()}};
}

}  // namespace OrderLines

// ---- card

LineItemsCard::LineItemsCard(QWidget* parent) : AppCard(parent) {
  // Top to bottom: the title row with "إضافة", a divider, the empty text, the table and the total
  // line.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 16, 18, 16);
  column->setSpacing(10);

  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  title_ = new QLabel(this);
  setTextStyle(title_, TextStyle::TitleMedium, true);
  title_->setWordWrap(true);
  head->addWidget(title_, 1);
  add_ = new QPushButton(QStringLiteral(u"إضافة"), this);
  add_->setIcon(lookIcon(this, AppGlyphKind::add, AppGlyph::Tone::Primary));
  setButtonKind(add_, ButtonKind::Text);
  // Keeps the button from becoming a dialog's default button, so Enter pressed elsewhere does not
  // start an add.
  add_->setAutoDefault(false);
  connect(add_, &QPushButton::clicked, this, &LineItemsCard::addRequested);
  head->addWidget(add_);
  column->addLayout(head);

  auto* divider = new QFrame(this);
  divider->setProperty("kivoDivider", true);
  column->addWidget(divider);

  empty_ = new QLabel(QStringLiteral(u"لا توجد عناصر بعد"), this);
  empty_->setAlignment(Qt::AlignCenter);
  setTone(empty_, TextTone::Muted);
  column->addWidget(empty_);

  table_ = new QTableWidget(this);
  table_->verticalHeader()->hide();
  // The table is read-only and has no selection; only the bin column reacts, through cellClicked
  // and cellActivated.
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setFocusPolicy(Qt::NoFocus);
  table_->setWordWrap(false);
  // No vertical scroll bar: fillTable gives the table the height of all its rows.
  table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Columns are sized once per fill (resizing to contents on every cell set would measure every row again
  // for each new cell).
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->horizontalHeader()->setHighlightSections(false);
  // The bin of a row: a click, or Enter on its cell.
  auto binPressed = [this](int row, int column) {
    // The last column also has no bin when canRemove is false; pressRemove returns early in that
    // case.
    if (column == table_->columnCount() - 1) pressRemove(row);
  };
  connect(table_, &QTableWidget::cellClicked, this, binPressed);
  connect(table_, &QTableWidget::cellActivated, this, binPressed);
  column->addWidget(table_);

  total_ = new QLabel(this);
  setTextStyle(total_, TextStyle::BodyLarge, true);
  // AlignAbsolute keeps Left and Right from being mirrored, so in a right-to-left layout the total
  // sits at the left, the trailing edge.
  total_->setAlignment(
      Qt::AlignAbsolute | Qt::AlignVCenter |
      (QGuiApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignLeft : Qt::AlignRight));
  column->addWidget(total_);
  // The stretch keeps the content at the top when the card is taller than its content.
  column->addStretch(1);
}

void LineItemsCard::setSpec(const OrderLines::CardSpec& spec) {
  // The table is refilled only when rows, columns, bin presence, currency or row count differ. The
  // title, the add button, the empty text and the total update on every call.
  const bool sameTable = spec.rows == spec_.rows && spec.keys == spec_.keys &&
                         spec.canRemove == spec_.canRemove && spec.currency == spec_.currency &&
                         table_->rowCount() == spec.rows.size();
  spec_ = spec;
  // Focus is allowed only while there are bins, so Enter on a bin cell (cellActivated) can reach
  // pressRemove from the keyboard.
  table_->setFocusPolicy(spec_.canRemove ? Qt::StrongFocus : Qt::NoFocus);
  title_->setText(spec_.title);
  // Three cards each have "إضافة": its spoken name says which.
  add_->setAccessibleName(QStringLiteral(u"إضافة إلى ") + spec_.title);
  add_->setVisible(spec_.canAdd);
  empty_->setVisible(spec_.rows.isEmpty());
  table_->setVisible(!spec_.rows.isEmpty());
  if (!sameTable) fillTable();
  total_->setVisible(spec_.showTotal);
  if (spec_.showTotal) total_->setText(OrderLines::totalText(spec_));
}

void LineItemsCard::fillTable() {
  // Updates are off while cells are created, so there is one repaint rather than one per cell;
  // they are turned back on at the end.
  table_->setUpdatesEnabled(false);
  table_->clearContents();
  // The column count is always the keys plus one. The last column has an empty header and holds a
  // bin only when canRemove is true.
  const int columns = int(spec_.keys.size()) + 1;
  table_->setColumnCount(columns);
  QStringList headers = spec_.headers;
  headers.append(QString());
  table_->setHorizontalHeaderLabels(headers);
  table_->setRowCount(int(spec_.rows.size()));
  const QIcon bin = AppGlyph::icon(AppGlyphKind::trash, AppGlyph::toneColor(AppGlyph::Tone::Error));
  for (int row = 0; row < spec_.rows.size(); ++row) {
    const Record& line = spec_.rows.at(row);
    for (int col = 0; col < spec_.keys.size(); ++col) {
      const QString& key = spec_.keys.at(col);
      table_->setItem(row, col,
                      new QTableWidgetItem(OrderLines::cellText(key, line.value(key), spec_.currency)));
    }
    if (spec_.canRemove) {
      // A drawn bin rather than a button per row: two hundred lines stay quick to show.
      auto* remove = new QTableWidgetItem(bin, QString());
      remove->setToolTip(QStringLiteral(u"حذف"));
      remove->setData(Qt::AccessibleTextRole, QStringLiteral(u"حذف"));
      remove->setTextAlignment(Qt::AlignCenter);
      table_->setItem(row, columns - 1, remove);
    }
  }
  // Measured once, after every cell is set.
  table_->resizeColumnsToContents();
  // Every row shows: the page scrolls, the table only sideways.
  const int rowsHeight = spec_.rows.isEmpty() ? 0 : table_->verticalHeader()->length();
  table_->setFixedHeight(table_->horizontalHeader()->sizeHint().height() + rowsHeight +
                         2 * table_->frameWidth() + table_->horizontalScrollBar()->sizeHint().height());
  table_->setUpdatesEnabled(true);
}

// Zero when the card shows no bins, whatever the row count.
int LineItemsCard::removableRows() const {
  return spec_.canRemove ? table_->rowCount() : 0;
}

void LineItemsCard::pressRemove(int row) {
  // Out-of-range rows are ignored. The emitted value is the line record's "id" as stored, not the
  // row index.
  if (!spec_.canRemove || row < 0 || row >= spec_.rows.size()) return;
  Q_EMIT removeRequested(spec_.rows.at(row).value(QStringLiteral("id")));
}

// Only the data columns are read; the bin column is left out, and a missing cell gives an empty
// string.
QStringList LineItemsCard::rowTexts(int row) const {
  QStringList out;
  for (int col = 0; col < spec_.keys.size(); ++col) {
    const QTableWidgetItem* item = table_->item(row, col);
    out.append(item ? item->text() : QString());
  }
  return out;
}

// ---- the shared line dialog

int orderDialogWidth(const QWidget* anchor) {
  // Wide windows get 420. A mobile-width window gets its width less 64, but never less than 200: a
  // 360 window gives 296 and a 240 window gives 200. A null anchor or window also gives 420.
  constexpr int kWidth = 420;
  const QWidget* window = anchor ? anchor->window() : nullptr;
  if (!window) return kWidth;
  const int width = window->width();
  return Responsive::isMobile(width) ? std::max(200, width - 64) : kWidth;
}

LineDialog::LineDialog(const QString& title, QPointer<CrudController> orders, QWidget* parent)
    : AccountDialog(parent), orders_(std::move(orders)) {
  parts_ = buildDialogFrame(this, title, {}, orderDialogWidth(parent));
  parts_.content->setSpacing(8);
  cancelButton_ = addDialogButton(parts_, QStringLiteral(u"إلغاء"), false);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  saveButton_ = addDialogButton(parts_, QStringLiteral(u"حفظ"), true);
  // The task starts here and is not awaited; save reports its own outcome by accepting or by
  // showing a message.
  connect(saveButton_, &QPushButton::clicked, this, [this] {
    QCoro::Task<void> task = save();
    Q_UNUSED(task);
  });
}

void LineDialog::addField(FormField* field) {
  field->setParent(this);
  fields_.append(field);
  parts_.content->addWidget(field);
}

void LineDialog::addWidget(QWidget* widget) {
  widget->setParent(this);
  parts_.content->addWidget(widget);
}

FormField* LineDialog::field(const QString& name) const {
  for (FormField* f : fields_) {
    if (f->name() == name) return f;
  }
  return nullptr;
}

QCoro::Task<void> LineDialog::save() {
  // A second press during a save, or a dialog with no callback set, does nothing.
  if (isBusy() || !save_) co_return;
  bool valid = true;
  for (FormField* f : fields_) {
    // Every field is touched so its error shows, but only fields visible in the dialog can block
    // the save; the hidden custom-service fields do not.
    f->setTouched(true);
    if (f->isVisibleTo(this) && !f->isValid()) valid = false;
  }
  if (!valid) co_return;
  // The dialog can be destroyed during the await; self turns null then, and the steps after the
  // await are skipped.
  const QPointer<LineDialog> self(this);
  // The callback is copied, so a setSave during the await does not change the call already
  // running.
  const Save save = save_;
  setBusyFlag(true);
  saveButton_->setEnabled(false);
  const bool ok = co_await save();
  if (!self) co_return;
  setBusyFlag(false);
  saveButton_->setEnabled(true);
  if (ok) {
    accept();
    co_return;
  }
  // The orders controller's error is shown when it is non-empty; otherwise a generic message is. A
  // vanished controller also gives the generic message.
  const std::optional<QString> error = orders_ ? orders_->state().error : std::nullopt;
  showSnackMessage(this, error && !error->isEmpty() ? *error : QStringLiteral(u"تعذر حفظ العنصر"));
}

namespace {

QLabel* noteLabel(const QString& text) {
  auto* note = new QLabel(text);
  note->setWordWrap(true);
  setTone(note, TextTone::Muted);
  setTextStyle(note, TextStyle::BodySmall);
  return note;
}

// False when there is no container.
bool financialUser(ProviderContainer* container) {
  return container && container->read(authProvider)->state().canViewFinancials();
}

// Fills `field` with the choices of `provider`'s loaded records now and whenever they are read again (the
// screen may still be loading the catalog when the dialog opens).
void followChoices(ProviderContainer* container, const CrudProvider& provider, FormField* field,
                   QList<FieldChoice> (*choices)(const QList<Record>&, bool), bool financial) {
  // Without a controller the field keeps no choices. The connection uses field as its context, so
  // it ends when the field is destroyed; the source pointer guards against a controller destroyed
  // first.
  CrudController* controller = container ? container->read(provider) : nullptr;
  if (!controller) return;
  field->setChoices(choices(controller->state().items, financial));
  const QPointer<CrudController> source(controller);
  QObject::connect(controller, &CrudController::changed, field, [field, source, choices, financial] {
    if (source) field->setChoices(choices(source->state().items, financial));
  });
}

// Fails at once with false when the orders controller is gone.
QCoro::Task<bool> postLine(QPointer<CrudController> orders, QString path, QJsonObject body) {
  if (!orders) co_return false;
  co_return co_await orders->customPost(path, body);
}

}  // namespace

LineDialog* buildAddServiceDialog(ProviderContainer* container, const QString& orderId, QWidget* parent) {
  const QPointer<CrudController> orders = container ? container->read(maintenanceOrdersProvider) : nullptr;
  auto* dialog = new LineDialog(QStringLiteral(u"إضافة خدمة"), orders, parent);
  dialog->setObjectName(QStringLiteral("add-service-dialog"));
  const bool financial = financialUser(container);

  auto* service = new FormField(QStringLiteral("service_id"), QStringLiteral(u"الخدمة"),
                                FormField::Kind::choice, true, {}, dialog);
  followChoices(container, servicesProvider, service, &OrderLines::serviceChoices, financial);
  dialog->addField(service);
  auto* name = new FormField(QStringLiteral("custom_name"), QStringLiteral(u"اسم الخدمة الخاصة"),
                             FormField::Kind::text, false, {}, dialog);
  dialog->addField(name);
  auto* price = new FormField(QStringLiteral("service_price"), QStringLiteral(u"سعر الخدمة"),
                              FormField::Kind::decimal, false, {}, dialog);
  dialog->addField(price);
  QLabel* note = noteLabel(QStringLiteral(u"تُضاف إلى هذا الطلب فقط ولن تظهر ضمن قائمة الخدمات العامة."));
  note->setObjectName(QStringLiteral("custom-service-note"));
  dialog->addWidget(note);

  // The two custom fields show only while the custom choice is picked.
  auto showCustom = [dialog, service, name, price, note] {
    // An empty value (no choice made) never equals the custom value, so the custom fields stay
    // hidden.
    const bool custom = service->value() == OrderLines::customServiceValue();
    name->setVisible(custom);
    price->setVisible(custom);
    note->setVisible(custom);
    // The dialog is resized to fit when the custom fields appear or disappear.
    dialog->adjustSize();
  };
  // Hidden from the start, matching a field with nothing chosen yet.
  name->setVisible(false);
  price->setVisible(false);
  note->setVisible(false);
  QObject::connect(service, &FormField::valueChanged, dialog, showCustom);

  const QString path = OrderLines::addPath(OrderLines::Kind::services, orderId);
  // The body is built when save runs, from the fields' current values; an empty field sends an
  // empty string.
  dialog->setSave([orders, path, service, name, price]() -> QCoro::Task<bool> {
    const QJsonObject body =
        OrderLines::serviceBody(service->value().value_or(QString()), name->value().value_or(QString()),
                                price->value().value_or(QString()));
    return postLine(orders, path, body);
  });
  return dialog;
}

LineDialog* buildAddProductDialog(ProviderContainer* container, const QString& orderId, QWidget* parent) {
  const QPointer<CrudController> orders = container ? container->read(maintenanceOrdersProvider) : nullptr;
  auto* dialog = new LineDialog(QStringLiteral(u"إضافة منتج"), orders, parent);
  dialog->setObjectName(QStringLiteral("add-product-dialog"));
  auto* product = new FormField(QStringLiteral("product_id"), QStringLiteral(u"المنتج"),
                                FormField::Kind::choice, true, {}, dialog);
  followChoices(container, productsProvider, product, &OrderLines::productChoices, financialUser(container));
  dialog->addField(product);
  // No input filter: the validator reads Arabic-Indic digits and the text goes as typed.
  auto* quantity = new FormField(QStringLiteral("quantity_used"), QStringLiteral(u"الكمية"),
                                 FormField::Kind::text, true, {AppValidators::positiveNumber}, dialog);
  // Asks touch keyboards for digits only; typed text is not restricted.
  if (auto* edit = qobject_cast<QLineEdit*>(quantity->input())) edit->setInputMethodHints(Qt::ImhDigitsOnly);
  dialog->addField(quantity);
  const QString path = OrderLines::addPath(OrderLines::Kind::products, orderId);
  dialog->setSave([orders, path, product, quantity]() -> QCoro::Task<bool> {
    const QJsonObject body =
        OrderLines::productBody(product->value().value_or(QString()), quantity->value().value_or(QString()));
    return postLine(orders, path, body);
  });
  return dialog;
}

LineDialog* buildAddCodeDialog(ProviderContainer* container, const QString& orderId, QWidget* parent) {
  const QPointer<CrudController> orders = container ? container->read(maintenanceOrdersProvider) : nullptr;
  auto* dialog = new LineDialog(QStringLiteral(u"إضافة كود صيانة"), orders, parent);
  dialog->setObjectName(QStringLiteral("add-code-dialog"));
  auto* code = new FormField(QStringLiteral("code"), QStringLiteral(u"كود الصيانة"), FormField::Kind::text,
                             true, {}, dialog);
  // The first control of the dialog: it has the focus when the dialog opens.
  dialog->addField(code);
  // Enter in the code field saves at once, through the same validation as "حفظ".
  QObject::connect(code, &FormField::submitted, dialog, [dialog] {
    QCoro::Task<void> task = dialog->save();
    Q_UNUSED(task);
  });
  const QString path = OrderLines::addPath(OrderLines::Kind::codes, orderId);
  dialog->setSave([orders, path, code]() -> QCoro::Task<bool> {
    const QJsonObject body = OrderLines::codeBody(code->value().value_or(QString()));
    return postLine(orders, path, body);
  });
  return dialog;
}

}  // namespace kivo
