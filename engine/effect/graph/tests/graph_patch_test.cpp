// The graph patch and its "gpt" file: what a save writes at which offset, what a load takes back
// (and what it leaves: the results of Sub, Mul and Div, texture references, step routines), the
// edges linked from the records, and the files a load refuses without reading outside them.
#include "engine/effect/graph/graph_patch.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/effect/graph/graph_components.h"
#include "tests/fixtures/effect/gpt_builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace GptNodes = nGraphComponent;
using effect_fixtures::GptArithmetic;
using effect_fixtures::GptBuilder;
using effect_fixtures::GptOscillatorFields;

// Loads the bytes from a buffer of exactly their size, so a read past them is reported.
bool gptLoad(rGraphPatch& patch, const std::vector<u8>& bytes) {
    // The stream reads this local copy, which is gone when the helper returns, so a later check
    // that still depended on the input bytes would be reading freed memory.
    std::vector<u8> copy = bytes;
    DvMemoryStream in(copy.data(), static_cast<u32>(copy.size()), DvMemoryStream::kModeReadable);
    return patch.load(&in);
}

// Returns what the save wrote and, if `ok` is given, stores the save's result there. A test can
// then check the result and the bytes of the same call, which the failure cases need: false
// together with no bytes.
std::vector<u8> gptSave(rGraphPatch& patch, bool* ok = nullptr) {
    DvMemoryStream out;
    const bool saved = patch.save(&out);
    if (ok != nullptr)
        *ok = saved;
    // The length is the stream's position after the save, counted from the start of the buffer. A
    // save that wrote nothing leaves it at 0 and gives an empty vector.
    return std::vector<u8>(out.getBuffer(), out.getBuffer() + out.tell());
}

// Appends by the class record of T, which is what makes the cast to T valid. The order of these
// calls is the member order, so it decides the indices given to gptMember and the order in which
// members are saved.
template <class T> T* gptAdd(rGraphPatch& patch) {
    return static_cast<T*>(patch.components().append(&T::sDTI));
}

// Walks the list from its head and counts from 0, while the numbers in the file count from 1: the
// member the builder calls 3 is gptMember(patch, 2). An index past the end gives null.
GptNodes::Base* gptMember(const rGraphPatch& patch, u32 index) {
    GptNodes::Base* c = patch.components().head();
    for (u32 i = 0; i < index && c != nullptr; ++i)
        c = c->next();
    return c;
}

// The inverse of gptMember, by address. Positions can be compared between two patches where
// pointers can't. A component that is not in the list, null included, gives ~0u.
u32 gptIndexOf(const rGraphPatch& patch, const GptNodes::Base* component) {
    u32 i = 0;
    for (const GptNodes::Base* c = patch.components().head(); c != nullptr; c = c->next(), ++i)
        if (c == component)
            return i;
    return ~0u;
}

// Counts the edges that have a destination, so an edge member left without ends doesn't count. The
// kind is tested first because the cast to Edge is valid for that kind alone.
u32 gptLinkedEdges(const rGraphPatch& patch) {
    u32 n = 0;
    for (const GptNodes::Base* c = patch.components().head(); c != nullptr; c = c->next())
        if (c->kind() == GraphComponentKind::Edge &&
            static_cast<const GptNodes::Edge*>(c)->destination() != nullptr)
            ++n;
    return n;
}

// Appends a new edge and connects it, destination first and source second, though values flow from
// source to destination. EXPECT is used because gtest's ASSERT macros need a function returning
// void; after a failed connect the edge is still returned.
GptNodes::Edge* gptJoin(rGraphPatch& patch, GptNodes::Base* destination, GraphPort& destinationPort,
                        GptNodes::Base* source, GraphPort& sourcePort) {
    auto* edge = gptAdd<GptNodes::Edge>(patch);
    EXPECT_EQ(edge->connect(destination, &destinationPort, source, &sourcePort),
              GraphConnectResult::Connected);
    return edge;
}

// Puts four bytes together with the lowest first, whatever the host's byte order: 04 03 02 01
// gives 0x01020304. at() throws on an offset past the end, so a short file fails the test instead
// of reading outside the vector.
u32 gptWord(const std::vector<u8>& bytes, u32 at) {
    u32 v = 0;
    for (u32 i = 0; i < 4; ++i)
        v |= u32{bytes.at(at + i)} << (8 * i);
    return v;
}

