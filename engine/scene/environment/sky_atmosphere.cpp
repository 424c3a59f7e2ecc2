// The sky's atmosphere: transmittance through Rayleigh and Mie layers and a cloud slab, the colours
// that follow from it, the two constant blocks, the grid targets and the passes of the sky.

#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/environment/sky.h"
#include "engine/scene/environment/sky_resources.h"
#include "engine/scene/filter/filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sky_atmosphere {

constexpr f32 kFourPi = 12.566371f;
constexpr f32 kTinyLength = 1.1920929e-7f; // 2^-23

f32 fourPi(f32 x) {
    return x * 4.0f * 3.1415927f;
}

// Near and far distances along (v, u) from radius r0 to the sphere of `radius`; both -1 when the
// ray misses it.
struct Roots {
    f32 nearT;
    f32 farT;
};
// Solves t*t + b*t + (r0*r0 - radius*radius) = 0; the leading factor is 1 because the direction
// has unit length, and b is twice r0 times its upward part. Looking straight down from r0 5 at a
// sphere of radius 3, b is -10 and disc 36, giving distances 2 and 8. From inside the sphere the
// near distance is negative, and with the sphere behind the ray both are, so callers test the sign
// and not for -1 itself.
Roots sphereRoots(f32 b, f32 r0, f32 radius) {
    const f32 disc = b * b - 4.0f * (r0 * r0 - radius * radius);
    if (disc < 0.0f)
        return {-1.0f, -1.0f};
    const f32 root = std::sqrt(disc);
    return {(-b - root) * 0.5f, (root - b) * 0.5f};
}

// Width and height of a texture's description, as the full-screen passes size their quads.
void targetSize(const nDraw::Texture* texture, s32 size[2]) {
    if (texture == nullptr) {
        size[0] = size[1] = 0;
        return;
    }
    size[0] = static_cast<s32>(texture->getWidth() & 0xFFFFu);
    size[1] = static_cast<s32>(texture->getHeight() & 0x3FFFu);
}

// A texture that is missing or has no views gives null, which the passes hand on to
// setRenderTarget as it is.
nDraw::RenderTargetView* firstView(const nDraw::Texture* texture) {
    if (texture == nullptr || texture->mViewCount == 0 || texture->mpRenderTargetViews == nullptr)
        return nullptr;
    return texture->mpRenderTargetViews[0];
}

// Acts on the bound target, so the passes call it after setRenderTarget.
void clearTargets(cDraw* context) {
    const f32 black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    context->clear(15, black, 1.0f, 0);
}

void screenQuad(cDraw* context, const s32 size[2]) {
    const s32 rect[4] = {0, 0, size[0], size[1]};
    drawFilterRect(context, rect, rect, size);
}

// A pass group of the precompute passes: sorted by `priority`, tagged, then drawn in pass 1.
void openPrecompute(cDraw* context, u32 priority, const char* tag) {
    // The priority is set on pass 0 and put back to 0 once pass 1 is selected. The tag is left
    // open, so the caller has to end its pass with popTag.
    context->setPass(0, false);
    context->setSortPriority(priority);
    context->pushTag(1, tag);
    context->setPass(1, false);
    context->setSortPriority(0);
    context->setFilterState();
}

} // namespace sky_atmosphere

namespace SA = sky_atmosphere;

// Works in the plane of the ray with the planet's centre at the origin and (dx, dy) of unit
// length, so step is a distance in the same unit as length. Density is relative, 1 at the surface;
// the result is therefore the length of surface-density air that would hold as much, and the
// caller multiplies it by a coefficient per metre.
f32 uSky::integrateDensity(f32 x, f32 y, f32 dx, f32 dy, f32 length, f32 planetRadius, f32,
                           f32 scaleHeight) const {
    const u32 n = mPreComputeLoopCount;
    // No steps: the integral has no meaning; nothing is in the way.
    if (n == 0)
        return 0.0f;
    const f32 step = static_cast<f32>(static_cast<long double>(length) / n);
    f32 previous = std::exp(-(std::sqrt(x * x + y * y) - planetRadius) / scaleHeight);
    f32 sum = 0.0f;
    for (u32 i = 0; i < n; ++i) {
        x += dx * step;
        y += dy * step;
        const f32 h = std::sqrt(x * x + y * y) - planetRadius;
        // Below the surface the density is held at 1. Without that, a sample 1,000,000 m deep with
        // a scale height of 8000 m would need exp(125), which overflows an f32, and the sum would
        // become infinite.
        const f32 rho = h > 0.0f ? std::exp(-h / scaleHeight) : 1.0f;
        // Each step reuses the density at the end of the one before, so n steps cost n + 1
        // evaluations. The common factor step is applied once, after the loop.
        sum += (rho + previous) * 0.5f;
        previous = rho;
    }
    return sum * step;
}

