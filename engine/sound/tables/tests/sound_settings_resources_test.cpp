/*
 * Builds equaliser and reverb settings files in memory, loads them into rSoundEQ and rSoundReverb,
 * and checks lookup by id, refusal of malformed files, and the transitions that move native effect
 * settings towards an entry. The byte builder feeds either resource through a memory stream. For
 * the transitions, a fixture loads one entry with id 4 and hands update() a recording native, so a
 * test can count and inspect the settings written. A transition begins once target and duration
 * are set and mState is 1; repeated update() calls then carry it on until mState is 0.
 */
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/sound/effect/eq_transition.h"
#include "engine/sound/effect/reverb_transition.h"
#include "engine/sound/tables/sound_settings_resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A settings file built byte by byte, little-endian.
struct SettingsFile {
    std::vector<u8> bytes;

    // Shifting the value out lowest byte first makes the file's order independent of the host:
    // 0x11223344 is stored as 44 33 22 11.
    void word(u32 v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<u8>(v >> (8 * i)));
    }
    void real(f32 f) {
        u32 w;
        // memcpy keeps the float's bit pattern; a cast would store the converted number, 1 instead
        // of 0x3F800000 for 1.0.
        std::memcpy(&w, &f, 4);
        word(w);
    }
    // Header with `count` entries; the entries follow with entry().
    static SettingsFile header(const char magic[4], u8 version, u16 count, u32 headerWord = 0x11223344) {
        // The header takes 12 bytes: magic at 0, version at 4, a zero byte at 5, the count at 6
        // and the word at 8. Nothing ties the count to the entries appended later, so a test can
        // claim more than it writes.
        SettingsFile f;
        f.bytes.assign(magic, magic + 4);
        f.bytes.push_back(version);
        f.bytes.push_back(0);
        f.bytes.push_back(static_cast<u8>(count));
        f.bytes.push_back(static_cast<u8>(count >> 8));
        f.word(headerWord);
        return f;
    }
    // An "equr" entry: id, category, mask, low and high type, then twelve band values from `base`.
    void eqEntry(s32 id, u32 category, u32 mask, f32 base) {
        // One entry is 17 words, 68 bytes. The types are fixed at 2 and 4, and the bands differ
        // from each other, so a field read from the wrong place shows: base 300 gives 300 to 311.
        word(static_cast<u32>(id));
        word(category);
        word(mask);
        word(2);
        word(4);
        for (int i = 0; i < 12; ++i)
            real(base + static_cast<f32>(i));
    }
    // A "revr" entry: id, output level, Room, then value i for the i-th of RoomHF .. RoomLF (the
    // integer fields RoomHF, Reflections and Reverb as integers).
    void reverbEntry(s32 id, f32 level, s32 room) {
        // One entry is 16 words, 64 bytes. Room counts as value 0, so the loop starts at 1 and
        // ends at 13 with RoomLF.
        word(static_cast<u32>(id));
        real(level);
        word(static_cast<u32>(room));
        for (int i = 1; i < 14; ++i) {
            if (i == 1 || i == 4 || i == 6)
                word(static_cast<u32>(i));
            else
                real(static_cast<f32>(i));
        }
    }
    // R needs no more than a load() that takes a stream, so the same builder serves both
    // resources. The stream itself is gone when this returns.
    template <class R> bool loadInto(R& resource) {
        DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
        return resource.load(&stream);
    }
};

