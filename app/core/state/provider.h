// State providers: named shared values, created on first use inside a ProviderContainer.
//
// A provider is a global description (`inline const Provider<int> fooProvider{"fooProvider", factory}`);
// its value lives in a container (one per application, one per test). The factory receives a Ref through
// which it reads other providers:
//   - ref.watch(p)   reads p and makes this value depend on it: when p is invalidated or set, this value is
//                    disposed too and rebuilt (at once when someone listens to it, else on the next read);
//   - ref.read(p)    reads p once, without a dependency;
//   - ref.listen(p, fn) calls fn with p's new value whenever p is rebuilt or set, while this value lives;
//   - ref.onDispose(fn) runs fn when this value is disposed (in reverse order of registration);
//   - ref.adopt(obj) hands a QObject (usually a StateHolder) to the container: it is parented to the
//                    container, marked disposed and deleted (deferred) when this value is disposed.
// Families (ProviderFamily) give one provider per parameter. Providers made with `autoDispose` drop their
// value once nothing watches or listens to it. Overrides given to the container replace any provider's
// (or family's) factory at the root: tests swap the service address, the preferences store and the
// platform services this way.
//
// Everything runs on the thread that owns the container; there are no locks. A factory that throws leaves
// no value behind and the exception reaches the reader. Watching a provider that is being built (a cycle)
// throws std::logic_error.
#pragma once

#include <QObject>
#include <QPointer>
#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kivo {

class ProviderContainer;
class Ref;
class ProviderBase;

struct ProviderOptions {
  bool autoDispose = false;
};

// A replacement factory for one provider or one whole family, given to the container at construction.
struct Override {
  const void* target = nullptr;  // the ProviderBase or the family it replaces
  std::function<std::shared_ptr<void>(Ref&, const ProviderBase&)> factory;
};

class ProviderBase {
 public:
  ProviderBase(const char* name, ProviderOptions options) : name_(name), options_(options) {}
  virtual ~ProviderBase() = default;
  ProviderBase(const ProviderBase&) = delete;
  ProviderBase& operator=(const ProviderBase&) = delete;

  const char* name() const { return name_; }
  bool autoDispose() const { return options_.autoDispose; }
  // The family this provider belongs to, or null.
  virtual const void* family() const { return nullptr; }

 protected:
  friend class ProviderContainer;
  virtual std::shared_ptr<void> create(Ref& ref) const = 0;

 private:
  const char* name_;
  ProviderOptions options_;
};

template <typename T>
class Provider : public ProviderBase {
 public:
  using Factory = std::function<T(Ref&)>;

  Provider(const char* name, Factory factory, ProviderOptions options = {})
      : ProviderBase(name, options), factory_(std::move(factory)) {}

  Override overrideWith(Factory factory) const {
    return Override{this, [f = std::move(factory)](Ref& ref, const ProviderBase&) {
                      return std::static_pointer_cast<void>(std::make_shared<T>(f(ref)));
                    }};
  }
  Override overrideWithValue(T value) const {
    return overrideWith([value](Ref&) { return value; });
  }

 protected:
  std::shared_ptr<void> create(Ref& ref) const override { return std::make_shared<T>(factory_(ref)); }

 private:
  Factory factory_;
};

// A provider whose value may also be replaced from outside (ProviderContainer::set); its dependents are
// rebuilt then. Its factory gives the initial value.
template <typename T>
class StateProvider : public Provider<T> {
 public:
  using Provider<T>::Provider;
};

// One provider per parameter value; `family(arg)` gives the same provider object for equal arguments, so
// it can be watched and invalidated like any other. Arg needs operator<.
template <typename T, typename Arg>
class ProviderFamily {
 public:
  using Factory = std::function<T(Ref&, const Arg&)>;

  class Member : public Provider<T> {
   public:
    Member(const ProviderFamily* owner, Arg arg)
        : Provider<T>(
              owner->name_, [owner, this](Ref& ref) { return owner->factory_(ref, arg_); }, owner->options_),
          owner_(owner),
          arg_(std::move(arg)) {}
    const Arg& arg() const { return arg_; }
    const void* family() const override { return owner_; }

