// Where the exchange takes its status datagrams from and sends its commands
// to: the UDP link to the controller, or a recording being replayed.
#pragma once

#include "link/u_messages.h"

namespace vantorel {

class TLinkPort {
public:
    virtual ~TLinkPort() = default;
    // Opens the link at the start of talking (a new socket for UDP).
    virtual void Open(LinkState& Link) = 0;
    virtual void Close(LinkState& Link) = 0;
    // The next status datagram into Link.InMessage, as ReceiveFromController:
    // its length, or -1 when none came within WaitMs.
    virtual int Receive(LinkState& Link, int WaitMs) = 0;
    // Sends Link.OutMessage.
    virtual void Send(LinkState& Link) = 0;
};

// The controller over UDP.
class TUdpPort : public TLinkPort {
public:
    void Open(LinkState& Link) override { OpenLink(Link); }
    void Close(LinkState& Link) override { CloseLink(Link); }
    int Receive(LinkState& Link, int WaitMs) override { return ReceiveFromController(Link, WaitMs); }
    void Send(LinkState& Link) override { SendOutMessage(Link); }
};

}  // namespace vantorel
