/*
 * Runs a damped wave over a grid of wind vectors and answers point queries against it. The frame
 * delta goes from move to advance, which for each step it grants first adds the generators' kicks
 * to the current buffer and then lets stepField spread them and rotate the three buffers. A query
 * turns a position into a cell index, reads the previous buffer and adds the generators' steady
 * share. Grid size, cell count and buffers have to change together, so the size setters go through
 * init, and there are no cells until it has run.
 */
#include "engine/model/vegetation/wind_field.h"

#include "engine/app/shell/main_system.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(uWind)

namespace {

// Magnitudes below this count as zero. A pitch or base scale that small is refused, because both
// are used as divisors.
constexpr f32 kFieldShortest = 1.1920929e-7f;

// The defaults of the four generators, over the generator's own.
struct GeneratorDefaults {
    bool enabled;
    u32 type;
    f32 maxForce;
    Vector3 normal; // normalised when set
    f32 dist;
    f32 biasRatio;
    Vector3 spherePos;
    f32 sphereRadius;
    u32 logisticTime;
};
// Rows follow the order of mWindGenerator. Settings without a column, such as the logistic
// coefficient, keep the initialisers of WindGenerator. A logisticTime of 40 gives a kick on every
// 41st update, since the counter has to exceed it.
constexpr GeneratorDefaults kFieldGeneratorDefaults[uWind::kGenerators] = {
    {true, uWind::WindGenerator::kPlane, 3.0f, {0.4f, 0.2f, 0.9f, 0.0f}, 200.0f, 0.0f, {}, 50.0f, 40},
    {true, uWind::WindGenerator::kPlane, 15.0f, {-1.0f, 0.4f, 1.0f, 0.0f}, 150.0f, 0.0f, {}, 50.0f, 16},
    {true,
     uWind::WindGenerator::kSphere,
     2.0f,
     {0.0f, 0.0f, 1.0f, 0.0f},
     0.0f,
     0.1f,
     {180.0f, -10.0f, 0.0f, 0.0f},
     30.0f,
     2},
    {false, uWind::WindGenerator::kPlane, 1.0f, {0.0f, 0.0f, 1.0f, 0.0f}, 0.0f, 0.0f, {}, 50.0f, 16},
};

} // namespace

// With 16-byte cells, a 20000 x 20000 grid has 400,000,000 cells, which fits 32 bits, but needs
// 6,400,000,000 bytes, so the result is 0 and allocateCells then returns null.
u32 uWind::gridCellCount(u32 columns, u32 rows, u32 bytesPerCell) {
    const u64 count = static_cast<u64>(columns) * rows;
    // Sizes are 32-bit: a grid whose buffer would not fit one is treated as empty.
    return count * bytesPerCell > 0xFFFFFFFFull ? 0 : static_cast<u32>(count);
}

// Fills in settings only. The generators have no owner yet, so setLocalPlaneNormal normalises the
// vector but leaves the world plane alone. The other shape fields can be written directly for the
// same reason: bindGenerators derives the world shapes later.
uWind::uWind() {
    mDrawMode = 1;
    for (u32 i = 0; i < kGenerators; ++i) {
        const GeneratorDefaults& d = kFieldGeneratorDefaults[i];
        WindGenerator& g = mWindGenerator[i];
        g.mBeFlag = d.enabled;
        g.mGeneratorType = d.type;
        g.mMaxForce = d.maxForce;
        g.setLocalPlaneNormal(d.normal);
        g.mLocalPlane.dist = d.dist;
        g.mForceBiasRatio = d.biasRatio;
        g.mLocalSphere.pos = d.spherePos;
        g.mLocalSphere.r = d.sphereRadius;
        g.mLogisticTime = d.logisticTime;
    }
    updateGridBox();
}

uWind::~uWind() {
    freeCellBuffers();
}

