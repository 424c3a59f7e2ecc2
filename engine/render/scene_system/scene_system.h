#pragma once

// The scene system: the lighting-related scene objects known by kind (lights, shadows, shadow
// regions, fog, tone-map controls, grass winds), sorted once per frame into one bucket per
// category, two culling trees over the local lights and winds, the matrix palette of skinned
// models, the system textures and utility meshes, and the two texture-quality options the texture
// loader reads. One instance, reached through sScene::spInstance.
//
// Registration, sort, buckets, move and reset live in scene_system.cpp; construction, properties,
// options, the small query slots and the culling trees in scene_system_setup.cpp (the tree itself
// behind scene_cull_tree.h); system textures, utility and light meshes, texture infos and scene
// constants in scene_textures.cpp and scene_meshes.cpp.
// The selections (lights, shadows, fog, winds) and the tone map and matrix palette are defined in
// their own files.

#include "engine/app/shell/system.h"
#include "engine/core/classes/object.h"
#include "engine/core/math/geometry_types.h"
#include "engine/core/math/math_types.h"

class cDraw;
class cUnit;
class rTexture;
class uLight;
class uShadow;
class uFog;
class uGrassWind;
class uToneMapControl;
class cDynamicBVHCollision;

namespace nDraw {
class Texture;
class VertexBuffer;
class InputLayout;
} // namespace nDraw

// The category a scene object reports through cUnit::getSortKey; its bucket in the sorted list.
enum SceneCategory : u32 {
    kSceneLocalLight = 0,      // light word bit 14 set
    kSceneGlobalLight = 1,     // light word bit 14 clear
    kSceneShadowRegion = 2,    // uShadowRegion kinds
    kSceneAmbientLight = 3,    // uAmbientLight
    kSceneShadow = 4,          // uShadow kinds
    kSceneFog = 5,             // uFog kinds
    kSceneToneMap = 6,         // uToneMapControl
    kSceneWind = 7,            // point, line and global grass winds
    kSceneDirectionalWind = 8, // uGrassWindDirection
    kSceneOther = 9,           // everything else, and objects neither new nor alive
    kSceneCategoryCount = 10,
};

// The entry a tree-managed object keeps for itself: which tree, and its leaf there.
struct SceneCullHandle {
    u32 mTree = 0;          // bits 0-3: 0 lights, 1 winds
    void* mpLeaf = nullptr; // the tree's leaf node; null when the object is in no tree

    u32 tree() const { return mTree & 0xFu; }
};

// A matrix-palette slot: bits 0-11 row (0-15), bits 12-23 first cell (0-27), bits 24-31 cells;
// kNoPaletteSlot when there is none.
using MatrixPaletteSlot = u32;
inline constexpr MatrixPaletteSlot kNoPaletteSlot = 0xFFFFFFFFu;

// The accumulation record of approximate lighting: red, green and blue blocks of 12 floats, the
// first nine of each the real L2 spherical-harmonic coefficients (the last three unused).
struct ShLighting {
    f32 mChannels[3][12] = {};
};
static_assert(sizeof(ShLighting) == 144);

// The light and wind kinds live in libraries above this one; the scene system reaches the few
// fields it needs for the culling trees through these hooks, which those classes install when
// they register. Without hooks no object goes into a tree.
class sScene;

struct SceneLightHooks {
    u32 (*getLightWord)(cUnit* light);
    void (*getBox)(cUnit* light, Vector3Pair* box);  // the light's axis-aligned box
    SceneCullHandle* (*getCullHandle)(cUnit* light); // the handle in the light's own fields
};
struct SceneWindHooks {
    void (*getBounds)(cUnit* wind, Vector3Pair* box); // uGrassWind::getBounds
    SceneCullHandle* (*getTrailer)(cUnit* wind);      // null for directional and global winds
};
// The tone map and fog of a view, which the camera's viewport set-up asks for: they read the
// tone-map control and the fog units, above this library, which install these when they register.
struct SceneViewHooks {
    void (*applyToneMap)(sScene* scene, cDraw* ctx);
    void (*applyFog)(sScene* scene, cDraw* ctx, u32 fogMask);
    // The lights of a drawn object (model parts drawn through a primitive list).
    void (*setupGlobalLights)(sScene* scene, cDraw* ctx, u32 lightGroup, u32 flags,
                              const f32 sphere[4]) = nullptr;
    void (*setupLocalLights)(sScene* scene, cDraw* ctx, u32 lightGroup, u32 maximumLights,
                             const f32 sphere[4]) = nullptr;
};

