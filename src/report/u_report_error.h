// The precession report's one error: what its times, its inputs and its fit
// raise when they cannot go on. No Qt.
#pragma once

#include <stdexcept>

namespace vantorel {

// Input the report cannot read, or no swing to report on. The text names the
// file and the line where it can.
class ReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vantorel
