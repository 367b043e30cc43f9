/*
 * Checks editing an existing user, from loading through saving to the return to the list, with a
 * fake portal in the server's place. The page is reached by its location or from the list's edit
 * button; the fetched user fills the form, a PUT carries the changes, and the row underneath is
 * expected to follow the answer. The tests compare the recorded requests, the texts on screen and,
 * for the loader and the form, which registry entries are alive.
 */
#include "users_screen_support.h"

#include "features/users/presentation/providers/update_user_form_provider.h"

#include <nlohmann/json.hpp>

#include <limits>

using namespace users_screens;

namespace {

// Two users, so that a change to 7 can be checked while the row of 5 must stay as it is.
const QByteArray kList = "[" + userJson(5, "eva@tezo.mx", "Eva", "user") + "," + userJson(7, "gil@tezo.mx", "Gil", "interno") + "]";

QString textOf(AppHarness &app, const QString &field)
{
    return shown(app, field + "Input")->property("text").toString();
}

// Counts by method alone, so a PUT to any path is included.
int updates(const FakePortal &portal)
{
    int n = 0;
    for (const FakeRequest &r : portal.requests())
        n += r.method == "PUT" ? 1 : 0;
    return n;
}

// Opens the list, then the user 7 over it with "Editar".
bool openGilFromTheList(AppHarness &app, FakePortal &portal)
{
    // Both answers are registered before the app opens, because the list is requested as soon as
    // its page appears. The second target ends in a slash and serves the request that carries the
    // id after it.
    portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json(kList));
    portal.on("GET", "/users/get_user_portal/", FakeAnswer::json(userJson(7, "gil@tezo.mx", "Gil", "interno")));
    if (!openSignedIn(app, portal, "/users"))
        return false;
    // The edit button belongs to a row, so both rows must be there before it can be clicked. A
    // timeout or a failed click returns false, which the caller's QVERIFY reports.
    if (!QTest::qWaitFor([&] { return shownRows(app).size() == 2; }) || !clickShown(app, "editButton:7"))
        return false;
    // The form appears once the user has loaded; settling afterwards lets the page come to rest
    // before a test types into it.
    return QTest::qWaitFor([&] { return shown(app, "emailFieldInput") != nullptr; }) && settled(app);
}

} // namespace

class UpdateUserScreenTest : public QObject {
    Q_OBJECT
private slots:
    void theUserLoadsBehindTheLoaderAndFillsTheForm()
    {
        FakePortal portal;
        FakeAnswer slow = FakeAnswer::json(userJson(7, "gil@tezo.mx", "Gil", "interno"));
        // Keeps the load pending for 800 ms, so the loader can still be seen by the checks made
        // right after opening.
        slow.delayMs = 800;
        portal.on("GET", "/users/get_user_portal/", slow);
        AppHarness app(portal.baseUrl());
        QVERIFY(openSignedIn(app, portal, "/users/7"));
        QCOMPARE(app.currentPage()->objectName(), QStringLiteral("updateUserScreen"));
        QCOMPARE(app.currentPage()->property("title").toString(), QStringLiteral("Actualizar Usuario"));
        QVERIFY(shown(app, "loading"));
        QVERIFY(!shown(app, "emailFieldInput"));

        QTRY_VERIFY_WITH_TIMEOUT(shown(app, "emailFieldInput"), 3000);
        // The screen's loader is the family entry of the id.
        QVERIFY(app.registry().isAlive("load_user.userProvider", QStringLiteral("7")));
        QList<FakeRequest> loads;
        for (const FakeRequest &r : portal.requests())
            if (r.rawTarget.startsWith("/users/get_user_portal/"))
                loads << r;
        // Opening the page must fetch the user once, not again when the form is built.
        QCOMPARE(loads.size(), 1);
        QCOMPARE(loads[0].rawTarget, QByteArray("/users/get_user_portal/7"));
        QCOMPARE(loads[0].header("authorization"), QByteArray("Bearer tok-staff"));
        QCOMPARE(textOf(app, "emailField"), QStringLiteral("gil@tezo.mx"));
        // The email is shown but cannot be edited. The update sends it as "usuario" and sends no
        // id, so it is what names the user in the body.
        QVERIFY(!shown(app, "emailFieldInput")->isEnabled());
        QCOMPARE(textOf(app, "passwordField"), QString());
        QCOMPARE(textOf(app, "nameField"), QStringLiteral("Gil"));
        QCOMPARE(shown(app, "roleFieldCombo")->property("displayText").toString(), QStringLiteral("Interno"));
        // No drawer here: the back arrow.
        QVERIFY(!app.item("menuButton")->isVisible());
    }

