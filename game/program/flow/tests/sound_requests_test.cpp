/*
 * Checks the path of a sound request from the CPU registers into the ring in work RAM, and from
 * there into the mailbox of the sound program, at most one request for each sendSoundRequest call.
 * An array in the fixture serves as the sound program's memory, and a test plays that program's
 * part by setting the flag byte back to 0xFF. Tests of the request routines stop at the ring and
 * read it back with queuedCodes, which counts from a cleared ring.
 */
#include "game/program/base/sound_memory.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/tests/flow_fixture.h"
#include "game/program/services/object_header.h"
#include "game/program/services/sound_requests.h"

#include <algorithm>
#include <iterator>

using namespace board;

namespace {

// The sound program's memory with its mailbox free.
class SoundRequestTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        std::fill(std::begin(mSound), std::end(mSound), 0);
        // 0xFF marks the mailbox as free. Left at the 0 of the fill above, it would look occupied
        // and the first send would deliver nothing.
        mSound[SoundMailbox::kFlag] = 0xFF;
        mapSoundProgramMemory(mSound, sizeof mSound);
        clearSoundRequestRing();
    }
    void TearDown() override {
        // The mapping points into this object, so it is withdrawn before the array goes away with
        // the test.
        mapSoundProgramMemory(nullptr, 0);
        FlowTest::TearDown();
    }

    static BoardAddress wram(s32 offset) { return workRamGlobal(offset); }
    // Work RAM no routine under test touches, for the test's objects: the address is the point.
    static BoardAddress scratch(s32 offset) { return workRamGlobal(offset); }
    // The ring takes its arguments in D1 to D3: the code, then two parameters.
    static void queue(u32 d1, u32 d2 = 0, u32 d3 = 0) {
        gCpu.D1 = d1;
        gCpu.D2 = d2;
        gCpu.D3 = d3;
        enqueueSoundRequest();
    }
    // The code lies high byte first: bytes 0x01, 0x02 read as 0x102.
    u16 mailboxCode() const { return static_cast<u16>(mSound[0xC000] << 8 | mSound[0xC001]); }
    // Codes queued since the ring was cleared, in order.
    static std::vector<u32> queuedCodes() {
        std::vector<u32> codes;
        // The walk starts at offset 0, not at the read index, so requests already sent are listed
        // too. A completely full ring would bring the write index back to 0 and look empty.
        const u16 end = read16(wram(WorkRamGlobals::kWriteIndex));
        for (u16 at = 0; at != end; at = static_cast<u16>((at + 16) % kSoundRequestRingBytes))
            codes.push_back(read32(wram(WorkRamGlobals::kRing) + at));
        return codes;
    }
    // An object on frame 4 (block A5+0x200) at x, its side byte `side`.
    static BoardAddress object(u16 x, u8 side, u16 scroll = 0) {
        // There is one object address, so a second call overwrites the object of the first.
        const BoardAddress a6 = scratch(0x1000);
        write8(a6 + board::ObjectHeader::kCoordinateFrame, 4);
        write16(a6 + board::ObjectHeader::kX, x);
        write8(a6 + board::ObjectHeader::kPlayerSide, side);
        // The shown scroll is taken off x before the pan lookup: x 400 with scroll 17 is looked up
        // as 383.
        write16(wram(WorkRamGlobals::kFrameBlock4) + board::ScrollLayerField::kShownX, scroll);
        return a6;
    }

    u8 mSound[0x10000];
};

