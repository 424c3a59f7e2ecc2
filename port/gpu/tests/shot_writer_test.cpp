#include "port/gpu/shot_writer.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

// Named: the port's tests are built together, and these names are common.
namespace port::gpu::shot_writer_tests {
namespace {

// An odd size, so a row cut short or a swapped width shows.
constexpr u32 kWidth = 37, kHeight = 11;

// Picture `n`: every pixel its own, alpha 0 as an X8R8G8B8 back buffer holds it.
std::vector<u32> pictureOf(u32 n) {
    std::vector<u32> pixels(size_t{kWidth} * kHeight);
    for (size_t k = 0; k < pixels.size(); ++k)
        pixels[k] = (n * 0x010307u + static_cast<u32>(k) * 0x000101u) & 0x00FFFFFFu;
    return pixels;
}

// Holds the writer before each picture until the test lets it go on: the test waits for the
// writer to reach a picture, never for time to pass.
class WriterGate {
public:
    void enter(const std::string& path) {
        std::unique_lock<std::mutex> lock(mMutex);
        mEntered.push_back(path);
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mOpen || mPermits > 0; });
        if (!mOpen)
            --mPermits;
    }
    // Waits until the writer has reached `count` pictures.
    void waitEntered(size_t count) {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [&] { return mEntered.size() >= count; });
    }
    void permitOne() {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mPermits;
        mChanged.notify_all();
    }
    void open() {
        std::lock_guard<std::mutex> lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }
    std::vector<std::string> entered() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEntered;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mEntered;
    u32 mPermits = 0;
    bool mOpen = false;
};

class ShotWriterTest : public ::testing::Test {
protected:
    std::string shot(u32 n) { return mFolder.path("screen-" + std::to_string(n) + ".png"); }
    void present(u32 n) {
        const std::vector<u32> pixels = pictureOf(n);
        mSink.presentedPixels(0, kWidth, kHeight, Format::X8R8G8B8, pixels.data());
    }
    // The picture of `n`, whole and opaque, in its file.
    void expectWritten(u32 n) {
        u32 width = 0, height = 0;
        std::vector<u32> pixels;
        std::string error;
        ASSERT_TRUE(readPng(shot(n), width, height, pixels, error)) << error;
        ASSERT_EQ(width, kWidth);
        ASSERT_EQ(height, kHeight);
        std::vector<u32> expected = pictureOf(n);
        for (u32& p : expected)
            p |= 0xFF000000u;
        EXPECT_EQ(pixels, expected) << shot(n);
    }

    TempFolder mFolder{"shot-writer"};
    KeptPictureSink mSink;
};

// Many frames against a writer held back: while it writes one picture a second waits, a third is
// dropped and counted; each picture written is the one offered, whole, though the sink has kept
// others since, and they are written in the order offered.
TEST_F(ShotWriterTest, UnderLoadTheShotsWrittenAreWholeAndInOrderAndTheRestCounted) {
    WriterGate gate;
    ShotWriter writer(2);
    writer.setBeforeWrite([&gate](const std::string& path) { gate.enter(path); });
    std::vector<u32> queued, dropped;
    u32 frame = 0;
    auto offerNext = [&] {
        present(++frame);
        const ShotWriter::Offer offer = writer.offer(shot(frame), mSink);
        ASSERT_TRUE(offer == ShotWriter::Offer::Queued || offer == ShotWriter::Offer::Dropped);
        (offer == ShotWriter::Offer::Queued ? queued : dropped).push_back(frame);
    };
    offerNext();
    gate.waitEntered(1); // the writer holds the first picture: one slot left
    for (u32 round = 1; round <= 20; ++round) {
        offerNext(); // waits beside the one being written
        offerNext(); // both pending: dropped
        offerNext();
        EXPECT_EQ(writer.dropped(), 2u * round);
        gate.permitOne();
        gate.waitEntered(round + 1); // the writer went on to the waiting one
    }
    gate.open();
    writer.finish();

    ASSERT_EQ(queued.size(), 21u);
    EXPECT_EQ(writer.written(), 21u);
    EXPECT_EQ(writer.dropped(), 40u);
    std::vector<std::string> order;
    for (u32 n : queued) {
        order.push_back(shot(n));
        expectWritten(n);
    }
    EXPECT_EQ(gate.entered(), order);
    for (u32 n : dropped)
        EXPECT_FALSE(std::filesystem::exists(shot(n))) << n;
    std::string error;
    EXPECT_FALSE(writer.takeFailure(error)) << error;
}

// The end waits for the pictures on their way, written before it returns; nothing is taken after
// it, and a sink that kept nothing gives nothing to write.
TEST_F(ShotWriterTest, FinishWritesEveryPendingShotAndRefusesLaterOnes) {
    WriterGate gate;
    ShotWriter writer(2);
    writer.setBeforeWrite([&gate](const std::string& path) { gate.enter(path); });
    EXPECT_EQ(writer.offer(shot(1), mSink), ShotWriter::Offer::NothingKept);
    present(1);
    ASSERT_EQ(writer.offer(shot(1), mSink), ShotWriter::Offer::Queued);
    gate.waitEntered(1);
    present(2);
    ASSERT_EQ(writer.offer(shot(2), mSink), ShotWriter::Offer::Queued);

    std::future<void> finished = std::async(std::launch::async, [&writer] { writer.finish(); });
    gate.open();
    finished.get();
    EXPECT_EQ(writer.written(), 2u);
    expectWritten(1);
    expectWritten(2);

    present(3);
    EXPECT_EQ(writer.offer(shot(3), mSink), ShotWriter::Offer::Finished);
    writer.finish();
    EXPECT_FALSE(std::filesystem::exists(shot(3)));
    EXPECT_EQ(writer.dropped(), 0u);
}

// A writer asked for no room keeps one shot: the one being written, nothing beside it.
TEST_F(ShotWriterTest, AWriterOfNoRoomKeepsOneShot) {
    WriterGate gate;
    ShotWriter writer(0);
    writer.setBeforeWrite([&gate](const std::string& path) { gate.enter(path); });
    present(1);
    ASSERT_EQ(writer.offer(shot(1), mSink), ShotWriter::Offer::Queued);
    gate.waitEntered(1);
    present(2);
    EXPECT_EQ(writer.offer(shot(2), mSink), ShotWriter::Offer::Dropped);
    gate.open();
    writer.finish();
    EXPECT_EQ(writer.written(), 1u);
    EXPECT_EQ(writer.dropped(), 1u);
    expectWritten(1);
}

// A picture that cannot be written is told once, naming its file; the writer goes on.
TEST_F(ShotWriterTest, AFailedWriteIsToldOnce) {
    ShotWriter writer(2);
    present(1);
    const std::string missing = mFolder.path("missing/screen-1.png");
    ASSERT_EQ(writer.offer(missing, mSink), ShotWriter::Offer::Queued);
    writer.finish();
    EXPECT_EQ(writer.written(), 0u);
    std::string error;
    ASSERT_TRUE(writer.takeFailure(error));
    EXPECT_NE(error.find(missing), std::string::npos) << error;
    EXPECT_FALSE(writer.takeFailure(error));
}

} // namespace
} // namespace port::gpu::shot_writer_tests
