// Small pieces the settings cards share: labels in the theme's text styles, a switch row, a read-only
// framed value, and a card with the settings padding.
#pragma once

#include <QString>

#include "core/theme/app_theme.h"

class QLabel;
class QVBoxLayout;
class QWidget;

namespace kivo {

class AppCard;
class ToggleSwitch;

// A row with a title (and an optional line under it) at the start and a switch at the end, added to
// `layout`; returns the switch (its accessible name is the title).
ToggleSwitch* switchRow(QVBoxLayout* layout, const QString& title, const QString& line, QWidget* parent);
// A read-only value: the label over the value in bold, on a light grey rounded fill.
QWidget* lockedField(const QString& label, const QString& value, QWidget* parent);
// A card (AppCard) with the settings padding; its vertical layout is returned through `layout`.
AppCard* settingsCard(QWidget* parent, QVBoxLayout** layout);

}  // namespace kivo
