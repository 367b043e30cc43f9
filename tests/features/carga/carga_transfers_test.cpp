/*
 * Drives the three upload pages of a signed-in window against a fake portal, by clicks or by drops
 * handed straight to the page's provider, then checks what the portal received and what the snack
 * bar says. Both tests build their own session, which scripts the portal's answers first, is then
 * started, and navigates before anything is uploaded. Files to send are made on demand in a
 * temporary folder that belongs to the session. The snack-bar text serves as the signal that an
 * upload has ended, so the request counts are read after it.
 */
#include "features/carga/presentation/providers/carga_fly_form_provider.h"
#include "features/carga/presentation/providers/carga_fly_provider.h"
#include "features/carga/presentation/providers/carga_img_provider.h"
#include "features/carga/presentation/providers/carga_provider.h"
#include "signed_in_window.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// Extends the shared session of the same name, always signing in as an admin of one fixed company.
struct Session : signed_in::Session {
    Session() : signed_in::Session("admin", "Tezo SA", "TEZ010101AB1")
    {
        portal.on("GET", "/vendrales/get_flyers", FakeAnswer::json("[]"));
        // The path works as a prefix: upload-zip, upload-images-zip and upload-flyers-zip all get
        // this one answer.
        portal.on("POST", "/vendrales/", FakeAnswer::json(R"({"ok":true})"));
    }
    // Returns false when the page has not appeared by the time qWaitFor gives up, so callers wrap
    // it in QVERIFY.
    bool go(const QString &route, const QString &objectName)
    {
        app.router().go(route);
        return QTest::qWaitFor([&] { return page() == objectName; });
    }
    // Makes the named entry and returns its full path, or an empty string if the file can't be
    // created or sized. The name carpeta.zip, or a trailing slash, gives a folder instead, and
    // size is then ignored.
    QString file(const QString &name, qint64 size)
    {
        const QString path = files.filePath(name);
        if (name.endsWith(QLatin1Char('/')) || name == QLatin1String("carpeta.zip")) {
            QDir().mkpath(path);
            return path;
        }
        QFile f(path);
        // Resizing sets the length without building the content in memory, which keeps a 64 MB
        // file cheap.
        if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
            return QString();
        return path;
    }
    QList<FakeRequest> uploads(const QByteArray &endpoint) const { return requestsTo(endpoint); }

    QTemporaryDir files;
};

} // namespace

class CargaTransfersTest : public QObject {
    Q_OBJECT
private slots:
    // A large upload shows its progress; "Cancelar" cuts it off, so the server never gets the
    // whole body, and the page is ready for the next one.
    void anUploadCanBeStoppedMidway()
    {
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.go("/carga", "cargaScreen"));
        // 64 << 20 is 67,108,864 bytes, which the progress text must show as 64 MB.
        const qint64 size = 64 << 20;
        s.app.dialogs().fileAnswers = {s.file("lote.zip", size)};
        // The portal has to stop reading before the click. Otherwise a local upload could finish
        // before the bar is seen and cancelled.
        s.portal.setReading(false);
        s.app.click("subirArchivosButton");
        QTRY_VERIFY(s.shown("transferBar"));
        QVERIFY(s.text("progresoTexto").contains(QStringLiteral(" de 64 MB")));
        s.click("cancelarTransferencia");
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Carga cancelada"));
        // Reading resumes so that the portal can take in what was already sent and notice that the
        // connection was cut.
        s.portal.setReading(true);
        QTRY_COMPARE(s.portal.unfinished().size(), 1);
        QVERIFY(s.portal.unfinished().first().bodySize < size);
        // A request that was cut off is listed under unfinished() and must not count as an upload.
        QCOMPARE(s.uploads("/vendrales/upload-zip").size(), 0);
        QTRY_VERIFY(!s.shown("transferBar"));

        // Ready for the next one.
        s.app.dialogs().fileAnswers = {s.file("otro.zip", 10)};
        s.app.click("subirArchivosButton");
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Archivos Cargados"));
        QCOMPARE(s.uploads("/vendrales/upload-zip").size(), 1);
        QCOMPARE(s.uploads("/vendrales/upload-zip").first().part("files").fileName, QByteArray("otro.zip"));
    }

    // What a drop on each upload page does: one zip goes up as if chosen, anything else is refused
    // with the page's text for no upload.
    void dropsOnTheUploadPages_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QByteArray>("fileName"); // empty: nothing is sent
        QTest::addColumn<QString>("message");
        const QString kNone = QStringLiteral("No se cargo ningun archivo");
        for (const QString page : {"fichas", "imagenes", "flyers"}) {
            // Starts a row with the page already filled in, tagged for instance "fichas: a zip";
            // the caller streams the other three columns.
            const auto row = [&](const char *what) -> QTestData & {
                return QTest::addRow("%s: %s", qPrintable(page), what) << page;
            };
            row("a zip") << QStringList{"lote.zip"} << QByteArray("lote.zip") << QStringLiteral("Archivos Cargados");
            row("upper-case extension") << QStringList{"LOTE.ZIP"} << QByteArray("LOTE.ZIP") << QStringLiteral("Archivos Cargados");
            row("a pdf") << QStringList{"ficha.pdf"} << QByteArray() << kNone;
            row("two zips") << QStringList{"a.zip", "b.zip"} << QByteArray() << kNone;
            row("a folder named like a zip") << QStringList{"carpeta.zip"} << QByteArray() << kNone;
            row("a web address") << QStringList{"https://example.com/lote.zip"} << QByteArray() << kNone;
        }
    }
    void dropsOnTheUploadPages()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, dropped);
        QFETCH(QByteArray, fileName);
        QFETCH(QString, message);
        Session s;
        QVERIFY(s.start());
        QList<QUrl> urls;
        // The files hold five bytes and are no real archives, so acceptance here rests on name,
        // number and kind, not on content.
        for (const QString &name : dropped)
            urls << (name.startsWith(QLatin1String("https:")) ? QUrl(name) : QUrl::fromLocalFile(s.file(name, 5)));
        QByteArray endpoint;
        if (page == QLatin1String("fichas")) {
            QVERIFY(s.go("/carga", "cargaScreen"));
            s.app.registry().read(cargaProvider)->drop(urls);
            endpoint = "/vendrales/upload-zip";
        } else if (page == QLatin1String("imagenes")) {
            QVERIFY(s.go("/carga-img", "cargaImgScreen"));
            s.app.registry().read(cargaImgProvider)->drop(urls);
            endpoint = "/vendrales/upload-images-zip";
        } else {
            QVERIFY(s.go("/carga-fly", "cargaFlyScreen"));
            s.app.registry().read(cargaFlyFormProvider)->drop(urls);
            endpoint = "/vendrales/upload-flyers-zip";
        }
        QTRY_COMPARE(s.app.snackbarText(), message);
        // A drop brings its own files, so it must not open the file dialog, even when refused.
        QCOMPARE(s.app.dialogs().fileDialogsOpened, 0);
        const QList<FakeRequest> sent = s.uploads(endpoint);
        QCOMPARE(sent.size(), fileName.isEmpty() ? 0 : 1);
        if (!fileName.isEmpty())
            QCOMPARE(sent.first().part("files").fileName, fileName);
    }
};

QTEST_MAIN(CargaTransfersTest)
#include "carga_transfers_test.moc"
