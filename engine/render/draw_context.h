#pragma once

// The draw-command recorder of one draw context. This stand-in keeps the render state a recording
// sets (pass word, view, viewport, scene, targets, shader switches and parameters, samplers and the
// sampler, depth and blend states) and logs every draw and clear with the state it was made with;
// it draws nothing. Tests and tools read the log.
//
// Shader objects are named by their numbers (switch 1892, parameter 651, sampler 790). A switch
// holds a value index: 0 is its default, 1 its second value and so on.

#include "engine/core/math_types.h"
#include "engine/core/object.h"

#include <string>
#include <utility>
#include <vector>

namespace nDraw {
class Texture;
class Scene;
class RenderTargetView;
class DepthStencilView;
} // namespace nDraw

// What a logged entry of the undo list restores.
enum class DrawStateKind : u8 {
    Switch,
    Parameter,
    Texture,
    SamplerState,
    DepthState,
    BlendState,
    AlphaTest,
    Topology,
    Technique,
};

struct DrawUndoEntry {
    DrawStateKind kind = DrawStateKind::Switch;
    u32 id = 0;                      // the object number (switch, parameter, sampler); 0 for the others
    u32 oldValue = 0;                // switch value, state index or id, topology, technique, alpha word
    const void* oldObject = nullptr; // a sampler's texture
    std::vector<f32> oldBlock;       // a parameter's previous contents (empty: it was unset)
};

// The state a draw or clear was made with.
struct DrawState {
    u32 pass = 0; // the pass word: bits 0-4 the pass, 5 and up the sort value
    u32 technique = 0;
    u32 blendState = 0;   // blend-state object id
    u32 samplerState = 0; // 0-3: the predefined sampler states
    u32 depthState = 0;   // 0-1: the predefined depth states
    bool alphaTest = false;
    u8 alphaReference = 0;
    u32 topology = 0; // 2 strip list, 4 triangle strip
    u8 viewportIndex = 0;
    Int4 viewport{};
    const nDraw::Scene* scene = nullptr;
    const nDraw::RenderTargetView* renderTarget = nullptr;
    const nDraw::DepthStencilView* depthTarget = nullptr;
    Matrix44 view{};
    Matrix44 projection{};
};

struct DrawCommand {
    enum Kind : u8 { Draw, Clear };
    Kind kind = Draw;
    DrawState state;
    std::string tag; // the open tags, outermost first, joined by '/'; "" outside any

    // Draw: an indexed primitive in the frame's arena.
    u32 primitive = 0;
    u32 vertexCount = 0;
    u32 indexCount = 0;
    u32 stride = 0;
    const u8* vertices = nullptr;
    const u16* indices = nullptr;

    // Clear.
    u32 clearFlags = 0; // bits 0-3 colour targets 0-3, bit 4 depth, bit 5 stencil
    Vector4 colour{};
    f32 depth = 0.0f;
    u32 stencil = 0;

    // Switches and parameters set when the command was made, by object number.
    std::vector<std::pair<u32, u32>> switches;
    std::vector<std::pair<u32, const nDraw::Texture*>> textures;
    std::vector<std::pair<u32, std::vector<f32>>> parameters;
};

class cDraw : public DvObject {
    DV_DECLARE_CLASS(cDraw)
public:
    // Bytes of the per-frame vertex and index arena each context has unless told otherwise.
    static constexpr u32 kDefaultArenaBytes = 4u << 20;
    static constexpr u32 kDefaultCommandBytes = 256u << 10;

    cDraw();
    ~cDraw() override;
    cDraw(const cDraw&) = delete;
    cDraw& operator=(const cDraw&) = delete;

    // ---- frame ----
    // Empties the log, the undo list, the arenas, the command memory and the tag stack; the state
    // stays.
    void beginFrame();
    // Arena sizes for the following frames (frees the old arenas, and so empties the log whose draws
    // point into them).
    void setArenaSize(u32 vertexAndIndexBytes, u32 commandBytes);

