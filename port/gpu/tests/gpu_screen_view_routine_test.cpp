// The screen effects' routines and the fog units' screen passes drawn through the device over a
// full-target quad whose vertices hand the pixel routine a texture coordinate and a second register,
// each chosen pixel compared with the formula computed here in double precision: the heat haze's
// pixel is the scene texel its noise, bias and strength move it to; the texture blend's the mix of
// its sources by the factor; the fog's the picture fogged by the distance, height and scattering
// terms of the pixel's world point.

#include "port/gpu/gpu_device.h"
#include "port/gpu/gpu_shader.h"
#include "port/gpu/tests/gpu_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace port::gpu::screen_view_test {
namespace {

using testing::channel;
using testing::floats;
using testing::Held;
using testing::sampler;
using testing::windowedParameters;

using D3 = std::array<f64, 3>;

// The id the vertex blob names. SetUp registers it before creating the shader and TearDown
// unregisters it, so the registration lasts exactly one test.
constexpr u32 kHandOnVertexId = 0x7E57A002;
// Declaration types as Direct3D 9 numbers them: four floats, and the unused type that goes with
// the end element.
constexpr u32 kDeclFloat4 = 3, kDeclUnused = 17;
// Target and pattern are both 8 by 8, so one pixel covers one texel and a shift of 1 / kSize in
// texture coordinates is a shift of one texel.
constexpr u32 kSize = 8;
// The device samples a pixel at its corner; the quad's coordinates run a quarter texel on from
// there, so a point sample of pixel (x, y) reads texel (x, y) well inside it.
constexpr f64 kQuarter = 0.25 / kSize;

// Copies the vertex's registers straight through by position, not by usage: input 0 becomes output
// 0, and so on. The declaration's elements and the vertex blob's outputs must therefore stay in
// the same order.
bool handOnVertex(ShaderRoutineContext& c) {
    // Bounded by both counts as well as by three, so a layout or blob with fewer registers is
    // never read or written past its end.
    for (u32 i = 0; i < 3 && i < c.inputCount && i < c.outputCount; ++i)
        std::memcpy(c.outputs[i], c.inputs[i], sizeof c.outputs[i]);
    return true;
}

f64 clamp01(f64 x) {
    return std::clamp(x, 0.0, 1.0);
}

// The texel pattern of the scene copies: every texel its own colour.
D3 patternTexel(s64 x, s64 y) {
    // Clamped as the bound sources are, because a haze offset can run off the picture: one texel
    // down from row 7 gives 8, which reads row 7 again.
    x = std::clamp<s64>(x, 0, kSize - 1);
    y = std::clamp<s64>(y, 0, kSize - 1);
    // Red tells the column and green the row. Neighbours differ by 1/8, about 32 of 255, far above
    // the tolerance of 3 in expectPixel, so a read one texel off cannot pass.
    return {(static_cast<f64>(x) + 0.5) / kSize, (static_cast<f64>(y) + 0.5) / kSize, 0.25};
}
// Rows top to bottom, four floats a texel, the layout useSource copies from; alpha is 1
// throughout.
std::vector<f32> patternTexels() {
    std::vector<f32> out;
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x) {
            const D3 t = patternTexel(x, y);
            out.insert(out.end(),
                       {static_cast<f32>(t[0]), static_cast<f32>(t[1]), static_cast<f32>(t[2]), 1.0f});
        }
    return out;
}

