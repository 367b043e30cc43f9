// An answer of 20,000 invoices: parsing the bytes with nlohmann::json alone against reading them
// into invoices as the invoice list does (element by element, each mapped as it is parsed),
// alternating, one pair per round. Prints one pair per line.
#include "bench_support.h"
#include "features/fichas/infrastructure/mappers/factura_mapper.h"
#include "features/shared/infrastructure/portal/json_array_reader.h"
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

        // The datasource's loop, without its pauses between turns of the event loop.
        t0 = bench::monotonicSeconds();
        {
            JsonArrayReader reader(bytes);
            QList<Factura> facturas;
            nlohmann::json element;
            while (reader.next(element) == JsonArrayReader::Step::Element)
                facturas.append(FacturaMapper::facturaJsontoEntity(element));
            sink += facturas.size();
        }
        const double mapped = bench::monotonicSeconds() - t0;
        std::printf("parse_ms=%.3f map_ms=%.3f\n", parse * 1000, mapped * 1000);
    }
    std::fprintf(stderr, "%zu bytes, %lld items seen\n", bytes.size(), sink);
    return 0;
}