TEST(SoundSettingsResources, EqualiserFileLoadsItsEntries) {
    SettingsFile f = SettingsFile::header("EQUR", 1, 3);
    f.eqEntry(5, 2, 0xF, 100.0f);
    // Id -1 is stored and counted as an entry but gets no place in the index, hence three entries
    // below and still no result for -1.
    f.eqEntry(-1, 1, 1, 200.0f);
    f.eqEntry(5, 3, 8, 300.0f); // a later duplicate wins
    rSoundEQ eq;
    ASSERT_TRUE(f.loadInto(eq));
    EXPECT_EQ(eq.table().entryCount(), 3u);
    EXPECT_EQ(eq.table().headerWord(), 0x11223344u);
    // The index is sized by the largest id, not by the entry count: id 5 needs slots 0 to 5.
    EXPECT_EQ(eq.table().index().size(), 6u);
    const rSoundEQ::cEQData* e = eq.findEntry(5);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mCategory, 3u);
    EXPECT_EQ(e->mEnable, 8u);
    EXPECT_EQ(e->mLowType, 2u);
    EXPECT_EQ(e->mHighType, 4u);
    EXPECT_EQ(e->mLowFreq, 300.0f);
    // This is the ninth band value, 300 + 8. Together with the first and the twelfth it pins the
    // order of the bands, and the 300 base shows that the later duplicate was taken whole.
    EXPECT_EQ(e->mMidHighQ, 308.0f);
    EXPECT_EQ(e->mHighQ, 311.0f);
    EXPECT_EQ(eq.findEntry(-1), nullptr);
    EXPECT_EQ(eq.findEntry(4), nullptr);
    EXPECT_EQ(eq.findEntry(6), nullptr);
    EXPECT_STREQ(eq.getExt(), "equr");
}

TEST(SoundSettingsResources, ReverbFileLoadsItsEntries) {
    SettingsFile f = SettingsFile::header("REVR", 1, 2);
    f.reverbEntry(0, 0.5f, -2000);
    // Ids 0 and 2 leave a gap at 1, which must give null and not a neighbouring entry.
    f.reverbEntry(2, 0.25f, -300);
    rSoundReverb reverb;
    ASSERT_TRUE(f.loadInto(reverb));
    const rSoundReverb::cSoundReverbData* e = reverb.findEntry(2);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mOutputLevel, 0.25f);
    // Room is a signed integer in the file, so a negative level has to come back unchanged.
    EXPECT_EQ(e->mRoom, -300);
    EXPECT_EQ(e->mRoomHF, 1);
    EXPECT_EQ(e->mDecayTime, 2.0f);
    EXPECT_EQ(e->mReflections, 4);
    EXPECT_EQ(e->mReflectionsDelay, 5.0f);
    EXPECT_EQ(e->mReverb, 6);
    EXPECT_EQ(e->mReverbDelay, 7.0f);
    EXPECT_EQ(e->mRoomLF, 13.0f);
    EXPECT_EQ(reverb.findEntry(1), nullptr);
    EXPECT_STREQ(reverb.getExt(), "revr");
}

TEST(SoundSettingsResources, EmptyTableGivesAnIndexOfOneThatMapsNothing) {
    rSoundEQ eq;
    ASSERT_TRUE(SettingsFile::header("EQUR", 1, 0).loadInto(eq));
    // The braces build a vector of one element, 0xFFFF, the value that marks an unmapped slot;
    // parentheses would build 65535 zeros.
    EXPECT_EQ(eq.table().index(), std::vector<u16>{0xFFFF});
    EXPECT_EQ(eq.findEntry(0), nullptr);
}

TEST(SoundSettingsResources, BadFilesAreRefusedAndKeepTheEntries) {
    // The good file holds id 3 and the bad ones that carry an entry hold id 7, so the two lookups
    // after a refused load tell whether old entries survived and whether new ones leaked in.
    SettingsFile good = SettingsFile::header("REVR", 1, 1);
    good.reverbEntry(3, 1.0f, -100);
    SettingsFile version2 = SettingsFile::header("REVR", 2, 1);
    version2.reverbEntry(7, 1.0f, -100);
    SettingsFile wrongMagic = SettingsFile::header("EQUR", 1, 1);
    // The body is a well-formed reverb entry, so the magic is the one reason left to refuse this
    // file.
    wrongMagic.reverbEntry(7, 1.0f, -100);
    // Two entries counted, one there.
    SettingsFile shortFile = SettingsFile::header("REVR", 1, 2);
    shortFile.reverbEntry(7, 1.0f, -100);
    SettingsFile headerOnly = SettingsFile::header("REVR", 1, 0);
    // Ten of the header's twelve bytes remain, which cuts the file inside the header word.
    headerOnly.bytes.resize(10);
    struct Case {
        const char* what;
        SettingsFile* file;
    } cases[] = {{"version 2", &version2},
                 {"wrong magic", &wrongMagic},
                 {"short", &shortFile},
                 {"cut header", &headerOnly}};
    for (const Case& c : cases) {
        // A fresh resource for each case keeps one refusal from hiding the effect of another.
        rSoundReverb reverb;
        ASSERT_TRUE(good.loadInto(reverb));
        EXPECT_FALSE(c.file->loadInto(reverb)) << c.what;
        EXPECT_NE(reverb.findEntry(3), nullptr) << c.what;
        EXPECT_EQ(reverb.findEntry(7), nullptr) << c.what;
    }
    rSoundReverb reverb;
    SettingsFile empty;
    EXPECT_FALSE(empty.loadInto(reverb));
}

