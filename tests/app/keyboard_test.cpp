#include "app/qml/app_bridge.h"
#include "focus_contrast.h"
#include "app/router/app_router.h"
#include "app_harness.h"
#include "documents.h"
#include "features/viewer/presentation/providers/viewer_provider.h"
#include "fake_portal.h"
#include "signed_in_window.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <functional>

namespace {

const QByteArray kSignIn = R"({"idUsuario": 3, "email": "ana@tezo.mx", "nombre": "Ana", "fecha_alta": "2024-01-01",
  "fecha_mod": "2024-02-01", "role": "admin", "token": "tok-1", "razon": "Ferreteria Sol", "rfc": "FSO010101AB1"})";

QQuickItem *focused(AppHarness &app)
{
    return app.window()->activeFocusItem();
}

QString focusedName(AppHarness &app)
{
    QQuickItem *item = focused(app);
    return item ? item->objectName() : QString();
}

void type(AppHarness &app, const QByteArray &text)
{
    for (char c : text)
        QTest::keyClick(static_cast<QWindow *>(app.window()), c);
}

QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *a = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return a ? a->text(QAccessible::Name) : QString();
}

// Presses Tab until the named control has the focus; every control passed on the way
// must carry an accessible name.
bool tabTo(AppHarness &app, const QString &name, int maxPresses = 20)
{
    for (int i = 0; i < maxPresses; ++i) {
        if (focusedName(app) == name)
            return true;
        app.press(Qt::Key_Tab);
        QQuickItem *now = focused(app);
        if (now && accessibleName(now).isEmpty()) {
            qWarning() << "no accessible name:" << now;
            return false;
        }
    }
    return focusedName(app) == name;
}

bool settled(AppHarness &app, const QString &page)
{
    return QTest::qWaitFor([&] {
        auto *pages = app.window()->findChild<QQuickItem *>(QStringLiteral("pages"));
        return pages && !pages->property("busy").toBool() && app.currentPage()
               && app.currentPage()->objectName() == page;
    });
}

// What the focus visits, pressing Tab (or Shift+Tab) until it is back where it started, or at
// the first control it reached when it started outside the round. A control without an
// accessible name is marked, so the comparison shows it.
struct Round {
    QStringList names;
    QList<QPointer<QQuickItem>> items;
};

Round goRound(AppHarness &app, bool backwards = false)
{
    Round round;
    QQuickItem *start = focused(app);
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(static_cast<QWindow *>(app.window()), Qt::Key_Tab,
                        backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QQuickItem *now = focused(app);
        if (!round.items.isEmpty() && now == round.items.first())
            return round;
        QString name = now ? now->objectName() : QStringLiteral("<nothing>");
        if (now && accessibleName(now).isEmpty())
            name += QStringLiteral(" <sin nombre accesible>");
        round.names << name;
        round.items << now;
        if (now == start)
            return round;
    }
    round.names << QStringLiteral("<no vuelve al principio>");
    return round;
}

// The same round, told from the control the reader meets first.
Round from(const QString &first, Round round)
{
    const qsizetype at = round.names.indexOf(first);
    if (at > 0) {
        round.names = round.names.mid(at) + round.names.mid(0, at);
        round.items = round.items.mid(at) + round.items.mid(0, at);
    }
    return round;
}

// The first two neighbours in the round that the eye reads the other way: on one line from left
// to right, lines from top to bottom.
QString againstReading(const Round &round)
{
    for (qsizetype i = 1; i < round.items.size(); ++i) {
        QQuickItem *a = round.items[i - 1];
        QQuickItem *b = round.items[i];
        if (!a || !b)
            return QStringLiteral("a control went away");
        const QRectF ra = a->mapRectToScene(QRectF(0, 0, a->width(), a->height()));
        const QRectF rb = b->mapRectToScene(QRectF(0, 0, b->width(), b->height()));
        const bool oneLine = ra.top() < rb.bottom() && rb.top() < ra.bottom();
        if (oneLine ? ra.left() >= rb.left() : ra.top() >= rb.top())
            return round.names[i - 1] + QStringLiteral(" before ") + round.names[i];
    }
    return {};
}

// The buttons of the popup that holds item, as a screen reader meets them in its tree.
QStringList buttonsAsRead(QQuickItem *item)
{
    while (item && !item->inherits("QQuickPopupItem"))
        item = item->parentItem();
    QStringList out;
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *a) {
        if (!a)
            return;
        if (a->role() == QAccessible::Button)
            out << a->text(QAccessible::Name);
        for (int i = 0; i < a->childCount(); ++i)
            walk(a->child(i));
    };
    walk(item ? QAccessible::queryAccessibleInterface(item) : nullptr);
    return out;
}

