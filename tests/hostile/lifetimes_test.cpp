// Leaving a screen while it waits — on a request, an upload, a download or an open dialog — for
// every screen that waits, by going home, by signing out and by closing the window. Nothing
// crashes, the outcome is dropped (or shown by the next screen where that screen shares the state
// holder), the left screen's holders go once their work ends, and no file is half-written.

#include "features/auth/presentation/providers/auth_provider.h"
#include "waiting_screens.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Where held answers wait until the screen has been left.
constexpr char kGate[] = "left";

enum class Wait { Request, FolderDialog, FileDialog };
enum class Leave { Home, SignOut, Close };

using namespace waiting;

struct Case {
    const char *name;
    const char *role;
    const char *location;  // nullptr: the login page, before signing in
    const char *screen;
    Wait wait;
    QByteArray method, path;  // the exchange held back, or the one the dialog leads to
    void (*act)(World &);     // what starts the wait, once the screen is shown
    QString savedName;        // the file a download writes; empty: no download
    QByteArray saved;
    const char *relayedHome;  // what the home page shows of the outcome, sharing the holder
};

const Case kCases[] = {
    {"sign-in", "user", nullptr, "loginScreen", Wait::Request, "POST", "/login/vendrales", signIn, {}, {}, ""},
    {"sheet search", "user", "/download-fichas", "downloadFichasScreen", Wait::Request, "GET", "/vendrales/get_fichas/", search, {}, {}, ""},
    {"sheet previews", "user", "/download-fichas", "downloadFichasScreen", Wait::Request, "GET", "/vendrales/get_preview/", search, {}, {}, ""},
    {"sheet folder dialog", "user", "/download-fichas", "downloadFichasScreen", Wait::FolderDialog, "GET", "/vendrales/get_ficha/", searchAndSave, "uno.pdf", "%PDF-ficha", "Archivo Guardado"},
    {"sheet download", "user", "/download-fichas", "downloadFichasScreen", Wait::Request, "GET", "/vendrales/get_ficha/", searchAndSave, "uno.pdf", "%PDF-ficha", "Archivo Guardado"},
    {"image search", "user", "/download-images", "downloadImagesScreen", Wait::Request, "GET", "/vendrales/get_imagenes/", search, {}, {}, ""},
    {"image folder dialog", "user", "/download-images", "downloadImagesScreen", Wait::FolderDialog, "GET", "/vendrales/get_imagen/", searchAndSave, "uno.pdf", "imagen-bytes", ""},
    {"image download", "user", "/download-images", "downloadImagesScreen", Wait::Request, "GET", "/vendrales/get_imagen/", searchAndSave, "uno.pdf", "imagen-bytes", ""},
    {"flyer page", "user", "/download-flyers", "downloadFlyersScreen", Wait::Request, "GET", "/vendrales/get_flyers", nothing, {}, {}, ""},
    {"flyer previews", "user", "/download-flyers", "downloadFlyersScreen", Wait::Request, "GET", "/vendrales/get_flyer_preview/", nothing, {}, {}, ""},
    {"flyer folder dialog", "user", "/download-flyers", "downloadFlyersScreen", Wait::FolderDialog, "GET", "/vendrales/get_flyer/", saveFlyer, "uno.pdf", "flyer-bytes", ""},
    {"flyer download", "user", "/download-flyers", "downloadFlyersScreen", Wait::Request, "GET", "/vendrales/get_flyer/", saveFlyer, "uno.pdf", "flyer-bytes", ""},
    {"invoice list", "user", "/facturas", "facturasScreen", Wait::Request, "GET", "/vendrales/get_facturas/", nothing, {}, {}, ""},
    {"invoice folder dialog", "user", "/facturas", "facturasScreen", Wait::FolderDialog, "GET", "/vendrales/get_factura_pdf/", saveInvoicePdf, "A1.pdf", "%PDF-factura", ""},
    {"invoice download", "user", "/facturas", "facturasScreen", Wait::Request, "GET", "/vendrales/get_factura_pdf/", saveInvoicePdf, "A1.pdf", "%PDF-factura", ""},
    {"user list", "admin", "/users", "usersScreen", Wait::Request, "GET", "/users/get_all_users_portal", nothing, {}, {}, ""},
    {"user deletion", "admin", "/users", "usersScreen", Wait::Request, "DELETE", "/users/delete_portal/", deleteUser, {}, {}, ""},
    {"user creation", "admin", "/create-user", "createUserScreen", Wait::Request, "POST", "/users/insert_user_portal", createUser, {}, {}, ""},
    {"user load", "admin", "/users/7", "updateUserScreen", Wait::Request, "GET", "/users/get_user_portal/", nothing, {}, {}, ""},
    {"user update", "admin", "/users/7", "updateUserScreen", Wait::Request, "PUT", "/users/update_portal", updateUser, {}, {}, ""},
    {"sheet zip dialog", "admin", "/carga", "cargaScreen", Wait::FileDialog, "POST", "/vendrales/upload-zip", uploadZip, {}, {}, ""},
    {"sheet zip upload", "admin", "/carga", "cargaScreen", Wait::Request, "POST", "/vendrales/upload-zip", uploadZip, {}, {}, ""},
    {"image zip dialog", "admin", "/carga-img", "cargaImgScreen", Wait::FileDialog, "POST", "/vendrales/upload-images-zip", uploadZip, {}, {}, ""},
    {"image zip upload", "admin", "/carga-img", "cargaImgScreen", Wait::Request, "POST", "/vendrales/upload-images-zip", uploadZip, {}, {}, ""},
    {"flyer list", "admin", "/carga-fly", "cargaFlyScreen", Wait::Request, "GET", "/vendrales/get_flyers", nothing, {}, {}, ""},
    {"flyer zip dialog", "admin", "/carga-fly", "cargaFlyScreen", Wait::FileDialog, "POST", "/vendrales/upload-flyers-zip", uploadFlyers, {}, {}, ""},
    {"flyer zip upload", "admin", "/carga-fly", "cargaFlyScreen", Wait::Request, "POST", "/vendrales/upload-flyers-zip", uploadFlyers, {}, {}, ""},
    {"flyer deletion", "admin", "/carga-fly", "cargaFlyScreen", Wait::Request, "DELETE", "/vendrales/delete/", deleteFlyer, {}, {}, ""},
};

} // namespace

