/*
 * Builds request tables byte by byte, loads them and checks lookups by number, links between
 * records and tables, and saving. One struct lays out a complete file from plain vectors, so a
 * test can change a row or a single word and see whether the loader refuses it. A refused load has
 * to empty the table, including whatever it held from an earlier load. The later tests load
 * through the resource manager, where a request leads to a bank, the bank to a group and the group
 * to a source, and a query about looping follows that whole chain.
 */
#include "engine/app/tests/resource_test_support.h"
#include "engine/sound/source/sound_source_msadpcm.h"
#include "engine/sound/system/sound_system.h"
#include "engine/sound/tables/sound_bank.h"
#include "engine/sound/tables/sound_request.h"
#include "engine/sound/tests/sound_source_support.h"
#include "engine/sound/tests/sound_table_support.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace {

using Info = rSoundRequest::RequestInfo;

// A link of -1 means none. The two words hold junk on purpose: the load has to decide by the index
// and put its own value in the word, so a stale word must never be taken for a pointer.
Info requestRecord(u16 number, s32 bank = -1, s32 speakerSet = -1) {
    Info r{};
    r.number = number;
    r.action = 1;
    r.next = -1;
    r.angle = -1;
    r.bank = bank;
    r.speakerSet = speakerSet;
    r.bankWord = 0xDEADBEEF; // what a tool's memory left there
    r.speakerSetWord = 0xCAFEF00D;
    return r;
}

// A request file laid out field by field: header, offsets, records, names, then the four tables.
struct RequestFile {
    u32 version = 2;
    std::vector<Info> records;
    std::vector<std::string> names;
    std::vector<rSoundRequest::SpeakerSet> sets;
    std::vector<rSoundRequest::Speaker> speakers;
    std::vector<rSoundRequest::DirectionalCurve> curves;
    std::vector<rSoundRequest::DirectionalElement> elements;

    // The header is twelve words, 48 bytes: magic, version, five counts and five offsets. Offsets
    // count from the start of the file and are known only once the parts before them are written,
    // hence the zeros that are patched later.
    std::string bytes() const {
        TableBytes f;
        f.u32v(rSoundRequest::kMagic).u32v(version).u32v(static_cast<u32>(records.size()));
        f.u32v(static_cast<u32>(sets.size())).u32v(static_cast<u32>(speakers.size()));
        f.u32v(static_cast<u32>(curves.size())).u32v(static_cast<u32>(elements.size()));
        // These five words lie at bytes 28, 32, 36, 40 and 44: the name offsets first, then sets,
        // speakers, curves and elements.
        f.u32v(0).u32v(0).u32v(0).u32v(0).u32v(0); // offsets, patched below
        for (const Info& r : records)
            f.raw(&r, sizeof r);
        f.put32At(28, f.size());
        // Keeps the start of the name-offset table. One word per name is reserved before the text
        // is written, because the place of a string depends on the strings before it.
        const u32 table = f.size();
        for (size_t i = 0; i < names.size(); ++i)
            f.u32v(0);
        for (size_t i = 0; i < names.size(); ++i) {
            f.put32At(table + 4 * static_cast<u32>(i), f.size());
            f.text(names[i].c_str());
        }
        f.pad(16);
        // Writes the offset into its header slot and then the rows as they lie in memory. A table
        // without rows gets the offset 0xFFFFFFFF, which the loader accepts only for a count of 0.
        auto place = [&f](u32 slot, const auto& rows) {
            f.put32At(slot, rows.empty() ? 0xFFFFFFFFu : f.size());
            for (const auto& row : rows)
                f.raw(&row, sizeof row);
        };
        // The order of these calls is the order of the tables in the file. The save tests compare
        // whole files byte for byte, so changing it would break them.
        place(32, sets);
        place(36, speakers);
        place(40, curves);
        place(44, elements);
        return f.bytes;
    }
};

