/*
 * Checks how Registry builds, shares, rebuilds and disposes the objects that providers describe.
 * The providers are file-wide constants, but the instances belong to a registry, and each test
 * makes its own, so counters start afresh. A subscription from listen() keeps an entry in use
 * until it is reset or leaves its scope, and get() on it gives the current instance. Some
 * providers watch others, which forms the chain keptCounter, stateWatcher, secondLevel that the
 * rebuild test follows.
 */
#include "core/registry/registry.h"
#include "core/registry/state_notifier.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The smallest possible state holder: an int that bump() raises by one through setState(), so each
// call on a live instance publishes a new state.
class Counter : public StateNotifier<int> {
    Q_OBJECT
public:
    explicit Counter(int start = 0) : StateNotifier<int>(start) {}
    void bump() { setState(state() + 1); }
};

// Holds what it was built with, to see which instance a rebuild used.
struct Built {
    // Shared ownership keeps the object in memory, but does not keep its registry entry alive;
    // that depends on subscriptions and watchers.
    std::shared_ptr<Counter> source;
    int seenState = 0;
};

// The name is the entry's identity in lookups such as isAlive() and subscribe(), so the strings in
// the tests must match those given here.
const auto keptCounter = Provider<Counter>::kept(QStringLiteral("test.keptCounter"), [](Ref &) {
    return std::make_shared<Counter>();
});
const auto droppedCounter = Provider<Counter>::autoDispose(QStringLiteral("test.droppedCounter"), [](Ref &) {
    return std::make_shared<Counter>();
});
const auto watcher = Provider<Built>::autoDispose(QStringLiteral("test.watcher"), [](Ref &ref) {
    // Watching ties the lifetime of droppedCounter to this entry. The state next to it is a
    // snapshot taken during the build.
    auto source = ref.watch(droppedCounter);
    return std::make_shared<Built>(Built{source, source->state()});
});
const auto stateWatcher = Provider<Counter>::autoDispose(QStringLiteral("test.stateWatcher"), [](Ref &ref) {
    // watchState() makes each state published by keptCounter rebuild this entry: state 1 there
    // gives a new Counter starting at 100 here.
    return std::make_shared<Counter>(ref.watchState(keptCounter)->state() * 100);
});
const auto secondLevel = Provider<Counter>::autoDispose(QStringLiteral("test.secondLevel"), [](Ref &ref) {
    // Follows the instance of stateWatcher, so a rebuild there causes one here: 100 becomes 101.
    return std::make_shared<Counter>(ref.watch(stateWatcher)->state() + 1);
});
// The key becomes the start state, which lets a test tell from the state alone which entry it got.
const auto perKey = Family<Counter, qint64>::autoDispose(QStringLiteral("test.perKey"), [](Ref &, const qint64 &key) {
    return std::make_shared<Counter>(int(key));
});

} // namespace

class RegistryTest : public QObject {
    Q_OBJECT
private slots:
    void keptEntryOutlivesItsUsers()
    {
        Registry registry;
        std::shared_ptr<Counter> first;
        {
            // The subscription ends with this block, while the shared pointer outside it stays for
            // the comparison.
            auto sub = registry.listen(keptCounter);
            first = sub.get<Counter>();
            first->bump();
        }
        // The same pointer and the state 1 show that the entry was kept, not rebuilt with state 0.
        QCOMPARE(registry.read(keptCounter), first);
        QCOMPARE(registry.read(keptCounter)->state(), 1);
        QVERIFY(!first->isDisposed());
    }

