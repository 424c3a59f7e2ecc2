#include "engine/collision/dynamic_sbc.h"

#include <cfloat>
#include <cstring>

namespace {

void setEmpty(Vector3 box[2]) {
    box[0] = {FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    box[1] = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
}

Vector3 entryVertex(const Vector3& v) {
    return {v.x, v.y, v.z, 0.0f};
}

} // namespace

uDynamicSbc::uDynamicSbc() {
    setEmpty(mBounds);
    std::memset(mFlgPartsActive, 1, sizeof(mFlgPartsActive));
    mFilter.mScrType = 0xFFFFFFFFu;
    mFilter.setGroupIndex(0);
}

const uDynamicSbc::Triangle* uDynamicSbc::getTriangle(s32 part, u16 section, s32 face) const {
    if (mpParts == nullptr || mpDscParts == nullptr || part < 0 || static_cast<u32>(part) >= mPartNum ||
        face < 0)
        return nullptr;
    const DynamicSbcPart& p = mpParts[part];
    if (section >= p.mSectionNum || section >= 4)
        return nullptr;
    const DynamicSbcSection& s = p.mSection[section];
    if (static_cast<u32>(face) >= s.mTriangleNum)
        return nullptr;
    const DscPart& list = mpDscParts[part];
    const u64 entry = u64{s.mFirstTriangle} + static_cast<u32>(face);
    if (list.mpTriangleIndex == nullptr || entry >= list.mTriangleIndexNum)
        return nullptr;
    const u32 triangle = list.mpTriangleIndex[entry];
    return mpTriangles != nullptr && triangle < mTriangleNum ? &mpTriangles[triangle] : nullptr;
}

bool uDynamicSbc::getTriangleVertices(s32 part, u16 section, s32 face, Vector3 out[3]) const {
    const Triangle* t = getTriangle(part, section, face);
    if (t == nullptr || mpSkinnedVertices == nullptr)
        return false;
    for (u16 v : t->mVertex)
        if (v >= mVertexNum)
            return false;
    for (u32 i = 0; i < 3; ++i)
        out[i] = entryVertex(mpSkinnedVertices[t->mVertex[i]]);
    return true;
}
