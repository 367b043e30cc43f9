/*
 * Creates shared instances on demand, one entry per declaration and key, and counts who holds each
 * entry; at zero the entry is dropped unless its declaration is kept. Creators receive a Ref,
 * whose depend() records the link in both directions and makes the dependent a holder of its
 * dependency. When a dependency is rebuilt, or publishes a state that is watched, the dependent is
 * torn down and built again inside the same Entry, so subscriptions stay valid. m_entries owns the
 * entries; all other Entry pointers are borrowed and rely on the holder count.
 */
#include "registry.h"

#include "state_notifier.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QTimer>

#include <algorithm>

namespace {
// Every holder alive, for the sign-out; the window's thread only.
std::vector<StateNotifierBase *> &liveHolders()
{
    static std::vector<StateNotifierBase *> holders;
    return holders;
}
} // namespace

StateNotifierBase::StateNotifierBase(QObject *parent) : QObject(parent)
{
    liveHolders().push_back(this);
}

StateNotifierBase::~StateNotifierBase()
{
    std::erase(liveHolders(), this);
}

void StateNotifierBase::endSession()
{
    for (StateNotifierBase *holder : liveHolders())
        if (!holder->m_spansSessions) {
            // Both are needed: m_silenced keeps setState() from replacing the state, and
            // blockSignals() stops signals that are emitted by other means.
            holder->m_silenced = true;
            holder->blockSignals(true);
        }
}

namespace registry_detail {

namespace {
std::map<QString, const Declaration *> &declarations()
{
    // Built on first call, because declarations register during static initialisation, whose order
    // across source files the language does not fix.
    static std::map<QString, const Declaration *> table;
    return table;
}
} // namespace

void declare(const Declaration *d)
{
    // The last registration of a name wins. A moved Provider or Family registers the same heap
    // address again, so the pointer stays good.
    declarations()[d->name] = d;
}

const Declaration *find(const QString &name)
{
    auto it = declarations().find(name);
    return it == declarations().end() ? nullptr : it->second;
}

// A node of the dependency graph. `holders` counts subscriptions and dependents alike, and `deps`
// gets one element per depend() call, so a dependency used twice is counted and released twice.
struct Entry {
    const Declaration *decl = nullptr;
    QVariant key;
    QString id;
    std::shared_ptr<void> instance;
    int holders = 0;
    std::vector<Entry *> deps;
    std::vector<Entry *> dependents;
    std::vector<QMetaObject::Connection> connections;
    // Keeps maybeDrop() and rebuild() off the entry while its creator runs.
    bool building = false;
};

} // namespace registry_detail

using registry_detail::Entry;

static QString entryId(const registry_detail::Declaration &d, const QVariant &key)
{
    if (!d.family)
        return d.name;
    // The key is wrapped in an array because a JSON document needs an array or object at its top
    // level: a family named f with key 7 gives f|[7]. Keys that convert to the same JSON share one
    // entry.
    const QJsonArray wrapped{QJsonValue::fromVariant(key)};
    return d.name + QLatin1Char('|') + QString::fromUtf8(QJsonDocument(wrapped).toJson(QJsonDocument::Compact));
}

// ---- Subscription

Subscription::Subscription(Registry *r, Entry *e) : m_registry(r), m_entry(e)
{
    if (m_entry)
        m_registry->acquire(m_entry);
}

Subscription::Subscription(Subscription &&o) noexcept : m_registry(o.m_registry), m_entry(o.m_entry)
{
    // The count travels with the pointer: nothing is acquired here, and the emptied source
    // releases nothing.
    o.m_entry = nullptr;
}

Subscription &Subscription::operator=(Subscription &&o) noexcept
{
    if (this != &o) {
        reset();
        m_registry = o.m_registry;
        m_entry = o.m_entry;
        o.m_entry = nullptr;
    }
    return *this;
}

Subscription::~Subscription()
{
    reset();
}

void Subscription::reset()
{
    if (m_entry) {
        auto *e = m_entry;
        // Cleared before release(), which may erase the entry.
        m_entry = nullptr;
        m_registry->release(e);
    }
}

std::shared_ptr<void> Subscription::instance() const
{
    return m_entry ? m_entry->instance : nullptr;
}

QObject *Subscription::object() const
{
    return m_entry && m_entry->instance ? m_entry->decl->asQObject(m_entry->instance) : nullptr;
}

// ---- Ref

std::shared_ptr<void> Ref::depend(const registry_detail::Declaration &d, const QVariant &key, bool onState)
{
    Entry *dep = m_registry->entryFor(d, key);
    if (!dep->instance)
        m_registry->build(dep);
    m_registry->acquire(dep);
    // `deps` tells tearDown() what to release; `dependents` tells rebuild() whom to rebuild next.
    m_self->deps.push_back(dep);
    dep->dependents.push_back(m_self);
    if (onState) {
        // An instance that is not a notifier is still held, but has no states to follow.
        if (auto *n = dynamic_cast<StateNotifierBase *>(d.asQObject(dep->instance))) {
            Entry *self = m_self;
            Registry *reg = m_registry;
            m_self->connections.push_back(
                QObject::connect(n, &StateNotifierBase::stateChanged, reg, [reg, self] { reg->rebuild(self); }));
        }
    }
    return dep->instance;
}