QStringList reversed(const QStringList &names)
{
    QStringList out;
    for (auto it = names.crbegin(); it != names.crend(); ++it)
        out << *it;
    return out;
}

QByteArray png()
{
    return signed_in::png(40, 30);
}

// A signed-in staff window whose portal lists two of everything, each with its own name.
struct Window : signed_in::Session {
    Window() : signed_in::Session("admin", "Ferreteria Sol", "FSO010101AB1")
    {
        portal.on("GET", "/vendrales/get_fichas/",
                  FakeAnswer::json(R"([{"nombre":"TZ-100.pdf","preview":"t1.png"},{"nombre":"TZ-200.pdf","preview":"t2.png"}])"));
        portal.on("GET", "/vendrales/get_imagenes/",
                  FakeAnswer::json(R"([{"nombre":"IMG-7.png","preview":"i7.png"},{"nombre":"IMG-8.png","preview":"i8.png"}])"));
        portal.on("GET", "/vendrales/get_flyers",
                  FakeAnswer::json(R"([{"nombre":"verano.png","preview":"v.png"},{"nombre":"otono.png","preview":"o.png"}])"));
        portal.on("GET", "/vendrales/get_facturas/", FakeAnswer::json(R"([
          {"cve_factu":"A","no_fac":"11","falta_fac":"2024-03-05","total_fac":1500.5,"status_fac":"Pagada"},
          {"cve_factu":"B","no_fac":"12","falta_fac":"2024-03-09","total_fac":20.0,"status_fac":"Pendiente"}])"));
        portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json(R"([
          {"id":1,"email":"ana@tezo.mx","nombre":"Ana","fecha_alta":"2024-01-01","fecha_mod":"2024-01-02","role":"admin"},
          {"id":2,"email":"beto@tezo.mx","nombre":"Beto","fecha_alta":"2024-01-03","fecha_mod":"2024-01-04","role":"user"}])"));
        portal.on("GET", "/users/get_user_portal/",
                  FakeAnswer::json(R"({"id":7,"email":"gil@tezo.mx","nombre":"Gil","fecha_alta":"2024-01-05","fecha_mod":"2024-01-06","role":"interno"})"));
        for (const char *path : {"/vendrales/get_preview/", "/vendrales/get_imagen/", "/vendrales/get_flyer_preview/"})
            portal.on("GET", path, FakeAnswer::bytes(png(), "image/png"));
        portal.on("GET", "/vendrales/get_ficha/TZ-100.pdf", FakeAnswer::bytes(documents::pdf({"Uno", "Dos"})));
    }
    // Each step is "go:<location>" or "push:<location>", as the drawer and the home tiles do, or
    // "ficha:<name>", the sheet's "Ver" on the sheets page.
    bool walk(const QStringList &steps, const QString &page)
    {
        for (const QString &step : steps) {
            const QString location = step.section(QLatin1Char(':'), 1);
            if (step.startsWith(QLatin1String("ficha:"))) {
                app.registry().read(viewerProvider)->openFicha(location);
                app.router().push(QStringLiteral("/viewer"));
            } else if (step.startsWith(QLatin1String("push:")))
                app.router().push(location);
            else
                app.router().go(location);
        }
        return QTest::qWaitFor([&] { return this->page() == page; });
    }
    QList<FakeRequest> deletes() const
    {
        QList<FakeRequest> out;
        for (const FakeRequest &r : portal.requests())
            if (r.method == "DELETE")
                out << r;
        return out;
    }
    bool opened(const char *popup) const
    {
        QObject *p = app.window()->findChild<QObject *>(QString::fromLatin1(popup));
        return p && p->property("opened").toBool();
    }
    bool gone(const char *popup) const
    {
        QObject *p = app.window()->findChild<QObject *>(QString::fromLatin1(popup));
        return !p || !p->property("visible").toBool();
    }
};