// Reduces the ray to two dimensions, the upward part u and the horizontal part v, and adds up
// three optical depths: Rayleigh, Mie and cloud. The output is cleared before the direction is
// read, so out must not be the same object as d. The early returns leave it at zero, which means
// fully blocked and not clear air.
void uSky::computeTransmittance(Vector4& out, f32 height, const Vector4& d) const {
    out = Vector4{0.0f, 0.0f, 0.0f, 0.0f};
    if (mpResource == nullptr)
        return;
    const rSky& sky = *mpResource;
    // The resource's lengths are scaled by 1000 and the height by 0.01 to meet in metres: a height
    // of 50000 world units becomes 500 m.
    const f32 planet = sky.mPlanetRadius * 1000.0f;
    const f32 metres = height * 0.01f;
    const f32 r0 = metres + planet;
    const f32 u = d.y;
    // Rounding can leave u slightly beyond 1 or -1; the clamp keeps the square root from returning
    // NaN for a vertical ray.
    const f32 v = std::sqrt(std::max(1.0f - u * u, 0.0f));
    const f32 b = 2.0f * (r0 * u + v * 0.0f);

    const f32 outer = sky.mAtmosphereThickness * 1000.0f + planet;
    const f32 disc = b * b - 4.0f * (r0 * r0 - outer * outer);
    if (disc < 0.0f)
        return;
    const f32 farT = (std::sqrt(disc) - b) * 0.5f;
    // Written as a negation so that a NaN distance is rejected too. A far distance that is not
    // positive means the atmosphere lies behind the ray, as when looking up from above it.
    if (!(farT > 0.0f))
        return;
    // The path runs from the viewer to the far side of the atmosphere. It is not cut at the
    // ground: a ray that meets the planet goes on through it at density 1, which drives its
    // transmittance down.
    const f32 tauR =
        integrateDensity(0.0f, r0, v, u, farT, planet, outer, sky.mRayleighScaleHeight * 1000.0f);

    f32 tauM = 0.0f;
    const f32 mieTop = sky.mMieThickness * 1000.0f + planet;
    const SA::Roots mie = SA::sphereRoots(b, r0, mieTop);
    // A ray that misses the Mie layer or has it behind leaves tauM at 0. From inside the layer the
    // near distance is negative, and the path starts at the viewer with the values set here.
    if (mie.farT > 0.0f) {
        f32 startY = r0, dirX = v, dirY = u, length = mie.farT;
        if (mie.nearT > 0.0f) {
            // Above the layer: start where the ray enters it, in that point's own vertical plane.
            const f32 q[3] = {d.x * mie.nearT, r0 + d.y * mie.nearT, d.z * mie.nearT};
            // k is the entry point's distance from the planet's centre, and the dot product below
            // is the ray's slope against the vertical at that point, which differs from the one at
            // the viewer. Straight down from r0 5 onto a layer of radius 3, the entry point is (0,
            // 3, 0), dirY is -1 and the length is 8 - 2 = 6.
            const f32 k = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
            const f32 scale = k < SA::kTinyLength ? 1.0f : 1.0f / k;
            dirY = (d.x * q[0] + d.y * q[1] + d.z * q[2]) * scale;
            dirX = std::sqrt(std::max(1.0f - dirY * dirY, 0.0f));
            startY = k;
            length = mie.farT - mie.nearT;
        }
        tauM =
            integrateDensity(0.0f, startY, dirX, dirY, length, planet, mieTop, sky.mMieScaleHeight * 1000.0f);
    }

    f32 tauCloud = 0.0f;
    // The slab has uniform density, so its optical depth is the coefficient times the length of
    // the path inside it. mCloudiness just switches the slab on here.
    if (mCloudiness > 0.0f) {
        const f32 base = mCloudHeight;
        const f32 top = mCloudHeight + mCloudThickness;
        const SA::Roots upper = SA::sphereRoots(b, r0, planet + top);
        SA::Roots lower = SA::sphereRoots(b, r0, planet + base);
        const f32 baseDisc = b * b - 4.0f * (r0 * r0 - (planet + base) * (planet + base));
        // When the ray does not meet the base sphere ahead of it, the path stays in the slab until
        // it leaves through the top. The top's far distance then stands in for the base crossing
        // in the cases below.
        if (baseDisc < 0.0f || lower.nearT < 0.0f)
            lower.nearT = upper.farT;
        f32 s0 = 0.0f, s1 = 0.0f;
        // Viewer above the slab: the path counts from the top down to the base. Looking away from
        // the slab leaves both ends at 0.
        if (upper.nearT >= 0.0f) {
            s0 = upper.nearT;
            s1 = lower.nearT;
        }
        // This also holds for a viewer below the base, so the test after it must come later and
        // override the result.
        if (!(metres > top)) {
            s0 = 0.0f;
            s1 = lower.nearT;
        }
        // Viewer under the base: the path counts from leaving the base sphere to leaving the top
        // one. Straight up from the ground, with the base at 1000 m and a thickness of 200 m, it
        // runs from 1000 to 1200 and the chord is 200.
        if (base > metres) {
            s0 = lower.farT;
            s1 = upper.farT;
        }
        const f32 chord = s1 - s0 > 0.0f ? s1 - s0 : 0.0f;
        tauCloud = mCloud * chord;
    }

    const f32 betaR[3] = {mRayleigh.x, mRayleigh.y, mRayleigh.z};
    const f32 betaM[3] = {mMie.x, mMie.y, mMie.z};
    f32 t[3];
    // tauCloud already contains its coefficient and is the same for the three channels, so cloud
    // dims the light without tinting it. With no optical depth the result is 1.
    for (u32 i = 0; i < 3; ++i)
        t[i] = std::exp(-SA::kFourPi * (betaR[i] * tauR + betaM[i] * tauM + tauCloud));
    out = Vector4{t[0], t[1], t[2], 0.0f};
}

