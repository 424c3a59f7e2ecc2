/*
 * Checks the watched object before each move, then either moves the model or kills the unit.
 */
#include "engine/collision/units/preview_model.h"

DV_DEFINE_CLASS(nCollision::uPreviewModel)

namespace nCollision {

void uPreviewModel::move() {
    if (mpWatchObject != nullptr && mpWatchObject->isAlive()) {
        uModel::move();
        return;
    }
    setFix(false);
    kill();
}

} // namespace nCollision
