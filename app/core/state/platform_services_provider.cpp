/*
 * Defines the provider for the host's services and wraps the host's callback-style print and save
 * calls as coroutines that resume with the callback's result.
 */
#include "core/state/platform_services_provider.h"

#include "core/state/completion.h"

namespace kivo {

const Provider<PlatformServices*> platformServicesProvider{
    "platformServicesProvider", [](Ref&) -> PlatformServices* {
      // This body runs only when no root override has been installed.
      throw std::logic_error("platformServicesProvider is installed by start-up as a root override");
    }};

// The host keeps the services for the whole run, so `platform` outlives the wait.
QCoro::Task<bool> printWith(PlatformServices* platform, QByteArray pdf, QString suggestedName) {
  if (platform == nullptr) co_return false;
  auto done = Completion<bool>::create();
  // The callback holds a share of done, so the completion outlives this frame if the host answers
  // late. If the host never calls back, the task never finishes.
  platform->printPdf(pdf, suggestedName, [done](bool ok) { done->complete(ok); });
  co_return co_await *done;
}

QCoro::Task<bool> saveWith(PlatformServices* platform, QByteArray bytes, QString suggestedName) {
  if (platform == nullptr) co_return false;
  auto done = Completion<bool>::create();
  platform->saveFile(bytes, suggestedName, [done](bool ok) { done->complete(ok); });
  co_return co_await *done;
}

}  // namespace kivo
