/*
 * Drives the home page and the two search pages for sheets and images in a real window, signed in
 * over a fake portal, and checks what is shown, requested and saved. Much of it rests on
 * lifetimes: home listens to fichasProvider, so sheet results last while home is on the stack,
 * whereas image results and the search form end with their page. For the same reason a message
 * about sheets can be shown twice, by home and by the page above it. Tests script the portal
 * before the request that needs the answer, and wait for visible results before they count
 * requests.
 */
#include "features/fichas/presentation/providers/docs_provider.h"
#include "signed_in_window.h"

#include <QAccessible>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

namespace {

using signed_in::png;

// Serves both searches. The second preview is the one that the session answers with a 404, so each
// sheet list has one good and one broken picture.
const QByteArray kSheets = R"([{"nombre":"PX-1.pdf","preview":"px1.png"},{"nombre":"PX-2.pdf","preview":"roto.png"}])";

// Signed in, over a portal that knows sheets, images and their previews.
struct Session : signed_in::Session {
    // The defaults are an ordinary user of a named company; tests about roles or the greeting pass
    // their own.
    explicit Session(const QString &role = "user", const QString &razon = "Ferreteria Sol")
        : signed_in::Session(role, razon)
    {
        // The trailing slash makes this a prefix that answers for any model.
        portal.on("GET", "/vendrales/get_fichas/", FakeAnswer::json(kSheets));
        portal.on("GET", "/vendrales/get_imagenes/", FakeAnswer::json(kSheets));
        portal.on("GET", "/vendrales/get_preview/", FakeAnswer::bytes(png(40, 30), "image/png"));
        // This exact path stands out from the prefix above it: roto.png fails while px1.png is
        // served as a 40 by 30 picture.
        portal.on("GET", "/vendrales/get_preview/roto.png", FakeAnswer::json(R"({"detail":"no"})", 404));
        portal.on("GET", "/vendrales/get_ficha/", FakeAnswer::bytes("%PDF-sheet"));
        // Previews of images and image files share their path family.
        portal.on("GET", "/vendrales/get_imagen/", FakeAnswer::bytes(png(20, 20), "image/png"));
    }
};

} // namespace

class DocsScreensTest : public QObject {
    Q_OBJECT
private slots:
    void homeGreetsTheCompanyAndDescribesThePortal_data()
    {
        QTest::addColumn<QString>("razon");
        QTest::newRow("company") << QStringLiteral("Ferretería Sol <b>");
        // Without a company the greeting is still "Bienvenido " with its blank at the end.
        QTest::newRow("no company") << QString();
    }
    void homeGreetsTheCompanyAndDescribesThePortal()
    {
        QFETCH(QString, razon);
        Session s("user", razon);
        QVERIFY(s.start());
        QCOMPARE(s.text("greeting"), "Bienvenido " + razon);
        // The comparison is exact, so the line breaks and the double blank before "venta" count. A
        // change to the page's text has to be made here too.
        QCOMPARE(s.text("description"),
                 QStringLiteral("Aqui podrás encontras todas las herramientas que necesiras, consultar el cátalogo digital "
                                "cada que requieras, descargar\n imágenes y fichas técnicas de los productos para tus "
                                "estrategias y fuerza de  venta, así como flayers con descuentos o\n promociones que te "
                                "ayudarán en redes socuales, eventos o fechas especiales."));
        // A tile's object name is "tile:" followed by the route that it opens.
        for (const char *route : {"/download-fichas", "/download-images", "/download-flyers", "/facturas"})
            QCOMPARE(s.text(QStringLiteral("tile:") + route), QStringLiteral("Entrar Para Descargar"));
    }

