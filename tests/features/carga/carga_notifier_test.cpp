/*
 * Runs the upload and flyer notifiers against an in-process portal, with no window. A test scripts
 * the portal's answers, builds an Env on its URL, queues a path for the next file dialog, and
 * waits for the coroutine; it then compares the notifier's state, the number of stateChanged
 * signals and the requests the portal recorded. Answers have to be registered before the call that
 * asks for them. A Subscription has to stay in scope as long as its notifier is used, because the
 * registry drops a holder once nobody listens to it.
 */
#include "fake_dialogs.h"
#include "fake_portal.h"
#include "features/carga/presentation/providers/carga_fly_form_provider.h"
#include "features/carga/presentation/providers/carga_fly_provider.h"
#include "features/carga/presentation/providers/carga_form_provider.h"
#include "features/carga/presentation/providers/carga_img_form_provider.h"
#include "features/carga/presentation/providers/carga_img_provider.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "features/shared/infrastructure/portal/portal_config.h"

#include <QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The order of the two entries matters: tests compare the names as a list, so a load that
// reordered them would fail.
const QByteArray kTwo = R"([{"nombre":"uno.pdf","preview":"1.png"},{"nombre":"dos.pdf","preview":"2.png"}])";

// A registry of the real entries over a portal URL, scripted dialogs and a scratch store.
struct Env {
    // Members are built in the order they are declared, not in the order of this list: dir comes
    // first because the store's path is taken from it, and registry comes last because its
    // overrides copy store and dialogs. Moving a declaration below would hand out a path or
    // pointer that does not exist yet. Destruction runs backwards, so the registry goes before the
    // directory is removed.
    explicit Env(const QString &url)
        : store(std::make_shared<PreferenceStore>(dir.filePath("settings.ini"))), dialogs(std::make_shared<FakeDialogs>()),
          registry({Override::value(preferenceStoreProvider, store),
                    Override::value(portalConfigProvider, std::make_shared<PortalConfig>(PortalConfig{url})),
                    Override::value<FileDialogs>(fileDialogsProvider, dialogs)})
    {
        // Set before a test can start a request, so uploads go out as "Bearer tok-1" until a test
        // stores another token.
        store->set(QStringLiteral("token"), QStringLiteral("tok-1"));
    }
    // Queues one dialog answer per call, so a test with two uploads calls it twice. The file has
    // the same name each time and is simply rewritten. An upload started with no answer queued
    // behaves as a cancelled dialog.
    void chooseZip()
    {
        const QString path = dir.filePath("lote.zip");
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write("PK");
        dialogs->fileAnswers.append(path);
    }
    QTemporaryDir dir;
    std::shared_ptr<PreferenceStore> store;
    std::shared_ptr<FakeDialogs> dialogs;
    Registry registry;
};

QStringList names(const carga::fly::CargaState &s)
{
    QStringList out;
    for (const Flyer &f : s.archivos)
        out << f.nombre;
    return out;
}

