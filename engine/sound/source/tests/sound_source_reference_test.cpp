// Sources checked against files and decodes of Debian's sox and vorbis-tools.
#include "engine/sound/effect/pitch_shifter.h"
#include "engine/sound/native/native_system.h"
#include "engine/sound/native/native_voice.h"
#include "engine/sound/source/sound_source_msadpcm.h"
#include "engine/sound/source/sound_source_ogg.h"
#include "engine/sound/system/sound_system.h"
#include "engine/sound/tests/sound_source_support.h"
#include "engine/sound/tests/sound_test_support.h"
#include "port/audio/tests/audio_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

bool runQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// ---- MS-ADPCM through the sound-effect voice

// Plays `source` on sound-effect voice 0 at unity to the front pair and renders `quanta` quanta.
std::vector<s16> playOnSeVoice(sSound& sound, ScopedSoundEngine& engine, rSoundSource& source, u32 quanta) {
    // The test drives the voice; the update thread would step it meanwhile.
    sound.getUpdateThread().join();
    SoundSeVoice& owner = sound.mSeVoice[0];
    owner.mpSource = &source;
    owner.mChannels = source.getChannels();
    std::fill(std::begin(owner.mOutput), std::end(owner.mOutput), 0.0f);
    owner.mOutput[0] = owner.mOutput[1] = 1.0f;
    auto* voice = static_cast<sSound::NativeSystemXAudio2::SeVoice*>(
        sound.getVoicePool()->getVoice(sSound::NativeVoicePool::kKindSe, 0));
    voice->attach(&owner);
    voice->play();
    std::vector<s16> out;
    if (voice->getSource()) {
        voice->takeLevels(&owner);
        voice->applyOutputMatrix();
        voice->applyFrequencyRatio();
        voice->applyFilter();
        voice->start();
        out = engine.render(quanta);
    }
    voice->stop();
    voice->destroySourceVoices();
    voice->reset();
    owner.mpSource = nullptr;
    return out;
}

TEST(SoundSourceSoxReference, XsewPlaysExactlyWhatSoxDecodes) {
    if (!haveTool("sox"))
        GTEST_SKIP() << "sox is not installed (Debian package \"sox\"); no MS-ADPCM reference";
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        TempFolder folder("sndsrc");
        const std::string wav = folder.path("t.wav"), raw = folder.path("t.raw");
        const std::string tones = channels == 1 ? "sine 440" : "sine 440 sine 660";
        ASSERT_TRUE(runQuietly("sox -n -r 48000 -c " + std::to_string(channels) + " -e ms-adpcm '" + wav +
                               "' synth 0.2 " + tones + " vol 0.5"));
        ASSERT_TRUE(runQuietly("sox '" + wav + "' -t raw -e signed -b 16 '" + raw + "'"));
        auto chunks = riffChunks(folder.read("t.wav"));
        const std::vector<s16> reference = asSamples(folder.read("t.raw"));
        ASSERT_FALSE(reference.empty());
        XsewParts parts;
        parts.format = chunks["fmt "];
        parts.data = chunks["data"];
        // The trailing chunks hold loud bytes: none of them may reach the output.
        std::fill(std::begin(parts.date), std::end(parts.date), 0x77);
        const std::string file = nSoundSourceBuild::xsewImage(parts);
        ASSERT_TRUE(folder.write("t.xsew", file));

        const u32 frames = static_cast<u32>(reference.size() / channels);
        const u32 quanta = frames / port::audio::kQuantumFrames + 2; // then silence
        for (bool streamed : {false, true}) {
            SCOPED_TRACE(streamed ? "file, then loadToMemory" : "memory");
            ExactImage image(file);
            rSoundSourceMSADPCM source;
            if (streamed) {
                ASSERT_TRUE(loadStreamed(source, folder.enginePath("t.xsew")));
                ASSERT_TRUE(source.loadToMemory());
            } else {
                ASSERT_TRUE(image.loadInto(source));
            }
            ASSERT_EQ(source.getChannels(), static_cast<u32>(channels));
            ScopedSoundEngine engine;
            auto sound = std::make_unique<sSound>(0, 0);
            const std::vector<s16> out = playOnSeVoice(*sound, engine, source, quanta);
            ASSERT_EQ(out.size(), size_t{quanta} * port::audio::kQuantumFrames * 2);
            for (u32 i = 0; i < frames; ++i) {
                for (int side = 0; side < 2; ++side) {
                    const s16 expected = reference[size_t{i} * channels + (channels == 1 ? 0 : side)];
                    ASSERT_EQ(out[2 * size_t{i} + side], expected) << "frame " << i << " side " << side;
                }
            }
            for (size_t i = 2 * size_t{frames}; i < out.size(); ++i)
                ASSERT_EQ(out[i], 0) << "after the data chunk, sample " << i;
        }
    }
}

