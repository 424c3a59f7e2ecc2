#pragma once

// Primitive records and vertices for the primitive-system tests and benchmark: each vertex carries
// the id of its primitive in x, so a logged draw tells which primitives it holds.

#include "engine/render/tests/draw_test_source.h"
#include "engine/view/primitive_system.h"

#include <algorithm>
#include <vector>

// Puts back the global primitive-system pointer the system under test sets.
class ScopedPrimitiveInstance {
public:
    ScopedPrimitiveInstance() : mpSaved(sPrimitive::spInstance) {}
    ~ScopedPrimitiveInstance() { sPrimitive::spInstance = mpSaved; }
    ScopedPrimitiveInstance(const ScopedPrimitiveInstance&) = delete;
    ScopedPrimitiveInstance& operator=(const ScopedPrimitiveInstance&) = delete;

private:
    sPrimitive* mpSaved;
};

// An indexed draw the primitive system recorded, read back from its records.
struct RecordedDraw {
    u32 pass; // the pass word rebuilt from the key: pass in bits 0-4, sort value above
    u32 vertexCount;
    u32 indexCount;
    const u8* vertices;
    const u16* indices;
    u32 topology;
    bool alphaTest;
    u32 alphaReference;
};

// The context's indexed draws in key order. Every vertex of a batch is indexed: the highest
// index gives the vertex count.
inline std::vector<RecordedDraw> drawsOf(const cDraw& context) {
    const DrawFrameSource& source = *drawFrameSource();
    std::vector<RecordedDraw> draws;
    for (u32 k = 0; k < context.mTagNum; ++k) {
        const auto& r = *reinterpret_cast<const DrawIndexedRecord*>(
            drawKeyCommand(const_cast<u8*>(source.commandBase()), context.mpKeys[k]));
        if (drawHeaderType(r.header) != DrawCommandType::IndexedDraw)
            continue;
        const DrawStreamRecord& stream = *r.records.stream;
        const u16* indices = source.indexBase() + r.firstIndex;
        const u32 vertices = r.indexCount ? *std::max_element(indices, indices + r.indexCount) + 1u : 0u;
        const u32 key = context.mpKeys[k].key;
        const u32 flags = r.records.shader->flags;
        draws.push_back(
            RecordedDraw{drawKeyPass(key) | ((key & kDrawSortValueMask) << 5), vertices, r.indexCount,
                         source.vertexBase() + stream.offsets[0] + u64{r.baseVertex} * stream.strides[0],
                         indices, shaderFlagsTopology(flags), (flags & DrawShaderFlag::kAlphaTest) != 0,
                         shaderFlagsReference(flags)});
    }
    return draws;
}

struct PrimTestVertex {
    f32 x = 0.0f; // the primitive's id
    f32 y = 0.0f; // the vertex's place in its primitive
    f32 z = 0.0f;
    u32 colour = 0xFFFFFFFFu;
    f32 u = 0.0f;
    f32 v = 0.0f;
    f32 pad[2] = {};
};
static_assert(sizeof(PrimTestVertex) == 32);

struct PrimTestShape {
    u32 type = 1;
    u32 blend = 0;
    u32 material = 0; // word 1
    u32 pass = 3;
    u32 depth = 100; // key bits 12-26
    u32 vertices = 3;
    u32 texHandle = 0;
    u32 keyLow = 0; // key bits 0-11
    const void* features = nullptr;
    u32 vertexKind = 0; // word 6
};

// Owns the vertices of the records it makes.
class PrimTestRecords {
public:
    // Index counts as the recording side writes them: a triangle strip (types 2-4, 10-13, 17, 18)
    // counts a joining index, its vertices rounded up to even and the repeated last index; a strip
    // list its vertices and the two framing ones.
    static u32 indexCountOf(u32 type, u32 vertices) {
        const bool strip = (type >= 2 && type <= 4) || (type >= 10 && type <= 13) || type == 17 || type == 18;
        return strip ? 1 + ((vertices + 1) & ~1u) + 1 : vertices + 2;
    }

    PrimRecord make(const PrimTestShape& shape, u32 id) {
        auto& vertices = mVertices.emplace_back(shape.vertices);
        for (u32 k = 0; k < shape.vertices; ++k) {
            vertices[k].x = static_cast<f32>(id);
            vertices[k].y = static_cast<f32>(k);
        }
        PrimRecord record;
        record.mFlags = (shape.type & 0x1Fu) | (shape.blend << 5) | (shape.texHandle << 16);
        record.mState = shape.material;
        record.mSortKey = (shape.pass << 27) | ((shape.depth & 0x7FFFu) << 12) | (shape.keyLow & 0xFFFu);
        record.mpStateBlock = const_cast<void*>(shape.features);
        record.mpVertices = vertices.data();
        record.mReserved = shape.vertexKind;
        record.mVertexCount = shape.vertices;
        record.mIndexCount = indexCountOf(shape.type, shape.vertices);
        return record;
    }

private:
    std::vector<std::vector<PrimTestVertex>> mVertices;
};

// The id of the primitive that vertex `index` of a logged draw belongs to.
inline u32 primIdAt(const u8* vertices, u32 index) {
    return static_cast<u32>(reinterpret_cast<const PrimTestVertex*>(vertices)[index].x);
}

// Gives every blend state the primitive system names a state object in the test's parameter
// table; a recorder set up afterwards draws with them.
inline void givePrimBlendStates(TestDrawSource& source, const sPrimitive& primitive) {
    for (u32 mode = 0; mode < cBlendState::kCount; ++mode)
        source.setBlend(primitive.blendStates().entry(mode).mIndex & 0xFFFu, 0);
}

// A primitive system whose blend states the test's parameter table names, and a recorder set up
// for a frame of 640 x 480 on that table.
class PrimitiveRecordingFixture {
protected:
    PrimitiveRecordingFixture() {
        prim.preUpdate();
        givePrimBlendStates(drawSource, prim);
        newFrame();
    }

    // A new frame of the recorder, so its slots hold the blend states; the scene and the viewport stay.
    void newFrame() {
        nDraw::Scene* scene = ctx.mpScene;
        ctx.setup(recorder.keys.data(), static_cast<u32>(recorder.keys.size()));
        ctx.setViewport(0, 0, 640, 480);
        ctx.mpScene = scene;
    }

    ScopedPrimitiveInstance instanceGuard;
    sPrimitive prim{0x40000, 0x100000};
    TestDrawSource drawSource; // before the recorder, whose frame set-up reads it
    TestDrawContext recorder;
    cDraw& ctx = *recorder.draw;
    PrimTestRecords records;
};