    void aFailedOrImpossibleLoadKeepsTheLoader_data()
    {
        QTest::addColumn<QString>("location");
        // The number of load requests expected: 1 when the id can be asked for, 0 when the
        // location holds no 64-bit decimal number.
        QTest::addColumn<int>("requests");
        QTest::newRow("404") << "/users/7" << 1;
        QTest::newRow("not a decimal id") << "/users/7a" << 0;
        // One above the largest signed 64-bit value, 9223372036854775807; the next row is one
        // below the smallest. Neither may be wrapped or clamped into another user's id.
        QTest::newRow("beyond 64 bits") << "/users/9223372036854775808" << 0;
        QTest::newRow("below 64 bits") << "/users/-9223372036854775809" << 0;
    }
    void aFailedOrImpossibleLoadKeepsTheLoader()
    {
        QFETCH(QString, location);
        QFETCH(int, requests);
        FakePortal portal;
        portal.on("GET", "/users/get_user_portal/", FakeAnswer::json(R"({"detail":"No existe"})", 404));
        portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json("[]"));
        AppHarness app(portal.baseUrl());
        QVERIFY(openSignedIn(app, portal, location));
        // Time for the 404 to arrive, or for a request that should not exist to be recorded,
        // before anything is counted.
        QTest::qWait(300);
        int loads = 0;
        for (const FakeRequest &r : portal.requests())
            loads += r.rawTarget.startsWith("/users/get_user_portal/") ? 1 : 0;
        QCOMPARE(loads, requests);
        QVERIFY(!shown(app, "emailFieldInput"));
        QVERIFY(shown(app, "loading"));
        // A failed load is silent: the loader stays and no message is shown.
        QCOMPARE(app.snackbarCount(), 0);
    }

    void savingWithoutAPasswordSendsNothing()
    {
        FakePortal portal;
        AppHarness app(portal.baseUrl());
        QVERIFY(openGilFromTheList(app, portal));
        app.click("saveButton");
        QTRY_VERIFY(visibleTexts(shown(app, "passwordField")).contains(QStringLiteral("El campo es requerido")));
        // The name came filled from the loaded user, so the password is the field that blocks the
        // save.
        QVERIFY(!visibleTexts(shown(app, "nameField")).contains(QStringLiteral("El campo es requerido")));
        QTest::qWait(100);
        QCOMPARE(updates(portal), 0);
    }

    void aSavedChangeIsAlreadyInTheListUnderneath()
    {
        FakePortal portal;
        AppHarness app(portal.baseUrl());
        QVERIFY(openGilFromTheList(app, portal));
        portal.on("PUT", "/users/update_portal", FakeAnswer::json(userJson(7, "gil@tezo.mx", "Gilberto", "admin")));
        app.typeInto("passwordFieldInput", "nueva1");
        // Typing adds to the loaded text: "Gil" and "berto" give "Gilberto".
        app.typeInto("nameFieldInput", "berto");
        shown(app, "roleFieldCombo")->forceActiveFocus();
        // One step up from the loaded "Interno" is "Administrador", which is sent as "admin".
        app.press(Qt::Key_Up);
        QCOMPARE(shown(app, "roleFieldCombo")->property("displayText").toString(), QStringLiteral("Administrador"));
        app.click("saveButton");
        QTRY_COMPARE(app.snackbarText(), QStringLiteral("Usuario Actuailzado"));

        const FakeRequest sent = portal.last();
        QCOMPARE(sent.method, QByteArray("PUT"));
        QCOMPARE(sent.header("content-type"), QByteArray("application/json"));
        QCOMPARE(sent.header("authorization"), QByteArray("Bearer tok-staff"));
        const auto body = nlohmann::json::parse(sent.body.begin(), sent.body.end());
        // Keys come out sorted by the parser. The comparison is of the whole body, so an added
        // field such as an id would fail it too.
        QCOMPARE(QString::fromStdString(body.dump()),
                 QStringLiteral(R"({"nombre":"Gilberto","password":"nueva1","role":"admin","usuario":"gil@tezo.mx"})"));
        // The fields keep what was typed.
        QCOMPARE(textOf(app, "nameField"), QStringLiteral("Gilberto"));
        QCOMPARE(textOf(app, "passwordField"), QStringLiteral("nueva1"));

        // The screen's form is the one of the loaded user.
        const QVariant gil = FamilyKey<users::User>::toVariant({7, "gil@tezo.mx", "Gil", "interno"});
        QVERIFY(app.registry().isAlive("updateUserFormProvider", gil));

        app.click("backButton");
        QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("usersScreen"));
        QVERIFY(settled(app));
        // The portal still answers the list request with "Gil interno", so a reload would bring
        // the old row back. Seeing "Gilberto admin" shows that the save itself changed the row.
        QCOMPARE(shownRows(app), (QStringList{"5 eva@tezo.mx Eva user", "7 gil@tezo.mx Gilberto admin"}));
        // Leaving the page releases the form and then its loader entry, so a later visit fetches
        // the user afresh. The release may come after the page change, hence the polling.
        QTRY_VERIFY(!app.registry().isAlive("updateUserFormProvider", gil));
        QVERIFY(!app.registry().isAlive("load_user.userProvider", QStringLiteral("7")));
    }

    void everyOutcomeOfAnUpdateIsShown_data()
    {
        QTest::addColumn<QList<FakeAnswer>>("answers");
        // One expected message for each save; the length of this list also sets how many times the
        // test clicks.
        QTest::addColumn<QStringList>("shownTexts");
        QTest::addColumn<QStringList>("rows");
        const QStringList before{"5 eva@tezo.mx Eva user", "7 gil@tezo.mx Gil interno"};
        // The form still says "Interno", but the answer says "user" and the row shows "user": the
        // row follows the answer, not the form.
        QTest::newRow("failure then success")
            << QList<FakeAnswer>{FakeAnswer::json(R"({"detail":"No existe"})", 400),
                                 FakeAnswer::json(userJson(7, "gil@tezo.mx", "Gil", "user"))}
            << QStringList{"Error al actualizar usuario", "Usuario Actuailzado"}
            << QStringList{"5 eva@tezo.mx Eva user", "7 gil@tezo.mx Gil user"};
        // The id 7 matches a row but the email does not, and the row stays as it was, so a
        // matching id alone does not replace it. The save still counts as a success.
        QTest::newRow("an answer for no row of the list")
            << QList<FakeAnswer>{FakeAnswer::json(userJson(7, "otro@tezo.mx", "Otro", "user"))}
            << QStringList{"Usuario Actuailzado"} << before;
        // A body with just an id cannot be read as a user, so it is reported as a failure like the
        // 500 after it.
        QTest::newRow("unreadable answer, then 500")
            << QList<FakeAnswer>{FakeAnswer::json(R"({"id":7})"), FakeAnswer::json("{}", 500)}
            << QStringList{"Error al actualizar usuario", "Error al actualizar usuario"} << before;
    }
    void everyOutcomeOfAnUpdateIsShown()
    {
        QFETCH(QList<FakeAnswer>, answers);
        QFETCH(QStringList, shownTexts);
        QFETCH(QStringList, rows);
        FakePortal portal;
        AppHarness app(portal.baseUrl());
        QVERIFY(openGilFromTheList(app, portal));
        // Queued after the page has opened, so the saves take these answers in order.
        for (const FakeAnswer &a : answers)
            portal.once(a);
        app.typeInto("passwordFieldInput", "nueva1");
        for (int i = 0; i < shownTexts.size(); ++i) {
            app.click("saveButton");
            // Two saves in a row can show the same text, so the count is what proves a new
            // message.
            QTRY_COMPARE(app.snackbarCount(), i + 1);
            QCOMPARE(app.snackbarText(), shownTexts[i]);
        }
        QCOMPARE(textOf(app, "passwordField"), QStringLiteral("nueva1"));
        app.click("backButton");
        QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("usersScreen"));
        QVERIFY(settled(app));
        QCOMPARE(shownRows(app), rows);
    }

    void aRoleOutsideTheOptionsShowsTheHint()
    {
        FakePortal portal;
        portal.on("GET", "/users/get_user_portal/", FakeAnswer::json(userJson(9, "ivo@tezo.mx", "Ivo", "gerente")));
        AppHarness app(portal.baseUrl());
        QVERIFY(openSignedIn(app, portal, "/users/9"));
        QTRY_VERIFY(shown(app, "roleFieldCombo"));
        // "gerente" matches no option, so the combo shows its hint instead of picking a role the
        // user does not have.
        QCOMPARE(shown(app, "roleFieldCombo")->property("displayText").toString(), QStringLiteral("Perfil de Usuario:"));
    }

    // Every id the list shows opens its user: negative ones and those a script number cannot
    // hold exactly included.
    void everyListedIdOpensItsUser_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::newRow("negative") << qint64(-5);
        // As a double, 9007199254740993 rounds to 9007199254740992, so passing the id through a
        // script number would open another user.
        QTest::newRow("2^53 + 1") << qint64(9007199254740993);
        QTest::newRow("largest") << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min();
    }
    void everyListedIdOpensItsUser()
    {
        QFETCH(qint64, id);
        // The same text names the button and ends the request target, so the negative id gives
        // "editButton:-5" and a target ending in "/-5".
        const QString idText = QString::number(id);
        FakePortal portal;
        portal.on("GET", "/users/get_all_users_portal",
                  FakeAnswer::json("[" + userJson(id, "lejos@tezo.mx", "Lejos", "user") + "," +
                                   userJson(7, "gil@tezo.mx", "Gil", "interno") + "]"));
        FakeAnswer late = FakeAnswer::json(userJson(id, "lejos@tezo.mx", "Lejos", "user"));
        late.delayMs = 300;
        portal.on("GET", "/users/get_user_portal/", late);
        AppHarness app(portal.baseUrl());
        QVERIFY(openSignedIn(app, portal, "/users"));
        QTRY_COMPARE(shownRows(app).size(), 2);
        QVERIFY(clickShown(app, "editButton:" + idText));
        QTRY_VERIFY_WITH_TIMEOUT(shown(app, "emailFieldInput"), 3000);
        QCOMPARE(textOf(app, "emailField"), QStringLiteral("lejos@tezo.mx"));
        QCOMPARE(textOf(app, "nameField"), QStringLiteral("Lejos"));
        QByteArray asked;
        for (const FakeRequest &r : portal.requests())
            if (r.rawTarget.startsWith("/users/get_user_portal/"))
                asked = r.rawTarget;
        // The portal returns this user whatever id is asked for, so the fields alone prove nothing
        // about the id. The recorded target shows that each digit and the sign survived.
        QCOMPARE(asked, "/users/get_user_portal/" + idText.toLatin1());
    }
};

QTEST_MAIN(UpdateUserScreenTest)
#include "update_user_screen_test.moc"