// ---- Ogg Vorbis through the stream voice

// Plays `source` on stream voice 0 at unity to the front pair for `frames` source frames, driven in
// the threads' order: the load step opens the source and prepares (seek, pre-decode, first
// blocks queued), the voice starts, then every few quanta the update step queues and retires blocks
// and the load step decodes ahead (from quantum `decodeFrom` on). Renders until two quanta past
// the last frame.
std::vector<s16> playOnStreamVoice(sSound& sound, ScopedSoundEngine& engine, rSoundSourceOggVorbis& source,
                                   u32 frames, u32* playPosition = nullptr, u32* idleQuanta = nullptr,
                                   u32 decodeFrom = 0) {
    constexpr u32 kChunkQuanta = 16;
    // The test is both threads.
    sound.getUpdateThread().join();
    sound.getLoadThread().join();
    SoundStreamVoice& owner = sound.mStreamVoice[0];
    owner.mpSource = &source;
    owner.mChannels = source.getChannels();
    owner.mCategory = 1; // music: the music source voice
    std::fill(std::begin(owner.mOutput), std::end(owner.mOutput), 0.0f);
    owner.mOutput[0] = owner.mOutput[1] = 1.0f;
    auto* voice = static_cast<sSound::NativeSystemXAudio2::StreamVoice*>(
        sound.getVoicePool()->getVoice(sSound::NativeVoicePool::kKindStream, 0));
    owner.mpNativeVoice = voice;
    voice->attach(&owner);
    std::vector<s16> out;
    if (voice->getSource() && voice->openSource()) {
        voice->takeLevels(&owner);
        voice->applyOutputMatrix();
        voice->applyFrequencyRatio();
        voice->prepare();
        EXPECT_TRUE(voice->isPrepared());
        owner.mState = SoundVoice::kPlaying;
        voice->start();
        const u32 quanta = frames / port::audio::kQuantumFrames + 2;
        for (u32 done = 0; done < quanta; done += kChunkQuanta) {
            const u32 n = std::min(kChunkQuanta, quanta - done);
            for (u32 q = 0; q < n; ++q) {
                const std::vector<s16> chunk = engine.render(1);
                out.insert(out.end(), chunk.begin(), chunk.end());
                voice->updatePosition(); // the stream voice's update, then the native voices'
                voice->update();
                if (idleQuanta && voice->isIdle())
                    ++*idleQuanta;
            }
            if (done >= decodeFrom)
                voice->fillBlocks();
        }
        if (playPosition)
            *playPosition = voice->getPlayPosition();
        EXPECT_TRUE(voice->closeSource());
    }
    owner.mState = SoundVoice::kIdle;
    voice->stop();
    voice->destroySourceVoices();
    voice->reset();
    owner.mpNativeVoice = nullptr;
    owner.mpSource = nullptr;
    return out;
}

class SoundSourceOggReference : public testing::Test {
protected:
    void SetUp() override {
        if (!haveTool("sox") || !haveTool("oggenc") || !haveTool("oggdec"))
            GTEST_SKIP() << "sox, oggenc or oggdec is not installed (Debian packages \"sox\", "
                            "\"vorbis-tools\"); no Ogg Vorbis reference";
        ASSERT_TRUE(runQuietly("sox -n -r 48000 -c 2 -b 16 '" + mFolder.path("in.wav") +
                               "' synth 1 sine 440 sine 660 vol 0.6"));
    }