// The comparison yields a bool, which adds 1 for a GET and 0 for another method.
int gets(const FakePortal &portal)
{
    int n = 0;
    for (const FakeRequest &r : portal.requests())
        n += r.method == "GET";
    return n;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot of the same name. Portal and Env are locals of each test, so no state passes from one to
// the next.
class CargaNotifierTest : public QObject {
    Q_OBJECT

private slots:
    // Each screen's form drives its own upload holder and endpoint; the other holder hears nothing.
    void eachScreenPublishesOnlyToItsOwnHolder()
    {
        FakePortal portal;
        portal.on("POST", "/vendrales/upload-zip", FakeAnswer::json("{}"));
        portal.on("POST", "/vendrales/upload-images-zip", FakeAnswer::json("{}", 201));
        Env env(portal.baseUrl());
        // Listening to the form is enough to keep its upload holder alive as well; the plain reads
        // below do not subscribe.
        Subscription sheetsForm = env.registry.listen(cargaFormProvider);
        Subscription imagesForm = env.registry.listen(cargaImgFormProvider);
        auto sheets = env.registry.read(cargaProvider);
        auto images = env.registry.read(cargaImgProvider);
        QVERIFY(sheets != images);
        // The spies are attached after the notifiers exist, so they count only what the uploads
        // publish.
        QSignalSpy sheetsSpy(sheets.get(), &StateNotifierBase::stateChanged);
        QSignalSpy imagesSpy(images.get(), &StateNotifierBase::stateChanged);

        env.chooseZip();
        QCoro::waitFor(sheetsForm.get<carga::CargaFormNotifier>()->onCargaSubmit());
        // One upload publishes once, with its outcome; there is no separate signal for its start.
        QCOMPARE(sheetsSpy.count(), 1);
        QCOMPARE(imagesSpy.count(), 0);
        QCOMPARE(sheets->state().successMessage, QStringLiteral("Archivos Cargados"));
        QCOMPARE(portal.last().rawTarget, QByteArray("/vendrales/upload-zip"));

        env.chooseZip();
        QCoro::waitFor(imagesForm.get<carga::CargaFormNotifier>()->onCargaSubmit());
        QCOMPARE(sheetsSpy.count(), 1);
        QCOMPARE(imagesSpy.count(), 1);
        // The images endpoint was scripted with 201, and only 200 counts as uploaded: the 201 ends
        // in the "nothing uploaded" text although the portal accepted the request.
        QCOMPARE(images->state().errorMessage, QStringLiteral("No se cargo ningun archivo"));
        QCOMPARE(images->state().successMessage, QString());
        QCOMPARE(sheets->state().successMessage, QStringLiteral("Archivos Cargados"));
        QCOMPARE(portal.last().rawTarget, QByteArray("/vendrales/upload-images-zip"));
    }

    // Each state sets both messages, one of them empty.
    void outcomesReplaceBothMessages()
    {
        FakePortal portal;
        portal.on("POST", "/vendrales/upload-zip", FakeAnswer::json("{}"));
        Env env(portal.baseUrl());
        Subscription sub = env.registry.listen(cargaProvider);
        auto upload = sub.get<carga::CargaNotifier>();

        env.chooseZip();
        QCoro::waitFor(upload->carga());
        QCOMPARE(upload->state().successMessage, QStringLiteral("Archivos Cargados"));
        QCOMPARE(upload->state().errorMessage, QString());
        QCoro::waitFor(upload->carga()); // no answer left: the dialog is cancelled
        QCOMPARE(upload->state().successMessage, QString());
        QCOMPARE(upload->state().errorMessage, QStringLiteral("No se cargo ningun archivo"));
        // The third upload goes from an error back to a success, which shows that the old error
        // text is cleared too and not just the old success text.
        env.chooseZip();
        QCoro::waitFor(upload->carga());
        QCOMPARE(upload->state().successMessage, QStringLiteral("Archivos Cargados"));
        QCOMPARE(upload->state().errorMessage, QString());
    }

    // Each row switches on one fault alone, so the expected text can only come from that fault.
    void failuresBecomeShortTexts_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("fileMissing");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << true << false << "Error al subir archivos: no se pudo conectar con el portal";
        QTest::newRow("unreadable file") << false << true << "Error al subir archivos: no se pudo leer el archivo";
    }
    void failuresBecomeShortTexts()
    {
        QFETCH(bool, refused);
        QFETCH(bool, fileMissing);
        QFETCH(QString, message);
        FakePortal portal;
        // The portal is built for both rows, even when the URL points elsewhere, so that its
        // request count can be checked at the end in either case.
        Env env(refused ? FakePortal::refusedUrl() : portal.baseUrl());
        Subscription sub = env.registry.listen(cargaImgProvider);
        auto upload = sub.get<carga::CargaNotifier>();
        // The path lies in the scratch directory but is never created: the dialog succeeds and
        // reading the file is what fails.
        if (fileMissing)
            env.dialogs->fileAnswers = {env.dir.filePath("no-existe.zip")};
        else
            env.chooseZip();
        QCoro::waitFor(upload->carga());
        QCOMPARE(upload->state().errorMessage, message);
        QCOMPARE(upload->state().successMessage, QString());
        // For the unreadable file this proves that the file is read before anything is sent, since
        // a listening portal was available.
        QCOMPARE(portal.count(), 0);
    }

    void theTokenIsReadAtEachCall()
    {
        FakePortal portal;
        // Answers whatever path is asked, as this test looks only at the headers.
        portal.setDefault(FakeAnswer::json("{}"));
        Env env(portal.baseUrl());
        Subscription sub = env.registry.listen(cargaProvider);
        env.chooseZip();
        QCoro::waitFor(sub.get<carga::CargaNotifier>()->carga());
        // Changes the token behind the living notifier. A token cached when the holder was made
        // would send "tok-1" twice.
        env.store->set(QStringLiteral("token"), QStringLiteral("tok-2"));
        env.chooseZip();
        QCoro::waitFor(sub.get<carga::CargaNotifier>()->carga());
        QCOMPARE(portal.count(), 2);
        QCOMPARE(portal.requests()[0].header("authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(portal.requests()[1].header("authorization"), QByteArray("Bearer tok-2"));
    }

    // Leaving the screen drops the holders; the request still completes and nothing is published.
    void anUploadOutlivesItsScreenQuietly()
    {
        FakePortal portal;
        FakeAnswer slow = FakeAnswer::json("{}");
        // Keeps the answer pending for 300 ms, long enough for the form to be dropped in the
        // middle of the upload.
        slow.delayMs = 300;
        portal.on("POST", "/vendrales/upload-zip", slow);
        Env env(portal.baseUrl());
        Subscription form = env.registry.listen(cargaFormProvider);
        // Held weakly on purpose: a shared pointer here would keep the notifier alive and
        // expired() below would never become true.
        std::weak_ptr<carga::CargaNotifier> upload = env.registry.read(cargaProvider);
        QSignalSpy spy(upload.lock().get(), &StateNotifierBase::stateChanged);
        env.chooseZip();
        // Starts the upload without waiting for it, unlike onCargaSubmit() in the other tests, so
        // the next line can drop the form first.
        form.get<carga::CargaFormNotifier>()->submit();
        form.reset();
        QVERIFY(!env.registry.isAlive(QStringLiteral("cargaProvider")));
        QTRY_COMPARE(portal.count(), 1);
        // Once nothing holds the notifier it can publish no more, so the signal count read next is
        // final.
        QTRY_VERIFY(upload.expired());
        QCOMPARE(spy.count(), 0);

        // Listening again makes a new holder, which must start without the success text of the
        // upload that finished unseen.
        Subscription again = env.registry.listen(cargaProvider);
        QCOMPARE(again.get<carga::CargaNotifier>()->state().successMessage, QString());
    }

    void flyerHolderLoadsWhenCreated()
    {
        FakePortal portal;
        portal.on("GET", "/vendrales/get_flyers", FakeAnswer::json(kTwo));
        Env env(portal.baseUrl());
        Subscription sub = env.registry.listen(cargaFlyProvider);
        auto fly = sub.get<carga::fly::CargaNotifier>();
        // Nothing here asks for a load: listening creates the holder, and that sends the GET. The
        // macro keeps the event loop turning until the answer is in.
        QTRY_COMPARE(names(fly->state()), (QStringList{"uno.pdf", "dos.pdf"}));
        QCOMPARE(gets(portal), 1);
        QCOMPARE(fly->state().archivos[1].preview, QStringLiteral("2.png"));
    }

    // A non-empty list keeps the messages; an empty or failed one keeps the list and clears them.
    void listLoadsKeepRowsOrMessages_data()
    {
        QTest::addColumn<FakeAnswer>("second");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("errorMessage");
        const QStringList two{"uno.pdf", "dos.pdf"};
        QTest::newRow("new list") << FakeAnswer::json(R"([{"nombre":"tres.pdf","preview":"3.png"}])")
                                  << QStringList{"tres.pdf"} << "Bad Request contacta al administrador";
        QTest::newRow("empty list") << FakeAnswer::json("[]") << two << "";
        // An object where a list is expected is treated like a failed load.
        QTest::newRow("not an array") << FakeAnswer::json(R"({"detail":"x"})") << two << "";
        // The body is a valid list, so this row shows that the status decides and the body of a
        // 500 is not used.
        QTest::newRow("500") << FakeAnswer::json(kTwo, 500) << two << "";
    }
    void listLoadsKeepRowsOrMessages()
    {
        QFETCH(FakeAnswer, second);
        QFETCH(QStringList, rows);
        QFETCH(QString, errorMessage);
        FakePortal portal;
        portal.on("GET", "/vendrales/get_flyers", FakeAnswer::json(kTwo));
        // Registered without a flyer name, this answers the deletion of "uno.pdf" as well.
        portal.on("DELETE", "/vendrales/delete/", FakeAnswer::json("{}", 400));
        Env env(portal.baseUrl());
        Subscription sub = env.registry.listen(cargaFlyProvider);
        auto fly = sub.get<carga::fly::CargaNotifier>();
        QTRY_COMPARE(names(fly->state()), (QStringList{"uno.pdf", "dos.pdf"}));
        QCOMPARE(QCoro::waitFor(fly->deleteFlyer(QStringLiteral("uno.pdf"))), false);
        // The failed deletion plants an error text first; without it the rows could not tell a
        // kept message from a cleared one. The body "{}" has no "detail", so the fallback text is
        // used.
        QCOMPARE(fly->state().errorMessage, QStringLiteral("Bad Request contacta al administrador"));

        // Registering the same path again replaces the answer for later requests.
        portal.on("GET", "/vendrales/get_flyers", second);
        QSignalSpy spy(fly.get(), &StateNotifierBase::stateChanged);
        QCoro::waitFor(fly->getFlyers());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(names(fly->state()), rows);
        QCOMPARE(fly->state().errorMessage, errorMessage);
        QCOMPARE(fly->state().successMessage, QString());
    }

    // A failed deletion changes only the error text, so an earlier success message stays.
    void aFailedDeletionKeepsTheRestOfTheState()
    {
        FakePortal portal;
        portal.on("GET", "/vendrales/get_flyers", FakeAnswer::json(kTwo));
        portal.on("DELETE", "/vendrales/delete/uno.pdf", FakeAnswer::json("{}"));
        portal.on("DELETE", "/vendrales/delete/dos.pdf", FakeAnswer::json(R"({"detail":"Sesion vencida"})", 401));
        Env env(portal.baseUrl());
        Subscription sub = env.registry.listen(cargaFlyProvider);
        auto fly = sub.get<carga::fly::CargaNotifier>();
        QTRY_COMPARE(fly->state().archivos.size(), 2);

        QCOMPARE(QCoro::waitFor(fly->deleteFlyer(QStringLiteral("uno.pdf"))), true);
        QCOMPARE(fly->state().successMessage, QStringLiteral("Usuario Eliminado"));
        QCOMPARE(QCoro::waitFor(fly->deleteFlyer(QStringLiteral("dos.pdf"))), false);
        // The 401 carries a "detail", and that text is shown in place of a fallback.
        QCOMPARE(fly->state().errorMessage, QStringLiteral("Sesion vencida"));
        QCOMPARE(fly->state().successMessage, QStringLiteral("Usuario Eliminado"));
        QCOMPARE(names(fly->state()), (QStringList{"uno.pdf", "dos.pdf"}));
    }

    // Posting lasts from the press until the upload and, after a success, the reload have ended.
    void postingCoversTheReload()
    {
        FakePortal portal;
        portal.on("GET", "/vendrales/get_flyers", FakeAnswer::json(kTwo));
        Env env(portal.baseUrl());
        Subscription form = env.registry.listen(cargaFlyFormProvider);
        auto fly = env.registry.read(cargaFlyProvider);
        // The first load must be over before the list answer is changed, or it could receive the
        // new list.
        QTRY_COMPARE(fly->state().archivos.size(), 2);
        FakeAnswer slowList = FakeAnswer::json(R"([{"nombre":"nuevo.pdf","preview":"n.png"}])");
        // The delay separates the upload's publication from the reload's, leaving time for the
        // form to turn idle too early if it did not wait.
        slowList.delayMs = 300;
        portal.on("GET", "/vendrales/get_flyers", slowList);
        portal.on("POST", "/vendrales/upload-flyers-zip", FakeAnswer::json("{}"));
        auto formNotifier = form.get<carga::fly::CargaFormNotifier>();

        // What the screen would see at each publication of either holder.
        QStringList seen;
        // The three-argument arg() fills all places in one pass, so a "%" inside a name is not
        // taken for a placeholder. An empty success text leaves two spaces in a row, as in
        // "posting  uno.pdf,dos.pdf".
        auto record = [&] {
            seen << QStringLiteral("%1 %2 %3")
                        .arg(formNotifier->state().isPosting ? "posting" : "idle", fly->state().successMessage,
                             names(fly->state()).join(','));
        };
        // Both holders feed one list, which makes the order between their signals visible; two
        // separate spies would lose it.
        connect(formNotifier.get(), &StateNotifierBase::stateChanged, this, record);
        connect(fly.get(), &StateNotifierBase::stateChanged, this, record);
        env.chooseZip();
        QCoro::waitFor(formNotifier->onCargaSubmit());
        // The four entries are the press, the upload's success over the old rows, the reloaded
        // rows while still posting, and last the return to idle.
        QCOMPARE(seen, (QStringList{"posting  uno.pdf,dos.pdf", "posting Archivos Cargados uno.pdf,dos.pdf",
                                    "posting Archivos Cargados nuevo.pdf", "idle Archivos Cargados nuevo.pdf"}));
    }
};

// Creates only a core application, so these tests need no display. The moc output is included here
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(CargaNotifierTest)
#include "carga_notifier_test.moc"