    // Roles are compared exactly: "Admin" with a capital is not staff, nor is an empty role.
    void onlyStaffSeeTheUsersButtonAndNobodyReachesTheDrawer_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("staff");
        QTest::newRow("admin") << "admin" << true;
        QTest::newRow("interno") << "interno" << true;
        QTest::newRow("user") << "user" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("other case") << "Admin" << false;
    }
    void onlyStaffSeeTheUsersButtonAndNobodyReachesTheDrawer()
    {
        QFETCH(QString, role);
        QFETCH(bool, staff);
        Session s(role);
        QVERIFY(s.start());
        QCOMPARE(s.shown("usersButton"), staff);
        QVERIFY(s.shown("logoutButton"));
        QVERIFY(!s.shown("menuButton"));
        QVERIFY(!s.shown("backButton"));
        // The drawer exists in the window, so the test has to show that it can't be opened, not
        // that it is absent.
        QObject *drawer = s.app.window()->findChild<QObject *>("sideMenu");
        QVERIFY(drawer);
        QCOMPARE(drawer->property("interactive").toBool(), false);
        // A click on the logo or a drag from the window's edge opens nothing.
        s.app.click("homeLogo");
        // The press at x = 1 and the 15 moves from 20 to 300 imitate the drag that would pull an
        // interactive drawer open.
        QTest::mousePress(s.app.window(), Qt::LeftButton, {}, QPoint(1, 400));
        for (int x = 20; x <= 300; x += 20)
            QTest::mouseMove(s.app.window(), QPoint(x, 400), 10);
        QTest::mouseRelease(s.app.window(), Qt::LeftButton, {}, QPoint(300, 400));
        // There is no event to wait for when nothing should happen; the pause gives a wrongly
        // opening drawer time to become visible.
        QTest::qWait(300);
        QCOMPARE(drawer->property("visible").toBool(), false);
        QCOMPARE(s.app.router().location(), QStringLiteral("/home"));
    }

    // Leaving through the users button removes home as well, and with it the listener that keeps
    // the sheet results.
    void theUsersButtonReplacesTheStackAndEndsTheSheetResults()
    {
        Session s("admin");
        QVERIFY(s.start());
        // The search is run on the provider directly, so the results exist without the sheets page
        // being opened.
        QCoro::waitFor(s.app.registry().read(fichasProvider)->getfichas("PX"));
        QVERIFY(s.app.registry().isAlive("fichasProvider"));
        s.app.click("usersButton");
        QTRY_COMPARE(s.app.router().stack(), QStringList{"/users"});
        // The provider ends some time after the navigation, hence the retrying check.
        QTRY_VERIFY(!s.app.registry().isAlive("fichasProvider"));
        s.app.router().go("/home");
        QTRY_COMPARE(s.page(), QStringLiteral("docsScreen"));
        // Reading the provider again creates a new one, which must start without the two sheets
        // found earlier.
        QCOMPARE(s.app.registry().read(fichasProvider)->state().fichas.size(), 0);
    }

    void tilesPushTheirPagesOverHome()
    {
        Session s;
        QVERIFY(s.start());
        for (const char *route : {"/download-fichas", "/download-images", "/download-flyers", "/facturas"}) {
            s.app.click(QStringLiteral("tile:") + route);
            // Home stays beneath the opened page, which is what lets the back button return to it.
            QTRY_COMPARE(s.app.router().stack(), (QStringList{"/home", route}));
            // The stack can change before the new page is in place, so the test also waits until a
            // page other than home is reported.
            QTRY_VERIFY(!s.page().isEmpty() && s.page() != QLatin1String("docsScreen"));
            s.app.click("backButton");
            QTRY_COMPARE(s.page(), QStringLiteral("docsScreen"));
        }
    }

    // Home shows the messages of the sheet provider even though no sheets page is open.
    void homeRelaysSheetMessagesByTheMessageRule()
    {
        Session s;
        QVERIFY(s.start());
        auto fichas = s.app.registry().read(fichasProvider);
        // An empty model is refused with a message and no results.
        QCoro::waitFor(fichas->getfichas(""));
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Por favor ingresa un modelo a buscar"));
        QCOMPARE(s.app.snackbarCount(), 1);
        // Results carry no message: nothing more is shown.
        QCoro::waitFor(fichas->getfichas("PX"));
        // The pause would let a second bar appear if the results caused one.
        QTest::qWait(100);
        QCOMPARE(s.app.snackbarCount(), 1);
    }

    void theSheetsPageSearchesOnEnterAndOnItsIcon()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.open("/download-fichas", "downloadFichasScreen"));
        QCOMPARE(s.app.item("searchField")->property("placeholderText").toString(),
                 QStringLiteral("Escribe el modelo a buscar y presiona Enter "));

        // Key presses go to the item that has the focus, so the field needs it before Enter.
        s.app.item("searchField")->forceActiveFocus();
        s.app.press(Qt::Key_Return);
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Por favor ingresa un modelo a buscar"));
        QCOMPARE(s.requestsTo("/vendrales/get_fichas").size(), 0);

        // The blank, slash, accent and question mark would each change the path if sent bare; the
        // target below must hold them as one segment.
        s.search(QStringLiteral("PX 1/ñ?"));
        QTRY_VERIFY(s.shown("name:PX-2.pdf"));
        QCOMPARE(s.text("name:PX-1.pdf"), QStringLiteral("PX-1.pdf"));
        const auto searches = s.requestsTo("/vendrales/get_fichas");
        QCOMPARE(searches.size(), 1);
        QCOMPARE(searches[0].rawTarget, QByteArray("/vendrales/get_fichas/PX%201%2F%C3%B1%3F"));
        QCOMPARE(searches[0].header("authorization"), QByteArray("Bearer tok-9"));
        // The field keeps what was typed, which lets the icon below repeat the search.
        QCOMPARE(s.text("searchField"), QStringLiteral("PX 1/ñ?"));

        s.app.click("searchButton");
        QTRY_COMPARE(s.requestsTo("/vendrales/get_fichas").size(), 2);
    }

    // Previews are fetched without the bearer header, unlike the searches and downloads.
    void previewsComeWithoutTheTokenAndFailuresShowThePlaceholder()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.open("/download-fichas", "downloadFichasScreen"));
        s.search("PX");
        QTRY_COMPARE(s.requestsTo("/vendrales/get_preview/").size(), 2);
        // A header that was not sent reads as an empty byte array.
        for (const FakeRequest &r : s.requestsTo("/vendrales/get_preview/"))
            QCOMPARE(r.header("authorization"), QByteArray());

        QQuickItem *good = s.find("preview:PX-1.pdf");
        QQuickItem *bad = s.find("preview:PX-2.pdf");
        // A loaded preview takes the picture's own size, 40 by 30. A failed one falls back to a
        // box of 150 by 150.
        QTRY_COMPARE(good->width(), 40.0);
        QCOMPARE(good->height(), 30.0);
        QTRY_COMPARE(bad->width(), 150.0);
        QCOMPARE(bad->height(), 150.0);
        QQuickItem *placeholder = bad->findChild<QQuickItem *>("noImage");
        QVERIFY(placeholder && placeholder->isVisible());
        QCOMPARE(placeholder->property("source").toUrl(), QUrl("qrc:/assets/images/no-image.png"));
        // The placeholder is part of each preview, so here it has to be hidden, not missing.
        QVERIFY(!good->findChild<QQuickItem *>("noImage")->isVisible());
    }

    void everySearchFailureShowsTheNoResultText()
    {
        Session s;
        QVERIFY(s.start());
        // Fills the results while the portal still answers well, so that there is something for
        // the failed search to clear.
        QCoro::waitFor(s.app.registry().read(fichasProvider)->getfichas("PX"));
        // Registering the path again replaces the earlier answer from here on.
        s.portal.on("GET", "/vendrales/get_fichas/", FakeAnswer::json(R"({"detail":"Fallo interno"})", 500));
        QVERIFY(s.open("/download-fichas", "downloadFichasScreen"));
        // The results found from home are on the page at once, without a search of its own.
        QVERIFY(s.shown("name:PX-1.pdf"));
        s.search("PX");
        // The portal's own detail, "Fallo interno", is not shown; a failure reads like a search
        // that found nothing.
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Noy hay fichas para ese modelo"));
        QTRY_VERIFY(!s.find("name:PX-1.pdf"));
    }

    // A 401 means the session is over, not that there is nothing: back to the login page, which
    // says why.
    void anExpiredSessionSignsOut_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        // A detail sent by the portal is shown as it is; the fixed text of the next row stands in
        // when there is none.
        QTest::newRow("with detail") << QByteArray(R"({"detail":"Token expirado"})") << "Token expirado";
        QTest::newRow("without detail") << QByteArray("{}") << QStringLiteral("Tu sesión expiró. Vuelve a entrar.");
    }
    void anExpiredSessionSignsOut()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        Session s;
        QVERIFY(s.start());
        // Set after the start, so the session is valid until the search meets the 401.
        s.portal.on("GET", "/vendrales/get_fichas/", FakeAnswer::json(body, 401));
        QVERIFY(s.open("/download-fichas", "downloadFichasScreen"));
        s.search("PX");
        QTRY_COMPARE(s.page(), QStringLiteral("loginScreen"));
        QTRY_COMPARE(s.app.snackbarText(), shown);
        // Being on the login page is not enough: the stored sign-in state must have been dropped
        // too.
        QCOMPARE(s.app.registry().read(authProvider)->state().authStatus, AuthStatus::notAuthenticated);
    }

    void aDownloadIsSavedAndAnnouncedOnce()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.open("/download-fichas", "downloadFichasScreen"));
        s.search("PX");
        QTRY_VERIFY(s.shown("download:PX-1.pdf"));
        // The accessible name includes the file, so that screen readers can tell the buttons of
        // the rows apart.
        QCOMPARE(QAccessible::queryAccessibleInterface(s.find("download:PX-1.pdf"))->text(QAccessible::Name),
                 QStringLiteral("Descargar PX-1.pdf"));
        // Taken after the search, so that just the bars caused by the download are counted.
        const int before = s.app.snackbarCount();

        QTemporaryDir folder;
        QFile old(folder.filePath("PX-1.pdf"));
        // The old file has 21 bytes and the new content 10, so a file that was not truncated would
        // show leftover text at its end.
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("an older, longer file") > 0);
        old.close();
        s.app.dialogs().folderAnswers = {folder.path()};
        s.click("download:PX-1.pdf");
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Archivo Guardado"));
        QCOMPARE(s.requestsTo("/vendrales/get_ficha/").last().header("authorization"), QByteArray("Bearer tok-9"));
        QFile saved(folder.filePath("PX-1.pdf"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("%PDF-sheet"));
        // Home and this page both relay the one state into the one snack-bar host:
        // the later call replaces the earlier bar, so one bar is on screen.
        QCOMPARE(s.app.snackbarCount(), before + 2);

        // The one folder answer was used up by the first download. This one must end in the error
        // text and leave the folder as it was.
        s.click("download:PX-2.pdf");
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Error al Guardar"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{"PX-1.pdf"});
    }

    void aNameThatLeavesTheFolderIsNotSaved()
    {
        Session s;
        // The raw string holds a JSON escape, so the name that arrives has one backslash:
        // ..\fuera.pdf. On Windows that leads to the folder above the chosen one.
        s.portal.on("GET", "/vendrales/get_fichas/", FakeAnswer::json(R"([{"nombre":"..\\fuera.pdf","preview":"p.png"}])"));
        QVERIFY(s.start());
        QVERIFY(s.open("/download-fichas", "downloadFichasScreen"));
        s.search("PX");
        QTRY_VERIFY(s.shown("download:..\\fuera.pdf"));
        // The chosen folder sits inside another temporary one, so a file that got out would land
        // where the test can see it.
        QTemporaryDir parent;
        QDir(parent.path()).mkdir("elegida");
        s.app.dialogs().folderAnswers = {parent.filePath("elegida")};
        s.click("download:..\\fuera.pdf");
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Error al Guardar"));
        QCOMPARE(QDir(parent.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
        // The name is refused altogether and not saved under a shortened form inside the folder.
        QCOMPARE(QDir(parent.filePath("elegida")).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
    }

    void aFailedDownloadSaysSoAndOpensNoDialog()
    {
        Session s;
        // Scripted before the start, while the searches keep their good answers, so that only the
        // file request fails.
        s.portal.on("GET", "/vendrales/get_ficha/", FakeAnswer::json(R"({"detail":"x"})", 500));
        QVERIFY(s.start());
        QVERIFY(s.open("/download-fichas", "downloadFichasScreen"));
        s.search("PX");
        QTRY_VERIFY(s.shown("download:PX-1.pdf"));
        const int before = s.app.snackbarCount();
        s.click("download:PX-1.pdf");
        QTRY_COMPARE(s.requestsTo("/vendrales/get_ficha/").size(), 1);
        // The home page beneath listens to the same holder, so the text may be shown by both.
        QTRY_VERIFY(s.app.snackbarCount() > before);
        QCOMPARE(s.app.snackbarText(), QStringLiteral("Error al Guardar"));
        // The file is fetched before the folder is asked for, so a failed request never bothers
        // the user with a dialog.
        QCOMPARE(s.app.dialogs().folderDialogsOpened, 0);
        // A failed download must not cost the user the results already listed.
        QVERIFY(s.shown("name:PX-1.pdf"));
    }

    // The two pages differ in what keeps their results: home holds on to the sheet provider, while
    // nothing beneath the images page holds on to its own.
    void sheetResultsOutliveThePageButImagesStartEmpty()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.open("/download-fichas", "downloadFichasScreen"));
        s.search("PX");
        QTRY_VERIFY(s.shown("name:PX-1.pdf"));
        QVERIFY(s.back());
        // The search form ends with its page. Waiting for that makes sure that the reopened page
        // gets a new form.
        QTRY_VERIFY(!s.app.registry().isAlive("busquedaFormProvider"));
        // Remembered so that reopening can be shown to cause no bar: the kept state must not be
        // announced again.
        const int shownBefore = s.app.snackbarCount();

        QVERIFY(s.open("/download-fichas", "downloadFichasScreen"));
        QTRY_VERIFY(s.shown("name:PX-1.pdf"));
        QCOMPARE(s.text("searchField"), QString());
        QTest::qWait(100);
        QCOMPARE(s.app.snackbarCount(), shownBefore);
        // The new form starts empty: Enter searches for nothing.
        s.app.press(Qt::Key_Return);
        // The kept results don't count as input: the message proves that the new form holds no
        // model.
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Por favor ingresa un modelo a buscar"));
        QVERIFY(s.back());

        QVERIFY(s.open("/download-images", "downloadImagesScreen"));
        s.search("PX");
        QTRY_VERIFY(s.shown("name:PX-1.pdf"));
        QVERIFY(s.back());
        // The images provider has to be gone before the page is reopened, or its old results could
        // still be picked up.
        QTRY_VERIFY(!s.app.registry().isAlive("imagenesProvider"));
        QVERIFY(s.open("/download-images", "downloadImagesScreen"));
        QTest::qWait(100);
        QVERIFY(!s.find("name:PX-1.pdf"));
        // One request in all, so reopening the page did not repeat the search.
        QCOMPARE(s.requestsTo("/vendrales/get_imagenes/").size(), 1);
    }

    void theImagesPageSearchesOnlyOnEnter()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.open("/download-images", "downloadImagesScreen"));
        QCOMPARE(s.app.item("searchField")->property("placeholderText").toString(), QStringLiteral("Modelo a buscar: "));
        QVERIFY(!s.shown("searchButton"));
        s.app.typeInto("searchField", "PX");
        // The field already holds a valid model, so a search would be sent if the icon reacted to
        // clicks.
        s.app.click("searchIcon");
        QTest::qWait(200);
        QCOMPARE(s.requestsTo("/vendrales/get_imagenes/").size(), 0);

        s.app.item("searchField")->forceActiveFocus();
        s.app.press(Qt::Key_Return);
        QTRY_VERIFY(s.shown("name:PX-2.pdf"));
        QCOMPARE(s.requestsTo("/vendrales/get_imagenes/").last().rawTarget, QByteArray("/vendrales/get_imagenes/PX"));
        // Image previews come from the same path as the image files, one request for each of the
        // two results.
        QTRY_COMPARE(s.requestsTo("/vendrales/get_imagen/").size(), 2);
        for (const FakeRequest &r : s.requestsTo("/vendrales/get_imagen/"))
            QCOMPARE(r.header("authorization"), QByteArray());
        // The broken sheet preview has no counterpart here: get_imagen answers roto.png too, with
        // a picture 20 wide.
        QTRY_COMPARE(s.find("preview:PX-2.pdf")->width(), 20.0);

        QTemporaryDir folder;
        s.app.dialogs().folderAnswers = {folder.path()};
        s.click("download:PX-2.pdf");
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Archivo Guardado"));
        // The last request on the shared path is the download. It differs from the previews in
        // asking for the nombre instead of the preview and in carrying the token.
        const FakeRequest file = s.requestsTo("/vendrales/get_imagen/").last();
        QCOMPARE(file.rawTarget, QByteArray("/vendrales/get_imagen/PX-2.pdf"));
        QCOMPARE(file.header("authorization"), QByteArray("Bearer tok-9"));
        QVERIFY(QFile::exists(folder.filePath("PX-2.pdf")));
    }

    // Signing out from a page above home must also remove home, or its listener would keep one
    // user's results for the next.
    void signingOutOnTheSheetsPageEndsTheSheetResults()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.open("/download-fichas", "downloadFichasScreen"));
        s.search("PX");
        QTRY_VERIFY(s.shown("name:PX-1.pdf"));
        QCOMPARE(QAccessible::queryAccessibleInterface(s.app.item("logoutButton"))->text(QAccessible::Name),
                 QStringLiteral("Cerrar sesión"));
        s.app.click("logoutButton");
        QTRY_COMPARE(s.page(), QStringLiteral("loginScreen"));
        // Login stands alone on the stack, so going back can't reach a signed-in page.
        QCOMPARE(s.app.router().stack(), QStringList{"/login"});
        QTRY_VERIFY(!s.app.registry().isAlive("fichasProvider"));
    }
};

// These tests show windows and send mouse and key events, so they need the GUI application that
// this macro creates.
QTEST_MAIN(DocsScreensTest)
#include "docs_screens_test.moc"