    // An Ogg Vorbis file of the tone with these comments, and oggdec's samples of it.
    std::string encode(const std::string& name, const std::vector<std::string>& comments) {
        std::string command = "oggenc -Q";
        for (const std::string& c : comments)
            command += " -c '" + c + "'";
        command += " -o '" + mFolder.path(name) + "' '" + mFolder.path("in.wav") + "'";
        EXPECT_TRUE(runQuietly(command));
        EXPECT_TRUE(
            runQuietly("oggdec -Q -R -o '" + mFolder.path(name + ".raw") + "' '" + mFolder.path(name) + "'"));
        mReference = asSamples(mFolder.read(name + ".raw"));
        return mFolder.read(name);
    }

    // Every block decodeBlock gives until `frames` frames are there or it ends.
    static std::vector<s16> decodeAll(rSoundSourceOggVorbis& source, u32 frames) {
        OggDecoderState decoder;
        EXPECT_TRUE(source.openDecoder(decoder));
        std::vector<u8> block(0x20000);
        DecodeRequest request;
        request.mpBuffer = block.data();
        request.mBufferBytes = static_cast<u32>(block.size());
        request.mpDecoder = &decoder;
        std::vector<s16> out;
        while (out.size() < size_t{frames} * source.getChannels()) {
            source.lock();
            const bool ok = source.decodeBlock(&request);
            source.unlock();
            if (!ok || request.mDecoded == 0)
                break;
            const s16* pcm = reinterpret_cast<const s16*>(block.data());
            out.insert(out.end(), pcm, pcm + size_t{request.mDecoded} * source.getChannels());
        }
        source.closeDecoder(decoder);
        out.resize(std::min(out.size(), size_t{frames} * source.getChannels()));
        return out;
    }

    // Our samples (x 32767, truncated) against oggdec's (x 32768, rounded): 2 LSB apart at most.
    static size_t farApart(const s16* ours, const s16* theirs, size_t count) {
        size_t far = 0;
        for (size_t i = 0; i < count; ++i)
            far += std::abs(ours[i] - theirs[i]) > 2;
        return far;
    }

    TempFolder mFolder{"sndogg"};
    std::vector<s16> mReference;
};

const std::vector<std::string> kLoopComments = {
    "Ver=1",        "LoopStart=4800", "LoopEnd=19200", "MarkerNum=2", "M=01000012C0",
    "M=0200004B00", "PeriodNum=2",    "P=100,50",      "P=200,60",    "Time=20240314150926"};

TEST_F(SoundSourceOggReference, CommentsReadBack) {
    const std::string file = encode("a.sngw", kLoopComments);
    ASSERT_TRUE(mFolder.write("a2.sngw", file));
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "file" : "memory");
        ExactImage image(file);
        rSoundSourceOggVorbis source;
        ASSERT_TRUE(streamed ? loadStreamed(source, mFolder.enginePath("a2.sngw")) : image.loadInto(source));
        EXPECT_EQ(source.mVersion, 1u);
        EXPECT_EQ(source.getChannels(), 2u);
        EXPECT_EQ(source.mFormat, rSoundSource::kFormatOggVorbis);
        EXPECT_EQ(source.mBitPerSample, 0u);
        EXPECT_GT(source.mBitRate, 0u);
        EXPECT_EQ(source.mSamples * 2, mReference.size());
        EXPECT_NEAR(source.mDuration, 1.0f, 1e-3f);
        EXPECT_EQ(source.getLoopStart(), 4800);
        EXPECT_EQ(source.getLoopEnd(), 19200);
        ASSERT_EQ(source.mMarkerNum, 2u);
        EXPECT_EQ(source.markerIndexById(1), 0);
        EXPECT_EQ(source.markerIndexById(2), 1);
        EXPECT_EQ(source.markerPosition(0), 4800u);
        EXPECT_EQ(source.markerPosition(1), 0u);     // at the loop end
        EXPECT_EQ(source.nextMarkerIndex(10000), 0); // past the last in reach: round the loop
        ASSERT_EQ(source.getPeriodCount(), 2u);
        EXPECT_EQ(source.getPeriods()[1].position, 200);
        EXPECT_EQ(source.getPeriods()[1].length, 60);
        EXPECT_EQ(source.mYear, 2024);
        EXPECT_EQ(source.mMonth, 3);
        EXPECT_EQ(source.mMinute, 9);
        EXPECT_EQ(source.mSecond, 26);
    }
}

