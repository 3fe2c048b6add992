/*
 * Shows a dark-mode switch bound both ways to the ThemeModeController from the provider container.
 * A click calls setDark, and the controller's changed signal moves the switch back to isDark. When
 * the container replaces the controller, attach drops the old connection and binds the new one.
 */
#include "features/settings/ui/appearance_settings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/components/app_glyph.h"
#include "core/components/page_kit.h"
#include "core/components/page_parts.h"
#include "core/theme/app_theme.h"
#include "core/theme/theme_mode_provider.h"
#include "features/settings/ui/toggle_switch.h"

namespace kivo {

AppearanceSettings::AppearanceSettings(ProviderContainer* container, QWidget* parent)
    : QWidget(parent), container_(container) {
  QVBoxLayout* column = fillWithCard(this);
  QWidget* card = column->parentWidget();
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  column->addLayout(row);
  row->addWidget(new AppGlyph(AppGlyphKind::darkMode, 24, {}, card));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new QLabel(QStringLiteral(u"الوضع الليلي"), card);
  setTextStyle(title, TextStyle::TitleSmall, true);
  auto* subtitle = new QLabel(QStringLiteral(u"يُحفظ المظهر على هذا الجهاز"), card);
  setTextStyle(subtitle, TextStyle::BodySmall);
  setTone(subtitle, TextTone::Muted);
  texts->addWidget(title);
  texts->addWidget(subtitle);
  row->addLayout(texts, 1);
  switch_ = new ToggleSwitch(card);
  switch_->setAccessibleName(title->text());
  row->addWidget(switch_);

  connect(switch_, &ToggleSwitch::clicked, this, [this](bool dark) {
    // With no controller the click changes no theme.
    if (auto* mode = container_->read(themeModeProvider)) mode->setDark(dark);
  });
  subscription_ = container_->listen<ThemeModeController*>(
      themeModeProvider, [this](ThemeModeController* const& mode) { attach(mode); });
  attach(container_->read(themeModeProvider));
}

void AppearanceSettings::attach(ThemeModeController* mode) {
  // Drops the previous controller's connection, so only the current controller moves the switch.
  QObject::disconnect(connection_);
  connection_ = connect(mode, &ThemeModeController::changed, this, [this, mode] { sync(mode); });
  sync(mode);
}

void AppearanceSettings::sync(ThemeModeController* mode) {
  // The switch is set only when it differs from the controller's state.
  if (switch_->isChecked() != mode->isDark()) switch_->setChecked(mode->isDark());
}

}  // namespace kivo