// mHeightOffset is added here because computeTransmittance does not add it. The result is also
// zero when the ray misses the atmosphere.
void uSky::getSunColor(Vector4& out, f32 height) const {
    out = Vector4{0.0f, 0.0f, 0.0f, 0.0f};
    if (mpResource == nullptr)
        return;
    Vector4 t;
    computeTransmittance(t, mHeightOffset + height, mSunDirection);
    const Vector4& c = mpResource->mSunColor;
    out = Vector4{t.x * c.x, t.y * c.y, t.z * c.z, 0.0f};
}

// Follows getSunColor with the moon's direction and colour, and does not look at mMoonEnable.
void uSky::getMoonColor(Vector4& out, f32 height) const {
    out = Vector4{0.0f, 0.0f, 0.0f, 0.0f};
    if (mpResource == nullptr)
        return;
    Vector4 t;
    computeTransmittance(t, mHeightOffset + height, mMoonDirection);
    const Vector4& c = mpResource->mMoonColor;
    out = Vector4{t.x * c.x, t.y * c.y, t.z * c.z, 0.0f};
}

void uSky::getAmbientColor(Vector4& out, f32 height, f32 scale) const {
    out = Vector4{0.0f, 0.0f, 0.0f, 0.0f};
    if (mpResource == nullptr)
        return;
    const rSky& sky = *mpResource;
    const f32 h = mHeightOffset + height;
    // Turns world units into negated kilometres, since the scale heights are used here without the
    // factor 1000. At h 800000 k is -8, and a scale height of 8 gives a density of exp(-1), about
    // 0.37.
    const f32 k = h * -1e-5f;
    const f32 rhoR = std::exp(k / sky.mRayleighScaleHeight);
    const f32 rhoM = std::exp(k / sky.mMieScaleHeight);
    Vector4 t;
    computeTransmittance(t, h, mSunDirection);
    const f32 night = skyNightFactor(mSunDirection.y);
    const f32 betaR[3] = {mRayleigh.x, mRayleigh.y, mRayleigh.z};
    const f32 betaM[3] = {mMie.x, mMie.y, mMie.z};
    const f32 tr[3] = {t.x, t.y, t.z};
    const f32 nightColor[3] = {sky.mNightColor.x, sky.mNightColor.y, sky.mNightColor.z};
    const f32 sunColor[3] = {sky.mSunColor.x, sky.mSunColor.y, sky.mSunColor.z};
    f32 result[3];
    for (u32 i = 0; i < 3; ++i) {
        // Each coefficient is weighted by the density of its own layer at this height. In the next
        // line scale applies to the sunlight part alone and leaves the night colour untouched.
        const f32 scatter = betaR[i] * rhoR + betaM[i] * rhoM;
        result[i] = nightColor[i] * night + tr[i] * sunColor[i] * scatter * 4.0f * 3.1415927f * scale;
    }
    out = Vector4{result[0], result[1], result[2], 0.0f};
}