TEST(SoundSettingsResources, IdsOutsideTheIndexAreLeftUnindexed) {
    SettingsFile f = SettingsFile::header("EQUR", 1, 3);
    // Neither 70000 nor -7 makes the load fail; such entries just cannot be found by id.
    f.eqEntry(70000, 0, 1, 1.0f);
    f.eqEntry(-7, 0, 1, 1.0f);
    f.eqEntry(65534, 1, 2, 1.0f);
    rSoundEQ eq;
    ASSERT_TRUE(f.loadInto(eq));
    // The largest id that is indexed, 65534, sets the size to 65535. Id 70000 does not enlarge it.
    EXPECT_EQ(eq.table().index().size(), 65535u);
    ASSERT_NE(eq.findEntry(65534), nullptr);
    EXPECT_EQ(eq.findEntry(65534)->mCategory, 1u);
    EXPECT_EQ(eq.findEntry(70000), nullptr);
    EXPECT_EQ(eq.findEntry(-7), nullptr);
}

// Records what a transition hands the native system; answers reads with `current`.
struct RecordingNative : NativeEffectSettingsAccess {
    NativeEffectSettings current;
    std::vector<NativeEffectSettings> set;
    // The settings are stored by value, so later steps that reuse the caller's block leave earlier
    // records as they were.
    void setEffectSettings(NativeEffectSettings* s) override { set.push_back(*s); }
    void getEffectSettings(NativeEffectSettings* s) override {
        // Words 0 and 1 say which effect is asked for. They are kept from the caller and put back
        // after the copy, since `current` would otherwise overwrite them.
        const u32 kind = s->word(0), number = s->word(1);
        *s = current;
        s->setWord(0, kind);
        s->setWord(1, number);
    }
};

// The native starts with mask 1 and all bands at 0, the entry has mask 5 and bands from 1000, so
// each written step can be worked out as a share of the entry's value.
struct TransitionFixture {
    rSoundEQ eq;
    RecordingNative native;
    nSoundEffects::EqTransition transition;

    TransitionFixture() {
        SettingsFile f = SettingsFile::header("EQUR", 1, 1);
        f.eqEntry(4, 2, 5, 1000.0f); // category 2, mask 5, band values 1000 .. 1011
        EXPECT_TRUE(f.loadInto(eq));
        native.current.setWord(NativeEffectSettings::kEqMask, 1);
        for (u32 i = 0; i < 12; ++i)
            native.current.setReal(NativeEffectSettings::kEqFirstBand + i, 0.0f);
    }
    // Starts a transition by writing its fields directly; mState goes last, and update() does the
    // rest.
    void start(s32 target, f32 duration) {
        transition.mTarget = target;
        transition.mDuration = duration;
        transition.mState = 1;
    }
};

