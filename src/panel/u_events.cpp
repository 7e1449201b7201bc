/*
 * Translates an operator's action between its typed form and the forms it is kept in: log lines
 * and the recording's bytes. One table of fixed texts serves both directions, to write a line and
 * to recognise it again, while comments, new parameters and a cleared compass are handled apart. A
 * log line gives back only the kind and the text; the bytes of Encode also carry the parameter
 * values, and Decode refuses whatever does not fit the kind it names.
 */
#include "panel/u_events.h"

#include "records/u_errors.h"
#include "records/u_numstrings.h"

#include <algorithm>

namespace vantorel {
namespace {

using Kind = OperatorAction::Kind;

// The actions whose lines are fixed texts.
struct FixedAction {
    Kind What;
    const char* Line;  // the data log's, after "** "; the event log's as it stands
};
constexpr FixedAction FixedActions[] = {
    {Kind::TalkOn, "Talk On"},
    {Kind::TalkOff, "Talk Off"},
    {Kind::DriveEnabled, "Drive Enabled"},
    {Kind::DriveDisabled, "Drive Disabled"},
    {Kind::ForceResync, "ForceResync"},
};

// Null tells the callers that the kind has no fixed text, and they go on to their own switch.
const char* FixedLine(Kind What) {
    for (const FixedAction& a : FixedActions)
        if (a.What == What) return a.Line;
    return nullptr;
}

constexpr const char* ChangedParametersLine = "Changed Parameters";
constexpr const char* CompassClearedNotice = "ClearCompass Click";

}  // namespace

// The labels are padded to 23 characters, so that the number fields begin in one column.
std::vector<std::string> ParameterBlock(const ParameterSet& p) {
    return {
        "Changed Settings",
        "TStartLookCenter:      " + FmtInt(p.TStartLookForCenter, 6),
        "TMissedCenter:         " + FmtInt(p.TMissedCenter, 6),
        "TStartLookRim_1:       " + FmtInt(p.TStartLookForRim_1, 6),
        "TMissedRim_1:          " + FmtInt(p.TMissedRim_1, 6),
        "TStartLookRim_2:       " + FmtInt(p.TStartLookForRim_2, 6),
        "TMissedRim_2:          " + FmtInt(p.TMissedRim_2, 6),
        "RimCoilRadius:         " + FmtInt(p.RimCoilRadius_mm, 4),
        "SetPoint_Amplitude_mm: " + FmtInt(p.SetPoint_Amplitude_mm, 4),
        "TMidDrive:             " + FmtInt(p.TMidDrive, 6),
        "MaxDriveWidth:         " + FmtInt(p.TMaxDriveWidth, 4),
        "MinDriveWidth:         " + FmtInt(p.TMinDriveWidth, 4),
        "****************************************",
    };
}

std::optional<std::string> DataLogLineOf(const OperatorAction& Action) {
    if (const char* line = FixedLine(Action.What)) return std::string("** ") + line;
    switch (Action.What) {
        case Kind::ChangedParameters: return std::string("** ") + ChangedParametersLine;
        // The cut comes after the prefix, so "** " takes up three of the characters that the event
        // log leaves to the comment.
        case Kind::Comment: return Cut255("** " + Action.Text);
        default: return std::nullopt;
    }
}

std::vector<std::string> EventLogLinesOf(const OperatorAction& Action) {
    if (const char* line = FixedLine(Action.What)) return {line};
    switch (Action.What) {
        case Kind::ChangedParameters: return ParameterBlock(Action.Parameters);
        case Kind::Comment: return {Cut255(Action.Text)};
        case Kind::CompassCleared: return {CompassClearedNotice};
        default: return {};
    }
}

std::optional<OperatorAction> ActionOfLine(const std::string& Line) {
    if (Line.rfind("** ", 0) != 0) return std::nullopt;
    const std::string text = Line.substr(3);
    OperatorAction a;
    // Comment is the fallback: a text that matches no known line in full stays one. A comment
    // typed as exactly "Talk On" therefore reads back as the action.
    a.What = Kind::Comment;
    a.Text = text;
    for (const FixedAction& f : FixedActions)
        if (text == f.Line) a.What = f.What;
    // The line holds no numbers, so Parameters keeps its initial values here.
    if (text == ChangedParametersLine) a.What = Kind::ChangedParameters;
    return a;
}

std::optional<OperatorAction> ActionOfNotice(const std::string& Notice) {
    if (Notice != CompassClearedNotice) return std::nullopt;
    OperatorAction a;
    a.What = Kind::CompassCleared;
    return a;
}

// A kind byte, then: the eleven parameters as the settings keep them (u16
// and u8 little-endian) for new parameters, the text's bytes for a comment,
// nothing for the others.
std::vector<std::uint8_t> OperatorAction::Encode() const {
    std::vector<std::uint8_t> out;
    // An upper bound: a comment adds only its text and a parameter change only its set, never
    // both.
    out.reserve(1 + Text.size() + RecordedParameterBytes);
    out.push_back(static_cast<std::uint8_t>(What));
    if (What == Kind::Comment)
        for (const char c : Text) out.push_back(static_cast<std::uint8_t>(c));
    if (What == Kind::ChangedParameters) {
        // The settings' encoder is borrowed for its byte layout. The parameters lead in it, so the
        // first RecordedParameterBytes are taken and the rest is dropped; Decode relies on the
        // same order.
        RecordedSettings s;
        s.Parameters = Parameters;
        const std::vector<std::uint8_t> bytes = s.Encode();
        for (std::size_t i = 0; i < RecordedParameterBytes; ++i) out.push_back(bytes[i]);
    }
    return out;
}

OperatorAction OperatorAction::Decode(std::span<const std::uint8_t> Bytes) {
    if (Bytes.empty()) throw RangeError("an operator's action is empty");
    OperatorAction a;
    // The cast checks nothing: a byte that names no kind, such as 0 or 9, matches no case below
    // and reaches the throw at the end.
    a.What = static_cast<Kind>(Bytes[0]);
    const std::span<const std::uint8_t> args = Bytes.subspan(1);
    switch (a.What) {
        case Kind::Comment:
            a.Text.assign(args.begin(), args.end());
            // An over-long text is refused, not shortened. EnterComment cuts with the same
            // function before the action is handed on.
            if (Cut255(a.Text) != a.Text) throw RangeError("an operator's comment is longer than 255 characters");
            return a;
        case Kind::ChangedParameters: {
            if (args.size() != RecordedParameterBytes) throw RangeError("an operator's parameter change has no set");
            // The settings' own layout: their parameters come first.
            std::vector<std::uint8_t> settings(RecordedParameterBytes + 3, 0);
            // The zeros left behind the copied bytes only fill up the layout; of the decoded
            // settings nothing but Parameters is used.
            std::copy(args.begin(), args.end(), settings.begin());
            a.Parameters = RecordedSettings::Decode(settings).Parameters;
            return a;
        }
        case Kind::TalkOn:
        case Kind::TalkOff:
        case Kind::DriveEnabled:
        case Kind::DriveDisabled:
        case Kind::ForceResync:
        case Kind::CompassCleared:
            // For these kinds the first byte is the whole encoding: the single byte 1 is a Talk
            // On, 1 followed by anything is refused.
            if (!args.empty()) throw RangeError("an operator's action carries bytes it has none of");
            return a;
    }
    throw RangeError("no operator's action of kind " + std::to_string(Bytes[0]));
}

}  // namespace vantorel
