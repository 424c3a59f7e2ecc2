#include "engine/model/chain/chain_constraint.h"


void uCnsChain::updateJointPoses() {
}
