/*
 * Connects the board's audio output to the engine's sound system, passing the adapter's own
 * address as the owner key on the PCM stream calls. Besides forwarding, it counts the frames
 * submitted and tells the callback about them only once the stream has been started. Frames queued
 * before playStream are held back and reported as one sum at the start; later ones are reported at
 * each submit. Opening a stream resets both the count and the playing state.
 */
#include "engine/sound/system/sound_system.h"
#include "game/shell/board_audio.h"

#include <cstdint>
#include <utility>

namespace board {
namespace {

// Two 16-bit samples, one per channel, so a submit of 4096 bytes counts as 1024 frames.
constexpr u32 kStereoFrameBytes = 4;

class SoundBoardAudioOutput final : public BoardAudioOutput {
public:
    SoundBoardAudioOutput(sSound& sound, std::function<void(u32)> onFrames)
        : mSound(sound), mOnFrames(std::move(onFrames)) {}

    bool canQueuePcm(u32 buffers) override { return mSound.canQueuePcm(owner(), buffers); }
    void openPcmStream(u32 bitsPerSample) override {
        mSound.openPcmStream(owner(), bitsPerSample);
        mPlaying = false;
        mPendingFrames = 0;
    }
    void setPcmStreamFormat(u32 format) override { mSound.setPcmStreamFormat(owner(), format); }
    void setTotalMasterVolume(f32 linear) override { mSound.setTotalMasterVolume(linear, false); }
    void setStreamVolume(f32 linear) override { mSound.setPcmStreamVolume(owner(), linear, false); }
    void setExternalEqNo(u32 number) override { mSound.mExternalEQNo = static_cast<s32>(number); }
    void submitPcm(const s16* samples, u32 bytes) override {
        mSound.submitPcm(owner(), samples, bytes);
        mPendingFrames += bytes / kStereoFrameBytes;
        if (mPlaying)
            handOver();
    }
    void playStream() override {
        mSound.startPcmStream(owner());
        mPlaying = true;
        handOver();
    }
    // Leaves mPlaying set, so PCM submitted during a pause is still reported at once.
    void pauseStream() override { mSound.pausePcmStream(owner()); }
    void resumeStream() override { mSound.resumePcmStream(owner()); }
    void stopStream() override {
        mSound.stopPcmStream(owner());
        mPlaying = false;
    }
    void closeStream() override { mSound.closePcmStream(owner()); }

private:
    uintptr_t owner() const { return reinterpret_cast<uintptr_t>(this); }
    // Reports the held frames and zeroes the count, so no frame is reported twice. A count of zero
    // makes no call, and an empty callback just drops the count.
    void handOver() {
        if (mOnFrames && mPendingFrames)
            mOnFrames(mPendingFrames);
        mPendingFrames = 0;
    }

    sSound& mSound;
    std::function<void(u32)> mOnFrames;
    bool mPlaying = false;
    u32 mPendingFrames = 0;
};

} // namespace

std::unique_ptr<BoardAudioOutput> createSoundBoardAudioOutput(sSound& sound,
                                                              std::function<void(u32)> onFrames) {
    return std::make_unique<SoundBoardAudioOutput>(sound, std::move(onFrames));
}

} // namespace board
