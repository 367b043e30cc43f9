// The viewer page as a person meets it: "Ver" on a row, the document, the keyboard, "Guardar",
// and back to the list as it was.

#include "documents.h"
#include "files.h"
#include "signed_in_window.h"
#include "features/shared/infrastructure/portal/transfers.h"
#include "features/viewer/infrastructure/pdf_workers.h"

#include <QAccessible>
#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QAbstractItemModel>
#include <QClipboard>
#include <QKeySequence>
#include <QMap>
#include <QGuiApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <csignal>

namespace {

const QByteArray kSheets = R"([{"nombre":"PX-1.pdf","preview":"p1.png"},{"nombre":"PX-2.pdf","preview":"p2.png"},
  {"nombre":"PX-3.png","preview":"p3.png"},{"nombre":"PX-4.pdf","preview":"p4.png"},
  {"nombre":"PX-5.pdf","preview":"p5.png"}])";
const QByteArray kInvoices = R"([
  {"cve_factu":"A","no_fac":"1","falta_fac":"2024-03-05","total_fac":1500.5,"status_fac":"Pagada"},
  {"cve_factu":"B","no_fac":"4","falta_fac":"09/01/2022","total_fac":10.0,"status_fac":"Pagada"}])";
const QByteArray kXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Comprobante Folio=\"A1\" Nombre=\"Ñandú\"/>";
// Written on Windows, with a letter outside the first plane of Unicode.
const QByteArray kCrlfXml = "<?xml version=\"1.0\"?>\r\n<Comprobante Nombre=\"Ñandú 🦤\">\r\n</Comprobante>\r\n";

// An invoice on one line, as they often come: every item numbered, so a piece of text out of
// place shows.
QByteArray oneLineXml(int items)
{
    QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?><cfdi:Comprobante Folio="A1" Total="1500.50">)";
    for (int n = 1; n <= items; ++n)
        xml += QStringLiteral(R"(<cfdi:Concepto NoIdentificacion="PX-%1" Descripcion="Pieza número %1" Importe="%2.50"/>)")
                   .arg(n)
                   .arg(n * 7)
                   .toUtf8();
    return xml + "</cfdi:Comprobante>";
}

// A catalogue long enough that a search is still running while the person types on.
QByteArray longPdf()
{
    // Built on the first call and kept: every Session sets a route with this document, and the 24
    // pages need not be laid out again each time.
    static const QByteArray bytes = [] {
        QStringList pages;
        // The search counts used below rest on this text. "Garantia" is found once on each of the
        // 24 pages, while "pagina 7" and "pagina 19" are each found on a single one; "pagina 1"
        // would also match 10 to 19.
        for (int n = 1; n <= 24; ++n)
            pages << QStringLiteral("Garantia pagina %1").arg(n);
        return documents::pdf(pages);
    }();
    return bytes;
}

// Two pages with a line at the top and one in the bottom right-hand corner.
QByteArray cornersPdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A5)); // 420 by 595 points
    // At 72 dots per inch one unit of the painter is one point, so the font size and the positions
    // below can be read against the page size in points.
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPixelSize(24);
    painter.setFont(font);
    for (int page = 1; page <= 2; ++page) {
        // The painter starts on a first page of its own, so a new one is asked for only from the
        // second on.
        if (page > 1)
            writer.newPage();
        painter.drawText(QPointF(40, 80), QStringLiteral("Arriba"));
        // Close to the far corner of the page, so with the view zoomed in it can only be reached
        // by scrolling both across and down.
        painter.drawText(QPointF(300, 570), QStringLiteral("Abajo %1").arg(page));
    }
    // The closing part of the PDF is written here, so the buffer holds a document that can be
    // opened only after this call.
    painter.end();
    return bytes;
}

