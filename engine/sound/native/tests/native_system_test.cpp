/*
 * Checks the native sound layer as a whole: the voice graph, the reverb and equaliser settings
 * sent through it, the routing of PCM output and the lookup of pooled voices. The tests mostly
 * write a setting through the public calls and then read it back from the voice or equaliser it
 * should have reached. One test goes as far as rendered audio: it builds a random MS-ADPCM source,
 * decodes it apart from the voice, and compares that reference with what the voice plays.
 */
#include "engine/sound/native/native_system.h"
#include "engine/sound/native/native_voice.h"
#include "engine/sound/source/sound_source.h"
#include "engine/sound/system/sound_system.h"
#include "engine/sound/tests/sound_test_support.h"
#include "port/audio/audio_engine.h"
#include "port/audio/ms_adpcm.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using Native = sSound::NativeSystemXAudio2;

class NativeSystemTest : public testing::Test {
protected:
    // Dereferences without a check, so mpSound must hold a native system whenever a test calls
    // this.
    Native& native() { return *mpSound->getNative(); }

    // Members are built in declaration order and destroyed in reverse, so the scoped engine exists
    // before the sSound below and outlives it.
    ScopedSoundEngine mEngine;
    std::unique_ptr<sSound> mpSound = std::make_unique<sSound>(0, 0);
};

TEST_F(NativeSystemTest, TheGraphRisesFromTheCategoriesToTheMasteringVoice) {
    // Fatal, because the lines below dereference submixes that need a running engine.
    ASSERT_TRUE(native().isEngineReady());
    EXPECT_EQ(native().getSpeakerMode(), Native::kSpeakerModeStereo);
    EXPECT_EQ(native().getFinalSubmix()->channels(), 6u);
    // Stage numbers rise on the way to the output: 1 for a reverb feed, 2 for a category, 3 for
    // the master equaliser and 4 here.
    EXPECT_EQ(native().getFinalSubmix()->stage(), 4);
    EXPECT_EQ(native().getMasterEqSubmix()->stage(), 3);
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_EQ(native().getCategorySubmix(k)->channels(), 6u);
        EXPECT_EQ(native().getCategorySubmix(k)->stage(), 2);
    }
    EXPECT_EQ(native().getReverbSubmix(0)->channels(), 1u);
    EXPECT_EQ(native().getReverbFeedSubmix(0, 3)->stage(), 1);
    // Only reverb 0 exists in a new system. The others report -1 and have no submix, and number 4,
    // past the last reverb, reports -1 as well.
    const s32 states[4] = {0, -1, -1, -1};
    for (u32 r = 0; r < 4; ++r)
        EXPECT_EQ(native().getReverbState(r), states[r]);
    EXPECT_EQ(native().getReverbSubmix(1), nullptr);
    EXPECT_EQ(native().getReverbState(4), -1);
    // The reverb goes to the four corner speakers.
    f32 row[6];
    // One source channel into six speakers gives a row of six gains.
    ASSERT_EQ(native().getReverbSubmix(0)->getOutputMatrix(native().getMasterEqSubmix(), 1, 6, row),
              port::audio::Status::Ok);
    // The zeros at indexes 2 and 3 are the centre and low-frequency channels of the 5.1 order.
    const f32 expected[6] = {1, 1, 0, 0, 1, 1};
    for (u32 s = 0; s < 6; ++s)
        EXPECT_EQ(row[s], expected[s]);
}

TEST_F(NativeSystemTest, PcmTargetFollowsExternalEqNo) {
    // Numbers 0 to 3 choose a category submix. The cases 3 and 4 sit on either side of the upper
    // limit and -1 lies below the lower one; both numbers outside go straight to the mastering
    // voice.
    const struct {
        s32 number;
        port::audio::Voice* target;
    } cases[] = {{0, native().getCategorySubmix(0)},
                 {3, native().getCategorySubmix(3)},
                 {4, native().getMasteringVoice()},
                 {-1, native().getMasteringVoice()}};
    for (const auto& c : cases) {
        // Written directly with no call to apply it, so getPcmTarget has to look at the current
        // number each time.
        mpSound->mExternalEQNo = c.number;
        EXPECT_EQ(native().getPcmTarget(), c.target) << c.number;
    }
}

