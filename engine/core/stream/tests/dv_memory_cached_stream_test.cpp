/*
 * Tests a stream that shows a file through one window held in memory: reads and writes act on the
 * window, and moving it, flushing or closing writes changed bytes back. A spy in the port layer
 * records the writes that reach the file, which tells write-backs from writes into memory. Final
 * contents are therefore compared after a close, a reopening or the end of the stream's scope. The
 * last test drives the stream with random operations and compares it at each step with a string
 * that follows the same rules.
 */
#include "engine/core/stream/dv_memory_cached_stream.h"

#include "engine/core/stream/dv_file.h"
#include "port/sys/file.h"
#include "port/sys/tests/file_spy.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Cached = DvMemoryCachedStream;

// Small against the test files, so that they span several windows: 10000 bytes take ten.
constexpr u32 kWindow = 1024;

// i * 7 alone repeats every 26 bytes, and i / 251 shifts the letters now and then so that distant
// stretches differ. A byte depends on its index alone, so pattern(40) is also the beginning of
// pattern(100).
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('A' + (i * 7 + i / 251) % 26);
    return bytes;
}

struct FileWrite {
    u64 offset;
    u32 size;
    bool operator==(const FileWrite&) const = default;
};

// Records, for every file opened while it lives, where the file is written and how much.
class WriteSpy final : public FileWrapSpy {
public:
    std::vector<FileWrite> writes;
    int opens = 0;

private:
    class SpyFile final : public ForwardingFile {
    public:
        SpyFile(std::unique_ptr<port::File> inner, WriteSpy* spy)
            : ForwardingFile(std::move(inner)), mSpy(spy) {}
        bool write(const void* buffer, u32 size, u32* written) override {
            u64 position = 0;
            // A move by 0 asks for the position without changing it. It has to come before the
            // write, which advances it.
            mInner->seek(0, port::SeekOrigin::Current, &position);
            mSpy->writes.push_back({position, size});
            return mInner->write(buffer, size, written);
        }

    private:
        WriteSpy* mSpy;
    };

    std::unique_ptr<port::File> wrap(std::unique_ptr<port::File> file) override {
        ++opens;
        return std::make_unique<SpyFile>(std::move(file), this);
    }
};

class DvMemoryCachedStreamTest : public testing::Test {
protected:
    std::string path() const { return folder.enginePath("cache.bin"); }
    // Each test gets its own fixture and so an empty folder. The file is missing until a test or a
    // write-back creates it.
    TempFolder folder;
};

TEST_F(DvMemoryCachedStreamTest, KeepsTheFileAndWritesBackOnlyWhatChanged) {
    const std::string original = pattern(10000);
    folder.write("cache.bin", original);
    WriteSpy spy;
    {
        Cached stream(path().c_str(), kWindow);
        EXPECT_EQ(stream.getSize(), 10000u);
        EXPECT_EQ(stream.seek(3000, Cached::kSeekBegin), 3000u);
        // Bytes 3000 to 3009 lie inside the window that starts at 2048, so this stays in memory.
        EXPECT_EQ(stream.write("0123456789", 10), 10u);
        EXPECT_EQ(stream.getSize(), 10000u);
        // Moving to another window writes the changed bytes back, and only them.
        EXPECT_EQ(stream.seek(100, Cached::kSeekBegin), 100u);
        // The write starts at the first changed byte, 3000, and not at the window's start.
        EXPECT_EQ(spy.writes, (std::vector<FileWrite>{{3000, 10}}));
        stream.close();
    }
    EXPECT_EQ(spy.writes.size(), 1u); // the window at 0 was not changed
    std::string expected = original;
    expected.replace(3000, 10, "0123456789");
    EXPECT_EQ(folder.read("cache.bin"), expected);
}

