// PageFrame: the area of the navigation shell that holds the current page.
//
// The page is limited to Responsive::maxContentWidth of the window and centred at the top. Above it, for
// workshop staff, a line with the workshop inbox button at its end side; the button is built anew
// whenever the pair (user id, workshop id) changes, so it never shows another identity's count.
//
// setPage() replaces the page. With `animate` the new page enters as the shell transition says
// (ShellSlideMotion): it slides vertically from sign × 0.38 of its height and fades in from 0.12 over
// 560 ms (ease-out cubic). The old page is deleted once the event loop is back (a page may replace itself
// from one of its own handlers).
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/state/provider.h"

class QHBoxLayout;
class QVariantAnimation;

namespace kivo {

class PageFrame : public QWidget {
  Q_OBJECT

 public:
  PageFrame(ProviderContainer* container, std::function<void(const QString&)> go, QWidget* parent = nullptr);

  QWidget* page() const { return page_; }
  void setPage(QWidget* page, int sign, bool animate);
  bool isAnimating() const;

  // Shows the inbox button for the identity `key` (empty: no button). A new key builds a new button, by
  // the factory registered with the screen registry.
  void setInboxIdentity(const QString& key);
  QWidget* inboxButton() const { return inbox_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placePage();

  QPointer<ProviderContainer> container_;
  std::function<void(const QString&)> go_;
  QWidget* column_;
  QWidget* inboxLine_;
  QHBoxLayout* inboxLayout_;
  QPointer<QWidget> inbox_;
  QString inboxKey_;
  QWidget* stage_;
  QPointer<QWidget> page_;
  QVariantAnimation* enter_;
  int sign_ = 1;
};

}  // namespace kivo
