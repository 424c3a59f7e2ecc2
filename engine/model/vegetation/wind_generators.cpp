// The generators of the grid wind field: their shapes, their properties, the kicks they give the
// cells and the steady bias they add at query time.

#include "engine/core/math/random.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/vegetation/wind_field.h"

#include <cmath>

DV_DEFINE_CLASS(uWind::WindGenerator)

namespace {

// Vectors shorter than this are not normalised, which avoids dividing by zero.
constexpr f32 kGeneratorShortest = 1.1920929e-7f;
// A cell counts as a sphere of this radius against a sphere generator.
constexpr f32 kGeneratorCellRadius = 1.0f;
// A cell whose centre lies within this distance of a plane generator is kicked.
constexpr f32 kGeneratorPlaneReach = 1.0f;
// Maps a 32-bit draw to the range 0 to 1. The top end can be reached, because the largest draws
// round up to 2^32 as f32.
constexpr f32 kGeneratorUnitScale = 0x1p-32f;

f32 generatorDot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The direction from `from` to `to`, or the plain difference when it is too short to normalise.
Vector3 generatorDirection(const Vector3& to, const Vector3& from) {
    // When a cell centre coincides with the sphere centre the result is the zero vector, so that
    // cell gets no push instead of a NaN.
    const Vector3 d{to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
    const f32 length = std::sqrt(generatorDot(d, d));
    if (length < kGeneratorShortest)
        return d;
    return Vector3{d.x / length, d.y / length, d.z / length, 0.0f};
}

} // namespace

// The world shapes are cached copies. A direct write to mLocalPlane or mLocalSphere does not show
// in them until a shape setter runs or the owner moves or binds again.
void uWind::WindGenerator::updateWorldShapes() {
    if (mpOwner == nullptr)
        return;
    const Vector3 base = mpOwner->getBasePos();
    const Vector3& n = mLocalPlane.normal;
    const f32 dist = mLocalPlane.dist;
    // This is the point of the plane nearest the base when the normal has unit length. With normal
    // (0, 0, 1), dist 200 and base z 50 it lies at z = 50 - 200 = -150, so d becomes 150 and the
    // plane equation z + 150 = 0 holds there.
    const Vector3 onPlane{base.x - n.x * dist, base.y - n.y * dist, base.z - n.z * dist, 0.0f};
    mWorldPlane.normal = Vector3{n.x, n.y, n.z, 0.0f};
    mWorldPlane.d = -generatorDot(n, onPlane);
    const Vector3& p = mLocalSphere.pos;
    mWorldSphere.centre = Vector3{base.x + p.x, base.y + p.y, base.z + p.z, 0.0f};
    mWorldSphere.radius = mLocalSphere.r;
}

// The unit length matters to kickCells, which reads the plane equation as a distance and scales
// the force by the normal.
void uWind::WindGenerator::setLocalPlaneNormal(const Vector3& normal) {
    const f32 length = std::sqrt(generatorDot(normal, normal));
    if (length < kGeneratorShortest)
        mLocalPlane.normal = Vector3{normal.x, normal.y, normal.z, 0.0f};
    else
        mLocalPlane.normal = Vector3{normal.x / length, normal.y / length, normal.z / length, 0.0f};
    updateWorldShapes();
}

void uWind::WindGenerator::setLocalPlaneDist(f32 dist) {
    mLocalPlane.dist = dist;
    updateWorldShapes();
}

void uWind::WindGenerator::setLocalSpherePos(const Vector3& pos) {
    mLocalSphere.pos = Vector3{pos.x, pos.y, pos.z, 0.0f};
    updateWorldShapes();
}

void uWind::WindGenerator::setLocalSphereRadius(f32 r) {
    mLocalSphere.r = r;
    updateWorldShapes();
}

void uWind::WindGenerator::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    using G = uWind::WindGenerator;
    // Each group opened here has to be closed by groupEnd, or the properties that follow would
    // fall into it.
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, PA::Transient | PA::Tool0004));
    };
    auto groupEnd = [&] { list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient)); };
    DvObject::registerProperties(list);

    list->append(DvProperty(this, "mBeFlag", PT::Bool, 0, &mBeFlag));
    list->append(DvProperty(this, "mGeneratorType", PT::U32, 0, &mGeneratorType));
    list->append(DvProperty(this, "mMaxForce", PT::F32, 0, &mMaxForce));
    list->append(DvProperty(this, "mForceRandomRatio", PT::F32, 0, &mForceRandomRatio));
    list->append(DvProperty(this, "mForceBiasRatio", PT::F32, 0, &mForceBiasRatio));
    list->append(DvProperty(this, "mLogisticCoef", PT::F32, PA::Bookkeeping, &mLogisticCoef));
    list->append(DvProperty(this, "mLogisticTime", PT::U32, 0, &mLogisticTime));
    list->append(DvProperty(this, "mLogisticVal", PT::F32, PA::Bookkeeping, &mLogisticVal));

    // The shapes are edited in place; the serialised form leaves them out.
    group("for Plane Generator");
    // The shape properties use accessors where the plain settings above bind their fields, so that
    // an edit also refreshes the world shape.
    list->append(DvProperty(this, PT::Vector3, "mLocalPlane.normal",
                            propertyGetter<PT::Vector3, &G::getLocalPlaneNormal>(),
                            propertySetter<PT::Vector3, &G::setLocalPlaneNormal>(), PA::Transient));
    list->append(DvProperty(this, PT::F32, "mLocalPlane.dist",
                            propertyGetter<PT::F32, &G::getLocalPlaneDist>(),
                            propertySetter<PT::F32, &G::setLocalPlaneDist>(), PA::Transient));
    groupEnd();
    group("for Sphere Generator");
    list->append(DvProperty(this, PT::Vector3, "mLocalSphere.pos",
                            propertyGetter<PT::Vector3, &G::getLocalSpherePos>(),
                            propertySetter<PT::Vector3, &G::setLocalSpherePos>(), PA::Transient));
    list->append(DvProperty(this, PT::F32, "mLocalSphere.r",
                            propertyGetter<PT::F32, &G::getLocalSphereRadius>(),
                            propertySetter<PT::F32, &G::setLocalSphereRadius>(), PA::Transient));
    groupEnd();
}