struct Session : signed_in::Session {
    Session()
    {
        portal.on("GET", "/vendrales/get_fichas/", FakeAnswer::json(kSheets));
        portal.on("GET", "/vendrales/get_preview/", FakeAnswer::bytes(documents::png(30, 30), "image/png"));
        portal.on("GET", "/vendrales/get_ficha/PX-1.pdf",
                  FakeAnswer::bytes(documents::pdf({"Primera hoja", "Segunda hoja", "Tercera hoja"})));
        portal.on("GET", "/vendrales/get_ficha/PX-2.pdf", FakeAnswer::bytes("%PDF-1.4 cortado"));
        portal.on("GET", "/vendrales/get_ficha/PX-4.pdf", FakeAnswer::bytes(longPdf()));
        portal.on("GET", "/vendrales/get_ficha/PX-5.pdf", FakeAnswer::bytes(cornersPdf()));
        portal.on("GET", "/vendrales/get_ficha/PX-3.png", FakeAnswer::bytes(documents::png(640, 480), "image/png"));
        portal.on("GET", "/vendrales/get_facturas/", FakeAnswer::json(kInvoices));
        portal.on("GET", "/vendrales/get_factura_xml/", FakeAnswer::bytes(kXml, "application/xml"));
        portal.on("GET", "/vendrales/get_factura_pdf/", FakeAnswer::bytes(documents::pdf({"Factura A1"})));
    }
    bool sheetsListed()
    {
        if (!open("/download-fichas", "downloadFichasScreen"))
            return false;
        search("PX");
        return QTest::qWaitFor([this] { return shown("view:PX-3.png"); });
    }
    bool viewing()
    {
        return QTest::qWaitFor([this] { return page() == QLatin1String("viewerScreen") && !find("viewerLoading"); });
    }
    QString nameOf(const QString &objectName) const
    {
        QQuickItem *item = find(objectName);
        QAccessibleInterface *a = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        return a ? a->text(QAccessible::Name) : QStringLiteral("<none>");
    }
    QString currentTitle() const { return app.currentPage()->property("title").toString(); }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(app.window(), k, m); }
    void type(const QString &text)
    {
        for (QChar c : text)
            QTest::keyClick(app.window(), c.toLatin1());
    }
    bool viewingPdf(const QString &name, int pages)
    {
        if (!sheetsListed())
            return false;
        click("view:" + name);
        return viewing() && QTest::qWaitFor([&] { return text("pageLabel") == QStringLiteral("Página 1 de %1").arg(pages); });
    }
    QString pageLabel(int page, int pages) const { return QStringLiteral("Página %1 de %2").arg(page).arg(pages); }
    // How many of the search's places are drawn over a page (a place is drawn as a rectangle
    // per letter), and how many of them are the current one.
    std::pair<int, int> highlightsOn(int page) const
    {
        const QList<QQuickItem *> drawn = within(find(QStringLiteral("page:%1").arg(page)), QStringLiteral("highlights"));
        if (drawn.isEmpty())
            return {0, 0};
        return {drawn.first()->property("places").toInt(), drawn.first()->property("currentPlaces").toInt()};
    }
    // Every rectangle of the current place lies inside the document's view.
    bool currentPlaceInView() const
    {
        QQuickItem *view = find("pdfView");
        int places = 0;
        for (QQuickItem *page : within(view, QStringLiteral("highlights"))) {
            if (page->property("currentPlaces").toInt() == 0)
                continue;
            ++places;
            const QRectF shown = page->mapRectToItem(view, page->property("currentBounds").toRectF());
            if (!QRectF(0, 0, view->width(), view->height()).contains(shown))
                return false;
        }
        return places == 1;
    }
    // The invoice's XML open in the viewer, answered with these bytes.
    bool viewingXml(const QByteArray &xml)
    {
        portal.on("GET", "/vendrales/get_factura_xml/", FakeAnswer::bytes(xml, "application/xml"));
        if (!open("/facturas", "facturasScreen") || !QTest::qWaitFor([this] { return shown("viewXml:0"); }))
            return false;
        click("viewXml:0");
        return viewing() && QTest::qWaitFor([this] { return find("textRow:0") != nullptr; });
    }
    // The text view's rows as its list has them, made or not.
    QAbstractItemModel *textRows() const
    {
        QQuickItem *view = find("documentText");
        return view ? view->property("model").value<QAbstractItemModel *>() : nullptr;
    }
    QStringList pieces() const
    {
        QAbstractItemModel *rows = textRows();
        QStringList out;
        const int role = rows ? rows->roleNames().key("piece") : -1;
        for (int row = 0; rows && row < rows->rowCount(); ++row)
            out << rows->index(row, 0).data(role).toString();
        return out;
    }
    // The rows the view has made, as it shows them, in order.
    QStringList rowsMade() const
    {
        QMap<int, QString> rows;
        for (QQuickItem *row : within(find("documentText"), QStringLiteral("textRow:")))
            if (row->isVisible())
                rows.insert(row->objectName().section(':', 1).toInt(), row->property("text").toString());
        return rows.values();
    }
    // What Ctrl+C puts on the clipboard.
    QString copied()
    {
        QGuiApplication::clipboard()->clear();
        key(Qt::Key_C, Qt::ControlModifier);
        return QGuiApplication::clipboard()->text();
    }
    // Keys as they are written: "Shift+Right", "Ctrl+End".
    void keys(const QStringList &strokes)
    {
        for (const QString &stroke : strokes) {
            const QKeyCombination k = QKeySequence(stroke)[0];
            key(k.key(), k.keyboardModifiers());
        }
    }
    // A point of a text row, from its text's place.
    QPoint placeOf(const QString &row, int place) const
    {
        QQuickItem *item = find(row);
        QRectF rect;
        QMetaObject::invokeMethod(item, "positionToRectangle", Q_RETURN_ARG(QRectF, rect), Q_ARG(int, place));
        return item->mapToScene(rect.center() + QPointF(1, 0)).toPoint();
    }
    bool drawing() const
    {
        for (QQuickItem *page : within(find("pdfView"), QStringLiteral("page:")))
            if (!page->property("drawn").toBool())
                return true;
        return false;
    }
    // The items drawn inside one whose names start so (a view's rows and a repeater's items are
    // the children of their items only as drawn).
    static QList<QQuickItem *> within(QQuickItem *item, const QString &prefix)
    {
        QList<QQuickItem *> out;
        for (QQuickItem *child : item ? item->childItems() : QList<QQuickItem *>()) {
            if (child->objectName().startsWith(prefix))
                out << child;
            out << within(child, prefix);
        }
        return out;
    }
};

