#pragma once

// A generator whose frame does nothing of its own: the topic tests call the base's operations one
// at a time on it.

#include "engine/effect/generator/particle_generator.h"

namespace generator_test {

class InertGenerator : public cParticleGenerator {
public:
    void updateTransform() override {}
    void shiftOrigin(const Vector3&) override {}
    bool update() override { return false; }
    void postUpdate() override {}
    void animate() override {}
    void draw(cDraw*, u32, void*) override {}
};

} // namespace generator_test
