#pragma once

#include "port/sys/types.h"

#include <cstddef>

// What a scene contact query keeps of a hit in its pool list: the identification of a static-body,
// scroll-collision or height-field hit, 52 bytes a record. The scroll-collision unit and the dynamic
// body are named by their serial ids (collision_serial_id.h), never by address, so a record stays
// valid to read after the unit has gone.
struct PoolHitRecord {
    u32 mHeader;
    s32 mSbcIndex;
    s32 mBodyIndex;
    s32 mPartIndex;
    s32 mPrimitiveIndex;
    s32 mFaceIndex;
    u32 mScrollGeometryId;
    s32 mHeightFieldHandle;
    s32 mCellX;
    s32 mCellZ;
    s32 mCellTriangle;
    u32 mDynamicSbcId;
    u16 mSubPartIndex;
    u8 mDynamicValid;
    u8 mPad;
};

static_assert(sizeof(PoolHitRecord) == 52);
static_assert(offsetof(PoolHitRecord, mScrollGeometryId) == 24 &&
              offsetof(PoolHitRecord, mDynamicSbcId) == 44);
