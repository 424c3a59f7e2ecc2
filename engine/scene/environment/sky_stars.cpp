// The sky's stars (from a catalogue or seeded at random), and the sun and moon sprites.

#include "engine/core/math/random.h"
#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/gpu_query.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/environment/sky.h"
#include "engine/scene/environment/sky_resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sky_stars {

// The stars' frame is tilted by a fixed 23.4 degrees, whatever tilt the sky resource gives.
constexpr f32 kCatalogueTilt = 0.408407062292099f;
constexpr f32 kInv2Pow32 = 2.3283064e-10f;
constexpr f32 kLinesInverse = 0.0013888889f; // 1/720
// buildStars joins these corners as triangles 0-1-2 and 1-2-3. The second winds the other way from
// the first, so culling by facing would lose half of each star.
constexpr f32 kCorners[4][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};
constexpr f32 kSpriteUV[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};

// Both ends of 0 to 1 can come out: a draw close to 2^32 rounds up as an f32 and gives exactly
// 1.0.
f32 unitNumber(XorShiftRandom& random) {
    return static_cast<f32>(random.next()) * kInv2Pow32;
}

// The four vertices share direction and colour and differ in `corner` alone, so the quad has no
// area until the corners are applied at drawing.
void writeStar(StarVertex* quad, const Vector4& direction, const Vector3& color) {
    for (u32 k = 0; k < 4; ++k) {
        quad[k].direction[0] = direction.x;
        quad[k].direction[1] = direction.y;
        quad[k].direction[2] = direction.z;
        quad[k].color[0] = color.x;
        quad[k].color[1] = color.y;
        quad[k].color[2] = color.z;
        quad[k].corner[0] = kCorners[k][0];
        quad[k].corner[1] = kCorners[k][1];
    }
}

} // namespace sky_stars

namespace SS = sky_stars;

// Temperature gives a daylight chromaticity x, y from a curve in two pieces split at 7000 K; with
// the luminance as Y this becomes XYZ, then linear RGB. 6500 K at luminance 1 gives x 0.3128, y
// 0.3292 and about (1, 1, 1); 2500 K gives about (1.97, 0.79, 0.18). Nothing is clamped, so a
// component can pass 1.
void uSky::colorTemperatureToRgb(Vector3& out, f32 temperature, f32 luminance) {
    const f64 t = temperature;
    const f64 x = t < 7000.0 ? 0.244063 + 99.11 / t + 2.9678e6 / (t * t) - 4.607e9 / (t * t * t)
                             : 0.23704 + 247.48 / t + 1.9018e6 / (t * t) - 2.0064e9 / (t * t * t);
    const f64 y = (2.87 - 3.0 * x) * x - 0.275;
    const f32 bigX = static_cast<f32>(x / y * luminance);
    const f32 bigY = luminance;
    const f32 bigZ = static_cast<f32>((1.0 - x - y) / y * luminance);
    out = Vector3{3.240479f * bigX - 1.53715f * bigY - 0.498535f * bigZ,
                  -0.969256f * bigX + 1.875991f * bigY + 0.041556f * bigZ,
                  0.055648f * bigX - 0.204043f * bigY + 1.057311f * bigZ, 0.0f};
}