// Fills the copy that mConstantIndex selects from the coefficients and sun direction as they
// stand, so those must be derived first. Without a resource both blocks keep their former
// contents.
void uSky::updateConstants() {
    if (mpResource == nullptr)
        return;
    const rSky& sky = *mpResource;
    const f32 r[3] = {mRayleigh.x, mRayleigh.y, mRayleigh.z};
    const f32 m[3] = {mMie.x, mMie.y, mMie.z};
    const f32 g = mEccentricity, gc = mCloudEccentricity, s = sky.mScatterIntensity;
    SkyConstants& c = mSkyConstants[mConstantIndex];
    // Rows 0 and 2 hold the coefficients times four pi. Rows 1 and 3 hold the constant factors of
    // the Rayleigh and Henyey-Greenstein phase functions, and rows 4 and 5 repeat the first kind
    // scaled by the scatter intensity.
    for (u32 i = 0; i < 3; ++i) {
        c.c[0][i] = SA::fourPi(r[i]);
        c.c[1][i] = r[i] * 0.75f;
        c.c[2][i] = SA::fourPi(m[i]);
        c.c[3][i] = m[i] * (1.0f - g * g);
        c.c[4][i] = SA::fourPi(r[i]) * s;
        c.c[5][i] = SA::fourPi(m[i]) * s;
    }
    c.c[0][3] = sky.mAtmosphereThickness * 1000.0f;
    c.c[1][3] = sky.mRayleighScaleHeight * 1000.0f;
    c.c[2][3] = sky.mMieThickness * 1000.0f;
    c.c[3][3] = sky.mMieScaleHeight * 1000.0f;
    c.c[4][3] = sky.mPlanetRadius * 1000.0f;
    c.c[5][3] = mpRayleighDepthMap != nullptr ? static_cast<f32>(mpRayleighDepthMap->getWidth()) : 0.0f;
    c.c[6][0] = sky.mSunColor.x;
    c.c[6][1] = sky.mSunColor.y;
    c.c[6][2] = sky.mSunColor.z;
    c.c[6][3] = mStarrySkyIntensity * 0.01f;
    c.c[7][0] = mSunDirection.x;
    c.c[7][1] = mSunDirection.y;
    c.c[7][2] = mSunDirection.z;
    c.c[7][3] = skyNightFactor(mSunDirection.y);
    c.c[8][0] = static_cast<f32>(mDivX);
    c.c[8][1] = static_cast<f32>(mDivY);
    // The two angle-independent terms of the Henyey-Greenstein denominator, 1 + g*g - 2*g*cos.
    // With g 0.4 they are 1.16 and -0.8, and the numerator in row 3 is scaled by 0.84. Row 9
    // begins with the same pair for cloud.
    c.c[8][2] = 1.0f + g * g;
    c.c[8][3] = -2.0f * g;
    c.c[9][0] = 1.0f + gc * gc;
    c.c[9][1] = -2.0f * gc;
    c.c[9][2] = mCloudThickness + mCloudHeight;
    c.c[9][3] = mCloudHeight;
    c.c[10][0] = SA::fourPi(mCloud);
    c.c[10][1] = (1.0f - gc * gc) * mCloud;
    c.c[10][2] = SA::fourPi(mCloud) * s;
    // This one stays in world units, while the other lengths in the block are metres.
    c.c[10][3] = mHeightOffset;

    SkyFogConstants& f = mFogConstants[mConstantIndex];
    // Copies rows 0 to 6, so the sky block must be filled up to there first, and the fog's own
    // values must be written afterwards. What is not overwritten stays shared: row 1 as a whole,
    // the w of rows 0 to 5, and the z and w of row 6.
    std::memcpy(f.f, c.c, sizeof f.f);
    Vector4 t;
    computeTransmittance(t, 0.0f, mSunDirection);
    const f32 tr[3] = {t.x, t.y, t.z};
    const f32 sun[3] = {sky.mSunColor.x, sky.mSunColor.y, sky.mSunColor.z};
    const f32 fogSun[3] = {mFogSunColorScale.x, mFogSunColorScale.y, mFogSunColorScale.z};
    for (u32 i = 0; i < 3; ++i) {
        f.f[0][i] = tr[i] * sun[i] * fogSun[i];
        // Rayleigh and Mie are merged into one extinction per channel, each with its own fog
        // scale. Row 3 keeps the reciprocal, and rows 4 and 5 apply the same scales to the phase
        // factors.
        const f32 e = SA::fourPi(r[i] * mFogRayleighScale + m[i] * mFogMieScale);
        f.f[2][i] = e;
        f.f[3][i] = 1.0f / e;
        f.f[4][i] = r[i] * 0.75f * mFogRayleighScale;
        f.f[5][i] = m[i] * (1.0f - g * g) * mFogMieScale;
    }
    f.f[6][0] = 1.0f + g * g;
    f.f[6][1] = -2.0f * g;
}

