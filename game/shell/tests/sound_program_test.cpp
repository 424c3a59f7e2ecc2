/*
 * Runs the board's sound program on tiny hand-built ROM images and reads the outcome back from
 * sound memory. The request tests share one path: the image is filled in first, boot() loads it,
 * resets the sound CPU and opens requests, post() leaves a request in the mailbox, and frames()
 * gives the program time to take it and step its tracks. The image, the CPU registers and sound
 * memory are state outside the fixture, so the order holds throughout: load, reset, then requests.
 * The last test runs no program; it cuts or damages a generated image and checks which fault is
 * reported.
 */
#include "game/program/base/sound_memory.h"
#include "game/shell/pcm_chip.h"
#include "game/shell/sound_board.h"
#include "game/shell/sound_program.h"
#include "game/shell/sound_program_layout.h"
#include "game/shell/tests/board_globals_guard.h"
#include "tools/sprggen/sound_program_image.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

using namespace board;

namespace {

// A small image written by hand: ROM tables, a directory, and sequences in bank 0.
class SoundImage {
public:
    explicit SoundImage(u32 size = 0x14000) : mBytes(size, 0) {}
    // Keeps the low eight bits of `v`, which lets the word writers pass a shifted value unmasked.
    // An offset outside the image throws through at() rather than writing past the vector.
    void byte(u32 fileOffset, u32 v) { mBytes.at(fileOffset) = static_cast<u8>(v); }
    // Low byte first, the order of the ROM tables and of the directory pointer: 0x4000 is stored
    // as 00 40.
    void word(u32 fileOffset, u32 v) {
        byte(fileOffset, v);
        byte(fileOffset + 1, v >> 8);
    }
    // High byte first, the order of the directory's count, its sound addresses and a header's
    // track offsets: 33 is stored as 00 21.
    void wordBe(u32 fileOffset, u32 v) {
        byte(fileOffset, v >> 8);
        byte(fileOffset + 1, v);
    }
    void bytes(u32 fileOffset, std::initializer_list<u32> list) {
        for (u32 b : list)
            byte(fileOffset++, b);
    }
    std::vector<u8>& data() { return mBytes; }

private:
    std::vector<u8> mBytes;
};

// Serves as both file offset and CPU address, which are equal down here in the fixed ROM; sound
// data addresses are not, and need 0x8000 added.
constexpr u32 kDirectory = 0x4000;
constexpr u32 kHeaders = 0x8100; // data address; file offset + 0x8000

// Directory of `count` sounds; level tables all at full; tempo table entry 1 = 0x40.
SoundImage directoryImage(u32 count) {
    SoundImage im;
    im.word(0x3C01, kDirectory);
    im.wordBe(kDirectory, count);
    for (u32 i = 0; i < 128; ++i) {
        im.word(0x2F92 + 2 * i, 0xFFFF);
        im.word(0x2E92 + 2 * i, 0x2000);
    }
    // The sequence bytes 0x05, 1 pick this entry, so a playing sound's tempo reads 0x40.
    im.word(0x3492 + 2, 0x40);
    // A note's length is used up by the tempo at each track step: 0x4000 / 0x40 = 256 steps, far
    // longer than the few frames a test runs, so a held note is still sounding when its track is
    // read.
    im.word(0x1230 + 2 * 7, 0x4000); // length 7: 256 track steps
    return im;
}

// Sound `number`: header with one track k whose sequence is `sequence`, at data address `at`.
void addSound(SoundImage& im, u32 number, u32 at, u32 priority, u32 k, std::initializer_list<u32> sequence) {
    // An entry is four bytes, the first three a 24-bit address, high byte first. Sound 1 at 0x8100
    // has its entry at 0x400A, holding 00 81 00, and its header at file offset 0x10100.
    im.byte(kDirectory + 6 + 4 * number, at >> 16);
    im.wordBe(kDirectory + 6 + 4 * number + 1, at & 0xFFFF);
    im.byte(at + 0x8000, priority);
    // A header is the priority byte and sixteen two-byte track offsets, 1 + 2 * 16 = 33 bytes, and
    // an offset counts from the header's start. 33 therefore points just behind the header, where
    // the sequence is put. Sounds placed 0x40 apart have 31 bytes each for their sequence.
    im.wordBe(at + 0x8000 + 1 + 2 * k, 33);
    im.bytes(at + 0x8000 + 33, sequence);
}

class SoundProgramTest : public ::testing::Test {
protected:
    // Fill the image in before calling this. Tests that look at the state before requests are open
    // do the load and the reset themselves.
    void boot(SoundImage& im) {
        loadSoundProgramImage(im.data().data(), static_cast<u32>(im.data().size()));
        soundCpuReset();
        soundWrite8(sound::kStartByte, sound::kRequestsOpen); // the game program's start
    }

