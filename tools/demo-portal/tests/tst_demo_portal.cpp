// Runs the demo portal in-process on a free port and talks to it over HTTP.
#include "content.h"
#include "options.h"
#include "pdf_reader.h"
#include "pdf_writer.h"
#include "portal_server.h"
#include "zip_reader.h"
#include "zip_builder.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>
#include <thread>

using nlohmann::json;
using namespace tezo::demo;

// Lets std::string be the type of a test data column: addColumn and QFETCH pass values through
// Qt's meta-type system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::string)

namespace {

// 262144 bytes, set as the shared portal's body limit in initTestCase. oversizedBodiesAre413 sends
// bodies just above and just below it.
constexpr std::size_t kMaxBody = 256 * 1024;
// Written out here rather than taken from the portal, so a change there shows.
const std::string kClientRfcText = "DEN010203AB4";

// Encodes a value as one path segment, so a slash inside it does not split the path: "AB/12" gives
// "AB%2F12", and "ñ" gives its UTF-8 bytes, "%C3%B1". The client must not encode the path again,
// or the percent signs themselves would turn into %25.
std::string seg(const std::string &value)
{
    return QUrl::toPercentEncoding(QString::fromStdString(value)).toStdString();
}

std::string trimmed(const std::string &s)
{
    return QString::fromStdString(s).trimmed().toStdString();
}

bool startsWith(const std::string &s, std::string_view prefix)
{
    return s.rfind(prefix, 0) == 0;
}

// One server on a free port, served from a thread of its own.
struct RunningPortal {
    std::unique_ptr<PortalServer> server;
    std::thread thread;
    int port = -1;

    // Options is taken by value because the port is replaced by 0, which lets the system pick a
    // free one; bind() reports which. The thread captures this, so the object has to stay where it
    // is: it can be neither copied nor moved. If binding fails no thread starts, so a test has to
    // check port > 0 before it asks anything.
    explicit RunningPortal(Options options)
    {
        options.port = 0;
        server = std::make_unique<PortalServer>(options);
        port = server->bind();
        if (port > 0)
            thread = std::thread([this] { server->run(); });
    }
    // Stops the server and waits for its thread. A std::thread that is still joinable when
    // destroyed ends the program, so the join can't be left out; after a failed bind there is no
    // thread and nothing to stop.
    ~RunningPortal()
    {
        if (!thread.joinable())
            return;
        // stop() only acts once the accept loop is running.
        while (!server->isRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        server->stop();
        thread.join();
    }

    // Builds a new client on each call, so askers in several threads, as in
    // aPictureDrawnOnDemandServesEveryAsker, do not share a connection.
    std::unique_ptr<httplib::Client> client() const
    {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
        c->set_url_encode(false); // paths go on the wire exactly as the tests write them
        return c;
    }
};

httplib::Headers bearer(const std::string &token)
{
    return {{"Authorization", "Bearer " + token}};
}

// No response gives a null value, and a body that is not JSON gives a discarded value instead of
// an exception, because the last argument of parse turns exceptions off. Either one fails the
// is_object and is_array checks of the tests.
json bodyJson(const httplib::Result &r)
{
    return r ? json::parse(r->body, nullptr, false) : json();
}

// Listed among the sheets like the others, but served with the bytes of damagedSheetPdf(); a test
// that walks over sheets has to except it from checks for a complete PDF.
const std::string kDamagedSheet = "Z-999 Ficha dañada.pdf";
const std::string kCatalogue = "Flyer 37 - Catálogo general.pdf";

// Gives width and height, or an invalid QSize for bytes that are not a readable PNG, which equals
// none of the sizes the tests expect. The reader works on buffer and buffer on data, so the three
// must be declared in this order.
QSize pngSize(const std::string &bytes)
{
    QByteArray data = QByteArray::fromStdString(bytes);
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "png");
    return reader.canRead() ? reader.size() : QSize();
}

QStringList lines(const std::string &text)
{
    return QString::fromStdString(text).split(QLatin1Char('\n'));
}

QStringList cataloguePageHeadings()
{
    QStringList headings;
    for (int n = 1; n <= 40; ++n)
        headings << QStringLiteral("Página %1 de 40").arg(n);
    return headings;
}

} // namespace

// The tests run in the order of declaration against one shared portal, so what one of them uploads
// or deletes stays that way for the next. That is why they compare with a state read at their own
// start, or use names of their own. Tests that need other options or an unused server start a
// RunningPortal of their own.
class DemoPortalTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RunningPortal> m_portal;
    // Tokens of the staff and client accounts, fetched once in initTestCase. The tests share them,
    // so none may delete these accounts or change their role.
    std::string m_admin;
    std::string m_client;

    // Sends one request and hands back the result, which is false when no response came. Any
    // method other than GET, POST and PUT goes out as DELETE, and body and type count for POST and
    // PUT alone. The path is sent as given, so callers encode names with seg().
    httplib::Result send(const std::string &method, const std::string &path, const httplib::Headers &headers = {},
                         const std::string &body = {}, const std::string &type = "application/json")
    {
        auto c = m_portal->client();
        if (method == "GET")
            return c->Get(path.c_str(), headers);
        if (method == "POST")
            return c->Post(path.c_str(), headers, body, type.c_str());
        if (method == "PUT")
            return c->Put(path.c_str(), headers, body, type.c_str());
        return c->Delete(path.c_str(), headers);
    }

    // A helper, not a test: it stands outside the slots section and takes arguments, unlike the
    // slot of the same name.
    httplib::Result signIn(const std::string &user, const std::string &password)
    {
        return m_portal->client()->Post("/login/vendrales",
                                        httplib::MultipartFormDataItems{{"username", user, "", ""},
                                                                        {"password", password, "", ""}});
    }

    std::string tokenOf(const std::string &user, const std::string &password)
    {
        const auto r = signIn(user, password);
        return r && r->status == 200 ? bodyJson(r).value("token", "") : "";
    }

    // Uploads as the admin. The field name is a parameter so that badZipsChangeNothing can send a
    // proper archive under a name the portal does not take.
    httplib::Result upload(const std::string &path, const std::string &zip, const std::string &field = "files")
    {
        return m_portal->client()->Post(path.c_str(), bearer(m_admin),
                                        httplib::MultipartFormDataItems{{field, zip, "carga.zip",
                                                                         "application/octet-stream"}});
    }

    // Reads the flyer list as the client, in the portal's order, which counts in the paging and
    // upload tests. at() throws if an entry has no "nombre".
    std::vector<std::string> flyerNames()
    {
        std::vector<std::string> names;
        for (const auto &f : bodyJson(send("GET", "/vendrales/get_flyers", bearer(m_client))))
            names.push_back(f.at("nombre"));
        return names;
    }

