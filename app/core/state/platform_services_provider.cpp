#include "core/state/platform_services_provider.h"

namespace kivo {

const Provider<PlatformServices*> platformServicesProvider{
    "platformServicesProvider", [](Ref&) -> PlatformServices* {
      throw std::logic_error("platformServicesProvider is installed by start-up as a root override");
    }};

}  // namespace kivo
