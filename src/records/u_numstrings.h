// Numbers to text and back: reading integers from edit-box text, the byte
// view of a datagram, and the printf-style renderings used by every display
// and log. All output uses "." as the decimal separator, whatever the locale.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorel {

// Longest text that is stored (paths excepted), in characters: longer texts
// are cut.
inline constexpr std::size_t MaxTextLength = 255;

// Integer read from text: optional blanks/tabs, sign, base prefix
// ($, x, X, 0x, 0X hexadecimal; & octal; % binary), digits to the end.
// Invalid text gives 0. A decimal value that fits 64 but not 32 bits raises
// RangeError; a prefixed value without sign is reduced to its low 32 bits.
// A prefixed value with a minus sign whose magnitude exceeds 2^31 raises
// RangeError too.
std::int32_t FIVal(std::string_view InpStr);

// A whole number as an operator types it into a box: decimal digits only,
// blanks and tabs around them allowed; nothing when the text is anything
// else or the value exceeds Max.
std::optional<std::uint32_t> WholeNumber(std::string_view Text, std::uint32_t Max);

// "030: 007: 200: " style view of the first NCh bytes (NCh is clamped to the
// bytes that exist; below 1 gives the empty text).
std::string BytesView(std::span<const std::uint8_t> InpStr, std::int32_t NCh);

// "%Nd": right-aligned in Width characters with leading blanks, never cut.
std::string FmtInt(std::int64_t value, int width);

// "%W.Df": fixed point with Decimals decimals, right-aligned in Width
// characters, "." as separator. Non-finite values read "inf", "-inf", "nan".
std::string FmtFixed(double value, int width, int decimals);

// Right-aligns text in Width characters with leading blanks, never cuts.
std::string PadLeft(std::string_view text, int width);

// Round to nearest, halves to even; RangeError when the value is not finite
// or the result does not fit the target.
std::int32_t RoundToInt32(double value);
std::int64_t RoundToInt64(double value);

// The first 255 characters of a UTF-8 text; a character is never cut in
// half (bytes that are not valid UTF-8 count one each).
std::string Cut255(std::string_view text);

}  // namespace vantorel