    // A request through the mailbox, as the game program's vertical blank sends it.
    static void post(std::initializer_list<u32> bytes) {
        u32 i = 0;
        for (u32 b : bytes)
            writeSoundMemory(sound::kMailbox + i++, static_cast<u8>(b));
        // Clears what a longer request before this one left behind; a stale 0xFF in the ninth
        // byte, for one, would ask for a music restore.
        for (; i < 15; ++i)
            writeSoundMemory(sound::kMailbox + i, 0);
        // Written last, when the request is whole: 0 marks the mailbox as full, and the program
        // puts back 0xFF once it has taken the request. Nothing here waits for that, so a test
        // runs frames between two posts.
        writeSoundMemory(sound::kMailboxFlag, 0);
    }
    static void frames(u32 n) {
        for (u32 i = 0; i < n; ++i)
            soundCpuFrame();
    }
    // The first byte of a track's record is its state: 0 when idle, 0xFF while a started sound
    // plays. Effects and music have separate records, so the same `k` can be busy in both.
    static u8 effectState(u32 k) { return soundRead8(sound::effectTrack(k)); }
    static u8 effectPriority(u32 k) {
        return soundRead8(static_cast<u16>(sound::effectTrack(k) + sound::kTrkPriority));
    }
    static u8 musicState(u32 k) { return soundRead8(sound::musicTrack(k)); }

private:
    // Not used by name; it is held so that its lifetime spans exactly one test.
    BoardGlobalsGuard mGuard;
};

// A held note: tempo entry 1, then one note of length 7.
constexpr std::initializer_list<u32> kHeldNote = {0x05, 1, 0xE1, 0x17};

TEST_F(SoundProgramTest, ResetLeavesTheReadyByteAndTheMailboxFree) {
    SoundImage im = directoryImage(4);
    loadSoundProgramImage(im.data().data(), static_cast<u32>(im.data().size()));
    soundCpuReset();
    EXPECT_EQ(readSoundMemory(sound::kReadyByte), 0x77);
    EXPECT_EQ(readSoundMemory(sound::kMailboxFlag), 0xFF);
    EXPECT_EQ(soundRead16(sound::kSoundCount), 4);
    EXPECT_EQ(gSoundCpu.SP, 0xFFFCu);
    EXPECT_EQ(gSoundCpu.interruptEnable, 0x0101);
    EXPECT_EQ(readSoundMemory(0xCFF6), '1');
    EXPECT_EQ(readSoundMemory(0xCFF7), '7');
}

TEST_F(SoundProgramTest, TicksPerFrameFollowTheTableOfNine) {
    SoundImage im = directoryImage(1);
    boot(im);
    // Nine frames make 38 ticks; the last two entries check that the table starts over.
    const u32 expected[] = {4, 4, 4, 4, 5, 4, 4, 4, 5, 4, 4};
    for (u32 frame = 0; frame < std::size(expected); ++frame) {
        const u8 before = soundRead8(sound::kTickCounter);
        soundCpuFrame();
        // The cast brings the difference back to eight bits, so a counter that wraps from 255 to 0
        // within a frame still gives the right count.
        EXPECT_EQ(static_cast<u8>(soundRead8(sound::kTickCounter) - before), expected[frame])
            << "frame " << frame;
    }
}

TEST_F(SoundProgramTest, InterruptRaisesTheStepCountersByTickValue) {
    SoundImage im = directoryImage(1);
    boot(im);
    gSoundCpu.interruptEnable = 0; // so no main pass consumes them
    struct Case {
        u16 counter;
    };
    // One interrupt per case, so the order is the tick order: commands step on every second tick,
    // tracks on every fourth.
    const Case cases[] = {{sound::kCommandStepsPending},
                          {sound::kSpareStepsPending},
                          {sound::kCommandStepsPending},
                          {sound::kTrackStepsPending}};
    for (const Case& c : cases) {
        const u8 before = soundRead8(c.counter);
        soundInterrupt();
        EXPECT_EQ(soundRead8(c.counter), before + 1) << "tick " << +soundRead8(sound::kTickCounter);
    }
}

TEST_F(SoundProgramTest, MailboxWaitsUntilTheGameProgramOpensIt) {
    SoundImage im = directoryImage(1);
    loadSoundProgramImage(im.data().data(), static_cast<u32>(im.data().size()));
    soundCpuReset();
    post({0xFF, 0x05});
    frames(3);
    EXPECT_EQ(readSoundMemory(sound::kMailboxFlag), 0);
    writeSoundMemory(sound::kStartByte, sound::kRequestsOpen);
    frames(1);
    EXPECT_EQ(readSoundMemory(sound::kMailboxFlag), 0xFF);
    // One request moves the write index on by 16.
    EXPECT_EQ(soundRead8(sound::kCommandWriteIndex), 16);
}

TEST_F(SoundProgramTest, BankedReadsMapIntoTheFileAndPastItReadZero) {
    // Ends in the middle of bank 3, which begins at file offset 0x10000 + 3 * 0x4000 = 0x1C000;
    // bank 4 would begin at 0x20000, past the end.
    SoundImage im(0x1E000);
    im.byte(0x1D234, 0x5A);
    im.byte(0x1234, 0x11);
    loadSoundProgramImage(im.data().data(), static_cast<u32>(im.data().size()));
    soundCpuReset();
    selectSoundBank(3);
    // Banks are seen from 0x8000 up: 0x9234 is 0x1234 into bank 3, file offset 0x1D234.
    EXPECT_EQ(soundRead8(0x9234), 0x5A);
    EXPECT_EQ(soundRead8(0x1234), 0x11);
    EXPECT_EQ(readSoundData(0x15234), 0x5A); // the same byte by its 24-bit address
    selectSoundBank(4);                      // past the file
    EXPECT_EQ(soundRead8(0x8000), 0);
    EXPECT_EQ(readSoundData(0x40000), 0); // bank 14
    EXPECT_EQ(readSoundData(0xFFFFFF), 0);
    EXPECT_FALSE(soundDataPresent(0x18000));
}

TEST_F(SoundProgramTest, TrackThatWalksPastTheImageEnds) {
    SoundImage im = directoryImage(2);
    addSound(im, 1, kHeaders, 5, 2, {0x05, 1, 0x16, 0x7F, 0x00}); // jump far past the file
    boot(im);
    post({0x00, 0x01, 0, 0, 0, 0, 0, 16});
    frames(8);
    EXPECT_EQ(effectState(2), 0);
}

TEST_F(SoundProgramTest, DirectoryOfNoSoundsIgnoresRequests) {
    SoundImage im = directoryImage(0);
    boot(im);
    post({0x00, 0x01, 0, 0, 0, 0, 0, 16});
    frames(4);
    // Equal indexes show that the request was taken and used up, not left waiting. A count of zero
    // needs its own way out, as there is no remainder to take by it.
    EXPECT_EQ(soundRead8(sound::kCommandReadIndex), soundRead8(sound::kCommandWriteIndex));
    for (u32 k = 0; k < 16; ++k)
        EXPECT_EQ(effectState(k), 0);
}

TEST_F(SoundProgramTest, SoundNumberIsTakenModuloTheCount) {
    SoundImage im = directoryImage(3);
    addSound(im, 0, kHeaders, 5, 4, kHeldNote);
    boot(im);
    // 3 modulo 3 is 0, and only sound 0 has a header here, so its track 4 must start.
    post({0x00, 0x03, 0, 0, 0, 0, 0, 16});
    frames(4);
    EXPECT_EQ(effectState(4), 0xFF);
}

TEST_F(SoundProgramTest, EqualOrHigherPriorityReplacesARunningEffect) {
    struct Case {
        u32 second;
        u8 priorityAfter;
    };
    // Lower, equal and higher than the running 6. The equal case leaves the priority at 6 either
    // way, so the sequence position has to tell whether the sound was replaced.
    for (const Case c : {Case{5, 6}, Case{6, 6}, Case{7, 7}}) {
        SoundImage im = directoryImage(4);
        addSound(im, 1, kHeaders, 6, 3, kHeldNote);
        addSound(im, 2, kHeaders + 0x40, c.second, 3, kHeldNote);
        boot(im);
        post({0x00, 0x01, 0, 0, 0, 0, 0, 16});
        frames(4);
        ASSERT_EQ(effectPriority(3), 6);
        // Stands still while the held note lasts, so a different value later can only come from
        // the second sound, whose sequence lies 0x40 further on.
        const u32 headerBefore = soundRead16(static_cast<u16>(sound::effectTrack(3) + sound::kTrkPosition));
        post({0x00, 0x02, 0, 0, 0, 0, 0, 16});
        frames(4);
        EXPECT_EQ(effectPriority(3), c.priorityAfter) << "priority " << c.second;
        const bool replaced =
            soundRead16(static_cast<u16>(sound::effectTrack(3) + sound::kTrkPosition)) != headerBefore;
        EXPECT_EQ(replaced, c.second >= 6) << "priority " << c.second;
    }
}

TEST_F(SoundProgramTest, StopMusicLeavesEffectsAndStopAllStopsBoth) {
    struct Case {
        u8 special;
        bool effectLeft;
    };
    for (const Case c : {Case{0x05, true}, Case{0x00, false}}) {
        SoundImage im = directoryImage(4);
        // Priority 0 makes the sound music; the other one, with priority 5, goes to the effect
        // tracks.
        addSound(im, 1, kHeaders, 0, 0, kHeldNote); // music on track 0
        addSound(im, 2, kHeaders + 0x40, 5, 1, kHeldNote);
        boot(im);
        post({0x00, 0x01, 0, 0, 0, 0, 0, 16});
        frames(2);
        post({0x00, 0x02, 0, 0, 0, 0, 0, 16});
        frames(4);
        ASSERT_EQ(musicState(0), 0xFF);
        ASSERT_EQ(effectState(1), 0xFF);
        post({0xFF, c.special});
        frames(4);
        EXPECT_EQ(musicState(0), 0) << "special " << +c.special;
        EXPECT_EQ(effectState(1) != 0, c.effectLeft) << "special " << +c.special;
    }
}

TEST_F(SoundProgramTest, SavedMusicIsRestoredByAParam1OfFF) {
    SoundImage im = directoryImage(4);
    addSound(im, 1, kHeaders, 0, 2, kHeldNote);
    boot(im);
    post({0x00, 0x01, 0, 0, 0, 0, 0, 16});
    frames(4);
    // A first byte of 0xFF makes the request a special command, named by the second byte, instead
    // of a sound number.
    post({0xFF, 14, 0, 0, 1}); // save into slot 1
    frames(2);
    post({0xFF, 0x05});
    frames(2);
    ASSERT_EQ(musicState(2), 0);
    post({0x00, 0x01, 0, 0, 0, 0, 0, 16, 0xFF}); // restore slot 1, no sound started
    frames(2);
    EXPECT_EQ(musicState(2), 0xFF);
    EXPECT_EQ(soundRead16(sound::kMusicTempo), 0x40);
}

TEST_F(SoundProgramTest, LoopCommandPlaysItsBodyFourTimes) {
    SoundImage im = directoryImage(1);
    // The top three bits of a note byte are its length: 0x21 has length 1, 0xE1 has 7.
    im.word(0x1230 + 2 * 1, 0x40); // length 1 lasts one track step at a tick step of 0x40
    // note; loop 3 back to the note; then a marker byte into shared RAM; end.
    im.bytes(0x10000, {0x21, 0x0E, 3, 0xFF, 0xFB, 0x1C, 0, 0x99, 0x17});
    boot(im);
    // The record is set up by hand and stepTrack() called directly, without mailbox or interrupts,
    // so that each call is exactly one track step. File offset 0x10000 is seen at 0x8000 in bank
    // 0.
    const u16 record = sound::effectTrack(0);
    soundWrite8(record, 0xFF);
    soundWrite16(static_cast<u16>(record + sound::kTrkPosition), 0x8000);
    soundWrite8(static_cast<u16>(record + sound::kTrkEnvelopeState), sound::kEnvOff);
    soundWrite16(sound::kTickStep, 0x40);
    // stepTrack() works on the record that IX points to.
    gSoundCpu.IX = record;
    u32 steps = 0;
    // The limit of 20 ends the test with a failure, not a hang, if the marker never comes.
    while (readSoundMemory(sound::kSequenceBytes) != 0x99 && steps < 20) {
        stepTrack();
        ++steps;
    }
    // The loop's 0xFFFB is -5, counted from the byte after it, which leads back to the note. A
    // count of 3 means three jumps back after the first pass. The fifth step falls through the
    // loop, writes the marker and reaches the end command, which clears the state.
    EXPECT_EQ(steps, 5u); // four notes, then the marker
    EXPECT_EQ(soundRead8(record), 0);
}

} // namespace

