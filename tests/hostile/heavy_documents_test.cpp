// Heavy and hostile documents through the real window: whatever the document, the window keeps
// drawing while it is fetched, opened, drawn, searched and paged, Escape goes back to the list at
// once, the next document opens, and honest large documents are shown, not refused.

#include "documents.h"
#include "frame_watch.h"
#include "heavy_pdfs.h"
#include "signed_in_window.h"
#include "trap_pdf.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QSignalSpy>

namespace {

// The sanitizer's slower code stretches every frame; the faults looked for are gaps of seconds.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kLongestGapMs = 400;
#else
constexpr qint64 kLongestGapMs = 100;
#endif
// Long enough for a heavy document to open on a busy machine; a refusal comes well before.
constexpr int kOpenMs = 30000;

#define QVERIFY_FRAMES_KEPT_UP(watch, during)                                                          \
    QVERIFY2((watch).longestGapMs() <= kLongestGapMs,                                                 \
             qPrintable(QStringLiteral("%1: no frame for %2 ms (%3 frames)")                           \
                            .arg(QLatin1String(during)).arg((watch).longestGapMs()).arg((watch).frames())))

// A photograph of 6000 by 6000 pixels, quickly packed: 36 million, under the viewer's bound and
// over the 128 MiB that Qt's decoders allow a picture by default.
QByteArray largePicture()
{
    QImage image(6000, 6000, QImage::Format_Grayscale8);
    image.fill(200);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 40));
    for (int at = 0; at < 6000; at += 500)
        painter.drawLine(at, 0, 6000 - at, 6000);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    writer.setQuality(80); // the least packing that still packs: fast
    writer.write(image);
    return bytes;
}

const QString kOrdinary = QStringLiteral("Lista.pdf");

// What the viewer shows of the document.
enum class Shown { Pages, Refused, Picture };
// What the person does with it before Escape.
enum class Work {
    Nothing, // waits for what is shown
    Leave,   // leaves while it is still being opened
    Page,    // pages to the end and back to the start
    Draw,    // leaves while its first page is drawn
    Search,  // searches it letter by letter and selects a line
    Zoom,    // zooms a picture in, scrolls it and fits it again
};

struct Session : signed_in::Session {
    // The sheets list with the document and an ordinary PDF beside it.
    bool listing(const QByteArray &bytes, const QString &name)
    {
        portal.on("GET", "/vendrales/get_fichas/", FakeAnswer::json(QStringLiteral(
            R"([{"nombre":"%1","preview":"p1.png"},{"nombre":"%2","preview":"p2.png"}])").arg(name, kOrdinary).toUtf8()));
        portal.on("GET", "/vendrales/get_preview/", FakeAnswer::bytes(documents::png(30, 30), "image/png"));
        portal.on("GET", "/vendrales/get_ficha/" + name.toUtf8(), FakeAnswer::bytes(bytes));
        portal.on("GET", "/vendrales/get_ficha/" + kOrdinary.toUtf8(),
                  FakeAnswer::bytes(documents::pdf({"Lista de precios", "Condiciones de venta"})));
        if (!open("/download-fichas", "downloadFichasScreen"))
            return false;
        search("X");
        return QTest::qWaitFor([&] { return shown("view:" + name) && shown("view:" + kOrdinary); });
    }
    QString notice() const
    {
        QQuickItem *item = find("noticeText");
        return item && item->isVisible() ? item->property("text").toString() : QString();
    }
    bool drawn(int page) const
    {
        QQuickItem *item = find(QStringLiteral("page:%1").arg(page));
        return item && item->property("drawn").toBool();
    }
    // The viewer's own word, read while its page may still be sliding in.
    bool firstPageDrawn() const
    {
        QQuickItem *viewer = app.currentPage();
        return viewer && viewer->objectName() == QLatin1String("viewerScreen")
               && viewer->property("firstPageDrawn").toBool();
    }
    // What the viewer's document holds that the screen does not show in words.
    QVariant pdfPages(const char *property) const
    {
        for (QObject *o : app.currentPage()->findChildren<QObject *>())
            if (qstrcmp(o->metaObject()->className(), "PdfPages") == 0)
                return o->property(property);
        return {};
    }
    QString pageLabel(int page, int pages) const { return QStringLiteral("Página %1 de %2").arg(page).arg(pages); }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(app.window(), k, m); }
    // A drag over the first page, as a person selects text: between two points of the page,
    // in points from its top left-hand corner.
    void dragOverFirstPage(QPointF fromPoints, QPointF toPoints)
    {
        QQuickItem *first = find("page:0");
        QVERIFY(first);
        const double zoom = first->property("zoom").toDouble();
        const QPointF sheet((first->width() - first->property("points").toSizeF().width() * zoom) / 2, 0);
        const QPoint from = first->mapToScene(sheet + fromPoints * zoom).toPoint();
        const QPoint to = first->mapToScene(sheet + toPoints * zoom).toPoint();
        QTest::mousePress(app.window(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(app.window(), from + (to - from) * step / 10);
        QTest::mouseRelease(app.window(), Qt::LeftButton, {}, to);
    }
};

} // namespace