TEST_F(DvMemoryCachedStreamTest, ReadingEveryWindowWritesNothing) {
    const std::string original = pattern(5000);
    folder.write("cache.bin", original);
    WriteSpy spy;
    {
        Cached stream(path().c_str(), kWindow);
        std::string out(6000, '\0');
        EXPECT_EQ(stream.read(out.data(), 6000), 5000u); // cut at the size
        out.resize(5000);
        EXPECT_EQ(out, original);
        EXPECT_EQ(stream.tell(), 5000u);
        EXPECT_EQ(stream.read(out.data(), 10), 0u);
        stream.seek(4990, Cached::kSeekBegin);
        // 4990 + 100 reaches over the end at 5000, so ten bytes are left to give.
        EXPECT_EQ(stream.read(out.data(), 100), 10u);
        stream.flush();
    }
    // Checked after the stream is gone, so moving the window, flushing and destruction are all
    // covered.
    EXPECT_TRUE(spy.writes.empty());
    EXPECT_EQ(folder.read("cache.bin"), original);
}

TEST_F(DvMemoryCachedStreamTest, WritesAcrossWindowsAndPastTheEnd) {
    const std::string original = pattern(3000);
    folder.write("cache.bin", original);
    // Written from 500 on, the x part ends exactly at the old size of 3000 and the y part extends
    // the file to 4200, in the fifth window.
    const std::string added = std::string(2500, 'x') + std::string(1200, 'y');
    {
        Cached stream(path().c_str(), kWindow);
        stream.seek(500, Cached::kSeekBegin);
        EXPECT_EQ(stream.write(added.data(), static_cast<u32>(added.size())), added.size());
        EXPECT_EQ(stream.tell(), 4200u);
        EXPECT_EQ(stream.getSize(), 4200u);
        // Back to the first window: it comes from the file again, with what was written.
        stream.seek(0, Cached::kSeekBegin);
        std::string head(600, '\0');
        EXPECT_EQ(stream.read(head.data(), 600), 600u);
        EXPECT_EQ(head, original.substr(0, 500) + std::string(100, 'x'));
    }
    EXPECT_EQ(folder.read("cache.bin"), original.substr(0, 500) + added);
}

TEST_F(DvMemoryCachedStreamTest, NewFileIsAsLongAsWhatWasWritten) {
    {
        Cached stream(path().c_str(), kWindow);
        // A missing file is no error and counts as empty.
        EXPECT_EQ(stream.getSize(), 0u);
        EXPECT_EQ(stream.write("hello", 5), 5u);
        EXPECT_TRUE(folder.read("cache.bin").empty()); // nothing on disk before a write-back
    }
    // The file gets the five bytes written, not a whole window of 1024.
    EXPECT_EQ(folder.read("cache.bin"), "hello");
}

TEST_F(DvMemoryCachedStreamTest, ReserveCutsWhatIsWrittenBack) {
    {
        Cached stream(path().c_str(), kWindow);
        const std::string text = pattern(100);
        ASSERT_EQ(stream.write(text.data(), 100), 100u);
        stream.reserve(200); // never grows
        EXPECT_EQ(stream.getSize(), 100u);
        // All 100 bytes in the window are changed, but the write-back has to stop at the new size
        // of 40.
        stream.reserve(40);
        EXPECT_EQ(stream.getSize(), 40u);
    }
    EXPECT_EQ(folder.read("cache.bin"), pattern(40));
}

TEST_F(DvMemoryCachedStreamTest, SeekRules) {
    folder.write("cache.bin", pattern(3000));
    Cached stream(path().c_str(), kWindow);
    struct Case {
        s32 offset;
        u32 whence;
        u32 expected;
    };
    // The cases build on each other: 2500 + 100 = 2600, then 3000 - 100 = 2900 from the end. A
    // target below 0 or above the size is refused and the old position returned, not clamped. The
    // size itself is a valid target.
    const Case cases[] = {
        {2500, Cached::kSeekBegin, 2500},  {100, Cached::kSeekCurrent, 2600},
        {100, Cached::kSeekEnd, 2900},     {3001, Cached::kSeekBegin, 2900}, // beyond the size: stays
        {-1, Cached::kSeekBegin, 2900},    {-3000, Cached::kSeekCurrent, 2900},
        {200, Cached::kSeekCurrent, 2900}, {3000, Cached::kSeekBegin, 3000},
        {0, Cached::kSeekEnd, 3000},       {3000, Cached::kSeekEnd, 0},
        {17, Cached::kSeekBegin, 17},      {5, 9, 0}, // unknown whence aims at 0
    };
    char byte = 0;
    const std::string content = pattern(3000);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " whence " << c.whence);
        EXPECT_EQ(stream.seek(c.offset, c.whence), c.expected);
        EXPECT_EQ(stream.tell(), c.expected);
        if (c.expected < 3000) {
            // Reading a byte shows that the window followed the position, which the returned
            // number alone would not prove.
            ASSERT_EQ(stream.read(&byte, 1), 1u);
            EXPECT_EQ(byte, content[c.expected]);
            // Takes back the step of the read so that the next move from the current position
            // starts where the table expects.
            stream.seek(-1, Cached::kSeekCurrent);
        }
    }
}