TEST_F(SoundSourceOggReference, OtherOrMissingVersionsAreRefused) {
    const struct {
        const char* name;
        std::vector<std::string> comments;
    } cases[] = {{"Ver=2", {"Ver=2", "LoopStart=10"}}, {"no Ver=", {"LoopStart=10"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExactImage image(encode("v.sngw", c.comments));
        rSoundSourceOggVorbis source;
        LogCapture log;
        EXPECT_FALSE(image.loadInto(source));
        EXPECT_EQ(log.lines().size(), 1u);
    }
    ExactImage notOgg(nSoundSourceBuild::xsewImage({}));
    rSoundSourceOggVorbis source;
    LogCapture log;
    EXPECT_FALSE(notOgg.loadInto(source));
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(SoundSourceOggReference, WithoutLoopPointsDecodesToItsEnd) {
    const std::string file = encode("n.sngw", {"Ver=1", "MarkerNum=1", "M=0500000064"});
    ASSERT_TRUE(mFolder.write("n2.sngw", file));
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "file" : "memory");
        ExactImage image(file);
        rSoundSourceOggVorbis source;
        ASSERT_TRUE(streamed ? loadStreamed(source, mFolder.enginePath("n2.sngw")) : image.loadInto(source));
        EXPECT_FALSE(source.hasLoop());
        EXPECT_EQ(source.getLoopEnd(), -1);
        // ov_pcm_total is all oggdec gives.
        ASSERT_EQ(size_t{source.mSamples} * 2, mReference.size());
        const std::vector<s16> out = decodeAll(source, source.mSamples + 100000);
        ASSERT_EQ(out.size(), mReference.size());
        EXPECT_EQ(farApart(out.data(), mReference.data(), out.size()), 0u);
        EXPECT_EQ(source.nextMarkerIndex(200), rSoundSource::kNoMarker);
    }
}

TEST_F(SoundSourceOggReference, AtTheLoopEndDecodingGoesBackToTheLoopStart) {
    ExactImage image(encode("l.sngw", kLoopComments));
    rSoundSourceOggVorbis source;
    ASSERT_TRUE(image.loadInto(source));
    // Up to the loop end, then the loop twice.
    const u32 loop = 19200 - 4800;
    const std::vector<s16> out = decodeAll(source, 19200 + 2 * loop);
    ASSERT_EQ(out.size(), size_t{19200 + 2 * loop} * 2);
    EXPECT_EQ(farApart(out.data(), mReference.data(), 19200 * 2), 0u);
    for (u32 pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const size_t at = (19200 + size_t{pass} * loop) * 2;
        EXPECT_EQ(farApart(out.data() + at, mReference.data() + 4800 * 2, size_t{loop} * 2), 0u);
    }
}

// The blocks join without a gap on the stream voice: the whole source without loop points (and
// silence after it); with them, the loop start's samples again after each loop end.
TEST_F(SoundSourceOggReference, TheStreamVoicePlaysWhatOggdecDecodes) {
    const u32 loop = 19200 - 4800;
    const struct {
        const char* name;
        std::vector<std::string> comments;
        u32 frames;
    } cases[] = {{"no loop", {"Ver=1"}, 0}, {"loop", kLoopComments, 19200 + 2 * loop}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExactImage image(encode("s.sngw", c.comments));
        rSoundSourceOggVorbis source;
        ASSERT_TRUE(image.loadInto(source));
        ASSERT_EQ(source.getChannels(), 2u);
        std::vector<s16> expected = mReference;
        if (source.hasLoop()) {
            expected.assign(mReference.begin(), mReference.begin() + 19200 * 2);
            for (int pass = 0; pass < 2; ++pass)
                expected.insert(expected.end(), mReference.begin() + 4800 * 2,
                                mReference.begin() + 19200 * 2);
        }
        const u32 frames = c.frames ? c.frames : source.mSamples;
        ASSERT_EQ(expected.size(), size_t{frames} * 2);
        ScopedSoundEngine engine;
        auto sound = std::make_unique<sSound>(0, 0);
        u32 position = 0, idle = 0;
        const std::vector<s16> out = playOnStreamVoice(*sound, engine, source, frames, &position, &idle);
        ASSERT_GE(out.size(), expected.size());
        EXPECT_EQ(farApart(out.data(), expected.data(), expected.size()), 0u);
        // Two quanta past the frames asked for: the end, or 960 frames into the third loop pass.
        EXPECT_EQ(position, source.hasLoop() ? 4800u + 960u : source.mSamples);
        // Idle only once the last block has played: the quanta past the source's end.
        const u32 rendered = frames / port::audio::kQuantumFrames + 2;
        const u32 sounding =
            (source.mSamples + port::audio::kQuantumFrames - 1) / port::audio::kQuantumFrames;
        EXPECT_EQ(idle, source.hasLoop() ? 0u : rendered - sounding);
        if (!source.hasLoop()) {
            for (size_t i = expected.size(); i < out.size(); ++i)
                ASSERT_EQ(out[i], 0) << "after the last frame, sample " << i;
        }
    }
}

} // namespace