// The block is cleared because the first stepField reads both previous and current. It comes from
// the allocator of uWind itself, whatever the derived class, and freeCells has to name the same
// one.
Vector3* uWind::allocateCells(u32 count) {
    if (count == 0)
        return nullptr;
    void* block = getClassAllocator(&uWind::sDTI)->allocate(count * static_cast<u32>(sizeof(Vector3)), 16);
    if (block != nullptr)
        std::memset(block, 0, count * sizeof(Vector3));
    return static_cast<Vector3*>(block);
}

void uWind::freeCells(Vector3* cells) {
    if (cells != nullptr)
        getClassAllocator(&uWind::sDTI)->free(cells);
}

// Frees through mpOwned and not through the roles, which stepField rotates. The entries are nulled
// so that a later call, from init or the destructor, does not free them twice.
void uWind::freeCellBuffers() {
    for (Vector3*& owned : mpOwned) {
        freeCells(owned);
        owned = nullptr;
    }
    mpPrevious = mpCurrent = mpNext = nullptr;
    mCellCount = 0;
}

// Takes ownership of the blocks. Any earlier ones must have been freed first, as their pointers
// are overwritten here.
void uWind::setCellBuffers(Vector3* previous, Vector3* current, Vector3* next, u32 cellCount) {
    mpOwned[0] = mpPrevious = previous;
    mpOwned[1] = mpCurrent = current;
    mpOwned[2] = mpNext = next;
    mCellCount = cellCount;
}

void uWind::bindGenerators() {
    // The owner has to be set before the shapes are updated, because updateWorldShapes returns
    // early without one.
    for (WindGenerator& g : mWindGenerator)
        g.setOwner(this);
    updateGeneratorShapes();
    updateGridBox();
}

// Every run discards the wind in the cells, but the accumulator, kick counters and logistic values
// carry on from where they were.
void uWind::init() {
    freeCellBuffers();
    const u32 count = gridCellCount(mIteratorX, mIteratorZ, sizeof(Vector3));
    Vector3* previous = allocateCells(count);
    Vector3* current = allocateCells(count);
    Vector3* next = allocateCells(count);
    // The count is 0 at this point and only a full set raises it. stepField, getCellIndex and
    // kickCells test it before they touch a cell.
    if (previous != nullptr && current != nullptr && next != nullptr) {
        setCellBuffers(previous, current, next, count);
    } else {
        // An empty grid, or memory not granted: the field stays silent rather than half-built.
        freeCells(previous);
        freeCells(current);
        freeCells(next);
    }
    bindGenerators();
}

// Has to follow any change of pitch, counts or base. With 40 columns at pitch 10 the half width is
// 10 x 0.5 x 40 = 200. mBaseScale plays no part, since getCellIndex scales the position instead.
void uWind::updateGridBox() {
    const f32 halfX = mGridPitch * 0.5f * static_cast<f32>(mIteratorX);
    const f32 halfZ = mGridPitch * 0.5f * static_cast<f32>(mIteratorZ);
    mBoxMin = Vector3{mBasePos.x - halfX, mBasePos.y - kBoxHalfHeight, mBasePos.z - halfZ, 0.0f};
    mBoxMax = Vector3{mBasePos.x + halfX, mBasePos.y + kBoxHalfHeight, mBasePos.z + halfZ, 0.0f};
}

void uWind::updateGeneratorShapes() {
    for (WindGenerator& g : mWindGenerator)
        g.updateWorldShapes();
}

// With base x 0, pitch 10 and 40 columns, column 0 is centred at -200 + 5 = -195 and column 39 at
// 195. The indices are not checked against the grid.
Vector3 uWind::getCellCentre(u32 column, u32 row) const {
    const f32 pitch = mGridPitch;
    const f32 originX = mBasePos.x - pitch * 0.5f * static_cast<f32>(mIteratorX);
    const f32 originZ = mBasePos.z - pitch * 0.5f * static_cast<f32>(mIteratorZ);
    return Vector3{originX + (static_cast<f32>(column) + 0.5f) * pitch, mBasePos.y,
                   originZ + (static_cast<f32>(row) + 0.5f) * pitch, 0.0f};
}

