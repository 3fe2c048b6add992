// The module's start-up, for the programs that run the application in-process instead of loading the
// module (the screenshot driver, the start-up benchmark's reference): the same entry, the same screens.
#pragma once

#include "kivo/module_api.h"

namespace kivo {

// Registers every screen of the program with the screen registry (once per process is enough; again
// replaces the same factories).
void registerAppScreens();

// What kivo_module_start does.
bool startApplication(ModuleHost* host);

}  // namespace kivo