   private:
    const ProviderFamily* owner_;
    Arg arg_;
  };

  ProviderFamily(const char* name, Factory factory, ProviderOptions options = {})
      : name_(name), factory_(std::move(factory)), options_(options) {}
  ProviderFamily(const ProviderFamily&) = delete;
  ProviderFamily& operator=(const ProviderFamily&) = delete;

  const Provider<T>& operator()(const Arg& arg) const {
    auto it = members_.find(arg);
    if (it == members_.end()) it = members_.emplace(arg, std::make_unique<Member>(this, arg)).first;
    return *it->second;
  }

  Override overrideWith(Factory factory) const {
    return Override{this, [f = std::move(factory)](Ref& ref, const ProviderBase& member) {
                      const auto& m = static_cast<const Member&>(member);
                      return std::static_pointer_cast<void>(std::make_shared<T>(f(ref, m.arg())));
                    }};
  }

 private:
  const char* name_;
  Factory factory_;
  ProviderOptions options_;
  mutable std::map<Arg, std::unique_ptr<Member>> members_;
};

// Keeps a container-level listener registered; unregisters it when destroyed (or reset). Movable.
class ProviderSubscription {
 public:
  ProviderSubscription() = default;
  ProviderSubscription(ProviderContainer* container, const ProviderBase* provider, quint64 id);
  ~ProviderSubscription() { reset(); }
  ProviderSubscription(ProviderSubscription&& other) noexcept { *this = std::move(other); }
  ProviderSubscription& operator=(ProviderSubscription&& other) noexcept;
  ProviderSubscription(const ProviderSubscription&) = delete;
  ProviderSubscription& operator=(const ProviderSubscription&) = delete;

  void reset();

 private:
  QPointer<ProviderContainer> container_;
  const ProviderBase* provider_ = nullptr;
  quint64 id_ = 0;
};

class ProviderContainer : public QObject {
  Q_OBJECT

 public:
  explicit ProviderContainer(std::vector<Override> overrides = {}, QObject* parent = nullptr);
  ~ProviderContainer() override;

  // The provider's value, created (with its dependencies) on first use.
  template <typename T>
  T read(const Provider<T>& provider) {
    return valueOf<T>(ensure(provider));
  }

  // Calls `fn` with the new value every time the provider is rebuilt or set (and at once when
  // `fireImmediately`). While the subscription lives, the value is kept and rebuilt eagerly.
  template <typename T>
  [[nodiscard]] ProviderSubscription listen(const Provider<T>& provider, std::function<void(const T&)> fn,
                                            bool fireImmediately = false) {
    Entry& e = ensure(provider);
    const quint64 id = addListener(e, erase(std::move(fn)));
    if (fireImmediately) callListener(provider, id);
    return ProviderSubscription(this, &provider, id);
  }

  // Disposes the provider's value and everything that watches it. Values with listeners are rebuilt at
  // once and the listeners told; the rest are rebuilt when next read.
  void invalidate(const ProviderBase& provider);

  // Replaces a state provider's value; dependents are rebuilt as after invalidate. Setting an equal value
  // does nothing.
  template <typename T>
  void set(const StateProvider<T>& provider, T value);

  // Whether the provider currently holds a value in this container.
  bool contains(const ProviderBase& provider) const;

 private:
  friend class Ref;
  friend class ProviderSubscription;
  struct Entry;
  using ErasedListener = std::function<void(const std::shared_ptr<void>&)>;

  template <typename T>
  static ErasedListener erase(std::function<void(const T&)> fn) {
    return [fn = std::move(fn)](const std::shared_ptr<void>& v) { fn(*static_cast<const T*>(v.get())); };
  }
  template <typename T>
  static T valueOf(const Entry& e);

