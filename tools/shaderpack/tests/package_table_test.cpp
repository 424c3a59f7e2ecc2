/*
 * Feeds small table texts to the package table reader and checks the objects, program requests and
 * refusals that come out. Each test goes through one helper that parses the text and then names
 * the objects, sharing a single table and error string between the two steps. Accepted texts are
 * checked field by field; refused ones by the message, which starts with the table's label and
 * line. A handle here is a 20-bit name hash above a 12-bit index, and most expected numbers follow
 * from that split.
 */
#include "tools/shaderpack/package_table.h"

#include "engine/core/classes/object.h"
#include "tools/shaderpack/name_search.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using shaderpack::ObjectKind;
using shaderpack::PackageTable;

// The function-local static is built on the first call and lives until the process ends, so the
// naming step of each test uses the same finder.
const shaderpack::NameSuffixFinder& sharedFinder() {
    static const shaderpack::NameSuffixFinder finder;
    return finder;
}

// The && stops at the first failing step, so naming never runs on a table that failed to parse and
// the error stays that of the parse. Both steps get the label "t.txt", which the expected messages
// rely on.
bool parseAndName(const std::string& text, PackageTable& table, std::string& error) {
    return shaderpack::parsePackageTable(text, "t.txt", table, error) &&
           shaderpack::nameObjects(table, sharedFinder(), "t.txt", error);
}

TEST(PackageTableText, ReadsObjectsFillsAndPrograms) {
    // Index 2 lies inside the fill range but has its own line, which wins over the fill; index 4
    // has no line at all. Ps refers to Cb and Tex, and Tq's program to OptB's switch, by name, and
    // a name may be used before its line. In the tag F439100A the low 12 bits, 00A, are OptB's own
    // index 10.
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
    // Position i holds index i + 1, so objects[5] below is the line that starts with 6.
    for (u32 i = 0; i < 10; ++i)
        EXPECT_EQ(table.objects[i].index, i + 1);
    // Indices 1 and 3 from the fill range, 4 a plain value parameter.
    EXPECT_EQ(table.objects[0].kind, ObjectKind::Sampler);
    // A filled object takes the fill's name with its index appended: S and 1 give S1.
    EXPECT_EQ(table.objects[0].name, "S1");
    // The fill line gives no sampler fields, yet the description is there with its eight entries.
    EXPECT_EQ(table.objects[0].description.size(), 8u);
    EXPECT_EQ(table.objects[3].kind, ObjectKind::Value);
    EXPECT_EQ(table.objects[1].elements.size(), 2u);
    EXPECT_EQ(table.objects[1].elements[1].offset, 8u);
    // gA:2 asks for two registers; gB gives no count and gets one.
    EXPECT_EQ(table.objects[5].members[0].registers, 2u);
    EXPECT_EQ(table.objects[5].members[1].registers, 1u);
    // The hash A583B shifted up 12 bits, with index 8 below it.
    EXPECT_EQ(table.objects[7].handle(), 0xA583B008u);
    // The line fixed only the hash, so naming had to find a name whose CRC ends in those 20 bits;
    // the mask drops the upper 12 bits, which the hash does not hold.
    EXPECT_EQ(crc32Update(table.objects[6].name.c_str(), 0xFFFFFFFFu) & 0xFFFFFu, 0x0AF34u);
    // The variant's tag is the XOR of the two hashes, as the engine's selection writes it.
    EXPECT_EQ(((table.objects[8].handle() ^ table.objects[9].handle()) & 0xFFFFF000u) | 10u, 0xF439100Au);
    // A pass range stays one request with a first and last pass, unlike alternatives written with
    // |, which multiply requests.
    ASSERT_EQ(table.programs.size(), 1u);
    EXPECT_EQ(table.programs[0].lastPass, 1u);
    EXPECT_EQ(table.programs[0].extra, 0xDu);
    EXPECT_EQ(table.programs[0].formats[0], table.objects[1].handle());
}