// The smallest file that uses every table. Record 1 links to set 0, whose speakers start at
// speaker 0; speaker 0 links to curve 0 and speaker 1 to none; curve 0 owns both elements. Number
// 7 appears twice and 0xFFFF once, for the lookup rules.
RequestFile speakerRequestFile() {
    RequestFile file;
    file.records = {requestRecord(3), requestRecord(7, -1, 0), requestRecord(7, -1, -1),
                    requestRecord(0xFFFF)};
    file.sets = {{1, 2, 0}};
    file.speakers = {{{1, 2, 3}, {0, 0, 0}, 0}, {{4, 5, 6}, {0, 0, 0}, -1}};
    file.curves = {{2, 0.0f, -6.0f, 0}};
    file.elements = {{0.25f, -1.0f}, {0.75f, -3.0f}};
    return file;
}

TEST(SoundRequestTable, LooksUpNumbersAndResolvesLinks) {
    rSoundRequest table;
    ASSERT_TRUE(loadExactly(table, speakerRequestFile().bytes()));
    ASSERT_EQ(table.getRequestNum(), 4u);
    // Two records numbered 7: the later one; 0xFFFF counts for nothing, so the index ends at 8.
    EXPECT_EQ(table.findRequest(7), table.getRecord(2));
    EXPECT_EQ(table.findRequest(3), table.getRecord(0));
    // The length is the highest counted number plus one, 7 + 1. Number 8 then lies past the index
    // and 5 in an unused place, and both give null.
    EXPECT_EQ(table.getNumberIndex().length(), 8u);
    EXPECT_EQ(table.findRequest(8), nullptr);
    EXPECT_EQ(table.findRequest(5), nullptr);
    EXPECT_EQ(table.findRequest(0xFFFF), nullptr);
    // speakerSet -1 over a stale word gives none; the file's words are not kept.
    EXPECT_EQ(table.getSpeakerSet(table.getRecord(2)), nullptr);
    EXPECT_EQ(table.getRecord(2)->speakerSetWord, 0u);
    EXPECT_EQ(table.getBank(table.getRecord(0)), nullptr);
    // Taken by position, since findRequest(7) gives record 2, which has no speaker set.
    const rSoundRequest::SpeakerSet* set = table.getSpeakerSet(table.getRecord(1));
    ASSERT_NE(set, nullptr);
    const rSoundRequest::SpeakerTables& tables = table.getSpeakerTables();
    const rSoundRequest::Speaker* speaker = tables.firstSpeaker(*set);
    ASSERT_NE(speaker, nullptr);
    // The speakers of a set lie next to each other, so the pointer to the first can be indexed;
    // the second one's third coordinate is 6.
    EXPECT_EQ(speaker[1].position[2], 6.0f);
    const rSoundRequest::DirectionalCurve* curve = tables.curve(speaker[0]);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(tables.curve(speaker[1]), nullptr);
    EXPECT_EQ(tables.firstElement(*curve)[1].value, -3.0f);
}

// With no records the index still has one place, for number 0, and that place has to say that
// there is no request.
TEST(SoundRequestTable, EmptyTableIndexesNothing) {
    RequestFile file;
    rSoundRequest table;
    ASSERT_TRUE(loadExactly(table, file.bytes()));
    EXPECT_EQ(table.getNumberIndex().length(), 1u);
    EXPECT_EQ(table.findRequest(0), nullptr);
}

TEST(SoundRequestTable, SavesWhatItLoaded) {
    RequestFile file = speakerRequestFile();
    // The first two records name the banks crosswise, 1 and 0, so names written in the order of
    // use would not give the same bytes.
    file.records[0].bank = 1;
    file.records[1].bank = 0;
    file.names = {"se\\hit", "se\\step"};
    // The load clears these words and the save writes the zeros, so the expected bytes must not
    // hold the junk values.
    for (Info& r : file.records)
        r.bankWord = r.speakerSetWord = 0;
    rSoundRequest table;
    ASSERT_TRUE(loadExactly(table, file.bytes()));
    ASSERT_EQ(table.getNameNum(), 2u);
    EXPECT_STREQ(table.getName(1), "se\\step");
    EXPECT_EQ(savedBytes(table), file.bytes());
}

