/*
 * Opens the users page in a real window, signed in as staff over a scripted portal, and checks
 * what a person sees, clicks and hears from a screen reader. A test scripts the list, lets
 * openSignedIn() log in and go to the page, and reads the table back as text with shownRows().
 * Opening the page requests the list twice, so tests that swap the list for a deletion or a reload
 * first wait for both requests. Much of the page changes on later turns of the event loop, hence
 * the retrying comparisons.
 */
#include "users_screen_support.h"

#include "features/users/presentation/providers/users_provider.h"

#include <QAccessible>
#include <QPointer>
#include <QSignalSpy>

using namespace users_screens;

namespace {

// The same three users twice: as the portal sends them, and below as shownRows() reads them from
// the cells. The two have to be changed together.
const QByteArray kThree = "[" + userJson(1, "ana@tezo.mx", "Ana", "admin") + "," + userJson(2, "beto@tezo.mx", "Beto", "interno") +
                          "," + userJson(3, "caro@tezo.mx", "Caro", "user") + "]";
const QStringList kThreeRows{"1 ana@tezo.mx Ana admin", "2 beto@tezo.mx Beto interno", "3 caro@tezo.mx Caro user"};

// The whole target is compared, and reloads after a deletion count as well. openSignedIn() clears
// the record after the login, so the count starts with the opening of the page.
int listRequests(const FakePortal &portal)
{
    int n = 0;
    for (const FakeRequest &r : portal.requests())
        n += r.rawTarget == "/users/get_all_users_portal" ? 1 : 0;
    return n;
}

// Null while the window has no object of that name, so check or wait before reading a property
// from it.
QObject *dialog(AppHarness &app)
{
    return app.window()->findChild<QObject *>(QStringLiteral("deleteDialog"));
}

// A dialog that does not exist counts as not shown, so a wait for it to close also ends when it
// has been destroyed.
bool dialogShown(AppHarness &app)
{
    QObject *d = app.window()->findChild<QObject *>(QStringLiteral("deleteDialog"));
    return d && d->property("visible").toBool();
}

// Sixty users, each with its own id, e-mail and name: u00@tezo.mx is 100, u59@tezo.mx is 159.
struct Roster {
    // Keyed by the user's number and not by position: removing 30 leaves user 31 with id 131. QMap
    // keeps its keys sorted, so json() lists the users in order and a new 60 comes last.
    QMap<int, QByteArray> names;
    Roster()
    {
        for (int i = 0; i < 60; ++i)
            names.insert(i, QStringLiteral("Usuario %1").arg(i, 2, 10, QLatin1Char('0')).toUtf8());
    }
    static QByteArray email(int i) { return QStringLiteral("u%1@tezo.mx").arg(i, 2, 10, QLatin1Char('0')).toUtf8(); }
    // Id, e-mail and role follow from the number and the name alone is free. User 30 has id 130,
    // and 30 % 3 = 0 makes it an admin. User 29 has id 129 and role 2, user.
    static QByteArray one(int i, const QByteArray &name)
    {
        static const char *const roles[] = {"admin", "interno", "user"};
        // The temporary from email() lives until the end of this full expression, long enough for
        // userJson() to copy the text out of it.
        return userJson(100 + i, email(i).constData(), name.constData(), roles[i % 3]);
    }
    // A snapshot of the names at this moment. An answer scripted earlier does not follow later
    // changes, so the tests call this again after editing the map.
    QByteArray json() const
    {
        QByteArrayList all;
        for (auto it = names.cbegin(); it != names.cend(); ++it)
            all << one(it.key(), it.value());
        return "[" + all.join(',') + "]";
    }
};

// The row at a height of the table's viewport (the header covers its top 56).
QString rowAt(QQuickItem *table, qreal viewY)
{
    // Rows are placed in the coordinates of the content, which moves when the table scrolls, so
    // the height in the viewport is mapped there first. A viewY of 61 is 5 below the header's edge
    // and thus inside the first uncovered row.
    auto *content = table->property("contentItem").value<QQuickItem *>();
    const QPointF at = table->mapToItem(content, QPointF(table->width() / 2, viewY));
    // A row owns its top edge and not its bottom one, so a height on the border belongs to the
    // lower row. When no visible row is there, the result is an empty string.
    for (QQuickItem *child : content->childItems())
        if (child->isVisible() && child->objectName().startsWith(QLatin1String("userRow:")) && child->y() <= at.y()
            && at.y() < child->y() + child->height())
            return child->objectName();
    return QString();
}

QString accessibleName(QQuickItem *item)
{
    // A missing item or one without an accessible interface gives an empty name, so a comparison
    // fails with a readable message and the test does not crash.
    QAccessibleInterface *a = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return a ? a->text(QAccessible::Name) : QString();
}

} // namespace

