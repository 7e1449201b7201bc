#include "link/u_memory_port.h"

#include <algorithm>

namespace vantorel {

void TMemoryPort::Deliver(Datagram Bytes, int AfterCycles) {
    const std::int64_t due = cycle_ + std::max(0, AfterCycles);
    // Keeps the queue ordered by due cycle, queueing order within one.
    const auto at = std::upper_bound(queue_.begin(), queue_.end(), due,
                                     [](std::int64_t d, const Pending& p) { return d < p.Due; });
    queue_.insert(at, Pending{due, std::move(Bytes)});
}

void TMemoryPort::Open(LinkState&) {
    queue_.clear();
    open_ = true;
    ++opens_;
}

void TMemoryPort::Close(LinkState&) { open_ = false; }

int TMemoryPort::Receive(LinkState& Link, int WaitMs) {
    if (open_ && foreign_ > 0) {
        Link.ForeignDropped += static_cast<std::uint64_t>(foreign_);
        foreign_ = 0;
    }
    if (!open_ || queue_.empty() || queue_.front().Due > cycle_) {
        waitedMs_ += WaitMs;
        return -1;
    }
    const Datagram bytes = std::move(queue_.front().Bytes);
    queue_.pop_front();
    // As the UDP link does: a datagram longer than a status datagram gives
    // its first ReceiveLimit bytes.
    const std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(ReceiveLimit));
    std::copy_n(bytes.begin(), n, Link.InMessage.begin());
    return static_cast<int>(n);
}

void TMemoryPort::Send(LinkState& Link) {
    if (!open_) return;
    sent_.push_back(Link.OutMessage);
    ++cycle_;
    if (Controller) Controller(sent_.back(), *this);
}

}  // namespace vantorel
