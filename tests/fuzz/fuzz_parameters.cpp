// The parameter file reader on any bytes: a set, RangeError or InOutError.
#include "panel/u_parameters.h"
#include "records/u_errors.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ParameterSet set{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    try {
        ParseParameterText(text, set, "fuzz");
    } catch (const RangeError&) {
    } catch (const InOutError&) {
    }
    return 0;
}
