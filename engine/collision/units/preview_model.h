#pragma once

#include "engine/model/model_unit.h"

namespace nCollision {

// A model unit that lives only as long as the object it watches: it moves while that object is
// alive and ends itself (Fix or not) as soon as it is not, or when it watches nothing.
class uPreviewModel : public uModel {
    DV_DECLARE_CLASS(uPreviewModel)
public:
    uPreviewModel() = default;

    void move() override;

    DvObject* mpWatchObject = nullptr;
};

} // namespace nCollision
