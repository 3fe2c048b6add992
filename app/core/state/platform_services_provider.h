// platformServicesProvider: the host program's system facilities (print a PDF, save bytes, open an
// address). Like the preferences store it has no value of its own: the module's start-up installs the
// host's services as a root override and tests install a recorder. Reading it without one throws
// std::logic_error. The services outlive the container; it does not own them.
//
// printWith/saveWith: the host's print and save facilities as tasks that complete with the host's answer.
#pragma once

#include <qcoro/qcorotask.h>

#include "core/state/provider.h"
#include "kivo/platform_services.h"

namespace kivo {

extern const Provider<PlatformServices*> platformServicesProvider;

QCoro::Task<bool> printWith(PlatformServices* platform, QByteArray pdf, QString suggestedName);
QCoro::Task<bool> saveWith(PlatformServices* platform, QByteArray bytes, QString suggestedName);

}  // namespace kivo
