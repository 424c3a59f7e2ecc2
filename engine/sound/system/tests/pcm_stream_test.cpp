/*
 * Drives the PCM stream through sSound's calls and checks the native voice's ring behind it: write
 * position, wrap position, and buffers submitted and queued. A stream is opened, given a format,
 * fed and started; blocks fed before the start only fill the ring, and the start creates the
 * source and queues them as one buffer. Later blocks are copied at the write position and queued
 * at once, in two buffers when they cross the ring's end. Calls carry the opener's address as
 * owner, and a stop ends that ownership. The last tests repeat the calls without a working engine
 * and through the application layer's hooks.
 */
#include "engine/app/pcm_stream_hooks.h"
#include "engine/sound/native/native_system.h"
#include "engine/sound/native/native_voice.h"
#include "engine/sound/system/sound_system.h"
#include "engine/sound/tests/sound_test_support.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using PcmVoice = sSound::NativeSystemXAudio2::PcmVoice;
// The literal sizes in the tests rely on a ring of 1048576 bytes: a block written at 1048000 has
// 576 bytes left before the end.
constexpr u32 kRing = PcmVoice::kRingBytes;

// Bytes 0, 1, 2, ... from `first`, wrapping at 256: each block is told apart by its start.
std::vector<u8> countingBytes(u32 bytes, u8 first) {
    std::vector<u8> block(bytes);
    std::iota(block.begin(), block.end(), first);
    return block;
}

class PcmStreamTest : public testing::Test {
protected:
    // Looks the voice up in the pool, not through mPcmStream.mpNativeVoice, because that pointer
    // is null after a stop while the tests still read the ring's state. The cast relies on the
    // pool holding this type for the PCM kind.
    PcmVoice& pcm() {
        auto* voice = mpSound->getVoicePool()->getVoice(sSound::NativeVoicePool::kKindPcm, 0);
        return *static_cast<PcmVoice*>(voice);
    }
    // Opened stereo 16-bit by mOwner, not started.
    void open() {
        mpSound->openPcmStream(mOwner, 16);
        mpSound->setPcmStreamFormat(mOwner, 2);
    }
    void submit(const std::vector<u8>& block) {
        mpSound->submitPcm(mOwner, block.data(), static_cast<u32>(block.size()));
    }
    // There is no source before the start or after a stop, and that counts as nothing queued.
    u32 queued() { return pcm().getSource() ? pcm().getSource()->state().buffersQueued : 0; }

    // Declared before mpSound, so the engine exists when the sound system is built and outlives it
    // on destruction.
    ScopedSoundEngine mEngine;
    std::unique_ptr<sSound> mpSound = std::make_unique<sSound>(0, 0);
    // Only its address matters: it serves as the owner value and the integer is never read.
    int mCaller = 0;
    const uintptr_t mOwner = reinterpret_cast<uintptr_t>(&mCaller);
};

TEST_F(PcmStreamTest, ABlockAcrossTheRingsEndIsSplitInTwoBuffers) {
    open();
    submit(std::vector<u8>(1048000, 0));
    mpSound->startPcmStream(mOwner);
    ASSERT_EQ(pcm().getBuffersSubmitted(), 1u);
    const std::vector<u8> block = countingBytes(1000, 7);
    submit(block);
    // 1048000 + 1000 passes the end by 424, so writing goes on at 424. The split also moves the
    // wrap position there, and its two buffers join the one from the start.
    EXPECT_EQ(pcm().getWritePosition(), 424u);
    EXPECT_EQ(pcm().getWrapPosition(), 424u);
    EXPECT_EQ(pcm().getBuffersSubmitted(), 3u);
    EXPECT_EQ(queued(), 3u);
    // 576 bytes at the ring's end, the other 424 at its start.
    EXPECT_EQ(std::memcmp(pcm().getRing() + 1048000, block.data(), 576), 0);
    EXPECT_EQ(std::memcmp(pcm().getRing(), block.data() + 576, 424), 0);
}

TEST_F(PcmStreamTest, ABlockEndingAtTheRingsEndIsOneBuffer) {
    open();
    submit(std::vector<u8>(kRing - 4000, 0));
    mpSound->startPcmStream(mOwner);
    const u32 before = pcm().getBuffersSubmitted();
    submit(countingBytes(4000, 1));
    // A block that exactly fills the ring brings the write position back to 0 without an empty
    // second buffer. As nothing crossed the end, the wrap position stays where the start put it.
    EXPECT_EQ(pcm().getWritePosition(), 0u);
    EXPECT_EQ(pcm().getBuffersSubmitted(), before + 1);
    EXPECT_EQ(pcm().getWrapPosition(), kRing - 4000);
}