TEST(GraphPatchResource, ResourceBasics) {
    rGraphPatch patch;
    EXPECT_STREQ(patch.getExt(), "gpt");
    EXPECT_EQ(patch.mAttr, 0x16u);
    // An empty patch saves nothing.
    bool saved = true;
    // `saved` starts as true, so the false checked next can only have come from the save.
    EXPECT_TRUE(gptSave(patch, &saved).empty());
    EXPECT_FALSE(saved);
    gptAdd<GptNodes::Filter>(patch);
    gptAdd<GptNodes::Variable>(patch);
    // The patch has two members here, so the empty output is not due to an empty patch: saveNative
    // reports success and writes nothing.
    DvMemoryStream native;
    EXPECT_TRUE(patch.saveNative(&native));
    EXPECT_EQ(native.tell(), 0u);
    // createDefault is called on a filled patch on purpose: it has to drop both members and leave
    // no root. unload is checked the same way below, with one member.
    EXPECT_TRUE(patch.createDefault());
    EXPECT_EQ(patch.components().count(), 0u);
    EXPECT_EQ(patch.components().root(), nullptr);
    gptAdd<GptNodes::Filter>(patch);
    patch.unload();
    EXPECT_EQ(patch.components().count(), 0u);
}

// A patch made through the list saves, byte for byte, as the builder writes the same description:
// the header, the class ids, the heads, the class fields and port images at their offsets, zeros
// for the ignored words, and the edge records in list order.
TEST(GraphPatchResource, ASaveWritesEveryFieldAtItsOffset) {
    // The append order gives the file numbers used by the builder calls below: filter 1, colour 2,
    // variable 3, Div 4, oscillator 5, texture node 6, then the five edges.
    rGraphPatch patch;
    auto* filter = gptAdd<GptNodes::Filter>(patch);
    filter->mColor = 0xFF112233u;
    auto* colour = gptAdd<GptNodes::Color>(patch);
    colour->mColor = 0x44556677u;
    colour->mEnable = false;
    auto* value = gptAdd<GptNodes::Variable>(patch);
    // A value is saved as a type word and a data word. Judging by the pairs in these tests, type 0
    // is u32, 1 is s32 and 2 is f32, so -5 becomes 1 and 0xFFFFFFFB, and the 0.25 of Div becomes 2
    // and its float bits.
    value->mValue = VariableValue::ofS32(-5);
    auto* div = gptAdd<GptNodes::Div>(patch);
    div->mValue = VariableValue::ofF32(0.25f);
    auto* osc = gptAdd<GptNodes::Oscillator>(patch);
    osc->mOscillator.mAmplitude = 3.0f;
    osc->mOscillator.mEnvMode = 1;
    auto* map = gptAdd<GptNodes::BaseMap>(patch);
    // Each join appends its edge at once, so the order of these four calls is also the order of
    // the edge records.
    gptJoin(patch, filter, filter->mInputColor, colour, colour->mOutput);
    gptJoin(patch, colour, colour->mInputB, div, div->mOutput);
    gptJoin(patch, div, div->mInputA, value, value->mOutput);
    gptJoin(patch, filter, filter->mFunction, map, map->mOutFunc);
    gptAdd<GptNodes::Edge>(patch); // no ends: a zero record

    GptBuilder file;
    file.filter(0xFF112233u);
    file.color(0x44556677u);
    file.enable(2, false);
    file.variable(1, static_cast<u32>(-5));
    file.arithmetic(GptArithmetic::Div, 2, std::bit_cast<u32>(0.25f));
    GptOscillatorFields fields;
    fields.amplitude = 3.0f;
    fields.envelope = 1;
    file.oscillator(fields);
    file.baseMap();
    // An edge takes up two places in the file: a body among the members, added here, and a 16-byte
    // record after all the bodies, added by link and edgeRecord.
    for (u32 i = 0; i < 5; ++i)
        file.edge();
    // link takes the destination's number and port, then the source's, in the same order as
    // gptJoin. The fifth record is written out as zeros to match the edge without ends.
    file.link(1, "mInputColor", 2, "mOutput")
        .link(2, "mInputB", 4, "mOutput")
        .link(4, "mInputA", 3, "mOutput")
        .link(1, "mFunction", 6, "mOutFunc")
        .edgeRecord(0, 0, 0, 0);
    bool saved = false;
    const std::vector<u8> bytes = gptSave(patch, &saved);
    EXPECT_TRUE(saved);
    const std::vector<u8> expected = file.bytes();
    ASSERT_EQ(bytes.size(), expected.size());
    // The sum is a 16-byte header, a 4-byte class id plus a body for each member, and 16 bytes for
    // each edge record, 1012 bytes in all. Stating it apart from the builder catches a wrong body
    // size that the save and the builder might share.
    EXPECT_EQ(bytes.size(),
              16u + (4 + 80) + (4 + 140) + (4 + 64) + (4 + 104) * 2 + (4 + 80) + 5 * (4 + 60) + 5 * 16);
    // The sizes were asserted equal above, so one index serves both vectors. ASSERT stops at the
    // first difference, since one shifted field would otherwise report nearly every byte after it.
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], expected[i]) << "byte " << i;
}

