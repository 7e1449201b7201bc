// A recording's bytes as tests take them apart and damage them: its
// records found by their framing alone (without the reader), and records
// crafted whole, with their CRC.
#pragma once

#include "support/file_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::uint8_t Byte(const std::string& b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }

// The record CRC, bit by bit as the format describes it (CCITT, start
// 0xFFFF, over tag, length and payload), to craft records.
inline std::uint16_t Crc(const std::string& body) {
    std::uint16_t crc = 0xFFFF;
    for (const char c : body) {
        crc ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(c) << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

inline std::string Varint(std::uint64_t v) {
    std::string out;
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    return out + static_cast<char>(v);
}

inline std::string Le64(std::int64_t v) {
    std::string out;
    for (int i = 0; i < 8; ++i) out += static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
    return out;
}

// A whole record: sync byte, tag, length, payload, CRC.
inline std::string Record(char tag, const std::string& payload) {
    const std::string body = tag + Varint(payload.size()) + payload;
    const std::uint16_t crc = Crc(body);
    return "\xA5" + body + static_cast<char>(crc & 0xFF) + static_cast<char>(crc >> 8);
}

// A record of an undamaged recording as its framing lays it out, found
// without the reader.
struct Framed {
    std::uint64_t Offset = 0;
    char Tag = 0;
    std::size_t Header = 0;  // sync, tag, length
    std::size_t Total = 0;
    std::int64_t KeyUs = 0;  // for a key
};

inline std::vector<Framed> Walk(const std::string& b) {
    std::vector<Framed> out;
    std::size_t pos = 7;
    while (pos < b.size()) {
        EXPECT_EQ(Byte(b, pos), 0xA5) << "the sample is whole at " << pos;
        Framed f;
        f.Offset = pos;
        f.Tag = b[pos + 1];
        std::size_t p = pos + 2;
        std::uint64_t length = 0;
        for (int shift = 0;; shift += 7) {
            const std::uint8_t c = Byte(b, p++);
            length |= static_cast<std::uint64_t>(c & 0x7F) << shift;
            if (!(c & 0x80)) break;
        }
        f.Header = p - pos;
        f.Total = f.Header + length + 2;
        if (f.Tag == 'K')
            for (int i = 0; i < 8; ++i) f.KeyUs |= static_cast<std::int64_t>(static_cast<std::uint64_t>(Byte(b, p + i)) << (8 * i));
        out.push_back(f);
        pos += f.Total;
    }
    return out;
}