TEST_F(PcmStreamTest, ABlockLargerThanTheRingIsRefusedWithOneWarning) {
    // Near the ring's end the second copy of such a block would run past the ring.
    for (u32 written : {1000u, kRing - 2}) {
        open();
        submit(countingBytes(written, 3));
        mpSound->startPcmStream(mOwner);
        const std::vector<u8> before(pcm().getRing(), pcm().getRing() + kRing);
        const u32 buffers = pcm().getBuffersSubmitted();
        LogCapture log;
        submit(std::vector<u8>(kRing + 4, 0x55));
        EXPECT_EQ(log.count("larger than the"), 1u);
        EXPECT_EQ(pcm().getWritePosition(), written);
        EXPECT_EQ(pcm().getBuffersSubmitted(), buffers);
        EXPECT_EQ(std::memcmp(pcm().getRing(), before.data(), kRing), 0);
        // A whole ring still goes in.
        submit(std::vector<u8>(kRing, 0x66));
        // A block of exactly the ring's size ends where it began. From 1000 it is split into
        // 1047576 bytes up to the end and 1000 at the start, hence two more buffers.
        EXPECT_EQ(pcm().getWritePosition(), written);
        EXPECT_EQ(pcm().getBuffersSubmitted(), buffers + 2);
        // The stop puts the write position back to 0, which the second pass needs for its own
        // position to hold.
        mpSound->stopPcmStream(mOwner);
    }
}

TEST_F(PcmStreamTest, BlocksBeforeTheStartGoInOneBuffer) {
    open();
    for (u8 i = 0; i < 3; ++i)
        submit(countingBytes(1920, i));
    // The source is created by the start, so the three blocks can only be in the ring here. The
    // start then covers all 5760 bytes with one buffer.
    EXPECT_EQ(pcm().getSource(), nullptr);
    EXPECT_TRUE(mpSound->canQueuePcm(mOwner, 8));
    EXPECT_FALSE(mpSound->isPcmStreamPlaying(mOwner));
    mpSound->startPcmStream(mOwner);
    EXPECT_EQ(pcm().getBuffersSubmitted(), 1u);
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(pcm().getWrapPosition(), 3u * 1920);
    EXPECT_TRUE(mpSound->isPcmStreamPlaying(mOwner));
    EXPECT_EQ(mpSound->mPcmStream.mState, SoundVoice::kPlaying);
    EXPECT_EQ(std::memcmp(pcm().getRing() + 1920, countingBytes(1920, 1).data(), 1920), 0);
}

TEST_F(PcmStreamTest, CanQueueCountsTheQueuedBuffers) {
    open();
    submit(countingBytes(1920, 0));
    mpSound->startPcmStream(mOwner);
    for (int i = 0; i < 6; ++i)
        submit(countingBytes(1920, 0));
    // One buffer from the start and six submitted after it make seven. The limit is exclusive:
    // seven queued leave no room under 7 but one place under 8.
    EXPECT_FALSE(mpSound->canQueuePcm(mOwner, 7));
    EXPECT_TRUE(mpSound->canQueuePcm(mOwner, 8));
}

TEST_F(PcmStreamTest, AfterAStopNothingActsUntilTheNextOpen) {
    open();
    submit(countingBytes(1920, 0));
    mpSound->startPcmStream(mOwner);
    mpSound->stopPcmStream(mOwner);
    EXPECT_EQ(mpSound->mPcmStream.mState, SoundVoice::kIdle);
    EXPECT_EQ(mpSound->mPcmStream.mpNativeVoice, nullptr);
    EXPECT_EQ(pcm().getWritePosition(), 0u);
    EXPECT_EQ(pcm().getSource(), nullptr);

    submit(countingBytes(1920, 0));
    mpSound->startPcmStream(mOwner);
    EXPECT_EQ(pcm().getWritePosition(), 0u);
    EXPECT_EQ(pcm().getSource(), nullptr);
    EXPECT_FALSE(mpSound->isPcmStreamPlaying(mOwner));
    EXPECT_EQ(mpSound->mPcmStream.mState, SoundVoice::kIdle);

    open();
    submit(countingBytes(1920, 0));
    // The new stream writes from the ring's beginning: 1920, not 3840, shows that the block
    // submitted between stop and open left nothing behind.
    EXPECT_EQ(pcm().getWritePosition(), 1920u);
}

