// A provider container wired like the application's, with a preferences store in a temporary folder and
// the service address pointing wherever the test says.
#pragma once

#include <QTemporaryDir>
#include <memory>

#include "async_wait.h"
#include "core/network/api_client.h"
#include "core/state/provider.h"
#include "core/storage/storage_provider.h"

namespace kivo::test {

class ClientFixture {
 public:
  ClientFixture()
      : store_(PreferencesStore::openBlocking(dir_.path() + QStringLiteral("/prefs/preferences.json"))) {}
  ~ClientFixture() {
    container_.reset();
    flushDeferredDeletes();
  }

  // A fresh container over the same store object (the previous container is dropped).
  ProviderContainer& start(const QString& apiUrl, std::vector<Override> extra = {}) {
    container_.reset();
    std::vector<Override> overrides{sharedPreferencesProvider.overrideWithValue(store_),
                                    builtInApiUrlProvider.overrideWithValue(apiUrl)};
    for (auto& o : extra) overrides.push_back(std::move(o));
    container_ = std::make_unique<ProviderContainer>(std::move(overrides));
    return *container_;
  }

  // A restart of the client: the store is opened again from disk and a fresh container built over it.
  ProviderContainer& restart(const QString& apiUrl, std::vector<Override> extra = {}) {
    container_.reset();
    store_.reset();
    flushDeferredDeletes();
    store_ = PreferencesStore::openBlocking(storePath());
    return start(apiUrl, std::move(extra));
  }

  ProviderContainer& container() { return *container_; }
  const std::shared_ptr<PreferencesStore>& store() const { return store_; }
  std::shared_ptr<SessionStorage> session() { return container_->read(sessionStorageProvider); }
  std::shared_ptr<ApiClient> api() { return container_->read(apiClientProvider); }
  QString dir() const { return dir_.path(); }
  QString storePath() const { return dir_.path() + QStringLiteral("/prefs/preferences.json"); }

 private:
  QTemporaryDir dir_;
  std::shared_ptr<PreferencesStore> store_;
  std::unique_ptr<ProviderContainer> container_;
};

}  // namespace kivo::test