TEST(SoundProgramImageCheck, CutOrGarbageImagesAreFoundWhereTheirTablesPointPastTheFile) {
    const std::vector<u8> whole = sprggen::buildSoundProgramImage();
    std::string fault;
    EXPECT_FALSE(findSoundProgramFault(whole.data(), static_cast<u32>(whole.size()), fault)) << fault;

    std::vector<u8> garbage(whole.size());
    // A fixed seed gives the same garbage on every run.
    u32 state = 0x2545F491u;
    for (u8& b : garbage) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<u8>(state >> 24);
    }
    std::vector<u8> farDirectory = whole;
    farDirectory[sound::kDirectoryAddress] = 0xF0; // 0xFFF0: file offset past the image
    farDirectory[sound::kDirectoryAddress + 1] = 0xFF;
    std::vector<u8> manySounds = whole;
    const u32 directory =
        static_cast<u32>(whole[sound::kDirectoryAddress] | whole[sound::kDirectoryAddress + 1] << 8);
    // The count's high byte: at least 0xFF00 sounds of four bytes each, more than the image can
    // hold.
    manySounds[directory] = 0xFF;
    // Sound 0's header placed past the file, and at 0x8000, the first sound-data address that lies
    // past the fixed ROM (its file offset is 0x10000): cut just short of it there.
    const u32 table = directory + sound::kDirectoryHeaderBytes;
    std::vector<u8> firstSoundFar = whole;
    firstSoundFar[table] = 0x7F;
    firstSoundFar[table + 1] = 0xFF;
    firstSoundFar[table + 2] = 0xF0;
    std::vector<u8> firstSoundAtRomEnd = whole;
    firstSoundAtRomEnd[table] = 0x00;
    firstSoundAtRomEnd[table + 1] = 0x80;
    firstSoundAtRomEnd[table + 2] = 0x00;
    // The header takes 1 + 2 * kTrackCount bytes, so this size leaves out just its last one.
    const u32 pastRomEnd = 0x10000 + 2 * sound::kTrackCount;

    const struct {
        const char* name;
        std::vector<u8> bytes;
        u32 size;
        const char* expected;
    } cases[] = {
        {"cut in half", whole, static_cast<u32>(whole.size() / 2), "past the file"},
        {"cut before the tables", whole, 0x3000, "cut short at 12288 bytes"},
        {"cut inside the sound table", whole, directory + 8, "sound entries run past the file's end"},
        {"directory past the end", farDirectory, static_cast<u32>(whole.size()), "sound directory at 0xFFF0"},
        {"sound count past the table", manySounds, static_cast<u32>(whole.size()), "sound entries run past"},
        {"garbage", garbage, static_cast<u32>(garbage.size()), "past the file"},
        {"the first sound's header past the file", firstSoundFar, static_cast<u32>(whole.size()),
         "sound 0's header at 0x7FFFF0"},
        {"the first sound's header at 0x8000, cut before it", firstSoundAtRomEnd, pastRomEnd,
         "sound 0's header at 0x8000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps a message from the case before from satisfying the search below.
        fault.clear();
        EXPECT_TRUE(findSoundProgramFault(c.bytes.data(), c.size, fault));
        EXPECT_NE(fault.find(c.expected), std::string::npos) << fault;
    }
    EXPECT_TRUE(findSoundProgramFault(nullptr, 0, fault));

    // Entries past the directory's count are not the directory's: a last sound dropped from the
    // count with a header nowhere is no fault.
    std::vector<u8> shorter = whole;
    // One less than the real count, which also makes it the index of the dropped entry that is
    // overwritten below.
    const u32 count = static_cast<u32>(whole[directory] << 8 | whole[directory + 1]) - 1;
    shorter[directory] = static_cast<u8>(count >> 8);
    shorter[directory + 1] = static_cast<u8>(count);
    for (u32 i = 0; i < 3; ++i)
        shorter[directory + 6 + 4 * count + i] = 0xFF;
    EXPECT_FALSE(findSoundProgramFault(shorter.data(), static_cast<u32>(shorter.size()), fault)) << fault;
}