TEST(EqTransition, MovesLinearlyAndEndsOnTheEntryExactly) {
    TransitionFixture f;
    f.start(4, 100.0f);
    f.transition.update(&f.eq, f.native, 25.0f);
    EXPECT_TRUE(f.native.set.empty()); // the first step comes with the next update
    f.transition.update(&f.eq, f.native, 25.0f);
    ASSERT_EQ(f.native.set.size(), 1u);
    const NativeEffectSettings& quarter = f.native.set[0];
    // The number written is the entry's category, 2.
    EXPECT_EQ(quarter.word(NativeEffectSettings::kNumber), 2u);
    EXPECT_EQ(quarter.word(NativeEffectSettings::kEqMask), 5u); // mask and types at once
    EXPECT_EQ(quarter.word(NativeEffectSettings::kEqLowType), 2u);
    // After 25 of 100 the first band has gone a quarter of the way from 0 to 1000; the last band,
    // going to 1011, stands at 252.75.
    EXPECT_FLOAT_EQ(quarter.real(NativeEffectSettings::kEqFirstBand), 250.0f);
    EXPECT_FLOAT_EQ(quarter.real(NativeEffectSettings::kEqFirstBand + 11), 1011.0f / 4);
    for (int i = 0; i < 3; ++i)
        f.transition.update(&f.eq, f.native, 25.0f);
    ASSERT_EQ(f.native.set.size(), 4u);
    const NativeEffectSettings& last = f.native.set.back();
    for (u32 i = 0; i < 12; ++i)
        EXPECT_EQ(last.real(NativeEffectSettings::kEqFirstBand + i), 1000.0f + static_cast<f32>(i)) << i;
    EXPECT_EQ(f.transition.mState, 0u);
}

TEST(EqTransition, ZeroLengthAppliesOneUpdateAfterTheStart) {
    TransitionFixture f;
    f.start(4, 0.0f);
    f.transition.update(&f.eq, f.native, 16.0f);
    EXPECT_TRUE(f.native.set.empty());
    f.transition.update(&f.eq, f.native, 16.0f);
    ASSERT_EQ(f.native.set.size(), 1u);
    EXPECT_EQ(f.native.set[0].word(NativeEffectSettings::kEqMask), 5u);
    EXPECT_EQ(f.native.set[0].real(NativeEffectSettings::kEqFirstBand), 1000.0f);
    EXPECT_EQ(f.transition.mState, 0u);
}

TEST(EqTransition, MissingEntryOrResourceDrivesNothing) {
    TransitionFixture f;
    // The file has only id 4, so target 9 finds nothing. The transition still returns to state 0
    // and does not wait for the entry.
    f.start(9, 100.0f);
    for (int i = 0; i < 6; ++i)
        f.transition.update(&f.eq, f.native, 25.0f);
    EXPECT_TRUE(f.native.set.empty());
    EXPECT_EQ(f.transition.mState, 0u);
    // The native holds 0 and the loaded entry 1000, so this value came from neither of them.
    EXPECT_EQ(f.transition.mSettings.real(NativeEffectSettings::kEqFirstBand), 100.0f);

    f.start(4, 0.0f);
    f.transition.update(nullptr, f.native, 25.0f);
    // Without a resource the request stays pending in state 1.
    EXPECT_EQ(f.transition.mState, 1u);
}

struct ReverbTransitionFixture {
    rSoundReverb reverb;
    RecordingNative native;
    // The reverb transition gets its number when it is constructed, and the same 2 must appear in
    // what it writes.
    nSoundEffects::ReverbTransition transition{2};

    ReverbTransitionFixture() {
        SettingsFile f = SettingsFile::header("REVR", 1, 1);
        f.reverbEntry(4, 0.5f, -1000);
        EXPECT_TRUE(f.loadInto(reverb));
        // resetValues() has to run before the copy below, so that the native starts from the
        // defaults the expected steps are counted from.
        transition.resetValues();
        native.current = transition.mSettings; // the reverb reads back the default preset
    }
    void start(s32 target, f32 duration) {
        transition.mTarget = target;
        transition.mDuration = duration;
        transition.mState = 1;
    }
    // The target's words 4-17 exactly as the entry holds them.
    static bool isTarget(const NativeEffectSettings& s) {
        // Word 4 is Room, and value i of the entry lies in word 4 + i, so the integer fields are
        // words 5, 8 and 10. Floats are compared exactly, because a finished transition must leave
        // no rounding.
        if (s.integer(4) != -1000 || s.real(NativeEffectSettings::kReverbOutputLevel) != 0.5f)
            return false;
        for (u32 i = 1; i < 14; ++i) {
            const bool integer = i == 1 || i == 4 || i == 6;
            if (integer ? s.word(4 + i) != i : s.real(4 + i) != static_cast<f32>(i))
                return false;
        }
        return true;
    }
};