namespace {

// A mono stream with a period table takes a free pitch shifter: its source feeds the shifter's
// submix only, the shifter starts at the start frame and, after its four blocks of latency, sounds.
// A stereo source cannot be shifted and plays on its own.
TEST_F(SoundSourceOggReference, AShiftedStreamGoesThroughAPitchShifter) {
    ASSERT_TRUE(
        runQuietly("sox -n -r 48000 -c 1 -b 16 '" + mFolder.path("mono.wav") + "' synth 1 sine 220 vol 0.6"));
    ASSERT_TRUE(runQuietly("oggenc -Q -c 'Ver=1' -c 'PeriodNum=2' -c 'P=0,218' -c 'P=40000,218' -o '" +
                           mFolder.path("mono.sngw") + "' '" + mFolder.path("mono.wav") + "'"));
    ExactImage image(mFolder.read("mono.sngw"));
    rSoundSourceOggVorbis mono;
    ASSERT_TRUE(image.loadInto(mono));
    ASSERT_EQ(mono.getPeriodCount(), 2u);
    ExactImage stereoImage(encode("st.sngw", {"Ver=1", "PeriodNum=1", "P=0,100"}));
    rSoundSourceOggVorbis stereo;
    ASSERT_TRUE(stereoImage.loadInto(stereo));

    ScopedSoundEngine engine;
    auto sound = std::make_unique<sSound>(0, 0);
    sound->getUpdateThread().join();
    sound->getLoadThread().join();
    sSound::NativeSystemXAudio2& native = *sound->getNative();
    native.createPitchShifters(true);
    SoundStreamVoice& owner = sound->mStreamVoice[0];
    auto* voice = static_cast<sSound::NativeSystemXAudio2::StreamVoice*>(
        sound->getVoicePool()->getVoice(sSound::NativeVoicePool::kKindStream, 0));

    // Stereo first: refused, no shifter kept.
    owner.mpSource = &stereo;
    owner.mChannels = 2;
    owner.mStreamParam = 700;
    owner.mpNativeVoice = voice;
    voice->attach(&owner);
    EXPECT_EQ(voice->getPitchShifterIndex(), -1);
    voice->reset();

    owner.mpSource = &mono;
    owner.mChannels = 1;
    owner.mNativeStart = 960;
    std::fill(std::begin(owner.mOutput), std::end(owner.mOutput), 0.0f);
    owner.mOutput[2] = 1.0f; // centre
    voice->attach(&owner);
    ASSERT_EQ(voice->getPitchShifterIndex(), 0);
    EXPECT_EQ(voice->getPreDecodeCount(), 1u); // a second of mono without a loop: one block ahead
    sSound::NativeSystemXAudio2::PitchShifter& shifter = native.getPitchShifterUnit(0)->effect();
    EXPECT_EQ(shifter.getCents(), 700);
    port::audio::Voice* submix = native.getPitchShifterSubmix(0);
    ASSERT_NE(submix, nullptr);
    f32 level = 0.0f;
    EXPECT_EQ(voice->getSource()->getOutputMatrix(submix, 1, 1, &level), port::audio::Status::Ok);
    EXPECT_EQ(level, 1.0f);
    ASSERT_TRUE(voice->openSource());
    voice->takeLevels(&owner);
    voice->applyOutputMatrix();
    voice->prepare();
    EXPECT_EQ(shifter.getPosition(), 960);
    owner.mState = SoundVoice::kPlaying;
    voice->start();
    const std::vector<s16> out = engine.render(8);
    for (size_t i = 0; i < 4 * port::audio::kQuantumFrames * 2; ++i)
        ASSERT_EQ(out[i], 0) << i; // the shifter's latency
    s32 loudest = 0;
    for (size_t i = 5 * port::audio::kQuantumFrames * 2; i < out.size(); ++i)
        loudest = std::max(loudest, std::abs(static_cast<s32>(out[i])));
    EXPECT_GT(loudest, 1000);
    // A second stream finds the first one's shifter taken.
    SoundStreamVoice& other = sound->mStreamVoice[1];
    auto* otherNative = static_cast<sSound::NativeSystemXAudio2::StreamVoice*>(
        sound->getVoicePool()->getVoice(sSound::NativeVoicePool::kKindStream, 1));
    other.mpSource = &mono;
    other.mChannels = 1;
    other.mStreamParam = -300;
    other.mpNativeVoice = otherNative;
    otherNative->attach(&other);
    EXPECT_EQ(otherNative->getPitchShifterIndex(), 1);
    otherNative->reset();
    other.mpNativeVoice = nullptr;
    other.mpSource = nullptr;

    voice->closeSource();
    owner.mState = SoundVoice::kIdle;
    voice->stop();
    voice->destroySourceVoices();
    voice->reset();
    owner.mpNativeVoice = nullptr;
    owner.mpSource = nullptr;
}

} // namespace

