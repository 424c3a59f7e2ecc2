/*
 * Checks the stream request table from raw bytes to playable sources: loading, lookup by number,
 * resolving of links, refusal of inconsistent files, saving, and the making of sources. One
 * builder lays out streams, records and speaker tables as a file image, and tests change either
 * its fields or the finished bytes before loading. Without a resource manager the tests keep to
 * streamed entries or expect the load to fail, since a resident source has to be made during the
 * load. The last two tests write files to disk and load through the manager.
 */
#include "engine/sound/tables/sound_stream_request.h"

#include "engine/app/tests/resource_test_support.h"
#include "engine/sound/source/sound_source.h"
#include "engine/sound/source/sound_source_msadpcm.h"
#include "engine/sound/tests/sound_source_support.h"
#include "engine/sound/tests/sound_table_support.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using StreamInfo = rSoundStreamRequest::RequestInfo;
using StreamEntry = rSoundStreamRequest::StreamEntry;

// Makes a record that links to nothing but `stream`: -1 stands for no link. The two link words
// hold junk on purpose, so a test can see that loading clears them and goes by the indices.
StreamInfo streamRecord(u16 number, s32 stream, u32 type = rSoundStreamRequest::kTypeStreamed, u32 mode = 0) {
    StreamInfo r{};
    r.number = number;
    r.action = 1;
    r.type = type;
    r.next = -1;
    r.angle = -1;
    r.stream = stream;
    r.streamMode = mode;
    r.speakerSet = -1;
    r.speakerSetWord = 0xCAFEF00D; // what a tool's memory left there
    r.streamWord = 0xDEADBEEF;
    return r;
}

struct StreamSpec {
    std::string name;
    StreamEntry entry;
};

// The sizes follow from the sample count, so each stream can be told apart: 9600 samples give a
// data size of 10600 and a loop end of 9600. The leading 0 is the name offset, which bytes() fills
// in.
StreamSpec adpcmStream(const std::string& name, u32 samples) {
    return {name,
            {0, 1000 + samples, samples, 2, 48000, 10, static_cast<s32>(samples),
             rSoundSourceMSADPCM::sDTI.id(), rSoundSource::kFormatMsAdpcm}};
}

// A stream-request file laid out field by field: header, stream entries, records, padding, the
// four tables, then the names.
struct StreamRequestFile {
    u32 version = 1;
    std::vector<StreamSpec> streams;
    std::vector<StreamInfo> records;
    std::vector<rSoundRequest::SpeakerSet> sets;
    std::vector<rSoundRequest::Speaker> speakers;
    std::vector<rSoundRequest::DirectionalCurve> curves;
    std::vector<rSoundRequest::DirectionalElement> elements;

    // Lays the file out in one pass and patches offsets once each position is known. The patches
    // go into the output only, so the members stay unchanged and bytes() can be called again after
    // an edit.
    std::string bytes() const {
        TableBytes f;
        // The header is 14 words, 56 bytes: magic, version, six counts from offset 8, then six
        // offsets from offset 32. The stream entries follow it directly, so their offset is
        // written as 56 at once.
        f.u32v(rSoundStreamRequest::kMagic).u32v(version);
        f.u32v(static_cast<u32>(streams.size())).u32v(static_cast<u32>(records.size()));
        f.u32v(static_cast<u32>(sets.size())).u32v(static_cast<u32>(speakers.size()));
        f.u32v(static_cast<u32>(curves.size())).u32v(static_cast<u32>(elements.size()));
        f.u32v(56).u32v(0).u32v(0).u32v(0).u32v(0).u32v(0); // offsets, patched below
        for (const StreamSpec& s : streams)
            f.raw(&s.entry, sizeof s.entry);
        // Slot 36 holds the offset of the records, which is the size reached after the stream
        // entries.
        f.put32At(36, f.size());
        for (const StreamInfo& r : records)
            f.raw(&r, sizeof r);
        f.pad(16);
        auto place = [&f](u32 slot, const auto& rows) {
            // A table without rows gets 0xFFFFFFFF as its offset. Streams and records have a real
            // offset even when there are none.
            f.put32At(slot, rows.empty() ? 0xFFFFFFFFu : f.size());
            for (const auto& row : rows)
                f.raw(&row, sizeof row);
        };
        place(40, sets);
        place(44, speakers);
        place(48, curves);
        place(52, elements);
        for (size_t i = 0; i < streams.size(); ++i) {
            // The name offset is the first word of a 36-byte stream entry, so stream 1 has its
            // slot at 92. Names come last, which makes the file's final byte the NUL of the last
            // name.
            f.put32At(56 + 36 * static_cast<u32>(i), f.size());
            f.text(streams[i].name.c_str());
        }
        return f.bytes;
    }
};

