/*
 * Drives the notifiers that search for and download sheets and images, and the search forms in
 * front of them, against a fake portal. A test sets the portal's answers first, builds a Fixture
 * on its base URL, then runs a coroutine to its end with QCoro::waitFor, which keeps the event
 * loop turning meanwhile. What is checked afterwards is the notifier's published state, the
 * requests the portal recorded and how the fake dialogs were used. The last test builds the same
 * parts through the Registry instead, because it is about how long holders live.
 */
#include "fake_dialogs.h"
#include "fake_portal.h"
#include "features/fichas/infrastructure/repositories/doc_repository_impl.h"
#include "features/fichas/presentation/providers/busqueda_form_provider.h"
#include "features/fichas/presentation/providers/busqueda_imagen_form_provider.h"
#include "features/fichas/presentation/providers/docs_provider.h"
#include "features/fichas/presentation/providers/images_provider.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "features/shared/infrastructure/portal/portal_config.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Serves as the answer for sheets and for images alike, as both lists are read through nombre. The
// order matters: tests expect a.pdf before b.pdf.
const QByteArray kTwo = R"([{"nombre":"a.pdf","preview":"a.png"},{"nombre":"b.pdf","preview":"b.png"}])";

// The sheets and images holders over one fake portal, a scratch store and scripted dialogs.
struct Fixture {
    // The initialisers use one another, so they depend on the declaration order below: dir, store,
    // storage, dialogs, then the notifiers. Each notifier gets its own repository, but both share
    // one storage and one set of dialogs.
    explicit Fixture(const QString &url)
        : store(std::make_shared<PreferenceStore>(dir.filePath("settings.ini"))),
          storage(std::make_shared<KeyValueStorageServiceImpl>(store)), dialogs(std::make_shared<FakeDialogs>()),
          fichas(std::make_shared<FichaNotifier>(std::make_shared<FichaRepositoryImpl>(url, dialogs), storage)),
          imagenes(std::make_shared<ImageNotifier>(std::make_shared<FichaRepositoryImpl>(url, dialogs), storage))
    {
        // Stored after both notifiers exist, so a request that carries tok-1 shows that the token
        // was not picked up at construction.
        storage->setKeyValue(QStringLiteral("token"), QStringLiteral("tok-1"));
    }
    // Must stay the first member: it has to exist before the store takes a path inside it, and it
    // is destroyed after the members that use it.
    QTemporaryDir dir;
    std::shared_ptr<PreferenceStore> store;
    std::shared_ptr<KeyValueStorageService> storage;
    std::shared_ptr<FakeDialogs> dialogs;
    std::shared_ptr<FichaNotifier> fichas;
    std::shared_ptr<ImageNotifier> imagenes;
};

// Reduces a list to its nombre values in list order, so one QCOMPARE checks content, order and
// length together. The preview is not compared.
QStringList names(const QList<Ficha> &list)
{
    QStringList out;
    for (const auto &f : list)
        out << f.nombre;
    return out;
}

QStringList names(const QList<Imagen> &list)
{
    QStringList out;
    for (const auto &i : list)
        out << i.nombre;
    return out;
}

} // namespace

// Lets a FakeAnswer travel in a QVariant, which the test table's column and QFETCH need. It stands
// outside the anonymous namespace because the macro specialises a Qt template and must be used at
// global scope.
Q_DECLARE_METATYPE(FakeAnswer)