TEST_F(DvMemoryCachedStreamTest, CloseForgetsTheFileAndTheStreamCanBeSetAgain) {
    folder.write("cache.bin", pattern(2000));
    Cached stream(path().c_str(), kWindow);
    stream.seek(1500, Cached::kSeekBegin);
    stream.write("Z", 1);
    stream.close();
    // The size belongs to the forgotten file, so it drops to 0 although the file on disk still has
    // its 2000 bytes.
    EXPECT_EQ(stream.getSize(), 0u);
    EXPECT_EQ(stream.tell(), 0u);
    EXPECT_EQ(stream.windowStart(), 0u);
    stream.close(); // a second close finds nothing

    stream.setPath(path().c_str(), 512);
    EXPECT_EQ(stream.getSize(), 2000u);
    EXPECT_EQ(stream.windowSize(), 512u);
    stream.seek(1500, Cached::kSeekBegin);
    char byte = 0;
    ASSERT_EQ(stream.read(&byte, 1), 1u);
    // The Z was written before the close and can come only from the file now, so the close must
    // have written it back.
    EXPECT_EQ(byte, 'Z');
    // Windows start at multiples of their size: 1500 lies in the 512 bytes from 1024.
    EXPECT_EQ(stream.windowStart(), 1024u);
}

TEST_F(DvMemoryCachedStreamTest, WithoutPathOrWindowNothingHappens) {
    // The factory gives a stream with neither a path nor a window size, so the calls below have
    // nothing to work on.
    DvObject* object = DvMemoryCachedStream::sDTI.newInstance();
    ASSERT_NE(object, nullptr);
    auto* stream = static_cast<DvMemoryCachedStream*>(object);
    char out[4] = {};
    EXPECT_EQ(stream->write("abcd", 4), 0u); // no window size
    EXPECT_EQ(stream->read(out, 4), 0u);
    EXPECT_EQ(stream->getSize(), 0u);
    delete object;

    // A window but no path: the first window lives in memory only, and cannot be moved.
    Cached memoryOnly(nullptr, 16);
    // Exactly fills the window. The next byte would need a second one, and without a file there is
    // nowhere to put the first, so that write returns 0.
    EXPECT_EQ(memoryOnly.write("0123456789abcdef", 16), 16u);
    EXPECT_EQ(memoryOnly.write("x", 1), 0u);
    EXPECT_EQ(memoryOnly.seek(3, Cached::kSeekBegin), 3u);
    ASSERT_EQ(memoryOnly.read(out, 4), 4u);
    EXPECT_EQ(std::string(out, 4), "3456");
}

