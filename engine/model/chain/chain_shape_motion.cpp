#include "engine/model/chain/chain_constraint.h"


void uCnsChain::updateColShapeTargets() {
}

void uCnsChain::beginColShapeSteps() {
}

void uCnsChain::stepColShapes() {
}

void chainBeginColShapeSteps(ChainColShapeWork* shapes, u32 count) {
    (void)shapes;
    (void)count;
}

void chainStepColShapes(ChainColShapeWork* shapes, u32 count) {
    (void)shapes;
    (void)count;
}
