// The test-mode program as a process of its own on a simulated cabinet: the JVS bus with one card
// reader, the I/O board simulator and (for the large screen) the platform-shell simulator, each a
// process in the test's runtime folder. Keys go in as board switches, paced by the program's
// status lines.

#include "platform/arcade/kivra_protocol.h"
#include "platform/arcade/settings_records.h"
#include "platform/savedata/save_store.h"
#include "port/gpu/png_file.h"
#include "port/ipc/tests/runtime_folder_fixture.h"
#include "port/sys/clock.h"
#include "port/sys/filesystem.h"
#include "tests/support/ioboard_simulator.h"
#include "tests/support/kivra_simulator.h"
#include "tests/support/peer_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/shell_simulator.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// The program gets this phrase through SAVE_PASS_PHRASE and the tests pass the same one to
// saveStoreInitAt, so both sides open one store with one phrase.
constexpr const char* kPassPhrase = "the cabinet's test phrase";

// The order matters: the bus and the board must be up and the environment set before start()
// launches the program, because the program finds its serial port and save root in the variables
// set here. SetUp therefore starts no program; each test does that itself, with its own arguments.
class TestModeProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string link = mFolder.path("bus");
        mBus = std::make_unique<PeerProcess>(
            std::vector<std::string>{JVSBUS_PROGRAM, "--link", link, "--readers", "1"});
        // A negative index means the line never came. Going on without it would let the program
        // look for a link that may not exist yet.
        ASSERT_GE(mBus->waitForPrefix("ready"), 0);
        mPortSetting = std::make_unique<ScopedEnv>("SERIAL_PORT_COM2", link);
        mBoard = std::make_unique<IoBoardSimulator>("--tick-ms 2");
        ASSERT_TRUE(mBoard->running());
        mSaveRoot = mFolder.path("save");
        mFolder.makeFolder("save");
        // The store takes its root in the engine's path form, so the same conversion appears
        // wherever a test opens this folder itself.
        mRootSetting = std::make_unique<ScopedEnv>("SAVE_DATA_ROOT", port::toEnginePath(mSaveRoot));
    }
    void TearDown() override {
        // The program goes first, while the bus and board it talks to are still there; ending them
        // earlier would show it a broken cabinet during its own exit.
        mProgram.reset();
        mBoard.reset();
        mBus.reset();
    }

    // Starts `test` in `folder`, by default a run folder of this test's own with the build's
    // default files.
    void start(const std::string& arguments, PeerProcess::Output output = PeerProcess::Output::Standard,
               std::string folder = "") {
        if (folder.empty())
            folder = runFolder();
        // A new process has its own list of output lines, so the search position starts over.
        // Without this a second start() in one test would skip the first lines of the new run.
        mSeen = 0;
        // The `exec` makes the program take the shell's place, so sendSignal and awaitExitStatus
        // reach the program and not a shell around it. `arguments` is left unquoted for the shell
        // to split, which is why callers put paths in single quotes themselves.
        mProgram = std::make_unique<PeerProcess>(
            std::vector<std::string>{"/bin/sh", "-c",
                                     "cd '" + folder + "' && exec '" + TESTMODE_PROGRAM + "' " + arguments},
            output);
        ASSERT_TRUE(mProgram->running());
    }
    // The program opens its language file for itself alone, so tests running side by side must
    // not share the build's folder: each takes a copy.
    std::string runFolder() {
        const std::string path = mFolder.path("run");
        // Only the first start of a test copies; a later one runs in the same folder, with
        // whatever the earlier run left there.
        if (!std::filesystem::exists(path)) {
            std::error_code error;
            std::filesystem::copy(TESTMODE_RUN_FOLDER, path, std::filesystem::copy_options::recursive, error);
            EXPECT_FALSE(error) << "cannot copy the run folder: " << error.message();
        }
        return path;
    }
    // Waits for a status line after the last one seen that holds `text`.
    bool waitStatus(const std::string& text, int timeoutMs = 20000) {
        const int at = mProgram->waitFor(
            [&](const std::string& l) { return l.find(text) != std::string::npos; }, mSeen, timeoutMs);
        if (at < 0)
            return false;
        mSeen = static_cast<size_t>(at) + 1;
        return true;
    }
    // Holds a switch until the program reports the key, then lets go until it reports none.
    void press(const std::string& name) {
        // A failed ASSERT in here leaves only press(), not the test that called it; the test then
        // goes on with its next line.
        ASSERT_EQ(mBoard->command("switch 0 " + name + " on"), "ok");
        ASSERT_TRUE(waitStatus(" keys ", 20000)) << name;
        // The wait above also accepts a line with no key down, since " keys 000" contains " keys
        // ". This check makes sure that the line it stopped at reports a key.
        ASSERT_EQ(mProgram->line(mSeen - 1).find(" keys 000"), std::string::npos) << name;
        ASSERT_EQ(mBoard->command("switch 0 " + name + " off"), "ok");
        // This wait moves mSeen to the report of the release, so lastStatus() after a press
        // describes the screen as it stands once the key is up.
        ASSERT_TRUE(waitStatus(" keys 000", 20000)) << name;
    }
    // This is the line last matched by a wait, not the newest one printed; the program may already
    // have written more. Before the first match it is empty.
    std::string lastStatus() { return mSeen == 0 ? "" : mProgram->line(mSeen - 1); }

    ScopedRuntimeFolder mRuntime;
    // Declared ahead of the process members, and so destroyed after them: the folder holds the bus
    // link, the run copy and the save root they use.
    TempFolder mFolder{"testmode"};
    ScopedEnv mPhrase{"SAVE_PASS_PHRASE", kPassPhrase};
    ScopedEnv mAudio{"AUDIO_OUTPUT", "null"};
    std::unique_ptr<PeerProcess> mBus;
    std::unique_ptr<ScopedEnv> mPortSetting;
    std::unique_ptr<IoBoardSimulator> mBoard;
    std::string mSaveRoot;
    std::unique_ptr<ScopedEnv> mRootSetting;
    std::unique_ptr<PeerProcess> mProgram;
    // Index of the first output line that no wait has passed yet; one past the line last matched.
    size_t mSeen = 0;
};

