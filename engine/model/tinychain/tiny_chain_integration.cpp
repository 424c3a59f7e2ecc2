#include "engine/model/tinychain/tiny_chain.h"

void uCnsTinyChain::cChainGroup::integrate() {}
void uCnsTinyChain::cChainGroup::solveLength() {}
