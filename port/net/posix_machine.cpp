/*
 * Answers which IPv4 address the machine has, which interfaces it lists and whether one of them is
 * up, by asking the resolver and getifaddrs. Each query reads the system afresh and keeps nothing
 * between calls; the list it walks is freed by InterfaceList when the call returns. Addresses are
 * turned into host byte order as they are read, so the loopback test works on plain numbers. A
 * null output pointer makes a query answer false.
 */
#include "port/net/posix_machine.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace port::posix_machine {
namespace {

constexpr u32 kLoopbackNet = 0x7F000000u; // 127.0.0.0/8

bool isLoopback(u32 address) {
    return (address & 0xFF000000u) == kLoopbackNet;
}

// Frees the list on every path out.
class InterfaceList {
public:
    InterfaceList() {
        // After a failure the pointer is set to null, so valid() answers false, a walk from
        // first() ends at once and the destructor frees nothing.
        if (::getifaddrs(&mpList) != 0)
            mpList = nullptr;
    }
    ~InterfaceList() {
        if (mpList != nullptr)
            ::freeifaddrs(mpList);
    }
    // A copy would free the same list a second time.
    InterfaceList(const InterfaceList&) = delete;
    InterfaceList& operator=(const InterfaceList&) = delete;

    const ifaddrs* first() const { return mpList; }
    bool valid() const { return mpList != nullptr; }

private:
    ifaddrs* mpList = nullptr;
};

// Writes `out` only on success, so the caller's 0 stays in place when the name does not resolve.
bool resolvedHostName(u32* out) {
    char name[256] = {};
    // gethostname need not terminate a name it cuts short; the byte held back stays 0 and ends the
    // string.
    if (::gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0')
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // With no socket type given, getaddrinfo would list the same address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    bool ok = false;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr)
            continue;
        sockaddr_in address{};
        std::memcpy(&address, entry->ai_addr, sizeof(address));
        *out = ntohl(address.sin_addr.s_addr);
        ok = true;
        break;
    }
    ::freeaddrinfo(found);
    return ok;
}

u32 ipv4Of(const sockaddr* address) {
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof(in));
    return ntohl(in.sin_addr.s_addr);
}

} // namespace

bool hostAddress(u32* out) {
    if (out == nullptr)
        return false;
    u32 address = 0;
    // A host name that maps to the loopback (a common hosts-file line) says nothing about the
    // network: the interfaces are asked then.
    if (resolvedHostName(&address) && !isLoopback(address)) {
        *out = address;
        return true;
    }
    // Here `address` is 0 (no name resolved) or a loopback address.
    InterfaceList list;
    for (const ifaddrs* entry = list.first(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const u32 candidate = ipv4Of(entry->ifa_addr);
        if (!isLoopback(candidate)) {
            *out = candidate;
            return true;
        }
    }
    // No interface had a better address, so the loopback address of the host name is still given
    // rather than none.
    if (address != 0) {
        *out = address;
        return true;
    }
    return false;
}

bool adapters(std::vector<NetAdapter>* out) {
    if (out == nullptr)
        return false;
    InterfaceList list;
    if (!list.valid())
        return false;
    out->clear();
    // getifaddrs gives one entry per address; they are gathered by interface name.
    std::vector<std::string> names;
    // Finds the adapter of that name or appends one. names[i] belongs to (*out)[i], so the two
    // vectors must grow together: entries lo, eth0, lo give two adapters, and the third entry
    // finds index 0 again. The reference holds only until the next append.
    const auto adapterOf = [&](const char* name) -> NetAdapter& {
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name)
                return (*out)[i];
        }
        names.emplace_back(name);
        NetAdapter& adapter = out->emplace_back();
        adapter.ifIndex = ::if_nametoindex(name);
        return adapter;
    };
    for (const ifaddrs* entry = list.first(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr)
            continue;
        if (entry->ifa_addr->sa_family == AF_INET) {
            adapterOf(entry->ifa_name).ipv4.push_back(ipv4Of(entry->ifa_addr));
        } else if (entry->ifa_addr->sa_family == AF_PACKET) {
            sockaddr_ll link{};
            std::memcpy(&link, entry->ifa_addr, sizeof(link));
            NetAdapter& adapter = adapterOf(entry->ifa_name);
            // A 6-byte Ethernet address gives 6; a longer hardware address is cut to 8, which
            // keeps the copy inside `mac`.
            adapter.macLength = std::min<u32>(link.sll_halen, NetAdapter::kMacMax);
            std::memcpy(adapter.mac, link.sll_addr, adapter.macLength);
            if (link.sll_ifindex > 0)
                adapter.ifIndex = static_cast<u32>(link.sll_ifindex);
        }
    }
    return true;
}

bool linkState(u32 ifIndex, bool* up) {
    char name[IF_NAMESIZE] = {};
    if (up == nullptr || ::if_indextoname(ifIndex, name) == nullptr)
        return false;
    InterfaceList list;
    for (const ifaddrs* entry = list.first(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr || std::strcmp(entry->ifa_name, name) != 0)
            continue;
        // Both bits must be set: an interface that is switched on but has no carrier lacks
        // IFF_RUNNING and counts as down. The first entry of the name decides, since the flags
        // belong to the interface and not to one address.
        const unsigned required = IFF_UP | IFF_RUNNING;
        *up = (entry->ifa_flags & required) == required;
        return true;
    }
    return false;
}

} // namespace port::posix_machine