// The fog, shadow and light selections read the fog, shadow and light units, above this library,
// which installs them when it registers its classes; the members of the same names call them (the
// libraries in between, the models', reach them that way). Without them nothing is selected or
// written (hasMultipleShadows and applyShadow give false).
struct SceneSelectionHooks {
    void (*applyFog)(sScene* scene, cDraw* ctx, u32 fogMask);
    bool (*applyShadow)(sScene* scene, cDraw* ctx, s32 shadowGroup);
    void (*bindShadowCascades)(sScene* scene, cDraw* ctx, u32 groupMask, u32 countGroup0, u32 countGroup1,
                               cUnit* receiver);
    void (*clearShadowCascades)(sScene* scene, cDraw* ctx);
    bool (*hasMultipleShadows)(sScene* scene);
    void (*setupGlobalLights)(sScene* scene, cDraw* ctx, u32 lightGroup, u32 flags, const f32 sphere[4]);
    void (*setupLocalLights)(sScene* scene, cDraw* ctx, u32 lightGroup, u32 maximumLights,
                             const f32 sphere[4]);
};

// A vertex layout with the names of its elements: the mesh builders fill each element by its name.
struct SceneMeshLayout {
    const nDraw::InputLayout* layout = nullptr;
    const char* const* names = nullptr; // layout->elementCount() names; null ones fill as unknown
};

class sScene : public cSystem {
    DV_DECLARE_CLASS(sScene)
public:
    // One of the 128 entries that show the shader system's texture parameters to tools.
    class TextureInfo : public DvObject {
        DV_DECLARE_CLASS(TextureInfo)
    public:
        TextureInfo() = default;
        ~TextureInfo() override = default;
        void registerProperties(DvPropertyList* list) override;

        bool mEnable = true;
        const char* mName = nullptr; // the shader parameter's name, not owned
        u32 mParamIndex = 0;
    };

    // A (name, bit value) pair of a group-name table; a table ends with a null name.
    struct GroupName {
        const char* name;
        u32 value;
    };

    // A category's run in the sorted registration array.
    struct Bucket {
        u32 mStart = 0;
        u32 mCount = 0;
    };

    // Indices of the system textures.
    enum SystemTexture : u32 {
        kTextureWhite = 0,
        kTextureGrey,
        kTextureBlack,
        kTextureSystemFont,
        kTextureNoise,
        kTextureDefaultCube,
        kTextureCompare,
        kTextureNormalDecode,
        kTextureDither,
        kTextureAxisColorCube,
        kTextureCubeFaceOrigins,
        kTextureCubeFaceTexelCoords,
        kTextureDetailSystemFont,
        kSystemTextureCount,
    };
    // Indices of the texture resources the loaded system textures come from.
    enum SystemTextureResource : u32 {
        kResourceSystemFont = 0,
        kResourceDefaultCube,
        kResourceCompare,
        kResourceDetailSystemFont,
        kSystemTextureResourceCount,
    };
    // Indices of the utility meshes.
    enum UtilityMesh : u32 {
        kMeshSphere = 0,  // geodesic sphere, 3 subdivisions
        kMeshQuad,        // 4 vertices, triangle strip
        kMeshNone,        // always null
        kMeshRoundedBox,  // 4 subdivisions
        kMeshSmallSphere, // geodesic sphere, 2 subdivisions
        kMeshSpindle,     // double cone, 2 subdivisions
        kUtilityMeshCount,
    };

    static constexpr u32 kCapacity = 2048; // the factory's and the game's registration capacity
    static constexpr u32 kTextureInfoCount = 128;
    static constexpr u32 kPaletteRows = 16;
    static constexpr u32 kPaletteCellsPerRow = 28;
    static constexpr u32 kPaletteCellBytes = 576;
    static constexpr u32 kLocalLightBit = 1u << 14; // light word: local light

    // The factory's form: capacity 2048.
    sScene();
    // At most capacity / 2 objects are registered.
    explicit sScene(u32 capacity);
    ~sScene() override;

    // Memory for the instance from the class's allocator, for callers that construct it
    // themselves (`new (16) sScene(capacity)`); `alignment` a power of two, 16 at least. Null when
    // there is none. The plain new and delete come with the class record.
    static void* operator new(std::size_t size, std::size_t alignment) noexcept;

