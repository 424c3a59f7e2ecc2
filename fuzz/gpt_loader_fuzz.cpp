// Feeds arbitrary bytes to the graph-patch loader. Whatever it keeps is a sound graph: every member
// in the list once, every linked edge named back by both its ports, and an evaluation from the
// root that ends. A loaded patch saves, and the saved file loads again with as many members and
// linked edges.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/effect_classes.h"
#include "engine/effect/graph/graph_components.h"
#include "engine/effect/graph/graph_patch.h"
#include "engine/model/model_classes.h"
#include "engine/render/execution/render_system.h"
#include "fuzz/seed_writer.h"
#include "tests/fixtures/effect/gpt_builder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Traps in every build, where an assert would vanish under NDEBUG.
void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

using effect_fixtures::GptArithmetic;
using effect_fixtures::GptBuilder;

void writeGptSeeds(fuzzing::SeedWriter& seeds) {
    GptBuilder filter;
    filter.filter();
    seeds.write("filter_only", filter.bytes());

    GptBuilder colour;
    colour.filter(0xFF00FF00u);
    colour.edge();
    colour.color(0x80102030u);
    colour.edge();
    colour.variableF32(300.0f);
    colour.edge();
    colour.oscillator();
    // Components are numbered from 1 in the order they were added, edges included: filter 1, edge
    // 2, colour 3, edge 4, variable 5, edge 6, oscillator 7. Each link names the receiving input
    // first, then the output that feeds it, and there is one edge for each of the three links.
    colour.link(1, "mInputColor", 3, "mOutput")
        .link(3, "mInputR", 5, "mOutput")
        .link(3, "mInputA", 7, "mOutput");
    seeds.write("colour_packer", colour.bytes());

    GptBuilder arithmetic;
    arithmetic.filter();
    for (GptArithmetic kind :
         {GptArithmetic::Add, GptArithmetic::Sub, GptArithmetic::Mul, GptArithmetic::Div})
        arithmetic.arithmetic(kind, 1, 7);
    arithmetic.baseMap(0xDEADBEEFu);
    // Five edges for the five links below. They take numbers 7 to 11, after the filter (1), the
    // four arithmetic nodes (2 to 5) and the base map (6).
    for (u32 i = 0; i < 5; ++i)
        arithmetic.edge();
    arithmetic.link(1, "mInputColor", 2, "mOutput")
        .link(2, "mInputA", 3, "mOutput")
        .link(3, "mInputB", 4, "mOutput")
        .link(4, "mInputA", 5, "mOutput")
        .link(1, "mFunction", 6, "mOutFunc");
    seeds.write("arithmetic_chain", arithmetic.bytes());
}

// An edge without a destination counts as unlinked. The kind is tested first because the
// static_cast is valid only for an edge.
u32 gptFuzzLinkedEdges(const GraphComponentList& list) {
    u32 n = 0;
    for (const nGraphComponent::Base* c = list.head(); c != nullptr; c = c->next())
        if (c->kind() == GraphComponentKind::Edge &&
            static_cast<const nGraphComponent::Edge*>(c)->destination() != nullptr)
            ++n;
    return n;
}

// Also holds for an empty list: the loop does not run, so the count must be 0 and the tail null.
void checkGptList(const GraphComponentList& list) {
    u32 count = 0;
    const nGraphComponent::Base* previous = nullptr;
    for (const nGraphComponent::Base* c = list.head(); c != nullptr; c = c->next()) {
        check(c->owner() == &list && c->previous() == previous);
        // Also ends the walk on a list that loops back: with a count of 3, a fourth step traps
        // instead of running for ever.
        check(++count <= list.count());
        if (c->kind() == GraphComponentKind::Edge) {
            const auto* edge = static_cast<const nGraphComponent::Edge*>(c);
            // An unlinked edge is allowed. A linked one must be named by both its ports and may
            // not join a component to itself; longer loops are left to the evaluation, which has
            // to end.
            if (edge->destination() != nullptr)
                check(edge->destinationPort()->mpEdge == edge && edge->sourcePort()->mpEdge == edge &&
                      edge->source() != edge->destination());
        }
        previous = c;
    }
    check(count == list.count() && list.tail() == previous);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(&writeGptSeeds);
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    registerModelClasses();
    registerEffectClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every edge record searches the list: a bound keeps a run quick.
    if (size > (1u << 16))
        return 0;
    // The file in exactly its own bytes, so any read past it is reported.
    std::vector<u8> file(data, data + size);
    DvMemoryStream in(file.data(), static_cast<u32>(file.size()), DvMemoryStream::kModeReadable);
    rGraphPatch patch;
    // The result is kept rather than acted on at once, because the list must be sound after a
    // refused load too.
    const bool loaded = patch.load(&in);
    checkGptList(patch.components());
    // Comes after the list check, so evaluation starts only on links already shown to agree. A
    // patch may have no root.
    if (nGraphComponent::Base* root = patch.components().root())
        root->evaluate(1.0f);
    if (!loaded || patch.components().count() == 0)
        return 0;
    DvMemoryStream out;
    check(patch.save(&out));
    // Copied to a buffer of exactly the written length, so that a read past the end of the saved
    // file is reported as well.
    std::vector<u8> saved(out.getBuffer(), out.getBuffer() + out.tell());
    DvMemoryStream again(saved.data(), static_cast<u32>(saved.size()), DvMemoryStream::kModeReadable);
    rGraphPatch reloaded;
    check(reloaded.load(&again));
    // Only the numbers of members and linked edges are compared, not the bytes.
    check(reloaded.components().count() == patch.components().count());
    check(gptFuzzLinkedEdges(reloaded.components()) == gptFuzzLinkedEdges(patch.components()));
    // Left until last, since the comparisons above still need the patch's members.
    patch.unload();
    check(patch.components().count() == 0 && patch.components().head() == nullptr);
    return 0;
}
