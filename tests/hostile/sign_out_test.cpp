// Signing out while the session's work is under way: every exchange of it ends there, before
// the portal answers; nothing that carries its token leaves afterwards; what was being written
// goes, and what was saved before stays.

#include "features/auth/presentation/providers/auth_provider.h"
#include "features/fichas/presentation/providers/facturas_provider.h"
#include "features/shared/infrastructure/logging/run_log.h"
#include "features/shared/infrastructure/portal/transfers.h"
#include "files.h"
#include "waiting_screens.h"

#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// Where the portal holds what the session waits for, until the test lets it go.
constexpr char kGate[] = "after";
const QByteArray kOldBearer = "Bearer tok-9";

using waiting::World;

// Twelve invoices without XML: twelve files, NV1.pdf to NV12.pdf, on the first twelve days of March.
QByteArray twelveInvoices()
{
    QStringList rows;
    for (int n = 1; n <= 12; ++n)
        rows << QStringLiteral(R"({"cve_factu":"NV","no_fac":"%1","falta_fac":"2024-03-%2","total_fac":%1.5,"status_fac":"Pagada"})")
                    .arg(n)
                    .arg(n, 2, 10, QLatin1Char('0'));
    return ("[" + rows.join(QLatin1Char(',')) + "]").toUtf8();
}

QByteArray invoicePath(int n)
{
    return QStringLiteral("/vendrales/get_factura_pdf/03/%1/NV%2").arg(n, 2, 10, QLatin1Char('0')).arg(n).toUtf8();
}

// Each file its own body, larger than what is let through before the gate.
QByteArray invoiceBody(int n)
{
    return "%PDF-factura " + QByteArray::number(n) + " " + QByteArray(64 << 10, char('a' + n));
}

QMap<QString, QByteArray> filesIn(const QString &folder)
{
    QMap<QString, QByteArray> out;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        out.insert(name, test_files::readFile(QDir(folder).filePath(name)));
    return out;
}

QStringList cached()
{
    return test_files::downloadsIn(downloadCacheDir());
}

// Files this process has open in the cache folder: downloads being written, which have no name
// there until they are whole.
int writingInCache()
{
    const QByteArray dir = QFile::encodeName(downloadCacheDir()) + '/';
    int n = 0;
    for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t size = ::readlink(QFile::encodeName(QStringLiteral("/proc/self/fd/") + fd).constData(), target,
                                        sizeof target);
        n += size > 0 && QByteArray(target, size).startsWith(dir);
    }
    return n;
}

// How the run's log says each exchange to a path that begins so ended: "200", "cancelada", ...
QStringList endingsOf(const QByteArray &method, const QByteArray &path)
{
    QFile f(RunLog::shared().path());
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no log>")};
    static const QRegularExpression line(QStringLiteral("^\\S+ (\\S+) (\\S+) (.*) \\d+ ms$"));
    QStringList out;
    for (const QString &text : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch() && m.captured(1) == QLatin1String(method)
            && m.captured(2).startsWith(QLatin1String(path)))
            out << m.captured(3);
    }
    return out;
}

struct Signed : World {
    explicit Signed(const char *role = "user") : World(role), role(QString::fromLatin1(role)) {}

    // What had reached the portal when the session ended.
    int signOut()
    {
        const int before = portal.count();
        app.registry().read(authProvider)->signOut();
        return before;
    }
    bool signInAgain(const QByteArray &token)
    {
        portal.on("POST", "/login/vendrales",
                  FakeAnswer::json(signed_in::signInAnswer(role, "Ferreteria Sol", "FSO010101AB1").replace("tok-9", token)));
        QCoro::waitFor(app.registry().read(authProvider)->loginUser("ana@tezo.mx", "x"));
        return QTest::qWaitFor([this] { return page() == QLatin1String("docsScreen"); });
    }
    QList<FakeRequest> since(int n) const { return portal.requests().mid(n); }
    // The holders of the page on top that the login page does not keep.
    QList<QPointer<QObject>> leftHolders(const QMap<QString, QPointer<QObject>> &found) const
    {
        QList<QPointer<QObject>> left;
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            if (!registry_detail::find(it.key())->kept)
                left << it.value();
        return left;
    }
    static bool allGone(const QList<QPointer<QObject>> &holders)
    {
        return std::all_of(holders.cbegin(), holders.cend(), [](const QPointer<QObject> &p) { return p.isNull(); });
    }

