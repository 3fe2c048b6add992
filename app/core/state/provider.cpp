/*
 * Keeps each provider's value in an Entry keyed by the provider's address; ensure() builds it on
 * demand and dispose() tears it down along the dependents recorded by Ref::link. Invalidation and
 * set() both go through dispose(), which collects the disposed providers that still have
 * listeners. rebuildAndNotify() then rebuilds those and calls their listeners. Erasing valueless
 * entries and auto-disposing unwatched values are deferred to queued calls on the event loop, so a
 * caller still holding an Entry reference keeps a valid object. A Ref carries the generation of
 * the build it was made for and acts only while that generation is current.
 */
#include "core/state/provider.h"

#include <algorithm>

#include "core/state/state_holder.h"

namespace kivo {

namespace {

// Removes only the first equal element; link() never records the same pair twice, so one removal
// is enough.
template <typename T>
void eraseOne(std::vector<T>& v, const T& x) {
  auto it = std::find(v.begin(), v.end(), x);
  if (it != v.end()) v.erase(it);
}

}  // namespace

// --- ProviderSubscription ---------------------------------------------------------------------------

ProviderSubscription::ProviderSubscription(ProviderContainer* container, const ProviderBase* provider,
                                           quint64 id)
    : container_(container), provider_(provider), id_(id) {}

// Releases this subscription's own listener before taking over the other's, then zeroes the source
// so its destructor's reset() unregisters nothing; the move constructor relies on this with a
// default-initialised target.
ProviderSubscription& ProviderSubscription::operator=(ProviderSubscription&& other) noexcept {
  if (this != &other) {
    reset();
    container_ = std::exchange(other.container_, nullptr);
    provider_ = std::exchange(other.provider_, nullptr);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

// The container pointer is a QPointer and turns null once the container is destroyed, so a
// subscription that outlives its container unregisters nothing.
void ProviderSubscription::reset() {
  if (container_ && provider_) container_->removeListener(*provider_, id_);
  container_ = nullptr;
  provider_ = nullptr;
  id_ = 0;
}

// --- ProviderContainer ------------------------------------------------------------------------------

ProviderContainer::ProviderContainer(std::vector<Override> overrides, QObject* parent)
    : QObject(parent), overrides_(std::move(overrides)) {}

// Each pass finds any entry still holding a value and disposes it, dependents first. The scan
// restarts after every dispose because one call can clear many entries. destroying_ turns the
// scheduling calls into no-ops and makes ensure() throw if a disposer tries to read.
ProviderContainer::~ProviderContainer() {
  destroying_ = true;
  std::vector<const ProviderBase*> ignored;
  for (;;) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [](const auto& kv) { return kv.second->value; });
    if (it == entries_.end()) break;
    dispose(*it->second, ignored);
  }
  entries_.clear();
  // Adopted objects are children: QObject deletes them after this body, pending deferred deletes included.
}

// Null only for a provider never touched here; an existing entry may still lack a value, which is
// why contains() checks it.
ProviderContainer::Entry* ProviderContainer::find(const ProviderBase& provider) const {
  auto it = entries_.find(&provider);
  return it == entries_.end() ? nullptr : it->second.get();
}

bool ProviderContainer::contains(const ProviderBase& provider) const {
  const Entry* e = find(provider);
  return e != nullptr && e->value != nullptr;
}

// The entry exists before its factory runs, so a cycle is caught. If A watches B and B watches A,
// the inner ensure(A) finds building set and throws.
ProviderContainer::Entry& ProviderContainer::ensure(const ProviderBase& provider) {
  if (destroying_) throw std::logic_error("provider read while its container is being destroyed");
  Entry* e = find(provider);
  if (e == nullptr) {
    auto fresh = std::make_unique<Entry>();
    fresh->provider = &provider;
    e = fresh.get();
    entries_.emplace(&provider, std::move(fresh));
  }
  if (e->value) return *e;
  if (e->building) throw std::logic_error(std::string("circular dependency on ") + provider.name());

  // An override for this exact provider wins over one for its family; without either, the
  // provider's own create() is used.
  const Override* replacement = nullptr;
  for (const Override& o : overrides_) {
    if (o.target == &provider) {
      replacement = &o;
      break;
    }
  }
  if (replacement == nullptr && provider.family() != nullptr) {
    for (const Override& o : overrides_) {
      if (o.target == provider.family()) {
        replacement = &o;
        break;
      }
    }
  }

  e->building = true;
  // The new Ref takes this generation; Refs from earlier builds now fail requireAlive().
  ++e->generation;
  Ref ref(this, &provider, e->generation);
  try {
    std::shared_ptr<void> value = replacement ? replacement->factory(ref, provider) : provider.create(ref);
    e->building = false;
    e->value = std::move(value);
  } catch (...) {
    // Undo what the failed build registered, then let the reader see the failure.
    e->building = false;
    std::vector<const ProviderBase*> ignored;
    e->value = std::make_shared<int>(0);  // so dispose() runs the cleanup once
    dispose(*e, ignored);
    throw;
  }
  // A value read with no watcher or listener is queued for auto-dispose here, but the queued call
  // runs only later from the event loop.
  scheduleAutoDispose(*e);
  return *e;
}

// One counter serves all entries and starts at 1, so the id 0 held by an empty
// ProviderSubscription never matches a listener.
quint64 ProviderContainer::addListener(Entry& e, ErasedListener fn) {
  const quint64 id = nextId_++;
  e.listeners.emplace(id, std::move(fn));
  return id;
}

// With the value still present, it may now be unobserved and auto-disposable; without one, the
// entry may now be erasable by the sweep.
void ProviderContainer::removeListener(const ProviderBase& provider, quint64 id) {
  Entry* e = find(provider);
  if (e == nullptr) return;
  e->listeners.erase(id);
  if (e->value) {
    scheduleAutoDispose(*e);
  } else {
    scheduleSweep();
  }
}

// The listener is looked up again by id on every call, so one removed by an earlier callback of
// the same round is skipped.
void ProviderContainer::callListener(const ProviderBase& provider, quint64 id) {
  Entry* e = find(provider);
  if (e == nullptr || !e->value) return;
  auto it = e->listeners.find(id);
  if (it == e->listeners.end()) return;
  ErasedListener fn = it->second;  // the call may remove the listener
  // This copy keeps the value alive for the call even if the listener disposes the entry.
  std::shared_ptr<void> value = e->value;
  fn(value);
}

// set() has already stored the new value, so only the dependents are disposed and collected for
// rebuilding, not this entry.
void ProviderContainer::valueReplaced(const ProviderBase& provider) {
  Entry* e = find(provider);
  if (e == nullptr || !e->value) return;
  std::vector<const ProviderBase*> rebuild;
  // A copy is iterated because each dispose unlinks the dependent from e->dependents.
  for (Entry* d : std::vector<Entry*>(e->dependents)) dispose(*d, rebuild);
  // The replaced value's own listeners first, then the rebuilt dependents'.
  std::vector<quint64> ids;
  // Ids are copied first because a listener may add or remove listeners on this entry.
  for (const auto& kv : e->listeners) ids.push_back(kv.first);
  for (quint64 id : ids) callListener(provider, id);
  rebuildAndNotify(rebuild);
}

void ProviderContainer::invalidate(const ProviderBase& provider) {
  Entry* e = find(provider);
  if (e == nullptr || !e->value) return;
  std::vector<const ProviderBase*> rebuild;
  dispose(*e, rebuild);
  rebuildAndNotify(rebuild);
}

// An entry without a value ends the recursion, so a dependent reached along two paths is disposed
// once.
void ProviderContainer::dispose(Entry& e, std::vector<const ProviderBase*>& rebuild) {
  if (!e.value) return;
  if (e.building)
    throw std::logic_error(std::string("provider invalidated while it is built: ") + e.provider->name());
  // The listeners stay on the entry through disposal; recording the provider here tells
  // rebuildAndNotify() to rebuild it. The entry is listed before its dependents, so it is rebuilt
  // first.
  if (!e.listeners.empty()) rebuild.push_back(e.provider);
  // Dependents go first: their disposers may still use this value.
  for (Entry* d : std::vector<Entry*>(e.dependents)) dispose(*d, rebuild);

  // The value is reset and the generation bumped before any disposer runs, so a re-entrant call
  // sees the entry as disposed; disposers then run in reverse order of registration.
  std::vector<std::function<void()>> disposers = std::move(e.disposers);
  e.disposers.clear();
  e.value.reset();
  ++e.generation;  // a Ref of the old value no longer acts
  for (auto it = disposers.rbegin(); it != disposers.rend(); ++it) (*it)();

  // Unlinking may leave a watched entry with no dependents, so it is checked for auto-dispose.
  for (Entry* dep : e.dependencies) {
    eraseOne(dep->dependents, &e);
    scheduleAutoDispose(*dep);
  }
  e.dependencies.clear();
  // Listeners this value registered through Ref::listen are removed from their targets, which may
  // then be unobserved.
  for (const auto& [target, id] : std::exchange(e.ownedListeners, {})) {
    if (Entry* t = find(*target)) {
      t->listeners.erase(id);
      if (t->value) scheduleAutoDispose(*t);
    }
  }
  scheduleSweep();
}

// A provider whose listeners have all gone since disposal is skipped and rebuilt only on its next
// read; otherwise ensure() rebuilds it and each listener gets the new value.
void ProviderContainer::rebuildAndNotify(const std::vector<const ProviderBase*>& rebuild) {
  for (const ProviderBase* p : rebuild) {
    Entry* e = find(*p);
    if (e == nullptr || e->listeners.empty()) continue;
    ensure(*p);
    std::vector<quint64> ids;
    for (const auto& kv : e->listeners) ids.push_back(kv.first);
    for (quint64 id : ids) callListener(*p, id);
  }
}

// Only autoDispose entries with no dependents and no listeners are queued, at most once per entry;
// the queued call checks again because a watcher or listener may have arrived meanwhile.
void ProviderContainer::scheduleAutoDispose(Entry& e) {
  if (destroying_ || !e.provider->autoDispose() || e.autoDisposeScheduled) return;
  if (!e.dependents.empty() || !e.listeners.empty()) return;
  e.autoDisposeScheduled = true;
  const ProviderBase* p = e.provider;
  QMetaObject::invokeMethod(
      this,
      [this, p] {
        Entry* entry = find(*p);
        if (entry == nullptr) return;
        entry->autoDisposeScheduled = false;
        if (entry->value && !entry->building && entry->dependents.empty() && entry->listeners.empty()) {
          std::vector<const ProviderBase*> none;
          dispose(*entry, none);
        }
      },
      Qt::QueuedConnection);
}

// One sweep is queued at a time, however many disposals ask for it.
void ProviderContainer::scheduleSweep() {
  if (destroying_ || sweepScheduled_) return;
  sweepScheduled_ = true;
  QMetaObject::invokeMethod(
      this, [this] { sweep(); }, Qt::QueuedConnection);
}

// Only ever called from the event loop, so no caller holds a reference to an entry it erases.
void ProviderContainer::sweep() {
  sweepScheduled_ = false;
  for (auto it = entries_.begin(); it != entries_.end();) {
    const Entry& e = *it->second;
    // An entry with a pending auto-dispose call is kept, since that call looks it up again by
    // provider.
    if (!e.value && !e.building && e.listeners.empty() && e.dependents.empty() && !e.autoDisposeScheduled) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

// --- Ref --------------------------------------------------------------------------------------------

Ref::Entry& Ref::requireAlive(const char* what) const {
  // After a dispose the generation has moved on, so a Ref from an earlier build never acts again,
  // even once the provider is rebuilt.
  Entry* e = container_ ? container_->find(*provider_) : nullptr;
  if (e == nullptr || e->generation != generation_ || !(e->value || e->building)) {
    throw std::logic_error(std::string("Ref::") + what + " after " + provider_->name() + " was disposed");
  }
  return *e;
}

// watch() is accepted only while the factory runs, so dependencies are recorded only at build
// time.
Ref::Entry& Ref::requireBuilding(const char* what) const {
  Entry& e = requireAlive(what);
  if (!e.building)
    throw std::logic_error(std::string("Ref::") + what + " outside the factory of " + provider_->name());
  return e;
}

bool Ref::alive() const {
  Entry* e = container_ ? container_->find(*provider_) : nullptr;
  return e != nullptr && e->generation == generation_ && (e->value || e->building);
}

// Records the edge in both directions, once per pair, so watching the same provider twice adds one
// dependency.
void Ref::link(Entry& self, Entry& target) {
  if (std::find(self.dependencies.begin(), self.dependencies.end(), &target) == self.dependencies.end()) {
    self.dependencies.push_back(&target);
    target.dependents.push_back(&self);
  }
}

void Ref::ownListener(Entry& self, const ProviderBase& target, quint64 id) {
  self.ownedListeners.emplace_back(&target, id);
}

// A stale Ref does nothing here, so a late callback cannot dispose a newer build.
void Ref::invalidateSelf() {
  if (alive()) container_->invalidate(*provider_);
}

void Ref::onDispose(std::function<void()> fn) {
  requireAlive("onDispose").disposers.push_back(std::move(fn));
}

// Parenting to the container means the object is also deleted with the container. On dispose, the
// guard skips an object already deleted; a StateHolder is marked disposed at once so its Alive
// tokens turn false, while deletion is deferred.
void Ref::adoptObject(QObject* object) {
  object->setParent(container_.data());
  onDispose([guard = QPointer<QObject>(object)] {
    if (!guard) return;
    if (auto* holder = qobject_cast<StateHolderBase*>(guard.data())) holder->dispose();
    guard->deleteLater();
  });
}

}  // namespace kivo
