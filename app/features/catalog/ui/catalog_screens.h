// The catalog screens: services (`/services`, `/services/add`, `/services/edit/:id`) and products
// (`/products`, `/products/add`, `/products/edit/:id`), configurations of the generic list and form pages.
#pragma once

#include <QPointer>

#include "core/components/entity_form_page.h"
#include "core/components/entity_list_page.h"

namespace kivo {

class ServicesScreen : public EntityListPage {
  Q_OBJECT

 public:
  static Options listOptions();
  explicit ServicesScreen(const ScreenContext& context, QWidget* parent = nullptr);
};

class ServiceFormScreen : public EntityFormPage {
  Q_OBJECT

 public:
  static Options formOptions(const ScreenContext& context);
  explicit ServiceFormScreen(const ScreenContext& context, QWidget* parent = nullptr);
};

class ProductsScreen : public EntityListPage {
  Q_OBJECT

 public:
  static Options listOptions();
  explicit ProductsScreen(const ScreenContext& context, QWidget* parent = nullptr);
};

// The supplier choices follow suppliersProvider, which the screen fetches once when it opens. An update
// carries the stock count the editor showed as `expected_quantity`.
class ProductFormScreen : public EntityFormPage {
  Q_OBJECT

 public:
  explicit ProductFormScreen(const ScreenContext& context, QWidget* parent = nullptr);

 private:
  struct Shown;
  ProductFormScreen(const ScreenContext& context, std::shared_ptr<Shown> shown, QWidget* parent);
  static Options formOptions(const ScreenContext& context, std::shared_ptr<Shown> shown);
  void suppliersChanged();

  QPointer<CrudController> suppliers_;
};

// Adds the service and product routes to ScreenRegistry.
void registerCatalogScreens();

}  // namespace kivo
