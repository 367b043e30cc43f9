// A loopback HTTP server for the benchmarks: uploads are counted and dropped as they arrive,
// downloads are streamed from disk, so neither side's memory grows with the body. It also plays
// the portal the screens talk to: sign-in, paged flyers, sheets, invoices, their XML and pictures.
#include "invoice_answer.h"
#include "invoice_xml.h"
#include "pdf_writer.h"

#include <httplib.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <vector>

namespace {

// Whole nanoseconds on CLOCK_MONOTONIC, the clock behind bench::monotonicSeconds(), so
// bench_screens can divide invoices_sent_ns by 1e9 and subtract it from its own times.
long long monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Read by the benchmarks through GET /stats, cleared by POST /stats/reset.
struct Counters {
    std::atomic<long long> flyerPages {0}, previews {0}, signIns {0}, sheetSearches {0}, sheetDownloads {0},
        invoiceAnswers {0}, xmlDownloads {0};
    // When the last byte of the latest invoice answer (of the latest invoice XML) went to the
    // socket, on the monotonic clock every process shares.
    std::atomic<long long> invoicesSentNs {0}, xmlSentNs {0};
};

// A file that cannot be opened gives an empty string and no error; distinctPictures then draws on
// a blank picture.
std::string fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pictures that differ from row to row, so a preview shown on the wrong card would show: the
// given picture with a band of its own colour and width. A prime count keeps neighbours apart.
std::vector<std::string> distinctPictures(const std::string &preview, int count)
{
    // Bytes that are missing or no picture leave base null, and a white 400x540 one takes its
    // place.
    QImage base;
    base.loadFromData(reinterpret_cast<const uchar *>(preview.data()), int(preview.size()));
    if (base.isNull())
        base = QImage(400, 540, QImage::Format_RGB32), base.fill(Qt::white);
    std::vector<std::string> out;
    for (int k = 0; k < count; ++k) {
        // QImage shares its pixels until one copy is written to, so painting on image leaves base
        // as it was for the next round.
        QImage image = base.convertToFormat(QImage::Format_RGB32);
        QPainter painter(&image);
        // With count 97 and a picture 400 wide, k = 0 gives a band of 4 pixels and hue 0, k = 96
        // one of 400 pixels and hue 356. The hue stays below 360, the limit fromHsv accepts.
        painter.fillRect(0, 0, image.width() * (k + 1) / count, image.height() / 8,
                         QColor::fromHsv(k * 360 / count, 200, 220));
        // Painting has to be finished before save reads the image.
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        out.emplace_back(bytes.constData(), size_t(bytes.size()));
    }
    return out;
}

// The number in a preview's name ("p42.png" is 42), else a hash of the name.
std::size_t rowOf(const std::string &name)
{
    // The first run of digits counts: atoll starts there and stops at the next other character, so
    // "CATALOGO-3.png" is 3. The result may exceed the number of pictures; the caller reduces it.
    const std::size_t digits = name.find_first_of("0123456789");
    if (digits != std::string::npos)
        return std::size_t(std::atoll(name.c_str() + digits));
    return std::hash<std::string>{}(name);
}

// A catalogue of that many pages of real text (a viewer lays it out and can search it), each
// page its own title and lines so one drawn in place of another would differ.
std::string catalogue(int pages)
{
    std::vector<tezo::demo::PdfPage> out;
    for (int p = 1; p <= pages; ++p) {
        // Pages count from 1, as a viewer's page label does.
        tezo::demo::PdfPage page {"Catálogo de tornillería, página " + std::to_string(p), {}};
        for (int l = 1; l <= 38; ++l)
            page.lines.push_back("Modelo TZ-" + std::to_string(p * 100 + l) + ": tornillo de acero, " + std::to_string(l * 3)
                                 + " mm, caja de " + std::to_string(50 * (1 + (p + l) % 8)) + " piezas, precio "
                                 + std::to_string(12 + (p * l) % 90) + ".50");
        out.push_back(std::move(page));
    }
    return tezo::demo::makePdfPages(out, "Catálogo de tornillería");
}

// The file of that name in root streamed from disk, so the server's memory does not grow with
// it; false when there is none (or the name leaves root).
bool streamFile(const std::string &root, const std::string &name, const char *type, httplib::Response &res)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return false;
    const int fd = ::open((root + "/" + name).c_str(), O_RDONLY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    auto file = std::shared_ptr<int>(new int(fd), [](int *p) { ::close(*p); delete p; });
    res.set_content_provider(size_t(st.st_size), type, [file](size_t offset, size_t length, httplib::DataSink &sink) {
        static thread_local std::string buffer(1 << 20, '\0');
        const ssize_t got = ::pread(*file, buffer.data(), std::min(length, buffer.size()), off_t(offset));
        if (got <= 0)
            return false;
        return sink.write(buffer.data(), size_t(got));
    });
    return true;
}

void servePortal(httplib::Server &server, Counters &c, int flyers, int sheets, int invoices, std::string preview,
                 int documentPages, long long xmlBytes, const std::string &root)
{
    server.Post("/login/vendrales", [&c](const httplib::Request &, httplib::Response &res) {
        ++c.signIns;
        res.set_content(R"({"idUsuario": 3, "email": "ana@tezo.mx", "nombre": "Ana", "fecha_alta": "2024-01-01",
            "fecha_mod": "2024-02-01", "role": "user", "token": "tok-9", "razon": "Ferreteria Sol",
            "rfc": "FSO010101AB1"})",
                        "application/json");
    });
    server.Get("/vendrales/get_flyers", [&c, flyers](const httplib::Request &req, httplib::Response &res) {
        ++c.flyerPages;
        if (std::getenv("BENCH_LOG_PAGES"))
            std::fprintf(stderr, "flyers %s from port %d\n", req.target.c_str(), req.remote_port);
        const int limit = std::atoi(req.get_param_value("limit").c_str());
        const int offset = std::atoi(req.get_param_value("offset").c_str());
        std::string body = "[";
        for (int i = offset; i >= 0 && i < std::min(flyers, offset + limit); ++i)
            body += (i > offset ? "," : "") + std::string(R"({"nombre":"flyer )") + std::to_string(i)
                    + R"(.png","preview":"p)" + std::to_string(i) + R"(.png"})";
        res.set_content(body + "]", "application/json");
    });
    auto pictures = std::make_shared<const std::vector<std::string>>(distinctPictures(preview, 97));
    auto picture = [&c, pictures](const httplib::Request &req, httplib::Response &res) {
        ++c.previews;
        res.set_content((*pictures)[rowOf(req.matches[1]) % pictures->size()], "image/png");
    };
    server.Get(R"(/vendrales/get_flyer_preview/(.*))", picture);
    server.Get(R"(/vendrales/get_preview/(.*))", picture);
    // A small answer, for request-after-request timing.
    server.Get("/users/get_all_users_portal", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(R"([{"id":1,"email":"admin@tezo.example","nombre":"Admin","role":"admin","rfc":""},)"
                        R"({"id":2,"email":"ana@tezo.mx","nombre":"Ana","role":"user","rfc":"FSO010101AB1"}])",
                        "application/json");
    });
    server.Get(R"(/vendrales/get_fichas/(.*))", [&c, sheets](const httplib::Request &req, httplib::Response &res) {
        ++c.sheetSearches;
        const std::string modelo = req.matches[1];
        std::string body = "[";
        for (int i = 0; i < sheets; ++i)
            body += (i ? "," : "") + std::string(R"({"nombre":")") + modelo + "-" + std::to_string(i)
                    + R"(.pdf","preview":")" + modelo + "-" + std::to_string(i) + R"(.png"})";
        res.set_content(body + "]", "application/json");
    });
    // A sheet whose name is a file in the root is that file, streamed from disk (documents of
    // hundreds of megabytes); every other sheet is the same catalogue of text.
    auto document = std::make_shared<const std::string>(catalogue(documentPages));
    server.Get(R"(/vendrales/get_ficha/(.*))", [&c, document, root](const httplib::Request &req, httplib::Response &res) {
        ++c.sheetDownloads;
        if (!streamFile(root, req.matches[1], "application/pdf", res))
            res.set_content(*document, "application/pdf");
    });
    auto answer = std::make_shared<const std::string>(bench::invoiceAnswer(invoices));
    server.Get(R"(/vendrales/get_facturas/.*)", [&c, answer](const httplib::Request &, httplib::Response &res) {
        ++c.invoiceAnswers;
        res.set_content_provider(answer->size(), "application/json",
                                 [&c, answer](size_t offset, size_t length, httplib::DataSink &sink) {
                                     if (!sink.write(answer->data() + offset, length))
                                         return false;
                                     if (offset + length == answer->size())
                                         c.invoicesSentNs = monotonicNs();
                                     return true;
                                 });
    });
    // Every invoice's XML is of xmlBytes, the viewer's largest text: one element a line for the
    // invoices whose number is even (the first row's), all on one line for the odd ones.
    auto lines = std::make_shared<const std::string>(bench::invoiceXml(xmlBytes, false));
    auto oneLine = std::make_shared<const std::string>(bench::invoiceXml(xmlBytes, true));
    server.Get(R"(/vendrales/get_factura_xml/.*([0-9]))", [&c, lines, oneLine](const httplib::Request &req, httplib::Response &res) {
        ++c.xmlDownloads;
        auto xml = (req.matches[1].str()[0] - '0') % 2 ? oneLine : lines;
        res.set_content_provider(xml->size(), "application/xml",
                                 [&c, xml](size_t offset, size_t length, httplib::DataSink &sink) {
                                     if (!sink.write(xml->data() + offset, length))
                                         return false;
                                     if (offset + length == xml->size())
                                         c.xmlSentNs = monotonicNs();
                                     return true;
                                 });
    });
    server.Get("/stats", [&c](const httplib::Request &, httplib::Response &res) {
        res.set_content("flyer_pages=" + std::to_string(c.flyerPages) + "\npreviews=" + std::to_string(c.previews)
                            + "\nsign_ins=" + std::to_string(c.signIns) + "\nsheet_searches="
                            + std::to_string(c.sheetSearches) + "\nsheet_downloads=" + std::to_string(c.sheetDownloads)
                            + "\ninvoice_answers=" + std::to_string(c.invoiceAnswers)
                            + "\ninvoices_sent_ns=" + std::to_string(c.invoicesSentNs)
                            + "\nxml_downloads=" + std::to_string(c.xmlDownloads)
                            + "\nxml_sent_ns=" + std::to_string(c.xmlSentNs) + "\n",
                        "text/plain");
    });
    server.Post("/stats/reset", [&c](const httplib::Request &, httplib::Response &res) {
        c.flyerPages = c.previews = c.signIns = c.sheetSearches = c.sheetDownloads = c.invoiceAnswers = c.invoicesSentNs = 0;
        c.xmlDownloads = c.xmlSentNs = 0;
        res.set_content("ok\n", "text/plain");
    });
}

} // namespace

