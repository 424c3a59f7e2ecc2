#pragma once

// The machine's address and interfaces as the system reports them; the system stack's answers.
// Local to port/net.

#include "port/net/net_stack.h"

namespace port::posix_machine {

// The host name's first IPv4 address, or else the first IPv4 address of an interface that is not
// the loopback; false when there is neither.
bool hostAddress(u32* out);
// Every interface that has a hardware address or an IPv4 address, in the system's order.
bool adapters(std::vector<NetAdapter>* out);
// Up and running (both flags).
bool linkState(u32 ifIndex, bool* up);

} // namespace port::posix_machine
