/*
 * Drives the whole application window, signed in as staff over a fake portal, through the sheet,
 * image and flyer upload pages. A Session scripts the portal, start() brings up the window and
 * open() goes to a route; the tests then click items by object name and compare labels, table
 * rows, dialogs and snack bars with the requests the portal counted. Opening the flyer page asks
 * for the list twice, so tests wait for both requests before they change the list answer or count
 * further loads. Absences are checked after a short wait, since a late effect would otherwise be
 * missed.
 */
#include "features/carga/presentation/providers/carga_fly_provider.h"
#include "signed_in_window.h"

#include <QAccessible>
#include <QCoroTask>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using Script = std::optional<FakeAnswer>; // no value: the file dialog is cancelled
// Lets both types be stored in the columns of the test tables and fetched again. The macro
// specialises a Qt template, so it has to stay at global scope and cannot move into the anonymous
// namespace.
Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(FakeAnswer)

namespace {

// The middle name holds a space and a non-ASCII letter on purpose: its deletion has to be
// requested as "oto%C3%B1o%202.pdf", which shows that names are percent-encoded as UTF-8.
const QByteArray kThree = R"([{"nombre":"verano.pdf","preview":"v.png"},{"nombre":"otoño 2.pdf","preview":"o.png"},
  {"nombre":"invierno.pdf","preview":"i.png"}])";

// A signed-in staff window over a portal that signs in and lists flyers.
struct Session : signed_in::Session {
    // The base class owns the portal and is complete by the time the body runs. The list answer
    // set here is the default; a test replaces it by registering the same path again.
    Session() : signed_in::Session("admin", "Tezo SA", "TEZ010101AB1")
    {
        portal.on("GET", "/vendrales/get_flyers", FakeAnswer::json(kThree));
    }
    // Staff pages replace the stack.
    bool open(const QString &route, const QString &objectName)
    {
        // Navigation takes turns of the event loop, so the result is the page's name being seen
        // within the wait, and false when it never shows up. Callers need start() to have
        // succeeded first.
        app.router().go(route);
        return QTest::qWaitFor([&] { return page() == objectName; });
    }
    // A zip on disk, offered by the next file dialog.
    void chooseZip()
    {
        const QString path = zips.filePath("lote.zip");
        QFile f(path);
        // A failed QVERIFY returns from this helper only, not from the test that called it. No
        // path is queued then, so the upload that follows is a cancelled one.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("PK\x03\x04");
        // Closed before the path is offered, so the bytes are on disk when the application reads
        // the file.
        f.close();
        app.dialogs().fileAnswers.append(path);
    }
    // Compares the target exactly as it was sent, so names have to be given percent-encoded and a
    // prefix does not match.
    int count(const QByteArray &method, const QByteArray &target) const
    {
        int n = 0;
        for (const FakeRequest &r : portal.requests())
            n += r.method == method && r.rawTarget == target;
        return n;
    }
    // Reads the labels flyerNombre0, flyerNombre1 and so on until one is missing, which gives the
    // names in table order. It sees only rows that have an item at the moment, so the test with
    // sixty flyers asks the provider's state for the size instead.
    QStringList rows() const
    {
        QStringList out;
        for (int i = 0;; ++i) {
            QQuickItem *label = find(QStringLiteral("flyerNombre%1").arg(i));
            if (!label)
                return out;
            out << label->property("text").toString();
        }
    }
    // False for an item that does not exist as well as for a hidden one. An item inside a hidden
    // parent also counts as hidden.
    bool visible(const QString &name) const
    {
        QQuickItem *i = find(name);
        return i && i->isVisible();
    }
    // Looked up as a plain QObject, since a Qt Quick popup is not an item and a search for items
    // would not find it.
    QObject *dialog() const { return app.window()->findChild<QObject *>(QStringLiteral("deleteDialog")); }
    // Evaluated anew at each call, and false while there is no dialog, so it can be polled before
    // the first one opens.
    bool dialogOpen() const { return dialog() && dialog()->property("visible").toBool(); }

    // Removed from disk together with the session.
    QTemporaryDir zips;
};

// Gives an empty string when the item or its accessible interface is missing, so a comparison
// fails with a readable message instead of a crash.
QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *a = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return a ? a->text(QAccessible::Name) : QString();
}