int main(int argc, char **argv)
{
    std::string root = ".";
    std::string preview;
    int flyers = 5000, sheets = 20, invoices = 20000, documentPages = 40;
    long long xmlBytes = 8LL << 20;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--root") == 0)
            root = argv[i + 1];
        else if (std::strcmp(argv[i], "--preview") == 0)
            preview = fileBytes(argv[i + 1]);
        else if (std::strcmp(argv[i], "--flyers") == 0)
            flyers = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--sheets") == 0)
            sheets = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--invoices") == 0)
            invoices = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--document-pages") == 0)
            documentPages = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--xml-bytes") == 0)
            xmlBytes = std::atoll(argv[i + 1]);
    }

    httplib::Server server;
    // Each client keeps several connections open, one thread each; the default pool of 8 would
    // leave requests waiting for an idle connection to time out.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    Counters counters;
    servePortal(server, counters, flyers, sheets, invoices, std::move(preview), documentPages, xmlBytes, root);
    server.Post("/upload", [](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &read) {
        long long fileBytes = 0;
        int parts = 0;
        if (req.is_multipart_form_data()) {
            read([&](const httplib::MultipartFormData &) { return ++parts, true; },
                 [&](const char *, size_t n) { return fileBytes += n, true; });
        } else {
            read([&](const char *, size_t n) { return fileBytes += n, true; });
        }
        res.set_content("{\"parts\":" + std::to_string(parts) + ",\"bytes\":" + std::to_string(fileBytes) + "}",
                        "application/json");
    });
    server.Get(R"(/files/([A-Za-z0-9_.-]+))", [root](const httplib::Request &req, httplib::Response &res) {
        if (!streamFile(root, req.matches[1], "application/octet-stream", res))
            res.status = 404;
    });

    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("http://127.0.0.1:%d/\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
