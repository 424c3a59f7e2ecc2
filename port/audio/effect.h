#pragma once

#include "port/sys/types.h"

#include <mutex>
#include <vector>

namespace port::audio {

// Whether a buffer carries sound. A silent buffer holds zeros.
enum class BufferFlags : u32 { Silent = 0, Valid = 1 };

// An in-place effect on a voice's effect chain. The voice does not own it: it must outlive the voice
// or its place in the chain. One voice at a time. Its calls run under the engine's lock: it must
// not call the engine.
class Effect {
public:
    virtual ~Effect() = default;
    // When the effect is placed on a voice (on the placing thread, never during a process): the
    // channels and rate it will process.
    virtual void lockForProcess(u32 channels, u32 sampleRate) {
        (void)channels;
        (void)sampleRate;
    }
    // Mixer thread, once a quantum, in place on `frames` x `channels` interleaved f32 samples.
    // `output` starts as `input`; an effect sets it to Valid to pass sound on from a silent input (a
    // tail), or to Silent when it produced none.
    virtual void process(f32* samples, BufferFlags input, u32 frames, u32 channels, BufferFlags& output) = 0;
    // Mixer thread, just before each process. ParameterEffect delivers its blocks here.
    virtual void beforeProcess() {}
};

// An effect with a parameter block of a fixed size. A block set on any thread reaches onParameters
// on the mixer thread before the next process that starts after setParameters returns.
class ParameterEffect : public Effect {
public:
    // `initial` (parameterBytes bytes, or null for zeros) is the block onParameters first sees.
    ParameterEffect(u32 parameterBytes, const void* initial);

    // Any thread. False, and nothing changes, when `bytes` is not the block size or data is null.
    bool setParameters(const void* data, u32 bytes);
    // Any thread: the block last set. False when `bytes` is not the block size.
    bool getParameters(void* out, u32 bytes) const;
    u32 parameterBytes() const { return static_cast<u32>(mCurrent.size()); }

    void beforeProcess() final;

protected:
    // Mixer thread, before the next process after a change: the new block, valid during the call.
    virtual void onParameters(const void* block, u32 bytes) {
        (void)block;
        (void)bytes;
    }

private:
    // Guards mPending and mChanged, shared by the setting threads and the mixer thread.
    mutable std::mutex mMutex;
    std::vector<u8> mPending;
    bool mChanged = true;
    // The mixer thread's copy, handed to onParameters.
    std::vector<u8> mCurrent;
};

} // namespace port::audio
