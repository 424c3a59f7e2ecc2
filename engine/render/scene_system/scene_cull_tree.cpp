#include "engine/render/scene_system/scene_cull_tree.h"

// No tree class yet: the scene runs on the path of a tree that could not be allocated. Every
// operation below receives only the null trees createSceneCullTree hands out.

cDynamicBVHCollision* createSceneCullTree() {
    return nullptr;
}

void deleteSceneCullTree(cDynamicBVHCollision*) {}

void* insertSceneCullLeaf(cDynamicBVHCollision*, const Vector3Pair&, cUnit*) {
    return nullptr;
}

bool getSceneCullLeafBox(const cDynamicBVHCollision*, const void*, Vector3Pair*) {
    return false;
}

void updateSceneCullLeaf(cDynamicBVHCollision*, const Vector3Pair&, void*, u32) {}

void removeSceneCullLeaf(cDynamicBVHCollision*, void*) {}

bool sceneCullTreeHasRoot(const cDynamicBVHCollision*) {
    return false;
}

u32 sceneCullTreeLeafCount(const cDynamicBVHCollision*) {
    return 0;
}

void clearSceneCullTree(cDynamicBVHCollision*) {}

void shiftSceneCullTree(cDynamicBVHCollision*, const f32*) {}

void querySceneCullSphere(const cDynamicBVHCollision*, const f32*, SceneCullVisit, void*) {}

void querySceneCullBox(const cDynamicBVHCollision*, const Vector3Pair&, SceneCullVisit, void*) {}
