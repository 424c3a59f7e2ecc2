#pragma once

// What the topic tests build on: a generator whose frame does nothing of its own, on which they
// call the base's operations one at a time, and a block of bytes they fill field by field.

#include "engine/effect/generator/particle_generator.h"

#include <array>
#include <cstring>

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

struct alignas(16) TestBlock {
    std::array<u8, 256> bytes{};
    void u8At(u32 at, u32 v) { bytes[at] = static_cast<u8>(v); }
    void u16At(u32 at, u32 v) {
        const u16 x = static_cast<u16>(v);
        std::memcpy(&bytes[at], &x, 2);
    }
    void u32At(u32 at, u32 v) { std::memcpy(&bytes[at], &v, 4); }
    void f32At(u32 at, f32 v) { std::memcpy(&bytes[at], &v, 4); }
    template <typename T> void put(u32 at, T v) { std::memcpy(&bytes[at], &v, sizeof(T)); }
    void putVec(u32 at, f32 a, f32 b, f32 c, f32 d) {
        f32At(at, a);
        f32At(at + 4, b);
        f32At(at + 8, c);
        f32At(at + 12, d);
    }
    EffectDataView view() const { return EffectDataView(bytes.data(), static_cast<u32>(bytes.size())); }
};

} // namespace generator_test
