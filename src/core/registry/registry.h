#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class Registry;
class Ref;

namespace registry_detail {

using Creator = std::function<std::shared_ptr<void>(Ref &, const QVariant &key)>;
using QObjectOf = std::function<QObject *(const std::shared_ptr<void> &)>;

// What every declaration shares: a name that QML handles use, a lifetime and a creator.
struct Declaration {
    QString name;
    bool kept = false;
    bool family = false;
    Creator create;
    QObjectOf asQObject;
};

// Declarations register themselves at static initialisation so QML can find them by name.
void declare(const Declaration *d);
const Declaration *find(const QString &name);

template <class T>
QObjectOf qobjectOf()
{
    return [](const std::shared_ptr<void> &p) -> QObject * {
        if constexpr (std::is_base_of_v<QObject, T>)
            return static_cast<T *>(p.get());
        else
            return nullptr;
    };
}

} // namespace registry_detail

// One registry entry's instance, created on first use.
template <class T>
class Provider {
public:
    using CreateFn = std::function<std::shared_ptr<T>(Ref &)>;

    static Provider kept(QString name, CreateFn fn) { return Provider(std::move(name), true, std::move(fn)); }
    static Provider autoDispose(QString name, CreateFn fn) { return Provider(std::move(name), false, std::move(fn)); }

    Provider(const Provider &) = delete;
    Provider(Provider &&o) noexcept : m_decl(std::move(o.m_decl)) { registry_detail::declare(m_decl.get()); }

    const registry_detail::Declaration &declaration() const { return *m_decl; }
    QString name() const { return m_decl->name; }

private:
    Provider(QString name, bool kept, CreateFn fn)
        : m_decl(std::make_unique<registry_detail::Declaration>())
    {
        m_decl->name = std::move(name);
        m_decl->kept = kept;
        m_decl->create = [fn = std::move(fn)](Ref &ref, const QVariant &) -> std::shared_ptr<void> { return fn(ref); };
        m_decl->asQObject = registry_detail::qobjectOf<T>();
        registry_detail::declare(m_decl.get());
    }
    std::unique_ptr<registry_detail::Declaration> m_decl;
};

// How a family key becomes the text that tells entries apart and back into a key.
template <class K>
struct FamilyKey {
    static QVariant toVariant(const K &k) { return QVariant::fromValue(k); }
    static K fromVariant(const QVariant &v) { return v.value<K>(); }
};

// One entry per key.
template <class T, class K>
class Family {
public:
    using CreateFn = std::function<std::shared_ptr<T>(Ref &, const K &)>;

    static Family autoDispose(QString name, CreateFn fn) { return Family(std::move(name), false, std::move(fn)); }
    static Family kept(QString name, CreateFn fn) { return Family(std::move(name), true, std::move(fn)); }

    Family(const Family &) = delete;
    Family(Family &&o) noexcept : m_decl(std::move(o.m_decl)) { registry_detail::declare(m_decl.get()); }

    const registry_detail::Declaration &declaration() const { return *m_decl; }

    struct Keyed {
        const Family *family;
        QVariant key;
    };
    Keyed operator()(const K &key) const { return {this, FamilyKey<K>::toVariant(key)}; }

private:
    Family(QString name, bool kept, CreateFn fn) : m_decl(std::make_unique<registry_detail::Declaration>())
    {
        m_decl->name = std::move(name);
        m_decl->kept = kept;
        m_decl->family = true;
        m_decl->create = [fn = std::move(fn)](Ref &ref, const QVariant &key) -> std::shared_ptr<void> {
            return fn(ref, FamilyKey<K>::fromVariant(key));
        };
        m_decl->asQObject = registry_detail::qobjectOf<T>();
        registry_detail::declare(m_decl.get());
    }
    std::unique_ptr<registry_detail::Declaration> m_decl;
};

// Replaces an entry's creator in one registry (tests: fake URL, dialogs, store).
struct Override {
    QString name;
    registry_detail::Creator create;

    template <class T>
    static Override of(const Provider<T> &p, std::function<std::shared_ptr<T>(Ref &)> fn)
    {
        return {p.name(), [fn = std::move(fn)](Ref &ref, const QVariant &) -> std::shared_ptr<void> { return fn(ref); }};
    }
    template <class T>
    static Override value(const Provider<T> &p, std::shared_ptr<T> instance)
    {
        return {p.name(), [instance](Ref &, const QVariant &) -> std::shared_ptr<void> { return instance; }};
    }
};