private slots:
    // QTest runs this before the other tests and skips them when it fails, so they can rely on a
    // bound portal and two working tokens. The passwords come from the defaults in Options, while
    // signIn_data has them written out, so a changed default shows there.
    void initTestCase()
    {
        Options options;
        options.maxBodyBytes = kMaxBody;
        m_portal = std::make_unique<RunningPortal>(options);
        QVERIFY(m_portal->port > 0);
        m_admin = tokenOf("admin@tezo.example", options.adminPassword);
        m_client = tokenOf("cliente@distribuidora.example", options.userPassword);
        QVERIFY(!m_admin.empty());
        QVERIFY(!m_client.empty());
    }

    void cleanupTestCase() { m_portal.reset(); }

    // For refused rows role stays empty, as signIn returns before it looks at it. The refused
    // passwords are near misses: one has a character too many, one belongs to another account, and
    // one goes with an unknown user. The three get the same 401.
    void signIn_data()
    {
        QTest::addColumn<std::string>("user");
        QTest::addColumn<std::string>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<std::string>("role");
        QTest::newRow("admin") << std::string("admin@tezo.example") << std::string("admin123") << 200
                               << std::string("admin");
        QTest::newRow("interno") << std::string("interno@tezo.example") << std::string("interno123") << 200
                                 << std::string("interno");
        QTest::newRow("client") << std::string("cliente@distribuidora.example") << std::string("cliente123") << 200
                                << std::string("user");
        QTest::newRow("wrong password") << std::string("admin@tezo.example") << std::string("admin1234") << 401
                                        << std::string();
        QTest::newRow("password of another account")
            << std::string("admin@tezo.example") << std::string("cliente123") << 401 << std::string();
        QTest::newRow("unknown user") << std::string("nadie@tezo.example") << std::string("admin123") << 401
                                      << std::string();
    }

    void signIn()
    {
        QFETCH(std::string, user);
        QFETCH(std::string, password);
        QFETCH(int, status);
        QFETCH(std::string, role);
        const auto r = signIn(user, password);
        QVERIFY(r);
        QCOMPARE(r->status, status);
        QVERIFY(startsWith(r->get_header_value("Content-Type"), "application/json"));
        const auto body = bodyJson(r);
        QVERIFY(body.is_object());
        // A refused sign-in must explain itself in "detail" and carry no token; the checks further
        // down are for accepted ones.
        if (status != 200) {
            QVERIFY(body["detail"].is_string());
            QVERIFY(!body.contains("token"));
            return;
        }
        QVERIFY(body["idUsuario"].is_number_integer());
        for (const char *key : {"email", "nombre", "fecha_alta", "fecha_mod", "role", "token", "razon", "rfc"})
            QVERIFY2(body[key].is_string() && !body[key].get<std::string>().empty(), key);
        QCOMPARE(body["email"].get<std::string>(), user);
        QCOMPARE(body["role"].get<std::string>(), role);
        if (role == "user")
            QCOMPARE(body["rfc"].get<std::string>(), kClientRfcText);
        // Each sign-in gets a token of its own, and the token works.
        QVERIFY(body["token"] != bodyJson(signIn(user, password))["token"]);
        QCOMPARE(send("GET", "/vendrales/get_fichas/TZ", bearer(body["token"]))->status, 200);
    }

    // Two requests written at once: each answer belongs to its own request, in order, or the
    // connection ends after the first answer; never an answer that belongs to the other one.
    void pipelinedRequestsGetTheirOwnAnswers()
    {
        // A plain socket, because the HTTP client waits for each answer before it sends the next
        // request.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        // A read that waits longer than 5 seconds returns -1, so a connection left open without an
        // answer fails the got == 0 check below instead of hanging the test run.
        timeval wait{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(m_portal->port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        // The first needs a token (401), the second does not exist (404).
        const std::string both = "GET /users/get_all_users_portal HTTP/1.1\r\nHost: portal\r\n\r\n"
                                 "GET /no-such-place HTTP/1.1\r\nHost: portal\r\n\r\n";
        QCOMPARE(::write(fd, both.data(), both.size()), ssize_t(both.size()));
        std::string answers;
        char buffer[4096];
        ssize_t got = 0;
        // Reads until the server closes, which gives 0; a timeout or error gives -1. An answer may
        // arrive in several pieces, so nothing is judged before the end.
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            answers.append(buffer, size_t(got));
        ::close(fd);
        QVERIFY2(got == 0, "the connection neither answered both nor closed");
        std::vector<std::string> statusLines;
        // Takes 12 characters from each "HTTP/1.1 ": the version, a blank and the three digits of
        // the status, as in "HTTP/1.1 401".
        for (std::size_t at = answers.find("HTTP/1.1 "); at != std::string::npos; at = answers.find("HTTP/1.1 ", at + 1))
            statusLines.push_back(answers.substr(at, 12));
        QVERIFY2(!statusLines.empty(), answers.c_str());
        QCOMPARE(statusLines[0], std::string("HTTP/1.1 401"));
        // With a single answer the server must have announced the close, so that a client knows it
        // has to send its second request again. With two answers, the statuses and their order
        // must both fit the requests.
        if (statusLines.size() == 1)
            QVERIFY2(answers.find("Connection: close") != std::string::npos, answers.c_str());
        else
            QCOMPARE(statusLines, (std::vector<std::string>{"HTTP/1.1 401", "HTTP/1.1 404"}));
    }

    void signInNeedsBothFields()
    {
        // No password field at all gives 400, not the 401 of a wrong password.
        const auto r = m_portal->client()->Post(
            "/login/vendrales", httplib::MultipartFormDataItems{{"username", "admin@tezo.example", "", ""}});
        QVERIFY(r);
        QCOMPARE(r->status, 400);
        QVERIFY(bodyJson(r)["detail"].is_string());
    }

    void endpointsNeedAToken_data()
    {
        // get_preview and get_flyer_preview are not among the rows, as previews are served without
        // a token; get_imagen is here with the name of a full picture. get_flyers appears with and
        // without a query, so both ways of listing are covered.
        QTest::addColumn<std::string>("method");
        QTest::addColumn<std::string>("path");
        const std::pair<const char *, const char *> rows[] = {
            {"GET", "/users/get_all_users_portal"},
            {"GET", "/users/get_user_portal/1"},
            {"POST", "/users/insert_user_portal"},
            {"PUT", "/users/update_portal"},
            {"DELETE", "/users/delete_portal/5"},
            {"POST", "/vendrales/upload-zip"},
            {"POST", "/vendrales/upload-images-zip"},
            {"POST", "/vendrales/upload-flyers-zip"},
            {"GET", "/vendrales/get_flyers"},
            {"GET", "/vendrales/get_flyers?limit=10&offset=0"},
            {"DELETE", "/vendrales/delete/Flyer%2001%20-%20Ofertas%20de%20temporada.png"},
            {"GET", "/vendrales/get_flyer/Flyer%2001%20-%20Ofertas%20de%20temporada.png"},
            {"GET", "/vendrales/get_fichas/TZ"},
            {"GET", "/vendrales/get_ficha/TZ-100%20Ficha%20tecnica.pdf"},
            {"GET", "/vendrales/get_imagenes/TZ"},
            {"GET", "/vendrales/get_imagen/TZ-100.png"},
            {"GET", "/vendrales/get_facturas/DEN010203AB4/todos"},
            {"GET", "/vendrales/get_factura_xml/01/14/FA1001"},
            {"GET", "/vendrales/get_factura_pdf/01/14/FA1001"},
        };
        for (const auto &[method, path] : rows)
            QTest::newRow((std::string(method) + " " + path).c_str()) << std::string(method) << std::string(path);
    }

    void endpointsNeedAToken()
    {
        QFETCH(std::string, method);
        QFETCH(std::string, path);
        // Four ways to lack a valid token: no header, a made-up token, a real token under the
        // wrong scheme, and a real token with no scheme. A 401 also shows that the token is judged
        // before the body, as "{}" is no valid user or upload.
        const httplib::Headers variants[] = {
            {},
            bearer("0123456789abcdef"),
            {{"Authorization", "Basic " + m_admin}},
            {{"Authorization", m_admin}},
        };
        for (const auto &headers : variants) {
            const auto r = send(method, path, headers, "{}");
            QVERIFY(r);
            QCOMPARE(r->status, 401);
            QVERIFY(bodyJson(r)["detail"].is_string());
        }
    }

    void staffEndpointsRefuseClients()
    {
        // A valid token of the wrong role gives 403, not 401. Asking for the list after the
        // refused DELETE shows that the flyer was not removed before the refusal.
        const auto r = send("GET", "/users/get_all_users_portal", bearer(m_client));
        QCOMPARE(r->status, 403);
        QVERIFY(bodyJson(r)["detail"].is_string());
        QCOMPARE(send("DELETE", "/vendrales/delete/Flyer%2002%20-%20Nuevos%20productos.png", bearer(m_client))->status,
                 403);
        const auto names = flyerNames();
        QCOMPARE(std::count(names.begin(), names.end(), "Flyer 02 - Nuevos productos.png"), 1);
    }

    void routesMatchRawSegments_data()
    {
        // "AB/12" encoded is one segment and finds the sheet stored as "AB-12"; unencoded it makes
        // one segment too many for the route and gives 404. An unknown model and a model of blanks
        // give an empty list with 200, while a broken escape gives 400 and a known path with the
        // wrong method 405.
        QTest::addColumn<std::string>("method");
        QTest::addColumn<std::string>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("slash inside the model") << std::string("GET") << "/vendrales/get_fichas/" + seg("AB/12") << 200
                                                << QStringList{"AB-12 Ficha tecnica.pdf"};
        QTest::newRow("slash unencoded splits the path")
            << std::string("GET") << std::string("/vendrales/get_fichas/AB/12") << 404 << QStringList{};
        QTest::newRow("blank and accents") << std::string("GET")
                                           << "/vendrales/get_fichas/" + seg("Cafetera Exprés Ñandú") << 200
                                           << QStringList{"Cafetera Exprés Ñandú.pdf"};
        QTest::newRow("any letter case") << std::string("GET") << std::string("/vendrales/get_fichas/l-300") << 200
                                         << QStringList{"L-300 Ficha tecnica.pdf", "L-300 Manual de uso.pdf"};
        QTest::newRow("only blanks finds nothing")
            << std::string("GET") << std::string("/vendrales/get_fichas/%20%20%20") << 200 << QStringList{};
        QTest::newRow("no such model") << std::string("GET") << std::string("/vendrales/get_fichas/ZZ-999") << 200
                                       << QStringList{};
        QTest::newRow("images with slash") << std::string("GET") << "/vendrales/get_imagenes/" + seg("AB/12") << 200
                                           << QStringList{"AB-12.png"};
        QTest::newRow("broken escape") << std::string("GET") << std::string("/vendrales/get_fichas/%zz") << 400
                                       << QStringList{};
        QTest::newRow("unknown path") << std::string("GET") << std::string("/vendrales/nada") << 404 << QStringList{};
        QTest::newRow("wrong method") << std::string("DELETE") << std::string("/vendrales/get_fichas/TZ") << 405
                                      << QStringList{};
    }

    void routesMatchRawSegments()
    {
        QFETCH(std::string, method);
        QFETCH(std::string, path);
        QFETCH(int, status);
        QFETCH(QStringList, names);
        const auto r = send(method, path, bearer(m_client));
        QVERIFY(r);
        QCOMPARE(r->status, status);
        const auto body = bodyJson(r);
        if (status != 200) {
            QVERIFY(body["detail"].is_string());
            return;
        }
        // Even without hits the answer must be an array, not null. Names are compared as lists, so
        // their order counts too: for L-300 the "Ficha tecnica" comes before the "Manual de uso".
        QVERIFY(body.is_array());
        QStringList got;
        for (const auto &item : body) {
            QVERIFY(item["nombre"].is_string() && item["preview"].is_string());
            got << QString::fromStdString(item["nombre"]);
        }
        QCOMPARE(got, names);
    }

    void sheetsAndImagesDownload()
    {
        // Takes the names from the listing rather than fixed ones, so the listing and the two
        // download paths are shown to agree on sheets and previews.
        for (const auto &sheet : bodyJson(send("GET", "/vendrales/get_fichas/a", bearer(m_client)))) {
            const auto file = send("GET", "/vendrales/get_ficha/" + seg(sheet["nombre"]), bearer(m_client));
            QCOMPARE(file->status, 200);
            QVERIFY(startsWith(file->body, "%PDF-1."));
            // The damaged sheet is cut short on purpose; damagedSheetIsServedAsItIs checks it.
            if (sheet["nombre"] != kDamagedSheet)
                QVERIFY(file->body.find("%%EOF") != std::string::npos);
            // Previews are fetched by the picture loader, which sends no token.
            const auto preview = send("GET", "/vendrales/get_preview/" + seg(sheet["preview"]));
            QCOMPARE(preview->status, 200);
            QVERIFY(startsWith(preview->body, "\x89PNG\r\n"));
        }

        const auto images = bodyJson(send("GET", "/vendrales/get_imagenes/" + seg("Ñandú"), bearer(m_client)));
        QCOMPARE(images.size(), 1u);
        const std::string nombre = images[0]["nombre"];
        const std::string preview = images[0]["preview"];
        // The full picture and its preview are served by the same path; the name decides which one
        // it is. The preview works without a token and must differ from the picture, which shows
        // that it is not the same file under another name.
        const auto image = send("GET", "/vendrales/get_imagen/" + seg(nombre), bearer(m_client));
        const auto picture = send("GET", "/vendrales/get_imagen/" + seg(preview));
        QCOMPARE(image->status, 200);
        QCOMPARE(picture->status, 200);
        QVERIFY(startsWith(image->body, "\x89PNG\r\n"));
        QVERIFY(startsWith(picture->body, "\x89PNG\r\n"));
        QVERIFY(image->body != picture->body);
        // A well-formed name that does not exist gives 404, unlike the names in
        // namesCannotLeaveTheirFolder, which give 400.
        QCOMPARE(send("GET", "/vendrales/get_ficha/" + seg("No existe.pdf"), bearer(m_client))->status, 404);
    }

    void pdfWriterOutputIsWellFormed_data()
    {
        // pageTexts holds, per page, what readPdf should give: the heading and then the lines,
        // joined with "\n". The title is the second argument of makePdfPages; where that is left
        // out, the first page's heading is expected.
        QTest::addColumn<std::string>("pdf");
        QTest::addColumn<QStringList>("pageTexts");
        QTest::addColumn<QString>("title");
        QTest::newRow("one page, as invoices have it")
            << makePdf("Factura FA1001", {"Total: $1500.00 MXN", "Estado: Pagada"})
            << QStringList{"Factura FA1001\nTotal: $1500.00 MXN\nEstado: Pagada"} << QStringLiteral("Factura FA1001");
        QTest::newRow("three pages")
            << makePdfPages({{"Especificaciones", {"Voltaje: 127 V"}},
                             {"Dimensiones", {"Alto: 24.5 cm", "Ancho: 22.0 cm"}},
                             {"Garantía", {}}},
                            "Ficha de prueba")
            << QStringList{"Especificaciones\nVoltaje: 127 V", "Dimensiones\nAlto: 24.5 cm\nAncho: 22.0 cm",
                           "Garantía"}
            << QStringLiteral("Ficha de prueba");
        // Parentheses delimit PDF strings and backslashes escape, and "a) b( c" has its
        // parentheses the wrong way round, so it can't pass unescaped as a balanced pair. The
        // accented letters check the way to Latin-1 and back to UTF-8.
        QTest::newRow("strings that need escapes")
            << makePdfPages({{"Cafetera Exprés Ñandú (nueva)", {"ruta C:\\fichas\\", "a) b( c", "¿Sí? ¡Claro!"}}})
            << QStringList{"Cafetera Exprés Ñandú (nueva)\nruta C:\\fichas\\\na) b( c\n¿Sí? ¡Claro!"}
            << QStringLiteral("Cafetera Exprés Ñandú (nueva)");
        QTest::newRow("no pages gives one blank page") << makePdfPages({}) << QStringList{""} << QString();
        // Object numbers of two digits: "1 0 obj" must not be taken for "11 0 obj".
        std::vector<PdfPage> twelve;
        QStringList twelveTexts;
        // Line numbers are multiples of 7 so that heading and line differ: page 12 has "Hoja 12"
        // and "línea 84".
        for (int n = 1; n <= 12; ++n) {
            twelve.push_back({"Hoja " + std::to_string(n), {"línea " + std::to_string(n * 7)}});
            twelveTexts << QStringLiteral("Hoja %1\nlínea %2").arg(n).arg(n * 7);
        }
        QTest::newRow("twelve pages") << makePdfPages(twelve, "Doce") << twelveTexts << QStringLiteral("Doce");
    }

    void pdfWriterOutputIsWellFormed()
    {
        QFETCH(std::string, pdf);
        QFETCH(QStringList, pageTexts);
        QFETCH(QString, title);
        const auto read = readPdf(pdf);
        QVERIFY2(read.error.empty(), read.error.c_str());
        QCOMPARE(read.count, int(pageTexts.size()));
        QStringList got;
        for (const auto &text : read.pageTexts)
            got << QString::fromStdString(text);
        QCOMPARE(got, pageTexts);
        QCOMPARE(QString::fromStdString(read.title), title);
    }

    // The reader above would pass anything if its checks could not fail; each damage must be caught.
    void pdfReaderCatchesDamage_data()
    {
        QTest::addColumn<std::string>("pdf");
        // Read whole by pdfWriterOutputIsWellFormed's "three pages" alike.
        const std::string good = makePdfPages({{"Uno", {"a"}}, {"Dos", {"b"}}, {"Tres", {"c"}}});
        // Gives an empty string when from is not in the good file, and pdfReaderCatchesDamage
        // refuses an empty pdf. Otherwise a row could go on testing an undamaged file once the
        // writer's output changes.
        const auto replaced = [&](const std::string &from, const std::string &to) {
            auto damaged = good;
            const auto at = damaged.find(from);
            return at == std::string::npos ? std::string() : damaged.replace(at, from.size(), to);
        };
        // One byte more shifts all that follows, while the offsets written in the file stay as
        // they were.
        QTest::newRow("a byte more after the header")
            << std::string(good).insert(good.find("1 0 obj"), " ");
        QTest::newRow("count too high") << replaced("/Count 3", "/Count 4");
        QTest::newRow("stream longer than its length") << replaced("(b) Tj", "(bb) Tj");
        // good.find gives the true offset of the table; the "0 " in the search text belongs to its
        // subsection header. The row writes that number plus one.
        QTest::newRow("startxref off by one")
            << replaced("startxref\n" + std::to_string(good.find("xref\n0 ")),
                        "startxref\n" + std::to_string(good.find("xref\n0 ") + 1));
        QTest::newRow("cut short") << good.substr(0, good.size() - 20);
        // The search text takes in the word trailer, so it is the last entry that changes from
        // used to free. The length stays the same and with it every offset.
        QTest::newRow("page missing from the table") << replaced("00000 n \ntrailer", "00000 f \ntrailer");
        QTest::newRow("damaged sample sheet") << damagedSheetPdf();
    }

    void pdfReaderCatchesDamage()
    {
        QFETCH(std::string, pdf);
        QVERIFY(!pdf.empty());
        QVERIFY(!readPdf(pdf).error.empty());
    }

    void servedMultiPageDocuments_data()
    {
        // listing is the search that must show nombre, path the download, and headings the first
        // line expected on each page; its length is the expected page count. The one-page sheet
        // has its own file name as heading.
        QTest::addColumn<std::string>("listing");
        QTest::addColumn<std::string>("path");
        QTest::addColumn<std::string>("nombre");
        QTest::addColumn<QStringList>("headings");
        const std::string sheet = "TZ-100 Ficha tecnica.pdf";
        QTest::newRow("three-page sheet")
            << std::string("/vendrales/get_fichas/TZ-100") << "/vendrales/get_ficha/" + seg(sheet) << sheet
            << QStringList{"TZ-100 Ficha técnica - Especificaciones", "TZ-100 Ficha técnica - Dimensiones",
                           "TZ-100 Ficha técnica - Garantía"};
        QTest::newRow("forty-page catalogue flyer") << std::string("/vendrales/get_flyers")
                                                    << "/vendrales/get_flyer/" + seg(kCatalogue) << kCatalogue
                                                    << cataloguePageHeadings();
        const std::string plain = "AB-12 Ficha tecnica.pdf";
        QTest::newRow("one-page sheet") << "/vendrales/get_fichas/" + seg("AB/12")
                                        << "/vendrales/get_ficha/" + seg(plain) << plain
                                        << QStringList{QString::fromStdString(plain)};
    }

    void servedMultiPageDocuments()
    {
        QFETCH(std::string, listing);
        QFETCH(std::string, path);
        QFETCH(std::string, nombre);
        QFETCH(QStringList, headings);
        const auto listed = bodyJson(send("GET", listing, bearer(m_client)));
        QVERIFY(std::any_of(listed.begin(), listed.end(), [&](const json &item) { return item["nombre"] == nombre; }));

        const auto file = send("GET", path, bearer(m_client));
        QCOMPARE(file->status, 200);
        QCOMPARE(file->get_header_value("Content-Type"), std::string("application/pdf"));
        const auto read = readPdf(file->body);
        QVERIFY2(read.error.empty(), read.error.c_str());
        QCOMPARE(read.count, int(headings.size()));
        QStringList gotHeadings;
        for (const auto &text : read.pageTexts)
            gotHeadings << lines(text).first();
        QCOMPARE(gotHeadings, headings);
        if (read.count > 1) {
            QVERIFY(read.pageTexts[1] != read.pageTexts[0]);
            // Not only the heading: every page has lines of its own.
            std::set<QStringList> bodies;
            for (const auto &text : read.pageTexts) {
                auto body = lines(text);
                body.removeFirst();
                QVERIFY(body.size() >= 5);
                bodies.insert(body);
            }
            // If two pages had the same body, the set would be smaller than the page count: 40
            // pages with one body repeated once give 39.
            QCOMPARE(int(bodies.size()), read.count);
        }
    }

    // An outside reader agrees: page count, and text it can pull out of a given page.
    void servedDocumentsOpenInPoppler_data()
    {
        QTest::addColumn<std::string>("path");
        QTest::addColumn<int>("pages"); // 0: must fail to open
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("text");
        // page and text name a line that must come out of that very page: the sheet's height is on
        // page 2, and "Página 27 de 40" is the heading of page 27.
        QTest::newRow("three-page sheet") << "/vendrales/get_ficha/" + seg("TZ-100 Ficha tecnica.pdf") << 3 << 2
                                          << QStringLiteral("Alto: 24.5 cm");
        QTest::newRow("catalogue flyer") << "/vendrales/get_flyer/" + seg(kCatalogue) << 40 << 27
                                         << QStringLiteral("Página 27 de 40");
        QTest::newRow("damaged sheet") << "/vendrales/get_ficha/" + seg(kDamagedSheet) << 0 << 0 << QString();
    }

    void servedDocumentsOpenInPoppler()
    {
        QFETCH(std::string, path);
        QFETCH(int, pages);
        QFETCH(int, page);
        QFETCH(QString, text);
        // Without these tools the test fails rather than being skipped, so a machine lacking them
        // does not go unnoticed.
        const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        // scripts/install-deps.sh installs them; a reader apart from the one above.
        QVERIFY2(!pdfinfo.isEmpty() && !pdftotext.isEmpty(), "pdfinfo or pdftotext (poppler-utils) is not on PATH");
        const auto file = send("GET", path, bearer(m_client));
        QCOMPARE(file->status, 200);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("doc.pdf"));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before pdfinfo opens it. Binary mode keeps the bytes as they are, which the
        // offsets in a PDF depend on.
        std::ofstream(name.toStdString(), std::ios::binary) << file->body;

        QProcess info;
        info.start(pdfinfo, {name});
        QVERIFY(info.waitForFinished(60000));
        const QString out = QString::fromUtf8(info.readAllStandardOutput());
        // For the damaged sheet a failing exit code is the expected result, and there is no page
        // to take text from.
        if (pages == 0) {
            QVERIFY2(info.exitCode() != 0, qPrintable(out));
            return;
        }
        QCOMPARE(info.exitCode(), 0);
        // With MultilineOption ^ and $ match at each line of the output; without it the pattern
        // would have to fit the whole text.
        const auto found = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"),
                                              QRegularExpression::MultilineOption).match(out);
        QVERIFY2(found.hasMatch(), qPrintable(out));
        QCOMPARE(found.captured(1).toInt(), pages);

        QProcess extract;
        // The same number for -f and -l limits the extraction to that one page, and "-" as output
        // name sends the text to standard output.
        extract.start(pdftotext, {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                  QString::number(page), name, QStringLiteral("-")});
        QVERIFY(extract.waitForFinished(60000));
        QCOMPARE(extract.exitCode(), 0);
        const QString extracted = QString::fromUtf8(extract.readAllStandardOutput());
        QVERIFY2(extracted.contains(text), qPrintable(extracted));
    }

    void damagedSheetIsServedAsItIs()
    {
        // The portal must pass the sheet on unchanged, with the type of a PDF although its end
        // marker is absent. The preview must be a PNG all the same, so a listing with this sheet
        // still has its picture.
        const auto listed = bodyJson(send("GET", "/vendrales/get_fichas/Z-999", bearer(m_client)));
        QCOMPARE(listed.size(), 1u);
        QCOMPARE(listed[0]["nombre"].get<std::string>(), kDamagedSheet);
        const auto file = send("GET", "/vendrales/get_ficha/" + seg(kDamagedSheet), bearer(m_client));
        QCOMPARE(file->status, 200);
        QCOMPARE(file->get_header_value("Content-Type"), std::string("application/pdf"));
        QVERIFY(startsWith(file->body, "%PDF-"));
        QVERIFY(file->body == damagedSheetPdf());
        QVERIFY(file->body.find("%%EOF") == std::string::npos);
        const auto preview = send("GET", "/vendrales/get_preview/" + seg(listed[0]["preview"]));
        QCOMPARE(preview->status, 200);
        QVERIFY(startsWith(preview->body, "\x89PNG\r\n"));
    }

    void picturesOfSeveralSizes_data()
    {
        // TZ-250X has several pictures, so a row also names the one it means. The sizes range from
        // 160x120, smaller than the 240x240 preview, to 4000x3000.
        QTest::addColumn<std::string>("model");
        QTest::addColumn<std::string>("nombre");
        QTest::addColumn<QSize>("size");
        QTest::newRow("usual") << std::string("TZ-100") << std::string("TZ-100.png") << QSize(640, 480);
        QTest::newRow("small") << std::string("TZ-250X") << std::string("TZ-250X Miniatura 160x120.png")
                               << QSize(160, 120);
        QTest::newRow("medium") << std::string("TZ-250X") << std::string("TZ-250X Detalle 1600x1200.png")
                                << QSize(1600, 1200);
        QTest::newRow("large") << std::string("TZ-250X") << std::string("TZ-250X Gran formato 4000x3000.png")
                               << QSize(4000, 3000);
    }

    void picturesOfSeveralSizes()
    {
        QFETCH(std::string, model);
        QFETCH(std::string, nombre);
        QFETCH(QSize, size);
        const auto listed = bodyJson(send("GET", "/vendrales/get_imagenes/" + seg(model), bearer(m_client)));
        const auto item = std::find_if(listed.begin(), listed.end(),
                                       [&](const json &i) { return i["nombre"] == nombre; });
        QVERIFY(item != listed.end());

        const auto image = send("GET", "/vendrales/get_imagen/" + seg(nombre), bearer(m_client));
        QCOMPARE(image->status, 200);
        QCOMPARE(image->get_header_value("Content-Type"), std::string("image/png"));
        QCOMPARE(pngSize(image->body), size);
        QVERIFY(send("GET", "/vendrales/get_imagen/" + seg(nombre), bearer(m_client))->body == image->body);
        // The preview stays small whatever the picture's size, and needs no token.
        const auto preview = send("GET", "/vendrales/get_imagen/" + seg((*item)["preview"]));
        QCOMPARE(preview->status, 200);
        QCOMPARE(pngSize(preview->body), QSize(240, 240));
        // Same path, but the name of the full picture: without a token it is refused, unlike the
        // preview just fetched.
        QCOMPARE(send("GET", "/vendrales/get_imagen/" + seg(nombre))->status, 401);
    }

    // Large pictures are drawn on first demand; askers at the same moment all get the same whole file.
    void aPictureDrawnOnDemandServesEveryAsker()
    {
        // A server of its own, because picturesOfSeveralSizes has already asked the shared one for
        // this picture; here none has been asked for yet.
        RunningPortal fresh{Options{}};
        QVERIFY(fresh.port > 0);
        const auto login = fresh.client()->Post(
            "/login/vendrales", httplib::MultipartFormDataItems{{"username", "cliente@distribuidora.example", "", ""},
                                                                {"password", "cliente123", "", ""}});
        QCOMPARE(login->status, 200);
        const auto headers = bearer(bodyJson(login)["token"]);
        const std::string path = "/vendrales/get_imagen/" + seg("TZ-250X Detalle 1600x1200.png");
        // Sized in advance: each thread writes the elements at its own index, so no lock is needed
        // and nothing is moved while they run. A status of 0 is left where no answer came.
        std::vector<std::string> bodies(4);
        std::vector<int> statuses(4, 0);
        std::vector<std::thread> askers;
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            // i is captured by value, since the loop goes on while the thread runs. The thread
            // just stores results: QVERIFY and QCOMPARE return from the function they are in,
            // which here would be the lambda and not the test.
            askers.emplace_back([&, i] {
                const auto r = fresh.client()->Get(path.c_str(), headers);
                if (r) {
                    statuses[i] = r->status;
                    bodies[i] = r->body;
                }
            });
        }
        for (auto &t : askers)
            t.join();
        // The threads are joined by now, so the vectors can be read. Body 0 must be a picture of
        // the right size, and the others must equal it.
        QCOMPARE(statuses, std::vector<int>(4, 200));
        QCOMPARE(pngSize(bodies[0]), QSize(1600, 1200));
        for (const auto &body : bodies)
            QVERIFY(body == bodies[0]);
    }

    void flyersComeWholeAndInPages()
    {
        const auto whole = flyerNames();
        // At least 35 entries make sure that the loop below sees several full pages of 10 and not
        // just one.
        QVERIFY(whole.size() >= 35);
        std::vector<std::string> paged;
        for (std::size_t offset = 0;; offset += 10) {
            const auto page = bodyJson(send(
                "GET", "/vendrales/get_flyers?limit=10&offset=" + std::to_string(offset), bearer(m_client)));
            QVERIFY(page.is_array());
            // The inner min keeps the unsigned subtraction from going below zero once offset is
            // past the end. With 37 flyers the expected sizes are 10, 10, 10, 7 and, at offset 40,
            // 37 - 37 = 0, an empty array with which the loop ends.
            QCOMPARE(page.size(), std::min<std::size_t>(10, whole.size() - std::min(whole.size(), offset)));
            if (page.empty())
                break;
            for (const auto &f : page) {
                paged.push_back(f.at("nombre"));
                const auto preview = send("GET", "/vendrales/get_flyer_preview/" + seg(f.at("preview")));
                QCOMPARE(preview->status, 200);
            }
        }
        QCOMPARE(paged, whole);

        // The offset need not be a multiple of the limit: 7 from offset 3 are the entries 3 to 9.
        const auto window = bodyJson(send("GET", "/vendrales/get_flyers?limit=7&offset=3", bearer(m_client)));
        QCOMPARE(window.size(), 7u);
        QCOMPARE(window[0]["nombre"].get<std::string>(), whole[3]);
        QCOMPARE(window[6]["nombre"].get<std::string>(), whole[9]);

        const auto file = send("GET", "/vendrales/get_flyer/" + seg(whole[0]), bearer(m_client));
        QCOMPARE(file->status, 200);
        QVERIFY(!file->body.empty());
    }

    void flyerPagingRefusesBadQueries()
    {
        // In order: a word, a limit of zero, a negative offset, digits followed by a letter, and a
        // limit that is too large. They are refused with 400 rather than replaced by a default.
        for (const char *query : {"limit=abc&offset=0", "limit=0&offset=0", "limit=10&offset=-1",
                                  "limit=10&offset=1x", "limit=100000&offset=0"}) {
            const auto r = send("GET", std::string("/vendrales/get_flyers?") + query, bearer(m_client));
            QCOMPARE(r->status, 400);
            QVERIFY2(bodyJson(r)["detail"].is_string(), query);
        }
    }

    void invoiceTotalsAreFloatingPoint()
    {
        const auto r = send("GET", "/vendrales/get_facturas/" + kClientRfcText + "/todos", bearer(m_client));
        QCOMPARE(r->status, 200);
        const auto list = bodyJson(r);
        QVERIFY(list.size() >= 10);
        // Gathered over the whole list, to make sure that the sample data has the cases worth
        // checking.
        bool wholeAmount = false;
        bool nota = false;
        bool paid = false;
        bool other = false;
        std::set<std::string> months;
        for (const auto &inv : list) {
            for (const char *key : {"cve_factu", "no_fac", "falta_fac", "status_fac"})
                QVERIFY2(inv[key].is_string(), key);
            // The JSON parser keeps 1500 as an integer and 1500.0 as a float, so this fails if the
            // portal writes an amount without decimals.
            QVERIFY(inv["total_fac"].is_number_float());
            const double total = inv["total_fac"];
            wholeAmount |= total == static_cast<long long>(total);
            nota |= inv["cve_factu"] == "NV";
            paid |= inv["status_fac"] == "Pagada";
            other |= inv["status_fac"] != "Pagada";
            // The first seven characters of the date are year and month, so the set counts
            // different months.
            months.insert(inv["falta_fac"].get<std::string>().substr(0, 7));
        }
        // Whole amounts are where an integer would slip in; they must be there to be checked.
        QVERIFY(wholeAmount);
        QVERIFY(nota && paid && other);
        QVERIFY(months.size() >= 6);
        QVERIFY(r->body.find("\"total_fac\":1500.0") != std::string::npos);
    }

    void invoicesByMonthAndTheirFiles()
    {
        const auto all = bodyJson(send("GET", "/vendrales/get_facturas/" + kClientRfcText + "/todos", bearer(m_client)));
        std::size_t sum = 0;
        bool emptyMonth = false;
        for (int m = 1; m <= 12; ++m) {
            const std::string mm = (m < 10 ? "0" : "") + std::to_string(m);
            const auto month = bodyJson(send("GET", "/vendrales/get_facturas/" + kClientRfcText + "/" + mm,
                                             bearer(m_client)));
            QVERIFY(month.is_array());
            for (const auto &inv : month)
                QCOMPARE(inv["falta_fac"].get<std::string>().substr(5, 2), mm);
            sum += month.size();
            emptyMonth |= month.empty();
        }
        // Each invoice belongs to one month, so the twelve lists add up to the full one. An empty
        // month must occur, to show that it is answered with an empty array and not an error.
        QCOMPARE(sum, all.size());
        QVERIFY(emptyMonth);

        // Out of range, without the leading zero, zero, wrong letter case and a month's name: the
        // portal takes none of them.
        for (const char *mes : {"13", "3", "00", "Todos", "marzo"})
            QCOMPARE(send("GET", "/vendrales/get_facturas/" + kClientRfcText + "/" + mes, bearer(m_client))->status, 400);
        // A client may not read the invoices of another rfc, even with a valid token; the admin
        // may read the client's list and gets the same entries.
        QCOMPARE(send("GET", "/vendrales/get_facturas/FSO980512KL3/todos", bearer(m_client))->status, 403);
        QVERIFY(bodyJson(send("GET", "/vendrales/get_facturas/" + kClientRfcText + "/todos", bearer(m_admin))) == all);

        for (const auto &inv : all) {
            const std::string fecha = inv["falta_fac"];
            // Key and number are trimmed before they are joined, which allows for blanks around
            // either; "FA" and "1001" give "FA1001". Month and day are taken from positions 5 and
            // 8 of a date written as YYYY-MM-DD.
            const std::string id = trimmed(inv["cve_factu"]) + trimmed(inv["no_fac"]);
            const std::string where = fecha.substr(5, 2) + "/" + fecha.substr(8, 2) + "/" + seg(id);
            const auto xml = send("GET", "/vendrales/get_factura_xml/" + where, bearer(m_client));
            const auto pdf = send("GET", "/vendrales/get_factura_pdf/" + where, bearer(m_client));
            QCOMPARE(xml->status, 200);
            QCOMPARE(pdf->status, 200);
            QVERIFY(startsWith(xml->body, "<?xml"));
            QVERIFY(xml->body.find(trimmed(inv["no_fac"])) != std::string::npos);
            QVERIFY(startsWith(pdf->body, "%PDF-1."));
        }
        const std::string fecha = all[0]["falta_fac"];
        const std::string id = trimmed(all[0]["cve_factu"]) + trimmed(all[0]["no_fac"]);
        // Picks a day that is certainly not the invoice's. The id is right, but month and day must
        // fit too, so the answer is 404.
        const std::string otherDay = fecha.substr(8, 2) == "01" ? "02" : "01";
        QCOMPARE(send("GET", "/vendrales/get_factura_pdf/" + fecha.substr(5, 2) + "/" + otherDay + "/" + id,
                      bearer(m_client))->status,
                 404);
        // Month and day without leading zeros are malformed, which is 400, not 404.
        QCOMPARE(send("GET", "/vendrales/get_factura_pdf/1/5/" + id, bearer(m_client))->status, 400);
    }

    void userLifecycle()
    {
        // Follows one account from creation to deletion, each step building on the one before. The
        // second insert of the same usuario must be refused, so the listing below holds the
        // account once.
        const json created = {{"usuario", "nuevo@ejemplo.example"}, {"password", "secreto1"},
                              {"nombre", "Nuevo Usuario"},          {"role", "user"},
                              {"rfc", "NUE010101AA1"}};
        auto r = send("POST", "/users/insert_user_portal", bearer(m_admin), created.dump());
        QCOMPARE(r->status, 200);
        QCOMPARE(send("POST", "/users/insert_user_portal", bearer(m_admin), created.dump())->status, 400);

        // Taken after the insert, so it includes the new account; at the end the list must be one
        // shorter.
        const auto list = bodyJson(send("GET", "/users/get_all_users_portal", bearer(m_admin)));
        QVERIFY(list.size() >= 13);
        json mine;
        for (const auto &u : list) {
            QVERIFY(u["id"].is_number_integer());
            for (const char *key : {"email", "nombre", "fecha_alta", "fecha_mod", "role"})
                QVERIFY2(u[key].is_string(), key);
            if (u["email"] == "nuevo@ejemplo.example")
                mine = u;
        }
        QCOMPARE(mine["nombre"].get<std::string>(), std::string("Nuevo Usuario"));
        const std::string id = std::to_string(mine["id"].get<std::int64_t>());
        QVERIFY(bodyJson(send("GET", "/users/get_user_portal/" + id, bearer(m_admin))) == mine);

        const auto oldToken = tokenOf("nuevo@ejemplo.example", "secreto1");
        QVERIFY(!oldToken.empty());
        // The token is valid but its role is "user", so a staff endpoint gives 403. The same token
        // gets 200 after the role change and 401 after the deletion.
        QCOMPARE(send("GET", "/users/get_all_users_portal", bearer(oldToken))->status, 403);

        // No "rfc" here: an update may leave it out, while an insert without one is refused, as
        // userBodiesAreChecked shows.
        const json change = {{"usuario", "nuevo@ejemplo.example"}, {"password", "otra-clave"},
                             {"nombre", "Renombrado"}, {"role", "interno"}};
        r = send("PUT", "/users/update_portal", bearer(m_admin), change.dump());
        QCOMPARE(r->status, 200);
        const auto updated = bodyJson(r);
        QVERIFY(updated["id"] == mine["id"]);
        QCOMPARE(updated["nombre"].get<std::string>(), std::string("Renombrado"));
        QCOMPARE(updated["role"].get<std::string>(), std::string("interno"));
        QVERIFY(updated["fecha_mod"].is_string());
        QCOMPARE(signIn("nuevo@ejemplo.example", "secreto1")->status, 401);
        QVERIFY(!tokenOf("nuevo@ejemplo.example", "otra-clave").empty());
        // A token issued before the change carries the new role.
        QCOMPARE(send("GET", "/users/get_all_users_portal", bearer(oldToken))->status, 200);

        auto unknown = change;
        unknown["usuario"] = "nadie@ejemplo.example";
        QCOMPARE(send("PUT", "/users/update_portal", bearer(m_admin), unknown.dump())->status, 404);

        QCOMPARE(send("DELETE", "/users/delete_portal/" + id, bearer(m_admin))->status, 200);
        QCOMPARE(send("GET", "/users/get_user_portal/" + id, bearer(m_admin))->status, 404);
        QCOMPARE(send("DELETE", "/users/delete_portal/" + id, bearer(m_admin))->status, 404);
        QCOMPARE(send("GET", "/vendrales/get_fichas/TZ", bearer(oldToken))->status, 401);
        QCOMPARE(bodyJson(send("GET", "/users/get_all_users_portal", bearer(m_admin))).size(), list.size() - 1);

        QCOMPARE(send("DELETE", "/users/delete_portal/abc", bearer(m_admin))->status, 400);
        QCOMPARE(send("DELETE", "/users/delete_portal/1", bearer(m_admin))->status, 400); // one's own account
    }

    void userBodiesAreChecked_data()
    {
        QTest::addColumn<std::string>("method");
        QTest::addColumn<std::string>("body");
        // A body that is right in every field. Both lambdas copy it and change a single field, so
        // such a row is refused for just that reason.
        const json good = {{"usuario", "valido@ejemplo.example"}, {"password", "x1"}, {"nombre", "Valido"},
                           {"role", "user"}, {"rfc", "VAL010101AA1"}};
        const auto without = [&](const char *key) {
            auto j = good;
            j.erase(key);
            return j.dump();
        };
        const auto with = [&](const char *key, json value) {
            auto j = good;
            j[key] = std::move(value);
            return j.dump();
        };
        QTest::newRow("malformed") << std::string("POST") << std::string("{\"usuario\": ");
        QTest::newRow("empty") << std::string("POST") << std::string();
        QTest::newRow("array") << std::string("POST") << std::string("[]");
        QTest::newRow("role is a number") << std::string("POST") << with("role", 1);
        QTest::newRow("rfc missing") << std::string("POST") << without("rfc");
        QTest::newRow("rfc blank") << std::string("POST") << with("rfc", "  ");
        QTest::newRow("unknown role") << std::string("POST") << with("role", "jefe");
        // The update rows with a field changed name an account these tests never create; 400
        // instead of 404 shows that the fields are checked before the account is looked up.
        QTest::newRow("password null") << std::string("PUT") << with("password", nullptr);
        QTest::newRow("nombre is an object") << std::string("PUT") << with("nombre", json::object());
        QTest::newRow("update malformed") << std::string("PUT") << std::string("{,}");
    }

    void userBodiesAreChecked()
    {
        QFETCH(std::string, method);
        QFETCH(std::string, body);
        // The list before and after must be equal, dates included: a refused body leaves no trace.
        const auto before = bodyJson(send("GET", "/users/get_all_users_portal", bearer(m_admin)));
        const auto r = send(method, method == "POST" ? "/users/insert_user_portal" : "/users/update_portal",
                            bearer(m_admin), body);
        QVERIFY(r);
        QCOMPARE(r->status, 400);
        QVERIFY(bodyJson(r)["detail"].is_string());
        QVERIFY(bodyJson(send("GET", "/users/get_all_users_portal", bearer(m_admin))) == before);
    }

    void flyerZipAddsFlyers()
    {
        const auto before = flyerNames();
        const std::string pdf = "%PDF-1.4 flyer de prueba " + std::string(2000, 'x');
        // Four entries give three flyers. The folder entry is skipped, and "carpeta/Promo
        // Otoño.pdf" is stored under its last part alone. The name with the single byte 0xA2 is no
        // valid UTF-8, so readZip turns it into "Promoción Invierno.jpg".
        const auto zip = buildZip({
            {"Promo Verano.png", "png de prueba", false, true, false},
            {"carpeta/", "", false, true, false},
            {"carpeta/Promo Otoño.pdf", pdf, true, true, false},
            // Archivers without the UTF-8 flag write code page 437: 0xA2 is "ó".
            {"Promoci\xA2n Invierno.jpg", "jpg de prueba", false, false, false},
        });
        const auto r = upload("/vendrales/upload-flyers-zip", zip);
        QVERIFY(r);
        QCOMPARE(r->status, 200);

        auto after = flyerNames();
        QCOMPARE(after.size(), before.size() + 3);
        // New flyers go to the end of the list in the order of the archive. The size check above
        // makes sure that there are three elements to step back over.
        const std::vector<std::string> added(after.end() - 3, after.end());
        QCOMPARE(added,
                 (std::vector<std::string>{"Promo Verano.png", "Promo Otoño.pdf", "Promoción Invierno.jpg"}));
        QCOMPARE(send("GET", "/vendrales/get_flyer/" + seg("Promo Otoño.pdf"), bearer(m_client))->body, pdf);
        QCOMPARE(send("GET", "/vendrales/get_flyer/" + seg("Promoción Invierno.jpg"), bearer(m_client))->body,
                 std::string("jpg de prueba"));
        // An offset of size - 1 leaves one entry, the last flyer added. Its preview is answered
        // although the uploaded bytes are not a real picture.
        const auto page = bodyJson(send("GET", "/vendrales/get_flyers?limit=10&offset=" +
                                                   std::to_string(after.size() - 1),
                                        bearer(m_client)));
        QCOMPARE(page.size(), 1u);
        QCOMPARE(page[0]["nombre"].get<std::string>(), std::string("Promoción Invierno.jpg"));
        QCOMPARE(send("GET", "/vendrales/get_flyer_preview/" + seg(page[0]["preview"]))->status, 200);

        // The same name again replaces the file instead of adding a flyer.
        QCOMPARE(upload("/vendrales/upload-flyers-zip", buildZip({{"Promo Verano.png", "version 2", true, true, false}}))
                     ->status,
                 200);
        QCOMPARE(flyerNames().size(), after.size());
        QCOMPARE(send("GET", "/vendrales/get_flyer/" + seg("Promo Verano.png"), bearer(m_client))->body,
                 std::string("version 2"));

        QCOMPARE(send("DELETE", "/vendrales/delete/" + seg("Promo Verano.png"), bearer(m_admin))->status, 200);
        after = flyerNames();
        QCOMPARE(std::count(after.begin(), after.end(), "Promo Verano.png"), 0);
        QCOMPARE(after.size(), before.size() + 2);
        QCOMPARE(send("DELETE", "/vendrales/delete/" + seg("Promo Verano.png"), bearer(m_admin))->status, 404);
        QCOMPARE(send("GET", "/vendrales/get_flyer/" + seg("Promo Verano.png"), bearer(m_client))->status, 404);
    }

    void sheetAndImageZipsBecomeDownloadable()
    {
        const std::string pdf = "%PDF-1.4 ficha NM-900";
        QCOMPARE(upload("/vendrales/upload-zip", buildZip({{"NM-900 Ficha.pdf", pdf, true, true, false}}))->status,
                 200);
        // Asked for in small letters, found as "NM-900 Ficha.pdf": the search ignores case, while
        // the name keeps its own.
        const auto sheets = bodyJson(send("GET", "/vendrales/get_fichas/nm-900", bearer(m_client)));
        QCOMPARE(sheets.size(), 1u);
        QCOMPARE(sheets[0]["nombre"].get<std::string>(), std::string("NM-900 Ficha.pdf"));
        QCOMPARE(send("GET", "/vendrales/get_ficha/" + seg("NM-900 Ficha.pdf"), bearer(m_client))->body, pdf);
        QCOMPARE(send("GET", "/vendrales/get_preview/" + seg(sheets[0]["preview"]))->status, 200);

        // The folder is dropped and an extension in capitals is accepted; the picture is then
        // downloaded as "NM-900.PNG".
        QCOMPARE(upload("/vendrales/upload-images-zip", buildZip({{"fotos/NM-900.PNG", "imagen", false, true, false}}))
                     ->status,
                 200);
        const auto images = bodyJson(send("GET", "/vendrales/get_imagenes/NM-900", bearer(m_client)));
        QCOMPARE(images.size(), 1u);
        QCOMPARE(send("GET", "/vendrales/get_imagen/NM-900.PNG", bearer(m_client))->body, std::string("imagen"));
        QCOMPARE(send("GET", "/vendrales/get_imagen/NM-900.PNG")->status, 401);
        QCOMPARE(send("GET", "/vendrales/get_imagen/" + seg(images[0]["preview"]))->status, 200);
    }

    void badZipsChangeNothing_data()
    {
        QTest::addColumn<std::string>("path");
        QTest::addColumn<std::string>("zip");
        QTest::addColumn<std::string>("field");
        const std::string flyers = "/vendrales/upload-flyers-zip";
        const std::string files = "files";
        // Puts a good entry in front of the bad one. If the portal stored entries as it went, the
        // companion would be left behind when the bad one is refused; badZipsChangeNothing looks
        // for it.
        const auto withCompanion = [](ZipItem bad) {
            return buildZip({{"companion.pdf", "%PDF companion", false, true, false}, std::move(bad)});
        };
        QTest::newRow("not a zip") << flyers << std::string("hola, no soy un zip") << files;
        QTest::newRow("empty file") << flyers << std::string() << files;
        QTest::newRow("parent folder") << flyers << withCompanion({"../fuera.pdf", "x", false, true, false}) << files;
        QTest::newRow("parent inside") << flyers << withCompanion({"a/../../fuera.pdf", "x", false, true, false})
                                       << files;
        QTest::newRow("backslash parent") << flyers << withCompanion({"..\\fuera.pdf", "x", false, true, false})
                                          << files;
        QTest::newRow("absolute") << flyers << withCompanion({"/etc/fuera.pdf", "x", false, true, false}) << files;
        QTest::newRow("bad checksum") << flyers << withCompanion({"roto.pdf", "datos", true, true, true}) << files;
        QTest::newRow("only a folder") << flyers << buildZip({{"carpeta/", "", false, true, false}}) << files;
        // The archive is sound until it is cut: the first half of its bytes lacks the end record,
        // which stands at the back.
        const auto whole = withCompanion({"otro.pdf", std::string(5000, 'z'), true, true, false});
        QTest::newRow("cut short") << flyers << whole.substr(0, whole.size() / 2) << files;
        QTest::newRow("wrong field") << flyers << withCompanion({"otro.pdf", "x", false, true, false})
                                     << std::string("archivo");
        QTest::newRow("picture among sheets")
            << std::string("/vendrales/upload-zip") << withCompanion({"foto.png", "x", false, true, false}) << files;
    }

    void badZipsChangeNothing()
    {
        QFETCH(std::string, path);
        QFETCH(std::string, zip);
        QFETCH(std::string, field);
        const auto flyersBefore = flyerNames();
        const auto r = upload(path, zip, field);
        QVERIFY(r);
        QCOMPARE(r->status, 400);
        QVERIFY(bodyJson(r)["detail"].is_string());
        // Rows upload to the flyers or to the sheets, so both are looked at: the flyers against
        // their earlier state, the sheets for the companion.
        QCOMPARE(flyerNames(), flyersBefore);
        QVERIFY(bodyJson(send("GET", "/vendrales/get_fichas/companion", bearer(m_client))) == json::array());
    }

    void namesCannotLeaveTheirFolder_data()
    {
        // Encoded slashes, dots, a backslash and a line break survive the splitting of the path
        // and turn up once a segment is decoded, so the check has to be made on the decoded name.
        // The rows go through different endpoints that take a name.
        QTest::addColumn<std::string>("method");
        QTest::addColumn<std::string>("path");
        QTest::newRow("encoded parents") << std::string("GET")
                                         << std::string("/vendrales/get_ficha/..%2F..%2Fetc%2Fpasswd");
        QTest::newRow("encoded dots") << std::string("GET") << std::string("/vendrales/get_ficha/%2E%2E");
        QTest::newRow("backslash") << std::string("GET") << std::string("/vendrales/get_flyer/a%5Cb.png");
        QTest::newRow("preview") << std::string("GET") << std::string("/vendrales/get_preview/..%2Fsecreto");
        QTest::newRow("flyer preview") << std::string("GET") << std::string("/vendrales/get_flyer_preview/%2E");
        QTest::newRow("image") << std::string("GET") << std::string("/vendrales/get_imagen/%2E%2E%2Fx.png");
        QTest::newRow("delete") << std::string("DELETE") << std::string("/vendrales/delete/..%2Fx.png");
        QTest::newRow("invoice") << std::string("GET") << std::string("/vendrales/get_factura_pdf/01/14/..%2Fx");
        QTest::newRow("line break") << std::string("GET") << std::string("/vendrales/get_ficha/a%0Ab.pdf");
    }

    void namesCannotLeaveTheirFolder()
    {
        QFETCH(std::string, method);
        QFETCH(std::string, path);
        // Sent as admin, so the delete row is not stopped by 403 before its name is checked. 400
        // and not 404 shows that the name is refused, not merely unknown.
        const auto r = send(method, path, bearer(m_admin));
        QVERIFY(r);
        QCOMPARE(r->status, 400);
        QVERIFY(bodyJson(r)["detail"].is_string());
    }

    void oversizedBodiesAre413()
    {
        // 263168 bytes, 1024 over the limit. The login request below has no token and is not a
        // form, yet the size is what the answer is about.
        const std::string big(kMaxBody + 1024, 'a');
        QCOMPARE(upload("/vendrales/upload-flyers-zip", big)->status, 413);
        QCOMPARE(send("POST", "/login/vendrales", {}, big, "text/plain")->status, 413);
        // Just under the limit is read and judged on its content.
        QCOMPARE(send("POST", "/users/insert_user_portal", bearer(m_admin), std::string(kMaxBody - 10, ' '))->status,
                 400);
        QCOMPARE(send("GET", "/vendrales/get_fichas/TZ", bearer(m_client))->status, 200);
    }

    void tokensExpire()
    {
        // A portal of its own, because a one-second lifetime would end the tokens the other tests
        // share.
        Options options;
        options.tokenTtl = std::chrono::seconds(1);
        RunningPortal shortLived(options);
        QVERIFY(shortLived.port > 0);
        const auto login = shortLived.client()->Post(
            "/login/vendrales", httplib::MultipartFormDataItems{{"username", "interno@tezo.example", "", ""},
                                                                {"password", "interno123", "", ""}});
        QCOMPARE(login->status, 200);
        const auto headers = bearer(bodyJson(login)["token"]);
        QCOMPARE(shortLived.client()->Get("/vendrales/get_fichas/TZ", headers)->status, 200);
        // 1200 ms is a little over the lifetime of one second. The request before it must go out
        // within that second.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        const auto r = shortLived.client()->Get("/vendrales/get_fichas/TZ", headers);
        QCOMPARE(r->status, 401);
        QVERIFY(bodyJson(r)["detail"].is_string());
    }

    // Uploads are untrusted bytes: no damage may crash the reader or slip through unnoticed.
    void zipReaderSurvivesDamage()
    {
        const std::vector<std::string> contents = {std::string(3000, 'q') + "fin", "segundo archivo"};
        const auto zip = buildZip({{"a/uno.pdf", contents[0], true, true, false},
                                   {"dos.pdf", contents[1], false, true, false}});
        const auto whole = readZip(zip, 1 << 20);
        QVERIFY(whole.ok);
        QCOMPARE(whole.files.size(), 2u);
        QCOMPARE(whole.files[0].data, contents[0]);
        QCOMPARE(whole.files[1].data, contents[1]);
        // A limit of 3002 is one byte less than the first entry's 3003, so the archive is refused
        // before anything is unpacked.
        QVERIFY(!readZip(zip, contents[0].size() - 1).ok);

        // Every proper prefix, from 0 bytes to one byte short, must be refused.
        for (std::size_t cut = 0; cut < zip.size(); ++cut)
            QVERIFY2(!readZip(zip.substr(0, cut), 1 << 20).ok, std::to_string(cut).c_str());
        for (std::size_t at = 0; at < zip.size(); ++at) {
            auto damaged = zip;
            // XOR with 0x5A changes the byte whatever its value. Some damage lies in fields
            // readZip does not look at, such as an entry's time stamp, so an ok result is allowed,
            // provided both contents are intact. Names are not compared, since the CRC covers the
            // contents alone.
            damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
            const auto r = readZip(damaged, 1 << 20);
            if (!r.ok)
                continue;
            QCOMPARE(r.files.size(), 2u);
            QVERIFY2(r.files[0].data == contents[0] && r.files[1].data == contents[1], std::to_string(at).c_str());
        }
    }

    void aBusyPortIsRefused()
    {
        // The server is built directly, since RunningPortal would replace the port with 0. The
        // shared portal holds this port, so bind() must give -1; run() is never called on the
        // second one.
        Options options;
        options.port = m_portal->port;
        PortalServer second(options);
        QCOMPARE(second.bind(), -1);
    }

    void optionsFromFileAndCommandLine()
    {
        QTemporaryDir dir;
        const std::string file = dir.filePath("portal.conf").toStdString();
        // The settings try out a comment line, blanks around "=" or none, a comment behind a value
        // and the suffix M: 2M is 2 << 20 = 2097152 bytes.
        std::ofstream(file) << "# ajustes\nport = 9100\nadmin-password = desde-archivo # comentario\n"
                               "max-body = 2M\ntoken-ttl=60\n";
        // --port comes before --settings, so the file is named later in the line and yet does not
        // win: priority does not follow the order of the arguments here.
        const auto parsed = parseOptions({"--port", "0", "--settings", file, "--user-password=otra"});
        QCOMPARE(parsed.error, std::string());
        QCOMPARE(parsed.options.port, 0); // the command line wins over the file
        QCOMPARE(parsed.options.adminPassword, std::string("desde-archivo"));
        QCOMPARE(parsed.options.userPassword, std::string("otra"));
        QCOMPARE(parsed.options.maxBodyBytes, std::size_t(2) << 20);
        QCOMPARE(parsed.options.tokenTtl.count(), 60);

        std::ofstream(dir.filePath("bad.conf").toStdString()) << "port 9100\n";
        // A port above 65535, an option without its value, an unknown option, a wrong suffix, a
        // lifetime of zero, a bare word, a file with a line lacking "=", and a file that does not
        // exist.
        const std::vector<std::vector<std::string>> wrong = {
            {"--port", "70000"}, {"--port"},           {"--bogus", "1"},      {"--max-body", "12X"},
            {"--token-ttl", "0"}, {"suelto"}, {"--settings", dir.filePath("bad.conf").toStdString()},
            {"--settings", dir.filePath("no-existe.conf").toStdString()},
        };
        for (const auto &args : wrong)
            QVERIFY2(!parseOptions(args).error.empty(), args.front().c_str());
    }
};

int main(int argc, char **argv)
{
    // Has to be set before QGuiApplication is constructed, since that loads the platform plugin;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Declared after app, so it is destroyed first. qExec returns 0 when no test failed, and that
    // becomes the exit code.
    DemoPortalTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_demo_portal.moc"
