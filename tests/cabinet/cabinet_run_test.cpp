// The game on the simulated cabinet, end to end: gamerun writes a run folder and starts every
// simulator and the game headless; the test reads the game's frame log and the shell's answers,
// and acts through gamerun's input lines.

#include "operator/data_manager.h"
#include "platform/arcade/settings_records.h"
#include "platform/savedata/save_store.h"
#include "port/gpu/gpu_device.h"
#include "port/sys/clock.h"
#include "tests/support/peer_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The debug build draws a few frames a second; a loaded machine fewer.
constexpr int kFrameWaitMs = 200000;

// One line of the game's frame log, read back.
struct FrameLine {
    u32 frame = 0;
    s32 load = -1;
    s32 boards = -1;
    s32 play = -1;
    s32 online = -9;
    u32 varikaCredits[2] = {};
    u32 hostCredits[2] = {};
    u32 workRamCredits[2] = {};
};

std::optional<FrameLine> readFrameLine(const std::string& line) {
    static const std::regex form(
        R"(^frame (\d+) load (\d+) boards (\d+) phase \S+ poll \S+ play (\d+) online (-?\d+) varika coins \d+ \d+ )"
        R"(credits (\d+) (\d+) host coins \d+ \d+ credits (\d+) (\d+) wram credits (\d+) (\d+) )"
        R"(draws \d+ clears \d+ copies \d+$)");
    std::smatch m;
    if (!std::regex_match(line, m, form))
        return std::nullopt;
    FrameLine f;
    f.frame = static_cast<u32>(std::stoul(m[1]));
    f.load = std::stoi(m[2]);
    f.boards = std::stoi(m[3]);
    f.play = std::stoi(m[4]);
    f.online = std::stoi(m[5]);
    for (u32 i = 0; i < 2; ++i) {
        f.varikaCredits[i] = static_cast<u32>(std::stoul(m[6 + i]));
        f.hostCredits[i] = static_cast<u32>(std::stoul(m[8 + i]));
        f.workRamCredits[i] = static_cast<u32>(std::stoul(m[10 + i]));
    }
    return f;
}

class CabinetRun : public ::testing::Test {
protected:
    // gamerun with `options`, the game headless with its frame log and `gameArguments`.
    void start(const std::vector<std::string>& options, const std::vector<std::string>& gameArguments = {}) {
        std::vector<std::string> args{GAMERUN_PROGRAM, "--run", run()};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"--", "--frame-log"});
        args.insert(args.end(), gameArguments.begin(), gameArguments.end());
        mRun = std::make_unique<PeerProcess>(args, PeerProcess::Output::WithErrors);
        ASSERT_TRUE(mRun->running());
    }
    std::string run() const { return mFolder.path("run"); }

    // The index of the first frame line from `from` on that `accept` takes, or -1.
    int waitForFrame(const std::function<bool(const FrameLine&)>& accept, size_t from = 0) {
        return mRun->waitFor(
            [&](const std::string& line) {
                const std::optional<FrameLine> f = readFrameLine(line);
                return f && accept(*f);
            },
            from, kFrameWaitMs);
    }
    // Whether a frame line collected from `from` on (without waiting for more) is one `accept` takes.
    bool seenSince(size_t from, const std::function<bool(const FrameLine&)>& accept) {
        const std::vector<std::string> lines = mRun->lines();
        for (size_t i = from; i < lines.size(); ++i)
            if (const std::optional<FrameLine> f = readFrameLine(lines[i]); f && accept(*f))
                return true;
        return false;
    }
    FrameLine frameAt(int index) { return readFrameLine(mRun->line(static_cast<size_t>(index))).value(); }

    // A line to a simulator and the answer gamerun shows for it.
    std::string ask(const std::string& target, const std::string& line) {
        const size_t from = mRun->lineCount();
        EXPECT_TRUE(mRun->send(target + " " + line));
        const int at = mRun->waitForPrefix(target + ": ", from, 60000);
        return at < 0 ? std::string() : mRun->line(static_cast<size_t>(at)).substr(target.size() + 2);
    }

    // Once gamerun has ended: what it showed of the shell, e.g. "value GameResult -3".
    bool shellShowed(const std::string& answer) {
        for (const std::string& line : mRun->lines())
            if (line == "shell: " + answer)
                return true;
        return false;
    }
    size_t linesContaining(const std::string& text) {
        size_t count = 0;
        for (const std::string& line : mRun->lines())
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    TempFolder mFolder{"cabinet"};
    // The display set-up waits are for a real shell; here they only slow the run.
    ScopedEnv mNoWaits{"GAME_HAND_OVER_WAIT_MS", "0"};
    std::unique_ptr<PeerProcess> mRun;
};

