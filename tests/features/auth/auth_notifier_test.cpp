/*
 * Exercises sign-in, sign-out and local storage together, with the real notifier, repository and
 * storage service talking to a fake portal and to a settings file in a temporary folder. Where a
 * portal is used, its answer is scripted before loginUser is awaited. The outcome is then compared
 * from up to three sides: the published state, the values read through the storage service, and
 * the raw text of the settings file. These sides differ on purpose, because the token is expected
 * in storage but not in the file.
 */
#include "fake_portal.h"
#include "features/auth/infrastructure/repositories/auth_repository_impl.h"
#include "features/auth/presentation/providers/auth_provider.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The rows "no fecha_mod" and "id as text" are made by editing this text, so each differs from a
// good answer in one field only. The edits search for exact spellings such as "idUsuario": 3,
// spaces included; reformatting this constant would make them replace nothing.
const QByteArray kGoodAnswer = R"({"idUsuario": 3, "email": "ana@tezo.mx", "nombre": "Ana", "fecha_alta": "2024-01-01",
  "fecha_mod": "2024-02-01", "role": "admin", "token": "tok-123", "razon": "Ferreteria Sol", "rfc": "FSO010101AB1"})";

// Members are built in the order they are declared, not in that of the initialiser list: dir must
// stay before store, store before storage, and storage before auth. Destruction runs backwards, so
// the temporary folder is the last to go.
struct SessionFixture {
    explicit SessionFixture(const QString &url)
        : store(std::make_shared<PreferenceStore>(dir.filePath("settings.ini"))),
          storage(std::make_shared<KeyValueStorageServiceImpl>(store)),
          auth(std::make_shared<AuthNotifier>(std::make_shared<auth::AuthRepositoryImpl>(url), storage))
    {
    }
    QString settingsText()
    {
        // Syncing first lets the file show what the store holds now rather than an earlier moment.
        // A file that cannot be opened gives an empty string, which would satisfy a check that
        // some text is absent.
        store->sync();
        QFile f(dir.filePath("settings.ini"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QTemporaryDir dir;
    std::shared_ptr<PreferenceStore> store;
    std::shared_ptr<KeyValueStorageService> storage;
    std::shared_ptr<AuthNotifier> auth;
};

} // namespace

// Lets a FakeAnswer be a column of a data table and be fetched again with QFETCH. The macro has to
// stand at global scope, hence its place after the unnamed namespace.
Q_DECLARE_METATYPE(FakeAnswer)

class AuthNotifierTest : public QObject {
    Q_OBJECT
private slots:
    void aGoodSignInStoresTheSessionButNeverTheTokenOnDisk()
    {
        FakePortal portal;
        portal.on("POST", "/login/vendrales", FakeAnswer::json(kGoodAnswer));
        SessionFixture f(portal.baseUrl());

        QElapsedTimer clock;
        clock.start();
        // The spaces around the address must reach the portal untrimmed, and the ñ of the password
        // must arrive as UTF-8; both are compared byte by byte below.
        QCoro::waitFor(f.auth->loginUser(QStringLiteral(" ana@tezo.mx "), QStringLiteral("clave ñ 1")));
        // Sign-in takes at least half a second even when the answer comes at once, so the clock is
        // started before the call.
        QVERIFY(clock.elapsed() >= 500);

        QCOMPARE(portal.count(), 1);
        const FakeRequest sent = portal.last();
        QCOMPARE(sent.rawTarget, QByteArray("/login/vendrales"));
        QVERIFY(sent.header("content-type").startsWith("multipart/form-data"));
        // Nobody is signed in yet, so the request must carry no bearer token.
        QVERIFY(sent.header("authorization").isEmpty());
        QCOMPARE(sent.part("username").data, QByteArray(" ana@tezo.mx "));
        QCOMPARE(sent.part("password").data, QString("clave ñ 1").toUtf8());

        const AuthState &s = f.auth->state();
        QCOMPARE(s.authStatus, AuthStatus::authenticated);
        QCOMPARE(s.role, QStringLiteral("admin"));
        QCOMPARE(s.razonSocial, QStringLiteral("Ferreteria Sol"));
        QCOMPARE(s.rfc, QStringLiteral("FSO010101AB1"));
        QCOMPARE(s.errorMessage, QString());

        // The token can be read back through the service, while the file must not contain it. The
        // checks for the business name and role come first and show that the file was really read.
        QCOMPARE(f.storage->getValue<QString>("token"), std::optional<QString>("tok-123"));
        const QString onDisk = f.settingsText();
        QVERIFY(onDisk.contains("Ferreteria Sol"));
        QVERIFY(onDisk.contains("admin"));
        QVERIFY2(!onDisk.contains("tok-123"), qPrintable(onDisk));
    }

    // A 401 shows the server's detail as it came, markup included, or a fixed text when the detail
    // is missing or empty. Other statuses and well-formed answers of the wrong shape give the
    // generic message, and an answer that breaks off or cannot be parsed gives the network one.
    void failedSignInsEndSignedOutWithTheirMessage_data()
    {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("401 without detail") << FakeAnswer::json("{}", 401) << "Credenciales Incorrectas";
        QTest::newRow("401 with an empty detail") << FakeAnswer::json(R"({"detail": ""})", 401) << "Credenciales Incorrectas";
        QTest::newRow("401 with markup in detail") << FakeAnswer::json(R"({"detail": "<b>Usuario</b> bloqueado"})", 401)
                                                   << "<b>Usuario</b> bloqueado";
        // The status alone does not decide the text: a 401 whose body is not JSON falls to the
        // generic message.
        QTest::newRow("401 with a text body") << FakeAnswer::text("nope", 401) << "Error No Controlado";
        // The detail "boom" must not be shown, since the server's words are passed on for a 401
        // but not for a 500.
        QTest::newRow("500") << FakeAnswer::json(R"({"detail": "boom"})", 500) << "Error No Controlado";
        QTest::newRow("cut during the answer")
            << FakeAnswer::withMode(FakeAnswer::Mode::CutAfterHeaders, 200, kGoodAnswer) << "Revisa tu conexion a la red";
        QTest::newRow("malformed JSON") << FakeAnswer::json("{\"idUsuario\": ") << "Revisa tu conexion a la red";
        QByteArray noFechaMod = kGoodAnswer;
        // The trailing comma goes with the field, so the answer stays valid JSON and fails for the
        // missing field, not for its syntax.
        noFechaMod.replace("\"fecha_mod\": \"2024-02-01\",", "");
        QTest::newRow("no fecha_mod") << FakeAnswer::json(noFechaMod) << "Error No Controlado";
        QByteArray textId = kGoodAnswer;
        // The number 3 becomes the text "3", which must be rejected rather than converted.
        textId.replace("\"idUsuario\": 3", "\"idUsuario\": \"3\"");
        QTest::newRow("id as text") << FakeAnswer::json(textId) << "Error No Controlado";
        QTest::newRow("a list") << FakeAnswer::json("[]") << "Error No Controlado";
    }
    void failedSignInsEndSignedOutWithTheirMessage()
    {
        QFETCH(FakeAnswer, answer);
        QFETCH(QString, message);
        FakePortal portal;
        portal.on("POST", "/login/vendrales", answer);
        SessionFixture f(portal.baseUrl());
        // The spy is attached before the first attempt, so its count covers both sign-ins. One
        // change per attempt is expected, which also means that no intermediate state is published
        // while a request is under way.
        QSignalSpy published(f.auth.get(), &StateNotifierBase::stateChanged);

        QCoro::waitFor(f.auth->loginUser("ana@tezo.mx", "secreta"));
        QCOMPARE(f.auth->state().authStatus, AuthStatus::notAuthenticated);
        QCOMPARE(f.auth->state().errorMessage, message);
        QVERIFY(!f.storage->getValue<QString>("token"));
        QVERIFY(!f.storage->getValue<QString>("role"));

        // The same failure again is a new state all the same.
        QCoro::waitFor(f.auth->loginUser("ana@tezo.mx", "secreta"));
        QCOMPARE(published.count(), 2);
    }

    // No connection at all gives the generic message, unlike the row "cut during the answer",
    // where the connection is made and then lost.
    void aRefusedConnectionIsNotANetworkMessage()
    {
        SessionFixture f(FakePortal::refusedUrl());
        QCoro::waitFor(f.auth->loginUser("ana@tezo.mx", "secreta"));
        QCOMPARE(f.auth->state().errorMessage, QStringLiteral("Error No Controlado"));
    }

    void signOutRemovesEveryStoredKeyAndKeepsTheLastRole()
    {
        FakePortal portal;
        portal.on("POST", "/login/vendrales", FakeAnswer::json(kGoodAnswer));
        SessionFixture f(portal.baseUrl());
        QCoro::waitFor(f.auth->loginUser("ana@tezo.mx", "secreta"));
        QCOMPARE(f.auth->state().authStatus, AuthStatus::authenticated);

        f.auth->logout();
        QCOMPARE(f.auth->state().authStatus, AuthStatus::notAuthenticated);
        QCOMPARE(f.auth->state().errorMessage, QString());
        // Sign-out clears the stored role but leaves it in the state, so code that reads the state
        // must look at authStatus before relying on role.
        QCOMPARE(f.auth->state().role, QStringLiteral("admin"));
        for (const char *key : {"token", "role", "name"})
            QVERIFY2(!f.storage->getValue<QString>(key), key);
        // Searching for the values, not just the keys, shows that nothing of the session lingers
        // in the file under another name.
        const QString onDisk = f.settingsText();
        QVERIFY2(!onDisk.contains("admin") && !onDisk.contains("Ferreteria"), qPrintable(onDisk));
    }

    void theStoreRefusesTypesItCannotHold()
    {
        // This test makes no request, so an address that refuses connections is enough.
        SessionFixture f(FakePortal::refusedUrl());
        try {
            f.storage->setKeyValue("x", 1.5);
            QFAIL("a double was stored");
        } catch (const UnimplementedError &e) {
            QVERIFY(QString::fromUtf8(e.what()).startsWith("Set not implemented for type "));
        }
        f.storage->setKeyValue("count", 42);
        QCOMPARE(f.storage->getValue<int>("count"), std::optional<int>(42));
        // A key that was never set reads as an empty optional, not as an empty text.
        QVERIFY(!f.storage->getValue<QString>("missing"));
    }
};

QTEST_GUILESS_MAIN(AuthNotifierTest)
#include "auth_notifier_test.moc"
    // A refused request of a signed-in user ends the session with the server's words or a text
    // of its own; once signed out, later refusals change nothing.
    void anExpiredSessionSignsOutAndSaysWhy_data()
    {
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("message");
        QTest::newRow("server's detail") << "Token revocado"
                                         << "Token revocado";
        QTest::newRow("no detail") << ""
                                   << "Tu sesión expiró. Vuelve a entrar.";
    }
    void anExpiredSessionSignsOutAndSaysWhy()
    {
        QFETCH(QString, detail);
        QFETCH(QString, message);
        FakePortal portal;
        portal.on("POST", "/login/vendrales", FakeAnswer::json(kGoodAnswer));
        SessionFixture f(portal.baseUrl());
        QSignalSpy published(f.auth.get(), &StateNotifierBase::stateChanged);
        f.auth->sessionExpired(detail, QStringLiteral("tok-123"));
        QCOMPARE(published.count(), 0); // nobody is signed in yet

        QCoro::waitFor(f.auth->loginUser(QStringLiteral("ana@tezo.mx"), QStringLiteral("clave")));
        QTRY_COMPARE(f.auth->state().authStatus, AuthStatus::authenticated);
        const int before = published.count();
        // A refusal of a request made under an earlier session's token leaves this one alone.
        f.auth->sessionExpired(detail, QStringLiteral("tok-anterior"));
        QCOMPARE(published.count(), before);
        QCOMPARE(f.auth->state().authStatus, AuthStatus::authenticated);
        f.auth->sessionExpired(detail, QStringLiteral("tok-123"));
        QCOMPARE(published.count(), before + 1);
        QCOMPARE(f.auth->state().authStatus, AuthStatus::notAuthenticated);
        QCOMPARE(f.auth->state().errorMessage, message);
        for (const char *key : {"token", "role", "name"})
            QVERIFY2(!f.storage->getValue<QString>(key), key);

        // A second refused request that was under way says nothing more.
        f.auth->sessionExpired(QStringLiteral("otro"), QStringLiteral("tok-123"));
        QCOMPARE(published.count(), before + 1);
        QCOMPARE(f.auth->state().errorMessage, message);
    }