void uSky::bindSkyConstants(cDraw* context) {
    const SkyConstants& c = mSkyConstants[mConstantIndex];
    // The count is in floats and must match the struct: 11 rows of 4 here, 7 rows of 4 for the
    // fog.
    writeConstants(context, SkyParam::kSkyConstants, &c.c[0][0], 44);
}

void uSky::bindFogConstants(cDraw* context) {
    const SkyFogConstants& f = mFogConstants[mConstantIndex];
    writeConstants(context, SkyParam::kFogConstants, &f.f[0][0], 28);
}

// Two less than the buffer holds, because the join after the last row is written but not drawn. A
// 32 by 32 grid gives 64 + 30 * 66 = 2044 of 2046 indices. mDivY must be at least 2, or the
// unsigned subtraction wraps.
u32 uSky::domeIndexCount() const {
    return 2 * mDivX + (mDivY - 2) * (2 * mDivX + 2);
}

void uSky::createTargets() {
    // The grid divides by one less than its size, and its strip addresses vertices with 16 bits.
    mDivX = std::clamp(mDivX, kMinDivision, kMaxGridVertices / kMinDivision);
    // Uses the mDivX clamped just above, so the order matters: an mDivX of 300 limits mDivY to
    // 218, and one of 32768 leaves exactly 2.
    mDivY = std::clamp(mDivY, kMinDivision, kMaxGridVertices / mDivX);
    releaseGridTargets();
    auto scatterMap = [&] {
        return new (size_t{16})
            nDraw::Texture(mDivX, mDivY, 1, 1, kScatterMapFormat, kTargetUsage, 0, nullptr, nullptr);
    };
    mpRayleighScatterMap = scatterMap();
    mpMieScatterMap = scatterMap();
    mpCloudScatterMap = scatterMap();
    // Has the size and format of the cloud scatter map because the blur goes from that map into
    // this one and back.
    mpTempCloudMap = new (size_t{16})
        nDraw::Texture(getName(), "Temp cloud", mDivX, mDivY, 1, 1, kScatterMapFormat, kTargetUsage, 0);

    mpDomeVertexBuffer = new nDraw::VertexBuffer(mDivX * mDivY * 8, 0, nullptr);
    if (mpDomeVertexBuffer != nullptr) {
        if (u8* bytes = mpDomeVertexBuffer->lock(1)) {
            auto* v = reinterpret_cast<f32*>(bytes);
            // Spreads the vertices from -1 to 1 with both ends included, hence one step fewer than
            // there are columns. Rows run from y 1 down to -1.
            const f32 stepX = 2.0f / static_cast<f32>(mDivX - 1);
            const f32 stepY = 2.0f / static_cast<f32>(mDivY - 1);
            for (u32 i = 0; i < mDivY; ++i)
                for (u32 j = 0; j < mDivX; ++j) {
                    *v++ = static_cast<f32>(j) * stepX - 1.0f;
                    *v++ = 1.0f - static_cast<f32>(i) * stepY;
                }
            mpDomeVertexBuffer->unlock();
        }
    }
    // A row of the strip has 2 * mDivX + 2 indices of two bytes, which is where (mDivX + 1) * 4
    // comes from.
    mpDomeIndexBuffer = new nDraw::IndexBuffer((mDivY - 1) * (mDivX + 1) * 4, 0, nullptr);
    if (mpDomeIndexBuffer != nullptr) {
        if (u8* bytes = mpDomeIndexBuffer->lock(1)) {
            auto* index = reinterpret_cast<u16*>(bytes);
            // Zigzags between row r and the one below it. With mDivX 4 the first row gives 0 4 1 5
            // 2 6 3 7, then the joins 7 and 4, and the next row starts with 4 8. The repeats form
            // triangles without area, and the even number of indices per row keeps the winding the
            // same.
            for (u32 r = 0; r + 1 < mDivY; ++r) {
                for (u32 j = 0; j < mDivX; ++j) {
                    *index++ = static_cast<u16>(r * mDivX + j);
                    *index++ = static_cast<u16>((r + 1) * mDivX + j);
                }
                // Two repeats join this row's strip to the next one's.
                *index++ = static_cast<u16>((r + 2) * mDivX - 1);
                *index++ = static_cast<u16>((r + 1) * mDivX);
            }
            mpDomeIndexBuffer->unlock();
        }
    }
}

