// The game area over a platform of the test's own: the coin setting rule, the settings copy, the
// board images' load steps and the frame's hand-over of inputs, coins and credits.

#include "engine/app/resource/archive.h"
#include "engine/app/shell/main_system.h"
#include "engine/app/tests/archive_test_support.h"
#include "engine/app/tests/loader_test_support.h"
#include "engine/app/tests/resource_test_support.h"
#include "game/program/base/address_space.h"
#include "game/program/base/host_link.h"
#include "game/program/flow/play/game_options.h"
#include "game/shell/board_driver.h"
#include "game/shell/board_images.h"
#include "game/shell/class_registration.h"
#include "game/shell/game_area.h"
#include "game/shell/game_entry.h"
#include "game/shell/game_platform.h"
#include "game/shell/pcm_chip.h"
#include "game/shell/sound_program.h"
#include "game/shell/tests/board_globals_guard.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_current_folder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Holds the arguments of the latest publish call and a running count, so a test can tell
// "published with zeros" from "not published yet".
struct PublishedCoinSetting {
    bool freePlay = false;
    bool coinOnly = false;
    s32 coinsPerCredit = 0;
    s32 creditsPerUnit = 0;
    u32 calls = 0;
};

// A platform made of plain public fields: a test sets what the area will read, then looks at what
// the area's calls left behind. Four of the methods change state (the load request, the publish,
// the service credit take and the consume), and the tests assert on those traces.
class FakeGamePlatform final : public GamePlatform {
public:
    void requestSettingsLoad() override { ++loadRequests; }
    bool settingsLoaded() const override { return loaded; }
    bool serviceReady() const override { return ready; }
    s32 overlayBlockState() const override { return block; }
    s32 getPlatformCoinCredit() const override { return coinCredit; }
    // The system getters read the array at the system word's own number, so a test sets a setting
    // by that index: 1 and 2 for the coin setting and its local flag, 3 for the coin mode, 4 for
    // the volume.
    s32 getCoinSetting() const override { return system[1]; }
    s32 getUseLocalCoinSetting() const override { return system[2]; }
    s32 getCoinMode() const override { return system[3]; }
    s32 getMasterVolume() const override { return system[4]; }
    s32 getSystemWord12() const override { return system[12]; }
    s32 getSystemWord13() const override { return system[13]; }
    s32 getSystemWord14() const override { return system[14]; }
    // Game words count from 1, so game[0] is not handed out. Word 0 or a word above 8 gives -1, a
    // value the tests do not set, which makes an index that is off by one visible.
    s32 getGameWord(u32 word) const override { return word >= 1 && word <= 8 ? game[word] : -1; }
    void publishCoinSetting(bool freePlay, bool coinOnly, s32 coinsPerCredit, s32 creditsPerUnit) override {
        // The whole struct is replaced, so the count has to be carried over from the old value,
        // which is read before the assignment takes place.
        published = {freePlay, coinOnly, coinsPerCredit, creditsPerUnit, published.calls + 1};
    }
    // The mask keeps the index inside the two-entry arrays whatever player number comes in: player
    // 2 reads side 0's entry.
    u32 getInputWord(u32 player) const override { return input[player & 1]; }
    u32 coinsCounted(u32 player) const override { return coins[player & 1]; }
    u32 credits(u32 player) const override { return creditCount[player & 1]; }
    // Reading also clears, so a credit is handed out once: with 1 pending the first call gives 1
    // and the next gives 0.
    u32 takeServiceCredits(u32 player) override {
        const u32 taken = service[player & 1];
        service[player & 1] = 0;
        return taken;
    }
    // A count of zero is recorded too. The frame tests rely on this: the number of entries tells
    // whether a board frame ran, even when no credit was used.
    void consumeCredits(u32 player, s32 count) override { consumed.push_back({player, count}); }

    u32 loadRequests = 0;
    bool loaded = false;
    // By default the service is ready and nothing blocks the overlay, so a board frame may run;
    // the settings, however, count as not loaded until a test says so.
    bool ready = true;
    s32 block = 0;
    s32 coinCredit = 1;
    s32 system[16] = {};
    s32 game[9] = {};
    PublishedCoinSetting published;
    u32 input[2] = {};
    u32 coins[2] = {};
    u32 creditCount[2] = {};
    u32 service[2] = {};
    std::vector<std::pair<u32, s32>> consumed;
};