    // ---- pass, view and targets ----
    // The pass in bits 0-4 of the pass word; the sort value above it is kept.
    void setPass(u32 pass, bool force);
    void setViewport(s32 left, s32 top, s32 right, s32 bottom);
    void setViewProjection(const Matrix44& view, const Matrix44& projection, const Int4& rect,
                           f32 viewDistance);
    void setRenderTarget(const nDraw::RenderTargetView* target, const nDraw::DepthStencilView* depth,
                         u32 flags);
    // Opens a tagged section bound to `scene` (null: none); the tag is `name`.
    void beginScene(const nDraw::Scene* scene, u32 flags, const char* name);
    void endScene();
    void pushTag(u32 flags, const char* name);
    void popTag();
    // Clears inside the current viewport; logged.
    void clear(u32 flags, const Vector4& colour, f32 depth, u32 stencil);

    // ---- state: each setter compares, logs the old value when undo entries are recorded, stores
    // the new one and flags the state changed. True when it changed.
    bool setSwitch(u32 id, u32 value);
    // `count` floats.
    bool setParameter(u32 id, const f32* values, u32 count);
    bool setTexture(u32 sampler, const nDraw::Texture* texture);
    bool setSamplerState(u32 index);
    bool setDepthState(u32 index);
    bool setBlendState(u32 id);
    // Off: the default alpha state.
    bool setAlphaTest(bool enable, u8 reference);
    bool setTopology(u32 topology);
    bool setTechnique(u32 technique);
    // Stores a switch value directly: no comparison, no undo entry, no change flag.
    void overwriteSwitch(u32 id, u32 value);

    // 0 when the switch was never set (its default).
    u32 getSwitch(u32 id) const;
    // Null when never set; `count` receives its float count.
    const f32* getParameter(u32 id, u32* count) const;
    const nDraw::Texture* getTexture(u32 sampler) const;
    // The state the next draw is made with, the directly written fields (pass word, viewport, view,
    // projection, scene) included.
    const DrawState& state() const;

    // ---- primitives ----
    // Flushes pending state and opens a primitive.
    void beginPrimitive();
    // Room for the vertices in this frame's arena; null when it is used up.
    void* allocVertices(u32 count, u32 stride);
    // Room for vertices and 16-bit indices and one logged indexed draw; null (and a null index
    // pointer) when the arena cannot hold them.
    void* allocIndexedVertices(u32 primitive, u32 vertexCount, u32 indexCount, u32 stride, u16** indices);
    void endPrimitive();

    // ---- command memory ----
    // Room for `size` bytes at mpCommandWrite afterwards, or mpCommandWrite null when the frame's
    // command memory is used up.
    void allocCommandPage(u32 size);
    // A 16-byte aligned block carved from the command memory; null when it is used up.
    void* allocCommandBlock(u32 size);
    // The previous-view constants (48 floats) the following draws use.
    void setPreviousViewConstants(const f32* block);

    // Gives each of `count` sub-contexts the parent's state (their context index kept).
    static void splitContexts(cDraw* parent, cDraw* contexts, u32 count);

    const std::vector<DrawCommand>& log() const { return mLog; }
    const std::vector<DrawUndoEntry>& undoLog() const { return mUndo; }

    // Fields other systems read and write directly.
    u32 mContextIndex = 0; // 0-15: selects the primitive list
    u32 mPass = 0;         // bits 0-4 the pass, 5 and up a sort value
    u16 mDrawModeMask = 0;
    u16 mDrawModeValue = 0;
    u8 mView = 0;
    u8 mViewportIndex = 0;
    Int4 mViewport{};
    Matrix44 mViewMatrix{};
    Matrix44 mProjectionMatrix{};
    f32 mViewDistance = 0.0f;
    u32 mFlags = 0;        // bit 1: the second blend family
    u32 mCapabilities = 0; // bit 2: vertex textures
    const nDraw::Scene* mpScene = nullptr;
    bool mRecordUndo = false;
    bool mStateChanged = false;
    const f32* mpPreviousViewConstants = nullptr;
    bool mConstantsChanged = false;
    u8* mpCommandWrite = nullptr;
    u8* mpCommandEnd = nullptr;

private:
    struct Impl;
    Impl* mpImpl = nullptr;
    // Brought up to date with the directly written fields by state().
    mutable DrawState mState;
    std::vector<DrawCommand> mLog;
    std::vector<DrawUndoEntry> mUndo;
};
