#pragma once

// The draw context: the recorder through which units record a frame. It caches the render state
// and every shader parameter value of the current draw and turns what changed into the records of
// draw_records.h only when a primitive is about to be recorded. Keys go to the context's key array,
// records to command memory taken in pages from the frame's arena.
//
// A context belongs to one thread for a frame. Memory and shader tables come from the installed
// DrawFrameSource (the render and shader systems unless a test installs its own).

#include "engine/core/classes/object.h"
#include "engine/core/math/math_types.h"
#include "engine/render/draw/draw_records.h"

namespace nDraw {
class Resource;
class Texture;
class Scene;
class Material;
class CommandCache;
class OcclusionQuery;
class MaterialNull;
struct MaterialTargetDesc;
} // namespace nDraw

struct ShaderProgram;
using ShaderParamHandle = u32;

// What a context reads of a block-valued parameter: its word count and its default data.
struct DrawParamDesc {
    u32 words = 0;
    const void* defaults = nullptr;
};

// The shader system's tables a context copies at every frame begin.
struct DrawShaderTables {
    u32 count = 0; // parameters 0 .. count-1
    const DrawParamDesc* descs = nullptr;
    const u32* hashes = nullptr; // the 20-bit name hash per index
    const ShaderParamSlot* defaults = nullptr;
    // Words reserved after every constant block a context hands out, for the source to fill and
    // check (DrawFrameSource::noteConstantBlock); 0 in the game.
    u32 guardWords = 0;
};

// How a command cache keeps a captured value of a parameter: as it is, patched from the context at
// every replay, or (a constant block in the frame's command memory) copied into the cache.
enum class DrawCacheValue : u32 { Kept = 0, Patched = 1, Block = 2 };

// Where contexts take their memory and shaders from. Memory calls may come from any recording
// thread at once.
class DrawFrameSource {
public:
    virtual ~DrawFrameSource() = default;
    // `bytes` of this frame's command memory (a multiple of 4096), or null.
    virtual void* allocCommandMemory(u32 bytes) = 0;
    // The most command memory a frame can have, in bytes, for the line that says it ran out; 0
    // when the source does not say.
    virtual u32 commandMemoryCap() const { return 0; }
    // `bytes` of this frame's vertex arena, or null.
    virtual void* allocVertexMemory(u32 bytes) = 0;
    // `count` 16-bit indices of this frame's index arena, or null.
    virtual u16* allocIndexMemory(u32 count) = 0;
    // Keys name their command by its offset from this address.
    virtual const u8* commandBase() const = 0;
    virtual const u8* vertexBase() const = 0;
    virtual const u16* indexBase() const = 0;
    virtual nDraw::VertexBuffer* dynamicVertexBuffer() const = 0;
    virtual nDraw::IndexBuffer* dynamicIndexBuffer() const = 0;
    virtual u32 renderFrame() const = 0;
    virtual DrawShaderTables shaderTables() = 0;
    // The current handle of the object of the handle's name hash, or 0.
    virtual ShaderParamHandle findParameter(ShaderParamHandle handle) const = 0;
    // The packed state word of a technique's pass (blend bits 0-9, rasterizer 10-19, depth-stencil
    // 20-31); 0 when the technique or pass does not exist.
    virtual u32 passStateWord(ShaderParamHandle technique, u32 pass) const = 0;
    // The program of the pass under the values, or null.
    virtual const ShaderProgram* resolveShader(ShaderParamHandle technique, u32 pass,
                                               const ShaderParamSlot* values, const u32 layouts[4],
                                               u32 encodeModes, u32 option) = 0;
    // The version word of the shader package in use (material files must carry it); 0 without one.
    virtual u32 packageVersion() const { return 0; }
    // The description a material render target of texture parameter `index` is made from; false
    // when the parameter has none.
    virtual bool materialTargetDesc(u32 index, nDraw::MaterialTargetDesc* out) const {
        (void)index;
        (void)out;
        return false;
    }
    // Whether the default value of parameter `index` is a GPU object (a state object, vertex layout
    // or texture) that a material entry may hold a reference to.
    virtual bool holdsResource(u32 index) const {
        (void)index;
        return false;
    }
    // ---- what command caches ask of the shader package ----
    virtual DrawCacheValue cacheValueKind(u32 index) const {
        (void)index;
        return DrawCacheValue::Kept;
    }
    // Whether the address lies in this frame's command memory.
    virtual bool isCommandMemory(const void* address) const {
        (void)address;
        return false;
    }
    // Whether a change of the binding of parameter `index` must invalidate a cache.
    virtual bool cacheTracksSlot(u32 index) const {
        (void)index;
        return false;
    }
    // The function objects the package's parameter-table entry of object `index` references;
    // their count, at most `capacity` written.
    virtual u32 functionReferences(u32 index, u16* out, u32 capacity) const {
        (void)index;
        (void)out;
        (void)capacity;
        return 0;
    }
    // The vertex and pixel function handles of pass `pass` of the technique with object index
    // `technique`; false when there is no such pass.
    virtual bool passFunctions(u32 technique, u32 pass, u32 out[2]) const {
        (void)technique;
        (void)pass;
        (void)out;
        return false;
    }
    // A constant block of `words` words for parameter `parameter`, with the tables' guard words
    // after it. Called only when the tables ask for guard words, on the recording thread.
    virtual void noteConstantBlock(u32 parameter, f32* block, u32 words) {
        (void)parameter;
        (void)block;
        (void)words;
    }
    // The shader system's null material (handed out where no material was found), or null.
    virtual nDraw::MaterialNull* nullMaterial() const { return nullptr; }
};

