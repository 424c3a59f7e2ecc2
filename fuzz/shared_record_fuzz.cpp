// Feeds arbitrary record messages to the shared records of a network system's session 0, as its
// callback delivers them: acquires, releases, writes, pushes and answers from any member, with
// members leaving and the host changing between them. Nothing may read outside the message, no
// owner may be anything but -1 or a member index, the waiting list stays bounded and nothing sent
// passes the message buffer.
//
// Input: one byte a step whose low four bits pick the sender (15: a self call's -1) and whose bit 4
// makes that member leave first; then the message's length byte and the message.
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/network/network_classes.h"
#include "engine/network/network_system.h"
#include "engine/network/session_database.h"
#include "engine/network/shared_records.h"
#include "engine/network/tests/network_system_test_support.h"
#include "port/net/net_stack.h"
#include "tests/fixtures/network/fake_p2p_hub.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace shared_record_fuzz {

using namespace nNetwork::nSharedMemory2;

class Contents final : public CRecord {
public:
    Contents(const char* name, CNode* node) {
        mName = DvString(name);
        mpNode = node;
    }
    void write(DvStream& stream) override { stream.write(bytes, sizeof bytes); }
    void read(DvStream& stream) override { stream.read(bytes, sizeof bytes); }
    u8 bytes[24] = {};
};

class Checked final : public Object {
public:
    bool send(const void* data, u32 size, s32 destination, bool sequenced) override {
        if (data == nullptr || size < 6 || size > kRecordMessageBytes)
            std::abort();
        const u8* bytes = static_cast<const u8*>(data);
        if (bytes[4] > static_cast<u8>(RecordMessage::Refused) || 6u + bytes[5] > size)
            std::abort();
        if (destination < 0 || (destination > 15 && destination != nNetwork::Session::kToOthers))
            std::abort();
        return Object::send(data, size, destination, sequenced);
    }
};

class Handler final : public SharedRecordHandler {
public:
    void granted(u32 value) override { sum += value; }
    void refused(u32 value) override { sum ^= value; }
    u32 sum = 0;
};

// One network system for the run: session 0 entered as member 0 and host, the records open.
struct World {
    World() {
        registerCoreClasses();
        registerNetworkClasses();
        registerNetworkValueClasses();
        net.setDriverObjectFactory([] { return std::make_unique<net_system_test::HostDriver>(); });
        net.setEndpointFactory([this] { return hub.makeEndpoint(0); });
        net.createSession();
        nNetwork::Session* session = net.session(0);
        if (session == nullptr || !session->create())
            std::abort();
        for (u32 i = 0; i < 20 && session->database()->selfIndex() != 0; ++i) {
            hub.advance(16);
            net.move();
        }
        if (session->database()->selfIndex() != 0)
            std::abort();
        records = std::make_unique<Checked>();
        if (!records->open(0))
            std::abort();
        records->setHandler(&handler);
        records->addRecord(&r0);
        records->addRecord(&r1);
        records->addRecord(&r2);
    }

    port::FakeNetStack stack;
    sNetwork net{nullptr, &stack};
    net_test::FakeP2pHub hub{1, 3};
    CNode self{0};
    CNode other{4};
    Contents r0{"r0", &self};
    Contents r1{"r1", &other};
    Contents r2{"a-longer-name", &self};
    Handler handler;
    std::unique_ptr<Checked> records;
};

World& world() {
    static World* made = new World();
    return *made;
}

} // namespace shared_record_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace shared_record_fuzz;
    World& w = world();
    for (Contents* record : {&w.r0, &w.r1, &w.r2})
        record->mOwner = -1;
    size_t at = 0;
    while (at + 2 <= size) {
        const u8 step = data[at];
        const u32 length = data[at + 1];
        at += 2;
        const u32 taken = static_cast<u32>(std::min<size_t>(length, size - at));
        const s32 sender = (step & 0x0F) == 0x0F ? -1 : static_cast<s32>(step & 0x0F);
        if ((step & 0x10) != 0 && sender >= 0)
            w.records->listener().onMemberLeave(sender, nullptr);
        if ((step & 0x20) != 0)
            w.records->listener().onHostChange(0, 0);
        w.records->receive(sender, data + at, taken);
        at += taken;
        for (Contents* record : {&w.r0, &w.r1, &w.r2})
            if (record->mOwner < -1 || record->mOwner > 15)
                std::abort();
        if (w.records->pendingCount() > 16 * kPendingPerMember)
            std::abort();
    }
    // Answers to this member wait in the callback's self queue until the next delivery.
    w.net.move();
    return 0;
}