// Two streamed streams, records for each, one without a stream, two numbered 7 and one speaker set.
StreamRequestFile twoStreamFile() {
    StreamRequestFile file;
    file.streams = {adpcmStream("bgm\\title", 4800), adpcmStream("bgm\\stage01", 9600)};
    // Records 0 and 3 play stream 1 and record 1 plays stream 0. Record 3's number 0xFFFF takes no
    // place in the number index.
    file.records = {streamRecord(2, 1, rSoundStreamRequest::kTypeStreamed, 2), streamRecord(7, 0),
                    streamRecord(7, -1), streamRecord(0xFFFF, 1, rSoundStreamRequest::kTypeStreamed, 3)};
    file.records[1].speakerSet = 0;
    file.records[1].userParam4 = 0x76543210;
    file.sets = {{1, 1, 0}};
    file.speakers = {{{1, 2, 3}, {0, 0, 0}, -1}};
    return file;
}

TEST(SoundStreamRequestTable, LoadsStreamsRecordsAndLinks) {
    rSoundStreamRequest table;
    ASSERT_TRUE(loadExactly(table, twoStreamFile().bytes()));
    ASSERT_EQ(table.getStreamNum(), 2u);
    ASSERT_EQ(table.getRequestNum(), 4u);
    // The largest number indexed is 7, so slots 0 to 7 exist. Number 8 lies past the index, while
    // 0 lies within it and maps to nothing.
    EXPECT_EQ(table.getNumberIndex().length(), 8u);

    // Two records numbered 7: the later one; the largest number bounds the index.
    const StreamInfo* seven = table.findRequest(7);
    // The later record hides record 1 completely, so record 1 is reached by position below.
    ASSERT_EQ(seven, table.getRecord(2));
    EXPECT_EQ(table.getStream(seven), nullptr);
    EXPECT_EQ(table.findRequest(8), nullptr);
    EXPECT_EQ(table.findRequest(0xFFFF), nullptr);
    EXPECT_EQ(table.findRequest(0), nullptr);

    const StreamInfo* two = table.findRequest(2);
    ASSERT_NE(two, nullptr);
    rSoundStreamRequest::Stream* stage = table.getStream(two);
    ASSERT_EQ(stage, table.getStreamAt(1));
    EXPECT_STREQ(stage->mpName, "bgm\\stage01");
    EXPECT_EQ(stage->mIndex, 1);
    EXPECT_EQ(stage->mSamples, 9600u);
    EXPECT_EQ(stage->mDataSize, 10600u);
    EXPECT_EQ(stage->mChannels, 2u);
    EXPECT_EQ(stage->mSampleRate, 48000u);
    EXPECT_EQ(stage->mLoopStart, 10);
    EXPECT_EQ(stage->mLoopEnd, 9600);
    EXPECT_EQ(stage->mFormat, rSoundSource::kFormatMsAdpcm);
    EXPECT_EQ(stage->mClassId, rSoundSourceMSADPCM::sDTI.id());
    EXPECT_EQ(stage->peekSource(), nullptr); // streamed: made when first played

    // The words the file kept for the links are zeroed; the links resolve through the views.
    const StreamInfo* first = table.getRecord(1);
    EXPECT_EQ(first->streamWord, 0u);
    EXPECT_EQ(first->speakerSetWord, 0u);
    EXPECT_EQ(table.getStream(first), table.getStreamAt(0));
    ASSERT_NE(table.getSpeakerSet(first), nullptr);
    EXPECT_EQ(table.getSpeakerSet(first)->speakerNum, 1u);
    EXPECT_EQ(table.getSpeakerSet(seven), nullptr); // -1 over a stale word
    EXPECT_EQ(first->userParam4, 0x76543210u);
    // No stream here is resident, so post-load succeeds without a resource manager.
    EXPECT_TRUE(table.postLoad());
}

