/*
 * Turns typed text into integers, and integers, real numbers and raw bytes into text for display.
 * FIVal answers 0 for malformed text and raises RangeError for some well-formed numbers that are
 * too big, while WholeNumber answers with an empty optional in both cases. FmtInt and FmtFixed
 * render into a local buffer and leave the alignment to PadLeft. The two rounding functions borrow
 * FmtFixed to quote the refused value in their errors. No state is kept between calls.
 */
#include "records/u_numstrings.h"

#include "records/u_errors.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vantorel {
namespace {

// The 99 for a character that is no digit lies above every base, so the caller's one comparison
// with the base refuses both strange characters and digits too large for it, such as 8 in octal.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

}  // namespace

// The sign is read before the base prefix: "-$10" gives -16, but "$-10" gives 0 because the minus
// then stands where a digit must be.
std::int32_t FIVal(std::string_view s) {
    if (s.size() > MaxTextLength) return 0;
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    unsigned base = 10;
    if (i < s.size()) {
        if (s[i] == '$' || s[i] == 'x' || s[i] == 'X') {
            base = 16;
            ++i;
        } else if (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
            base = 16;
            i += 2;
        } else if (s[i] == '&') {
            base = 8;
            ++i;
        } else if (s[i] == '%') {
            base = 2;
            ++i;
        }
    }
    if (i >= s.size()) return 0;  // no digits

    // Accumulate the magnitude; anything past 64 bits is marked as too long.
    std::uint64_t magnitude = 0;
    bool tooLong = false;
    for (; i < s.size(); ++i) {
        const int d = DigitValue(s[i]);
        if (d >= static_cast<int>(base)) return 0;  // any other character
        if (tooLong) continue;
        // The limit is divided rather than the magnitude multiplied, so the test itself cannot
        // wrap. In base 10, 1844674407370955161 may still take a 5, which gives exactly 2^64 - 1,
        // but not a 6.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(d)) / base) {
            tooLong = true;
            continue;
        }
        magnitude = magnitude * base + static_cast<unsigned>(d);
    }
    if (tooLong) return 0;

    if (base == 10) {
        // A decimal beyond the signed 64-bit range counts as invalid text: 9223372036854775808
        // gives 0, while 3000000000 goes on to raise RangeError.
        constexpr std::uint64_t int64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        if (!negative && magnitude > int64Max) return 0;
        if (negative && magnitude > int64Max + 1) return 0;
        if (!negative && magnitude > 0x7FFFFFFFull)
            throw RangeError("integer " + std::string(s) + " does not fit 32 bits");
        if (negative && magnitude > 0x80000000ull)
            throw RangeError("integer " + std::string(s) + " does not fit 32 bits");
        // Negated in 64 bits, since the magnitude 2147483648 is valid here but has no positive
        // 32-bit form.
        return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                        : static_cast<std::int32_t>(magnitude);
    }
    if (negative) {
        if (magnitude > 0x80000000ull)
            throw RangeError("integer " + std::string(s) + " does not fit 32 bits");
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
    }
    // The low 32 bits are taken as a signed pattern: "$FFFFFFFF" gives -1 and "$100000005" gives
    // 5.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude & 0xFFFFFFFFull));
}

std::string BytesView(std::span<const std::uint8_t> InpStr, std::int32_t NCh) {
    std::string out;
    if (NCh < 1) return out;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(NCh), InpStr.size());
    // Five characters per byte: three digits, a colon and a blank.
    out.reserve(n * 5);
    for (std::size_t k = 0; k < n; ++k) {
        const unsigned b = InpStr[k];
        out += static_cast<char>('0' + b / 100);
        out += static_cast<char>('0' + (b / 10) % 10);
        out += static_cast<char>('0' + b % 10);
        out += ": ";
    }
    return out;
}

std::string PadLeft(std::string_view text, int width) {
    std::string out;
    // The sign of width is tested before the cast, which would turn a negative width into a huge
    // count.
    if (width > 0 && text.size() < static_cast<std::size_t>(width))
        out.assign(static_cast<std::size_t>(width) - text.size(), ' ');
    out += text;
    return out;
}

std::string FmtInt(std::int64_t value, int width) {
    // Room enough for the longest value, -9223372036854775808, with its 20 characters.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return PadLeft(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)), width);
}

std::string FmtFixed(double value, int width, int decimals) {
    if (std::isnan(value)) return PadLeft("nan", width);
    if (std::isinf(value)) return PadLeft(value > 0 ? "inf" : "-inf", width);
    char buf[400];  // the largest double in fixed notation has 309 digits
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return PadLeft(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)), width);
}

std::int32_t RoundToInt32(double value) {
    const double r = std::nearbyint(value);
    // Written as a negated range so that NaN, which fails every comparison, is refused too. The
    // rounded value is what counts: 2147483647.4 fits, 2147483647.5 does not.
    if (!(r >= -2147483648.0 && r <= 2147483647.0))
        throw RangeError("value " + FmtFixed(value, 0, 3) + " does not fit a 32-bit integer");
    return static_cast<std::int32_t>(r);
}

std::int64_t RoundToInt64(double value) {
    const double r = std::nearbyint(value);
    // 2^63 is exactly representable; the largest double below it fits.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        throw RangeError("value " + FmtFixed(value, 0, 3) + " does not fit a 64-bit integer");
    return static_cast<std::int64_t>(r);
}

std::string Cut255(std::string_view text) {
    // Count characters by their first bytes (every byte that is not a UTF-8
    // continuation byte 10xxxxxx), and cut before the 256th: a character is
    // never cut in half.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0u) == 0x80u) continue;
        // Here i is the first byte of the 256th character, so the 255 before it stay whole. The
        // result may exceed 255 bytes: 255 two-byte characters take 510.
        if (++characters > MaxTextLength) return std::string(text.substr(0, i));
    }
    return std::string(text);
}

std::optional<std::uint32_t> WholeNumber(std::string_view Text, std::uint32_t Max) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!Text.empty() && blank(Text.front())) Text.remove_prefix(1);
    while (!Text.empty() && blank(Text.back())) Text.remove_suffix(1);
    // Blank text is no number here, not 0.
    if (Text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : Text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so value never exceeds 32 bits before the next multiplication
        // and cannot overflow, however many digits follow.
        if (value > Max) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace vantorel
