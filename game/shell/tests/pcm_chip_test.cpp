/*
 * Drives the PCM chip through its registers and checks both the voice state it keeps and the
 * samples it renders. The fixture hands the chip a sample image that tests fill in place; playOnce
 * sets a voice up and keys it on, render collects output, and voice shows the state left behind.
 * That state is shared by all calls, so tests that play a voice again write volume 0 first to key
 * it off. The first output after key-on is 0 and the byte at the start address is not heard, hence
 * the leading zeros in the expected lists.
 */
#include "game/program/base/sound_memory.h"
#include "game/shell/pcm_chip.h"
#include "game/shell/tests/sound_board_fixture.h"

#include <array>
#include <cstring>
#include <vector>

using namespace board;

namespace {

// At level 255 the voice's gain is 0x4000 * 255 >> 8 = 16320, and sample * 16320 >> 6 is exactly
// sample * 255.
constexpr u16 kFullVolume = 0x4000; // with level 255: output = sample * 255

class PcmChipTest : public SoundBoardTest {
protected:
    // The image is handed over by pointer, and tests poke bytes into mSamples afterwards, so the
    // vector must not be resized once this has run.
    void SetUp() override {
        SoundBoardTest::SetUp();
        mSamples.assign(0x20000, 0); // two banks
        setPcmSampleMemory(mSamples.data(), static_cast<u32>(mSamples.size()));
        startSound();
    }

    // Refers to the chip's live state: copy the voice to compare it across a later write or
    // render.
    static const PcmVoice& voice(u32 v) { return pcmChipState().voices[v]; }
    static void write(u32 v, PcmVoiceRegister reg, u16 value) {
        pcmWriteRegister(pcmVoiceRegister(v, reg), value);
    }

    // Voice v on sample bytes at bank:start..end, full left, stepping about one sample an output.
    void playOnce(u32 v, u32 bank, u16 start, u16 end, u16 loop = 0) {
        // A voice's bank sits in the slot of the voice before it, so the register comes from
        // pcmBankRegisterOf rather than from write().
        pcmWriteRegister(pcmBankRegisterOf(v), static_cast<u16>(0x8000 | bank));
        pcmWriteRegister(pcmPanRegister(v), kPcmPanLeft);
        write(v, kPcmRegAddress, start);
        write(v, kPcmRegEnd, end);
        write(v, kPcmRegLoop, loop);
        write(v, kPcmRegPitch, 8160); // 65542 / 65536
        // Volume goes last because a nonzero volume is what keys the voice on; by then its
        // address, end, loop and pitch must be in place.
        write(v, kPcmRegVolume, kFullVolume);
    }

    struct Rendered {
        std::vector<s16> left, right;
    };
    // The buffers start at 0x5555, not 0, so an expected silence proves that the chip wrote zeros
    // there, even after a voice has stopped.
    static Rendered render(s32 samples) {
        Rendered out{std::vector<s16>(samples, 0x5555), std::vector<s16>(samples, 0x5555)};
        s16* outputs[2] = {out.left.data(), out.right.data()};
        pcmChipRender(0, outputs, samples);
        return out;
    }