// A stream has no type or mode in its own entry; both come from the first record that links to it.
// Streamed sources get 0x101, to which mode 2 adds 4 and mode 3 adds 8, while modes 0, 1 and 4 add
// nothing.
TEST(SoundStreamRequestTable, TheFirstRecordOfAStreamSetsItsTypeAndCreationFlags) {
    struct Case {
        u32 type, mode, flags;
    };
    const Case cases[] = {
        {rSoundStreamRequest::kTypeResident, 2, 0x001}, // resident: loaded now, whatever the mode
        {rSoundStreamRequest::kTypeStreamed, 0, 0x101}, {rSoundStreamRequest::kTypeStreamed, 1, 0x101},
        {rSoundStreamRequest::kTypeStreamed, 2, 0x105}, {rSoundStreamRequest::kTypeStreamed, 3, 0x109},
        {rSoundStreamRequest::kTypeStreamed, 4, 0x101},
    };
    for (const Case& c : cases) {
        StreamRequestFile file;
        file.streams = {adpcmStream("bgm\\a", 100)};
        // A later record of another type does not change the stream.
        file.records = {streamRecord(1, 0, c.type, c.mode), streamRecord(2, 0, 1 - c.type, 3 - c.mode)};
        rSoundStreamRequest table;
        if (c.type == rSoundStreamRequest::kTypeResident) {
            // Without a resource manager no resident source can be made.
            LogCapture log;
            EXPECT_FALSE(loadExactly(table, file.bytes()));
            EXPECT_TRUE(log.contains("resident stream 0"));
            continue;
        }
        ASSERT_TRUE(loadExactly(table, file.bytes())) << c.mode;
        EXPECT_EQ(table.getStreamAt(0)->mType, c.type) << c.mode;
        EXPECT_EQ(table.getStreamAt(0)->mCreateFlags, c.flags) << c.mode;
    }
}

TEST(SoundStreamRequestTable, WithNoStreamsItLoadsAndPostLoads) {
    rSoundStreamRequest unloaded;
    // A table that was never loaded fails post-load, while one loaded from a file without streams
    // passes, so the stream count alone does not tell the two apart.
    EXPECT_FALSE(unloaded.postLoad());

    for (bool withRecord : {false, true}) {
        StreamRequestFile file;
        // A record with stream -1 is valid without any streams and can still be found by its
        // number.
        if (withRecord)
            file.records = {streamRecord(3, -1)};
        rSoundStreamRequest table;
        ASSERT_TRUE(loadExactly(table, file.bytes()));
        EXPECT_EQ(table.getStreamNum(), 0u);
        EXPECT_TRUE(table.postLoad());
        EXPECT_EQ(table.findRequest(3) != nullptr, withRecord);
    }
}

TEST(SoundStreamRequestTable, SaveWritesTheFileItLoaded) {
    StreamRequestFile file = twoStreamFile();
    // One curve with one element, linked from the speaker, gives all four tables a row, so saving
    // has to write a real offset for each.
    file.curves = {{1, 0.0f, -6.0f, 0}};
    file.elements = {{0.5f, -2.0f}};
    file.speakers[0].curve = 0;
    // Taken before the link words are cleared below, so the load sees the junk and the save must
    // not repeat it.
    const std::string loaded = file.bytes();
    rSoundStreamRequest table;
    ASSERT_TRUE(loadExactly(table, loaded));
    // The same bytes with the link words zeroed.
    for (StreamInfo& r : file.records)
        r.streamWord = r.speakerSetWord = 0;
    EXPECT_EQ(savedBytes(table), file.bytes());

    // The tool path writes the same file from its tables.
    std::vector<StreamEntry> entries;
    std::vector<const char*> names;
    // The loop variable has to be a reference: c_str() then points into file.streams, which
    // outlives build(). With a copy the pointers would dangle after each round.
    for (const StreamSpec& s : file.streams) {
        entries.push_back(s.entry);
        names.push_back(s.name.c_str());
    }
    rSoundStreamRequest::Tables tables;
    // Each pointer is set together with its row count. The entries handed to build() still have
    // name offset 0, so the saved offsets must be worked out from the names.
    tables.sets = file.sets.data(), tables.setCount = 1;
    tables.speakers = file.speakers.data(), tables.speakerCount = 1;
    tables.curves = file.curves.data(), tables.curveCount = 1;
    tables.elements = file.elements.data(), tables.elementCount = 1;
    rSoundStreamRequest built;
    ASSERT_TRUE(built.build(entries.data(), names.data(), 2, file.records.data(), 4, tables));
    EXPECT_EQ(savedBytes(built), file.bytes());
    EXPECT_STREQ(built.getStream(built.findRequest(2))->mpName, "bgm\\stage01");
}