class FichasNotifierTest : public QObject {
    Q_OBJECT
private slots:
    // Each notifier first finds PX and then fails on NADA, so the second search starts from a
    // filled list and has to replace it.
    void searchesPublishTheListOrTheirMessage()
    {
        FakePortal portal;
        portal.on("GET", "/vendrales/get_fichas/PX", FakeAnswer::json(kTwo));
        portal.on("GET", "/vendrales/get_fichas/NADA", FakeAnswer::json("[]"));
        portal.on("GET", "/vendrales/get_imagenes/PX", FakeAnswer::json(kTwo));
        // For sheets NADA is a good answer with an empty array, here it is a server error. Both
        // must end in an empty list and the "Noy hay" message.
        portal.on("GET", "/vendrales/get_imagenes/NADA", FakeAnswer::json(R"({"detail":"x"})", 500));
        Fixture f(portal.baseUrl());

        QCoro::waitFor(f.fichas->getfichas("PX"));
        QCOMPARE(names(f.fichas->state().fichas), (QStringList{"a.pdf", "b.pdf"}));
        QCOMPARE(f.fichas->state().errorMessage, QString());
        QCOMPARE(f.fichas->rows()->rowCount(), 2);

        // Two rows are still showing from PX; zero rows below proves that the row model follows
        // the state down as well as up.
        QCoro::waitFor(f.fichas->getfichas("NADA"));
        QCOMPARE(names(f.fichas->state().fichas), QStringList());
        QCOMPARE(f.fichas->state().errorMessage, QStringLiteral("Noy hay fichas para ese modelo"));
        QCOMPARE(f.fichas->rows()->rowCount(), 0);

        QCoro::waitFor(f.imagenes->getImagenes("PX"));
        QCOMPARE(names(f.imagenes->state().imagenes), (QStringList{"a.pdf", "b.pdf"}));
        QCoro::waitFor(f.imagenes->getImagenes("NADA"));
        QCOMPARE(names(f.imagenes->state().imagenes), QStringList());
        QCOMPARE(f.imagenes->state().errorMessage, QStringLiteral("Noy hay imagenes para ese modelo"));
        QCOMPARE(f.imagenes->state().successMessage, QString());
    }

    void anEmptyModelClearsTheListAndSendsNothing()
    {
        FakePortal portal;
        portal.setDefault(FakeAnswer::json(kTwo));
        Fixture f(portal.baseUrl());
        // Both lists are filled first, otherwise the empty lists checked below would prove
        // nothing.
        QCoro::waitFor(f.fichas->getfichas("PX"));
        QCoro::waitFor(f.imagenes->getImagenes("PX"));
        // Drops the two searches already recorded, so the count of 0 below speaks for the empty
        // models alone.
        portal.clear();

        QCoro::waitFor(f.fichas->getfichas(""));
        QCoro::waitFor(f.imagenes->getImagenes(""));
        QCOMPARE(portal.count(), 0);
        QCOMPARE(f.fichas->state().fichas, QList<Ficha>());
        QCOMPARE(f.imagenes->state().imagenes, QList<Imagen>());
        // One message serves both notifiers; the missing model counts as an error although no
        // request was made.
        for (const QString &message : {f.fichas->state().errorMessage, f.imagenes->state().errorMessage})
            QCOMPARE(message, QStringLiteral("Por favor ingresa un modelo a buscar"));
    }

