// KivoApp: the root view of the application. It owns the page area that the router fills and applies the
// Arabic, right-to-left frame around it.
#pragma once

#include <QWidget>

namespace kivo {

class KivoApp : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString initialRoute READ initialRoute CONSTANT)

 public:
  KivoApp(const QStringList& arguments, QWidget* parent = nullptr);

  // The route the router starts on: "/manage" for the operator's launch, "/splash" otherwise.
  QString initialRoute() const { return initialRoute_; }

 private:
  QString initialRoute_;
};

}  // namespace kivo