void uWind::kickGenerators(Vector3* target) {
    for (WindGenerator& generator : mWindGenerator) {
        if (!generator.mBeFlag)
            continue;
        // The counter has to exceed mLogisticTime: with a value of 2, two updates pass and the
        // third one kicks. A disabled generator does not count, so it resumes from its old counter
        // when enabled again.
        if (++generator.mKickCounter <= generator.mLogisticTime)
            continue;
        generator.mKickCounter = 0;
        // One step of the logistic map. From 0.01 with coefficient 3.9 it gives 3.9 x 0.01 x 0.99
        // = 0.0386, and the next kick 0.1448. A start in [0, 1] stays there for coefficients from
        // 0 to 4, but a value of exactly 0 remains 0 and silences the kicks.
        generator.mLogisticVal =
            generator.mLogisticCoef * generator.mLogisticVal * (1.0f - generator.mLogisticVal);
        generator.mCurrentForce = generator.mMaxForce * generator.mLogisticVal;
        kickCells(generator, target);
    }
}

// Adds to the cells and does not overwrite them, so overlapping generators and the wave already
// present sum up. An unknown type kicks nothing, although kickGenerators has already advanced its
// sequence.
void uWind::kickCells(WindGenerator& generator, Vector3* target) {
    if (mCellCount == 0 || target == nullptr)
        return;
    const u32 type = generator.mGeneratorType;
    if (type != WindGenerator::kPlane && type != WindGenerator::kSphere)
        return;
    const f32 ratio = generator.mForceRandomRatio;
    // The factor lies in [1 - ratio, 1 + ratio], drawn once for every cell that is touched.
    auto force = [&] {
        // With a ratio of 0.5, u = 0 gives the factor 1.5, u = 0.5 gives 1 and u = 1 gives 0.5.
        // The draw comes from the shared generator, so the number of cells touched affects what
        // its other users get next.
        const f32 u = static_cast<f32>(gRandom.next()) * kGeneratorUnitScale;
        return generator.mCurrentForce * (ratio + 1.0f - 2.0f * u * ratio);
    };
    const WindGenerator::WorldPlane& plane = generator.worldPlane();
    const WindGenerator::WorldSphere& sphere = generator.worldSphere();
    const f32 reach = kGeneratorCellRadius + sphere.radius;
    for (u32 row = 0; row < mIteratorZ; ++row) {
        for (u32 column = 0; column < mIteratorX; ++column) {
            const Vector3 c = getCellCentre(column, row);
            Vector3& cell = target[column + row * mIteratorX];
            Vector3 direction;
            if (type == WindGenerator::kPlane) {
                // With a unit normal this is the distance from the cell centre to the plane, on
                // either side. Cells out of reach are skipped before force is called and use up no
                // draw.
                if (std::fabs(generatorDot(plane.normal, c) + plane.d) > kGeneratorPlaneReach)
                    continue;
                direction = plane.normal;
            } else {
                const Vector3 d{c.x - sphere.centre.x, c.y - sphere.centre.y, c.z - sphere.centre.z, 0.0f};
                // Squared lengths are compared, which spares a square root for cells out of reach.
                // A radius of 30 gives a reach of 31 and a limit of 961; with the sphere centre 10
                // below the grid, cells up to sqrt(961 - 100) = 29.3 away horizontally are kicked.
                if (reach * reach < generatorDot(d, d))
                    continue;
                direction = generatorDirection(c, sphere.centre);
            }
            // Called once and kept, since each call draws a new number and the three components
            // have to share one factor to keep the direction.
            const f32 f = force();
            cell.x += direction.x * f;
            cell.y += direction.y * f;
            cell.z += direction.z * f;
        }
    }
}

// Applies to a cell at any distance from the generator, unlike the kicks. It changes no state and
// draws no random number, so repeated queries agree while the field stays as it is.
Vector3 uWind::getSteadyForce(s32 index) const {
    Vector3 sum{};
    if (index < 0 || mIteratorX == 0)
        return sum;
    const u32 i = static_cast<u32>(index);
    // Undoes the row-by-row numbering of getCellIndex: with 40 columns, index 85 is column 5 of
    // row 2.
    const Vector3 centre = getCellCentre(i % mIteratorX, i / mIteratorX);
    for (const WindGenerator& generator : mWindGenerator) {
        if (!generator.mBeFlag)
            continue;
        Vector3 direction;
        if (generator.mGeneratorType == WindGenerator::kPlane)
            direction = generator.worldPlane().normal;
        else if (generator.mGeneratorType == WindGenerator::kSphere)
            direction = generatorDirection(centre, generator.worldSphere().centre);
        else
            continue;
        // Built on the full mMaxForce and not on the last kick's force, so it stays constant
        // between kicks. A maximum of 2 with a bias ratio of 0.1 gives 0.2 along the direction,
        // and a ratio of 0 adds nothing.
        const f32 k = generator.mMaxForce * generator.mForceBiasRatio;
        sum.x += direction.x * k;
        sum.y += direction.y * k;
        sum.z += direction.z * k;
    }
    return sum;
}