TEST_F(SoundRequestTest, ThreeRequestsReachTheMailboxOnThreeFrames) {
    queue(0x101, 0x1000, 0);
    queue(0x102, 0x1020, 0x00345678);
    queue(0xFF05);
    sendSoundRequest();
    EXPECT_EQ(mailboxCode(), 0x101);
    EXPECT_EQ(mSound[SoundMailbox::kFlag], 0);
    sendSoundRequest(); // not taken yet: nothing moves
    EXPECT_EQ(mailboxCode(), 0x101);
    mSound[SoundMailbox::kFlag] = 0xFF; // the sound program's interrupt took it
    sendSoundRequest();
    EXPECT_EQ(mailboxCode(), 0x102);
    // The low word of D2 is split high byte first: 0x1020 gives 0x10 here and 0x20 in the next
    // byte.
    EXPECT_EQ(mSound[0xC007], 0x10); // pan
    EXPECT_EQ(mSound[0xC008], 0x20);
    EXPECT_EQ(mSound[0xC009], 0x56); // param2 bits 8-15, 0-7, 24-31, 16-23
    EXPECT_EQ(mSound[0xC00A], 0x78);
    EXPECT_EQ(mSound[0xC00B], 0x00);
    EXPECT_EQ(mSound[0xC00C], 0x34);
    mSound[SoundMailbox::kFlag] = 0xFF;
    sendSoundRequest();
    EXPECT_EQ(mailboxCode(), 0xFF05);
    mSound[SoundMailbox::kFlag] = 0xFF;
    sendSoundRequest(); // the ring is empty
    // A flag still at 0xFF shows that nothing was delivered; the mailbox bytes themselves may keep
    // the old request.
    EXPECT_EQ(mSound[SoundMailbox::kFlag], 0xFF);
}

TEST_F(SoundRequestTest, StereoSettingIsWrittenEveryFrame) {
    // The order matters: the array starts as zeros, so the 0 pass proves a write only after the 1
    // pass has left 0xFF there.
    for (u8 setting : {1, 0}) {
        write8(wram(WorkRamGlobals::kStereo), setting);
        sendSoundRequest();
        EXPECT_EQ(mSound[SoundMailbox::kStereoByte], setting ? 0xFF : 0);
    }
}

TEST_F(SoundRequestTest, AttractWithoutSoundDropsGatedRequestsOnly) {
    write8(wram(WorkRamGlobals::kAttractFlag), 1);
    write8(wram(WorkRamGlobals::kAttractSound), 0);
    requestSound0C0();
    requestSound11F();
    requestSound080();
    requestStopMusic();
    // The fade keeps the high word of D0 and replaces the low one: 0x00400002 is queued as
    // 0x0040FF07.
    gCpu.D0 = 0x00400002;
    requestMusicFadeOut();
    EXPECT_EQ(queuedCodes(), (std::vector<u32>{0x080, 0xFF05, 0x00400000 | 0xFF07}));
    write8(wram(WorkRamGlobals::kAttractSound), 1);
    requestSound0C0();
    // The ring was not cleared in between, so only the newest entry is compared.
    EXPECT_EQ(queuedCodes().back(), 0x0C0u);
}

TEST_F(SoundRequestTest, SideSoundOfTheSecondPlayerLiesHigherWithItsPan) {
    struct Case {
        u8 side;
        u16 x, scroll;
        u32 code;
        u8 pan;
    };
    // Side 1 adds 0x500 to the code. Positions outside the table are held at its ends: 80 - 100 is
    // below 0 and gets the first pan, 9, while 1000 gets the last, 23.
    const Case cases[] = {{0, 100, 0, 0x264, 14},
                          {1, 100, 0, 0x764, 14},
                          {1, 80, 100, 0x764, 9},
                          {0, 1000, 0, 0x264, 23},
                          {0, 400, 17, 0x264, 23}};
    for (const Case& c : cases) {
        clearSoundRequestRing();
        gCpu.A6 = object(c.x, c.side, c.scroll);
        // Four different patterns, so a register that is lost or swapped with another shows up in
        // the checks below.
        gCpu.D0 = 0x11111111;
        gCpu.D1 = 0x22222222;
        gCpu.D2 = 0x33333333;
        gCpu.D3 = 0x44444444;
        requestSideSound264();
        ASSERT_EQ(queuedCodes().size(), 1u);
        EXPECT_EQ(read32(wram(WorkRamGlobals::kRing)), c.code) << "x " << c.x;
        // The pan sits in bits 8-15 of the second longword: 14 is stored as 0xE00.
        EXPECT_EQ(read32(wram(WorkRamGlobals::kRing) + 4), static_cast<u32>(c.pan) << 8) << "x " << c.x;
        // The wrapper hands every register back as it found it.
        EXPECT_EQ(gCpu.D0, 0x11111111u);
        EXPECT_EQ(gCpu.D1, 0x22222222u);
        EXPECT_EQ(gCpu.D2, 0x33333333u);
        EXPECT_EQ(gCpu.D3, 0x44444444u);
    }
}

