// Feeds arbitrary bytes to the remote-call readers: the first byte picks readRemoteCall (0) or one
// message class's own reader (1 to 15) over the rest. A message that is accepted must hold only
// counts its arrays take, must write again and read back as the same class; sync messages then go
// to a tag checker whose session aborts on any member index outside 0-15.
#include "engine/core/classes/core_classes.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/network/block_pool.h"
#include "engine/network/network_classes.h"
#include "engine/network/remote_call.h"
#include "engine/network/system_messages.h"
#include "engine/network/tag_checker.h"
#include "fuzz/seed_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace nNetwork;

// The position in this table is the selector value, so reordering or adding entries changes what
// stored inputs mean. Entry 0 is null because readRemoteCall finds the class from the bytes
// themselves; readSelected must handle it before it uses the table.
DvDTI* const kRecords[] = {
    nullptr, // readRemoteCall
    &RpcNetSystem_TryConnect::sDTI,
    &RpcNetSystem_ReqDetour::sDTI,
    &RpcNetSystem_AnsDetour::sDTI,
    &RpcNetSystem_RouteKey::sDTI,
    &RpcNetSystem_RouteKeyAck::sDTI,
    &RpcNetSystem_LinkState::sDTI,
    &RpcNetSystem_Core::sDTI,
    &RpcNetSystem_HealthCheck::sDTI,
    &RpcNetSystem_Leave::sDTI,
    &RpcNetSystem_Entry::sDTI,
    &RpcNetSystem_Match::sDTI,
    &RpcNetSystem_Terminate::sDTI,
    &RpcNetSystem_Config::sDTI,
    &TagChecker::RpcSyncReq::sDTI,
    &TagChecker::RpcSyncAns::sDTI,
};
constexpr u32 kSelectorCount = sizeof(kRecords) / sizeof(kRecords[0]);

void check(bool condition) {
    if (!condition)
        std::abort();
}

bool inMembers(s32 member) {
    return member >= 0 && member < 16;
}

// A fixed session for the tag checker: self is member 0, the host is member 1, members 0 to 7 are
// present, and 8 to 15 are valid indices with nobody there. An index outside 0-15 aborts, while an
// absent member is an ordinary refusal.
class FuzzSession final : public TagCheckerSession {
public:
    FuzzSession() { pool.create(staticDefaultAllocator(), 1u << 16); }
    s32 selfMemberIndex() override { return 0; }
    s32 hostMemberIndex() override { return 1; }
    // Member 3 gets id 0x103 and tag 9. For members 8 to 15 the outputs are left as they were, so
    // the caller may use them only after true.
    bool memberIdentity(s32 member, u32* id, u32* tag) override {
        check(inMembers(member));
        if (member >= 8)
            return false;
        *id = 0x100 + static_cast<u32>(member);
        *tag = static_cast<u32>(member) * 3;
        return true;
    }
    bool isAddressed(s32 member, u32) override {
        check(inMembers(member));
        return member < 8;
    }
    // Whatever the checker sends must encode within kMessageMax bytes. The encoded bytes are then
    // dropped and the send is reported as done.
    bool sendSystem(s32 destination, cRemoteCall* message) override {
        check(inMembers(destination));
        u8 buffer[cRemoteCall::kMessageMax];
        DvMemoryStream stream(buffer, sizeof(buffer), DvMemoryStream::kModeWritable);
        check(writeRemoteCall(&stream, message));
        return true;
    }
    void addDepartedKey(u32) override {}
    BlockPool* blockPool() override { return &pool; }

    BlockPool pool;
};

// The session is declared first, so it is built before the checker that is given its address and
// would be destroyed after it.
struct Checker {
    Checker() {
        checker.setSession(&session);
        checker.setupHistory();
    }
    FuzzSession session;
    TagChecker checker;
};

// Built at the first accepted message, after the classes are registered, and never freed. Its
// state carries over from one input to the next, so a failure may depend on the inputs that ran
// before it.
Checker& tagChecker() {
    static Checker* instance = new Checker();
    return *instance;
}

struct DeleteMessage {
    void operator()(DvObject* object) const { delete object; }
};
using Message = std::unique_ptr<cRemoteCall, DeleteMessage>;

// Runs on the message as first read and again on its reread copy, so a limit broken by either pass
// is caught. Classes are told apart by the address of their record, which is what makes the casts
// below valid.
void checkCounts(cRemoteCall* message) {
    const DvDTI* record = message->getDTI();
    check(isSystemMessageRecord(record));
    check(message->mAttribute == 0);
    if (record == &RpcNetSystem_AnsDetour::sDTI)
        check(static_cast<RpcNetSystem_AnsDetour*>(message)->mHopNum <= RpcNetSystem_AnsDetour::kHopMax);
    if (record == &RpcNetSystem_LinkState::sDTI)
        check(static_cast<RpcNetSystem_LinkState*>(message)->mRelayNum <= RpcNetSystem_LinkState::kRelayMax);
    if (record == &RpcNetSystem_Core::sDTI)
        check(static_cast<RpcNetSystem_Core*>(message)->mPayloadSize <= RpcNetSystem_Core::kPayloadMax);
    if (record == &RpcNetSystem_HealthCheck::sDTI) {
        const f32 loss = static_cast<RpcNetSystem_HealthCheck*>(message)->mLossRate;
        // A NaN fails both comparisons and so aborts as well. The ends 0 and 1 are allowed.
        check(loss >= 0.0f && loss <= 1.0f);
    }
}

