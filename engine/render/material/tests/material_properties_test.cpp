/*
 * Checks that writing a material's packed fields through named properties leaves the neighbouring
 * bits alone. The fixture registers a fresh material's properties with its list; a test looks an
 * entry up by name, writes through it, reads it back and compares the material's mCounts word with
 * what it expects. The entries act on the material, so it has to live as long as they are used.
 */
#include "engine/render/material/material.h"

#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/material_file_writer.h"

#include <gtest/gtest.h>

// The material's packed-word entries as the tools reach them by name.
namespace material_properties_test {

using nDraw::Material;

class MaterialPropertiesTest : public ::testing::Test {
protected:
    MaterialPropertiesTest() : material(new Material()) { material->registerProperties(&list); }

    // A failed lookup is only recorded here, because the ASSERT macros cannot leave a function
    // that returns a value. Callers check for null before they use the result.
    DvProperty* entry(const char* name) {
        DvProperty* p = list.findByName(name);
        EXPECT_NE(p, nullptr) << name;
        return p;
    }

    TestDrawSource source;
    TestDrawContext context;
    mrltest::Held<Material> material;
    DvPropertyList list;
};

TEST_F(MaterialPropertiesTest, IdReplacesBits22To29Only) {
    DvProperty* id = entry("ID");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->propertyType(), PropertyType::U32);
    EXPECT_EQ(id->attributes(), PropertyAttribute::Accessor | PropertyAttribute::Bookkeeping);
    constexpr u32 kIdBits = 0xFFu << 22;
    for (u32 around : {0u, 0xFFFFFFFFu, 0x8123ABCDu}) {
        SCOPED_TRACE(around);
        // Only the low eight bits may be stored: 0x1FF shifted by 22 would also set bit 30, so it
        // has to be cut to 0xFF first.
        const struct {
            u32 value, stored;
        } cases[] = {{0x1FF, 0xFF}, {0x0, 0x0}, {0x5A, 0x5A}, {0xFFFFFF01u, 0x01}};
        for (const auto& c : cases) {
            material->mCounts = around;
            id->setU32(c.value);
            EXPECT_EQ(material->mCounts & ~kIdBits, around & ~kIdBits) << c.value;
            EXPECT_EQ((material->mCounts & kIdBits) >> 22, c.stored) << c.value;
            EXPECT_EQ(id->getU32(), c.stored) << c.value;
        }
    }
}

TEST_F(MaterialPropertiesTest, StencilRefIsAByteAccessor) {
    DvProperty* stencil = entry("StencilRef");
    ASSERT_NE(stencil, nullptr);
    EXPECT_EQ(stencil->propertyType(), PropertyType::U8);
    EXPECT_EQ(stencil->attributes(), PropertyAttribute::Accessor);
    const u32 counts = material->mCounts;
    for (u8 value : {u8{0}, u8{0x5A}, u8{0xFF}}) {
        stencil->setU8(value);
        EXPECT_EQ(stencil->getU8(), value);
    }
    // The reference byte is not the ID's.
    EXPECT_EQ(material->mCounts, counts);
}

} // namespace material_properties_test
