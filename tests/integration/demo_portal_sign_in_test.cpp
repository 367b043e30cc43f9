/*
 * Signs in through the client's own repository and notifier against a demo portal server in the
 * same process. The server is bound to a free port and run on a second thread before the first
 * test, and stopped and joined after the last. The tests share only the server and its URL; each
 * run builds new storage and a new notifier, then inspects the notifier's state.
 */
#include "features/auth/infrastructure/repositories/auth_repository_impl.h"
#include "features/auth/presentation/providers/auth_provider.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "portal_server.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

// The client's sign-in against the real demo portal server.
class DemoPortalSignInTest : public QObject {
    Q_OBJECT

    std::unique_ptr<tezo::demo::PortalServer> m_server;
    // Destroying a thread that is still joinable ends the program, so cleanupTestCase has to join
    // it.
    std::thread m_thread;
    QString m_url;

private slots:
    void initTestCase()
    {
        tezo::demo::Options options;
        // Port 0 lets the system pick a free port; bind returns the real number, which goes into
        // m_url.
        options.port = 0;
        m_server = std::make_unique<tezo::demo::PortalServer>(options);
        // Bound before the thread starts, so the port is known here and a failure shows before run
        // is entered.
        const int port = m_server->bind();
        QVERIFY(port > 0);
        m_thread = std::thread([this] { m_server->run(); });
        m_url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    }
    void cleanupTestCase()
    {
        // The stop must come first, because join waits until run returns.
        m_server->stop();
        m_thread.join();
    }

    void signsInWithEachDemoAccount_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("role");
        QTest::newRow("admin") << "admin@tezo.example" << "admin123" << "admin";
        QTest::newRow("interno") << "interno@tezo.example" << "interno123" << "interno";
        QTest::newRow("client") << "cliente@distribuidora.example" << "cliente123" << "user";
    }
    void signsInWithEachDemoAccount()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, role);
        // A fresh folder per row keeps a token stored by one account from satisfying the check for
        // the next.
        QTemporaryDir dir;
        auto storage = std::make_shared<KeyValueStorageServiceImpl>(std::make_shared<PreferenceStore>(dir.filePath("s.ini")));
        auto auth = std::make_shared<AuthNotifier>(std::make_shared<auth::AuthRepositoryImpl>(m_url), storage);
        // Runs an event loop until the coroutine finishes, so the state is settled when it is
        // compared.
        QCoro::waitFor(auth->loginUser(email, password));
        QCOMPARE(auth->state().authStatus, AuthStatus::authenticated);
        QCOMPARE(auth->state().role, role);
        QVERIFY(!auth->state().razonSocial.isEmpty());
        QVERIFY(!auth->state().rfc.isEmpty());
        // A missing token becomes an empty string, so absent and empty both fail.
        QVERIFY(!storage->getValue<QString>("token").value_or(QString()).isEmpty());
    }

    void aWrongPasswordShowsTheServersText()
    {
        QTemporaryDir dir;
        auto storage = std::make_shared<KeyValueStorageServiceImpl>(std::make_shared<PreferenceStore>(dir.filePath("s.ini")));
        auto auth = std::make_shared<AuthNotifier>(std::make_shared<auth::AuthRepositoryImpl>(m_url), storage);
        QCoro::waitFor(auth->loginUser("admin@tezo.example", "nope"));
        QCOMPARE(auth->state().authStatus, AuthStatus::notAuthenticated);
        QVERIFY(!auth->state().errorMessage.isEmpty());
        // This generic text is not empty either, so the check above alone would accept it in place
        // of the server's.
        QVERIFY(auth->state().errorMessage != QStringLiteral("Error No Controlado"));
    }
};

QTEST_MAIN(DemoPortalSignInTest)
#include "demo_portal_sign_in_test.moc"