TEST(PackageTableText, RefusesBadLinesWithTheirLine) {
    // The message is a fragment that must occur somewhere in the error, not the whole text.
    struct Case {
        const char* text;
        const char* message;
    };
    // Indices run from 1 to 4095, as 4096 needs a thirteenth bit. In 0xA583BA66 the low bits A66
    // are 2662, which contradicts the line's own index 3. Names and code constants must be unique
    // across lines, and a technique without passes= has no pass 1.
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
        {"1 value A code=\n", "t.txt:1: code= names no constant"},
        {"1 value A code=P::kA\n2 value B code=P::kA\n",
         "t.txt:2: code \"P::kA\" is already the constant of line 1"},
    };
    for (const Case& c : cases) {
        // A fresh table and error for each case keep an earlier case's objects and message from
        // satisfying this one.
        PackageTable table;
        std::string error;
        EXPECT_FALSE(parseAndName(c.text, table, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
    }
}

TEST(PackageTableText, AProgramNamesALayoutOfHashAloneByTheHandleTheEngineBinds) {
    // The handle 0x3A155002 names index 2, which is another layout's: the layout named by its hash
    // alone sits at index 3 and is found by the handle's hash.
    const std::string head = "2 layout Quad 0xABEE5002 elements=P:1:2:0\n"
                             "3 layout Particle hash=3A155 elements=I:1:4:0\n"
                             "8 technique Tq 0xA583B008 passes=1 vs=Vs ps=Vs\n"
                             "9 function Vs stage=vertex routine=test\n";
    struct Case {
        const char* program;
        bool accepted;
    };
    // 3A155002 fails by index, since index 2 has hash ABEE5, and is then found by hash; 3A155003
    // matches both ways. 12345 is no layout's hash, so the valid index 2 does not help. ABEE5003
    // is refused although Quad has that hash: Quad's line fixes its whole handle, so only ABEE5002
    // names it.
    const Case cases[] = {
        {"program Tq pass=0 formats=0xABEE5002,0x3A155002 extra=0\n", true},
        {"program Tq pass=0 formats=0xABEE5002,0x3A155003 extra=0\n", true},
        {"program Tq pass=0 formats=0xABEE5002,0x12345002 extra=0\n", false},
        {"program Tq pass=0 formats=0xABEE5003 extra=0\n", false},
    };
    for (const Case& c : cases) {
        PackageTable table;
        std::string error;
        // Comparing with the expected result lets one loop cover accepted and refused lines; both
        // refusals must give the same message.
        EXPECT_EQ(parseAndName(head + c.program, table, error), c.accepted) << c.program << error;
        if (!c.accepted) {
            EXPECT_NE(error.find("is not a vertex format of that handle"), std::string::npos) << error;
        }
    }
}

TEST(PackageTableText, ACodeFieldNamesTheConstantOnAnyKindOfLine) {
    // The constant's own colons and brackets belong to the value, although colons separate parts
    // in other fields. Option's hash follows from its tag: 12345 XOR ABCDE is B9F9B.
    const std::string text = "1 cbuffer Cb members=gA:2 code=ShadowParam::kCasterLightBlock\n"
                             "2 function Switch 0x12345002 code=LightParam::kPointKey[1]\n"
                             "3 function Option variant=Switch:ABCDE003 code=SwingParam::kWindsOffTag\n"
                             "4 value Plain\n";
    PackageTable table;
    std::string error;
    ASSERT_TRUE(parseAndName(text, table, error)) << error;
    const char* const codes[] = {"ShadowParam::kCasterLightBlock", "LightParam::kPointKey[1]",
                                 "SwingParam::kWindsOffTag", ""};
    // The line without code= leaves an empty string rather than an error.
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(table.objects[i].code, codes[i]) << i;
    // The members and the fixed handle must come through unchanged beside a code field.
    EXPECT_EQ(table.objects[0].members[0].registers, 2u);
    EXPECT_EQ(table.objects[1].handle(), 0x12345002u);
}

TEST(PackageTableText, RefusesTwoNamesOfOneHash) {
    // Two handles of one hash, and a free name equal in its low 20 bits to a fixed one.
    const std::string fixedPair = "1 value A 0x12345001\n2 value B 0x12345002\n";
    PackageTable table;
    std::string error;
    ASSERT_FALSE(parseAndName(fixedPair, table, error));
    EXPECT_NE(error.find("Shader object id conflict. A_"), std::string::npos) << error;
    EXPECT_NE(error.find(" : B_"), std::string::npos) << error;

    // Computes the hash that Plain gets from its unchanged name, so the clash holds without a
    // hard-coded number.
    const u32 freeHash = crc32Update("Plain", 0xFFFFFFFFu) & 0xFFFFFu;
    char handle[16];
    // The zero padding to five digits matters: a hash with leading zeros would otherwise shift the
    // index 002 out of the low 12 bits.
    std::snprintf(handle, sizeof(handle), "0x%05X002", freeHash);
    const std::string clash = "1 value Plain\n2 value Fixed " + std::string(handle) + "\n";
    // The table and error still hold the first refusal's contents, so this also depends on a new
    // parse replacing them.
    ASSERT_FALSE(parseAndName(clash, table, error));
    EXPECT_NE(error.find("t.txt:1: Shader object id conflict. Fixed_"), std::string::npos) << error;
    EXPECT_NE(error.find(" : Plain"), std::string::npos) << error;
}

} // namespace