// The installed source, else the one over the render and shader systems. Never null.
DrawFrameSource* drawFrameSource();
// Game main thread, between frames. Null puts back the render and shader systems.
void setDrawFrameSource(DrawFrameSource* source);

// Parameter indices the recorder writes itself.
namespace DrawParam {
inline constexpr u32 kViewBlock = 345;
inline constexpr u32 kScreenBlock = 346;
inline constexpr u32 kPreviousView = 347;
inline constexpr u32 kFrustumBlock = 348;
inline constexpr u32 kObjectBlock = 349;
inline constexpr u32 kToneMapBlock = 353;
inline constexpr u32 kAlphaBlock = 354;
inline constexpr u32 kAlphaFunction = 1033;
inline constexpr u32 kDepthOutput = 984;
inline constexpr u32 kDepthOutputPlain = 985;
inline constexpr u32 kBlendOpaque = 367;
inline constexpr u32 kFilterDepthState = 418;
inline constexpr u32 kFilterRasterState = 427;
inline constexpr ShaderParamHandle kUtilityTechnique = 0xA583BA66;
inline constexpr ShaderParamHandle kQuadLayout = 0x7FA75002;
} // namespace DrawParam

// Context flags (cDraw::mFlags).
namespace DrawContextFlag {
inline constexpr u32 kPrimitiveOpen = 0x08;
inline constexpr u32 kPrimitiveRefused = 0x10;
inline constexpr u32 kRepeatOnce = 0x20;
inline constexpr u32 kRepeatNone = 0x40;
inline constexpr u32 kRepeatSeveral = 0x80;
inline constexpr u32 kCapture = 0x100;
} // namespace DrawContextFlag

