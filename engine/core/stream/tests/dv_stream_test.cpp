/*
 * Checks the stream base class, its way of skipping, and the stream that passes calls on to a
 * DvFile. A recording stream stands in for a real one, so the skip tests can see whether skip
 * chose to read or to seek, and with which arguments. The file stream tests run on real files in a
 * temporary folder and compare what the stream answers with the state of the file behind it.
 */
#include "engine/core/stream/dv_file.h"
#include "engine/core/stream/dv_file_stream.h"
#include "engine/core/stream/dv_stream.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A stream that records what it is asked; it can claim to seek.
class RecordingStream : public DvStream {
public:
    explicit RecordingStream(bool seekable) : mSeekable(seekable) {}
    bool isSeekable() override { return mSeekable; }
    // The buffer is left untouched, so tests can rely only on the sizes asked for, not on any
    // data.
    u32 read(void*, u32 size) override {
        reads.push_back(size);
        return 0; // an exhausted stream: skip must still end
    }
    u32 seek(s32 offset, u32 whence) override {
        seeks.push_back({offset, whence});
        return 0;
    }
    // Kept in call order, so a test can check how a skip was split up.
    std::vector<u32> reads;
    std::vector<std::pair<s32, u32>> seeks;

private:
    bool mSeekable;
};

TEST(DvStream, KindsAreRegisteredUnderTheBaseInTheirOrder) {
    DvDTI* base = DvDTI::findByName("DvStream", &DvObject::sDTI);
    ASSERT_EQ(base, &DvStream::sDTI);
    EXPECT_EQ(base->parent(), &DvObject::sDTI);
    EXPECT_TRUE(base->isCreatable());
    std::vector<std::string> kinds;
    // Walks the sibling list in its registered order, and the comparison below is exact. Adding,
    // removing or reordering a stream kind means updating the expected list.
    for (DvDTI* child = base->firstChild(); child; child = child->nextSibling()) {
        kinds.push_back(child->name());
        EXPECT_TRUE(child->isCreatable());
        // Looking up each id must lead back to the same entry, so two kinds with one id would fail
        // here.
        EXPECT_EQ(DvDTI::findById(child->id()), child);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"DvFileStream", "DvClipboardStream", "DvMemoryStream",
                                               "DvMemoryCachedStream"}));
}

// The base can be created by itself, so each call needs a harmless default. It counts as valid,
// yet it transfers nothing and has no position or size.
TEST(DvStream, BaseAnswersNothing) {
    DvObject* object = DvStream::sDTI.newInstance();
    ASSERT_NE(object, nullptr);
    auto* stream = static_cast<DvStream*>(object);
    u8 buffer[4] = {};
    EXPECT_FALSE(stream->isReadable());
    EXPECT_FALSE(stream->isWritable());
    EXPECT_FALSE(stream->isSeekable());
    EXPECT_FALSE(stream->isAsync());
    EXPECT_TRUE(stream->isValid());
    EXPECT_EQ(stream->read(buffer, 4), 0u);
    EXPECT_EQ(stream->readAsync(buffer, 4), 0u);
    EXPECT_EQ(stream->write(buffer, 4), 0u);
    EXPECT_EQ(stream->seek(4, DvStream::kSeekBegin), 0u);
    EXPECT_EQ(stream->tell(), 0u);
    EXPECT_EQ(stream->getSize(), 0u);
    delete object;
}