void uSky::draw(cDraw* context) {
    // Reset ahead of the resource test, so a frame that draws nothing also reports no stars.
    mStarsDrawn = 0;
    if (mpResource == nullptr)
        return;
    bindSkyConstants(context);
    // This loop count serves the depth maps; drawScatterMaps replaces it with mLoopCount.
    setFilterShader(context, mPreComputeLoopCount);
    if (mDepthMapsDirty)
        drawDepthMaps(context);
    // Must come before the dome, which samples these maps.
    drawScatterMaps(context);
    drawDome(context);
    drawStars(context);
    drawSun(context);
    drawMoon(context);
}

void uSky::drawDepthMaps(cDraw* context) {
    SA::openPrecompute(context, mSubScenePriority, "Rayleigh/Mie Depth Map");
    s32 size[2];
    // The Mie quad below reuses this size, so both depth maps have to have the same dimensions.
    SA::targetSize(mpRayleighDepthMap, size);
    context->setRenderTarget(SA::firstView(mpRayleighDepthMap), nullptr, 0);
    SA::clearTargets(context);
    context->setTechnique(SkyParam::kDepthTechnique, 0);
    context->setParameterEntry(SkyParam::kDepthSwitch, SkyParam::kDepthRayleigh);
    SA::screenQuad(context, size);
    context->setRenderTarget(SA::firstView(mpMieDepthMap), nullptr, 0);
    SA::clearTargets(context);
    context->setParameterEntry(SkyParam::kDepthSwitch, SkyParam::kDepthMie);
    SA::screenQuad(context, size);
    context->popTag();
}