TEST_F(CabinetRun, ACoinBecomesACreditOnTheBoardAndALostBoardEndsTheGame) {
    start({});
    // A running shell countdown: its box lies over the board's lines in the last picture.
    ASSERT_EQ(ask("shell", "countdown 60000"), "ok");
    // Online with the network service beside it, and the board's frames running.
    const int running = waitForFrame([](const FrameLine& f) { return f.boards > 0 && f.online == 1; });
    ASSERT_GE(running, 0);

    ASSERT_EQ(ask("io", "coin 0 0"), "ok 1");
    const int counted = waitForFrame([](const FrameLine& f) { return f.varikaCredits[0] == 1; }, running);
    ASSERT_GE(counted, 0);
    // The board's link has the credit by the frame after the platform read the coin.
    const int linked = waitForFrame([](const FrameLine& f) { return f.hostCredits[0] == 1; }, running);
    ASSERT_GE(linked, 0);
    EXPECT_LE(frameAt(linked).frame, frameAt(counted).frame + 1);
    // The game program takes it into its own work RAM once its flow lets credits in.
    EXPECT_GE(waitForFrame([](const FrameLine& f) { return f.workRamCredits[0] == 1; }, linked), 0);
    // The coin has left the board's counter.
    EXPECT_EQ(ask("io", "coins 0 0"), "ok 0x00000000");

    // The board loses its node: the game ends with an I/O error and the coins and credits it held,
    // and the run ends with the I/O failure's own code.
    ASSERT_EQ(ask("io", "nodes 0"), "ok");
    EXPECT_EQ(mRun->awaitExitStatus(kFrameWaitMs), 4);
    EXPECT_TRUE(shellShowed("value GameResult -3"));
    EXPECT_TRUE(shellShowed("value IOErrorCoin 0"));
    EXPECT_TRUE(shellShowed("value IOErrorCredit 1"));

    // The last picture: the board's own picture with the overlay's online badge in the top left
    // corner, nothing else of the overlay in the band beside it.
    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(run() + "/shots/screen-last.png", width, height, pixels, error)) << error;
    ASSERT_EQ(width, 640u);
    ASSERT_EQ(height, 480u);
    auto at = [&](u32 x, u32 y) { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; };
    u32 badge = 0;
    for (u32 y = 0; y < 24; ++y)
        for (u32 x = 0; x < 24; ++x)
            badge += at(x, y) != 0 ? 1 : 0;
    EXPECT_GT(badge, 24u * 24u / 2);
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 32; x < width; ++x)
            ASSERT_EQ(at(x, y), 0u) << x << "," << y;
    // The board's lines hold its text; the 16 lines below them stay empty.
    u32 lit = 0;
    for (u32 y = 16; y < 464; ++y)
        for (u32 x = 0; x < width; ++x)
            lit += at(x, y) != 0 ? 1 : 0;
    EXPECT_GT(lit, 1000u);
    for (u32 y = 464; y < height; ++y)
        for (u32 x = 0; x < width; ++x)
            ASSERT_EQ(at(x, y), 0u) << x << "," << y;
    // And the pictures taken on the way.
    EXPECT_TRUE(fs::exists(run() + "/shots/screen-000001.png"));
}

