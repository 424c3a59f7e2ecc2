#pragma once

#include "engine/collision/collision_system.h"
#include "engine/geometry/dynamic_bvh.h"

// The registered dynamic static bodies in one tree, not divided by group.
class sCollision::cSbcSkinMesh : public DvObject {
public:
    cSbcSkinMesh() = default;

    cDynamicBVHCollision& getTree() { return mTree; }

    u8 mFlgEnable = 1;
    cDynamicBVHCollision mTree;
};
