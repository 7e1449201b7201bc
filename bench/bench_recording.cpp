// A day of recording read back: the floor that a replay is measured against
// (the file read and every record's CRC checked, nothing else), the
// recording reader alone (TRecordingReader::Next over every record) and, with
// --replay, the window-less replay (as `vantorel --headless --replay FILE
// --speed 0` runs it) through the panel's core into a folder of its own,
// once with the live precession estimate's span of an hour and once with
// the span of a day, the site's latitude and length set. Each is run N
// times, taking turns, and given as min/median/max, each also as a ratio to
// the floor's median.
//
//   bench_recording [--runs N] [--replay] [--keep] [--cycles N]
//                   [--sample FILE] [--latitude DEG] [--length M] [FILE]
//
// Without FILE, a day is made first (not timed): 864,000 exchange cycles,
// about 21 MB, written with TRecordingWriter from the middle of a sample
// recording (its first and last fifth left out), over and over, at the
// recorded pace, the key records where the writer puts them. The sample is a
// day's kind of recording: 300 s of the panel's core (window-less, Talk On,
// recording) against bobsim's simulator in this process, in simulated time,
// the pendulum swinging with Earth's rate 60 times over at 48 degrees north;
// --sample FILE takes another (scripts/measure --replay gives it a real
// 300 s window-less run against bobsim). The replay's site is latitude 48
// and length 4 m (bobsim's pendulum) unless given. --cycles N makes a
// shorter file (to profile on). --keep leaves the files and says where.
// The file is read from the page cache: the figures are the work of
// reading, not of the disk. The floor's first run also pays for the pages of
// its 21 MB buffer (some 0.1 s here); its median does not.
#include "bobsim/simulator.h"
#include "link/u_memory_port.h"
#include "panel/u_headless.h"
#include "panel/u_panel.h"
#include "panel/u_replay.h"
#include "panel/u_site.h"
#include "records/u_errors.h"
#include "records/u_files.h"
#include "records/u_recording.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vantorel;