void uSky::buildStars() {
    releaseStarBuffers();
    // The lowered count is written back to mStarNum, because drawStars takes its index count from
    // there and must not reach past the buffers.
    if (mpStarCatalog != nullptr && mpStarCatalog->getStarNum() < mStarNum)
        mStarNum = mpStarCatalog->getStarNum();
    // Six 16-bit indices a star: more than 16384 stars cannot be addressed.
    if (mStarNum > 16384)
        mStarNum = 16384;
    if (mStarNum == 0)
        return;
    // 128 bytes are four vertices of eight 4-byte values, and 12 bytes are six 16-bit indices; a
    // change to StarVertex must change the first number too.
    mpStarVertexBuffer = new nDraw::VertexBuffer(mStarNum * 128, 0, nullptr);
    mpStarIndexBuffer = new nDraw::IndexBuffer(mStarNum * 12, 0, nullptr);

    if (mpStarVertexBuffer != nullptr) {
        if (u8* bytes = mpStarVertexBuffer->lock(1)) {
            auto* quads = reinterpret_cast<StarVertex*>(bytes);
            const Matrix44 tilt = skyRotationZ(-SS::kCatalogueTilt);
            XorShiftRandom random(mStarRandomSeed);
            for (u32 i = 0; i < mStarNum; ++i) {
                Vector4 direction;
                Vector3 color;
                if (mpStarCatalog != nullptr) {
                    const StarCatalogEntry& star = *mpStarCatalog->getStar(i);
                    const f32 cd = std::cos(star.declination);
                    // Declination rises toward +y and right ascension turns from +z to +x: (0, 0)
                    // gives (0, 0, 1), and 90 degrees of right ascension gives (1, 0, 0).
                    const Vector4 d{cd * std::sin(star.rightAscension), std::sin(star.declination),
                                    cd * std::cos(star.rightAscension), 0.0f};
                    direction = rowTimesMatrix(d, tilt);
                    colorTemperatureToRgb(color, star.temperature, star.brightness);
                } else {
                    // An even spread of y with an even angle covers the sphere evenly, without
                    // crowding at the poles. A draw of 0.75 gives y 0.5 and a ring of 0.866; y
                    // stays within -1 to 1, so the root's argument is not negative.
                    const f32 y = 2.0f * SS::unitNumber(random) - 1.0f;
                    const f32 angle = 6.2831855f * SS::unitNumber(random);
                    const f32 ring = std::sqrt(1.0f - y * y);
                    direction = Vector4{std::cos(angle) * ring, y, std::sin(angle) * ring, 0.0f};
                    // Drawn in separate statements because C++ leaves the evaluation order of call
                    // arguments open. Each star takes five numbers in this order, so a seed
                    // repeats its stars, and an added draw would change those after it.
                    const f32 ua = SS::unitNumber(random);
                    const f32 ub = SS::unitNumber(random);
                    const f32 uc = SS::unitNumber(random);
                    // Temperatures run from 2500 to 27500 K. The brightness ua * ub^1.5 favours
                    // faint stars: 0.5 and 0.25 give 0.0625.
                    colorTemperatureToRgb(color, uc * 25000.0f + 2500.0f, std::sqrt(ub * ub * ub) * ua);
                }
                SS::writeStar(quads + i * 4, direction, color);
            }
            mpStarVertexBuffer->unlock();
        }
    }
    if (mpStarIndexBuffer != nullptr) {
        if (u8* bytes = mpStarIndexBuffer->lock(1)) {
            auto* index = reinterpret_cast<u16*>(bytes);
            for (u32 i = 0; i < mStarNum; ++i) {
                // The cap of 16384 stars keeps this within 16 bits: star 16383 starts at 65532 and
                // ends at 65535.
                const u16 base = static_cast<u16>(i * 4);
                const u16 six[6] = {base,
                                    static_cast<u16>(base + 1),
                                    static_cast<u16>(base + 2),
                                    static_cast<u16>(base + 1),
                                    static_cast<u16>(base + 2),
                                    static_cast<u16>(base + 3)};
                std::memcpy(index + i * 6, six, sizeof six);
            }
            mpStarIndexBuffer->unlock();
        }
    }
}

// Reads each count that is ready and keeps the last; mStarCountsOut is how many are still awaited.
// With three awaited and two ready, the second becomes mStarPixels and one stays awaited.
void uSky::takeStarPixels(bool drawing) {
    if (mpStarQuery != nullptr)
        for (u32 count = mpStarQuery->getResult(nullptr); count != nDraw::Query::kNoResult;
             count = mpStarQuery->getResult(nullptr)) {
            mStarPixels = count;
            mStarCountsOut -= mStarCountsOut != 0 ? 1u : 0u;
        }
    // A skipped frame lights nothing: once no count is to come, none are lit.
    if (!drawing && mStarCountsOut == 0)
        mStarPixels = 0;
}

