/*
 * Keeps one process-wide table from serial id to object and generation, so a follower can ask by
 * id whether an object still exists. The constructor files the entry, renew moves its generation
 * on and the destructor erases it, each under the same lock that the look-ups take.
 */
#include "engine/collision/live_handle.h"

#include "engine/collision/collision_serial_id.h"
#include "port/sys/sync.h"

#include <unordered_map>

namespace nCollisionUtil {

namespace {

struct Filed {
    DvObject* object;
    u32 generation;
};

// Guards the table; held only around one look-up or change.
port::CriticalSection gLock;

std::unordered_map<u32, Filed>& table() {
    // Never destroyed, so a handle that ends during exit still finds it.
    static auto* filed = new std::unordered_map<u32, Filed>;
    return *filed;
}

} // namespace

cLiveHandle::cLiveHandle(DvObject* object) : mId(nextCollisionSerialId()) {
    port::ScopedLock guard(gLock);
    table()[mId] = Filed{object, 1};
}

cLiveHandle::~cLiveHandle() {
    port::ScopedLock guard(gLock);
    table().erase(mId);
}

u32 cLiveHandle::generation() const {
    port::ScopedLock guard(gLock);
    auto it = table().find(mId);
    return it != table().end() ? it->second.generation : 0;
}

void cLiveHandle::renew() {
    port::ScopedLock guard(gLock);
    auto it = table().find(mId);
    // The counter skips 0 when it wraps, going from 0xFFFFFFFF to 1, so a filed object never shows
    // the 0 that generation() returns for a missing entry.
    if (it != table().end() && ++it->second.generation == 0)
        it->second.generation = 1;
}

DvObject* cLiveHandle::find(u32 id, u32* generation) {
    if (id == 0)
        return nullptr;
    port::ScopedLock guard(gLock);
    auto it = table().find(id);
    if (it == table().end())
        return nullptr;
    if (generation != nullptr)
        *generation = it->second.generation;
    return it->second.object;
}

} // namespace nCollisionUtil