    std::vector<u8> mSamples;
};

TEST_F(PcmChipTest, PanTableAndPanRegisterLevels) {
    static constexpr u8 kTable[33] = {0,   45,  63,  78,  90,  101, 110, 119, 127, 135, 143,
                                      150, 156, 163, 169, 175, 181, 186, 191, 197, 202, 207,
                                      212, 217, 221, 226, 230, 235, 239, 243, 247, 251, 255};
    EXPECT_EQ(0, std::memcmp(pcmChipState().panTable, kTable, sizeof kTable));

    struct Case {
        u16 value;
        s32 left, right;
    };
    // The low byte less 0x10, limited to 32, indexes the table for the right level, and 32 less
    // that index gives the left. 0x18 gives index 8: right is entry 8 = 127, left is entry 24 =
    // 221. In 0x110 the high byte has no effect on the levels, though the pan field keeps the
    // whole value.
    const Case cases[] = {
        {0x10, 255, 0},    {0x20, 181, 181}, {0x30, 0, 255}, {0x18, 221, 127},
        {0x00, 0, 255},    {0x0F, 0, 255},   {0x3F, 0, 255}, {0x110, 255, 0}, // below 0x10 wraps, then limits
        {0x120, 181, 181},
    };
    for (const Case& c : cases) {
        pcmWriteRegister(pcmPanRegister(9), c.value);
        EXPECT_EQ(voice(9).leftLevel, c.left) << std::hex << c.value;
        EXPECT_EQ(voice(9).rightLevel, c.right) << std::hex << c.value;
        EXPECT_EQ(voice(9).pan, c.value);
    }
}

TEST_F(PcmChipTest, PitchRegisterGivesTheStepAndZeroKeysOff) {
    EXPECT_FLOAT_EQ(pcmChipState().pitchRatio, 8.032128f);
    struct Case {
        u16 value;
        s32 step;
    };
    // The step is value * 8.032128 with the fraction dropped, where 65536 is one sample: 0x1000
    // gives 32899.6, kept as 32899.
    const Case cases[] = {{0x1000, 32899}, {0x2000, 65799}, {0xFFFF, 526385}, {1, 8}, {0x1234, 37429}};
    for (const Case& c : cases) {
        write(4, kPcmRegPitch, c.value);
        EXPECT_EQ(voice(4).pitch, c.step) << std::hex << c.value;
    }

    write(4, kPcmRegAddress, 0x1234);
    write(4, kPcmRegEnd, 0x2000);
    write(4, kPcmRegLoop, 0x100);
    write(4, kPcmRegVolume, 0x3000);
    ASSERT_EQ(voice(4).key, 1);
    // Only the key and the step are cleared; the nonzero volume stays although the voice is off.
    write(4, kPcmRegPitch, 0);
    EXPECT_EQ(voice(4).key, 0);
    EXPECT_EQ(voice(4).pitch, 0);
    EXPECT_EQ(voice(4).address, 0x1234);
    EXPECT_EQ(voice(4).end, 0x2000);
    EXPECT_EQ(voice(4).loop, 0x100);
    EXPECT_EQ(voice(4).volume, 0x3000);
}

TEST_F(PcmChipTest, VolumeKeysOnOnceAndZeroKeysOff) {
    mSamples[0x101] = 7;
    playOnce(2, 0, 0x100, 0x8000);
    ASSERT_EQ(voice(2).key, 1);
    EXPECT_EQ(voice(2).phase, 0u);
    render(100);
    // A copy, since a reference would compare the live voice with itself below. After 100 outputs
    // the voice has moved 99 bytes, the first output having taken no step.
    const PcmVoice playing = voice(2);
    EXPECT_EQ(playing.address, 0x100 + 99);

    write(2, kPcmRegVolume, 0x2000); // a new volume does not restart a playing voice
    EXPECT_EQ(voice(2).volume, 0x2000);
    EXPECT_EQ(voice(2).address, playing.address);
    EXPECT_EQ(voice(2).phase, playing.phase);
    EXPECT_EQ(voice(2).sample, playing.sample);

    write(2, kPcmRegVolume, 0);
    EXPECT_EQ(voice(2).key, 0);
    EXPECT_EQ(voice(2).volume, 0);
    const Rendered silent = render(10);
    EXPECT_EQ(silent.left, std::vector<s16>(10, 0));

    // The address field doubles as the play position, which had moved on to 0x163, so the start
    // has to be written again.
    write(2, kPcmRegAddress, 0x100);
    write(2, kPcmRegVolume, 0x4000); // off again: keyed on from phase 0, sample 0
    EXPECT_EQ(voice(2).key, 1);
    EXPECT_EQ(voice(2).phase, 0u);
    EXPECT_EQ(voice(2).sample, 0);
}

TEST_F(PcmChipTest, BankRegisterSetsTheNextVoicesBank) {
    // Bits 7 and 15 do not reach the bank: 0x8005 gives bank 5 and 0x0083 gives bank 3, each held
    // as a byte offset of 0x10000 a bank.
    pcmWriteRegister(0x78, 0x8005); // voice 15's slot: voice 0
    pcmWriteRegister(0x00, 0x0083); // voice 0's slot: voice 1
    EXPECT_EQ(voice(0).bank, 5 * 0x10000);
    EXPECT_EQ(voice(1).bank, 3 * 0x10000);
    EXPECT_EQ(voice(15).bank, 0);
}

TEST_F(PcmChipTest, IgnoredRegistersChangeNothing) {
    // A playing voice gives the state nonzero values, so that a stray write or reset would show in
    // the comparison.
    playOnce(0, 1, 0x10, 0x20);
    std::vector<u8> ignored;
    for (u32 r = 0x90; r <= 0xB9; ++r)
        ignored.push_back(static_cast<u8>(r));
    for (u32 r = 0xCA; r <= 0xFF; ++r)
        ignored.push_back(static_cast<u8>(r));
    for (u32 v = 0; v < 16; ++v)
        ignored.push_back(static_cast<u8>(8 * v + 7));
    PcmChipState before;
    // Copied as raw bytes because memcmp also compares any padding, which a plain assignment need
    // not carry over.
    std::memcpy(&before, &pcmChipState(), sizeof before);
    for (u8 r : ignored)
        pcmWriteRegister(r, 0xFFFF);
    EXPECT_EQ(0, std::memcmp(&before, &pcmChipState(), sizeof before));

    pcmWriteRegister(pcmRegisterNine(6), 0x1234); // kept, plays no part
    pcmWriteRegister(pcmVoiceRegister(6, kPcmRegThree), 0x8000);
    EXPECT_EQ(voice(6).registerNine, 0x1234);
    EXPECT_EQ(voice(6).registerThree, 0x8000);
}

// The strobe sends the whole 16-bit latch and does not clear it, so a second write that changes
// just the low byte gives 0x1278.
TEST_F(PcmChipTest, LatchThenStrobeWritesTheRegister) {
    pcmLatchLow(0x34);
    pcmLatchHigh(0x12);
    pcmRegisterStrobe(pcmVoiceRegister(3, kPcmRegAddress));
    EXPECT_EQ(voice(3).address, 0x1234);
    pcmLatchLow(0x78); // the high byte stays
    pcmRegisterStrobe(pcmVoiceRegister(3, kPcmRegEnd));
    EXPECT_EQ(voice(3).end, 0x1278);
}

TEST_F(PcmChipTest, OneShotVoiceStopsAtItsEndMidFrame) {
    const u8 data[] = {9, 1, 2, 3, 4, 5}; // 9 sits at the start address and is never played
    std::memcpy(&mSamples[0x10000 + 0x10], data, sizeof data);
    // The end address is exclusive: bytes 0x11 to 0x14 play as 1 to 4, and the 5 at 0x15 is not
    // heard.
    playOnce(1, 1, 0x10, 0x15);
    const Rendered out = render(8);
    EXPECT_EQ(out.left, (std::vector<s16>{0, 255, 510, 765, 1020, 0, 0, 0}));
    EXPECT_EQ(out.right, std::vector<s16>(8, 0));
    EXPECT_EQ(voice(1).key, 0);
    EXPECT_EQ(render(4).left, std::vector<s16>(4, 0)); // stays off
}

TEST_F(PcmChipTest, LoopingVoiceRestartsAtEndMinusLoop) {
    mSamples[0x0FFE] = 1;
    mSamples[0x0FFF] = 2;
    mSamples[0x0800] = 3;
    mSamples[0x0801] = static_cast<u8>(-4);
    // The loop value is a distance back from the end, not an address: 0x1000 - 0x0800 = 0x0800.
    // The byte there is played at once, unlike the one at a key-on's start address.
    playOnce(0, 0, 0x0FFD, 0x1000, 0x0800);
    const Rendered out = render(5);
    EXPECT_EQ(out.left, (std::vector<s16>{0, 255, 510, 765, -1020}));
    EXPECT_EQ(voice(0).key, 1);
    EXPECT_EQ(voice(0).address, 0x0801);
}

TEST_F(PcmChipTest, HalfPitchTakesAStepEveryOtherSample) {
    // Values stay within 0 to 63, so the largest output, 63 * 255 = 16065, fits in sixteen bits.
    for (u32 a = 0; a < 0x300; ++a)
        mSamples[0x100 + a] = static_cast<u8>(a & 0x3F);
    playOnce(0, 0, 0x100, 0xF000);
    write(0, kPcmRegPitch, 0x1000); // 32899 / 65536 of a sample a step
    const Rendered out = render(801);
    // Sample i plays the byte floor(i * 32899 / 65536) past the start (none at all before the first step).
    for (u32 i = 0; i < 801; ++i) {
        const u32 steps = static_cast<u32>(u64{i} * 32899 / 65536);
        const s32 expected = steps == 0 ? 0 : static_cast<s32>(steps & 0x3F) * 255;
        ASSERT_EQ(out.left[i], expected) << i;
    }
    // The last output is number 800, and 800 * 32899 / 65536 = 401.6, so 401 whole steps were
    // taken.
    EXPECT_EQ(voice(0).address, 0x100 + 401);
}

TEST_F(PcmChipTest, AddressesPastTheSampleImageReadSilence) {
    for (u32 a = 0; a < 0x20000; ++a)
        mSamples[a] = 0x11;
    struct Case {
        u32 bank;
        u16 start;
        s16 expected; // the value of the samples the voice reaches
    };
    // The image holds banks 0 and 1, so bank 2 starts exactly at its end and 0x7F lies far beyond.
    const Case cases[] = {{1, 0x10, 0x11 * 255}, {2, 0x10, 0}, {0x7F, 0x10, 0}};
    for (const Case& c : cases) {
        playOnce(5, c.bank, c.start, 0xFFFF);
        const Rendered out = render(4);
        EXPECT_EQ(out.left, (std::vector<s16>{0, c.expected, c.expected, c.expected})) << c.bank;
        EXPECT_EQ(voice(5).key, 1); // still playing: silence, not a stop
        // Keys the voice off so that the next playOnce starts it anew with sample 0; otherwise the
        // held sample would spoil the leading zero.
        write(5, kPcmRegVolume, 0);
    }
    // The walk out of the image's end within a bank: the last bytes play, then silence.
    setPcmSampleMemory(mSamples.data(), 0x10000 + 0x12);
    // Bytes 0x10 and 0x11 are the last two inside the shortened size. The memory after them still
    // holds 0x11, so the zeros come from the size limit.
    playOnce(5, 1, 0x0F, 0x100);
    EXPECT_EQ(render(5).left, (std::vector<s16>{0, 0x11 * 255, 0x11 * 255, 0, 0}));
}

TEST_F(PcmChipTest, LevelsAndVoiceSumsWrapAtSixteenBits) {
    struct Case {
        u16 volume;
        u16 pan;
        s8 sample;
        s16 left, right;
    };
    const Case cases[] = {
        {0x4000, kPcmPanCentre, 10, 1810, 1810}, // 0x4000 * 181 >> 8 = 11584; 10 * 11584 >> 6
        {0x4000, kPcmPanRight, -3, 0, -765},     // -3 * 16320 >> 6
        {0x1000, kPcmPanLeft, 100, 6375, 0},     // 0x1000 * 255 >> 8 = 4080
        {0xFFFF, kPcmPanLeft, 127, -1534, 0},    // 127 * 65279 >> 6 = 129538, wrapped
        {0xFFFF, kPcmPanLeft, -128, 514, 0},     // -130558, wrapped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.volume << " " << c.pan << " " << int{c.sample});
        mSamples[0x101] = static_cast<u8>(c.sample);
        playOnce(7, 0, 0x100, 0x200);
        pcmWriteRegister(pcmPanRegister(7), c.pan);
        // The voice is already keyed on by playOnce, so this changes its gain without restarting
        // it, and output 1 is still the byte at 0x101.
        write(7, kPcmRegVolume, c.volume);
        const Rendered out = render(2);
        EXPECT_EQ(out.left[1], c.left);
        EXPECT_EQ(out.right[1], c.right);
        write(7, kPcmRegVolume, 0);
    }

    // Two voices of 32385 each: the chip's output wraps before the mixer could clamp it.
    mSamples[0x101] = 127;
    playOnce(7, 0, 0x100, 0x200);
    playOnce(8, 0, 0x100, 0x200);
    // 64770 - 65536 = -766, where a clamp would have given 32767.
    EXPECT_EQ(render(2).left[1], static_cast<s16>(2 * 32385 - 65536));
}

TEST_F(PcmChipTest, InitTableStopsAtItsLastRegisterOrItsOwnSize) {
    std::vector<u8> program(0x10000, 0);
    mapSoundProgramMemory(program.data(), static_cast<u32>(program.size()));
    // Registers and values lie in separate tables, one byte and two bytes an entry, with the
    // value's low byte first.
    const auto setEntry = [&](u32 i, u8 reg, u16 value) {
        program[kPcmInitRegisterTable + i] = reg;
        program[kPcmInitValueTable + 2 * i] = static_cast<u8>(value);
        program[kPcmInitValueTable + 2 * i + 1] = static_cast<u8>(value >> 8);
    };
    // Entries 0-11 set the addresses of voices 0-11. Read on past the list, entry 12 would take the
    // first value's low byte (0x61, voice 12's address register) as its register.
    for (u32 i = 0; i < kPcmInitTableEntries; ++i)
        setEntry(i, pcmVoiceRegister(i, kPcmRegAddress), static_cast<u16>(i == 0 ? 0x0061 : 0x100 + i));
    // The value an overrun would fetch for entry 12, 0xBEEF, so that reading on would show in
    // voice 12's address.
    program[kPcmInitValueTable + 24] = 0xEF;
    program[kPcmInitValueTable + 25] = 0xBE;
    // Checks what the test rests on: the value table begins right after the register list, so the
    // byte read as entry 12's register is 0x61.
    ASSERT_EQ(program[kPcmInitRegisterTable + kPcmInitTableEntries], pcmVoiceRegister(12, kPcmRegAddress));

    pcmWriteInitTable(); // no 0xE3 in the list
    EXPECT_EQ(voice(0).address, 0x61);
    EXPECT_EQ(voice(11).address, 0x10B);
    EXPECT_EQ(voice(12).address, 0);

    // Without the restart, voice 4 would still hold 0x104 from the first pass and hide whether the
    // list had stopped.
    soundBoardStop();
    startSound(); // fresh voices
    setEntry(3, kPcmInitLastRegister, 0x5555);
    pcmWriteInitTable();
    EXPECT_EQ(voice(2).address, 0x102);
    EXPECT_EQ(voice(4).address, 0); // after 0xE3 nothing more is written
    // The closing entry is itself sent, leaving its value in the latch; its register is among the
    // ignored ones, so no voice changes.
    EXPECT_EQ(pcmChipState().latch, 0x5555);
}

} // namespace
