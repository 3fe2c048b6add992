// The state container: creation on first use, dependencies, invalidation, state providers, families,
// auto-disposal, overrides, and the lifetime of adopted state holders.
#include "core/state/provider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "async_wait.h"
#include "core/state/platform_services_provider.h"
#include "core/state/state_holder.h"
#include "core/storage/storage_provider.h"

namespace kivo {
namespace {

using Log = std::vector<std::string>;

// Providers are globals in the product; here they are built per test around a log.
struct Graph {
  // Build and dispose events are logged in the order they happen, which the invalidation test
  // compares against.
  Log log;
  // Counts only runs of doubled's factory, to show caching and lazy rebuilding.
  int builds = 0;
  // A StateProvider, so set() can replace its value; the factory gives 1.
  StateProvider<int> base{"base", [this](Ref& ref) {
                            log.push_back("build base");
                            ref.onDispose([this] { log.push_back("dispose base"); });
                            return 1;
                          }};
  // Watching base makes doubled a dependent of it. The two disposers exist to show that they run
  // in reverse order.
  Provider<int> doubled{"doubled", [this](Ref& ref) {
                          ++builds;
                          const int v = ref.watch(base) * 2;
                          log.push_back("build doubled " + std::to_string(v));
                          ref.onDispose([this] { log.push_back("dispose doubled 1"); });
                          ref.onDispose([this] { log.push_back("dispose doubled 2"); });
                          return v;
                        }};
  // Uses read, not watch, so it yields 1 + 100 = 101 without becoming a dependent of base.
  Provider<int> reader{"reader", [this](Ref& ref) { return ref.read(base) + 100; }};
};

TEST(ProviderContainer, CreatesOnFirstUseAndCaches) {
  Graph g;
  ProviderContainer c;
  EXPECT_FALSE(c.contains(g.doubled));
  // The first read builds base through the watch, then doubled (1 * 2 = 2). The second read is
  // served from the cache, so builds stays 1.
  EXPECT_EQ(c.read(g.doubled), 2);
  EXPECT_EQ(c.read(g.doubled), 2);
  EXPECT_EQ(g.builds, 1);
  EXPECT_TRUE(c.contains(g.base));
  EXPECT_EQ(g.log, (Log{"build base", "build doubled 2"}));
}

TEST(ProviderContainer, InvalidateDisposesDependentsFirstAndRebuildsLazily) {
  Graph g;
  ProviderContainer c;
  c.read(g.doubled);
  g.log.clear();
  c.invalidate(g.base);
  // Dependents go first, and a value's disposers run in reverse order.
  EXPECT_EQ(g.log, (Log{"dispose doubled 2", "dispose doubled 1", "dispose base"}));
  // Invalidation only drops the value; nothing is rebuilt until the next read, which makes builds
  // 2.
  EXPECT_FALSE(c.contains(g.doubled));
  EXPECT_EQ(c.read(g.doubled), 2);
  EXPECT_EQ(g.builds, 2);
}

TEST(ProviderContainer, ReadCreatesNoDependency) {
  Graph g;
  ProviderContainer c;
  EXPECT_EQ(c.read(g.reader), 101);
  c.invalidate(g.base);
  // Because read created no edge, invalidating base leaves reader cached.
  EXPECT_TRUE(c.contains(g.reader));
}

TEST(ProviderContainer, SetRebuildsDependentsAndTellsListeners) {
  Graph g;
  ProviderContainer c;
  std::vector<int> seenBase;
  std::vector<int> seenDoubled;
  ProviderSubscription s1 = c.listen<int>(g.base, [&](const int& v) { seenBase.push_back(v); });
  // The final true delivers the current value 2 at once. The base listener lacks it, so it hears
  // no initial 1.
  ProviderSubscription s2 = c.listen<int>(
      g.doubled, [&](const int& v) { seenDoubled.push_back(v); }, true);
  // Setting 5 notifies base's listener. Doubled is rebuilt straight away (5 * 2 = 10) because it
  // is listened to. The second, equal set triggers neither.
  c.set(g.base, 5);
  c.set(g.base, 5);  // equal: nothing happens
  EXPECT_EQ(seenBase, (std::vector<int>{5}));
  EXPECT_EQ(seenDoubled, (std::vector<int>{2, 10}));  // rebuilt at once because someone listens
  EXPECT_EQ(g.builds, 2);

  s2.reset();
  // With no listener left, doubled is only marked stale. Nothing is heard, and the read below
  // rebuilds it as 6 * 2 = 12.
  c.set(g.base, 6);
  EXPECT_EQ(seenDoubled, (std::vector<int>{2, 10}));
  EXPECT_EQ(c.read(g.doubled), 12);
}

TEST(ProviderContainer, ListenersSurviveRebuildsAndStopWhenReleased) {
  Graph g;
  ProviderContainer c;
  int calls = 0;
  {
    // One call comes from invalidating doubled directly and one from invalidating base. Each
    // rebuilds doubled at once because it is listened to, and the subscription carries over to the
    // new value.
    ProviderSubscription s = c.listen<int>(g.doubled, [&](const int&) { ++calls; });
    c.invalidate(g.doubled);
    c.invalidate(g.base);
    EXPECT_EQ(calls, 2);
  }
  // The subscription was released at the end of the block, so this rebuild reaches no one.
  c.invalidate(g.base);
  EXPECT_EQ(calls, 2);
}

TEST(ProviderContainer, RefListenLastsAsLongAsTheListeningValue) {
  Graph g;
  std::vector<int> heard;
  Provider<int> watcher{"watcher", [&](Ref& ref) {
                          // The listener registered through ref belongs to watcher's current
                          // value. Invalidating watcher drops it, and since nothing reads watcher
                          // again, base's later change to 4 goes unheard.
                          ref.listen<int>(g.base, [&](const int& v) { heard.push_back(v); });
                          return 0;
                        }};
  ProviderContainer c;
  c.read(watcher);
  c.set(g.base, 3);
  c.invalidate(watcher);
  c.set(g.base, 4);
  EXPECT_EQ(heard, (std::vector<int>{3}));
}

TEST(ProviderContainer, FamiliesGiveOneProviderPerArgument) {
  int builds = 0;
  ProviderFamily<QString, QString> greeting{"greeting", [&](Ref&, const QString& name) {
                                              ++builds;
                                              return QStringLiteral("hi ") + name;
                                            }};
  // A family hands back the same provider object for an equal argument, so values are cached per
  // argument: three reads give two builds.
  EXPECT_EQ(&greeting(QStringLiteral("a")), &greeting(QStringLiteral("a")));
  EXPECT_NE(&greeting(QStringLiteral("a")), &greeting(QStringLiteral("b")));

  ProviderContainer c;
  EXPECT_EQ(c.read(greeting(QStringLiteral("a"))), QStringLiteral("hi a"));
  EXPECT_EQ(c.read(greeting(QStringLiteral("b"))), QStringLiteral("hi b"));
  c.read(greeting(QStringLiteral("a")));
  EXPECT_EQ(builds, 2);
  c.invalidate(greeting(QStringLiteral("a")));
  EXPECT_TRUE(c.contains(greeting(QStringLiteral("b"))));

  // overrideWith replaces the factory for every argument, but only inside the container it is
  // given to.
  ProviderContainer overridden(
      {greeting.overrideWith([](Ref&, const QString& name) { return QStringLiteral("yo ") + name; })});
  EXPECT_EQ(overridden.read(greeting(QStringLiteral("z"))), QStringLiteral("yo z"));
}

TEST(ProviderContainer, AutoDisposeDropsTheValueOnceNothingWatchesIt) {
  int disposed = 0;
  Provider<int> query{"query",
                      [&](Ref& ref) {
                        ref.onDispose([&] { ++disposed; });
                        return 7;
                      },
                      {.autoDispose = true}};
  Provider<int> screen{"screen", [&](Ref& ref) { return ref.watch(query) + 1; }};
  ProviderContainer c;

  {
    ProviderSubscription s = c.listen<int>(query, [](const int&) {});
    test::spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(c.contains(query));
  }
  test::spinFor(std::chrono::milliseconds(20));
  EXPECT_FALSE(c.contains(query));
  EXPECT_EQ(disposed, 1);

  // A watch from another cached value counts as keeping query alive. Invalidating screen removes
  // that last watcher, and query is disposed a second time.
  c.read(screen);  // watched: kept
  test::spinFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(c.contains(query));
  c.invalidate(screen);
  test::spinFor(std::chrono::milliseconds(20));
  EXPECT_FALSE(c.contains(query));
  EXPECT_EQ(disposed, 2);
}

TEST(ProviderContainer, OverridesReplaceFactoriesAtTheRoot) {
  Graph g;
  // The override replaces base's factory at the root, so doubled sees 20 and gives 40.
  ProviderContainer c({g.base.overrideWithValue(20)});
  EXPECT_EQ(c.read(g.doubled), 40);

  // The store and the host's services exist only as overrides.
  ProviderContainer plain;
  // These providers have no factory of their own. Reading them from a container without an
  // override throws logic_error.
  EXPECT_THROW(plain.read(sharedPreferencesProvider), std::logic_error);
  EXPECT_THROW(plain.read(platformServicesProvider), std::logic_error);
  struct Recorder : PlatformServices {
    void printPdf(const QByteArray&, const QString&, Done done) override { done(true); }
    void saveFile(const QByteArray&, const QString&, Done done) override { done(true); }
    bool openUrl(const QUrl&) override { return true; }
  } recorder;
  ProviderContainer hosted({platformServicesProvider.overrideWithValue(&recorder)});
  EXPECT_EQ(hosted.read(platformServicesProvider), &recorder);
}

TEST(ProviderContainer, FailuresAndCycles) {
  int attempts = 0;
  Provider<int> flaky{"flaky", [&](Ref&) {
                        // A throwing build caches nothing, so the next read runs the factory again
                        // and succeeds.
                        if (++attempts == 1) throw std::runtime_error("first time");
                        return 1;
                      }};
  ProviderContainer c;
  EXPECT_THROW(c.read(flaky), std::runtime_error);
  EXPECT_FALSE(c.contains(flaky));
  EXPECT_EQ(c.read(flaky), 1);

  struct Cycle {
    Provider<int> a{"a", [this](Ref& ref) { return ref.watch(b); }};
    Provider<int> b{"b", [this](Ref& ref) { return ref.watch(a); }};
  } cycle;
  // The a-to-b-to-a watch loop is reported as logic_error, and neither half stays cached.
  EXPECT_THROW(c.read(cycle.a), std::logic_error);
  EXPECT_FALSE(c.contains(cycle.a));
  EXPECT_FALSE(c.contains(cycle.b));
}

// setState goes through StateHolder, which emits changed; that signal is counted below.
class Counter : public StateHolder<int> {
 public:
  Counter() : StateHolder<int>(0) {}
  void bump() { setState(state() + 1); }
};

TEST(ProviderContainer, AdoptedHoldersAreDisposedThenDeleted) {
  Graph g;
  Provider<Counter*> counter{"counter", [&](Ref& ref) {
                               ref.watch(g.base);
                               // adopt makes the container the holder's QObject parent and ties
                               // the holder to this value's lifetime.
                               return ref.adopt(new Counter());
                             }};
  ProviderContainer c;
  Counter* first = c.read(counter);
  EXPECT_EQ(first->parent(), &c);
  QPointer<Counter> guard(first);
  const auto alive = first->aliveToken();
  int changes = 0;
  QObject::connect(first, &Counter::changed, [&] { ++changes; });
  first->bump();
  EXPECT_EQ(changes, 1);

  c.set(g.base, 2);  // the counter watches base: a fresh one replaces it
  // The alive token goes false as soon as the value is disposed, although the object itself still
  // exists.
  EXPECT_FALSE(alive);
  EXPECT_TRUE(guard);  // deleted later, from the event loop
  first->bump();       // a late write to a disposed holder changes nothing
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(first->state(), 1);
  test::flushDeferredDeletes();
  EXPECT_FALSE(guard);

  // Reading again builds a brand-new Counter, whose state starts back at 0.
  Counter* second = c.read(counter);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(second->state(), 0);
}

}  // namespace
}  // namespace kivo
