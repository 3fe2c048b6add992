/*
 * Builds the shared settings pieces: switchRow and lockedField assemble their widgets from
 * textLabel, and settingsCard returns an AppCard with its layout through an out parameter.
 */
#include "features/settings/ui/settings_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/components/page_look.h"
#include "core/components/page_parts.h"
#include "features/settings/ui/toggle_switch.h"

namespace kivo {
namespace {

// The grey fill of a locked value, painted from the theme in force.
class LockedFill : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset keeps the antialiased edge inside the widget; the colour is read at
    // paint time, so a theme change shows on the next repaint.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(shape, AppTheme::current().colors.surfaceContainer);
  }
};

}  // namespace

ToggleSwitch* switchRow(QVBoxLayout* layout, const QString& title, const QString& line, QWidget* parent) {
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(textLabel(title, TextStyle::TitleSmall, parent));
  // With an empty line no second label is added, so the title sits alone beside the switch.
  if (!line.isEmpty())
    texts->addWidget(textLabel(line, TextStyle::BodySmall, parent, false, TextTone::Muted));
  row->addLayout(texts, 1);
  auto* toggle = new ToggleSwitch(parent);
  toggle->setAccessibleName(title);
  row->addWidget(toggle, 0, Qt::AlignVCenter);
  layout->addLayout(row);
  return toggle;
}

QWidget* lockedField(const QString& label, const QString& value, QWidget* parent) {
  auto* box = new LockedFill(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(14, 10, 14, 10);
  layout->setSpacing(2);
  layout->addWidget(textLabel(label, TextStyle::BodySmall, box, false, TextTone::Muted));
  QLabel* shown = textLabel(value, TextStyle::BodyLarge, box, true);
  shown->setObjectName(QStringLiteral("kivoLockedValue"));
  alignToStart(shown);
  // The value cannot be edited but can be selected with the mouse, so it can be copied.
  shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(shown);
  box->setAccessibleName(label);
  return box;
}

AppCard* settingsCard(QWidget* parent, QVBoxLayout** layout) {
  auto* card = new AppCard(parent);
  auto* l = new QVBoxLayout(card);
  l->setContentsMargins(22, 20, 22, 20);
  l->setSpacing(12);
  *layout = l;
  return card;
}

}  // namespace kivo
