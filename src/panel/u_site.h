// The pendulum's site: its latitude and length, and the span the live
// precession estimate is fitted over. Kept in a small settings file of the
// user's (site.conf in the user's configuration folder), apart from
// Parameters.txt, which holds the controller's parameters. No Qt.
//
// The file holds one "Key = value" a line; '#' starts a comment line:
//   Latitude = 48.15     degrees, north positive, -90..90
//   Length = 12.5        metres, above 0 and up to 1000
//   Span = 1h            1h, 6h, 24h or talk (since Talk On)
// A key that is missing keeps its default (no latitude, no length, 1h).
#pragma once

#include "report/u_live_precession.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

inline constexpr const char* SiteFileName = "site.conf";

// $XDG_CONFIG_HOME/vantorel/site.conf, or ~/.config/vantorel/site.conf;
// none when neither variable names a folder (a service started without a
// home): then there are no site settings but the command line's.
std::optional<std::string> SiteSettingsPath();

// A latitude or a length as typed ("." as decimal separator, blanks around
// allowed); none when it is no number in range.
std::optional<double> ParseLatitude(std::string_view Text);
std::optional<double> ParseLength(std::string_view Text);
// A latitude or a length as the file writes it and a box shows it: plain
// decimals without trailing zeros ("48.15", "-33.9", "12").
std::string SiteNumberText(double Value);
// What a latitude and a length must be, for error messages.
inline constexpr const char* LatitudeRange = "a latitude in -90..90 degrees, north positive";
inline constexpr const char* LengthRange = "a length above 0 and up to 1000 m";

// Reads the settings; a missing file gives the defaults. Raises RangeError
// naming the file and the line of a line it cannot take (nothing of the
// file is used then), InOutError when it cannot be read.
SiteSettings ReadSiteSettings(const std::string& Path);
// The settings as the file keeps them.
std::string SiteSettingsText(const SiteSettings& Site);
// Writes the settings whole (the folder made when missing, private to the
// user), or raises InOutError and leaves the old file as it was.
void WriteSiteSettings(const std::string& Path, const SiteSettings& Site);

}  // namespace vantorel