// Sixty flyers, each with its own name and preview; `extra` more at the end.
QByteArray sixtyFlyers(int without = -1, int extra = 0)
{
    QByteArrayList all;
    // The left-out index is skipped without renumbering the rest: sixtyFlyers(30) gives 59 names
    // in which 29 is followed by 31, and sixtyFlyers(-1, 1) gives 61, ending in "flyer 60.pdf".
    // One arg() call fills both places with the number padded to two digits, so 7 becomes "07" in
    // the name and in the preview.
    for (int i = 0; i < 60 + extra; ++i)
        if (i != without)
            all << QStringLiteral(R"({"nombre":"flyer %1.pdf","preview":"p%1.png"})").arg(i, 2, 10, QLatin1Char('0')).toUtf8();
    return "[" + all.join(',') + "]";
}

// Matches the label by the start of its object name, because the number at the end is the row's
// index and is not known here.
QString nameIn(QQuickItem *row)
{
    for (QQuickItem *label : row->findChildren<QQuickItem *>())
        if (label->objectName().startsWith(QLatin1String("flyerNombre")))
            return label->property("text").toString();
    return QString();
}

// Children of the content item may be hidden or belong to something other than a flyer, and both
// kinds are left out. The result is in child order, which need not be the order on screen, so
// callers pick a row by its position or its name.
QList<QQuickItem *> tableRows(QQuickItem *table)
{
    QList<QQuickItem *> out;
    for (QQuickItem *row : table->property("contentItem").value<QQuickItem *>()->childItems())
        if (row->isVisible() && row->objectName().startsWith(QLatin1String("flyerRow")))
            out << row;
    return out;
}

// The name in the flyer table's row at a height of its viewport.
QString flyerAt(QQuickItem *table, qreal viewY)
{
    // The mapping adds the scroll offset: a height in the viewport becomes a height in the
    // content, where the rows have their own y.
    const QPointF at = table->mapToItem(table->property("contentItem").value<QQuickItem *>(), QPointF(0, viewY));
    for (QQuickItem *row : tableRows(table))
        if (row->y() <= at.y() && at.y() < row->y() + row->height())
            return nameIn(row);
    return QString();
}

// Tells whether a visible row item carries the name, not whether it is scrolled into view.
bool flyerShown(QQuickItem *table, const QString &name)
{
    for (QQuickItem *row : tableRows(table))
        if (nameIn(row) == name)
            return true;
    return false;
}

// An entry's position is the number in the label's object name, instruccion0 to instruccion6. The
// last entry is one string written in three pieces: a comma between them would add entries and
// shift the check for a surplus label. Texts are compared letter by letter, including where
// accents are present or absent.
const QStringList kInstructions = {
    "Por favor, asegurate de que los archivos a cargar sean exclusivamente en formato PDF. Para proceder con la carga, sigue los siguientes pasos:",
    "1. Reune todos los archivos PDF que deseas subir.",
    "2. Comprime estos archivos en una carpeta ZIP.",
    "3. Asegurate de que el archivo ZIP contenga únicamente documentos en formato PDF.",
    "4. Sube el archivo ZIP utilizando el boton de carga",
    "Nota: No se aceptarán otros formatos de archivo ni archivos fuera de la carpeta ZIP.",
    "Nota: Cuando desee actualizar los archivos de un modelo, asegúrese de que el nuevo archivo cargado tenga el mismo "
    "nombre que el archivo original. Esto es crucial para que el sistema reconozca la actualización y no cree un nuevo "
    "archivo separado",
};

} // namespace