namespace registry_detail {
struct Entry;
}

// Keeps an entry alive while it exists; a screen's handle or a test holds one.
class Subscription {
public:
    Subscription() = default;
    Subscription(Registry *r, registry_detail::Entry *e);
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    Subscription(Subscription &&o) noexcept;
    Subscription &operator=(Subscription &&o) noexcept;
    ~Subscription();

    bool isValid() const { return m_entry != nullptr; }
    std::shared_ptr<void> instance() const;
    QObject *object() const;
    template <class T>
    std::shared_ptr<T> get() const { return std::static_pointer_cast<T>(instance()); }
    const registry_detail::Entry *entry() const { return m_entry; }
    void reset();

private:
    Registry *m_registry = nullptr;
    registry_detail::Entry *m_entry = nullptr;
};

// Passed to creators: how an entry uses other entries.
class Ref {
public:
    // Keeps the other entry alive and rebuilds this one when the other is replaced.
    template <class T>
    std::shared_ptr<T> watch(const Provider<T> &p) { return std::static_pointer_cast<T>(depend(p.declaration(), {}, false)); }
    // As watch, and also rebuilds this one on every state the other publishes.
    template <class T>
    std::shared_ptr<T> watchState(const Provider<T> &p) { return std::static_pointer_cast<T>(depend(p.declaration(), {}, true)); }
    template <class T, class K>
    std::shared_ptr<T> watch(const typename Family<T, K>::Keyed &k) { return std::static_pointer_cast<T>(depend(k.family->declaration(), k.key, false)); }
    // The current instance, without a dependency.
    template <class T>
    std::shared_ptr<T> read(const Provider<T> &p);

    Registry &registry() { return *m_registry; }

private:
    friend class Registry;
    Ref(Registry *r, registry_detail::Entry *self) : m_registry(r), m_self(self) {}
    std::shared_ptr<void> depend(const registry_detail::Declaration &d, const QVariant &key, bool onState);
    Registry *m_registry;
    registry_detail::Entry *m_self;
};

class Registry : public QObject {
    Q_OBJECT
public:
    explicit Registry(std::vector<Override> overrides = {}, QObject *parent = nullptr);
    ~Registry() override;

    template <class T>
    std::shared_ptr<T> read(const Provider<T> &p) { return std::static_pointer_cast<T>(instanceOf(p.declaration(), {})); }
    template <class T, class K>
    std::shared_ptr<T> read(const typename Family<T, K>::Keyed &k) { return std::static_pointer_cast<T>(instanceOf(k.family->declaration(), k.key)); }

    template <class T>
    Subscription listen(const Provider<T> &p) { return subscribe(p.declaration(), {}); }
    template <class T, class K>
    Subscription listen(const typename Family<T, K>::Keyed &k) { return subscribe(k.family->declaration(), k.key); }

    // For QML handles: an entry by its declared name.
    Subscription subscribe(const QString &name, const QVariant &key);
    Subscription subscribe(const registry_detail::Declaration &d, const QVariant &key);

    bool isAlive(const QString &name, const QVariant &key = {}) const;

signals:
    // An entry's instance was replaced by a fresh one (a dependency changed).
    void entryRebuilt(const void *entry);

private:
    friend class Ref;
    friend class Subscription;
    using Entry = registry_detail::Entry;

    std::shared_ptr<void> instanceOf(const registry_detail::Declaration &d, const QVariant &key);
    Entry *entryFor(const registry_detail::Declaration &d, const QVariant &key);
    void build(Entry *e);
    void rebuild(Entry *e);
    void tearDown(Entry *e, std::vector<Entry *> *heldDeps = nullptr);
    void acquire(Entry *e);
    void release(Entry *e);
    void maybeDrop(Entry *e);

    std::map<QString, registry_detail::Creator> m_overrides;
    std::map<QString, std::unique_ptr<Entry>> m_entries;
    bool m_destroying = false;
};

template <class T>
std::shared_ptr<T> Ref::read(const Provider<T> &p)
{
    return m_registry->read(p);
}

// Notifiers are told when their entry lets them go, so late results are dropped.
class Disposable {
public:
    virtual ~Disposable() = default;
    virtual void dispose() = 0;
};
