/*
 * Checks how a facial pattern file is read, refused and written back. Most tests take a two-entry
 * writer, change one thing in it or in the bytes it builds, and hand the result to rFacialPattern
 * through load, loadImage or the static checkImage, which returns the reason for a refusal or
 * null. The getters are then asked for values inside and outside the table. One image is laid out
 * by hand, so that the reader is held to fixed offsets and not only to what the writer produces. A
 * refused image must leave the pattern empty.
 */
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/leaf/facial_pattern.h"
#include "tests/fixtures/model/facial_fixtures.h"
#include "tests/fixtures/model/fixture_bytes.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using model_fixtures::FacialPatternEntry;
using model_fixtures::FacialPatternWriter;

// A rotation entry with a neutral and one expression value, and a translation entry with two.
FacialPatternWriter facialPatternTwoEntries() {
    FacialPatternWriter writer;
    FacialPatternEntry rotation;
    rotation.form = FacialPatternLayout::kRotationExpressions;
    rotation.channel = FacialChannel::Rotation;
    rotation.jointNo = 7;
    rotation.values = {{0.0f, 0.0f, 0.0f, 1.0f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    FacialPatternEntry translation;
    translation.form = FacialPatternLayout::kVectorExpressions;
    translation.channel = FacialChannel::Translation;
    translation.jointNo = 9;
    // Value 0 is the neutral one and value 1 belongs to expression 1. Vector values take three
    // floats in the file, so the fourth number of these arrays is just filler for the type shared
    // with rotations.
    translation.values = {{1.0f, 2.0f, 3.0f, 0.0f}, {4.0f, 5.0f, 6.0f, 0.0f}};
    writer.entries = {rotation, translation};
    return writer;
}

TEST(FacialPatternTest, ASoundFileGivesItsEntriesAndValues) {
    const std::vector<u8> bytes = facialPatternTwoEntries().build();
    // The stream takes a non-const pointer, hence the cast; it is opened for reading only, and the
    // same bytes are measured again below.
    DvMemoryStream in(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                      DvMemoryStream::kModeReadable);
    rFacialPattern pattern;
    ASSERT_TRUE(pattern.load(&in));
    ASSERT_EQ(pattern.getEntryNum(), 2u);
    // The pattern keeps the data block without the file header, so offsets inside mpData count
    // from the block's start.
    EXPECT_EQ(pattern.mDataSize, bytes.size() - FacialPatternLayout::kHeaderBytes);

    const rFacialPattern::Entry rotation = pattern.getEntry(0);
    EXPECT_EQ(rotation.channel, FacialChannel::Rotation);
    EXPECT_EQ(rotation.jointNo, 7);
    EXPECT_EQ(rotation.valueNum, 2u);
    EXPECT_TRUE(rotation.hasExpressions());
    Vector4 q;
    // The arguments are entry, then value: this reads the expression value (0.5, 0.5, 0.5, 0.5),
    // not the neutral one.
    ASSERT_TRUE(pattern.getRotation(0, 1, &q));
    EXPECT_EQ(q.x, 0.5f);
    EXPECT_EQ(q.w, 0.5f);

    const rFacialPattern::Entry translation = pattern.getEntry(1);
    EXPECT_EQ(translation.channel, FacialChannel::Translation);
    EXPECT_EQ(translation.jointNo, 9);
    Vector3 v;
    ASSERT_TRUE(pattern.getVector(1, 1, &v));
    EXPECT_EQ(v.x, 4.0f);
    EXPECT_EQ(v.y, 5.0f);
    EXPECT_EQ(v.z, 6.0f);
    EXPECT_EQ(v.w, 0.0f);

    // Past the values, past the entries, and a value of the other shape: nothing is read.
    EXPECT_FALSE(pattern.getRotation(0, 2, &q));
    EXPECT_FALSE(pattern.getRotation(2, 0, &q));
    EXPECT_FALSE(pattern.getVector(0, 0, &v));
    EXPECT_FALSE(pattern.getRotation(1, 0, &q));
    // An index past the table gives an entry with no values instead of failing, so callers can
    // test valueNum.
    EXPECT_EQ(pattern.getEntry(2).valueNum, 0u);
}

// Assembled byte by byte at the offsets of the layout, apart from the writer.
TEST(FacialPatternTest, AHandMadeFileReadsAtItsOffsets) {
    model_fixtures::FixtureBytes b;
    b.b('F');
    b.b('C');
    b.b('P');
    b.b(0);
    b.w(1); // version
    b.w(1); // entries
    // The header takes 12 bytes (magic, version, count) and the data block follows. The block
    // repeats the entry count as 16 bits at its offset 6; it has to equal the header's count or
    // the file is refused.
    b.at(12 + 6);
    b.h(1);
    // The entry table starts 24 bytes into the block, at byte 36 of the file.
    b.at(12 + 24);
    b.b(1); // value form
    b.b(2); // scale
    b.b(0);
    b.b(42); // joint
    b.w(1);  // one value
    b.w(0);
    b.w(44); // values, from the block's start
    // The offset 44 counts from the block, so the values stand at byte 12 + 44 = 56 of the file.
    // Three floats follow and the file ends at byte 68.
    b.at(12 + 44);
    b.f(1.5f);
    b.f(2.5f);
    b.f(3.5f);
    rFacialPattern pattern;
    ASSERT_TRUE(pattern.loadImage(b.bytes.data(), b.bytes.size()));
    ASSERT_EQ(pattern.getEntryNum(), 1u);
    const rFacialPattern::Entry entry = pattern.getEntry(0);
    EXPECT_EQ(entry.form, 1);
    EXPECT_EQ(entry.channel, FacialChannel::Scale);
    EXPECT_EQ(entry.jointNo, 42);
    EXPECT_EQ(entry.valueNum, 1u);
    Vector3 v;
    ASSERT_TRUE(pattern.getVector(0, 0, &v));
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, 2.5f);
    EXPECT_EQ(v.z, 3.5f);
    // The row after the table's one entry holds the values; it is no entry.
    const rFacialPattern::Entry past = pattern.getEntry(1);
    EXPECT_EQ(past.form, 0);
    EXPECT_EQ(past.channel, 0);
    EXPECT_EQ(past.jointNo, 0);
    EXPECT_EQ(past.valueNum, 0u);
}

// Form numbers mean nothing without the channel: 3 marks expression values for a rotation, 1 marks
// them for a translation or a scale. A rotation of form 1 or a translation of form 3 has none.
TEST(FacialPatternTest, TheFormGivesExpressionValuesByChannel) {
    struct Case {
        u8 channel;
        u8 form;
        bool expressions;
    } const cases[] = {
        {FacialChannel::Rotation, 3, true},    {FacialChannel::Rotation, 1, false},
        {FacialChannel::Translation, 1, true}, {FacialChannel::Translation, 3, false},
        {FacialChannel::Scale, 1, true},       {FacialChannel::Scale, 0, false},
    };
    for (const Case& c : cases) {
        // The casts make the u8 fields print as numbers, not as characters.
        SCOPED_TRACE(testing::Message() << int(c.channel) << " form " << int(c.form));
        rFacialPattern::Entry entry;
        entry.channel = c.channel;
        entry.form = c.form;
        EXPECT_EQ(entry.hasExpressions(), c.expressions);
    }
}

TEST(FacialPatternTest, SavesWhatItLoaded) {
    const std::vector<u8> bytes = facialPatternTwoEntries().build();
    rFacialPattern pattern;
    ASSERT_TRUE(pattern.loadImage(bytes.data(), bytes.size()));
    // The file passes these 64 bytes: header, block head and two table rows alone take at least 12
    // + 24 + 2 * 16 = 68, so the save has to work beyond the size given here.
    DvMemoryStream out(64, DvMemoryStream::kModeWritable | DvMemoryStream::kModeOwnsBuffer, nullptr);
    ASSERT_TRUE(pattern.save(&out));
    ASSERT_EQ(out.tell(), bytes.size());
    EXPECT_EQ(std::memcmp(out.getBuffer(), bytes.data(), bytes.size()), 0);

    rFacialPattern empty;
    // A pattern that never loaded has no block to write, so save reports failure.
    EXPECT_FALSE(empty.save(&out));
}

TEST(FacialPatternTest, RefusesFilesWhoseCountsOrOffsetsLeaveTheBytes) {
    namespace L = FacialPatternLayout;
    using Edit = std::function<void(FacialPatternWriter&, std::vector<u8>&)>;
    struct Case {
        const char* name;
        // An edit either changes the writer, and the image is built from it afterwards, or fills
        // the bytes itself when the cut must come after building.
        Edit edit;
        const char* why;
    } const cases[] = {
        {"empty file", [](FacialPatternWriter&, std::vector<u8>& b) { b.clear(); },
         "shorter than its header"},
        {"header cut short", [](FacialPatternWriter&, std::vector<u8>& b) { b.resize(L::kHeaderBytes - 1); },
         "shorter than its header"},
        {"header only",
         [](FacialPatternWriter& w, std::vector<u8>& b) {
             b = w.build();
             b.resize(L::kHeaderBytes);
         },
         "a data block shorter than its head"},
        {"other magic", [](FacialPatternWriter& w, std::vector<u8>&) { w.magic = 0x00414346; },
         "not a facial pattern file"},
        {"other version", [](FacialPatternWriter& w, std::vector<u8>&) { w.version = 2; },
         "not of version 1"},
        {"block head cut short",
         [](FacialPatternWriter& w, std::vector<u8>& b) {
             w.entries.clear();
             b = w.build();
             // One byte short of the block head: 12 + 24 - 1 = 35 bytes. With no entries, nothing
             // but the head can be missing.
             b.resize(L::kHeaderBytes + L::kEntriesAt - 1);
         },
         "a data block shorter than its head"},
        {"counts that differ", [](FacialPatternWriter& w, std::vector<u8>&) { w.headerCountOverride = 1; },
         "entry counts of header and data block that differ"},
        // Three entries counted, the table of two and their values give fewer bytes than three rows.
        {"entry table past the end",
         [](FacialPatternWriter& w, std::vector<u8>&) {
             w.entries[0].values.resize(1);
             w.entries[1].values.resize(1);
             w.entries[1].channel = FacialChannel::Scale;
             // Both counts get the same value, because counts that differ are refused with another
             // reason before the table's size would matter.
             w.headerCountOverride = w.blockCountOverride = 5;
         },
         "an entry table past the end of the file"},
        {"no neutral value",
         [](FacialPatternWriter& w, std::vector<u8>&) { w.entries[1].valueNumOverride = 0; },
         "an entry without its neutral value"},
        {"one value more than stored",
         [](FacialPatternWriter& w, std::vector<u8>&) { w.entries[1].valueNumOverride = 3; },
         "an entry whose values lie past the end of the file"},
        {"a count whose bytes pass 4 GiB",
         [](FacialPatternWriter& w, std::vector<u8>&) { w.entries[0].valueNumOverride = 0xFFFFFFFF; },
         "an entry whose values lie past the end of the file"},
        {"an offset near the top of the range",
         [](FacialPatternWriter& w, std::vector<u8>&) { w.entries[0].valuesOffsetOverride = 0xFFFFFFF8; },
         "an entry whose values lie past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FacialPatternWriter writer = facialPatternTwoEntries();
        std::vector<u8> bytes;
        c.edit(writer, bytes);
        // Empty bytes mean that the edit touched only the writer. The empty file is the one case
        // where empty bytes are the input itself, so it is told apart by name.
        if (bytes.empty() && std::string(c.name) != "empty file")
            bytes = writer.build();
        EXPECT_STREQ(rFacialPattern::checkImage(bytes.data(), bytes.size()), c.why);

        LogCapture log;
        rFacialPattern pattern;
        // loadImage gets no path, so the test sets one to find it again in the log message.
        std::strcpy(pattern.mPath, "face\\bad");
        EXPECT_FALSE(pattern.loadImage(bytes.data(), bytes.size()));
        EXPECT_EQ(pattern.getEntryNum(), 0u);
        EXPECT_EQ(pattern.mpData, nullptr);
        EXPECT_TRUE(log.contains(std::string("facial pattern face\\bad refused: ") + c.why));
    }
}

// The load checks values only for channels it knows. This entry's count and offset point far
// outside the file, yet the pattern loads, so the getters must turn the entry away by its channel.
TEST(FacialPatternTest, KeepsEntriesOfOtherChannelsUnchecked) {
    FacialPatternWriter writer = facialPatternTwoEntries();
    FacialPatternEntry other;
    other.channel = 5;
    other.jointNo = 3;
    other.valueNumOverride = 0xFFFF;
    other.valuesOffsetOverride = 0x7FFFFFFF;
    writer.entries.push_back(other);
    std::unique_ptr<rFacialPattern> pattern = model_fixtures::makeFacialPattern(writer);
    ASSERT_NE(pattern, nullptr);
    ASSERT_EQ(pattern->getEntryNum(), 3u);
    EXPECT_EQ(pattern->getEntry(2).channel, 5);
    Vector4 q;
    Vector3 v;
    EXPECT_FALSE(pattern->getRotation(2, 0, &q));
    EXPECT_FALSE(pattern->getVector(2, 0, &v));
}

TEST(FacialPatternTest, ValuesEndingOnTheLastByteLoad) {
    FacialPatternWriter writer = facialPatternTwoEntries();
    std::vector<u8> bytes = writer.build();
    ASSERT_EQ(rFacialPattern::checkImage(bytes.data(), bytes.size()), nullptr);
    // The translation values are the last bytes of the file.
    bytes.pop_back();
    // One byte less cuts into the last float of the last value, which shows that the bound is
    // exact: ending on the last byte passes, one past it does not.
    EXPECT_STREQ(rFacialPattern::checkImage(bytes.data(), bytes.size()),
                 "an entry whose values lie past the end of the file");
}

TEST(FacialPatternTest, AnEmptyStreamIsRefusedAsShorterThanItsHeader) {
    u8 none = 0;
    // The stream gets a valid address with a length of 0, so the refusal must come from the
    // length.
    DvMemoryStream in(&none, 0, DvMemoryStream::kModeReadable);
    rFacialPattern pattern;
    LogCapture log;
    EXPECT_FALSE(pattern.load(&in));
    EXPECT_EQ(pattern.mpData, nullptr);
    EXPECT_TRUE(log.contains("refused: shorter than its header"));
}

TEST(FacialPatternTest, AFailedLoadEmptiesAPatternThatHeldData) {
    const std::vector<u8> good = facialPatternTwoEntries().build();
    rFacialPattern pattern;
    ASSERT_TRUE(pattern.loadImage(good.data(), good.size()));
    std::vector<u8> bad = good;
    // Changing the low byte of the version turns 1 into 9 and leaves the rest loadable, so only
    // the version causes the refusal.
    bad[FacialPatternLayout::kVersionAt] = 9;
    LogCapture log;
    EXPECT_FALSE(pattern.loadImage(bad.data(), bad.size()));
    // The earlier data must not survive a failed load, or a unit would go on posing from a file
    // that was replaced.
    EXPECT_EQ(pattern.getEntryNum(), 0u);
    EXPECT_EQ(pattern.mDataSize, 0u);
}

} // namespace