// Each test, and each row of its table, builds its own Session, so pages, scripted answers and
// snack bar counts start afresh.
class CargaScreensTest : public QObject {
    Q_OBJECT

private slots:
    // The two zip pages differ in route, name and title only, so one body checks both.
    void zipScreensShowTheirFrame_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("title");
        QTest::newRow("sheets") << "/carga" << "cargaScreen" << "Carga de fichas tecnicas";
        QTest::newRow("images") << "/carga-img" << "cargaImgScreen" << "Carga de Imagenes";
    }
    void zipScreensShowTheirFrame()
    {
        QFETCH(QString, route);
        QFETCH(QString, screen);
        QFETCH(QString, title);
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.open(route, screen));
        QCOMPARE(s.app.currentPage()->property("title").toString(), title);
        QVERIFY(s.visible("menuButton"));
        // Opening a staff page replaces the stack, so there is nothing to go back to and the menu
        // button takes that place.
        QVERIFY(!s.visible("backButton"));
        for (int i = 0; i < kInstructions.size(); ++i) {
            QQuickItem *label = s.find(QStringLiteral("instruccion%1").arg(i));
            QVERIFY(label);
            QCOMPARE(label->property("text").toString(), kInstructions[i]);
            QCOMPARE(label->property("font").value<QFont>().pixelSize(), 12);
        }
        // The index after the last text must not exist; otherwise an extra instruction on the page
        // would go unnoticed.
        QVERIFY(!s.find(QStringLiteral("instruccion%1").arg(kInstructions.size())));
        QCOMPARE(s.app.item("subirArchivosButton")->property("text").toString(), QStringLiteral("Subir Archivos"));
        QCOMPARE(accessibleName(s.app.item("subirArchivosButton")), QStringLiteral("Subir Archivos"));
        QCOMPARE(accessibleName(s.app.item("logoutButton")), QStringLiteral("Cerrar sesión"));
        // Merely opening a page must not announce an outcome.
        QCOMPARE(s.app.snackbarCount(), 0);
    }

    void zipOutcomesAreShownEachTime_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QByteArray>("endpoint");
        QTest::addColumn<Script>("answer");
        QTest::addColumn<QString>("message");
        const struct {
            const char *name, *route, *screen, *endpoint;
        } screens[] = {{"sheets", "/carga", "cargaScreen", "/vendrales/upload-zip"},
                       {"images", "/carga-img", "cargaImgScreen", "/vendrales/upload-images-zip"}};
        // Crosses the two screens with four outcomes, giving eight rows named like "sheets 200"
        // and "images cancelled".
        for (const auto &sc : screens) {
            auto row = [&](const char *what, Script answer, const char *message) {
                QTest::addRow("%s %s", sc.name, what) << sc.route << sc.screen << QByteArray(sc.endpoint) << answer
                                                      << QString::fromUtf8(message);
            };
            row("200", FakeAnswer::json("{}"), "Archivos Cargados");
            // Only a 200 counts as uploaded; a 201 shows the same text as a cancelled dialog.
            row("201", FakeAnswer::json("{}", 201), "No se cargo ningun archivo");
            // Without an answer the test neither scripts the endpoint nor offers a zip, so the
            // dialog is cancelled and no POST is expected.
            row("cancelled", std::nullopt, "No se cargo ningun archivo");
            // The error text is put together from the status and the portal's "detail".
            row("500", FakeAnswer::json(R"({"detail":"zip corrupto"})", 500),
                "Error al subir archivos: estado 500 (zip corrupto)");
        }
    }
    void zipOutcomesAreShownEachTime()
    {
        QFETCH(QString, route);
        QFETCH(QString, screen);
        QFETCH(QByteArray, endpoint);
        QFETCH(Script, answer);
        QFETCH(QString, message);
        Session s;
        if (answer)
            s.portal.on("POST", endpoint, *answer);
        QVERIFY(s.start());
        QVERIFY(s.open(route, screen));
        // Counts are taken relative to this one, so messages shown while signing in or opening the
        // page do not matter.
        const int before = s.app.snackbarCount();

        // The same outcome twice shows the snack bar twice.
        for (int press = 1; press <= 2; ++press) {
            // One dialog uses up one answer, so a new one is queued for each press.
            if (answer)
                s.chooseZip();
            s.app.click("subirArchivosButton");
            // Waits on the count and not on the text: after the second press the text is the same
            // as before, so comparing it alone would pass without a new snack bar.
            QTRY_COMPARE(s.app.snackbarCount(), before + press);
            QCOMPARE(s.app.snackbarText(), message);
            QCOMPARE(s.app.dialogs().fileDialogsOpened, press);
            // A cancelled press opens the dialog but sends nothing; in the other rows each press
            // sends one request.
            QCOMPARE(s.count("POST", endpoint), answer ? press : 0);
        }
        QVERIFY(s.app.item("subirArchivosButton")->isEnabled());
    }

    void signOutIconSignsOut_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("screen");
        QTest::newRow("sheets") << "/carga" << "cargaScreen";
        QTest::newRow("images") << "/carga-img" << "cargaImgScreen";
    }
    void signOutIconSignsOut()
    {
        QFETCH(QString, route);
        QFETCH(QString, screen);
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.open(route, screen));
        s.app.click("logoutButton");
        QTRY_COMPARE(s.page(), QStringLiteral("loginScreen"));
        // The login page alone could be plain navigation; the provider's state shows that the
        // session really ended.
        QCOMPARE(s.app.registry().read(authProvider)->state().authStatus, AuthStatus::notAuthenticated);
    }

    void flyerScreenLoadsTwiceAndListsInOrder()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.open("/carga-fly", "cargaFlyScreen"));
        QCOMPARE(s.app.currentPage()->property("title").toString(), QStringLiteral("Carga de flyers"));
        QVERIFY(s.visible("menuButton"));
        QTRY_COMPARE(s.rows(), (QStringList{"verano.pdf", "otoño 2.pdf", "invierno.pdf"}));
        // The holder loads once when it is created, and opening the page asks a second time.
        QTRY_COMPARE(s.count("GET", "/vendrales/get_flyers"), 2);
        // Checks the token on both list requests, not just on the last one.
        for (const FakeRequest &r : s.portal.requests())
            if (r.method == "GET")
                QCOMPARE(r.header("authorization"), QByteArray("Bearer tok-9"));
        QVERIFY(s.visible("subirFlyersButton"));
        QVERIFY(!s.visible("subiendoIndicator"));
        QCOMPARE(accessibleName(s.app.item("subirFlyersButton")), QStringLiteral("Subir Flyers"));
        // The button is named for the flyer in its row, so a screen reader can tell the delete
        // buttons apart.
        QCOMPARE(accessibleName(s.find("eliminarButton0")), QStringLiteral("Eliminar verano.pdf"));
        // Gives a late message time to appear; checked at once, the zero would prove little.
        QTest::qWait(100);
        QCOMPARE(s.app.snackbarCount(), 0);
    }

    // Whichever of the two opening loads fails, the rows of the other stay.
    void aNonArrayAnswerLeavesTheTable_data()
    {
        QTest::addColumn<bool>("badFirst");
        QTest::newRow("bad answer first") << true;
        QTest::newRow("bad answer last") << false;
    }
    void aNonArrayAnswerLeavesTheTable()
    {
        QFETCH(bool, badFirst);
        Session s;
        QVERIFY(s.start());
        FakeAnswer good = FakeAnswer::json(kThree);
        // A single object with the fields of a flyer, but no list around it.
        FakeAnswer bad = FakeAnswer::json(R"({"nombre":"x","preview":"y"})");
        (badFirst ? good : bad).delayMs = 300;
        // The one-time answers are used up in request order, and the second one is the delayed
        // one. The answers therefore arrive in the order named by the row: with "bad answer last",
        // the good list comes at once and the bad answer 300 ms later.
        s.portal.once(badFirst ? bad : good);
        s.portal.once(badFirst ? good : bad);
        QVERIFY(s.open("/carga-fly", "cargaFlyScreen"));
        QTRY_COMPARE(s.count("GET", "/vendrales/get_flyers"), 2);
        QTRY_COMPARE(s.rows(), (QStringList{"verano.pdf", "otoño 2.pdf", "invierno.pdf"}));
        // Longer than the 300 ms delay, so the slower answer has come in as well before the rows
        // are compared again. Without this wait, "bad answer last" would pass before the bad
        // answer had arrived.
        QTest::qWait(400);
        QCOMPARE(s.rows(), (QStringList{"verano.pdf", "otoño 2.pdf", "invierno.pdf"}));
        QCOMPARE(s.app.snackbarCount(), 0);
    }

    void uploadShowsProgressThenReloads()
    {
        Session s;
        FakeAnswer slow = FakeAnswer::json("{}");
        // Holds the upload open long enough for the indicator to be observed.
        slow.delayMs = 600;
        s.portal.on("POST", "/vendrales/upload-flyers-zip", slow);
        QVERIFY(s.start());
        QVERIFY(s.open("/carga-fly", "cargaFlyScreen"));
        // Both opening loads have to be asked for under the old list; if one were still to come,
        // it would bring in the new rows before the upload did.
        QTRY_COMPARE(s.count("GET", "/vendrales/get_flyers"), 2);
        QTRY_COMPARE(s.rows().size(), 3);

        s.portal.on("GET", "/vendrales/get_flyers",
                    FakeAnswer::json(R"([{"nombre":"verano.pdf","preview":"v.png"},{"nombre":"nuevo.pdf","preview":"n.png"}])"));
        s.chooseZip();
        s.app.click("subirFlyersButton");
        QTRY_VERIFY(s.visible("subiendoIndicator"));
        QVERIFY(!s.visible("subirFlyersButton"));
        // Only the reload after the upload can bring this list, since the page itself does not
        // know what the zip contained.
        QTRY_COMPARE(s.rows(), (QStringList{"verano.pdf", "nuevo.pdf"}));
        QTRY_VERIFY(s.visible("subirFlyersButton"));
        QVERIFY(!s.visible("subiendoIndicator"));
        // Two opening loads plus one reload.
        QCOMPARE(s.count("GET", "/vendrales/get_flyers"), 3);
        QCOMPARE(s.count("POST", "/vendrales/upload-flyers-zip"), 1);
        QCOMPARE(s.app.snackbarText(), QStringLiteral("Archivos Cargados"));
    }

    // A zip dropped on the page is an upload like a pressed one: the button makes way for the
    // indicator, and a second drop while it runs is refused without sending anything.
    void oneUploadAtATimeHoweverItStarts()
    {
        Session s;
        // The portal withholds this answer until release("subida"), so the upload stays in
        // progress for as long as the test needs, without relying on a delay.
        s.portal.on("POST", "/vendrales/upload-flyers-zip", FakeAnswer::json("{}").held("subida"));
        QVERIFY(s.start());
        QVERIFY(s.open("/carga-fly", "cargaFlyScreen"));
        QTRY_COMPARE(s.count("GET", "/vendrales/get_flyers"), 2);
        s.chooseZip();
        // chooseZip() serves only to create the file. Its path is taken out as the dropped URL,
        // and the queue is then emptied so that no dialog could supply it.
        const QVariant dropped = QVariant::fromValue(QList<QUrl>{QUrl::fromLocalFile(s.app.dialogs().fileAnswers.first().value())});
        s.app.dialogs().fileAnswers.clear();
        QQuickItem *dropArea = s.find("zipDropArea");
        QVERIFY(dropArea);
        // The signal is raised by name, as a drop would do; the call returns false, and the test
        // fails, if no signal takes this argument.
        QVERIFY(QMetaObject::invokeMethod(dropArea, "filesDropped", Q_ARG(QVariant, dropped)));
        // The first upload has reached the portal and is waiting there, so the second drop is
        // certain to come in the middle of it.
        QTRY_COMPARE(s.portal.heldAt("subida"), 1);
        QVERIFY(s.visible("subiendoIndicator"));
        QVERIFY(!s.visible("subirFlyersButton"));

        QVERIFY(QMetaObject::invokeMethod(dropArea, "filesDropped", Q_ARG(QVariant, dropped)));
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Ya hay una carga en curso; espera a que termine"));
        // The refusal is read before the release, because the message about the finished upload
        // replaces it.
        s.portal.release("subida");
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Archivos Cargados"));
        QTRY_VERIFY(s.visible("subirFlyersButton"));
        QVERIFY(!s.visible("subiendoIndicator"));
        // One request for two drops: the refused one was not queued to be sent later either.
        QCOMPARE(s.count("POST", "/vendrales/upload-flyers-zip"), 1);
        QCOMPARE(s.app.dialogs().fileDialogsOpened, 0);
    }

    void failedUploadsReloadNothing_data()
    {
        QTest::addColumn<Script>("answer");
        QTest::addColumn<QString>("message");
        // An empty Script, which stands for the cancelled dialog.
        QTest::newRow("cancelled") << Script() << "No se cargo ningun archivo";
        QTest::newRow("201") << Script(FakeAnswer::json("{}", 201)) << "No se cargo ningun archivo";
        QTest::newRow("500") << Script(FakeAnswer::json(R"({"detail":"sin espacio"})", 500))
                             << "Error al subir archivos: estado 500 (sin espacio)";
        // The portal took the zip but its answer cannot be read: not the same as a broken line.
        QTest::newRow("200, unreadable answer")
            << Script(FakeAnswer::json(R"({"ok": tr)"))
            << "Error al subir archivos: el portal respondió, pero su respuesta no se pudo leer; revisa si el archivo ya se subió";
        // Status and headers arrive and the body does not, which gives the same text as a body
        // that cannot be parsed. In the next row no status comes at all, and that is reported as a
        // broken connection.
        QTest::newRow("200, answer cut off")
            << Script(FakeAnswer::withMode(FakeAnswer::Mode::CutAfterHeaders, 200, R"({"ok": true)"))
            << "Error al subir archivos: el portal respondió, pero su respuesta no se pudo leer; revisa si el archivo ya se subió";
        QTest::newRow("closed without an answer") << Script(FakeAnswer::withMode(FakeAnswer::Mode::CloseWithoutAnswer))
                                                  << "Error al subir archivos: la conexion se interrumpio";
    }
    void failedUploadsReloadNothing()
    {
        QFETCH(Script, answer);
        QFETCH(QString, message);
        Session s;
        if (answer)
            s.portal.on("POST", "/vendrales/upload-flyers-zip", *answer);
        QVERIFY(s.start());
        QVERIFY(s.open("/carga-fly", "cargaFlyScreen"));
        // The baseline for the check at the end: the two opening loads must be counted before the
        // upload starts.
        QTRY_COMPARE(s.count("GET", "/vendrales/get_flyers"), 2);
        if (answer)
            s.chooseZip();
        s.app.click("subirFlyersButton");
        QTRY_COMPARE(s.app.snackbarText(), message);
        QTRY_VERIFY(s.visible("subirFlyersButton"));
        QVERIFY(!s.visible("subiendoIndicator"));
        // Leaves time for a reload that should not happen to reach the portal before the requests
        // are counted.
        QTest::qWait(100);
        QCOMPARE(s.count("GET", "/vendrales/get_flyers"), 2);
        QCOMPARE(s.rows().size(), 3);
    }

    void cancellingTheConfirmationSendsNothing()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.open("/carga-fly", "cargaFlyScreen"));
        QTRY_COMPARE(s.rows().size(), 3);

        s.click("eliminarButton1");
        QTRY_VERIFY(s.dialogOpen());
        QCOMPARE(s.dialog()->property("title").toString(), QStringLiteral("Confirmar Eliminacion"));
        // The dialog has taken over the name from the pressed row: button 1 belongs to the second
        // flyer.
        QCOMPARE(s.dialog()->property("flyerName").toString(), QStringLiteral("otoño 2.pdf"));
        s.click("cancelarButton");
        QTRY_VERIFY(!s.dialogOpen());

        // A press outside the dialog cancels as well.
        s.click("eliminarButton0");
        QTRY_VERIFY(s.dialogOpen());
        // A point near the lower left corner of the window, outside the dialog.
        QTest::mouseClick(s.app.window(), Qt::LeftButton, {}, QPoint(5, s.app.window()->height() - 5));
        QTRY_VERIFY(!s.dialogOpen());

        QTest::qWait(100);
        // Covers both flyers whose dialog was opened, each under its encoded name.
        QCOMPARE(s.count("DELETE", "/vendrales/delete/verano.pdf") + s.count("DELETE", "/vendrales/delete/oto%C3%B1o%202.pdf"), 0);
        QCOMPARE(s.rows().size(), 3);
    }

    void confirmedDeletionClosesAtOnceAndTheRowGoes()
    {
        Session s;
        FakeAnswer slow = FakeAnswer::json(R"({"ok":true})");
        // Keeps the deletion unanswered for half a second, so the dialog can be seen to close
        // before the outcome is known.
        slow.delayMs = 500;
        s.portal.on("DELETE", "/vendrales/delete/", slow);
        QVERIFY(s.start());
        QVERIFY(s.open("/carga-fly", "cargaFlyScreen"));
        QTRY_COMPARE(s.count("GET", "/vendrales/get_flyers"), 2);
        QTRY_COMPARE(s.rows().size(), 3);

        // The row disappears through a new list from the portal, so the next load has to answer
        // without the deleted flyer.
        s.portal.on("GET", "/vendrales/get_flyers",
                    FakeAnswer::json(R"([{"nombre":"verano.pdf","preview":"v.png"},{"nombre":"invierno.pdf","preview":"i.png"}])"));
        s.click("eliminarButton1");
        QTRY_VERIFY(s.dialogOpen());
        s.click("confirmarEliminarButton");
        QTRY_VERIFY(!s.dialogOpen());
        QCOMPARE(s.count("GET", "/vendrales/get_flyers"), 2); // the deletion is still unanswered
        // The name travels encoded in the path: the space as %20 and the accented letter as its
        // two UTF-8 bytes.
        QTRY_COMPARE(s.count("DELETE", "/vendrales/delete/oto%C3%B1o%202.pdf"), 1);
        QTRY_COMPARE(s.rows(), (QStringList{"verano.pdf", "invierno.pdf"}));
        QCOMPARE(s.app.snackbarText(), QStringLiteral("Flyer Eliminado"));
    }

    void deletionOutcomes_data()
    {
        QTest::addColumn<FakeAnswer>("deletion");
        QTest::addColumn<FakeAnswer>("reload");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("message");
        const QStringList all{"verano.pdf", "otoño 2.pdf", "invierno.pdf"};
        const FakeAnswer listAgain = FakeAnswer::json(kThree);
        // For a 400 the portal's own "detail" is shown, and a fixed text takes over when there is
        // none.
        QTest::newRow("400 with detail") << FakeAnswer::json(R"({"detail":"El flyer esta en uso"})", 400) << listAgain
                                         << all << "El flyer esta en uso";
        QTest::newRow("400 without detail") << FakeAnswer::json("{}", 400) << listAgain << all
                                            << "Bad Request contacta al administrador";
        // The "detail" of a 500 is not shown; a general text replaces it.
        QTest::newRow("500") << FakeAnswer::json(R"({"detail":"x"})", 500) << listAgain << all
                             << "Error no controlado contacta al administrador";
        // After a successful deletion a failed reload leaves the table empty, and the message
        // still speaks of the deletion, which did succeed.
        QTest::newRow("reload fails") << FakeAnswer::json("{}") << FakeAnswer::json("{}", 500) << QStringList()
                                      << "Flyer Eliminado";
        // An empty list after a deletion empties the table, so the last flyer does not linger.
        QTest::newRow("last flyer deleted") << FakeAnswer::json("{}") << FakeAnswer::json("[]") << QStringList()
                                            << "Flyer Eliminado";
    }
    void deletionOutcomes()
    {
        QFETCH(FakeAnswer, deletion);
        QFETCH(FakeAnswer, reload);
        QFETCH(QStringList, rows);
        QFETCH(QString, message);
        Session s;
        // Registered without a name, so it answers the deletion of any flyer.
        s.portal.on("DELETE", "/vendrales/delete/", deletion);
        QVERIFY(s.start());
        QVERIFY(s.open("/carga-fly", "cargaFlyScreen"));
        QTRY_COMPARE(s.count("GET", "/vendrales/get_flyers"), 2);
        QTRY_COMPARE(s.rows().size(), 3);

        // Set only after both opening loads, so that it applies to the reload alone.
        s.portal.on("GET", "/vendrales/get_flyers", reload);
        s.click("eliminarButton0");
        QTRY_VERIFY(s.dialogOpen());
        s.click("confirmarEliminarButton");
        QTRY_COMPARE(s.app.snackbarText(), message);
        // Polled because the message and the reloaded rows need not arrive together.
        QTRY_COMPARE(s.rows(), rows);
        QCOMPARE(s.count("DELETE", "/vendrales/delete/verano.pdf"), 1);
    }

    // A long table stays where the person was: the rows change in place instead of the table
    // being built again from the top.
    void theTableKeepsItsPlace_data()
    {
        QTest::addColumn<bool>("deletion"); // else an upload, which reloads the list
        QTest::newRow("a deletion") << true;
        QTest::newRow("an upload") << false;
    }
    void theTableKeepsItsPlace()
    {
        QFETCH(bool, deletion);
        Session s;
        // Replaces the default list before the window starts, so both opening loads bring sixty
        // flyers.
        s.portal.on("GET", "/vendrales/get_flyers", FakeAnswer::json(sixtyFlyers()));
        QVERIFY(s.start());
        QVERIFY(s.open("/carga-fly", "cargaFlyScreen"));
        QTRY_COMPARE(s.count("GET", "/vendrales/get_flyers"), 2);
        QTRY_COMPARE(s.app.registry().read(cargaFlyProvider)->state().archivos.size(), 60);
        QQuickItem *table = s.find("flyersTable");
        QVERIFY(table);
        // The probe height of 61 falls into the first row of the unscrolled table. A row is 52
        // high, so each further 52 reaches one row down.
        QTRY_COMPARE(flyerAt(table, 56 + 5), QStringLiteral("flyer 00.pdf"));

        // Moves on from the present offset, which need not be zero, by 25 rows: 25 * 52 = 1300.
        // The probe height then meets flyer 25.
        table->setProperty("contentY", table->property("contentY").toReal() + 25 * 52);
        QTRY_COMPARE(flyerAt(table, 56 + 5), QStringLiteral("flyer 25.pdf"));
        // The offset that has to be the same after the reload; a table built again from the top
        // would lose it.
        const qreal place = table->property("contentY").toReal();
        const int gets = s.count("GET", "/vendrales/get_flyers");

        if (deletion) {
            s.portal.on("GET", "/vendrales/get_flyers", FakeAnswer::json(sixtyFlyers(30)));
            s.portal.on("DELETE", "/vendrales/delete/", FakeAnswer::json("{}"));
            // Five rows below flyer 25 is flyer 30, which is thus in view and its button can be
            // pressed.
            QTRY_COMPARE(flyerAt(table, 56 + 5 + 5 * 52), QStringLiteral("flyer 30.pdf"));
            s.click("eliminarButton30");
            QTRY_VERIFY(s.dialogOpen());
            QCOMPARE(s.dialog()->property("flyerName").toString(), QStringLiteral("flyer 30.pdf"));
            s.click("confirmarEliminarButton");
            QTRY_COMPARE(s.count("DELETE", "/vendrales/delete/flyer%2030.pdf"), 1);
        } else {
            // The upload's new flyer is added at the end, below the visible part, so no row in
            // view has a reason to move.
            s.portal.on("GET", "/vendrales/get_flyers", FakeAnswer::json(sixtyFlyers(-1, 1)));
            s.portal.on("POST", "/vendrales/upload-flyers-zip", FakeAnswer::json("{}"));
            s.chooseZip();
            s.click("subirFlyersButton");
            QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Archivos Cargados"));
        }
        // Exactly one more load; the later checks then look at the table after that reload.
        QTRY_COMPARE(s.count("GET", "/vendrales/get_flyers"), gets + 1);
        // 60 less the deleted flyer, or 60 plus the uploaded one.
        QTRY_COMPARE(s.app.registry().read(cargaFlyProvider)->state().archivos.size(), deletion ? 59 : 61);
        // The deleted row's delegate goes on a later turn of the event loop.
        if (deletion)
            QTRY_VERIFY(!flyerShown(table, QStringLiteral("flyer 30.pdf")));

        QTRY_COMPARE(table->property("contentY").toReal(), place);
        QCOMPARE(flyerAt(table, 56 + 5), QStringLiteral("flyer 25.pdf"));
        // After the deletion flyer 31 moves up into the place of 30; after the upload flyer 30 is
        // still there.
        const QString fifth = deletion ? QStringLiteral("flyer 31.pdf") : QStringLiteral("flyer 30.pdf");
        QCOMPARE(flyerAt(table, 56 + 5 + 5 * 52), fifth);
        // The row's button is named for the flyer now in it.
        QCOMPARE(accessibleName(s.find("eliminarButton30")), "Eliminar " + fifth);
    }

    // Each deletion says how it ended, once: a failure after a success too, and a list reload
    // brings back no earlier message.
    void everyDeletionIsToldOnceAndReloadsSayNothing()
    {
        Session s;
        s.portal.on("DELETE", "/vendrales/delete/verano.pdf", FakeAnswer::json("{}"));
        // A shortened path is enough to match, and it stops before the first encoded character of
        // the name.
        s.portal.on("DELETE", "/vendrales/delete/oto", FakeAnswer::json(R"({"detail":"El flyer esta en uso"})", 400));
        s.portal.on("DELETE", "/vendrales/delete/invierno.pdf", FakeAnswer::json(R"({"detail":""})", 400));
        QVERIFY(s.start());
        QVERIFY(s.open("/carga-fly", "cargaFlyScreen"));
        QTRY_COMPARE(s.count("GET", "/vendrales/get_flyers"), 2);
        QTRY_COMPARE(s.rows().size(), 3);
        // Each step below expects exactly one message more than this count.
        const int before = s.app.snackbarCount();

        // Waits until the dialog has closed, because the next press would otherwise hit the window
        // while it is still covered. A failed check inside leaves only the lambda, and the counts
        // after it then show the failure.
        const auto remove = [&](const char *button) {
            s.click(QString::fromLatin1(button));
            QTRY_VERIFY(s.dialogOpen());
            s.click("confirmarEliminarButton");
            QTRY_VERIFY(!s.dialogOpen());
        };
        // The portal goes on listing all three flyers, so after the reload buttons 1 and 2 still
        // belong to the same flyers.
        remove("eliminarButton0");
        QTRY_COMPARE(s.app.snackbarCount(), before + 1);
        QCOMPARE(s.app.snackbarText(), QStringLiteral("Flyer Eliminado"));

        remove("eliminarButton1");
        QTRY_COMPARE(s.app.snackbarCount(), before + 2);
        QCOMPARE(s.app.snackbarText(), QStringLiteral("El flyer esta en uso"));
        // The same failure again is said again.
        remove("eliminarButton1");
        // The text does not change between the two refusals, so the count is what shows that the
        // second one was announced.
        QTRY_COMPARE(s.app.snackbarCount(), before + 3);
        QCOMPARE(s.app.snackbarText(), QStringLiteral("El flyer esta en uso"));
        // A refusal with an empty "detail" still says something.
        remove("eliminarButton2");
        QTRY_COMPARE(s.app.snackbarCount(), before + 4);
        QCOMPARE(s.app.snackbarText(), QStringLiteral("Error no controlado contacta al administrador"));

        const int gets = s.count("GET", "/vendrales/get_flyers");
        // Loads the list directly, with no deletion before it, while the last error text has
        // already been shown.
        s.app.registry().read(cargaFlyProvider)->loadFlyers();
        QTRY_COMPARE(s.count("GET", "/vendrales/get_flyers"), gets + 1);
        // Time for the answer to be processed and for a repeated message to show up, before the
        // count is found unchanged.
        QTest::qWait(200);
        QCOMPARE(s.app.snackbarCount(), before + 4);
    }
};

// Unlike the notifier tests, these need a full GUI application, since they open a window and send
// it mouse clicks.
QTEST_MAIN(CargaScreensTest)
#include "carga_screens_test.moc"
