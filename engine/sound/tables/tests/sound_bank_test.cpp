/*
 * Tests how a sound bank selects entries and how it reads, refuses and saves its file. The
 * selection tests build small banks in memory, seed the global generator where a draw matters, and
 * collect the chosen entries through the Picks callback. The file tests start from the valid image
 * of twoEntryBank and change one thing at a time, so a refusal can be put down to that change. The
 * last test goes through the resource manager with real files, to cover the making of sources and
 * the post-load step.
 */
#include "engine/app/tests/resource_test_support.h"
#include "engine/core/math/random.h"
#include "engine/sound/source/sound_source_msadpcm.h"
#include "engine/sound/system/sound_system.h"
#include "engine/sound/tables/sound_bank.h"
#include "engine/sound/tests/sound_source_support.h"
#include "engine/sound/tests/sound_table_support.h"
#include "engine/sound/tests/sound_test_support.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Puts the global generator back as the test found it.
class ScopedBankRandom {
public:
    // The initialiser list runs before the body, so the state is saved before the seed replaces
    // it.
    explicit ScopedBankRandom(u32 seed) : mSaved(gRandom) { gRandom.seed(seed); }
    ~ScopedBankRandom() { gRandom = mSaved; }
    // Not copyable, because each copy would put the saved state back at its own end of scope.
    ScopedBankRandom(const ScopedBankRandom&) = delete;
    ScopedBankRandom& operator=(const ScopedBankRandom&) = delete;

private:
    XorShiftRandom mSaved;
};

// low and high are the inclusive range of draws that pick the entry, so a weight of 3 goes with 0
// to 2. Key and variation ranges cover 0 to 127 and the remaining fields are zero, so a test sets
// only what it is about.
rSoundBank::EntryBody bankEntry(u8 weight, u16 low, u16 high) {
    rSoundBank::EntryBody e{};
    e.weight = weight;
    e.weightLow = low;
    e.weightHigh = high;
    e.keyLow = 0;
    e.keyHigh = 127;
    e.variationLow = 0;
    e.variationHigh = 127;
    e.level = 100;
    return e;
}

// The key fills the low 16 bits, the count starts at bit 17 and bit 31 forbids repeats; bit 16
// stays clear. groupBits(5, 2) gives 0x40005.
u32 groupBits(u16 key, u32 count, bool noRepeat = false) {
    return key | (count << 17) | (noRepeat ? 0x80000000u : 0u);
}

// Collects the bank-wide indices of the entries a selection calls back with.
struct Picks {
    const rSoundBank* bank = nullptr;
    std::vector<u32> indices;
    // When set, group must point at the selected group and an sSound must exist, because take uses
    // both.
    bool recordLastPlayed = false;
    const rSoundBank::Group* group = nullptr;

    static bool take(const rSoundBank::Entry* entry, void* user, u32) {
        auto* self = static_cast<Picks*>(user);
        self->indices.push_back(self->bank->indexOfEntry(entry));
        // As the play handler does.
        if (self->recordLastPlayed && rSoundBank::remembersAsLastPlayed(*self->group, *entry))
            sSound::mpInstance->recordLastPlayed(self->bank, self->group->key(),
                                                 static_cast<u16>(self->bank->indexOfEntry(entry)));
        return true;
    }
};

// By default variation 255 switches the variation ranges off, and key value 64 lies within the 0
// to 127 that bankEntry gives. The returned count is checked against the callbacks on every call.
std::vector<u32> select(const rSoundBank& bank, u32 key, u32 variation = 255, u32 keyValue = 64) {
    Picks picks;
    picks.bank = &bank;
    const u32 n = bank.forEachSelected(&Picks::take, &picks, key, variation, keyValue);
    EXPECT_EQ(n, picks.indices.size());
    return picks.indices;
}

TEST(SoundBankSelect, SeededDrawPicksByWeight) {
    const rSoundBank::EntryBody entries[] = {bankEntry(3, 0, 2), bankEntry(1, 3, 3)};
    const rSoundBank::FileGroup groups[] = {{groupBits(5, 2), 0, 4}};
    rSoundBank bank;
    ASSERT_TRUE(bank.build(groups, 1, entries, nullptr, 2, nullptr, 0));
    ScopedBankRandom seeded(4357);
    // Draws mod 4 from seed 4357: 0, 3, 2.
    std::vector<u32> played;
    for (int i = 0; i < 3; ++i) {
        const std::vector<u32> picks = select(bank, 5);
        ASSERT_EQ(picks.size(), 1u);
        played.push_back(picks[0]);
    }
    // Draws 0 and 2 fall in entry 0's range of 0 to 2, and draw 3 in entry 1's range of 3 to 3.
    EXPECT_EQ(played, (std::vector<u32>{0, 1, 0}));
}

