#pragma once

#include "port/sys/types.h"

#include <cstdint>

// The sound system's PCM stream as the application layer reaches it (the sound library links
// above this one and installs its stream while its active sound system lives). Every call names
// its owner, the caller's object address; only the owner that opened the stream acts. Any thread.
class PcmStreamHooks {
public:
    virtual ~PcmStreamHooks() = default;
    virtual void openPcmStream(uintptr_t owner, u32 bitsPerSample) = 0;
    virtual void setPcmStreamFormat(uintptr_t owner, u32 channels) = 0;
    virtual void setPcmStreamVolume(uintptr_t owner, f32 value, bool inDecibels) = 0;
    virtual void startPcmStream(uintptr_t owner) = 0;
    virtual void stopPcmStream(uintptr_t owner) = 0;
    virtual void submitPcm(uintptr_t owner, const void* data, u32 bytes) = 0;
    // Plays out what is queued (end of the data).
    virtual void flushPcm(uintptr_t owner) = 0;
    // Whether the stream has room for `maxQueued` more buffers.
    virtual bool canQueuePcm(uintptr_t owner, u32 maxQueued) = 0;
    virtual bool isPcmPlaying(uintptr_t owner) = 0;
};

// The installed stream, or a neutral one that holds no stream: it always has room and never plays,
// so clips play silently. Never null.
PcmStreamHooks* pcmStreamHooks();
// Null removes them; clearPcmStreamHooks removes only `expected`.
void setPcmStreamHooks(PcmStreamHooks* hooks);
void clearPcmStreamHooks(PcmStreamHooks* expected);