namespace {

TEST(PackageTableText, ProgramAlternativesBecomeOneRequestACombination) {
    const std::string text =
        "package version=1\n"
        "1 layout Quad 0xABEE5001 elements=P:1:2:0\n"
        "2 function Opt\n"
        "3 function OptA\n"
        "4 function OptB\n"
        "5 value Tex\n"
        "6 function Vs stage=vertex\n"
        "7 function Ps stage=pixel refs=Opt,Tex samplers=8:Tex\n"
        "8 sampler S\n"
        "9 technique Tq passes=3 vs=Vs ps=Ps pass2=Vs:Ps2\n"
        "10 function Ps2 stage=pixel\n"
        "program Tq pass=0 formats=0xABEE5001 extra=0|5 set=Opt:OptA|OptB decode=Tex:0|80|A\n";
    PackageTable table;
    std::string error;
    ASSERT_TRUE(parseAndName(text, table, error)) << error;
    // 2 extras x 2 variants x 3 flags, in that nesting.
    ASSERT_EQ(table.programs.size(), 12u);
    // A request's position is 6 times the extra's place, plus 3 times the variant's, plus the
    // flags' place. Position 7 is 6 + 0 + 1: the second extra 5, the first variant OptA and the
    // second flags 0x80.
    const struct {
        u32 at, extra;
        const char* variant;
        u32 flags;
    } samples[] = {{0, 0, "OptA", 0},
                   {2, 0, "OptA", 0xA},
                   {3, 0, "OptB", 0},
                   {7, 5, "OptA", 0x80},
                   {11, 5, "OptB", 0xA}};
    for (const auto& s : samples) {
        SCOPED_TRACE(s.at);
        const shaderpack::ProgramRequest& r = table.programs[s.at];
        EXPECT_EQ(r.extra, s.extra);
        ASSERT_EQ(r.selections.size(), 1u);
        EXPECT_EQ(r.selections[0].second, s.variant);
        ASSERT_EQ(r.decodes.size(), 1u);
        EXPECT_EQ(r.decodes[0], (std::pair<std::string, u32>{"Tex", s.flags}));
    }
    // Pass 2 has functions of its own; the others take vs= and ps=.
    const shaderpack::TableObject& technique = *table.find("Tq");
    // Pass 0 has no entry of its own and falls back to ps=; pass2=Vs:Ps2 replaces the functions
    // for pass 2 alone.
    EXPECT_EQ(technique.pixelOf(0), "Ps");
    EXPECT_EQ(technique.pixelOf(2), "Ps2");
    EXPECT_EQ(technique.vertexOf(2), "Vs");
}

TEST(PackageTableText, RefusesBadDecodesWordsDefaultsAndPassFunctions) {
    // Takes indices 1 to 4, so the lines added below start at 5.
    const std::string head = "package version=1\n"
                             "1 value Tex\n"
                             "2 function Vs stage=vertex\n"
                             "3 function Ps stage=pixel\n"
                             "4 cbuffer Cb members=gA:1\n";
    // Each entry should break a single rule, as the loop does not check which one refused it. With
    // passes=2 the passes are 0 and 1, so pass2 is out. One register holds four numbers, so five
    // defaults overflow gB:1. Flags are hexadecimal, and 1000 is one past the largest 12-bit
    // value, FFF.
    const char* bad[] = {
        "5 technique Tq passes=2 vs=Vs ps=Ps pass2=Vs:Ps\n",                           // past the passes
        "5 technique Tq passes=2 vs=Vs ps=Ps pass1=Ps\n",                              // not vertex:pixel
        "5 technique Tq passes=1 vs=Vs ps=Ps pass0=Vs:Nothing\n",                      // names no function
        "5 technique Tq passes=2 vs=Vs ps=Ps pass1=Vs:Ps:0\n",                         // no blend of its own
        "5 technique Tq passes=2 vs=Vs ps=Ps pass1=Vs:Ps:x\n",                         // not a number
        "5 technique Tq passes=2 vs=Vs ps=Ps pass1=Vs:Ps:4\n",                         // not a blend state
        "5 technique Tq passes=2 vs=Vs ps=Ps pass1=Vs:Ps:6:7:8\n",                     // one field too many
        "5 depth D\n6 blend B\n7 technique Tq passes=2 vs=Vs ps=Ps pass1=Vs:Ps:6:0\n", // no depth state
        "5 depth D\n6 blend B\n7 technique Tq passes=2 vs=Vs ps=Ps pass1=Vs:Ps:6:6\n", // not a depth state
        "5 depth D\n6 blend B\n7 technique Tq passes=2 vs=Vs ps=Ps pass1=Vs:Ps:6:x\n", // not a number
        "5 cbuffer Cb2 members=gB:1 defaults=1,2,3,4,5\n",                   // more than the members hold
        "5 cbuffer Cb2 members=gB:1 defaults=1,x\n",                         // not a number
        "5 function Ps2 stage=pixel word=1\n",                               // words belong to options
        "5 technique Tq passes=1 vs=Vs ps=Ps\nprogram Tq decode=Tex:1000\n", // flags past 12 bits
        "5 technique Tq passes=1 vs=Vs ps=Ps\nprogram Tq decode=Cb:0\n",     // not a texture
        "5 technique Tq passes=1 vs=Vs ps=Ps\nprogram Tq decode=Tex\n",
        "5 technique Tq passes=1 vs=Vs ps=Ps\nprogram Tq extra=0|x\n",
        "5 technique Tq passes=1 vs=Vs ps=Ps\nprogram Tq vs=Ps\n",      // a pixel function
        "5 technique Tq passes=1 vs=Vs ps=Ps\nprogram Tq vs=Nothing\n", // names no function
        "5 technique Tq passes=1 vs=Vs ps=Ps\nprogram Tq ps=Vs\n",      // a vertex function
        "5 technique Tq passes=1 vs=Vs ps=Ps\nprogram Tq ps=Nothing\n", // names no function
    };
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        PackageTable table;
        std::string error;
        EXPECT_FALSE(parseAndName(head + line, table, error));
        // Searching backwards from position 0 can match only at the very start, so this tests that
        // the error begins with the table's label.
        EXPECT_EQ(error.rfind("t.txt:", 0), 0u) << error;
    }
}

} // namespace
