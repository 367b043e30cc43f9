/*
 * Runs the signed-in window against a fake portal whose answers can be held under a label and let
 * go later, so a test decides in which order they arrive. A test registers its answers, opens a
 * page, starts a request and waits until the portal holds it. It then makes a newer choice or
 * signs out, releases the old answer and checks what is left on screen. The portal's own record of
 * requests shows which bearer each one carried and whether any more were sent.
 */
#include "features/fichas/presentation/providers/busqueda_form_provider.h"
#include "features/fichas/presentation/providers/busqueda_imagen_form_provider.h"
#include "features/fichas/presentation/providers/facturas_form_provider.h"
#include "signed_in_window.h"

#include <QCoroTask>
#include <QTest>

#include <algorithm>

// Answers that arrive late and out of order, as a portal under load sends them: the screen
// shows the person's latest choice, and a request never outlives its session.
namespace {

struct Session : signed_in::Session {
    // The texts of the visible items whose objectName starts with `prefix`, top to bottom.
    QStringList shownTexts(const QString &prefix) const
    {
        QList<QQuickItem *> found;
        // Breadth-first walk over the whole window, so rows are found however deeply a page nests
        // them.
        QList<QQuickItem *> queue{app.window()->contentItem()};
        while (!queue.isEmpty()) {
            QQuickItem *item = queue.takeFirst();
            // A hidden item is dropped together with its children, so rows under a page that is
            // not showing are not counted.
            if (!item->isVisible())
                continue;
            if (item->objectName().startsWith(prefix))
                found << item;
            queue << item->childItems();
        }
        // The walk follows the item tree, not the layout, hence the sort. Scene coordinates make
        // rows with different parents comparable. Items at the same height come out in no fixed
        // order, so the prefix should match one item per row.
        std::sort(found.begin(), found.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        QStringList texts;
        // An item without a text property still adds an empty string, so the list keeps one entry
        // per item found.
        for (QQuickItem *item : found)
            texts << item->property("text").toString();
        return texts;
    }
    // The bearers that requests carried (previews carry none, by design): this session's only,
    // never an empty one.
    QStringList bearersSent() const
    {
        QStringList out;
        for (const FakeRequest &r : portal.requests())
            if (r.headers.contains("authorization"))
                out << QString::fromUtf8(r.header("authorization"));
        // Repeats collapse to their first occurrence, so a session that kept one token compares
        // equal to a one-element list. A header that is present but empty would stay as an entry
        // of its own and break that comparison.
        out.removeDuplicates();
        return out;
    }
    // Returns once the login page is up, or false on timeout. Tests call it before releasing a
    // held answer, so that the answer really arrives after the session has ended.
    bool signedOut()
    {
        app.registry().read(authProvider)->signOut();
        return QTest::qWaitFor([this] { return page() == QLatin1String("loginScreen"); });
    }
    // Whatever the event queue already holds has run: a queued sign-out included.
    static void drainQueued()
    {
        bool reached = false;
        // Events posted to a thread at the same priority run in the order they were posted, so by
        // the time this one runs, those queued earlier have had their turn.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
        QVERIFY(QTest::qWaitFor([&reached] { return reached; }));
    }
};

// invoices("FA", {5001}) gives one object with "no_fac":"5001" as text and "total_fac":5001.5 as a
// number; the page shows it as FA5001. The comma depends on out being longer than the opening
// bracket, so an empty list gives [].
QByteArray invoices(const char *clave, std::initializer_list<int> numeros)
{
    QByteArray out = "[";
    for (int n : numeros)
        out += QByteArray(out.size() > 1 ? "," : "") + R"({"cve_factu":")" + clave + R"(","no_fac":")"
               + QByteArray::number(n) + R"(","falta_fac":"2024-03-05","total_fac":)" + QByteArray::number(n)
               + R"(.5,"status_fac":"Pagada"})";
    return out + "]";
}

// files({"QZ-9.pdf"}) gives one object with nombre QZ-9.pdf and preview QZ-9.pdf.png. Names go in
// unescaped, so they must hold no quotes or backslashes.
QByteArray files(std::initializer_list<const char *> nombres)
{
    QByteArray out = "[";
    for (const char *n : nombres)
        out += QByteArray(out.size() > 1 ? "," : "") + R"({"nombre":")" + n + R"(","preview":")" + n + R"(.png"})";
    return out + "]";
}

} // namespace

