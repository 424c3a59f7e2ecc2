/*
 * Builds and tears down the scene instance, publishes its graphics options and properties, and
 * keeps two culling trees. Tree 0 holds local lights and is searched with a sphere; tree 1 holds
 * grass wind units and is searched with a box. Adding a unit records its tree and leaf in a
 * handle, which later updates and removal need. A collect call merges the tree's hits with bucket
 * objects that have no leaf. Fog, shadow, light and view work is forwarded through hook tables
 * registered from outside, and nothing happens while the table concerned is null.
 */
#include "engine/render/scene_system/scene_system.h"

#include <algorithm>

#include "engine/app/resource/resource.h"
#include "engine/app/shell/app_shell.h"
#include "engine/app/unit/unit.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/scene_system/scene_cull_tree.h"

#include <string_view>

// Construction and destruction, the small query slots and the culling trees.

DV_DEFINE_CLASS(sScene)
DV_DEFINE_CLASS(sScene::TextureInfo)

sScene* sScene::spInstance = nullptr;

namespace {

// The tables are held by pointer, so whoever registers one has to keep it alive until it is
// replaced or set back to null. They are shared by the whole program rather than owned by a scene,
// and destroying a scene does not reset them.
const SceneLightHooks* gLightHooks = nullptr;
const SceneWindHooks* gWindHooks = nullptr;
const SceneViewHooks* gViewHooks = nullptr;
const SceneSelectionHooks* gSelectionHooks = nullptr;

// Takes the pointer by reference so that it can null the caller's slot; a second call on the same
// slot then does nothing.
template <class Object> void releaseSceneDrawObject(Object*& object) {
    if (object != nullptr)
        object->release();
    object = nullptr;
}

// Resources go back through cResource::release, not through a method on the object, but null is
// skipped and the slot is nulled in the same way.
void releaseSceneResource(rTexture*& resource) {
    if (resource != nullptr)
        cResource::release(resource);
    resource = nullptr;
}

} // namespace

// An alignment that is zero or not a power of two gives null: 24 & 23 is 16, so 24 is refused,
// while 32 & 31 is 0 and passes. Valid alignments below 16 are raised to 16. Because the function
// is noexcept, a null return makes the new expression yield null without running the constructor.
void* sScene::operator new(std::size_t size, std::size_t alignment) noexcept {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    return allocateClassObject(&sDTI, size, alignment < 16 ? 16 : alignment);
}

sScene::sScene() : sScene(kCapacity) {}

// The instance pointer is set before the helpers run, so code they reach can already find the
// scene. The unit array is allocated only for a non-zero capacity and only if the class has an
// allocator.
sScene::sScene(u32 capacity) {
    spInstance = this;
    mUnitCapacity = capacity;
    if (DvAllocator* allocator = getClassAllocator(&sDTI); allocator != nullptr && capacity != 0)
        mpUnitArray = static_cast<cUnit**>(allocator->allocate(capacity * sizeof(cUnit*), 16));
    createPaletteTextures();
    createSystemTextures();
    createUtilityMeshes();
    createLightMeshes();
    collectTextureInfos();
    registerOptions();
    for (cDynamicBVHCollision*& tree : mpCullTrees)
        tree = createSceneCullTree();
    mUseBVH = true;
}

namespace {

// The option calls receive these tables without a count, so the entry with the null name marks the
// end and has to stay last.
constexpr sApp::Item::Choice kTextureDetailChoices[] = {
    {"HIGHEST", 0}, {"HIGH", 1}, {"MEDIUM", 2}, {"LOW", 3}, {"LOWEST", 4}, {nullptr, 0},
};
// The stored number is the exponent behind the label: "16" stores 4, because 1 << 4 is 16, and "1"
// stores 0.
constexpr sApp::Item::Choice kTextureMipLimitChoices[] = {
    {"1", 0},  {"2", 1},  {"4", 2},   {"8", 3},   {"16", 4},
    {"32", 5}, {"64", 6}, {"128", 7}, {"256", 8}, {nullptr, 0},
};

} // namespace

// Each option is bound to the address of a member, the same one that getTextureDetail or
// getTextureMipLimit returns, so no copying step is needed between them. Without an application
// instance nothing is registered and the fields keep their values.
void sScene::registerOptions() {
    sApp* app = sApp::spInstance;
    if (app == nullptr)
        return;
    using Item = sApp::Item;
    app->addChoiceOption(Item::GROUP_GRAPHICS,
                         DvProperty(this, "TextureDetail", PropertyType::U32, 0, &mTextureDetail),
                         kTextureDetailChoices, nullptr, nullptr, 1);
    app->addChoiceOption(Item::GROUP_GRAPHICS,
                         DvProperty(this, "TextureMipLimite", PropertyType::U32, 0, &mTextureMipLimit),
                         kTextureMipLimitChoices, nullptr, nullptr, 1);
}

