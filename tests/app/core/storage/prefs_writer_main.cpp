// A child process for the crash test of the preferences store: opens the store given as its argument and
// writes consistent snapshots as fast as it can, printing each number once that snapshot is on disk. The
// test kills it at random moments.
//
// Snapshot n: "n" = the number as text, "payload" = a large text made of n, "even" = whether n is even.
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <cstdio>

#include "core/storage/preferences_store.h"

namespace {

QCoro::Task<void> writeForever(std::shared_ptr<kivo::PreferencesStore> store) {
  qint64 n = store->string(QStringLiteral("n")).value_or(QStringLiteral("0")).toLongLong();
  for (;;) {
    ++n;
    const QString text = QString::number(n);
    std::vector<kivo::PreferenceWrite> changes{
        {QStringLiteral("n"), text},
        {QStringLiteral("payload"), text.repeated(300000 / text.size())},
        {QStringLiteral("even"), n % 2 == 0},
    };
    std::printf("w%lld\n", static_cast<long long>(n));
    std::fflush(stdout);
    if (!co_await store->write(std::move(changes))) {
      std::fprintf(stderr, "write failed\n");
      QCoreApplication::exit(2);
      co_return;
    }
    std::printf("%lld\n", static_cast<long long>(n));
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) return 64;
  std::shared_ptr<kivo::PreferencesStore> store;
  try {
    store = kivo::PreferencesStore::openBlocking(QString::fromLocal8Bit(argv[1]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "open failed: %s\n", e.what());
    return 3;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  QCoro::Task<void> writer = writeForever(store);
  return app.exec();
}
