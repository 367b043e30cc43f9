// Sheets, images, flyers and invoices: search, download, upload, delete.
#include "content.h"
#include "http_support.h"
#include "text.h"
#include "zip_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace tezo::demo {

namespace {

using nlohmann::json;

// Starts from an array, so an empty listing answers [] rather than null.
json listedJson(const std::vector<PortalStore::Listed> &items)
{
    json list = json::array();
    for (const auto &item : items)
        list.push_back({{"nombre", item.nombre}, {"preview", item.preview}});
    return list;
}

// Names in a path must stay inside their folder; answers 400 when not.
bool plainNameOr400(Call &call, const std::string &name)
{
    if (isPlainName(name))
        return true;
    sendError(call.res, 400, "Nombre de archivo no valido");
    return false;
}

// Ends a lookup by name. The test is on the optional and not on its content, so a file that exists
// but holds no bytes still goes out with 200.
void sendFound(Call &call, const std::string &name, const std::optional<std::string> &data)
{
    if (data)
        sendFile(call.res, name, *data);
    else
        sendError(call.res, 404, "Archivo no encontrado");
}

// Reads a whole text as an unsigned count. from_chars takes no sign for an unsigned type and no
// leading space, so "-1", "+5" and " 5" give nullopt, as do "10abc" and a number too large for
// size_t.
std::optional<std::size_t> parseCount(const std::string &text)
{
    std::size_t n = 0;
    const auto *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, n);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return n;
}

// "01" to "12" (or the given upper bound), exactly two digits.
int twoDigits(const std::string &text, int max)
{
    // 0 marks failure, which works because the smallest value accepted is 1. With max 12, "07"
    // gives 7, while "7", "00" and "13" give 0.
    if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9')
        return 0;
    const int n = (text[0] - '0') * 10 + (text[1] - '0');
    return n >= 1 && n <= max ? n : 0;
}

// The upload route being served; it picks the accepted extensions, their wording in errors and
// where the files are stored.
enum class Upload { Fichas, Imagenes, Flyers };

// Goes by the name alone; the bytes are not looked at here. Must agree with extensionsText, which
// words the same sets for the error answer.
bool allowedExtension(Upload kind, const std::string &name)
{
    switch (kind) {
    case Upload::Fichas:
        return endsWithNoCase(name, ".pdf");
    case Upload::Imagenes:
        return endsWithNoCase(name, ".png") || endsWithNoCase(name, ".jpg") || endsWithNoCase(name, ".jpeg");
    case Upload::Flyers:
        return endsWithNoCase(name, ".png") || endsWithNoCase(name, ".jpg") || endsWithNoCase(name, ".jpeg") ||
               endsWithNoCase(name, ".pdf");
    }
    return false;
}

const char *extensionsText(Upload kind)
{
    switch (kind) {
    case Upload::Fichas: return "PDF";
    case Upload::Imagenes: return "PNG o JPG";
    case Upload::Flyers: return "PNG, JPG o PDF";
    }
    return "";
}

// Stores the entries of the ZIP in the multipart field files under their base names, in two
// passes: the first checks and gathers, the second stores. Folders inside the archive are dropped,
// so "a/b/M1.pdf" is stored as "M1.pdf".
void uploadZip(Call &call, PortalStore &store, const Options &options, Upload kind)
{
    if (!call.req.has_file("files")) {
        sendError(call.res, 400, "Falta el archivo ZIP en el campo 'files'");
        return;
    }
    const auto zip = readZip(call.req.get_file_value("files").content, options.maxUnpackedBytes);
    if (!zip.ok) {
        sendError(call.res, 400, zip.error);
        return;
    }

    // Check every entry before publishing any, so a bad archive changes nothing.
    std::vector<std::pair<std::string, const std::string *>> accepted;
    for (const auto &entry : zip.files) {
        // rfind with position 0 tests just the prefix. These entries are skipped before the
        // checks, so their names cannot fail the upload.
        if (entry.name.rfind("__MACOSX/", 0) == 0)
            continue;
        // Some archivers write backslashes. Without this step split would see "a\b.pdf" as a
        // single part, and a ".." between backslashes would go unnoticed.
        std::string unified = entry.name;
        std::replace(unified.begin(), unified.end(), '\\', '/');
        const auto parts = split(unified, '/');
        // Rejects absolute paths, drive prefixes such as "C:" and ".." as a whole part. "a..b.pdf"
        // is not caught by it, as the comparison is with complete parts.
        const bool escapes = unified.empty() || unified.front() == '/' || (unified.size() > 1 && unified[1] == ':') ||
                             std::find(parts.begin(), parts.end(), "..") != parts.end();
        const std::string &base = parts.back();
        if (escapes || !isPlainName(base)) {
            sendError(call.res, 400, "Nombre no permitido dentro del ZIP: " + entry.name);
            return;
        }
        if (base.front() == '.')
            continue; // hidden files that archivers add
        if (!allowedExtension(kind, base)) {
            sendError(call.res, 400, std::string("Solo se aceptan archivos ") + extensionsText(kind) + ": " + base);
            return;
        }
        // Keeps a pointer to avoid copying the contents; it stays valid because zip is const and
        // lives until the function returns.
        accepted.emplace_back(base, &entry.data);
    }
    if (accepted.empty()) {
        sendError(call.res, 400, "El ZIP no contiene archivos");
        return;
    }

    json names = json::array();
    // No entry is refused from here on. Two entries with the same base name, such as "a/M1.pdf"
    // and "b/M1.pdf", are both put in archive order, and the answer lists the name twice.
    for (const auto &[name, data] : accepted) {
        // A dot is certain to exist, since allowedExtension passed. The last one counts:
        // "M1.v2.pdf" gives the model "M1.v2".
        const auto dot = name.rfind('.');
        const std::string model = name.substr(0, dot);
        if (kind == Upload::Flyers)
            store.putFlyer(makeFlyer(name, *data));
        else
            store.putDocument(kind == Upload::Fichas ? DocKind::Ficha : DocKind::Imagen,
                              makeDocument(kind == Upload::Fichas ? DocKind::Ficha : DocKind::Imagen, model, name,
                                           *data));
        names.push_back(name);
    }
    sendJson(call.res, 200, {{"message", "Archivos cargados"}, {"archivos", names}});
}