// Holds the device and an open scene for one test. A test picks its routine with usePixel, binds
// sources, sets the constants, draws, then compares pixels. Sources, constants and render states
// stay in force between draws, so a test with several cases must undo what the next case should
// not see. An ASSERT inside a helper returns from that helper alone.
class ScreenViewRoutineTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerShaderRoutine(kHandOnVertexId, "test hand-on vertex", kVertexStage, handOnVertex);
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(kSize, kSize);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        ASSERT_EQ(mDevice->getBackBuffer(0, 0, mBack.out()), kOk);
        // Larger than needed: drawQuad writes 4 vertices of 48 bytes, 192 in all.
        ASSERT_EQ(mDevice->createVertexBuffer(1024, 0, 0, Pool::Managed, mBuffer.out()), kOk);
        // 1 is no culling in Direct3D 9, so the winding of the strip's triangles does not matter.
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        // Three registers of four floats at bytes 0, 16 and 32: the position, the texture
        // coordinate and the second register that drawQuad fills with one value for the whole
        // quad.
        const VertexElement elements[] = {{0, 0, kDeclFloat4, 0, 0, 0},
                                          {0, 16, kDeclFloat4, 0, 5, 0},
                                          {0, 32, kDeclFloat4, 0, 5, 1},
                                          {kVertexElementEndStream, 0, kDeclUnused, 0, 0, 0}};
        ASSERT_EQ(mDevice->createVertexDeclaration(elements, mDeclaration.out()), kOk);
        ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
        // The stride of 48 is the twelve floats of a row in drawQuad; the two must change
        // together.
        ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, 48), kOk);
        ShaderBlobDesc vertex;
        vertex.stage = kVertexStage;
        vertex.routineId = kHandOnVertexId;
        // Usage and index pairs matching the declaration entry by entry, since handOnVertex copies
        // by position.
        vertex.outputs = {{0, 0}, {5, 0}, {5, 1}};
        const std::vector<u32> code = writeShaderBlob(vertex);
        ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()),
                  kOk);
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
        // Opened here and closed in TearDown, so every draw of a test falls inside one scene.
        ASSERT_EQ(mDevice->beginScene(), kOk);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
    }
    // Runs even when an ASSERT in SetUp stopped it half way, hence the test for a device before
    // ending the scene. What was created from the device is let go before the device itself.
    void TearDown() override {
        if (mDevice)
            mDevice->endScene();
        mVertex.reset();
        mPixel.reset();
        for (Held<Texture>& t : mSources)
            t.reset();
        mBack.reset();
        mBuffer.reset();
        mDeclaration.reset();
        mDevice.reset();
        // Last, once the shader that names the routine and its device have been let go.
        unregisterShaderRoutine(kHandOnVertexId);
    }

    // The pixel routine `routine` with its table's constants; variant words: the output stored as
    // computed, one plain decode word a sampler, then `words`.
    void usePixel(const char* routine, const std::vector<ShaderConstant>& constants, u32 samplers,
                  const std::vector<u32>& words = {}, const std::vector<u32>& decodes = {}) {
        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        // An unknown name is taken to give 0, and the assertion below then reports which routine
        // was asked for.
        pixel.routineId = utilityRoutineId(routine);
        ASSERT_NE(pixel.routineId, 0u) << routine;
        pixel.constants = constants;
        pixel.outputs = {{kUsageColor, 0}};
        // Word 0 is the output's encoding, then comes one decode word a sampler, all 0 to begin
        // with. Four samplers and one switch make six words, with the switch at index 5.
        pixel.variantWords.assign(1 + samplers, 0);
        // Overwrites the zeros from sampler 0 on, so `decodes` may hold at most `samplers` words;
        // more would run past the vector.
        std::copy(decodes.begin(), decodes.end(), pixel.variantWords.begin() + 1);
        // The switches go after the decode words, so `samplers` must be right or they would land
        // where a decode word belongs.
        pixel.variantWords.insert(pixel.variantWords.end(), words.begin(), words.end());
        const std::vector<u32> code = writeShaderBlob(pixel);
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
    }
    // Sets registers from 0 up, four floats each. The division drops an incomplete last register,
    // so callers pass multiples of four: 40 floats for the haze, 60 for the fog.
    void constants(const std::vector<f32>& values) {
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, values.data(), static_cast<u32>(values.size() / 4)),
                  kOk);
    }
    // A float source of `width` x `height` texels of four channels each a level, point sampled and
    // clamped.
    void useSource(u32 slot, u32 width, u32 height, const std::vector<std::vector<f32>>& levels) {
        // The fixture keeps the texture, one a slot, so it outlives the draws of the test; `slot`
        // must be below kPixelSamplers.
        Held<Texture>& held = mSources[slot];
        ASSERT_EQ(mDevice->createTexture(width, height, static_cast<u32>(levels.size()), 0,
                                         Format::A32B32G32R32F, Pool::Managed, held.out()),
                  kOk);
        // Each level halves the one before but never falls below one texel: a source of 8 has a
        // level 1 of 4. `levels[l]` must hold w * h * 4 floats.
        for (u32 l = 0; l < levels.size(); ++l) {
            const u32 w = std::max(width >> l, 1u), h = std::max(height >> l, 1u);
            LockedRect locked;
            ASSERT_EQ(held->lockRect(l, &locked, nullptr, 0), kOk);
            // Row by row, because the locked pitch may be wider than the w * 16 bytes of a row.
            for (u32 y = 0; y < h; ++y)
                std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch, &levels[l][size_t{y} * w * 4],
                            w * 4 * sizeof(f32));
            ASSERT_EQ(held->unlockRect(l), kOk);
        }
        ASSERT_EQ(mDevice->setTexture(slot, held.get()), kOk);
        // 3 is clamp in Direct3D 9, which patternTexel relies on. The filters stay as the device
        // starts them.
        for (SamplerState st : {SamplerState::AddressU, SamplerState::AddressV})
            ASSERT_EQ(mDevice->setSamplerState(slot, st, 3), kOk);
    }
    // The quad over the whole target: the first register the texture coordinate (a quarter texel on
    // from the pixel's corner), the second `second`.
    void drawQuad(const std::array<f32, 4>& second = {0, 0, 0, 0}) {
        // Top left, bottom left, top right, bottom right: the order in which a strip of two
        // triangles covers the rectangle.
        const f32 corners[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
        f32 quad[4][12] = {};
        for (u32 v = 0; v < 4; ++v) {
            const f32 x = corners[v][0], y = corners[v][1];
            // Clip x from -1 to 1 becomes 0 to 1, and y is turned over because clip space points
            // up while texture rows run down. Pixel 3 thus gets 3/8 + 1/32 = 0.40625, which is
            // 3.25 texels, inside texel 3. coordOf repeats this result for the expected values.
            const f32 u = (x + 1.0f) * 0.5f + static_cast<f32>(kQuarter),
                      t = (1.0f - y) * 0.5f + static_cast<f32>(kQuarter);
            // w is 1, so interpolation is linear across the target, and the second register is
            // alike at all four corners, so every pixel receives it unchanged.
            const f32 row[12] = {x, y, 0.5f, 1.0f, u, t, 0, 0, second[0], second[1], second[2], second[3]};
            std::memcpy(quad[v], row, sizeof row);
        }
        void* at = nullptr;
        // The same bytes are overwritten for each draw, so a test may draw as often as it likes
        // with different second registers.
        ASSERT_EQ(mBuffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, quad, sizeof quad);
        ASSERT_EQ(mBuffer->unlock(), kOk);
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    }
    // Compares red, green and blue with a colour in 0-1, clamped and rounded to a byte, within 3
    // of 255. Alpha is not looked at; the depth to alpha test reads it itself. Expected values may
    // lie outside 0-1 and count as the nearest end.
    void expectPixel(u32 x, u32 y, const D3& expected) {
        SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
        const u32 p = mBack->pixel(x, y);
        const u32 shifts[3] = {16, 8, 0};
        for (u32 c = 0; c < 3; ++c)
            EXPECT_NEAR(static_cast<f64>(channel(p, shifts[c])), std::round(clamp01(expected[c]) * 255.0),
                        3.0)
                << "channel " << c;
    }

    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    Held<Surface> mBack;
    Held<VertexBuffer> mBuffer;
    Held<VertexShader> mVertex;
    Held<PixelShader> mPixel;
    Held<VertexDeclaration> mDeclaration;
    // One a sampler slot, filled by useSource; a slot no test touches stays empty.
    Held<Texture> mSources[kPixelSamplers];
};

// The texture coordinate the quad hands pixel column or row `i`.
f64 coordOf(u32 i) {
    // Must agree with what drawQuad interpolates: coordOf(1) is 0.125 + 0.03125 = 0.15625.
    return static_cast<f64>(i) / kSize + kQuarter;
}

// ---- the heat haze

constexpr u32 kMirageNoiseWord = 0x5C8E0101, kMirageDepthBlendWord = 0x5C8E0201;
// First registers in the constant block: the range takes 0 and 1, the noise 2 and 3, the depth
// blend 4, the inverse matrix 5 to 8 and the eye 9, ten registers of four floats. Array offsets
// below are four times these.
constexpr u32 kRange = 0, kNoise = 2, kDepthBlend = 4, kInverse = 5, kEye = 9, kMirageFloats = 4 * 10;

// The slots given here are those the tests bind with useSource: 0 the scene, 1 the depth, 2 the
// refraction map, 3 the noise.
std::vector<ShaderConstant> mirageConstants() {
    return {floats("gMirageRange", kRange, 2),
            floats("gMirageNoise", kNoise, 2),
            floats("gMirageDepthBlend", kDepthBlend),
            floats("gInverseViewProjection", kInverse, 4),
            floats("gEyePosition", kEye),
            sampler("s__MirageSceneTexture", 0),
            sampler("s__MirageDepthTexture", 1),
            sampler("s__MirageRefractionTexture", 2),
            sampler("s__MirageNoiseTexture", 3)};
}

// One setting of the haze together with all that is needed to work out its result.
struct MirageCase {
    const char* name;
    // `noise`, `depthBlend` and `refraction` become switch words of the routine; `depth` instead
    // decides whether a depth source is bound.
    bool noise, depth, depthBlend, refraction;
    f64 noiseR, noiseG; // the noise texel
    // In texture coordinates: with a noise of 1 and full strength, 2.0 / kSize moves the read two
    // texels.
    f64 bias;
    f64 depthTexel; // the depth source's texel (z / w)
    // The strength rises from 0 to 1 between minAltitude and minThreshold, holds, then falls to 0
    // between maxThreshold and maxAltitude. Outside near to far it is 0, and `blend` is the
    // distance past near over which it fades in.
    f64 minAltitude, minThreshold, maxThreshold, maxAltitude, near, far, blend;
};

constexpr u32 kMirageRefractionWord = 0x5C8E0401, kMirageRefractionMapWord = 0x5C8E0501;

