#include "engine/model/tinychain/tiny_chain.h"

void uCnsTinyChain::cChainGroup::applyChild(u32 index, uModel::Joint* joint, uModel* model) {
    (void)index;
    (void)joint;
    (void)model;
}
