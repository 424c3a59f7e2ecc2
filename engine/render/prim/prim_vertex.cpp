/*
 * Appends a property to the list for each vertex field whose bit is set in the flags word,
 * pointing at the field itself, so the vertex has to outlive the list's use of it.
 */
#include "engine/render/prim/prim_vertex.h"

#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"

namespace nPrim {

DV_DEFINE_CLASS(PrimVertex)

void PrimVertex::registerProperties(DvPropertyList* list) {
    // Any common bit is enough, so the wide tangent mask matches a single high bit.
    auto add = [&](u32 bits, const char* name, PropertyType type, auto* field) {
        if (mFlags & bits)
            list->append(DvProperty(this, name, type, 0, field));
    };
    add(kPosition, "mPos", PropertyType::Float3, &mPos);
    add(kColor, "mColor", PropertyType::Color, &mColor);
    add(kScale, "mScale", PropertyType::F32, &mScale);
    add(kHdrIntensity, "mHdrIntensity", PropertyType::U32, &mHdrIntensity);
    add(kBinormal, "mBinormal", PropertyType::U32, &mBinormal);
    add(kTexCoord, "mTexCoordU", PropertyType::F32, &mTexCoordU);
    add(kTexCoord, "mTexCoordV", PropertyType::F32, &mTexCoordV);
    add(kNormal, "mNormal", PropertyType::Vector3, &mNormal);
    add(kTangentBits, "mTangent", PropertyType::Vector3, &mTangent);
}

} // namespace nPrim