// Fills only the words these tests compare. The words are typed by use: the room value goes in as
// an integer and the others as reals, so they must be read back the same way.
NativeEffectSettings reverbRecord(u32 number, s32 room, f32 level) {
    NativeEffectSettings s;
    s.setWord(NativeEffectSettings::kKind, NativeEffectSettings::kKindReverb);
    s.setWord(NativeEffectSettings::kNumber, number);
    s.setReal(3, level);
    s.setInteger(4, room);
    s.setReal(6, 2.5f); // decay time
    s.setReal(14, 6000.0f);
    return s;
}

TEST_F(NativeSystemTest, AReverbIsMadeOnItsFirstSettings) {
    NativeEffectSettings untouched = reverbRecord(2, 123, 0.5f);
    const NativeEffectSettings copy = untouched;
    // Reverb 2 has not been made yet, so the read must leave the record alone; the values 123 and
    // 0.5 would reveal any overwrite.
    native().getEffectSettings(&untouched);
    EXPECT_EQ(untouched.mWord, copy.mWord);

    NativeEffectSettings set = reverbRecord(2, -1000, 0.25f);
    // The first settings create the reverb and its feeds, which moves its state from -1 to 0.
    native().setEffectSettings(&set);
    EXPECT_EQ(native().getReverbState(2), 0);
    ASSERT_NE(native().getReverbSubmix(2), nullptr);
    port::audio::Voice* feed = native().getReverbFeedSubmix(2, 1);
    ASSERT_NE(feed, nullptr);
    port::audio::Voice* reverb = native().getReverbSubmix(2);
    set = reverbRecord(2, -2000, 0.75f);
    native().setEffectSettings(&set);
    EXPECT_EQ(native().getReverbSubmix(2), reverb); // applied, not made again
    EXPECT_EQ(native().getReverbFeedSubmix(2, 1), feed);

    // Kind and number select what is read; the call fills in the rest.
    NativeEffectSettings read;
    read.setWord(NativeEffectSettings::kKind, NativeEffectSettings::kKindReverb);
    read.setWord(NativeEffectSettings::kNumber, 2);
    native().getEffectSettings(&read);
    EXPECT_EQ(read.real(3), 0.75f);
    EXPECT_EQ(read.integer(4), -2000);
    EXPECT_EQ(read.real(6), 2.5f);
    EXPECT_EQ(read.real(14), 6000.0f);
    // This test never writes words 15 to 17, yet a read must still report them with these values.
    EXPECT_EQ(read.real(15), 100.0f);
    EXPECT_EQ(read.real(16), 20000.0f);
    EXPECT_EQ(read.real(17), -400.0f);
    EXPECT_EQ(native().getReverbOutputLevel(2), 0.75f);
    EXPECT_EQ(native().getReverbParams(2).mWetDryMix, 100.0f); // kept
}