QStringList cached()
{
    return test_files::downloadsIn(downloadCacheDir());
}

} // namespace

class ViewerScreenTest : public QObject {
    Q_OBJECT
private slots:
    // Set before every test and not once for all, because Qt Test forgets the patterns when a test
    // function ends.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("Binding loop"))); }

    // From whatever page and zoom, the search finds every place, shows the first one, steps
    // through them and goes when cleared; the page the person was on is drawn meanwhile.
    void theSearchWorksFromAnyPageAndZoom_data()
    {
        // The rows combine a starting page and zoom with a text, the number of places it has and
        // the page, counted from 1, of the first one.
        QTest::addColumn<int>("pageDowns");
        QTest::addColumn<int>("zoomSteps"); // Ctrl++ when above 0, Ctrl+- when below
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("results");
        QTest::addColumn<int>("firstPage");
        // "hoja" is on all three pages, so it gives three places. The first is on page 1 in every
        // such row, also from page 3: the count starts at the top of the document, not where the
        // person is.
        QTest::newRow("first page") << 0 << 0 << "hoja" << 3 << 1;
        QTest::newRow("second page") << 1 << 0 << "hoja" << 3 << 1;
        QTest::newRow("third page") << 2 << 0 << "hoja" << 3 << 1;
        QTest::newRow("third page, found only there") << 2 << 0 << "Tercera" << 1 << 3;
        QTest::newRow("third page, found only on the first") << 2 << 0 << "Primera" << 1 << 1;
        QTest::newRow("second page zoomed in") << 1 << 4 << "hoja" << 3 << 1;
        QTest::newRow("third page zoomed in") << 2 << 6 << "Segunda" << 1 << 2;
        QTest::newRow("second page zoomed out") << 1 << -4 << "hoja" << 3 << 1;
        // With no places the test returns before it reads the last column, so the 3 there is not
        // used.
        QTest::newRow("nowhere") << 2 << 0 << "Cuarta" << 0 << 3;
    }
    void theSearchWorksFromAnyPageAndZoom()
    {
        QFETCH(int, pageDowns);
        QFETCH(int, zoomSteps);
        QFETCH(QString, typed);
        QFETCH(int, results);
        QFETCH(int, firstPage);
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.viewingPdf("PX-1.pdf", 3));
        for (int i = 0; i < pageDowns; ++i) {
            // One key at a time, each waiting for its page: after the first (i = 0) the label must
            // say page 2, after the second page 3.
            s.key(Qt::Key_PageDown);
            QTRY_COMPARE(s.text("pageLabel"), s.pageLabel(i + 2, 3));
        }
        const QString fitted = s.text("zoomLabel");
        for (int i = 0; i < std::abs(zoomSteps); ++i)
            s.key(zoomSteps > 0 ? Qt::Key_Plus : Qt::Key_Minus, Qt::ControlModifier);
        // Waits until the label has left the fitted zoom, so the search starts with the new zoom
        // in force. The next check then makes sure that zooming did not move to another page.
        if (zoomSteps != 0)
            QTRY_VERIFY(s.text("zoomLabel") != fitted);
        QTRY_COMPARE(s.text("pageLabel"), s.pageLabel(pageDowns + 1, 3));

