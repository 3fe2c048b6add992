// platformServicesProvider: the host program's system facilities (print a PDF, save bytes, open an
// address). Like the preferences store it has no value of its own: the module's start-up installs the
// host's services as a root override and tests install a recorder. Reading it without one throws
// std::logic_error. The services outlive the container; it does not own them.
#pragma once

#include "core/state/provider.h"
#include "kivo/platform_services.h"

namespace kivo {

extern const Provider<PlatformServices*> platformServicesProvider;

}  // namespace kivo
