// An in-process link for tests and benchmarks: the controller is a script,
// no socket is opened. Datagrams waiting for the panel are queued with the
// cycle they are due in; every command the panel sends is kept and handed
// to the script, which answers by queueing datagrams. Loss (nothing
// queued), duplication (the same datagram twice), delay (due cycles later)
// and bursts (many at once) are all scripted this way.
#pragma once

#include "link/u_link_port.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

namespace vantorel {

class TMemoryPort : public TLinkPort {
public:
    using Datagram = std::vector<std::uint8_t>;
    using Command = std::array<std::uint8_t, OutMessageSize>;

    // Queues a datagram for the panel: it can be received in the cycle
    // AfterCycles sends from now (0: the coming cycle). Datagrams come out
    // in the order they are due, and in queueing order within a cycle.
    void Deliver(Datagram Bytes, int AfterCycles = 0);
    // Datagrams from other senders that arrive before the next receive: it
    // drops and counts them (Link.ForeignDropped), as the UDP link does.
    void DeliverForeign(int Count) { foreign_ += Count; }
    // The script of the controller: called with every command sent, after
    // the cycle count went up, so what it delivers with AfterCycles 0 is
    // there for the next cycle.
    std::function<void(const Command& Sent, TMemoryPort& Port)> Controller;

    // Every command sent, oldest first.
    const std::vector<Command>& Sent() const { return sent_; }
    // Commands sent so far: the cycles the panel ran while talking.
    std::int64_t Cycles() const { return cycle_; }
    bool IsOpen() const { return open_; }
    int Opens() const { return opens_; }
    // Datagrams still waiting (due or not).
    std::size_t Waiting() const { return queue_.size(); }
    // Waits the panel asked for, in ms, summed (a receive that found a
    // datagram waits nothing).
    std::int64_t WaitedMs() const { return waitedMs_; }

    // A new link drops whatever waited for the old one, as a new socket does.
    void Open(LinkState& Link) override;
    void Close(LinkState& Link) override;
    int Receive(LinkState& Link, int WaitMs) override;
    void Send(LinkState& Link) override;

private:
    struct Pending {
        std::int64_t Due;
        Datagram Bytes;
    };
    std::deque<Pending> queue_;
    std::vector<Command> sent_;
    std::int64_t cycle_ = 0;
    std::int64_t waitedMs_ = 0;
    std::int64_t foreign_ = 0;
    bool open_ = false;
    int opens_ = 0;
};

}  // namespace vantorel
