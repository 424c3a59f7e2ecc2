#pragma once

#include "port/sys/types.h"

class DvObject;

namespace nCollisionUtil {

// A weak handle for objects that others follow without owning them: embedded in the followed
// object, it files the object under a collision serial id for as long as it lives, with a
// generation the object moves on whenever it replaces what followers borrow from it (its node's
// entries, shapes or add-ons). A follower keeps the id and the generation it saw and asks again
// before it reads anything, so it never reads an object that is gone. Any thread.
class cLiveHandle {
public:
    explicit cLiveHandle(DvObject* object);
    ~cLiveHandle();
    cLiveHandle(const cLiveHandle&) = delete;
    cLiveHandle& operator=(const cLiveHandle&) = delete;

    u32 id() const { return mId; }
    u32 generation() const;
    // What followers borrow was replaced.
    void renew();

    // The object filed under `id` while it lives, with its generation; null once gone (and for 0).
    static DvObject* find(u32 id, u32* generation = nullptr);

private:
    u32 mId;
};

} // namespace nCollisionUtil
