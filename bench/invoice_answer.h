#pragma once

// The answer of 20,000 invoices both the parsing benchmark and the loopback server send.
#include <cstdio>
#include <string>

namespace bench {

inline std::string invoiceAnswer(int count)
{
    std::string bytes = "[";
    for (int i = 0; i < count; ++i) {
        char one[256];
        std::snprintf(one, sizeof one,
                      R"(%s{"cve_factu":"F%05d","no_fac":"%d","falta_fac":"2024-%02d-%02dT10:%02d:00","total_fac":%d.%02d,"status_fac":"%s"})",
                      i ? "," : "", i % 997, 100000 + i, 1 + i % 12, 1 + i % 28, i % 60, 100 + i * 7 % 90000, i % 100,
                      i % 3 ? "Pagada" : "Pendiente de pago");
        bytes += one;
    }
    bytes += "]";
    return bytes;
}

} // namespace bench
