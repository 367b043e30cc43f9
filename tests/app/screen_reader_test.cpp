/*
 * Looks up controls by accessible name and role in the running window and checks what each one
 * reports: its name, value, state and, through the item behind it, its caption. Every lookup walks
 * the tree afresh, so a test can poll one until a page has loaded; a null result means no match or
 * several. The list pages run on AppSession, which registers portal answers before the window
 * starts, while the login and user-form tests build the portal and the application themselves.
 */
#include "../features/users/users_screen_support.h"
#include "signed_in_window.h"

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

#include <utility>

// The screens as an assistive tool reads them: the accessibility tree of the running window,
// walked from the window down, controls found by their accessible names.

namespace {

// Depth first, a parent before its children. The depth limit of 80 ends the walk on a tree that is
// very deep or loops back on itself; nodes further down are then left out without an error.
void walk(QAccessibleInterface *node, QList<QAccessibleInterface *> &out, int depth)
{
    if (!node || depth > 80)
        return;
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        // An invisible node is dropped with everything below it, so a control inside a hidden
        // parent is not found even if its own state says visible.
        if (!child || child->state().invisible)
            continue;
        out << child;
        walk(child, out, depth + 1);
    }
}

// A snapshot that leaves out the window node itself. The interfaces belong to Qt's accessibility
// cache: don't delete them, and don't keep them past a page change that may destroy their items.
QList<QAccessibleInterface *> reachable(QQuickWindow *window)
{
    QList<QAccessibleInterface *> out;
    walk(QAccessible::queryAccessibleInterface(window), out, 0);
    return out;
}

// Reachable objects of that name and, when given, of one of those roles (a field's label is a
// text of the same name as its field).
QList<QAccessibleInterface *> named(QQuickWindow *window, const QString &name, QList<QAccessible::Role> roles = {})
{
    QList<QAccessibleInterface *> out;
    for (QAccessibleInterface *a : reachable(window))
        if (a->text(QAccessible::Name) == name && (roles.isEmpty() || roles.contains(a->role())))
            out << a;
    return out;
}

// The one reachable object of that name and role, or nothing when there is none or more than one.
QAccessibleInterface *theOne(QQuickWindow *window, const QString &name, QList<QAccessible::Role> roles = {})
{
    // A second match gives null just like no match, so a QTRY_VERIFY around this also waits out a
    // moment when two objects carry the name.
    const QList<QAccessibleInterface *> found = named(window, name, std::move(roles));
    return found.size() == 1 ? found.first() : nullptr;
}

QAccessibleInterface *button(QQuickWindow *window, const QString &name)
{
    return theOne(window, name, {QAccessible::Button});
}

// Texts drawn anywhere in the window, pop-ups included.
int timesShown(QQuickWindow *window, const QString &text)
{
    QList<QQuickItem *> found;
    // Takes the content item's parent as the root if it has one, so items beside the content item
    // are counted as well.
    users_screens::collect(window->contentItem()->parentItem() ? window->contentItem()->parentItem() : window->contentItem(),
                           [&](QQuickItem *i) { return i->inherits("QQuickText") && i->property("text").toString() == text; },
                           found);
    return int(found.size());
}

struct AppSession : signed_in::Session {
    // The base is constructed first, so the portal exists when the body registers its answers, and
    // this happens before the test calls start().
    AppSession() : signed_in::Session("admin", "Tezo SA", "TEZ010101AB1")
    {
        users_screens::answerTwoRowsEach(portal);
        portal.on("GET", "/vendrales/get_imagenes/",
                  FakeAnswer::json(R"([{"nombre":"PX-1.jpg","preview":"i1.png"},{"nombre":"PX-2.jpg","preview":"i2.png"}])"));
    }
    // Staff pages replace the stack.
    bool go(const QString &route, const char *objectName)
    {
        app.router().go(route);
        return QTest::qWaitFor([&] { return page() == QLatin1String(objectName); });
    }
};

} // namespace

