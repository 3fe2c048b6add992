#include "kivo_app.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/router/platform_entry.h"

namespace kivo {

KivoApp::KivoApp(const QStringList& arguments, QWidget* parent)
    : QWidget(parent), initialRoute_(initialRouteFor(arguments)) {
  setObjectName(QStringLiteral("KivoApp"));
  setLayoutDirection(Qt::RightToLeft);
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("Kivo Auto"), this);
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);
}

}  // namespace kivo
