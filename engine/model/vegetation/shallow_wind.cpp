/*
 * Steps a shallow layer of air over a staggered grid, held in eight f32 arrays, and writes its
 * flow into the wind cells. init leaves either a full set of arrays or none, so the solver methods
 * only have to ask hasInterior. applyGenerators feeds the force buffer into the depths. stepField
 * advects, updates the depths, rebuilds the surface, accelerates the faces from its slopes, pins
 * the outer ring and then writes the output.
 */
#include "engine/model/vegetation/shallow_wind.h"

#include "engine/core/memory/allocator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(uShallowWind)

namespace {

// A traced-back coordinate kept on the grid; a non-finite trace (a flow that blew up) lands on 0.
f32 shallowClampCoordinate(f32 at, f32 last) {
    // Every comparison with NaN is false, so the negated test sends NaN here too; sampleBilinear's
    // cast to u32 would be undefined for it.
    if (!(at > 0.0f))
        return 0.0f;
    return at > last ? last : at;
}

} // namespace

uShallowWind::uShallowWind() {
    mIteratorX = 40;
    mIteratorZ = 40;
    updateGridBox();
}

uShallowWind::~uShallowWind() {
    freeLayer();
}

// mpArrays alone owns the memory and the named pointers are aliases into it, so all are nulled
// together. A second call then frees nothing.
void uShallowWind::freeLayer() {
    for (f32*& array : mpArrays) {
        if (array != nullptr)
            getClassAllocator(&uShallowWind::sDTI)->free(array);
        array = nullptr;
    }
    mpSurface = mpFloor = mpDepth = mpVelocityX = mpVelocityZ = nullptr;
    mpDepthScratch = mpVelocityXScratch = mpVelocityZScratch = nullptr;
}

void uShallowWind::init() {
    freeCellBuffers();
    freeLayer();
    const u32 count = gridCellCount(mIteratorX, mIteratorZ, sizeof(Vector3));
    Vector3* output = allocateCells(count);
    Vector3* force = allocateCells(count);
    bool granted = output != nullptr && force != nullptr;
    // Stops at the first refusal. Later entries are still null from freeLayer above, so the
    // failure branch can release a partly filled set.
    for (f32*& array : mpArrays) {
        if (!granted)
            break;
        array = static_cast<f32*>(getClassAllocator(&uShallowWind::sDTI)->allocate(count * sizeof(f32), 16));
        granted = array != nullptr;
    }
    if (!granted) {
        // An empty grid, or memory not granted: the field stays silent rather than half-built.
        freeCells(output);
        freeCells(force);
        freeLayer();
        bindGenerators();
        return;
    }
    // The next role stays empty: this solver steps in place.
    setCellBuffers(output, force, nullptr, count);
    mpSurface = mpArrays[0];
    mpFloor = mpArrays[1];
    mpDepth = mpArrays[2];
    mpVelocityX = mpArrays[3];
    mpVelocityZ = mpArrays[4];
    mpDepthScratch = mpArrays[5];
    mpVelocityXScratch = mpArrays[6];
    mpVelocityZScratch = mpArrays[7];
    for (f32* array : mpArrays)
        std::memset(array, 0, count * sizeof(f32));
    for (u32 i = 0; i < count; ++i) {
        mpDepth[i] = kRestDepth;
        mpSurface[i] = mpFloor[i] + mpDepth[i];
    }
    mReferenceHeight = mpSurface[0];
    bindGenerators();
}

// Keeps the unsigned nx - 2 and nz - 1 terms of the solver from wrapping on a tiny grid. Testing
// mpDepth covers all eight arrays, since init sets them together.
bool uShallowWind::hasInterior() const {
    return getCellCount() != 0 && mpDepth != nullptr && mIteratorX >= 3 && mIteratorZ >= 3;
}

void uShallowWind::applyGenerators() {
    Vector3* force = currentCells();
    const u32 count = getCellCount();
    if (force != nullptr) {
        // Decay comes before the new kicks, so these enter at full strength. With a coefficient of
        // 0.5, a vertical kick of 8 adds 8, 4, then 2 to the depth over three calls.
        for (u32 i = 0; i < count; ++i) {
            force[i].x *= mDumpingCoef;
            force[i].y *= mDumpingCoef;
            force[i].z *= mDumpingCoef;
        }
    }
    kickGenerators(force);
    if (!hasInterior())
        return;
    const u32 nx = mIteratorX;
    for (u32 r = 1; r + 1 < mIteratorZ; ++r) {
        for (u32 c = 1; c + 1 < nx; ++c) {
            const u32 i = c + r * nx;
            mpDepth[i] = std::clamp(mpDepth[i] + force[i].y, 0.0f, kMaxDepth);
        }
    }
}

// Needs coordinates already clamped to the grid. Row 2.25 and column 3.5 give 0.75 of the mean of
// columns 3 and 4 in row 2, plus 0.25 of the same mean in row 3.
f32 uShallowWind::sampleBilinear(const f32* field, f32 row, f32 column) const {
    const u32 nx = mIteratorX;
    const u32 r0 = static_cast<u32>(row);
    const u32 c0 = static_cast<u32>(column);
    // On the last row or column the far sample is the last one: there is nothing beyond it.
    const u32 r1 = std::min(r0 + 1, mIteratorZ - 1);
    const u32 c1 = std::min(c0 + 1, nx - 1);
    const f32 fr = row - static_cast<f32>(r0);
    const f32 fc = column - static_cast<f32>(c0);
    const f32 nearRow = field[c1 + r0 * nx] * fc + field[c0 + r0 * nx] * (1.0f - fc);
    const f32 farRow = field[c1 + r1 * nx] * fc + field[c0 + r1 * nx] * (1.0f - fc);
    return nearRow * (1.0f - fr) + farRow * fr;
}