void uWind::move() {
    advance(sMain::spInstance != nullptr ? sMain::spInstance->getDeltaTime() : 0.0f);
}

void uWind::advance(f32 delta) {
    mDeltaTime = delta;
    mAccumulator += delta;
    // Catching up needs an interval that makes progress; otherwise one step a frame.
    const bool recover = mRecoveriable && mUpdateInterval > 0.0f;
    // With an interval of 2 and a delta of 1, the sum reaches 3 before the first step, as 2 does
    // not exceed 2. Without recovery it then drops to 0 and the next step is three frames away;
    // with recovery 1 is left over and the next step comes after two.
    while (mAccumulator > mUpdateInterval) {
        mAccumulator = recover ? mAccumulator - mUpdateInterval : 0.0f;
        applyGenerators();
        stepField();
        if (!recover)
            break;
    }
}

void uWind::applyGenerators() {
    // Kicks go into current before the step, so they reach the neighbours in the same update and
    // are in the buffer getWindAt reads once the roles rotate.
    kickGenerators(mpCurrent);
}

void uWind::stepField() {
    if (mCellCount == 0)
        return;
    const u32 nx = mIteratorX;
    const u32 nz = mIteratorZ;
    const Vector3* previous = mpPrevious;
    const Vector3* current = mpCurrent;
    Vector3* next = mpNext;
    const f32 damping = mDumpingCoef;
    for (u32 r = 0; r < nz; ++r) {
        for (u32 c = 0; c < nx; ++c) {
            const u32 i = c + r * nx;
            // Off the grid the neighbour is the cell's own previous value.
            const Vector3& left = c == 0 ? previous[i] : current[i - 1];
            const Vector3& right = c == nx - 1 ? previous[i] : current[i + 1];
            const Vector3& up = r == 0 ? previous[i] : current[i - nx];
            const Vector3& down = r == nz - 1 ? previous[i] : current[i + nx];
            next[i].x = ((left.x + right.x + up.x + down.x) * 0.5f - previous[i].x) * damping;
            next[i].y = ((left.y + right.y + up.y + down.y) * 0.5f - previous[i].y) * damping;
            next[i].z = ((left.z + right.z + up.z + down.z) * 0.5f - previous[i].z) * damping;
            next[i].w = 0.0f;
        }
    }
    // Only pointers move. The oldest buffer becomes next and needs no clearing, since the
    // following step overwrites all its cells.
    Vector3* oldPrevious = mpPrevious;
    mpPrevious = mpCurrent;
    mpCurrent = mpNext;
    mpNext = oldPrevious;
}

s32 uWind::getCellIndex(const Vector3& position) const {
    if (mCellCount == 0 || std::fabs(mBaseScale) < kFieldShortest)
        return -1;
    const Vector3 p{position.x / mBaseScale, position.y / mBaseScale, position.z / mBaseScale, 0.0f};
    // Written so that only a true comparison counts as inside: a NaN coordinate fails it and gives
    // -1.
    const bool inside = mBoxMin.x <= p.x && p.x <= mBoxMax.x && mBoxMin.y <= p.y && p.y <= mBoxMax.y &&
                        mBoxMin.z <= p.z && p.z <= mBoxMax.z;
    if (!inside)
        return -1;
    // The far faces are inside the box but one past the last cell: they belong to the last one.
    auto cellOf = [&](f32 offset, u32 count) {
        // With the box starting at -200 and a pitch of 10, x = 5 gives 20.5 and so cell 20, while
        // the far face x = 200 gives 40 and is held to 39. The limits are tested as floats, before
        // the cast to an integer.
        const f32 at = std::trunc(offset / mGridPitch);
        if (!(at > 0.0f))
            return 0u;
        const f32 last = static_cast<f32>(count - 1);
        return at >= last ? count - 1 : static_cast<u32>(at);
    };
    const u32 column = cellOf(p.x - mBoxMin.x, mIteratorX);
    const u32 row = cellOf(p.z - mBoxMin.z, mIteratorZ);
    return static_cast<s32>(row * mIteratorX + column);
}