TEST(ReverbTransition, AZeroLengthTransitionAppliesTheTargetOnTheSameUpdate) {
    ReverbTransitionFixture f;
    f.start(4, 0.0f);
    f.transition.update(&f.reverb, f.native, 16.0f);
    // The equaliser needs a second update for a zero-length transition; the reverb writes its
    // target during the first.
    ASSERT_EQ(f.native.set.size(), 1u);
    EXPECT_TRUE(ReverbTransitionFixture::isTarget(f.native.set[0]));
    EXPECT_EQ(f.native.set[0].word(NativeEffectSettings::kNumber), 2u);
    EXPECT_EQ(f.transition.mState, 0u);
}

TEST(ReverbTransition, IntegerFieldsMoveInTruncatedSteps) {
    ReverbTransitionFixture f;
    f.start(4, 10.0f);
    f.transition.update(&f.reverb, f.native, 1.0f);
    EXPECT_TRUE(f.native.set.empty()); // the first step comes with the next update
    f.transition.update(&f.reverb, f.native, 1.0f);
    ASSERT_EQ(f.native.set.size(), 1u);
    // Room goes from -10000 to -1000 over 10, so one step is 900. The output level drops from 1.0
    // to 0.5 in steps of 0.05.
    EXPECT_EQ(f.native.set[0].integer(4), -9100);
    EXPECT_FLOAT_EQ(f.native.set[0].real(NativeEffectSettings::kReverbOutputLevel), 0.95f);
    EXPECT_EQ(f.native.set[0].integer(8), -9000); // Reflections -10000 -> 4 over 10: 1000.4 truncated
}

TEST(ReverbTransition, ASecondLongTransitionAtSixtyFramesEndsExactlyOnTheTarget) {
    ReverbTransitionFixture f;
    f.start(4, 1000.0f);
    u32 updates = 0;
    do {
        f.transition.update(&f.reverb, f.native, 16.667f);
        // The limit of 100 ends the loop with a failed expectation if the transition never reaches
        // state 0.
        ++updates;
    } while (f.transition.mState != 0 && updates < 100);
    EXPECT_EQ(updates, 61u); // the start, then 60 frames reach 1000 ms
    ASSERT_EQ(f.native.set.size(), 60u);
    // After 59 frames 983.353 ms have passed, short of 1000; the 60th brings 1000.02 and must land
    // on the target, not beyond it.
    EXPECT_FALSE(ReverbTransitionFixture::isTarget(f.native.set[58]));
    EXPECT_TRUE(ReverbTransitionFixture::isTarget(f.native.set.back()));
}

TEST(ReverbTransition, AMissingTargetEndsWithTheDefaultsApplied) {
    ReverbTransitionFixture f;
    // Moves the native away from the default, so the -10000 written below can only come from the
    // transition's own values.
    f.native.current.setInteger(4, -500);
    f.start(9, 100.0f);
    f.transition.update(&f.reverb, f.native, 16.0f);
    EXPECT_EQ(f.transition.mState, 0u);
    ASSERT_EQ(f.native.set.size(), 1u);
    EXPECT_EQ(f.native.set[0].integer(4), -10000);
    EXPECT_EQ(f.native.set[0].word(NativeEffectSettings::kNumber), 2u);
    f.transition.update(&f.reverb, f.native, 16.0f);
    // Back in state 0, a further update writes nothing.
    EXPECT_EQ(f.native.set.size(), 1u);

    f.start(4, 0.0f);
    f.transition.update(nullptr, f.native, 16.0f);
    EXPECT_EQ(f.transition.mState, 1u); // nothing without a resource
}

} // namespace