TEST_F(ScreenViewRoutineTest, TheHazeMovesEachPixelToTheSceneTexelItsNoiseBiasAndStrengthGive) {
    // The inverse view-projection is the identity, so the pixel's world point is its (x, y) in clip
    // space at the depth texel's z; the eye stands off it. A refraction map of one colour is bound
    // throughout: only its switches make the haze read it.
    const f64 eye[3] = {0.3, -0.2, -2.0};
    // Its blue of 0.6 is nowhere in the pattern, whose blue is 0.25, so a read of the scene
    // instead of the map shows at every pixel.
    const D3 refracted = {0.1, 0.8, 0.6};
    // The distances are chosen to split the checked pixels. At depth 0.5, pixel (1, 1) is about
    // 2.83 from the eye and (3, 2) about 2.63, so a far of 2.75 stills only the first of them and
    // a near of 2.7 only the second. A green noise of 0.5 means no vertical move.
    const MirageCase cases[] = {
        {"the noise off leaves the picture", false, false, false, false, 0.75, 0.25, 2.0 / kSize, 0.5, -10,
         -10, 10, 10, 0, 100, 0},
        {"without a depth source the whole bias", true, false, false, false, 0.75, 0.25, 2.0 / kSize, 0.5,
         -10, -10, 10, 10, 0, 100, 0},
        {"the other way", true, false, false, false, 0.0, 1.0, 1.0 / kSize, 0.5, -10, -10, 10, 10, 0, 100, 0},
        {"the depth source's clear moves nothing", true, true, false, false, 1.0, 1.0, 2.0 / kSize, 1.0, -10,
         -10, 10, 10, 0, 100, 0},
        {"the altitude band ramps up from its lower edge", true, true, false, false, 1.0, 0.5, 2.0 / kSize,
         0.5, -1, 1, 10, 10, 0, 100, 0},
        {"and down to its upper edge", true, true, false, false, 1.0, 0.5, 2.0 / kSize, 0.5, -10, -10, -1, 1,
         0, 100, 0},
        {"beyond the far distance nothing", true, true, false, false, 1.0, 1.0, 2.0 / kSize, 0.5, -10, -10,
         10, 10, 0, 2.75, 0},
        {"nearer than near nothing", true, true, false, false, 1.0, 1.0, 2.0 / kSize, 0.5, -10, -10, 10, 10,
         2.7, 100, 0},
        {"the depth blend fades it in past near", true, true, true, false, 1.0, 0.5, 2.0 / kSize, 0.5, -10,
         -10, 10, 10, 2.4, 100, 0.6},
        {"the refraction map read in place of the scene", true, false, false, true, 0.75, 0.25, 2.0 / kSize,
         0.5, -10, -10, 10, 10, 0, 100, 0},
    };
    useSource(0, kSize, kSize, {patternTexels()});
    useSource(2, 1, 1,
              {{static_cast<f32>(refracted[0]), static_cast<f32>(refracted[1]),
                static_cast<f32>(refracted[2]), 1.0f}});
    for (const MirageCase& t : cases) {
        SCOPED_TRACE(t.name);
        std::vector<u32> words;
        if (t.noise)
            words.push_back(kMirageNoiseWord);
        if (t.depthBlend)
            words.push_back(kMirageDepthBlendWord);
        if (t.refraction)
            words.insert(words.end(), {kMirageRefractionWord, kMirageRefractionMapWord});
        // Set up again for each case, since the switches are part of the shader blob rather than
        // constants.
        usePixel("mirage", mirageConstants(), 4, words);
        // A single texel, so every pixel reads the same noise wherever its coordinate falls.
        useSource(3, 1, 1, {{static_cast<f32>(t.noiseR), static_cast<f32>(t.noiseG), 0.0f, 1.0f}});
        // Without a depth source the slot is emptied, or the last case would still read the depth
        // bound by the one before it.
        if (t.depth)
            useSource(1, 1, 1, {{static_cast<f32>(t.depthTexel), 0.0f, 0.0f, 1.0f}});
        else
            ASSERT_EQ(mDevice->setTexture(1, nullptr), kOk);
        std::vector<f32> r(kMirageFloats, 0.0f);
        // Six values for two registers; the last two are left 0. Near, far and the lower altitude
        // edge with its threshold fill the first, the upper pair the second.
        const f32 range[8] = {static_cast<f32>(t.near),         static_cast<f32>(t.far),
                              static_cast<f32>(t.minAltitude),  static_cast<f32>(t.minThreshold),
                              static_cast<f32>(t.maxThreshold), static_cast<f32>(t.maxAltitude)};
        std::copy(range, range + 8, r.begin() + 4 * kRange);
        // Offset 0, scale 1, the bias.
        r[4 * kNoise + 3] = 1.0f;
        // The bias is the x of the second noise register; offset and scale share the first.
        r[4 * (kNoise + 1)] = static_cast<f32>(t.bias);
        r[4 * kDepthBlend] = static_cast<f32>(t.blend);
        // Ones on the diagonal make the inverse the identity, so w stays 1 and clip coordinates
        // are world coordinates.
        for (u32 k = 0; k < 4; ++k)
            r[4 * (kInverse + k) + k] = 1.0f;
        for (u32 k = 0; k < 3; ++k)
            r[4 * kEye + k] = static_cast<f32>(eye[k]);
        constants(r);
        drawQuad();
        for (const auto& [x, y] : {std::pair<u32, u32>{1, 1}, {3, 2}, {4, 5}, {6, 6}, {2, 7}}) {
            const f64 u = coordOf(x), v = coordOf(y);
            // With no depth source there is no world point to measure, and the whole bias applies.
            f64 strength = 1.0;
            if (t.depth) {
                // From texture coordinates back to clip space, with y turned over: pixel (1, 1) at
                // 0.15625 becomes (-0.6875, 0.6875).
                const f64 p[3] = {u * 2.0 - 1.0, 1.0 - v * 2.0, t.depthTexel};
                const f64 to[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
                const f64 distance = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
                const f64 altitude = p[1];
                f64 band = 1.0;
                // The order of the tests keeps the divisions sound when an edge equals its
                // threshold, as with -10 and -10: an altitude below both is caught here and one
                // above both reaches neither ramp. With edges -1 and 1, an altitude of 0.4375
                // gives 1.4375 / 2 = 0.71875.
                if (altitude < t.minAltitude || altitude > t.maxAltitude)
                    band = 0.0;
                else if (altitude < t.minThreshold)
                    band = (altitude - t.minAltitude) / (t.minThreshold - t.minAltitude);
                else if (altitude > t.maxThreshold)
                    band = (t.maxAltitude - altitude) / (t.maxAltitude - t.maxThreshold);
                // A depth of 1 is the clear, where nothing was drawn, and gets no haze at whatever
                // distance it works out to.
                strength = t.depthTexel >= 1.0 || distance < t.near || distance > t.far ? 0.0 : band;
                // Divides by the blend width, so a case with the switch on needs a width above 0.
                // Pixel (1, 1) gets (2.83 - 2.4) / 0.6, about 0.72.
                if (t.depthBlend)
                    strength *= clamp01((distance - t.near) / t.blend);
            }
            // The map has one colour, so the place it is read at does not matter.
            if (t.refraction) {
                expectPixel(x, y, refracted);
                continue;
            }
            // Noise from 0 to 1 becomes a push from -1 to 1. A red of 0.75 with a bias of 0.25
            // gives 0.5 * 0.25 = 0.125, one texel right; a green of 0.25 gives one texel up.
            const f64 du = t.noise ? (2.0 * t.noiseR - 1.0) * t.bias * strength : 0.0;
            const f64 dv = t.noise ? (2.0 * t.noiseG - 1.0) * t.bias * strength : 0.0;
            // A point sample takes the texel the coordinate falls in; patternTexel clamps what
            // runs off the edge.
            const s64 tx = static_cast<s64>(std::floor((u + du) * kSize));
            const s64 ty = static_cast<s64>(std::floor((v + dv) * kSize));
            expectPixel(x, y, patternTexel(tx, ty));
        }
    }
}

// Separates the two noise texels by direction. Unscaled, pixels (1, 1) and (3, 2) would read the
// left one and move right instead of down, so they show whether offset and scale were applied.
TEST_F(ScreenViewRoutineTest, TheHazeReadsItsNoiseWhereTheScrolledOffsetAndScaleMoveIt) {
    // Noise of two texels across, clamped: the left moves a pixel one texel right, the right one
    // texel down. Offset x 0.5 and scale 0.5 put every pixel's read in the right texel.
    useSource(0, kSize, kSize, {patternTexels()});
    useSource(3, 2, 1, {{0.75f, 0.5f, 0.0f, 1.0f, 0.5f, 0.75f, 0.0f, 1.0f}});
    usePixel("mirage", mirageConstants(), 4, {kMirageNoiseWord});
    std::vector<f32> r(kMirageFloats, 0.0f);
    // x of the first noise register is the horizontal offset and w the scale: pixel 1 reads at
    // 0.15625 * 0.5 + 0.5 = 0.578, in the right half.
    r[4 * kNoise + 0] = 0.5f;
    r[4 * kNoise + 3] = 0.5f;
    // A green of 0.75 gives 0.5 * 2/8 = 1/8, exactly one row down. The inverse and the eye stay 0
    // because no depth source is bound to need them.
    r[4 * (kNoise + 1)] = 2.0f / kSize;
    constants(r);
    drawQuad();
    for (const auto& [x, y] : {std::pair<u32, u32>{1, 1}, {3, 2}, {5, 4}})
        expectPixel(x, y, patternTexel(x, y + 1));
}

// The routine takes no constants and no samplers; its value comes in through x of the second
// register and is expected in all three colour channels.
TEST_F(ScreenViewRoutineTest, TheHazeSectionWritesTheQuadsDepth) {
    usePixel("miragesection", {}, 0);
    drawQuad({0.625f, 0.0f, 0.0f, 0.0f});
    expectPixel(3, 4, {0.625, 0.625, 0.625});
}

// ---- the texture blend

TEST_F(ScreenViewRoutineTest, TheBlendMixesItsTwoSourcesByTheFactorAtTheLevelItDrawsInto) {
    struct Case {
        const char* name;
        f64 factor;
        u32 level;
    };
    // The two ends of the factor must give either source unmixed. Level 1 holds flat greys absent
    // from level 0: 0.2 + 0.6 * 0.6 = 0.56.
    const Case cases[] = {{"a quarter of the second", 0.25, 0},
                          {"the first alone", 0.0, 0},
                          {"the second alone", 1.0, 0},
                          {"level 1", 0.6, 1}};
    const std::vector<f32> a0 = patternTexels();
    std::vector<f32> b0;
    for (u32 i = 0; i < kSize * kSize; ++i)
        b0.insert(b0.end(), {0.9f, 0.1f, 0.7f, 1.0f});
    // Level 1 is 4 by 4 texels of four channels, as useSource expects for a source of 8.
    const std::vector<f32> a1(4 * 4 * 4, 0.2f), b1(4 * 4 * 4, 0.8f);
    useSource(0, kSize, kSize, {a0, a1});
    useSource(1, kSize, kSize, {b0, b1});
    // Once for all cases, as only the constants change. At one texel a pixel the ordinary choice
    // of level would be 0, so level 1 can come only from the constant.
    usePixel("textureblend",
             {floats("gTextureBlendFactor", 0), floats("gTextureBlendLevel", 1), sampler("s__Source0", 0),
              sampler("s__Source1", 1)},
             2);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        constants({static_cast<f32>(t.factor), 0, 0, 0, static_cast<f32>(t.level), 0, 0, 0});
        drawQuad();
        for (const auto& [x, y] : {std::pair<u32, u32>{0, 0}, {5, 2}, {7, 6}}) {
            const D3 a = t.level == 0 ? patternTexel(x, y) : D3{0.2, 0.2, 0.2};
            const D3 b = t.level == 0 ? D3{0.9, 0.1, 0.7} : D3{0.8, 0.8, 0.8};
            D3 want;
            // At pixel (0, 0) with a quarter of the second source, red is 0.0625 + (0.9 - 0.0625)
            // * 0.25, about 0.272.
            for (u32 k = 0; k < 3; ++k)
                want[k] = a[k] + (b[k] - a[k]) * t.factor;
            expectPixel(x, y, want);
        }
    }
}

