#pragma once

// What the swing model tests draw with: the swing recorder fixture with the package named for
// models, the material "base", the test's models, and alive, unculled units showing them.

#include "engine/model/vegetation/swing_models.h"
#include "engine/model/vegetation/tests/swing_draw_fixture.h"

#include "engine/model/base/tests/material_file_fixture.h"
#include "engine/model/base/tests/model_file_fixture.h"

#include "engine/app/unit/camera_hooks.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/material/material.h"
#include "engine/render/material/material_resource.h"

#include <memory>
#include <vector>

namespace swing_test {

// The units draw in the model view (tag bit 0), without a camera system.
class SwingModelDrawTest : public SwingDrawTest {
protected:
    SwingModelDrawTest() : mSavedCameras(cameraHooks()) {
        setCameraHooks(nullptr);
        model_test::nameTestPackage(source, nullMaterial);
        EXPECT_TRUE(model_test::loadNamedMaterials(materials, {"base"}));
        newContext(kModelTag);
    }
    ~SwingModelDrawTest() override { setCameraHooks(mSavedCameras); }

    static constexpr u16 kModelTag = 1u << 0;

    rModel* load(const model_fixtures::ModFileBuilder& builder) {
        return model_test::loadModel(models, builder);
    }

    // An alive unit at `position` drawn in every view, showing `model`, not culled.
    template <class Unit>
    std::unique_ptr<Unit> unitOf(rModel* model, const Vector3& position = Vector3{0.0f, 0.0f, -10.0f, 0.0f}) {
        auto unit = std::make_unique<Unit>();
        unit->setBeFlag(cUnit::kBeAlive);
        unit->setDraw(true);
        unit->setDrawEnable(true);
        unit->setDrawView(0x3FF);
        unit->setMaterialData(&materials);
        unit->setModel(model);
        unit->mPos = position;
        unit->mRenderAttr &= ~0x3Fu; // no culling
        unit->move();
        return unit;
    }

    mrltest::Held<nDraw::MaterialNull> nullMaterial;
    rMaterial materials;
    std::vector<std::unique_ptr<rModel>> models;

private:
    CameraHooks* mSavedCameras;
};

} // namespace swing_test
