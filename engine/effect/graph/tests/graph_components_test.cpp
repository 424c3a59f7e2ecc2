// The graph components: their state after construction, property lists and ports, the list that
// owns them, the edge joins (and the joins refused because they would loop), and the evaluation
// pass of each kind.
#include "engine/effect/graph/graph_components.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

namespace GraphNodes = nGraphComponent;

// Makes a component through the list from its class descriptor, which is what lets the cast to T
// hold. A failed append is recorded as a test failure, but the null pointer is still returned.
template <class T> T* graphAdd(GraphComponentList& list) {
    GraphNodes::Base* made = list.append(&T::sDTI);
    EXPECT_NE(made, nullptr) << T::sDTI.name();
    return static_cast<T*>(made);
}

// Joins source's output port to destination's input port through a new edge of the list.
GraphNodes::Edge* graphJoin(GraphComponentList& list, GraphNodes::Base* destination,
                            GraphPort& destinationPort, GraphNodes::Base* source, GraphPort& sourcePort) {
    // The edge is a list member like the components it joins, so each call raises the list's count
    // by one; the counts expected below include these edges.
    GraphNodes::Edge* edge = graphAdd<GraphNodes::Edge>(list);
    EXPECT_EQ(edge->connect(destination, &destinationPort, source, &sourcePort),
              GraphConnectResult::Connected);
    return edge;
}

// Writes the value straight into the node; an edge sees it only when an evaluation next runs
// through the node.
GraphNodes::Variable* graphVariable(GraphComponentList& list, VariableValue value) {
    auto* v = graphAdd<GraphNodes::Variable>(list);
    v->mValue = value;
    return v;
}

// One registered property, reduced to what the tests compare. The name is a borrowed pointer, so
// its text has to outlive the property list it was read from.
struct GraphPropertyRow {
    const char* name;
    u32 type;
    u32 attributes;
};

std::vector<GraphPropertyRow> graphProperties(DvObject& object) {
    DvPropertyList list;
    object.registerProperties(&list);
    std::vector<GraphPropertyRow> rows;
    // The walk runs from the oldest entry to the newest, so the rows come out in registration
    // order. The Accessor bit is masked off, and the expected attributes leave it out.
    for (const DvProperty* p = list.first(); p != nullptr; p = p->mpNewer)
        rows.push_back({p->mName, p->type(), p->attributes() & ~PropertyAttribute::Accessor});
    return rows;
}

TEST(GraphComponents, EachClassRegistersItsPropertiesWithTheirAttributes) {
    const u32 resource = customPropertyTypeNumber("resource");
    constexpr u32 kBook = PropertyAttribute::Bookkeeping;
    constexpr u32 kNotSaved = PropertyAttribute::Bookkeeping | PropertyAttribute::Transient;
    // Add's mValue is expected without the Transient flag that Sub, Mul and Div carry, so the
    // arithmetic classes cannot share one expected row.
    struct Case {
        DvDTI* dti;
        GraphComponentKind kind;
        std::vector<GraphPropertyRow> extra;
    } cases[] = {
        {&GraphNodes::Edge::sDTI, GraphComponentKind::Edge, {}},
        {&GraphNodes::Filter::sDTI, GraphComponentKind::Filter, {{"mColor", 15, 0}}},
        {&GraphNodes::Color::sDTI, GraphComponentKind::Color, {{"mColor", 15, 0}}},
        {&GraphNodes::Variable::sDTI, GraphComponentKind::Value, {{"mValue", 63, 0}}},
        {&GraphNodes::Add::sDTI, GraphComponentKind::Arithmetic, {{"mValue", 63, kBook}}},
        {&GraphNodes::Sub::sDTI, GraphComponentKind::Arithmetic, {{"mValue", 63, kNotSaved}}},
        {&GraphNodes::Mul::sDTI, GraphComponentKind::Arithmetic, {{"mValue", 63, kNotSaved}}},
        {&GraphNodes::Div::sDTI, GraphComponentKind::Arithmetic, {{"mValue", 63, kNotSaved}}},
        {&GraphNodes::Oscillator::sDTI, GraphComponentKind::Value, {{"mOscillator", 62, 0}}},
        {&GraphNodes::BaseMap::sDTI, GraphComponentKind::Texture, {{"mpBaseMap", resource, 0}}},
    };
    // One list serves all the cases, so the final count also shows that each class added exactly
    // one member.
    GraphComponentList list;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dti->name());
        GraphNodes::Base* component = list.append(c.dti);
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(component->mType, static_cast<u32>(c.kind));
        EXPECT_TRUE(component->mEnable);
        // Appending gives no id, however many members the list already has; ids come from
        // renumber.
        EXPECT_EQ(component->mObjectListID, 0u);
        // The three common properties come first and the class's own follow, so a class that
        // registered its own before the base's would fail here.
        std::vector<GraphPropertyRow> expected = {
            {"mEnable", 3, 0}, {"mType", 6, kBook}, {"mObjectListID", 6, kBook}};
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        const std::vector<GraphPropertyRow> got = graphProperties(*component);
        // Stops the test on a size mismatch, since the loop below indexes both vectors by the same
        // i.
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_STREQ(got[i].name, expected[i].name);
            EXPECT_EQ(got[i].type, expected[i].type) << expected[i].name;
            EXPECT_EQ(got[i].attributes, expected[i].attributes) << expected[i].name;
        }
    }
    EXPECT_EQ(list.count(), 10u);
}