// Installs the fake for the test and puts the platform system's back.
class GameAreaTest : public ::testing::Test {
protected:
    // The members are already constructed when this body runs, so the pointer goes to a live
    // object. The destructor's body likewise withdraws it before mPlatform is destroyed.
    GameAreaTest() { setGamePlatform(&mPlatform); }
    ~GameAreaTest() override { setGamePlatform(nullptr); }

    BoardGlobalsGuard mGuard;
    FakeGamePlatform mPlatform;
};

// A local flag other than 0 takes the local setting as it is. Otherwise CoinCredit 0 gives setting
// 10 and a CoinCredit of n gives n - 1.
TEST(GameAreaCoinSetting, ComesFromTheLocalSettingOrTheShellsCoinCredit) {
    struct Case {
        s32 useLocal, local, coinCredit, expected;
    };
    // The local value 4 in the first three rows must be ignored because their flag is 0. The last
    // row is the reverse: the local 0 holds although CoinCredit 0 alone would give 10.
    const Case cases[] = {
        {0, 4, 0, 10},               // CoinCredit 0: free play
        {0, 4, 3, 2},                // 3 coins a credit
        {0, 4, 1, 0},  {1, 5, 3, 5}, // the operator's own setting wins
        {1, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(aGame::coinSettingFrom(c.useLocal, c.local, c.coinCredit), c.expected)
            << c.useLocal << " " << c.local << " " << c.coinCredit;
}

TEST_F(GameAreaTest, CopiesTheSettingsOnlyOnceThePlatformHasLoadedThem) {
    aGame area;
    // State 3 is the settings step. Starting there skips the archive and the images, so the test
    // needs no files.
    area.mLoadState = 3;
    mPlatform.coinCredit = 3;
    mPlatform.system[3] = 1;
    mPlatform.system[4] = 80;
    mPlatform.system[12] = 0;
    mPlatform.system[13] = 0;
    mPlatform.system[14] = 1;
    // Words 1 to 8 get the values 2 to 9, all different, so a copy shifted by one word cannot
    // pass.
    for (u32 w = 1; w <= 8; ++w)
        mPlatform.game[w] = static_cast<s32>(w + 1);

    // Two calls while the settings are still out must lead to one request: the area remembers that
    // it has asked and then waits in state 3.
    area.isReady();
    area.isReady();
    EXPECT_EQ(mPlatform.loadRequests, 1u);
    EXPECT_EQ(area.mLoadState, 3);
    EXPECT_EQ(mPlatform.published.calls, 0u);
    EXPECT_EQ(board::gGameOptionVariables.masterVolume, 50) << "the defaults hold until the settings are in";

    mPlatform.loaded = true;
    // The call that copies the settings moves the state to kLoaded but still answers false;
    // readiness is reported from the following call on.
    EXPECT_FALSE(area.isReady());
    EXPECT_EQ(area.mLoadState, aGame::kLoaded);
    EXPECT_TRUE(area.isReady());
    const board::GameOptionVariables& o = board::gGameOptionVariables;
    // The local flag, system word 2, was left at 0, so CoinCredit 3 decides: 3 - 1 = 2.
    EXPECT_EQ(o.coinSetting, 2);
    EXPECT_EQ(o.coinChutes, 1);
    EXPECT_EQ(o.masterVolume, 80);
    EXPECT_EQ(o.systemSwitch12, 0);
    EXPECT_EQ(o.systemSwitch13, 0);
    EXPECT_EQ(o.systemSwitch14, 1);
    EXPECT_EQ(o.soundOption, 1);
    // The board's array starts at 0 and the platform's words at 1: gameWords[0] is word 1, which
    // holds 2, and gameWords[7] is word 8, which holds 9.
    for (u32 w = 0; w < 8; ++w)
        EXPECT_EQ(o.gameWords[w], w + 2) << w;
    // The second isReady call after the load must not publish again.
    EXPECT_EQ(mPlatform.published.calls, 1u);
    EXPECT_FALSE(mPlatform.published.freePlay);
    EXPECT_FALSE(mPlatform.published.coinOnly);
    // Setting 2 turns back into 3 coins for one credit, the CoinCredit it came from.
    EXPECT_EQ(mPlatform.published.coinsPerCredit, 3);
    EXPECT_EQ(mPlatform.published.creditsPerUnit, 1);
}

TEST_F(GameAreaTest, PublishesFreePlayAndTheCoinOnlySettingFromTheCoinTable) {
    struct Case {
        s32 useLocal, local, coinCredit;
        bool freePlay, coinOnly;
        s32 coinsPerCredit;
    };
    // The settings reached are 10, 9, 8 and, for the local value 200, 0. Setting 8 asks for 9
    // coins, while 9 and 10 are the special ones and publish 1 coin beside their flag.
    const Case cases[] = {
        {0, 0, 0, true, false, 1}, // CoinCredit 0, local flag 0: setting 10
        {1, 9, 2, false, true, 1},
        {1, 8, 2, false, false, 9},
        {1, 200, 2, false, false, 1}, // past the table: setting 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local);
        // A new platform for each row starts with nothing published, so a row cannot pass on the
        // values of the row before it. It is declared before the area and therefore outlives it.
        FakeGamePlatform platform;
        setGamePlatform(&platform);
        platform.loaded = true;
        platform.system[2] = c.useLocal;
        platform.system[1] = c.local;
        platform.coinCredit = c.coinCredit;
        aGame area;
        area.mLoadState = 3;
        // One call is enough here: with the settings already loaded, the area asks, copies and
        // publishes in the same step.
        area.isReady();
        EXPECT_EQ(platform.published.freePlay, c.freePlay);
        EXPECT_EQ(platform.published.coinOnly, c.coinOnly);
        EXPECT_EQ(platform.published.coinsPerCredit, c.coinsPerCredit);
        EXPECT_EQ(platform.published.creditsPerUnit, 1);
    }
    // The loop's platforms are destroyed by now, so the installed pointer must go back to the
    // fixture's before anything uses it again.
    setGamePlatform(&mPlatform);
}

// Zero already means a missing file, so an empty one needs a value that no real size in these
// tests can have.
constexpr u64 kEmptyImage = ~u64{0};

// A folder with the board images named by `sizes` (0: missing, kEmptyImage: an empty file).
void writeBoardImages(const std::filesystem::path& root, const std::vector<u64>& sizes) {
    std::filesystem::create_directories(root / "vqx7");
    // The order is the load order: a file's index here is the load step at which the area reads
    // it. `sizes` may hold at most six entries.
    const char* names[] = {"bank0.bin", "bank1.bin", "bank2.bin", "bank3.bin", "sprg.bin", "smpl.bin"};
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i] == 0)
            continue;
        std::ofstream out(root / "vqx7" / names[i], std::ios::binary);
        // Each file is filled with a byte of its own, 0x10 plus its index, so a test can tell
        // which image ended up where: smpl.bin, index 5, is full of 0x15.
        std::vector<char> bytes(sizes[i] == kEmptyImage ? 0 : sizes[i], static_cast<char>(0x10 + i));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

TEST_F(GameAreaTest, LoadsTheSixImagesInTurnAndMapsThemIntoTheBoard) {
    TempFolder folder("gamearea");
    writeBoardImages(folder.path(), {256, 256, 256, 256, 512, 1024});
    // The area opens the images by relative path, so the test's folder has to be the current one
    // while it loads. Being declared after the folder, this guard ends first.
    ScopedCurrentFolder current(folder.path());
    aGame area;
    area.mLoadState = 2;
    // Each call loads one image and moves the step on by one. After the sixth the step returns to
    // 0 and the state goes from 2 to 3.
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(area.mLoadStep, i);
        area.isReady();
    }
    EXPECT_EQ(area.mLoadState, 3);
    EXPECT_EQ(area.mLoadStep, 0);
    EXPECT_EQ(board::pcmSampleMemory().size, 1024u);
    // The fill byte of index 5 shows that the samples come from smpl.bin and not from another of
    // the six.
    EXPECT_EQ(board::pcmSampleMemory().data[0], 0x15);
    // The area's end takes them out of the board again.
    area.end();
    EXPECT_EQ(board::pcmSampleMemory().data, nullptr);
}