TEST(DvStream, SkipReadsPiecesWhenItCannotSeek) {
    struct Case {
        s32 count;
        std::vector<u32> reads;
    };
    // Pieces are at most 1024 bytes: 3000 becomes 1024 + 1024 + 952, and exactly 1024 needs no
    // empty piece after it. Zero and negative counts read nothing.
    const Case cases[] = {
        {3000, {1024, 1024, 952}}, {1024, {1024}}, {1, {1}}, {0, {}}, {-5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        RecordingStream stream(false);
        stream.skip(c.count);
        // Since read returns 0 here, skip must count down by what it asked for. Counting the bytes
        // received would never finish, and stopping at the first 0 would leave one entry instead
        // of three.
        EXPECT_EQ(stream.reads, c.reads);
        EXPECT_TRUE(stream.seeks.empty());
    }
}

TEST(DvStream, SkipSeeksWhenItCan) {
    RecordingStream stream(true);
    stream.skip(3000);
    EXPECT_TRUE(stream.reads.empty());
    ASSERT_EQ(stream.seeks.size(), 1u);
    // The whole distance goes into a single move relative to the current position, without
    // splitting.
    EXPECT_EQ(stream.seeks[0], std::make_pair(3000, DvStream::kSeekCurrent));
    // A skip of nothing must not reach seek, so the count stays at one.
    stream.skip(0);
    EXPECT_EQ(stream.seeks.size(), 1u);
}

TEST(DvFileStream, WithoutAFileAnswersZero) {
    DvFileStream stream;
    u8 buffer[8] = {};
    EXPECT_EQ(stream.read(buffer, 8), 0u);
    EXPECT_EQ(stream.readAsync(buffer, 8), 0u);
    EXPECT_EQ(stream.write(buffer, 8), 0u);
    EXPECT_FALSE(stream.isSeekable());
    EXPECT_FALSE(stream.isReadable());
    EXPECT_FALSE(stream.isWritable());
    EXPECT_FALSE(stream.isAsync());
    EXPECT_EQ(stream.seek(3, DvStream::kSeekBegin), 0u);
    EXPECT_EQ(stream.tell(), 0u);
    EXPECT_EQ(stream.getSize(), 0u);
    // Both calls must be accepted with no file attached.
    stream.waitAsync();
    stream.close();
    // A closed file is attached but opens nothing up.
    DvFile closed;
    // Having a file is not enough: the answers follow the mode of the file, and a default-made
    // DvFile is closed.
    stream.attach(&closed);
    EXPECT_FALSE(stream.isSeekable());
    EXPECT_EQ(stream.read(buffer, 8), 0u);
    EXPECT_EQ(stream.write(buffer, 8), 0u);
}

TEST(DvFileStream, ForwardsToTheFileWithItsWhence) {
    TempFolder folder;
    DvFile file(folder.enginePath("data.bin").c_str(), DvFile::kModeReadWriteReplace);
    DvFileStream stream(&file);
    EXPECT_TRUE(stream.isReadable());
    EXPECT_TRUE(stream.isWritable());
    EXPECT_TRUE(stream.isSeekable());
    EXPECT_FALSE(stream.isAsync());
    const std::string text = "0123456789";
    EXPECT_EQ(stream.write(text.data(), 10), 10u);
    EXPECT_EQ(stream.getSize(), 10u);
    struct Case {
        s32 offset;
        u32 whence;
        u32 expected;
    };
    // The rows depend on their order: 2, then 2 + 3 = 5, then the end at 10, then 10 - 4 = 6.
    // Going back from the end takes a negative offset here, while DvMemoryStream takes a positive
    // one.
    const Case cases[] = {
        {2, DvStream::kSeekBegin, 2},
        {3, DvStream::kSeekCurrent, 5},
        {0, DvStream::kSeekEnd, 10},
        {-4, DvStream::kSeekEnd, 6}, // the file adds the offset to its size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " whence " << c.whence);
        EXPECT_EQ(stream.seek(c.offset, c.whence), c.expected);
        EXPECT_EQ(stream.tell(), c.expected);
    }
    EXPECT_EQ(stream.seek(1, 3), 0u); // no whence 3 for streams
    // The refused seek returned 0 but left the position at 6, where the last row put it.
    EXPECT_EQ(stream.tell(), 6u);

    stream.seek(7, DvStream::kSeekBegin);
    char out[8] = {};
    // 10 - 7 = 3 bytes are left, so the read comes up short of the 8 requested.
    EXPECT_EQ(stream.read(out, 8), 3u);
    EXPECT_EQ(std::string(out, 3), "789");

    // Closing the stream closes the file too and then lets go of it, although the file object
    // belongs to the test.
    stream.close();
    EXPECT_EQ(stream.file(), nullptr);
    EXPECT_EQ(file.mode(), DvFile::kModeClosed);
    // Read from disk after the close, so it shows what really reached the file.
    EXPECT_EQ(folder.read("data.bin"), text);
}

TEST(DvFileStream, ReadsOnlyWhatTheFileAllows) {
    TempFolder folder;
    folder.write("in.bin", "abcdef");
    DvFile reading(folder.enginePath("in.bin").c_str(), DvFile::kModeRead);
    DvFileStream in(&reading);
    EXPECT_TRUE(in.isReadable());
    EXPECT_FALSE(in.isWritable());
    EXPECT_TRUE(in.isSeekable());
    // The file was opened for reading only, so the write is turned down with 0.
    EXPECT_EQ(in.write("zz", 2), 0u);
    char out[6] = {};
    EXPECT_EQ(in.readAsync(out, 6), 6u);
    // The buffer is looked at only after the wait, the order an asynchronous read needs.
    in.waitAsync();
    EXPECT_EQ(std::string(out, 6), "abcdef");

    DvFile writing(folder.enginePath("out.bin").c_str(), DvFile::kModeWriteReplace);
    DvFileStream out2(&writing);
    EXPECT_FALSE(out2.isReadable());
    EXPECT_TRUE(out2.isSeekable());
    // The mirror case: a file opened for writing gives nothing to read, though it can still seek.
    EXPECT_EQ(out2.read(out, 2), 0u);
    EXPECT_EQ(out2.write("zz", 2), 2u);
}

} // namespace
