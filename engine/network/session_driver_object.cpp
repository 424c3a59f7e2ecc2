/*
 * Maps requests to the states that wait for them, supplies the default configuration block and
 * draws nonzero session keys.
 */
#include "engine/network/session_driver_object.h"

#include "engine/network/session_member.h"

#include <cstring>
#include <random>

namespace nNetwork {

SessionDriverState requestState(SessionDriverRequest request) {
    switch (request) {
    case SessionDriverRequest::Create:
        return kDriverCreating;
    case SessionDriverRequest::Search:
        return kDriverSearching;
    case SessionDriverRequest::Join:
        return kDriverJoining;
    case SessionDriverRequest::Lock:
        return kDriverLocking;
    case SessionDriverRequest::Unlock:
        return kDriverUnlocking;
    case SessionDriverRequest::Open:
        return kDriverOpening;
    case SessionDriverRequest::Close:
        return kDriverClosing;
    case SessionDriverRequest::Other:
        // Shares the fallback below, so a value outside the enum also gives a defined state.
        break;
    }
    return kDriverRequesting;
}

void SessionDriverObject::fillSelfConfig(u8* block) {
    // A null block is ignored; any other must have room for kConfigSize bytes.
    if (block != nullptr)
        std::memset(block, 0, Member::kConfigSize);
}

u32 drawSessionKey(SessionKeySource source, void* user) {
    // 0 marks an empty member slot, so it is never a key.
    if (source != nullptr) {
        // A source giving 0, 0, 7 is called three times and 7 is returned.
        for (;;)
            if (const u32 key = source(user); key != 0)
                return key;
    }
    std::random_device device;
    for (;;)
        if (const u32 key = static_cast<u32>(device()); key != 0)
            return key;
}

} // namespace nNetwork