// The full route through the real process: six steps down from row 0 reach the game settings, one
// step right raises the difficulty from 1 to 2, and eight steps down reach the exit row. The save
// is then confirmed and the file is read back.
TEST_F(TestModeProgram, TheOperatorRaisesTheDifficultySavesAndLeaves) {
    start("--status");
    ASSERT_TRUE(waitStatus("screen main row 0", 60000));
    for (int i = 0; i < 6; ++i)
        press("a.down");
    EXPECT_NE(lastStatus().find("main row 6"), std::string::npos);
    press("a.push1");
    EXPECT_NE(lastStatus().find("GAMESETTING row 0 value 1"), std::string::npos) << lastStatus();
    press("a.right");
    EXPECT_NE(lastStatus().find("GAMESETTING row 0 value 2"), std::string::npos) << lastStatus();
    for (int i = 0; i < 8; ++i)
        press("a.down");
    EXPECT_NE(lastStatus().find("GAMESETTING row 8"), std::string::npos) << lastStatus();
    // Choice 1 is "no", where the question opens. That is why an up key comes before the
    // confirming push; pushing at once would decline the save.
    press("a.push1");
    EXPECT_NE(lastStatus().find("SAVE choice 1 asking"), std::string::npos) << lastStatus();
    press("a.up");
    press("a.push1");
    // The status says choice 1 again although "yes" was taken, because the question goes back to
    // its default once it is answered.
    ASSERT_TRUE(waitStatus("SAVE choice 1 done", 60000));
    press("a.push1");
    EXPECT_NE(lastStatus().find("main row 6"), std::string::npos) << lastStatus();
    // The switch is held and not sent through press(): this key ends the program, so a report of
    // its release can't be counted on.
    ASSERT_EQ(mBoard->command("switch 0 a.start on"), "ok");
    ASSERT_TRUE(waitStatus("exit 0", 60000));
    EXPECT_EQ(mProgram->awaitExitStatus(30000), 0);

    // The game's loader reads the new word from the same store.
    ASSERT_EQ(saveStoreInitAt(kSaveMakerName, kSaveGameIdentifier, kPassPhrase,
                              port::toEnginePath(mSaveRoot).c_str()),
              kSaveDone);
    // The guard closes the store even when an ASSERT below returns early. It is declared before
    // `file`, so the file object is destroyed first, while the store is still open.
    struct Shutdown {
        ~Shutdown() { saveStoreShutdown(); }
    } shutdown;
    SaveFile file;
    // The call only queues the load; its result says that the request was taken. The outcome is in
    // lastResult(), and only once busyState() has come back to 0.
    ASSERT_EQ(file.requestLoad("GameSetting\\Log", kSettingsExtension, &acceptGameSetting, nullptr, false),
              kSaveDone);
    ASSERT_TRUE(waitUntil([&] { return file.busyState() == 0; }, 20000));
    ASSERT_EQ(file.lastResult(), kSaveDone);
    GameSetting loaded{};
    ASSERT_TRUE(decodeRecord(file.data(), file.size(), loaded.words, GameSetting::kWordCount));
    EXPECT_EQ(loaded.words[GameSetting::kDifficulty], 2);
}