// An empty or damaged sound image is named once, with its fault, and the board plays on without it.
TEST_F(GameAreaTest, AnEmptyOrCutSoundImageLoadsAndIsNamedOnce) {
    const struct {
        std::vector<u64> sizes;
        const char* named;
        // How many lines the log holds in all, which may be more than the one looked for: in the
        // second row the 512-byte program and the empty samples give one each.
        size_t lines; // a program of 512 bytes is cut short too
    } cases[] = {
        {{256, 256, 256, 256, kEmptyImage, 1024},
         "vqx7\\sprg.bin is empty: the sound board has no program",
         1},
        {{256, 256, 256, 256, 512, kEmptyImage},
         "vqx7\\smpl.bin is empty: the sound board has no samples",
         2},
        {{256, 256, 256, 256, 512, 1024}, "vqx7\\sprg.bin is damaged: cut short at 512 bytes", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        TempFolder folder("gamearea");
        writeBoardImages(folder.path(), c.sizes);
        ScopedCurrentFolder current(folder.path());
        LogCapture log;
        aGame area;
        area.mLoadState = 2;
        // Six calls load the images; the other fourteen wait in state 3, because the settings stay
        // unloaded. They show that the fault is not logged again on later frames.
        for (u32 frame = 0; frame < 20; ++frame)
            area.isReady();
        EXPECT_EQ(area.mLoadState, 3);
        EXPECT_EQ(log.count(c.named), 1u);
        EXPECT_EQ(log.lines().size(), c.lines) << "a line for each damaged image";
        area.end();
    }
}

// Unlike an empty sound image, these faults hold the load at the image's own step, so nothing
// after it is loaded.
TEST_F(GameAreaTest, AMissingOrOversizedImageStopsTheLoadAndIsLoggedOnceByName) {
    struct Case {
        std::vector<u64> sizes;
        const char* named;
        u32 stuckAt;
    };
    // In the first row the four banks load and the missing program stops the area at step 4. In
    // the second, bank 0 is one byte over the limit and the load stops at step 0.
    const Case cases[] = {
        {{256, 256, 256, 256, 0, 1024}, "vqx7\\sprg.bin", 4},
        {{board::kBoardImageSize + 1, 256, 256, 256, 512, 1024}, "vqx7\\bank0.bin", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        TempFolder folder("gamearea");
        writeBoardImages(folder.path(), c.sizes);
        ScopedCurrentFolder current(folder.path());
        LogCapture log;
        aGame area;
        area.mLoadState = 2;
        // The area stays at the same step through all twenty calls, yet the file is named in the
        // log once.
        for (u32 frame = 0; frame < 20; ++frame)
            area.isReady();
        EXPECT_EQ(area.mLoadState, 2);
        EXPECT_EQ(area.mLoadStep, c.stuckAt);
        EXPECT_EQ(log.count(c.named), 1u);
        area.end();
    }
}

TEST_F(GameAreaTest, AFrameHandsInputsCoinsAndCreditsToTheBoardAndTakesBackWhatItUsed) {
    // The capture has to begin before start(), which writes the line about the missing screen
    // target.
    LogCapture log;
    aGame area;
    area.start();
    // Without a resource manager there is no screen target: the board runs unseen.
    EXPECT_EQ(log.count("Varika\\rtt_sd"), 1u);
    EXPECT_EQ(board::gBoardHostFlags.creditLinkEnable, 0);
    // The two sides get different words so that a swap between them would show.
    mPlatform.input[0] = 0x8000;
    mPlatform.input[1] = 0x0010;
    mPlatform.coins[0] = 3;
    mPlatform.creditCount[0] = 1;
    mPlatform.service[0] = 1;
    // Two service credits already wait on the board's side. The frame adds the platform's one to
    // them, giving 3, where a plain overwrite would leave 1.
    board::gBoardHostLink.serviceCredits[0] = 2;

    area.move();
    EXPECT_EQ(board::gHostInputWords[0], 0x8000u);
    EXPECT_EQ(board::gHostInputWords[1], 0x0010u);
    EXPECT_EQ(board::gBoardHostLink.coins[0], 3);
    EXPECT_EQ(board::gBoardHostLink.credits[0], 1);
    // The pending service credit is added once and cleared on the platform's side in the same frame.
    EXPECT_EQ(mPlatform.service[0], 0u);
    // The credit link is still off, so the game program has taken nothing of them yet.
    EXPECT_EQ(board::gBoardHostLink.serviceCredits[0], 3);
    // A board frame reports once for each side, side 0 first. The assertion stops the test here if
    // an entry is missing, since the next lines index both.
    ASSERT_EQ(mPlatform.consumed.size(), 2u);
    EXPECT_EQ(mPlatform.consumed[0].first, 0u);
    EXPECT_EQ(mPlatform.consumed[1].first, 1u);

    // Credits the game used this frame go back to the platform and are cleared.
    mPlatform.consumed.clear();
    // Side 0 has used 2 and side 1 none, so the frame must report {0, 2} and {1, 0}, then set the
    // board's count back to 0 so that the next frame does not report it again.
    board::gBoardHostLink.creditsUsed[0] = 2;
    area.move();
    ASSERT_EQ(mPlatform.consumed.size(), 2u);
    EXPECT_EQ(mPlatform.consumed[0], (std::pair<u32, s32>{0, 2}));
    EXPECT_EQ(mPlatform.consumed[1], (std::pair<u32, s32>{1, 0}));
    EXPECT_EQ(board::gBoardHostLink.creditsUsed[0], 0);
    EXPECT_EQ(board::gBoardHostLink.serviceCredits[0], 3) << "the service credit came twice";
    area.end();
}

TEST_F(GameAreaTest, NoBoardFrameRunsBeforeTheServiceIsReadyOrWhileANoticeHoldsTheGame) {
    LogCapture log;
    aGame area;
    area.start();
    // Each round breaks one condition alone: first the service is not ready and no notice is up,
    // then the service is ready and the block state is 1. Either must be enough to hold the frame.
    for (const bool notice : {false, true}) {
        SCOPED_TRACE(notice);
        mPlatform.ready = notice;
        mPlatform.block = notice ? 1 : 0;
        mPlatform.input[0] = 0x1234;
        mPlatform.service[0] = 1;
        // Cleared beforehand, so that the 0x1234 waiting on the platform would show if it were
        // handed over.
        board::gHostInputWords[0] = 0;
        board::gBoardHostLink.creditsUsed[0] = 1;
        area.move();
        EXPECT_EQ(board::gHostInputWords[0], 0u);
        // The service credit must stay with the platform while the board is held; taking it
        // without a board frame would lose it.
        EXPECT_EQ(mPlatform.service[0], 1u);
        EXPECT_TRUE(mPlatform.consumed.empty());
        EXPECT_EQ(board::gBoardHostLink.creditsUsed[0], 1);
    }
    // No frame took this count back, so the test clears it itself before the area ends.
    board::gBoardHostLink.creditsUsed[0] = 0;
    area.end();
}

TEST_F(GameAreaTest, DuringAPauseOnlyASingleFrameStepRunsABoardFrame) {
    LogCapture log;
    // The area is not handed this object but still follows its pause. It is declared first and so
    // outlives the area.
    sMain main;
    aGame area;
    area.start();
    main.mPause = true;
    area.move();
    EXPECT_TRUE(mPlatform.consumed.empty()) << "a board frame ran during the pause";
    // The pause stays set; the step request lets the next move() through. Two entries afterwards,
    // one for each side, mean exactly one board frame.
    main.stepOneFrame();
    area.move();
    EXPECT_EQ(mPlatform.consumed.size(), 2u);
    area.end();
}

// The game archive "arc\\game" in a start folder of the test's own, loaded in the background by a
// game area that the test steps frame by frame; the exit code the area may ask for is put back.
class GameAreaArchiveTest : public ResourceFolderTest {
protected:
    static void SetUpTestSuite() { registerAllClasses(); }
    void SetUp() override {
        // The base goes first because the test folder must be ready before the archive's folder is
        // made in it.
        ResourceFolderTest::SetUp();
        mFolder.makeFolder("nativePC/arc");
        mArea.emplace();
        // State 1 is the archive step, the one before the images.
        mArea->mLoadState = 1;
    }
    void TearDown() override {
        // The area goes while the base's set-up still stands, the reverse of the order in SetUp.
        mArea.reset();
        setGameExitCode(mExitCodeBefore);
        ResourceFolderTest::TearDown();
    }

    // `count` members "m\\0".. of the engine's own class: empty key lists (nested archives).
    static TestArchive archiveOf(u32 count) {
        std::string empty(8, '\0');
        std::memcpy(empty.data(), "ARCS", 4);
        putLE16(empty, 4, 7);
        std::vector<TestMember> members;
        for (u32 i = 0; i < count; ++i)
            members.push_back({"m\\" + std::to_string(i), rArchive::sDTI.id(), empty});
        return buildArchive(members);
    }
    void writeArchive(const TestArchive& archive) { writeFile("nativePC/arc/game.arc", archive.bytes); }
    // Steps the area's load a frame at a time until `done` holds.
    bool stepUntil(const std::function<bool()>& done) {
        // The load moves on when isReady is called, so the step comes before each look at `done`.
        // The loading runs in the background, so the number of frames it takes is not fixed.
        return waitUntil([&] {
            area().isReady();
            return done();
        });
    }

    // Read when the fixture is constructed, before SetUp and before any test changes the code.
    int mExitCodeBefore = gameExitCode();
    BoardGlobalsGuard mGuard;
    aGame& area() { return *mArea; }
    // Optional, so that SetUp can create the area late and a test can replace it with a fresh one.
    std::optional<aGame> mArea;
};

TEST_F(GameAreaArchiveTest, AMemberDamagedOnDiskIsNamedOnceAndEndsTheGame) {
    const struct {
        const char* name;
        // Applied to the finished archive's bytes. The header case spoils the first byte of member
        // 1's data. The size case makes the entry claim 9 bytes where the member unpacks to 8. The
        // checksum case flips a bit in the last byte, part of zlib's closing checksum, so the data
        // unpacks and the check then fails.
        std::function<void(TestArchive&)> damage;
        const char* line;
    } cases[] = {
        {"zlibHeader", [](TestArchive& a) { a.bytes[a.offsets[1]] ^= 0x1F; },
         "member 1 \"m\\1\": bad compressed data (incorrect header check)"},
        {"size", [](TestArchive& a) { putLE32(a.bytes, a.entryAt(1) + 72, 9); },
         "member 1 \"m\\1\": bad size: its data ends before the size its entry gives"},
        {"checksum", [](TestArchive& a) { a.bytes[a.offsets[1] + a.compressed[1] - 1] ^= 0x01; },
         "member 1 \"m\\1\": bad compressed data (incorrect data check)"},
    };
    for (const auto& c : cases) {
        // A new area for each case.
        mArea.emplace();
        area().mLoadState = 1;
        // The case before leaves the damage code set; without this reset the check below could
        // pass on that old value.
        setGameExitCode(0);
        TestArchive archive = archiveOf(3);
        c.damage(archive);
        writeArchive(archive);
        LogCapture log;
        // A first failure leaves the state at 1, as the test with the replaced file shows. Here
        // the file stays as it is, and the area gives up.
        ASSERT_TRUE(stepUntil([&] { return area().mLoadState == aGame::kArchiveDamaged; })) << c.name;
        // A few more frames ask for nothing and say nothing.
        for (int frame = 0; frame < 5; ++frame)
            EXPECT_FALSE(area().isReady());
        EXPECT_EQ(log.count(c.line), 1u) << c.name;
        EXPECT_EQ(log.count("arc\\game stays damaged"), 1u) << c.name;
        EXPECT_EQ(gameExitCode(), kExitDamagedData) << c.name;
        EXPECT_EQ(area().mpArchive, nullptr) << c.name;
    }
}

TEST_F(GameAreaArchiveTest, AMissingArchiveIsAskedForUntilItIsThere) {
    LogCapture log;
    // A missing file is no damage: the state stays at 1 and the exit code is untouched, however
    // many frames pass.
    for (int frame = 0; frame < 20; ++frame)
        EXPECT_FALSE(area().isReady());
    EXPECT_EQ(area().mLoadState, 1);
    EXPECT_EQ(log.count("the archive arc\\game is not there; asking again each frame"), 1u);
    writeArchive(archiveOf(3));
    // State 2 means the archive is in and the images are next; the same area gets there without a
    // restart.
    ASSERT_TRUE(stepUntil([&] { return area().mLoadState == 2; }));
    EXPECT_EQ(gameExitCode(), 0);
    ASSERT_NE(area().mpArchive, nullptr);
    EXPECT_EQ(static_cast<rArchive*>(area().mpArchive)->getResourceNum(), 3u);
}

TEST_F(GameAreaArchiveTest, ADamagedArchiveThatIsReplacedIsAskedForAgain) {
    TestArchive damaged = archiveOf(3);
    damaged.bytes[damaged.offsets[0]] ^= 0x1F;
    writeArchive(damaged);
    LogCapture log;
    ASSERT_TRUE(stepUntil([&] { return log.contains("member 0"); }));
    // The fault is logged but not yet final, which leaves time to replace the file.
    EXPECT_EQ(area().mLoadState, 1);
    // The file changes before the next try (another size: a coarse file clock may keep the time).
    writeArchive(archiveOf(4));
    // Waiting for either outcome ends the wait as soon as the area decides; the next line then
    // says which it was.
    ASSERT_TRUE(
        stepUntil([&] { return area().mLoadState == 2 || area().mLoadState == aGame::kArchiveDamaged; }));
    EXPECT_EQ(area().mLoadState, 2);
    EXPECT_EQ(gameExitCode(), 0);
    // The count is still the one from the first file, so the new archive was read without a fault
    // in member 0.
    EXPECT_EQ(log.count("member 0"), 1u);
    EXPECT_EQ(log.count("stays damaged"), 0u);
}

} // namespace
