#include "engine/model/tinychain/tiny_chain.h"

void uCnsTinyChain::cChainGroup::solveAngleLimit() {}
void uCnsTinyChain::cChainGroup::rebuildRotations() {}
