/*
 * Checks how the carga repository turns its calls into HTTP requests, and how it turns answers
 * into results or exceptions. Each test pairs a fake portal with a Fixture whose file dialogs are
 * scripted, runs one repository call to its end, and then inspects what the portal received or how
 * the call ended. The operations fail in different ways: uploads let HttpFailure through, the
 * flyer list comes back empty, and deletion maps its errors to CustomError or PlainFailure.
 */
#include "fake_dialogs.h"
#include "fake_portal.h"
#include "features/carga/infrastructure/repositories/carga_repository_impl.h"
#include "run_to_end.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

using Server = std::optional<FakeAnswer>; // no value: a port that refuses connections
// Server values travel through the data tables, which needs the type to be known to Qt's meta-type
// system; the macro must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Server)

namespace {

using carga::CargaRepository;
using Upload = QCoro::Task<bool> (CargaRepository::*)(QString);

const QString kToken = QStringLiteral("tok-7");

// True only if the file opened and took every byte. The file is closed on return, so its contents
// are complete before an upload reads them.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A repository over the real datasource, its own client and scripted dialogs.
struct Fixture {
    // dialogs is declared before repo and is therefore built first, ready to be passed on. The
    // pointer is shared, so a test can set the answers after the repository exists and still count
    // the dialogs opened.
    explicit Fixture(const QString &url) : dialogs(std::make_shared<FakeDialogs>()), repo(url, dialogs) {}
    std::shared_ptr<FakeDialogs> dialogs;
    carga::CargaRepositoryImpl repo;
};

// What a call ended with, as one comparable text.
template <class T>
QString outcomeOf(std::function<QCoro::Task<T>()> call)
{
    // The coroutine is both created and run inside the try, so an exception from either step
    // becomes text. A refused upload, for instance, ends as "HttpFailure 0", which a table row can
    // compare like any other value.
    try {
        const T result = runToEnd(call());
        if constexpr (std::is_same_v<T, bool>)
            return result ? "true" : "false";
        else
            return "value";
    } catch (const CustomError &e) {
        return "CustomError: " + e.message();
    } catch (const HttpFailure &f) {
        return QStringLiteral("HttpFailure %1").arg(f.status());
    } catch (const PlainFailure &) {
        return "PlainFailure";
    } catch (...) {
        return "other";
    }
}

} // namespace