json invoiceJson(const Invoice &i)
{
    // total_fac is a double, so it is always written with a fraction ("1500.0").
    return {{"cve_factu", i.clave},
            {"no_fac", i.numero},
            {"falta_fac", i.fecha},
            {"total_fac", i.total},
            {"status_fac", i.status}};
}

// Clients see their own invoices only; staff see every RFC.
std::string rfcScope(const Account &user)
{
    return isStaff(user) ? std::string() : user.rfc;
}

// Serves both invoice routes. params holds month, day and invoice name in pattern order, and user
// must be set, so the routes that call this need Access::SignedIn.
void invoiceFile(Call &call, PortalStore &store, bool xml)
{
    // The day is not checked against the month: 02 and 31 pass here and are left to the lookup.
    const int month = twoDigits(call.params[0], 12);
    const int day = twoDigits(call.params[1], 31);
    if (!month || !day) {
        sendError(call.res, 400, "Mes y dia deben tener dos digitos (01-12, 01-31)");
        return;
    }
    if (!plainNameOr400(call, call.params[2]))
        return;
    const auto invoice = store.invoice(rfcScope(*call.user), month, day, call.params[2]);
    if (!invoice) {
        sendError(call.res, 404, "Factura no encontrada");
        return;
    }
    // The extension added here also decides the content type, since sendFile derives it from the
    // name.
    sendFile(call.res, invoice->id() + (xml ? ".xml" : ".pdf"), xml ? invoice->xml : invoice->pdf);
}

} // namespace