// Ports in the class's order, named without "m" (and "p") and identified by the full name's CRC.
TEST(GraphComponents, PortsAreDeclaredInOrderWithShortNamesAndFullNameIds) {
    struct Case {
        DvDTI* dti;
        std::vector<std::pair<std::string, GraphPortKind>> ports;
    } cases[] = {
        {&GraphNodes::Edge::sDTI, {}},
        {&GraphNodes::Filter::sDTI,
         {{"mInputColor", GraphPortKind::Input}, {"mFunction", GraphPortKind::Input}}},
        {&GraphNodes::Color::sDTI,
         {{"mInputR", GraphPortKind::Input},
          {"mInputG", GraphPortKind::Input},
          {"mInputB", GraphPortKind::Input},
          {"mInputA", GraphPortKind::Input},
          {"mOutput", GraphPortKind::Output}}},
        {&GraphNodes::Variable::sDTI, {{"mOutput", GraphPortKind::Output}}},
        {&GraphNodes::Div::sDTI,
         {{"mInputA", GraphPortKind::Input},
          {"mInputB", GraphPortKind::Input},
          {"mOutput", GraphPortKind::Output}}},
        {&GraphNodes::Oscillator::sDTI, {{"mOutput", GraphPortKind::Output}}},
        {&GraphNodes::BaseMap::sDTI,
         {{"mInFunc", GraphPortKind::Input}, {"mOutFunc", GraphPortKind::Output}}},
    };
    GraphComponentList list;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dti->name());
        GraphNodes::Base* component = list.append(c.dti);
        ASSERT_NE(component, nullptr);
        // Follows the port chain in step with the expected names. The check for null after the
        // loop catches a surplus port, and for the edge class, which expects none, the chain must
        // be empty from the start.
        const GraphPort* p = component->ports().first();
        for (const auto& [full, kind] : c.ports) {
            ASSERT_NE(p, nullptr) << full;
            // Each full name here begins with a single m to drop, so skipping one character gives
            // the short name: mInFunc becomes InFunc.
            EXPECT_STREQ(p->mName.text(), full.c_str() + 1);
            // The id hashes the full name, not the short one. Edge records in a patch file name
            // ports by id, so renaming a port or changing the hash would leave the edges of
            // existing files unlinked.
            EXPECT_EQ(p->mId, crc32Update(full.c_str(), 0xFFFFFFFFu));
            EXPECT_NE(p->mId, ~crc32Update(full.c_str(), 0xFFFFFFFFu)); // not inverted
            EXPECT_EQ(p->mKind, kind);
            EXPECT_EQ(p->mpEdge, nullptr);
            p = p->mpNext;
        }
        EXPECT_EQ(p, nullptr);
    }
}

