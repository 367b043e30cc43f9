// The piecewise reader of JSON arrays against a parse of the whole text: both accept and refuse
// the same texts, and what is accepted reads as the same elements. Elements before a fault
// further on are given out; the outcome is told by the last step.
#include "features/shared/infrastructure/portal/json_array_reader.h"
#include "features/shared/infrastructure/portal/json_read.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    // Bounded as every answer is; an input this small never meets the budget, only the depth.
    const auto whole = json_read::parseBounded(text);
    const bool array = !whole.is_discarded() && whole.is_array();
    JsonArrayReader reader(text);
    nlohmann::json element;
    std::size_t index = 0;
    for (;;) {
        const JsonArrayReader::Step step = reader.next(element);
        if (step == JsonArrayReader::Step::Invalid) {
            if (array || reader.next(element) != JsonArrayReader::Step::Invalid)
                abort(); // refused a text the whole parse took, or went on after refusing
            return 0;
        }
        if (step == JsonArrayReader::Step::End) {
            if (!array || index != whole.size() || reader.next(element) != JsonArrayReader::Step::End)
                abort(); // took a text the whole parse refused, or lost elements
            return 0;
        }
        if (array && (index >= whole.size() || element != whole[index]))
            abort(); // an element the whole parse does not have there
        ++index;
    }
}
