/*
 * Drives the state holders behind the users list, the create-user form and the edit page, with no
 * window, and checks the states they publish and the requests they send. A test scripts answers on
 * a FakePortal, builds a Fixture whose registry talks to it, then runs a holder's coroutine to its
 * end or lets several overlap. Answers have to be scripted before the call that fetches them, and
 * the list tests wait for the load that creation starts before they change the script. The portal
 * is declared ahead of the fixture, so it outlives the registry and its holders.
 */
#include "fake_portal.h"
#include "run_to_end.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "features/shared/infrastructure/portal/portal_config.h"
#include "features/users/presentation/providers/create_user_provider.h"
#include "features/users/presentation/providers/user_provider.h"
#include "features/users/presentation/providers/users_provider.h"
#include "features/users/presentation/providers/users_repository_provider.h"

#include <nlohmann/json.hpp>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace users;

// No value: the request goes to a port that refuses connections.
using Server = std::optional<FakeAnswer>;
// Test data columns and QFETCH carry their values through QVariant, which has to know the type.
Q_DECLARE_METATYPE(Server)

namespace {

// The strings go in without JSON escaping, so a quote or a backslash in one would break the
// document.
QByteArray userJson(qint64 id, const char *email, const char *nombre = "Ana", const char *role = "user")
{
    // The id is filled in first and the three strings together in one call, so a percent sign
    // followed by a digit inside one string is not taken for the next placeholder.
    return QStringLiteral(R"({"id": %1, "email": "%2", "nombre": "%3", "fecha_alta": "2024-01-01", "fecha_mod": "2024-02-01", "role": "%4"})")
        .arg(id)
        .arg(QLatin1String(email), QLatin1String(nombre), QLatin1String(role))
        .toUtf8();
}

// ListFixture loads these two rows and loaded() waits for exactly two, so a change in their number
// has to be made in both places.
const QByteArray kTwoUsers = "[" + userJson(1, "a@x", "Ana", "admin") + "," + userJson(2, "b@x", "Beto", "user") + "]";

// Gives one line for the whole table, such as "1 a@x Ana admin | 2 b@x Beto user", so a single
// comparison checks values and order together. An empty list gives an empty string.
QString rows(const QList<User> &list)
{
    QStringList out;
    for (const User &u : list)
        out << QStringLiteral("%1 %2 %3 %4").arg(u.id).arg(u.email, u.nombre, u.role);
    return out.join(QStringLiteral(" | "));
}

// Gives a task without a result the value true, so it can go through the same helpers as the bool
// tasks. The task is taken by value and therefore lives in this coroutine's frame while it runs.
// An exception from it leaves through co_await, which is how a failed load gets to the test.
QCoro::Task<bool> done(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

// A registry as the application builds it, over a scripted portal, with a session token stored.
struct Fixture {
    // Members are built in the order they are declared: the directory exists before the store gets
    // a file in it, and the store before the registry that hands it out. Reordering the fields
    // would break this.
    explicit Fixture(const QString &url)
        : store(std::make_shared<PreferenceStore>(dir.filePath("settings.ini"))),
          registry({Override::value(preferenceStoreProvider, store),
                    Override::value(portalConfigProvider, std::make_shared<PortalConfig>(PortalConfig{url}))})
    {
        // Stored before anything is read from the registry, so even the load that a holder starts
        // on creation carries "Bearer tok-1".
        KeyValueStorageServiceImpl(store).setKeyValue(QStringLiteral("token"), QStringLiteral("tok-1"));
    }
    // Declared first and so destroyed last, after the registry and the store have let go of the
    // settings file inside it.
    QTemporaryDir dir;
    std::shared_ptr<PreferenceStore> store;
    Registry registry;
};

// The list holder with its two users loaded, held as a screen would hold it.
struct ListFixture : Fixture {
    // The list is scripted before listen(), because creating the holder already sends the request.
    // The constructor returns before the answer is in, so a test calls loaded() before it relies
    // on the rows.
    explicit ListFixture(FakePortal &portal) : Fixture(portal.baseUrl())
    {
        portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json(kTwoUsers));
        handle = registry.listen(usersProvider);
        list = handle.get<UsersNotifier>();
    }
    // Turns the event loop until both rows are in the state. It returns false when the wait times
    // out, so callers wrap it in QVERIFY.
    bool loaded() { return QTest::qWaitFor([&] { return list->state().users.size() == 2; }); }
    Subscription handle;
    std::shared_ptr<UsersNotifier> list;
};

} // namespace

