/*
 * Drives the create-user page the way a user would, with typing, key presses and clicks, and
 * checks both what the page shows and what reaches a fake HTTP portal. A test scripts the portal's
 * answers, opens the page signed in through the harness, saves the form, then reads back fields,
 * role, snackbar and recorded requests. Saves finish asynchronously, so expected outcomes are
 * polled for, while outcomes that must not happen are checked after a fixed wait.
 */
#include "users_screen_support.h"

#include <nlohmann/json.hpp>

#include <QAccessible>

using namespace users_screens;

namespace {

const QString kRequired = QStringLiteral("El campo es requerido");

// Reduces the texts visible inside a field to two outcomes: kRequired when that exact message is
// among them, otherwise a null string. A different message under the field would therefore read as
// no error.
QString errorUnder(AppHarness &app, const QString &field)
{
    const QStringList texts = visibleTexts(shown(app, field));
    return texts.contains(kRequired) ? kRequired : QString();
}

// Takes the field's base name and reads the input inside it, so "emailField" looks up
// "emailFieldInput". The result is dereferenced at once, so the field has to be on screen.
QString textOf(AppHarness &app, const QString &field)
{
    return shown(app, field + "Input")->property("text").toString();
}

// This is the label on display, not the value sent: "Interno" is posted as "interno" and "cliente"
// as "user". With no choice made it is the hint.
QString roleShown(AppHarness &app)
{
    return shown(app, "roleFieldCombo")->property("displayText").toString();
}

// Moves the drop-down down by `steps` options with the keyboard, as a user may.
void chooseRole(AppHarness &app, int steps)
{
    // Key presses go to the focused item, so the combo needs focus first. The steps count from the
    // current choice: from the hint, 2 lands on "Interno" and 3 on "cliente".
    shown(app, "roleFieldCombo")->forceActiveFocus();
    for (int i = 0; i < steps; ++i)
        app.press(Qt::Key_Down);
}

// Expects an untouched form, because the role is chosen by relative steps. The leading space in
// the name is deliberate input: the saved body and the kept form are both compared with it still
// there.
void fill(AppHarness &app)
{
    app.typeInto("emailFieldInput", "x");
    app.typeInto("passwordFieldInput", "clave 1");
    app.typeInto("nameFieldInput", " Ana Ruiz");
    app.typeInto("rfcFieldInput", "RUAA800101");
    chooseRole(app, 2);
}

// Counts by the exact target, so a request with a query string would not be counted. The method is
// not looked at.
int creates(const FakePortal &portal)
{
    int n = 0;
    for (const FakeRequest &r : portal.requests())
        n += r.rawTarget == "/users/insert_user_portal" ? 1 : 0;
    return n;
}

} // namespace

// Each test builds its own portal and harness, so no answers or session carry over. The portal is
// declared first because the harness needs its base URL, and it is destroyed last, after the app
// that talks to it.
class CreateUserScreenTest : public QObject {
    Q_OBJECT
private slots:
    void anEmptyFormMarksEveryControlAndSendsNothing()
    {
        FakePortal portal;
        AppHarness app(portal.baseUrl());
        QVERIFY(openSignedIn(app, portal, "/create-user"));
        QCOMPARE(app.currentPage()->objectName(), QStringLiteral("createUserScreen"));
        QCOMPARE(roleShown(app), QStringLiteral("Selecciona una opcion"));
        for (const char *f : {"emailField", "passwordField", "nameField", "rfcField", "roleField"})
            QCOMPARE(errorUnder(app, f), QString());

        app.click("saveButton");
        for (const char *f : {"emailField", "passwordField", "nameField", "rfcField", "roleField"})
            QTRY_COMPARE(errorUnder(app, f), kRequired);
        // Filling the texts leaves "Selecciona una opcion", which still counts as empty.
        app.typeInto("emailFieldInput", "x");
        app.typeInto("passwordFieldInput", "p");
        app.typeInto("nameFieldInput", "n");
        app.typeInto("rfcFieldInput", "r");
        // The message has gone before the second save is clicked, so typing alone clears it.
        QCOMPARE(errorUnder(app, "emailField"), QString());
        app.click("saveButton");
        QCOMPARE(errorUnder(app, "roleField"), kRequired);
        // A request that must not happen cannot be polled for; the pause gives one sent by mistake
        // time to arrive before the count.
        QTest::qWait(100);
        QCOMPARE(creates(portal), 0);

        QCOMPARE(QAccessible::queryAccessibleInterface(app.item("saveButton"))->text(QAccessible::Name), QStringLiteral("Guardar"));
        QCOMPARE(QAccessible::queryAccessibleInterface(app.item("rfcFieldInput"))->text(QAccessible::Name), QStringLiteral("RFC:"));
    }