// What the death signal of the game that started it does: the program ends promptly, and a save it
// was writing is on the disk whole first.
TEST_F(TestModeProgram, TerminatedWhileSavingItFinishesTheSaveWholeThenEnds) {
    start("--status");
    ASSERT_TRUE(waitStatus("screen main row 0", 60000));
    for (int i = 0; i < 6; ++i)
        press("a.down");
    press("a.push1");
    press("a.right");
    for (int i = 0; i < 8; ++i)
        press("a.down");
    press("a.push1");
    ASSERT_NE(lastStatus().find("SAVE choice 1 asking"), std::string::npos) << lastStatus();
    press("a.up");
    // The switch stays down on purpose. press() would wait for the release to be reported, and by
    // then the save could be over before the signal is sent.
    ASSERT_EQ(mBoard->command("switch 0 a.push1 on"), "ok");
    // The pass that queues the save reports it; the signal comes while the store writes.
    ASSERT_TRUE(waitStatus("SAVE choice 1 processing", 20000));
    ASSERT_TRUE(mProgram->sendSignal(SIGTERM));
    EXPECT_EQ(mProgram->awaitExitStatus(10000), 0);

    // With an error code, a root that can't be opened gives an empty loop instead of an exception.
    // The load below is what proves that the save arrived; this loop only rules out a leftover
    // temporary file.
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mSaveRoot, error))
        EXPECT_NE(entry.path().filename(), "saving.tmp") << entry.path();
    ASSERT_EQ(saveStoreInitAt(kSaveMakerName, kSaveGameIdentifier, kPassPhrase,
                              port::toEnginePath(mSaveRoot).c_str()),
              kSaveDone);
    struct Shutdown {
        ~Shutdown() { saveStoreShutdown(); }
    } shutdown;
    SaveFile file;
    ASSERT_EQ(file.requestLoad("GameSetting\\Log", kSettingsExtension, &acceptGameSetting, nullptr, false),
              kSaveDone);
    ASSERT_TRUE(waitUntil([&] { return file.busyState() == 0; }, 20000));
    ASSERT_EQ(file.lastResult(), kSaveDone);
    GameSetting loaded{};
    ASSERT_TRUE(decodeRecord(file.data(), file.size(), loaded.words, GameSetting::kWordCount));
    // The raised value has to be there: the old value 1 would mean that the signal cut the save
    // off.
    EXPECT_EQ(loaded.words[GameSetting::kDifficulty], 2);
}

TEST_F(TestModeProgram, TerminatedOnTheMenuItEndsAtOnceWithoutASave) {
    // Both signals run against the same save root, and the root is searched once after the loop,
    // so a file left by either run fails the test.
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        start("--status");
        ASSERT_TRUE(waitStatus("screen main row 0", 60000));
        ASSERT_TRUE(mProgram->sendSignal(signal));
        ASSERT_TRUE(waitStatus("exit 0", 10000));
        EXPECT_EQ(mProgram->awaitExitStatus(10000), 0);
    }
    std::error_code error;
    // Folders may have been created; only a regular file would show that something was saved.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mSaveRoot, error))
        EXPECT_FALSE(entry.is_regular_file()) << "nothing was to be saved: " << entry.path();
}

