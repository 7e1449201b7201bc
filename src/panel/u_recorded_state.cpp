/*
 * Turns the operator's settings and the analysis state into byte records and back. For each kind
 * of record one template lists the fields, and it runs with a Writer to encode and with a Reader
 * to decode, so both directions share one order. The records hold no names or tags: a byte's
 * meaning comes from its position alone, so adding, moving or resizing a field changes the format
 * of existing recordings.
 */
#include "panel/u_recorded_state.h"

#include "records/u_errors.h"

#include <cstring>

namespace vantorel {
namespace {

// Little-endian fields appended to a record's bytes.
struct Writer {
    std::vector<std::uint8_t> out;

    void U8(std::uint8_t v) { out.push_back(v); }
    // Low byte first: 18000 is 0x4650 and is written as 50 46.
    void U16(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v & 0xFF));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    // The unsigned copy keeps the bit pattern of negative values: -2 is written as FE FF FF FF.
    void I32(std::int32_t x) {
        const auto v = static_cast<std::uint32_t>(x);
        for (int i = 0; i < 4; ++i) U8(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
    }
    // The bits are copied, not converted to text, so a value comes back exactly, NaN and
    // infinities included.
    void F64(double d) {
        std::uint64_t v;
        std::memcpy(&v, &d, sizeof v);
        for (int i = 0; i < 8; ++i) U8(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
    }
    // A length byte and at most 255 bytes of text.
    void Text(const std::string& text) {
        // The length has to fit in one byte, so a longer text is cut to its first 255 bytes
        // without an error.
        const std::size_t n = std::min<std::size_t>(text.size(), 255);
        U8(static_cast<std::uint8_t>(n));
        out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // Booleans as the bits of one byte, the first in the lowest.
    void Bits(std::initializer_list<bool> bits) {
        std::uint8_t v = 0, bit = 1;
        // One byte holds at most eight flags; a ninth would be lost, as bit has been shifted to 0
        // by then. True, false, true gives 5.
        for (bool b : bits) {
            if (b) v = static_cast<std::uint8_t>(v | bit);
            bit = static_cast<std::uint8_t>(bit << 1);
        }
        U8(v);
    }
};

// The same fields read back; a record shorter than its fields is an error.
struct Reader {
    // Only a reference is held, so the bytes must outlive the reader.
    const std::vector<std::uint8_t>& bytes;
    std::size_t pos = 0;

    std::uint8_t Next() {
        // Every field is read through here, apart from the characters of a text, so this one check
        // guards them all.
        if (pos >= bytes.size()) throw RangeError("a recorded record is shorter than its kind");
        return bytes[pos++];
    }
    void U8(std::uint8_t& v) { v = Next(); }
    void U16(std::uint16_t& v) {
        // The low byte is read in a statement of its own because C++ does not fix which operand of
        // | is evaluated first; two calls in one expression could swap the bytes.
        const std::uint8_t lo = Next();
        v = static_cast<std::uint16_t>(lo | (Next() << 8));
    }
    void I32(std::int32_t& x) {
        std::uint32_t v = 0;
        // Each byte is widened before the shift, since a byte of 128 or more moved up by 24 bits
        // would not fit a signed int.
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Next()) << (8 * i);
        x = static_cast<std::int32_t>(v);
    }
    void F64(double& d) {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(Next()) << (8 * i);
        std::memcpy(&d, &v, sizeof d);
    }
    void Text(std::string& t) {
        const std::size_t n = Next();
        // The length comes from the record itself, so it is checked against the bytes left before
        // anything is copied.
        if (pos + n > bytes.size()) throw RangeError("a recorded record is shorter than its kind");
        t.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    }
    void Bits(std::initializer_list<bool*> bits) {
        const std::uint8_t v = Next();
        std::uint8_t bit = 1;
        for (bool* b : bits) {
            *b = (v & bit) != 0;
            bit = static_cast<std::uint8_t>(bit << 1);
        }
    }
};

// The fields of a settings record, in their order. Io is a Writer (S const)
// or a Reader.
template <class Io, class S>
void SettingsFields(Io& io, S& s) {
    // This order differs from the parameter file's: the two 8-bit widths come last. Nine 16-bit
    // values and two bytes make 20 bytes, the value of RecordedParameterBytes.
    auto& p = s.Parameters;
    io.U16(p.TStartLookForCenter);
    io.U16(p.TMissedCenter);
    io.U16(p.TStartLookForRim_1);
    io.U16(p.TMissedRim_1);
    io.U16(p.TStartLookForRim_2);
    io.U16(p.TMissedRim_2);
    io.U16(p.TMidDrive);
    io.U16(p.RimCoilRadius_mm);
    io.U16(p.SetPoint_Amplitude_mm);
    io.U8(p.TMinDriveWidth);
    io.U8(p.TMaxDriveWidth);
    // Encode is const, so S is const there and the flags are passed by value; Decode passes their
    // addresses to be filled. The branch not taken is never instantiated, so Writer needs no
    // pointer version.
    if constexpr (std::is_const_v<S>)
        io.Bits({s.CalibrateHallSensors, s.Enlarge, s.Persistence, s.PlotRim_1, s.PlotRim_2});
    else
        io.Bits({&s.CalibrateHallSensors, &s.Enlarge, &s.Persistence, &s.PlotRim_1, &s.PlotRim_2});
    io.Text(s.AverageFactor_Percent);
    io.Text(s.CompassScale);
}

// The fields of a snapshot record, in their order.
template <class Io, class S>
void SnapshotFields(Io& io, S& a) {
    auto& s = a.Swing;
    // The braced list needs one pointer type throughout, so only doubles can join it; their order
    // here is their order in the record.
    for (auto* d : {&s.PosNS, &s.PosEW, &a.PrevPosNS, &a.PrevPosEW, &s.DistanceSquared, &s.PrevDistanceSquared,
                    &s.AvFarestPosNS, &s.AvFarestPosEW, &s.AvShortAxisNS, &s.AvShortAxisEW, &s.EllipseLongAxis,
                    &s.EllipseShortAxis, &s.EllipseRatio_Percent, &s.EllipseCalibrationFactor,
                    &s.EllipseShortAxis_mm, &s.PrecessionAngle_Radians, &s.PrecessionAngle_Degrees, &a.AvFactor})
        io.F64(*d);
    if constexpr (std::is_const_v<S>)
        io.Bits({s.FoundFarest, s.HaveFirst});
    else
        io.Bits({&s.FoundFarest, &s.HaveFirst});
    io.I32(a.CompassScale);
    io.Text(a.RefusedAverageFactor);
    io.Text(a.RefusedCompassScale);
    io.U16(a.PrevTPassCenter);
    for (auto* v : {&a.SeenCenterCnt, &a.MissedCenterCnt, &a.SeenRimCnt_1, &a.MissedRimCnt_1, &a.SeenRimCnt_2,
                    &a.MissedRimCnt_2, &a.TPassCenterDiff})
        io.I32(*v);
}

}  // namespace

std::vector<std::uint8_t> RecordedSettings::Encode() const {
    Writer w;
    SettingsFields(w, *this);
    // A member of a local object is not moved by a plain return, so the move avoids copying the
    // bytes.
    return std::move(w.out);
}

RecordedSettings RecordedSettings::Decode(const std::vector<std::uint8_t>& Bytes) {
    Reader r{Bytes};
    RecordedSettings s;
    // Fields are read into a local object, so when a short record raises RangeError the caller
    // gets no half-filled result.
    SettingsFields(r, s);
    return s;
}

std::vector<std::uint8_t> AnalysisSnapshot::Encode() const {
    Writer w;
    SnapshotFields(w, *this);
    return std::move(w.out);
}

AnalysisSnapshot AnalysisSnapshot::Decode(const std::vector<std::uint8_t>& Bytes) {
    Reader r{Bytes};
    AnalysisSnapshot a;
    SnapshotFields(r, a);
    return a;
}

}  // namespace vantorel