Q_DECLARE_METATYPE(Shown)
Q_DECLARE_METATYPE(Work)

class HeavyDocumentsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A drawing that hangs is given up in seconds, not the quarter of a minute a person gets.
        qputenv("TEZO_PDF_DEADLINE_MS", "4000");
    }

    // The watch itself: frames come while nothing happens, and a stuck window shows, whether it
    // goes on drawing afterwards or the watch ends while it is stuck.
    void theWatchSeesAStuckWindow()
    {
        Session s;
        QVERIFY(s.start());
        {
            FrameWatch watch(s.app.window());
            QTRY_VERIFY(watch.frames() >= 20);
            QVERIFY_FRAMES_KEPT_UP(watch, "an idle window");
            QTest::qSleep(300); // the window thread stuck on purpose
            const int before = watch.frames();
            QTRY_VERIFY(watch.frames() >= before + 5);
            QVERIFY2(watch.longestGapMs() >= 300, qPrintable(QString::number(watch.longestGapMs())));
        }
        FrameWatch watch(s.app.window());
        QTRY_VERIFY(watch.frames() >= 5);
        QTest::qSleep(300);
        watch.stop();
        QVERIFY2(watch.longestGapMs() >= 300, qPrintable(QString::number(watch.longestGapMs())));
        // Frames after the end are not counted.
        const int frames = watch.frames();
        QSignalSpy swapped(s.app.window(), &QQuickWindow::frameSwapped);
        s.app.window()->update();
        QVERIFY(swapped.wait());
        QCOMPARE(watch.frames(), frames);
    }

    void theWindowNeverWaitsForADocument_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Shown>("shown");
        QTest::addColumn<int>("pages");
        QTest::addColumn<Work>("work");

        QTest::newRow("a catalogue of 60 large photographs")
            << heavy_pdfs::pictureCatalogue(60) << "Catalogo.pdf" << Shown::Pages << 60 << Work::Page;
        QTest::newRow("a page painted by a long function")
            << heavy_pdfs::longShading() << "Sombreado.pdf" << Shown::Pages << 1 << Work::Draw;
        QTest::newRow("pages of tiny letters, searched for them")
            << heavy_pdfs::manyGlyphs() << "Letras.pdf" << Shown::Pages << 4 << Work::Search;
        QTest::newRow("a manual of 1,500 pages")
            << heavy_pdfs::manual(1500) << "Manual.pdf" << Shown::Pages << 1500 << Work::Page;
        QTest::newRow("a page tree that names itself")
            << selfNamingPageTree() << "Arbol.pdf" << Shown::Refused << 0 << Work::Nothing;
        QTest::newRow("a page tree that names itself, left while it opens")
            << selfNamingPageTree() << "Arbol.pdf" << Shown::Refused << 0 << Work::Leave;
        QTest::newRow("a trap in the library")
            << QByteArray(reinterpret_cast<const char *>(kTrapPdf), int(kTrapPdf_len)) << "Trampa.pdf"
            << Shown::Refused << 0 << Work::Nothing;
        QTest::newRow("a photograph of 6000 by 6000 pixels")
            << largePicture() << "Foto.png" << Shown::Picture << 0 << Work::Zoom;
    }
    void theWindowNeverWaitsForADocument()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(Shown, shown);
        QFETCH(int, pages);
        QFETCH(Work, work);
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.listing(bytes, name));
        FrameWatch watch(s.app.window());
        s.click("view:" + name);

        if (work == Work::Leave) {
            QTRY_COMPARE(s.page(), QStringLiteral("viewerScreen"));
            QTRY_COMPARE(s.requestsTo("/vendrales/get_ficha/").size(), 1);
            const int frames = watch.frames();
            QTRY_VERIFY(watch.frames() >= frames + 10);
        } else if (shown == Shown::Refused) {
            QVERIFY(QTest::qWaitFor([&] { return !s.notice().isEmpty() || s.shown("pdfView"); }, kOpenMs));
            QCOMPARE(s.notice(), QStringLiteral("No se pudo abrir el documento"));
        } else if (shown == Shown::Picture) {
            QVERIFY(QTest::qWaitFor([&] { return !s.notice().isEmpty() || s.firstPageDrawn(); }, kOpenMs));
            QCOMPARE(s.notice(), QString());
            QCOMPARE(s.find("pictureImage")->implicitWidth(), 6000.0);
        } else {
            // Every page counted, none refused; the first page drawn (a page that takes seconds
            // to draw is left while it draws).
            QVERIFY(QTest::qWaitFor([&] { return !s.notice().isEmpty() || s.text("pageLabel") == s.pageLabel(1, pages); },
                                    kOpenMs));
            QCOMPARE(s.notice(), QString());
            QCOMPARE(s.text("pageLabel"), s.pageLabel(1, pages));
            if (work != Work::Draw) {
                QVERIFY(QTest::qWaitFor([&] { return (s.drawn(0) && s.firstPageDrawn()) || s.shown("pageNotDrawn"); }, kOpenMs));
                QVERIFY(s.firstPageDrawn() && s.drawn(0));
            }
        }
        QVERIFY_FRAMES_KEPT_UP(watch, "opening");

        switch (work) {
        case Work::Nothing:
            break;
        case Work::Leave:
            QVERIFY2(s.shown("viewerLoading"), "opened before it was left");
            break;
        case Work::Page:
            for (int page = 2; page <= 4; ++page) {
                s.key(Qt::Key_PageDown);
                QTRY_COMPARE(s.text("pageLabel"), s.pageLabel(page, pages));
            }
            s.key(Qt::Key_End);
            QTRY_COMPARE(s.text("pageLabel"), s.pageLabel(pages, pages));
            QVERIFY(QTest::qWaitFor([&] { return s.drawn(pages - 1) || s.shown("pageNotDrawn"); }, kOpenMs));
            QVERIFY(s.drawn(pages - 1));
            s.key(Qt::Key_PageUp);
            QTRY_COMPARE(s.text("pageLabel"), s.pageLabel(pages - 1, pages));
            // Back to the start, whose pages are drawn again as Escape comes.
            s.key(Qt::Key_Home);
            QTRY_COMPARE(s.text("pageLabel"), s.pageLabel(1, pages));
            break;
        case Work::Draw: {
            const int frames = watch.frames();
            QTRY_VERIFY(watch.frames() >= frames + 30);
            QVERIFY_FRAMES_KEPT_UP(watch, "drawing it");
            QVERIFY2(!s.drawn(0), "drawn before it was left");
            break;
        }
        case Work::Search:
            s.key(Qt::Key_F, Qt::ControlModifier);
            QTRY_VERIFY(s.find("documentSearch")->hasActiveFocus());
            QTest::keyClick(s.app.window(), 'a');
            QVERIFY(QTest::qWaitFor([&] { return s.text("searchResults") != QStringLiteral("Buscando…"); }, kOpenMs));
            QVERIFY2(s.text("searchResults").startsWith(QLatin1String("1 de ")), qPrintable(s.text("searchResults")));
            QVERIFY_FRAMES_KEPT_UP(watch, "searching for \"a\"");
            // The next letter starts another search over the same pages.
            QTest::keyClick(s.app.window(), 'd');
            QTRY_COMPARE(s.pdfPages("searchString").toString(), QStringLiteral("ad"));
            QVERIFY(QTest::qWaitFor([&] { return s.text("searchResults") != QStringLiteral("Buscando…"); }, kOpenMs));
            QVERIFY2(s.text("searchResults").startsWith(QLatin1String("1 de ")), qPrintable(s.text("searchResults")));
            QVERIFY_FRAMES_KEPT_UP(watch, "searching for \"ad\"");
            // Back to the top of the first page, whose lines start with their page and line
            // ("p1l0 ", "p1l1 "...), and a drag over them.
            s.find("pdfView")->forceActiveFocus();
            s.key(Qt::Key_Home);
            QTRY_COMPARE(s.text("pageLabel"), s.pageLabel(1, pages));
            s.dragOverFirstPage(QPointF(40, 11), QPointF(200, 30));
            QVERIFY(QTest::qWaitFor([&] { return s.pdfPages("selectedText").toString().contains(QLatin1String("p1l")); },
                                    kOpenMs));
            break;
        case Work::Zoom: {
            const QString fitted = s.text("zoomLabel");
            for (int i = 0; i < 3; ++i)
                s.key(Qt::Key_Plus, Qt::ControlModifier);
            QTRY_VERIFY(s.text("zoomLabel") != fitted);
            s.key(Qt::Key_End);
            s.key(Qt::Key_0, Qt::ControlModifier);
            QTRY_COMPARE(s.text("zoomLabel"), fitted);
            break;
        }
        }
        QVERIFY_FRAMES_KEPT_UP(watch, "working on it");

        // Back to the list as soon as the key is handled, whatever is still being done.
        s.key(Qt::Key_Escape);
        QCOMPARE(s.app.router().stack().last(), QStringLiteral("/download-fichas"));
        QTRY_COMPARE(s.page(), QStringLiteral("downloadFichasScreen"));
        QVERIFY_FRAMES_KEPT_UP(watch, "leaving it");

        // The client goes on: an ordinary PDF opens and its first page is drawn.
        s.click("view:" + kOrdinary);
        QVERIFY(QTest::qWaitFor([&] { return s.text("pageLabel") == s.pageLabel(1, 2) && s.firstPageDrawn(); }, kOpenMs));
        watch.stop();
        QVERIFY_FRAMES_KEPT_UP(watch, "the next document");
    }

    // A page that hangs the library past its deadline says so in its place; the window drew all
    // the while, and the next document is drawn.
    void aPageThatCannotBeDrawnSaysSo()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.listing(heavy_pdfs::longShading(), "Sombreado.pdf"));
        FrameWatch watch(s.app.window());
        s.click("view:Sombreado.pdf");
        QVERIFY(QTest::qWaitFor([&] { return s.shown("pageNotDrawn") || s.drawn(0) || !s.notice().isEmpty(); }, kOpenMs));
        QCOMPARE(s.notice(), QString());
        QCOMPARE(s.text("pageLabel"), s.pageLabel(1, 1));
        QVERIFY2(!s.drawn(0), "drawn after all");
        QCOMPARE(s.text("pageNotDrawn"), QStringLiteral("No se pudo dibujar la página"));
        QVERIFY_FRAMES_KEPT_UP(watch, "drawing it");
        s.key(Qt::Key_Escape);
        QTRY_COMPARE(s.page(), QStringLiteral("downloadFichasScreen"));
        s.click("view:" + kOrdinary);
        QVERIFY(QTest::qWaitFor([&] { return s.firstPageDrawn(); }, kOpenMs));
        watch.stop();
        QVERIFY_FRAMES_KEPT_UP(watch, "the next document");
    }
};

QTEST_MAIN(HeavyDocumentsTest)
#include "heavy_documents_test.moc"
