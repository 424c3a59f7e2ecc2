#include "engine/model/chain/chain_resource.h"

DV_DEFINE_CLASS(rCnsChain)


rCnsChain::~rCnsChain() {
}

bool rCnsChain::load(DvStream* stream) {
    (void)stream;
    return false;
}

void rCnsChain::unload() {
}
