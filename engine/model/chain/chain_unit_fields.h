#pragma once

// How the steps both chain units share (chain_sim_shared.h) reach the fields the two units name
// differently: each unit specialises ChainUnitFields beside its class, for itself and the classes
// derived from it, with static accessors (nodeStates, colliderActive, sceneCache,
// collisionGeneration, colShapes, hitShapes, hitShapeNum) that return a reference to its own field.

namespace chain_sim {

template <class Unit> struct ChainUnitFields;

} // namespace chain_sim