    void droppedEntryStartsFreshAfterItsLastUserLeaves()
    {
        Registry registry;
        auto sub = registry.listen(droppedCounter);
        auto first = sub.get<Counter>();
        // Raises the state to 1, so that a fresh instance with state 0 can be told from this one
        // later.
        first->bump();
        {
            auto second = registry.listen(droppedCounter);
            QCOMPARE(second.get<Counter>(), first);
        }
        QVERIFY2(registry.isAlive(QStringLiteral("test.droppedCounter")), "one user still holds it");
        sub.reset();
        QVERIFY(!registry.isAlive(QStringLiteral("test.droppedCounter")));
        QVERIFY(first->isDisposed());

        // A disposed holder's late results go nowhere.
        QSignalSpy published(first.get(), &StateNotifierBase::stateChanged);
        // The spy is attached after disposal, so a count of 0 means that a disposed holder
        // publishes nothing.
        first->bump();
        QCOMPARE(published.count(), 0);

        auto again = registry.listen(droppedCounter);
        // As first still owns the old object, its address cannot have been reused, and different
        // pointers do mean different instances.
        QVERIFY(again.get<Counter>() != first);
        QCOMPARE(again.get<Counter>()->state(), 0);
    }

    void aWatchedEntryLivesAsLongAsItsWatcher()
    {
        Registry registry;
        auto sub = registry.listen(watcher);
        // Nobody listens to droppedCounter directly; only the watcher holds it. Resetting the one
        // subscription must therefore end both entries.
        QVERIFY(registry.isAlive(QStringLiteral("test.droppedCounter")));
        sub.reset();
        QVERIFY(!registry.isAlive(QStringLiteral("test.watcher")));
        QVERIFY(!registry.isAlive(QStringLiteral("test.droppedCounter")));
    }

    void everyPublishedStateRebuildsAStateWatcherAndWhatDependsOnIt()
    {
        Registry registry;
        auto top = registry.listen(secondLevel);
        auto middle = registry.listen(stateWatcher);
        // The old instances are held so that they can still be asked for isDisposed() after the
        // registry has replaced them.
        auto oldMiddle = middle.get<Counter>();
        auto oldTop = top.get<Counter>();
        QSignalSpy rebuilt(&registry, &Registry::entryRebuilt);

        registry.read(keptCounter)->bump();
        // get() is called again after the bump, because the subscription now leads to the rebuilt
        // instance: 1 * 100 = 100, and 100 + 1 = 101 one level up.
        QCOMPARE(middle.get<Counter>()->state(), 100);
        QCOMPARE(top.get<Counter>()->state(), 101);
        QVERIFY(oldMiddle->isDisposed());
        QVERIFY(oldTop->isDisposed());
        QCOMPARE(rebuilt.count(), 2);

        // An equal state counts as a new one too.
        auto sameValue = middle.get<Counter>();
        registry.read(keptCounter)->bump();
        registry.read(keptCounter)->bump();
        QCOMPARE(middle.get<Counter>()->state(), 300);
        QVERIFY(sameValue->isDisposed());
        // Each bump rebuilds two entries, and rebuilds are not merged: 2 from the first bump plus
        // 2 * 2 from the next two make 6. The middle state is then 3 * 100 = 300.
        QCOMPARE(rebuilt.count(), 6);
    }

    void familiesKeepOneEntryPerKey()
    {
        Registry registry;
        auto seven = registry.listen<Counter, qint64>(perKey(7));
        auto eight = registry.listen<Counter, qint64>(perKey(8));
        auto sevenAgain = registry.listen<Counter, qint64>(perKey(7));
        QCOMPARE(seven.get<Counter>()->state(), 7);
        QCOMPARE(eight.get<Counter>()->state(), 8);
        QCOMPARE(sevenAgain.get<Counter>(), seven.get<Counter>());
        // By name, as a screen's handle finds it.
        auto byName = registry.subscribe(QStringLiteral("test.perKey"), QVariant::fromValue<qint64>(8));
        // The key is wrapped as qint64, the key type of the family, and must lead to the entry
        // already made for 8.
        QCOMPARE(byName.object(), eight.object());
    }

    void overridesReplaceTheCreatorInOneRegistryOnly()
    {
        auto fake = std::make_shared<Counter>(42);
        Registry overridden({Override::value(keptCounter, fake)});
        Registry plain;
        // The registry must hand out the very object it was given, not a copy. The other registry
        // still runs the creator and starts at 0, not 42.
        QCOMPARE(overridden.read(keptCounter), fake);
        QCOMPARE(plain.read(keptCounter)->state(), 0);
    }
};

QTEST_GUILESS_MAIN(RegistryTest)
#include "registry_test.moc"