// The portal is declared before the harness in each test, so it outlives the application that
// talks to it.
class UsersScreenTest : public QObject {
    Q_OBJECT
private slots:
    void openingLoadsTheListTwiceAndShowsTheStoredRoles()
    {
        FakePortal portal;
        portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json(kThree));
        AppHarness app(portal.baseUrl());
        QVERIFY(openSignedIn(app, portal, "/users"));
        QCOMPARE(app.currentPage()->objectName(), QStringLiteral("usersScreen"));
        QTRY_COMPARE(shownRows(app), kThreeRows);
        // Creating the list's holder starts one load and opening the page adds another. Later
        // counts in these tests build on this 2.
        QTRY_COMPARE(listRequests(portal), 2);
        for (const FakeRequest &r : portal.requests())
            QCOMPARE(r.header("authorization"), QByteArray("Bearer tok-staff"));

        QStringList headings;
        for (QQuickItem *h : itemsNamed(app.currentPage(), "heading"))
            headings << h->property("text").toString();
        // The order is that of the children in the visual tree, not sorted by x as shownRows()
        // does with cells. The last two headings are present but empty.
        QCOMPARE(headings, (QStringList{"Clave", "Email", "Nombre", "Perfil", "", ""}));
        // A drawer, so no back arrow; every button is named for a screen reader.
        QVERIFY(app.item("menuButton")->isVisible());
        QVERIFY(!app.item("backButton")->isVisible());
        for (const char *name : {"editButton:2", "deleteButton:2"}) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(shown(app, name));
            QVERIFY2(a, name);
            QCOMPARE(a->text(QAccessible::Name),
                     QString::fromLatin1(name).startsWith("edit") ? "Editar beto@tezo.mx" : "Eliminar beto@tezo.mx");
        }
        QCOMPARE(app.snackbarCount(), 0);
    }

    void anEmptyOrUnreadableListShowsNoRowsAndNoText_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("published");
        // The two opening loads overlap: each answer publishes its own state.
        QTest::newRow("empty") << QByteArray("[]") << 2;
        // The damage is done by replacing text, which depends on the exact dates and spacing that
        // userJson() writes. If those changed, nothing would be replaced and the row would test a
        // readable list.
        QTest::newRow("fecha_mod null") << "[" + userJson(1, "a", "A", "user").replace("\"2024-02-01\"", "null") + "]" << 0;
        QTest::newRow("id as text") << "[" + userJson(1, "a", "A", "user").replace("\"id\": 1", "\"id\": \"1\"") + "]" << 0;
    }
    void anEmptyOrUnreadableListShowsNoRowsAndNoText()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, published);
        FakePortal portal;
        FakeAnswer slow = FakeAnswer::json(answer);
        // The delay gives the page time to settle and the spy time to be attached before either
        // answer is in. Without it, states could be published uncounted.
        slow.delayMs = 200;
        portal.on("GET", "/users/get_all_users_portal", slow);
        AppHarness app(portal.baseUrl());
        QVERIFY(openSignedIn(app, portal, "/users"));
        auto notifier = app.registry().read(users::usersProvider);
        QSignalSpy states(notifier.get(), &StateNotifierBase::stateChanged);
        QTRY_COMPARE(listRequests(portal), 2);
        // A count of 0 cannot be waited for, so the test lets twice the delay pass after both
        // requests have arrived.
        QTest::qWait(400);
        QCOMPARE(states.count(), published);
        QCOMPARE(shownRows(app), QStringList());
        // The headings stay even when the table has no rows.
        QCOMPARE(itemsNamed(app.currentPage(), "heading").size(), 6);
        QCOMPARE(app.snackbarCount(), 0);
    }

    void cancellingOrClickingOutsideSendsNothing()
    {
        FakePortal portal;
        portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json(kThree));
        AppHarness app(portal.baseUrl());
        QVERIFY(openSignedIn(app, portal, "/users"));
        QTRY_COMPARE(shownRows(app), kThreeRows);

        QVERIFY(clickShown(app, "deleteButton:2"));
        QTRY_VERIFY(dialog(app) && dialogShown(app));
        QCOMPARE(dialog(app)->property("title").toString(), QStringLiteral("Confirmar Eliminacion"));
        // The dialog's contents do not hang under the page, so their texts are read through its
        // own content item.
        QVERIFY(visibleTexts(dialog(app)->property("contentItem").value<QQuickItem *>()).contains(QStringLiteral("¿Estas seguro de eliminar al usuario?")));
        QVERIFY(clickShown(app, "cancelDeleteButton"));
        QTRY_VERIFY(!dialogShown(app));

        QVERIFY(clickShown(app, "deleteButton:2"));
        QTRY_VERIFY(dialogShown(app));
        // A point near the bottom left corner of the window, beside the dialog, to dismiss it
        // without touching a button.
        QTest::mouseClick(app.window(), Qt::LeftButton, {}, QPoint(5, app.window()->height() - 5));
        QTRY_VERIFY(!dialogShown(app));
        // That no request is sent cannot be waited for, so a short pause gives a stray one time to
        // show up in the record.
        QTest::qWait(100);
        for (const FakeRequest &r : portal.requests())
            QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(shownRows(app), kThreeRows);
    }

    void aConfirmedDeletionClosesAtOnceAndShowsTheReloadedList()
    {
        FakePortal portal;
        portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json(kThree));
        AppHarness app(portal.baseUrl());
        QVERIFY(openSignedIn(app, portal, "/users"));
        QTRY_COMPARE(shownRows(app), kThreeRows);
        // The second opening load has to be at the portal before the list is swapped. Otherwise it
        // could fetch the new list and change the table before the deletion.
        QTRY_COMPARE(listRequests(portal), 2);

        FakeAnswer slow = FakeAnswer::json("{}");
        // One second leaves room to see the dialog gone and the old rows still in place while the
        // deletion is under way.
        slow.delayMs = 1000;
        portal.on("DELETE", "/users/delete_portal/", slow);
        // The server's reloaded list need not be the old one minus a row.
        portal.on("GET", "/users/get_all_users_portal",
                  FakeAnswer::json("[" + userJson(3, "caro@tezo.mx", "Carolina", "user") + "," +
                                   userJson(1, "ana@tezo.mx", "Ana", "admin") + "]"));
        QVERIFY(clickShown(app, "deleteButton:2"));
        QTRY_VERIFY(dialogShown(app));
        QVERIFY(clickShown(app, "confirmDeleteButton"));
        QTRY_VERIFY(!dialogShown(app));
        QTRY_COMPARE(portal.last().rawTarget, QByteArray("/users/delete_portal/2"));
        // The row stays until the deletion and the reload have both come back.
        QCOMPARE(shownRows(app), kThreeRows);
        // Order and name both differ from the old table, so the rows must come from the reload.
        // The wait covers the deletion's 1000 ms and the request after it.
        QTRY_COMPARE_WITH_TIMEOUT(shownRows(app), (QStringList{"3 caro@tezo.mx Carolina user", "1 ana@tezo.mx Ana admin"}), 4000);
        // Two from opening the page and one after the deletion.
        QCOMPARE(listRequests(portal), 3);
        QCOMPARE(app.snackbarCount(), 0);
    }

    void aFailedDeletionLeavesTheTableAsItWas_data()
    {
        QTest::addColumn<FakeAnswer>("deletion");
        QTest::addColumn<FakeAnswer>("reload");
        // Should a reload follow the refused deletion after all, its empty list would clear the
        // table and the test would notice.
        QTest::newRow("deletion refused") << FakeAnswer::json(R"({"detail":"No se puede"})", 400) << FakeAnswer::json("[]");
        QTest::newRow("reload fails") << FakeAnswer::json("{}") << FakeAnswer::json("{}", 500);
    }
    void aFailedDeletionLeavesTheTableAsItWas()
    {
        QFETCH(FakeAnswer, deletion);
        QFETCH(FakeAnswer, reload);
        FakePortal portal;
        portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json(kThree));
        AppHarness app(portal.baseUrl());
        QVERIFY(openSignedIn(app, portal, "/users"));
        QTRY_COMPARE(shownRows(app), kThreeRows);
        QTRY_COMPARE(listRequests(portal), 2);
        portal.on("DELETE", "/users/delete_portal/", deletion);
        portal.on("GET", "/users/get_all_users_portal", reload);
        // The holder that the page itself shows. A failed deletion puts nothing on the screen, so
        // its error text is the sign that the work has ended.
        auto notifier = app.registry().read(users::usersProvider);

        QVERIFY(clickShown(app, "deleteButton:1"));
        QTRY_VERIFY(dialogShown(app));
        QVERIFY(clickShown(app, "confirmDeleteButton"));
        QTRY_VERIFY(!notifier->state().errorMessage.isEmpty());
        QCOMPARE(shownRows(app), kThreeRows);
        QCOMPARE(app.snackbarCount(), 0);
    }

    // A long table stays where the person was, whatever changes the list: the rows change in
    // place instead of the whole table being built again from the top.
    void theTableKeepsItsPlace_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a deletion") << "delete";
        QTest::newRow("an edit, and back") << "edit";
        QTest::newRow("a reload") << "reload";
    }
    void theTableKeepsItsPlace()
    {
        QFETCH(QString, change);
        FakePortal portal;
        Roster roster;
        portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json(roster.json()));
        AppHarness app(portal.baseUrl());
        QVERIFY(openSignedIn(app, portal, "/users"));
        auto notifier = app.registry().read(users::usersProvider);
        QTRY_COMPARE(listRequests(portal), 2);
        // The requests being out is not enough: the rows have to be in the state before the table
        // can be measured and scrolled.
        QTRY_COMPARE(notifier->state().users.size(), 60);
        QQuickItem *table = shown(app, "usersTable");
        QVERIFY(table);
        QTRY_COMPARE(rowAt(table, 61), QStringLiteral("userRow:100"));

        // Down to the middle: the user 125 is the first row under the header.
        table->setProperty("contentY", table->property("contentY").toReal() + 25 * 52);
        // 25 rows of 52 make 1300, which moves the first row under the header from user 100 to
        // user 125.
        QTRY_COMPARE(rowAt(table, 61), QStringLiteral("userRow:125"));
        const qreal place = table->property("contentY").toReal();
        // User 130 is five rows further down. Its delegate has to exist and be visible before one
        // of its buttons can be clicked.
        QTRY_VERIFY(shown(app, "userRow:130"));

        if (change == "delete") {
            // Below the first visible row, so the rows above it keep their places and the scroll
            // position can be compared unchanged.
            roster.names.remove(30);
            portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json(roster.json()));
            portal.on("DELETE", "/users/delete_portal/", FakeAnswer::json("{}"));
            QVERIFY(clickShown(app, "deleteButton:130"));
            QTRY_VERIFY(dialogShown(app));
            QVERIFY(clickShown(app, "confirmDeleteButton"));
            QTRY_COMPARE(notifier->state().users.size(), 59);
            // The reload is the last request and the deletion the one before it, hence count minus
            // 2.
            QCOMPARE(portal.requests().at(portal.count() - 2).rawTarget, QByteArray("/users/delete_portal/130"));
        } else if (change == "edit") {
            // The page loads the user under the old name and the update answers with the new one,
            // so the renamed row seen later comes from the update's answer.
            portal.on("GET", "/users/get_user_portal/", FakeAnswer::json(Roster::one(30, "Usuario 30")));
            portal.on("PUT", "/users/update_portal", FakeAnswer::json(Roster::one(30, "Renombrada 30")));
            QVERIFY(clickShown(app, "editButton:130"));
            QTRY_VERIFY(shown(app, "passwordFieldInput"));
            // While pages are still sliding, a click or typed text could miss its target.
            QVERIFY(settled(app));
            app.typeInto("passwordFieldInput", "nueva1");
            app.click("saveButton");
            QTRY_COMPARE(app.snackbarText(), QStringLiteral("Usuario Actuailzado"));
            app.click("backButton");
            QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("usersScreen"));
            QVERIFY(settled(app));
        } else {
            // The server now has another name for one user and a new user at the end.
            roster.names[30] = "Renombrada 30";
            roster.names[60] = "Usuario 60";
            portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json(roster.json()));
            // A keyboard user on a row's button stays on it.
            QPointer<QQuickItem> focused = shown(app, "deleteButton:132");
            // The QPointer turns null if the delegate is destroyed. The checks after the reload
            // can therefore tell a row that was updated in place from one that was built anew.
            QVERIFY(focused);
            focused->forceActiveFocus(Qt::TabFocusReason);
            QVERIFY(focused->hasActiveFocus());
            // Returns without being awaited, so the size is watched instead: 60 users and the new
            // one make 61.
            notifier->loadUsers();
            QTRY_COMPARE(notifier->state().users.size(), 61);
            QVERIFY(focused && focused->hasActiveFocus());
            // The same object still carries the name, so the focus was kept and not given to a
            // successor.
            QCOMPARE(shown(app, "deleteButton:132"), focused);
        }

        // The deleted row's delegate goes on a later turn of the event loop.
        if (change == "delete")
            QTRY_VERIFY(!shown(app, "userRow:130"));
        // The position is compared exactly: a table rebuilt from the top would not be at this
        // value.
        QTRY_COMPARE(table->property("contentY").toReal(), place);
        QCOMPARE(rowAt(table, 61), QStringLiteral("userRow:125"));
        const QStringList rows = shownRows(app);
        if (change == "delete") {
            // The next user moved up into the deleted one's place, its buttons named for it.
            QCOMPARE(rowAt(table, 61 + 5 * 52), QStringLiteral("userRow:131"));
            QCOMPARE(accessibleName(shown(app, "deleteButton:131")), QStringLiteral("Eliminar u31@tezo.mx"));
            QVERIFY2(rows.contains(QStringLiteral("129 u29@tezo.mx Usuario 29 user")), qPrintable(rows.join('\n')));
        } else {
            // Nothing was removed here, so the row at 321 is still user 130, now under its new
            // name.
            QCOMPARE(rowAt(table, 61 + 5 * 52), QStringLiteral("userRow:130"));
            QVERIFY2(rows.contains(QStringLiteral("130 u30@tezo.mx Renombrada 30 admin")), qPrintable(rows.join('\n')));
            QCOMPARE(accessibleName(shown(app, "editButton:130")), QStringLiteral("Editar u30@tezo.mx"));
        }
    }

    void editOpensTheUserOverTheList()
    {
        FakePortal portal;
        portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json(kThree));
        portal.on("GET", "/users/get_user_portal/", FakeAnswer::json(userJson(3, "caro@tezo.mx", "Caro", "user")));
        AppHarness app(portal.baseUrl());
        QVERIFY(openSignedIn(app, portal, "/users"));
        QTRY_COMPARE(shownRows(app), kThreeRows);
        QVERIFY(clickShown(app, "editButton:3"));
        // The edit page lies on top of the list and does not replace it, which is what keeps the
        // list's holder alive.
        QTRY_COMPARE(app.router().stack(), (QStringList{"/users", "/users/3"}));
        QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("updateUserScreen"));
        QTRY_COMPARE(portal.last().rawTarget, QByteArray("/users/get_user_portal/3"));
        QVERIFY(settled(app));
        app.click("backButton");
        QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("usersScreen"));
        // The list's holder stayed alive underneath: no new load on the way back.
        QCOMPARE(listRequests(portal), 2);
        QCOMPARE(shownRows(app), kThreeRows);
    }

    void leavingDropsTheListAndComingBackLoadsAgain()
    {
        FakePortal portal;
        portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json(kThree));
        AppHarness app(portal.baseUrl());
        QVERIFY(openSignedIn(app, portal, "/users"));
        QTRY_COMPARE(shownRows(app), kThreeRows);
        app.click("menuButton");
        QTRY_VERIFY(shown(app, "menu:/create-user"));
        // A click lands where the entry is once the drawer has slid all the way in.
        QObject *drawer = app.window()->findChild<QObject *>("sideMenu");
        QVERIFY(drawer);
        QTRY_COMPARE(drawer->property("position").toReal(), 1.0);
        QVERIFY(clickShown(app, "menu:/create-user"));
        QTRY_COMPARE(app.currentPage()->objectName(), QStringLiteral("createUserScreen"));
        // The holder goes some time after its page has left, so this is waited for. Going back
        // earlier could find the old holder still holding its rows.
        QTRY_VERIFY(!app.registry().isAlive("usersProvider"));
        portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json("[]"));
        app.router().go("/users");
        // Two loads from the first visit and two from the second: a new holder starts from
        // nothing, just as on the first opening.
        QTRY_COMPARE(listRequests(portal), 4);
        // The table is empty before the answers as well, so the pause lets them arrive before the
        // rows are checked.
        QTest::qWait(100);
        QCOMPARE(shownRows(app), QStringList());
    }
};

// Unlike the notifier tests, these need a window, mouse events and accessibility, so the main
// function creates a GUI application.
QTEST_MAIN(UsersScreenTest)
#include "users_screen_test.moc"