// ---- the movie's frame

// A plane of one-byte texels (the code in alpha), read bilinearly and clamped.
void movieSource(Device& device, Held<Texture>& held, u32 slot, u32 width, u32 height,
                 const std::vector<u8>& codes) {
    // The caller owns the texture through `held` and must keep it until its draws are done;
    // mSources is not used here.
    ASSERT_EQ(device.createTexture(width, height, 1, 0, Format::A8, Pool::Managed, held.out()), kOk);
    LockedRect locked;
    ASSERT_EQ(held->lockRect(0, &locked, nullptr, 0), kOk);
    // By rows, since the pitch may exceed the width; `codes` holds width * height bytes without
    // padding.
    for (u32 y = 0; y < height; ++y)
        std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch, &codes[size_t{y} * width], width);
    ASSERT_EQ(held->unlockRect(0), kOk);
    ASSERT_EQ(device.setTexture(slot, held.get()), kOk);
    for (SamplerState st : {SamplerState::AddressU, SamplerState::AddressV})
        ASSERT_EQ(device.setSamplerState(slot, st, 3), kOk);
    // 2 is linear filtering in Direct3D 9. Chroma at half size needs it, as a chroma texel spans
    // two pixels each way.
    for (SamplerState st : {SamplerState::MagFilter, SamplerState::MinFilter})
        ASSERT_EQ(device.setSamplerState(slot, st, 2), kOk);
}

// The bilinear, clamped read of a `size` x `size` plane at texture coordinate (u, v).
f64 bilinear(const std::vector<u8>& codes, u32 size, f64 u, f64 v) {
    // Finds the two texels around a coordinate and the share of the second. Texel centres lie at
    // halves, hence the 0.5: for 8 texels, 0.15625 gives 0.75, so a quarter of texel 0 and three
    // quarters of texel 1.
    const auto axis = [size](f64 t, s64& i0, s64& i1, f64& f) {
        const f64 at = t * size - 0.5;
        const f64 lo = std::floor(at);
        f = at - lo;
        // The indices are clamped only after the fraction is taken. At 0.03125 the position is
        // -0.25, giving -1 and 0, and both end up as texel 0, the edge colour.
        i0 = std::clamp<s64>(static_cast<s64>(lo), 0, size - 1);
        i1 = std::clamp<s64>(static_cast<s64>(lo) + 1, 0, size - 1);
    };
    s64 x0, x1, y0, y1;
    f64 fx, fy;
    axis(u, x0, x1, fx);
    axis(v, y0, y1, fy);
    const auto c = [&](s64 x, s64 y) { return static_cast<f64>(codes[static_cast<size_t>(y * size + x)]); };
    return (1 - fy) * ((1 - fx) * c(x0, y0) + fx * c(x1, y0)) + fy * ((1 - fx) * c(x0, y1) + fx * c(x1, y1));
}