TEST_F(PcmStreamTest, OpenKeepsSixteenBitsForAnUnsupportedDepth) {
    const struct { u32 asked, kept; } cases[] = {{20, 16}, {24, 24}, {32, 32}, {8, 16}};
    for (const auto& c : cases) {
        // Each open replaces the previous one without a stop, which works because the stream has
        // not been started; an open during playback is ignored.
        mpSound->openPcmStream(mOwner, c.asked);
        EXPECT_EQ(mpSound->mPcmStream.mBitsPerSample, c.kept) << c.asked;
        EXPECT_EQ(mpSound->mPcmStream.mPcmOwner, mOwner);
    }
}

TEST_F(PcmStreamTest, OnlyTheOwnerActs) {
    open();
    int other = 0;
    const uintptr_t stranger = reinterpret_cast<uintptr_t>(&other);
    submit(countingBytes(1920, 0));
    mpSound->startPcmStream(mOwner);
    for (int i = 0; i < 8; ++i)
        submit(countingBytes(1920, 0));
    EXPECT_FALSE(mpSound->canQueuePcm(mOwner, 8));
    // A caller that does not own the stream is told there is room, although nine buffers are
    // queued and the owner is refused at the same limit.
    EXPECT_TRUE(mpSound->canQueuePcm(stranger, 8));
    EXPECT_FALSE(mpSound->isPcmStreamPlaying(stranger));
    // The temporary block lives until the end of the full expression, so its data stays valid
    // during the call.
    mpSound->submitPcm(stranger, countingBytes(100, 0).data(), 100);
    mpSound->stopPcmStream(stranger);
    mpSound->pausePcmStream(stranger);
    EXPECT_EQ(pcm().getWritePosition(), 9u * 1920);
    EXPECT_EQ(mpSound->mPcmStream.mState, SoundVoice::kPlaying);
    // A second open while it plays does nothing.
    mpSound->openPcmStream(stranger, 16);
    EXPECT_EQ(mpSound->mPcmStream.mPcmOwner, mOwner);
}

TEST_F(PcmStreamTest, StreamVolumeInDecibelsIsNotClamped) {
    open();
    const struct {
        f32 value;
        bool inDecibels;
        f32 gain;
    } cases[] = {
        {-6.0f, true, 0.50118723f}, {-96.0f, true, 0.0f}, {12.0f, true, 3.9810717f}, {5.0f, false, 5.0f}};
    for (const auto& c : cases) {
        mpSound->setPcmStreamVolume(mOwner, c.value, c.inDecibels);
        // The tolerance is tight enough to tell silence from a plain conversion: -96 dB would
        // convert to about 0.000016, but a gain of 0 is expected. 12 dB gives 3.98 and the linear
        // 5 passes unchanged, so there is no upper limit here.
        EXPECT_NEAR(mpSound->mPcmStream.mVolume, c.gain, 1e-6) << c.value;
    }
}

TEST_F(PcmStreamTest, PauseAndResumeChangeOnlyThePlayState) {
    open();
    submit(countingBytes(1920, 0));
    mpSound->pausePcmStream(mOwner);
    // A pause before the start has nothing to pause and must not leave the stream in the paused
    // state.
    EXPECT_EQ(mpSound->mPcmStream.mState, SoundVoice::kIdle);
    mpSound->startPcmStream(mOwner);
    mpSound->pausePcmStream(mOwner);
    EXPECT_EQ(mpSound->mPcmStream.mState, SoundVoice::kPaused);
    submit(countingBytes(1920, 0));
    EXPECT_EQ(queued(), 2u); // still queued while paused
    mpSound->resumePcmStream(mOwner);
    EXPECT_EQ(mpSound->mPcmStream.mState, SoundVoice::kPlaying);
}

TEST_F(PcmStreamTest, PadWritesSilenceOnlyWithAQuarterOfTheRingFree) {
    // From the write position forward to the wrap position; equal positions count as the whole ring.
    const struct {
        u32 written; // after the start, which puts the wrap position at 1000
        bool pads;
    } cases[] = {{0, true}, {786432, true}, {786436, false}};
    for (const auto& c : cases) {
        open();
        submit(std::vector<u8>(1000, 0xAA));
        mpSound->startPcmStream(mOwner);
        if (c.written)
            submit(std::vector<u8>(c.written, 0xBB));
        // Writing 786432 bytes after the start leaves 1048576 - 786432 = 262144 free, exactly a
        // quarter, which still pads; four bytes more leave 262140 and nothing is written. The
        // pad's 2880 bytes are 720 stereo 16-bit frames, 15 ms at 48000 Hz.
        const u32 at = pcm().getWritePosition();
        mpSound->padPcmStream(mOwner);
        EXPECT_EQ(pcm().getWritePosition(), c.pads ? at + 2880 : at) << c.written;
        EXPECT_EQ(pcm().getWrapPosition(), 1000u);
        mpSound->stopPcmStream(mOwner);
    }
}