// Null means the bytes were refused, which is a normal outcome. Selectors 1 to 15 create the class
// directly and give it the payload alone, so its reader is reached without a valid message head.
Message readSelected(u32 selector, u8* bytes, u32 size) {
    DvMemoryStream stream(bytes, size, DvMemoryStream::kModeReadable);
    if (selector == 0)
        return Message(readRemoteCall(&stream));
    Message message(static_cast<cRemoteCall*>(kRecords[selector]->newInstance()));
    // Failing to create a listed class is a fault in the setup, not a refusal of the input, so it
    // aborts.
    check(message != nullptr);
    if (!message->deserialize(&stream))
        return nullptr;
    return message;
}

// Encodes the message as readRemoteCall expects it, head included. The result holds just the
// tell() bytes written, not the whole buffer.
std::vector<u8> wire(cRemoteCall& message) {
    u8 buffer[1100];
    DvMemoryStream stream(buffer, sizeof(buffer), DvMemoryStream::kModeWritable);
    writeRemoteCall(&stream, &message);
    return std::vector<u8>(buffer, buffer + stream.tell());
}

void writeSeeds(fuzzing::SeedWriter& seeds) {
    RpcNetSystem_AnsDetour detour;
    detour.mHopNum = 3;
    detour.mHops[0] = 2;
    detour.mHops[1] = -1;
    detour.mHops[2] = 15;
    detour.mPathCost = 4000;
    RpcNetSystem_LinkState state;
    for (u32 i = 0; i < 16; ++i) {
        state.mLinkCost[i] = i * 300;
        state.mLinkRtt[i] = i * 20;
        state.mLinkHops[i] = i % 4;
    }
    state.mRelayNum = 2;
    state.mRelayKey[0] = 0x12345678;
    state.mRelayCost[1] = 900;
    RpcNetSystem_Core core;
    core.mPayloadSize = 40;
    RpcNetSystem_Config config;
    config.mConfigMask = 0x45;
    RpcNetSystem_Match match;
    match.mIsMatch = true;
    match.mMembers = 0x0F0F;
    RpcNetSystem_HealthCheck health;
    health.mLossRate = 0.25f;
    RpcNetSystem_RouteKey routeKey;
    routeKey.mSessionKey = 0xCAFE;
    TagChecker::RpcSyncReq request;
    // Member 9 is in range but absent from FuzzSession, so this seed leads towards the
    // absent-member case. Its id follows the session's pattern, 0x100 + 9.
    request.mMember = 9;
    request.mMemberId = 0x109;
    TagChecker::RpcSyncAns answer;
    answer.mMember = 3;
    answer.mMemberId = 0x103;
    answer.mMemberTag = 12;
    struct Seed {
        const char* name;
        cRemoteCall* message;
    };
    const Seed all[] = {{"ans_detour", &detour},  {"link_state", &state}, {"core", &core},
                        {"config", &config},      {"match", &match},      {"health", &health},
                        {"route_key", &routeKey}, {"sync_req", &request}, {"sync_ans", &answer}};
    // Each message gives two seeds: the full encoding for selector 0, and the encoding without its
    // first four bytes for the class's own reader. For ans_detour the second one goes with
    // selector 3, its place in kRecords.
    for (const Seed& seed : all) {
        const std::vector<u8> bytes = wire(*seed.message);
        seeds.write(seed.name, bytes, 0);
        for (u32 selector = 1; selector < kSelectorCount; ++selector) {
            if (kRecords[selector] == seed.message->getDTI()) {
                const std::string name = std::string(seed.name) + "_payload";
                seeds.write(name.c_str(), std::vector<u8>(bytes.begin() + 4, bytes.end()),
                            static_cast<int>(selector));
            }
        }
    }
}

} // namespace

// The classes are registered before the seeds are written and before any input runs, because both
// work through the class records.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    registerCoreClasses();
    registerNetworkClasses();
    registerNetworkValueClasses();
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096)
        return 0;
    // The first byte serves three uses. 0x93 is 147: 147 % 16 = 3 picks RpcNetSystem_AnsDetour,
    // 147 / 16 - 1 = 8 is the sender, and the set top bit makes member 3 leave at the end.
    const u32 selector = data[0] % kSelectorCount;
    // A copy of exactly the payload's size, so a read past it is caught.
    const u32 length = static_cast<u32>(size - 1);
    // An empty payload still gets one byte of storage, so the stream has a real pointer, with its
    // size given as 0.
    std::unique_ptr<u8[]> bytes(new u8[length > 0 ? length : 1]);
    if (length > 0)
        std::memcpy(bytes.get(), data + 1, length);

    Message message = readSelected(selector, bytes.get(), length);
    if (!message)
        return 0;
    checkCounts(message.get());

    // The reread goes through readRemoteCall even when a class's own reader made the message, so
    // the written head must lead back to the same class.
    std::vector<u8> again = wire(*message);
    DvMemoryStream stream(again.data(), static_cast<u32>(again.size()), DvMemoryStream::kModeReadable);
    Message reread(readRemoteCall(&stream));
    check(reread != nullptr && reread->getDTI() == message->getDTI());
    checkCounts(reread.get());

    Checker& c = tagChecker();
    const s32 sender = static_cast<s32>(data[0] / kSelectorCount) - 1; // -1 to 14
    c.checker.dispatch(sender, message.get());
    // The leaving member has the same number as the selector, since both are the low four bits.
    // This step happens only with senders 7 to 14.
    if (data[0] & 0x80)
        c.checker.onMemberLeft(static_cast<s32>(data[0] & 0x0F));
    return 0;
}
