// Documents as a hostile portal could send them to the viewer: the page says what it can and
// cannot show, stays usable, and "Guardar" keeps the name inside the chosen folder.

#include "documents.h"
#include "files.h"
#include "hostile_png.h"
#include "signed_in_window.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Nothing when the pattern is not there, so a case that stopped being hostile fails.
QByteArray replaced(QByteArray bytes, const char *pattern, const QByteArray &with)
{
    // Latin-1 maps each byte to one character and back, so the binary parts of a PDF survive the
    // trip through QString. Decoding as UTF-8 would alter bytes above 0x7F.
    QString text = QString::fromLatin1(bytes);
    const QRegularExpression re(QString::fromLatin1(pattern));
    if (!text.contains(re))
        return {};
    return text.replace(re, QString::fromLatin1(with)).toLatin1();
}

struct Session : signed_in::Session {
    bool viewing(const QByteArray &bytes, const QString &name)
    {
        // Only backslashes are escaped for the JSON text, so "..\fuera.pdf" reaches the client
        // with its single backslash; a name passed here must hold no double quote.
        portal.on("GET", "/vendrales/get_fichas/", FakeAnswer::json(
            QStringLiteral(R"([{"nombre":"%1","preview":"p.png"}])").arg(QString(name).replace("\\", "\\\\")).toUtf8()));
        portal.on("GET", "/vendrales/get_ficha/", FakeAnswer::bytes(bytes));
        if (!open("/download-fichas", "downloadFichasScreen"))
            return false;
        search("X");
        if (!QTest::qWaitFor([&] { return shown("view:" + name); }))
            return false;
        click("view:" + name);
        // The page changes before the document is ready, so the loading mark must be gone too;
        // either outcome, shown or refused, ends the wait.
        return QTest::qWaitFor([this] { return page() == QLatin1String("viewerScreen") && !find("viewerLoading"); });
    }
    // Gives an empty string both when the item is missing and when it is hidden, so one comparison
    // covers "no notice".
    QString notice() const
    {
        QQuickItem *item = find("noticeText");
        return item && item->isVisible() ? item->property("text").toString() : QString();
    }
};

} // namespace

class HostileDocumentsTest : public QObject {
    Q_OBJECT
private slots:
    void thePageSaysWhatItCannotShowAndStaysUsable_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("shows"); // false: "No se pudo abrir el documento"

        const QByteArray good = documents::pdf({"Uno", "Dos"});
        QTest::newRow("a PDF cut short") << good.left(good.size() / 2) << false;
        // The explicit length keeps what follows the NUL byte, where a plain C string would end.
        QTest::newRow("a PDF header and noise") << QByteArray("%PDF-1.7\n\x00\xff\x13garbage", 20) << false;
        QTest::newRow("a page tree that claims millions of pages")
            << replaced(good, "/Count 2", "/Count 99999999") << true;
        // The replacement touches each MediaBox in the file, and 14400 units at 72 to the inch
        // make a page 200 inches wide.
        QTest::newRow("pages as large as a PDF page can be")
            << replaced(good, "/MediaBox \\[[^\\]]*\\]", "/MediaBox [0 0 14400 14400]") << true;
        QTest::newRow("pages of no size")
            << replaced(good, "/MediaBox \\[[^\\]]*\\]", "/MediaBox [0 0 0 0]") << true;
        QTest::newRow("a picture that declares 400 million pixels")
            << hostile_png::blackPng(QSize(20000, 20000)) << false;
        const QByteArray png = documents::png(300, 200);
        // Forty bytes are more than PNG's 12-byte end chunk, so the cut reaches into the chunk
        // before it.
        QTest::newRow("a picture cut short") << png.left(png.size() - 40) << false;
    }
    void thePageSaysWhatItCannotShowAndStaysUsable()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, shows);
        QVERIFY(!bytes.isEmpty());
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.viewing(bytes, "doc.pdf"));
        if (shows) {
            QTRY_VERIFY(s.shown("pdfView"));
            QCOMPARE(s.notice(), QString());
            // Every way through the pages and the zoom, at their ends.
            for (Qt::Key k : {Qt::Key_End, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_PageDown})
                QTest::keyClick(s.app.window(), k);
            for (int i = 0; i < 12; ++i)
                QTest::keyClick(s.app.window(), Qt::Key_Plus, Qt::ControlModifier);
            // Twice as many steps out as in, so the zoom goes on past its starting level.
            for (int i = 0; i < 24; ++i)
                QTest::keyClick(s.app.window(), Qt::Key_Minus, Qt::ControlModifier);
            QTest::keyClick(s.app.window(), Qt::Key_0, Qt::ControlModifier);
        } else {
            QTRY_COMPARE(s.notice(), QStringLiteral("No se pudo abrir el documento"));
        }
        // Leaving with Escape is the proof that the page still answers, after a refusal as well as
        // after the keys above.
        QTest::keyClick(s.app.window(), Qt::Key_Escape);
        QTRY_COMPARE(s.page(), QStringLiteral("downloadFichasScreen"));
    }

    void guardarKeepsTheNameInsideTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("a parent folder") << "../fuera.pdf";
        // This name stays inside the chosen folder, and its subfolder exists, so nothing but a
        // refusal of the separator stops the write.
        QTest::newRow("a path below") << "sub/dentro.pdf";
        QTest::newRow("a backslash") << "..\\fuera.pdf";
        QTest::newRow("the folder itself") << "..";
    }
    void guardarKeepsTheNameInsideTheFolder()
    {
        QFETCH(QString, name);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkdir("elegida"));
        QVERIFY(QDir(root.path()).mkpath("elegida/sub"));
        // The snapshot covers the parent of the chosen folder, so a file written as "../fuera.pdf"
        // would show up in it.
        const QStringList before = test_files::tree(root.path());
        Session s;
        QVERIFY(s.start());
        QVERIFY(s.viewing(documents::pdf({"Hoja"}), name));
        QTRY_VERIFY(s.shown("saveButton") && s.find("saveButton")->isEnabled());
        s.app.dialogs().folderAnswers = {root.filePath("elegida")};
        s.click("saveButton");
        // Waiting for the message first means the save has ended before the folders are compared.
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Error al Guardar"));
        QCOMPARE(test_files::tree(root.path()), before);
    }
};

// The session drives a real window, so this needs the main that creates a GUI application.
QTEST_MAIN(HostileDocumentsTest)
#include "hostile_documents_test.moc"