// Checks all 64 pixels, with three gradients that differ in direction and slope so that swapped
// planes would not give the same colours.
TEST_F(ScreenViewRoutineTest, TheMovieColourIsTheStudioSwingConversionOfItsThreePlanes) {
    // Luma at the target's size, chroma at half of it; codes past the studio range clamp.
    std::vector<u8> y(kSize * kSize), u(kSize * kSize / 4), v(kSize * kSize / 4);
    // Runs from 4 to 4 + 217 + 21 = 242, past both ends of the studio range of 16 to 235 and still
    // within a byte.
    for (u32 i = 0; i < y.size(); ++i)
        y[i] = static_cast<u8>(4 + 31 * (i % kSize) + 3 * (i / kSize));
    for (u32 i = 0; i < u.size(); ++i) {
        // The 4 is the chroma plane's width, kSize / 2. U ranges from 20 to 218, V from 240 down
        // to 42, so neither wraps.
        u[i] = static_cast<u8>(20 + 57 * (i % 4) + 9 * (i / 4));
        v[i] = static_cast<u8>(240 - 61 * (i / 4) - 5 * (i % 4));
    }
    struct Case {
        const char* name;
        u32 encode;  // the output's encode mode
        bool chroma; // U and V bound
    };
    // The sRGB case shares its expected values with the plain one: the converted codes must be
    // stored without a further curve.
    const Case cases[] = {{"a plain target", 0, true},
                          {"an sRGB target keeps the codes", 5, true},
                          {"no chroma planes: grey", 0, false}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Held<Texture> planes[3];
        movieSource(*mDevice.get(), planes[0], 0, kSize, kSize, y);
        if (t.chroma) {
            movieSource(*mDevice.get(), planes[1], 1, kSize / 2, kSize / 2, u);
            movieSource(*mDevice.get(), planes[2], 2, kSize / 2, kSize / 2, v);
        } else {
            // Empties the slots the earlier cases filled, so that the grey really comes from
            // missing chroma.
            ASSERT_EQ(mDevice->setTexture(1, nullptr), kOk);
            ASSERT_EQ(mDevice->setTexture(2, nullptr), kOk);
        }
        // Built by hand because usePixel always sets the output word to 0, while here it changes
        // with the case.
        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        pixel.routineId = utilityRoutineId("moviecolour");
        ASSERT_NE(pixel.routineId, 0u);
        pixel.constants = {sampler("s__MovieY", 0), sampler("s__MovieU", 1), sampler("s__MovieV", 2)};
        pixel.outputs = {{kUsageColor, 0}};
        // The output's encoding first, then a plain decode word for each of the three planes.
        pixel.variantWords = {t.encode, 0, 0, 0};
        const std::vector<u32> code = writeShaderBlob(pixel);
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
        drawQuad();
        for (u32 py = 0; py < kSize; ++py)
            for (u32 px = 0; px < kSize; ++px) {
                const f64 at[2] = {coordOf(px), coordOf(py)};
                // Studio luma puts black at 16 and white at 235, a span of 219; chroma is centred
                // on 128 with a span of 224. A code of 4 gives about -0.055, which expectPixel
                // clamps to black.
                const f64 l = (bilinear(y, kSize, at[0], at[1]) - 16.0) / 219.0;
                const f64 cb = t.chroma ? (bilinear(u, kSize / 2, at[0], at[1]) - 128.0) / 224.0 : 0.0;
                const f64 cr = t.chroma ? (bilinear(v, kSize / 2, at[0], at[1]) - 128.0) / 224.0 : 0.0;
                // The BT.601 weights. Without chroma both differences are 0 and the three channels
                // equal the luma.
                expectPixel(px, py, {l + 1.402 * cr, l - 0.344136 * cb - 0.714136 * cr, l + 1.772 * cb});
            }
    }
}

// ---- the closing anti-aliasing and the graph patches' fill

TEST_F(ScreenViewRoutineTest, TheEdgeBlendSoftensAHardEdgeTowardItsNeighboursAndLeavesFlatAreas) {
    // Black left of column 4, white from it: the pixels beside the edge move toward the mean of
    // their neighbours by half (the edge's range is the whole brightness); flat areas stay.
    std::vector<f32> halves;
    // The step lies between columns 3 and 4, so the two columns checked beside it each have
    // neighbours of both colours.
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x) {
            const f32 v = x >= 4 ? 1.0f : 0.0f;
            halves.insert(halves.end(), {v, v, v, 1.0f});
        }
    useSource(0, kSize, kSize, {halves});
    struct Case {
        const char* routine;
        f64 blackBeside, whiteBeside; // four taps, or eight for the finest
    };
    // With four taps, one neighbour of a pixel beside the edge has the other colour: a mean of
    // 0.25, moved half way, is 0.125, or 32 of 255. With eight taps three of them do: 0.375 * 0.5
    // = 0.1875, or 48.
    const Case cases[] = {{"edgeblend0", 0.25 * 0.5, 1.0 - 0.25 * 0.5},
                          {"edgeblend1", 0.25 * 0.5, 1.0 - 0.25 * 0.5},
                          {"edgeblend2", 3.0 / 8.0 * 0.5, 1.0 - 3.0 / 8.0 * 0.5}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.routine);
        usePixel(t.routine, {floats("__Picture__invsize", 0), sampler("s__Picture", 0)}, 1);
        // One texel in texture coordinates, handed over as the picture's inverse size in x and y.
        const f32 inverse = 1.0f / kSize;
        constants({inverse, inverse, 0, 0});
        drawQuad();
        expectPixel(3, 4, {t.blackBeside, t.blackBeside, t.blackBeside});
        expectPixel(4, 4, {t.whiteBeside, t.whiteBeside, t.whiteBeside});
        // This pixel and the next are surrounded by their own colour, so any change would be a
        // blend where there is no edge.
        expectPixel(1, 2, {0, 0, 0});
        expectPixel(6, 5, {1, 1, 1});
    }
}

TEST_F(ScreenViewRoutineTest, TheFillIsItsColourTimesTheNodesTextureWhereOneIsBound) {
    usePixel("fill", {sampler("s__Node", 0)}, 1);
    const std::array<f32, 4> colour = {0.8f, 0.5f, 0.25f, 1.0f};
    // Drawn while slot 0 is still empty, so the colour must come through untouched; binding a
    // source first would spoil this half of the test.
    drawQuad(colour);
    expectPixel(2, 3, {0.8, 0.5, 0.25});
    useSource(0, kSize, kSize, {patternTexels()});
    drawQuad(colour);
    for (const auto& [x, y] : {std::pair<u32, u32>{0, 0}, {5, 2}, {7, 7}}) {
        // The pattern's alpha and the colour's are both 1; at pixel (0, 0) red is 0.8 * 0.0625 =
        // 0.05.
        const D3 t = patternTexel(x, y);
        expectPixel(x, y, {0.8 * t[0], 0.5 * t[1], 0.25 * t[2]});
    }
}

// ---- depth to alpha

