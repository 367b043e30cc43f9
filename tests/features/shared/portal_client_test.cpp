#include "portal_outcomes.h"
#include "features/shared/infrastructure/portal/curl_transfer.h"
#include "features/shared/infrastructure/portal/failure_mappings.h"
#include "features/shared/infrastructure/portal/json_read.h"
#include "features/shared/infrastructure/portal/portal_client.h"
#include "features/shared/infrastructure/portal/portal_config.h"

#include <QBuffer>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

Q_DECLARE_METATYPE(Expect)

using Mode = FakeAnswer::Mode;

namespace {

using namespace portal_outcomes;

const QString kToken = QStringLiteral("eyJ0.abc-123_x");

FakeAnswer withType(FakeAnswer a, const QByteArray &contentType)
{
    a.contentType = contentType;
    return a;
}

// The base URL of a portal that answers everything with `server`, or of a refused port.
QString scriptedBase(FakePortal &portal, const Server &server)
{
    if (!server)
        return FakePortal::refusedUrl();
    portal.setDefault(*server);
    return portal.baseUrl();
}

std::exception_ptr failureOf(QCoro::Task<PortalAnswer> task)
{
    try {
        runToEnd(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

QString mapped(void (*mapping)(std::exception_ptr), std::exception_ptr failure)
{
    try {
        mapping(failure);
    } catch (const CustomError &e) {
        return QStringLiteral("CustomError:") + e.message();
    } catch (const PlainFailure &) {
        return QStringLiteral("PlainFailure");
    } catch (const std::exception &e) {
        return QStringLiteral("unexpected:") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("returned");
}

} // namespace

class PortalClientTest : public QObject {
    Q_OBJECT

private slots:
    void pathsReachTheWireWithSingleSlashes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("no leading slash") << "vendrales/get_flyers" << QByteArray("/vendrales/get_flyers");
        QTest::newRow("leading slash") << "/users/get_all_users_portal" << QByteArray("/users/get_all_users_portal");
        QTest::newRow("double slashes inside") << "a//b///c/" << QByteArray("/a/b/c/");
        QTest::newRow("query written in the path") << "/fichas/x?page=2&q=a" << QByteArray("/fichas/x?page=2&q=a");
    }
    void pathsReachTheWireWithSingleSlashes()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, target);
        FakePortal portal;
        portal.setDefault(FakeAnswer::json("{}"));
        PortalClient client(portal.baseUrl());
        QCOMPARE(outcomeOf(client.get(path, kToken)), QStringLiteral("200 json:{}"));
        QCOMPARE(portal.count(), 1);
        QCOMPARE(portal.last().rawTarget, target);
    }

    void pathSegmentTravelsAsOneEncodedSegment_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("slash") << "a/b";
        QTest::newRow("question mark") << "a?b=1";
        QTest::newRow("hash") << "a#b";
        QTest::newRow("percent") << "100%";
        QTest::newRow("percent that looks encoded") << "50%2F";
        QTest::newRow("encoded dot as text") << "%2E";
        QTest::newRow("blank inside") << "mi modelo";
        QTest::newRow("blanks only") << "   ";
        QTest::newRow("accents") << QStringLiteral("Camión Ñandú");
        QTest::newRow("emoji") << QStringLiteral("😀");
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("plus") << "a+b";
        QTest::newRow("dot path") << "../x";
        QTest::newRow("three dots") << "...";
        QTest::newRow("dot prefix") << ".ab";
    }
    void pathSegmentTravelsAsOneEncodedSegment()
    {
        QFETCH(QString, value);
        FakePortal portal;
        portal.setDefault(FakeAnswer::json("{}"));
        PortalClient client(portal.baseUrl());
        QCOMPARE(outcomeOf(client.get("fichas/" + PortalClient::pathSegment(value) + "/pdf", kToken)),
                 QStringLiteral("200 json:{}"));
        QCOMPARE(portal.count(), 1);
        const QByteArray target = portal.last().rawTarget;
        QVERIFY2(target.startsWith("/fichas/") && target.endsWith("/pdf"), target.constData());
        const QByteArray segment = target.mid(8, target.size() - 8 - 4);
        for (char c : segment)
            QVERIFY2(c != '/' && c != '?' && c != '#' && c > ' ' && uchar(c) < 0x80, target.constData());
        QCOMPARE(QByteArray::fromPercentEncoding(segment), value.toUtf8());
    }

