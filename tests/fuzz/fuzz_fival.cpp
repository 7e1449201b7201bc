// FIVal on any text: a value or RangeError, never anything else.
#include "records/u_errors.h"
#include "records/u_numstrings.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const std::int32_t v = FIVal(text);
        if (text.size() > MaxTextLength && v != 0) __builtin_trap();
    } catch (const RangeError&) {
    }
    return 0;
}