TEST(GraphComponents, ConstructionStateOfTheValueClasses) {
    GraphComponentList list;
    // The packer test below shows alpha in the top byte, so this start colour has full alpha and
    // zero in the other three channels.
    EXPECT_EQ(graphAdd<GraphNodes::Filter>(list)->mColor, 0xFF000000u);
    EXPECT_EQ(graphAdd<GraphNodes::Color>(list)->mColor, 0xFF000000u);
    // A type word of 0 is U32, so a fresh value is an unsigned 0 and not the float 0.0 that
    // evaluation gives for missing inputs.
    EXPECT_EQ(graphAdd<GraphNodes::Variable>(list)->mValue, (VariableValue{0, 0}));
    EXPECT_EQ(graphAdd<GraphNodes::Mul>(list)->mValue, (VariableValue{0, 0}));
    EXPECT_EQ(graphAdd<GraphNodes::BaseMap>(list)->baseMap(), nullptr);
    const GraphNodes::Edge* edge = graphAdd<GraphNodes::Edge>(list);
    EXPECT_EQ(edge->mValue, (VariableValue{0, 0}));
    EXPECT_TRUE(edge->destination() == nullptr && edge->source() == nullptr);
    // The leading :: picks the global oscillator struct; the component class of the same name
    // holds one as its mOscillator.
    const ::Oscillator& o = graphAdd<GraphNodes::Oscillator>(list)->mOscillator;
    EXPECT_EQ(o.mWaveform, ::Oscillator::Sine);
    EXPECT_EQ(o.mBaseValue, 0.0f);
    EXPECT_EQ(o.mValue, 0.0f);
    EXPECT_EQ(o.mAmplitude, 1.0f);
    EXPECT_EQ(o.mOffset, 0.0f);
    EXPECT_EQ(o.mUnitsPerSecond, 60.0f); // the period
    EXPECT_EQ(o.mFrequency, 1.0f);       // the rate
    EXPECT_EQ(o.mTime, 0.0f);
    EXPECT_EQ(o.mEnable, 1);
    EXPECT_EQ(o.mEnvMode, 0);
    EXPECT_EQ(o.mTriggerMode, 0);
    EXPECT_EQ(o.mEnvTime, 1.0f);    // the envelope factor
    EXPECT_EQ(o.mResetValue, 0.0f); // the envelope's time
}

// ---- the list ----

TEST(GraphComponentList, TheRootIsTheFirstFilterAndFollowsRemovals) {
    GraphComponentList list;
    // A refused append must leave no trace: the count of 3 below covers only the three concrete
    // components.
    EXPECT_EQ(list.append(&GraphNodes::Base::sDTI), nullptr); // abstract
    auto* variable = graphAdd<GraphNodes::Variable>(list);
    EXPECT_EQ(list.root(), nullptr);
    auto* first = graphAdd<GraphNodes::Filter>(list);
    auto* second = graphAdd<GraphNodes::Filter>(list);
    EXPECT_EQ(list.root(), first);
    EXPECT_EQ(list.count(), 3u);
    // Deleting a member directly also takes it out of its list. The second filter then becomes the
    // root, and the checks below follow the closed gap in both directions, variable to second and
    // back.
    delete first;
    EXPECT_EQ(list.root(), second);
    EXPECT_EQ(list.count(), 2u);
    EXPECT_EQ(list.head(), variable);
    EXPECT_EQ(variable->next(), second);
    EXPECT_EQ(second->previous(), variable);
    EXPECT_EQ(list.tail(), second);
    // Unlike delete, remove only unlinks: the component lives on with no owner and no neighbours,
    // and the test has to delete it itself.
    list.remove(second);
    EXPECT_EQ(list.root(), nullptr);
    EXPECT_EQ(list.tail(), variable);
    EXPECT_EQ(second->owner(), nullptr);
    EXPECT_TRUE(second->next() == nullptr && second->previous() == nullptr);
    delete second; // no longer in a list
    // Destroying a component that has already left the list must not lower the count a second
    // time.
    EXPECT_EQ(list.count(), 1u);
}

// A list removes only its own members: one of another list, or of none, leaves both lists as they are.
TEST(GraphComponentList, RemovingAComponentOfAnotherListChangesNothing) {
    GraphComponentList list;
    GraphComponentList other;
    auto* mine = graphAdd<GraphNodes::Filter>(list);
    auto* first = graphAdd<GraphNodes::Filter>(other);
    auto* second = graphAdd<GraphNodes::Variable>(other);
    // The argument is the head and root of the other list, with a member behind it. A remove that
    // trusted the pointer without checking its owner would disturb that list's head, root and
    // count, or this one's.
    list.remove(first);
    list.remove(nullptr);
    EXPECT_EQ(list.count(), 1u);
    EXPECT_TRUE(list.head() == mine && list.tail() == mine && list.root() == mine);
    EXPECT_EQ(other.count(), 2u);
    EXPECT_TRUE(other.head() == first && other.tail() == second && other.root() == first);
    EXPECT_EQ(first->next(), second);
    EXPECT_EQ(first->owner(), &other);
}

