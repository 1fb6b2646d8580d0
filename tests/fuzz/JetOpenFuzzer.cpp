// Any file bytes given to the Jet reader must either read or raise the data
// layer's one error type: never a crash, hang or sanitizer report in our
// check or in libmdb behind it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "DataError.h"
#include "JetReader.h"

namespace {

const std::string& scratchFile() {
    static const std::string path = "/tmp/jet-open-fuzz-" + std::to_string(getpid()) + ".mdb";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FILE* out = std::fopen(scratchFile().c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    for (const char* table : {"Table1", "MSysObjects"}) {
        try {
            const jet::TableData read = jet::readTable(scratchFile(), table, {});
            for (std::int32_t r = 0; r < read.snapshot.rowCount(); ++r)
                for (int f = 0; f < read.snapshot.fieldCount(); ++f) (void)read.snapshot.text(r, f).size();
        } catch (const EDatabaseError&) {
        }
    }
    return 0;
}
