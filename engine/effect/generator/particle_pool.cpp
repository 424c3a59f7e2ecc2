#include "engine/effect/generator/particle_generator.h"

DV_DEFINE_ABSTRACT_CLASS(cParticleGenerator)

cParticleGenerator::cParticleGenerator() = default;

cParticleGenerator::~cParticleGenerator() = default;