template <class VelocityOf> void uShallowWind::advect(f32* field, f32* scratch, VelocityOf velocityOf) {
    const u32 nx = mIteratorX;
    const u32 nz = mIteratorZ;
    const f32 lastRow = static_cast<f32>(nz - 1);
    const f32 lastColumn = static_cast<f32>(nx - 1);
    const f32 reach = mTimeStep * mGridScale;
    for (u32 r = 1; r + 1 < nz; ++r) {
        for (u32 c = 1; c + 1 < nx; ++c) {
            const u32 i = c + r * nx;
            f32 vx = 0.0f;
            f32 vz = 0.0f;
            velocityOf(i, &vx, &vz);
            // Traces back to where this cell's content came from: with vz 10, no ambient flow and
            // a reach of 0.016, row 5 samples row 4.84.
            const f32 row = static_cast<f32>(r) - (vz + mAmbientVelocityZ) * reach;
            const f32 column = static_cast<f32>(c) - (vx + mAmbientVelocityX) * reach;
            scratch[i] = sampleBilinear(field, shallowClampCoordinate(row, lastRow),
                                        shallowClampCoordinate(column, lastColumn));
        }
    }
    // The pass never writes the scratch borders, so copying whole rows would overwrite the field's
    // own border values.
    for (u32 r = 1; r + 1 < nz; ++r)
        std::memcpy(field + r * nx + 1, scratch + r * nx + 1, (nx - 2) * sizeof(f32));
}

void uShallowWind::advectLayer() {
    const u32 nx = mIteratorX;
    const f32* vx = mpVelocityX;
    const f32* vz = mpVelocityZ;
    // Depth moves with the cell-centre velocity.
    advect(mpDepth, mpDepthScratch, [&](u32 i, f32* x, f32* z) {
        *z = (vz[i] + vz[i + nx]) * 0.5f;
        *x = (vx[i] + vx[i + 1]) * 0.5f;
    });
    // A z face moves with its own z velocity and the four x faces around it.
    advect(mpVelocityZ, mpVelocityZScratch, [&](u32 i, f32* x, f32* z) {
        *z = vz[i];
        *x = (vx[i - nx] + vx[i] + vx[i + 1] + vx[i - nx + 1]) * 0.25f;
    });
    // An x face with its own x velocity and the four (already advected) z faces around it.
    advect(mpVelocityX, mpVelocityXScratch, [&](u32 i, f32* x, f32* z) {
        *z = (vz[i] + vz[i + nx] + vz[i - 1] + vz[i + nx - 1]) * 0.25f;
        *x = vx[i];
    });
}

void uShallowWind::stepField() {
    if (!hasInterior())
        return;
    const u32 nx = mIteratorX;
    const u32 nz = mIteratorZ;
    const u32 count = getCellCount();
    advectLayer();

    for (u32 r = 1; r + 1 < nz; ++r) {
        for (u32 c = 1; c + 1 < nx; ++c) {
            const u32 i = c + r * nx;
            // A positive divergence lowers the depth: at depth 50, divergence 2, scale 1 and step
            // 0.016 the change is 2 * (50 * -0.5) * 0.016 = -0.8.
            const f32 divergence = mpVelocityZ[i + nx] - mpVelocityZ[i] + mpVelocityX[i + 1] - mpVelocityX[i];
            mpDepth[i] += divergence * (mpDepth[i] * -0.5f * mGridScale) * mTimeStep;
        }
    }
    // Kicks, advection and the loop above change only the depths, so the surface must be rebuilt
    // before the slopes below are taken.
    for (u32 i = 0; i < count; ++i)
        mpSurface[i] = mpFloor[i] + mpDepth[i];

    // Negative gravity makes k negative, so the flow runs downhill. At -9.8 and 0.016, k is
    // -0.1568, and a surface 1 higher than the previous row's pushes the shared face towards that
    // row.
    const f32 k = mGravity * mTimeStep * mGridScale;
    for (u32 r = 2; r + 1 < nz; ++r) {
        for (u32 c = 1; c + 1 < nx; ++c) {
            const u32 i = c + r * nx;
            mpVelocityZ[i] += (mpSurface[i] - mpSurface[i - nx]) * k;
        }
    }
    for (u32 r = 1; r + 1 < nz; ++r) {
        for (u32 c = 2; c + 1 < nx; ++c) {
            const u32 i = c + r * nx;
            mpVelocityX[i] += (mpSurface[i] - mpSurface[i - 1]) * k;
        }
    }

    // The borders are held at the reference level.
    for (u32 r = 0; r < nz; ++r) {
        // The ring held is columns 1 and nx - 2 (1 and 38 of 40), not the outermost ones. Its
        // surface values follow in the next step.
        for (const u32 c : {1u, nx - 2}) {
            const u32 i = c + r * nx;
            mpDepth[i] = mReferenceHeight - mpFloor[i];
        }
    }
    for (u32 c = 0; c < nx; ++c) {
        for (const u32 r : {1u, nz - 2}) {
            const u32 i = c + r * nx;
            mpDepth[i] = mReferenceHeight - mpFloor[i];
        }
    }

    Vector3* output = previousCells();
    for (u32 r = 1; r + 1 < nz; ++r) {
        for (u32 c = 1; c + 1 < nx; ++c) {
            const u32 i = c + r * nx;
            const bool wet = mpDepth[i] > mpFloor[i];
            output[i].x = wet ? mpVelocityX[i] : 0.0f;
            output[i].z = wet ? mpVelocityZ[i] : 0.0f;
        }
    }
}
