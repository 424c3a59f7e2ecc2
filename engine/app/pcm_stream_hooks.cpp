/*
 * Holds one process-wide pointer to the installed PCM stream and a do-nothing stand-by returned
 * while that pointer is null. Release stores pair with the acquire load, so a thread that gets the
 * pointer also sees the writes made before it was installed.
 */
#include "engine/app/pcm_stream_hooks.h"

#include <atomic>

namespace {

class SilentPcmStream final : public PcmStreamHooks {
public:
    void openPcmStream(uintptr_t, u32) override {}
    void setPcmStreamFormat(uintptr_t, u32) override {}
    void setPcmStreamVolume(uintptr_t, f32, bool) override {}
    void startPcmStream(uintptr_t) override {}
    void stopPcmStream(uintptr_t) override {}
    void submitPcm(uintptr_t, const void*, u32) override {}
    void flushPcm(uintptr_t) override {}
    bool canQueuePcm(uintptr_t, u32) override { return true; }
    bool isPcmPlaying(uintptr_t) override { return false; }
};

SilentPcmStream gSilentPcmStream;
std::atomic<PcmStreamHooks*> gPcmStreamHooks{nullptr};

} // namespace

PcmStreamHooks* pcmStreamHooks() {
    PcmStreamHooks* hooks = gPcmStreamHooks.load(std::memory_order_acquire);
    return hooks ? hooks : &gSilentPcmStream;
}

void setPcmStreamHooks(PcmStreamHooks* hooks) {
    gPcmStreamHooks.store(hooks, std::memory_order_release);
}

void clearPcmStreamHooks(PcmStreamHooks* expected) {
    // Compare and clear are one atomic step, so a stream that was already replaced cannot remove
    // its successor.
    gPcmStreamHooks.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}
