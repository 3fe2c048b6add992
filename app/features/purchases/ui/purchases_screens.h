// The purchases screens: the list (`/purchases`, a configuration of the generic list page) and the form
// that records a new purchase (`/purchases/add`): the kind (from a supplier or a special purchase without
// one), the product, quantity, unit price and paid amount, and the totals recomputed as the user types.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>

#include "core/components/entity_list_page.h"
#include "core/components/entity_page_scaffold.h"
#include "core/lists/form_rules.h"
#include "features/purchases/purchase_rules.h"

class QLabel;
class QPushButton;

namespace kivo {

class AppCard;
class AppSummaryCard;
class FlowLayout;
class FormField;
class PageHeader;

class PurchasesScreen : public EntityListPage {
  Q_OBJECT

 public:
  static Options listOptions();
  explicit PurchasesScreen(const ScreenContext& context, QWidget* parent = nullptr);
};

class PurchaseFormScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxCardWidth = 860;
  static constexpr int kTotalCardWidth = 220;

  explicit PurchaseFormScreen(const ScreenContext& context, QWidget* parent = nullptr);

  // The kind chosen now: PurchaseRules::supplierKind() or specialKind().
  QString kind() const { return kind_; }
  void setKind(const QString& kind);
  FormValues values() const;
  FormField* field(const QString& name) const;
  PurchaseRules::Totals totals() const { return totals_; }
  // The value texts of "الإجمالي", "المدفوع" and "المتبقي", in that order.
  QStringList totalTexts() const;
  bool isValid() const;

  // Saves as the button does.
  QCoro::Task<void> save();

  // Controls, for tests and screenshots.
  PageHeader* header() const { return header_; }
  QPushButton* kindButton(const QString& kind) const;
  QLabel* specialNote() const { return specialNote_; }
  QLabel* errorLabel() const { return error_; }
  QPushButton* saveButton() const { return save_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyKind();
  void updateTotals();
  void updateChoices();
  void updateState();
  void layoutFields();

  ScreenContext context_;
  QPointer<CrudController> purchases_;
  QPointer<CrudController> suppliers_;
  QPointer<CrudController> products_;
  ProviderSubscription purchasesSub_;
  ProviderSubscription suppliersSub_;
  ProviderSubscription productsSub_;
  QMetaObject::Connection purchasesConn_;
  QMetaObject::Connection suppliersConn_;
  QMetaObject::Connection productsConn_;

  QString kind_;
  PurchaseRules::Totals totals_;

  EntityPageFrame frame_;
  PageHeader* header_;
  AppCard* card_;
  QPushButton* supplierKind_;
  QPushButton* specialKind_;
  QLabel* specialNote_;
  QWidget* fieldsHost_;
  QList<FormField*> fields_;
  QWidget* totalsHost_;
  QList<AppSummaryCard*> totalCards_;
  QLabel* error_;
  QPushButton* save_;
};

// Adds the purchase routes to ScreenRegistry.
void registerPurchaseScreens();

}  // namespace kivo
