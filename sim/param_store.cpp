/*
 * Keeps the controller parameters in a text file of Name=value lines. One table, kFields, drives
 * both FormatParams and ParseParams, so what is written can be read back under the same names.
 * Saving goes through a temporary file that is renamed at the end. Loading passes the text through
 * the parser, which hands out a parameter set only when it is complete and has been accepted as a
 * whole.
 */
#include "bobsim/param_store.h"

#include <array>
#include <charconv>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "bobsim/controller.h"
#include "bobsim/files.h"

namespace bobsim {
namespace {

// The accessors are plain function pointers, which works because the lambdas in the table capture
// nothing. Values pass through unsigned whatever the width of the member.
struct Field {
    const char* name;
    unsigned max;
    unsigned (*get)(const ControllerParams&);
    void (*set)(ControllerParams&, unsigned);
};

// The name in the file is made from the member name, so renaming a member makes files written
// earlier unreadable. The cast in the setter would cut off high bits, so v must be checked against
// max first.
#define BOBSIM_FIELD(name, type, max) \
    Field { #name, max, [](const ControllerParams& p) { return unsigned(p.name); }, \
            [](ControllerParams& p, unsigned v) { p.name = static_cast<type>(v); } }

// The order here is the order of the lines in the file; reading accepts another order. Each
// maximum fits the type beside it. A new entry makes files without it invalid, since ParseParams
// demands them all.
const std::array<Field, 11> kFields = {
    BOBSIM_FIELD(TStartLookForCenter, std::uint16_t, 65535),
    BOBSIM_FIELD(TMissedCenter, std::uint16_t, 65535),
    BOBSIM_FIELD(TStartLookForRim_1, std::uint16_t, 65535),
    BOBSIM_FIELD(TMissedRim_1, std::uint16_t, 65535),
    BOBSIM_FIELD(TStartLookForRim_2, std::uint16_t, 65535),
    BOBSIM_FIELD(TMissedRim_2, std::uint16_t, 65535),
    BOBSIM_FIELD(RimCoilRadius_mm, std::uint16_t, 65535),
    BOBSIM_FIELD(SetPoint_Amplitude_mm, std::uint16_t, 65535),
    BOBSIM_FIELD(TMidDrive, std::uint16_t, 65535),
    BOBSIM_FIELD(TMaxDriveWidth, std::uint8_t, 255),
    BOBSIM_FIELD(TMinDriveWidth, std::uint8_t, 255),
};

#undef BOBSIM_FIELD

// Stripping the carriage return lets files with CRLF line ends be read.
std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

}  // namespace

std::string FormatParams(const ControllerParams& p) {
    std::string out = "# bobsim controller parameters (EEPROM)\n";
    for (const Field& f : kFields) out += std::string(f.name) + "=" + std::to_string(f.get(p)) + "\n";
    return out;
}

bool ParseParams(const std::string& text, ControllerParams& out, std::string& error) {
    // Values are collected in a local, so out is untouched when parsing fails at a later line.
    ControllerParams p;
    std::array<bool, kFields.size()> seen{};
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            error = "line " + std::to_string(lineNo) + ": expected Name=value";
            return false;
        }
        const std::string name = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        std::size_t i = 0;
        while (i < kFields.size() && name != kFields[i].name) ++i;
        if (i == kFields.size()) {
            error = "line " + std::to_string(lineNo) + ": unknown parameter '" + name + "'";
            return false;
        }
        if (seen[i]) {
            error = "line " + std::to_string(lineNo) + ": " + name + " given twice";
            return false;
        }
        unsigned v = 0;
        const char* b = value.data();
        const char* e = b + value.size();
        const auto r = std::from_chars(b, e, v);
        // A number must fill the whole value and fit its field: 300 is refused for TMaxDriveWidth,
        // whose maximum is 255.
        if (value.empty() || r.ec != std::errc{} || r.ptr != e || v > kFields[i].max) {
            error = "line " + std::to_string(lineNo) + ": bad value '" + value + "' for " + name;
            return false;
        }
        kFields[i].set(p, v);
        seen[i] = true;
    }
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (!seen[i]) {
            error = std::string(kFields[i].name) + " missing";
            return false;
        }
    }
    // Each value is within its own range by now; this looks at the set as a whole, and an empty
    // text means no objection.
    if (std::string why = ParamsProblem(p); !why.empty()) {
        error = why;
        return false;
    }
    out = p;
    return true;
}

bool SaveParamsFile(const std::string& path, const ControllerParams& p, std::string& error) {
    // Only a regular file is replaced: a FIFO, device or directory under that
    // name stays as it is.
    struct stat st {};
    // When stat fails, as it does before the first save, the function goes on and creates the
    // file.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
        return false;
    }
    // Write a neighbour and rename it over the old file, so that a crash
    // never leaves half a file behind.
    const std::string tmp = path + ".tmp";
    OutputFile f;
    if (!f.Open(tmp, error)) return false;  // not ours to remove
    const bool written = f.Write(FormatParams(p), error);
    // Close runs even after a failed write, and its message is kept apart so that it cannot
    // replace the earlier and more telling one.
    std::string closeError;
    const bool closed = f.Close(closeError);
    if (!written || !closed) {
        if (written) error = closeError;
        std::remove(tmp.c_str());
        return false;
    }
    // The temporary file lies in the same directory, so the rename stays on one file system and
    // replaces the old file in a single step.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

LoadResult LoadParamsFile(const std::string& path, ControllerParams& out, std::string& error) {
    std::string text;
    switch (ReadRegularFile(path, kMaxParamsFileBytes, text, error)) {
        case ReadStatus::Missing:
            return LoadResult::Missing;
        case ReadStatus::Failed:
            return LoadResult::Unreadable;
        case ReadStatus::Ok:
            break;
    }
    if (!ParseParams(text, out, error)) {
        error = path + ": " + error;
        return LoadResult::Invalid;
    }
    return LoadResult::Loaded;
}

}  // namespace bobsim