class CargaDatasourceTest : public QObject {
    Q_OBJECT

private slots:
    void uploadsGoToTheirEndpoint_data()
    {
        // The column holds a pointer to a member function, so one test body serves all three
        // uploads. The explicit Upload(...) in the rows gives each value exactly the column's
        // type.
        QTest::addColumn<Upload>("upload");
        QTest::addColumn<QByteArray>("endpoint");
        QTest::newRow("sheets") << Upload(&CargaRepository::cargaFichas) << QByteArray("/vendrales/upload-zip");
        QTest::newRow("images") << Upload(&CargaRepository::cargaImagenes) << QByteArray("/vendrales/upload-images-zip");
        QTest::newRow("flyers") << Upload(&CargaRepository::cargaFlyers) << QByteArray("/vendrales/upload-flyers-zip");
    }
    void uploadsGoToTheirEndpoint()
    {
        QFETCH(Upload, upload);
        QFETCH(QByteArray, endpoint);
        FakePortal portal;
        portal.on("POST", endpoint, FakeAnswer::json("{}"));
        Fixture fx(portal.baseUrl());
        QTemporaryDir dir;
        // The length is given because the bytes contain a zero, where a plain conversion from a
        // literal would stop. It counts the 12 bytes written here plus the literal's closing zero.
        // The line break and 0xFF would reveal any treatment of the file as text.
        const QByteArray bytes("PK\x03\x04\0\r\n\xff zip", 13);
        QVERIFY(writeFile(dir.filePath("lote 1.zip"), bytes));
        fx.dialogs->fileAnswers = {dir.filePath("lote 1.zip")};

        QCOMPARE(runToEnd((fx.repo.*upload)(kToken)), true);
        QCOMPARE(fx.dialogs->fileDialogsOpened, 1);
        QCOMPARE(portal.count(), 1);
        const FakeRequest r = portal.last();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.rawTarget, endpoint);
        // The token passed to the call must appear in the header behind the Bearer prefix.
        QCOMPARE(r.header("authorization"), QByteArray("Bearer tok-7"));
        QVERIFY(r.header("content-type").startsWith("multipart/form-data"));
        QCOMPARE(r.parts.size(), 1);
        QCOMPARE(r.parts[0].name, QByteArray("files"));
        QCOMPARE(r.parts[0].fileName, QByteArray("lote 1.zip"));
        QCOMPARE(r.parts[0].contentType, QByteArray("application/octet-stream"));
        QVERIFY(r.parts[0].data == bytes);
    }

    // Shares the upload table so that each kind of upload is also tried with a cancelled dialog;
    // the endpoint column is not needed here.
    void cancelledDialogSendsNothing_data() { uploadsGoToTheirEndpoint_data(); }
    void cancelledDialogSendsNothing()
    {
        QFETCH(Upload, upload);
        FakePortal portal;
        Fixture fx(portal.baseUrl());
        // An empty optional stands for a dialog closed without a choice. The upload then returns
        // false instead of throwing.
        fx.dialogs->fileAnswers = {std::nullopt};
        QCOMPARE(runToEnd((fx.repo.*upload)(kToken)), false);
        QCOMPARE(fx.dialogs->fileDialogsOpened, 1);
        // Gives a stray request time to arrive before the count is checked.
        QTest::qWait(50);
        QCOMPARE(portal.count(), 0);
    }

    // Backslashes are not separators: a path without "/" travels whole as the name.
    void fileNameIsWhatFollowsTheLastSlash_data()
    {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<QByteArray>("sentName");
        QTest::newRow("nested") << "a/b/fichas.zip" << QByteArray("fichas.zip");
        QTest::newRow("backslashes only") << "C:\\carga\\fichas.zip" << QByteArray("C:\\carga\\fichas.zip");
        QTest::newRow("backslash after slash") << "a/x\\y.zip" << QByteArray("x\\y.zip");
        QTest::newRow("non-ascii") << "carpeta/imágenes año.zip" << QByteArray("imágenes año.zip");
    }
    void fileNameIsWhatFollowsTheLastSlash()
    {
        QFETCH(QString, relativePath);
        QFETCH(QByteArray, sentName);
        FakePortal portal;
        portal.setDefault(FakeAnswer::json("{}"));
        Fixture fx(portal.baseUrl());
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        // The working folder belongs to the whole process, so the previous one is remembered above
        // and set again after the upload.
        QVERIFY(QDir::setCurrent(dir.path()));
        // Takes everything before the last slash: "a/b/fichas.zip" gives "a/b", while a path with
        // backslashes only gives an empty string and needs no folder.
        const QString folder = relativePath.section('/', 0, -2);
        if (!folder.isEmpty())
            QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(relativePath, "PK"));
        // Relative to the working folder, so a path may lack "/" altogether.
        fx.dialogs->fileAnswers = {relativePath};
        // The result is kept rather than checked at once, because a failing QVERIFY leaves the
        // method and would skip restoring the working folder.
        const bool sent = runToEnd(fx.repo.cargaFichas(kToken));
        QDir::setCurrent(previous);
        QVERIFY(sent);
        QCOMPARE(portal.last().parts.size(), 1);
        // Read raw: the name travels as browsers send it, backslashes unescaped.
        QCOMPARE(portal.last().parts[0].headers.value("content-disposition"),
                 "form-data; name=\"files\"; filename=\"" + sentName + '"');
        QCOMPARE(portal.last().parts[0].data, QByteArray("PK"));
    }

    // Only 200 counts as success. Other 2xx answers return false without an exception, while error
    // statuses and a refused connection throw HttpFailure, the latter with status 0.
    void uploadOutcomeFollowsTheAnswer_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("200") << Server(FakeAnswer::json("{}")) << "true";
        QTest::newRow("201") << Server(FakeAnswer::json("{}", 201)) << "false";
        QTest::newRow("204") << Server(FakeAnswer::withMode(FakeAnswer::Mode::Normal, 204)) << "false";
        QTest::newRow("400 passes through unmapped") << Server(FakeAnswer::json(R"({"detail":"zip roto"})", 400))
                                                     << "HttpFailure 400";
        QTest::newRow("500") << Server(FakeAnswer::json("{}", 500)) << "HttpFailure 500";
        QTest::newRow("refused") << Server() << "HttpFailure 0";
    }
    void uploadOutcomeFollowsTheAnswer()
    {
        QFETCH(Server, server);
        QFETCH(QString, outcome);
        FakePortal portal;
        if (server)
            portal.setDefault(*server);
        // Without a scripted answer the portal stays idle and the repository gets an address that
        // refuses connections.
        Fixture fx(server ? portal.baseUrl() : FakePortal::refusedUrl());
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("f.zip"), "PK"));
        fx.dialogs->fileAnswers = {dir.filePath("f.zip")};
        QCOMPARE(outcomeOf<bool>([&] { return fx.repo.cargaImagenes(kToken); }), outcome);
    }

    // The list is all or nothing: a single bad entry, a wrong content type, an error status or a
    // lost connection each give an empty list, and none of them may throw. A caller therefore
    // cannot tell a failure from a portal without flyers.
    void flyerListIsReadInOrderOrNotAtAll_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<QStringList>("names");
        const QByteArray good = R"([{"nombre":"verano.pdf","preview":"verano.png"},
                                    {"nombre":"ábaco 2.pdf","preview":"a.png"},
                                    {"nombre":"b.pdf","preview":"b.png","extra":1}])";
        // The unknown field "extra" in the third entry is ignored, and the order of the answer is
        // kept rather than sorted.
        QTest::newRow("array") << Server(FakeAnswer::json(good)) << QStringList{"verano.pdf", "ábaco 2.pdf", "b.pdf"};
        QTest::newRow("empty array") << Server(FakeAnswer::json("[]")) << QStringList{};
        QTest::newRow("object") << Server(FakeAnswer::json(R"({"nombre":"a","preview":"b"})")) << QStringList{};
        // The first entry is valid on its own, yet it is dropped together with the second.
        QTest::newRow("one without preview")
            << Server(FakeAnswer::json(R"([{"nombre":"a","preview":"p"},{"nombre":"b"}])")) << QStringList{};
        QTest::newRow("preview not a text")
            << Server(FakeAnswer::json(R"([{"nombre":"a","preview":3}])")) << QStringList{};
        QTest::newRow("nombre null") << Server(FakeAnswer::json(R"([{"nombre":null,"preview":"p"}])")) << QStringList{};
        // The body would parse as a good list, but it is sent as text and so is not read as one.
        QTest::newRow("text answer") << Server(FakeAnswer::text(R"([{"nombre":"a","preview":"p"}])")) << QStringList{};
        QTest::newRow("malformed json") << Server(FakeAnswer::json("[{")) << QStringList{};
        // The body is the good list again, so the empty result comes from the status alone.
        QTest::newRow("500 with a list") << Server(FakeAnswer::json(good, 500)) << QStringList{};
        QTest::newRow("refused") << Server() << QStringList{};
        QTest::newRow("cut off") << Server(FakeAnswer::withMode(FakeAnswer::Mode::CutAfterHeaders, 200, "[{\"nom"))
                                 << QStringList{};
    }
    void flyerListIsReadInOrderOrNotAtAll()
    {
        QFETCH(Server, server);
        QFETCH(QStringList, names);
        FakePortal portal;
        if (server)
            portal.on("GET", "/vendrales/get_flyers", *server);
        Fixture fx(server ? portal.baseUrl() : FakePortal::refusedUrl());
        const QList<Flyer> flyers = runToEnd(fx.repo.getFlyers(kToken));
        QStringList got;
        for (const Flyer &f : flyers)
            got << f.nombre;
        QCOMPARE(got, names);
        // Only the row "array" expects three names. The size check keeps the index in range for
        // the rows that give an empty list.
        if (names.size() == 3)
            QCOMPARE(flyers[1].preview, QStringLiteral("a.png"));
        // A refused connection leaves no request to inspect, so last() is read only when the
        // portal was used.
        if (server) {
            QCOMPARE(portal.last().method, QByteArray("GET"));
            QCOMPARE(portal.last().rawTarget, QByteArray("/vendrales/get_flyers"));
            QCOMPARE(portal.last().header("authorization"), QByteArray("Bearer tok-7"));
        }
    }

    void deletionTravelsAsOneSegment_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("plain") << "verano.pdf" << QByteArray("/vendrales/delete/verano.pdf");
        // Unescaped, the slash would split the name into two segments, the question mark would
        // start a query and the hash a fragment. The percent sign itself becomes %25, so that it
        // is not taken for the start of an escape.
        QTest::newRow("reserved characters") << "a b/c?d#e%f.pdf" << QByteArray("/vendrales/delete/a%20b%2Fc%3Fd%23e%25f.pdf");
        QTest::newRow("non-ascii") << "año.pdf" << QByteArray("/vendrales/delete/a%C3%B1o.pdf");
        // Dots are special only when they make up the whole segment, so this name travels
        // unchanged.
        QTest::newRow("dots inside") << "..a" << QByteArray("/vendrales/delete/..a");
        // Resolved, "." and ".." would delete the folder or its parent instead.
        QTest::newRow("dot") << "." << QByteArray("/vendrales/delete/%2E");
        QTest::newRow("two dots") << ".." << QByteArray("/vendrales/delete/%2E%2E");
    }
    void deletionTravelsAsOneSegment()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, target);
        FakePortal portal;
        portal.setDefault(FakeAnswer::json(R"({"ok":true})"));
        Fixture fx(portal.baseUrl());
        QCOMPARE(runToEnd(fx.repo.deleteFlyer(kToken, name)), true);
        QCOMPARE(portal.count(), 1);
        QCOMPARE(portal.last().method, QByteArray("DELETE"));
        QCOMPARE(portal.last().rawTarget, target);
        QCOMPARE(portal.last().header("authorization"), QByteArray("Bearer tok-7"));
        // The flyer is named by the path alone; the request has no body.
        QCOMPARE(portal.last().bodySize, 0);
    }

    // For 400 and 401 a textual detail becomes the message of a CustomError, and a fixed text per
    // status replaces a missing one. Other error statuses end as PlainFailure even when they carry
    // a detail. Unlike uploads, deletion accepts 204 as success.
    void deletionFailuresAreMapped_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("204") << Server(FakeAnswer::withMode(FakeAnswer::Mode::Normal, 204)) << "true";
        QTest::newRow("200 text") << Server(FakeAnswer::text("borrado")) << "true";
        QTest::newRow("400 detail") << Server(FakeAnswer::json(R"({"detail":"El flyer no existe"})", 400))
                                    << "CustomError: El flyer no existe";
        QTest::newRow("400 without detail") << Server(FakeAnswer::json("{}", 400))
                                            << "CustomError: Bad Request contacta al administrador";
        // A null detail is treated like a missing one, whereas a detail of another type, as in the
        // next row, is a PlainFailure.
        QTest::newRow("400 detail null") << Server(FakeAnswer::json(R"({"detail":null})", 400))
                                         << "CustomError: Bad Request contacta al administrador";
        QTest::newRow("400 detail not text") << Server(FakeAnswer::json(R"({"detail":["x"]})", 400)) << "PlainFailure";
        QTest::newRow("400 text body") << Server(FakeAnswer::text("mal", 400)) << "PlainFailure";
        QTest::newRow("401 detail") << Server(FakeAnswer::json(R"({"detail":"Token vencido"})", 401))
                                    << "CustomError: Token vencido";
        QTest::newRow("401 without detail") << Server(FakeAnswer::json("{}", 401))
                                            << "CustomError: No estas autenticado reincia sesion";
        QTest::newRow("404") << Server(FakeAnswer::json(R"({"detail":"x"})", 404)) << "PlainFailure";
        QTest::newRow("500") << Server(FakeAnswer::json(R"({"detail":"x"})", 500)) << "PlainFailure";
        // A refused connection and one cut during the answer end differently: only the second
        // gives the network message.
        QTest::newRow("refused") << Server() << "PlainFailure";
        QTest::newRow("cut off") << Server(FakeAnswer::withMode(FakeAnswer::Mode::CutAfterHeaders, 200, "{\"a"))
                                 << "CustomError: Revisa tu conexion a la red";
    }
    void deletionFailuresAreMapped()
    {
        QFETCH(Server, server);
        QFETCH(QString, outcome);
        FakePortal portal;
        if (server)
            portal.on("DELETE", "/vendrales/delete/", *server);
        Fixture fx(server ? portal.baseUrl() : FakePortal::refusedUrl());
        QCOMPARE(outcomeOf<bool>([&] { return fx.repo.deleteFlyer(kToken, QStringLiteral("x.pdf")); }), outcome);
    }
};

// The dialogs are scripted and no window is opened, so a core application with its event loop is
// enough.
QTEST_GUILESS_MAIN(CargaDatasourceTest)
#include "carga_datasource_test.moc"
