// The run's record of pictures: the shots on their interval, taken off the frame by the writer, the
// ones dropped while it is behind, and screen-last.png at the end.

#include "game/shell/game_entry.h"
#include "game/shell/game_run_record.h"
#include "port/gpu/gpu_device.h"
#include "port/sys/clock.h"

#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Named: the shell's tests are built together, and these names are common.
namespace shot_record_tests {
namespace {

namespace fs = std::filesystem;
using port::gpu::Device;

constexpr u32 kWidth = 24, kHeight = 10;

// Frame `n`'s colour, alpha 0 as a cleared X8R8G8B8 buffer holds it.
u32 colourOf(u32 n) {
    return (n * 0x0A1B2Cu + 0x102030u) & 0x00FFFFFFu;
}

// Holds the writer before each shot until the test opens it.
class WriterGate {
public:
    void enter(const std::string&) {
        std::unique_lock<std::mutex> lock(mMutex);
        ++mEntered;
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mOpen; });
    }
    void waitEntered(u32 count) {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [&] { return mEntered >= count; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    u32 mEntered = 0;
    bool mOpen = false;
};

class GameRunRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSavedLimit = gameFrameLimit();
        mSavedRecord = gameRunRecord();
        mClock.milliseconds = [](void* user) { return *static_cast<u32*>(user); };
        mClock.user = &mNowMs;
        port::installClockHooks(&mClock);
        std::unique_ptr<port::gpu::Adapter, Releaser> adapter(port::gpu::createAdapter());
        port::gpu::PresentParameters p;
        p.backBufferWidth = kWidth;
        p.backBufferHeight = kHeight;
        p.windowed = true;
        Device* device = nullptr;
        ASSERT_EQ(adapter->createDevice(0, 1, 5, 0x46, &p, &device), port::gpu::kOk);
        mDevice.reset(device);
    }
    void TearDown() override {
        if (mDevice != nullptr)
            detachGameRunRecord(mDevice.get());
        std::string ignored;
        finishGameRunRecord(ignored);
        setGameRunRecordWriteHook(nullptr);
        setGameRunRecord(mSavedRecord);
        setGameFrameLimit(mSavedLimit);
        port::installClockHooks(nullptr);
    }

    void start(u32 shotEverySeconds, u32 frames) {
        GameRunRecordOptions options;
        options.shotsFolder = mFolder.path();
        options.shotEverySeconds = shotEverySeconds;
        setGameRunRecord(options);
        setGameFrameLimit(frames);
        attachGameRunRecord(mDevice.get(), nullptr);
    }
    // Frame `n` as the main system ends it: presented, then recorded; a second passes.
    void frame(u32 n) {
        ASSERT_EQ(mDevice->clear(0, nullptr, port::gpu::ClearFlag::kTarget, colourOf(n), 1.0f, 0),
                  port::gpu::kOk);
        ASSERT_EQ(mDevice->present(nullptr, nullptr, 0), port::gpu::kOk);
        recordGameFrame(n);
        mNowMs += 1000;
    }
    void end() {
        detachGameRunRecord(mDevice.get());
        std::string error;
        EXPECT_TRUE(finishGameRunRecord(error)) << error;
    }
    std::string shot(u32 n) {
        char name[32];
        std::snprintf(name, sizeof name, "screen-%06u.png", n);
        return mFolder.path(name);
    }
    std::set<std::string> files() {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(mFolder.path()))
            names.insert(entry.path().filename().string());
        return names;
    }
    // The file holds frame `n`'s picture, whole and opaque.
    void expectPicture(const std::string& path, u32 n) {
        u32 width = 0, height = 0;
        std::vector<u32> pixels;
        std::string error;
        ASSERT_TRUE(port::gpu::readPng(path, width, height, pixels, error)) << error;
        ASSERT_EQ(width, kWidth);
        ASSERT_EQ(height, kHeight);
        EXPECT_EQ(pixels, std::vector<u32>(size_t{kWidth} * kHeight, colourOf(n) | 0xFF000000u)) << path;
    }

    struct Releaser {
        void operator()(port::gpu::Object* object) const { object->release(); }
    };
    TempFolder mFolder{"game-run-record"};
    u32 mNowMs = 100000;
    port::ClockHooks mClock;
    std::unique_ptr<Device, Releaser> mDevice;
    u32 mSavedLimit = 0;
    GameRunRecordOptions mSavedRecord;
};

// A shot of the first frame and one every 5 s after it, each of its own frame's picture; at the
// end every shot is written, and screen-last.png is the last frame's; nothing comes after it.
TEST_F(GameRunRecordTest, ShotsComeOnTheirIntervalAndTheEndWritesThemAllAndTheLastPicture) {
    // The fake seconds pass faster than the writer: the test lets it reach the second shot (so it
    // is done with the first) before the third is due, as 5 s would.
    WriterGate gate;
    gate.open();
    setGameRunRecordWriteHook([&gate](const std::string& path) { gate.enter(path); });
    start(5, 12);
    for (u32 n = 1; n <= 12; ++n) {
        if (n == 11)
            gate.waitEntered(2);
        frame(n);
    }
    end();
    EXPECT_EQ(files(), (std::set<std::string>{"screen-000001.png", "screen-000006.png", "screen-000011.png",
                                              "screen-last.png"}));
    for (u32 n : {1u, 6u, 11u})
        expectPicture(shot(n), n);
    expectPicture(mFolder.path("screen-last.png"), 12);

    // The record is finished: later frames leave nothing behind.
    for (u32 n = 13; n <= 20; ++n)
        frame(n);
    EXPECT_EQ(files().size(), 4u);
}

// The picture is read out of the device only in the frames that ask for it ahead of their present:
// a shot's (1, 6, 11) and the last one's (12) for screen-last.png; the frames between are not.
TEST_F(GameRunRecordTest, OnlyTheFramesOfAShotOrTheEndKeepTheirPicture) {
    start(5, 12);
    for (u32 n = 1; n <= 12; ++n) {
        frame(n);
        EXPECT_EQ(gameRunRecordKeptLastPicture(), n == 1 || n == 6 || n == 11 || n == 12) << "frame " << n;
    }
    end();
    // The fake seconds pass faster than the writer: the third shot may find both slots taken.
    EXPECT_EQ(gameRunRecordShots(), 3u);
    for (u32 n : {1u, 6u})
        expectPicture(shot(n), n);
    expectPicture(mFolder.path("screen-last.png"), 12);
}

// A shot due while the writer is still at the two before it is dropped, and the end says how many.
TEST_F(GameRunRecordTest, AShotDroppedWhileTheWriterIsBehindIsCounted) {
    WriterGate gate;
    setGameRunRecordWriteHook([&gate](const std::string& path) { gate.enter(path); });
    LogCapture log;
    start(1, 5);
    frame(1);
    gate.waitEntered(1);
    for (u32 n = 2; n <= 5; ++n)
        frame(n); // 2 waits; 3, 4 and 5 find both slots taken
    gate.open();
    end();
    EXPECT_EQ(files(), (std::set<std::string>{"screen-000001.png", "screen-000002.png", "screen-last.png"}));
    expectPicture(shot(1), 1);
    expectPicture(shot(2), 2);
    expectPicture(mFolder.path("screen-last.png"), 5);
    EXPECT_EQ(gameRunRecordShots(), 5u);
    EXPECT_EQ(gameRunRecordShotsDropped(), 3u);
    EXPECT_TRUE(log.contains("game: 3 of the pictures were dropped"))
        << ::testing::PrintToString(log.lines());
}

} // namespace
} // namespace shot_record_tests
