/*
 * Turns the panel's state into a snapshot for readers outside the panel and writes it as JSON or
 * as Prometheus metrics. The feed takes a snapshot from the state, adds the recent notices and
 * puts it on the board; a reader fetches the latest one and formats it with its age. A published
 * snapshot is const and only the board's pointer is guarded by a lock, so formatting runs without
 * holding up the panel. Figures not known yet are marked in the snapshot, by a flag, a NaN or an
 * empty optional, and both writers show them as null or leave them out rather than print a
 * misleading zero.
 */
#include "panel/u_status.h"

#include "records/u_version.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

namespace vantorel {

// These words go into the JSON as the link's state, so changing one changes what its readers must
// compare with.
const char* LinkPhaseName(LinkPhase Phase) {
    switch (Phase) {
        case LinkPhase::Off: return "off";
        case LinkPhase::Waiting: return "waiting";
        case LinkPhase::Answering: return "answering";
        case LinkPhase::Silent: return "silent";
    }
    return "off";
}

// None until the live fit has a result, which both writers then show as no estimate.
std::optional<PrecessionEstimate> EstimateOf(const TLivePrecession& Estimate) {
    const std::optional<LiveEstimate>& live = Estimate.Estimate();
    if (!live) return std::nullopt;
    const ReportResult& r = live->Result;
    PrecessionEstimate e;
    e.Rate_DegPerHour = r.Fit.Rate_DegPerHour;
    e.StdError_DegPerHour = r.Fit.StdError_DegPerHour;
    e.Foucault_DegPerHour = r.Foucault_DegPerHour;
    e.Airy_DegPerHour = r.Airy_DegPerHour;
    e.SigmasApart = live->SigmasApart;
    // The swing list still holds the outliers, so they are taken off: 120 swings with 3 outliers
    // give 117. The span below runs from the first swing to the last, outliers included.
    e.SwingsUsed = static_cast<int>(r.Swings.size()) - r.Fit.Outliers;
    e.Span_s = r.Swings.empty() ? 0 : r.Swings.back().Time - r.Swings.front().Time;
    return e;
}

// Estimate may be null, and the snapshot then has no precession figures. UtcUs is given by the
// caller, so a replay can put recorded time on its snapshots.
StatusSnapshot TakeStatus(const PanelState& State, const TLivePrecession* Estimate, bool Replay,
                          std::int64_t UtcUs) {
    StatusSnapshot s;
    if (Estimate) s.Estimate = EstimateOf(*Estimate);
    s.UtcUs = UtcUs;
    // Taken on the steady clock as well, which steps of the wall clock do not move, so an age
    // measured from it stays right.
    s.Taken = std::chrono::steady_clock::now();
    s.Replay = Replay;

    const LinkState& link = State.Link;
    const PanelCounters& n = State.Counters;
    const ControllerStatus& c = State.Controller;
    // Counts since the start, not the present link: it stays true when the controller falls
    // silent, and the last figures are then still given.
    s.Known = n.StatusDatagrams > 0;
    // The order decides: Talk off wins over silence, and silence over the rest. Talking with no
    // status datagram so far, and not yet silent, is Waiting.
    if (!State.Flags.Talk)
        s.Link = LinkPhase::Off;
    else if (link.ControllerSilent)
        s.Link = LinkPhase::Silent;
    else
        s.Link = s.Known ? LinkPhase::Answering : LinkPhase::Waiting;
    s.ControllerAddress = link.ArduinoIP;
    s.InCount = link.InCount;
    s.OutCount = link.OutCount;

    s.Firmware = c.FirmwareVersionNumber;
    s.StatusWord = c.Status;
    s.Amplitude_mm = c.AmplitudeFromRim_mm;
    s.SetPoint_mm = State.Parameters.SetPoint_Amplitude_mm;
    // The controller gives millivolts and milliamperes: 12600 mV becomes 12.6 V.
    s.BatteryVoltage_V = c.BatteryVoltage_mV / 1000.0;
    s.BatteryCurrent_A = c.BatteryCurrent_mA / 1000.0;
    s.Supply_V = c.V24Cal;
    s.TPassCenterDiff = c.TPassCenterDiff;
    // While waiting or silent the lamps would show an old or empty status, so they count as
    // unknown. With Talk off, the last status received still counts.
    s.LampsKnown = s.Known && (s.Link == LinkPhase::Answering || s.Link == LinkPhase::Off);
    // Filled whether or not the lamps are known, so a reader must look at LampsKnown first.
    for (std::size_t i = 0; i < StatusLampCount; ++i) s.Lamps[i] = StatusLamps[i].Set(c);

    // The window shows a dash for the figures of a swing not measured yet.
    const SwingFigures& w = State.Swing;
    // A long axis above 0 is the sign that a swing has been measured. Otherwise all four figures
    // become NaN, which the JSON shows as null and the metrics leave out.
    const bool measured = w.EllipseLongAxis > 0;
    const double nan = std::nan("");
    s.PrecessionAngle_deg = measured ? w.PrecessionAngle_Degrees : nan;
    s.LongAxis = measured ? w.EllipseLongAxis : nan;
    s.ShortAxis_mm = measured ? w.EllipseShortAxis_mm : nan;
    s.EllipseRatio_Percent = measured ? w.EllipseRatio_Percent : nan;

    s.MinDriveWidthInUse = c.UseMinimalDriveWidth;
    s.MaxDriveWidthInUse = c.UseMaximalDriveWidth;
    s.MinDriveWidth = State.Parameters.TMinDriveWidth;
    s.MaxDriveWidth = State.Parameters.TMaxDriveWidth;
    // What the operator has ticked, as against the limits in use above, which the controller
    // reports itself.
    s.DriveEnabled = State.Checked(TCheck::CbxEnableDrive);
    s.ForceMinimum = State.Checked(TCheck::CbxForceMinimumDriveWidth);
    s.ForceMaximum = State.Checked(TCheck::CbxForceMaximumDriveWidth);

    s.StatusDatagrams = n.StatusDatagrams;
    s.OtherDatagrams = n.OtherDatagrams;
    s.ForeignDatagrams = link.ForeignDropped;
    s.Commands = n.Commands;
    s.MissedCenter = n.MissedCenter;
    s.MissedRim_1 = n.MissedRim_1;
    s.MissedRim_2 = n.MissedRim_2;
    s.Swings = n.Swings;
    return s;
}

namespace {

using Json = nlohmann::ordered_json;

// "2026-12-16T13:15:52.123Z".
std::string UtcText(std::int64_t UtcUs) {
    // Rounds down before 1970 too, so the milliseconds never come out negative: -1 us gives second
    // -1 and 999 ms, the end of 1969. Plain division would give second 0.
    const std::int64_t seconds = UtcUs >= 0 ? UtcUs / 1000000 : (UtcUs - 999999) / 1000000;
    const auto ms = static_cast<int>((UtcUs - seconds * 1000000) / 1000);
    const auto t = static_cast<std::time_t>(seconds);
    // gmtime_r fills this local value and not a buffer shared by the process, so several threads
    // can format times at once.
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return text;
}

// A figure that may not be computable: null then.
Json Figure(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

}  // namespace

// The keys come out in the order they are set here, as ordered_json keeps it. The age is passed in
// because it grows after the snapshot is taken. The result is one line ending in a newline.
std::string StatusJson(const StatusSnapshot& s, double Age_s) {
    Json j;
    j["version"] = VersionNumber;
    j["time"] = UtcText(s.UtcUs);
    j["age_s"] = Age_s;
    j["mode"] = s.Replay ? "replay" : "live";
    j["link"] = {{"state", LinkPhaseName(s.Link)},
                 {"stale", s.Link == LinkPhase::Silent},
                 {"talking", s.Link != LinkPhase::Off},
                 {"controller", s.ControllerAddress},
                 {"in_count", s.InCount},
                 {"out_count", s.OutCount}};
    // Null, and not an object of false values, when the lamps are not known, so that nobody takes
    // them for clear.
    Json lamps = nullptr;
    if (s.LampsKnown) {
        lamps = Json::object();
        for (std::size_t i = 0; i < StatusLampCount; ++i) lamps[StatusLamps[i].Name] = s.Lamps[i];
    }
    // Without a status datagram the controller's figures would be mere defaults, so only the set
    // point is given, which is the panel's own. The lamps are null in that case.
    if (s.Known)
        j["controller"] = {{"known", true},
                           {"firmware", s.Firmware},
                           {"status", s.StatusWord},
                           {"amplitude_mm", s.Amplitude_mm},
                           {"set_point_mm", s.SetPoint_mm},
                           {"battery_v", s.BatteryVoltage_V},
                           {"battery_a", s.BatteryCurrent_A},
                           {"supply_v", s.Supply_V},
                           {"center_interval", s.TPassCenterDiff},
                           {"lamps", lamps}};
    else
        j["controller"] = {{"known", false}, {"set_point_mm", s.SetPoint_mm}, {"lamps", lamps}};
    j["swing"] = {{"angle_deg", Figure(s.PrecessionAngle_deg)},
                  {"long_axis", Figure(s.LongAxis)},
                  {"short_axis_mm", Figure(s.ShortAxis_mm)},
                  {"ratio_percent", Figure(s.EllipseRatio_Percent)}};
    // Null until the controller has reported; then "between" means that neither limit is in use.
    // If both bits were set, "min" would win.
    Json inUse = nullptr;
    if (s.Known) inUse = s.MinDriveWidthInUse ? "min" : s.MaxDriveWidthInUse ? "max" : "between";
    // "forced" names the limit the operator has ticked, the minimum first when both are, and is
    // null when neither is.
    j["drive"] = {{"enabled", s.DriveEnabled},
                  {"in_use", inUse},
                  {"min_width", s.MinDriveWidth},
                  {"max_width", s.MaxDriveWidth},
                  {"forced", s.ForceMinimum ? Json("min") : s.ForceMaximum ? Json("max") : Json(nullptr)}};
    j["counters"] = {{"status_datagrams", s.StatusDatagrams}, {"damaged_datagrams", s.OtherDatagrams},
                     {"foreign_datagrams", s.ForeignDatagrams}, {"commands", s.Commands},
                     {"missed_center", s.MissedCenter},         {"missed_rim_1", s.MissedRim_1},
                     {"missed_rim_2", s.MissedRim_2},           {"swings", s.Swings}};
    if (s.Estimate) {
        const PrecessionEstimate& e = *s.Estimate;
        // An expected rate or distance that the estimate does not have is null, and so is a figure
        // that is not finite; the keys themselves stay.
        j["precession"] = {{"rate_deg_h", Figure(e.Rate_DegPerHour)},
                           {"std_error_deg_h", Figure(e.StdError_DegPerHour)},
                           {"foucault_deg_h", e.Foucault_DegPerHour ? Figure(*e.Foucault_DegPerHour) : Json(nullptr)},
                           {"airy_deg_h", e.Airy_DegPerHour ? Figure(*e.Airy_DegPerHour) : Json(nullptr)},
                           {"sigmas_apart", e.SigmasApart ? Figure(*e.SigmasApart) : Json(nullptr)},
                           {"swings_used", e.SwingsUsed},
                           {"span_s", Figure(e.Span_s)}};
    } else {
        j["precession"] = nullptr;
    }
    Json events = Json::array();
    for (const StatusEvent& e : s.Events) events.push_back({{"time", UtcText(e.UtcUs)}, {"notice", e.Notice}});
    j["events"] = std::move(events);
    // Text that is not valid UTF-8 (a notice quoting a file name) is
    // replaced, never refused.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

namespace {

// Writes the Prometheus text format: each family's HELP and TYPE once, then
// its samples; numbers as the shortest text that reads back the same, with
// "." whatever the locale.
class MetricsText {
public:
    // Called once for a name, directly before its samples, as the text format wants a family's
    // lines together. The help text is written as given, so it must hold no newline or backslash.
    void Family(std::string_view name, std::string_view type, std::string_view help) {
        out_ += "# HELP ";
        out_ += name;
        out_ += ' ';
        out_ += help;
        out_ += "\n# TYPE ";
        out_ += name;
        out_ += ' ';
        out_ += type;
        out_ += '\n';
    }
    // The labels come ready made, without the braces; text that may hold a quote, a backslash or a
    // newline must go through LabelValue first.
    void Sample(std::string_view name, double value, std::string_view labels = {}) {
        out_ += name;
        if (!labels.empty()) {
            out_ += '{';
            out_ += labels;
            out_ += '}';
        }
        out_ += ' ';
        Number(value);
        out_ += '\n';
    }
    void Gauge(std::string_view name, std::string_view help, double value) {
        Family(name, "gauge", help);
        Sample(name, value);
    }
    void Counter(std::string_view name, std::string_view help, std::uint64_t value) {
        Family(name, "counter", help);
        // A double holds whole numbers exactly up to 2^53, about 9 * 10^15; only counts beyond
        // that would be rounded.
        Sample(name, static_cast<double>(value));
    }
    // Moves the text out, so it is the last call on this object.
    std::string Take() { return std::move(out_); }

private:
    void Number(double value) {
        // to_chars would write these as "nan" and "inf"; they are given the spelling the text
        // format uses.
        if (std::isnan(value)) {
            out_ += "NaN";
        } else if (std::isinf(value)) {
            out_ += value > 0 ? "+Inf" : "-Inf";
        } else {
            // The longest shortest form of a double, such as -2.2250738585072014e-308, has 24
            // characters, so 32 are enough. to_chars adds no closing zero, which is why the end
            // pointer marks the length.
            char text[32];
            const auto r = std::to_chars(text, text + sizeof text, value);
            out_.append(text, r.ptr);
        }
    }
    std::string out_;
};

// A label value as the text format quotes it.
std::string LabelValue(std::string_view text) {
    std::string out;
    for (char ch : text) {
        // A quote or backslash gets a backslash before it: a"b becomes a\"b. A newline becomes a
        // backslash and the letter n, and the continue keeps the real one from being added, as it
        // would break the line.
        if (ch == '\\' || ch == '"') out += '\\';
        if (ch == '\n') {
            out += "\\n";
            continue;
        }
        out += ch;
    }
    return out;
}

}  // namespace

// Families whose figures are not known are left out altogether, so a gap appears in their series
// and not a false zero. Lengths are turned into metres and the percentage into a ratio, as the
// metric names promise.
std::string StatusMetrics(const StatusSnapshot& s, double Age_s) {
    MetricsText m;
    m.Family("vantorel_build_info", "gauge", "The panel's version, as a label; always 1.");
    m.Sample("vantorel_build_info", 1, "version=\"" + LabelValue(VersionNumber) + "\"");
    m.Gauge("vantorel_snapshot_age_seconds", "Time since the panel last published its figures (after each exchange cycle).",
            Age_s);
    m.Gauge("vantorel_replay", "1 while the panel replays a recording instead of talking.", s.Replay ? 1 : 0);
    m.Gauge("vantorel_talking", "1 while the panel talks to the controller (Talk ticked).",
            s.Link != LinkPhase::Off ? 1 : 0);
    m.Gauge("vantorel_controller_silent",
            "1 while the controller has not answered for a second or more: the figures are stale.",
            s.Link == LinkPhase::Silent ? 1 : 0);
    m.Gauge("vantorel_controller_known", "1 once a status datagram has been decoded since the panel started.",
            s.Known ? 1 : 0);
    // A set point of 1200 mm is written as 1.2. It is the panel's own setting, so it is given even
    // before the controller has answered.
    m.Gauge("vantorel_amplitude_setpoint_meters", "The drive's amplitude set point (SetPoint_Amplitude_mm).",
            s.SetPoint_mm / 1000.0);
    // Two samples share this family and differ in the bound label, so Family and Sample are called
    // directly; Gauge would write a single sample without a label.
    m.Family("vantorel_drive_width_limit", "gauge",
             "The drive pulse width limits of the automatic amplitude control, in the controller's units.");
    m.Sample("vantorel_drive_width_limit", s.MinDriveWidth, "bound=\"min\"");
    m.Sample("vantorel_drive_width_limit", s.MaxDriveWidth, "bound=\"max\"");
    m.Gauge("vantorel_drive_enabled", "1 while Enable Drive is ticked.", s.DriveEnabled ? 1 : 0);
    m.Family("vantorel_drive_width_forced", "gauge", "1 while the operator forces this drive pulse width.");
    m.Sample("vantorel_drive_width_forced", s.ForceMinimum ? 1 : 0, "bound=\"min\"");
    m.Sample("vantorel_drive_width_forced", s.ForceMaximum ? 1 : 0, "bound=\"max\"");

    // The controller's figures, once it has said anything: stale while
    // vantorel_controller_silent is 1.
    if (s.Known) {
        m.Gauge("vantorel_amplitude_meters", "The swing's amplitude measured at the rim coils (AmplitudeFromRim_mm).",
                s.Amplitude_mm / 1000.0);
        m.Gauge("vantorel_battery_volts", "The controller's battery voltage.", s.BatteryVoltage_V);
        m.Gauge("vantorel_battery_current_amperes", "The controller's battery current.", s.BatteryCurrent_A);
        m.Gauge("vantorel_supply_volts", "The controller's 24 V supply, calibrated.", s.Supply_V);
        m.Gauge("vantorel_firmware_version", "The controller's firmware version number.", s.Firmware);
        m.Family("vantorel_drive_width_in_use", "gauge",
                 "1 while the controller drives with this limit of the pulse width (status bits 8 and 9).");
        m.Sample("vantorel_drive_width_in_use", s.MinDriveWidthInUse ? 1 : 0, "bound=\"min\"");
        m.Sample("vantorel_drive_width_in_use", s.MaxDriveWidthInUse ? 1 : 0, "bound=\"max\"");
    }
    // The lamps drop out while the panel waits or the controller is silent, although the other
    // controller figures stay once known.
    if (s.LampsKnown) {
        m.Family("vantorel_lamp", "gauge", "The window's status lamps: 1 red (set), 0 lime (clear).");
        for (std::size_t i = 0; i < StatusLampCount; ++i)
            m.Sample("vantorel_lamp", s.Lamps[i] ? 1 : 0, std::string("lamp=\"") + StatusLamps[i].Name + "\"");
    }
    // The swing, once a long axis has been measured.
    if (std::isfinite(s.PrecessionAngle_deg))
        m.Gauge("vantorel_precession_angle_degrees",
                "The long axis's angle, counterclockwise from east, as the compass shows it.", s.PrecessionAngle_deg);
    if (std::isfinite(s.LongAxis))
        m.Gauge("vantorel_ellipse_long_axis", "The swing's long semi-axis in the Hall sensors' position units.",
                s.LongAxis);
    if (std::isfinite(s.ShortAxis_mm))
        m.Gauge("vantorel_ellipse_short_axis_meters", "The swing's short semi-axis, signed (positive counterclockwise).",
                s.ShortAxis_mm / 1000.0);
    // Percent to ratio: 2.5 becomes 0.025.
    if (std::isfinite(s.EllipseRatio_Percent))
        m.Gauge("vantorel_ellipse_ratio", "The short semi-axis over the long one.", s.EllipseRatio_Percent / 100.0);

    m.Counter("vantorel_status_datagrams_total", "Status datagrams received from the controller and decoded.",
              s.StatusDatagrams);
    m.Counter("vantorel_commands_total", "Command datagrams sent to the controller.", s.Commands);
    m.Counter("vantorel_damaged_datagrams_total",
              "Datagrams from the controller that are not a whole status datagram (31 bytes, the first 30); never "
              "decoded.",
              s.OtherDatagrams);
    m.Counter("vantorel_foreign_datagrams_total", "Datagrams from other senders, dropped.", s.ForeignDatagrams);
    // One family with a sample for each coil, so the three can be added up or told apart by the
    // label.
    m.Family("vantorel_missed_passes_total", "counter", "Passes the controller reported missed, by coil.");
    m.Sample("vantorel_missed_passes_total", static_cast<double>(s.MissedCenter), "pass=\"center\"");
    m.Sample("vantorel_missed_passes_total", static_cast<double>(s.MissedRim_1), "pass=\"rim_1\"");
    m.Sample("vantorel_missed_passes_total", static_cast<double>(s.MissedRim_2), "pass=\"rim_2\"");
    m.Counter("vantorel_swings_total", "Swings completed and written to the data log.", s.Swings);

    if (s.Estimate) {
        const PrecessionEstimate& e = *s.Estimate;
        m.Gauge("vantorel_precession_rate_degrees_per_hour",
                "The measured precession rate, positive counterclockwise seen from above.", e.Rate_DegPerHour);
        // The rate above is written as it stands, while an error that is not finite is left out.
        // The expected rates below appear only when the estimate has them.
        if (std::isfinite(e.StdError_DegPerHour))
            m.Gauge("vantorel_precession_rate_stderr_degrees_per_hour", "The measured rate's standard error.",
                    e.StdError_DegPerHour);
        if (e.Foucault_DegPerHour)
            m.Gauge("vantorel_foucault_rate_degrees_per_hour", "Foucault's rate at the pendulum's latitude.",
                    *e.Foucault_DegPerHour);
        if (e.Airy_DegPerHour)
            m.Gauge("vantorel_airy_rate_degrees_per_hour", "Airy's rate of the swing's ellipse.", *e.Airy_DegPerHour);
        if (e.SigmasApart)
            m.Gauge("vantorel_precession_sigmas_apart",
                    "Standard errors between the measured rate and the expected one (Foucault's, plus Airy's when "
                    "known).",
                    *e.SigmasApart);
        m.Gauge("vantorel_precession_swings_used", "Swings the estimate is fitted to.", e.SwingsUsed);
        m.Gauge("vantorel_precession_span_seconds", "The time the fitted swings cover.", e.Span_s);
    }
    return m.Take();
}

// Only the exchange of the pointer is under the lock. Readers who still hold the old snapshot keep
// it alive and unchanged.
void TStatusBoard::Publish(std::shared_ptr<const StatusSnapshot> Snapshot) {
    // The old snapshot, when this was its last owner, is freed after the
    // lock is let go.
    std::lock_guard lock(mutex_);
    latest_.swap(Snapshot);
}

// Returns a shared pointer of its own, so the snapshot stays valid for the caller even when a new
// one is published meanwhile.
std::shared_ptr<const StatusSnapshot> TStatusBoard::Latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

TStatusFeed::TStatusFeed(TStatusBoard& Board, std::function<std::int64_t()> UtcClock)
    : board_(Board), utcClock_(std::move(UtcClock)) {
    // Without a clock from the caller the system's is used, in microseconds since 1970. An empty
    // function must not remain here, as calling it in Publish would throw.
    if (!utcClock_)
        utcClock_ = [] {
            return std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
}

void TStatusFeed::NoteEvent(std::int64_t UtcUs, std::string_view Notice) {
    // Keeps the newest KeptEvents notices, dropping the oldest first. A notice reaches readers
    // with the next Publish, not at once.
    events_.push_back(StatusEvent{UtcUs, std::string(Notice)});
    while (events_.size() > KeptEvents) events_.pop_front();
}

void TStatusFeed::Follow(const TLivePrecession& Estimate, bool Replay) {
    // Only the address is kept, so the estimate must outlive this feed or be replaced by another
    // call before the next Publish.
    estimate_ = &Estimate;
    replay_ = Replay;
}

// The snapshot is completed, notices included, before it goes to the board, because readers may
// use it from that moment on. Nothing here locks the notices or the estimate, so calls to this
// feed must not overlap.
void TStatusFeed::Publish(const PanelState& State) {
    auto s = std::make_shared<StatusSnapshot>(TakeStatus(State, estimate_, replay_, utcClock_()));
    s->Events.assign(events_.begin(), events_.end());
    board_.Publish(std::move(s));
}

}  // namespace vantorel