// Seeded runs of seeks, reads, writes, flushes and reopenings against a plain model of the file: a
// string that writes overwrite and extend. Every read, position and size must match the model, and so
// must the file after the stream is closed.
TEST_F(DvMemoryCachedStreamTest, AgreesWithAPlainModelOfTheFile) {
    struct Run {
        u32 window;
        u32 initialSize; // 0: no file at first
    };
    // A window of 1 has to move for every byte, and 7 is no power of two, so window starts cannot
    // be found by masking bits.
    const Run runs[] = {{1, 40}, {7, 0}, {7, 300}, {64, 1000}, {1024, 5000}, {1024, 0}};
    for (const Run& run : runs) {
        SCOPED_TRACE(testing::Message() << "window " << run.window << ", file " << run.initialSize);
        // Each run gets its own sequence, and the same one every time, so a failing step can be
        // repeated.
        std::mt19937 random(run.window * 7919 + run.initialSize);
        std::string model = pattern(run.initialSize);
        // The runs share one folder, so a run that starts without a file has to remove what the
        // run before it left.
        if (run.initialSize != 0)
            folder.write("cache.bin", model);
        else
            std::remove(folder.path("cache.bin").c_str());
        // Mostly pieces inside one window, now and then pieces across several.
        auto length = [&] {
            // For a window of 7 this gives 0 to 4 bytes in most calls and 0 to 25 in the others.
            return random() % 4 != 0 ? random() % (run.window / 2 + 2) : random() % (3 * run.window + 5);
        };
        u32 position = 0;
        {
            Cached stream(path().c_str(), run.window);
            for (int step = 0; step < 400; ++step) {
                SCOPED_TRACE(step);
                const u32 size = static_cast<u32>(model.size());
                switch (random() % 6) {
                case 0: { // seek
                    // Half of them short moves from here, within a window or to its neighbours.
                    const bool near = random() % 2 == 0;
                    const u32 whence = near ? Cached::kSeekCurrent : random() % 3;
                    // Short moves go up to one window either way. The others run from -10 to 10
                    // more than the size, so some targets fall outside the file on both sides.
                    const s32 offset = near ? static_cast<s32>(random() % (2 * run.window + 1)) -
                                                  static_cast<s32>(run.window)
                                            : static_cast<s32>(random() % (size + 21)) - 10;
                    // Computed in 64 signed bits so that a target below 0 stays negative instead
                    // of wrapping. An offset from the end is subtracted.
                    const s64 target = whence == 0   ? offset
                                       : whence == 1 ? static_cast<s64>(position) + offset
                                                     : static_cast<s64>(size) - offset;
                    // The model keeps its position when the target lies outside the file, as the
                    // stream is expected to.
                    if (target >= 0 && target <= size)
                        position = static_cast<u32>(target);
                    ASSERT_EQ(stream.seek(offset, whence), position);
                    break;
                }
                case 1:
                case 2: { // read
                    std::string out(length(), '\0');
                    // The position never exceeds the size, so the subtraction cannot wrap. At the
                    // end it gives 0 bytes.
                    const u32 expected = std::min<u32>(static_cast<u32>(out.size()), size - position);
                    ASSERT_EQ(stream.read(out.data(), static_cast<u32>(out.size())), expected);
                    ASSERT_EQ(out.substr(0, expected), model.substr(position, expected));
                    position += expected;
                    break;
                }
                case 3:
                case 4: { // write
                    // One more than length(), so no write is empty.
                    std::string bytes(length() + 1, '\0');
                    for (char& c : bytes)
                        c = static_cast<char>('a' + random() % 26);
                    ASSERT_EQ(stream.write(bytes.data(), static_cast<u32>(bytes.size())), bytes.size());
                    // The position is at most the size, so growing leaves no gap between the old
                    // end and the new bytes.
                    if (model.size() < position + bytes.size())
                        model.resize(position + bytes.size());
                    model.replace(position, bytes.size(), bytes);
                    position += static_cast<u32>(bytes.size());
                    break;
                }
                default: // flush, now and then a reopening
                    if (random() % 4 == 0) {
                        // Called on a stream that is still open, so it has to write the pending
                        // changes back before it starts again at position 0. The comparison after
                        // it depends on that.
                        stream.setPath(path().c_str(), run.window);
                        position = 0;
                        ASSERT_EQ(folder.read("cache.bin"), model);
                    } else {
                        // The model does nothing here, because a flush may change neither position
                        // nor size.
                        stream.flush();
                    }
                    break;
                }
                ASSERT_EQ(stream.tell(), position);
                ASSERT_EQ(stream.getSize(), model.size());
            }
        }
        // The stream has left its scope, so changes still held in the last window have to be in
        // the file by now.
        EXPECT_EQ(folder.read("cache.bin"), model);
    }
}

} // namespace