TEST_F(TestModeProgram, WithoutAShellTheScreenIs640By480AndWithResolution1It_Is1280By768) {
    const std::string shot = mFolder.path("shot.png");
    // With a pass count the program ends by itself, so no switch is needed and the exit status is
    // enough to know that the picture can be read.
    start("--passes 3 --screenshot '" + shot + "'");
    ASSERT_EQ(mProgram->awaitExitStatus(60000), 0);
    u32 width = 0, height = 0;
    std::vector<u8> rgba;
    std::string error;
    ASSERT_TRUE(port::gpu::readRgbaPng(shot, width, height, rgba, error)) << error;
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);

    // The shell simulator starts only now, because the first run needs a cabinet without one. Its
    // resolution is set before the program starts. The second picture replaces the first at the
    // same path, so the new size proves that it was rewritten.
    ShellSimulator shell;
    ASSERT_TRUE(shell.running());
    ASSERT_EQ(shell.command("set Resolution 1"), "ok");
    start("--passes 3 --screenshot '" + shot + "'");
    ASSERT_EQ(mProgram->awaitExitStatus(60000), 0);
    ASSERT_TRUE(port::gpu::readRgbaPng(shot, width, height, rgba, error)) << error;
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(height, 768u);
    EXPECT_FALSE(std::filesystem::exists(shot + ".tmp"));
}

TEST_F(TestModeProgram, TheScreenshotLeftAfterTheExitIsTheMenuNotTheBlankExitScreen) {
    const std::string shot = mFolder.path("shot.png");
    start("--status --screenshot '" + shot + "'");
    ASSERT_TRUE(waitStatus("screen main row 0", 60000));
    ASSERT_EQ(mBoard->command("switch 0 a.start on"), "ok");
    ASSERT_TRUE(waitStatus("exit 0", 60000));
    ASSERT_EQ(mProgram->awaitExitStatus(30000), 0);
    u32 width = 0, height = 0;
    std::vector<u8> rgba;
    std::string error;
    ASSERT_TRUE(port::gpu::readRgbaPng(shot, width, height, rgba, error)) << error;
    size_t lit = 0;
    // Four bytes make one pixel. The fourth, alpha, is left out, since an opaque black pixel would
    // otherwise count as lit. Each comparison adds 1 or 0.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        lit += (rgba[i] | rgba[i + 1] | rgba[i + 2]) != 0;
    EXPECT_GT(lit, 100u) << "the menu's texts are on the picture";
}

TEST_F(TestModeProgram, AnExitSaveThatFailsEndsTheProgramWithCode1) {
    // The save root is a plain file: nothing can be written below it.
    const std::string root = mFolder.path("plain");
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the program starts.
    std::ofstream(root) << "no folder";
    ScopedEnv rootSetting("SAVE_DATA_ROOT", port::toEnginePath(root));
    // The error output is collected too, because the message counted below is looked for among all
    // the lines.
    start("--status", PeerProcess::Output::WithErrors);
    ASSERT_TRUE(waitStatus("screen main row 0", 60000));
    ASSERT_EQ(mBoard->command("switch 0 a.start on"), "ok");
    ASSERT_TRUE(waitStatus("exit 1", 60000));
    EXPECT_EQ(mProgram->awaitExitStatus(30000), 1);
    int saveLines = 0;
    for (const std::string& line : mProgram->lines())
        saveLines += line.find("not all saved at exit") != std::string::npos;
    EXPECT_EQ(saveLines, 1);
}

TEST_F(TestModeProgram, WithoutItsFontTheProgramRunsAndSaysSoOnce) {
    ScopedEnv font("TESTMODE_FONT", mFolder.path("missing.otf"));
    start("--passes 3", PeerProcess::Output::WithErrors);
    EXPECT_EQ(mProgram->awaitExitStatus(60000), 0);
    int fontLines = 0;
    for (const std::string& line : mProgram->lines())
        fontLines += line.find("no font") != std::string::npos;
    // Three passes draw text without a font, yet the message may come only once, not once a pass.
    EXPECT_EQ(fontLines, 1);
}