    void aSavedUserEmptiesTheForm()
    {
        FakePortal portal;
        // The 600 ms delay keeps the save in flight long enough for the disabled button to be
        // observed. Without it the button could be enabled again before the first poll.
        FakeAnswer slow = FakeAnswer::json("{}", 201);
        slow.delayMs = 600;
        portal.on("POST", "/users/insert_user_portal", slow);
        AppHarness app(portal.baseUrl());
        QVERIFY(openSignedIn(app, portal, "/create-user"));
        fill(app);
        QCOMPARE(roleShown(app), QStringLiteral("Interno"));
        app.click("saveButton");
        QTRY_VERIFY(!app.item("saveButton")->isEnabled());
        QTRY_COMPARE(app.snackbarText(), QStringLiteral("Usuario Guardado"));
        QTRY_VERIFY(app.item("saveButton")->isEnabled());

        QCOMPARE(creates(portal), 1);
        const FakeRequest sent = portal.last();
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        QCOMPARE(sent.header("authorization"), QByteArray("Bearer tok-staff"));
        const auto body = nlohmann::json::parse(sent.body.begin(), sent.body.end());
        // The parsed object keeps its keys sorted, so the dump is alphabetical whatever order the
        // app wrote them in.
        QCOMPARE(QString::fromStdString(body.dump()),
                 QStringLiteral(R"({"nombre":" Ana Ruiz","password":"clave 1","rfc":"RUAA800101","role":"interno","usuario":"x"})"));
        for (const char *f : {"emailField", "passwordField", "nameField", "rfcField"})
            QCOMPARE(textOf(app, f), QString());
        // Emptying the form after a save must not count as leaving the fields empty: no required
        // message may appear.
        for (const char *f : {"emailField", "passwordField", "nameField", "rfcField", "roleField"})
            QCOMPARE(errorUnder(app, f), QString());
        QCOMPARE(roleShown(app), QStringLiteral("Selecciona una opcion"));
        QCOMPARE(app.snackbarCount(), 1);
    }

    void failuresAreShownEachTimeAndKeepTheForm_data()
    {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<QString>("message");
        // The detail of a 400 is shown word for word, while the "boom" of a 500 is replaced by the
        // general message.
        QTest::newRow("400 detail") << FakeAnswer::json(R"({"detail":"El usuario ya existe"})", 400) << "El usuario ya existe";
        QTest::newRow("500") << FakeAnswer::json(R"({"detail":"boom"})", 500) << "Error no controlado contacta al administrador";
    }
    void failuresAreShownEachTimeAndKeepTheForm()
    {
        QFETCH(FakeAnswer, answer);
        QFETCH(QString, message);
        FakePortal portal;
        portal.on("POST", "/users/insert_user_portal", answer);
        AppHarness app(portal.baseUrl());
        QVERIFY(openSignedIn(app, portal, "/create-user"));
        fill(app);
        app.click("saveButton");
        QTRY_COMPARE(app.snackbarCount(), 1);
        QCOMPARE(app.snackbarText(), message);
        // The button is disabled while a save is pending, so a click before this point could be
        // lost and the second message would not come.
        QTRY_VERIFY(app.item("saveButton")->isEnabled());
        app.click("saveButton");
        // Both failures carry the same text, so only the count can tell that the second one was
        // announced.
        QTRY_COMPARE(app.snackbarCount(), 2);
        QCOMPARE(app.snackbarText(), message);
        QCOMPARE(textOf(app, "nameField"), QStringLiteral(" Ana Ruiz"));
        QCOMPARE(roleShown(app), QStringLiteral("Interno"));
    }