  Entry& ensure(const ProviderBase& provider);
  Entry* find(const ProviderBase& provider) const;
  quint64 addListener(Entry& e, ErasedListener fn);
  void removeListener(const ProviderBase& provider, quint64 id);
  void callListener(const ProviderBase& provider, quint64 id);
  void valueReplaced(const ProviderBase& provider);
  void dispose(Entry& e, std::vector<const ProviderBase*>& rebuild);
  void rebuildAndNotify(const std::vector<const ProviderBase*>& rebuild);
  void scheduleAutoDispose(Entry& e);
  void scheduleSweep();
  void sweep();

  std::vector<Override> overrides_;
  std::map<const ProviderBase*, std::unique_ptr<Entry>> entries_;
  quint64 nextId_ = 1;
  bool destroying_ = false;
  bool sweepScheduled_ = false;
};

// The handle a factory gets. It stays usable after the factory returns (for listen callbacks and
// onDispose), but acts only while the value it was built for is alive.
class Ref {
 public:
  template <typename T>
  T watch(const Provider<T>& provider) {
    Entry& self = requireBuilding("watch");
    typename ProviderContainer::Entry& target = container_->ensure(provider);
    link(self, target);
    return ProviderContainer::valueOf<T>(target);
  }

  template <typename T>
  T read(const Provider<T>& provider) {
    return container_->read(provider);
  }

  template <typename T>
  void listen(const Provider<T>& provider, std::function<void(const T&)> fn) {
    Entry& self = requireAlive("listen");
    auto& target = container_->ensure(provider);
    const quint64 id = container_->addListener(target, ProviderContainer::erase(std::move(fn)));
    ownListener(self, provider, id);
  }

  void invalidate(const ProviderBase& provider) { container_->invalidate(provider); }
  // Disposes this very value (and its dependents), if it is still the one this Ref was built for.
  void invalidateSelf();
  void onDispose(std::function<void()> fn);

  // Parents `object` to the container and deletes it (deferred) when this value is disposed; a
  // StateHolder is marked disposed first, so its pending operations stop touching it.
  template <typename Obj>
  requires std::derived_from<Obj, QObject> Obj* adopt(Obj* object) {
    adoptObject(object);
    return object;
  }

  ProviderContainer& container() const { return *container_; }
  // Whether the value this Ref was built for still lives.
  bool alive() const;

 private:
  friend class ProviderContainer;
  using Entry = ProviderContainer::Entry;
  Ref(ProviderContainer* container, const ProviderBase* provider, quint64 generation)
      : container_(container), provider_(provider), generation_(generation) {}

  Entry& requireBuilding(const char* what) const;
  Entry& requireAlive(const char* what) const;
  void link(Entry& self, Entry& target);
  void ownListener(Entry& self, const ProviderBase& target, quint64 id);
  void adoptObject(QObject* object);

  QPointer<ProviderContainer> container_;
  const ProviderBase* provider_;
  quint64 generation_;
};

struct ProviderContainer::Entry {
  const ProviderBase* provider = nullptr;
  std::shared_ptr<void> value;  // empty: no value (disposed, or not built yet)
  quint64 generation = 0;       // counts builds, so a stale Ref recognises itself
  bool building = false;
  bool autoDisposeScheduled = false;
  std::vector<Entry*> dependencies;  // what this value watches
  std::vector<Entry*> dependents;    // who watches this value
  std::vector<std::function<void()>> disposers;
  std::map<quint64, ErasedListener> listeners;
  // Listeners this value registered on other providers through Ref::listen.
  std::vector<std::pair<const ProviderBase*, quint64>> ownedListeners;
};

template <typename T>
T ProviderContainer::valueOf(const Entry& e) {
  return *static_cast<const T*>(e.value.get());
}

template <typename T>
void ProviderContainer::set(const StateProvider<T>& provider, T value) {
  Entry& e = ensure(provider);
  if constexpr (std::equality_comparable<T>) {
    if (*static_cast<T*>(e.value.get()) == value) return;
  }
  e.value = std::make_shared<T>(std::move(value));
  valueReplaced(provider);
}

}  // namespace kivo
