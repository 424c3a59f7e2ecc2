#include "engine/model/model_unit.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A coordinate unit that is no model.
class PlainCoord : public uCoord {
public:
    Matrix44* getJointMatrix(s32) override { return nullptr; }
};

TEST(ModelClassesTest, ModelUnitsAreKindsOfModelAndCoordinate) {
    uModel model;
    PlainCoord coord;
    struct Case {
        const char* name;
        DvObject* object;
        bool model;
        bool coordinate;
    } const cases[] = {
        {"uModel", &model, true, true},
        {"plain coordinate unit", &coord, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.object->isKindOf(&uModel::sDTI), c.model);
        EXPECT_EQ(c.object->isKindOf(&uCoord::sDTI), c.coordinate);
        EXPECT_TRUE(c.object->isKindOf(&cUnit::sDTI));
    }
}

TEST(ModelClassesTest, TheModelIsCreatableByNameItsBaseIsNot) {
    DvDTI* model = DvDTI::findByName("uModel", &DvDTI::rootRecord);
    ASSERT_EQ(model, &uModel::sDTI);
    EXPECT_EQ(model->parent(), &uCoord::sDTI);
    std::unique_ptr<DvObject> made(model->newInstance());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getDTI(), &uModel::sDTI);

    DvDTI* coord = DvDTI::findByName("uCoord", &DvDTI::rootRecord);
    ASSERT_EQ(coord, &uCoord::sDTI);
    EXPECT_EQ(coord->parent(), &cUnit::sDTI);
    EXPECT_FALSE(coord->isCreatable());
    EXPECT_EQ(coord->newInstance(), nullptr);
}

} // namespace
