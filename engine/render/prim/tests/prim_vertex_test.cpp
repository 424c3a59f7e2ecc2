/*
 * Checks which fields a primitive vertex offers as reflected properties. The flags given at
 * construction choose them, and an instance made through the type record has all flags set and so
 * registers all nine. For that instance the type and address of each property and several defaults
 * are checked too.
 */
#include "engine/render/prim/prim_vertex.h"

#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Returns the names in registration order, so the tests fix the order too. They are copied into
// strings because the list dies on return.
std::vector<std::string> propertyNames(nPrim::PrimVertex& vertex) {
    DvPropertyList list;
    vertex.registerProperties(&list);
    std::vector<std::string> names;
    for (u32 i = 0; i < list.count(); ++i)
        names.emplace_back(list.getAt(i)->mName);
    return names;
}

// Bit 0x20 alone brings both texture coordinates, while 0x06 joins two bits. The tangent does not
// hang on bit 7 alone: bit 31 brings it as well.
TEST(PrimVertexProperties, TheFlagsChooseTheFields) {
    struct Case {
        u32 flags;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {0, {}},
        {0x01, {"mPos"}},
        {0x06, {"mColor", "mScale"}},
        {0x18, {"mHdrIntensity", "mBinormal"}},
        {0x20, {"mTexCoordU", "mTexCoordV"}},
        {0x40, {"mNormal"}},
        {0x80, {"mTangent"}},
        {0x80000000u, {"mTangent"}},
    };
    for (const Case& c : cases) {
        nPrim::PrimVertex vertex(c.flags);
        EXPECT_EQ(propertyNames(vertex), c.names) << std::hex << c.flags;
    }
}

TEST(PrimVertexProperties, TheFactoryFormHasEveryFieldWithItsTypeAndDefault) {
    DvObject* object = nPrim::PrimVertex::sDTI.newInstance();
    ASSERT_NE(object, nullptr);
    auto* vertex = static_cast<nPrim::PrimVertex*>(object);
    EXPECT_EQ(vertex->mFlags, 0xFFFFFFFFu);
    DvPropertyList list;
    vertex->registerProperties(&list);
    struct Expected {
        const char* name;
        PropertyType type;
        const void* field;
    };
    const Expected expected[] = {
        {"mPos", PropertyType::Float3, &vertex->mPos},
        {"mColor", PropertyType::Color, &vertex->mColor},
        {"mScale", PropertyType::F32, &vertex->mScale},
        {"mHdrIntensity", PropertyType::U32, &vertex->mHdrIntensity},
        {"mBinormal", PropertyType::U32, &vertex->mBinormal},
        {"mTexCoordU", PropertyType::F32, &vertex->mTexCoordU},
        {"mTexCoordV", PropertyType::F32, &vertex->mTexCoordV},
        {"mNormal", PropertyType::Vector3, &vertex->mNormal},
        {"mTangent", PropertyType::Vector3, &vertex->mTangent},
    };
    // Stops here on a wrong count, since the loop indexes the list.
    ASSERT_EQ(list.count(), std::size(expected));
    for (u32 i = 0; i < std::size(expected); ++i) {
        const DvProperty* p = list.getAt(i);
        EXPECT_STREQ(p->mName, expected[i].name);
        EXPECT_EQ(p->propertyType(), expected[i].type) << expected[i].name;
        // A property points into this very vertex, so the list is of use only while the vertex
        // lives.
        EXPECT_EQ(p->mpField, expected[i].field) << expected[i].name;
    }
    EXPECT_EQ(vertex->mScale, 1.0f);
    EXPECT_EQ(vertex->mHdrIntensity, 256u);
    EXPECT_EQ(vertex->mColor, 0u);
    EXPECT_EQ(vertex->mPos.x, 0.0f);
    EXPECT_EQ(vertex->mNormal.w, 0.0f);
    EXPECT_EQ(vertex->mTangent.w, 0.0f);
    // The caller owns what newInstance() returns.
    delete vertex;
}

} // namespace