// Everything serialisable comes back; the results of Sub, Mul and Div do not (they are {0, 0}
// until the next evaluation), that of Add does; the edges join the same ports.
TEST(GraphPatchResource, SaveThenLoadKeepsTheSerialisedValuesAndTheEdges) {
    rGraphPatch patch;
    auto* filter = gptAdd<GptNodes::Filter>(patch);
    filter->mColor = 0xFF0000FFu;
    auto* colour = gptAdd<GptNodes::Color>(patch);
    colour->mColor = 0x01020304u;
    colour->mEnable = false;
    auto* value = gptAdd<GptNodes::Variable>(patch);
    value->mValue = VariableValue::ofU32(77);
    // These become members 3 to 6, in the order Add, Sub, Mul, Div. All four get the same 1.5, so
    // any difference after the load comes from the class and not from the value.
    GptNodes::Arithmetic* nodes[4] = {gptAdd<GptNodes::Add>(patch), gptAdd<GptNodes::Sub>(patch),
                                      gptAdd<GptNodes::Mul>(patch), gptAdd<GptNodes::Div>(patch)};
    for (GptNodes::Arithmetic* n : nodes)
        n->mValue = VariableValue::ofF32(1.5f);
    auto* osc = gptAdd<GptNodes::Oscillator>(patch);
    osc->mOscillator.init(::Oscillator::Triangle, 1.0f, 2.0f, 0.5f);
    osc->mOscillator.mEnvMode = 1;
    gptJoin(patch, filter, filter->mInputColor, colour, colour->mOutput);
    gptJoin(patch, colour, colour->mInputG, nodes[1], nodes[1]->mOutput);
    gptJoin(patch, nodes[1], nodes[1]->mInputB, value, value->mOutput);
    gptAdd<GptNodes::Edge>(patch);
    const std::vector<u8> bytes = gptSave(patch);

    rGraphPatch loaded;
    gptAdd<GptNodes::Filter>(loaded); // emptied by the load
    ASSERT_TRUE(gptLoad(loaded, bytes));
    ASSERT_EQ(loaded.components().count(), patch.components().count());
    EXPECT_EQ(gptIndexOf(loaded, loaded.components().root()), 0u);
    u32 index = 0;
    // The loop ends on `a` alone and uses `b` without a null test, which the count asserted above
    // makes valid.
    for (const GptNodes::Base *a = patch.components().head(), *b = loaded.components().head(); a != nullptr;
         a = a->next(), b = b->next(), ++index) {
        SCOPED_TRACE(a->getDTI()->name());
        ASSERT_EQ(b->getDTI(), a->getDTI());
        EXPECT_EQ(b->mEnable, a->mEnable);
        EXPECT_EQ(b->mType, a->mType);
        EXPECT_EQ(b->mObjectListID, index + 1);
    }
    auto* f = static_cast<GptNodes::Filter*>(gptMember(loaded, 0));
    auto* c = static_cast<GptNodes::Color*>(gptMember(loaded, 1));
    EXPECT_EQ(f->mColor, 0xFF0000FFu);
    EXPECT_EQ(c->mColor, 0x01020304u);
    EXPECT_FALSE(c->mEnable);
    EXPECT_EQ(static_cast<GptNodes::Variable*>(gptMember(loaded, 2))->mValue, VariableValue::ofU32(77));
    EXPECT_EQ(static_cast<GptNodes::Arithmetic*>(gptMember(loaded, 3))->mValue, VariableValue::ofF32(1.5f));
    // Members 4 to 6 are Sub, Mul and Div. The saved 1.5 is in the file for them too, so {0, 0}
    // shows that the load passes over it.
    for (u32 i = 4; i < 7; ++i)
        EXPECT_EQ(static_cast<GptNodes::Arithmetic*>(gptMember(loaded, i))->mValue, (VariableValue{0, 0}))
            << i;
    const ::Oscillator& o = static_cast<GptNodes::Oscillator*>(gptMember(loaded, 7))->mOscillator;
    // The routine word sits at offset 44 of the oscillator, right after the compared bytes. It has
    // to be left out because the file doesn't carry it.
    EXPECT_EQ(std::memcmp(&o, &osc->mOscillator, 44), 0); // all but the routine word
    // Members 8 to 10 are the joined edges. Their ends are compared by list position and port id,
    // because the two patches hold different objects; the back pointers of both ports must then
    // name the loaded edge itself.
    for (u32 e = 0; e < 3; ++e) {
        const auto* a = static_cast<const GptNodes::Edge*>(gptMember(patch, 8 + e));
        const auto* b = static_cast<const GptNodes::Edge*>(gptMember(loaded, 8 + e));
        SCOPED_TRACE(e);
        ASSERT_NE(b->destination(), nullptr);
        EXPECT_EQ(gptIndexOf(loaded, b->destination()), gptIndexOf(patch, a->destination()));
        EXPECT_EQ(gptIndexOf(loaded, b->source()), gptIndexOf(patch, a->source()));
        EXPECT_EQ(b->destinationPort()->mId, a->destinationPort()->mId);
        EXPECT_EQ(b->sourcePort()->mId, a->sourcePort()->mId);
        EXPECT_EQ(b->destinationPort()->mpEdge, b);
        EXPECT_EQ(b->sourcePort()->mpEdge, b);
    }
    const auto* loose = static_cast<const GptNodes::Edge*>(gptMember(loaded, 11));
    EXPECT_TRUE(loose->destination() == nullptr && loose->source() == nullptr);
}