// The state saved and restored as a whole by the state stack.
struct DrawFixedState {
    DrawTargetRecord mTarget;       // flags bit 3: a new target record is needed
    DrawStateRecord mStates;        // stencil bit 12: a new state record is needed
    DrawStreamRecord mBufferStream; // reserved word: a new record is needed
    u32 mShaderFlags;               // as a shader record's flags, with bits 0 (new record) and 1 (resolve)
    u32 mTechniqueWord;             // technique pass << 16 | technique parameter index
    const ShaderProgram* mpShader;
    u32 mPassWord;     // bits 0-4 render pass, 5-31 sort bias
    u8 mDrawMode;      // view number the unit manager draws
    u8 mTechniquePass; // 255 means 0
    u16 mViewMask;
    u16 mUnitFilterMask;
    u16 mUnitFilterValue;
    u32 mTargetEncodeModes; // 4 bits per colour slot; 13 without a colour target
    u32 mPriorityWord;      // bits 0-4 handed to repeat sources, 5-31 sort priority
    f32 mTransparency;
    f32 mEyePosition[3];
    u8 mKeyFilterOn;
    u32 mKeyFilterMin;
    u32 mKeyFilterMax;
    u32 mFeatureFlags; // bit 8: extra-pass copies
    DrawStateRecord* mpStateRecord;
    DrawShaderRecord* mpShaderRecord;
    DrawStreamRecord* mpBufferStreamRecord;
    DrawTargetRecord* mpTargetRecord;
    DrawShaderRecord* mpExtraShaderRecord;
    DrawTargetRecord* mpExtraTargetRecord;
    DrawStateRecord* mpExtraStateRecord;
    DrawShaderRecord* mpPrepassShaderRecord;
    DrawTargetRecord* mpPrepassTargetRecord;
    DrawStateRecord* mpPrepassStateRecord;
    ShaderParamHandle mLayouts[4];
    ShaderParamHandle mTechnique;
    u32 mShaderOption;
    nDraw::Scene* mpScene;
    nDraw::RenderTargetView* mpSceneTarget;
    nDraw::DepthStencilView* mpSceneDepth;
};

class cDraw : public DvObject, public DrawFixedState {
    DV_DECLARE_CLASS(cDraw)
public:
    static constexpr u32 kMaxParams = 4096;
    static constexpr u32 kStackDepth = 5;
    static constexpr u32 kMaxBranches = 256;
    static constexpr u32 kMaxUndo = 1024;
    static constexpr u32 kVertexGranule = 32768;
    static constexpr u32 kIndexGranule = 4096;

    struct UndoEntry {
        u32 what; // parameter index, or layout slot | 0x80000000
        uintptr_t value;
        u32 tag; // for a layout: the old handle
    };
    struct TagEntry {
        const char* name;
        u32 keyCount;
        // Taken when the tag opens, so that a tag whose work used up command memory still closes
        // into its branch; null when there was no room then.
        DrawBranchRecord* branch;
    };

    cDraw();
    ~cDraw() override;
    cDraw(const cDraw&) = delete;
    cDraw& operator=(const cDraw&) = delete;

    void registerProperties(DvPropertyList* list) override;

    // ---- frame and state (draw_context.cpp) ----
    // `entries` keys: half for the list, half for the sort's scratch.
    void setup(void* keyBuffer, u32 entries);
    void beginFrame();
    void resetState();
    // Nesting of saves and tags together is limited to five; a deeper one is dropped.
    void pushState(bool full);
    void popState(bool full);
    s32 pushTag(u16 viewMask, const char* name);
    // Null when no tag is open or the tag could not be closed into a branch.
    DrawBranchRecord* popTag();
    void setPass(u32 pass, bool force);
    // Opens a tag bound to `scene` (later passes bind its targets until the tag closes) and records
    // the scene-wide shader state and the preparation of its targets (draw_scene_binding.cpp);
    // views 8 and 9 only bind it. Nothing is bound when the tag is too deep to open.
    void beginScene(nDraw::Scene* scene, u16 viewMask, const char* name);
    void endScene() { popTag(); }
    void setRenderTarget(nDraw::RenderTargetView* view, nDraw::DepthStencilView* depth, u32 flags, u32 = 0);
    void setRenderTargets(u32 count, nDraw::RenderTargetView* const* views, nDraw::DepthStencilView* depth,
                          u32 flags, u32 = 0);
    void setViewport(const s32 rect[4]);
    void setViewport(s32 x0, s32 y0, s32 x1, s32 y1);
    void setTransparency(f32 value);
    // End of the new page, or null when no memory was left.
    u8* allocCommandPage(u32 size);
    void beginQuery(nDraw::OcclusionQuery* query);
    void endQuery(nDraw::OcclusionQuery* query);
    void beginCommandCapture();
    // The captured keys leave the key list and go to a new cache (one reference for the caller);
    // null when nothing was captured or the capture does not fit a cache.
    nDraw::CommandCache* endCommandCapture();
    // Adds the cache's draws to this context; false when a value to patch is missing.
    bool executeCommandCache(nDraw::CommandCache* cache);
    bool flushState(ShaderParamHandle technique, u32 techniquePass);