TEST(SoundBankSelect, WeightSumZeroPlaysEveryEntryInRangeWithoutDrawing) {
    rSoundBank::EntryBody entries[] = {bankEntry(0, 0, 0), bankEntry(0, 0, 0), bankEntry(0, 0, 0)};
    entries[1].keyLow = 100; // outside the key value 64
    const rSoundBank::FileGroup groups[] = {{groupBits(1, 3), 0, 0}};
    rSoundBank bank;
    ASSERT_TRUE(bank.build(groups, 1, entries, nullptr, 3, nullptr, 0));
    ScopedBankRandom seeded(4357);
    // Copied after seeding and just before the selection, so the comparison below covers the
    // selection alone.
    const XorShiftRandom before = gRandom;
    EXPECT_EQ(select(bank, 1), (std::vector<u32>{0, 2}));
    EXPECT_EQ(gRandom.w, before.w);
}

TEST(SoundBankSelect, RangesLinksAndKeys) {
    // A group at entries 1..4 (entry 0 belongs to no group): A links to B; C stands alone.
    rSoundBank::EntryBody entries[] = {bankEntry(0, 0, 0), bankEntry(0, 0, 0), bankEntry(0, 0, 0),
                                       bankEntry(0, 0, 0), bankEntry(0, 0, 0)};
    entries[1].variationLow = 10, entries[1].variationHigh = 20, entries[1].link = 5; // A
    entries[2].flags2 = rSoundBank::kLinked, entries[2].link = 5;                     // B
    entries[3].variationLow = 30, entries[3].variationHigh = 40;                      // C
    entries[4].flags2 = rSoundBank::kLinked, entries[4].link = 9;                     // no partner
    // The empty group starts at 5, one past the last entry, which build accepts for a count of 0.
    // Group 7 takes the four entries from index 1.
    const rSoundBank::FileGroup groups[] = {{groupBits(0xFFFF, 0), 5, 0}, {groupBits(7, 4), 1, 0}};
    rSoundBank bank;
    ASSERT_TRUE(bank.build(groups, 2, entries, nullptr, 5, nullptr, 0));
    const struct {
        u32 key, variation;
        std::vector<u32> played;
    } cases[] = {
        {7, 255, {1, 2, 3}}, // variation 255 ignores the variation ranges
        {7, 15, {1, 2}},     // B only with its partner
        {7, 35, {3}},        // linked entries never alone
        {7, 50, {}},
        {8, 255, {}},           // no such group
        {0xFFFFFFFFu, 255, {}}, // a negative bank key, sign-extended, matches no group (not 0xFFFF)
    };
    // At variation 35, B's own range of 0 to 127 would let it play, but its partner A stops at 20,
    // so only C is left. Entry 4 stays silent even at variation 255, since no other entry has link
    // 9.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " variation " << c.variation);
        EXPECT_EQ(select(bank, c.key, c.variation), c.played);
    }
    // Shows that the 0xFFFF group does exist, so the empty result for 0xFFFFFFFF comes from the
    // key comparison and not from a missing group.
    EXPECT_NE(bank.findGroup(0xFFFF), nullptr);
}

TEST(SoundBankSelect, NoRepeatGroupAlternates) {
    ScopedSoundEngine engine(SoundEngineKind::None);
    // The last played entry is recorded in the sound system, so the test needs an instance even
    // though nothing is heard.
    sSound sound(0, 0);
    ASSERT_EQ(sSound::mpInstance, &sound);
    rSoundBank::EntryBody entries[] = {bankEntry(1, 0, 0), bankEntry(1, 1, 1)};
    // Without this flag remembersAsLastPlayed would keep the picks from being recorded, and the
    // group would have nothing to avoid.
    entries[0].flags = entries[1].flags = rSoundBank::kRememberAsLastPlayed;
    const rSoundBank::FileGroup groups[] = {{groupBits(3, 2, true), 0, 2}};
    rSoundBank bank;
    ASSERT_TRUE(bank.build(groups, 1, entries, nullptr, 2, nullptr, 0));
    ScopedBankRandom seeded(99);
    // One Picks serves all six plays and records each one; select would start afresh each time and
    // record nothing.
    Picks picks;
    picks.bank = &bank;
    picks.recordLastPlayed = true;
    picks.group = bank.findGroup(3);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(bank.forEachSelected(&Picks::take, &picks, 3, 255, 64), 1u);
    // With only two entries, never repeating the previous one means strict alternation, whatever
    // the draws are.
    for (size_t i = 1; i < picks.indices.size(); ++i)
        EXPECT_NE(picks.indices[i], picks.indices[i - 1]) << "play " << i;
}

