/*
 * Each row of one table ties a parameter's name, its member in the set, its box and its box width
 * together, and the functions here walk that table in order to move values between the set, the
 * boxes and the file. Texts from the boxes are checked together, so an operator's change is taken
 * whole or not at all. The file parser stores each value as soon as it has passed, so an error
 * part way leaves the earlier values changed. The file holds bare numbers without names, so
 * writing and reading agree only because both follow the row order.
 */
#include "panel/u_parameters.h"

#include "records/u_errors.h"
#include "records/u_files.h"
#include "records/u_numstrings.h"

#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

namespace vantorel {
namespace {

// One row per parameter, in parameter order (the order of the file and of
// the boxes; not the order of the command datagram).
struct ParamField {
    const char* Name;
    // Each row sets exactly one of Wide and Narrow and leaves the other null. The methods below
    // test Wide alone and take Narrow for granted when it is null.
    std::uint16_t ParameterSet::*Wide;   // 16-bit parameters
    std::uint8_t ParameterSet::*Narrow;  // 8-bit parameters
    TBox Box;
    int BoxWidth;

    std::uint32_t Max() const { return Wide ? 65535u : 255u; }
    std::uint32_t Get(const ParameterSet& s) const { return Wide ? s.*Wide : s.*Narrow; }
    // Casts without a check, so callers compare with Max() first: 65536 put into a 16-bit member
    // would become 0.
    void Set(ParameterSet& s, std::uint32_t v) const {
        if (Wide)
            s.*Wide = static_cast<std::uint16_t>(v);
        else
            s.*Narrow = static_cast<std::uint8_t>(v);
    }
};

// The row order is the file format. Swapping two rows would load existing files into the wrong
// members without an error wherever the ranges allow it.
constexpr ParamField Fields[] = {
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
// ParameterTexts and this table are indexed with the same i, so a new row needs ParameterCount
// raised with it.
static_assert(std::size(Fields) == ParameterCount);

// The file goes on past what was read before its eleven values ended.
InOutError TooLong(const std::string& what) {
    return InOutError(EINVAL, what + ": the eleven values do not end within its first " +
                                  std::to_string(ParameterFileReadLimit) + " bytes (invalid numeric input)");
}

// Line ends count as blanks, so empty lines between values are skipped.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void WriteParametersToTextBoxes(TPanelView& View, const ParameterSet& Set) {
    for (const ParamField& f : Fields) View.SetBoxText(f.Box, FmtInt(f.Get(Set), f.BoxWidth));
}

std::vector<TBox> ParameterBoxes() {
    std::vector<TBox> boxes;
    for (const ParamField& f : Fields) boxes.push_back(f.Box);
    return boxes;
}

ParameterTexts ParameterTextsOf(const TPanelView& View) {
    ParameterTexts texts;
    for (std::size_t i = 0; i < ParameterCount; ++i) texts[i] = View.BoxText(Fields[i].Box);
    return texts;
}

std::string ParameterSetText(const ParameterSet& Set) {
    std::string text;
    for (const ParamField& f : Fields) {
        std::string caption = BoxCaption(f.Box);
        const std::string group = "Parameters, ";
        // Searching backwards from position 0 can match only at the start, so this removes the
        // group name as a prefix and leaves it alone elsewhere in a caption.
        if (caption.rfind(group, 0) == 0) caption.erase(0, group.size());
        if (!text.empty()) text += ", ";
        text += caption + " " + std::to_string(f.Get(Set));
    }
    return text;
}

bool ParameterTextRefused(TBox Box, const std::string& Text) {
    for (const ParamField& f : Fields)
        if (f.Box == Box) return !WholeNumber(Text, f.Max());
    // A box that is not in the table has no rule here and is never refused.
    return false;
}

void ReadParametersFromTexts(const ParameterTexts& Texts, ParameterSet& Set, std::vector<TBox>* Refused) {
    // Accepted values go into a copy, so Set still holds the values in force while the messages
    // below quote them.
    ParameterSet taken = Set;
    std::string refused;
    for (std::size_t i = 0; i < ParameterCount; ++i) {
        const ParamField& f = Fields[i];
        const std::string& text = Texts[i];
        // The whole text must be the number: "17x00", "18,000" or nothing
        // at all are refused, never read as 0.
        const std::optional<std::uint32_t> v = WholeNumber(text, f.Max());
        if (!v) {
            // Boxes are appended and the caller's vector is not emptied first. The loop goes on
            // after a refusal so that one error names every bad box.
            if (Refused) Refused->push_back(f.Box);
            if (!refused.empty()) refused += "\n";
            refused += BoxCaption(f.Box) + ": \"" + text.substr(0, 40) + "\" is not a whole number in 0.." +
                       std::to_string(f.Max()) + "; " + std::to_string(f.Get(Set)) + " stays in force";
            continue;
        }
        f.Set(taken, *v);
    }
    // All eleven or none: a refused change changes nothing.
    if (!refused.empty())
        throw RangeError("the parameters were not changed, sent or stored:\n" + refused);
    Set = taken;
}

void WriteParametersToFile(const std::string& path, const ParameterSet& Set) {
    std::string text;
    // The text is complete before the file is touched, which keeps the time during which the file
    // is empty or partial short.
    for (const ParamField& f : Fields) text += std::to_string(f.Get(Set)) + "\n";
    FileDescriptor fd(OpenRegularFile(path, O_WRONLY | O_CREAT));
    if (::ftruncate(fd.Get(), 0) != 0) throw InOutError(errno, "cannot write " + path);
    WriteAll(fd.Get(), text, path);
    fd.Close(path);
}

std::size_t ParseParameterText(const std::string& text, ParameterSet& Set, const std::string& what,
                               bool complete) {
    std::size_t i = 0;
    int line = 1;
    for (const ParamField& f : Fields) {
        while (i < text.size() && IsBlank(text[i])) {
            // Counts a line end once whatever its style: in "\r\n" the '\r' is passed over and the
            // '\n' counts, while a '\r' on its own counts by itself.
            if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
            ++i;
        }
        if (i >= text.size()) {
            // With more file beyond the text, the missing value may simply lie further on, so the
            // message must not claim that the file ends here.
            if (!complete) throw TooLong(what);
            throw InOutError(EINVAL, what + " line " + std::to_string(line) + ": the file ends before the value of " +
                                         f.Name + " (invalid numeric input)");
        }
        const std::size_t start = i;
        std::uint64_t value = 0;
        bool digitsOnly = true;
        // The scan runs to the end of the token even after a bad character, so that the message
        // can show the token and not just its beginning.
        for (; i < text.size() && !IsBlank(text[i]); ++i) {
            const char c = text[i];
            if (c < '0' || c > '9') {
                digitsOnly = false;
                continue;
            }
            // The cap of 1048576 lies above both ranges, so a long run of digits stays too large
            // instead of wrapping round to an acceptable value. For 99999999 the seventh digit
            // reaches the cap and the eighth leaves it there.
            value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(c - '0'), 1u << 20);
        }
        // Comes before the value is judged: a cut through "18000" could leave "180", which would
        // pass as a valid number.
        if (i >= text.size() && !complete) throw TooLong(what);  // the value may go on
        if (!digitsOnly) {
            const std::string token = text.substr(start, std::min<std::size_t>(i - start, 40));
            std::string shown;
            // Bytes outside printable ASCII are shown as '?', so a binary file cannot put control
            // characters into the message.
            for (unsigned char c : token) shown += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
            throw InOutError(EINVAL, what + " line " + std::to_string(line) + ": invalid numeric input \"" + shown +
                                         "\" for " + f.Name);
        }
        // The message quotes the token from the text because value may have been capped.
        if (value > f.Max())
            throw RangeError(what + " line " + std::to_string(line) + ": " + f.Name + " = " +
                             text.substr(start, std::min<std::size_t>(i - start, 40)) + " is outside 0.." +
                             std::to_string(f.Max()));
        f.Set(Set, static_cast<std::uint32_t>(value));
        // The rest of the line is ignored, up to and including its end.
        while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
        if (i < text.size()) {
            // Steps over the '\r' of a "\r\n" pair so that the increments below count the pair as
            // one line end.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++i;
            ++line;
        }
    }
    return i;
}

void ReadParametersFromFile(const std::string& path, ParameterSet& Set) {
    FileHead head;
    try {
        head = ReadFileHead(path, ParameterFileReadLimit);
    } catch (const InOutError& e) {
        // Only a missing file is accepted silently. Other failures, such as a refused permission,
        // go on to the caller.
        if (e.Code() == ENOENT) return;  // no file: the set stays as it is
        throw;
    }
    const std::size_t end = ParseParameterText(head.Text, Set, path, !head.Truncated);
    // The eleventh value's line must end within what was read.
    if (head.Truncated && end >= head.Text.size()) throw TooLong(path);
}

}  // namespace vantorel