    // ---- state writes ----
    // The technique whose parameter default is the technique object, with its pass.
    void setTechnique(ShaderParamHandle technique, u32 pass, u32 option = 0);
    // Selects `entry`'s default for `parameter` (entry == parameter: its own default). Handles or
    // plain indices.
    void setParameterEntry(u32 parameter, u32 entry);
    void setTexture(u32 parameter, nDraw::Texture* texture);
    // A fresh block for `parameter` in command memory (a copy of its default data), which the
    // parameter then points at; null when command memory is used up (the parameter keeps its block).
    f32* allocConstants(u32 parameter);
    // Writes a parameter's value and tag (logged in a repeat block).
    void setParameter(u32 parameter, uintptr_t value, u32 tag);
    void setLayout(u32 slot, ShaderParamHandle layout);
    void setTopology(DrawTopology topology);
    // Alpha test on with `reference` (and the extra alpha-state bit when `extra`), or off.
    void setAlphaTest(bool on, u32 compare, u32 reference, bool extra = false);
    // Marks the draws that follow as depth references (DrawShaderFlag::kDepthReference), or not.
    void setDepthReference(bool on);
    // The blend state of `parameter` with the default blend factor.
    void setPassState(u32 parameter);
    void setBlendState(nDraw::BlendState* blend, u32 factor);
    void setDepthStencilState(nDraw::DepthStencilState* state, u32 reference);
    void setRasterizerState(nDraw::RasterizerState* state);
    // A DrawCullOverride mode over the rasterizer's cull for the draws that follow (saved and
    // restored with the state); any other value is taken as kNone.
    void setCullOverride(u32 mode);
    u32 getCullOverride() const { return stencilCullOverride(mStates.stencil); }
    // A clip-space plane (a, b, c, d) for the draws that follow: they keep the points whose value
    // a x + b y + c z + d w is not negative; null turns it off. Saved and restored with the state.
    void setClipPlane(const f32* plane);
    const f32* getClipPlane() const {
        return (mStates.stencil & kStencilClipPlane) != 0 ? mStates.clipPlane : nullptr;
    }
    // Opaque blend, filter depth and raster states, stencil reference 0.
    void setFilterState();
    void setSortPriority(u32 priority) { mPassWord = (mPassWord & 31u) | (priority << 5); }
    const ShaderParamSlot& param(u32 index) const { return mParams[index & (kMaxParams - 1)]; }
    // The state object (blend, depth-stencil, rasterizer) a state parameter holds.
    template <class State> State* stateAt(u32 index) const {
        return reinterpret_cast<State*>(param(index).value);
    }
    // A block parameter's current data (null when unset).
    const f32* block(u32 index) const { return blockAddress(param(index).value); }

    // ---- the scene texture table ----
    // Textures of the scene the context holds at fixed entries for the draws that sample them (the
    // particle draws read entries 0, 1, 3, 4, 10 and 25), set by whoever owns the textures, which
    // must outlive the context's use of them; a frame begin keeps them. Entries past the table are
    // ignored; an unset entry reads null.
    static constexpr u32 kSceneTextureEntries = 32;
    void setSceneTexture(u32 entry, nDraw::Texture* texture) {
        if (entry < kSceneTextureEntries)
            mpSceneTextures[entry] = texture;
    }
    nDraw::Texture* sceneTexture(u32 entry) const {
        return entry < kSceneTextureEntries ? mpSceneTextures[entry] : nullptr;
    }
    // Set by the context's owner: the particle draws take the second half of their blend-state
    // table (technique index + 17).
    void setAlternateTechnique(bool on) { mAlternateTechnique = on; }
    bool alternateTechnique() const { return mAlternateTechnique; }

