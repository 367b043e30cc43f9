// An answer of 20,000 invoices: parsing the bytes with nlohmann::json alone against parsing and
// mapping them into invoices, alternating, one pair per round. Prints one pair per line.
#include "bench_support.h"
#include "features/fichas/infrastructure/mappers/factura_mapper.h"
#include "invoice_answer.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    constexpr int kInvoices = 20000;
    const std::string bytes = bench::invoiceAnswer(kInvoices);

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
