// The simulator's command path on any datagram: a 31-byte status for a
// 30-byte command of any content, nothing for any other length.
#include "bobsim/protocol.h"
#include "bobsim/simulator.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::unique_ptr<bobsim::Simulator> sim = [] {
        bobsim::SimConfig config;  // no parameter file: stores go nowhere
        return std::make_unique<bobsim::Simulator>(config);
    }();
    static double t = 0;
    t += 0.1;
    if (t > 600) {  // keep the pendulum young so each run stays fast
        sim = std::make_unique<bobsim::Simulator>(bobsim::SimConfig{});
        t = 0.1;
    }
    sim->AdvanceTo(t);
    const auto reply = sim->HandleDatagram(std::span<const std::uint8_t>(data, size));
    if (reply.has_value() != (size == bobsim::kCommandSize)) __builtin_trap();
    if (reply && (*reply)[0] != bobsim::kStatusLengthByte) __builtin_trap();
    return 0;
}