void uSky::drawStars(cDraw* context) {
    mStarsDrawn = 0;
    // Below one step of an 8-bit colour the stars cannot be seen.
    const bool drawing = mpStarTexture != nullptr && mpStarVertexBuffer != nullptr &&
                         mpStarIndexBuffer != nullptr && skyNightFactor(mSunDirection.y) >= 0.003921569f;
    // Runs before the early return, so counts from earlier frames are still collected while no
    // stars are drawn.
    takeStarPixels(drawing);
    if (!drawing)
        return;
    if (f32* block = context->allocConstants(SkyParam::kStarConstants)) {
        const u32 words = context->mpParamDescs[SkyParam::kStarConstants].words;
        f32 values[21];
        const Matrix44 m = multiply(mCelestialMatrix, *context->getViewProjectionMatrix());
        std::memcpy(values, &m.m[0][0], 64);
        const s32* viewport = context->mTarget.viewport;
        const f32 width = static_cast<f32>(viewport[2] - viewport[0]);
        const f32 height = static_cast<f32>(viewport[3] - viewport[1]);
        // One line of a 720-line screen is 2/720 in clip space, which is 2 high. The height /
        // width factor keeps stars square: at 1280x720 a size of 3 gives 0.00469 here and 0.00833
        // in the next word.
        values[16] = height / width * mStarSize * 2.0f * SS::kLinesInverse;
        values[17] = mStarSize * 2.0f * SS::kLinesInverse;
        values[18] = mStarIntensity;
        values[19] = mTwinkleAmplitude;
        // Comes from the shared generator, not the seeded one of buildStars, so it differs between
        // draws and leaves the star layout alone.
        values[20] = randomFloat(gRandom);
        std::memcpy(block, values, std::min<u32>(21, words) * sizeof(f32));
    }
    context->setPass(SkyParam::kSkyDrawPass, false);
    context->setSortPriority(SkyParam::kOverlayPriority);
    context->setLayout(0, SkyParam::kStarLayout);
    context->setTopology(DrawTopology::TriangleList);
    context->setTechnique(SkyParam::kSkyTechnique, SkyParam::kStarPass);
    context->setTexture(SkyParam::kSpriteTexture, mpStarTexture->getTexture());
    context->setIndexBuffer(mpStarIndexBuffer);
    context->setVertexStream(mpStarVertexBuffer, sizeof(StarVertex), 0);
    if (mpStarQuery == nullptr)
        mpStarQuery = new nDraw::OcclusionQuery();
    // Around the draw alone, under its pass and priority, so the count is the stars' own.
    context->beginQuery(mpStarQuery);
    context->beginPrimitive();
    context->appendIndexedDraw(0, mStarNum * 6, 0);
    context->endPrimitive();
    context->endQuery(mpStarQuery);
    // The ring holds no more counts than its slots: a begin past them is dropped with its count.
    mStarCountsOut = std::min(mStarCountsOut + 1, nDraw::Query::kSlots - 1);
    mStarsDrawn = mStarNum;
}

void uSky::fillSpriteConstants(cDraw* context, const Matrix44& matrix, const Vector4& color, f32 size,
                               f32 extent, const f32* phased) {
    f32* block = context->allocConstants(SkyParam::kSpriteConstants);
    if (block == nullptr)
        return;
    const u32 words = context->mpParamDescs[SkyParam::kSpriteConstants].words;
    // Drops words past the block's declared size, so a shorter block takes just the leading ones.
    auto put = [&](u32 at, f32 value) {
        if (at < words)
            block[at] = value;
    };
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            put(r * 4 + c, matrix.m[r][c]);
    put(16, color.x);
    put(17, color.y);
    put(18, color.z);
    // The matrix rows are the body's axes. Row 2 points from the viewer to the body, as the centre
    // in drawSun shows, so its negative faces back. Words 19, 23 and 27 are not written, nor are
    // 33 to 35 for the sun, which passes no `phased`.
    for (u32 c = 0; c < 3; ++c) {
        put(20 + c, -matrix.m[0][c]);
        put(24 + c, matrix.m[1][c]);
        put(28 + c, -matrix.m[2][c]);
    }
    put(31, extent);
    put(32, size * 0.5f);
    if (phased != nullptr)
        for (u32 c = 0; c < 3; ++c)
            put(33 + c, phased[c]);
}