// Calls reset first, while the trees, the unit array and the textures still exist, and frees them
// afterwards.
sScene::~sScene() {
    reset();
    for (cDynamicBVHCollision*& tree : mpCullTrees) {
        deleteSceneCullTree(tree);
        tree = nullptr;
    }
    if (mpUnitArray != nullptr) {
        // The array has to go back to the class allocator that the constructor took it from.
        if (DvAllocator* allocator = getClassAllocator(&sDTI))
            allocator->free(mpUnitArray);
        mpUnitArray = nullptr;
    }
    for (nDraw::Texture*& texture : mpPaletteTextures)
        releaseSceneDrawObject(texture);
    for (nDraw::VertexBuffer*& mesh : mpUtilityMeshes)
        releaseSceneDrawObject(mesh);
    releaseSceneDrawObject(mpLightSphereMesh);
    releaseSceneDrawObject(mpLightConeMesh);
    for (nDraw::Texture*& texture : mpSystemTextures)
        releaseSceneDrawObject(texture);
    // The loaded textures in mpSystemTextures carry references of their own from takeTexture, so
    // releasing them above does not replace releasing the resources they came from.
    for (rTexture*& resource : mpSystemTextureResources)
        releaseSceneResource(resource);
    releaseSceneResource(mpTestTexture);
    // Cleared only if it still points here, since a scene constructed later has already put itself
    // in its place.
    if (spInstance == this)
        spInstance = nullptr;
}

// Both trees move by the same x, y and z, which keeps lights and winds in one coordinate frame.
// The second vector is not used.
void sScene::shiftOrigin(Vector3& offset, Vector3&) {
    const f32 by[3] = {offset.x, offset.y, offset.z};
    shiftSceneCullTree(mpCullTrees[0], by);
    shiftSceneCullTree(mpCullTrees[1], by);
}

// --- Slots 13-18 ---

namespace {

// Each name stands for one bit, so GROUP_5 is 1 << 5, or 0x20. The shifts are unsigned because bit
// 31 does not fit the positive range of a signed int. The null name ends the list.
constexpr sScene::GroupName kLightGroupNames[] = {
    {"GROUP_0", 1u << 0},   {"GROUP_1", 1u << 1},   {"GROUP_2", 1u << 2},   {"GROUP_3", 1u << 3},
    {"GROUP_4", 1u << 4},   {"GROUP_5", 1u << 5},   {"GROUP_6", 1u << 6},   {"GROUP_7", 1u << 7},
    {"GROUP_8", 1u << 8},   {"GROUP_9", 1u << 9},   {"GROUP_10", 1u << 10}, {"GROUP_11", 1u << 11},
    {"GROUP_12", 1u << 12}, {"GROUP_13", 1u << 13}, {"GROUP_14", 1u << 14}, {"GROUP_15", 1u << 15},
    {"GROUP_16", 1u << 16}, {"GROUP_17", 1u << 17}, {"GROUP_18", 1u << 18}, {"GROUP_19", 1u << 19},
    {"GROUP_20", 1u << 20}, {"GROUP_21", 1u << 21}, {"GROUP_22", 1u << 22}, {"GROUP_23", 1u << 23},
    {"GROUP_24", 1u << 24}, {"GROUP_25", 1u << 25}, {"GROUP_26", 1u << 26}, {"GROUP_27", 1u << 27},
    {"GROUP_28", 1u << 28}, {"GROUP_29", 1u << 29}, {"GROUP_30", 1u << 30}, {"GROUP_31", 1u << 31},
    {nullptr, 0},
};

// Wind groups use only the low eight bits, up to GROUP_7 at 0x80, and end with a null name as
// well.
constexpr sScene::GroupName kWindGroupNames[] = {
    {"GROUP_0", 1u << 0}, {"GROUP_1", 1u << 1}, {"GROUP_2", 1u << 2},
    {"GROUP_3", 1u << 3}, {"GROUP_4", 1u << 4}, {"GROUP_5", 1u << 5},
    {"GROUP_6", 1u << 6}, {"GROUP_7", 1u << 7}, {nullptr, 0},
};

} // namespace

const sScene::GroupName* sScene::getLightGroupNames() {
    return kLightGroupNames;
}

