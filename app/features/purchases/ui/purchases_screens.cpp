/*
 * Builds the purchase list and the purchase form and registers both on their routes. The list is
 * only a configuration handed to the generic EntityListPage. The form is its own widget: it finds
 * its inputs through field(), recomputes the totals whenever quantity, unit price or paid amount
 * changes, and saves through the purchases CrudController before returning to the list. It follows
 * three controllers (purchases, suppliers, products) through the provider container, and rebinds
 * each one whenever the container replaces it. Field and card widths are set after each resize,
 * from a zero-delay timer.
 */
#include "features/purchases/ui/purchases_screens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/components/app_glyph.h"
#include "core/components/flow_layout.h"
#include "core/components/form_field.h"
#include "core/components/page_header.h"
#include "core/components/page_kit.h"
#include "core/components/page_parts.h"
#include "core/components/snack_message.h"
#include "core/components/stat_cards.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_formatters.h"
#include "core/utils/responsive.h"

namespace kivo {

// ---- list

EntityListPage::Options PurchasesScreen::listOptions() {
  // Static, so the constructor can build it before the EntityListPage base exists.
  Options o;
  o.title = QStringLiteral(u"مشتريات المخزن");
  o.subtitle = QStringLiteral(u"شراء من مورد أو شراء خاص بدون مورد، مع تحديث المخزون.");
  o.provider = &purchasesProvider;
  // Used only by the purchase_date column; the formatter's optional result is passed on unchanged.
  const CellFormat date([](const QJsonValue& v) -> std::optional<QString> { return AppFormatters::date(v); });
  // The four amount columns share CellFormat::money(); id and supplier_name show their raw values.
  o.columns = {
      {QStringLiteral("id"), QStringLiteral("#")},
      {QStringLiteral("supplier_name"), QStringLiteral(u"المصدر")},
      {QStringLiteral("purchase_date"), QStringLiteral(u"التاريخ"), date},
      {QStringLiteral("total_amount"), QStringLiteral(u"الإجمالي"), CellFormat::money()},
      {QStringLiteral("paid_amount"), QStringLiteral(u"المدفوع"), CellFormat::money()},
      {QStringLiteral("returned_amount"), QStringLiteral(u"مرتجع مسوّى من الدين"), CellFormat::money()},
      {QStringLiteral("remaining_amount"), QStringLiteral(u"المتبقي"), CellFormat::money()},
      {QStringLiteral("payment_status"), QStringLiteral(u"الحالة"), {}, true},
  };
  o.emptyTitle = QStringLiteral(u"لا توجد مشتريات بعد");
  o.createRoute = QStringLiteral("/purchases/add");
  o.createLabel = QStringLiteral(u"عملية شراء");
  // Search matches only the source name and the payment status, not amounts or dates.
  o.searchKeys = {QStringLiteral("supplier_name"), QStringLiteral("payment_status")};
  o.allowDelete = true;
  return o;
}

// listOptions() is evaluated before the base is constructed, which is why it must not touch any
// member.
PurchasesScreen::PurchasesScreen(const ScreenContext& context, QWidget* parent)
    : EntityListPage(listOptions(), context, parent) {}

// ---- form

namespace {

// Used both as the flow-layout spacing and in the two-per-row width calculation in layoutFields,
// so the two stay consistent.
constexpr int kFieldGap = 14;
// Used for the card margins, and subtracted twice from the card width in layoutFields to get the
// inner width.
constexpr int kCardPadding = 20;

// Same order as the shown array in updateTotals (total, paid, remaining), so card i displays value
// i and totalTexts returns them in this order.
const char16_t* const kTotalTitles[] = {u"الإجمالي", u"المدفوع", u"المتبقي"};

}  // namespace

// kind_ starts as the supplier kind; applyKind near the end of the constructor makes the buttons
// and the supplier field match it.
PurchaseFormScreen::PurchaseFormScreen(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context), kind_(PurchaseRules::supplierKind()) {
  frame_ = buildEntityPageFrame(this);
  QWidget* content = frame_.content;

  QPushButton* back = entityBackButton();
  // Leaves without saving; anything typed is dropped with the screen.
  connect(back, &QPushButton::clicked, this, [this] { navigate(context_, QStringLiteral("/purchases")); });
  header_ =
      new PageHeader({QStringLiteral(u"إضافة عملية شراء"),
                      QStringLiteral(u"اختر شراء من مورد، أو شراء خاص إذا اشتريت القطعة من السوق بدون مورد."),
                      {back},
                      {}},
                     content);
  frame_.column->addWidget(header_);

  card_ = new AppCard(content);
  // Capped at kMaxCardWidth (860); the stretch in the centre row takes up the rest of a wider
  // page.
  card_->setMaximumWidth(kMaxCardWidth);
  auto* cardColumn = new QVBoxLayout(card_);
  cardColumn->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
  cardColumn->setSpacing(16);

  // The kind: a two-way segmented control.
  auto* kindLabel = new QLabel(QStringLiteral(u"نوع الشراء"), card_);
  setTextStyle(kindLabel, TextStyle::LabelLarge, true);
  cardColumn->addWidget(kindLabel);
  auto* segments = new QWidget(card_);
  auto* segmentsRow = new QHBoxLayout(segments);
  segmentsRow->setContentsMargins(0, 0, 0, 0);
  segmentsRow->setSpacing(0);
  supplierKind_ = new QPushButton(QStringLiteral(u"من مورد"), segments);
  specialKind_ = new QPushButton(QStringLiteral(u"شراء خاص"), segments);
  supplierKind_->setObjectName(QStringLiteral("kind-supplier"));
  specialKind_->setObjectName(QStringLiteral("kind-special"));
  for (QPushButton* b : {supplierKind_, specialKind_}) {
    // Checked by applyKind alone: a button group would also keep the unchecked kind out of the Tab chain.
    b->setCheckable(true);
    segmentsRow->addWidget(b);
  }
  segmentsRow->addStretch(1);
  // A click toggles the button itself, but setKind → applyKind re-checks both buttons from kind_.
  // Clicking the kind already chosen therefore leaves it checked rather than unchecked.
  connect(supplierKind_, &QPushButton::clicked, this, [this] { setKind(PurchaseRules::supplierKind()); });
  connect(specialKind_, &QPushButton::clicked, this, [this] { setKind(PurchaseRules::specialKind()); });
  cardColumn->addWidget(segments);
  specialNote_ = textLabel(QStringLiteral(u"الشراء الخاص يزيد المخزن بدون ربط العملية بمورد."),
                           TextStyle::BodySmall, card_, false, TextTone::Muted);
  cardColumn->addWidget(specialNote_);

  // The fields.
  fieldsHost_ = new QWidget(card_);
  // Wraps the fields onto rows; each field's width is fixed later by layoutFields.
  auto* flow = new FlowLayout(fieldsHost_, kFieldGap, kFieldGap);
  flow->setContentsMargins(0, 0, 0, 0);
  using Kind = FormField::Kind;
  const QList<Validator> positive{AppValidators::positiveNumber};
  const QList<Validator> nonNegative{AppValidators::nonNegativeNumber};
  // fields_ order is the order used by field() lookups, values(), validation and the flow layout.
  fields_ = {
      new FormField(QStringLiteral("supplier_id"), QStringLiteral(u"المورد"), Kind::choice, true, {},
                    fieldsHost_),
      new FormField(QStringLiteral("product_id"), QStringLiteral(u"المنتج"), Kind::choice, true, {},
                    fieldsHost_),
      new FormField(QStringLiteral("purchase_date"), QStringLiteral(u"تاريخ الشراء"), Kind::date, false, {},
                    fieldsHost_),
      new FormField(QStringLiteral("quantity"), QStringLiteral(u"الكمية"), Kind::decimal, true, positive,
                    fieldsHost_),
      new FormField(QStringLiteral("unit_price"), QStringLiteral(u"سعر الوحدة"), Kind::decimal, true,
                    nonNegative, fieldsHost_),
      new FormField(QStringLiteral("paid_amount"), QStringLiteral(u"المبلغ المدفوع"), Kind::decimal, true,
                    nonNegative, fieldsHost_),
  };
  for (FormField* f : fields_) {
    flow->addWidget(f);
    // Enter in any field saves, but only while the save button is enabled, meaning a purchases
    // controller is present and not loading. A click cannot happen on a disabled button, so this
    // gives Enter the same rule.
    connect(f, &FormField::submitted, this, [this] {
      if (!save_->isEnabled()) return;
      // The task is discarded; save() handles its own outcome.
      QCoro::Task<void> task = save();
      Q_UNUSED(task);
    });
  }
  // Defaults the date to AppFormatters::syriaToday(); it stays editable and optional.
  field(QStringLiteral("purchase_date"))->setValue(AppFormatters::syriaToday());
  // Only these three inputs feed the totals; changing the supplier, product or date does not
  // recompute them.
  for (const char* name : {"quantity", "unit_price", "paid_amount"})
    connect(field(QString::fromLatin1(name)), &FormField::valueChanged, this, [this] { updateTotals(); });
  cardColumn->addWidget(fieldsHost_);

  // The totals.
  totalsHost_ = new QWidget(card_);
  auto* totalsFlow = new FlowLayout(totalsHost_, kFieldGap, kFieldGap);
  totalsFlow->setContentsMargins(0, 0, 0, 0);
  // One summary card per title, appended in the same order, so totalCards_ index i matches
  // kTotalTitles[i].
  for (const char16_t* title : kTotalTitles) {
    auto* card =
        new AppSummaryCard({QString::fromUtf16(title), QString(), std::nullopt, std::nullopt}, totalsHost_);
    totalsFlow->addWidget(card);
    totalCards_.append(card);
  }
  cardColumn->addWidget(totalsHost_);

  // Hidden until updateState receives an error from the purchases controller.
  error_ = new QLabel(card_);
  error_->setWordWrap(true);
  setTone(error_, TextTone::Error);
  error_->hide();
  cardColumn->addWidget(error_);

  save_ = new QPushButton(QStringLiteral(u"حفظ الشراء"), card_);
  save_->setObjectName(QStringLiteral("save-purchase"));
  setButtonKind(save_, ButtonKind::Filled);
  save_->setStyleSheet(QStringLiteral("text-align: center;"));
  save_->setIcon(AppGlyph::icon(AppGlyphKind::save, AppGlyph::Tone::OnPrimary));
  // No isEnabled check is needed here, since a disabled button emits no clicked.
  connect(save_, &QPushButton::clicked, this, [this] {
    QCoro::Task<void> task = save();
    Q_UNUSED(task);
  });
  cardColumn->addWidget(save_);

  auto* centre = new QHBoxLayout;
  // With stretch 100 against 1, the card takes nearly all of the row up to its maximum width.
  centre->addWidget(card_, 100);
  centre->addStretch(1);
  frame_.column->addLayout(centre);
  frame_.column->addStretch(1);

  // Without a container no controller is ever set: save stays disabled and both choice lists stay
  // empty.
  if (context_.container) {
    ProviderContainer& container = *context_.container;
    // The second callback is empty here, so this screen never fetches the purchases list itself.
    purchasesSub_ = followCrudController(
        container, purchasesProvider,
        [this](CrudController* c) {
          // Drops the previous controller's connection first; otherwise a replaced controller
          // would still call updateState.
          disconnect(purchasesConn_);
          purchases_ = c;
          // c may be null; purchases_ then becomes null and updateState disables saving.
          if (c) purchasesConn_ = connect(c, &CrudController::changed, this, [this] { updateState(); });
          updateState();
        },
        [](CrudController*) {});
    // The choices follow their lists; a replacing controller (another user or branch) loads its own.
    const auto load = [](CrudController* c) {
      // Not awaited; the choices refresh through changed once the fetch updates the list.
      QCoro::Task<void> task = c->fetch();
      Q_UNUSED(task);
    };
    suppliersSub_ = followCrudController(
        container, suppliersProvider,
        [this](CrudController* c) {
          disconnect(suppliersConn_);
          suppliers_ = c;
          if (c) suppliersConn_ = connect(c, &CrudController::changed, this, [this] { updateChoices(); });
          updateChoices();
        },
        load);
    productsSub_ = followCrudController(
        container, productsProvider,
        [this](CrudController* c) {
          disconnect(productsConn_);
          products_ = c;
          if (c) productsConn_ = connect(c, &CrudController::changed, this, [this] { updateChoices(); });
          updateChoices();
        },
        load);
  }
  // Runs only after every widget exists: applyKind touches the buttons and the supplier field,
  // updateTotals touches the three cards, updateState touches the save button and error label.
  applyKind();
  updateTotals();
  updateState();
  // Deferred to the event loop so the fetches start after construction returns; the QPointer check
  // skips a controller that is missing or already gone.
  QTimer::singleShot(0, this, [this] {
    // Not awaited: the choices fill in as the lists arrive; a failure shows as the lists' error.
    for (const QPointer<CrudController>& c : {suppliers_, products_}) {
      if (!c) continue;
      QCoro::Task<void> task = c->fetch();
      Q_UNUSED(task);
    }
  });
}

// Linear search by name; an unknown name gives nullptr. Every call in this file passes a name
// listed in fields_.
FormField* PurchaseFormScreen::field(const QString& name) const {
  for (FormField* f : fields_) {
    if (f->name() == name) return f;
  }
  return nullptr;
}

// Any value other than the special kind returns the supplier button.
QPushButton* PurchaseFormScreen::kindButton(const QString& kind) const {
  return kind == PurchaseRules::specialKind() ? specialKind_ : supplierKind_;
}

FormValues PurchaseFormScreen::values() const {
  FormValues out;
  // purchase_kind is not a field name, so the loop below cannot overwrite it.
  out.insert(QStringLiteral("purchase_kind"), kind_);
  for (FormField* f : fields_) out.insert(f->name(), f->value());
  return out;
}

bool PurchaseFormScreen::isValid() const {
  // Whether the supplier field counts depends on its required flag, which applyKind turns off for
  // a special purchase.
  return std::all_of(fields_.begin(), fields_.end(), [](FormField* f) { return f->isValid(); });
}

void PurchaseFormScreen::setKind(const QString& kind) {
  // Any unknown string falls back to the supplier kind, so kind_ always holds one of the two
  // kinds.
  kind_ = kind == PurchaseRules::specialKind() ? kind : PurchaseRules::supplierKind();
  applyKind();
}

void PurchaseFormScreen::applyKind() {
  const bool special = kind_ == PurchaseRules::specialKind();
  supplierKind_->setChecked(!special);
  specialKind_->setChecked(special);
  setButtonKind(supplierKind_, special ? ButtonKind::Outlined : ButtonKind::Filled);
  setButtonKind(specialKind_, special ? ButtonKind::Filled : ButtonKind::Outlined);
  setShown(specialNote_, special);
  FormField* supplier = field(QStringLiteral("supplier_id"));
  // A special purchase has no supplier: the choice is dropped, not just hidden.
  if (special) supplier->setValue(std::nullopt);
  // Switching back to supplier makes the field required again but leaves it empty, so the user
  // must pick a supplier again.
  supplier->setRequired(!special);
  setShown(supplier, !special);
  // The flow layout must recompute after the supplier field is shown or hidden.
  fieldsHost_->updateGeometry();
}

void PurchaseFormScreen::updateTotals() {
  // Reads the raw field values; PurchaseRules::totals decides how empty or invalid input is
  // counted.
  totals_ = PurchaseRules::totals(field(QStringLiteral("quantity"))->value(),
                                  field(QStringLiteral("unit_price"))->value(),
                                  field(QStringLiteral("paid_amount"))->value());
  const Decimal shown[] = {totals_.total, totals_.paid, totals_.remaining};
  for (int i = 0; i < totalCards_.size(); ++i)
    totalCards_.at(i)->setValue(AppFormatters::money(shown[i].toString()));
}

// Returns the formatted texts actually displayed, not the Decimal values held in totals_.
QStringList PurchaseFormScreen::totalTexts() const {
  QStringList out;
  for (AppSummaryCard* card : totalCards_) out.append(card->value());
  return out;
}

void PurchaseFormScreen::updateChoices() {
  // Each list is refreshed only if its controller exists; a change to either controller refreshes
  // both lists.
  if (suppliers_)
    field(QStringLiteral("supplier_id"))->setChoices(PurchaseRules::choicesOf(suppliers_->state().items));
  if (products_)
    field(QStringLiteral("product_id"))->setChoices(PurchaseRules::choicesOf(products_->state().items));
}

void PurchaseFormScreen::updateState() {
  // A missing controller gives a default state, and save is disabled regardless because purchases_
  // is false.
  const CrudState state = purchases_ ? purchases_->state() : CrudState{};
  save_->setEnabled(purchases_ && !state.isLoading);
  // With no error the text is cleared as well as hidden, so an old message cannot reappear later.
  error_->setText(state.error.value_or(QString()));
  setShown(error_, state.error.has_value());
}

QCoro::Task<void> PurchaseFormScreen::save() {
  // Marks every field touched before the validity check, so each invalid field shows its message
  // even if the user never edited it.
  for (FormField* f : fields_) f->setTouched(true);
  if (!isValid() || !purchases_) co_return;
  const QJsonObject body = PurchaseRules::body(values());
  // Both are guarded because the screen or the controller may be destroyed while create() is
  // awaited.
  QPointer<PurchaseFormScreen> self(this);
  QPointer<CrudController> purchases = purchases_;
  const bool saved = co_await purchases->create(body);
  // If the screen is gone, nothing after the await touches it. On failure the screen stays with
  // its values; any error kept in the controller's state reaches error_ through updateState.
  if (!self || !saved) co_return;
  showSnackMessage(this, QStringLiteral(u"تم حفظ عملية الشراء"));
  navigate(context_, QStringLiteral("/purchases"));
}

void PurchaseFormScreen::layoutFields() {
  // Breakpoints follow the window width, not the screen's own width.
  const double windowWidth = window() ? window()->width() : width();
  // Example: a card 700 wide gives inner = 700 − 40 = 660; a card 100 wide would give 60, which is
  // raised to the 120 floor.
  const int inner = std::max(120, card_->width() - 2 * kCardPadding);
  std::optional<double> w = Responsive::fieldWidth(windowWidth);
  // Two a row on a tablet-wide window, even when the card is narrower than the window suggests.
  if (w && Responsive::isTablet(windowWidth)) w = std::min(*w, (inner - kFieldGap) / 2.0);
  // When no field width is given, each field takes the full inner width, one per row.
  for (FormField* f : fields_) f->setFixedWidth(w ? std::min(int(*w), inner) : inner);
  const bool phone = Responsive::isMobile(windowWidth);
  // On a phone each total card takes the full inner width; otherwise it takes kTotalCardWidth
  // (220) unless inner is smaller.
  for (AppSummaryCard* c : totalCards_) c->setFixedWidth(phone ? inner : std::min(kTotalCardWidth, inner));
  fieldsHost_->updateGeometry();
  totalsHost_->updateGeometry();
}

void PurchaseFormScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Padding is applied first; layoutFields waits for the next event-loop turn so card_->width()
  // reflects the new layout.
  applyEntityPagePadding(frame_, this);
  QTimer::singleShot(0, this, [this] { layoutFields(); });
}

void registerPurchaseScreens() {
  // Each route's factory builds a new screen every time it is called.
  ScreenRegistry& registry = ScreenRegistry::instance();
  registry.add(RouteName::purchases,
               [](const ScreenContext& c, QWidget* parent) { return new PurchasesScreen(c, parent); });
  registry.add(RouteName::purchaseAdd,
               [](const ScreenContext& c, QWidget* parent) { return new PurchaseFormScreen(c, parent); });
}

}  // namespace kivo