TEST_F(ScreenViewRoutineTest, TheDepthGoesIntoTheAlphaUnderTheAlphaOnlyMaskAndThePictureStays) {
    // The picture: every pixel its own colour. The depth source: every texel its own depth.
    useSource(0, kSize, kSize, {patternTexels()});
    // The fill with a colour of white serves as a plain copy, putting the pattern into the target
    // before the mask is set.
    usePixel("fill", {sampler("s__Node", 0)}, 1);
    drawQuad({1, 1, 1, 1});
    // Each texel gets its own step of 1/64, about 4 of 255, so with a tolerance of 1 a neighbour's
    // depth is told apart. Pixel (5, 2) has (21 + 0.5) / 64, or 86 as a byte.
    const auto depthOf = [](u32 x, u32 y) {
        return (static_cast<f64>(x + y * kSize) + 0.5) / (kSize * kSize);
    };
    std::vector<f32> depths;
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x)
            depths.insert(depths.end(), {static_cast<f32>(depthOf(x, y)), 0.0f, 0.0f, 1.0f});
    useSource(1, kSize, kSize, {depths});
    // Bit 8 lets alpha alone through. It must come after the picture is drawn, or the picture's
    // colours would be masked too, and it stays set for the draws that follow.
    ASSERT_EQ(mDevice->setRenderState(RenderState::ColorWriteEnable, 0x8), kOk);
    // The depth sits in slot 1, so two decode words are given although only one sampler is named.
    usePixel("depthalpha", {sampler("FilterPointSampler__FilterDepthTexture", 1)}, 2);
    drawQuad();
    for (const auto& [x, y] : {std::pair<u32, u32>{0, 0}, {5, 2}, {3, 6}, {7, 7}}) {
        expectPixel(x, y, patternTexel(x, y));
        EXPECT_NEAR(static_cast<f64>(channel(mBack->pixel(x, y), 24)), std::round(depthOf(x, y) * 255.0), 1.0)
            << "pixel " << x << "," << y;
    }
    // Without a depth source the alpha holds the depth's clear, far.
    ASSERT_EQ(mDevice->setTexture(1, nullptr), kOk);
    // The alpha already holds earlier depths, so 255 here shows that this draw wrote it.
    drawQuad();
    EXPECT_EQ(channel(mBack->pixel(5, 2), 24), 255u);
    expectPixel(5, 2, patternTexel(5, 2));
}

// ---- the fog's screen passes

constexpr u32 kFogWordMark = 0xF06D0000;
// Each word is the mark, a number of its own in the second byte and a 1 in the lowest, for example
// 0xF06D0201 for the linear distance fog.
constexpr u32 kFogActiveRay = kFogWordMark | 1 << 8 | 1, kFogLinear = kFogWordMark | 2 << 8 | 1,
              kFogHeightLinear = kFogWordMark | 3 << 8 | 1;
// The kinds of screen pass; each use of the fog routine below gives exactly one of them.
constexpr u32 kScreenCopyWord = 0x5CF60000, kScreenBlendedWord = 0x5CF60001, kScatterSingleWord = 0x5CF60002,
              kScatterFirstWord = 0x5CF60003, kScatterSecondWord = 0x5CF60004;
// Registers: the colour fog's block takes 0 to 4, the eye 5, the inverse matrix 6 to 9 and the
// scattering block 10 to 14, fifteen in all. A test fills only the block it needs and leaves the
// other 0.
constexpr u32 kFogBlock = 0, kFogEye = 5, kFogInverse = 6, kScatterBlock = 10, kFogFloats = 4 * 15;

// The depth sampler must stay the last entry, because the test of the decode word removes it with
// pop_back and adds it again in another slot.
std::vector<ShaderConstant> fogConstants() {
    return {floats("gFogColor", kFogBlock, 5),
            floats("gEyePosition", kFogEye),
            floats("gInverseViewProjection", kFogInverse, 4),
            floats("gScatterExtinction", kScatterBlock, 5),
            sampler("FilterSamplerState__FilterTexture0", 0),
            sampler("FilterPointSampler__FilterDepthTexture", 1)};
}

// The world point of pixel (x, y) at depth `z` under the identity inverse.
std::array<f64, 3> worldOf(u32 x, u32 y, f64 z) {
    return {coordOf(x) * 2.0 - 1.0, 1.0 - coordOf(y) * 2.0, z};
}

// The settings of both fogs in plain units; the test turns each range into a start and an inverse
// length for the constants.
struct ColourFogCase {
    const char* name;
    bool blended, height;
    D3 colour, heightColour;
    // A heightEnd below heightStart makes the fog thicken downwards. Start and end may not be
    // equal, as the test divides by their difference.
    f64 density, start, end, heightDensity, heightStart, heightEnd;
    f64 depth;
};

TEST_F(ScreenViewRoutineTest, TheColourFogsScreenPassFogsThePictureByTheDistanceAndHeightOfEachPixel) {
    // The eye 3 units behind the target's plane; the depth texel puts every pixel at z, so its
    // distance grows toward the corners.
    const f64 eye[3] = {0.0, 0.0, -3.0};
    // The blended pass lays the fog over a picture of some colour, which its alpha keeps.
    const D3 clearColour = {0x40 / 255.0, 0x60 / 255.0, 0x80 / 255.0};
    const ColourFogCase cases[] = {
        {"linear distance fog over the copy",
         false,
         false,
         {0.8, 0.7, 0.6},
         {0, 0, 0},
         0.9,
         2.5,
         4.5,
         0,
         0,
         0,
         0.5},
        {"height fog below its start too",
         false,
         true,
         {0.8, 0.7, 0.6},
         {0.2, 0.6, 0.9},
         0.5,
         2.5,
         4.5,
         0.8,
         0.5,
         -1.0,
         0.5},
        {"blended over the picture",
         true,
         true,
         {0.8, 0.7, 0.6},
         {0.2, 0.6, 0.9},
         0.7,
         3.0,
         4.0,
         0.6,
         1.0,
         -1.0,
         0.9},
    };
    useSource(0, kSize, kSize, {patternTexels()});
    for (const ColourFogCase& t : cases) {
        SCOPED_TRACE(t.name);
        // The kind of pass and the height fog are chosen by words, so each case builds its own
        // shader.
        std::vector<u32> words = {kFogActiveRay, kFogLinear,
                                  t.blended ? kScreenBlendedWord : kScreenCopyWord};
        if (t.height)
            words.push_back(kFogHeightLinear);
        usePixel("fogscreen", fogConstants(), 2, words);
        useSource(1, 1, 1, {{static_cast<f32>(t.depth), 0, 0, 1}});
        std::vector<f32> r(kFogFloats, 0.0f);
        // Twelve values are given and the other eight are 0. The second register holds two ranges,
        // the height's first and then the distance's, each as a start and 1 / (end - start); for a
        // falling height range that inverse is negative.
        const f32 block[20] = {
            static_cast<f32>(t.colour[0]),       static_cast<f32>(t.colour[1]),
            static_cast<f32>(t.colour[2]),       static_cast<f32>(t.density),
            static_cast<f32>(t.heightStart),     static_cast<f32>(1.0 / (t.heightEnd - t.heightStart)),
            static_cast<f32>(t.start),           static_cast<f32>(1.0 / (t.end - t.start)),
            static_cast<f32>(t.heightColour[0]), static_cast<f32>(t.heightColour[1]),
            static_cast<f32>(t.heightColour[2]), static_cast<f32>(t.heightDensity)};
        std::copy(block, block + 20, r.begin() + 4 * kFogBlock);
        for (u32 k = 0; k < 3; ++k)
            r[4 * kFogEye + k] = static_cast<f32>(eye[k]);
        for (u32 k = 0; k < 4; ++k)
            r[4 * (kFogInverse + k) + k] = 1.0f;
        constants(r);
        // Done for every case, so none sees the pixels of the one before. The colour is
        // clearColour in bytes, which the blended case expects to find under its fog.
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF406080u, 1.0f, 0), kOk);
        // Here the pass must give one colour and one alpha that stand for both fogs, since the
        // blend unit alone sees the picture.
        if (t.blended) {
            ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaBlendEnable, 1), kOk);
            ASSERT_EQ(mDevice->setRenderState(RenderState::SrcBlend, 5), kOk);  // source alpha
            ASSERT_EQ(mDevice->setRenderState(RenderState::DestBlend, 6), kOk); // its inverse
        }
        drawQuad();
        // Turned off again so that a copying case would replace the target instead of mixing with
        // it.
        ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaBlendEnable, 0), kOk);
        for (const auto& [x, y] : {std::pair<u32, u32>{0, 0}, {3, 4}, {6, 1}, {7, 7}}) {
            const std::array<f64, 3> p = worldOf(x, y, t.depth);
            const f64 d = std::sqrt((p[0] - eye[0]) * (p[0] - eye[0]) + (p[1] - eye[1]) * (p[1] - eye[1]) +
                                    (p[2] - eye[2]) * (p[2] - eye[2]));
            // Clamped first as a share of the range, then scaled by the density. In the first case
            // pixel (0, 0) is about 3.74 away: (3.74 - 2.5) / 2 * 0.9, about 0.56.
            const f64 a = clamp01(clamp01((d - t.start) / (t.end - t.start)) * t.density);
            // In the second case pixel (3, 4) is at height -0.0625: (-0.0625 - 0.5) / (-1 - 0.5) =
            // 0.375, times 0.8 gives 0.3.
            const f64 h = t.height ? clamp01(clamp01((p[1] - t.heightStart) / (t.heightEnd - t.heightStart)) *
                                             t.heightDensity)
                                   : 0.0;
            const D3 picture = t.blended ? clearColour : patternTexel(x, y);
            D3 want;
            for (u32 k = 0; k < 3; ++k) {
                // The height fog is laid over the result of the distance fog, so the picture keeps
                // (1 - a)(1 - h) of itself; exchanging the two would change the colour.
                const f64 c = picture[k] + (t.colour[k] - picture[k]) * a;
                want[k] = c + (t.heightColour[k] - c) * h;
            }
            expectPixel(x, y, want);
        }
    }
}