    // ---- primitives (draw_context_primitive.cpp) ----
    s32 beginPrimitive();
    // Stream 0 and the index buffer of the draws that follow; each marked used in this frame and
    // the stream flagged as changed only when it differs from the current one.
    void setVertexStream(nDraw::VertexBuffer* buffer, u32 stride, u32 offset) {
        setVertexStreamAt(0, buffer, stride, offset);
    }
    // The same for stream `stream` (0-3); null unbinds it.
    void setVertexStreamAt(u32 stream, nDraw::VertexBuffer* buffer, u32 stride, u32 offset);
    void setIndexBuffer(nDraw::IndexBuffer* buffer);
    // An indexed draw of the bound buffers inside an open primitive, unless the context records
    // nothing now (a refused state, a block its source draws no times).
    void appendIndexedDraw(u32 firstIndex, u32 indexCount, u32 baseVertex);
    // A draw of `vertexCount` vertices of the bound streams from `firstVertex`, no index buffer;
    // the same conditions.
    void appendDraw(u32 firstVertex, u32 vertexCount);
    void* allocVertices(u32 count, u32 stride);
    void* allocIndexedVertices(s32 baseVertex, u32 vertexCount, u32 indexCount, u32 stride, u16** indices);
    void endPrimitive();
    void beginRepeat(nDraw::Material* source);
    void endRepeat();
    void clear(u32 flags, const f32 colour[4], f32 depth, u32 stencil);
    void clearOutsideViewport(u32 flags, const f32 colour[4], f32 depth, u32 stencil);
    void copyToTexture(const s32 sourceRect[4], const s32 destination[2], nDraw::Texture* texture, u32 source,
                       u32 level);
    void copyToTextureFull(nDraw::Texture* texture, u32 source, u32 level);

    // ---- view (draw_context_view.cpp) ----
    void setViewProjection(const Matrix44* view, const Matrix44* projection, const s32 viewport[4],
                           f32 viewDistance);
    const Matrix44* getViewProjectionMatrix() const;
    const Vector4* getEyePosition() const;
    const Vector4* getViewDirection() const;
    f32 getViewDistance() const;
    f32 getNearClip() const;
    const Matrix44* getViewMatrix() const;
    const Matrix44* getInverseViewMatrix() const;
    const Matrix44* getProjectionMatrix() const;
    const Matrix44* getInverseProjectionMatrix() const;
    const Matrix44* getInverseViewProjectionMatrix() const;
    const f32* getFrustumPlanes() const;
    s32 cullSphere(const Vector4* sphere) const { return cullSphereMasked(sphere, 0); }
    s32 cullSphereMasked(const Vector4* sphere, u32 mask) const;
    // `box`: minimum and maximum.
    s32 cullAabb(const Vector4* box) const { return cullAabbMasked(box, 0); }
    s32 cullAabbMasked(const Vector4* box, u32 mask) const;
    // `obb`: a row-major matrix (axes, centre) and three half extents.
    s32 cullObb(const f32* obb) const { return cullObbMasked(obb, 0); }
    s32 cullObbMasked(const f32* obb, u32 mask) const;
    void projectToScreen(Vector4* out, const Vector3* position) const;

    // ---- parallel recording and sorting (draw_context_sort.cpp) ----
    // `subs` lie one after another.
    void splitContexts(cDraw* subs, u32 n);
    void mergeContexts(const cDraw* subs, u32 n);
    u32 sortKeys();