// The result is null rather than a table holding only the end entry, so a caller has to test the
// pointer before walking it.
const sScene::GroupName* sScene::getUnusedGroupNamesA() {
    return nullptr;
}

const sScene::GroupName* sScene::getWindGroupNames() {
    return kWindGroupNames;
}

const sScene::GroupName* sScene::getUnusedGroupNamesB() {
    return nullptr;
}

// Reads the option's field on each call, so a changed setting shows in the next answer but does
// not touch answers already given.
u32 sScene::getTextureDetail(const char*) {
    return mTextureDetail;
}

u32 sScene::getTextureMipLimit(const char*) {
    return mTextureMipLimit;
}

// --- Culling trees ---

void sScene::setLightHooks(const SceneLightHooks* hooks) {
    gLightHooks = hooks;
}

void sScene::setWindHooks(const SceneWindHooks* hooks) {
    gWindHooks = hooks;
}

const SceneLightHooks* sScene::getLightHooks() {
    return gLightHooks;
}

const SceneWindHooks* sScene::getWindHooks() {
    return gWindHooks;
}

void sScene::setViewHooks(const SceneViewHooks* hooks) {
    gViewHooks = hooks;
}

const SceneViewHooks* sScene::getViewHooks() {
    return gViewHooks;
}

void sScene::setSelectionHooks(const SceneSelectionHooks* hooks) {
    gSelectionHooks = hooks;
}

const SceneSelectionHooks* sScene::getSelectionHooks() {
    return gSelectionHooks;
}

// Reads the table pointer once, so the test and the call use the same table.
void sScene::applyFog(cDraw* ctx, u32 fogMask) {
    if (const SceneSelectionHooks* hooks = gSelectionHooks)
        hooks->applyFog(this, ctx, fogMask);
}

// Having no hooks counts as no shadow applied: the short circuit skips the call and the result is
// false.
bool sScene::applyShadow(cDraw* ctx, s32 shadowGroup) {
    const SceneSelectionHooks* hooks = gSelectionHooks;
    return hooks != nullptr && hooks->applyShadow(this, ctx, shadowGroup);
}

void sScene::bindShadowCascades(cDraw* ctx, u32 groupMask, u32 countGroup0, u32 countGroup1,
                                cUnit* receiver) {
    if (const SceneSelectionHooks* hooks = gSelectionHooks)
        hooks->bindShadowCascades(this, ctx, groupMask, countGroup0, countGroup1, receiver);
}

void sScene::clearShadowCascades(cDraw* ctx) {
    if (const SceneSelectionHooks* hooks = gSelectionHooks)
        hooks->clearShadowCascades(this, ctx);
}

bool sScene::hasMultipleShadows() {
    const SceneSelectionHooks* hooks = gSelectionHooks;
    return hooks != nullptr && hooks->hasMultipleShadows(this);
}

// The sphere is passed on unchecked, so a null pointer reaches the hook as it is.
void sScene::setupGlobalLights(cDraw* ctx, u32 lightGroup, u32 flags, const f32 sphere[4]) {
    if (const SceneSelectionHooks* hooks = gSelectionHooks)
        hooks->setupGlobalLights(this, ctx, lightGroup, flags, sphere);
}

void sScene::setupLocalLights(cDraw* ctx, u32 lightGroup, u32 maximumLights, const f32 sphere[4]) {
    if (const SceneSelectionHooks* hooks = gSelectionHooks)
        hooks->setupLocalLights(this, ctx, lightGroup, maximumLights, sphere);
}

// Tone mapping is applied before fog. The fog here comes from the view hooks with a fixed mask of
// 1, whereas sScene::applyFog uses the selection hooks and the caller's mask.
void sScene::setupView(cDraw* ctx) {
    const SceneViewHooks* hooks = gViewHooks;
    if (hooks == nullptr || ctx == nullptr)
        return;
    hooks->applyToneMap(this, ctx);
    hooks->applyFog(this, ctx, 1);
}

namespace {

// Climbs from the object's own class through its parents, so derived classes match too. The
// string_view makes == compare characters; two plain pointers would compare addresses. The object
// must not be null.
bool isKindOfClassNamed(const cUnit* object, const char* name) {
    for (const DvDTI* dti = object->getDTI(); dti != nullptr; dti = dti->parent()) {
        if (dti->name() != nullptr && std::string_view(dti->name()) == name)
            return true;
    }
    return false;
}

// Compares exactly, without a tolerance, and leaves w out. A box containing a NaN never equals
// itself and therefore always counts as changed.
bool sameCullBox(const Vector3Pair& a, const Vector3Pair& b) {
    return a.first.x == b.first.x && a.first.y == b.first.y && a.first.z == b.first.z &&
           a.second.x == b.second.x && a.second.y == b.second.y && a.second.z == b.second.z;
}

} // namespace

