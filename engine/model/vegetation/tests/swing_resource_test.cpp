/*
 * Builds swing files in memory, loads them through a stream into an rSwing and checks the fields,
 * records and vertex buffer that result. One valid two-record file serves as the good example and
 * as the base that the refusal cases damage.
 */
#include "engine/model/vegetation/swing_resource.h"

#include "tests/fixtures/model/swing_file_writer.h"

#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/device/gpu_buffer.h"

#include <gtest/gtest.h>

#include <functional>

using swing_test::SwingFileWriter;
using swing_test::swingRecord;

namespace {

// Leaves the vertex data at the writer's default of 256 bytes, which the offsets and cut sizes in
// the tests below rely on.
SwingFileWriter twoSwingRecords() {
    SwingFileWriter w;
    w.layoutFlag = 1;
    w.switchA = 1;
    w.switchC = 1;
    w.mode = 3;
    w.frequencyFactor = 2.5f;
    w.records = {swingRecord(0, 12, SwingStreamRecord::kShading, {1, 2, 3}, {4, 5, 6}),
                 swingRecord(120, 12, SwingStreamRecord::kStatic, {7, 8, 9}, {10, 11, 12})};
    return w;
}

// Loads into the caller's object, so one resource can be loaded twice. The stream takes a
// non-const pointer, hence the cast, but it is opened for reading only.
bool loadSwingFrom(rSwing& swing, const std::vector<u8>& bytes) {
    DvMemoryStream stream(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                          DvMemoryStream::kModeReadable);
    return swing.load(&stream);
}

TEST(SwingResourceTest, AFileGivesItsHeaderRecordsAndVertices) {
    rSwing swing;
    ASSERT_TRUE(loadSwingFrom(swing, twoSwingRecords().build()));
    EXPECT_EQ(swing.mLayoutFlag, 1u);
    EXPECT_EQ(swing.mSwitchA, 1u);
    EXPECT_EQ(swing.mSwitchB, 0u);
    EXPECT_EQ(swing.mSwitchC, 1u);
    EXPECT_EQ(swing.mMode, 3u);
    EXPECT_EQ(swing.mFrequencyFactor, 2.5f);
    ASSERT_EQ(swing.mRecordNum, 2u);
    ASSERT_NE(swing.mpVertexBuffer, nullptr);
    EXPECT_EQ(swing.mVertexBytes, 256u);
    const SwingStreamRecord* second = swing.recordOf(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->mVertexOffset, 120u);
    EXPECT_EQ(second->stride(), 12u);
    EXPECT_TRUE(second->isStatic());
    EXPECT_EQ(second->mFirst[2], 9.0f);
    EXPECT_EQ(second->mSecond[0], 10.0f);
    // Past the records there is no record, whatever the model's primitive count.
    EXPECT_EQ(swing.recordOf(2), nullptr);
}

TEST(SwingResourceTest, AFileItRefusesLeavesTheResourceEmpty) {
    struct Case {
        const char* what;
        std::function<void(SwingFileWriter&)> spoil;
        s64 cutBytes; // taken off the end of the file
    };
    const auto keep = [](SwingFileWriter&) {};
    // Offset 250 plus stride 12 ends at 262, past the 256 vertex bytes. The claimed 40 records of
    // 64 bytes need 2560 bytes, where records and vertices together come to 384. The header cut
    // removes the vertices, both records and the header's last 12 bytes.
    const Case cases[] = {
        {"another magic", [](SwingFileWriter& w) { w.magic = 0x00444F4D; }, 0},
        {"another version", [](SwingFileWriter& w) { w.version = 2; }, 0},
        {"a mode past the table", [](SwingFileWriter& w) { w.mode = 5; }, 0},
        {"more records than the file holds", [](SwingFileWriter& w) { w.recordCountOverride = 40; }, 0},
        {"a stream past the vertices", [](SwingFileWriter& w) { w.records[1].mVertexOffset = 250; }, 0},
        {"a stream offset past the vertices",
         [](SwingFileWriter& w) { w.records[1].mVertexOffset = 0xFFFFFFF0u; }, 0},
        {"a cut header", keep, 256 + 2 * 64 + 12},
        {"cut vertices", keep, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SwingFileWriter w = twoSwingRecords();
        c.spoil(w);
        // Fields are spoiled before the file is built and bytes are cut afterwards, so a cut file
        // still has a header describing the full contents.
        std::vector<u8> bytes = w.build();
        bytes.resize(bytes.size() - static_cast<size_t>(c.cutBytes));
        rSwing swing;
        // Loads a good file first, so a refused load must also drop what the resource already
        // held: the mode has to return from 3 to 0.
        ASSERT_TRUE(loadSwingFrom(swing, twoSwingRecords().build()));
        EXPECT_FALSE(loadSwingFrom(swing, bytes));
        EXPECT_EQ(swing.mpRecords, nullptr);
        EXPECT_EQ(swing.mRecordNum, 0u);
        EXPECT_EQ(swing.mpVertexBuffer, nullptr);
        EXPECT_EQ(swing.mMode, 0u);
        EXPECT_EQ(swing.recordOf(0), nullptr);
    }
}

TEST(SwingResourceTest, AStrideZeroRecordNeedsNoVertices) {
    SwingFileWriter w;
    w.vertices.clear();
    // The offset 4096 lies far outside the empty vertex data, yet the file loads, because a record
    // with stride 0 reads no vertices. The record itself is still kept.
    w.records = {swingRecord(4096, 0, 0, {0, 0, 0}, {0, 0, 0})};
    rSwing swing;
    ASSERT_TRUE(loadSwingFrom(swing, w.build()));
    EXPECT_EQ(swing.mpVertexBuffer, nullptr);
    ASSERT_NE(swing.recordOf(0), nullptr);
    EXPECT_EQ(swing.recordOf(0)->stride(), 0u);
}

} // namespace