TEST_F(NativeSystemTest, EqualiserFiveWritesEveryReverbsCategoryOneFeed) {
    NativeEffectSettings set;
    set.setWord(NativeEffectSettings::kKind, NativeEffectSettings::kKindEqualiser);
    set.setWord(NativeEffectSettings::kNumber, 5);
    // Mask 4 is bit 2 alone (1 << 2), which matches the one band filled in below.
    set.setWord(NativeEffectSettings::kEqMask, 4);
    set.setReal(NativeEffectSettings::bandFrequency(2), 1500.0f);
    set.setReal(NativeEffectSettings::bandGain(2), 3.0f);
    set.setReal(NativeEffectSettings::bandQ(2), 1.0f);
    native().setEffectSettings(&set);
    for (u32 r = 0; r < 4; ++r) {
        // Feed equalisers can be reached for reverbs 1 to 3 too, although a new system has made
        // only reverb 0.
        EXPECT_EQ(native().getReverbFeedEqualiser(r, 1)->bandMask(), 4u) << r;
        EXPECT_EQ(native().getReverbFeedEqualiser(r, 0)->bandMask(), 0u) << r;
    }
    // Reading 5 reports reverb 0's feed.
    native().getReverbFeedEqualiser(3, 1)->setBandFrequency(2, 900.0f);
    NativeEffectSettings read;
    read.setWord(NativeEffectSettings::kKind, NativeEffectSettings::kKindEqualiser);
    read.setWord(NativeEffectSettings::kNumber, 5);
    native().getEffectSettings(&read);
    // The mask does not round-trip: 4 was written and 1 is read. The frequency of band 2 is
    // reported all the same.
    EXPECT_EQ(read.word(NativeEffectSettings::kEqMask), 1u);
    // Reverb 3's feed now holds 900, so 1500 shows that the reading did not come from there.
    EXPECT_EQ(read.real(NativeEffectSettings::bandFrequency(2)), 1500.0f);

    set.setWord(NativeEffectSettings::kNumber, 8);
    native().setEffectSettings(&set);
    // The same record with only its number changed now lands on equaliser 8 and leaves 3 as it
    // was.
    EXPECT_EQ(native().getEqualiser(8)->bandMask(), 4u);
    EXPECT_EQ(native().getEqualiser(3)->bandMask(), 0u);
    // Nothing is compared afterwards; the call only has to return without failing.
    set.setWord(NativeEffectSettings::kNumber, 9); // no such equaliser
    native().setEffectSettings(&set);
}

TEST_F(NativeSystemTest, ReverbOutputsAreTheFourCorners) {
    native().setReverbOutput(0, 2, true); // the centre is never set
    EXPECT_FALSE(native().isReverbOutputOn(0, 2));
    // Switching off one corner must reach the output matrix at once: gain 4 drops to 0 while its
    // neighbour 5 stays at 1.
    native().setReverbOutput(0, 4, false);
    EXPECT_FALSE(native().isReverbOutputOn(0, 4));
    EXPECT_TRUE(native().isReverbOutputOn(0, 5));
    f32 row[6];
    native().getReverbSubmix(0)->getOutputMatrix(native().getMasterEqSubmix(), 1, 6, row);
    EXPECT_EQ(row[4], 0.0f);
    EXPECT_EQ(row[5], 1.0f);
    EXPECT_FALSE(native().isReverbOutputOn(4, 0));
}

TEST_F(NativeSystemTest, TerminateLeavesNoEngine) {
    // The fixture still destroys mpSound after this, so its teardown has to cope with a system
    // that is already terminated.
    native().terminate();
    EXPECT_FALSE(native().isEngineReady());
    EXPECT_EQ(native().getEngine(), nullptr);
    EXPECT_EQ(native().getMasteringVoice(), nullptr);
    EXPECT_EQ(native().getCategorySubmix(0), nullptr);
    int caller = 0;
    // The address of a local serves as an owner key that no other live object shares.
    const uintptr_t owner = reinterpret_cast<uintptr_t>(&caller);
    mpSound->openPcmStream(owner, 16);
    EXPECT_FALSE(mpSound->canQueuePcm(owner, 8));
}

