// Loads the application module from the data folder beside the program and starts it in a window.
#pragma once

#include <QLibrary>
#include <QString>

#include "kivo/module_api.h"

namespace kivo::runner {

// The module's file in `dataDir` (app.so on Linux, app.dll on Windows).
QString moduleFilePath(const QString& dataDir);

class ModuleLoader {
 public:
  explicit ModuleLoader(const QString& moduleFile);

  // Loads the library and resolves its entry; on failure `errorString()` says why.
  bool load();
  // Starts the module in `host`; false when it is not loaded or refused to start.
  bool start(ModuleHost* host);
  QString errorString() const { return error_; }

 private:
  QLibrary library_;
  ModuleStartFunction start_ = nullptr;
  QString error_;
};

}  // namespace kivo::runner