TEST_F(PcmStreamTest, PadSplitsAtTheRingsEnd) {
    open();
    submit(std::vector<u8>(kRing - 1000, 0xAA));
    submit(std::vector<u8>(4000, 0xCC)); // 1000 at the end, 3000 at the start
    mpSound->padPcmStream(mOwner);
    EXPECT_EQ(pcm().getWritePosition(), 3000u + 2880);
    // The pad lands on bytes the first block set to 0xAA, so zeros here can only come from it.
    for (u32 i = 3000; i < 3000 + 2880; ++i)
        ASSERT_EQ(pcm().getRing()[i], 0) << i;
}

class PcmWithoutEngineTest : public testing::TestWithParam<SoundEngineKind> {};

TEST_P(PcmWithoutEngineTest, EveryCallIsAcceptedAndNothingPlays) {
    ScopedSoundEngine engine(GetParam());
    sSound sound(0, 0);
    ASSERT_NE(sound.getNative(), nullptr);
    EXPECT_FALSE(sound.getNative()->isEngineReady());
    int caller = 0;
    const uintptr_t owner = reinterpret_cast<uintptr_t>(&caller);
    sound.openPcmStream(owner, 16);
    sound.setPcmStreamFormat(owner, 2);
    sound.setPcmStreamVolume(owner, 1.0f, false);
    // Without a ready engine the answer is no room, unlike the hooks without an active system,
    // which answer that there is.
    EXPECT_FALSE(sound.canQueuePcm(owner, 8));
    const std::vector<u8> block = countingBytes(3200, 1);
    sound.submitPcm(owner, block.data(), 3200);
    sound.startPcmStream(owner);
    sound.submitPcm(owner, block.data(), 3200);
    EXPECT_EQ(sound.mPcmStream.mState, SoundVoice::kIdle);
    EXPECT_FALSE(sound.isPcmStreamPlaying(owner));
    sound.pausePcmStream(owner);
    sound.padPcmStream(owner);
    sound.stopPcmStream(owner);
    sound.closePcmStream(owner);
    if (GetParam() == SoundEngineKind::NoMasteringVoice) {
        const std::vector<s16> out = engine.render(4);
        // Four blocks of 480 stereo frames make 3840 samples, each of which must be silent
        // although data was submitted.
        ASSERT_EQ(out.size(), 4u * 480 * 2);
        for (s16 sample : out)
            ASSERT_EQ(sample, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, PcmWithoutEngineTest,
                         testing::Values(SoundEngineKind::None, SoundEngineKind::NoMasteringVoice));

// Callers of the application layer (the movie unit) reach the active system's stream; without one
// the stream is silent: always room, never playing.
TEST(PcmStreamHooksTest, TheActiveSystemsStreamIsTheApplicationLayers) {
    int caller = 0;
    const uintptr_t owner = reinterpret_cast<uintptr_t>(&caller);
    PcmStreamHooks* neutral = pcmStreamHooks();
    EXPECT_TRUE(neutral->canQueuePcm(owner, 8));
    EXPECT_FALSE(neutral->isPcmPlaying(owner));
    {
        ScopedSoundEngine engine;
        sSound sound(0, 0);
        PcmStreamHooks* hooks = pcmStreamHooks();
        EXPECT_NE(hooks, neutral);
        {
            sSound inert(0, 0); // a second system leaves the stream to the first
            EXPECT_EQ(pcmStreamHooks(), hooks);
        }
        hooks->openPcmStream(owner, 16);
        hooks->setPcmStreamFormat(owner, 2);
        const std::vector<u8> block = countingBytes(4000, 1);
        hooks->submitPcm(owner, block.data(), static_cast<u32>(block.size()));
        hooks->startPcmStream(owner);
        auto* pcm =
            static_cast<PcmVoice*>(sound.getVoicePool()->getVoice(sSound::NativeVoicePool::kKindPcm, 0));
        EXPECT_EQ(pcm->getWritePosition(), 4000u);
        EXPECT_EQ(hooks->isPcmPlaying(owner), sound.isPcmStreamPlaying(owner));
        EXPECT_TRUE(hooks->isPcmPlaying(owner));
        hooks->stopPcmStream(owner);
        EXPECT_FALSE(hooks->isPcmPlaying(owner));
    }
    // Destroying the active system has to bring the neutral hooks back, or callers would keep a
    // pointer to a destroyed stream.
    EXPECT_EQ(pcmStreamHooks(), neutral);
}

} // namespace
