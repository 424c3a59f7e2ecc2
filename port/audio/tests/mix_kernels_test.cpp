/*
 * Runs mixThroughMatrix and mixThroughMatrixPlain on the same random input for several channel
 * counts and compares every sample. Both add to what the destination already holds, so each starts
 * from its own copy of one random base.
 */
#include "port/audio/mix_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace port::audio;

TEST(MixKernels, FastFormsMatchThePlainSums) {
    std::mt19937 random(77);
    std::uniform_real_distribution<f32> value(-1.0f, 1.0f);
    // An odd count, so a kernel that takes frames in groups of 2, 4 or 8 has some left over to
    // handle.
    const u32 frames = 61;
    for (u32 sources : {1u, 2u, 3u, 6u}) {
        for (u32 destinations : {1u, 2u, 5u, 6u}) {
            SCOPED_TRACE(testing::Message() << sources << " -> " << destinations);
            std::vector<f32> in(frames * sources), matrix(sources * destinations),
                base(frames * destinations);
            for (f32& x : in)
                x = value(random);
            for (f32& x : matrix)
                x = value(random);
            for (f32& x : base)
                x = value(random);
            std::vector<f32> fast = base, plain = base;
            mixThroughMatrix(in.data(), sources, matrix.data(), fast.data(), destinations, frames);
            mixThroughMatrixPlain(in.data(), sources, matrix.data(), plain.data(), destinations, frames);
            for (size_t i = 0; i < fast.size(); ++i)
                ASSERT_NEAR(fast[i], plain[i], 1e-6f) << i;
            // The sums really were added: the plain form is checked against one frame worked by hand.
            f32 first = base[0];
            // Destination 0 uses the first `sources` matrix entries: with two sources, base[0] +
            // matrix[0] * in[0] + matrix[1] * in[1].
            for (u32 k = 0; k < sources; ++k)
                first += matrix[k] * in[k];
            EXPECT_NEAR(plain[0], first, 1e-6f);
        }
    }
}

} // namespace
