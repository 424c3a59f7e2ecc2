// The frame source contexts use unless a test installs its own: memory from the render system's
// arenas, tables and programs from the shader system.

#include "engine/render/draw/draw_context.h"

#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_file.h"
#include "engine/render/shader/shader_system.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// Looks the two systems up again on each call, so the object can exist before they do. While a
// system is missing, its methods answer null, 0, false or an empty table. The only state kept here
// is the parameter tables that shaderTables fills.
class RenderFrameSource final : public DrawFrameSource {
public:
    // Null has the meaning takeDrawSlot gives it in a page source: no page is left and the record
    // is dropped.
    void* allocCommandMemory(u32 bytes) override {
        sRender* render = sRender::spInstance;
        return render != nullptr ? render->allocCommandMemory(bytes) : nullptr;
    }
    u32 commandMemoryCap() const override {
        const sRender* render = sRender::spInstance;
        return render != nullptr ? render->mDrawBufferCap : 0;
    }
    void* allocVertexMemory(u32 bytes) override {
        sRender* render = sRender::spInstance;
        return render != nullptr ? render->allocVertexMemory(bytes) : nullptr;
    }
    u16* allocIndexMemory(u32 count) override {
        sRender* render = sRender::spInstance;
        return render != nullptr ? render->allocIndexMemory(count) : nullptr;
    }
    // Sort keys hold byte offsets from this base, so an offset must be resolved against the buffer
    // of the parity it was recorded in.
    const u8* commandBase() const override {
        const sRender* render = sRender::spInstance;
        return render != nullptr ? render->mpDrawBuffer[render->mFrameParity] : nullptr;
    }
    const u8* vertexBase() const override {
        const sRender* render = sRender::spInstance;
        return render != nullptr ? render->mpTempVertexLock : nullptr;
    }
    const u16* indexBase() const override {
        const sRender* render = sRender::spInstance;
        return render != nullptr ? render->mpTempIndexLock : nullptr;
    }
    // The buffers rotate by frame: frame 7 uses entry 1, and the same entry comes round again in
    // frame 10.
    nDraw::VertexBuffer* dynamicVertexBuffer() const override {
        const sRender* render = sRender::spInstance;
        return render != nullptr ? render->mpTempVertexBuffer[render->mFrameCount % 3] : nullptr;
    }
    // Uses the same rotation as the vertex buffer, so both come from the same entry within a
    // frame.
    nDraw::IndexBuffer* dynamicIndexBuffer() const override {
        const sRender* render = sRender::spInstance;
        return render != nullptr ? render->mpTempIndexBuffer[render->mFrameCount % 3] : nullptr;
    }
    u32 renderFrame() const override { return currentRenderFrame(); }

    // The returned pointers lead into this object's vectors and hold until a rebuild, so callers
    // must not keep them across a package change. With no package the result is empty, but the
    // cached tables stay.
    DrawShaderTables shaderTables() override {
        const sShader2* shader = sShader2::spInstance;
        if (shader == nullptr || shader->mpShader == nullptr)
            return {};
        // Handles and block sizes change only with the package.
        if (shader->mpShader != mpPackage || shader->objectCount() != mDescs.size()) {
            // Set before the loop, which reads its objects through mpPackage.
            mpPackage = shader->mpShader;
            const u32 count = shader->objectCount();
            mDescs.assign(count, DrawParamDesc{});
            mHashes.assign(count, 0);
            // Entry 0 keeps an empty description and a zero hash, since index 0 stands for no
            // parameter in the lookups below.
            for (u32 i = 1; i < count; ++i) {
                // Drops the low 12 bits: a handle of 0x12345003 leaves 0x12345.
                mHashes[i] = shader->getHandle(i) >> 12;
                const MfxObject object = mpPackage->getObject(i);
                // Objects of other kinds keep the default description set by assign.
                if (object.kind() == ShaderObjectKind::kConstantBuffer)
                    mDescs[i] = DrawParamDesc{object.bufferWords(), object.bufferData()};
            }
        }
        // The runtime slots are asked for on each call instead of being cached with the tables.
        return DrawShaderTables{static_cast<u32>(mDescs.size()), mDescs.data(), mHashes.data(),
                                shader->runtimeSlots()};
    }
    ShaderParamHandle findParameter(ShaderParamHandle handle) const override {
        const sShader2* shader = sShader2::spInstance;
        return shader != nullptr ? shader->findParameter(handle) : 0;
    }
    u32 passStateWord(ShaderParamHandle technique, u32 pass) const override {
        const sShader2* shader = sShader2::spInstance;
        if (shader == nullptr || shader->mpShader == nullptr)
            return 0;
        // The low 12 bits are the object index: 0xABCDE015 gives 21. Index 0 and anything past the
        // object count stop here, before getObject is asked for them.
        const u32 index = shader->findParameter(technique) & 0xFFFu;
        if (index == 0 || index >= shader->objectCount())
            return 0;
        const MfxObject object = shader->mpShader->getObject(index);
        // The kind is tested first, so passCount is read only from a technique.
        if (object.kind() != ShaderObjectKind::kTechnique || pass >= object.passCount())
            return 0;
        return object.pass(pass).stateWord();
    }
    const ShaderProgram* resolveShader(ShaderParamHandle technique, u32 pass, const ShaderParamSlot* values,
                                       const u32 layouts[4], u32 encodeModes, u32 option) override {
        sShader2* shader = sShader2::spInstance;
        return shader != nullptr ? shader->getShader(technique, pass, values, layouts, encodeModes, option)
                                 : nullptr;
    }