// A generated test source: an "xsew"-shaped file image (RIFF, a format chunk of F bytes, a data
// chunk of D bytes, then sampler, date and version chunks) holding random MS-ADPCM blocks.
class GeneratedTestSource final : public rSoundSource {
public:
    // The seed fixes the random bytes, so a failing run can be repeated. The format block and the
    // samples are also kept apart from the image, which lets a test decode a reference without
    // going through the voice.
    GeneratedTestSource(u32 blocks, const std::vector<port::audio::AdpcmCoefficient>& coefficients,
                        u32 seed) {
        // A 70-byte mono block has a 7-byte header and 63 bytes of 4-bit codes. That is 126
        // samples, and the two stored in the header make 128.
        const u16 channels = 1, blockAlign = 70, samplesPerBlock = 128;
        // Little-endian, low byte first: 0x1234 is stored as 34 12.
        auto put16 = [](std::vector<u8>& v, u32 x) {
            v.push_back(static_cast<u8>(x));
            v.push_back(static_cast<u8>(x >> 8));
        };
        auto put32 = [&](std::vector<u8>& v, u32 x) {
            put16(v, x & 0xFFFF);
            put16(v, x >> 16);
        };
        std::vector<u8> fmt;
        // Format tag 2 is MS-ADPCM.
        put16(fmt, 2);
        put16(fmt, channels);
        put32(fmt, 48000);
        // Average bytes per second: 48000 * 70 / 128 = 26250.
        put32(fmt, 48000 * blockAlign / samplesPerBlock);
        put16(fmt, blockAlign);
        put16(fmt, 4);
        // Size of the extension after this field: two 16-bit counts plus 4 bytes for each pair, so
        // seven pairs give 32.
        put16(fmt, 4 + 4 * static_cast<u32>(coefficients.size()));
        put16(fmt, samplesPerBlock);
        put16(fmt, static_cast<u32>(coefficients.size()));
        for (const auto& c : coefficients) {
            // The cast keeps the two's complement bits of a negative coefficient, so -100 is
            // stored as 0xFF9C.
            put16(fmt, static_cast<u16>(c.first));
            put16(fmt, static_cast<u16>(c.second));
        }
        mFormatBlock = fmt;
        std::mt19937 random(seed);
        std::vector<u8> data;
        for (u32 b = 0; b < blocks; ++b) {
            data.push_back(1);                // predictor: the pair that differs from the usual table
            put16(data, 16 + random() % 200); // delta
            // The header ends with the two samples the decoder starts from.
            put16(data, random() & 0xFFFF);
            put16(data, random() & 0xFFFF);
            // Starts at 7 because the predictor, delta and two samples have already used 1 + 2 + 2
            // + 2 bytes.
            for (u32 i = 7; i < blockAlign; ++i)
                data.push_back(static_cast<u8>(random()));
        }
        mSampleData = data;
        std::vector<u8>& f = mImage;
        f.insert(f.end(), {'R', 'I', 'F', 'F'});
        put32(f, 0);
        f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        put32(f, static_cast<u32>(fmt.size()));
        f.insert(f.end(), fmt.begin(), fmt.end());
        f.insert(f.end(), {'d', 'a', 't', 'a'});
        put32(f, static_cast<u32>(data.size()));
        // Must be taken before the samples are appended. With seven pairs the format chunk is 50
        // bytes, which puts the first sample byte at 78.
        mOffset = static_cast<u32>(f.size());
        f.insert(f.end(), data.begin(), data.end());
        for (u32 trailer : {68u, 16u, 12u}) // sampler, date, version chunks
            f.insert(f.end(), trailer, 0x5A);
        put32(f, 0);
        mChannels = channels;
        mBitPerSample = 16;
        mFormat = kFormatMsAdpcm;
        // Two different sizes: for ten blocks and seven pairs the image is 878 bytes but the
        // samples only 700. A voice that played up to the image's end would turn the trailing
        // chunks into sound.
        mDataSize = static_cast<u32>(f.size());
        mEncodedSize = static_cast<u32>(data.size());
        // The image exactly: reading past it is an overflow the sanitizer reports.
        mpImage = std::make_unique<u8[]>(f.size());
        std::memcpy(mpImage.get(), f.data(), f.size());
        // Borrowed from mpImage, so it is valid only as long as this source.
        mpData = mpImage.get();
        mDataLength = mDataSize;
    }

    u32 getDataOffset() override { return mOffset; }
    // The caller gets a pointer into mFormatBlock and must not keep it beyond the source's life.
    bool getFormatBlock(const u8** block, u32* bytes) override {
        *block = mFormatBlock.data();
        *bytes = static_cast<u32>(mFormatBlock.size());
        return true;
    }

    std::vector<u8> mFormatBlock;
    std::vector<u8> mSampleData;
    std::vector<u8> mImage;
    std::unique_ptr<u8[]> mpImage;
    u32 mOffset = 0;
};

