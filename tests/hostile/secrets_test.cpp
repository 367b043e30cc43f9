// The access token (and the password it was bought with) through a whole session: signed in on
// the login page, used on every kind of exchange, signed out. It never reaches the settings file
// or anything the process prints, and no redirect carries it to another origin.

#include "signed_in_window.h"

#include <QDirIterator>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

namespace {

// Distinctive enough that a plain byte search through output and files can only match a real copy
// of it.
const QByteArray kToken = "tok-7f3a9c01e5d2b84f6a1c";
const QByteArray kPassword = "cl9b2e6d"; // the form takes 8 characters at most

// Everything the process prints while it runs: Qt's messages of every category, and whatever
// goes to the standard streams directly.
class Printed {
public:
    // Qt messages go to a handler and raw writes to a temporary file, since neither route alone
    // sees everything. Both streams are flushed before the switch, or text buffered earlier would
    // end up in the capture.
    Printed()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*=true"));
        s_messages.clear();
        m_previous = qInstallMessageHandler(&Printed::record);
        m_file.open();
        std::fflush(stdout);
        std::fflush(stderr);
        // Descriptors 1 and 2 are kept in slots 0 and 1. Once duplicated from one handle they
        // share its file offset, so stdout and stderr append to the file instead of overwriting
        // each other.
        for (int fd : {1, 2}) {
            m_saved[fd - 1] = dup(fd);
            dup2(m_file.handle(), fd);
        }
    }
    // A failing QVERIFY returns early from the test; the destructor then still restores the
    // streams and replays the failure report.
    ~Printed() { stop(); }
    // Ends the capture, hands what was printed back to the real streams and returns it.
    QByteArray stop()
    {
        // Slot 0 goes back to -1 after the first stop, so the destructor's later call does nothing
        // and returns empty.
        if (m_saved[0] < 0)
            return {};
        // Flushed while the descriptors still point at the file; later, buffered text would escape
        // to the real streams and go unchecked.
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd : {1, 2}) {
            dup2(m_saved[fd - 1], fd);
            close(m_saved[fd - 1]);
            m_saved[fd - 1] = -1;
        }
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        // The descriptors moved the shared offset to the end of what was written, so reading has
        // to start by rewinding.
        m_file.seek(0);
        const QByteArray streams = m_file.readAll();
        std::fwrite(streams.constData(), 1, size_t(streams.size()), stderr);
        return streams + s_messages;
    }

private:
    // The handler must be a plain function pointer, hence a static method and a static buffer.
    // Messages are only recorded, not passed on to the previous handler.
    static void record(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        s_messages += QByteArray(context.category ? context.category : "") + ": " + text.toUtf8() + '\n';
    }
    static inline QByteArray s_messages;
    QtMessageHandler m_previous = nullptr;
    QTemporaryFile m_file;
    int m_saved[2] = {-1, -1};
};

// Joins name and contents of the files below root, so a search also covers file names. A file that
// cannot be opened adds nothing, not even its name.
QByteArray filesUnder(const QString &root)
{
    QByteArray all;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            all += f.fileName().toUtf8() + '\n' + f.readAll() + '\n';
    }
    return all;
}

FakeAnswer redirectTo(const QString &url, int status)
{
    FakeAnswer a = FakeAnswer::json("{}", status);
    a.extraHeaders = {{"Location", url.toUtf8()}};
    return a;
}

} // namespace

class SecretsTest : public QObject {
    Q_OBJECT
private slots:
    void theTokenStaysInMemory()
    {
        signed_in::Session s("admin");
        // A second server with its own base URL is the other origin. It answers anything with
        // success, so a redirect that is followed gets recorded there.
        FakePortal other;
        other.setDefault(FakeAnswer::json("{}"));
        const QString elsewhere = other.baseUrl() + "robado";
        // The name listed here becomes part of the button clicked later, download:PX-1.pdf.
        const QByteArray files = R"([{"nombre":"PX-1.pdf","preview":"px1.png"}])";
        s.portal.on("POST", "/login/vendrales", FakeAnswer::json(
            R"({"idUsuario": 1, "email": "ana@tezo.mx", "nombre": "Ana", "fecha_alta": "2024-01-01", "fecha_mod": "2024-01-01",
                "role": "admin", "token": ")" + kToken + R"(", "razon": "Tezo SA", "rfc": "TEZ010101AB1"})"));
        // Each kind of exchange meets a redirect to another origin: a list, a download, a form, an upload.
        s.portal.on("GET", "/vendrales/get_fichas/", FakeAnswer::json(files));
        s.portal.on("GET", "/vendrales/get_preview/", FakeAnswer::bytes(signed_in::png(8, 8), "image/png"));
        // The statuses vary because clients treat them differently: 307 and 308 ask for the same
        // method and body again, which for the two POSTs would resend the form and the zip.
        s.portal.on("GET", "/vendrales/get_ficha/", redirectTo(elsewhere, 307));
        s.portal.on("GET", "/vendrales/get_imagenes/", redirectTo(elsewhere, 302));
        s.portal.on("GET", "/vendrales/get_facturas/", redirectTo(elsewhere, 301));
        s.portal.on("GET", "/users/get_all_users_portal", FakeAnswer::json("[]"));
        s.portal.on("POST", "/users/insert_user_portal", redirectTo(elsewhere, 308));
        s.portal.on("POST", "/vendrales/upload-zip", redirectTo(elsewhere, 307));
        QTemporaryDir folder;
        const QString zip = folder.filePath("lote.zip");
        QFile z(zip);
        QVERIFY(z.open(QIODevice::WriteOnly));
        z.write("PK\x03\x04");
        z.close();
        s.app.dialogs().folderAnswers = {folder.path()};
        s.app.dialogs().fileAnswers = {zip};
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);

