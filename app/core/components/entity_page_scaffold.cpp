/*
 * Builds the frame that entity pages share and a few small pieces placed in it.
 * buildEntityPageFrame creates the scroll area, its content widget and the column once.
 * applyEntityPagePadding has to run again whenever the window width changes, so that the column
 * margins follow it. followCrudController subscribes a page to a provider's controller: it binds
 * each controller it receives and reloads a replacement only while a user is authenticated.
 */
#include "core/components/entity_page_scaffold.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "core/auth/auth_controller.h"
#include "core/components/page_parts.h"
#include "core/theme/app_theme.h"
#include "core/utils/responsive.h"

namespace kivo {

EntityPageFrame buildEntityPageFrame(QWidget* page) {
  EntityPageFrame frame;
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  frame.scroll = new QScrollArea(page);
  // Resizable content follows the viewport's width. With the horizontal bar switched off, the page
  // scrolls only vertically.
  frame.scroll->setWidgetResizable(true);
  frame.scroll->setFrameShape(QFrame::NoFrame);
  frame.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(frame.scroll);
  frame.content = new QWidget;
  // The property lets the theme's style sheet pick the page surface. WA_StyledBackground is needed
  // for a plain QWidget to paint a style-sheet background at all.
  frame.content->setProperty("kivoSurface", QStringLiteral("page"));
  frame.content->setAttribute(Qt::WA_StyledBackground);
  frame.column = new QVBoxLayout(frame.content);
  frame.column->setSpacing(16);
  frame.scroll->setWidget(frame.content);
  return frame;
}

void applyEntityPagePadding(const EntityPageFrame& frame, const QWidget* page) {
  // Measured on the top-level window rather than on the page, so every page gets the padding that
  // matches the shell's width.
  const int pad = int(Responsive::pagePadding(page->window() ? page->window()->width() : page->width()));
  frame.column->setContentsMargins(pad, pad, pad, pad);
}

ProviderSubscription followCrudController(ProviderContainer& container, const CrudProvider& provider,
                                          std::function<void(CrudController*)> bind,
                                          std::function<void(CrudController*)> reload) {
  // Every copy of the lambda shares this flag. It is cleared on the first call, so only that first
  // delivery skips the reload.
  auto first = std::make_shared<bool>(true);
  // The lambda keeps a raw pointer to the container, so the container must outlive the returned
  // subscription.
  ProviderContainer* owner = &container;
  return container.listen<CrudController*>(
      provider,
      [owner, first, bind = std::move(bind), reload = std::move(reload)](CrudController* const& controller) {
        bind(controller);
        // std::exchange returns the old flag and clears it. The first controller is only bound, a
        // null controller is never reloaded, and every later one goes on to the auth check.
        if (std::exchange(*first, false) || !controller) return;
        AuthController* auth = owner->read(authProvider);
        if (auth && auth->state().status == AuthStatus::authenticated) reload(controller);
      },
      true);
}

QPushButton* entityBackButton() {
  auto* back = new QPushButton(QStringLiteral(u"رجوع"));
  setButtonKind(back, ButtonKind::Outlined);
  back->setIcon(AppGlyph::icon(AppGlyphKind::arrowRight, AppGlyph::Tone::OutlinedText));
  return back;
}

// The column is written through `layout` unconditionally, so the caller must pass a valid pointer.
AppCard* entityTitledCard(const QString& title, QWidget* parent, QVBoxLayout** layout) {
  auto* card = new AppCard(parent);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(18, 16, 18, 16);
  column->setSpacing(12);
  auto* heading = new QLabel(title, card);
  setTextStyle(heading, TextStyle::TitleSmall, true);
  column->addWidget(heading);
  *layout = column;
  return card;
}

}  // namespace kivo