    QString role;
};

inline void searchAndView(World &w)
{
    w.search("PX");
    QVERIFY(QTest::qWaitFor([&] { return w.find("view:uno.pdf"); }));
    w.click("view:uno.pdf");
}

struct Case {
    const char *name;
    const char *location;
    const char *screen;
    void (*act)(World &);
    QByteArray method, route; // the portal's route for it
    QByteArray path;          // the exchange under way at sign-out, as it goes out
    enum { Held, MidBody, MidFile } when; // no answer yet; half an answer; half a file written
};

const Case kCases[] = {
    {"sheet download", "/download-fichas", "downloadFichasScreen", waiting::searchAndSave, "GET", "/vendrales/get_ficha/", "/vendrales/get_ficha/uno.pdf", Case::MidFile},
    {"invoice download", "/facturas", "facturasScreen", waiting::saveInvoicePdf, "GET", "/vendrales/get_factura_pdf/", "/vendrales/get_factura_pdf/03/05/A1", Case::MidFile},
    {"viewer's fetch", "/download-fichas", "downloadFichasScreen", searchAndView, "GET", "/vendrales/get_ficha/", "/vendrales/get_ficha/uno.pdf", Case::MidFile},
    {"preview picture", "/download-fichas", "downloadFichasScreen", waiting::search, "GET", "/vendrales/get_preview/", "/vendrales/get_preview/1.png", Case::MidBody},
    {"sheet list", "/download-fichas", "downloadFichasScreen", waiting::search, "GET", "/vendrales/get_fichas/", "/vendrales/get_fichas/PX", Case::Held},
    {"invoice list", "/facturas", "facturasScreen", waiting::nothing, "GET", "/vendrales/get_facturas/", "/vendrales/get_facturas/", Case::Held},
    {"flyer page", "/download-flyers", "downloadFlyersScreen", waiting::nothing, "GET", "/vendrales/get_flyers", "/vendrales/get_flyers", Case::Held},
};

} // namespace

class SignOutTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_logs;