// Reads mpResource without a test for the starry gradient, so a resource must be set; draw makes
// sure of that.
void uSky::drawScatterMaps(cDraw* context) {
    SA::openPrecompute(context, mSubScenePriority, "Downscale Scatter Map");
    s32 size[2];
    SA::targetSize(mpRayleighScatterMap, size);
    context->setRenderTarget(SA::firstView(mpRayleighScatterMap), nullptr, 0);
    SA::clearTargets(context);
    context->setTechnique(SkyParam::kSkyTechnique, SkyParam::kScatterPass);
    context->setParameterEntry(SkyParam::kScatterSwitch, SkyParam::kScatterRayleigh);
    context->setParameterEntry(SkyParam::kPhaseSwitch, SkyParam::kPhaseRayleigh);
    context->setParameterEntry(SkyParam::kHorizonSwitch,
                               mCorrectHorizon ? SkyParam::kHorizonCorrected : SkyParam::kHorizonPlain);
    context->setTexture(SkyParam::kRayleighDepthMap, mpRayleighDepthMap);
    context->setTexture(SkyParam::kMieDepthMap, mpMieDepthMap);
    setFilterShader(context, mLoopCount);
    SA::screenQuad(context, size);

    context->setRenderTarget(SA::firstView(mpMieScatterMap), nullptr, 0);
    context->setParameterEntry(SkyParam::kScatterSwitch, SkyParam::kScatterMie);
    context->setParameterEntry(SkyParam::kPhaseSwitch, SkyParam::kPhaseMie);
    SA::clearTargets(context);
    SA::screenQuad(context, size);

    context->setRenderTarget(SA::firstView(mpCloudScatterMap), nullptr, 0);
    SA::clearTargets(context);
    // drawDome tests the same condition before it binds the cloud map. Keep the two alike, or the
    // dome would sample a map that was just cleared, or leave out one that was drawn.
    if (mCloudThickness > 0.0f && mCloudiness * mCloudScattering > 0.0f) {
        context->setParameterEntry(SkyParam::kScatterSwitch, SkyParam::kScatterCloud);
        context->setParameterEntry(SkyParam::kPhaseSwitch, SkyParam::kPhaseCloud);
        SA::screenQuad(context, size);

        // A map cannot be read while it is being written, so the blur goes across into the
        // temporary map and then back into the cloud map.
        context->setRenderTarget(SA::firstView(mpTempCloudMap), nullptr, 0);
        setBlurConstants(context);
        context->setTexture(SkyParam::kSpriteTexture, mpCloudScatterMap);
        context->setTechnique(SkyParam::kBlurTechnique, 0);
        context->setParameterEntry(SkyParam::kBlurVariant, SkyParam::kBlurVariant);
        context->setParameterEntry(SkyParam::kBlurProgram, SkyParam::kBlurAcross);
        SA::screenQuad(context, size);

        context->setRenderTarget(SA::firstView(mpCloudScatterMap), nullptr, 0);
        context->setTexture(SkyParam::kSpriteTexture, mpTempCloudMap);
        context->setParameterEntry(SkyParam::kBlurProgram, SkyParam::kBlurBack);
        SA::screenQuad(context, size);
    }

    const rSky& sky = *mpResource;
    context->setRenderTarget(SA::firstView(mpStarrySkyColorTexture), nullptr, 0);
    // Four colours of four words each, then one more word: words 0 to 14 carry the colours, 15 and
    // 16 the two gradient stops.
    f32 gradient[17] = {};
    for (u32 i = 0; i < 4; ++i) {
        gradient[i * 4 + 0] = sky.mStarrySkyColors[i].x;
        gradient[i * 4 + 1] = sky.mStarrySkyColors[i].y;
        gradient[i * 4 + 2] = sky.mStarrySkyColors[i].z;
    }
    // Words 3, 7 and 11 keep the block's defaults: only the stops follow the last colour.
    if (f32* block = context->allocConstants(SkyParam::kStarrySkyConstants)) {
        // Writing stops at the parameter's own size, even if it has fewer than 17 words.
        const u32 words = context->mpParamDescs[SkyParam::kStarrySkyConstants].words;
        for (u32 i = 0; i < 17 && i < words; ++i)
            if (i != 3 && i != 7 && i != 11)
                block[i] = i == 15 ? sky.mGradientStop1 : i == 16 ? sky.mGradientStop2 : gradient[i];
    }
    context->setTechnique(SkyParam::kSkyTechnique, SkyParam::kStarrySkyPass);
    const s32 gradientSize[2] = {static_cast<s32>(kStarrySkyWidth), 1};
    SA::screenQuad(context, gradientSize);
    context->popTag();
}