Q_DECLARE_METATYPE(Leave)

class LifetimesTest : public QObject {
    Q_OBJECT
private slots:
    void leavingAWaitingScreen_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<Leave>("leave");
        // CTest runs each way of leaving as a test of its own, side by side.
        const QString part = qEnvironmentVariable("TEZO_TEST_PART");
        const auto wanted = [&part](const char *leave) { return part.isEmpty() || part == QLatin1String(leave); };
        for (int i = 0; i < int(std::size(kCases)); ++i) {
            const Case &c = kCases[i];
            // Before signing in there is no other screen to go to; a dialog outlives no window.
            if (c.location && wanted("home"))
                QTest::addRow("%s, home", c.name) << i << Leave::Home;
            if (c.location && wanted("sign-out"))
                QTest::addRow("%s, sign-out", c.name) << i << Leave::SignOut;
            if (c.wait == Wait::Request && wanted("closed"))
                QTest::addRow("%s, window closed", c.name) << i << Leave::Close;
        }
    }
    void leavingAWaitingScreen()
    {
        QFETCH(int, row);
        QFETCH(Leave, leave);
        const Case &c = kCases[row];
        World w(c.role);
        if (c.wait == Wait::Request)
            w.hold(c.method, c.path, kGate);
        else
            w.app.dialogs().held = true;

        if (c.location) {
            QVERIFY(w.start());
            w.app.router().go(QString::fromLatin1(c.location));
        } else {
            QVERIFY(w.app.start());
        }
        QTRY_COMPARE(w.page(), QString::fromLatin1(c.screen));
        const QMap<QString, QPointer<QObject>> found = World::holdersOf(w.app.currentPage());
        QVERIFY(!found.isEmpty());
        c.act(w);
        if (QTest::currentTestFailed())
            return;
        switch (c.wait) {
        case Wait::Request:
            QTRY_VERIFY(w.sent(c.method, c.path) >= 1);
            break;
        case Wait::FolderDialog:
            QTRY_COMPARE(w.app.dialogs().folderDialogsOpened, 1);
            break;
        case Wait::FileDialog:
            QTRY_COMPARE(w.app.dialogs().fileDialogsOpened, 1);
            break;
        }

        // Holders kept for the application's life, and those the next screen uses, stay.
        QStringList kept;
        if (leave != Leave::Close)
            for (const QString &name : found.keys())
                if (registry_detail::find(name)->kept)
                    kept << name;
        const int barsBefore = w.app.snackbarCount();
        switch (leave) {
        case Leave::Home:
            w.app.router().go(QStringLiteral("/home"));
            QTRY_COMPARE(w.page(), QStringLiteral("docsScreen"));
            kept << World::holdersOf(w.app.currentPage()).keys();
            break;
        case Leave::SignOut:
            w.app.registry().read(authProvider)->signOut();
            QTRY_COMPARE(w.page(), QStringLiteral("loginScreen"));
            kept << World::holdersOf(w.app.currentPage()).keys();
            break;
        case Leave::Close:
            w.app.close();
            break;
        }
        QList<QPointer<QObject>> left;
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            if (!kept.contains(it.key()))
                left << it.value();
        QVERIFY(!left.isEmpty());
        w.app.dialogs().held = false;
        w.portal.release(kGate);

        // The work under way ends, and with it the last use of the left screen's holders.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(left.cbegin(), left.cend(), [](const QPointer<QObject> &p) { return p.isNull(); }),
                                 10000);
        if (leave != Leave::Close) {
            const bool relayed = leave == Leave::Home && *c.relayedHome;
            // A holder the next screen shares may still have the answer to tell; then no other bar.
            if (relayed)
                QTRY_COMPARE(w.app.snackbarCount() - barsBefore, 1);
            QTest::qWait(150);
            QCOMPARE(w.app.snackbarCount() - barsBefore, relayed ? 1 : 0);
            if (relayed)
                QCOMPARE(w.app.snackbarText(), QString::fromLatin1(c.relayedHome));
        }
        // A download that went on lands whole, or nothing does.
        const QStringList files = QDir(w.folder.path()).entryList(QDir::Files | QDir::Hidden);
        if (c.savedName.isEmpty()) {
            QCOMPARE(files, QStringList());
        } else {
            QVERIFY2(files.isEmpty() || files == QStringList{c.savedName}, qPrintable(files.join(", ")));
            // Going home leaves the session as it was: the exchange under way goes on to the end.
            if (leave == Leave::Home)
                QCOMPARE(files, QStringList{c.savedName});
            if (!files.isEmpty()) {
                QFile saved(w.folder.filePath(c.savedName));
                QVERIFY(saved.open(QIODevice::ReadOnly));
                QCOMPARE(saved.readAll(), c.saved);
            }
        }
    }
};

QTEST_MAIN(LifetimesTest)
#include "lifetimes_test.moc"