TEST(GraphComponentList, RenumberAndClearCoverEveryMemberEdgesIncluded) {
    GraphComponentList list;
    auto* filter = graphAdd<GraphNodes::Filter>(list);
    auto* colour = graphAdd<GraphNodes::Color>(list);
    graphJoin(list, filter, filter->mInputColor, colour, colour->mOutput);
    auto* value = graphVariable(list, VariableValue::ofU32(1));
    graphJoin(list, colour, colour->mInputR, value, value->mOutput);
    // Ids run from 1 in list order and edges take one too: filter 1, colour 2, first edge 3, value
    // 4, second edge 5. So id 4 finds the variable and id 6 finds nothing.
    list.renumber();
    u32 expected = 0;
    for (GraphNodes::Base* c = list.head(); c != nullptr; c = c->next())
        EXPECT_EQ(c->mObjectListID, ++expected);
    EXPECT_EQ(expected, 5u);
    EXPECT_EQ(list.findByListId(4), value);
    EXPECT_EQ(list.findByListId(6), nullptr);
    // The component pointers taken above are not used after this call; only the list itself is
    // examined.
    list.clear();
    EXPECT_EQ(list.count(), 0u);
    EXPECT_TRUE(list.head() == nullptr && list.tail() == nullptr && list.root() == nullptr);
}

// Destroying a component destroys the edges on its ports, and a destroyed edge leaves its ports.
TEST(GraphComponentList, DestroyingAComponentDestroysItsEdges) {
    GraphComponentList list;
    auto* filter = graphAdd<GraphNodes::Filter>(list);
    auto* colour = graphAdd<GraphNodes::Color>(list);
    graphJoin(list, filter, filter->mInputColor, colour, colour->mOutput);
    auto* value = graphVariable(list, VariableValue::ofU32(1));
    GraphNodes::Edge* channel = graphJoin(list, colour, colour->mInputG, value, value->mOutput);
    EXPECT_EQ(list.count(), 5u);
    // The colour node is an end of both edges, so three of the five members go with it. The filter
    // and the variable stay, and their ports must not keep a pointer to a destroyed edge.
    delete colour;
    EXPECT_EQ(list.count(), 2u);
    EXPECT_EQ(filter->mInputColor.mpEdge, nullptr);
    EXPECT_EQ(value->mOutput.mpEdge, nullptr);
    auto* other = graphAdd<GraphNodes::Color>(list);
    // The variable's output port is free again after the deletion, so it can feed a new edge. The
    // old pointer in channel named a destroyed edge and is replaced here before its next use.
    channel = graphJoin(list, other, other->mInputB, value, value->mOutput);
    delete channel;
    EXPECT_EQ(other->mInputB.mpEdge, nullptr);
    EXPECT_EQ(value->mOutput.mpEdge, nullptr);
    // Deleting an edge spares the components at its ends: the filter, the variable and the new
    // colour node remain.
    EXPECT_EQ(list.count(), 3u);
}

// ---- edge joins ----

