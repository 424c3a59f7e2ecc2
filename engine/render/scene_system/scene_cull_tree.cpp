/*
 * Wraps the dynamic bounding-volume tree in free functions, so that callers handle only an opaque
 * leaf pointer, a Vector3Pair box and a plain callback. Boxes are converted on the way in, and
 * leaf pointers are cast back to the tree's node type. Both queries build a shape, pack the
 * callback with its user pointer and let visitLeaf unpack them for each leaf reported.
 */
#include "engine/render/scene_system/scene_cull_tree.h"

#include "engine/geometry/dynamic_bvh.h"

namespace {

// `first` is the minimum corner and `second` the maximum; the fourth float has no source in the
// pair and is set to 0.
BVHBox toBox(const Vector3Pair& box) {
    return BVHBox{{box.first.x, box.first.y, box.first.z, 0.0f},
                  {box.second.x, box.second.y, box.second.z, 0.0f}};
}

struct VisitCall {
    SceneCullVisit visit;
    void* user;
};

// `context` is the VisitCall the query passed along. A visit has no result, so the tree gets 0 for
// every leaf.
s32 visitLeaf(void* context, DvGeometry*, void* object, void*) {
    auto* call = static_cast<VisitCall*>(context);
    call->visit(static_cast<cUnit*>(object), call->user);
    return 0;
}

} // namespace

cDynamicBVHCollision* createSceneCullTree() {
    return new cDynamicBVHCollision;
}

void deleteSceneCullTree(cDynamicBVHCollision* tree) {
    delete tree;
}

void* insertSceneCullLeaf(cDynamicBVHCollision* tree, const Vector3Pair& box, cUnit* object) {
    if (tree == nullptr)
        return nullptr;
    return tree->insertLeaf(toBox(box), object);
}

bool getSceneCullLeafBox(const cDynamicBVHCollision* tree, const void* leaf, Vector3Pair* box) {
    if (tree == nullptr || leaf == nullptr)
        return false;
    // The cast is unchecked: `leaf` has to be a pointer that insertSceneCullLeaf returned.
    const BVHBox& stored = static_cast<const cDynamicBVHCollision::Node*>(leaf)->mAABB;
    *box = Vector3Pair{stored.minpos, stored.maxpos};
    return true;
}

void updateSceneCullLeaf(cDynamicBVHCollision* tree, const Vector3Pair& box, void* leaf, u32 mode) {
    if (tree != nullptr)
        tree->updateLeaf(toBox(box), static_cast<cDynamicBVHCollision::Node*>(leaf), static_cast<s32>(mode));
}

void removeSceneCullLeaf(cDynamicBVHCollision* tree, void* leaf) {
    if (tree != nullptr)
        tree->removeLeaf(static_cast<cDynamicBVHCollision::Node*>(leaf));
}

bool sceneCullTreeHasRoot(const cDynamicBVHCollision* tree) {
    return tree != nullptr && tree->hasRoot();
}

u32 sceneCullTreeLeafCount(const cDynamicBVHCollision* tree) {
    return tree != nullptr ? tree->leafCount() : 0;
}

void clearSceneCullTree(cDynamicBVHCollision* tree) {
    if (tree != nullptr)
        tree->clear();
}

void shiftSceneCullTree(cDynamicBVHCollision* tree, const f32 offset[3]) {
    if (tree != nullptr)
        tree->shiftOrigin(offset[0], offset[1], offset[2]);
}

void querySceneCullSphere(const cDynamicBVHCollision* tree, const f32 sphere[4], SceneCullVisit visit,
                          void* user) {
    if (tree == nullptr || visit == nullptr)
        return;
    DvGeomSphere shape;
    shape.mSphere = {Float3{sphere[0], sphere[1], sphere[2]}, sphere[3]};
    // Lives on this stack frame, so its address is good only until the query returns.
    VisitCall call{visit, user};
    tree->queryGeometry(&shape, &call, visitLeaf, nullptr, false, -1);
}

void querySceneCullBox(const cDynamicBVHCollision* tree, const Vector3Pair& box, SceneCullVisit visit,
                       void* user) {
    if (tree == nullptr || visit == nullptr)
        return;
    DvGeomAABB shape;
    shape.mAABB = toBox(box);
    VisitCall call{visit, user};
    tree->queryGeometry(&shape, &call, visitLeaf, nullptr, false, -1);
}
