/*
 * Checks turning text into 32-bit integers, bytes and numbers into display text, doubles into
 * integers, and the cutting of text to 255 characters. The tests call free functions with literal
 * input and share no state, so their order doesn't matter. FIVal answers unusable input in two
 * ways: malformed text gives 0, while a decimal that fits 64 bits but not 32 throws RangeError.
 */
#include "records/u_errors.h"
#include "records/u_numstrings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace vantorel;

namespace {

struct FIValCase {
    std::string text;
    std::int32_t expected;
};

// A 0 is both a valid result and the answer to malformed text, so the result alone can't tell "0"
// from "abc". Hex without a sign wraps instead of throwing: "$1FFFFFFFF" has 33 bits, and its low
// 32, all ones, read as -1.
TEST(FIVal, ReadsTextByItsRules) {
    const std::vector<FIValCase> cases = {
        {"", 0},
        {"0", 0},
        {"42", 42},
        {"   42", 42},
        {"\t \t7", 7},
        {"42 ", 0},          // a blank after the digits makes the text invalid
        {"4 2", 0},
        {"+17", 17},
        {"-17", -17},
        {"-", 0},
        {"+", 0},
        {"abc", 0},
        {"12a", 0},
        {"0012", 12},        // leading zeros
        {"$ff", 255},
        {"$FF", 255},
        {"xff", 255},
        {"X1A", 26},
        {"0x10", 16},
        {"0X10", 16},
        {"&17", 15},
        {"%101", 5},
        {"%102", 0},         // not a binary digit
        {"&8", 0},
        {"$", 0},            // prefix without digits
        {"0x", 0},
        {"$FFFFFFFF", -1},   // low 32 bits as two's complement
        {"$80000000", std::numeric_limits<std::int32_t>::min()},
        {"$1FFFFFFFF", -1},  // longer than 32 bits: low 32 bits
        {"$FFFFFFFFFFFFFFFF", -1},
        {"$10000000000000000", 0},  // longer than 64 bits
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"99999999999999999999", 0},  // beyond 64 bits
        {"-9223372036854775809", 0},
        {"1.5", 0},
        {"1,5", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(FIVal(c.text), c.expected) << '"' << c.text << '"';
}

TEST(FIVal, DecimalBeyond32BitsIsARangeError) {
    // The last text is 2^32 after blanks and a plus; cut to its low 32 bits it would pass for a
    // plain 0.
    for (const char* text : {"2147483648", "-2147483649", "9223372036854775807", "-9223372036854775808",
                             "  +4294967296"})
        EXPECT_THROW(FIVal(text), RangeError) << text;
    // Hex 80000001 is 2147483649; negated, it lies one below the smallest 32-bit value, so with a
    // minus the range counts and nothing wraps.
    EXPECT_THROW(FIVal("-$80000001"), RangeError);
}

TEST(FIVal, TextLongerThan255IsInvalid) {
    std::string text(255, '0');
    text.back() = '7';
    EXPECT_EQ(FIVal(text), 7);
    // Read as a number this would be 71, so the 0 comes from the length of 256.
    EXPECT_EQ(FIVal(text + "1"), 0);
}

// A byte takes five characters, the last one included, so five bytes give 25.
TEST(BytesView, ThreeDigitsAndSeparatorPerByte) {
    const std::vector<std::uint8_t> bytes{30, 7, 200, 0, 255};
    EXPECT_EQ(BytesView(bytes, 3), "030: 007: 200: ");
    EXPECT_EQ(BytesView(bytes, 5), "030: 007: 200: 000: 255: ");
    EXPECT_EQ(BytesView(bytes, 5).size(), 25u);
    EXPECT_EQ(BytesView(std::vector<std::uint8_t>{0, 1}, 1), "000: ");
    EXPECT_EQ(BytesView(bytes, 0), "");
    EXPECT_EQ(BytesView(bytes, -3), "");
    // Never reads past the bytes that exist.
    EXPECT_EQ(BytesView(std::vector<std::uint8_t>{9}, 4), "009: ");
}

TEST(Formats, IntegersRightAlignedNeverCut) {
    EXPECT_EQ(FmtInt(700, 6), "   700");
    EXPECT_EQ(FmtInt(32768, 6), " 32768");
    EXPECT_EQ(FmtInt(1234, 3), "1234");
    // Six characters in a width of 5: the width is a minimum, and the sign counts towards it.
    EXPECT_EQ(FmtInt(-64700, 5), "-64700");
    EXPECT_EQ(FmtInt(0, 3), "  0");
    EXPECT_EQ(FmtInt(123456789, 8), "123456789");
}

TEST(Formats, FixedPointWithDotAndWidth) {
    EXPECT_EQ(FmtFixed(32.373046875, 5, 3), "32.373");
    EXPECT_EQ(FmtFixed(0.0, 5, 3), "0.000");
    EXPECT_EQ(FmtFixed(12.6, 5, 3), "12.600");
    EXPECT_EQ(FmtFixed(11.5, 6, 2), " 11.50");
    EXPECT_EQ(FmtFixed(-0.0769, 5, 3), "-0.077");
    EXPECT_EQ(FmtFixed(90.0, 5, 1), " 90.0");
    EXPECT_EQ(FmtFixed(std::numeric_limits<double>::infinity(), 5, 2), "  inf");
    EXPECT_EQ(FmtFixed(-std::numeric_limits<double>::infinity(), 5, 2), " -inf");
    EXPECT_EQ(FmtFixed(-std::nan(""), 5, 2), "  nan");
    // 1e300 has 301 digits before the dot; the dot and one decimal make 303.
    EXPECT_EQ(FmtFixed(1e300, 5, 1).size(), 303u);
}

TEST(Rounding, HalvesGoToTheEvenNeighbour) {
    const std::vector<std::pair<double, std::int32_t>> cases = {
        {22.5, 22}, {23.5, 24}, {-22.5, -22}, {0.5, 0}, {1.5, 2}, {2.4999, 2}, {-0.5, 0}, {12.4, 12},
        {2147483647.0, 2147483647}, {-2147483648.0, std::numeric_limits<std::int32_t>::min()}};
    for (const auto& [v, r] : cases) EXPECT_EQ(RoundToInt32(v), r) << v;
}

TEST(Rounding, OutOfRangeOrNotFiniteIsARangeError) {
    // The first sum is 2147483648.5, which rounds to a value above the largest 32-bit integer. A
    // NaN fails every ordered comparison, so a check that only asks for too small or too large
    // would let it through.
    for (double v : {2147483647.5 + 1, -2147483649.0, std::numeric_limits<double>::infinity(), std::nan(""), 1e19})
        EXPECT_THROW(RoundToInt32(v), RangeError) << v;
    EXPECT_EQ(RoundToInt64(1e18), 1000000000000000000LL);
    EXPECT_THROW(RoundToInt64(1e19), RangeError);
    EXPECT_THROW(RoundToInt64(std::nan("")), RangeError);
}

// The limit counts UTF-8 characters, not bytes: 255 times ü is kept at 510 bytes.
TEST(Cut255, KeepsTheFirst255CharactersNeverHalfOfOne) {
    EXPECT_EQ(Cut255(std::string(300, 'a')).size(), 255u);
    EXPECT_EQ(Cut255("short"), "short");
    EXPECT_EQ(Cut255(""), "");
    const std::string ue = "\xc3\xbc";          // ü, two bytes
    const std::string euro = "\xe2\x82\xac";   // €, three bytes
    const std::string clef = "\xf0\x9d\x84\x9e";  // 𝄞, four bytes
    struct Case {
        std::string text, kept;
    };
    const std::vector<Case> cases = {
        // 254 ASCII then a two-byte character: it is the 255th, kept whole.
        {std::string(254, 'a') + ue + "b", std::string(254, 'a') + ue},
        // The 256th character would start at byte 255: cut before it.
        {std::string(255, 'a') + ue, std::string(255, 'a')},
        {std::string(254, 'a') + euro + clef, std::string(254, 'a') + euro},
        // 255 multi-byte characters are kept: more than 255 bytes.
        {[&] { std::string t; for (int i = 0; i < 300; ++i) t += ue; return t; }(),
         [&] { std::string t; for (int i = 0; i < 255; ++i) t += ue; return t; }()},
        // Bytes that are no UTF-8 count one each.
        {std::string(300, '\xff'), std::string(255, '\xff')},
    };
    for (const Case& c : cases) EXPECT_EQ(Cut255(c.text), c.kept) << c.text.size() << " bytes";
}

}  // namespace