TEST_F(TestModeProgram, WithoutTheLanguageFileTheMenuStillShowsAndWorks) {
    mFolder.makeFolder("empty");
    // The empty folder becomes the working folder in place of the usual copy, which is how the
    // language file goes missing.
    start("--status", PeerProcess::Output::WithErrors, mFolder.path("empty"));
    ASSERT_TRUE(waitStatus("screen main row 0", 60000));
    // No texts: no row has a name, so the cursor stays; the menu still leaves on start.
    ASSERT_EQ(mBoard->command("switch 0 a.start on"), "ok");
    ASSERT_TRUE(waitStatus("exit 0", 60000));
    EXPECT_EQ(mProgram->awaitExitStatus(30000), 0);
    int languageLines = 0;
    for (const std::string& line : mProgram->lines())
        languageLines += line.find("language file") != std::string::npos;
    EXPECT_EQ(languageLines, 1);
}

TEST_F(TestModeProgram, BadOptionsEndItWithCode2BeforeItStartsAnything) {
    // In order: a value that is no number, a negative count, an unknown option, and an option
    // whose value is missing.
    for (const char* bad : {"--passes x", "--passes -1", "--frobnicate", "--screenshot"}) {
        start(bad);
        EXPECT_EQ(mProgram->awaitExitStatus(30000), 2) << bad;
    }
}

TEST_F(TestModeProgram, HelpPrintsTheUsageAndEndsWithCode0) {
    // The last entry shows that help wins even behind another valid option: the usage is printed
    // and the three passes are not what decides the result.
    for (const char* help : {"--help", "-h", "--passes 3 --help"}) {
        const PeerRun run = runPeerToEnd(
            {"/bin/sh", "-c", "cd '" + runFolder() + "' && exec '" + TESTMODE_PROGRAM + "' " + help});
        EXPECT_EQ(run.exitStatus, 0) << help;
        EXPECT_TRUE(run.hasLineStarting("usage: test ")) << help;
        EXPECT_TRUE(run.hasLineStarting("  --screenshot PATH")) << help;
    }
}

