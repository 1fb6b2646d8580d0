// Any filter text must either parse or raise the data layer's one error type;
// a parsed expression must evaluate on any row without crashing, and case
// folding must be stable under a second pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "DataError.h"
#include "FilterExpression.h"

namespace {

const std::vector<std::string> kFields = {"ID", "firstname", "lastname", "address", "phone"};

void evaluate(const filter::Expression& e) {
    const std::vector<std::string_view> row = {"7", "Zoë", "Müller", "12 Oak Street, Springfield", "(555) 123-4567"};
    const std::vector<std::string_view> blank(kFields.size());
    e.matches(row, std::vector<bool>(kFields.size(), false));
    e.matches(blank, std::vector<bool>(kFields.size(), true));
    if (const auto* fast = e.containsAny())
        for (int f : fast->fields)
            if (f < 0 || f >= static_cast<int>(kFields.size())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        evaluate(filter::Expression::parse(text, kFields));
    } catch (const EDatabaseError&) {
        // Rejected text: the expected outcome for most inputs.
    }
    const std::string once = filter::foldCase(text);
    if (filter::foldCase(once) != once) std::abort();
    return 0;
}