    // ---- fields ----
    u32 mParamCount = 0;
    u32 mBlockGuardWords = 0; // DrawShaderTables::guardWords of this frame
    const DrawParamDesc* mpParamDescs = nullptr;
    const u32* mpParamHashes = nullptr;
    const ShaderParamSlot* mpDefaultParams = nullptr;
    u8* mpCmd = nullptr;
    u8* mpCmdEnd = nullptr;
    u8* mpVtx = nullptr;
    const u8* mpVtxBase = nullptr;
    u8* mpVtxEnd = nullptr;
    u16* mpIdx = nullptr;
    const u16* mpIdxBase = nullptr;
    u16* mpIdxEnd = nullptr;
    DrawSortKey* mpKeys = nullptr;
    u32 mTagNum = 0;
    u32 mMaxTag = 0;
    u32 mKeyCapacity = 0;
    DrawSortKey* mpScratchKeys = nullptr;
    u32 mContextIndex = 0;
    u32 mFlags = 0;
    u32 mPrimKeyStart = 0;
    u32 mRepeatKeyStart = 0;
    u32 mRepeatCount = 0;
    u32 mUndoCount = 0;
    nDraw::Material* mpRepeatSource = nullptr;
    u32 mCaptureKeyStart = 0;
    u32 mSequence = 0;
    DrawStreamRecord mStream{};
    u32 mStreamVertexCount = 0;
    DrawStreamRecord* mpStreamRecord = nullptr;
    ShaderParamSlot mParams[kMaxParams];
    struct SavedState {
        DrawFixedState fixed;
        ShaderParamSlot params[kMaxParams];
    };
    SavedState mStateStack[kStackDepth];
    TagEntry mTagStack[kStackDepth] = {};
    u32 mStateDepth = 0;
    // Saves and tags past the fifth level: dropped, and so are their pops.
    u32 mStackOverflow = 0;
    DrawBranchRecord* mBranches[kMaxBranches] = {};
    u32 mBranchNum = 0;
    UndoEntry mUndoLog[kMaxUndo] = {};
    u32 mTotalKeys = 0;
    // The receive constants a shadow applied to this context leaves for the units it falls on.
    f32 mShadowConstants[24] = {};
    // Sub-contexts take both from the context they split from.
    nDraw::Texture* mpSceneTextures[kSceneTextureEntries] = {};
    bool mAlternateTechnique = false;

    // ---- for the recorder's own files ----
    DrawFrameSource& source() const;
    u32 handleOf(u32 index) const;
    // The index of a handle (its name hash looked up), or of a plain index; 0 when unknown.
    u32 indexOf(u32 handleOrIndex) const;
    // `bytes` of command memory, rounded up to 16; null (and a one-time log line) when exhausted.
    u8* takeCommand(u32 bytes);
    u32 header(DrawCommandType type) { return makeDrawHeader(mSequence++, type, mUndoCount); }
    // Appends a key for `command`; false (nothing appended) when the key array is full.
    bool appendKey(u32 key, const void* command);
    u32 ordinaryKey() const { return makeDrawKey(mPassWord, mPriorityWord); }
    bool keyFilterPasses() const;
    // P takes the default of S with S's tag.
    void selectVariant(u32 p, u32 s);
    // A new block for `parameter` starting from its current data (or its default when `fromDefault`).
    f32* newBlock(u32 parameter, bool fromDefault);
    u32 blockWords(u32 parameter) const;
    void logUndo(u32 what, uintptr_t value, u32 tag);
    DrawTargetRecord* writeTargetRecord(const DrawTargetRecord& from);
    DrawStateRecord* writeStateRecord(const DrawStateRecord& from);
    DrawStreamRecord* writeStreamRecord(const DrawStreamRecord& from);
    // The shader record of `shader` under the current values; null when memory is used up.
    DrawShaderRecord* writeShaderRecord(u32 flags, const ShaderProgram* shader);
    const ShaderProgram* resolve(ShaderParamHandle technique, u32 pass, u32 encodeModes);
    // The 1033 variant of the alpha compare function G (0-7).
    static u32 compareVariant(u32 compare);
    // Rewrites the alpha block when [0] or [3] differ from the wanted values.
    void refreshAlphaBlock(f32 reference, f32 second, f32 third, f32 scale, bool compareScale);
    void writeScreenBlock(bool fromDefault, bool rectangle, bool size);
    void resetTargetParams(bool alternate);
    void markUsed(nDraw::Resource* resource) const;
    // Logs once per context and kind.
    void reportLimit(u32 bit, const char* what);
    u32 mReported = 0;
};

namespace DrawLimit {
inline constexpr u32 kCommandMemory = 0x1;
inline constexpr u32 kKeys = 0x2;
inline constexpr u32 kStack = 0x4;
inline constexpr u32 kBranches = 0x8;
inline constexpr u32 kUndo = 0x10;
inline constexpr u32 kMerge = 0x20;
inline constexpr u32 kSortRuns = 0x40;
} // namespace DrawLimit