// Builds the table of document routes. The handlers hold store and options by reference, so both
// must outlive the returned routes.
std::vector<Route> documentRoutes(PortalStore &store, const Options &options)
{
    std::vector<Route> r;
    // Makes one handler per upload kind. kind is captured by value because the parameter is gone
    // by the time the handler runs.
    const auto upload = [&store, &options](Upload kind) {
        return [&store, &options, kind](Call &call) { uploadZip(call, store, options, kind); };
    };
    r.push_back({"POST", "/vendrales/upload-zip", Access::Staff, upload(Upload::Fichas)});
    r.push_back({"POST", "/vendrales/upload-images-zip", Access::Staff, upload(Upload::Imagenes)});
    r.push_back({"POST", "/vendrales/upload-flyers-zip", Access::Staff, upload(Upload::Flyers)});

    r.push_back({"GET", "/vendrales/get_fichas/{}", Access::SignedIn, [&store](Call &call) {
                     sendJson(call.res, 200, listedJson(store.search(DocKind::Ficha, call.params[0])));
                 }});
    r.push_back({"GET", "/vendrales/get_ficha/{}", Access::SignedIn, [&store](Call &call) {
                     if (plainNameOr400(call, call.params[0]))
                         sendFound(call, call.params[0], store.documentData(DocKind::Ficha, call.params[0]));
                 }});
    r.push_back({"GET", "/vendrales/get_preview/{}", Access::Public, [&store](Call &call) {
                     if (plainNameOr400(call, call.params[0]))
                         sendFound(call, call.params[0], store.documentPreview(DocKind::Ficha, call.params[0]));
                 }});

    r.push_back({"GET", "/vendrales/get_imagenes/{}", Access::SignedIn, [&store](Call &call) {
                     sendJson(call.res, 200, listedJson(store.search(DocKind::Imagen, call.params[0])));
                 }});
    // One path serves the public preview and, with a session, the image itself.
    r.push_back({"GET", "/vendrales/get_imagen/{}", Access::Public, [&store](Call &call) {
                     const auto &name = call.params[0];
                     if (!plainNameOr400(call, name))
                         return;
                     // The route is Public, so a session is not required to get here and the
                     // handler looks at the token itself.
                     const auto token = bearerToken(call.req);
                     const bool signedIn = !token.empty() && store.accountForToken(token);
                     if (signedIn) {
                         if (auto data = store.documentData(DocKind::Imagen, name)) {
                             sendFile(call.res, name, *data);
                             return;
                         }
                     }
                     // Also reached with a valid session when the full image is missing. A bad or
                     // expired token is no error here: the caller gets the preview just as without
                     // one.
                     if (auto preview = store.documentPreview(DocKind::Imagen, name)) {
                         sendFile(call.res, name, *preview);
                         return;
                     }
                     // Reached when there is no preview. A caller without a session learns from
                     // the 401 that the image needs one; the two texts separate a missing token
                     // from a refused one.
                     if (!signedIn && store.documentData(DocKind::Imagen, name)) {
                         sendError(call.res, 401, token.empty() ? "No autenticado" : "Token invalido o expirado");
                         return;
                     }
                     sendError(call.res, 404, "Archivo no encontrado");
                 }});

    r.push_back({"GET", "/vendrales/get_flyers", Access::SignedIn, [&store](Call &call) {
                     // With neither parameter the full list goes out; one of them is enough to
                     // switch to paging.
                     if (!call.req.has_param("limit") && !call.req.has_param("offset")) {
                         sendJson(call.res, 200, listedJson(store.flyers(0, SIZE_MAX)));
                         return;
                     }
                     // The defaults fill in for the parameter left out: "?offset=20" gives limit
                     // 10 and calls flyers(20, 10).
                     const auto limit = parseCount(call.req.has_param("limit") ? call.req.get_param_value("limit")
                                                                                : "10");
                     const auto offset = parseCount(call.req.has_param("offset") ? call.req.get_param_value("offset")
                                                                                  : "0");
                     // The optionals are tested before they are dereferenced. A limit of 0 is
                     // refused, while an offset of 0 is the start.
                     if (!limit || !offset || *limit == 0 || *limit > 1000) {
                         sendError(call.res, 400, "limit debe ir de 1 a 1000 y offset ser un entero no negativo");
                         return;
                     }
                     sendJson(call.res, 200, listedJson(store.flyers(*offset, *limit)));
                 }});
    r.push_back({"GET", "/vendrales/get_flyer/{}", Access::SignedIn, [&store](Call &call) {
                     if (plainNameOr400(call, call.params[0]))
                         sendFound(call, call.params[0], store.flyerData(call.params[0]));
                 }});
    r.push_back({"GET", "/vendrales/get_flyer_preview/{}", Access::Public, [&store](Call &call) {
                     if (plainNameOr400(call, call.params[0]))
                         sendFound(call, call.params[0], store.flyerPreview(call.params[0]));
                 }});
    // Despite the general path, this removes flyers only; sheets and images have no delete route
    // in this table.
    r.push_back({"DELETE", "/vendrales/delete/{}", Access::Staff, [&store](Call &call) {
                     if (!plainNameOr400(call, call.params[0]))
                         return;
                     if (store.removeFlyer(call.params[0]))
                         sendJson(call.res, 200, {{"message", "Flyer eliminado"}});
                     else
                         sendError(call.res, 404, "Flyer no encontrado");
                 }});

    r.push_back({"GET", "/vendrales/get_facturas/{}/{}", Access::SignedIn, [&store](Call &call) {
                     const auto &rfc = call.params[0];
                     const auto &mes = call.params[1];
                     // 0 stands for all months in the store call, but it is also what twoDigits
                     // returns on failure, hence the second look at mes below.
                     const int month = mes == "todos" ? 0 : twoDigits(mes, 12);
                     if (mes != "todos" && !month) {
                         sendError(call.res, 400, "El mes debe ser 'todos' o de 01 a 12");
                         return;
                     }
                     if (!isStaff(*call.user) && rfc != call.user->rfc) {
                         sendError(call.res, 403, "No puedes consultar facturas de otro RFC");
                         return;
                     }
                     json list = json::array();
                     for (const auto &i : store.invoices(rfc, month))
                         list.push_back(invoiceJson(i));
                     sendJson(call.res, 200, list);
                 }});
    r.push_back({"GET", "/vendrales/get_factura_xml/{}/{}/{}", Access::SignedIn,
                 [&store](Call &call) { invoiceFile(call, store, true); }});
    r.push_back({"GET", "/vendrales/get_factura_pdf/{}/{}/{}", Access::SignedIn,
                 [&store](Call &call) { invoiceFile(call, store, false); }});
    return r;
}

} // namespace tezo::demo
