/*
 * Drives the router without a window, through its session notifier and its navigation calls, and
 * reads back the stack, the location and the page description. Each test builds its own
 * RouterFixture, so no session status or stack carries over. Setting a status on the notifier
 * takes effect on the router at once: the tests read the stack on the next line without waiting
 * for events.
 */
#include "app/router/app_router.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "features/shared/infrastructure/portal/portal_errors.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

class NoPortal : public auth::AuthRepository {
public:
    // With no co_await or co_return this is a plain function, so the exception leaves the call
    // itself and not the returned task.
    QCoro::Task<auth::User> login(QString, QString) override { throw PlainFailure("no portal here"); }
};

// Members are built in the order written, and each needs the one before: the directory gives the
// path of the settings file, auth goes into notifier, notifier into router. Destruction runs in
// reverse, so the directory goes last.
struct RouterFixture {
    QTemporaryDir dir;
    std::shared_ptr<AuthNotifier> auth = std::make_shared<AuthNotifier>(
        std::make_shared<NoPortal>(),
        std::make_shared<KeyValueStorageServiceImpl>(std::make_shared<PreferenceStore>(dir.filePath("s.ini"))));
    std::shared_ptr<RouterNotifier> notifier = std::make_shared<RouterNotifier>(auth);
    AppRouter router{notifier, QStringLiteral("/login"), appRoutes()};
};

} // namespace

// Lets QTest store the enum in a data column; it has to stand at global scope, before the first
// addColumn<AuthStatus>.
Q_DECLARE_METATYPE(AuthStatus)

class RouterTest : public QObject {
    Q_OBJECT
private slots:
    void startsOnTheLoginPageWhileTheSessionIsUndecided()
    {
        RouterFixture f;
        QCOMPARE(f.notifier->authStatus(), AuthStatus::checking);
        QCOMPARE(f.router.stack(), QStringList{"/login"});
        QCOMPARE(f.router.match("/login")->route->screen,
                 QStringLiteral("features/auth/presentation/screens/LoginScreen.qml"));
    }

    void redirectsBeforeEveryNavigation_data()
    {
        QTest::addColumn<AuthStatus>("status");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("landsOn");
        QTest::newRow("undecided lets everything through") << AuthStatus::checking << "/facturas" << "/facturas";
        QTest::newRow("signed out goes to login") << AuthStatus::notAuthenticated << "/facturas" << "/login";
        QTest::newRow("signed out stays on login") << AuthStatus::notAuthenticated << "/login" << "/login";
        QTest::newRow("signed out, a user's page") << AuthStatus::notAuthenticated << "/users/7" << "/login";
        QTest::newRow("signed in leaves login for home") << AuthStatus::authenticated << "/login" << "/home";
        QTest::newRow("roles are not checked") << AuthStatus::authenticated << "/users" << "/users";
    }
    void redirectsBeforeEveryNavigation()
    {
        QFETCH(AuthStatus, status);
        QFETCH(QString, target);
        QFETCH(QString, landsOn);
        RouterFixture f;
        f.notifier->setAuthStatus(status);
        f.router.go(target);
        QCOMPARE(f.router.location(), landsOn);
        // The same target again through push, from wherever go("/home") leaves the router, so both
        // ways of navigating meet the redirect.
        f.router.go("/home");
        f.router.push(target);
        QCOMPARE(f.router.location(), landsOn);
    }

    void theUserIdComesFromThePath_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("userId");
        QTest::newRow("an id") << "/users/7" << "7";
        // An empty last segment still matches the route, and the page gets the text no-id in place
        // of an empty id.
        QTest::newRow("no id") << "/users/" << "no-id";
        QTest::newRow("a text id") << "/users/abc" << "abc";
    }
    void theUserIdComesFromThePath()
    {
        QFETCH(QString, location);
        QFETCH(QString, userId);
        RouterFixture f;
        const QVariantMap page = f.router.pageFor(location);
        QCOMPARE(f.router.match(location)->route->name, QStringLiteral("update_user_screen"));
        QCOMPARE(page.value("properties").toMap().value("userId").toString(), userId);
    }

    void everySessionStateReevaluatesTheCurrentLocation()
    {
        RouterFixture f;
        QSignalSpy navigated(&f.router, &AppRouter::navigated);

        f.notifier->setAuthStatus(AuthStatus::authenticated);
        QCOMPARE(f.router.stack(), QStringList{"/home"});
        f.router.push("/download-fichas");
        f.router.push("/facturas");
        QVERIFY(f.router.canPop());

        // Signing out from deep in the stack drops every page.
        f.notifier->setAuthStatus(AuthStatus::notAuthenticated);
        QCOMPARE(f.router.stack(), QStringList{"/login"});
        // Counted after the sign-out has navigated, so that only the repeated statuses below could
        // raise it.
        const int before = navigated.count();

        // A failed sign-in repeated keeps the login page without a page change.
        f.notifier->setAuthStatus(AuthStatus::notAuthenticated);
        f.notifier->setAuthStatus(AuthStatus::notAuthenticated);
        QCOMPARE(navigated.count(), before);
        QCOMPARE(f.router.stack(), QStringList{"/login"});
    }

    void popReturnsToThePageBeneath()
    {
        RouterFixture f;
        f.notifier->setAuthStatus(AuthStatus::authenticated);
        f.router.push("/facturas");
        QCOMPARE(f.router.stack(), (QStringList{"/home", "/facturas"}));
        f.router.pop();
        QCOMPARE(f.router.stack(), QStringList{"/home"});
        // With one page left, pop does nothing and the stack stays at /home instead of becoming
        // empty.
        f.router.pop();
        QCOMPARE(f.router.stack(), QStringList{"/home"});
    }
};

QTEST_GUILESS_MAIN(RouterTest)
#include "router_test.moc"