        s.key(Qt::Key_F, Qt::ControlModifier);
        // Letters typed before the field has the focus would go to the document instead.
        QTRY_VERIFY(s.find("documentSearch")->hasActiveFocus());
        s.type(typed);
        if (results == 0) {
            QTRY_COMPARE(s.text("searchResults"), QStringLiteral("Sin resultados"));
            // A search that finds nothing must not move the person. Page pageDowns + 1 in the
            // label is item number pageDowns, which carries no highlight.
            QCOMPARE(s.text("pageLabel"), s.pageLabel(pageDowns + 1, 3));
            QCOMPARE(s.highlightsOn(pageDowns).first, 0);
            return;
        }
        QTRY_COMPARE(s.text("searchResults"), QStringLiteral("1 de %1").arg(results));
        QTRY_COMPARE(s.text("pageLabel"), s.pageLabel(firstPage, 3));
        // The pair reads: one place on this page, and it is the current one.
        QTRY_COMPARE(s.highlightsOn(firstPage - 1), std::make_pair(1, 1));
        QTRY_VERIFY(s.find(QStringLiteral("page:%1").arg(firstPage - 1))->property("drawn").toBool());

        // Enter goes on to the next place and its page, the last one back to the first.
        for (int step = 2; step <= results + 1; ++step) {
            const int index = (step - 1) % results + 1;
            // The index can serve as the page number because "hoja" is found once on each page.
            // The texts with a single place stay on their own page.
            const int page = results == 3 ? index : firstPage;
            s.key(Qt::Key_Return);
            QTRY_COMPARE(s.text("searchResults"), QStringLiteral("%1 de %2").arg(index).arg(results));
            QTRY_COMPARE(s.text("pageLabel"), s.pageLabel(page, 3));
            QTRY_COMPARE(s.highlightsOn(page - 1), std::make_pair(1, 1));
        }

