#include "engine/app/system.h"

#include "engine/core/object.h"

#include <gtest/gtest.h>

TEST(SystemRegistration, cSystemIsAnAbstractChildOfDvObject) {
    DvDTI* dti = DvDTI::findByName("cSystem", &DvObject::sDTI);
    ASSERT_EQ(dti, &cSystem::sDTI);
    EXPECT_EQ(dti->parent(), &DvObject::sDTI);
    EXPECT_FALSE(dti->isCreatable());
    EXPECT_EQ(dti->newInstance(), nullptr);
}