// An "sbkr" file: header, groups, entries (name and body), tuning records.
struct BankFile {
    u32 version = 2;
    std::vector<rSoundBank::FileGroup> groups;
    std::vector<std::pair<std::string, rSoundBank::EntryBody>> entries;
    std::vector<rSoundBank::TuningRecord> tunings;

    // The counts come from the vectors, so the header agrees with the contents unless a test
    // alters the bytes afterwards. The header is five words, 20 bytes, and each group takes 12.
    std::string bytes() const {
        TableBytes f;
        f.u32v(rSoundBank::kMagic).u32v(version).u32v(static_cast<u32>(groups.size()));
        f.u32v(static_cast<u32>(entries.size())).u32v(static_cast<u32>(tunings.size()));
        for (const auto& g : groups)
            f.u32v(g.bits).u32v(static_cast<u32>(g.firstEntry)).u32v(g.weightSum);
        for (const auto& [name, body] : entries)
            f.text(name.c_str()).raw(&body, sizeof body);
        for (const auto& t : tunings)
            f.raw(&t, sizeof t);
        return f.bytes;
    }
};

// Group 2 owns both entries, with weights 3 and 1 adding up to its sum of 4. Group 9 is empty and
// starts at 2, just past the entries, so raising its count by even one makes it reach too far.
BankFile twoEntryBank() {
    BankFile file;
    file.groups = {{groupBits(2, 2), 0, 4}, {groupBits(9, 0), 2, 0}};
    file.entries = {{"", bankEntry(3, 0, 2)}, {"", bankEntry(1, 3, 3)}};
    file.tunings = {{0.5f, 4, 0, -120}};
    return file;
}

TEST(SoundBankFile, LoadsTablesAndSavesThemBack) {
    rSoundBank bank;
    const std::string image = twoEntryBank().bytes();
    ASSERT_TRUE(loadExactly(bank, image));
    ASSERT_EQ(bank.getGroupCount(), 2u);
    ASSERT_EQ(bank.getEntryCount(), 2u);
    EXPECT_EQ(bank.findGroup(2)->mpFirst, bank.getEntry(0));
    EXPECT_EQ(bank.findGroup(9)->entryCount(), 0u);
    EXPECT_EQ(bank.getEntry(1)->weightLow, 3);
    // The record is found by its number 4, not by its position, which is 0.
    ASSERT_NE(bank.findTuningRecord(4), nullptr);
    EXPECT_EQ(bank.findTuningRecord(4)->pitch, -120);
    EXPECT_EQ(bank.findTuningRecord(5), nullptr);
    // Compared byte for byte, so the bank has to keep the empty group and the tuning record as
    // they were read.
    EXPECT_EQ(savedBytes(bank), image);
}

