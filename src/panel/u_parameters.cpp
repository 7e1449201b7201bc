#include "u_parameters.h"

#include "u_errors.h"
#include "u_numstrings.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

// One row per parameter, in parameter order (the order of the file and of
// the boxes; not the order of the command datagram).
struct ParamField {
    const char* Name;
    std::uint16_t ParameterSet::*Wide;   // 16-bit parameters
    std::uint8_t ParameterSet::*Narrow;  // 8-bit parameters
    TBox Box;
    int BoxWidth;

    std::uint32_t Max() const { return Wide ? 65535u : 255u; }
    std::uint32_t Get(const ParameterSet& s) const { return Wide ? s.*Wide : s.*Narrow; }
    void Set(ParameterSet& s, std::uint32_t v) const {
        if (Wide)
            s.*Wide = static_cast<std::uint16_t>(v);
        else
            s.*Narrow = static_cast<std::uint8_t>(v);
    }
};

const ParamField Fields[] = {
    {"TStartLookForCenter", &ParameterSet::TStartLookForCenter, nullptr, TBox::TbxTStartLookForCenter, 6},
    {"TMissedCenter", &ParameterSet::TMissedCenter, nullptr, TBox::TbxTMissedCenter, 6},
    {"TStartLookForRim_1", &ParameterSet::TStartLookForRim_1, nullptr, TBox::TbxTStartLookForRim_1, 6},
    {"TMissedRim_1", &ParameterSet::TMissedRim_1, nullptr, TBox::TbxTMissedRim_1, 6},
    {"TStartLookForRim_2", &ParameterSet::TStartLookForRim_2, nullptr, TBox::TbxTStartLookForRim_2, 6},
    {"TMissedRim_2", &ParameterSet::TMissedRim_2, nullptr, TBox::TbxTMissedRim_2, 6},
    {"TMinDriveWidth", nullptr, &ParameterSet::TMinDriveWidth, TBox::TbxTMinDriveWidth, 4},
    {"TMaxDriveWidth", nullptr, &ParameterSet::TMaxDriveWidth, TBox::TbxMaxDriveWidth, 4},
    {"TMidDrive", &ParameterSet::TMidDrive, nullptr, TBox::TbxTDrivePosition, 6},
    {"RimCoilRadius_mm", &ParameterSet::RimCoilRadius_mm, nullptr, TBox::TbxRimCoilRadius_mm, 4},
    {"SetPoint_Amplitude_mm", &ParameterSet::SetPoint_Amplitude_mm, nullptr, TBox::TbxSetPoint_Amplitude_mm, 4},
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void WriteParametersToTextBoxes(TPanelView& View, const ParameterSet& Set) {
    for (const ParamField& f : Fields) View.SetBoxText(f.Box, FmtInt(f.Get(Set), f.BoxWidth));
}

void ReadParametersFromTextBoxes(const TPanelView& View, ParameterSet& Set) {
    for (const ParamField& f : Fields) {
        const std::string text = View.BoxText(f.Box);
        const std::int32_t v = FIVal(text);
        if (v < 0 || static_cast<std::uint32_t>(v) > f.Max())
            throw RangeError(std::string(f.Name) + " = " + std::to_string(v) + " is outside 0.." +
                             std::to_string(f.Max()));
        f.Set(Set, static_cast<std::uint32_t>(v));
    }
}

void WriteParametersToFile(const std::string& path, const ParameterSet& Set) {
    std::string text;
    for (const ParamField& f : Fields) text += std::to_string(f.Get(Set)) + "\n";
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) throw InOutError(errno, "cannot create " + path);
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size())
        throw InOutError(errno ? errno : EIO, "cannot write " + path);
    if (std::fclose(file.release()) != 0) throw InOutError(errno, "cannot write " + path);
}

void ParseParameterText(const std::string& text, ParameterSet& Set, const std::string& what) {
    std::size_t i = 0;
    int line = 1;
    for (const ParamField& f : Fields) {
        while (i < text.size() && IsBlank(text[i])) {
            if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
            ++i;
        }
        if (i >= text.size())
            throw InOutError(EINVAL, what + " ends before the value of " + f.Name + " (invalid numeric input)");
        const std::size_t start = i;
        std::uint64_t value = 0;
        bool digitsOnly = true;
        for (; i < text.size() && !IsBlank(text[i]); ++i) {
            const char c = text[i];
            if (c < '0' || c > '9') {
                digitsOnly = false;
                continue;
            }
            value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(c - '0'), 1u << 20);
        }
        if (!digitsOnly) {
            const std::string token = text.substr(start, std::min<std::size_t>(i - start, 40));
            std::string shown;
            for (unsigned char c : token) shown += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
            throw InOutError(EINVAL, what + " line " + std::to_string(line) + ": invalid numeric input \"" + shown +
                                         "\" for " + f.Name);
        }
        if (value > f.Max())
            throw RangeError(what + " line " + std::to_string(line) + ": " + f.Name + " = " +
                             text.substr(start, std::min<std::size_t>(i - start, 40)) + " is outside 0.." +
                             std::to_string(f.Max()));
        f.Set(Set, static_cast<std::uint32_t>(value));
        // The rest of the line is ignored, up to and including its end.
        while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
        if (i < text.size()) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++i;
            ++line;
        }
    }
}

void ReadParametersFromFile(const std::string& path, ParameterSet& Set) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw InOutError(errno, "cannot open " + path);
    std::string text;
    char buf[65536];
    for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, file.get());
        text.append(buf, n);
        if (n < sizeof buf) {
            if (std::ferror(file.get())) throw InOutError(errno ? errno : EIO, "cannot read " + path);
            break;
        }
    }
    file.reset();
    ParseParameterText(text, Set, path);
}