// Each test function builds its own Session, so held answers and recorded requests do not carry
// over from one data row to the next.
class AnswerOrderTest : public QObject {
    Q_OBJECT
private slots:
    // The first choice's answer is held back until the second one's has been shown.
    void theLatestChoiceWins_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("invoices by month") << "facturas";
        QTest::newRow("sheet search") << "fichas";
        QTest::newRow("image search") << "imagenes";
    }
    void theLatestChoiceWins()
    {
        QFETCH(QString, page);
        Session s;
        QVERIFY(s.start());
        QStringList latestRows;
        QString rowPrefix;
        // A QCoro task starts running when its function is called, so the first choice is stored
        // as a task already under way. The second is wrapped in a function, to start only when the
        // test calls it.
        QCoro::Task<> first;
        std::function<QCoro::Task<>()> second;
        std::function<bool()> busy;
        if (page == QLatin1String("facturas")) {
            s.portal.on("GET", "/vendrales/get_facturas/FSO010101AB1/todos", FakeAnswer::json(invoices("T", {1})));
            s.portal.on("GET", "/vendrales/get_facturas/FSO010101AB1/03",
                        FakeAnswer::json(invoices("NV", {2001, 1003, 1004})).held("primera"));
            s.portal.on("GET", "/vendrales/get_facturas/FSO010101AB1/05", FakeAnswer::json(invoices("FA", {5001, 5002})));
            QVERIFY(s.open("/facturas", "facturasScreen"));
            // The opening load has to be on screen before a month is chosen; otherwise its answer
            // would be a third one in the race.
            QTRY_COMPARE(s.shownTexts("factura:"), QStringList{"T1"});
            auto form = s.app.registry().read(facturasFormProvider);
            first = form->onMesChange(QStringLiteral("03"));
            second = [form] { return form->onMesChange(QStringLiteral("05")); };
            busy = [form] { return form->state().isPosting; };
            latestRows = {"FA5001", "FA5002"};
            rowPrefix = QStringLiteral("factura:");
        } else {
            // Sheets and images differ only in path, route, page and provider; the search steps
            // below are the same for both.
            const bool sheets = page == QLatin1String("fichas");
            const QByteArray path = sheets ? "/vendrales/get_fichas/" : "/vendrales/get_imagenes/";
            s.portal.on("GET", path + "PX", FakeAnswer::json(files({"PX-1.pdf", "PX-2.pdf"})).held("primera"));
            s.portal.on("GET", path + "QZ", FakeAnswer::json(files({"QZ-9.pdf"})));
            QVERIFY(s.open(sheets ? "/download-fichas" : "/download-images",
                           sheets ? "downloadFichasScreen" : "downloadImagesScreen"));
            auto form = s.app.registry().read(sheets ? busquedaFormProvider : busquedaImagenFormProvider);
            form->onBusquedaChange(QStringLiteral("PX"));
            first = form->getFichas();
            second = [form] {
                form->onBusquedaChange(QStringLiteral("QZ"));
                return form->getFichas();
            };
            busy = [form] { return form->state().isPosting; };
            latestRows = {"QZ-9.pdf"};
            rowPrefix = QStringLiteral("name:");
        }
        // Without this wait the second request could reach the portal first, and the test would
        // pass without any answer having been overtaken.
        QTRY_COMPARE(s.portal.heldAt("primera"), 1);
        QVERIFY(busy());

        // Finishes while the first answer is still held, which shows that a newer choice does not
        // queue behind an older one.
        QCoro::waitFor(second());
        QTRY_COMPARE(s.shownTexts(rowPrefix), latestRows);
        QVERIFY(!busy()); // the newest choice has its answer

        s.portal.release("primera");
        // Waiting for the overtaken task to end makes the checks below see whatever its late
        // answer did. For invoices, a late winner would show the NV rows in place of FA5001 and
        // FA5002.
        QCoro::waitFor(std::move(first));
        QCOMPARE(s.shownTexts(rowPrefix), latestRows);
        QVERIFY(!busy());
        QCOMPARE(s.bearersSent(), QStringList{"Bearer tok-9"});
    }

    // "Descargar todas" saves what is on screen for the month on screen: while another month
    // loads, the rows shown belong to the month before, so it waits.
    void savingEveryInvoiceWaitsForTheMonthChosen()
    {
        Session s;
        QVERIFY(s.start());
        s.portal.on("GET", "/vendrales/get_facturas/FSO010101AB1/todos", FakeAnswer::json(invoices("T", {1})));
        s.portal.on("GET", "/vendrales/get_facturas/FSO010101AB1/03", FakeAnswer::json(invoices("M", {3})).held("marzo"));
        QVERIFY(s.open("/facturas", "facturasScreen"));
        // The button has to be enabled first, so that finding it disabled below can be put down to
        // the month change and not to the opening load.
        QTRY_VERIFY(s.find("descargarTodoButton")->isEnabled());
        auto form = s.app.registry().read(facturasFormProvider);
        QCoro::Task<> march = form->onMesChange(QStringLiteral("03"));
        QTRY_COMPARE(s.portal.heldAt("marzo"), 1);
        QVERIFY(!s.find("descargarTodoButton")->isEnabled());
        s.portal.release("marzo");
        QCoro::waitFor(std::move(march));
        QTRY_COMPARE(s.shownTexts("factura:"), QStringList{"M3"});
        QVERIFY(s.find("descargarTodoButton")->isEnabled());
    }

    // A page's answer that arrives after sign-out reaches no screen, and nothing leaves after it.
    void nothingOfASessionOutlivesIt_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("flyer page") << "/download-flyers" << "downloadFlyersScreen" << QByteArray("/vendrales/get_flyers")
                                    << files({"verano.pdf"});
        QTest::newRow("invoices") << "/facturas" << "facturasScreen" << QByteArray("/vendrales/get_facturas/")
                                  << invoices("FA", {1});
    }
    void nothingOfASessionOutlivesIt()
    {
        QFETCH(QString, route);
        QFETCH(QString, screen);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, answer);
        Session s;
        // Held from before the page opens, so the page's very first load is the one still pending
        // at sign-out.
        s.portal.on("GET", path, FakeAnswer::json(answer).held("tarde"));
        QVERIFY(s.start());
        QVERIFY(s.open(route, screen.toLatin1().constData()));
        QTRY_COMPARE(s.portal.heldAt("tarde"), 1);
        // Counted while the session is still open; the same number after the release means that
        // sign-out and the late answer caused no reload.
        const int asked = s.requestsTo(path).size();
        QVERIFY(s.signedOut());
        s.portal.release("tarde");
        // Long enough for the held answer to come in and a stray request to go out.
        QTest::qWait(300);
        QCOMPARE(s.page(), QStringLiteral("loginScreen"));
        QCOMPARE(s.requestsTo(path).size(), asked);
        // Zero for the whole session: neither the sign-out nor the dropped answer may show a
        // message.
        QCOMPARE(s.app.snackbarCount(), 0);
        QCOMPARE(s.bearersSent(), QStringList{"Bearer tok-9"});
    }

    // The portal refuses a request as unauthenticated: the login page says why, and no page
    // being left replaces that text or sends anything more.
    void anExpiredSessionIsToldOnTheLoginPage_data()
    {
        QTest::addColumn<QByteArray>("refusal");
        QTest::addColumn<QString>("reason");
        // The portal's own detail is shown when there is one; an empty object falls back to the
        // app's fixed text.
        QTest::newRow("server's detail") << QByteArray(R"({"detail":"Token vencido"})") << "Token vencido";
        QTest::newRow("no detail") << QByteArray(R"({})") << "Tu sesión expiró. Vuelve a entrar.";
    }
    void anExpiredSessionIsToldOnTheLoginPage()
    {
        QFETCH(QByteArray, refusal);
        QFETCH(QString, reason);
        Session s;
        s.portal.on("GET", "/vendrales/get_facturas/", FakeAnswer::json(refusal, 401));
        QVERIFY(s.start());
        // Pushed through the router without waiting for the invoices page, because the refusal
        // ends on the login page instead.
        s.app.router().push(QStringLiteral("/facturas"));
        QTRY_COMPARE(s.page(), QStringLiteral("loginScreen"));
        QTRY_COMPARE(s.app.snackbarText(), reason);
        // Both counts are taken once the reason is showing and compared after a pause. A second
        // message would raise the count even if its text were the same.
        const int asked = s.requestsTo("/vendrales/get_facturas/").size();
        const int shown = s.app.snackbarCount();
        QTest::qWait(300);
        QCOMPARE(s.app.snackbarCount(), shown);
        QCOMPARE(s.requestsTo("/vendrales/get_facturas/").size(), asked);
        QCOMPARE(s.bearersSent(), QStringList{"Bearer tok-9"});
    }

    // A slow request of the person who signed out, refused after the next one signed in, leaves
    // the new session alone.
    void aRefusalFromAnEarlierSessionEndsNothing()
    {
        Session s;
        s.portal.on("GET", "/vendrales/get_fichas/", FakeAnswer::json(R"({"detail":"Token vencido"})", 401).held("vieja"));
        QVERIFY(s.start());
        QVERIFY(s.open("/download-fichas", "downloadFichasScreen"));
        auto form = s.app.registry().read(busquedaFormProvider);
        form->onBusquedaChange(QStringLiteral("PX"));
        QCoro::Task<> old = form->getFichas();
        QTRY_COMPARE(s.portal.heldAt("vieja"), 1);
        // Lets go of the test's own reference to the form, so that the test does not keep it alive
        // beyond the session it belongs to.
        form.reset();
        QVERIFY(s.signedOut());

        // The first sign-in was answered with tok-9. The next gets tok-10, so the refusal still
        // held belongs to a token no longer in use.
        s.portal.on("POST", "/login/vendrales",
                    FakeAnswer::json(signed_in::signInAnswer("user", "Ferreteria Sol", "FSO010101AB1").replace("tok-9", "tok-10")));
        QCoro::waitFor(s.app.registry().read(authProvider)->loginUser("otra@tezo.mx", "y"));
        QTRY_COMPARE(s.page(), QStringLiteral("docsScreen"));

        s.portal.release("vieja");
        QCoro::waitFor(std::move(old));
        // A sign-out that the refusal had queued would run only on a later turn of the event loop;
        // checking without this could pass too early.
        Session::drainQueued();
        QCOMPARE(s.app.registry().read(authProvider)->state().authStatus, AuthStatus::authenticated);
        QCOMPARE(s.page(), QStringLiteral("docsScreen"));
    }
};

// Q_OBJECT is used in a .cpp here, so the moc file has to be included after the class.
QTEST_MAIN(AnswerOrderTest)
#include "answer_order_test.moc"