// Each crafted file is refused with one log line and leaves the table empty, even one that held a
// table before.
TEST(SoundRequestTable, RefusesFilesThatDoNotHold) {
    // A change is applied to the records (with an empty string) and then to the written bytes.
    using Change = std::function<void(RequestFile&, std::string&)>;
    // Runs the change twice: on the rows before the file is written, with an empty string, and on
    // the finished bytes. A change to rows takes effect the first time and is harmless the second;
    // a change to bytes has to do nothing when the string is empty.
    auto touch = [](Change change) {
        RequestFile f = speakerRequestFile();
        f.names = {"se\\hit"};
        // Links a record to the one name, so that the cases about names have something to break.
        f.records[0].bank = 0;
        std::string none;
        change(f, none);
        std::string bytes = f.bytes();
        change(f, bytes);
        return bytes;
    };
    // Overwrites one header word. The inner lambda copies offset and value because it runs after
    // this call has returned.
    auto word = [](u32 offset, u32 value) {
        return [=](RequestFile&, std::string& s) {
            if (!s.empty())
                s.replace(offset, 4, TableBytes{}.u32v(value).bytes);
        };
    };
    const struct {
        const char* name;
        // Some values are picked for their arithmetic. A name index of 0x40000000 times 4 bytes is
        // 2 to the power 32, which wraps to 0 in 32 bits, and INT32_MAX plus one does not fit an
        // s32. A check that calculates in 32 bits would let such files through.
        std::string file;
        // A part of the expected message, enough to tell that the file was refused for the reason
        // the case is about and not for another one.
        const char* log;
    } cases[] = {
        {"version 1", touch([](RequestFile& f, std::string&) { f.version = 1; }), "not a version 2"},
        {"version 3", touch([](RequestFile& f, std::string&) { f.version = 3; }), "not a version 2"},
        {"shorter than its header", speakerRequestFile().bytes().substr(0, 40), "not a version 2"},
        {"records past the image", touch(word(8, 1000)), "records do not fit"},
        {"speaker count past the image", touch(word(16, 100)), "speaker table"},
        {"table offset past the image", touch(word(44, 0x7FFFFFF0)), "directional-element table"},
        {"table offset missing for a count", touch(word(40, 0xFFFFFFFF)), "directional-curve table"},
        {"name index past the name table",
         touch([](RequestFile& f, std::string&) { f.records[1].bank = 0x40000000; }), "name-offset table"},
        {"largest name index", touch([](RequestFile& f, std::string&) { f.records[1].bank = INT32_MAX; }),
         "name-offset table"},
        {"bank index below -1", touch([](RequestFile& f, std::string&) { f.records[1].bank = -2; }),
         "links past"},
        {"name offset past the image", touch([](RequestFile&, std::string& s) {
             // The first name offset: 48 bytes of header and four records of 132 bytes put it at
             // byte 576.
             if (!s.empty())
                 s.replace(48 + 4 * 132, 4, TableBytes{}.u32v(0x10000).bytes);
         }),
         "name 0"},
        {"name without its NUL",
         [] {
             // With no tables after it, the name is the last text in the file. Keeping its 6
             // characters and dropping the rest leaves it running up to the end without a NUL.
             RequestFile f;
             f.records = {requestRecord(1, 0)};
             f.names = {"se\\hit"};
             std::string s = f.bytes();
             return s.substr(0, s.find("se\\hit") + 6);
         }(),
         "name 0"},
        {"name of 64 characters",
         touch([](RequestFile& f, std::string&) { f.names = {std::string(64, 'n')}; }), "name 0"},
        {"speaker set past the sets",
         touch([](RequestFile& f, std::string&) { f.records[1].speakerSet = 1; }), "links past its tables"},
        {"set's speakers past the speakers",
         touch([](RequestFile& f, std::string&) { f.sets[0].speakerNum = 3; }), "speaker set 0"},
        {"speaker's curve past the curves",
         touch([](RequestFile& f, std::string&) { f.speakers[1].curve = 1; }), "speaker 1"},
        {"curve's elements past the elements",
         touch([](RequestFile& f, std::string&) { f.curves[0].element = 1; }), "directional curve 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rSoundRequest table;
        // A good table is loaded first, so the checks for an empty table below show that the old
        // contents went away.
        ASSERT_TRUE(loadExactly(table, speakerRequestFile().bytes()));
        ASSERT_NE(table.findRequest(3), nullptr);
        // Starts after the good load, so the single expected line can come only from the refused
        // file.
        LogCapture log;
        EXPECT_FALSE(loadExactly(table, c.file));
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains(c.log)) << (log.lines().empty() ? "" : log.lines()[0]);
        EXPECT_EQ(table.getRequestNum(), 0u);
        EXPECT_EQ(table.findRequest(3), nullptr);
        EXPECT_EQ(table.getSpeakerTables().mpSets, nullptr); // nothing points into the freed image
    }
    // The longest accepted name has 63 characters, 64 bytes with its NUL; the case with 64
    // characters above is the first one too long.
    RequestFile longest = speakerRequestFile();
    longest.names = {std::string(63, 'n')};
    longest.records[0].bank = 0;
    rSoundRequest table;
    EXPECT_TRUE(loadExactly(table, longest.bytes()));
}

