#include "app/router/app_router.h"
#include "app_harness.h"
#include "fake_portal.h"

#include <QAccessible>
#include <QFile>
#include <QTest>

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

// Presses Tab until the named control has the focus; every control passed on the way
// must carry an accessible name.
bool tabTo(AppHarness &app, const QString &name, int maxPresses = 20)
{
    for (int i = 0; i < maxPresses; ++i) {
        if (focusedName(app) == name)
            return true;
        app.press(Qt::Key_Tab);
        QQuickItem *now = focused(app);
        if (now) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(now);
            if (!a || a->text(QAccessible::Name).isEmpty()) {
                qWarning() << "no accessible name:" << now;
                return false;
            }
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

} // namespace

// Signing in, opening the sheets and saving one, with the keyboard alone.
class KeyboardTest : public QObject {
    Q_OBJECT
private slots:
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
};

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
