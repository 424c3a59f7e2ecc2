#pragma once

// What the screen-view tests share: a context on a test package whose draws carry the values of a
// list of parameters, and a read of what it recorded (draws, clears and copies, those in tagged
// branches included, in recording order) with their targets, viewports and carried values.

#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"

#include <memory>
#include <vector>

namespace reflection_test {

// A texture made on the test device (one reference for the caller); null when there is no memory.
inline nDraw::Texture* makeTexture(u32 w, u32 h, u32 levels, u32 arrays, u32 format, u32 usage, u32 flags) {
    return new (size_t{16}) nDraw::Texture(w, h, levels, arrays, format, usage, flags, nullptr, nullptr);
}

struct Recorded {
    DrawCommandType type;
    const nDraw::RenderTargetView* target = nullptr;
    const nDraw::DepthStencilView* depth = nullptr;
    s32 viewport[4] = {};
    std::vector<uintptr_t> carried;
    const DrawClearRecord* clear = nullptr;
    const DrawCopyRecord* copy = nullptr;
    const u8* vertices = nullptr; // a draw's own vertices
    u32 count = 0;
    const char* tag = nullptr; // the branch it was recorded in
};

class ReflectionDrawTest : public GpuObjectTest {
protected:
    // Each recorded draw carries the values of `objects`, in that order.
    explicit ReflectionDrawTest(std::vector<u16> objects) : mObjects(std::move(objects)) {
        mSource.mProgram.mpObjects = mObjects.data();
        mSource.mProgram.mObjectCount = static_cast<u32>(mObjects.size());
        newFrame();
    }

    // A fresh context on rewound arenas, as at the start of a frame.
    void newFrame() {
        mContext.reset();
        mSource.rewind();
        mContext = std::make_unique<TestDrawContext>();
        d().setTechnique(DrawParam::kUtilityTechnique, 0);
        d().setViewport(0, 0, 1280, 720);
    }

    cDraw& d() { return *mContext->draw; }

    std::vector<Recorded> recorded() {
        std::vector<Recorded> out;
        u8* base = const_cast<u8*>(mSource.commandBase());
        auto fill = [&](Recorded& r, const DrawRecordSet& set) {
            r.target = set.target->colour[0];
            r.depth = set.target->depth;
            for (u32 i = 0; i < 4; ++i)
                r.viewport[i] = set.target->viewport[i];
            r.carried.assign(set.shader->values(), set.shader->values() + mObjects.size());
        };
        auto take = [&](const u8* record, const char* tag) {
            Recorded r{};
            r.type = drawHeaderType(*reinterpret_cast<const u32*>(record));
            r.tag = tag;
            if (r.type == DrawCommandType::Draw) {
                const auto& draw = *reinterpret_cast<const DrawPrimitiveRecord*>(record);
                fill(r, draw.records);
                r.count = draw.vertexCount;
                const DrawStreamRecord& stream = *draw.records.stream;
                r.vertices =
                    mSource.vertexBase() + stream.offsets[0] + size_t{draw.firstVertex} * stream.strides[0];
            } else if (r.type == DrawCommandType::Clear) {
                r.clear = reinterpret_cast<const DrawClearRecord*>(record);
                if (r.clear->quad != nullptr)
                    fill(r, r.clear->quad->records);
            } else if (r.type == DrawCommandType::CopyToTexture) {
                r.copy = reinterpret_cast<const DrawCopyRecord*>(record);
            } else {
                return;
            }
            out.push_back(r);
        };
        for (u32 k = 0; k < d().mTagNum; ++k) {
            const u8* record = drawKeyCommand(base, d().mpKeys[k]);
            if (TestDrawSource::typeOf(d(), k) == DrawCommandType::Branch) {
                const auto& branch = *reinterpret_cast<const DrawBranchRecord*>(record);
                for (u32 i = 0; i < branch.keyCount; ++i)
                    take(drawKeyCommand(base, branch.keys[i]), branch.tagName);
            } else {
                take(record, nullptr);
            }
        }
        return out;
    }

    static const nDraw::RenderTargetView* view(const nDraw::Texture* t, u32 index = 0) {
        return t != nullptr && index < t->mViewCount ? t->mpRenderTargetViews[index] : nullptr;
    }
    static const nDraw::DepthStencilView* depthView(const nDraw::Texture* t) {
        return t != nullptr && t->mViewCount != 0 && t->mpDepthStencilViews != nullptr
                   ? t->mpDepthStencilViews[0]
                   : nullptr;
    }
    std::vector<u16> mObjects;
    TestDrawSource mSource;
    std::unique_ptr<TestDrawContext> mContext;
};

} // namespace reflection_test
