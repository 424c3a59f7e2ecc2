/*
 * Finds two draw-priority properties by name, writes through them and checks that the value
 * reaches the field of the expected filter group and reads back.
 */
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/effect/effect_system.h"

#include <gtest/gtest.h>

namespace effect_accessors_test {

// The filter groups' draw priorities are u32 accessors on their own group each.
TEST(EffectAccessorsTest, DrawPriorityEntriesReachTheirGroup) {
    sEffect effect;
    DvPropertyList list;
    effect.registerProperties(&list);
    const struct {
        const char* name;
        u32 group, initial;
    } cases[] = {{"mMCCFDrawPriority", 1, 26000}, {"mMGRFDrawPriority", 2, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DvProperty* priority = list.findByName(c.name);
        ASSERT_NE(priority, nullptr);
        EXPECT_EQ(priority->propertyType(), PropertyType::U32);
        EXPECT_TRUE(priority->isAccessor());
        EXPECT_EQ(priority->getU32(), c.initial);
        // The new value differs from the default (26000 becomes 26005), so a setter that does
        // nothing or reaches another group fails the next check.
        priority->setU32(c.initial + 5);
        EXPECT_EQ(effect.mFilterGroup[c.group].mDrawPriority, c.initial + 5);
        EXPECT_EQ(priority->getU32(), c.initial + 5);
    }
    // Groups 0 and 3 were not written above, so they must still hold their defaults.
    EXPECT_EQ(effect.mFilterGroup[0].mDrawPriority, 4100u);
    EXPECT_EQ(effect.mFilterGroup[3].mDrawPriority, 1000u);
}

} // namespace effect_accessors_test