        // Capture starts before the application does, so sign-in itself is covered.
        Printed printed;
        // One canary for each route, Qt's handler and the raw stream. Without them an empty
        // capture would pass the checks for absence.
        qDebug("canary one");
        std::fprintf(stderr, "canary two\n");
        QVERIFY(s.app.start());
        QTRY_COMPARE(s.page(), QStringLiteral("loginScreen"));
        s.app.typeInto("emailFieldInput", "ana@tezo.mx");
        s.app.typeInto("passwordFieldInput", QString::fromLatin1(kPassword));
        s.app.click("loginButton");
        QTRY_COMPARE(s.page(), QStringLiteral("docsScreen"));
        // Shows that the password really was sent and that settings really were written; otherwise
        // finding no secret would prove nothing.
        QVERIFY(s.requestsTo("/login/vendrales").last().body.contains(kPassword));
        QVERIFY(s.app.settingsText().contains("admin"));
        QVERIFY(!s.app.settingsText().contains(kToken));

        QVERIFY(s.open("/download-fichas", "downloadFichasScreen"));
        s.search("PX");
        QTRY_VERIFY(s.find("download:PX-1.pdf"));
        s.click("download:PX-1.pdf");
        QTRY_COMPARE(s.requestsTo("/vendrales/get_ficha/").size(), 1);
        QVERIFY(s.back());

        QVERIFY(s.open("/download-images", "downloadImagesScreen"));
        s.search("PX");
        QTRY_COMPARE(s.requestsTo("/vendrales/get_imagenes/").size(), 1);
        QVERIFY(s.back());

        QVERIFY(s.open("/facturas", "facturasScreen"));
        // Opening this page is enough to send the request; no search is needed.
        QTRY_COMPARE(s.requestsTo("/vendrales/get_facturas/").size(), 1);
        QVERIFY(s.back());

        s.app.router().go("/create-user");
        QTRY_COMPARE(s.page(), QStringLiteral("createUserScreen"));
        s.app.typeInto("emailFieldInput", "nuevo@tezo.mx");
        s.app.typeInto("passwordFieldInput", "otra1");
        s.app.typeInto("nameFieldInput", "Nuevo");
        s.app.typeInto("rfcFieldInput", "NUE800101");
        QQuickItem *role = s.find("roleFieldCombo");
        QVERIFY(role);
        role->forceActiveFocus();
        s.app.press(Qt::Key_Down);
        s.app.click("saveButton");
        QTRY_COMPARE(s.requestsTo("/users/insert_user_portal").size(), 1);

        s.app.router().go("/carga");
        QTRY_COMPARE(s.page(), QStringLiteral("cargaScreen"));
        s.click("subirArchivosButton");
        QTRY_COMPARE(s.requestsTo("/vendrales/upload-zip").size(), 1);
        QTRY_VERIFY(!s.app.snackbarText().isEmpty());

        // Every exchange after signing in but the previews carried the token to the portal, and only there.
        int bearing = 0;
        for (const FakeRequest &r : s.portal.requests()) {
            // Sign-in is skipped because no token exists before its answer.
            if (r.path().startsWith("/login/") || r.path().startsWith("/vendrales/get_preview/"))
                continue;
            QCOMPARE(r.header("authorization"), "Bearer " + kToken);
            ++bearing;
        }
        // The six are the sheet list, the sheet download, the images, the invoices, the new user
        // and the upload. A repeated or extra request breaks the count.
        QCOMPARE(bearing, 6);
        // An absence cannot be waited for, so a stray followed redirect gets 200 ms to arrive.
        QTest::qWait(200);
        // Runs before the stricter count below, so that a leaked token is reported with the target
        // it went to.
        for (const FakeRequest &r : other.requests())
            QVERIFY2(!r.header("authorization").contains(kToken), r.rawTarget.constData());
        QCOMPARE(other.count(), 0);
        // Searched while still signed in, as signing out could remove what had been stored.
        QVERIFY(!filesUnder(s.app.dir.path()).contains(kToken));
        QVERIFY(!filesUnder(config).contains(kToken));

        s.app.registry().read(authProvider)->signOut();
        QTRY_COMPARE(s.page(), QStringLiteral("loginScreen"));
        s.app.close();
        // Stopped only after the window closes, to include shutdown output, and before the checks,
        // so their results reach the real streams.
        const QByteArray output = printed.stop();

        QVERIFY(output.contains("canary one") && output.contains("canary two"));
        QVERIFY(!output.contains(kToken));
        QVERIFY(!output.contains(kPassword));
        const QByteArray stored = filesUnder(s.app.dir.path()) + filesUnder(config) + filesUnder(folder.path());
        // Found through the file names that filesUnder adds; it proves the search reached the
        // settings file.
        QVERIFY(stored.contains("settings.ini"));
        QVERIFY(!stored.contains(kToken));
        QVERIFY(!stored.contains(kPassword));
    }
};

QTEST_MAIN(SecretsTest)
#include "secrets_test.moc"
