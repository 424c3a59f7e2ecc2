#include "engine/model/constraint/chain_collision_resource.h"

DV_DEFINE_CLASS(rChainCollision)

rChainCollision::~rChainCollision() {
    unload();
}

bool rChainCollision::load(DvStream* stream) {
    (void)stream;
    unload();
    return false;
}

void rChainCollision::unload() {
    mShapeNum = 0;
    mpShapes = nullptr;
    ++mGen;
}