    void theTokenIsReadJustBeforeEachRequest()
    {
        FakePortal portal;
        portal.setDefault(FakeAnswer::json(kTwo));
        Fixture f(portal.baseUrl());
        QCoro::waitFor(f.fichas->getfichas("PX"));
        // Replaces the token between two requests while both notifiers stay as they were built.
        // The second request must carry tok-2, which a notifier that kept an earlier copy could
        // not send.
        f.storage->setKeyValue(QStringLiteral("token"), QStringLiteral("tok-2"));
        QCoro::waitFor(f.imagenes->getImagenes("PX"));
        QCOMPARE(portal.requests().at(0).header("authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(portal.requests().at(1).header("authorization"), QByteArray("Bearer tok-2"));
    }

    void downloadOutcomesBecomeMessagesAndKeepTheList()
    {
        FakePortal portal;
        // These paths are matched by their beginning, so PX needs no entry of its own. The closing
        // slash keeps get_ficha/ from also matching get_fichas/PX.
        portal.on("GET", "/vendrales/get_fichas/", FakeAnswer::json(kTwo));
        portal.on("GET", "/vendrales/get_ficha/", FakeAnswer::bytes("pdf"));
        Fixture f(portal.baseUrl());
        QTemporaryDir folder;
        QCoro::waitFor(f.fichas->getfichas("PX"));
        // Attached after the search, so it counts publications made by downloads and not those of
        // the search.
        QSignalSpy published(f.fichas.get(), &StateNotifierBase::stateChanged);

        // One answer is used up per download, in order: two folders picked, then nullopt for a
        // dialog closed without a choice.
        f.dialogs->folderAnswers = {folder.path(), folder.path(), std::nullopt};
        QCoro::waitFor(f.fichas->downloadFile("a.pdf"));
        QCOMPARE(f.fichas->state().successMessage, QStringLiteral("Archivo Guardado"));
        QCOMPARE(f.fichas->state().errorMessage, QString());
        // The same outcome again is a new publication.
        QCoro::waitFor(f.fichas->downloadFile("b.pdf"));
        // Two downloads, two signals: a download publishes once, and a state equal to the one
        // before is still published, so a listener can show the message again.
        QCOMPARE(published.count(), 2);
        // This is the download that gets nullopt. The error must replace the earlier success
        // message, and the list from the search must survive.
        QCoro::waitFor(f.fichas->downloadFile("a.pdf"));
        QCOMPARE(f.fichas->state().errorMessage, QStringLiteral("Error al Guardar"));
        QCOMPARE(f.fichas->state().successMessage, QString());
        QCOMPARE(names(f.fichas->state().fichas), (QStringList{"a.pdf", "b.pdf"}));
        QVERIFY(QFile::exists(folder.filePath("b.pdf")));
    }

    // A failure the user could not see before: it now says "Error al Guardar", once.
    void aFailedDownloadSaysErrorAlGuardar_data()
    {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::newRow("server error") << FakeAnswer::json(R"({"detail":"x"})", 500);
        QTest::newRow("not found") << FakeAnswer::json(R"({"detail":"x"})", 404);
        // The status is 200 here, so the notifier cannot judge by the status alone: the connection
        // ends before the body is complete.
        QTest::newRow("cut after headers") << FakeAnswer::withMode(FakeAnswer::Mode::CutAfterHeaders, 200, "%PDF");
    }
    void aFailedDownloadSaysErrorAlGuardar()
    {
        QFETCH(FakeAnswer, answer);
        FakePortal portal;
        portal.on("GET", "/vendrales/get_imagen/", answer);
        Fixture f(portal.baseUrl());
        // A usable folder is on offer, so the error cannot come from a missing choice. That no
        // folder dialog opens shows that the file is fetched before the user is asked where to put
        // it.
        f.dialogs->folderAnswers = {QDir::tempPath()};
        QSignalSpy published(f.imagenes.get(), &StateNotifierBase::stateChanged);
        QCoro::waitFor(f.imagenes->downloadFile("a.jpg"));
        // Exactly one publication, so a listener that shows a message per state change would show
        // the error once.
        QCOMPARE(published.count(), 1);
        QCOMPARE(f.imagenes->state().errorMessage, QStringLiteral("Error al Guardar"));
        QCOMPARE(f.imagenes->state().successMessage, QString());
        QCOMPARE(f.dialogs->folderDialogsOpened, 0);
    }

    void aWriteFailureAlsoSaysErrorAlGuardar()
    {
        FakePortal portal;
        portal.on("GET", "/vendrales/get_ficha/", FakeAnswer::bytes("pdf"));
        Fixture f(portal.baseUrl());
        QTemporaryDir folder;
        // The path lies in a real scratch folder but was never created, so writing there fails.
        // Unlike a failed exchange, this failure comes after the folder dialog, hence the one
        // dialog counted below.
        f.dialogs->folderAnswers = {folder.filePath("no-such-folder")};
        QSignalSpy published(f.fichas.get(), &StateNotifierBase::stateChanged);
        QCoro::waitFor(f.fichas->downloadFile("a.pdf"));
        QCOMPARE(f.dialogs->folderDialogsOpened, 1);
        QCOMPARE(published.count(), 1);
        QCOMPARE(f.fichas->state().errorMessage, QStringLiteral("Error al Guardar"));
    }

    void theFormSearchesWithItsModelAndMarksTheSearch()
    {
        FakePortal portal;
        FakeAnswer slow = FakeAnswer::json(kTwo);
        // Keeps the search under way long enough to see isPosting true before the answer comes.
        slow.delayMs = 200;
        portal.setDefault(slow);
        Fixture f(portal.baseUrl());
        // The form is handed its search as a function. The lambda holds a shared pointer to the
        // notifier, so the notifier lives at least as long as the form that calls it.
        auto formHolder = std::make_shared<BusquedaFormnotifier>([n = f.fichas](QString m) { return n->getfichas(std::move(m)); });
        auto imageForm = std::make_shared<BusquedaImagenFormnotifier>([n = f.imagenes](QString m) { return n->getImagenes(std::move(m)); });
        BusquedaFormnotifier &form = *formHolder;

        // The outer spaces are deliberate: the model is neither trimmed in the state nor in the
        // request, where each space becomes %20.
        form.onBusquedaChange(" PX 1 ");
        QList<bool> posting;
        connect(&form, &StateNotifierBase::stateChanged, this, [&] { posting << form.state().isPosting; });
        // A QCoro task starts running when it is called and not when it is awaited, so the form
        // has already published isPosting as true by the next line, before any waiting.
        auto task = form.getFichas();
        QCOMPARE(posting, QList<bool>{true});
        QCoro::waitFor(std::move(task));
        // The form clears the mark after the search has finished, with no publication in between:
        // exactly true, then false.
        QCOMPARE(posting, (QList<bool>{true, false}));
        QCOMPARE(portal.last().rawTarget, QByteArray("/vendrales/get_fichas/%20PX%201%20"));
        QCOMPARE(form.state().modelo, QStringLiteral(" PX 1 "));
        QCOMPARE(names(f.fichas->state().fichas), (QStringList{"a.pdf", "b.pdf"}));

        imageForm->onBusquedaChange("Z");
        QCoro::waitFor(imageForm->getFichas());
        QCOMPARE(portal.last().rawTarget, QByteArray("/vendrales/get_imagenes/Z"));
        QVERIFY(!imageForm->state().isPosting);
    }

    void theFormKeepsItsListHolderAndANewVisitStartsAfresh()
    {
        FakePortal portal;
        portal.setDefault(FakeAnswer::json(kTwo));
        QTemporaryDir dir;
        auto store = std::make_shared<PreferenceStore>(dir.filePath("s.ini"));
        store->set(QStringLiteral("token"), QStringLiteral("tok-1"));
        // Replaces the stored preferences, the portal address and the file dialogs, so the
        // providers below are built on the scratch file and the fakes.
        Registry registry({Override::value(preferenceStoreProvider, store),
                           Override::value(portalConfigProvider, std::make_shared<PortalConfig>(PortalConfig{portal.baseUrl()})),
                           Override::value<FileDialogs>(fileDialogsProvider, std::make_shared<FakeDialogs>())});
        // The form alone keeps its list holder alive.
        Subscription form = registry.listen(busquedaFormProvider);
        // Nothing here listens to fichasProvider directly; it is alive because the form's provider
        // depends on it.
        QVERIFY(registry.isAlive("fichasProvider"));
        // A shared pointer to the first list holder. It keeps the object itself in being after the
        // registry has let go, so isAlive below reports on the registry and not on the object.
        const auto first = registry.read(fichasProvider);
        form.get<BusquedaFormnotifier>()->onBusquedaChange("PX");
        QCoro::waitFor(form.get<BusquedaFormnotifier>()->getFichas());
        QCOMPARE(first->state().fichas.size(), 2);

        // Ends the one subscription. The form goes first and its list holder follows, since
        // nothing else in the registry needs it.
        form.reset();
        QVERIFY(!registry.isAlive("busquedaFormProvider"));
        QVERIFY(!registry.isAlive("fichasProvider"));
        Subscription again = registry.listen(busquedaFormProvider);
        QCOMPARE(again.get<BusquedaFormnotifier>()->state().modelo, QString());
        // The first holder still has its two sheets, so a size of 0 means that the registry built
        // a new one.
        QCOMPARE(registry.read(fichasProvider)->state().fichas.size(), 0);
    }
};

// No window is shown, so an application without a GUI is enough. The moc file is included because
// the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(FichasNotifierTest)
#include "fichas_notifier_test.moc"