private slots:
    // Each case reads a log of its own.
    void init() { QVERIFY(RunLog::shared().open(m_logs.path())); }
    void cleanupTestCase() { RunLog::shared().close(); }

    // Signed out after 4 of 12 invoices, with 4 more on their way: those 4 end where they are,
    // their half-written files go, the 4 saved stay, and the other 4 are never asked for.
    void aBatchEndsWithTheSession()
    {
        Signed s;
        s.portal.on("GET", "/vendrales/get_facturas/", FakeAnswer::json(twelveInvoices()));
        for (int n = 1; n <= 12; ++n) {
            const FakeAnswer a = FakeAnswer::bytes(invoiceBody(n));
            s.portal.on("GET", invoicePath(n), n <= 4 ? a : a.pausedAfter(1024, kGate));
        }
        QVERIFY(s.start());
        QVERIFY(s.open("/facturas", "facturasScreen"));
        QTRY_VERIFY(s.find("factura:11"));
        QPointer<QObject> batch = s.app.registry().read(facturasProvider).get();
        s.app.dialogs().folderAnswers = {s.folder.path()};
        s.click("descargarTodoButton");

        QMap<QString, QByteArray> saved;
        for (int n = 1; n <= 4; ++n)
            saved.insert(QStringLiteral("NV%1.pdf").arg(n), invoiceBody(n));
        QTRY_COMPARE(filesIn(s.folder.path()), saved);
        QTRY_COMPARE(s.requestsTo("/vendrales/get_factura_pdf/").size(), 8);
        QTRY_COMPARE(s.portal.heldAt(kGate), 4);
        QTRY_COMPARE(writingInCache(), 4);
        const int bars = s.app.snackbarCount();

        const int before = s.signOut();
        QTRY_COMPARE(s.page(), QStringLiteral("loginScreen"));
        // Over at once, not when the portal lets the answers go.
        QTRY_VERIFY(batch.isNull());
        QCOMPARE(writingInCache(), 0);
        QCOMPARE(cached(), QStringList());
        QCOMPARE(filesIn(s.folder.path()), saved);
        // No summary of it on the login page.
        QCOMPARE(s.app.snackbarCount(), bars);
        for (int n = 5; n <= 8; ++n)
            QCOMPARE(endingsOf("GET", invoicePath(n)), QStringList{"cancelada"});
        // The rest was not even tried.
        for (int n = 9; n <= 12; ++n)
            QCOMPARE(endingsOf("GET", invoicePath(n)), QStringList());

        // The next session's requests are the only ones after the sign-out.
        s.portal.release(kGate);
        QVERIFY(s.signInAgain("tok-10"));
        QVERIFY(s.open("/facturas", "facturasScreen"));
        QTRY_VERIFY(s.find("factura:11"));
        QTemporaryDir other;
        s.app.dialogs().folderAnswers = {other.path()};
        s.click("pdf:0");
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Archivo Guardado"));
        QStringList files;
        for (const FakeRequest &r : s.since(before)) {
            QVERIFY2(r.header("authorization") != kOldBearer, r.rawTarget.constData());
            if (r.rawTarget.startsWith("/vendrales/get_factura_pdf/"))
                files << QString::fromLatin1(r.rawTarget);
        }
        QCOMPARE(files, QStringList{invoicePath(1)});
        QCOMPARE(filesIn(s.folder.path()), saved);
        QCOMPARE(cached(), QStringList());
    }

    // One exchange of each kind under way at sign-out ends there; nothing of it is written, no
    // dialog opens for it, and the portal hears nothing more with the old token.
    void whatIsUnderWayEnds_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kCases)); ++i)
            QTest::newRow(kCases[i].name) << i;
    }
    void whatIsUnderWayEnds()
    {
        QFETCH(int, row);
        const Case &c = kCases[row];
        Signed s;
        FakeAnswer answer = s.answers.value({c.method, c.route});
        if (c.when == Case::Held) {
            answer = answer.held(kGate);
        } else {
            answer.body = answer.body.leftJustified(256 << 10, ' ');
            answer = answer.pausedAfter(1024, kGate);
        }
        s.portal.on(c.method, c.path, answer);
        QVERIFY(s.start());
        s.app.router().go(QString::fromLatin1(c.location));
        QTRY_COMPARE(s.page(), QString::fromLatin1(c.screen));
        c.act(s);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE(s.portal.heldAt(kGate), 1);
        if (c.when == Case::MidFile)
            QTRY_COMPARE(writingInCache(), 1);
        QTRY_VERIFY(!s.page().isEmpty());
        const QList<QPointer<QObject>> left = s.leftHolders(World::holdersOf(s.app.currentPage()));
        const int bars = s.app.snackbarCount();

        const int before = s.signOut();
        QTRY_COMPARE(s.page(), QStringLiteral("loginScreen"));
        QTRY_VERIFY(Signed::allGone(left));
        // The login page says nothing of it.
        QCOMPARE(s.app.snackbarCount(), bars);
        QCOMPARE(writingInCache(), 0);
        QTRY_VERIFY(!endingsOf(c.method, c.path).isEmpty());
        QCOMPARE(endingsOf(c.method, c.path), QStringList{"cancelada"});
        QCOMPARE(cached(), QStringList());

        s.portal.release(kGate);
        QVERIFY(s.signInAgain("tok-10"));
        for (const FakeRequest &r : s.since(before))
            QVERIFY2(r.header("authorization") != kOldBearer, r.rawTarget.constData());
        QCOMPARE(s.requestsTo(c.path).size(), 1);
        QCOMPARE(s.app.dialogs().folderDialogsOpened, 0);
        QCOMPARE(filesIn(s.folder.path()), (QMap<QString, QByteArray>{}));
        QCOMPARE(cached(), QStringList());
    }

    // An upload on its way is cut off with its connection: the portal never gets it whole, and
    // never a second time.
    void anUploadIsCutOff()
    {
        Signed s("admin");
        QVERIFY(s.start());
        s.app.router().go(QStringLiteral("/carga"));
        QTRY_COMPARE(s.page(), QStringLiteral("cargaScreen"));
        const QList<QPointer<QObject>> left = s.leftHolders(World::holdersOf(s.app.currentPage()));
        const qint64 size = 16 << 20;
        {
            QFile zip(s.zips.filePath("grande.zip"));
            QVERIFY(zip.open(QIODevice::WriteOnly));
            QVERIFY(zip.resize(size));
        }
        s.app.dialogs().fileAnswers = {s.zips.filePath("grande.zip")};
        s.portal.setReading(false);
        s.app.click("subirArchivosButton");
        QTRY_VERIFY(s.shown("transferBar"));
        const int bars = s.app.snackbarCount();

        const int before = s.signOut();
        QTRY_COMPARE(s.page(), QStringLiteral("loginScreen"));
        QTRY_VERIFY(Signed::allGone(left));
        QCOMPARE(s.app.snackbarCount(), bars);
        s.portal.setReading(true);
        QTRY_COMPARE(s.portal.unfinished().size(), 1);
        QVERIFY(s.portal.unfinished().first().bodySize < size);

        QVERIFY(s.signInAgain("tok-10"));
        for (const FakeRequest &r : s.since(before))
            QVERIFY2(r.header("authorization") != kOldBearer, r.rawTarget.constData());
        QCOMPARE(s.requestsTo("/vendrales/upload-zip").size(), 0);
        QCOMPARE(s.portal.unfinished().size(), 1);
    }

    // A second sign-in still on its way (Enter pressed twice) is cut off too, and says nothing:
    // whoever signed out stays signed out.
    void aSignInUnderWaySignsNobodyBackIn()
    {
        Signed s;
        QVERIFY(s.start());
        s.portal.on("POST", "/login/vendrales",
                    FakeAnswer::json(signed_in::signInAnswer("user", "Ferreteria Sol", "FSO010101AB1")).held(kGate));
        AuthNotifier &auth = *s.app.registry().read(authProvider);
        QCoro::Task<> second = auth.loginUser("ana@tezo.mx", "x");
        QTRY_COMPARE(s.portal.heldAt(kGate), 1);
        const int bars = s.app.snackbarCount();
        s.signOut();
        QTRY_COMPARE(s.page(), QStringLiteral("loginScreen"));
        s.portal.release(kGate);
        QCoro::waitFor(second);
        QCOMPARE(auth.state().authStatus, AuthStatus::notAuthenticated);
        QCOMPARE(auth.state().errorMessage, QString());
        QCOMPARE(s.page(), QStringLiteral("loginScreen"));
        QCOMPARE(s.app.snackbarCount(), bars);
    }

    // Signed out while the login page is still leaving: the login page that comes back takes
    // what is typed into it and signs in.
    void theLoginFormOutlivesASignOutAsItLeaves()
    {
        Signed s;
        QVERIFY(s.app.start());
        AuthNotifier &auth = *s.app.registry().read(authProvider);
        s.app.typeInto("emailFieldInput", "ana@tezo.mx");
        s.app.typeInto("passwordFieldInput", "clave-uno");
        s.app.press(Qt::Key_Return);
        QTRY_COMPARE(auth.state().authStatus, AuthStatus::authenticated);
        QVERIFY(s.app.window()->findChild<QQuickItem *>(QStringLiteral("loginScreen")));
        s.signOut();
        QTRY_COMPARE(s.page(), QStringLiteral("loginScreen"));
        s.app.clear("emailFieldInput");
        s.app.typeInto("emailFieldInput", "beto@tezo.mx");
        s.app.clear("passwordFieldInput");
        s.app.typeInto("passwordFieldInput", "clave-dos");
        s.app.press(Qt::Key_Return);
        QTRY_COMPARE(s.page(), QStringLiteral("docsScreen"));
        const QList<FakeRequest> signIns = s.requestsTo("/login/vendrales");
        QCOMPARE(signIns.size(), 2);
        QVERIFY2(signIns.last().body.contains("beto@tezo.mx") && signIns.last().body.contains("clave-dos"),
                 signIns.last().body.toPercentEncoding(" @-\r\n").constData());
    }

    // A portal may give the same token again: then it is the new session's, and works.
    void theSameTokenAgainIsTheNextSession()
    {
        Signed s;
        QVERIFY(s.start());
        s.signOut();
        QTRY_COMPARE(s.page(), QStringLiteral("loginScreen"));
        QVERIFY(s.signInAgain("tok-9"));
        QVERIFY(s.open("/facturas", "facturasScreen"));
        QTRY_VERIFY(s.find("pdf:0"));
        s.app.dialogs().folderAnswers = {s.folder.path()};
        s.click("pdf:0");
        QTRY_COMPARE(s.app.snackbarText(), QStringLiteral("Archivo Guardado"));
        QCOMPARE(s.requestsTo("/vendrales/get_factura_pdf/").last().header("authorization"), kOldBearer);
        QCOMPARE(filesIn(s.folder.path()), (QMap<QString, QByteArray>{{"A1.pdf", "%PDF-factura"}}));
    }
};

QTEST_MAIN(SignOutTest)
#include "sign_out_test.moc"
