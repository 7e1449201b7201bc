// Error kinds of the program. Operations raise these; the one shared guard
// of the application (app/u_guard) catches them at the edge of every event
// handler and timer tick and shows them to the operator.
#pragma once

#include <stdexcept>
#include <string>

namespace vantorel {

// A value that does not fit the field or the integer it is stored into.
class RangeError : public std::range_error {
public:
    explicit RangeError(const std::string& what) : std::range_error("Range check error: " + what) {}
};

// A failed file operation, carrying the system's error code (errno).
class InOutError : public std::runtime_error {
public:
    InOutError(int code, const std::string& what);
    int Code() const noexcept { return code_; }

private:
    int code_;
};

}  // namespace vantorel