TEST(SoundRequestTable, ToolBuiltTableSavesAsAFile) {
    RequestFile file = speakerRequestFile();
    file.records[0].bank = 0;
    file.names = {"se\\hit"};
    const char* names[] = {"se\\hit"};
    rSoundRequest table;
    // The records go in with their junk words, which are cleared in the test's copy only
    // afterwards. Equal bytes therefore show that build clears them too, and the lookup below that
    // it also makes the number index.
    ASSERT_TRUE(table.build(file.records.data(), 4, names, 1, file.sets.data(), 1, file.speakers.data(), 2,
                            file.curves.data(), 1, file.elements.data(), 2));
    for (Info& r : file.records)
        r.bankWord = r.speakerSetWord = 0;
    EXPECT_EQ(savedBytes(table), file.bytes());
    EXPECT_EQ(table.findRequest(7), table.getRecord(2));
}

// Request tables loaded through the resource manager create their banks through it.
using RequestBankResourceTest = ResourceFolderTest;

TEST_F(RequestBankResourceTest, RecordsGetTheBanksTheyName) {
    const rSoundBank::FileGroup groups[] = {{5, 0, 0}};
    rSoundBank built;
    ASSERT_TRUE(built.build(groups, 1, nullptr, nullptr, 0, nullptr, 0));
    writeFile("nativePC/se/bank.sbkr", savedBytes(built));
    RequestFile file;
    // Requests 1 and 3 name the same bank and request 2 none, to check sharing and the null
    // answer.
    file.records = {requestRecord(1, 0), requestRecord(2, -1), requestRecord(3, 0)};
    file.names = {"se\\bank"};
    writeFile("nativePC/se/table.srqr", file.bytes());

    auto* table = static_cast<rSoundRequest*>(
        mManager->create(&rSoundRequest::sDTI, "se\\table", ResourceLoadFlag::LoadNow));
    ASSERT_NE(table, nullptr);
    // The bank returned here is borrowed from the table and is not released by the test; the two
    // releases at the end are for the look-up and for the table.
    rSoundBank* bank = table->getBank(table->findRequest(1));
    ASSERT_NE(bank, nullptr);
    EXPECT_STREQ(bank->getPath(), "se\\bank");
    ASSERT_NE(bank->findGroup(5), nullptr);
    EXPECT_EQ(table->getBank(table->findRequest(3)), bank); // one bank, shared
    EXPECT_EQ(table->getBank(table->findRequest(2)), nullptr);
    // LookUpOnly has to find the bank that loading the table made, under the same path. A second
    // object would mean that the manager did not share it.
    EXPECT_EQ(mManager->create(&rSoundBank::sDTI, "se\\bank", ResourceLoadFlag::LookUpOnly), bank);
    cResource::release(bank); // the look-up's reference
    cResource::release(table);
}

