#pragma once

// An invoice's XML of exactly `bytes` bytes: the declaration, then one concept after another,
// each its own key, text and amounts (accents included, so the text is UTF-8 and not plain
// ASCII); one element a line, or the whole invoice on one line as some issuers send it.
#include <algorithm>
#include <cstdio>
#include <string>

namespace bench {

inline std::string invoiceXml(long long bytes, bool oneLine)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" Version=\"4.0\" Serie=\"F\" "
                      "Folio=\"100000\" Fecha=\"2024-01-01T10:00:00\" Moneda=\"MXN\" LugarExpedicion=\"64000\">"
                      "<cfdi:Emisor Rfc=\"TEZ010101AAA\" Nombre=\"Tornillería y Ferretería del Norte\"/>"
                      "<cfdi:Receptor Rfc=\"FSO010101AB1\" Nombre=\"Ferretería Sol\" UsoCFDI=\"G01\"/>"
                      "<cfdi:Conceptos>";
    const char *end = oneLine ? "" : "\n";
    if (!oneLine)
        for (std::size_t at = xml.find("><", 40); at != std::string::npos; at = xml.find("><", at + 2))
            xml.insert(at + 1, "\n");
    xml += end;
    const std::string tail = std::string("</cfdi:Conceptos>") + end + "</cfdi:Comprobante>\n";
    for (long long i = 1;; ++i) {
        char one[512];
        const int n = std::snprintf(one, sizeof one,
                                    "<cfdi:Concepto ClaveProdServ=\"%08lld\" NoIdentificacion=\"TZ-%lld\" Cantidad=\"%lld\" "
                                    "ClaveUnidad=\"H87\" Descripción=\"Tornillo de acero número %lld, caja de %lld "
                                    "piezas\" ValorUnitario=\"%lld.%02lld\" Importe=\"%lld.%02lld\"/>%s",
                                    31160000 + i % 9999, i, 1 + i % 40, i, 50 * (1 + i % 8), 12 + i % 90, i % 100,
                                    (12 + i % 90) * (1 + i % 40), i % 100, end);
        if ((long long)(xml.size() + size_t(n) + tail.size()) > bytes)
            break;
        xml.append(one, size_t(n));
    }
    // Spaces between elements bring it to the exact size.
    xml.append(size_t(std::max(0LL, bytes - (long long)(xml.size() + tail.size()))), ' ');
    return xml + tail;
}

} // namespace bench
