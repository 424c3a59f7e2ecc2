#pragma once

// What particle draw tests record into: a primitive list with pools of its own, handed out as
// every view's batch by view hooks installed while the recorder lives, and a draw context with a
// fixed view, projection and view number. Records read back as command fields and vertex words.

#include "engine/core/math/vector_math.h"
#include "engine/render/execution/view_system_hooks.h"
#include "engine/render/prim/prim_list.h"
#include "engine/render/tests/draw_test_source.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace batch_test {

class RecordingBatch final : public ViewSystemHooks {
public:
    explicit RecordingBatch(u32 vertexBytes = 0x100000, u32 records = 0x10000)
        : buffers(vertexBytes), texHandles(), tags(records * kPrimTagStorageBytes),
          list(&buffers, &texHandles), mpPrevious(viewSystemHooks()) {
        cPrim* lists[] = {&list};
        tags.distribute(lists, 1);
        setViewSystemHooks(this);
    }
    ~RecordingBatch() override { setViewSystemHooks(mpPrevious); }
    RecordingBatch(const RecordingBatch&) = delete;
    RecordingBatch& operator=(const RecordingBatch&) = delete;

    // A new frame: nothing recorded, every pool free.
    void clear() {
        buffers.reset();
        texHandles.reset();
        list.reset();
        cPrim* lists[] = {&list};
        tags.distribute(lists, 1);
    }

    u32 commandCount() const { return list.tagList() ? list.tagList()->recordCount() : 0; }
    const PrimRecord& command(u32 i) const { return list.tagList()->recordBase()[i]; }
    // Word `w` (0-7) of vertex `v` (0-3) of command `i`.
    u32 vertexWord(u32 i, u32 v, u32 w) const {
        u32 word = 0;
        std::memcpy(&word, static_cast<const u8*>(command(i).mpVertices) + v * 32 + w * 4, 4);
        return word;
    }
    f32 vertexFloat(u32 i, u32 v, u32 w) const {
        const u32 word = vertexWord(i, v, w);
        f32 f;
        std::memcpy(&f, &word, 4);
        return f;
    }
    // The texture-handle entry command `i` names.
    const PrimTexEntry& textureEntry(u32 i) const {
        const u32 handle = (command(i).mFlags >> 16) & 0x3FFu;
        return texHandles.entries()[handle];
    }

    cPrim* beginBatch(cDraw* context, u32 type, std::uintptr_t key) override {
        ++batchesBegun;
        list.beginBatch(context, type, static_cast<u32>(key >> 8));
        return &list;
    }
    cPrim* beginBatchForMode(cDraw* context, s32 mode, std::uintptr_t key) override {
        return beginBatch(context, mode == 2 ? 22 : 16, key);
    }
    void drawViewports(cDraw*, nDraw::Scene*, u32) override {}
    void clearViewports(cDraw*, const Int4&) override {}
    void setScreenRect(const Int4&) override {}
    void pushPrimGroup(cDraw* context, bool allContexts, u8 value) override {
        groupCalls.push_back({true, context, allContexts, value});
    }
    void drawPrimGroup(cDraw* context, cDraw* const* subContexts, u32 parts) override {
        groupCalls.push_back({false, context, subContexts != nullptr, parts});
    }
    void applyPrimBlendState(cDraw*, const PrimRecord&) override {}
    u32 primModelLightLimit() const override { return 8; }

    cPrimBufferManager buffers;
    cPrimTexHandleManager texHandles;
    cPrimTagManager tags;
    cPrim list;
    u32 batchesBegun = 0;
    // The primitive groups opened and drawn, in call order.
    struct GroupCall {
        bool opened; // pushPrimGroup; else drawPrimGroup
        cDraw* context;
        bool allContexts; // pushed on every list; drawn into sub-contexts
        u32 value;        // the pushed value; the parts drawn
    };
    std::vector<GroupCall> groupCalls;

private:
    ViewSystemHooks* mpPrevious;
};

// A perspective projection of a 90-degree view looking down -z, depth 0..1 from `nearPlane` to
// `farPlane`.
inline Matrix44 perspective(f32 nearPlane, f32 farPlane) {
    Matrix44 p;
    p.m[0][0] = 1.0f;
    p.m[1][1] = 1.0f;
    p.m[2][2] = farPlane / (nearPlane - farPlane);
    p.m[2][3] = -1.0f;
    p.m[3][2] = nearPlane * farPlane / (nearPlane - farPlane);
    return p;
}

// The view matrix of an unturned camera at (0, `y`, `z`): it looks down -z.
inline Matrix44 viewFromHeight(f32 y, f32 z) {
    Matrix44 v = identityMatrix();
    v.m[3][1] = -y;
    v.m[3][2] = -z;
    return v;
}

// A draw context looking along `view`'s inverse with `projection`, drawing view `viewNumber`.
struct FixedView {
    FixedView(const Matrix44& view, const Matrix44& projection, u32 viewNumber = 0) {
        cDraw& d = *context.draw;
        d.mViewMask = static_cast<u16>(1u << viewNumber);
        d.mDrawMode = static_cast<u8>(viewNumber);
        const s32 viewport[4] = {0, 0, 640, 480};
        d.setViewProjection(&view, &projection, viewport, 100000.0f);
    }
    cDraw* draw() { return context.draw.get(); }

    TestDrawSource source;
    TestDrawContext context;
};

} // namespace batch_test