// ---- Registry

Registry::Registry(std::vector<Override> overrides, QObject *parent) : QObject(parent)
{
    for (auto &o : overrides)
        m_overrides[o.name] = std::move(o.create);
}

Registry::~Registry()
{
    // Stops maybeDrop() from erasing entries while the loop walks m_entries, should a dispose()
    // release a subscription.
    m_destroying = true;
    for (auto &[id, e] : m_entries) {
        for (auto &c : e->connections)
            QObject::disconnect(c);
        if (e->instance)
            if (auto *d = dynamic_cast<Disposable *>(e->decl->asQObject(e->instance)))
                d->dispose();
    }
    m_entries.clear();
}

Entry *Registry::entryFor(const registry_detail::Declaration &d, const QVariant &key)
{
    const QString id = entryId(d, key);
    auto it = m_entries.find(id);
    if (it != m_entries.end())
        return it->second.get();
    auto e = std::make_unique<Entry>();
    e->decl = &d;
    e->key = key;
    e->id = id;
    Entry *raw = e.get();
    m_entries.emplace(id, std::move(e));
    return raw;
}

void Registry::build(Entry *e)
{
    e->building = true;
    Ref ref(this, e);
    auto ov = m_overrides.find(e->decl->name);
    // Overrides are looked up by name alone, so one for a family serves all its keys.
    e->instance = ov != m_overrides.end() ? ov->second(ref, e->key) : e->decl->create(ref, e->key);
    e->building = false;
    if (e->decl->kept && e->instance)
        if (auto *holder = qobject_cast<StateNotifierBase *>(e->decl->asQObject(e->instance)))
            holder->spanSessions();
}

std::shared_ptr<void> Registry::instanceOf(const registry_detail::Declaration &d, const QVariant &key)
{
    Entry *e = entryFor(d, key);
    if (!e->instance)
        build(e);
    auto instance = e->instance;
    if (!d.kept && e->holders == 0) {
        // Nobody holds it: let it go once the caller is done with this turn of the event loop.
        const QString id = e->id;
        // Captures the id and not the Entry, which may be gone when the timer fires. maybeDrop()
        // looks at the count again, so an entry subscribed to in the meantime stays.
        QTimer::singleShot(0, this, [this, id] {
            auto it = m_entries.find(id);
            if (it != m_entries.end())
                maybeDrop(it->second.get());
        });
    }
    return instance;
}

Subscription Registry::subscribe(const registry_detail::Declaration &d, const QVariant &key)
{
    Entry *e = entryFor(d, key);
    if (!e->instance)
        build(e);
    return Subscription(this, e);
}

Subscription Registry::subscribe(const QString &name, const QVariant &key)
{
    const auto *d = registry_detail::find(name);
    if (!d)
        return {};
    return subscribe(*d, key);
}

bool Registry::isAlive(const QString &name, const QVariant &key) const
{
    const auto *d = registry_detail::find(name);
    if (!d)
        return false;
    auto it = m_entries.find(entryId(*d, key));
    return it != m_entries.end() && it->second->instance != nullptr;
}

void Registry::acquire(Entry *e)
{
    ++e->holders;
}

void Registry::release(Entry *e)
{
    --e->holders;
    maybeDrop(e);
}

void Registry::maybeDrop(Entry *e)
{
    if (m_destroying || e->decl->kept || e->holders > 0 || e->building)
        return;
    tearDown(e);
    m_entries.erase(e->id);
}

void Registry::tearDown(Entry *e, std::vector<Entry *> *heldDeps)
{
    for (auto &c : e->connections)
        QObject::disconnect(c);
    e->connections.clear();
    // The lists and the instance are moved out before dispose() and release() run, so code reached
    // from them finds the entry already empty.
    auto deps = std::move(e->deps);
    e->deps.clear();
    auto instance = std::move(e->instance);
    e->instance.reset();
    if (instance)
        if (auto *d = dynamic_cast<Disposable *>(e->decl->asQObject(instance)))
            d->dispose();
    for (Entry *dep : deps) {
        auto &ds = dep->dependents;
        // Removes one occurrence, matching the single one that each depend() call added.
        if (auto it = std::find(ds.begin(), ds.end(), e); it != ds.end())
            ds.erase(it);
        // With heldDeps the counts pass to the caller, who must release them.
        if (heldDeps)
            heldDeps->push_back(dep);
        else
            release(dep);
    }
}

void Registry::rebuild(Entry *e)
{
    if (!e->instance || e->building)
        return;
    // Holders stay attached to the entry; the old dependencies are let go only after the new
    // instance has taken them again, so a rebuild does not reset them.
    std::vector<Entry *> oldDeps;
    tearDown(e, &oldDeps);
    build(e);
    for (Entry *dep : oldDeps)
        release(dep);
    emit entryRebuilt(e);
    // Copied because rebuilding a dependent removes it from e->dependents and normally adds it
    // again. The recursion carries the change down a chain: a rebuild of A rebuilds B, which
    // rebuilds C.
    const auto dependents = e->dependents;
    for (Entry *d : dependents)
        rebuild(d);
}