// Puts a local light into tree 0. A false return leaves the handle untouched, so a light whose
// handle has no leaf is still picked up from its bucket by collectCullCandidates.
bool sScene::addCullObject(cUnit* light, SceneCullHandle* handle) {
    const SceneLightHooks* hooks = getLightHooks();
    if (light == nullptr || handle == nullptr || hooks == nullptr ||
        (hooks->getLightWord(light) & kLocalLightBit) == 0 || mpCullTrees[0] == nullptr)
        return false;
    Vector3Pair box;
    // The box is fetched before the lock is taken, so the lock covers the insertion alone.
    hooks->getBox(light, &box);
    void* leaf;
    {
        cSystemLock guard(*this);
        leaf = insertSceneCullLeaf(mpCullTrees[0], box, light);
    }
    if (leaf == nullptr)
        return false;
    handle->mTree = 0;
    handle->mpLeaf = leaf;
    return true;
}

// Accepts only the two grass wind classes and classes derived from them; another wind unit gets
// false and no leaf.
bool sScene::addWindCullObject(cUnit* wind, SceneCullHandle* handle) {
    const SceneWindHooks* hooks = getWindHooks();
    if (wind == nullptr || handle == nullptr || hooks == nullptr || mpCullTrees[1] == nullptr)
        return false;
    if (!isKindOfClassNamed(wind, "uGrassWindPoint") && !isKindOfClassNamed(wind, "uGrassWindLine"))
        return false;
    Vector3Pair box;
    hooks->getBounds(wind, &box);
    // Gives both w components a known value before the box goes to the tree, whatever the hook
    // left there.
    box.first.w = box.second.w = 0.0f;
    void* leaf;
    {
        cSystemLock guard(*this);
        leaf = insertSceneCullLeaf(mpCullTrees[1], box, wind);
    }
    if (leaf == nullptr)
        return false;
    handle->mTree = 1;
    handle->mpLeaf = leaf;
    return true;
}

// The handle's tree number is used as an array index, so a value above 1 is turned away first. A
// handle without a leaf is ignored, which lets units that were never added call this.
void sScene::updateCullObject(const Vector3Pair& box, SceneCullHandle* handle) {
    if (handle == nullptr || handle->mpLeaf == nullptr || handle->tree() > 1)
        return;
    cDynamicBVHCollision* tree = mpCullTrees[handle->tree()];
    if (tree == nullptr)
        return;
    // An unchanged box costs neither an update nor the lock.
    Vector3Pair stored;
    if (getSceneCullLeafBox(tree, handle->mpLeaf, &stored) && sameCullBox(stored, box))
        return;
    cSystemLock guard(*this);
    updateSceneCullLeaf(tree, box, handle->mpLeaf, 2);
}

// Past the first test the handle is cleared even if the tree is missing or empty, so a repeated
// removal returns early and the unit can be added again.
void sScene::removeCullObject(SceneCullHandle* handle) {
    if (handle == nullptr || handle->mpLeaf == nullptr || handle->tree() > 1)
        return;
    cDynamicBVHCollision* tree = mpCullTrees[handle->tree()];
    if (tree != nullptr && sceneCullTreeHasRoot(tree)) {
        cSystemLock guard(*this);
        const u32 before = sceneCullTreeLeafCount(tree);
        removeSceneCullLeaf(tree, handle->mpLeaf);
        // Removing the last leaf leaves no root, so with a count of 1 before and no root after,
        // the tree is cleared too. The count has to be read before the removal to show that there
        // was something to remove.
        if (before != 0 && !sceneCullTreeHasRoot(tree))
            clearSceneCullTree(tree);
    }
    handle->mTree = 0;
    handle->mpLeaf = nullptr;
}