// An xdg-open first on the path for as long as it lives, that records what it is asked to open;
// one that fails says so on its standard error and exits with 4, as xdg-open does when nothing
// opens the file.
struct RecordingOpener {
    QTemporaryDir bin;
    QByteArray path = qgetenv("PATH");
    explicit RecordingOpener(bool fails = false)
    {
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        if (!script.open(QIODevice::WriteOnly))
            return;
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '%1'\n%2")
                         .arg(bin.filePath(QStringLiteral("calls")),
                              fails ? QStringLiteral("echo 'no method available' >&2\nexit 4\n") : QString())
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", (bin.path() + QLatin1Char(':')).toUtf8() + path);
    }
    ~RecordingOpener() { qputenv("PATH", path); }
    QStringList calls() const
    {
        QFile f(bin.filePath(QStringLiteral("calls")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

QRectF sceneRect(QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The window drawn now, once what changed has been drawn.
QImage drawn(QQuickWindow *window)
{
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    window->contentItem()->update();
    swapped.wait(5000);
    return window->grabWindow();
}

// A text of 2,000 characters whose end can be told from the rest.
QString longMessage()
{
    QString text;
    for (int i = 1; text.size() < 1960; ++i)
        text += QStringLiteral("El portal rechazo la solicitud %1 por una regla de la cuenta. ").arg(i);
    text.truncate(1960);
    text += QStringLiteral(" Fin del aviso: llame a soporte, folio 7731.");
    return text.left(2000);
}

} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT
private slots:
    // Signing in, opening the sheets and saving one, with the keyboard alone.
    void loginHomeAndSheetsWithoutAMouse()
    {
        FakePortal portal;
        portal.on("POST", "/login/vendrales", FakeAnswer::json(kSignIn));
        portal.on("GET", "/vendrales/get_fichas/", FakeAnswer::json(R"([{"nombre": "TZ-100.pdf", "preview": "tz100.png"}])"));
        portal.on("GET", "/vendrales/get_ficha/", FakeAnswer::bytes("%PDF-1.4 ficha"));
        AppHarness app(portal.baseUrl());
        QVERIFY(app.start());
        QVERIFY(settled(app, "loginScreen"));

        // The login form in reading order: e-mail, password, "Entrar".
        QTRY_COMPARE(focusedName(app), QStringLiteral("emailFieldInput"));
        type(app, "ana@tezo.mx");
        app.press(Qt::Key_Tab);
        QCOMPARE(focusedName(app), QStringLiteral("passwordFieldInput"));
        type(app, "clave");
        app.press(Qt::Key_Tab);
        QCOMPARE(focusedName(app), QStringLiteral("loginButton"));
        app.press(Qt::Key_Space);
        QVERIFY(settled(app, "docsScreen"));

        // Home: the first tile opens the sheets.
        QVERIFY(tabTo(app, "tile:/download-fichas"));
        app.press(Qt::Key_Space);
        QVERIFY(settled(app, "downloadFichasScreen"));

        // Sheets: search, then save the first result into a folder.
        QVERIFY(tabTo(app, "searchField"));
        type(app, "TZ");
        app.press(Qt::Key_Return);
        QTRY_VERIFY(app.item("download:TZ-100.pdf"));
        app.dialogs().folderAnswers = {app.dir.path()};
        QVERIFY(tabTo(app, "download:TZ-100.pdf"));
        app.press(Qt::Key_Space);
        QTRY_COMPARE(app.snackbarText(), QStringLiteral("Archivo Guardado"));
        QVERIFY(QFile::exists(app.dir.filePath("TZ-100.pdf")));

        // Back to the home page from the app bar.
        QVERIFY(tabTo(app, "backButton"));
        app.press(Qt::Key_Space);
        QVERIFY(settled(app, "docsScreen"));
    }

    // Every page: where the focus is on arrival, then each control Tab reaches, in the order the eye
    // reads them; Shift+Tab walks the same round backwards.
    void tabFollowsReadingOrder_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("ready");
        QTest::addColumn<QString>("onArrival");
        QTest::addColumn<QStringList>("order");

        const QStringList signedOut;
        QTest::newRow("login") << signedOut << "loginScreen" << "" << "loginButton" << "emailFieldInput"
                               << QStringList{"emailFieldInput", "passwordFieldInput", "loginButton"};
        QTest::newRow("home") << QStringList{"go:/home"} << "docsScreen" << "" << "tile:/facturas" << ""
                              << QStringList{"usersButton", "logoutButton", "tile:/download-fichas", "tile:/download-images",
                                             "tile:/download-flyers", "tile:/facturas"};
        QTest::newRow("sheets") << QStringList{"push:/download-fichas"} << "downloadFichasScreen" << "TZ"
                                << "download:TZ-200.pdf" << "searchField"
                                << QStringList{"backButton", "logoutButton", "searchButton", "searchField",
                                               "descargarTodoButton", "view:TZ-100.pdf", "download:TZ-100.pdf",
                                               "view:TZ-200.pdf", "download:TZ-200.pdf"};
        QTest::newRow("images") << QStringList{"push:/download-images"} << "downloadImagesScreen" << "IMG"
                                << "download:IMG-8.png" << "searchField"
                                << QStringList{"backButton", "logoutButton", "searchField", "descargarTodoButton",
                                               "view:IMG-7.png", "download:IMG-7.png", "view:IMG-8.png",
                                               "download:IMG-8.png"};
        QTest::newRow("flyers") << QStringList{"push:/download-flyers"} << "downloadFlyersScreen" << ""
                                << "download:otono.png" << ""
                                << QStringList{"backButton", "logoutButton", "view:verano.png", "download:verano.png",
                                               "view:otono.png", "download:otono.png"};
        // Over the sheets page: the first page on show, so "Página anterior" and the results' arrows
        // are disabled and passed by.
        QTest::newRow("viewer") << QStringList{"push:/download-fichas", "ficha:TZ-100.pdf"} << "viewerScreen" << ""
                                << "pageImage" << "pdfView"
                                << QStringList{"backButton", "saveButton", "nextPage", "zoomOut", "zoomIn", "fitWidth",
                                               "documentSearch", "pdfView"};
        QTest::newRow("invoices") << QStringList{"push:/facturas"} << "facturasScreen" << "" << "xml:1" << ""
                                  << QStringList{"backButton", "logoutButton", "mesFieldCombo", "descargarTodoButton",
                                                 "viewPdf:0", "pdf:0", "viewXml:0", "xml:0",
                                                 "viewPdf:1", "pdf:1", "viewXml:1", "xml:1"};
        QTest::newRow("users") << QStringList{"go:/users"} << "usersScreen" << "" << "deleteButton:2" << ""
                               << QStringList{"menuButton", "editButton:1", "deleteButton:1", "editButton:2", "deleteButton:2"};
        QTest::newRow("create user") << QStringList{"go:/create-user"} << "createUserScreen" << "" << "saveButton" << ""
                                     << QStringList{"menuButton", "emailFieldInput", "passwordFieldInput", "nameFieldInput",
                                                    "rfcFieldInput", "roleFieldCombo", "saveButton"};
        // The e-mail is shown read-only, so the keyboard passes it by.
        QTest::newRow("edit user") << QStringList{"go:/users", "push:/users/7"} << "updateUserScreen" << "" << "saveButton"
                                   << "" << QStringList{"backButton", "passwordFieldInput", "nameFieldInput", "roleFieldCombo", "saveButton"};
        QTest::newRow("sheet uploads") << QStringList{"go:/carga"} << "cargaScreen" << "" << "subirArchivosButton" << ""
                                       << QStringList{"menuButton", "logoutButton", "subirArchivosButton"};
        QTest::newRow("image uploads") << QStringList{"go:/carga-img"} << "cargaImgScreen" << "" << "subirArchivosButton"
                                       << "" << QStringList{"menuButton", "logoutButton", "subirArchivosButton"};
        QTest::newRow("flyer admin") << QStringList{"go:/carga-fly"} << "cargaFlyScreen" << "" << "eliminarButton1" << ""
                                     << QStringList{"menuButton", "subirFlyersButton", "eliminarButton0", "eliminarButton1"};
    }
    void tabFollowsReadingOrder()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, page);
        QFETCH(QString, search);
        QFETCH(QString, ready);
        QFETCH(QString, onArrival);
        QFETCH(QStringList, order);

        Window w;
        if (steps.isEmpty()) {
            QVERIFY(w.app.start());
            QVERIFY(settled(w.app, "loginScreen"));
        } else {
            QVERIFY(w.start());
            QVERIFY(w.walk(steps, page));
        }
        QTRY_VERIFY(w.shown(search.isEmpty() ? ready : QStringLiteral("searchField")));
        const QString arrived = focused(w.app) == w.app.currentPage() ? QString() : focusedName(w.app);
        QCOMPARE(arrived, onArrival);
        if (!search.isEmpty()) {
            type(w.app, search.toLatin1());
            w.app.press(Qt::Key_Return);
        }
        QTRY_VERIFY(w.shown(ready));
        QCOMPARE(w.app.snackbarText(), QString());

        const Round forward = from(order.first(), goRound(w.app));
        QCOMPARE(forward.names, order);
        QCOMPARE(againstReading(forward), QString());
        QCOMPARE(from(order.last(), goRound(w.app, true)).names, reversed(order));
    }

