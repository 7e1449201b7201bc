// bobsim's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bobsim/options.h"

using namespace bobsim;

namespace {

// Checks how command-line arguments become either a set of options or an error that names the
// offending option. Parse passes a braced list or a vector of string views to ParseOptions as a
// span; the views do not own their text, so the caller's strings must outlive the call. The tests
// go from the defaults through both spellings and the rejected inputs to the usage text, which is
// held against the parser. Loopback addresses are also tried directly, without the option parser
// around them.
ParseOutcome Parse(std::vector<std::string_view> args) { return ParseOptions(std::span<const std::string_view>(args)); }

}  // namespace

TEST(Options, DefaultsWithoutArguments) {
    const ParseOutcome r = Parse({});
    ASSERT_TRUE(r.ok()) << r.error;
    const Options& o = r.options;
    EXPECT_EQ(o.bind, "127.0.0.1");
    EXPECT_EQ(o.port, 8888);
    EXPECT_DOUBLE_EQ(o.length_m, 4.0);
    EXPECT_DOUBLE_EQ(o.earthRateScale, 1.0);
    EXPECT_DOUBLE_EQ(o.noiseCounts, 0.0);
    EXPECT_EQ(o.paramsFile, "bobsim-eeprom.txt");
    EXPECT_TRUE(o.truthFile.empty());
    // Amplitude and duration stay empty when not given, so that case can be told apart from every
    // number a user might type.
    EXPECT_FALSE(o.amplitude_mm.has_value());
    EXPECT_FALSE(o.duration_s.has_value());
    EXPECT_FALSE(o.stats);
    EXPECT_FALSE(o.help);
}

TEST(Options, EveryOptionInBothSpellings) {
    for (bool withEquals : {false, true}) {
        SCOPED_TRACE(withEquals ? "--name=value" : "--name value");
        // The values differ from the defaults checked above, such as port 0 against 8888, so an
        // option that is accepted but ignored shows up. "-33.5" and "-3" start with a dash and
        // must still be taken as values.
        const std::vector<std::pair<std::string, std::string>> given = {
            {"--bind", "127.0.0.2"},      {"--port", "0"},           {"--length", "2.5"},
            {"--latitude", "-33.5"},      {"--earth-rate-scale", "500"}, {"--noise", "1.5"},
            {"--seed", "42"},             {"--truth", "t.txt"},      {"--params", "e.txt"},
            {"--amplitude", "200"},       {"--ellipse", "-3"},       {"--initial-angle", "45"},
            {"--quality", "1500"},        {"--speed", "4"},          {"--duration", "0.5"},
        };
        std::vector<std::string> storage;
        for (const auto& [name, value] : given) {
            if (withEquals) {
                storage.push_back(name + "=" + value);
            } else {
                storage.push_back(name);
                storage.push_back(value);
            }
        }
        storage.push_back("--stats");
        // The views are taken only after the last push_back. Growing the vector earlier could move
        // the strings and leave views pointing at freed or moved text.
        std::vector<std::string_view> args(storage.begin(), storage.end());
        const ParseOutcome r = Parse(args);
        ASSERT_TRUE(r.ok()) << r.error;
        const Options& o = r.options;
        EXPECT_EQ(o.bind, "127.0.0.2");
        EXPECT_EQ(o.port, 0);
        EXPECT_DOUBLE_EQ(o.length_m, 2.5);
        EXPECT_DOUBLE_EQ(o.latitude_deg, -33.5);
        EXPECT_DOUBLE_EQ(o.earthRateScale, 500);
        EXPECT_DOUBLE_EQ(o.noiseCounts, 1.5);
        EXPECT_EQ(o.seed, 42u);
        EXPECT_EQ(o.truthFile, "t.txt");
        EXPECT_EQ(o.paramsFile, "e.txt");
        // Stops the test before the next line dereferences an empty optional.
        ASSERT_TRUE(o.amplitude_mm.has_value());
        EXPECT_DOUBLE_EQ(*o.amplitude_mm, 200);
        EXPECT_DOUBLE_EQ(o.ellipse_mm, -3);
        EXPECT_DOUBLE_EQ(o.initialAngle_deg, 45);
        EXPECT_DOUBLE_EQ(o.quality, 1500);
        EXPECT_DOUBLE_EQ(o.speed, 4);
        ASSERT_TRUE(o.duration_s.has_value());
        EXPECT_DOUBLE_EQ(*o.duration_s, 0.5);
        EXPECT_TRUE(o.stats);
    }
    EXPECT_TRUE(Parse({"--help"}).options.help);
    EXPECT_TRUE(Parse({"-h"}).options.help);
}