// Edges anywhere in the list: the records go to the edge members in list order.
TEST(GraphPatchResource, EdgesBetweenOtherMembersLinkInListOrder) {
    // The members come out as filter 1, edge 2, colour 3, edge 4, variable 5. The first record
    // must go to member 2 and the second to member 4, although other members lie between them.
    GptBuilder file;
    const u32 filter = file.filter(0xFF0000FFu);
    file.edge();
    const u32 colour = file.color(0x80102030u);
    file.edge();
    const u32 value = file.variableF32(300.0f);
    file.link(filter, "mInputColor", colour, "mOutput").link(colour, "mInputR", value, "mOutput");
    rGraphPatch patch;
    ASSERT_TRUE(gptLoad(patch, file.bytes()));
    auto* first = static_cast<GptNodes::Edge*>(gptMember(patch, 1));
    auto* second = static_cast<GptNodes::Edge*>(gptMember(patch, 3));
    EXPECT_EQ(first->destination(), gptMember(patch, 0));
    EXPECT_EQ(first->source(), gptMember(patch, 2));
    EXPECT_EQ(second->destination(), gptMember(patch, 2));
    EXPECT_EQ(second->source(), gptMember(patch, 4));
    // Evaluating the root pulls the values through both edges. 300 is 0x12C, of which the red byte
    // keeps 0x2C, and red is the lowest byte of the colour: 0x80102030 becomes 0x8010202C on the
    // edge into the filter.
    patch.components().root()->evaluate(1.0f);
    EXPECT_EQ(first->mValue, VariableValue::ofU32(0x8010202Cu));
}

// A texture reference and an oscillator's routine are addresses of the writer: never taken.
TEST(GraphPatchResource, WriterAddressesAreNeitherReadNorWritten) {
    // The marker 0xDEADBEEF is put in each word that held an address, so a load that took one over
    // would show it in the pointers checked below.
    GptBuilder file;
    file.baseMap(0xDEADBEEFu);
    GptOscillatorFields fields;
    fields.base = 2.0f;
    fields.routine = 0xDEADBEEFu;
    file.oscillator(fields);
    const u32 edge = file.edge();
    file.bodyWord(edge, 44, 0xDEADBEEFu).bodyWord(edge, 56, 0xDEADBEEFu); // the ends
    rGraphPatch patch;
    ASSERT_TRUE(gptLoad(patch, file.bytes()));
    EXPECT_EQ(static_cast<GptNodes::BaseMap*>(gptMember(patch, 0))->baseMap(), nullptr);
    auto* osc = static_cast<GptNodes::Oscillator*>(gptMember(patch, 1));
    EXPECT_EQ(osc->mOscillator.mReserved, 0u);
    // The oscillator needs a consumer for its result to be seen, so a temporary Add and an edge
    // are put behind it. At its peak the sine stands one above the base of 2, and the 3 on the
    // edge shows that a working routine was chosen without the file's word.
    auto* sink = gptAdd<GptNodes::Add>(patch);
    GptNodes::Edge* out = gptJoin(patch, sink, sink->mInputA, osc, osc->mOutput);
    osc->evaluate(15.0f); // a quarter of the sine's cycle
    EXPECT_NEAR(out->mValue.asF32(), 3.0f, 1e-6f);
    const auto* loose = static_cast<const GptNodes::Edge*>(gptMember(patch, 2));
    EXPECT_TRUE(loose->destination() == nullptr && loose->source() == nullptr);
    // The helpers have to go before the save, the edge first and then its end. Otherwise the file
    // would hold two more members than the builder's description, whose body offsets are used
    // below.
    delete out;
    delete sink;
    const std::vector<u8> again = gptSave(patch);
    // The four words are the texture reference, the oscillator's routine and the two ends of the
    // edge. The oscillator starts 36 bytes into its node's body, hence 36 + 44.
    EXPECT_EQ(gptWord(again, file.bodyOffset(1) + 36), 0u);
    EXPECT_EQ(gptWord(again, file.bodyOffset(2) + 36 + 44), 0u);
    EXPECT_EQ(gptWord(again, file.bodyOffset(3) + 44), 0u);
    EXPECT_EQ(gptWord(again, file.bodyOffset(3) + 56), 0u);
}