// Whether a request loops is the table's answer: the record with that number, its bank's group for
// the record's bank key, the first entry's source and its loop points.
TEST_F(RequestBankResourceTest, ALoopRequestIsOneWhoseGroupsFirstSourceLoops) {
    XsewParts looping;
    looping.format = nSoundSourceBuild::adpcmFormatChunk(1);
    looping.data = std::string(70 * 4, '\0');
    looping.loopStart = 10;
    looping.loopEnd = 99;
    writeFile("nativePC/se/loop.xsew", nSoundSourceBuild::xsewImage(looping));
    writeFile("nativePC/se/once.xsew", smallMonoXsew());
    rSoundBank::EntryBody entries[3]{};
    for (rSoundBank::EntryBody& entry : entries) {
        // A bank entry names its source by class as well as by path, so the manager knows what to
        // create.
        entry.classId = rSoundSourceMSADPCM::sDTI.id();
        entry.weight = 1;
    }
    // Runs parallel to the entries: entry i takes its source from name i. Group 6 covers entries 1
    // and 2, the plain source and then the looping one, so a search through the whole group would
    // wrongly find a loop.
    const char* const names[] = {"se\\loop", "se\\once", "se\\loop"};
    // Group 5: the looping source first; 6: the plain one first, the looping one second; 0xFFFF,
    // the looping one, which a bank key of -1 must not reach.
    const rSoundBank::FileGroup groups[] = {
        {5u | (1u << 17), 0, 1}, {6u | (2u << 17), 1, 2}, {0xFFFFu | (1u << 17), 0, 1}};
    rSoundBank built;
    ASSERT_TRUE(built.build(groups, 3, entries, names, 3, nullptr, 0));
    writeFile("nativePC/se/bank.sbkr", savedBytes(built));
    RequestFile file;
    file.records = {requestRecord(1, 0), requestRecord(2, 0), requestRecord(3, -1), requestRecord(4, 0),
                    requestRecord(5, 0)};
    file.records[0].bankKey = 5;
    file.records[1].bankKey = 6;
    file.records[2].bankKey = 5;  // no bank
    file.records[3].bankKey = 9;  // no such group
    file.records[4].bankKey = -1; // no group, though one is keyed 0xFFFF
    file.names = {"se\\bank"};
    writeFile("nativePC/se/table.srqr", file.bytes());

    auto* table = static_cast<rSoundRequest*>(
        mManager->create(&rSoundRequest::sDTI, "se\\table", ResourceLoadFlag::LoadNow));
    ASSERT_NE(table, nullptr);
    const struct {
        rSoundRequest* request;
        // A request number, not a position in the records. 8 is past the highest number and -1
        // below the lowest.
        s32 index;
        bool loops;
    } cases[] = {
        {table, 1, true},  {table, 2, false}, {table, 3, false},  {table, 4, false},
        {table, 5, false}, {table, 8, false}, {table, -1, false}, {nullptr, 1, false},
    };
    // Each link that is missing on the way has to give false: no table, no such number, no bank,
    // no such group. Only request 1 gets through to a first source that loops.
    for (const auto& c : cases)
        EXPECT_EQ(sSound::isLoopRequest(c.request, c.index), c.loops) << "request number " << c.index;
    cResource::release(table);
}

} // namespace
