// Whole files as text, and the lines of a log without their stamps.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> FileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadWholeFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline void WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The entries of a log's lines without their stamps (and the event log's
// ": "); a line too short for a stamp stays as it is.
inline std::vector<std::string> Entries(const std::vector<std::string>& lines, bool eventLog) {
    std::vector<std::string> out;
    const std::size_t stamp = eventLog ? 23 : 21;
    for (const auto& l : lines) out.push_back(l.size() >= stamp ? l.substr(stamp) : l);
    return out;
}
