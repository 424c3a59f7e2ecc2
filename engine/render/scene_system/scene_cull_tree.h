#pragma once

// The few operations the scene system and its selections use of the dynamic bounding-volume tree.
// A null tree (one that could not be allocated) is accepted everywhere: the operations then answer
// false, null or nothing, and the selections scan the buckets.

#include "engine/core/math/geometry_types.h"
#include "port/sys/types.h"

class cDynamicBVHCollision;
class cUnit;

// A new empty tree, or null when it cannot be had.
cDynamicBVHCollision* createSceneCullTree();
void deleteSceneCullTree(cDynamicBVHCollision* tree);

// The new leaf carrying `object`, or null.
void* insertSceneCullLeaf(cDynamicBVHCollision* tree, const Vector3Pair& box, cUnit* object);
// The leaf's stored box; false when there is none.
bool getSceneCullLeafBox(const cDynamicBVHCollision* tree, const void* leaf, Vector3Pair* box);
void updateSceneCullLeaf(cDynamicBVHCollision* tree, const Vector3Pair& box, void* leaf, u32 mode);
void removeSceneCullLeaf(cDynamicBVHCollision* tree, void* leaf);
bool sceneCullTreeHasRoot(const cDynamicBVHCollision* tree);
u32 sceneCullTreeLeafCount(const cDynamicBVHCollision* tree);
void clearSceneCullTree(cDynamicBVHCollision* tree);
void shiftSceneCullTree(cDynamicBVHCollision* tree, const f32 offset[3]);

// Calls `visit` with every leaf's object whose box overlaps the sphere (centre x, y, z, radius) or
// the box (touching counts), in tree order; reads the tree only, so job threads may query at once.
using SceneCullVisit = void (*)(cUnit* object, void* user);
void querySceneCullSphere(const cDynamicBVHCollision* tree, const f32 sphere[4], SceneCullVisit visit,
                          void* user);
void querySceneCullBox(const cDynamicBVHCollision* tree, const Vector3Pair& box, SceneCullVisit visit,
                       void* user);