// Files a load refuses or reads in part. Each is loaded from a buffer of exactly its size.
TEST(GraphPatchResource, LoaderRobustness) {
    // Five members without any edge record: filter 1, edge 2, colour 3, edge 4, variable 5. Cases
    // that need records of their own start from this one.
    auto base = [] {
        GptBuilder file;
        file.filter();
        file.edge();
        file.color();
        file.edge();
        file.variableF32(1.0f);
        return file;
    };
    // The complete good file: the base with both edges used, variable into colour and colour into
    // filter. Most cases change one thing in it, so a different outcome can be put down to that
    // change.
    auto linked = [&] {
        GptBuilder file = base();
        file.link(1, "mInputColor", 3, "mOutput").link(3, "mInputA", 5, "mOutput");
        return file;
    };
    // The counts matter for refused files as well, since a refused load may keep the members read
    // before the failure.
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        bool loads;
        u32 members; // after the load
        u32 edges;   // linked after the load
    };
    std::vector<Case> cases;
    cases.push_back({"the file as built", linked().bytes(), true, 5, 2});
    cases.push_back({"no bytes", {}, false, 0, 0});
    cases.push_back({"a header without members is an empty patch", GptBuilder().bytes(), true, 0, 0});
    {
        GptBuilder file;
        file.filter();
        std::vector<u8> bytes = file.bytes();
        bytes.pop_back();
        cases.push_back({"the only body a byte short", bytes, false, 0, 0});
    }
    cases.push_back({"a wrong magic", linked().magic(0x00545046).bytes(), false, 0, 0});
    cases.push_back({"version 0x00090427", linked().version(0x00090427).bytes(), false, 0, 0});
    // The five real members stay but no edge is linked, so the failure comes before any record is
    // applied.
    cases.push_back({"a member past the file", linked().componentCount(6).bytes(), false, 5, 0});
    cases.push_back({"a huge member count", linked().componentCount(0xFFFFFFFFu).bytes(), false, 5, 0});
    // Two whole records are present, yet none is linked: a count that doesn't fit the file is
    // refused before the first record is used.
    cases.push_back({"an edge record past the file", linked().edgeCount(3).bytes(), false, 5, 0});
    cases.push_back({"records past the edge count are not read", linked().edgeCount(1).bytes(), true, 5, 1});
    // 0x40000000 records of 16 bytes are 2^34 bytes, which is 0 in 32-bit arithmetic. A size check
    // done in 32 bits would let this count through.
    cases.push_back({"a huge edge count", linked().edgeCount(0x40000000u).bytes(), false, 5, 0});
    {
        GptBuilder file = linked();
        file.classId(3, 0x12345678u);
        cases.push_back({"an unknown class id keeps the members before it", file.bytes(), false, 2, 0});
    }
    {
        GptBuilder file = linked();
        // This id and the one in the next case belong to classes that exist but can't serve as a
        // member, so finding the class is not enough for the load to go on.
        file.classId(1, GptBuilder::classIdOf("nGraphComponent::Base"));
        cases.push_back({"the abstract base's id", file.bytes(), false, 0, 0});
    }
    {
        GptBuilder file = linked();
        file.classId(1, GptBuilder::classIdOf("rGraphPatch"));
        cases.push_back({"a class that is no component", file.bytes(), false, 0, 0});
    }
    {
        GptBuilder file = linked();
        file.type(5, 5); // a variable that says it is an edge
        cases.push_back({"a body whose mType is not its class's", file.bytes(), false, 4, 0});
    }
    {
        GptBuilder file = base();
        // A record naming a component that doesn't exist is not an error: the record after it
        // still links and the load succeeds.
        file.link(1, "mInputColor", 99, "mOutput").link(3, "mInputA", 5, "mOutput");
        cases.push_back({"a missing component links nothing; the edge waits", file.bytes(), true, 5, 1});
    }
    {
        GptBuilder file = base();
        // Both component numbers are valid here. The first record has an unknown source port, the
        // second an unknown destination port, so each lookup is tried alone.
        file.link(1, "mInputColor", 3, "mOutputX").link(1, "mNoSuchPort", 3, "mOutput");
        cases.push_back({"missing ports link nothing", file.bytes(), true, 5, 0});
    }
    {
        GptBuilder file = linked();
        file.link(1, "mFunction", 5, "mOutput");
        cases.push_back({"a record with no edge left is ignored", file.bytes(), true, 5, 2});
    }
    {
        GptBuilder file;
        // The Add feeds its own input. Unlike a missing port this fails the load, as evaluating
        // such a node would never come to an end.
        file.arithmetic(GptArithmetic::Add);
        file.edge();
        file.link(1, "mInputA", 1, "mOutput");
        cases.push_back({"a self-loop", file.bytes(), false, 2, 0});
    }
    {
        GptBuilder file;
        // The first record, Add into Mul, is linked; the second would close the ring and is
        // refused. The first link stays in place, hence one edge in a failed load.
        file.arithmetic(GptArithmetic::Add);
        file.arithmetic(GptArithmetic::Mul);
        file.edge();
        file.edge();
        file.link(2, "mInputA", 1, "mOutput").link(1, "mInputB", 2, "mOutput");
        cases.push_back({"a cycle", file.bytes(), false, 4, 1});
    }
    {
        GptBuilder file = base();
        // The port exists but has the wrong direction, which fails the load, while a port that
        // can't be found is passed over.
        file.link(3, "mOutput", 5, "mOutput");
        cases.push_back({"an output port as destination", file.bytes(), false, 5, 0});
    }
    {
        GptBuilder file = base();
        // The variable now carries the number 3 as well as the colour packer, and the repeated
        // number doesn't fail the load.
        file.listId(5, 3).link(1, "mInputColor", 3, "mOutput");
        cases.push_back({"a repeated list id names the first member", file.bytes(), true, 5, 1});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rGraphPatch patch;
        EXPECT_EQ(gptLoad(patch, c.bytes), c.loads);
        EXPECT_EQ(patch.components().count(), c.members);
        EXPECT_EQ(gptLinkedEdges(patch), c.edges);
        // Whatever was kept evaluates to its end.
        if (GptNodes::Base* root = patch.components().root())
            root->evaluate(1.0f);
    }
    // Every truncation of the good file is refused.
    const std::vector<u8> whole = linked().bytes();
    // The good file has no spare bytes at its end, so each cut takes away something the header
    // promises. The loop stops before the full size, which does load.
    for (size_t size = 0; size < whole.size(); ++size) {
        rGraphPatch patch;
        EXPECT_FALSE(gptLoad(patch, std::vector<u8>(whole.begin(), whole.begin() + static_cast<long>(size))))
            << size << " bytes";
    }
}