TEST(SoundBankFile, RefusesFilesThatDoNotHold) {
    const struct {
        const char* name;
        std::string file;
        const char* log;
    } cases[] = {
        {"version 1",
         [] {
             BankFile f = twoEntryBank();
             f.version = 1;
             return f.bytes();
         }(),
         "not a version 2"},
        {"group past the entries",
         [] {
             BankFile f = twoEntryBank();
             // First entry 1 and count 2 end at 3, while the bank has only 2 entries.
             f.groups[0].firstEntry = 1;
             return f.bytes();
         }(),
         "reaches past"},
        {"negative first entry",
         [] {
             BankFile f = twoEntryBank();
             // This group has count 0, so the sign alone has to be enough for a refusal.
             f.groups[1].firstEntry = -1;
             return f.bytes();
         }(),
         "reaches past"},
        {"ten-bit count past the entries",
         [] {
             BankFile f = twoEntryBank();
             f.groups[1].bits = groupBits(9, 1023);
             return f.bytes();
         }(),
         "reaches past"},
        {"counts past the image",
         [] {
             std::string s = twoEntryBank().bytes();
             // Byte 12 is the low byte of the entry count, the fourth header word, so 2 entries
             // become 100.
             s[12] = 100;
             return s;
         }(),
         "do not fit"},
        {"cut inside the entries", twoEntryBank().bytes().substr(0, 20 + 24 + 81 + 40), "do not fit"},
        {"cut inside the tuning records",
         [] {
             BankFile f = twoEntryBank();
             f.entries[0].first = "se\\a"; // a name makes the file longer than its counts' least
             std::string s = f.bytes();
             // The name adds four bytes and one is cut, so the file is still three above the least
             // its counts need. The size check passes and the cut shows only when the last record
             // is read.
             s.resize(s.size() - 1);
             return s;
         }(),
         "ends inside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rSoundBank bank;
        LogCapture log;
        EXPECT_FALSE(loadExactly(bank, c.file));
        // Exactly one line: a refusal must neither pass silently nor be reported twice.
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains(c.log));
        EXPECT_EQ(bank.getEntryCount(), 0u);
        EXPECT_EQ(bank.getGroupCount(), 0u);
    }
}

TEST(SoundBankFile, ABankWithoutTuningRecordsLoadsWhateverFollows) {
    BankFile file = twoEntryBank();
    file.tunings.clear();
    rSoundBank bank;
    ASSERT_TRUE(loadExactly(bank, file.bytes() + "tail"));
    EXPECT_EQ(bank.getTuningCount(), 0u);
    EXPECT_EQ(bank.findTuningRecord(4), nullptr);
    EXPECT_EQ(bank.getEntryCount(), 2u);
}

TEST(SoundBankFile, WrongVersionKeepsTheContents) {
    rSoundBank bank;
    ASSERT_TRUE(loadExactly(bank, twoEntryBank().bytes()));
    BankFile old = twoEntryBank();
    old.version = 3;
    // The version has to be checked before the old contents are dropped, or the two entries below
    // would be gone.
    EXPECT_FALSE(loadExactly(bank, old.bytes()));
    EXPECT_EQ(bank.getEntryCount(), 2u);
}

// Banks made through the resource manager, their sources from files below a folder of the test's own.
using BankSourceResourceTest = ResourceFolderTest;

TEST_F(BankSourceResourceTest, SourcesAreMadeAtLoadAndResidentAfterPostLoad) {
    writeFile("nativePC/se/hit.xsew", smallMonoXsew());
    writeFile("nativePC/se/bad.xsew", "RIFF, but no wave");
    BankFile file = twoEntryBank();
    file.entries[0].first = "se\\hit";
    file.entries[0].second.classId = rSoundSourceMSADPCM::sDTI.id();
    file.entries[1].first = "se\\bad";
    file.entries[1].second.classId = rSoundSourceMSADPCM::sDTI.id();
    file.entries.push_back({"se\\hit", bankEntry(1, 0, 0)});
    file.entries[2].second.classId = rSoundBank::sDTI.id(); // no source class
    // Group 9 now takes the third entry, at index 2, so that this entry belongs to a group as
    // well.
    file.groups[1].bits = groupBits(9, 1);
    writeFile("nativePC/se/bank.sbkr", file.bytes());

    LogCapture log;
    auto* bank =
        static_cast<rSoundBank*>(mManager->create(&rSoundBank::sDTI, "se\\bank", ResourceLoadFlag::LoadNow));
    ASSERT_NE(bank, nullptr);
    rSoundSource* source = bank->getEntry(0)->mpSource;
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->isKindOf(&rSoundSourceMSADPCM::sDTI));
    EXPECT_STREQ(source->getPath(), "se\\hit");
    EXPECT_TRUE(source->isResident()); // the manager streams it; the bank's post-load loads it all
    // A source that cannot be used leaves only its own entry without one; the bank itself still
    // loads.
    EXPECT_EQ(bank->getEntry(1)->mpSource, nullptr); // its file holds no wave
    EXPECT_EQ(bank->getEntry(2)->mpSource, nullptr);
    EXPECT_TRUE(log.contains("which is no sound source"));
    // Gives back the reference that create returned, while the fixture's manager still exists.
    cResource::release(bank);
}

} // namespace