TEST_F(ScreenViewRoutineTest, TheColourFogsScreenPassDecodesItsDepthByItsOwnSamplersWord) {
    // The depth sampler past the four samplers the colour words keep, its depth in 24 bits; a
    // perspective inverse (w = 1 - 3.8 z) makes a depth misread stand far off.
    constexpr u32 kDepthSampler = 12;
    std::vector<ShaderConstant> table = fogConstants();
    // Takes out the depth sampler at slot 1; the loop then fills slots 1 to 11 with other names,
    // and the depth goes in at 12.
    table.pop_back();
    for (u32 k = 1; k < kDepthSampler; ++k)
        table.push_back(sampler(("Map" + std::to_string(k)).c_str(), k));
    table.push_back(sampler("FilterPointSampler__FilterDepthTexture", kDepthSampler));
    // One word for each of the thirteen slots, all plain except the depth's. A routine that took
    // its decode word from another slot would read the depth as plain.
    std::vector<u32> decodes(kDepthSampler + 1, 0);
    decodes[kDepthSampler] = 10;
    usePixel("fogscreen", table, kDepthSampler + 1, {kFogActiveRay, kFogLinear, kScreenCopyWord}, decodes);
    useSource(0, kSize, kSize, {patternTexels()});
    // The depth's three bytes, highest first: 64, 255, 255.
    useSource(kDepthSampler, 1, 1, {{64.0f / 255.0f, 1.0f, 1.0f, 1.0f}});
    // Rounded to single precision before use, because 1 - 3.8 z nearly cancels and would magnify a
    // small difference. The bytes make about 0.2539, while red alone would be 0.2510; after the
    // division by w the point's z is about 7.2 against 5.4.
    const f64 z = static_cast<f64>(static_cast<f32>(f64{64 << 16 | 0xFFFF} / 16777215.0));
    const f64 eye[3] = {0.0, 0.0, -3.0}, colour[3] = {0.9, 0.9, 0.9}, start = 2.5, end = 20.0;
    std::vector<f32> r(kFogFloats, 0.0f);
    const f32 block[8] = {0.9f, 0.9f, 0.9f, 1.0f, 0.0f, 0.0f, 2.5f, static_cast<f32>(1.0 / (end - start))};
    std::copy(block, block + 8, r.begin() + 4 * kFogBlock);
    r[4 * kFogEye + 2] = -3.0f;
    for (u32 k = 0; k < 4; ++k)
        r[4 * (kFogInverse + k) + k] = 1.0f;
    // The w of the matrix's third row, so that depth feeds into w: w = 1 - 3.8 z, as the expected
    // value works it out below.
    r[4 * (kFogInverse + 2) + 3] = -3.8f;
    constants(r);
    drawQuad();
    for (const auto& [x, y] : {std::pair<u32, u32>{0, 0}, {3, 4}, {7, 7}}) {
        const f64 w = 1.0 - 3.8 * z;
        // With w no longer 1, all three coordinates must be divided by it before the distance is
        // taken.
        const f64 p[3] = {(coordOf(x) * 2.0 - 1.0) / w, (1.0 - coordOf(y) * 2.0) / w, z / w};
        const f64 d = std::sqrt(p[0] * p[0] + p[1] * p[1] + (p[2] - eye[2]) * (p[2] - eye[2]));
        // The density is 1 here, so the share of the range is the fog itself.
        const f64 a = clamp01((d - start) / (end - start));
        const D3 picture = patternTexel(x, y);
        D3 want;
        for (u32 k = 0; k < 3; ++k)
            want[k] = picture[k] + (colour[k] - picture[k]) * a;
        expectPixel(x, y, want);
    }
}