// Each case breaks one rule of a file that otherwise loads. `change` edits the fields before the
// layout, and `patch` edits the finished bytes, where offsets and counts can be set to values the
// builder would not write.
TEST(SoundStreamRequestTable, RefusesFilesThatDoNotHold) {
    struct Case {
        const char* what;
        std::function<void(StreamRequestFile&)> change;
        std::function<void(std::string&)> patch; // on the bytes, after the layout
        const char* logged;
    };
    auto header = [](u32 offset, u32 value) {
        // The returned lambda captures by copy because offset and value are gone by the time the
        // case runs.
        return [=](std::string& b) {
            TableBytes t{b};
            t.put32At(offset, value);
            b = t.bytes;
        };
    };
    // Declared ahead of the cases because one of them captures it by reference and runs later in
    // the loop.
    const std::string longName(259, 'n');
    const Case cases[] = {
        {"version 2", [](StreamRequestFile& f) { f.version = 2; }, nullptr, "not a version 1"},
        {"version 0", [](StreamRequestFile& f) { f.version = 0; }, nullptr, "not a version 1"},
        {"bad magic", nullptr, header(0, 0x52515253), "not a version 1"},
        {"short header", nullptr, [](std::string& b) { b.resize(40); }, "not a version 1"},
        {"stream index past the count", [](StreamRequestFile& f) { f.records[2].stream = 2; }, nullptr,
         "record 2 links past"},
        {"stream index below -1", [](StreamRequestFile& f) { f.records[2].stream = -2; }, nullptr,
         "record 2 links past"},
        {"speaker set past the table", [](StreamRequestFile& f) { f.records[0].speakerSet = 1; }, nullptr,
         "record 0 links past"},
        {"speaker past its table", [](StreamRequestFile& f) { f.sets[0].speakerNum = 2; }, nullptr,
         "speaker set 0 links past"},
        {"curve past its table", [](StreamRequestFile& f) { f.speakers[0].curve = 0; }, nullptr,
         "speaker 0 links past"},
        {"elements past their table",
         [](StreamRequestFile& f) {
             // The curve asks for two elements where the table has one. The speaker is linked to
             // it, so every other link holds.
             f.curves = {{2, 0.0f, -6.0f, 0}};
             f.elements = {{0.5f, -2.0f}};
             f.speakers[0].curve = 0;
         },
         nullptr, "directional curve 0 links past"},
        {"stream count past the image", nullptr, header(8, 0x08000000), "do not fit"},
        {"record count past the image", nullptr, header(12, 0x01000000), "do not fit"},
        {"record offset past the image", nullptr, header(36, 0xFFFFFF00), "do not fit"},
        {"speaker table past the image", nullptr, header(44, 0x7FFFFFF0), "speaker table"},
        {"name offset past the image", nullptr, header(56, 0xFFFFFFF0), "name of stream 0"},
        {"name without its NUL", nullptr, [](std::string& b) { b.pop_back(); }, "name of stream 1"},
        {"name of 259 characters", [&](StreamRequestFile& f) { f.streams[1].name = longName; }, nullptr,
         "name of stream 1"},
        {"stream no record plays",
         [](StreamRequestFile& f) { f.records[0].stream = f.records[3].stream = 0; }, nullptr,
         "no record plays stream 1"},
    };
    for (const Case& c : cases) {
        StreamRequestFile file = twoStreamFile();
        // A case given nullptr has an empty function here, and calling one would throw.
        if (c.change)
            c.change(file);
        std::string bytes = file.bytes();
        if (c.patch)
            c.patch(bytes);
        rSoundStreamRequest table;
        LogCapture log;
        EXPECT_FALSE(loadExactly(table, bytes)) << c.what;
        // Exactly one line is logged: loading stops at the first rule broken and reports nothing
        // further.
        EXPECT_EQ(log.lines().size(), 1u) << c.what;
        EXPECT_TRUE(log.contains(c.logged)) << c.what;
        // A refused file leaves nothing behind: no streams, no records, no index, and a post-load
        // that fails as for an unloaded table.
        EXPECT_EQ(table.getStreamNum(), 0u) << c.what;
        EXPECT_EQ(table.getRequestNum(), 0u) << c.what;
        EXPECT_EQ(table.findRequest(2), nullptr) << c.what;
        EXPECT_FALSE(table.postLoad()) << c.what;
    }
    // A name of 258 characters is the longest one taken.
    StreamRequestFile file = twoStreamFile();
    file.streams[1].name = std::string(258, 'n');
    rSoundStreamRequest table;
    EXPECT_TRUE(loadExactly(table, file.bytes()));
}

