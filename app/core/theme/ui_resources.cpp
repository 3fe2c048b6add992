#include "core/theme/ui_resources.h"

#include <QtGlobal>
#include <mutex>

// Q_INIT_RESOURCE declares the registration function in the enclosing namespace: it must be called from
// the global one.
static void registerUiResources() {
  Q_INIT_RESOURCE(brand);
  Q_INIT_RESOURCE(ui);
}

namespace kivo {

void initUiResources() {
  static std::once_flag once;
  std::call_once(once, registerUiResources);
}

}  // namespace kivo