// A position outside the box gets no steady force either, because the function returns before
// adding it.
Vector3 uWind::getWindAt(const Vector3& position) const {
    const s32 index = getCellIndex(position);
    if (index < 0 || mpPrevious == nullptr)
        return Vector3{};
    const Vector3& cell = mpPrevious[index];
    const Vector3 steady = getSteadyForce(index);
    return Vector3{cell.x + steady.x, cell.y + steady.y, cell.z + steady.z, 0.0f};
}

// Cell values keep their indices, so the wind pattern travels with the grid.
void uWind::shiftOrigin(Vector3& offset, Vector3&) {
    setBasePos(Vector3{mBasePos.x + offset.x, mBasePos.y + offset.y, mBasePos.z + offset.z, 0.0f});
}

void uWind::setGridPitch(f32 pitch) {
    if (std::fabs(pitch) < kFieldShortest)
        return;
    mGridPitch = pitch;
    // The generators' world shapes depend on the base position and not on the pitch, so only the
    // box is refreshed. The cell values stay.
    updateGridBox();
}

void uWind::setIteratorX(u32 columns) {
    if (columns == 0)
        return;
    // The column count is also the row stride of the buffers, so they cannot be kept when it
    // changes. Setting the same count again clears the field too.
    mIteratorX = columns;
    init();
}

void uWind::setIteratorZ(u32 rows) {
    if (rows == 0)
        return;
    mIteratorZ = rows;
    init();
}

void uWind::setBasePos(const Vector3& pos) {
    mBasePos = Vector3{pos.x, pos.y, pos.z, 0.0f};
    updateGridBox();
    updateGeneratorShapes();
}

void uWind::setBaseScale(f32 scale) {
    if (std::fabs(scale) < kFieldShortest)
        return;
    // Nothing else needs refreshing, as the scale is applied to each position at query time.
    mBaseScale = scale;
}

void uWind::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    cUnit::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "Wind", PA::Transient | PA::Tool0004));
    list->append(DvProperty(this, "mRecoveriable", PT::Bool, 0, &mRecoveriable));
    // Pitch, counts and base go through their setters so that an edit also rebuilds the box, the
    // buffers or the world shapes that depend on them.
    list->append(DvProperty(this, PT::F32, "mGridPitch", propertyGetter<PT::F32, &uWind::getGridPitch>(),
                            propertySetter<PT::F32, &uWind::setGridPitch>()));
    list->append(DvProperty(this, PT::U32, "mIteratorX", propertyGetter<PT::U32, &uWind::getIteratorX>(),
                            propertySetter<PT::U32, &uWind::setIteratorX>()));
    list->append(DvProperty(this, PT::U32, "mIteratorZ", propertyGetter<PT::U32, &uWind::getIteratorZ>(),
                            propertySetter<PT::U32, &uWind::setIteratorZ>()));
    list->append(DvProperty(this, PT::Vector3, "mBasePos", propertyGetter<PT::Vector3, &uWind::getBasePos>(),
                            propertySetter<PT::Vector3, &uWind::setBasePos>()));
    // An accessor rather than the field, so a zero scale can be refused.
    list->append(DvProperty(this, PT::F32, "mBaseScale", propertyGetter<PT::F32, &uWind::getBaseScale>(),
                            propertySetter<PT::F32, &uWind::setBaseScale>()));
    list->append(DvProperty(this, "mDeltaTime", PT::F32, PA::Bookkeeping, &mDeltaTime));
    list->append(DvProperty(this, "mDumpingCoef", PT::F32, 0, &mDumpingCoef));
    list->append(DvProperty(this, "mUpdateInterval", PT::F32, 0, &mUpdateInterval));
    list->append(DvProperty(this, "mWindGenerator", PT::Class, PA::Array, mWindGenerator, kGenerators));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient));
}