    // The delete confirmations: "Cancelar" before "Eliminar" for the eye and for Tab, "Cancelar"
    // focused on every opening, Escape and Enter on "Cancelar" close without a request, Enter on
    // "Eliminar" deletes, and each time the focus goes back to the row's button.
    void deleteDialogs_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("users") << "/users" << "usersScreen" << "deleteButton:2" << "cancelDeleteButton"
                               << "confirmDeleteButton" << QByteArray("/users/delete_portal/2");
        QTest::newRow("flyer admin") << "/carga-fly" << "cargaFlyScreen" << "eliminarButton1" << "cancelarButton"
                                     << "confirmarEliminarButton" << QByteArray("/vendrales/delete/otono.png");
    }
    void deleteDialogs()
    {
        QFETCH(QString, location);
        QFETCH(QString, page);
        QFETCH(QString, opener);
        QFETCH(QString, cancel);
        QFETCH(QString, confirm);
        QFETCH(QByteArray, target);

        Window w;
        // Held, so the dialog is seen to close before the server answers.
        w.portal.on("DELETE", "/", FakeAnswer::json("{}").held("delete"));
        QVERIFY(w.start());
        QVERIFY(w.walk({"go:" + location}, page));
        QTRY_VERIFY(w.shown(opener));
        QVERIFY(tabTo(w.app, opener));
        const QString opensFor = accessibleName(focused(w.app));

        // Enter on the row's button opens the dialog, with the focus on "Cancelar".
        w.app.press(Qt::Key_Return);
        QTRY_VERIFY(w.opened("deleteDialog"));
        QCOMPARE(focusedName(w.app), cancel);
        const Round round = from(cancel, goRound(w.app));
        QCOMPARE(round.names, (QStringList{cancel, confirm}));
        QCOMPARE(againstReading(round), QString());
        QCOMPARE(buttonsAsRead(focused(w.app)), (QStringList{"Cancelar", "Eliminar"}));
        QCOMPARE(from(confirm, goRound(w.app, true)).names, (QStringList{confirm, cancel}));

        // Escape, with "Eliminar" focused; the next opening starts at "Cancelar" again.
        QCOMPARE(focusedName(w.app), cancel);
        w.app.press(Qt::Key_Tab);
        QCOMPARE(focusedName(w.app), confirm);
        w.app.press(Qt::Key_Escape);
        QTRY_VERIFY(w.gone("deleteDialog"));
        QTRY_COMPARE(focusedName(w.app), opener);
        QCOMPARE(accessibleName(focused(w.app)), opensFor);

        w.app.press(Qt::Key_Space);
        QTRY_VERIFY(w.opened("deleteDialog"));
        QCOMPARE(focusedName(w.app), cancel);
        w.app.press(Qt::Key_Enter);
        QTRY_VERIFY(w.gone("deleteDialog"));
        QTRY_COMPARE(focusedName(w.app), opener);

        // Enter on "Eliminar": one deletion of that row, the dialog gone before the answer.
        w.app.press(Qt::Key_Return);
        QTRY_VERIFY(w.opened("deleteDialog"));
        w.app.press(Qt::Key_Tab);
        QCOMPARE(focusedName(w.app), confirm);
        w.app.press(Qt::Key_Return);
        QTRY_COMPARE(w.deletes().size(), 1);
        QCOMPARE(w.deletes().first().rawTarget, target);
        QTRY_VERIFY(w.gone("deleteDialog"));
        QTRY_COMPARE(focusedName(w.app), opener);
        // Escape and "Cancelar" came first and sent nothing: still one deletion once it is answered.
        QCOMPARE(w.portal.heldAt("delete"), 1);
        QCOMPARE(w.deletes().size(), 1);
        w.portal.release("delete");
    }

    // The drawer: the focus goes to its first entry, Tab and the arrows walk the entries, Escape
    // gives the focus back to "Menú" and Enter goes where the entry says.
    void theDrawerIsWalkedWithTheKeyboard()
    {
        Window w;
        QVERIFY(w.start());
        QVERIFY(w.walk({"go:/users"}, "usersScreen"));
        QVERIFY(tabTo(w.app, "menuButton"));
        w.app.press(Qt::Key_Return);
        QTRY_VERIFY(w.opened("sideMenu"));
        QCOMPARE(focusedName(w.app), QStringLiteral("menu:/home"));
        const QStringList entries{"menu:/home", "menu:/carga", "menu:/carga-img", "menu:/carga-fly", "menu:/users", "menu:/create-user"};
        const Round round = from(entries.first(), goRound(w.app));
        QCOMPARE(round.names, entries);
        QCOMPARE(againstReading(round), QString());

        w.app.press(Qt::Key_Down);
        QCOMPARE(focusedName(w.app), QStringLiteral("menu:/carga"));
        w.app.press(Qt::Key_Escape);
        QTRY_VERIFY(w.gone("sideMenu"));
        QTRY_COMPARE(focusedName(w.app), QStringLiteral("menuButton"));

        w.app.press(Qt::Key_Space);
        QTRY_VERIFY(w.opened("sideMenu"));
        QCOMPARE(focusedName(w.app), QStringLiteral("menu:/home"));
        w.app.press(Qt::Key_Down);
        w.app.press(Qt::Key_Down);
        QCOMPARE(focusedName(w.app), QStringLiteral("menu:/carga-img"));
        w.app.press(Qt::Key_Return);
        QTRY_COMPARE(w.page(), QStringLiteral("cargaImgScreen"));
    }

    // The list of files that could not be saved: its one button says "Cerrar" and has the focus;
    // Escape or Enter close it and the focus goes back to "Ver errores".
    void theFailedFilesDialogClosesFromTheKeyboard()
    {
        Window w;
        w.portal.on("GET", "/vendrales/get_factura_", FakeAnswer::json(R"({"detail":"x"})", 500));
        QVERIFY(w.start());
        QVERIFY(w.walk({"push:/facturas"}, "facturasScreen"));
        QTRY_VERIFY(w.shown("xml:1"));
        w.app.dialogs().folderAnswers = {w.app.dir.path()};
        QVERIFY(tabTo(w.app, "descargarTodoButton"));
        w.app.press(Qt::Key_Return);
        QTRY_VERIFY(w.shown("verErroresButton"));
        QCOMPARE(w.text("verErroresButton"), QStringLiteral("Ver errores (4)"));
        QVERIFY(tabTo(w.app, "verErroresButton"));

        w.app.press(Qt::Key_Return);
        QTRY_VERIFY(w.opened("archivosConErrorDialog"));
        QCOMPARE(focusedName(w.app), QStringLiteral("cerrarErroresButton"));
        QCOMPARE(accessibleName(focused(w.app)), QStringLiteral("Cerrar"));
        QCOMPARE(goRound(w.app).names, QStringList{"cerrarErroresButton"});
        w.app.press(Qt::Key_Escape);
        QTRY_VERIFY(w.gone("archivosConErrorDialog"));
        QTRY_COMPARE(focusedName(w.app), QStringLiteral("verErroresButton"));

        w.app.press(Qt::Key_Space);
        QTRY_VERIFY(w.opened("archivosConErrorDialog"));
        w.app.press(Qt::Key_Enter);
        QTRY_VERIFY(w.gone("archivosConErrorDialog"));
        QTRY_COMPARE(focusedName(w.app), QStringLiteral("verErroresButton"));
    }

    // "Descargando": Escape closes it as a click outside does, the download goes on, and the
    // focus is back on the flyer's "Descargar".
    void escapeClosesTheDownloadDialogAndTheDownloadGoesOn()
    {
        Window w;
        w.portal.on("GET", "/vendrales/get_flyer/", FakeAnswer::bytes("verano-bytes").held("flyer"));
        QVERIFY(w.start());
        QVERIFY(w.walk({"push:/download-flyers"}, "downloadFlyersScreen"));
        QTRY_VERIFY(w.shown("download:otono.png"));
        w.app.dialogs().folderAnswers = {w.app.dir.path()};
        QVERIFY(tabTo(w.app, "download:verano.png"));
        w.app.press(Qt::Key_Return);
        QTRY_VERIFY(w.opened("downloadDialog"));
        QTRY_COMPARE(w.portal.heldAt("flyer"), 1);
        w.app.press(Qt::Key_Escape);
        QTRY_VERIFY(w.gone("downloadDialog"));
        QTRY_COMPARE(focusedName(w.app), QStringLiteral("download:verano.png"));

        w.portal.release("flyer");
        QTRY_COMPARE(w.app.snackbarText(), QStringLiteral("Archivo Guardado"));
        QFile saved(w.app.dir.filePath("verano.png"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("verano-bytes"));
    }

    // The keyboard focus on "Entrar", a home tile and "Descargar todas" shows as a ring of 3:1
    // or more against what is around them.
    void theFocusShowsPlainly()
    {
        Window w;
        QVERIFY(w.app.start());
        QVERIFY(settled(w.app, "loginScreen"));
        QTRY_COMPARE(focusedName(w.app), QStringLiteral("emailFieldInput"));
        const auto ringAround = [&](const QString &name) {
            QQuickItem *control = w.find(name);
            if (!control)
                return 0.0;
            const QImage without = drawn(w.app.window());
            if (!tabTo(w.app, name))
                return 0.0;
            return focus_contrast::weakestSide(without, drawn(w.app.window()), focus_contrast::shapeOf(control));
        };
        w.app.press(Qt::Key_Tab);
        double weakest = ringAround(QStringLiteral("loginButton"));
        QVERIFY2(weakest >= 3.0, qPrintable(QStringLiteral("Entrar: %1:1").arg(weakest)));

        QCoro::waitFor(w.app.registry().read(authProvider)->loginUser("ana@tezo.mx", "x"));
        QVERIFY(settled(w.app, "docsScreen"));
        weakest = ringAround(QStringLiteral("tile:/facturas"));
        QVERIFY2(weakest >= 3.0, qPrintable(QStringLiteral("tile: %1:1").arg(weakest)));

        QVERIFY(w.walk({"push:/facturas"}, "facturasScreen"));
        QTRY_VERIFY(w.shown("xml:1"));
        weakest = ringAround(QStringLiteral("descargarTodoButton"));
        QVERIFY2(weakest >= 3.0, qPrintable(QStringLiteral("Descargar todas: %1:1").arg(weakest)));
    }

    // A second "Descargar todas" started while the first one's summary ("Abrir carpeta") is on
    // screen: its bar is not under the message, and "Cancelar" stops it by a click at its centre,
    // from Tab, or with Escape; nothing is opened.
    void theSecondBatchStops_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("click") << "click";
        QTest::newRow("tab") << "tab";
        QTest::newRow("escape") << "escape";
    }
    void theSecondBatchStops()
    {
        QFETCH(QString, how);
        RecordingOpener opener;
        Window w;
        w.portal.on("GET", "/vendrales/get_factura_", FakeAnswer::bytes("factura"));
        w.app.registry().read(uiTimingsProvider)->snackbarMs = 3600 * 1000;
        QVERIFY(w.start());
        QVERIFY(w.walk({"push:/facturas"}, "facturasScreen"));
        QTRY_VERIFY(w.shown("xml:1"));
        QVERIFY(QDir(w.app.dir.path()).mkpath("second"));
        const QString second = w.app.dir.filePath("second");
        w.app.dialogs().folderAnswers = {w.app.dir.path(), second};
        w.click("descargarTodoButton");
        QTRY_COMPARE(w.app.snackbarText(), QStringLiteral("4 archivos guardados"));
        QTRY_VERIFY(w.shown("snackbarAction:Abrir carpeta"));

        w.portal.on("GET", "/vendrales/get_factura_", FakeAnswer::bytes("factura").held("gate"));
        const qsizetype before = w.portal.requests().size();
        w.click("descargarTodoButton");
        QTRY_VERIFY(w.shown("transferBar"));
        QTRY_VERIFY(w.portal.heldAt("gate") >= 1);
        QQuickItem *cancel = w.find("cancelarTransferencia");
        QQuickItem *message = w.find("snackbar");
        QVERIFY(cancel && message);
        QTRY_VERIFY2(!message->isVisible() || !sceneRect(message).intersects(sceneRect(cancel)),
                     "the old message covers the bar");
        // A message that comes while the bar shows stands above it.
        QMetaObject::invokeMethod(message, "show", Q_ARG(QVariant, QStringLiteral("Otro aviso")));
        QTRY_COMPARE(w.app.snackbarText(), QStringLiteral("Otro aviso"));
        QQuickItem *bar = w.find("transferBar");
        QTRY_VERIFY2(message->height() > 0 && sceneRect(message).bottom() <= sceneRect(bar).top(),
                     qPrintable(QStringLiteral("message %1..%2, bar %3..%4")
                                    .arg(sceneRect(message).top())
                                    .arg(sceneRect(message).bottom())
                                    .arg(sceneRect(bar).top())
                                    .arg(sceneRect(bar).bottom())));

        if (how == QLatin1String("click")) {
            w.click("cancelarTransferencia");
        } else if (how == QLatin1String("tab")) {
            QVERIFY(tabTo(w.app, "cancelarTransferencia"));
            QCOMPARE(accessibleName(focused(w.app)), QStringLiteral("Cancelar"));
            w.app.press(Qt::Key_Space);
        } else {
            w.app.press(Qt::Key_Escape);
        }
        QTRY_COMPARE(w.app.snackbarText(), QStringLiteral("Descarga cancelada"));
        QTRY_VERIFY(!w.shown("transferBar"));
        QCOMPARE(QDir(second).entryList(QDir::Files | QDir::Hidden), QStringList());
        // Nothing more was asked for once it stopped, and nothing was opened.
        const qsizetype after = w.portal.requests().size();
        w.portal.release("gate");
        QTest::qWait(200);
        QCOMPARE(w.portal.requests().size(), after);
        QVERIFY(after > before);
        QCOMPARE(opener.calls(), QStringList());
    }

    // "Abrir" on a saved file that nothing on the desktop opens: the bar says so.
    void anOpenThatFailsSaysSo()
    {
        RecordingOpener opener(true);
        Window w;
        w.app.registry().read(uiTimingsProvider)->snackbarMs = 3600 * 1000;
        QVERIFY(w.start());
        QVERIFY(w.walk({"push:/download-fichas"}, "downloadFichasScreen"));
        w.search("TZ");
        QTRY_VERIFY(w.shown("download:TZ-100.pdf"));
        w.app.dialogs().folderAnswers = {w.app.dir.path()};
        w.click("download:TZ-100.pdf");
        QTRY_COMPARE(w.app.snackbarText(), QStringLiteral("Archivo Guardado"));
        QVERIFY(tabTo(w.app, "snackbarAction:Abrir"));
        w.app.press(Qt::Key_Return);
        QTRY_COMPARE(w.app.snackbarText(), QStringLiteral("No se pudo abrir el archivo"));
        QCOMPARE(opener.calls(),
                 QStringList{QString::fromUtf8(QUrl::fromLocalFile(w.app.dir.filePath("TZ-100.pdf")).toEncoded())});
    }

    // A portal message of 2,000 characters: the bar shows all of it within a bound, Tab reaches
    // the bar after the page, End brings its last line into view, the screen reader gets the whole
    // text, and Escape closes the bar and gives the focus back.
    void aLongMessageIsReadToItsEnd()
    {
        const QString message = longMessage();
        QCOMPARE(message.size(), 2000);
        FakePortal portal;
        portal.on("POST", "/login/vendrales",
                  FakeAnswer::json(QJsonDocument(QJsonObject{{"detail", message}}).toJson(), 401));
        AppHarness app(portal.baseUrl());
        // The message stays until the test has read it; how long it stays unread is not the point.
        app.registry().read(uiTimingsProvider)->snackbarMs = 3600 * 1000;
        QVERIFY(app.start());
        QVERIFY(settled(app, "loginScreen"));
        QTRY_COMPARE(focusedName(app), QStringLiteral("emailFieldInput"));
        type(app, "ana@tezo.mx");
        app.press(Qt::Key_Tab);
        type(app, "clave");
        app.press(Qt::Key_Return);
        QTRY_COMPARE(app.snackbarText(), message);
        QCOMPARE(app.snackbarCount(), 1);

        QQuickItem *bar = app.item("snackbar");
        QQuickItem *view = app.item("snackbarView");
        QQuickItem *text = app.item("snackbarText");
        QVERIFY(bar && view && text);
        QCOMPARE(text->property("text").toString(), message);
        QVERIFY(!text->property("truncated").toBool());
        QVERIFY(bar->height() <= app.window()->height() / 3.0 + 28);
        QVERIFY(text->property("lineCount").toInt() > 8);
        QVERIFY(view->property("contentHeight").toReal() > view->height());
        QCOMPARE(view->property("contentY").toReal(), 0.0);

        QVERIFY(tabTo(app, "loginButton"));
        app.press(Qt::Key_Tab);
        QCOMPARE(focused(app), bar);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(bar);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::AlertMessage);
        QCOMPARE(a->text(QAccessible::Name), message);
        QCOMPARE(accessibleName(text), message);

        // The last line lies in the view once End is pressed; Home goes back to the first.
        app.press(Qt::Key_End);
        const qreal top = view->property("contentY").toReal();
        QVERIFY(top > 0);
        QCOMPARE(top + view->height(), text->height());
        const qreal lastLine = text->height() / text->property("lineCount").toInt();
        QVERIFY(view->height() >= lastLine);
        app.press(Qt::Key_Home);
        QCOMPARE(view->property("contentY").toReal(), 0.0);
        app.press(Qt::Key_End);

        app.press(Qt::Key_Escape);
        QTRY_VERIFY(!bar->isVisible());
        QCOMPARE(focusedName(app), QStringLiteral("loginButton"));

        // Enter on "Entrar" tries again: a new bar, from the top of the text.
        app.press(Qt::Key_Enter);
        QTRY_COMPARE(app.snackbarCount(), 2);
        QCOMPARE(app.snackbarText(), message);
        QCOMPARE(view->property("contentY").toReal(), 0.0);
    }
};

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