    // A 401 ends the session: the login page follows and says why.
    void aRefusedSessionSignsOut()
    {
        FakePortal portal;
        portal.on("POST", "/users/insert_user_portal", FakeAnswer::json("{}", 401));
        AppHarness app(portal.baseUrl());
        QVERIFY(openSignedIn(app, portal, "/create-user"));
        fill(app);
        app.click("saveButton");
        QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("loginScreen"));
        QTRY_COMPARE(app.snackbarText(), QStringLiteral("Tu sesión expiró. Vuelve a entrar."));
        // The refused save is still the last request after the login page and its message have
        // appeared, so nothing was retried or sent after the 401.
        QCOMPARE(portal.requests().last().path(), QByteArray("/users/insert_user_portal"));
    }

    void comingBackShowsAnEmptyFormAndNoMessage()
    {
        FakePortal portal;
        portal.on("POST", "/users/insert_user_portal", FakeAnswer::json(R"({"detail":"Duplicado"})", 400));
        // The detour goes through the list page, which loads its users and needs an answer to
        // settle.
        portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json("[]"));
        AppHarness app(portal.baseUrl());
        QVERIFY(openSignedIn(app, portal, "/create-user"));
        fill(app);
        app.click("saveButton");
        QTRY_COMPARE(app.snackbarCount(), 1);

        app.router().go("/users");
        QVERIFY(settled(app));
        // Waits until the form's provider has been disposed of. Going back earlier could find the
        // old state still alive, and the test would no longer be about a fresh form.
        QTRY_VERIFY(!app.registry().isAlive("createUserFormProvider"));
        app.router().go("/create-user");
        QVERIFY(settled(app));
        for (const char *f : {"emailField", "passwordField", "nameField", "rfcField"})
            QCOMPARE(textOf(app, f), QString());
        QCOMPARE(roleShown(app), QStringLiteral("Selecciona una opcion"));
        QCOMPARE(errorUnder(app, "emailField"), QString());
        QTest::qWait(100);
        // The count stays at the 1 from the first visit; a second would mean the old failure was
        // announced again on return.
        QCOMPARE(app.snackbarCount(), 1);
    }

    // A refusal whose "detail" is empty, even after a save, is a failure: the form keeps what it
    // shows, and what it sends next is what it shows.
    void aFailureWithAnEmptyDetailIsNeverASave_data()
    {
        QTest::addColumn<FakeAnswer>("refusal");
        QTest::newRow("400") << FakeAnswer::json(R"({"detail":""})", 400);
    }
    void aFailureWithAnEmptyDetailIsNeverASave()
    {
        QFETCH(FakeAnswer, refusal);
        FakePortal portal;
        AppHarness app(portal.baseUrl());
        QVERIFY(openSignedIn(app, portal, "/create-user"));
        // One answer for each of the three saves, in order: accepted, refused, accepted. The
        // refusal has to follow a success, so that a leftover success state could be mistaken for
        // its result.
        portal.once(FakeAnswer::json("{}", 201));
        portal.once(refusal);
        portal.once(FakeAnswer::json("{}", 201));
        fill(app);
        app.click("saveButton");
        QTRY_COMPARE(app.snackbarText(), QStringLiteral("Usuario Guardado"));
        QTRY_VERIFY(app.item("saveButton")->isEnabled());

        app.typeInto("emailFieldInput", "luis@tezo.mx");
        app.typeInto("passwordFieldInput", "clave 2");
        app.typeInto("nameFieldInput", "Luis Paz");
        app.typeInto("rfcFieldInput", "PALU900202");
        // The accepted save put the role back to the hint, so three steps from there reach
        // "cliente". Had "Interno" remained, the same steps would start two options further down.
        chooseRole(app, 3);
        app.click("saveButton");
        QTRY_COMPARE(app.snackbarCount(), 2);
        // An empty detail gives nothing to show, so the general message takes its place.
        QCOMPARE(app.snackbarText(), QStringLiteral("Error no controlado contacta al administrador"));
        QTRY_VERIFY(app.item("saveButton")->isEnabled());
        QCOMPARE(textOf(app, "emailField"), QStringLiteral("luis@tezo.mx"));
        QCOMPARE(textOf(app, "rfcField"), QStringLiteral("PALU900202"));
        QCOMPARE(roleShown(app), QStringLiteral("cliente"));

        // Saves again without touching the form. The snackbar last showed the error, so seeing the
        // success text proves a new answer arrived.
        app.click("saveButton");
        QTRY_COMPARE(app.snackbarText(), QStringLiteral("Usuario Guardado"));
        QCOMPARE(creates(portal), 3);
        const FakeRequest again = portal.last();
        const auto body = nlohmann::json::parse(again.body.begin(), again.body.end());
        QCOMPARE(QString::fromStdString(body.at("usuario")), QStringLiteral("luis@tezo.mx"));
        QCOMPARE(QString::fromStdString(body.at("nombre")), QStringLiteral("Luis Paz"));
        QCOMPARE(QString::fromStdString(body.at("role")), QStringLiteral("user"));
    }

    // An answer to a request sent on an earlier visit is not this visit's: nothing is said and
    // the new form keeps what the user typed.
    void anAnswerFromAnEarlierVisitIsNotShown_data()
    {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::newRow("saved") << FakeAnswer::json("{}", 201);
        QTest::newRow("refused") << FakeAnswer::json(R"({"detail":"Duplicado"})", 400);
    }
    void anAnswerFromAnEarlierVisitIsNotShown()
    {
        QFETCH(FakeAnswer, answer);
        FakePortal portal;
        // The answer has to land after the second visit has opened and before the 1500 ms wait
        // below ends; 900 ms leaves room on both sides.
        answer.delayMs = 900;
        portal.on("POST", "/users/insert_user_portal", answer);
        portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json("[]"));
        AppHarness app(portal.baseUrl());
        QVERIFY(openSignedIn(app, portal, "/create-user"));
        fill(app);
        app.click("saveButton");
        // Leaving before the request has reached the portal would not test a late answer, so the
        // count is awaited first.
        QTRY_COMPARE(creates(portal), 1);

        app.router().go("/users");
        QVERIFY(settled(app));
        app.router().go("/create-user");
        QVERIFY(settled(app));
        app.typeInto("emailFieldInput", "nuevo@tezo.mx");
        app.typeInto("nameFieldInput", "Nuevo");
        // Long enough for the earlier answer to have arrived and been published.
        QTest::qWait(1500);
        QCOMPARE(app.snackbarCount(), 0);
        QCOMPARE(textOf(app, "emailField"), QStringLiteral("nuevo@tezo.mx"));
        QCOMPARE(textOf(app, "nameField"), QStringLiteral("Nuevo"));
        // The pending save of the earlier visit must not leave the new form's button disabled.
        QVERIFY(app.item("saveButton")->isEnabled());
    }
};

QTEST_MAIN(CreateUserScreenTest)
#include "create_user_screen_test.moc"