    // The global instance: set by the constructor, cleared by the destructor.
    static sScene* spInstance;
    static sScene* instance() { return spInstance; }

    // --- cSystem slots ---
    void registerProperties(DvPropertyList* list) override;
    // Forgets every registration (objects stay alive), clears palette masks, handles and trees.
    void reset() override;
    // Main thread, once per frame: sort, buckets, trees.
    void move() override;
    // Moves both culling trees by `offset`.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    // --- Slots 9-12: frame steps called by the render system (main thread) ---
    virtual void clearPaletteWriteMasks();
    virtual void beginPaletteFrame();
    virtual void endPaletteFrame();
    // The scene-wide constants, into the render system's own context before the frame records.
    virtual void setSceneParameters(cDraw* ctx);

    // --- Slots 13-18 ---
    virtual const GroupName* getLightGroupNames();
    virtual const GroupName* getUnusedGroupNamesA(); // no table: null
    virtual const GroupName* getWindGroupNames();
    virtual const GroupName* getUnusedGroupNamesB(); // no table: null
    // The "TextureDetail" and "TextureMipLimite" option values; the path is not used.
    virtual u32 getTextureDetail(const char* path);
    virtual u32 getTextureMipLimit(const char* path);

    // --- Registration (any thread; under the scene lock) ---
    // Appends `object` (nothing for null); dropped silently when capacity / 2 are registered.
    void registerObject(cUnit* object);
    // Removes `object`, the last entry taking its place; the index it had, or the count when it was
    // not registered.
    u32 unregisterObject(cUnit* object);

    // sUnit::isDrawable of the unit system; false when there is none (nothing draws then).
    static bool isDrawable(const cUnit* object);

    // The key the array is sorted by: category (bits 28-31), priority (20-27), address bits 4-23.
    static u32 sortKeyOf(cUnit* object);
    // Sorts the array and rebuilds the buckets (main thread, without the lock).
    void sortAndBucket();

    u32 getUnitNum() const { return mUnitNum; }
    u32 getUnitCapacity() const { return mUnitCapacity; }
    cUnit* getUnit(u32 index) const { return index < mUnitNum ? mpUnitArray[index] : nullptr; }
    const Bucket& getBucket(u32 category) const {
        return mBuckets[category < kSceneCategoryCount ? category : kSceneOther];
    }
    // The objects of a category's bucket: getBucket(category).mCount of them.
    cUnit* const* getBucketObjects(u32 category) const { return mpUnitArray + getBucket(category).mStart; }

    // --- Culling trees (scene_system_setup.cpp) ---
    // False for null, a light without bit 14, or when tree 0 does not exist.
    bool addCullObject(cUnit* light, SceneCullHandle* handle);
    // False for null, a wind that is neither a point nor a line wind, or when tree 1 does not exist.
    bool addWindCullObject(cUnit* wind, SceneCullHandle* handle);
    // Nothing when the box (x, y, z) is the leaf's stored one.
    void updateCullObject(const Vector3Pair& box, SceneCullHandle* handle);
    void removeCullObject(SceneCullHandle* handle);
    cDynamicBVHCollision* getCullTree(u32 tree) const { return tree < 2 ? mpCullTrees[tree] : nullptr; }
    // The objects a culled selection tests, in bucket order: those of tree 0's leaves that reach the
    // sphere (centre, radius), or of tree 1's that reach the box, and the bucket's objects (local
    // lights, local winds) that have no leaf. False, with nothing written, when mUseBVH is clear,
    // the tree does not exist or more than `capacity` are found: the caller scans the bucket then.
    // Reads only; recording threads may call it at once.
    bool collectCullCandidates(u32 tree, const f32* sphere, const Vector3Pair* box, cUnit** out, u32 capacity,
                               u32* count) const;
    // The candidates a selection keeps on its stack.
    static constexpr u32 kCullCandidateCapacity = 256;

    static void setLightHooks(const SceneLightHooks* hooks);
    static void setWindHooks(const SceneWindHooks* hooks);
    static const SceneLightHooks* getLightHooks();
    static const SceneWindHooks* getWindHooks();
    static void setViewHooks(const SceneViewHooks* hooks);
    static const SceneViewHooks* getViewHooks();
    static void setSelectionHooks(const SceneSelectionHooks* hooks);
    static const SceneSelectionHooks* getSelectionHooks();
    // A viewport's selections once its view is set: the tone map, then the fog of mask 1. Nothing
    // without the hooks.
    void setupView(cDraw* ctx);

