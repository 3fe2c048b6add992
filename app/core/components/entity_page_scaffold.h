// The frame the entity pages share: the page scrolls vertically as a whole, on the page background,
// with the shell's page margins (Responsive::pagePadding of the window's width), plus the small pieces
// they all place in it.
#pragma once

#include <QString>
#include <functional>

#include "core/network/crud_providers.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace kivo {

class AppCard;

struct EntityPageFrame {
  QScrollArea* scroll = nullptr;
  QWidget* content = nullptr;     // inside the scroll area
  QVBoxLayout* column = nullptr;  // the content's layout, 16 between blocks
};

// Fills `page` with a frameless, vertically scrolling area and returns its parts.
EntityPageFrame buildEntityPageFrame(QWidget* page);
// Sets the column's margins for the width of `page`'s window; call from resizeEvent.
void applyEntityPagePadding(const EntityPageFrame& frame, const QWidget* page);

// The outlined "رجوع" button with the back arrow.
QPushButton* entityBackButton();

// Keeps a page on the controller that `provider` holds: `bind` gets the current one at once and every one
// that replaces it. A replacement (another user or branch, another service address) starts empty, so while
// someone is signed in it is also handed to `reload` to load what the page shows; a signed-out page is
// about to be left and asks for nothing. The page keeps the subscription as long as it follows.
[[nodiscard]] ProviderSubscription followCrudController(ProviderContainer& container,
                                                        const CrudProvider& provider,
                                                        std::function<void(CrudController*)> bind,
                                                        std::function<void(CrudController*)> reload);

// A card with margins 18 by 16 whose first line is `title` in bold; `layout` receives its column.
AppCard* entityTitledCard(const QString& title, QWidget* parent, QVBoxLayout** layout);

}  // namespace kivo