void uSky::setBlurConstants(cDraw* context) {
    setFilterShader(context, 5);
    f32* block = context->allocConstants(SkyParam::kBlurConstants);
    if (block == nullptr)
        return;
    const u32 words = context->mpParamDescs[SkyParam::kBlurConstants].words;
    // Drops a word that lies beyond the size of the parameter's block.
    auto put = [&](u32 at, f32 value) {
        if (at < words)
            block[at] = value;
    };
    put(0, 0.0f);
    put(1, 0.0f);
    put(2, 1.0f);
    put(3, 1.0f);
    // One texel of the cloud map in texture coordinates: a width of 32 gives 0.03125, so the five
    // taps reach 0.0625 to either side.
    const f32 texel = mpCloudScatterMap != nullptr && mpCloudScatterMap->getWidth() != 0
                          ? 1.0f / static_cast<f32>(mpCloudScatterMap->getWidth())
                          : 0.0f;
    const f32 offsets[5] = {-2.0f * texel, -texel, 0.0f, texel, 2.0f * texel};
    f32 weights[5];
    f32 sum = 0.0f;
    // Gaussian weights exp(-k*k), divided by their sum of about 1.772 so that the blur keeps the
    // brightness: 0.564 in the middle, 0.208 beside it and 0.010 at the ends.
    for (s32 k = -2; k <= 2; ++k) {
        weights[k + 2] = std::exp(-static_cast<f32>(k * k));
        sum += weights[k + 2];
    }
    // Offsets go to the first word of rows 1 to 5 and weights to that of rows 12 to 16; the last
    // tap lands in words 20 and 64.
    for (u32 i = 0; i < 5; ++i) {
        put((1 + i) * 4, offsets[i]);
        put((12 + i) * 4, weights[i] / sum);
    }
}

void uSky::drawDome(cDraw* context) {
    context->setPass(SkyParam::kSkyDrawPass, false);
    context->setSortPriority(0);
    context->setIndexBuffer(mpDomeIndexBuffer);
    // The stride of 8 is the two floats per vertex that createTargets writes.
    context->setVertexStream(mpDomeVertexBuffer, 8, 0);
    context->setTopology(DrawTopology::TriangleStrip);
    context->setLayout(0, SkyParam::kDomeLayout);
    context->setTechnique(SkyParam::kSkyTechnique, SkyParam::kDomePass);
    context->setTexture(SkyParam::kRayleighDepthMap, mpRayleighDepthMap);
    context->setTexture(SkyParam::kMieDepthMap, mpMieDepthMap);
    context->setTexture(SkyParam::kRayleighScatterMap, mpRayleighScatterMap);
    context->setTexture(SkyParam::kMieScatterMap, mpMieScatterMap);
    context->setTexture(SkyParam::kStarrySkyMap, mpStarrySkyColorTexture);
    context->setParameterEntry(SkyParam::kHorizonSwitch,
                               mCorrectHorizon ? SkyParam::kHorizonCorrected : SkyParam::kHorizonPlain);
    const bool clouds = mCloudThickness > 0.0f && mCloudiness * mCloudScattering > 0.0f;
    // Null without clouds, so the dome does not read the cloud map in that case.
    context->setTexture(SkyParam::kCloudScatterMap, clouds ? mpCloudScatterMap : nullptr);
    context->beginPrimitive();
    context->appendIndexedDraw(0, domeIndexCount(), 0);
    context->endPrimitive();
}
