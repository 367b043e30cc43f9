/*
 * Builds the demo portal's sample content in memory and hands it to a PortalStore: users, sheets,
 * pictures, flyers and invoices. fillSampleData is the entry point; it walks the constant tables
 * below, turns each row into bytes with the PDF and picture writers, and wraps them with
 * makeDocument or makeFlyer, which add a preview. Invoices are generated from a running counter
 * instead of a table, with dates counted back from today, so their months change with the day the
 * program starts. The rest is computed by fixed formulas, without random numbers.
 */
#include "content.h"

#include "pdf_writer.h"
#include "pictures.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string_view>

namespace tezo::demo {

namespace {

// Cuts at the last dot only, so "TZ-100.png" gives "TZ-100". A name without a dot, or whose only
// dot comes first, is returned whole, so a non-empty name never yields an empty stem.
std::string stem(const std::string &name)
{
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Works byte by byte, which is fine for the accented UTF-8 text here, because bytes of multi-byte
// characters never equal these ASCII marks. Apostrophes pass through unchanged, so attribute
// values built from the result must sit in double quotes, as makeInvoice writes them.
std::string xmlEscape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Always two decimals, so 18999.9 becomes "18999.90" and 0.5 becomes "0.50". A number too long for
// the buffer would be cut short, not written past its end.
std::string money(double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", value);
    return buf;
}

// alta serves as both dates when fillSampleData adds the user. There is no password here, because
// these users all get options.samplePassword.
struct SampleUser {
    const char *email;
    const char *nombre;
    const char *role;
    const char *rfc;
    const char *razon;
    const char *alta;
};

constexpr const char *kTezoRfc = "TEZ950101AA1";
constexpr const char *kTezoRazon = "Productos Tezo S.A. de C.V.";

// The RFC of Ferretería El Sol is repeated as a literal in addInvoices, which gives that company
// two invoices; change both together or the invoices no longer match this user.
const SampleUser kOtherUsers[] = {
    {"ventas@tezo.example", "Jorge Ramírez", "interno", kTezoRfc, kTezoRazon, "2022-03-01T09:00:00"},
    {"almacen@tezo.example", "Sofía Herrera", "interno", kTezoRfc, kTezoRazon, "2022-06-15T12:30:00"},
    {"soporte@tezo.example", "Miguel Ángel Torres", "admin", kTezoRfc, kTezoRazon, "2021-11-20T16:45:00"},
    {"compras@ferreteria-sol.example", "Ferretería El Sol", "user", "FSO980512KL3", "Ferretería El Sol S.A.",
     "2023-01-10T10:10:00"},
    {"contacto@hogar-y-mas.example", "Hogar y Más", "user", "HYM120930QW8", "Hogar y Más S. de R.L.",
     "2023-04-02T08:20:00"},
    {"pedidos@comercial-lagos.example", "Comercial Lagos", "user", "CLA070707PP1", "Comercial Lagos S.A. de C.V.",
     "2023-05-18T14:00:00"},
    {"gerencia@abarrotes-luna.example", "Abarrotes Luna", "user", "ALU150215RT5", "Abarrotes Luna S.A.",
     "2023-08-30T11:11:00"},
    {"ventas@electro-puebla.example", "Electro Puebla", "user", "EPU031111MN2", "Electro Puebla S.A. de C.V.",
     "2024-01-05T17:25:00"},
    {"patricia.nunez@tezo.example", "Patricia Núñez", "interno", kTezoRfc, kTezoRazon, "2024-02-12T09:40:00"},
};

// The file name is stored, not derived from the model: "AB/12" has "AB-12" in its file name, and
// "L-300" owns two sheets.
struct SampleDoc {
    const char *model;
    const char *nombre;
};

// Models with a blank and accents, and with a "/", travel percent-encoded.
const SampleDoc kSheets[] = {
    {"TZ-100", "TZ-100 Ficha tecnica.pdf"},
    {"TZ-250X", "TZ-250X Ficha tecnica.pdf"},
    {"Cafetera Exprés Ñandú", "Cafetera Exprés Ñandú.pdf"},
    {"AB/12", "AB-12 Ficha tecnica.pdf"},
    {"L-300", "L-300 Ficha tecnica.pdf"},
    {"L-300", "L-300 Manual de uso.pdf"},
    {"H-45", "H-45 Ficha tecnica.pdf"},
};

// A sheet of several pages, so a viewer has pages to turn and text to search.
constexpr const char *kMultiPageSheet = "TZ-100 Ficha tecnica.pdf";
// Kept out of kSheets because its bytes come from damagedSheetPdf, not from the normal page
// writers.
constexpr const char *kDamagedModel = "Z-999";
constexpr const char *kDamagedSheet = "Z-999 Ficha dañada.pdf";

// width and height decide the size drawn and whether drawing is put off. A size written inside
// nombre is only text and has to be kept in step by hand.
struct SampleImage {
    const char *model;
    const char *nombre;
    int width;
    int height;
};

// With the limit below, 640x480 (307,200 pixels) is drawn at start, while 1600x1200 (1,920,000)
// and 4000x3000 (12,000,000) wait.
const SampleImage kImages[] = {
    {"TZ-100", "TZ-100.png", 640, 480},
    {"TZ-100", "TZ-100 Vista lateral.png", 640, 480},
    {"TZ-250X", "TZ-250X.png", 640, 480},
    {"TZ-250X", "TZ-250X Miniatura 160x120.png", 160, 120},
    {"TZ-250X", "TZ-250X Detalle 1600x1200.png", 1600, 1200},
    {"TZ-250X", "TZ-250X Gran formato 4000x3000.png", 4000, 3000},
    {"Cafetera Exprés Ñandú", "Cafetera Exprés Ñandú.png", 640, 480},
    {"AB/12", "AB-12.png", 640, 480},
    {"L-300", "L-300.png", 640, 480},
    {"H-45", "H-45 Frente.png", 640, 480},
    {"H-45", "H-45 Interior.png", 640, 480},
};

// Pictures above this many pixels are drawn on their first download, not at start.
constexpr long kEagerPixels = 1'000'000;

// Drives both the number of pages and the "de 40" printed on each, so the two cannot disagree.
constexpr int kCataloguePages = 40;
// Takes the number after the 36 flyers generated in fillSampleData; if that loop grows, this name
// must move on too.
constexpr const char *kCatalogueFlyer = "Flyer 37 - Catálogo general.pdf";

const char *const kFlyerThemes[] = {
    "Ofertas de temporada", "Nuevos productos", "Liquidación", "Día del Niño", "Regreso a clases",
    "Buen Fin", "Navidad", "Año Nuevo", "Hot Sale", "Día de las Madres",
    "Cocina fácil", "Línea profesional",
};

// Fields are moved into inv first, so clave, numero, fecha and status must be read from inv
// afterwards; the parameters no longer hold their text. The PDF comes last because its title needs
// inv.id(), which depends on fields already set.
Invoice makeInvoice(const std::string &rfc, const std::string &razon, std::string clave, std::string numero,
                    std::string fecha, double total, std::string status)
{
    Invoice inv{rfc, std::move(clave), std::move(numero), std::move(fecha), total, std::move(status), {}, {}};
    inv.xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Factura clave=\"" + xmlEscape(inv.clave) +
              "\" numero=\"" + xmlEscape(inv.numero) + "\" fecha=\"" + xmlEscape(inv.fecha) + "\" rfcEmisor=\"" +
              kTezoRfc + "\" rfcReceptor=\"" + xmlEscape(rfc) + "\" receptor=\"" + xmlEscape(razon) +
              "\" total=\"" + money(total) + "\" estado=\"" + xmlEscape(inv.status) +
              "\">\n  <Concepto descripcion=\"Mercancía según pedido\" importe=\"" + money(total) +
              "\"/>\n</Factura>\n";
    inv.pdf = makePdf("Factura " + inv.id(), {
                                                 "Emisor: " + std::string(kTezoRazon) + " (" + kTezoRfc + ")",
                                                 "Receptor: " + razon + " (" + rfc + ")",
                                                 "Fecha: " + inv.fecha,
                                                 "Estado: " + inv.status,
                                                 "Total: $" + money(total) + " MXN",
                                             });
    return inv;
}

// n counts invoices across all months and picks number, series, total and state through different
// remainders, so the combinations vary. The skipped month does not advance n, which leaves the
// numbers from 1001 on without gaps.
void addInvoices(PortalStore &store)
{
    using namespace std::chrono;
    // The current day is taken in UTC, since system_clock is not shifted to local time.
    const year_month_day today{floor<days>(system_clock::now())};
    const year_month thisMonth{today.year(), today.month()};
    const double totals[] = {1500.0, 2345.67, 18999.9, 560.5, 12000.0, 89.99, 4300.25, 999.0,
                             27650.4, 150.0, 7320.8, 0.5, 3100.0, 45210.35, 612.3, 2500.0};
    const char *const states[] = {"Pagada", "Pendiente", "Pagada", "Vencida", "Pagada", "Cancelada"};
    const std::string razon = "Distribuidora Ejemplo del Norte S.A. de C.V.";
    int n = 0;
    for (int back = 11; back >= 0; --back) {
        const year_month ym = thisMonth - months(back);
        // One month stays empty so the month filter can show "no invoices".
        if (static_cast<unsigned>(ym.month()) == 3)
            continue;
        // Gives one to three invoices a month: back 11 gives 3, back 10 gives 2, back 9 gives 1.
        const int perMonth = 1 + back % 3;
        for (int k = 0; k < perMonth; ++k, ++n) {
            // The cap at 28 keeps the date valid in every month. For back 11 and k 2 the sum is 3
            // + 18 + 11 = 32, which becomes 28.
            const unsigned day = std::min(28u, 3u + static_cast<unsigned>(k) * 9u + static_cast<unsigned>(back));
            char date[32];
            std::snprintf(date, sizeof date, "%04d-%02u-%02u", static_cast<int>(ym.year()),
                          static_cast<unsigned>(ym.month()), day);
            std::string fecha = date;
            // Odd invoices carry a time and even ones only a date, so both forms occur. The
            // minutes stay between 10 and 59; n = 1 gives "T10:11:00".
            if (n % 2 == 1)
                fecha += "T10:" + std::to_string(10 + n % 50) + ":00";
            const bool nota = n % 5 == 2;
            std::string numero = std::to_string(1001 + n);
            // The portal pads some numbers; the id of a download uses the trimmed one.
            if (n == 4)
                numero = " " + numero;
            // The NV test wins over the FB one: n = 2 is "NV", n = 6 is "FB", n = 0 is "FA".
            // Totals repeat after 16 invoices and states after 6, so n = 17 takes totals[1] and
            // states[5].
            store.addInvoice(makeInvoice(kClientRfc, razon, nota ? "NV" : (n % 7 == 6 ? "FB" : "FA"), numero,
                                         fecha, totals[n % std::size(totals)], states[n % std::size(states)]));
        }
    }
    const std::string other = "Ferretería El Sol S.A.";
    store.addInvoice(makeInvoice("FSO980512KL3", other, "FA", "2001", "2024-05-14", 830.0, "Pagada"));
    store.addInvoice(makeInvoice("FSO980512KL3", other, "FA", "2002", "2024-06-02", 1275.5, "Pendiente"));
}

// The "de 3" in the lines is plain text, so adding or removing a page means editing each of them.
// damagedSheetPdf also uses these pages as its raw material.
std::vector<PdfPage> multiPageSheet(const std::string &model)
{
    const std::string head = model + " Ficha técnica - ";
    return {
        {head + "Especificaciones",
         {"Modelo: " + model, "Página 1 de 3", "Voltaje: 127 V ~ 60 Hz", "Potencia: 1200 W",
          "Capacidad: 1.7 litros", "Material: acero inoxidable y polipropileno", "Color: plata con negro",
          "Apagado automático al hervir y protección contra funcionamiento en seco"}},
        {head + "Dimensiones",
         {"Página 2 de 3", "Alto: 24.5 cm", "Ancho: 22.0 cm", "Fondo: 16.0 cm", "Peso neto: 1.1 kg",
          "Peso con empaque: 1.4 kg", "Longitud del cable: 75 cm", "Piezas por caja master: 6"}},
        {head + "Garantía",
         {"Página 3 de 3", "Garantía: 1 año a partir de la fecha de compra.",
          "Cubre defectos de fabricación y mano de obra.",
          "No cubre daños por mal uso, golpes ni voltaje distinto al indicado.",
          "Para hacerla válida presente el producto con su comprobante de compra.",
          "Centros de servicio: consulte el portal de distribuidores."}},
    };
}

// Forty pages, each with its own heading and products, so no two pages read alike.
std::vector<PdfPage> cataloguePages()
{
    const char *const products[] = {"Licuadora", "Batidora", "Tostador", "Cafetera", "Sartén", "Olla exprés",
                                    "Plancha", "Ventilador", "Hervidor", "Exprimidor", "Horno eléctrico",
                                    "Parrilla"};
    std::vector<PdfPage> pages;
    for (int n = 1; n <= kCataloguePages; ++n) {
        PdfPage page{"Página " + std::to_string(n) + " de " + std::to_string(kCataloguePages),
                     {"Catálogo general - sección " + std::to_string((n - 1) / 10 + 1)}};
        for (int k = 0; k < 8; ++k) {
            // Codes run on from page to page: page 1 has 1000 to 1007, page 40 ends at 1319. No
            // code appears twice.
            const int code = 1000 + (n - 1) * 8 + k;
            // Spreads prices from 199 to 4998 without repeats, as 37 shares no factor with 4800.
            // Code 1000 gives 37000 % 4800 = 3400, so 3599.00.
            const double price = 199.0 + (code * 37 % 4800);
            page.lines.push_back("TZ-" + std::to_string(code) + "  " + products[(n + k) % std::size(products)] +
                                 "  $" + money(price) + " MXN");
        }
        pages.push_back(std::move(page));
    }
    return pages;
}

} // namespace

std::string damagedSheetPdf()
{
    // A real start cut off inside the page tree, then noise: no page, no cross-reference, no end.
    const std::string whole = makePdfPages(multiPageSheet(kDamagedModel));
    // The marker is 7 characters long, so adding 8 keeps one byte after the bracket. This relies
    // on makePdfPages writing exactly "/Kids [" ahead of the page contents.
    std::string broken = whole.substr(0, whole.find("/Kids [") + 8);
    // The noise is computed, so the damaged file has the same tail on every run: 41, 114, 187, 4
    // and so on. The factor is odd, so the 96 bytes all differ.
    for (int i = 0; i < 96; ++i)
        broken += static_cast<char>((i * 73 + 41) & 0xFF);
    return broken;
}

// The preview is drawn right away at 240x240 even when data is empty and the full picture is to be
// drawn later. "TZ-100.png" as an image gets "TZ-100_preview.png".
Document makeDocument(DocKind kind, const std::string &model, const std::string &nombre, std::string data)
{
    Document doc{model, nombre, {}, std::move(data), {}, {}};
    // Images share one path for preview and file, so their preview needs a name of its own.
    doc.preview = kind == DocKind::Ficha ? stem(nombre) + ".png" : stem(nombre) + "_preview.png";
    doc.previewPng = drawPicturePng(model, kind == DocKind::Ficha ? "Ficha técnica" : "Imagen", 240, 240);
    return doc;
}

// The suffix is added for PDFs as well as pictures; a PNG flyer would otherwise have a preview
// with its own name.
Flyer makeFlyer(const std::string &nombre, std::string data)
{
    Flyer flyer{nombre, stem(nombre) + "_preview.png", std::move(data), {}};
    flyer.previewPng = drawPicturePng(stem(nombre), "Flyer", 300, 300);
    return flyer;
}

// The order is part of the contract: fillSampleData reads these by index and pairs each with a
// fixed name, role and password.
std::vector<DemoAccount> demoAccounts(const Options &options)
{
    return {
        {"admin@tezo.example", "admin", options.adminPassword},
        {"interno@tezo.example", "interno", options.internoPassword},
        {"cliente@distribuidora.example", "user", options.userPassword},
    };
}

void fillSampleData(PortalStore &store, const Options &options)
{
    const auto accounts = demoAccounts(options);
    store.addUser({0, accounts[0].email, "Administrador Tezo", "admin", kTezoRfc, kTezoRazon,
                   options.adminPassword, "2021-01-04T09:00:00", "2021-01-04T09:00:00"});
    store.addUser({0, accounts[1].email, "Laura Méndez", "interno", kTezoRfc, kTezoRazon, options.internoPassword,
                   "2021-05-17T10:30:00", "2023-09-01T13:15:00"});
    // Shares kClientRfc with the generated invoices, which ties them to this account.
    store.addUser({0, accounts[2].email, "Distribuidora Ejemplo del Norte", "user", kClientRfc,
                   "Distribuidora Ejemplo del Norte S.A. de C.V.", options.userPassword, "2022-02-21T11:00:00",
                   "2024-03-08T16:20:00"});
    for (const auto &u : kOtherUsers)
        store.addUser({0, u.email, u.nombre, u.role, u.rfc, u.razon, options.samplePassword, u.alta, u.alta});

    for (const auto &s : kSheets) {
        // Wrapping one side in a string_view compares the text; two plain char pointers would
        // compare addresses.
        const std::string pdf =
            s.nombre == std::string_view(kMultiPageSheet)
                ? makePdfPages(multiPageSheet(s.model), s.nombre)
                : makePdf(s.nombre, {"Modelo: " + std::string(s.model),
                                     "Documento de ejemplo del portal de demostracion.", "Voltaje: 127 V ~ 60 Hz",
                                     "Potencia: 1200 W", "Garantia: 1 año"});
        store.putDocument(DocKind::Ficha, makeDocument(DocKind::Ficha, s.model, s.nombre, pdf));
    }
    store.putDocument(DocKind::Ficha, makeDocument(DocKind::Ficha, kDamagedModel, kDamagedSheet, damagedSheetPdf()));
    for (const auto &i : kImages) {
        const std::string title = i.nombre;
        const std::string caption = "Modelo " + std::string(i.model);
        const int width = i.width;
        const int height = i.height;
        if (long(width) * height <= kEagerPixels) {
            store.putDocument(DocKind::Imagen, makeDocument(DocKind::Imagen, i.model, i.nombre,
                                                            drawPicturePng(title, caption, width, height)));
            continue;
        }
        // Passes empty data, then attaches the drawing step. The lambda copies its values because
        // it runs after this loop's locals are gone.
        auto doc = makeDocument(DocKind::Imagen, i.model, i.nombre, {});
        doc.lazyData = std::make_shared<LazyBytes>(
            [title, caption, width, height] { return drawPicturePng(title, caption, width, height); });
        store.putDocument(DocKind::Imagen, std::move(doc));
    }
    for (int n = 1; n <= 36; ++n) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d", n);
        // Twelve themes over 36 flyers means each appears three times. As 12 is a multiple of 6,
        // the PDFs always fall on the same two themes, "Buen Fin" and "Línea profesional".
        const std::string theme = kFlyerThemes[(n - 1) % std::size(kFlyerThemes)];
        // Every sixth flyer is a PDF, as the uploads may bring both kinds.
        const bool pdf = n % 6 == 0;
        const std::string nombre = "Flyer " + std::string(number) + " - " + theme + (pdf ? ".pdf" : ".png");
        std::string data = pdf ? makePdf("Flyer " + std::string(number), {theme, "Vigencia: hasta agotar existencias"})
                               : drawPicturePng(theme, "Flyer " + std::string(number), 600, 800);
        store.putFlyer(makeFlyer(nombre, std::move(data)));
    }
    store.putFlyer(makeFlyer(kCatalogueFlyer, makePdfPages(cataloguePages(), "Catálogo general")));
    addInvoices(store);
}

} // namespace tezo::demo