// The scattering fog's terms for its coefficients, as the unit fills its block.
struct ScatterAir {
    // `rayleigh` and `mie` are raised to powers and divided by, so they must be above 0. `sunDir`
    // must have length 1, because the cosine is divided only by the ray's length.
    D3 rayleigh, mie, sun, sunDir;
    // `g` shapes the Mie lobe, 0 being even in all directions. `density` scales the light
    // scattered in but not the extinction.
    f64 g, density;
};
struct ScatterTerms {
    f64 bR[3], bM[3], e[3];
};
// A larger input means weaker scattering: a rayleigh of 4 gives 1/256, about 0.0039. The
// extinction `e` is the sum of both kinds, and later steps divide by it.
ScatterTerms scatterTermsOf(const ScatterAir& a) {
    ScatterTerms t;
    for (u32 k = 0; k < 3; ++k) {
        t.bR[k] = 1.0 / std::pow(a.rayleigh[k], 4.0);
        t.bM[k] = 0.00001 / std::pow(a.mie[k], 0.84);
        t.e[k] = t.bR[k] + t.bM[k];
    }
    return t;
}
constexpr f64 kPi = 3.14159265358979323846;
// Fills the five registers of the scattering block from `s`, writing the parts that are the same
// for every pixel so that only the terms in distance and cosine are left. The float at index 19 is
// not written, so the caller's zero stays.
void writeScatterBlock(const ScatterAir& a, f32* s) {
    const ScatterTerms t = scatterTermsOf(a);
    const f64 g = a.g;
    for (u32 k = 0; k < 3; ++k) {
        s[k] = static_cast<f32>(-t.e[k]);
        // The Rayleigh phase without its 1 + cosine squared; the density is already multiplied in,
        // here and in the Mie line.
        s[4 + k] = static_cast<f32>(3.0 / (16.0 * kPi) * t.bR[k] * (a.sun[k] / t.e[k]) * a.density);
        s[8 + k] =
            static_cast<f32>((a.sun[k] / t.e[k]) * (t.bM[k] / (4.0 * kPi)) * (1 - g) * (1 - g) * a.density);
        s[12 + k] = static_cast<f32>(a.sun[k] / t.e[k]);
        s[16 + k] = static_cast<f32>(a.sunDir[k]);
    }
    // The w of the first two registers together give the base of the Mie denominator: (g * g + 1)
    // + (-2 g) * cosine.
    s[3] = static_cast<f32>(-2.0 * g);
    s[7] = static_cast<f32>(g * g + 1.0);
    s[11] = static_cast<f32>((1 - g) * (1 - g));
}
// The picture's channel k behind `distance` along a ray at `cosine` to the sun: dimmed by the
// extinction, plus the Rayleigh and Henyey-Greenstein light scattered in.
f64 scatteredChannel(const ScatterAir& a, u32 k, f64 picture, f64 distance, f64 cosine) {
    // Works from the coefficients themselves rather than from the packed block, so it checks how
    // the block is put together as well as what the routine does with it.
    const ScatterTerms t = scatterTermsOf(a);
    const f64 g = a.g;
    // At a rayleigh of 4 and about 300 units this is exp(-1.17), or 0.31: both the dimmed picture
    // and the added light are then large enough to measure.
    const f64 ext = std::exp(-t.e[k] * distance);
    const f64 rayleighPhase = 3.0 / (16.0 * kPi) * (1.0 + cosine * cosine);
    // With g at 0 this is 1 / (4 pi) whatever the cosine, the even case the first setting uses.
    const f64 miePhase = (1 - g) * (1 - g) / (4.0 * kPi) / std::pow(1.0 + g * g - 2.0 * g * cosine, 1.5);
    // The factor 1 - ext makes the added light 0 at no distance and lets it level off far away.
    const f64 in =
        (a.sun[k] / t.e[k]) * (t.bR[k] * rayleighPhase + t.bM[k] * miePhase) * a.density * (1.0 - ext);
    return picture * ext + in;
}

TEST_F(ScreenViewRoutineTest, TheScatteringFogsScreenPassDimsThePictureAndAddsTheSunsScatteredLight) {
    // At distances of a few hundred units: the eye far behind the target's plane and off its
    // centre. One step over
    // the copy; two steps over the picture itself, the first multiplied in, the second laid over
    // by its alpha.
    struct Case {
        const char* name;
        ScatterAir air;
        f64 eyeZ;
        bool twoSteps;
    };
    const Case cases[] = {
        {"Rayleigh-heavy air toward a low sun",
         {{4, 3.5, 3}, {100, 100, 100}, {0.6, 0.6, 0.6}, {0, 0, 1}, 0.0, 1.0},
         -300,
         false},
        {"a forward Mie lobe and half the density",
         {{6, 5, 4}, {2, 2, 2}, {0.4, 0.4, 0.5}, {0, 0.6, 0.8}, 0.7, 0.5},
         -200,
         false},
        {"in two steps", {{4, 3.5, 3}, {3, 3, 3}, {0.6, 0.6, 0.5}, {0, 0.6, 0.8}, 0.3, 1.0}, -250, true},
    };
    const f64 depth = 0.25;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        std::vector<f32> r(kFogFloats, 0.0f);
        writeScatterBlock(t.air, &r[4 * kScatterBlock]);
        // Off the centre in x and y, so that the ray and its cosine differ from pixel to pixel
        // without symmetry.
        const f64 eye[3] = {0.4, -0.3, t.eyeZ};
        for (u32 k = 0; k < 3; ++k)
            r[4 * kFogEye + k] = static_cast<f32>(eye[k]);
        for (u32 k = 0; k < 4; ++k)
            r[4 * (kFogInverse + k) + k] = 1.0f;
        // Bound anew for each case, because the branch with two steps empties slot 0.
        useSource(0, kSize, kSize, {patternTexels()});
        useSource(1, 1, 1, {{static_cast<f32>(depth), 0, 0, 1}});
        if (!t.twoSteps) {
            usePixel("fogscreen", fogConstants(), 2, {kScatterSingleWord});
            constants(r);
            drawQuad();
        } else {
            // The picture first, then the two steps over it.
            usePixel("fill", {sampler("s__Node", 0)}, 1);
            drawQuad({1, 1, 1, 1});
            // From here the passes can get the picture only from the target, as they should when
            // blending.
            ASSERT_EQ(mDevice->setTexture(0, nullptr), kOk);
            ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaBlendEnable, 1), kOk);
            usePixel("fogscreen", fogConstants(), 2, {kScatterFirstWord});
            constants(r);
            // Destination colour and zero multiply the target by what the pass puts out, which is
            // the dimming.
            ASSERT_EQ(mDevice->setRenderState(RenderState::SrcBlend, 9), kOk);  // destination colour
            ASSERT_EQ(mDevice->setRenderState(RenderState::DestBlend, 1), kOk); // zero
            drawQuad();
            usePixel("fogscreen", fogConstants(), 2, {kScatterSecondWord});
            constants(r);
            // The second step's alpha dims the target once more, so the first step's factor times
            // (1 - alpha) must come to the whole extinction.
            ASSERT_EQ(mDevice->setRenderState(RenderState::SrcBlend, 5), kOk);  // source alpha
            ASSERT_EQ(mDevice->setRenderState(RenderState::DestBlend, 6), kOk); // its inverse
            drawQuad();
            // Blending has to be off again before any later case fills or copies.
            ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaBlendEnable, 0), kOk);
        }
        for (const auto& [x, y] : {std::pair<u32, u32>{0, 0}, {4, 3}, {7, 6}}) {
            const std::array<f64, 3> p = worldOf(x, y, depth);
            const f64 ray[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
            const f64 distance = std::sqrt(ray[0] * ray[0] + ray[1] * ray[1] + ray[2] * ray[2]);
            const f64 cosine =
                (ray[0] * t.air.sunDir[0] + ray[1] * t.air.sunDir[1] + ray[2] * t.air.sunDir[2]) / distance;
            const D3 picture = patternTexel(x, y);
            D3 want;
            // One formula serves both ways of drawing: the two steps must match the single one
            // within expectPixel's tolerance, though their result is rounded to bytes on the way.
            for (u32 k = 0; k < 3; ++k)
                want[k] = scatteredChannel(t.air, k, picture[k], distance, cosine);
            expectPixel(x, y, want);
        }
    }
}

} // namespace
} // namespace port::gpu::screen_view_test
