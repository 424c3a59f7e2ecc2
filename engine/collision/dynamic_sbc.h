#pragma once

#include "engine/app/unit/unit.h"
#include "engine/collision/collision_system.h"
#include "engine/collision/static_mesh.h"
#include "engine/geometry/static_bvh.h"

class uModel;

// A skinned collision mesh that follows its owner model: per part one or four sections, each with
// a tree over its triangles' boxes, and the deformed vertices in world space.
class uDynamicSbc : public cUnit {
public:
    // The held mesh's triangle and its part: the triangle numbers of the part in one list.
    struct Triangle {
        u16 mVertex[3];
        u16 mAttributeIndex;
    };
    struct DscPart {
        u32 mPartId = 0;
        const u16* mpTriangleIndex = nullptr;
        u32 mTriangleIndexNum = 0;
    };
    struct DynamicSbcSection {
        cBVHCollision* mpTree = nullptr;
        AabbRecord* mpLeafBoxes = nullptr;
        u32 mPartIndex = 0;
        u32 mFirstTriangle = 0; // into the DscPart's triangle index list
        u32 mTriangleNum = 0;
    };
    struct DynamicSbcPart {
        u32 mPartId = 0;
        DynamicSbcSection mSection[4];
        u32 mSectionNum = 0;
    };

    uDynamicSbc();

    uModel* getOwner() const { return mpOwner; }
    // An owner, a first skinning update (which only an owner with a model gets), alive and moving.
    bool isQueryable() const { return mpOwner != nullptr && mFlgReady != 0 && isMoving(); }
    // Parts whose owner part is hidden take no collision.
    bool isPartActive(u32 part) const {
        return mpParts != nullptr && part < mPartNum && mFlgPartsActive[mpParts[part].mPartId & 0xFFu] != 0;
    }

    // The triangle of (part, section, face); null when any index leaves its array.
    const Triangle* getTriangle(s32 part, u16 section, s32 face) const;
    // Its three deformed vertices in stored order; false when the triangle or a vertex is missing.
    bool getTriangleVertices(s32 part, u16 section, s32 face, Vector3 out[3]) const;

    uModel* mpOwner = nullptr;
    // The held mesh's triangles, attribute records and parts; the resource gives them.
    const Triangle* mpTriangles = nullptr;
    u32 mTriangleNum = 0;
    const SbcAttribute* mpAttributes = nullptr;
    u32 mAttributeNum = 0;
    const DscPart* mpDscParts = nullptr;
    Vector3 mBounds[2];
    const Vector3* mpSkinnedVertices = nullptr;
    u32 mVertexNum = 0;
    DynamicSbcPart* mpParts = nullptr;
    u32 mPartNum = 0;
    nCollision::cScrCommonFilter mFilter;
    void* mpRegisterInfo = nullptr;
    u8 mFlgPartsActive[256];
    u8 mFlgReady = 0;
    u8 mFlgMultiThread = 1;
    // Names the unit in pool hit records; 0 names none.
    u32 mSerialId = 0;
};