// The network service, the board and the JVS bus's card reader all real processes: the start-up
// sequence runs, the network test shows the service online, and the I/O test reads a card.
TEST_F(TestModeProgram, OnTheNetworkServiceTheSequenceRunsTheNetworkTestIsOnlineAndACardIsRead) {
    // The service must be running before the program starts, because the connect request and the
    // sequence after it are sent during start-up.
    KivraSimulator service;
    ASSERT_TRUE(service.running());
    start("--status", PeerProcess::Output::WithErrors);
    ASSERT_TRUE(waitStatus("screen main row 0", 60000));
    // The upload is the last request of the sequence, so once it is in, the frames before it are
    // in the list too.
    ASSERT_TRUE(service.waitForCommand(LCOMMAND_UPLOAD_CONFIG_REQUEST, 1, 60000));
    const std::vector<KivraSimulator::Received> frames = service.received();
    std::vector<u32> types;
    for (const auto& f : frames)
        types.push_back(f.type);
    const auto connect = std::find(types.begin(), types.end(), LCOMMAND_CONNECT_REQUEST);
    ASSERT_NE(connect, types.end());
    // Whatever came before the connect request is ignored. The rest is taken to the end, so an
    // extra, missing or swapped request fails the comparison.
    const std::vector<u32> sequence(connect + 1, types.end());
    EXPECT_EQ(sequence, (std::vector<u32>{LCOMMAND_SERVICE_VERSION_REQUEST, LCOMMAND_GLOBALADDR_REQUEST,
                                          LCOMMAND_ADAPTER_INFO_REQUEST, LCOMMAND_LOCALNW_INFO_REQUEST,
                                          LCOMMAND_SET_INCOME_MODE_REQUEST, LCOMMAND_CARD_SELECT_REQUEST,
                                          LCOMMAND_UPLOAD_CONFIG_REQUEST}));
    // `types` and `frames` share their indices. `first` is the frame after the connect request, so
    // first + 4 is the fifth of the sequence, the income mode, and first + 5 is the card select.
    const size_t first = static_cast<size_t>(connect - types.begin()) + 1;
    EXPECT_EQ(readU32(frames[first + 4].payload.data()), 1u) << "income mode 1";
    EXPECT_EQ(readU32(frames[first + 5].payload.data() + 16), 402u) << "the session closes";
    const std::vector<u8>& upload = frames.back().payload;
    // The payload is two words (0 and the length 120), the 120 bytes of records, and 3 more bytes
    // whose content is not checked here.
    ASSERT_EQ(upload.size(), 8u + 120 + 3);
    EXPECT_EQ(readU32(upload.data()), 0u);
    EXPECT_EQ(readU32(upload.data() + 4), 120u);
    u8 records[120];
    encodeRecord(defaultSystemSetting().words, SystemSetting::kWordCount, records);
    // The system record fills bytes 0 to 83, and the game record follows at 84 with the remaining
    // 36 bytes.
    encodeRecord(defaultGameSetting().words, GameSetting::kWordCount, records + 84);
    EXPECT_EQ(std::memcmp(upload.data() + 8, records, 120), 0);

    press("a.down");
    press("a.down");
    press("a.push1");
    const std::string online = "networktest row 0 [\x81\x96ONLINE STATE 1]";
    // The online line may already be the one that press() stopped at, and waitStatus looks only
    // behind it. Waiting alone could therefore miss a state that is already showing.
    ASSERT_TRUE(lastStatus().find(online) != std::string::npos || waitStatus(online, 30000)) << lastStatus();
    // Bad input from the service: each is logged once, and nothing changes.
    const struct {
        const char* line;
        const char* logged;
    } bad[] = {{"raw 273 010000000000000000000000ff000000", "message 273 of 16 bytes does not hold"},
               {"raw 282 01000000ffffffff", "message 282 of 8 bytes does not hold"},
               {"raw 265 ffff0000", "message 265 of 4 bytes does not hold"},
               {"send 260 1 99999999", "maintenance minutes \"99999999\""},
               {"unknown 299", "message type 299 is not"},
               {"unknown 510", "message type 510 is not"}};
    for (const auto& b : bad) {
        ASSERT_EQ(service.command(b.line), "ok") << b.line;
        ASSERT_GE(mProgram->waitFor(
                      [&](const std::string& l) { return l.find(b.logged) != std::string::npos; }, 0, 20000),
                  0)
            << b.line;
    }
    press("a.down");
    EXPECT_NE(lastStatus().find("networktest row 1 [\x81\x96ONLINE STATE 1]"), std::string::npos)
        << lastStatus();
    // Counted only after a further key press, so a message repeated in later passes would show up
    // as a second line.
    for (const auto& b : bad) {
        const std::vector<std::string> lines = mProgram->lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.find(b.logged) != std::string::npos; }),
                  1)
            << b.line;
    }
    press("a.start"); // cancel: back at once
    EXPECT_NE(lastStatus().find("main row 2"), std::string::npos) << lastStatus();

    press("a.up");
    press("a.push1");
    EXPECT_NE(lastStatus().find("iotest card0 --- card1 ---"), std::string::npos) << lastStatus();
    // Eight zero bytes come first, then the sixteen characters as hex digits, 24 bytes in all. 'K'
    // is 0x4B: the high half gives '4', the low half 'B'.
    std::string card = "0000000000000000";
    for (char c : std::string("ABCDEFGHIJKLMNOP")) {
        static const char* digits = "0123456789ABCDEF";
        card += digits[static_cast<u8>(c) >> 4];
        card += digits[static_cast<u8>(c) & 15];
    }
    ASSERT_EQ(mBus->command("card 1 " + card), "ok");
    // The card's content is set before the card is presented, so the reader can't report it
    // without its data.
    ASSERT_EQ(mBus->command("present 1 1"), "ok");
    ASSERT_TRUE(waitStatus("iotest card0 ABCD EFGH IJKL MNOP card1 ---", 30000)) << lastStatus();
    ASSERT_EQ(mBoard->command("switch 0 test on"), "ok");
    ASSERT_TRUE(waitStatus("main row 1", 20000)) << lastStatus();
    ASSERT_EQ(mBoard->command("switch 0 test off"), "ok");
}

} // namespace