namespace {

std::int64_t DayCycles = 864'000;  // --cycles N for a shorter file (to profile)
constexpr std::int64_t CycleUs = 100'000;

// One exchange cycle of the sample: what came before its command, and the
// command, each with its time relative to the command.
struct Cycle {
    std::vector<RecordedItem> Items;
};

// Writes a day of cycles taken in turn from the middle of the sample
// recording (its first and last fifth left out: the start settles). The
// head (analysis state, settings, "** Talk On") comes first, the sample's
// lines after its last command last.
void MakeDay(const std::string& Sample, const std::string& Path, std::int64_t StartUs) {
    TRecordingReader reader(Sample);
    std::vector<RecordedItem> head, tail;
    std::vector<Cycle> cycles;
    Cycle open;
    for (RecordedItem item; reader.Next(item);) {
        if (cycles.empty() && open.Items.empty() && item.Kind != RecordKind::Status && item.Kind != RecordKind::Command) {
            head.push_back(item);
            continue;
        }
        open.Items.push_back(item);
        if (item.Kind == RecordKind::Command) {
            const std::int64_t commandUs = item.TimeUs;
            for (RecordedItem& i : open.Items) i.TimeUs = std::max<std::int64_t>(i.TimeUs - commandUs, -(CycleUs - 1'000));
            cycles.push_back(std::move(open));
            open = {};
        }
    }
    tail = open.Items;
    if (cycles.size() < 10 || reader.Skipped() != 0)
        throw InOutError(EINVAL, Sample + " is no whole recording of ten cycles or more");
    cycles = std::vector<Cycle>(cycles.begin() + static_cast<std::ptrdiff_t>(cycles.size() / 5),
                                cycles.end() - static_cast<std::ptrdiff_t>(cycles.size() / 5));
    TRecordingWriter w;
    w.Start(Path);
    for (const RecordedItem& i : head) w.Write(i.Kind, StartUs, i.Bytes);
    std::int64_t lastUs = StartUs;
    for (std::int64_t c = 0; c < DayCycles; ++c) {
        const std::int64_t commandUs = StartUs + (c + 1) * CycleUs;
        for (const RecordedItem& i : cycles[static_cast<std::size_t>(c) % cycles.size()].Items) {
            lastUs = commandUs + i.TimeUs;
            w.Write(i.Kind, lastUs, i.Bytes);
        }
    }
    for (const RecordedItem& i : tail) w.Write(i.Kind, lastUs + 1'000, i.Bytes);
}

// The sample: SampleSeconds of the panel's core window-less (recording on,
// Talk On) against bobsim's simulator in this process, in simulated time:
// every command moves the simulation on by a cycle, and its reply is there
// for the next cycle, as over the network. Returns the recording it wrote.
constexpr int SampleSeconds = 300;

std::string MakeSample(const std::string& Folder, std::int64_t StartUs, double Latitude, double Length) {
    bobsim::SimConfig config;
    config.physics.earthRateScale = 60;
    config.physics.latitude_deg = Latitude;
    config.physics.length_m = Length;
    config.initial.amplitude_m = config.stored.SetPoint_Amplitude_mm * 1e-3;
    config.initial.ellipse_m = 2e-3;
    bobsim::Simulator sim(config);
    std::int64_t commands = 0, utc = StartUs, mono = 0;

    auto port = std::make_unique<TMemoryPort>();
    TMemoryPort& link = *port;
    link.Controller = [&](const TMemoryPort::Command& Sent, TMemoryPort& P) {
        ++commands;
        sim.AdvanceTo(static_cast<double>(commands) * CycleUs / 1e6);
        if (const auto reply = sim.HandleDatagram(Sent)) P.Deliver(TMemoryPort::Datagram(reply->begin(), reply->end()));
    };
    std::filesystem::create_directories(Folder);
    TPanelOptions o;
    o.Folders.ExeDir = Folder + "/";
    o.Folders.DataDir = Folder + "/";
    o.ControllerAddress = "127.0.0.1";
    o.Port = std::move(port);
    o.LocalClock = [&] { return LocalReading(utc); };
    o.UtcClock = [&] { return utc; };
    o.MonotonicClock = [&] { return mono; };
    o.Site.Latitude_deg = Latitude;
    o.Site.Length_m = Length;
    o = HeadlessPanelOptions(std::move(o));
    o.OnError = [](const std::string& e) { std::fprintf(stderr, "sample: %s\n", e.c_str()); };
    {
        TPanel panel(std::move(o));
        panel.FormCreate();
        panel.SetCheck(TCheck::CbxTalk, true);
        for (int c = 0; c < SampleSeconds * 10; ++c) {
            utc += CycleUs;
            mono += CycleUs;
            panel.TimerSendTimer();
        }
        panel.SetCheck(TCheck::CbxTalk, false);
    }
    std::string found;
    for (const auto& e : std::filesystem::directory_iterator(Folder))
        if (e.path().extension() == ".rec") {
            if (!found.empty()) throw InOutError(EINVAL, "the sample run wrote more than one recording in " + Folder);
            found = e.path().string();
        }
    if (found.empty()) throw InOutError(ENOENT, "the sample run wrote no recording in " + Folder);
    return found;
}

struct Count {
    std::uint64_t Records = 0;  // keys among them
    std::uint64_t Keys = 0;
    std::uint64_t Bad = 0;      // bytes or records that failed
};

// The floor: the whole file read, each record framed and its CRC checked.
Count Floor(const std::string& Path) {
    const FileDescriptor fd(OpenRegularFile(Path, O_RDONLY));
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) throw InOutError(errno, "cannot read " + Path);
    const auto size = static_cast<std::size_t>(st.st_size);
    const std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size]);
    for (std::size_t got = 0; got < size;) {
        const ssize_t n = ::read(fd.Get(), bytes.get() + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw InOutError(n < 0 ? errno : EIO, "cannot read " + Path);
        got += static_cast<std::size_t>(n);
    }
    Count count;
    std::size_t pos = sizeof RecordingMagic - 1;
    const std::uint8_t* b = bytes.get();
    while (pos < size) {
        if (b[pos] != 0xA5 || pos + 2 >= size) {
            ++count.Bad;
            ++pos;
            continue;
        }
        std::size_t p = pos + 2;
        std::uint64_t length = 0;
        for (int shift = 0; p < size && shift < 64; shift += 7) {
            const std::uint8_t c = b[p++];
            length |= static_cast<std::uint64_t>(c & 0x7F) << shift;
            if (!(c & 0x80)) break;
        }
        const std::size_t total = (p - pos) + static_cast<std::size_t>(length) + 2;
        if (length > size || pos + total > size) {
            ++count.Bad;
            break;
        }
        const std::size_t body = total - 3;
        const auto crc = static_cast<std::uint16_t>(b[pos + 1 + body] | (b[pos + 2 + body] << 8));
        if (RecordCrc16(b + pos + 1, body) != crc) {
            ++count.Bad;
            ++pos;
            continue;
        }
        ++count.Records;
        count.Keys += b[pos + 1] == 'K';
        pos += total;
    }
    return count;
}

// The reader alone: every record taken.
Count ReadAll(const std::string& Path) {
    TRecordingReader reader(Path);
    Count count;
    for (RecordedItem item; reader.Next(item);) ++count.Records;
    count.Bad = static_cast<std::uint64_t>(reader.Skipped());
    return count;
}

struct Figures {
    const char* name;
    std::vector<double> seconds;
    double Median() const {
        std::vector<double> s = seconds;
        std::sort(s.begin(), s.end());
        return s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
    }
};

double Time(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Usage() {
    std::fprintf(stderr,
                 "usage: bench_recording [--runs N] [--replay] [--keep] [--cycles N] [--sample FILE] [--latitude DEG] "
                 "[--length M] [FILE]\n");
    return 2;
}

// The window-less replay as `vantorel --headless --replay Path --speed 0`
// runs it, with this site; its exit status.
int Replay(const std::string& Path, const std::string& Into, const SiteSettings& Site) {
    TPanelOptions o;
    o.ReplayPath = Path;
    o.ReplayOutput = Into;
    o.Speed = 0;
    o.Site = Site;
    return RunHeadless(std::move(o));
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool replay = false, keep = false;
    std::string path, sample;
    double latitude = 48, length = 4;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
            if (runs < 1) return Usage();
        } else if (a == "--cycles" && i + 1 < argc) {
            DayCycles = std::atoll(argv[++i]);
            if (DayCycles < 1) return Usage();
        } else if (a == "--replay") {
            replay = true;
        } else if (a == "--keep") {
            keep = true;
        } else if (a == "--sample" && i + 1 < argc) {
            sample = argv[++i];
        } else if (a == "--latitude" && i + 1 < argc) {
            const std::optional<double> v = ParseLatitude(argv[++i]);
            if (!v) return Usage();
            latitude = *v;
        } else if (a == "--length" && i + 1 < argc) {
            const std::optional<double> v = ParseLength(argv[++i]);
            if (!v) return Usage();
            length = *v;
        } else if (!a.empty() && a[0] != '-' && path.empty()) {
            path = a;
        } else {
            return Usage();
        }
    }
    try {
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/vantorel-bench-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr) throw InOutError(errno, "cannot make a folder for the benchmark");
        struct Remove {
            std::string folder;
            bool keep;
            ~Remove() {
                std::error_code ec;
                if (keep) return;
                std::filesystem::remove_all(folder, ec);
            }
        } remove{folder, keep};
        if (path.empty()) {
            path = folder + "/day.rec";
            // Yesterday from midnight UTC: inside the times a reader takes.
            const std::int64_t now = UtcMicroseconds();
            const std::int64_t day = 86'400'000'000;
            const std::int64_t start = (now / day - 1) * day;
            if (sample.empty()) {
                const double made = Time([&] {
                    sample = MakeSample(folder + "/sample", start - SampleSeconds * 1'000'000LL - 60'000'000,
                                        latitude, length);
                });
                std::printf("made a sample of %d s against the simulator in %.1f s%s\n", SampleSeconds, made,
                            keep ? (": " + sample).c_str() : "");
            }
            const double made = Time([&] { MakeDay(sample, path, start); });
            std::printf("made a day of %lld cycles in %.1f s%s\n", static_cast<long long>(DayCycles), made,
                        keep ? (": " + path).c_str() : "");
        }
        const auto bytes = std::filesystem::file_size(path);
        const Count floor = Floor(path);  // also warms the page cache
        const Count read = ReadAll(path);
        std::printf("%s: %.1f MB, %llu records (%llu keys)\n", path.c_str(), static_cast<double>(bytes) / 1e6,
                    static_cast<unsigned long long>(floor.Records), static_cast<unsigned long long>(floor.Keys));
        if (floor.Bad != 0 || read.Bad != 0 || read.Records != floor.Records - floor.Keys) {
            std::fprintf(stderr, "bench_recording: the file is damaged (%llu bad by the floor, %llu stretches by the reader)\n",
                         static_cast<unsigned long long>(floor.Bad), static_cast<unsigned long long>(read.Bad));
            return 1;
        }

        struct Span {
            LiveSpan span;
            const char* name;
        };
        const Span spans[] = {{LiveSpan::Hour, "replay: span of an hour"}, {LiveSpan::Day, "replay: span of a day"}};
        std::vector<Figures> figures{{"floor: read + CRC", {}}, {"reader: TRecordingReader::Next", {}}};
        if (replay)
            for (const Span& s : spans) figures.push_back({s.name, {}});
        if (replay)
            std::printf("replays: --headless --speed 0, latitude %s, length %s m\n", SiteNumberText(latitude).c_str(),
                        SiteNumberText(length).c_str());
        std::fflush(stdout);
        for (int run = 0; run < runs; ++run) {
            figures[0].seconds.push_back(Time([&] {
                if (Floor(path).Records != floor.Records) throw InOutError(EIO, "the floor read differently");
            }));
            figures[1].seconds.push_back(Time([&] {
                if (ReadAll(path).Records != read.Records) throw InOutError(EIO, "the reader read differently");
            }));
            if (!replay) continue;
            for (std::size_t k = 0; k < std::size(spans); ++k) {
                const std::string into = folder + "/replay-" + std::to_string(run) + "-" + LiveSpanKey(spans[k].span);
                SiteSettings site;
                site.Latitude_deg = latitude;
                site.Length_m = length;
                site.Span = spans[k].span;
                int status = 0;
                figures[2 + k].seconds.push_back(Time([&] { status = Replay(path, into, site); }));
                if (status != 0) throw InOutError(EIO, "the replay into " + into + " ended with " + std::to_string(status));
                if (!keep || run + 1 < runs) {
                    std::error_code ec;
                    std::filesystem::remove_all(into, ec);
                }
            }
        }
        std::printf("%d runs each, in turn; seconds:\n", runs);
        const double floorMedian = figures[0].Median();
        for (const Figures& f : figures) {
            const auto [lo, hi] = std::minmax_element(f.seconds.begin(), f.seconds.end());
            std::printf("  %-32s min %7.3f  median %7.3f  max %7.3f  (%6.0f MB/s; x the floor: min %5.1f median %5.1f "
                        "max %5.1f)\n",
                        f.name, *lo, f.Median(), *hi, static_cast<double>(bytes) / 1e6 / f.Median(), *lo / floorMedian,
                        f.Median() / floorMedian, *hi / floorMedian);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_recording: %s\n", e.what());
        return 1;
    }
    return 0;
}
