#include "module_loader.h"

#include <QDir>

namespace kivo::runner {

QString moduleFilePath(const QString& dataDir) {
#ifdef Q_OS_WIN
  return QDir(dataDir).filePath(QStringLiteral("app.dll"));
#else
  return QDir(dataDir).filePath(QStringLiteral("app.so"));
#endif
}

ModuleLoader::ModuleLoader(const QString& moduleFile) : library_(moduleFile) {
  // The module stays loaded for the life of the process: widgets it created may outlive this object
  // during shutdown.
  library_.setLoadHints(QLibrary::PreventUnloadHint);
}

bool ModuleLoader::load() {
  if (!library_.load()) {
    error_ = library_.errorString();
    return false;
  }
  start_ = reinterpret_cast<ModuleStartFunction>(library_.resolve(kModuleStartSymbol));
  if (start_ == nullptr) {
    error_ = library_.errorString();
    return false;
  }
  return true;
}

bool ModuleLoader::start(ModuleHost* host) {
  if (start_ == nullptr) return false;
  return start_(host);
}

}  // namespace kivo::runner
