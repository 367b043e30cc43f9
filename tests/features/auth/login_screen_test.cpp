/*
 * Drives the whole application from the login page with simulated typing, clicks and keys, against
 * a fake portal. Each test starts its own AppHarness, finds controls by object name, and judges
 * the result by what is on screen, by the router's location, and by how many requests reached the
 * portal. Effects that take time are awaited with the QTRY macros, while the absence of a request
 * is checked after a fixed wait or straight after start.
 */
#include "app/router/app_router.h"
#include "app_harness.h"
#include "fake_portal.h"
#include "features/auth/presentation/providers/auth_provider.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

namespace {

// The token has a spelling of its own, so finding it in the settings text could only mean that the
// token was written there.
const QByteArray kGoodAnswer = R"({"idUsuario": 3, "email": "ana@tezo.mx", "nombre": "Ana", "fecha_alta": "2024-01-01",
  "fecha_mod": "2024-02-01", "role": "user", "token": "tok-secret-9", "razon": "Ferreteria Sol", "rfc": "FSO010101AB1"})";

// An absent label and a hidden one both give an empty string, so comparing with QString() means
// that no error is visible to the user.
QString shownError(AppHarness &app, const QString &field)
{
    QQuickItem *label = app.item(field + "Error");
    return label && label->isVisible() ? label->property("text").toString() : QString();
}

QString fieldText(AppHarness &app, const QString &field)
{
    return app.item(field + "Input")->property("text").toString();
}

} // namespace

class LoginScreenTest : public QObject {
    Q_OBJECT
private slots:
    void opensOnLoginEvenWithAnEarlierSessionStored()
    {
        FakePortal portal;
        AppHarness app(portal.baseUrl());
        // The old session is written before start(), so that it is already there when the
        // application opens. It must neither skip the login page nor cause a request: the status
        // stays at checking.
        AppHarness::seedSettings(AppHarness::settingsPathIn(app.dir),
                                 {{"token", "old"}, {"role", "admin"}, {"name", "Vieja SA"}});
        QVERIFY(app.start());
        QCOMPARE(app.window()->title(), QStringLiteral("Clientes Tezo"));
        QCOMPARE(app.currentPage()->objectName(), QStringLiteral("loginScreen"));
        QCOMPARE(app.registry().read(authProvider)->state().authStatus, AuthStatus::checking);
        QCOMPARE(portal.count(), 0);
    }

    void everyControlHasAnAccessibleName()
    {
        FakePortal portal;
        AppHarness app(portal.baseUrl());
        QVERIFY(app.start());
        for (const char *name : {"emailFieldInput", "passwordFieldInput", "loginButton"}) {
            QQuickItem *control = app.item(name);
            QVERIFY2(control, name);
            // The result is null for an object without an accessible interface, so it is tested
            // before the name is read.
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(control);
            QVERIFY2(a && !a->text(QAccessible::Name).isEmpty(), name);
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(app.item("emailFieldInput"))->text(QAccessible::Name),
                 QStringLiteral("Correo electronico"));
    }

    void fieldsShowTheirRulesOnlyAfterTheFirstSubmit()
    {
        FakePortal portal;
        AppHarness app(portal.baseUrl());
        QVERIFY(app.start());

        // Typing and then clearing leaves a field that was touched and is now empty. That alone
        // must not show the "required" message; the first submit does.
        app.typeInto("emailFieldInput", "a");
        app.clear("emailFieldInput");
        QCOMPARE(shownError(app, "emailField"), QString());

        app.click("loginButton");
        QTRY_COMPARE(shownError(app, "emailField"), QStringLiteral("El campo es requerido"));
        QCOMPARE(shownError(app, "passwordField"), QStringLiteral("El campo es requerido"));

        // From then on each change updates its message as the user types.
        app.typeInto("emailFieldInput", "ana@tezo.mx");
        // Eleven characters break the limit of eight, while the address is valid, so one message
        // changes and the other disappears.
        app.typeInto("passwordFieldInput", "12345678901");
        QTRY_COMPARE(shownError(app, "passwordField"), QStringLiteral("El campo no debe ser mayor a 8 caracteres"));
        QCOMPARE(shownError(app, "emailField"), QString());
        app.click("loginButton");
        // A request that must not happen can only be ruled out by waiting. The 700 ms exceed the
        // half second that a sign-in takes at least in the notifier's test.
        QTest::qWait(700);
        QCOMPARE(portal.count(), 0);
    }