TEST_F(CabinetRun, WithoutTheNetworkServiceAJoinIsTakenAtOnceAndAJammedSlotEndsTheGame) {
    start({"--without", "kivrasim", "--without", "cardreader"});
    const int running = waitForFrame([](const FrameLine& f) { return f.boards > 0 && f.online == 2; });
    ASSERT_GE(running, 0);
    ASSERT_EQ(ask("io", "coin 0 0"), "ok 1");
    const int credited = waitForFrame([](const FrameLine& f) { return f.workRamCredits[0] == 1; }, running);
    ASSERT_GE(credited, 0);
    EXPECT_EQ(frameAt(credited).play, 1);
    // Start pressed, a few frames each time, until the game takes the player in (the flow reads the
    // press, not the held button): with no service to ask, the play begins and the shell hears of it.
    bool playing = false;
    for (int press = 0; press < 40 && !playing; ++press) {
        const size_t from = mRun->lineCount();
        for (const char* state : {"on", "off"}) {
            ASSERT_EQ(ask("io", std::string("switch 0 a.start ") + state), "ok");
            const int now = waitForFrame([](const FrameLine&) { return true; }, mRun->lineCount());
            ASSERT_GE(now, 0);
            const u32 later = frameAt(now).frame + 3;
            ASSERT_GE(waitForFrame([later](const FrameLine& f) { return f.frame >= later; }, now), 0);
        }
        playing = seenSince(from, [](const FrameLine& f) { return f.play == 2; });
    }
    ASSERT_TRUE(playing);
    EXPECT_EQ(ask("shell", "commands"), "commands 0");

    // The credit went into the play: the jam reports no coins and no credits left.
    ASSERT_EQ(ask("io", "jam 0 0 on"), "ok");
    EXPECT_EQ(mRun->awaitExitStatus(kFrameWaitMs), 0);
    EXPECT_TRUE(shellShowed("value GameResult -2"));
    EXPECT_TRUE(shellShowed("value IOErrorCoin 0"));
    EXPECT_TRUE(shellShowed("value IOErrorCredit 0"));
    EXPECT_EQ(linesContaining("cannot open the pipe"), 1u);
}

TEST_F(CabinetRun, TheTestSwitchHandsTheCabinetToTheTestModeOnceAndTheGameComesBack) {
    // A stand-in for the operator's program that leaves a mark each time it runs and is left once
    // the test has released the switch.
    const std::string marks = mFolder.path("test-mode-runs");
    const std::string leave = mFolder.path("test-mode-leave");
    const std::string program = mFolder.path("test-mode.sh");
    std::ofstream(program) << "#!/bin/sh\necho ran >> '" << marks << "'\nwhile [ ! -e '" << leave
                           << "' ]; do sleep 0.05; done\nexit 0\n";
    chmod(program.c_str(), 0755);
    ScopedEnv testMode("TEST_MODE_PROGRAM", program);

    // The game started again runs its frames and ends.
    start({"--without", "kivrasim", "--without", "cardreader"}, {"--frames", "600"});
    ASSERT_GE(waitForFrame([](const FrameLine& f) { return f.boards > 0; }), 0);
    ASSERT_EQ(ask("io", "switch 0 test on"), "ok");
    for (int i = 0; i < 6000 && !std::filesystem::exists(marks); ++i)
        usleep(10000);
    ASSERT_TRUE(std::filesystem::exists(marks));
    ASSERT_EQ(ask("io", "switch 0 test off"), "ok");
    std::ofstream(leave) << "left";
    const int again = mRun->waitForPrefix(
        "gamerun: the test mode was left: the game is started again (start 2)", 0, kFrameWaitMs);
    ASSERT_GE(again, 0);
    EXPECT_TRUE(shellShowed("commands 12 14"));
    EXPECT_TRUE(shellShowed("value GameResult 0"));
    // The attract again: frames of the new game, then its own end.
    EXPECT_GE(waitForFrame([](const FrameLine& f) { return f.boards > 0; }, static_cast<size_t>(again)), 0);
    EXPECT_EQ(mRun->awaitExitStatus(kFrameWaitMs), 0);
    std::ifstream in(marks);
    std::vector<std::string> runs;
    for (std::string line; std::getline(in, line);)
        runs.push_back(line);
    EXPECT_EQ(runs, std::vector<std::string>{"ran"});
}