// The matrix argument is not used here; drawSun and drawMoon pass the same matrix to
// fillSpriteConstants first.
void uSky::drawSprite(cDraw* context, const Matrix44&, const Vector4& centre, u32 pass, rTexture* texture) {
    context->setPass(SkyParam::kSkyDrawPass, false);
    context->setSortPriority(SkyParam::kOverlayPriority);
    context->setLayout(0, SkyParam::kSpriteLayout);
    context->setTopology(DrawTopology::TriangleStrip);
    context->setTechnique(SkyParam::kSkyTechnique, pass);
    context->setTexture(SkyParam::kSpriteTexture, texture->getTexture());
    // Added to the centre so that the sprite travels with the viewer and keeps its direction
    // wherever the camera goes.
    const Vector4& eye = *context->getEyePosition();
    context->beginPrimitive();
    // Every corner at the centre: the shader spreads them along the block's axes.
    if (auto* v = static_cast<SpriteVertex*>(context->allocVertices(4, sizeof(SpriteVertex)))) {
        for (u32 k = 0; k < 4; ++k) {
            v[k].position[0] = eye.x + centre.x;
            v[k].position[1] = eye.y + centre.y;
            v[k].position[2] = eye.z + centre.z;
            v[k].uv[0] = SS::kSpriteUV[k][0];
            v[k].uv[1] = SS::kSpriteUV[k][1];
        }
    }
    context->endPrimitive();
}

void uSky::drawSun(cDraw* context) {
    if (mpResource == nullptr || mpResource->mpSunTexture == nullptr)
        return;
    const rSky& sky = *mpResource;
    const Vector4 centre = rowTimesMatrix(Vector4{0.0f, 0.0f, 1000.0f, 0.0f}, mSunMatrix);
    Vector4 color;
    getSunColor(color, context->getEyePosition()->y);
    color =
        Vector4{color.x * sky.mSunIntensity, color.y * sky.mSunIntensity, color.z * sky.mSunIntensity, 0.0f};
    fillSpriteConstants(context, mSunMatrix, color, sky.mSunSize, sky.mSunDiameter, nullptr);
    drawSprite(context, mSunMatrix, centre, SkyParam::kSunPass, sky.mpSunTexture);
}

void uSky::drawMoon(cDraw* context) {
    if (!mMoonEnable || mpResource == nullptr || mpResource->mpMoonTexture == nullptr)
        return;
    const rSky& sky = *mpResource;
    // The distance is in planet radii: 384400 / 6367 is about 60.4. With w 1 a translation in
    // mMoonMatrix counts, while the sun's w of 0 leaves it out.
    const Vector4 centre =
        rowTimesMatrix(Vector4{0.0f, 0.0f, sky.mMoonDistance / sky.mPlanetRadius, 1.0f}, mMoonMatrix);
    // The factor is 1 / 86400000, so mTime is taken as milliseconds.
    const long double days = static_cast<long double>(mTime) * 1.1574074e-8L;
    const f32 s = static_cast<f32>(std::fabs(days - static_cast<long double>(sky.mMoonAge) * 0.033333335L) *
                                   2.0L * 3.14159265358979323846L * 0.5L);
    // At phase angle 0 the law's limit is full brightness.
    f32 phase = sky.mMoonPhaseScale;
    if (s != 0.0f) {
        // Here s serves as half the phase angle. Time 0 and an age of 10 days give s = pi / 3 and
        // a law of 1 - ln(1.732) * 1.5 = 0.176. Between pi and 2 pi the tangent of s / 2 is
        // negative, the logarithm is NaN and the plain scale stays.
        const f32 law = 1.0f - std::log(1.0f / std::tan(s * 0.5f)) * (std::tan(s) * std::sin(s));
        if (std::isfinite(law))
            phase = law * sky.mMoonPhaseScale;
    }
    Vector4 color;
    getMoonColor(color, context->getEyePosition()->y);
    color = Vector4{color.x * sky.mMoonIntensity, color.y * sky.mMoonIntensity, color.z * sky.mMoonIntensity,
                    0.0f};
    // Goes to the block beside the colour without phase, so the shader receives both.
    const f32 phased[3] = {color.x * phase, color.y * phase, color.z * phase};
    fillSpriteConstants(context, mMoonMatrix, color, sky.mMoonSize, sky.mMoonRadius, phased);
    drawSprite(context, mMoonMatrix, centre, SkyParam::kMoonPass, sky.mpMoonTexture);
}