        // Cleared, the places go from every page and the view stays where it is.
        const QString at = s.text("pageLabel");
        s.key(Qt::Key_A, Qt::ControlModifier);
        s.key(Qt::Key_Backspace);
        QTRY_VERIFY(!s.shown("searchResults"));
        for (int page = 0; page < 3; ++page)
            QTRY_COMPARE(s.highlightsOn(page).first, 0);
        QCOMPARE(s.text("pageLabel"), at);
    }

    // A place at the foot of its page is scrolled to, across and down, at any zoom.
    void theCurrentPlaceIsInView_data()
    {
        QTest::addColumn<int>("zoomSteps");
        QTest::newRow("fitted") << 0;
        QTest::newRow("zoomed in") << 6;
        QTest::newRow("zoomed out") << -3;
    }
    // The text searched for is in the bottom right-hand corner of both pages. The label alone
    // would not show whether the view scrolled far enough, so the rectangles themselves are
    // measured against it.
    void theCurrentPlaceIsInView()
    {
        QFETCH(int, zoomSteps);
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.viewingPdf("PX-5.pdf", 2));
        const QString fitted = s.text("zoomLabel");
        for (int i = 0; i < std::abs(zoomSteps); ++i)
            s.key(zoomSteps > 0 ? Qt::Key_Plus : Qt::Key_Minus, Qt::ControlModifier);
        if (zoomSteps != 0)
            QTRY_VERIFY(s.text("zoomLabel") != fitted);
        s.key(Qt::Key_F, Qt::ControlModifier);
        s.type("Abajo");
        QTRY_COMPARE(s.text("searchResults"), QStringLiteral("1 de 2"));
        QTRY_VERIFY(s.currentPlaceInView());
        // Scrolling to the foot of page 1 may bring the next page into sight; the label must still
        // name the page of the current place.
        QCOMPARE(s.text("pageLabel"), s.pageLabel(1, 2));
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.text("searchResults"), QStringLiteral("2 de 2"));
        QTRY_VERIFY(s.currentPlaceInView());
        QCOMPARE(s.highlightsOn(1), std::make_pair(1, 1));
        // Shift with Enter steps back, and the place left behind has to be scrolled to again.
        s.key(Qt::Key_Return, Qt::ShiftModifier);
        QTRY_COMPARE(s.text("searchResults"), QStringLiteral("1 de 2"));
        QTRY_VERIFY(s.currentPlaceInView());
        QCOMPARE(s.highlightsOn(0), std::make_pair(1, 1));
    }

    // Typing, erasing and typing again before the pages are drawn or the search has gone
    // through the document: only the last text's places are counted and shown.
    void theSearchChangedQuicklyWhilePagesDraw()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.viewingPdf("PX-4.pdf", 24));
        for (int i = 0; i < 10; ++i)
            s.key(Qt::Key_PageDown);
        QTRY_COMPARE(s.text("pageLabel"), s.pageLabel(11, 24));
        s.key(Qt::Key_Plus, Qt::ControlModifier);
        s.key(Qt::Key_Plus, Qt::ControlModifier);
        s.key(Qt::Key_F, Qt::ControlModifier);
        // Nothing has been drawn at the new zoom yet: the window has not run since.
        QVERIFY(s.drawing());
        s.type("Gar");
        s.key(Qt::Key_Backspace);
        s.type("rantia");
        QVERIFY(s.drawing());
        QTRY_COMPARE(s.text("searchResults"), QStringLiteral("1 de 24"));
        s.key(Qt::Key_A, Qt::ControlModifier);
        s.key(Qt::Key_Backspace);
        s.type("pagina 7");
        s.key(Qt::Key_A, Qt::ControlModifier);
        s.key(Qt::Key_Backspace);
        s.type("pagina 19");
        QTRY_COMPARE(s.text("searchResults"), QStringLiteral("1 de 1"));
        QTRY_COMPARE(s.text("pageLabel"), s.pageLabel(19, 24));
        QTRY_COMPARE(s.highlightsOn(18), std::make_pair(1, 1));
        QTRY_VERIFY(!s.drawing());
        // Nothing of the earlier texts is left on the pages still in view.
        for (int page = 0; page < 24; ++page)
            if (page != 18)
                QCOMPARE(s.highlightsOn(page).first, 0);

        // Closed in the middle of a search (the workers held still, so that it surely is): back
        // to the list at once, and the document goes from the cache.
        const QList<qint64> workers = pdf_workers::processIds();
        QVERIFY(!workers.isEmpty());
        for (qint64 id : workers)
            ::kill(pid_t(id), SIGSTOP);
        s.key(Qt::Key_A, Qt::ControlModifier);
        s.type("Garantia");
        QCOMPARE(s.text("searchResults"), QStringLiteral("Buscando…"));
        s.key(Qt::Key_Escape);
        QTRY_COMPARE(s.page(), QStringLiteral("downloadFichasScreen"));
        for (qint64 id : workers)
            ::kill(pid_t(id), SIGCONT);
        QTRY_COMPARE(cached(), QStringList());
    }

    void aSheetIsReadWithTheKeyboardAndEscapeGoesBack()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.sheetsListed());
        QCOMPARE(s.nameOf("view:PX-1.pdf"), QStringLiteral("Ver PX-1.pdf"));
        QCOMPARE(s.nameOf("download:PX-1.pdf"), QStringLiteral("Descargar PX-1.pdf"));
        // Noted before the document is opened and compared after the return, so a list that is
        // fetched again would be noticed.
        const int listRequests = int(s.requestsTo("/vendrales/get_fichas/").size());

        s.click("view:PX-1.pdf");
        QVERIFY(s.viewing());
        QCOMPARE(s.app.router().stack().last(), QStringLiteral("/viewer"));
        QTRY_COMPARE(s.text("pageLabel"), QStringLiteral("Página 1 de 3"));
        QCOMPARE(s.nameOf("saveButton"), QStringLiteral("Guardar PX-1.pdf"));
        // Opening a document to look at it costs one request, which carries the token of the
        // session.
        QCOMPARE(s.requestsTo("/vendrales/get_ficha/").size(), 1);
        QCOMPARE(s.requestsTo("/vendrales/get_ficha/").last().header("authorization"), QByteArray("Bearer tok-9"));

        s.key(Qt::Key_PageDown);
        QTRY_COMPARE(s.text("pageLabel"), QStringLiteral("Página 2 de 3"));
        s.key(Qt::Key_End);
        QTRY_COMPARE(s.text("pageLabel"), QStringLiteral("Página 3 de 3"));
        // At either end of the document the button that leads beyond it is switched off.
        QVERIFY(!s.find("nextPage")->isEnabled());
        s.key(Qt::Key_PageUp);
        QTRY_COMPARE(s.text("pageLabel"), QStringLiteral("Página 2 de 3"));
        s.key(Qt::Key_Home);
        QTRY_COMPARE(s.text("pageLabel"), QStringLiteral("Página 1 de 3"));
        QVERIFY(!s.find("previousPage")->isEnabled());

        // Zoom in and out from the fitted width, and back to it.
        const QString fitted = s.text("zoomLabel");
        s.key(Qt::Key_Plus, Qt::ControlModifier);
        QTRY_VERIFY(s.text("zoomLabel") != fitted);
        // Zooming by hand leaves the fitted width. Ctrl+0 must bring back both the mark and
        // exactly the label noted at the start.
        QVERIFY(!s.find("fitWidth")->property("checked").toBool());
        s.key(Qt::Key_0, Qt::ControlModifier);
        QTRY_COMPARE(s.text("zoomLabel"), fitted);
        QVERIFY(s.find("fitWidth")->property("checked").toBool());
        s.key(Qt::Key_Minus, Qt::ControlModifier);
        // The number is the part of the label before its first space, so "80 %" would give 80;
        // compared as text, "100" would come before "80".
        QTRY_VERIFY(s.text("zoomLabel").section(' ', 0, 0).toInt() < fitted.section(' ', 0, 0).toInt());

        // Ctrl+F goes to the search; Enter finds the text on its page.
        s.key(Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(s.find("documentSearch")->hasActiveFocus());
        for (QChar c : QStringLiteral("Tercera")) QTest::keyClick(s.app.window(), c.toLatin1());
        s.key(Qt::Key_Return);
        QTRY_COMPARE(s.text("searchResults"), QStringLiteral("1 de 1"));
        QTRY_COMPARE(s.text("pageLabel"), QStringLiteral("Página 3 de 3"));
        // Added to what is already in the field, making "Tercerazz", which is on no page.
        for (char c : {'z', 'z'}) QTest::keyClick(s.app.window(), c);
        QTRY_COMPARE(s.text("searchResults"), QStringLiteral("Sin resultados"));

        // Dragging over the first page's line selects it; Ctrl+C copies the text.
        s.find("pdfView")->forceActiveFocus();
        s.key(Qt::Key_Home);
        QTRY_COMPARE(s.text("pageLabel"), QStringLiteral("Página 1 de 3"));
        QQuickItem *first = s.find("page:0");
        QVERIFY(first);
        // The drag is aimed at the drawn text, so it waits for the page to be ready.
        QTRY_VERIFY(first->property("drawn").toBool());
        const double zoom = first->property("zoom").toDouble();
        // The sheet is centred in an item that can be wider than it, and half of what is left over
        // lies before it. With an item 800 wide, a sheet of 595 points and zoom 1, it starts at
        // 102.5.
        const double left = (first->width() - first->property("points").toSizeF().width() * zoom) / 2;
        // From the first letter to the last of "Primera hoja" (the writer's margin puts it at
        // about 52 to 200 points across and 72 to 90 down).
        const QPoint from = first->mapToScene(QPointF(left + 54 * zoom, 82 * zoom)).toPoint();
        const QPoint to = first->mapToScene(QPointF(left + 198 * zoom, 82 * zoom)).toPoint();
        QTest::mousePress(s.app.window(), Qt::LeftButton, {}, from);
        // Moves in ten small steps, as a hand would, so the view sees a drag and not a jump; the
        // tenth lands exactly on the end point.
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(s.app.window(), from + (to - from) * step / 10);
        QTest::mouseRelease(s.app.window(), Qt::LeftButton, {}, to);
        s.key(Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Primera hoja"));

        s.key(Qt::Key_Escape);
        QTRY_COMPARE(s.page(), QStringLiteral("downloadFichasScreen"));
        // The list as it was: the same rows, no new search, and nothing left in the cache.
        QVERIFY(s.shown("name:PX-1.pdf") && s.shown("name:PX-3.png"));
        QCOMPARE(s.text("searchField"), QStringLiteral("PX"));
        // The same number as before the viewer was opened: going back shows the rows already
        // there.
        QCOMPARE(int(s.requestsTo("/vendrales/get_fichas/").size()), listRequests);
        QTRY_COMPARE(cached(), QStringList());
    }

    void guardarSavesWithoutASecondDownload()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.sheetsListed());
        QTemporaryDir folder;
        s.click("view:PX-3.png");
        QVERIFY(s.viewing());
        // 1 is the Image.Ready status of Qt Quick: the picture has been loaded, not merely given a
        // source.
        QTRY_VERIFY(s.shown("pictureImage") && s.find("pictureImage")->property("status").toInt() == 1);
        // The picture is 640 pixels wide in the file, so it was not reduced while loading.
        QCOMPARE(s.find("pictureImage")->implicitWidth(), 640.0);
        // Set before the click, because the save takes the folder from here as soon as its dialog
        // opens.
        s.app.dialogs().folderAnswers = {folder.path()};
        s.click("saveButton");
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Archivo Guardado"));
        QCOMPARE(test_files::readFile(folder.filePath("PX-3.png")), documents::png(640, 480));
        // Still the single request made for viewing: the save copies the file already in the
        // cache.
        QCOMPARE(s.requestsTo("/vendrales/get_ficha/").size(), 1);
        QCOMPARE(s.page(), QStringLiteral("viewerScreen"));

        s.click("backButton");
        QTRY_COMPARE(s.page(), QStringLiteral("downloadFichasScreen"));
        QTRY_COMPARE(cached(), QStringList());
    }

    void aBrokenDocumentSaysSoAndCanBeSaved()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.sheetsListed());
        QTemporaryDir folder;
        s.click("view:PX-2.pdf");
        QVERIFY(s.viewing());
        QTRY_COMPARE(s.text("noticeText"), QStringLiteral("No se pudo abrir el documento"));
        QCOMPARE(s.nameOf("noticeAction"), QStringLiteral("Guardar PX-2.pdf"));
        // The focus is already on the notice's button, so the Space key below saves the file
        // without the mouse.
        QVERIFY(s.find("noticeAction")->hasActiveFocus());
        s.app.dialogs().folderAnswers = {folder.path()};
        s.key(Qt::Key_Space);
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Archivo Guardado"));
        // The bytes are saved exactly as the portal sent them, although the viewer could not open
        // them.
        QCOMPARE(test_files::readFile(folder.filePath("PX-2.pdf")), QByteArray("%PDF-1.4 cortado"));
    }

    void anInvoiceShowsItsPdfAndItsXml()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.open("/facturas", "facturasScreen"));
        QTRY_VERIFY(s.shown("viewXml:0"));
        QCOMPARE(s.nameOf("viewPdf:0"), QStringLiteral("Ver PDF A1"));
        QCOMPARE(s.nameOf("viewXml:0"), QStringLiteral("Ver XML A1"));
        QCOMPARE(s.nameOf("pdf:0"), QStringLiteral("Descargar PDF A1"));

        s.click("viewXml:0");
        QVERIFY(s.viewing());
        QTRY_COMPARE(s.rowsMade(), QString::fromUtf8(kXml).split('\n'));
        QCOMPARE(s.requestsTo("/vendrales/get_factura_xml/").last().rawTarget,
                 QByteArray("/vendrales/get_factura_xml/03/05/A1"));
        QCOMPARE(s.currentTitle(), QStringLiteral("A1.xml"));
        s.key(Qt::Key_Escape);
        QTRY_COMPARE(s.page(), QStringLiteral("facturasScreen"));

        s.click("viewPdf:0");
        QVERIFY(s.viewing());
        QTRY_COMPARE(s.text("pageLabel"), QStringLiteral("Página 1 de 1"));
        QCOMPARE(s.requestsTo("/vendrales/get_factura_pdf/").last().rawTarget,
                 QByteArray("/vendrales/get_factura_pdf/03/05/A1"));
        s.key(Qt::Key_Escape);
        QTRY_COMPARE(s.page(), QStringLiteral("facturasScreen"));

        // A date that cannot be read asks for nothing and says the document cannot be opened.
        const int before = int(s.portal.count());
        s.click("viewPdf:1");
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("No se pudo abrir el documento"));
        QCOMPARE(s.page(), QStringLiteral("facturasScreen"));
        QCOMPARE(int(s.portal.count()), before);
    }

    // The XML is read as it is written; the keys select, and Ctrl+C copies just that, line ends
    // included.
    void theKeysSelectTheText_data()
    {
        QTest::addColumn<QStringList>("strokes");
        QTest::addColumn<QString>("copied");
        const QString all = QString::fromUtf8(kCrlfXml);
        QTest::newRow("letters") << QStringList(5, "Shift+Right") << "<?xml";
        QTest::newRow("a line end is one step") << QStringList{"End", "Shift+Right", "Shift+Right"} << "\r\n<";
        QTest::newRow("a letter of two code units is one step")
            << QStringList{"Down", "End", "Shift+Left", "Shift+Left", "Shift+Left"} << QStringLiteral("🦤\">");
        QTest::newRow("to the line's start") << QStringList{"Down", "End", "Shift+Home"} << all.section("\r\n", 1, 1);
        QTest::newRow("a line down") << QStringList{"Shift+Down"} << all.section("\r\n", 0, 0) + "\r\n";
        QTest::newRow("a line up") << QStringList{"Down", "Down", "Shift+Up"} << all.section("\r\n", 1, 1) + "\r\n";
        QTest::newRow("an arrow lets the selection go at its end")
            << QStringList{"Shift+Right", "Shift+Right", "Shift+Right", "Right", "Shift+Right"} << "m";
        QTest::newRow("from the end to the start") << QStringList{"Ctrl+End", "Ctrl+Shift+Home"} << all;
        QTest::newRow("all") << QStringList{"Ctrl+A"} << all;
    }
    void theKeysSelectTheText()
    {
        QFETCH(QStringList, strokes);
        QFETCH(QString, copied);
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.viewingXml(kCrlfXml));
        QTRY_VERIFY(s.find("documentText")->hasActiveFocus());
        s.keys(strokes);
        QCOMPARE(s.copied(), copied);
    }

    // Opened, the text has the focus and the reader hears the file's name; typing changes
    // nothing; the size changes and comes back; Escape goes back to the invoices.
    void theTextIsReadWithTheKeyboard()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.viewingXml(kCrlfXml));
        const QStringList lines = QString::fromUtf8(kCrlfXml).split("\r\n", Qt::SkipEmptyParts);
        QTRY_COMPARE(s.rowsMade(), lines);
        QTRY_VERIFY(s.find("documentText")->hasActiveFocus());
        QCOMPARE(s.nameOf("documentText"), QStringLiteral("A1.xml"));

        s.type("ab");
        s.key(Qt::Key_Backspace);
        s.key(Qt::Key_Delete);
        s.key(Qt::Key_Return);
        QCOMPARE(s.rowsMade(), lines);
        QCOMPARE(s.page(), QStringLiteral("viewerScreen"));

        const auto size = [&s] { return s.find("textRow:0")->property("font").value<QFont>().pixelSize(); };
        QCOMPARE(size(), 14);
        s.key(Qt::Key_Plus, Qt::ControlModifier);
        QTRY_COMPARE(size(), 16);
        s.key(Qt::Key_Minus, Qt::ControlModifier);
        s.key(Qt::Key_Minus, Qt::ControlModifier);
        QTRY_COMPARE(size(), 12);
        s.key(Qt::Key_0, Qt::ControlModifier);
        QTRY_COMPARE(size(), 14);

        s.key(Qt::Key_Escape);
        QTRY_COMPARE(s.page(), QStringLiteral("facturasScreen"));
        QTRY_COMPARE(cached(), QStringList());
    }

    // An invoice of one long line: all of it is there, in rows cut between two tags, of which the
    // view makes only those in sight; it is selected and copied whole or in part, across rows.
    void aLongOneLineInvoiceIsAllThereAndCopied()
    {
        const QByteArray xml = oneLineXml(6000);
        const QString text = QString::fromUtf8(xml);
        Session s;
        QVERIFY(s.start());
        // Left at once, while its rows are being found.
        QVERIFY(s.viewingXml(xml));
        s.key(Qt::Key_Escape);
        QTRY_COMPARE(s.page(), QStringLiteral("facturasScreen"));

        s.click("viewXml:0");
        QVERIFY(s.viewing());
        QTRY_VERIFY(s.textRows() && !s.textRows()->property("splitting").toBool());
        const QStringList pieces = s.pieces();
        QCOMPARE(pieces.join(QString()), text);
        QVERIFY(pieces.size() > 200);
        for (qsizetype n = 0; n + 1 < pieces.size(); ++n) {
            QVERIFY2(pieces[n].size() <= 2000 && pieces[n].endsWith('>'), qPrintable(pieces[n]));
            QVERIFY2(pieces[n + 1].startsWith('<'), qPrintable(pieces[n + 1]));
        }
        const QStringList made = s.rowsMade();
        QVERIFY(!made.isEmpty() && made.size() < 30);
        QCOMPARE(made, pieces.mid(0, made.size()));

        // Down goes one line down on screen, not to the next row.
        s.key(Qt::Key_Down, Qt::ShiftModifier);
        const QString line = s.copied();
        QVERIFY2(!line.isEmpty() && line.size() < pieces[0].size() && text.startsWith(line), qPrintable(line));

        // Dragging from the first row's start to the second's.
        const QPoint from = s.placeOf("textRow:0", 0);
        const QPoint to = s.placeOf("textRow:1", 0);
        QTest::mousePress(s.app.window(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(s.app.window(), from + (to - from) * step / 10);
        QTest::mouseRelease(s.app.window(), Qt::LeftButton, {}, to);
        QCOMPARE(s.copied(), pieces[0]);
        // On to the third row's fifth letter with Shift.
        QTest::mouseClick(s.app.window(), Qt::LeftButton, Qt::ShiftModifier, s.placeOf("textRow:2", 5));
        QCOMPARE(s.copied(), pieces[0] + pieces[1] + pieces[2].left(5));
        // A double press takes the word.
        const int word = int(pieces[1].indexOf("Descripcion")) + 4;
        QTest::mouseDClick(s.app.window(), Qt::LeftButton, {}, s.placeOf("textRow:1", word));
        QCOMPARE(s.copied(), QStringLiteral("Descripcion"));

        s.key(Qt::Key_End, Qt::ControlModifier);
        QTRY_VERIFY(!s.rowsMade().isEmpty() && s.rowsMade().last() == pieces.last());
        QVERIFY(s.rowsMade().size() < 30);
        s.key(Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(s.copied(), text);

        s.key(Qt::Key_Escape);
        QTRY_COMPARE(s.page(), QStringLiteral("facturasScreen"));
    }
};

QTEST_MAIN(ViewerScreenTest)
#include "viewer_screen_test.moc"
