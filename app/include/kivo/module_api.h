// The boundary between the program KivoAuto and the application module `app` that it loads from its
// data folder. Nothing else crosses it: the host window, the arguments and the platform services go in
// once at start.
//
// Contract of kivo_module_start:
//   - `host->window` is an empty top-level widget, still hidden; the module fills it and owns what it
//     puts there (as children of the window).
//   - `host->arguments` are the command-line arguments without the program name, already UTF-8 clean.
//   - `host->platform` outlives the window.
//   - returns false when the module cannot start; the host then exits with code 1.
//   - calls `host->firstFrameReady` once, from the event loop, when its first page is laid out; the host
//     shows the window then, so the window is never seen empty.
#pragma once

#include <QStringList>
#include <functional>

#include "kivo/platform_services.h"

class QWidget;

namespace kivo {

struct ModuleHost {
  QWidget* window = nullptr;
  QStringList arguments;
  PlatformServices* platform = nullptr;
  std::function<void()> firstFrameReady;
};

using ModuleStartFunction = bool (*)(ModuleHost* host);
inline constexpr const char* kModuleStartSymbol = "kivo_module_start";

}  // namespace kivo
