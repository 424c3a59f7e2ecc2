/*
 * Gathers written samples in a growing vector until the caller takes them, which starts the
 * collection afresh. A mutex lets both happen on different threads.
 */
#include "port/audio/audio_output.h"

#include <mutex>
#include <utility>

namespace port::audio {
namespace {

class MemoryAudioOutput final : public ManualAudioOutput {
public:
    const char* name() const override { return "manual"; }
    bool open(const AudioFormat& format) override {
        mChannels = format.channels;
        return true;
    }
    void write(const s16* samples, u32 frames) override {
        std::lock_guard<std::mutex> lock(mMutex);
        // The vector counts samples, not frames: 480 stereo frames append 960. The channel count
        // comes from open(), which therefore runs first.
        mSamples.insert(mSamples.end(), samples, samples + size_t{frames} * mChannels);
    }
    bool manual() const override { return true; }
    std::vector<s16> takeSamples() override {
        std::lock_guard<std::mutex> lock(mMutex);
        // Moves the buffer out instead of copying it, which keeps the lock short.
        return std::exchange(mSamples, {});
    }

private:
    u32 mChannels = 2;
    // Guards mSamples: the renderer writes and the caller takes, possibly on different threads.
    std::mutex mMutex;
    std::vector<s16> mSamples;
};

} // namespace

std::unique_ptr<ManualAudioOutput> createManualAudioOutput() {
    return std::make_unique<MemoryAudioOutput>();
}

} // namespace port::audio