TEST(Options, BadOptionsAreNamedInTheError) {
    struct Case {
        std::vector<std::string_view> args;
        std::string option;  // the error must name it...
        std::string detail;  // ...and say this
    };
    // A well-formed address outside 127.x.x.x and a malformed one get different messages, and
    // "nan" and "inf" count as no number at all, not as out of range. Some cases hang on more than
    // one option: 2500 mm is too large only against the default length of 4 m, where half is 2000
    // mm, and an ellipse of 150 only against an amplitude of 100. In "--port 1 --seed" the error
    // has to name --seed, the one left without a value.
    const std::vector<Case> cases = {
        {{"--bind", "10.0.0.1"}, "--bind", "not a loopback address"},
        {{"--bind", "192.168.1.20"}, "--bind", "not a loopback address"},
        {{"--bind", "172.16.0.1"}, "--bind", "not a loopback address"},
        {{"--bind", "8.8.8.8"}, "--bind", "not a loopback address"},
        {{"--bind=0.0.0.0"}, "--bind", "not a loopback address"},
        {{"--bind", "::1"}, "--bind", "not an IPv4"},
        {{"--bind", "127.0.0"}, "--bind", "not an IPv4"},
        {{"--bind", "127.0.0.1.5"}, "--bind", "not an IPv4"},
        {{"--bind", "127.0.0.256"}, "--bind", "not an IPv4"},
        {{"--bind", "pendulum.local"}, "--bind", "not an IPv4"},
        {{"--port", "65536"}, "--port", "not a port number"},
        {{"--port", "-1"}, "--port", "not a port number"},
        {{"--port", "88x"}, "--port", "not a port number"},
        {{"--length", "0"}, "--length", "out of range"},
        {{"--length", "four"}, "--length", "not a number"},
        {{"--latitude", "91"}, "--latitude", "out of range"},
        {{"--earth-rate-scale", "-1"}, "--earth-rate-scale", "out of range"},
        {{"--noise", "-0.5"}, "--noise", "out of range"},
        {{"--seed", "-3"}, "--seed", "not a whole number"},
        {{"--speed", "0"}, "--speed", "out of range"},
        {{"--duration", "0"}, "--duration", "out of range"},
        {{"--duration", "nan"}, "--duration", "not a number"},
        {{"--quality", "inf"}, "--quality", "not a number"},
        {{"--amplitude", "2500"}, "--amplitude", "too large"},  // over half of 4 m
        {{"--amplitude", "100", "--ellipse", "150"}, "--ellipse", "must not exceed"},
        {{"--truth", ""}, "--truth", "needs a file name"},
        {{"--length"}, "--length", "needs a value"},
        {{"--port", "1", "--seed"}, "--seed", "needs a value"},
        {{"--stats=yes"}, "--stats", "takes no value"},
        {{"--frobnicate"}, "'--frobnicate'", "unknown option"},
        {{"4.0"}, "'4.0'", "unknown option"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (auto a : c.args) joined += std::string(a) + " ";
        SCOPED_TRACE(joined);
        const ParseOutcome r = Parse(c.args);
        ASSERT_FALSE(r.ok());
        // Only fragments are matched, so the wording around them may change freely.
        EXPECT_NE(r.error.find(c.option), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(c.detail), std::string::npos) << r.error;
    }
}

TEST(Options, LoopbackAddressesOnly) {
    struct Case {
        std::string_view text;
        bool ok;
        std::uint32_t addr;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", true, 0x7F000001}, {"127.1.2.3", true, 0x7F010203}, {"127.255.255.254", true, 0x7FFFFFFE},
        {"localhost", true, 0x7F000001}, {"128.0.0.1", false, 0},         {"126.255.255.255", false, 0},
        {"10.127.0.1", false, 0},        {"", false, 0},                   {"127..0.1", false, 0},
        {" 127.0.0.1", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        std::uint32_t addr = 0;
        std::string error;
        EXPECT_EQ(ParseLoopbackAddress(c.text, addr, error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(addr, c.addr);
        } else {
            // A refusal must come with a reason; the address is not checked then.
            EXPECT_FALSE(error.empty());
        }
    }
}

// Ties the help text to the parser. The list of names is kept by hand, so a new option has to be
// added here to be covered.
TEST(Options, UsageNamesEveryOption) {
    const std::string usage = UsageText();
    for (const char* name : {"--bind", "--port", "--length", "--latitude", "--earth-rate-scale", "--noise", "--seed",
                             "--truth", "--params", "--amplitude", "--ellipse", "--initial-angle", "--stats",
                             "--duration", "--speed", "--quality", "--help"}) {
        EXPECT_NE(usage.find(name), std::string::npos) << name;
        // And the parser knows it: not "unknown option".
        const ParseOutcome r = Parse({name});
        // Each name is given alone, so an option that wants a value still fails here, but with
        // "needs a value". Only an error containing "unknown" counts against it.
        EXPECT_EQ(r.error.find("unknown"), std::string::npos) << name;
    }
}