TEST_F(SoundRequestTest, PanTableStartsOfEachValue) {
    // The pairs 5/6 and 212/213 straddle a step of the table, so a table shifted by one entry
    // fails.
    const std::pair<u32, u8> cases[] = {{0, 9},    {5, 9},    {6, 10},   {171, 16},
                                        {212, 16}, {213, 17}, {377, 22}, {383, 23}};
    for (auto [x, pan] : cases)
        EXPECT_EQ(soundPanTableEntry(x), pan) << "x " << x;
}

TEST_F(SoundRequestTest, MoveSoundWithAZeroWordQueuesNothing) {
    gCpu.A6 = object(100, 0);
    const BoardAddress table = scratch(0x1800);
    write32(gCpu.A6 + board::PlayerField::kFrameSoundTable, table);
    // Entries are 8 bytes apart and D0 is the entry number, so D0 = 2 reads the word at offset 16
    // and D0 = 3 the one at 24.
    write16(table + 8 * 2, 0);
    write16(table + 8 * 3, 0x245);
    gCpu.D0 = 2;
    gCpu.A4 = 0x1234;
    requestMoveSound();
    EXPECT_TRUE(queuedCodes().empty());
    EXPECT_EQ(gCpu.D0, 2u);
    EXPECT_EQ(gCpu.A4, 0x1234u);
    gCpu.D0 = 3;
    requestMoveSound();
    EXPECT_EQ(queuedCodes(), std::vector<u32>{0x245});
}

TEST_F(SoundRequestTest, MusicRequestFadesOutThenQueuesItsMusic) {
    // D0 carries twice the music's index, so index 3 is passed as 6, and it must come back
    // unchanged.
    gCpu.D0 = 2 * 3;
    requestMusic();
    EXPECT_EQ(queuedCodes(), (std::vector<u32>{0xFFFFFF07, 0x08}));
    EXPECT_EQ(gCpu.D0, 6u);
    clearSoundRequestRing();
    write8(wram(WorkRamGlobals::kNoMusic), 1);
    gCpu.D0 = 2 * 3;
    requestMusic(); // no music: nothing at all
    EXPECT_TRUE(queuedCodes().empty());
    gCpu.D0 = 2 * 11; // the attract music goes through, faded in from silence
    requestMusic();
    EXPECT_EQ(queuedCodes(), (std::vector<u32>{0xFFFFFF07, 0x0001}));
    // 16 skips the fade-out entry, and 8 more skips the code and first parameter of the music
    // entry.
    EXPECT_EQ(read32(wram(WorkRamGlobals::kRing) + 16 + 8), 0x7FFFu);
}

TEST_F(SoundRequestTest, RingWrapsAtItsEnd) {
    // Equal indices mean an empty ring. 0xFF0 is the last 16-byte slot, so one request moves the
    // write index to 0x1000, which wraps to 0, and leaves A4 at the ring's start.
    write16(wram(WorkRamGlobals::kWriteIndex), 0xFF0);
    write16(wram(WorkRamGlobals::kReadIndex), 0xFF0);
    queue(0x111);
    EXPECT_EQ(read16(wram(WorkRamGlobals::kWriteIndex)), 0);
    EXPECT_EQ(gCpu.A4, wram(WorkRamGlobals::kRing));
    sendSoundRequest();
    EXPECT_EQ(mailboxCode(), 0x111);
    EXPECT_EQ(read16(wram(WorkRamGlobals::kReadIndex)), 0);
}

} // namespace
