// The resources compiled into the widget library (app/resources/*.qrc: the brand images, the few images
// the style sheet uses). kivo_ui is a
// static library, so a program that links it must register them once before it opens ":/brand/...".
#pragma once

namespace kivo {

// Registers the resources; safe to call any number of times.
void initUiResources();

}  // namespace kivo
