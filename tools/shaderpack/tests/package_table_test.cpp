#include "tools/shaderpack/package_table.h"

#include "engine/core/object.h"
#include "tools/shaderpack/name_search.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using shaderpack::ObjectKind;
using shaderpack::PackageTable;

const shaderpack::NameSuffixFinder& sharedFinder() {
    static const shaderpack::NameSuffixFinder finder;
    return finder;
}

bool parseAndName(const std::string& text, PackageTable& table, std::string& error) {
    return shaderpack::parsePackageTable(text, "t.txt", table, error) &&
           shaderpack::nameObjects(table, sharedFinder(), "t.txt", error);
}

TEST(PackageTableText, ReadsObjectsFillsAndPrograms) {
    const std::string text = "package version=0x10002\n"
                             "fill 1-3 sampler S\n"
                             "2 layout Quad 0xABEE5002 elements=P:1:2:0,T:1:2:8  # a comment\n"
                             "5 function Ps stage=pixel routine=test refs=Cb samplers=3:Tex\n"
                             "6 cbuffer Cb members=gA:2,gB\n"
                             "7 value Tex hash=0AF34\n"
                             "8 technique Tq 0xA583B008 passes=2 vs=Ps ps=Ps\n"
                             "9 function Opt\n"
                             "10 function OptB variant=Opt:F439100A\n"
                             "program Tq pass=0-1 formats=0xABEE5002 extra=D set=Opt:OptB\n";
    PackageTable table;
    std::string error;
    ASSERT_TRUE(parseAndName(text, table, error)) << error;
    EXPECT_EQ(table.version, 0x10002u);
    ASSERT_EQ(table.objects.size(), 10u);
    for (u32 i = 0; i < 10; ++i)
        EXPECT_EQ(table.objects[i].index, i + 1);
    // Indices 1 and 3 from the fill range, 4 a plain value parameter.
    EXPECT_EQ(table.objects[0].kind, ObjectKind::Sampler);
    EXPECT_EQ(table.objects[0].name, "S1");
    EXPECT_EQ(table.objects[0].description.size(), 8u);
    EXPECT_EQ(table.objects[3].kind, ObjectKind::Value);
    EXPECT_EQ(table.objects[1].elements.size(), 2u);
    EXPECT_EQ(table.objects[1].elements[1].offset, 8u);
    EXPECT_EQ(table.objects[5].members[0].registers, 2u);
    EXPECT_EQ(table.objects[5].members[1].registers, 1u);
    EXPECT_EQ(table.objects[7].handle(), 0xA583B008u);
    EXPECT_EQ(crc32Update(table.objects[6].name.c_str(), 0xFFFFFFFFu) & 0xFFFFFu, 0x0AF34u);
    // The variant's tag is the XOR of the two hashes, as the engine's selection writes it.
    EXPECT_EQ(((table.objects[8].handle() ^ table.objects[9].handle()) & 0xFFFFF000u) | 10u, 0xF439100Au);
    ASSERT_EQ(table.programs.size(), 1u);
    EXPECT_EQ(table.programs[0].lastPass, 1u);
    EXPECT_EQ(table.programs[0].extra, 0xDu);
    EXPECT_EQ(table.programs[0].formats[0], table.objects[1].handle());
}

TEST(PackageTableText, RefusesBadLinesWithTheirLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"1 value A\n1 value B\n", "t.txt:2: index 1 is already the object of line 1"},
        {"1 value A\n2 value A\n", "t.txt:2: name \"A\" is already"},
        {"0 value A\n", "t.txt:1: index \"0\""},
        {"4096 value A\n", "t.txt:1: index \"4096\""},
        {"3 value A 0xA583BA66\n", "names index 2662, not 3"},
        {"1 shader A\n", "kind \"shader\""},
        {"1 value A colour=1\n", "field \"colour\" does not belong"},
        {"1 layout L\n", "needs elements"},
        {"1 layout L elements=P:15:2:0\n", "element \"P:15:2:0\""},
        {"1 technique T passes=0\n", "at least one pass"},
        {"1 technique T\nprogram T pass=1\n", "t.txt:2: pass 1 is past"},
        {"1 function F refs=Nobody\n", "reference \"Nobody\" names no object"},
        {"1 function F variant=G:0001\n", "variant of \"G\", which no line names"},
        {"1 value V hash=0\n", "a name hash of 0"},
        {"fill 5-2 value X\n", "expected fill"},
    };
    for (const Case& c : cases) {
        PackageTable table;
        std::string error;
        EXPECT_FALSE(parseAndName(c.text, table, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
    }
}

TEST(PackageTableText, RefusesTwoNamesOfOneHash) {
    // Two handles of one hash, and a free name equal in its low 20 bits to a fixed one.
    const std::string fixedPair = "1 value A 0x12345001\n2 value B 0x12345002\n";
    PackageTable table;
    std::string error;
    ASSERT_FALSE(parseAndName(fixedPair, table, error));
    EXPECT_NE(error.find("Shader object id conflict. A_"), std::string::npos) << error;
    EXPECT_NE(error.find(" : B_"), std::string::npos) << error;

    const u32 freeHash = crc32Update("Plain", 0xFFFFFFFFu) & 0xFFFFFu;
    char handle[16];
    std::snprintf(handle, sizeof(handle), "0x%05X002", freeHash);
    const std::string clash = "1 value Plain\n2 value Fixed " + std::string(handle) + "\n";
    ASSERT_FALSE(parseAndName(clash, table, error));
    EXPECT_NE(error.find("t.txt:1: Shader object id conflict. Fixed_"), std::string::npos) << error;
    EXPECT_NE(error.find(" : Plain"), std::string::npos) << error;
}

} // namespace