// Sources made through the resource manager from files below a start folder of the test's own.
class StreamRequestSourceTest : public ResourceFolderTest {
protected:
    // Both kinds in one table. The entries claim two channels and 256 or 512 samples, while the
    // wave files on disk are mono, so it can be seen whether a value came from the entry or from
    // the source.
    StreamRequestFile residentAndStreamed() {
        StreamRequestFile file;
        file.streams = {adpcmStream("snd\\resident", 256), adpcmStream("snd\\streamed", 512)};
        file.records = {streamRecord(1, 0, rSoundStreamRequest::kTypeResident),
                        streamRecord(2, 1, rSoundStreamRequest::kTypeStreamed, 2)};
        return file;
    }
};

TEST_F(StreamRequestSourceTest, ResidentSourcesAtPostLoadStreamedOnesOnFirstPlay) {
    writeFile("nativePC/snd/resident.xsew", smallMonoXsew());
    writeFile("nativePC/snd/streamed.xsew", smallMonoXsew());
    writeFile("nativePC/snd/table.stqr", residentAndStreamed().bytes());
    // Creating the table with LoadNow runs its load and post-load before returning, so the
    // resident source can be checked straight away.
    auto* table = static_cast<rSoundStreamRequest*>(
        mManager->create(&rSoundStreamRequest::sDTI, "snd\\table", ResourceLoadFlag::LoadNow));
    ASSERT_NE(table, nullptr);
    rSoundStreamRequest::Stream* resident = table->getStream(table->findRequest(1));
    rSoundStreamRequest::Stream* streamed = table->getStream(table->findRequest(2));
    ASSERT_NE(resident->peekSource(), nullptr);
    EXPECT_TRUE(resident->peekSource()->isKindOf(&rSoundSourceMSADPCM::sDTI));
    EXPECT_TRUE(resident->peekSource()->isResident()); // made resident at the table's post-load
    EXPECT_EQ(streamed->peekSource(), nullptr);

    // getSource() makes the source when there is none yet, while peekSource() only reports what is
    // there. Hence the null check above has to come before this call.
    rSoundSource* source = streamed->getSource();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(streamed->getSource(), source); // made once
    EXPECT_FALSE(source->isResident());
    EXPECT_STREQ(source->getPath(), "snd\\streamed");
    // The streamed mode's flags reached the manager: 0x100 marks the resource.
    EXPECT_NE(source->mAttr & ResourceAttr::Flag100, 0u);
    // The entry's fields give way to the source's own.
    EXPECT_EQ(streamed->mSamples, 512u);
    streamed->refresh(nullptr);
    EXPECT_EQ(streamed->mSamples, source->mSamples);
    // The entry said two channels; the file on disk is mono.
    EXPECT_EQ(streamed->mChannels, 1u);
    cResource::release(table);
}

TEST_F(StreamRequestSourceTest, AResidentSourceThatCannotBeMadeFailsTheLoad) {
    // Only the resident file is broken. The streamed one is valid, so the failure can be put down
    // to the resident stream alone.
    writeFile("nativePC/snd/resident.xsew", "RIFF, but no wave");
    writeFile("nativePC/snd/streamed.xsew", smallMonoXsew());
    writeFile("nativePC/snd/table.stqr", residentAndStreamed().bytes());
    LogCapture log;
    EXPECT_EQ(mManager->create(&rSoundStreamRequest::sDTI, "snd\\table", ResourceLoadFlag::LoadNow), nullptr);
    EXPECT_TRUE(log.contains("resident stream 0 (snd\\resident) cannot be made"));

    // A class id that names no source makes none either.
    StreamRequestFile file = residentAndStreamed();
    // The id belongs to a real class, the table's own, but not to a sound source. The log text
    // shows that this was the reason, since resident.xsew is still unreadable at this point.
    file.streams[0].entry.classId = rSoundStreamRequest::sDTI.id();
    writeFile("nativePC/snd/other.stqr", file.bytes());
    EXPECT_EQ(mManager->create(&rSoundStreamRequest::sDTI, "snd\\other", ResourceLoadFlag::LoadNow), nullptr);
    EXPECT_TRUE(log.contains("which is no sound source"));
}

} // namespace
