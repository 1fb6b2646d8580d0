// Any connection string must either parse or raise the data layer's error,
// and every parsed key must be found again by value().
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ConnectionString.h"
#include "DataError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const ConnectionString parsed = ConnectionString::parse(text);
        for (const ConnectionSetting& s : parsed.settings())
            if (!parsed.value(s.key)) std::abort();
    } catch (const EDatabaseError&) {
    }
    return 0;
}
