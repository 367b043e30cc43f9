// Every card and row shows its own preview: pictures of their own size per row, answered late
// and in reverse order, more of them in flight than the transport opens connections.
#include "paged_flyers.h"
#include "signed_in_window.h"

#include <QQuickItem>
#include <QSet>

#include <cmath>

namespace {

// Row i's picture is (30 + i) x (40 + 2i): its size says which row it belongs to.
QSize sizeOf(int row)
{
    return QSize(30 + row, 40 + 2 * row);
}

// Answers each preview whose name ends in "<row>.png" late, the first rows last.
void servePreviews(FakePortal &portal, const QByteArray &prefix, int rows)
{
    QObject::connect(&portal, &FakePortal::requestReceived, &portal, [&portal, prefix, rows](const FakeRequest &r) {
        if (!r.path().startsWith(prefix))
            return;
        const QByteArray name = r.path().mid(prefix.size());
        const int row = name.mid(1, name.indexOf('.') - 1).toInt();
        FakeAnswer answer = FakeAnswer::bytes(signed_in::png(sizeOf(row).width(), sizeOf(row).height()), "image/png");
        answer.delayMs = 60 * (rows - row);
        portal.once(answer);
    });
}

QSize shownSize(QQuickItem *image)
{
    return QSize(qRound(image->implicitWidth()), qRound(image->implicitHeight()));
}

} // namespace

class PreviewPicturesTest : public QObject {
    Q_OBJECT
private slots:
    void everyFlyerCardShowsItsOwnPicture()
    {
        signed_in::Session s;
        fichas_test::FlyerPages pages(s.portal, 10);
        servePreviews(s.portal, "/vendrales/get_flyer_preview/", 10);
        QVERIFY(s.start());
        QVERIFY(s.open("/download-flyers", "downloadFlyersScreen"));
        QTRY_VERIFY(s.find("card:flyer 9.png"));
        for (int row = 0; row < 10; ++row) {
            QQuickItem *card = s.find(QStringLiteral("card:flyer %1.png").arg(row));
            QVERIFY(card);
            QQuickItem *picture = AppHarness::findIn(card, QStringLiteral("flyerPreview"));
            QVERIFY(picture);
            QTRY_COMPARE_WITH_TIMEOUT(picture->property("status").toInt(), 1 /* Image.Ready */, 10000);
            QCOMPARE(shownSize(picture), sizeOf(row));
        }
        const auto previews = s.requestsTo("/vendrales/get_flyer_preview/");
        QCOMPARE(previews.size(), 10);
        QSet<QByteArray> asked;
        for (const FakeRequest &r : previews) {
            QCOMPARE(r.header("authorization"), QByteArray());
            asked.insert(r.rawTarget);
        }
        QCOMPARE(asked.size(), 10);
    }

    void everySheetRowShowsItsOwnPicture()
    {
        signed_in::Session s;
        QByteArray sheets = "[";
        for (int row = 0; row < 8; ++row)
            sheets += (row ? "," : "") + QStringLiteral(R"({"nombre":"PX-%1.pdf","preview":"p%1.png"})").arg(row).toUtf8();
        s.portal.on("GET", "/vendrales/get_fichas/", FakeAnswer::json(sheets + "]"));
        servePreviews(s.portal, "/vendrales/get_preview/", 8);
        QVERIFY(s.start());
        QVERIFY(s.open("/download-fichas", "downloadFichasScreen"));
        s.search("PX");
        QTRY_VERIFY(s.find("preview:PX-7.pdf"));
        for (int row = 0; row < 8; ++row) {
            QQuickItem *box = s.find(QStringLiteral("preview:PX-%1.pdf").arg(row));
            QVERIFY(box);
            // The row's box takes the size of the picture it shows.
            QTRY_COMPARE_WITH_TIMEOUT(QSize(qRound(box->width()), qRound(box->height())), sizeOf(row), 10000);
        }
        QCOMPARE(s.requestsTo("/vendrales/get_preview/").size(), 8);
    }

    // A large preview costs the card's size in memory, not its own.
    void aLargePreviewIsDecodedAtTheCardsSize()
    {
        signed_in::Session s;
        fichas_test::FlyerPages pages(s.portal, 1);
        s.portal.on("GET", "/vendrales/get_flyer_preview/",
                    FakeAnswer::bytes(signed_in::png(2000, 3000), "image/png"));
        QVERIFY(s.start());
        QVERIFY(s.open("/download-flyers", "downloadFlyersScreen"));
        QTRY_VERIFY(s.find("card:flyer 0.png"));
        QQuickItem *card = s.find("card:flyer 0.png");
        QQuickItem *picture = AppHarness::findIn(card, QStringLiteral("flyerPreview"));
        QVERIFY(picture);
        QTRY_COMPARE_WITH_TIMEOUT(picture->property("status").toInt(), 1 /* Image.Ready */, 10000);
        const QSize shown = shownSize(picture);
        const int box = int(std::ceil(card->width() / 100) * 100);
        QVERIFY2(shown.width() <= box && shown.width() >= picture->width(), qPrintable(QString::number(shown.width())));
        // The picture keeps its shape.
        QVERIFY2(std::abs(shown.height() - shown.width() * 1.5) <= 2, qPrintable(QString::number(shown.height())));
        QVERIFY(picture->isVisible());
    }
};

QTEST_MAIN(PreviewPicturesTest)
#include "preview_pictures_test.moc"
