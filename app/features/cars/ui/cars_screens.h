// The cars screens: the list (`/cars`), the editor (`/cars/add`, `/cars/edit/:id`), both configurations
// of the generic pages, and the details of one car (`/cars/:id`).
#pragma once

#include <QPointer>

#include "core/components/entity_form_page.h"
#include "core/components/entity_list_page.h"
#include "core/components/state_views.h"

class QLabel;
class QVBoxLayout;

namespace kivo {

class AsyncStateView;
class FlowLayout;
class RefreshButton;

class CarsScreen : public EntityListPage {
  Q_OBJECT

 public:
  static Options listOptions();
  explicit CarsScreen(const ScreenContext& context, QWidget* parent = nullptr);
};

// The owner choices follow customersProvider, which the screen fetches once when it opens.
class CarFormScreen : public EntityFormPage {
  Q_OBJECT

 public:
  static Options formOptions(const ScreenContext& context);
  explicit CarFormScreen(const ScreenContext& context, QWidget* parent = nullptr);

 private:
  void customersChanged();

  QPointer<CrudController> customers_;
};

// One car: finds it on opening (the provider's selected record), and again when the provider's controller
// is replaced (another user or branch); shows it only when the selected record is that car; otherwise the
// loading, error or not-found state.
class CarDetailsScreen : public QWidget {
  Q_OBJECT

 public:
  enum class Shown { loading, error, notFound, car };

  explicit CarDetailsScreen(const ScreenContext& context, QWidget* parent = nullptr);

  Shown shown() const { return shown_; }
  // "caption: value" per tile, in order.
  QStringList tileTexts() const;
  RefreshButton* refreshButton() const { return refresh_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  static QCoro::Task<void> findCar(QPointer<CrudController> controller, QString id, bool rethrow);
  void showState();
  void layoutTiles();

  ScreenContext context_;
  QPointer<CrudController> controller_;
  ProviderSubscription providerSub_;
  QMetaObject::Connection stateConn_;
  Shown shown_ = Shown::loading;
  EntityPageFrame frame_;
  QVBoxLayout* column_;
  AsyncStateView* state_;
  QWidget* body_;  // the state view, as the width the tiles fit in
  QWidget* card_;
  FlowLayout* tiles_;
  QList<QPair<QLabel*, QLabel*>> tileLabels_;
  RefreshButton* refresh_;
};

// Adds the car routes to ScreenRegistry.
void registerCarScreens();

}  // namespace kivo