// Each class alone, with every field it saves set away from its default, saves as the builder
// writes it: the body size, the class fields and where the port images start.
TEST(GraphPatchResource, EachClassSavesItsOwnLayout) {
    // Each case states the same member twice: `make` through the patch and `describe` through the
    // builder. The lambdas capture nothing, which lets them convert to plain function pointers.
    struct Case {
        const char* what;
        void (*make)(rGraphPatch&);
        void (*describe)(GptBuilder&);
    } cases[] = {
        {"edge",
         [](rGraphPatch& p) {
             // The edge has a value but no ends. Its value goes into the body, and its record must
             // still be there, all zeros, which is why this case alone calls edgeRecord.
             gptAdd<GptNodes::Edge>(p)->mValue = VariableValue{1, 0x1234u};
         },
         [](GptBuilder& f) { f.edgeRecord(0, 0, 0, 0).edge(1, 0x1234u); }},
        {"filter", [](rGraphPatch& p) { gptAdd<GptNodes::Filter>(p)->mColor = 0x0A0B0C0Du; },
         [](GptBuilder& f) { f.filter(0x0A0B0C0Du); }},
        {"colour packer", [](rGraphPatch& p) { gptAdd<GptNodes::Color>(p)->mColor = 0x01020304u; },
         [](GptBuilder& f) { f.color(0x01020304u); }},
        {"variable", [](rGraphPatch& p) { gptAdd<GptNodes::Variable>(p)->mValue = VariableValue::ofU32(9); },
         [](GptBuilder& f) { f.variable(0, 9); }},
        {"add", [](rGraphPatch& p) { gptAdd<GptNodes::Add>(p)->mValue = VariableValue::ofS32(-3); },
         [](GptBuilder& f) { f.arithmetic(GptArithmetic::Add, 1, static_cast<u32>(-3)); }},
        {"sub", [](rGraphPatch& p) { gptAdd<GptNodes::Sub>(p)->mValue = VariableValue::ofS32(4); },
         [](GptBuilder& f) { f.arithmetic(GptArithmetic::Sub, 1, 4); }},
        {"mul", [](rGraphPatch& p) { gptAdd<GptNodes::Mul>(p)->mValue = VariableValue::ofU32(5); },
         [](GptBuilder& f) { f.arithmetic(GptArithmetic::Mul, 0, 5); }},
        {"oscillator",
         [](rGraphPatch& p) {
             ::Oscillator& o = gptAdd<GptNodes::Oscillator>(p)->mOscillator;
             // The nine floats run from 1 to 9, so two exchanged fields change the bytes. Three of
             // the flags share the value 1 and can't be told apart here; the next test gives all
             // four different values.
             o.mWaveform = ::Oscillator::Square;
             o.mBaseValue = 1.0f;
             o.mValue = 2.0f;
             o.mAmplitude = 3.0f;
             o.mOffset = 4.0f;
             o.mUnitsPerSecond = 5.0f;
             o.mFrequency = 6.0f;
             o.mTime = 7.0f;
             o.mEnable = 0;
             o.mEnvMode = 1;
             o.mTriggerMode = 1;
             o.mFinished = 1;
             o.mEnvTime = 8.0f;
             o.mResetValue = 9.0f;
         },
         [](GptBuilder& f) {
             // The builder's names differ from the members they stand for: period goes with
             // mUnitsPerSecond, rate with mFrequency, active with mEnable, oneShot with
             // mTriggerMode, envelopeFactor with mEnvTime and envelopeTime with mResetValue.
             GptOscillatorFields o;
             o.kind = ::Oscillator::Square;
             o.base = 1.0f;
             o.value = 2.0f;
             o.amplitude = 3.0f;
             o.offset = 4.0f;
             o.period = 5.0f;
             o.rate = 6.0f;
             o.time = 7.0f;
             o.active = 0;
             o.envelope = 1;
             o.oneShot = 1;
             o.finished = 1;
             o.envelopeFactor = 8.0f;
             o.envelopeTime = 9.0f;
             f.oscillator(o);
         }},
        {"texture node", [](rGraphPatch& p) { gptAdd<GptNodes::BaseMap>(p); },
         [](GptBuilder& f) { f.baseMap(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rGraphPatch patch;
        c.make(patch);
        GptBuilder file;
        c.describe(file);
        const std::vector<u8> bytes = gptSave(patch);
        const std::vector<u8> expected = file.bytes();
        ASSERT_EQ(bytes.size(), expected.size());
        for (size_t i = 0; i < bytes.size(); ++i)
            ASSERT_EQ(bytes[i], expected[i]) << "byte " << i;
    }
}

// Every word of an oscillator's value is read from its own offset, the four flag bytes included.
TEST(GraphPatchResource, ALoadedOscillatorTakesEachFieldFromItsOffset) {
    GptOscillatorFields fields;
    fields.kind = ::Oscillator::Triangle;
    fields.base = 1.0f;
    fields.value = 2.0f;
    fields.amplitude = 3.0f;
    fields.offset = 4.0f;
    fields.period = 5.0f;
    fields.rate = 6.0f;
    fields.time = 7.0f;
    // The flag bytes are taken as they stand, so each one can be told from its neighbours.
    fields.active = 0;
    fields.envelope = 1;
    fields.oneShot = 2;
    fields.finished = 3;
    fields.envelopeFactor = 8.0f;
    fields.envelopeTime = 9.0f;
    GptBuilder file;
    file.oscillator(fields);
    rGraphPatch patch;
    ASSERT_TRUE(gptLoad(patch, file.bytes()));
    const ::Oscillator& o = static_cast<GptNodes::Oscillator*>(gptMember(patch, 0))->mOscillator;
    EXPECT_EQ(o.mWaveform, ::Oscillator::Triangle);
    // Listed in the order of the values given above, so element i must hold i + 1. A field read
    // from a neighbour's offset shows up as the wrong number.
    const f32 floats[] = {o.mBaseValue, o.mValue, o.mAmplitude, o.mOffset,    o.mUnitsPerSecond,
                          o.mFrequency, o.mTime,  o.mEnvTime,   o.mResetValue};
    for (u32 i = 0; i < 9; ++i)
        EXPECT_EQ(floats[i], static_cast<f32>(i + 1)) << i;
    EXPECT_EQ(o.mEnable, 0);
    EXPECT_EQ(o.mEnvMode, 1);
    EXPECT_EQ(o.mTriggerMode, 2);
    EXPECT_EQ(o.mFinished, 3);
}

// An edge in the patch whose other end lies in another list has no number in this file.
TEST(GraphPatchResource, AnEdgeWithAnEndInAnotherListSavesAsZeros) {
    // Both directions are tried, because either end may be the one outside the patch and the whole
    // record must be zeros in both cases.
    for (const bool destinationElsewhere : {true, false}) {
        SCOPED_TRACE(destinationElsewhere ? "destination elsewhere" : "source elsewhere");
        GraphComponentList elsewhere;
        rGraphPatch patch;
        auto* here = gptAdd<GptNodes::Add>(patch);
        auto* there = static_cast<GptNodes::Add*>(elsewhere.append(&GptNodes::Add::sDTI));
        auto* edge = gptAdd<GptNodes::Edge>(patch);
        GptNodes::Add* destination = destinationElsewhere ? there : here;
        GptNodes::Add* source = destinationElsewhere ? here : there;
        ASSERT_EQ(edge->connect(destination, &destination->mInputA, source, &source->mOutput),
                  GraphConnectResult::Connected);
        const std::vector<u8> bytes = gptSave(patch);
        ASSERT_EQ(bytes.size(), 16u + (4 + 104) + (4 + 60) + 16);
        // The record is the last 16 bytes of the file, four words. The end that does lie in the
        // patch must not leave its number there either.
        for (u32 at = static_cast<u32>(bytes.size()) - 16; at < bytes.size(); at += 4)
            EXPECT_EQ(gptWord(bytes, at), 0u) << at;
        // Destroying the outer Add also destroys the edge connected to it, although that edge is a
        // member of the patch's list. The patch goes from two members to one, its own Add.
        elsewhere.clear(); // takes the edge with it
        EXPECT_EQ(patch.components().count(), 1u);
    }
}

// A stream of no bytes is refused before the patch is emptied; a file refused for its content
// leaves the patch empty.
TEST(GraphPatchResource, AnEmptyStreamLeavesThePatchAsItWas) {
    rGraphPatch patch;
    gptAdd<GptNodes::Filter>(patch);
    gptAdd<GptNodes::Variable>(patch);
    // Nothing is read, so both members and the root survive. The second load below has bytes but a
    // wrong magic, and it does empty the patch.
    EXPECT_FALSE(gptLoad(patch, {}));
    EXPECT_EQ(patch.components().count(), 2u);
    EXPECT_NE(patch.components().root(), nullptr);
    GptBuilder file;
    file.filter();
    EXPECT_FALSE(gptLoad(patch, file.magic(0).bytes()));
    EXPECT_EQ(patch.components().count(), 0u);
}

// A member whose instance cannot be made fails the load: first the image the body is read into,
// then the member itself.
TEST(GraphPatchResource, AMemberWithoutMemoryFailsTheLoad) {
    // The variable comes first so that one member is already loaded when the filter fails. It is
    // of another class, so the failing memory set up for Filter doesn't touch it.
    GptBuilder file;
    file.variable(0, 1);
    file.filter();
    const std::vector<u8> bytes = file.bytes();
    for (const int failing : {0, 1}) {
        SCOPED_TRACE(failing);
        rGraphPatch patch;
        ScopedRecordedClassMemory memory(GptNodes::Filter::sDTI, kAllocatorTableSize - 1);
        // failCall picks the request that fails, counting from 0: 0 is the body's image and 1 is
        // the member.
        memory.memory.failCall = failing;
        EXPECT_FALSE(gptLoad(patch, bytes));
        EXPECT_EQ(patch.components().count(), 1u); // the variable before it stays
        // The load must ask for nothing more after the failed request: one call when the first
        // fails, two when the second does.
        EXPECT_EQ(memory.memory.calls.size(), static_cast<size_t>(failing + 1));
    }
}

// Without temporary memory for the file image neither a save nor a load goes ahead.
TEST(GraphPatchResource, NoTemporaryMemoryFailsTheSaveAndTheLoad) {
    rGraphPatch patch;
    gptAdd<GptNodes::Filter>(patch);
    GptBuilder file;
    file.filter();
    file.variable(0, 1);
    // The patch's member and the file's bytes are made before the allocator is replaced, so the
    // save and the load below are what run without temporary memory.
    const std::vector<u8> bytes = file.bytes();
    RecordingAllocator failing;
    failing.failAll = true;
    ScopedAllocatorEntry temporary(kMemTemporary, &failing);
    bool saved = true;
    EXPECT_TRUE(gptSave(patch, &saved).empty());
    EXPECT_FALSE(saved);
    // The bytes are a good file, so the missing memory is the reason for the refusal. The filter
    // added above is gone afterwards: the patch is left empty, unlike with an empty stream.
    EXPECT_FALSE(gptLoad(patch, bytes));
    EXPECT_EQ(patch.components().count(), 0u);
    // Shows that the temporary allocator was really asked, so the failures above did not come
    // about without reaching it.
    EXPECT_FALSE(failing.calls.empty());
}

} // namespace