    // The same error twice must give two snackbars, which relies on the notifier publishing a
    // repeated failure as a new state.
    void aRejectedSignInIsShownEachTime()
    {
        FakePortal portal;
        portal.on("POST", "/login/vendrales", FakeAnswer::json("{}", 401));
        AppHarness app(portal.baseUrl());
        QVERIFY(app.start());

        app.typeInto("emailFieldInput", "ana@tezo.mx");
        app.typeInto("passwordFieldInput", "mala");
        app.click("loginButton");
        QTRY_COMPARE(app.snackbarCount(), 1);
        QCOMPARE(app.snackbarText(), QStringLiteral("Credenciales Incorrectas"));
        // The button is disabled while a sign-in is under way, so a second click made too early
        // would be lost.
        QTRY_VERIFY(app.item("loginButton")->isEnabled());
        app.click("loginButton");
        QTRY_COMPARE(app.snackbarCount(), 2);
        QCOMPARE(app.snackbarText(), QStringLiteral("Credenciales Incorrectas"));
        QCOMPARE(app.router().location(), QStringLiteral("/login"));
        QCOMPARE(fieldText(app, "passwordField"), QStringLiteral("mala"));
    }

    void theButtonWaitsButEnterStillSubmits()
    {
        FakePortal portal;
        FakeAnswer slow = FakeAnswer::json("{}", 401);
        // The delay holds the first sign-in open long enough for the click on the disabled button
        // and the Enter key to fall within it.
        slow.delayMs = 1500;
        portal.on("POST", "/login/vendrales", slow);
        AppHarness app(portal.baseUrl());
        QVERIFY(app.start());

        app.typeInto("emailFieldInput", "ana@tezo.mx");
        app.typeInto("passwordFieldInput", "mala");
        app.click("loginButton");
        QTRY_VERIFY(!app.item("loginButton")->isEnabled());
        app.click("loginButton");
        app.item("passwordFieldInput")->forceActiveFocus();
        app.press(Qt::Key_Return);
        // The two requests are the first click and the Enter key; the click on the disabled button
        // adds none.
        QTRY_COMPARE_WITH_TIMEOUT(portal.count(), 2, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(app.item("loginButton")->isEnabled(), 5000);
    }

    void signInLandsOnHomeAndSignOutReturnsToAnEmptyForm()
    {
        FakePortal portal;
        portal.on("POST", "/login/vendrales", FakeAnswer::json(kGoodAnswer));
        AppHarness app(portal.baseUrl());
        QVERIFY(app.start());

        app.typeInto("emailFieldInput", "ana@tezo.mx");
        app.typeInto("passwordFieldInput", "buena");
        app.item("passwordFieldInput")->forceActiveFocus();
        app.press(Qt::Key_Return);
        QTRY_COMPARE(app.router().location(), QStringLiteral("/home"));
        // The location and the page on screen are awaited separately, since the page may still be
        // changing when the location already reads /home.
        QTRY_VERIFY(app.currentPage()->objectName() != QStringLiteral("loginScreen"));
        QCOMPARE(app.snackbarCount(), 0);
        app.store().sync();
        QVERIFY(app.settingsText().contains("Ferreteria Sol"));
        QVERIFY(!app.settingsText().contains("tok-secret-9"));
        // The form's holder went with its page.
        QTRY_VERIFY(!app.registry().isAlive("loginFormProvider"));

        app.registry().read(authProvider)->signOut();
        QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("loginScreen"));
        // The stack holds the login page alone, so going back cannot lead to a page of the ended
        // session.
        QCOMPARE(app.router().stack(), QStringList{"/login"});
        QCOMPARE(fieldText(app, "emailField"), QString());
        QCOMPARE(fieldText(app, "passwordField"), QString());
        QCOMPARE(shownError(app, "emailField"), QString());
        app.store().sync();
        for (const char *stored : {"Ferreteria Sol", "role", "name"})
            QVERIFY2(!app.settingsText().contains(stored), stored);
    }
};

// Real windows and controls need a GUI application, so the guiless variant of this macro would not
// do here.
QTEST_MAIN(LoginScreenTest)
#include "login_screen_test.moc"
