// Route pages: the router marks the page widget of every route it shows and says which one is current.
// During a page transition the outgoing page is still on screen but no longer current; controls that act
// on their page (the refresh button) ask isCurrent() before they report anything.
#pragma once

class QWidget;

namespace kivo::RoutePage {

// Marks `page` as the page of a route, current or not, and tells the mobile refresh host above it.
void setCurrent(QWidget* page, bool current);
// The nearest route page holding `widget` (itself included), or null.
QWidget* pageOf(const QWidget* widget);
// True when `widget` lies in no route page, or in the current one.
bool isCurrent(const QWidget* widget);

}  // namespace kivo::RoutePage
