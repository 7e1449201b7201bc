/*
 * Finds, reads, checks and writes the user's small file of site settings. Reading splits the text
 * into lines and runs each value through the same range checks that typed values can use, and the
 * first bad line raises an error instead of giving half the settings. Writing builds the whole
 * text anew and replaces the file with it, so values left unset are simply absent and read back as
 * unset.
 */
#include "panel/u_site.h"

#include "records/u_errors.h"
#include "records/u_files.h"
#include "records/u_numstrings.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vantorel {
namespace {

// Carriage returns are stripped too, so a file with CRLF line ends reads the same. The result
// points into the caller's text and must not outlive it.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The whole text must be a number: "12.5m" gives none, and so does "+5", as from_chars takes no
// plus sign. It does read "inf" and "nan", which the isfinite check turns away.
std::optional<double> Number(std::string_view text) {
    text = Trim(text);
    if (text.empty()) return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

std::string SiteNumberText(double Value) {
    // Six decimals ensure a point that stops the removal of zeros: 100 becomes "100.000000", then
    // "100." and "100", not "1". A tiny negative value ends as "-0" and is given as "0".
    std::string text = FmtFixed(Value, 0, 6);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text == "-0" ? "0" : text;
}

// A variable that is empty or holds a relative path counts as not set.
std::optional<std::string> SiteSettingsPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string base;
    if (xdg && xdg[0] == '/')
        base = xdg;
    else if (home && home[0] == '/')
        base = std::string(home) + "/.config";
    else
        return std::nullopt;
    if (base.back() != '/') base += '/';
    return base + "vantorel/" + SiteFileName;
}

std::optional<double> ParseLatitude(std::string_view Text) {
    const std::optional<double> v = Number(Text);
    if (!v || *v < -90 || *v > 90) return std::nullopt;
    return v;
}

std::optional<double> ParseLength(std::string_view Text) {
    const std::optional<double> v = Number(Text);
    if (!v || !(*v > 0) || *v > 1000) return std::nullopt;
    return v;
}

SiteSettings ReadSiteSettings(const std::string& Path) {
    struct stat st {};
    // Only a missing file gives the defaults. A link to nowhere still exists for lstat, so it goes
    // on to the read, as do other errors.
    if (::lstat(Path.c_str(), &st) != 0 && errno == ENOENT) return {};
    // A settings file is a few lines; anything larger is not one.
    constexpr std::size_t Limit = 64 * 1024;
    const FileHead head = ReadFileHead(Path, Limit);
    if (head.Truncated) throw RangeError(Path + ": larger than a settings file can be");
    SiteSettings site;
    std::string_view rest = head.Text;
    // Blank and comment lines are counted too, so the number in an error message is the one an
    // editor shows. A last line without a newline is still read.
    for (int line = 1; !rest.empty(); ++line) {
        const std::size_t end = rest.find('\n');
        const std::string_view text = Trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // A '#' counts only at the start of a line: "Latitude = 48 # home" is refused, as its
        // value is no number.
        if (text.empty() || text.front() == '#') continue;
        const auto where = [&] { return Path + ", line " + std::to_string(line) + ": "; };
        const std::size_t eq = text.find('=');
        if (eq == std::string_view::npos) throw RangeError(where() + "'" + std::string(text) + "' is no Key = value");
        const std::string_view key = Trim(text.substr(0, eq)), value = Trim(text.substr(eq + 1));
        // When a key stands twice, the later line wins.
        if (key == "Latitude") {
            site.Latitude_deg = ParseLatitude(value);
            if (!site.Latitude_deg) throw RangeError(where() + "'" + std::string(value) + "' is not " + LatitudeRange);
        } else if (key == "Length") {
            site.Length_m = ParseLength(value);
            if (!site.Length_m) throw RangeError(where() + "'" + std::string(value) + "' is not " + LengthRange);
        } else if (key == "Span") {
            const std::optional<LiveSpan> span = ParseLiveSpan(value);
            if (!span) throw RangeError(where() + "'" + std::string(value) + "' is not a span: 1h, 6h, 24h or talk");
            site.Span = *span;
        } else {
            // A misspelt key is said, rather than silently leaving the default in force.
            throw RangeError(where() + "unknown setting '" + std::string(key) + "' (Latitude, Length, Span)");
        }
    }
    return site;
}

// Comment lines the user added to the file are not kept when it is written again.
std::string SiteSettingsText(const SiteSettings& Site) {
    std::string text = "# Vantorel: the pendulum's site and the span of the live precession estimate.\n";
    if (Site.Latitude_deg) text += "Latitude = " + SiteNumberText(*Site.Latitude_deg) + "\n";
    if (Site.Length_m) text += "Length = " + SiteNumberText(*Site.Length_m) + "\n";
    text += std::string("Span = ") + LiveSpanKey(Site.Span) + "\n";
    return text;
}

void WriteSiteSettings(const std::string& Path, const SiteSettings& Site) {
    const std::size_t slash = Path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        // The folders above, as XDG asks: private to the user.
        const std::string folder = Path.substr(0, slash + 1);
        // For "/home/u/.config/vantorel/" this tries "/home", "/home/u" and "/home/u/.config", and
        // leaves the last folder to MakeOwnFolder. A folder that exists already is passed over
        // with its rights unchanged.
        for (std::size_t at = 1; at + 1 < folder.size(); ++at)
            if (folder[at] == '/' && ::mkdir(folder.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST)
                throw InOutError(errno, "cannot make " + folder.substr(0, at));
        MakeOwnFolder(folder, 0700);
    }
    ReplaceFileWhole(Path, SiteSettingsText(Site));
}

}  // namespace vantorel