class ScreenReaderTest : public QObject {
    Q_OBJECT
private slots:
    // Under the form, where the password is about to go.
    void theLoginPageNamesItsPortal()
    {
        FakePortal portal;
        AppHarness app(portal.baseUrl());
        QVERIFY(app.start());
        const QString expected = QStringLiteral("Portal: 127.0.0.1:%1").arg(portal.port());
        QAccessibleInterface *shown = nullptr;
        // The assignment sits inside the macro so that shown keeps the result of the try that
        // succeeded.
        QTRY_VERIFY((shown = theOne(app.window(), expected)));
        QVERIFY(shown->object()->property("visible").toBool());
        QQuickItem *button = app.item("loginButton");
        auto *label = qobject_cast<QQuickItem *>(shown->object());
        QVERIFY(label);
        QVERIFY(label->mapToScene({0, 0}).y() > button->mapToScene({0, 0}).y());
    }

    // Named by its label, known as a password field, and nothing typed ever readable.
    void passwordFieldsKeepWhatIsTyped_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("label");
        QTest::newRow("login") << "/login"
                               << "Contraseña";
        QTest::newRow("create user") << "/create-user"
                                     << "Password:";
        QTest::newRow("edit user") << "/users/7"
                                   << "Password:";
    }
    void passwordFieldsKeepWhatIsTyped()
    {
        QFETCH(QString, location);
        QFETCH(QString, label);
        FakePortal portal;
        portal.on("GET", "/users/get_user_portal/", FakeAnswer::json(users_screens::userJson(7, "gil@tezo.mx", "Gil", "user")));
        AppHarness app(portal.baseUrl());
        if (location == QLatin1String("/login"))
            QVERIFY(app.start());
        else
            QVERIFY(users_screens::openSignedIn(app, portal, location));
        QTRY_VERIFY(app.item("passwordFieldInput"));
        // Two pieces of this, Zq7 and wXy, are searched for below, so a partial leak at either end
        // is caught as well as the whole text.
        const QString secret = QStringLiteral("Zq7#wXy");
        app.typeInto("passwordFieldInput", secret);
        // Without this an input that took no keys would pass the secrecy checks below, having
        // nothing to give away.
        QCOMPARE(app.item("passwordFieldInput")->property("text").toString(), secret);

        QAccessibleInterface *field = theOne(app.window(), label, {QAccessible::EditableText});
        QVERIFY(field);
        QCOMPARE(field->object(), app.item("passwordFieldInput"));
        QCOMPARE(field->role(), QAccessible::EditableText);
        QVERIFY(field->state().passwordEdit);
        for (QAccessible::Text t : {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help,
                                    QAccessible::Accelerator}) {
            const QString told = field->text(t);
            QVERIFY2(!told.contains(QStringLiteral("Zq7")) && !told.contains(QStringLiteral("wXy")), qPrintable(told));
        }
        const QString value = field->text(QAccessible::Value);
        // Either no value or bullets alone: a value of seven U+25CF passes, while one plain letter
        // among them fails.
        QVERIFY2(value.isEmpty() || value == QString(value.size(), QChar(0x25CF)), qPrintable(value));
        // This is a second way to read a field's content, and a control may lack it; with a null
        // interface there is nothing to check.
        if (QAccessibleTextInterface *text = field->textInterface()) {
            const QString whole = text->text(0, text->characterCount());
            QVERIFY2(!whole.contains(QStringLiteral("Zq7")), qPrintable(whole));
        }
    }

    // A screen reader tells each repeated button apart by its row; the captions stay.
    void repeatedButtonsSayWhichRow()
    {
        AppSession s;
        QVERIFY(s.start());
        QQuickWindow *w = s.app.window();

        QAccessibleInterface *tile = button(w, "Entrar Para Descargar Fichas Técnicas");
        QVERIFY(tile);
        QCOMPARE(tile->object()->property("text").toString(), QStringLiteral("Entrar Para Descargar"));
        QVERIFY(button(w, "Entrar Para Descargar Facturas"));
        // Asks for an empty list and not for a null button, since button() also gives null when
        // two tiles share the bare name.
        QVERIFY(named(w, "Entrar Para Descargar", {QAccessible::Button}).isEmpty());

        QVERIFY(s.open("/download-fichas", "downloadFichasScreen"));
        s.search("PX");
        QTRY_VERIFY(button(w, "Descargar PX-2.pdf"));
        QVERIFY(button(w, "Descargar PX-1.pdf"));
        QVERIFY(s.back());

        QVERIFY(s.open("/download-images", "downloadImagesScreen"));
        s.search("PX");
        // Polls for one row only; its neighbour is then checked without waiting, as both come in
        // the same answer from the portal.
        QTRY_VERIFY(button(w, "Descargar PX-2.jpg"));
        QVERIFY(button(w, "Descargar PX-1.jpg"));
        QVERIFY(s.back());

        QVERIFY(s.open("/download-flyers", "downloadFlyersScreen"));
        QTRY_VERIFY(button(w, "Descargar otoño.pdf"));
        QAccessibleInterface *card = button(w, "Descargar verano.pdf");
        QVERIFY(card);
        QCOMPARE(card->object()->property("text").toString(), QStringLiteral("Descargar"));
        QVERIFY(s.back());

        QVERIFY(s.open("/facturas", "facturasScreen"));
        QTRY_VERIFY(button(w, "Descargar PDF FA1001"));
        for (const char *name : {"Descargar PDF FA1001", "Descargar XML FA1001", "Descargar PDF NV2", "Descargar XML NV2"})
            QVERIFY2(button(w, name), name);
        QVERIFY(s.back());

        QVERIFY(s.go("/users", "usersScreen"));
        QTRY_VERIFY(button(w, "Editar ventas@tezo.example"));
        for (const char *name : {"Editar admin@tezo.example", "Eliminar admin@tezo.example", "Eliminar ventas@tezo.example"})
            QVERIFY2(button(w, name), name);
        QCOMPARE(button(w, "Eliminar admin@tezo.example")->object()->property("text").toString(), QStringLiteral("Eliminar"));

        QVERIFY(s.go("/carga-fly", "cargaFlyScreen"));
        QTRY_VERIFY(button(w, "Eliminar otoño.pdf"));
        QVERIFY(button(w, "Eliminar verano.pdf"));
    }

    // Every field of the user forms carries its label; the e-mail of the edit form is read-only.
    void userFormFieldsSayWhatTheyAre_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("create user") << "/create-user"
                                     << QStringList{"Email:", "Password:", "Nombre:", "RFC:", "Perfil de Usuario:"};
        QTest::newRow("edit user") << "/users/7"
                                   << QStringList{"Usuario:", "Password:", "Nombre:", "Perfil de usuario:"};
    }
    void userFormFieldsSayWhatTheyAre()
    {
        QFETCH(QString, location);
        QFETCH(QStringList, names);
        FakePortal portal;
        portal.on("GET", "/users/get_user_portal/", FakeAnswer::json(users_screens::userJson(7, "gil@tezo.mx", "Gil", "user")));
        AppHarness app(portal.baseUrl());
        QVERIFY(users_screens::openSignedIn(app, portal, location));
        QTRY_VERIFY(users_screens::shown(app, "nameFieldInput"));
        for (const QString &name : names) {
            // The roles leave out a label text of the same name, which would otherwise be a second
            // match and turn the result into null.
            QAccessibleInterface *field = theOne(app.window(), name, {QAccessible::EditableText, QAccessible::ComboBox});
            QVERIFY2(field, qPrintable(name));
            const bool shownOnly = name == QLatin1String("Usuario:");
            QCOMPARE(field->state().readOnly, shownOnly);
            if (shownOnly)
                QCOMPARE(field->text(QAccessible::Value), QStringLiteral("gil@tezo.mx"));
        }
        QVERIFY(button(app.window(), "Guardar"));
        QVERIFY(!button(app.window(), "Guardar")->state().disabled);
    }

    // The month selector is named, and the XML button of an "NV" invoice is disabled for a
    // screen reader as it is for the eye.
    void invoiceControlsSayWhatTheyAreAndWhetherTheyCanBeUsed()
    {
        AppSession s;
        QVERIFY(s.start());
        QVERIFY(s.open("/facturas", "facturasScreen"));
        QQuickWindow *w = s.app.window();
        QTRY_VERIFY(button(w, "Descargar XML NV2"));
        QVERIFY(theOne(w, "Mes", {QAccessible::ComboBox}));
        QVERIFY(button(w, "Descargar XML NV2")->state().disabled);
        // The XML button of the other invoice and the PDF button of this one show that neither the
        // button's kind nor its row alone disables it.
        QVERIFY(!button(w, "Descargar XML FA1001")->state().disabled);
        QVERIFY(!button(w, "Descargar PDF NV2")->state().disabled);
    }

    // A cut name keeps the whole text for screen readers and shows it whole on hover.
    void longTextsStayReadable_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("whole");
        // Long enough to be cut: 14 characters, then 17 repeated 12 times, then 8, make 226; the
        // e-mail below has 17 times 8 plus 13, or 149.
        const QString sheet = QStringLiteral("ficha-tecnica-") + QString(QStringLiteral("modelo-extendido-")).repeated(12) + "PX-9.pdf";
        const QString email = QString(QStringLiteral("nombre.muy.largo.")).repeated(8) + "@tezo.example";
        QTest::newRow("sheet name") << "/download-fichas" << sheet;
        QTest::newRow("e-mail") << "/users" << email;
    }
    void longTextsStayReadable()
    {
        QFETCH(QString, route);
        QFETCH(QString, whole);
        AppSession s;
        // Both lists are answered whichever data row runs, and before start(). The name is pasted
        // into the JSON unescaped, so it must hold no quote or backslash.
        s.portal.on("GET", "/vendrales/get_fichas/",
                    FakeAnswer::json(QStringLiteral(R"([{"nombre":"corto.pdf","preview":"c.png"},{"nombre":"%1","preview":"l.png"}])")
                                         .arg(whole)
                                         .toUtf8()));
        s.portal.on("GET", "/users/get_all_users_portal",
                    FakeAnswer::json("[" + users_screens::userJson(4, whole.toUtf8().constData(), "Larga", "user") + "]"));
        QVERIFY(s.start());
        QQuickWindow *w = s.app.window();
        if (route == QLatin1String("/users")) {
            QVERIFY(s.go(route, "usersScreen"));
        } else {
            QVERIFY(s.open(route, "downloadFichasScreen"));
            s.search("PX");
        }
        QTRY_VERIFY(theOne(w, whole, {QAccessible::StaticText}));
        QAccessibleInterface *text = theOne(w, whole, {QAccessible::StaticText});
        // A text that fitted would leave nothing to reveal, so the hover check below means
        // something only if this one is cut.
        QVERIFY(text->object()->property("truncated").toBool());
        QCOMPARE(timesShown(w, whole), 1);

        // The pointer goes to the row once the list has stopped laying it out, and goes on moving
        // over it: a row that slides away from under a pointer at rest is never hovered.
        auto *item = qobject_cast<QQuickItem *>(text->object());
        const auto centre = [item] { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); };
        // Each poll stores the new centre and compares it with the one before, so two equal
        // readings in a row end the wait. With y going 200, 140, 140 the third poll succeeds; the
        // start value (-1, -1) keeps the first from doing so.
        QPoint last(-1, -1);
        QVERIFY(QTest::qWaitFor([&] { return std::exchange(last, centre()) == centre(); }));
        int nudge = 0;
        // In the lambda ++nudge % 2 gives 1, 0, 1, so the pointer shifts by one pixel on each poll
        // around a centre read anew. The count reaches 2 when the whole text is drawn once more
        // besides the row; the limit is 30 seconds.
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTest::mouseMove(w, centre() + QPoint(++nudge % 2, 0));
                return timesShown(w, whole) == 2;
            },
            30000));
    }
};

QTEST_MAIN(ScreenReaderTest)
#include "screen_reader_test.moc"
