// Feeds arbitrary reply frames to the JVS reply walk over what the hardware card reader queues,
// with the reader's own reply handler: first walked to see that it fits, then, when it does,
// walked again to keep it, and the reader's next update takes what was kept, as the link thread
// and the game thread do. Input: a byte choosing the device count and the replying address, a
// byte giving the length of an extra command of raw bytes that follow (0: none), then the reply's
// payload, status byte first.
#include "fuzz/seed_writer.h"
#include "platform/arcade/card_reader.h"
#include "platform/arcade/jvs_link.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The link as the reader sees it: ready, `devices` devices, each queued command kept.
class RecordingLink final : public JvsMaster {
public:
    s32 status() override { return kJvsReady; }
    s32 deviceCount() override { return mDevices; }
    bool queue(u32 address, const u8* bytes, u32 length) override {
        JvsRequestQueue& q = mQueues[address < 32 ? address : 31];
        if (!bytes) {
            q.clear();
            return true;
        }
        return q.append(bytes, length);
    }

    s32 mDevices = 2;
    JvsRequestQueue mQueues[32] = {};
};

s32 handleReply(void* user, u8 address, const u8* command, u32 commandLength, const u8* reply, u32 remaining,
                bool commit) {
    return static_cast<RFIDReader*>(user)->handleReply(address, command, commandLength, reply, remaining,
                                                       commit);
}

// The reply a card reader gives to what it queued: status, then the three reports.
std::vector<u8> readerReply(u8 switches, const u8 card[24]) {
    std::vector<u8> reply = {0x01, 0x01, switches};
    reply.push_back(0x01);
    reply.insert(reply.end(), card, card + 24);
    reply.push_back(0x01);
    return reply;
}

void writeSeeds(fuzzing::SeedWriter& seeds) {
    u8 card[24] = {};
    for (u8 i = 0; i < 24; ++i)
        card[i] = static_cast<u8>(0x30 + i);
    auto seed = [&](const char* name, u8 choice, const std::vector<u8>& extra, const std::vector<u8>& reply) {
        std::vector<u8> bytes = {choice, static_cast<u8>(extra.size())};
        bytes.insert(bytes.end(), extra.begin(), extra.end());
        bytes.insert(bytes.end(), reply.begin(), reply.end());
        seeds.write(name, bytes);
    };
    seed("card_present", 0x05, {}, readerReply(0x10, card));
    seed("reader_error", 0x03, {}, readerReply(0x20, card));
    seed("with_card_write", 0x05, {0x62, 0x00}, [&] {
        std::vector<u8> reply = readerReply(0x10, card);
        reply.push_back(0x01);
        return reply;
    }());
    seed("status_only", 0x05, {}, {0x01});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 4096)
        return 0;
    RecordingLink link;
    link.mDevices = 1 + (data[0] & 1);
    const u8 address = static_cast<u8>((data[0] >> 1) % 3);
    RFIDReaderHW reader(link);
    CardSlotState slots[2] = {};
    for (s32 slot = 0; slot < 2; ++slot) {
        reader.startRead(slots[slot], 1000);
        reader.update(slot, slots[slot]);
    }
    JvsRequestQueue& request = link.mQueues[address];
    const u32 extra = data[1];
    if (2 + extra > size)
        return 0;
    if (extra > 0)
        request.append(data + 2, extra);
    // The payload in a block of exactly its size.
    const u32 length = static_cast<u32>(size - 2 - extra);
    std::unique_ptr<u8[]> reply(new u8[length ? length : 1]);
    std::memcpy(reply.get(), data + 2 + extra, length);
    if (jvsWalkReplies(&handleReply, &reader, address, request, reply.get(), length, false)) {
        if (!jvsWalkReplies(&handleReply, &reader, address, request, reply.get(), length, true))
            std::abort(); // the same walk must fit twice
    }
    for (u32 round = 0; round < 6; ++round) {
        for (s32 slot = 0; slot < 2; ++slot)
            reader.update(slot, slots[slot]);
    }
    u8 out[16];
    for (const CardSlotState& slot : slots) {
        cardSlotGetId(slot, out);
        cardSlotGetData(slot, out);
    }
    return 0;
}