namespace {

// A load step that falls behind starves the stream: silence after the blocks decoded so far, then
// the rest as soon as it is decoded, and the stream still ends.
TEST_F(SoundSourceOggReference, AStarvedStreamGoesOnWithTheNextBlockAndEnds) {
    ASSERT_TRUE(
        runQuietly("sox -n -r 48000 -c 1 -b 16 '" + mFolder.path("m.wav") + "' synth 1 sine 330 vol 0.6"));
    ASSERT_TRUE(runQuietly("oggenc -Q -c 'Ver=1' -o '" + mFolder.path("m.sngw") + "' '" +
                           mFolder.path("m.wav") + "'"));
    ASSERT_TRUE(
        runQuietly("oggdec -Q -R -o '" + mFolder.path("m.raw") + "' '" + mFolder.path("m.sngw") + "'"));
    const std::vector<s16> reference = asSamples(mFolder.read("m.raw"));
    ExactImage image(mFolder.read("m.sngw"));
    rSoundSourceOggVorbis source;
    ASSERT_TRUE(image.loadInto(source));
    ASSERT_EQ(reference.size(), source.mSamples);
    // One block ahead, 32768 frames of 16-bit mono from the decoder's floats; nothing more until
    // quantum 80 (38400 frames); the load step runs every 16 quanta.
    constexpr u32 kFirstBlock = 0x20000 / 4;
    ScopedSoundEngine engine;
    auto sound = std::make_unique<sSound>(0, 0);
    u32 idle = 0;
    const u32 frames = source.mSamples + 19200;
    const std::vector<s16> out = playOnStreamVoice(*sound, engine, source, frames, nullptr, &idle, 80);
    ASSERT_GE(out.size(), size_t{frames} * 2);
    std::vector<s16> left(out.size() / 2);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = out[2 * i];
    EXPECT_EQ(farApart(left.data(), reference.data(), kFirstBlock), 0u);
    size_t resume = kFirstBlock;
    while (resume < left.size() && left[resume] == 0)
        ++resume;
    resume -= resume % port::audio::kQuantumFrames; // the next block starts with a quantum
    EXPECT_GE(resume, size_t{80} * port::audio::kQuantumFrames);
    ASSERT_LE(resume + (source.mSamples - kFirstBlock), left.size());
    EXPECT_EQ(farApart(left.data() + resume, reference.data() + kFirstBlock, source.mSamples - kFirstBlock),
              0u);
    EXPECT_GT(idle, 0u);
}

} // namespace