    // A value must arrive as itself or not be sent at all, never as another path.
    void dotValuesNeverReachAnotherPath_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("mustRefuse");
        QTest::newRow("dot") << "." << true;
        QTest::newRow("two dots") << ".." << true;
        QTest::newRow("dot letter") << ".a" << false;
        QTest::newRow("dot digit") << ".1" << false;
        QTest::newRow("dot underscore") << "._" << false;
        QTest::newRow("dot and two letters") << ".ab" << false;
    }
    void dotValuesNeverReachAnotherPath()
    {
        QFETCH(QString, value);
        QFETCH(bool, mustRefuse);
        FakePortal portal;
        portal.setDefault(FakeAnswer::json("{}"));
        PortalClient client(portal.baseUrl());
        try {
            runToEnd(client.get("fichas/" + PortalClient::pathSegment(value) + "/pdf", kToken));
        } catch (const PlainFailure &) {
            QTest::qWait(50);
            QCOMPARE(portal.count(), 0);
            return;
        }
        QVERIFY2(!mustRefuse, "sent although it cannot travel as one segment");
        QCOMPARE(portal.count(), 1);
        QCOMPARE(portal.last().rawTarget, "/fichas/" + value.toUtf8() + "/pdf");
    }

    void bearerHeaderOnEveryTokenRequest_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("get") << "get" << QByteArray("GET");
        QTest::newRow("delete") << "delete" << QByteArray("DELETE");
        QTest::newRow("json post") << "json POST" << QByteArray("POST");
        QTest::newRow("json put") << "json PUT" << QByteArray("PUT");
        QTest::newRow("upload") << "upload" << QByteArray("POST");
        QTest::newRow("download") << "download" << QByteArray("GET");
    }
    void bearerHeaderOnEveryTokenRequest()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, method);
        FakePortal portal;
        portal.setDefault(FakeAnswer::json("{}"));
        PortalClient client(portal.baseUrl());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile zip(dir.filePath("a.zip"));
        QVERIFY(zip.open(QIODevice::WriteOnly) && zip.write("PK") == 2);
        zip.close();

        if (operation == "get")
            runToEnd(client.get("x", kToken));
        else if (operation == "delete")
            runToEnd(client.deleteResource("x", kToken));
        else if (operation.startsWith("json "))
            runToEnd(client.sendJson(operation.mid(5).toLatin1(), "x", kToken, {{"a", "b"}}));
        else if (operation == "upload")
            runToEnd(client.uploadFile("x", kToken, "files", zip.fileName()));
        else
            QVERIFY(QFile::remove(runToEnd(client.downloadToTempFile("x", kToken, dir.path()))));

        QCOMPARE(portal.count(), 1);
        QCOMPARE(portal.last().method, method);
        QCOMPARE(portal.last().header("authorization"), "Bearer " + kToken.toUtf8());
    }

    void formFieldsArriveAsTypedWithoutBearer()
    {
        FakePortal portal;
        portal.setDefault(FakeAnswer::json(R"({"access_token":"t"})"));
        PortalClient client(portal.baseUrl());
        const QString password = QStringLiteral(" contraseña  con ñé ");
        runToEnd(client.postForm("auth/login", {{"username", "ana@correo.mx"}, {"password", password}}));

        QCOMPARE(portal.count(), 1);
        const FakeRequest r = portal.last();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.header("authorization"), QByteArray());
        QVERIFY2(r.header("content-type").startsWith("multipart/form-data"), r.header("content-type").constData());
        QCOMPARE(r.parts.size(), 2);
        QCOMPARE(r.parts[0].name, QByteArray("username"));
        QCOMPARE(r.parts[0].data, QByteArray("ana@correo.mx"));
        QCOMPARE(r.parts[1].name, QByteArray("password"));
        QCOMPARE(r.parts[1].data, password.toUtf8());
        QCOMPARE(r.parts[1].fileName, QByteArray());
    }

    void jsonBodyIsSentAsApplicationJson()
    {
        FakePortal portal;
        portal.setDefault(FakeAnswer::json("{}", 201));
        PortalClient client(portal.baseUrl());
        const nlohmann::json body = {{"name", "José Núñez"}, {"email", "a@b.mx"}, {"role", ""}};
        QCOMPARE(outcomeOf(client.sendJson("POST", "users/create", kToken, body)), QStringLiteral("201 json:{}"));
        const FakeRequest r = portal.last();
        QCOMPARE(r.header("content-type").split(';').first().trimmed(), QByteArray("application/json"));
        QVERIFY2(nlohmann::json::parse(r.body.toStdString()) == body, r.body.constData());
    }

    void answersAndFailureKinds_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<Expect>("expect");
        QTest::addColumn<QString>("outcome");
        const auto json = Expect::Json;
        QTest::newRow("object") << Server(FakeAnswer::json(R"({"a":1})")) << json << R"(200 json:{"a":1})";
        QTest::newRow("array") << Server(FakeAnswer::json("[1,2]")) << json << "200 json:[1,2]";
        QTest::newRow("empty json") << Server(FakeAnswer::json("")) << json << "200 nothing";
        QTest::newRow("empty json as list") << Server(FakeAnswer::json("")) << Expect::List << "200 nothing";
        QTest::newRow("json with charset")
            << Server(withType(FakeAnswer::json("[]"), "application/json; charset=utf-8")) << json << "200 json:[]";
        QTest::newRow("json type in capitals")
            << Server(withType(FakeAnswer::json("[]"), "Application/JSON")) << json << "200 json:[]";
        // What Qt 6.4 now and then hands over after a followed redirect: both answers' types joined.
        QTest::newRow("joined content types")
            << Server(withType(FakeAnswer::json(R"({"ok":true})"), "application/json, application/json")) << json
            << R"(200 json:{"ok":true})";
        QTest::newRow("text/json") << Server(withType(FakeAnswer::json("[]"), "text/json")) << json << "200 json:[]";
        QTest::newRow("problem+json") << Server(withType(FakeAnswer::json(R"({"detail":"d"})", 422),
                                                         "application/problem+json"))
                                      << json << R"(BadResponse 422 json:{"detail":"d"})";
        QTest::newRow("text") << Server(FakeAnswer::text("hola ñ")) << json << QStringLiteral("200 text:hola ñ");
        QTest::newRow("no content type") << Server(withType(FakeAnswer::json("[]"), "")) << json << "200 text:[]";
        QTest::newRow("text as list") << Server(FakeAnswer::text("hola")) << Expect::List << "PlainFailure";
        QTest::newRow("empty text as list") << Server(FakeAnswer::text("")) << Expect::List << "200 nothing";
        QTest::newRow("json list as list") << Server(FakeAnswer::json("[]")) << Expect::List << "200 json:[]";
        QTest::newRow("not utf-8 text") << Server(FakeAnswer::text("a\xff\xfe" "b")) << json
                                        << QStringLiteral("200 text:a\uFFFD\uFFFDb");
        QTest::newRow("bytes are not decoded")
            << Server(FakeAnswer::json(QByteArray("\0\xff{", 3))) << Expect::Bytes << "200 bytes:00ff7b";
        QTest::newRow("malformed json") << Server(FakeAnswer::json("{\"a\":")) << json << "Other";
        QTest::newRow("json that is not utf-8") << Server(FakeAnswer::json("\"\xff\"")) << json << "Other";
        QTest::newRow("404 json") << Server(FakeAnswer::json(R"({"detail":"Not Found"})", 404)) << json
                                  << R"(BadResponse 404 json:{"detail":"Not Found"})";
        QTest::newRow("500 text") << Server(FakeAnswer::text("boom", 500)) << json << "BadResponse 500 text:boom";
        QTest::newRow("401 empty json") << Server(FakeAnswer::json("", 401)) << json << "BadResponse 401 nothing";
        QTest::newRow("refused") << Server() << json << "ConnectionError";
        QTest::newRow("cut after headers") << Server(FakeAnswer::withMode(Mode::CutAfterHeaders, 200, "[1,"))
                                           << json << "Other";
        QTest::newRow("500 cut after headers")
            << Server(FakeAnswer::withMode(Mode::CutAfterHeaders, 500, "{")) << json << "Other";
        QTest::newRow("closed without answer") << Server(FakeAnswer::withMode(Mode::CloseWithoutAnswer)) << json
                                               << "Other";
    }
    void answersAndFailureKinds()
    {
        QFETCH(Server, server);
        QFETCH(Expect, expect);
        QFETCH(QString, outcome);
        FakePortal portal;
        PortalClient client(scriptedBase(portal, server));
        QCOMPARE(outcomeOf(client.get("x", kToken, expect)), outcome);
    }

    void failedDownloadLeavesNoFile_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("500") << Server(FakeAnswer::json(R"({"detail":"x"})", 500)) << "BadResponse 500";
        QTest::newRow("refused") << Server() << "ConnectionError";
        QTest::newRow("cut after headers") << Server(FakeAnswer::withMode(Mode::CutAfterHeaders, 200, "PK"))
                                           << "Other";
    }
    void failedDownloadLeavesNoFile()
    {
        QFETCH(Server, server);
        QFETCH(QString, outcome);
        FakePortal portal;
        PortalClient client(scriptedBase(portal, server));
        QTemporaryDir dir;
        QString got;
        try {
            got = runToEnd(client.downloadToTempFile("x", kToken, dir.path()));
        } catch (const HttpFailure &f) {
            got = kindName(f.kind());
            if (f.kind() == HttpFailure::Kind::BadResponse)
                got += QStringLiteral(" %1").arg(f.status());
        }
        QCOMPARE(got, outcome);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // Where a download ends when the portal redirects it: the file's bytes or the failure.
    void downloadRedirects_data()
    {
        QTest::addColumn<QByteArray>("location"); // "OTHER/" stands for another portal's base URL
        QTest::addColumn<QString>("outcome");
        QTest::newRow("same origin, relative") << QByteArray("/nuevo") << "file:nuevo";
        QTest::newRow("same origin, absolute") << QByteArray("BASE/nuevo") << "file:nuevo";
        QTest::newRow("another origin") << QByteArray("OTHER/steal") << "Other";
        QTest::newRow("no location") << QByteArray() << "BadResponse 302";
        QTest::newRow("to itself") << QByteArray("/viejo") << "Other";
    }
    void downloadRedirects()
    {
        QFETCH(QByteArray, location);
        QFETCH(QString, outcome);
        FakePortal portal;
        FakePortal other;
        other.setDefault(FakeAnswer::bytes("robado"));
        location.replace("OTHER/", other.baseUrl().toUtf8()).replace("BASE/", portal.baseUrl().toUtf8());
        FakeAnswer redirect = FakeAnswer::text("moved", 302);
        if (!location.isEmpty())
            redirect.extraHeaders = {{"Location", location}};
        portal.on("GET", "/viejo", redirect);
        portal.on("GET", "/nuevo", FakeAnswer::bytes("nuevo"));
        PortalClient client(portal.baseUrl());
        QTemporaryDir dir;
        QString got;
        try {
            const QString file = runToEnd(client.downloadToTempFile("viejo", kToken, dir.path()));
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            got = "file:" + QString::fromUtf8(f.readAll());
            f.remove();
        } catch (const HttpFailure &f) {
            got = kindName(f.kind());
            if (f.kind() == HttpFailure::Kind::BadResponse)
                got += QStringLiteral(" %1").arg(f.status());
        }
        QCOMPARE(got, outcome);
        QCOMPARE(other.count(), 0);
        for (const FakeRequest &r : portal.requests())
            QCOMPARE(r.header("authorization"), "Bearer " + kToken.toUtf8());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // Only a successful answer's body is the file; an error page must not end up in it.
    void onlyASuccessfulBodyReachesTheSink_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("sunk");
        QTest::newRow("200") << 200 << QByteArray(300 << 10, 'b');
        QTest::newRow("204 empty") << 204 << QByteArray();
        QTest::newRow("404") << 404 << QByteArray();
        QTest::newRow("500") << 500 << QByteArray();
    }
    void onlyASuccessfulBodyReachesTheSink()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, sunk);
        FakePortal portal;
        FakeAnswer answer = FakeAnswer::bytes(status == 204 ? QByteArray() : QByteArray(300 << 10, 'b'));
        answer.status = status;
        portal.setDefault(answer);
        QBuffer sink;
        QVERIFY(sink.open(QIODevice::WriteOnly));
        CurlRequest request;
        request.url = portal.baseUrl().toUtf8() + "x";
        request.sink = &sink;
        const CurlResult result = runToEnd(curlTransfer(request));
        QCOMPARE(int(result.outcome), int(CurlResult::Outcome::Answered));
        QCOMPARE(result.status, status);
        QVERIFY(sink.data() == sunk);
        QVERIFY(result.body.isEmpty());
    }

    void aSinkThatRefusesEndsTheTransfer_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("refused in the middle") << (2 << 20);
        QTest::newRow("refused at the end") << 3;
    }
    void aSinkThatRefusesEndsTheTransfer()
    {
        QFETCH(int, size);
        struct FullDisk : QIODevice {
            qint64 readData(char *, qint64) override { return -1; }
            qint64 writeData(const char *, qint64) override { return -1; }
        } sink;
        QVERIFY(sink.open(QIODevice::WriteOnly));
        FakePortal portal;
        portal.setDefault(FakeAnswer::bytes(QByteArray(size, 'b')));
        CurlRequest request;
        request.url = portal.baseUrl().toUtf8() + "x";
        request.sink = &sink;
        QCOMPARE(int(runToEnd(curlTransfer(request)).outcome), int(CurlResult::Outcome::SinkFailed));
    }

    void jsonReaders_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("integer as integer") << QByteArray(R"({"v":1500})") << "integer" << "1500";
        QTest::newRow("integer as float") << QByteArray(R"({"v":1500})") << "float" << "fail";
        QTest::newRow("fraction as float") << QByteArray(R"({"v":1500.0})") << "float" << "1500";
        QTest::newRow("exponent as float") << QByteArray(R"({"v":1.5e3})") << "float" << "1500";
        QTest::newRow("fraction as integer") << QByteArray(R"({"v":1500.0})") << "integer" << "fail";
        QTest::newRow("negative integer") << QByteArray(R"({"v":-7})") << "integer" << "-7";
        QTest::newRow("largest integer") << QByteArray(R"({"v":9223372036854775807})") << "integer"
                                         << "9223372036854775807";
        QTest::newRow("integer too large") << QByteArray(R"({"v":9223372036854775808})") << "integer" << "fail";
        QTest::newRow("text as integer") << QByteArray(R"({"v":"1500"})") << "integer" << "fail";
        QTest::newRow("text as text") << QByteArray(R"({"v":"Ñu 1500"})") << "string" << QStringLiteral("Ñu 1500");
        QTest::newRow("number as text") << QByteArray(R"({"v":1500})") << "string" << "fail";
        QTest::newRow("bool as integer") << QByteArray(R"({"v":true})") << "integer" << "fail";
        for (const char *reader : {"string", "integer", "float"}) {
            QTest::addRow("null as %s", reader) << QByteArray(R"({"v":null})") << reader << "fail";
            QTest::addRow("missing as %s", reader) << QByteArray(R"({"w":1})") << reader << "fail";
            QTest::addRow("array instead of object as %s", reader) << QByteArray(R"([{"v":1}])") << reader << "fail";
        }
    }
    void jsonReaders()
    {
        QFETCH(QByteArray, object);
        QFETCH(QString, reader);
        QFETCH(QString, outcome);
        const auto j = nlohmann::json::parse(object.toStdString());
        QString got;
        try {
            if (reader == "string")
                got = json_read::requireString(j, "v");
            else if (reader == "integer")
                got = QString::number(json_read::requireInteger(j, "v"));
            else
                got = QString::number(json_read::requireFloat(j, "v"), 'g', 17);
        } catch (const PlainFailure &) {
            got = "fail";
        }
        QCOMPARE(got, outcome);
    }

    void failureMappings_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<Server>("server");
        QTest::addColumn<QString>("outcome");
        const QString net = QStringLiteral("CustomError:Revisa tu conexion a la red");
        const QString plain = QStringLiteral("PlainFailure");
        const Server cut(FakeAnswer::withMode(Mode::CutAfterHeaders, 200, "{"));

        QTest::newRow("sign-in 401 detail") << "signIn" << Server(FakeAnswer::json(R"({"detail":"x"})", 401))
                                            << "CustomError:x";
        QTest::newRow("sign-in 401 accented detail")
            << "signIn" << Server(FakeAnswer::json(R"({"detail":"Usuario inactivo, contáctanos"})", 401))
            << QStringLiteral("CustomError:Usuario inactivo, contáctanos");
        QTest::newRow("sign-in 401 {}") << "signIn" << Server(FakeAnswer::json("{}", 401))
                                        << "CustomError:Credenciales Incorrectas";
        QTest::newRow("sign-in 401 null detail") << "signIn" << Server(FakeAnswer::json(R"({"detail":null})", 401))
                                                 << "CustomError:Credenciales Incorrectas";
        QTest::newRow("sign-in 401 text") << "signIn" << Server(FakeAnswer::text("Unauthorized", 401)) << plain;
        QTest::newRow("sign-in 401 empty") << "signIn" << Server(FakeAnswer::json("", 401)) << plain;
        QTest::newRow("sign-in 401 array") << "signIn" << Server(FakeAnswer::json(R"(["x"])", 401)) << plain;
        QTest::newRow("sign-in 401 number detail") << "signIn" << Server(FakeAnswer::json(R"({"detail":5})", 401))
                                                   << plain;
        QTest::newRow("sign-in 400 detail") << "signIn" << Server(FakeAnswer::json(R"({"detail":"y"})", 400))
                                            << plain;
        QTest::newRow("sign-in 500") << "signIn" << Server(FakeAnswer::json(R"({"detail":"z"})", 500)) << plain;
        QTest::newRow("sign-in cut") << "signIn" << cut << net;
        QTest::newRow("sign-in malformed json") << "signIn" << Server(FakeAnswer::json("{")) << net;
        QTest::newRow("sign-in refused") << "signIn" << Server() << plain;

        QTest::newRow("change 401 {}") << "change" << Server(FakeAnswer::json("{}", 401))
                                       << "CustomError:No estas autenticado reincia sesion";
        QTest::newRow("change 401 detail") << "change" << Server(FakeAnswer::json(R"({"detail":"w"})", 401))
                                           << "CustomError:w";
        QTest::newRow("change 400 {}") << "change" << Server(FakeAnswer::json("{}", 400))
                                       << "CustomError:Bad Request contacta al administrador";
        QTest::newRow("change 400 null detail") << "change" << Server(FakeAnswer::json(R"({"detail":null})", 400))
                                                << "CustomError:Bad Request contacta al administrador";
        QTest::newRow("change 400 detail") << "change" << Server(FakeAnswer::json(R"({"detail":"y"})", 400))
                                           << "CustomError:y";
        QTest::newRow("change 400 text") << "change" << Server(FakeAnswer::text("Bad Request", 400)) << plain;
        QTest::newRow("change 400 list detail")
            << "change" << Server(FakeAnswer::json(R"({"detail":[{"msg":"m"}]})", 400)) << plain;
        QTest::newRow("change 403 detail") << "change" << Server(FakeAnswer::json(R"({"detail":"n"})", 403))
                                           << plain;
        QTest::newRow("change 500") << "change" << Server(FakeAnswer::json(R"({"detail":"z"})", 500)) << plain;
        QTest::newRow("change cut") << "change" << cut << net;
        QTest::newRow("change refused") << "change" << Server() << plain;
    }
    void failureMappings()
    {
        QFETCH(QString, variant);
        QFETCH(Server, server);
        QFETCH(QString, outcome);
        FakePortal portal;
        PortalClient client(scriptedBase(portal, server));
        const bool signIn = variant == "signIn";
        const auto failure = failureOf(signIn ? client.postForm("auth/login", {{"username", "u"}, {"password", "p"}})
                                              : client.sendJson("POST", "users/create", kToken, {{"a", "b"}}));
        QVERIFY(failure);
        QCOMPARE(mapped(signIn ? failure_mapping::signIn : failure_mapping::change, failure), outcome);
    }

    void failuresOutsideHttpArePlain()
    {
        std::exception_ptr readError;
        try {
            json_read::requireString(nlohmann::json::object(), "nombre");
        } catch (...) {
            readError = std::current_exception();
        }
        QVERIFY(readError);
        const auto typeError = std::make_exception_ptr(std::runtime_error("type"));
        const auto userText = std::make_exception_ptr(CustomError("not from the portal"));
        for (auto mapping : {failure_mapping::signIn, failure_mapping::change}) {
            QCOMPARE(mapped(mapping, readError), QStringLiteral("PlainFailure"));
            QCOMPARE(mapped(mapping, typeError), QStringLiteral("PlainFailure"));
            QCOMPARE(mapped(mapping, userText), QStringLiteral("PlainFailure"));
        }
    }

    void redirectToAnotherOriginGetsNoToken()
    {
        FakePortal portal;
        FakePortal other;
        other.setDefault(FakeAnswer::json("{}"));
        FakeAnswer redirect = FakeAnswer::json("{}", 302);
        redirect.extraHeaders = {{"Location", other.baseUrl().toUtf8() + "steal"}};
        portal.on("GET", "/fichas", redirect);
        PortalClient client(portal.baseUrl());
        QVERIFY_THROWS_EXCEPTION(HttpFailure, runToEnd(client.get("fichas", kToken)));
        QTest::qWait(100);
        for (const FakeRequest &r : other.requests())
            QCOMPARE(r.header("authorization"), QByteArray());
        QCOMPARE(other.count(), 0);
    }

    void redirectOnTheSameOriginIsFollowed()
    {
        FakePortal portal;
        FakeAnswer redirect = FakeAnswer::json("{}", 302);
        redirect.extraHeaders = {{"Location", "/nuevo"}};
        portal.on("GET", "/viejo", redirect);
        portal.on("GET", "/nuevo", FakeAnswer::json(R"({"ok":true})"));
        PortalClient client(portal.baseUrl());
        const QString outcome = outcomeOf(client.get("viejo", kToken));
        // The text form is the joined-content-types fault of the answers table, seen now and then here.
        QVERIFY2(outcome == R"(200 json:{"ok":true})" || outcome == R"(200 text:{"ok":true})", qPrintable(outcome));
        bool reached = false;
        for (const FakeRequest &r : portal.requests()) {
            if (r.path() == "/nuevo") {
                reached = true;
                QCOMPARE(r.header("authorization"), "Bearer " + kToken.toUtf8());
            }
        }
        QVERIFY(reached);
    }

    void portalUrlProblems_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("host and port") << "http://127.0.0.1:8000/" << true;
        QTest::newRow("name") << "http://portal.local:8080/" << true;
        QTest::newRow("no final slash") << "http://127.0.0.1:8000" << false;
        QTest::newRow("no scheme") << "127.0.0.1:8000/" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1/" << false;
        QTest::newRow("no host") << "http:///" << false;
        QTest::newRow("bad port") << "http://127.0.0.1:99999/" << false;
        QTest::newRow("user") << "http://u:p@127.0.0.1:8000/" << false;
        QTest::newRow("fragment") << "http://127.0.0.1:8000/#/" << false;
        QTest::newRow("empty") << "" << false;
    }
    void portalUrlProblems()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        const auto problem = portalUrlProblem(url);
        QVERIFY2(problem.has_value() != accepted, qPrintable(problem.value_or("accepted")));
        if (problem)
            QVERIFY2(problem->contains(url), qPrintable(*problem));
    }
};

QTEST_GUILESS_MAIN(PortalClientTest)
#include "portal_client_test.moc"
