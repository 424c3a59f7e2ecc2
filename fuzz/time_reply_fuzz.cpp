// Feeds one arbitrary datagram to the local host's wait for the time server's reply. Input: the
// sender's IPv4 address (4 bytes, big-endian), its port (2 bytes, big-endian), the length the
// endpoint answers (1 byte, signed: it may lie about the bytes really there), then the bytes. The
// time is taken only from a 48-byte server-mode reply of the configured server at port 123; a
// stranger's datagram leaves the wait as it was; anything else from the server ends it.
#include "engine/core/classes/core_classes.h"
#include "engine/network/local_host.h"
#include "engine/network/net_clock.h"
#include "engine/network/network_classes.h"
#include "fuzz/seed_writer.h"
#include "port/net/net_stack.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr u32 kServer = 0x0A000005u; // 10.0.0.5
constexpr u16 kServerPort = 123;
constexpr size_t kHeader = 7;

void check(bool condition) {
    if (!condition)
        std::abort();
}

u32 readBigEndian32(const u8* bytes) {
    return (static_cast<u32>(bytes[0]) << 24) | (static_cast<u32>(bytes[1]) << 16) |
           (static_cast<u32>(bytes[2]) << 8) | static_cast<u32>(bytes[3]);
}

class OneDatagram final : public DvNetTimeEndpoint {
public:
    OneDatagram(port::Ipv4Endpoint from, s32 length, const u8* bytes, size_t size, bool* deleted)
        : mFrom(from), mLength(length), mBytes(bytes, bytes + size), mpDeleted(deleted) {}
    ~OneDatagram() override { *mpDeleted = true; }

    s32 receive(port::Ipv4Endpoint* from, u8* buffer, s32 capacity) override {
        check(from != nullptr && buffer != nullptr && capacity == DvNetLocalHost::kReplyBytes);
        if (mIsTaken)
            return 0;
        mIsTaken = true;
        const size_t copied = std::min(mBytes.size(), static_cast<size_t>(capacity));
        if (copied != 0)
            std::memcpy(buffer, mBytes.data(), copied);
        *from = mFrom;
        return mLength;
    }

private:
    port::Ipv4Endpoint mFrom;
    s32 mLength;
    std::vector<u8> mBytes;
    bool mIsTaken = false;
    bool* mpDeleted;
};

std::vector<u8> input(u32 address, u16 port, s8 length, const std::vector<u8>& bytes) {
    std::vector<u8> out = {static_cast<u8>(address >> 24), static_cast<u8>(address >> 16),
                           static_cast<u8>(address >> 8),  static_cast<u8>(address),
                           static_cast<u8>(port >> 8),     static_cast<u8>(port),
                           static_cast<u8>(length)};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

std::vector<u8> reply(u8 mode, u32 ntpSeconds, size_t size = 48) {
    std::vector<u8> bytes(48, 0);
    bytes[0] = static_cast<u8>((4 << 3) | mode);
    for (u32 i = 0; i < 4; ++i)
        bytes[40 + i] = static_cast<u8>(ntpSeconds >> (24 - 8 * i));
    bytes.resize(size);
    return bytes;
}

void writeSeeds(fuzzing::SeedWriter& seeds) {
    seeds.write("server_reply", input(kServer, kServerPort, 48, reply(4, 3913056000u)));
    seeds.write("before_1970", input(kServer, kServerPort, 48, reply(4, 100)));
    seeds.write("short_reply", input(kServer, kServerPort, 47, reply(4, 3913056000u, 47)));
    seeds.write("client_mode", input(kServer, kServerPort, 48, reply(3, 3913056000u)));
    seeds.write("stranger", input(0x0A000006u, kServerPort, 48, reply(4, 3913056000u)));
    seeds.write("other_port", input(kServer, 124, 48, reply(4, 3913056000u)));
    seeds.write("length_lies", input(kServer, kServerPort, 48, reply(4, 3913056000u, 12)));
    seeds.write("failed", input(kServer, kServerPort, -1, {}));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    registerCoreClasses();
    registerNetworkClasses();
    registerNetworkValueClasses();
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader)
        return 0;
    const port::Ipv4Endpoint from{readBigEndian32(data), static_cast<u16>((data[4] << 8) | data[5])};
    const s32 length = static_cast<s8>(data[6]);
    const u8* bytes = data + kHeader;
    const size_t byteCount = size - kHeader;

    // Before the host: the host deletes a waiting endpoint when it goes, and the endpoint says so.
    bool deleted = false;
    port::FakeNetStack stack;
    DvNetLocalHost host(stack);
    host.setTimeServer(kServer);
    host.setTimeEndpoint(std::make_unique<OneDatagram>(from, length, bytes, byteCount, &deleted));
    host.update();

    const bool fromServer = from.address == kServer && from.port == kServerPort;
    // Only what was really there can count as the reply's bytes; the rest of the buffer is zero.
    u8 seen[48] = {};
    std::memcpy(seen, bytes, std::min<size_t>(byteCount, sizeof(seen)));
    const bool usable = fromServer && length == 48 && (seen[0] & 7) == 4;
    if (usable)
        check(host.syncTime() == static_cast<u32>(readBigEndian32(seen + 40) + 2085978496u));
    else
        check(host.syncTime() == 0);
    const bool ended = length < 0 || (length > 0 && fromServer);
    check(deleted == ended);
    check(host.isAwaitingTime() == !ended);
    u64 time = 0;
    check(host.getNetworkTime(&time) == (host.syncTime() != 0));
    return 0;
}
