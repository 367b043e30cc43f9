// An answer of 20,000 invoices: parsing the bytes with nlohmann::json alone against parsing and
// mapping them into invoices, alternating, one pair per round. Prints one pair per line.
#include "bench_support.h"
#include "features/fichas/infrastructure/mappers/factura_mapper.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    constexpr int kInvoices = 20000;
    std::string bytes = "[";
    for (int i = 0; i < kInvoices; ++i) {
        char one[256];
        std::snprintf(one, sizeof one,
                      R"(%s{"cve_factu":"F%05d","no_fac":"%d","falta_fac":"2024-%02d-%02dT10:%02d:00","total_fac":%d.%02d,"status_fac":"%s"})",
                      i ? "," : "", i % 997, 100000 + i, 1 + i % 12, 1 + i % 28, i % 60, 100 + i * 7 % 90000, i % 100,
                      i % 3 ? "Pagada" : "Pendiente de pago");
        bytes += one;
    }
    bytes += "]";

    long long sink = 0;
    for (int r = 0; r < rounds; ++r) {
        // Both sides pay for building and freeing the parsed document.
        double t0 = bench::monotonicSeconds();
        sink += nlohmann::json::parse(bytes).size();
        const double parse = bench::monotonicSeconds() - t0;

        t0 = bench::monotonicSeconds();
        const auto facturas = FacturaMapper::facturasFromJsonList(nlohmann::json::parse(bytes));
        const double mapped = bench::monotonicSeconds() - t0;
        sink += facturas.size();
        std::printf("parse_ms=%.3f map_ms=%.3f\n", parse * 1000, mapped * 1000);
    }
    std::fprintf(stderr, "%zu bytes, %lld items seen\n", bytes.size(), sink);
    return 0;
}