    // --- Lighting selection (reads buckets and tree 0; writes only into ctx); the fog, shadow and
    // light selections through the selection hooks ---
    void applyToneMap(cDraw* ctx);
    void applyFog(cDraw* ctx, u32 fogMask);
    bool applyShadow(cDraw* ctx, s32 shadowGroup);
    void bindShadowCascades(cDraw* ctx, u32 groupMask, u32 countGroup0, u32 countGroup1, cUnit* receiver);
    void clearShadowCascades(cDraw* ctx);
    uShadow* findShadowForLight(uLight* light);
    bool hasMultipleShadows();
    // flags bit 0 harmonics from the lights, bit 1 shadow regions, bit 2 ambient cube texture;
    // sphere = centre x, y, z, radius of the drawn object.
    void setupGlobalLights(cDraw* ctx, u32 lightGroup, u32 flags, const f32 sphere[4]);
    // `lights` has room for maximum + 1 entries.
    u32 collectLights(uLight** lights, u8 view, u32 lightGroup, u32 maximum, const f32 sphere[4]);
    void setupLocalLights(cDraw* ctx, u32 lightGroup, u32 maximumLights, const f32 sphere[4]);
    void setLightGroupParameter(cDraw* ctx, u8 value);

    // --- Winds (reads buckets and tree 1) ---
    // `winds` receives the count returned; maximum at most 8.
    u32 collectWinds(u32 maximum, const Vector3Pair* box, uGrassWind** winds, u32 kindMask, u32 groupMask);
    void setupWindParameters(cDraw* ctx, u32 maximum, const Vector3Pair* box, u32 kindMask, u32 groupMask,
                             f32 frequencyScale, f32 directionalAmplitudeScale, f32 localAmplitudeScale);

    // --- Matrix palette ---
    // Constructor step: the current, previous and spare palette textures.
    void createPaletteTextures();
    // kNoPaletteSlot when no row has room. Any thread.
    MatrixPaletteSlot reservePaletteSlot(u32 matrixCount);
    void releasePaletteSlot(MatrixPaletteSlot slot);
    // The slot's memory in the current palette for the first caller this frame, else null.
    void* getPaletteWritePointer(MatrixPaletteSlot slot);
    void bindMatrixPalette(cDraw* ctx, MatrixPaletteSlot slot);

    // --- System textures, meshes, texture infos (scene_textures.cpp, scene_meshes.cpp) ---
    // Constructor step: the thirteen textures and the four resources. A font or default cube that
    // does not load leaves every system texture null; a compare or detail font only itself. (A file
    // that is not there at all ends the program, as for every resource.)
    void createSystemTextures();
    // Constructor step: the six utility-mesh fields, for the layout of shader-package object 42.
    void createUtilityMeshes();
    // Constructor step: the texture infos from the shader system's parameter table (at most 128).
    void collectTextureInfos();
    // Non-indexed triangle lists for `layout`, with one reference for the caller; null without a
    // layout or when the buffer cannot be made. Main thread.
    static nDraw::VertexBuffer* createSphereMesh(u32 subdivisions, const SceneMeshLayout& layout);
    static nDraw::VertexBuffer* createRoundedBoxMesh(u32 subdivisions, const SceneMeshLayout& layout);
    static nDraw::VertexBuffer* createSpindleMesh(u32 subdivisions, const SceneMeshLayout& layout);

