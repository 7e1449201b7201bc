/*
 * Joins a system error number with strerror's text and keeps the number for callers.
 */
#include "records/u_errors.h"

#include <cstring>

namespace vantorel {

InOutError::InOutError(int code, const std::string& what)
    : std::runtime_error("I/O error " + std::to_string(code) + " (" + std::strerror(code) + "): " + what),
      code_(code) {}

}  // namespace vantorel