TEST(GraphEdges, JoinsThatWouldLoopOrRunAgainstThePortsAreRefused) {
    // Builds the chain a to b to c, which the loop cases below try to close.
    GraphComponentList list;
    auto* a = graphAdd<GraphNodes::Add>(list);
    auto* b = graphAdd<GraphNodes::Add>(list);
    auto* c = graphAdd<GraphNodes::Mul>(list);
    auto* filter = graphAdd<GraphNodes::Filter>(list);
    graphJoin(list, b, b->mInputA, a, a->mOutput); // a feeds b
    graphJoin(list, c, c->mInputB, b, b->mOutput); // b feeds c
    // A single loose edge is tried for every refused join, so a refusal that left one end attached
    // would show up in the check after each attempt.
    GraphNodes::Edge* edge = graphAdd<GraphNodes::Edge>(list);
    // The case with an output as destination would also loop, because c already reads b. Expecting
    // WrongPortKind there fixes the order of the checks: port kinds are judged before cycles. A
    // port that belongs to a component other than the one passed with it counts as a missing end.
    struct Case {
        const char* what;
        GraphNodes::Base* destination;
        GraphPort* destinationPort;
        GraphNodes::Base* source;
        GraphPort* sourcePort;
        GraphConnectResult expected;
    } cases[] = {
        {"self-loop", a, &a->mInputB, a, &a->mOutput, GraphConnectResult::SelfLoop},
        {"the source reads the destination", a, &a->mInputA, b, &b->mOutput, GraphConnectResult::Cycle},
        {"a longer loop", a, &a->mInputB, c, &c->mOutput, GraphConnectResult::Cycle},
        {"output as destination", b, &b->mOutput, c, &c->mOutput, GraphConnectResult::WrongPortKind},
        {"input as source", filter, &filter->mInputColor, c, &c->mInputA, GraphConnectResult::WrongPortKind},
        {"a port of another component", filter, &b->mInputB, c, &c->mOutput, GraphConnectResult::MissingEnd},
        {"no source", filter, &filter->mInputColor, nullptr, &c->mOutput, GraphConnectResult::MissingEnd},
        {"no destination", nullptr, &filter->mInputColor, c, &c->mOutput, GraphConnectResult::MissingEnd},
        {"no destination port", filter, nullptr, c, &c->mOutput, GraphConnectResult::MissingEnd},
        {"no source port", filter, &filter->mInputColor, c, nullptr, GraphConnectResult::MissingEnd},
        {"an edge as an end", filter, &filter->mInputColor, edge, &c->mOutput,
         GraphConnectResult::MissingEnd},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(edge->connect(k.destination, k.destinationPort, k.source, k.sourcePort), k.expected);
        EXPECT_TRUE(edge->destination() == nullptr && edge->source() == nullptr);
    }
    EXPECT_EQ(a->mInputA.mpEdge, nullptr);
    EXPECT_EQ(a->mInputB.mpEdge, nullptr);
    // The refused joins changed nothing: the chain still evaluates to its end.
    EXPECT_EQ(edge->connect(filter, &filter->mInputColor, c, &c->mOutput), GraphConnectResult::Connected);
    filter->evaluate(1.0f);
    // No variable feeds the chain, so each missing operand stands as 0.0 and the product is 0.0.
    // The type is what proves the pass ran: before it, mValue was an unsigned 0.
    EXPECT_EQ(c->mValue, VariableValue::ofF32(0.0f));
    // Moving an edge along its own chain is no loop.
    EXPECT_EQ(edge->connect(filter, &filter->mInputColor, b, &b->mOutput), GraphConnectResult::Connected);
    // Reconnecting an edge must also release the port it used before, or c would still refer to an
    // edge that now starts at b.
    EXPECT_EQ(c->mOutput.mpEdge, nullptr);
}

// A port refers to one edge: joining a second one detaches the first from both its ends.
TEST(GraphEdges, ASecondEdgeOnAPortDetachesTheFirst) {
    GraphComponentList list;
    auto* colour = graphAdd<GraphNodes::Color>(list);
    // Starting from 0 leaves only the channel under test visible in the packed result.
    colour->mColor = 0;
    auto* one = graphVariable(list, VariableValue::ofU32(1));
    auto* two = graphVariable(list, VariableValue::ofU32(2));
    GraphNodes::Edge* first = graphJoin(list, colour, colour->mInputR, one, one->mOutput);
    GraphNodes::Edge* second = graphJoin(list, colour, colour->mInputR, two, two->mOutput);
    EXPECT_EQ(colour->mInputR.mpEdge, second);
    // The second join needed only the input port, yet the first edge loses its source as well; an
    // edge is joined at both ends or at neither.
    EXPECT_TRUE(first->destination() == nullptr && first->source() == nullptr);
    EXPECT_TRUE(first->destinationPort() == nullptr && first->sourcePort() == nullptr);
    EXPECT_EQ(one->mOutput.mpEdge, nullptr);
    // The same on an output port: `two` feeds one edge.
    GraphNodes::Edge* third = graphJoin(list, colour, colour->mInputG, two, two->mOutput);
    // Taking the output of two detaches the second edge, so the red input it fed is left empty
    // too.
    EXPECT_EQ(colour->mInputR.mpEdge, nullptr);
    EXPECT_EQ(second->destination(), nullptr);
    EXPECT_EQ(two->mOutput.mpEdge, third);
    // Nothing names the detached edges or the component they joined.
    delete first;
    // The destroyed objects were all joined to the live graph earlier. If a port still pointed at
    // one, the evaluation below would follow it.
    delete one;
    delete second;
    auto* filter = graphAdd<GraphNodes::Filter>(list);
    GraphNodes::Edge* result = graphJoin(list, filter, filter->mInputColor, colour, colour->mOutput);
    filter->evaluate(1.0f);
    // Only the green input is still joined, and it carries 2: the second byte from the bottom
    // becomes 0x02, and red stays 0. The five members left are the colour node, two, the third
    // edge, the filter and the result edge.
    EXPECT_EQ(result->mValue, VariableValue::ofU32(0x0200u));
    EXPECT_EQ(list.count(), 5u);
}