TEST_F(NativeSystemTest, ASoundEffectPlaysItsDataChunkWithItsOwnFormat) {
    // The test drives the voice itself; the update thread would step its owner meanwhile.
    mpSound->getUpdateThread().join();
    // Coefficient pair 1 differs from the usual table: the usual layout would decode other samples.
    const std::vector<port::audio::AdpcmCoefficient> coefficients = {
        {256, 0}, {300, -100}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    GeneratedTestSource source(10, coefficients, 77);
    port::audio::SourceFormat format;
    ASSERT_TRUE(port::audio::readFormatBlock(source.mFormatBlock.data(), source.mFormatBlock.size(), format));
    // Ten blocks of 128 samples.
    std::vector<s16> reference(10 * 128);
    ASSERT_TRUE(port::audio::decodeMsAdpcm(format, source.mSampleData.data(), source.mSampleData.size(),
                                           reference.data()));

    SoundSeVoice& owner = mpSound->mSeVoice[0];
    // The source lives on this test's stack and the voice's destructor releases whatever mpSource
    // holds, which is why the pointer is set back to null at the end.
    owner.mpSource = &source;
    owner.mChannels = 1;
    // Unity gain on both sides lets the output be compared with the reference sample for sample.
    owner.mOutput[0] = owner.mOutput[1] = 1.0f; // front left and right
    auto* voice =
        static_cast<Native::SeVoice*>(mpSound->getVoicePool()->getVoice(sSound::NativeVoicePool::kKindSe, 0));
    voice->attach(&owner);
    voice->play();
    ASSERT_NE(voice->getSource(), nullptr);
    // The levels are taken before the apply calls that use them, and all of it before start, so
    // the very first frame is already right.
    voice->takeLevels(&owner);
    voice->applyOutputMatrix();
    voice->applyFrequencyRatio();
    voice->applyFilter();
    voice->start();
    const std::vector<s16> out = mEngine.render(4); // 1920 frames: the 1280 played, then silence
    // Fatal, since the loops below index up to the last of the 1920 stereo frames.
    ASSERT_EQ(out.size(), 4u * 480 * 2);
    for (u32 i = 0; i < reference.size(); ++i) {
        ASSERT_EQ(out[2 * i], reference[i]) << i;
        ASSERT_EQ(out[2 * i + 1], reference[i]) << i;
    }
    for (u32 i = static_cast<u32>(reference.size()); i < 1920; ++i)
        ASSERT_EQ(out[2 * i], 0) << i;
    // The voice has to become idle by itself when its data runs out; stop comes only afterwards.
    EXPECT_TRUE(voice->isIdle());
    voice->stop();
    voice->destroySourceVoices();
    voice->reset();
    owner.mpSource = nullptr;
}

} // namespace

namespace {

TEST_F(NativeSystemTest, EachKindReachesOnlyItsOwnVoices) {
    sSound::NativeVoicePool* pool = mpSound->getVoicePool();
    ASSERT_NE(pool, nullptr);
    using Pool = sSound::NativeVoicePool;
    // The last voice of each kind, then the first index past it (which used to reach the next kind).
    const struct {
        u32 kind;
        u32 last;
    } kinds[] = {{Pool::kKindSe, sSound::kSeVoices - 1},
                 {Pool::kKindStream, sSound::kStreamVoices - 1},
                 {Pool::kKindPcm, 0}};
    for (const auto& k : kinds) {
        auto* last = static_cast<Native::Voice*>(pool->getVoice(k.kind, k.last));
        ASSERT_NE(last, nullptr) << k.kind;
        EXPECT_EQ(last->getNumber(), k.last) << k.kind;
        // Created after the valid lookup, so it counts only what the failing one logs.
        LogCapture log;
        EXPECT_EQ(pool->getVoice(k.kind, k.last + 1), nullptr) << k.kind;
        EXPECT_EQ(log.count("sound: native voice"), 1u) << k.kind;
    }
    LogCapture log;
    // An unknown kind gives null and one log line, like a bad index.
    EXPECT_EQ(pool->getVoice(3, 0), nullptr);
    EXPECT_EQ(log.lines().size(), 1u);
}

} // namespace