    // The deferred light volumes' meshes: position-only (x, y, z floats), non-indexed triangle
    // lists wound counter-clockwise seen from outside. Drawn scaled across by kLightMeshScale, each
    // then encloses its exact shape: the unit sphere round the origin, and the cone with its apex at
    // the origin, its axis along -z, length 1 and base radius 1.
    static constexpr u32 kLightMeshStride = 12;
    static constexpr f32 kLightMeshScale = 1.0823922f; // 1 / cos 22.5 degrees
    // A geodesic sphere of 2 subdivisions: the fewest whose every face plane lies at least
    // cos 22.5 degrees from the centre (0.943; 1 subdivision gives 0.816).
    static constexpr u32 kLightSphereSubdivisions = 2;
    // The cone's base: an octagon inscribed in the unit circle, its edges at cos 22.5 degrees.
    static constexpr u32 kLightConeSegments = 8;
    // Constructor step: both light meshes (they need no shader layout).
    void createLightMeshes();
    // With one reference for the caller; null when the buffer cannot be made. Main thread.
    static nDraw::VertexBuffer* createLightSphereMesh();
    static nDraw::VertexBuffer* createLightConeMesh();
    nDraw::VertexBuffer* getLightSphereMesh() const { return mpLightSphereMesh; }
    nDraw::VertexBuffer* getLightConeMesh() const { return mpLightConeMesh; }
    // Vertices to draw (0 without the mesh).
    u32 getLightSphereVertexCount() const;
    u32 getLightConeVertexCount() const;
    // The light volumes' light-texture parameter: the white system texture, since they have no
    // lookup texture of their own.
    nDraw::Texture* getLightTexture() const { return getSystemTexture(kTextureWhite); }

    nDraw::Texture* getSystemTexture(u32 index) const {
        return index < kSystemTextureCount ? mpSystemTextures[index] : nullptr;
    }
    rTexture* getSystemTextureResource(u32 index) const {
        return index < kSystemTextureResourceCount ? mpSystemTextureResources[index] : nullptr;
    }
    nDraw::VertexBuffer* getUtilityMesh(u32 index) const {
        return index < kUtilityMeshCount ? mpUtilityMeshes[index] : nullptr;
    }
    u32 getTextureInfoNum() const { return mTextureInfoNum; }
    const TextureInfo& getTextureInfo(u32 index) const { return mTextureInfos[index % kTextureInfoCount]; }

    // Fields, in the system's order (read directly by their users).
    cUnit** mpUnitArray = nullptr; // the registration array, capacity entries
    u32 mUnitNum = 0;
    u32 mUnitCapacity = 0;
    Bucket mBuckets[kSceneCategoryCount];
    bool mShowLightTree = false; // tool switches, stored only
    bool mShowWindTree = false;
    u32 mTextureDetail = 0;                    // "TextureDetail"
    u32 mTextureMipLimit = 1;                  // "TextureMipLimite"
    nDraw::Texture* mpPaletteTextures[3] = {}; // current, previous, spare
    u32 mPaletteWriteMasks[kPaletteRows] = {};
    s32 mDebugView = -1;
    bool mWireFrame = false;
    u32 mPaletteRowMasks[kPaletteRows] = {};
    u8* mpPaletteMemory = nullptr;     // the current palette while locked
    u8* mpPrevPaletteMemory = nullptr; // the previous frame's palette
    u32 mPalettePitch = 0;
    // Rows locked at frame begin (slots in later rows get no memory that frame), and the previous
    // palette's pitch and locked rows.
    u32 mPaletteLockedRows = 0;
    u32 mPrevPalettePitch = 0;
    u32 mPrevPaletteLockedRows = 0;
    nDraw::Texture* mpSystemTextures[kSystemTextureCount] = {};
    rTexture* mpSystemTextureResources[kSystemTextureResourceCount] = {};
    nDraw::VertexBuffer* mpUtilityMeshes[kUtilityMeshCount] = {};
    nDraw::VertexBuffer* mpLightSphereMesh = nullptr;
    nDraw::VertexBuffer* mpLightConeMesh = nullptr;
    s32 mUberWindThreshold = 8;
    Vector4 mTestParam{0.0f, 0.0f, 0.0f, 0.0f};
    Vector3 mTestPosition{0.0f, 0.0f, 0.0f, 0.0f};
    Vector3 mTestDirection{0.0f, 1.0f, 0.0f, 0.0f};
    Vector4 mTestColor{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 mDummyColor{1.0f, 1.0f, 1.0f, 1.0f};
    f32 mTestType = 0.0f;
    rTexture* mpTestTexture = nullptr;
    TextureInfo mTextureInfos[kTextureInfoCount];
    u32 mTextureInfoNum = 0;
    bool mUseApproximateLighting = false;
    bool mUseBVH = true;
    cDynamicBVHCollision* mpCullTrees[2] = {}; // 0 local lights, 1 point and line winds

private:
    // The two culling trees' maintenance of move, steps 4 and 5.
    void updateLightTree();
    void updateWindTree();
    void rebuildBuckets();
    void clearCullTrees();
    // The "TextureDetail" and "TextureMipLimite" settings-menu options.
    void registerOptions();
};