// The test mode saves the operator's settings under the run folder's save root, as `./dev
// run-test` runs it; the game started there by gamerun reads them: its coin setting is the one
// saved (4: five coins a credit) and not the platform's CoinCredit.
TEST_F(CabinetRun, ASettingSavedByTheTestModeIsTheOneTheGameReads) {
    fs::create_directories(run() + "/save");
    {
        ScopedEnv root("SAVE_DATA_ROOT", run() + "/save");
        ASSERT_EQ(saveStoreInit(kSaveMakerName, kSaveGameIdentifier, saveStorePassPhrase(), kSaveDrive),
                  kSaveDone);
        struct Shutdown {
            ~Shutdown() { saveStoreShutdown(); }
        } shutdown;
        const auto idle = [](hx::HXDataManager& manager) {
            for (int i = 0; i < 20000 && !manager.allIdle(); ++i)
                port::sleepMs(1);
            return manager.allIdle();
        };
        std::unique_ptr<hx::TestModeData> data = hx::loadTestModeData();
        ASSERT_TRUE(idle(data->manager));
        data->manager.applyLoaded();
        u8* system = data->manager.blockData(kSystemSettingBlock);
        ASSERT_NE(system, nullptr);
        hx::setRecordWord(system, SystemSetting::kCoinSource, 1);
        hx::setRecordWord(system, SystemSetting::kCoinSetting, 4);
        ASSERT_EQ(data->manager.saveAll(), data->manager.blockCount());
        ASSERT_TRUE(idle(data->manager));
        ASSERT_TRUE(data->manager.lastSaveSucceeded());
    }
    start({"--without", "kivrasim", "--without", "cardreader"}, {"--frames", "200"});
    const int read = mRun->waitFor(
        [](const std::string& line) {
            return line.find("the settings are in (coin setting") != std::string::npos;
        },
        0, kFrameWaitMs);
    ASSERT_GE(read, 0);
    EXPECT_NE(mRun->line(static_cast<size_t>(read)).find("(coin setting 4)"), std::string::npos)
        << mRun->line(static_cast<size_t>(read));
    EXPECT_EQ(mRun->awaitExitStatus(kFrameWaitMs), 0);
}

TEST_F(CabinetRun, WithoutTheSoundProgramImageTheGameWaitsAndSaysSoOnce) {
    // The data is written as always; the game comes up in a folder whose sound program is gone.
    const std::string wrapper = mFolder.path("game-without-sprg.sh");
    std::ofstream(wrapper) << "#!/bin/sh\nrm -f vqx7/sprg.bin\nexec '" << GAME_PROGRAM << "' \"$@\"\n";
    chmod(wrapper.c_str(), 0755);

    start({"--game", wrapper, "--without", "kivrasim", "--without", "cardreader"}, {"--frames", "40"});
    EXPECT_EQ(mRun->awaitExitStatus(kFrameWaitMs), 0);
    const int last = waitForFrame([](const FrameLine& f) { return f.frame == 40; });
    ASSERT_GE(last, 0);
    EXPECT_EQ(frameAt(last).load, 2);
    EXPECT_EQ(frameAt(last).boards, 0);
    EXPECT_EQ(linesContaining("sprg.bin"), 1u);
}

TEST(GameStart, WithoutAResourceFolderTheGameSaysSoAloneAndEndsWithCode1) {
    TempFolder folder("game-empty");
    const PeerRun run =
        runPeerToEnd({"/bin/sh", "-c", "cd '" + folder.path() + "' && exec '" GAME_PROGRAM "'"}, 30000);
    EXPECT_EQ(run.exitStatus, 1);
    ASSERT_EQ(run.lines.size(), 1u) << (run.lines.empty() ? "" : run.lines.back());
    EXPECT_EQ(run.lines[0], "game: no resource folder at " + folder.path("resource"));
}

} // namespace