// A slot runs once, or once per row when a slot of the same name ending in _data supplies rows.
// Portal and fixture are local to the slot, so no row sees the state or the requests of another.
class UsersNotifiersTest : public QObject {
    Q_OBJECT
private slots:
    void theListLoadsOnCreationAndAnEmptyAnswerKeepsTheRows()
    {
        FakePortal portal;
        ListFixture f(portal);
        QVERIFY(f.loaded());
        QCOMPARE(rows(f.list->state().users), QStringLiteral("1 a@x Ana admin | 2 b@x Beto user"));
        // Creating the holder is what loaded the list, and it asked once.
        QCOMPARE(portal.count(), 1);
        QCOMPARE(portal.last().header("authorization"), QByteArray("Bearer tok-1"));

        // An empty list clears both texts and leaves the rows.
        f.list->error(QStringLiteral("antes"));
        portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json("[]"));
        // The spy is attached after error() has set its text, so the one state counted below is
        // the work of getUsers(): both texts are cleared in a single publication.
        QSignalSpy published(f.list.get(), &StateNotifierBase::stateChanged);
        runToEnd(done(f.list->getUsers()));
        QCOMPARE(published.count(), 1);
        QCOMPARE(f.list->state().users.size(), 2);
        QCOMPARE(f.list->state().errorMessage, QString());
        QCOMPARE(f.list->state().successMessage, QString());
    }

    void aFailedLoadPublishesNothingAndReachesTheCaller_data()
    {
        QTest::addColumn<FakeAnswer>("answer");
        // The first row of this answer is readable and the second is not. A list taken over in
        // part would change the table, so this also shows that an answer counts as a whole or not
        // at all.
        QTest::newRow("fecha_mod null") << FakeAnswer::json("[" + userJson(3, "c@x") + R"(,{"id":4,"email":"d","nombre":"D","fecha_alta":"a","fecha_mod":null,"role":"user"}])");
        QTest::newRow("id as text") << FakeAnswer::json(R"([{"id":"4","email":"d","nombre":"D","fecha_alta":"a","fecha_mod":"b","role":"user"}])");
        QTest::newRow("500") << FakeAnswer::json("{}", 500);
    }
    void aFailedLoadPublishesNothingAndReachesTheCaller()
    {
        QFETCH(FakeAnswer, answer);
        FakePortal portal;
        ListFixture f(portal);
        QVERIFY(f.loaded());
        portal.on("GET", "/users/get_all_users_portal", answer);
        // Attached once the first list is in, so the count covers the failing load alone.
        QSignalSpy published(f.list.get(), &StateNotifierBase::stateChanged);
        // The exception travels from getUsers() through done() and runToEnd(). A caller that
        // awaits a plain load therefore has to be ready for it, unlike deleteUser() and
        // updateUser(), which turn a failure into false and a text.
        QVERIFY_THROWS_EXCEPTION(std::exception, runToEnd(done(f.list->getUsers())));
        QCOMPARE(published.count(), 0);
        QCOMPARE(f.list->state().users.size(), 2);
    }

    void aDeletionReloadsAndShowsExactlyTheReloadedList()
    {
        FakePortal portal;
        ListFixture f(portal);
        QVERIFY(f.loaded());
        // Forgets the requests recorded so far, so sent[0] and sent[1] below are the deletion and
        // the reload that follows it.
        portal.clear();
        // The path ends at the slash and is matched as a beginning, so it answers for id 1 here
        // and for id 2 further down.
        portal.on("DELETE", "/users/delete_portal/", FakeAnswer::json("{}"));
        portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json("[" + userJson(2, "b@x", "Beto", "user") + "]"));

        // True means that both steps worked: the deletion was accepted and the list was read
        // again. The table is then the reloaded list, not the old one with a row taken out.
        QVERIFY(runToEnd(f.list->deleteUser(1)));
        const auto sent = portal.requests();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].method + " " + sent[0].rawTarget, QByteArray("DELETE /users/delete_portal/1"));
        QCOMPARE(sent[0].header("authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(sent[1].method + " " + sent[1].rawTarget, QByteArray("GET /users/get_all_users_portal"));
        QCOMPARE(rows(f.list->state().users), QStringLiteral("2 b@x Beto user"));
        QCOMPARE(f.list->state().successMessage, QStringLiteral("Usuario Eliminado"));
        QCOMPARE(f.list->state().errorMessage, QString());

        // Unlike a plain load, an empty reload after a deletion empties the table.
        portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json("[]"));
        QVERIFY(runToEnd(f.list->deleteUser(2)));
        QCOMPARE(f.list->state().users.size(), 0);
    }

    // Loads that overlap are not choices of the person: each answer is shown as it arrives, and
    // only one older than a list already shown is dropped.
    void overlappingLoadsEachPublishUnlessANewerListIsShown_data()
    {
        QTest::addColumn<FakeAnswer>("olderAnswer");
        QTest::addColumn<FakeAnswer>("newerAnswer");
        // Decides which held answer is released first. The two columns after it give the number of
        // states published once both are in, and the table that is left.
        QTest::addColumn<bool>("olderFirst");
        QTest::addColumn<int>("published");
        QTest::addColumn<QString>("shown");
        const FakeAnswer two = FakeAnswer::json(kTwoUsers);
        const FakeAnswer third = FakeAnswer::json("[" + userJson(3, "c@x", "Caro", "interno") + "]");
        const FakeAnswer fails = FakeAnswer::json("{}", 500);
        const QString both = QStringLiteral("1 a@x Ana admin | 2 b@x Beto user");
        // A failure publishes nothing and does not outrank an older list, so both rows with a
        // failing newer load end at 1 state. Two answers in order publish 2. When the newer list
        // is shown first, the older one is dropped and the count stays at 1.
        QTest::newRow("older answers, newer fails") << two << fails << true << 1 << both;
        QTest::newRow("newer fails, older answers late") << two << fails << false << 1 << both;
        QTest::newRow("both answer in order") << two << third << true << 2 << "3 c@x Caro interno";
        QTest::newRow("the older answer arrives last") << two << third << false << 1 << "3 c@x Caro interno";
    }
    void overlappingLoadsEachPublishUnlessANewerListIsShown()
    {
        QFETCH(FakeAnswer, olderAnswer);
        QFETCH(FakeAnswer, newerAnswer);
        QFETCH(bool, olderFirst);
        QFETCH(int, published);
        QFETCH(QString, shown);
        FakePortal portal;
        Fixture f(portal.baseUrl());
        // The one-time answers are used up in the order of the requests: the empty list goes to
        // the load on creation, the other two to the overlapping loads. The held ones wait at the
        // portal until they are released by name.
        portal.once(FakeAnswer::json("[]"));
        portal.once(olderAnswer.held("older"));
        portal.once(newerAnswer.held("newer"));
        Subscription handle = f.registry.listen(usersProvider);
        auto list = handle.get<UsersNotifier>();
        // An empty list publishes a state too, and that is the signal waited for here. Clearing
        // the spy afterwards starts the count of the overlapping loads at zero.
        QSignalSpy states(list.get(), &StateNotifierBase::stateChanged);
        QVERIFY(states.wait()); // the load that creation starts
        states.clear();

        // Both loads are started before either is awaited, which is what makes them overlap.
        // settle() keeps the outcome of a task in a pair, so a failure does not throw in the
        // middle of the test.
        auto older = settle(done(list->getUsers()));
        auto newer = settle(done(list->getUsers()));
        // One request from creation and two from here. Once all three are at the portal, the order
        // of the releases alone decides the order in which the answers arrive.
        QTRY_COMPARE(portal.count(), 3);
        // A failed load reaches its caller; the table is what the answers published.
        if (olderFirst) {
            portal.release("older");
            QVERIFY(QCoro::waitFor(std::move(older)).first);
            portal.release("newer");
            QCoro::waitFor(std::move(newer));
        } else {
            portal.release("newer");
            QCoro::waitFor(std::move(newer));
            portal.release("older");
            // The older load ends normally even in the row where its list is dropped: being
            // outdated is not a failure for its caller. The newer outcome goes unchecked because
            // it differs between rows.
            QVERIFY(QCoro::waitFor(std::move(older)).first);
        }
        QCOMPARE(states.count(), published);
        QCOMPARE(rows(list->state().users), shown);
    }

    // Two deletions overlap; the first one's reload comes back after the second one's failed.
    void aReloadThatSucceededIsShownWhenALaterOneFails()
    {
        FakePortal portal;
        ListFixture f(portal);
        QVERIFY(f.loaded());
        portal.on("DELETE", "/users/delete_portal/1", FakeAnswer::json("{}"));
        portal.on("DELETE", "/users/delete_portal/2", FakeAnswer::json("{}").held("second deletion"));
        // Holding this answer keeps the first deletion half done, past its DELETE and waiting for
        // its list, while the second one runs to its end.
        portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json("[" + userJson(2, "b@x", "Beto", "user") + "]").held("first reload"));
        // The fixture's own load is already counted, so this is 1 and the wait below is for 4
        // requests.
        const int before = portal.count();
        auto first = settle(f.list->deleteUser(1));
        auto second = settle(f.list->deleteUser(2));
        QTRY_COMPARE(portal.count(), before + 3); // both deletions and the first reload
        // The first reload has already reached the portal and keeps its held answer, so this 500
        // goes to the reload after the second deletion.
        portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json("{}", 500));
        portal.release("second deletion");
        // The second deletion itself was accepted, yet the result is false, because its reload
        // failed.
        QCOMPARE(QCoro::waitFor(std::move(second)).first, std::optional<bool>(false));
        portal.release("first reload");
        // The first reload comes from the older call but is still shown, since the later one
        // brought no list that could replace it.
        QCOMPARE(QCoro::waitFor(std::move(first)).first, std::optional<bool>(true));
        QCOMPARE(rows(f.list->state().users), QStringLiteral("2 b@x Beto user"));
        QCOMPARE(f.list->state().successMessage, QStringLiteral("Usuario Eliminado"));
    }

    void aFailedDeletionKeepsTheTableAndSaysWhy_data()
    {
        QTest::addColumn<Server>("deletion");
        QTest::addColumn<FakeAnswer>("reload");
        QTest::addColumn<QString>("message");
        // After a refused deletion no reload may change the table. With an empty list as the
        // answer, one that did would leave no rows and be noticed.
        const FakeAnswer ok = FakeAnswer::json("[]");
        // A detail in the body is shown as it is. Without one the status picks a fixed text, as
        // the two bare rows show.
        QTest::newRow("401 detail") << Server(FakeAnswer::json(R"({"detail":"Sesion vencida"})", 401)) << ok << "Sesion vencida";
        QTest::newRow("401 bare") << Server(FakeAnswer::json("{}", 401)) << ok << "No estas autenticado reincia sesion";
        QTest::newRow("400 bare") << Server(FakeAnswer::json("{}", 400)) << ok << "Bad Request contacta al administrador";
        QTest::newRow("500") << Server(FakeAnswer::json("{}", 500)) << ok << "Error no controlado contacta al administrador";
        QTest::newRow("cut") << Server(FakeAnswer::withMode(FakeAnswer::Mode::CutAfterHeaders, 200, "{")) << ok
                             << "Revisa tu conexion a la red";
        QTest::newRow("reload fails") << Server(FakeAnswer::json("{}")) << FakeAnswer::json("{}", 500)
                                      << "Error no controlado contacta al administrador";
        // The deletion succeeds here, but the list lacks fields that a user needs. It ends in the
        // same text as a 500.
        QTest::newRow("reload unreadable") << Server(FakeAnswer::json("{}")) << FakeAnswer::json(R"([{"id":1}])")
                                           << "Error no controlado contacta al administrador";
    }
    void aFailedDeletionKeepsTheTableAndSaysWhy()
    {
        QFETCH(Server, deletion);
        QFETCH(FakeAnswer, reload);
        QFETCH(QString, message);
        FakePortal portal;
        ListFixture f(portal);
        QVERIFY(f.loaded());
        // Starts from an empty error text, so the message compared below comes from the deletion.
        f.list->error(QString());
        // All rows of this table hold an answer, so the optional is read without a check. A row
        // with an empty Server would need the branch that creatingAUserSaysHowItWent has.
        portal.on("DELETE", "/users/delete_portal/", *deletion);
        portal.on("GET", "/users/get_all_users_portal", reload);
        QVERIFY(!runToEnd(f.list->deleteUser(2)));
        QCOMPARE(f.list->state().errorMessage, message);
        QCOMPARE(f.list->state().successMessage, QString());
        QCOMPARE(rows(f.list->state().users), QStringLiteral("1 a@x Ana admin | 2 b@x Beto user"));
    }

    void anUpdateReplacesTheRowsWithItsEmail_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("matching row") << userJson(2, "b@x", "Roberto", "interno")
                                      << "1 a@x Ana admin | 2 b@x Roberto interno";
        // The row is found by e-mail, not by id.
        QTest::newRow("matched by e-mail") << userJson(9, "a@x", "Ana Maria", "admin")
                                           << "9 a@x Ana Maria admin | 2 b@x Beto user";
        // The id 2 is in the table but the e-mail is not, so nothing is replaced and nothing is
        // added. The update still counts as a success.
        QTest::newRow("no matching e-mail") << userJson(2, "otro@x", "Roberto", "interno")
                                            << "1 a@x Ana admin | 2 b@x Beto user";
    }
    void anUpdateReplacesTheRowsWithItsEmail()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        FakePortal portal;
        ListFixture f(portal);
        QVERIFY(f.loaded());
        portal.on("PUT", "/users/update_portal", FakeAnswer::json(answer));

        // The request is the same for all rows and the answer alone differs. The row to replace is
        // thus found from the answer: when it carries the first user's e-mail, that row changes
        // although the second user was sent.
        QVERIFY(runToEnd(f.list->updateUser("b@x", "nueva1", "Roberto", "interno")));
        const FakeRequest sent = portal.last();
        QCOMPARE(sent.header("authorization"), QByteArray("Bearer tok-1"));
        const auto body = nlohmann::json::parse(sent.body.begin(), sent.body.end());
        // nlohmann::json keeps object keys sorted, so dump() gives them alphabetically whatever
        // order they were sent in. The expected text has to follow that order.
        QCOMPARE(QString::fromStdString(body.dump()),
                 QStringLiteral(R"({"nombre":"Roberto","password":"nueva1","role":"interno","usuario":"b@x"})"));
        QCOMPARE(rows(f.list->state().users), expected);
        QCOMPARE(f.list->state().successMessage, QStringLiteral("Usuario Actuailzado"));
        QCOMPARE(f.list->state().errorMessage, QString());
    }

    void aFailedUpdateSaysOnlyItsOwnText_data()
    {
        QTest::addColumn<Server>("answer");
        // Unlike a failed deletion, a failed update does not pass the server's detail on: all rows
        // end in one fixed text.
        QTest::newRow("400 with detail") << Server(FakeAnswer::json(R"({"detail":"No existe"})", 400));
        QTest::newRow("401") << Server(FakeAnswer::json("{}", 401));
        QTest::newRow("500") << Server(FakeAnswer::json("{}", 500));
        QTest::newRow("unreadable answer") << Server(FakeAnswer::json(R"({"id":2,"email":"b@x"})"));
        QTest::newRow("cut") << Server(FakeAnswer::withMode(FakeAnswer::Mode::CutAfterHeaders, 200, "{"));
    }
    void aFailedUpdateSaysOnlyItsOwnText()
    {
        QFETCH(Server, answer);
        FakePortal portal;
        ListFixture f(portal);
        QVERIFY(f.loaded());
        // This answer stays for the path, while one-time answers are used ahead of it. The three
        // updates below therefore meet a success, this failure, and a success again.
        portal.on("PUT", "/users/update_portal", *answer);
        // A success first, so the failure can be seen to keep its text.
        portal.once(FakeAnswer::json(userJson(1, "a@x", "Ana", "admin")));
        QVERIFY(runToEnd(f.list->updateUser("a@x", "p", "Ana", "admin")));

        QVERIFY(!runToEnd(f.list->updateUser("b@x", "p", "Roberto", "interno")));
        QCOMPARE(f.list->state().errorMessage, QStringLiteral("Error al actualizar usuario"));
        QCOMPARE(f.list->state().successMessage, QStringLiteral("Usuario Actuailzado"));
        // The first update was answered with the row as it already was, so the table still equals
        // the loaded one.
        QCOMPARE(rows(f.list->state().users), QStringLiteral("1 a@x Ana admin | 2 b@x Beto user"));

        // A later success clears the error text.
        portal.once(FakeAnswer::json(userJson(2, "b@x", "Roberto", "interno")));
        QVERIFY(runToEnd(f.list->updateUser("b@x", "p", "Roberto", "interno")));
        QCOMPARE(f.list->state().errorMessage, QString());
    }

    void creatingAUserSaysHowItWent_data()
    {
        QTest::addColumn<Server>("answer");
        QTest::addColumn<bool>("created");
        QTest::addColumn<QString>("message");
        // An empty body is enough: success follows from the status and needs no readable answer.
        QTest::newRow("201") << Server(FakeAnswer::json("", 201)) << true << "Usuario Guardado";
        QTest::newRow("400 detail") << Server(FakeAnswer::json(R"({"detail":"El usuario ya existe"})", 400)) << false
                                    << "El usuario ya existe";
        QTest::newRow("401 bare") << Server(FakeAnswer::json("{}", 401)) << false << "No estas autenticado reincia sesion";
        QTest::newRow("500") << Server(FakeAnswer::json("{}", 500)) << false << "Error no controlado contacta al administrador";
        // A refused connection gets the general text, while an answer cut off after its headers
        // gets the one about the network.
        QTest::newRow("refused") << Server() << false << "Error no controlado contacta al administrador";
        QTest::newRow("cut") << Server(FakeAnswer::withMode(FakeAnswer::Mode::CutAfterHeaders, 200, "{")) << false
                             << "Revisa tu conexion a la red";
    }
    void creatingAUserSaysHowItWent()
    {
        QFETCH(Server, answer);
        QFETCH(bool, created);
        QFETCH(QString, message);
        FakePortal portal;
        if (answer)
            portal.on("POST", "/users/insert_user_portal", *answer);
        // With no answer in the row, the registry points at a port that refuses connections. The
        // portal then sees no request, and the checks of what was sent are skipped.
        Fixture f(answer ? portal.baseUrl() : FakePortal::refusedUrl());
        auto creator = f.registry.read(create_user::userProvider);

        QCOMPARE(runToEnd(creator->createUser(" a@x ", "clave", "Ana", "interno", "RFC1")), created);
        // The error is looked at first. On a fresh holder one call fills one of the two texts, so
        // this picks the one it set.
        const QString shown = creator->state().errorMessage.isEmpty() ? creator->state().successMessage
                                                                       : creator->state().errorMessage;
        QCOMPARE(shown, message);
        if (answer) {
            const FakeRequest sent = portal.last();
            QCOMPARE(sent.header("authorization"), QByteArray("Bearer tok-1"));
            QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
            const auto body = nlohmann::json::parse(sent.body.begin(), sent.body.end());
            // The spaces around the e-mail arrive as they were given: nothing trims them on the
            // way.
            QCOMPARE(QString::fromStdString(body.dump()),
                     QStringLiteral(R"({"nombre":"Ana","password":"clave","rfc":"RFC1","role":"interno","usuario":" a@x "})"));
        }
    }

    void aCreateFailureKeepsTheLastSuccessTextAndASuccessClearsTheError()
    {
        FakePortal portal;
        Fixture f(portal.baseUrl());
        auto creator = f.registry.read(create_user::userProvider);
        // Used in order by the three calls below: a success, a 400 with a detail, a success. After
        // the second call both texts are filled, so whoever shows them has to look at the error
        // first.
        portal.once(FakeAnswer::json("{}"));
        portal.once(FakeAnswer::json(R"({"detail":"Duplicado"})", 400));
        portal.once(FakeAnswer::json("{}"));
        QVERIFY(runToEnd(creator->createUser("a", "b", "c", "user", "e")));
        QVERIFY(!runToEnd(creator->createUser("a", "b", "c", "user", "e")));
        QCOMPARE(creator->state().errorMessage, QStringLiteral("Duplicado"));
        QCOMPARE(creator->state().successMessage, QStringLiteral("Usuario Guardado"));
        QVERIFY(runToEnd(creator->createUser("a", "b", "c", "user", "e")));
        QCOMPARE(creator->state().errorMessage, QString());
    }

    void theEditPageLoadsItsUserThroughTheListsClient()
    {
        FakePortal portal;
        ListFixture f(portal);
        QVERIFY(f.loaded());
        portal.on("GET", "/users/get_user_portal/", FakeAnswer::json(userJson(7, "g@x", "Gil", "interno")));
        // The provider is a family and the argument selects the holder for user 7. Creating it
        // starts the load, so the answer is scripted above.
        Subscription held = f.registry.listen<load_user::UserNotifier, qint64>(load_user::userProvider(7));
        auto loader = held.get<load_user::UserNotifier>();
        // Read before the event loop turns, so this is the state from creation: the id is already
        // known and the user is still on the way.
        QCOMPARE(loader->state().id, 7);
        QVERIFY(loader->state().isLoading);
        QTRY_VERIFY(!loader->state().isLoading);
        QCOMPARE(loader->state().user, std::optional<User>(User{7, "g@x", "Gil", "interno"}));
        QCOMPARE(portal.last().rawTarget, QByteArray("/users/get_user_portal/7"));
        QCOMPARE(portal.last().header("authorization"), QByteArray("Bearer tok-1"));
        // One HTTP client for the list and the edit page: the list's connection served both.
        QCOMPARE(portal.connectionCount(), 1);

        // The create-user holder brings a client of its own.
        portal.on("POST", "/users/insert_user_portal", FakeAnswer::json("{}"));
        QVERIFY(runToEnd(f.registry.read(create_user::userProvider)->createUser("a", "b", "c", "user", "e")));
        QCOMPARE(portal.connectionCount(), 2);
    }

    void aFailedLoadLeavesTheEditPageLoading_data()
    {
        // An error status, a null where a text is needed and a list in place of an object all end
        // alike: no user, and isLoading stays true.
        QTest::addColumn<FakeAnswer>("answer");
        QTest::newRow("404") << FakeAnswer::json(R"({"detail":"No existe"})", 404);
        QTest::newRow("fecha_mod null") << FakeAnswer::json(R"({"id":7,"email":"g","nombre":"G","fecha_alta":"a","fecha_mod":null,"role":"user"})");
        QTest::newRow("a list") << FakeAnswer::json("[]");
    }
    void aFailedLoadLeavesTheEditPageLoading()
    {
        QFETCH(FakeAnswer, answer);
        FakePortal portal;
        portal.on("GET", "/users/get_user_portal/", answer);
        Fixture f(portal.baseUrl());
        Subscription held = f.registry.listen<load_user::UserNotifier, qint64>(load_user::userProvider(7));
        auto loader = held.get<load_user::UserNotifier>();
        // Nothing has been published by the end, so neither the load from creation nor the second
        // one leaves a trace in the state.
        QSignalSpy published(loader.get(), &StateNotifierBase::stateChanged);
        // A second load, awaited: its failure is dropped as the first one's was.
        runToEnd(done(loader->loadUser()));
        // One request from creation and one from the awaited load.
        QTRY_COMPARE(portal.count(), 2);
        QCOMPARE(published.count(), 0);
        QVERIFY(loader->state().isLoading);
        QVERIFY(!loader->state().user);
    }
};

// The tests need an event loop for the network but no window, so a QCoreApplication will do. The
// moc output is included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(UsersNotifiersTest)
#include "users_notifiers_test.moc"