// True means a complete list, ordered by sort key. False means that the tree cannot answer or that
// the list did not fit; count is then not written and out may hold part of a list, so the caller
// must use neither.
bool sScene::collectCullCandidates(u32 tree, const f32* sphere, const Vector3Pair* box, cUnit** out,
                                   u32 capacity, u32* count) const {
    if (!mUseBVH || tree > 1 || mpCullTrees[tree] == nullptr ||
        (tree == 0 ? sphere == nullptr : box == nullptr))
        return false;
    struct Collected {
        cUnit** out;
        u32 capacity;
        u32 n;
        bool overflow;
    } collected{out, capacity, 0, false};
    // The callback captures nothing and reaches its state through the user pointer. With a
    // capacity of 4, a fifth object is not stored but sets overflow, which makes the whole call
    // return false.
    const SceneCullVisit keep = [](cUnit* object, void* user) {
        auto* c = static_cast<Collected*>(user);
        if (c->n < c->capacity)
            c->out[c->n++] = object;
        else
            c->overflow = true;
    };
    if (tree == 0)
        querySceneCullSphere(mpCullTrees[0], sphere, keep, &collected);
    else
        querySceneCullBox(mpCullTrees[1], *box, keep, &collected);
    // Objects the last move did not put in the tree are still the selection's to test.
    const u32 category = tree == 0 ? kSceneLocalLight : kSceneWind;
    cUnit* const* objects = getBucketObjects(category);
    for (u32 i = 0; i < getBucket(category).mCount; ++i) {
        cUnit* object = objects[i];
        if (object == nullptr)
            continue;
        const SceneCullHandle* handle = nullptr;
        if (tree == 0) {
            if (const SceneLightHooks* hooks = getLightHooks())
                handle = hooks->getCullHandle(object);
        } else if (const SceneWindHooks* hooks = getWindHooks()) {
            handle = hooks->getTrailer(object);
        }
        // An object with a leaf was already judged by the query; adding it here would list it
        // twice or bring back one that the query rejected.
        if (handle == nullptr || handle->mpLeaf == nullptr)
            keep(object, &collected);
    }
    if (collected.overflow)
        return false;
    // The query's order depends on the tree, so the list is sorted to make it depend on the keys
    // instead. Objects with equal keys have no fixed order, because std::sort is not stable.
    std::sort(out, out + collected.n, [](cUnit* a, cUnit* b) { return sortKeyOf(a) < sortKeyOf(b); });
    *count = collected.n;
    return true;
}

// Empties the trees but keeps them for later additions. The handles held by units are not reset
// here.
void sScene::clearCullTrees() {
    for (cDynamicBVHCollision* tree : mpCullTrees)
        clearSceneCullTree(tree);
}

// --- Properties ---

void sScene::registerProperties(DvPropertyList* list) {
    cSystem::registerProperties(list);
    using PT = PropertyType;
    const u32 notSaved = attributesOf(0x30000);
    // Appends a heading with no member behind it. Only its position ties it to the properties that
    // follow, so a new property has to be appended after the right group call.
    const auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, attributesOf(0x60000)));
    };
    group("Optimize");
    list->append(DvProperty(this, "mUseApproximateLighting", PT::Bool, 0, &mUseApproximateLighting));
    group("Objects");
    list->append(DvProperty(this, "mShowLightTree", PT::Bool, 0, &mShowLightTree));
    list->append(DvProperty(this, "mShowWindTree", PT::Bool, 0, &mShowWindTree));
    list->append(DvProperty(this, "mUnitNum", PT::U32, notSaved, &mUnitNum));
    list->append(DvProperty(this, "mUseBVH", PT::Bool, 0, &mUseBVH));
    group("Test");
    list->append(DvProperty(this, "mDebugView", PT::S32, 0, &mDebugView));
    list->append(DvProperty(this, "mTestParam", PT::Vector4, 0, &mTestParam));
    list->append(DvProperty(this, "mTestPosition", PT::Vector3, 0, &mTestPosition));
    list->append(DvProperty(this, "mTestDirection", PT::Vector3, 0, &mTestDirection));
    list->append(DvProperty(this, "mTestColor", PT::Vector4, 0, &mTestColor));
    list->append(DvProperty(this, "mTestType", PT::F32, 0, &mTestType));
    list->append(DvProperty(this, "mDummyColor", PT::Vector4, 0, &mDummyColor));
    list->append(DvProperty(this, "mpTestTexture", "resource", &mpTestTexture));
    list->append(DvProperty(this, "mWireFrame", PT::Bool, 0, &mWireFrame));
    group("TextureInfos");
    // Passes the number of filled entries rather than the array's size, so slots that
    // collectTextureInfos left unused stay out.
    list->append(DvProperty(this, "mTextureInfos", PT::Class, attributesOf(0x200000), &mTextureInfos[0],
                            mTextureInfoNum));
    list->append(DvProperty(this, "mUberWindThreshold", PT::S32, 0, &mUberWindThreshold));
}

// The name carries the same 0x30000 attributes that the scene's own list calls notSaved; the
// enable flag carries none.
void sScene::TextureInfo::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mEnable", PropertyType::Bool, 0, &mEnable));
    list->append(DvProperty(this, "mName", PropertyType::CString, attributesOf(0x30000), &mName));
}