    u32 packageVersion() const override {
        const sShader2* shader = sShader2::spInstance;
        return shader != nullptr ? shader->packageVersion() : 0;
    }
    bool holdsResource(u32 index) const override {
        const sShader2* shader = sShader2::spInstance;
        // The tests run left to right: objectCount is reached only with a shader system present,
        // and getObject below only with a valid index.
        if (shader == nullptr || shader->mpShader == nullptr || index == 0 || index >= shader->objectCount())
            return false;
        switch (shader->mpShader->getObject(index).kind()) {
        case ShaderObjectKind::kSampler:
        case ShaderObjectKind::kBlend:
        case ShaderObjectKind::kDepthStencil:
        case ShaderObjectKind::kRasterizer:
        case ShaderObjectKind::kVertexFormat:
        case ShaderObjectKind::kSamplerAlt:
            // For these kinds a nonzero slot value means the resource is there. Other kinds answer
            // false even when their slot is filled.
            return shader->runtimeSlots()[index].value != 0;
        default:
            return false;
        }
    }
    // An index that names no object is Kept.
    DrawCacheValue cacheValueKind(u32 index) const override {
        const sShader2* shader = sShader2::spInstance;
        if (shader == nullptr || shader->mpShader == nullptr || index == 0 || index >= shader->objectCount())
            return DrawCacheValue::Kept;
        const MfxObject object = shader->mpShader->getObject(index);
        static constexpr u32 kCopiedClasses[] = {344, 354, 543, 629, 838, 839, 889};
        const u32 cls = object.classWord();
        // This test precedes the kind test, so it also catches constant buffers. With a zero
        // second string word, a constant buffer of class 500 is Patched, while one of class 344 is
        // in the list and goes on to be a Block.
        if (object.secondStringWord() == 0 &&
            std::find(std::begin(kCopiedClasses), std::end(kCopiedClasses), cls) == std::end(kCopiedClasses))
            return DrawCacheValue::Patched;
        return object.kind() == ShaderObjectKind::kConstantBuffer ? DrawCacheValue::Block
                                                                  : DrawCacheValue::Kept;
    }
    bool isCommandMemory(const void* address) const override {
        const sRender* render = sRender::spInstance;
        return render != nullptr && render->isCommandMemory(address);
    }
    bool cacheTracksSlot(u32 index) const override {
        const sShader2* shader = sShader2::spInstance;
        if (shader == nullptr || shader->mpShader == nullptr || index == 0 || index >= shader->objectCount())
            return false;
        const MfxObject object = shader->mpShader->getObject(index);
        // Both conditions must hold: a nonzero function word or a set bit 18 alone leaves the slot
        // untracked.
        return object.functionWord68() == 0 && (object.kindWord() & (1u << 18)) == 0;
    }
    // Writes at most `capacity` entries but returns the full count, so a caller can see that its
    // array was too short: 10 references with room for 4 write 4 and return 10. Entries past the
    // smaller number are left as they were.
    u32 functionReferences(u32 index, u16* out, u32 capacity) const override {
        const sShader2* shader = sShader2::spInstance;
        if (shader == nullptr)
            return 0;
        const u16* list = nullptr;
        const u32 count = shader->functionReferences(index, &list);
        for (u32 i = 0; i < count && i < capacity; ++i)
            out[i] = list[i];
        return count;
    }
    // `out` is written only when the result is true; on failure it keeps what the caller had
    // there.
    bool passFunctions(u32 technique, u32 pass, u32 out[2]) const override {
        const sShader2* shader = sShader2::spInstance;
        if (shader == nullptr || shader->mpShader == nullptr || technique == 0 ||
            technique >= shader->objectCount())
            return false;
        const MfxObject object = shader->mpShader->getObject(technique);
        if (object.kind() != ShaderObjectKind::kTechnique || pass >= object.passCount())
            return false;
        out[0] = object.pass(pass).function(0);
        out[1] = object.pass(pass).function(1);
        return true;
    }
    nDraw::MaterialNull* nullMaterial() const override {
        const sShader2* shader = sShader2::spInstance;
        return shader != nullptr ? shader->nullMaterial() : nullptr;
    }

private:
    // Serves as the cache key as well: a different package pointer makes shaderTables rebuild.
    const rShader2* mpPackage = nullptr;
    // Runs parallel to mHashes: both have one entry per object and share the object index, so they
    // must be resized together.
    std::vector<DrawParamDesc> mDescs;
    std::vector<u32> mHashes;
};

RenderFrameSource gRenderFrameSource;
// Borrowed, never deleted here: an installed source must stay alive until another one or null
// replaces it.
DrawFrameSource* gpInstalledSource = nullptr;

} // namespace

// Never null, as the built-in source stands in when none is installed.
DrawFrameSource* drawFrameSource() {
    return gpInstalledSource != nullptr ? gpInstalledSource : &gRenderFrameSource;
}

// Passing null brings the built-in source back.
void setDrawFrameSource(DrawFrameSource* source) {
    gpInstalledSource = source;
}