// ---- evaluation ----

TEST(GraphEvaluation, TheColourPackerPutsTheLowByteOfEachChannelIn) {
    // The bytes of 0x80102030 are alpha 80, blue 10, green 20 and red 30 from the top. A float is
    // truncated to an integer before its low byte is taken: 300.0 is 0x12C and gives 2C, while
    // -1.5 becomes -1 and gives FF. The pointer to member lets one loop join a different channel
    // in each case.
    struct Case {
        const char* what;
        GraphPort GraphNodes::Color::*port;
        VariableValue value;
        u32 expected;
    } cases[] = {
        {"alpha from 0.5 truncates to 0", &GraphNodes::Color::mInputA, VariableValue::ofF32(0.5f),
         0x00102030u},
        {"red from 300.0 is 44", &GraphNodes::Color::mInputR, VariableValue::ofF32(300.0f), 0x8010202Cu},
        {"green from an integer's low byte", &GraphNodes::Color::mInputG, VariableValue::ofU32(0x1FF),
         0x8010FF30u},
        {"blue from a negative float", &GraphNodes::Color::mInputB, VariableValue::ofF32(-1.5f), 0x80FF2030u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GraphComponentList list;
        auto* colour = graphAdd<GraphNodes::Color>(list);
        colour->mColor = 0x80102030u;
        auto* value = graphVariable(list, c.value);
        // Just one channel is joined, so the other three bytes must come through from mColor
        // unchanged.
        graphJoin(list, colour, colour->*c.port, value, value->mOutput);
        auto* filter = graphAdd<GraphNodes::Filter>(list);
        GraphNodes::Edge* out = graphJoin(list, filter, filter->mInputColor, colour, colour->mOutput);
        filter->evaluate(1.0f);
        EXPECT_EQ(out->mValue, VariableValue::ofU32(c.expected));
        EXPECT_EQ(colour->mColor, 0x80102030u); // the packer starts from it every time
    }
}

TEST(GraphEvaluation, ArithmeticNodesDefaultTheirMissingOperands) {
    // The flags left and right say whether an operand is joined at all; where one is false, its
    // value in the row is ignored. The right operand is converted to the left one's type: 5 minus
    // 7.9 is 5 - 7 = -2. A missing A counts as a float, so the product with a signed 6 is 0.0 and
    // not a signed 0.
    struct Case {
        const char* what;
        DvDTI* dti;
        bool left, right;
        VariableValue a, b, expected;
    } cases[] = {
        {"sub, signed minus float", &GraphNodes::Sub::sDTI, true, true, VariableValue::ofS32(5),
         VariableValue::ofF32(7.9f), VariableValue::ofS32(-2)},
        {"sub, float minus unsigned", &GraphNodes::Sub::sDTI, true, true, VariableValue::ofF32(5.0f),
         VariableValue::ofU32(3), VariableValue::ofF32(2.0f)},
        {"sub, left type 7", &GraphNodes::Sub::sDTI, true, true, VariableValue{7, 99},
         VariableValue::ofF32(1.0f), VariableValue{7, 99}},
        {"div without B passes a float",
         &GraphNodes::Div::sDTI,
         true,
         false,
         VariableValue::ofF32(3.25f),
         {},
         VariableValue::ofF32(3.25f)},
        {"add without inputs is 0.0",
         &GraphNodes::Add::sDTI,
         false,
         false,
         {},
         {},
         VariableValue::ofF32(0.0f)},
        {"mul without A is 0.0 times B",
         &GraphNodes::Mul::sDTI,
         false,
         true,
         {},
         VariableValue::ofS32(6),
         VariableValue::ofF32(0.0f)},
        {"div, integer by 0", &GraphNodes::Div::sDTI, true, true, VariableValue::ofS32(9),
         VariableValue::ofS32(0), VariableValue::ofS32(0)},
        {"div, INT_MIN by -1", &GraphNodes::Div::sDTI, true, true, VariableValue::ofS32(INT_MIN),
         VariableValue::ofS32(-1), VariableValue::ofS32(INT_MIN)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GraphComponentList list;
        auto* node = static_cast<GraphNodes::Arithmetic*>(list.append(c.dti));
        ASSERT_NE(node, nullptr);
        if (c.left) {
            auto* v = graphVariable(list, c.a);
            graphJoin(list, node, node->mInputA, v, v->mOutput);
        }
        if (c.right) {
            auto* v = graphVariable(list, c.b);
            graphJoin(list, node, node->mInputB, v, v->mOutput);
        }
        // The colour node is there to give the output edge a destination, since a join needs both
        // ends. Evaluating that edge directly runs the arithmetic node behind it, and the result
        // is read before any colour packing.
        auto* sink = graphAdd<GraphNodes::Color>(list);
        GraphNodes::Edge* out = graphJoin(list, sink, sink->mInputR, node, node->mOutput);
        out->evaluate(1.0f);
        EXPECT_EQ(node->mValue, c.expected);
        EXPECT_EQ(out->mValue, c.expected);
    }
}

// A disabled node writes nothing: its output edge keeps the last value while its inputs change.
TEST(GraphEvaluation, ADisabledNodeLeavesItsOutputEdgeAtTheLastValue) {
    GraphComponentList list;
    auto* add = graphAdd<GraphNodes::Add>(list);
    auto* value = graphVariable(list, VariableValue::ofF32(2.0f));
    graphJoin(list, add, add->mInputA, value, value->mOutput);
    auto* filter = graphAdd<GraphNodes::Filter>(list);
    GraphNodes::Edge* out = graphJoin(list, filter, filter->mInputColor, add, add->mOutput);
    filter->evaluate(1.0f);
    EXPECT_EQ(out->mValue, VariableValue::ofF32(2.0f));
    // The input changes and the node is disabled together, so an unchanged 2.0 on the output shows
    // that the node did not run. An active add would give 5.0 plus the missing operand's 0.0.
    value->mValue = VariableValue::ofF32(5.0f);
    add->mEnable = false;
    filter->evaluate(1.0f);
    EXPECT_EQ(out->mValue, VariableValue::ofF32(2.0f));
    EXPECT_EQ(add->mValue, VariableValue::ofF32(2.0f));
    add->mEnable = true;
    // Add runs again here, but it reads the edge from the variable, which still holds 2.0, so the
    // new 5.0 stays out of sight.
    value->mEnable = false; // the variable's edge keeps 2.0 as well
    filter->evaluate(1.0f);
    EXPECT_EQ(out->mValue, VariableValue::ofF32(2.0f));
    value->mEnable = true;
    filter->mEnable = false; // nothing behind a disabled filter runs
    filter->evaluate(1.0f);
    EXPECT_EQ(out->mValue, VariableValue::ofF32(2.0f));
    // With everything enabled the 5.0 arrives at last, which shows that the earlier 2.0 results
    // came from the disabled nodes and not from a broken chain.
    filter->mEnable = true;
    filter->evaluate(1.0f);
    EXPECT_EQ(out->mValue, VariableValue::ofF32(5.0f));
}

// Holds an oscillator node whose output edge can be evaluated step by step. The base of 2.0 keeps
// the result apart from the bare sine, so a lost base or a lost offset shows in the value.
class GraphOscillatorTest : public testing::Test {
protected:
    GraphOscillatorTest() {
        mOscillator = graphAdd<GraphNodes::Oscillator>(mList);
        mOscillator->mOscillator.mBaseValue = 2.0f;
        auto* sink = graphAdd<GraphNodes::Add>(mList);
        mOut = graphJoin(mList, sink, sink->mInputA, mOscillator, mOscillator->mOutput);
    }
    // Each call evaluates the edge once and so advances a running oscillator by that many frames;
    // calls add up within a test. The type check makes sure that the bits may be read as a float.
    f32 step(f32 frames) {
        mOut->evaluate(frames);
        EXPECT_EQ(mOut->mValue.mType, 2u);
        return mOut->mValue.asF32();
    }
    // The sine of a phase through the engine's table.
    static f32 sineOf(f32 phase) { return sineTable[static_cast<u32>(phase * 4096.0f) & 0xFFFu]; }

    // The list owns the components; the two pointers below only refer to its members and are set
    // in the constructor body.
    GraphComponentList mList;
    GraphNodes::Oscillator* mOscillator;
    GraphNodes::Edge* mOut;
};

// Period 60 and rate 1: a quarter cycle every 15 frames, around the base.
TEST_F(GraphOscillatorTest, TheSineStepsOnTheEnginesTable) {
    // Each step adds 15 / 60 = 0.25 to the phase. The fourth reaches a full cycle and wraps to 0,
    // and the fifth starts the next one.
    const f32 phases[] = {0.25f, 0.5f, 0.75f, 0.0f, 0.25f};
    for (const f32 phase : phases)
        EXPECT_NEAR(step(15.0f), 2.0f + sineOf(phase), 1e-6f) << phase;
    // After 75 frames the time is 15, not 75, because it wraps together with the cycle.
    EXPECT_FLOAT_EQ(mOscillator->mOscillator.mTime, 15.0f);
    // Inactive: the base, and the time stands still.
    mOscillator->mOscillator.mEnable = 0;
    EXPECT_FLOAT_EQ(step(10.0f), 2.0f);
    EXPECT_FLOAT_EQ(mOscillator->mOscillator.mTime, 15.0f);
    // Disabled: the edge keeps what it had.
    mOscillator->mOscillator.mEnable = 1;
    // This flag belongs to the component, while the one set above belongs to the oscillator inside
    // it. The edge already holds 2.0 from the inactive step; had the node run, the time would be
    // 25 and the value about 2.5.
    mOscillator->mEnable = false;
    EXPECT_FLOAT_EQ(step(10.0f), 2.0f);
    EXPECT_FLOAT_EQ(mOscillator->mOscillator.mTime, 15.0f);
}

// The envelope scales the offset by its own phase over period x factor frames, wrapping at 1.
TEST_F(GraphOscillatorTest, TheEnvelopeScalesTheOffsetByItsPhase) {
    ::Oscillator& o = mOscillator->mOscillator;
    o.mEnvMode = 1;
    o.mEnvTime = 2.0f; // the factor: an envelope of 120 frames
    // At 15 frames the sine is at its peak of 1, and the envelope is at 15 / 120 = 0.125.
    EXPECT_NEAR(step(15.0f), 2.0f + 1.0f * 0.125f, 1e-6f);
    // The envelope counts its own elapsed frames here, apart from mTime, because the two wrap at
    // different lengths.
    EXPECT_FLOAT_EQ(o.mResetValue, 15.0f);
    EXPECT_NEAR(step(30.0f), 2.0f - 1.0f * 0.375f, 1e-6f); // sine at 0.75, envelope at 45 / 120
    // At 135 frames the sine phase is 2.25, which leaves 0.25, and the envelope is 15 frames into
    // its next 120. The wider tolerance allows for rounding in the larger times.
    EXPECT_NEAR(step(90.0f), 2.0f + 1.0f * 0.125f, 1e-5f); // 135 frames: both wrapped once
    EXPECT_NEAR(o.mResetValue, 15.0f, 1e-4f);
}

// An envelope phase of exactly 1 wraps to 0: the offset is scaled to nothing and the envelope's time
// starts over.
TEST_F(GraphOscillatorTest, TheEnvelopeWrapsWhenItsPhaseReachesOne) {
    ::Oscillator& o = mOscillator->mOscillator;
    o.mEnvMode = 1;
    // With the factor left at 1 the envelope lasts 60 frames, so this one step ends it exactly.
    // The sine has then done 1.25 cycles and stands at phase 0.25.
    o.mFrequency = 1.25f; // 60 frames leave the sine at its peak, offset 1
    // An envelope that held at 1 instead of wrapping would give 3.0 here.
    EXPECT_FLOAT_EQ(step(60.0f), 2.0f);
    EXPECT_EQ(o.mResetValue, 0.0f);
    // The stored offset is the one already scaled by the envelope, not the raw sine.
    EXPECT_EQ(o.mOffset, 0.0f);
}

// A one-shot oscillator stops at the end of its cycle at the base and steps no more.
TEST_F(GraphOscillatorTest, AOneShotStopsAtTheEndOfItsCycle) {
    ::Oscillator& o = mOscillator->mOscillator;
    o.mTriggerMode = 1;
    EXPECT_NEAR(step(15.0f), 3.0f, 1e-6f);
    // The time would reach 75 frames, past the 60 of one cycle. A repeating oscillator would be at
    // phase 0.25 again and give 3.0, so the plain base shows that it stopped.
    EXPECT_FLOAT_EQ(step(60.0f), 2.0f);
    EXPECT_EQ(o.mFinished, 1);
    EXPECT_FLOAT_EQ(o.mTime, 0.0f);
    // A further 15 frames from time 0 would reach the peak of 3.0 if the oscillator still ran; the
    // base value and the unmoved time show that it stays finished.
    EXPECT_FLOAT_EQ(step(15.0f), 2.0f);
    EXPECT_FLOAT_EQ(o.mTime, 0.0f);
}

} // namespace
