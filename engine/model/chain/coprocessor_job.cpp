#include "engine/model/chain/coprocessor_job.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/model/chain/chain_shape_pass.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

DV_DEFINE_ABSTRACT_CLASS(CoprocessorObject)

namespace {

// The copy of a shape of each kind: the geometry class the unit builds for it, whose bytes the
// copy takes (kinds 2 and 3 are both boxes; a rotated box turns by its shape's mMatrix).
struct ChainJobCopyKind {
    u32 geomType;
    u32 bytes;
};
constexpr ChainJobCopyKind kChainJobCopyKinds[] = {
    {GeomType::Sphere, sizeof(DvGeomSphere)},
    {GeomType::Capsule, sizeof(DvGeomCapsule)},
    {GeomType::AABB, sizeof(DvGeomAABB)},
    {GeomType::AABB, sizeof(DvGeomAABB)},
};
static_assert(sizeof(DvGeomSphere) == 32 && sizeof(DvGeomCapsule) == 64 && sizeof(DvGeomAABB) == 48);

DvAllocator* chainJobMemory() {
    return allocatorTableEntry(kMemGlobal);
}

// An object of the source's class in `memory`, so the copy answers as a geometry of its kind, with
// the source's data (type, margin, shape) after the class's own first word.
DvGeometry* chainJobPlaceCopy(void* memory, u32 geomType) {
    switch (geomType) {
    case GeomType::Sphere:
        return new (memory) DvGeomSphere();
    case GeomType::Capsule:
        return new (memory) DvGeomCapsule();
    default:
        return new (memory) DvGeomAABB();
    }
}

} // namespace

CoprocessorObject::CoprocessorObject() = default;

void CoprocessorObject::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mBehavior", PropertyType::U32, 0, &mBehavior));
    list->append(DvProperty(this, "mSizeLS", PropertyType::U32, PropertyAttribute::Bookkeeping, &mSizeLS));
}

void* CoprocessorObject::getInputBuffer(u32 index) const {
    return index < kInputBuffers ? mInput[index].mpAddress : nullptr;
}

void* CoprocessorObject::getInOutBuffer(u32 index) const {
    return index < kInOutBuffers ? mInOut[index].mpAddress : nullptr;
}

void CoprocessorObject::setInputBuffer(u32 index, void* address) {
    if (index < kInputBuffers)
        mInput[index].mpAddress = address;
}

void CoprocessorObject::setInOutBuffer(u32 index, void* address) {
    if (index < kInOutBuffers)
        mInOut[index].mpAddress = address;
}

void cChainJob::clearWork() {
    // Copies left by a run without its releaseWork would be lost here otherwise.
    freeColGeometry();
}

void cChainJob::run() {
    bindInputs();
    // The work reads its records through these; without one of them it does nothing.
    if (mJobType > kJobSimulate || !mpParam || !mpChainInfo || !mpNodeWork)
        return;
    const bool needsPose = mJobType != kJobShapeCollision;
    if (needsPose && (!mpJointMap || !mpJointIn))
        return;
    if ((mJobType == kJobWriteBack || mJobType == kJobSimulate) && !mpJointOut)
        return;
    const bool needsShapes = mJobType == kJobShapeCollision || mJobType == kJobSimulate;
    if (needsShapes && mpParam->mCP.mColInfoNum != 0 && (!mpColShape || !mpColInfo))
        return;

    switch (mJobType) {
    case kJobForces:
        chainApplyForces(context());
        break;
    case kJobShapeCollision:
        fetchColGeometry();
        if (mColShapeCollision)
            chainCollideColModel(context());
        break;
    case kJobAngleLimit:
        chainLimitNodeAngles(context());
        break;
    case kJobWriteBack:
        chainWriteJointPoses(context());
        break;
    case kJobSimulate:
        fetchColGeometry();
        simulate();
        break;
    }
}

void cChainJob::releaseWork() {
    if (mJobType == kJobShapeCollision || mJobType == kJobSimulate)
        freeColGeometry();
}

Matrix44* cChainJob::readJointMatrix(Matrix44* out, u32 jointNo) const {
    if (!mpJointMap || !mpJointIn)
        return out;
    const u8 index = mpJointMap[jointNo & 0xFFu];
    // 255: the model has no such joint.
    if (index != 0xFF)
        *out = mpJointIn[index].mMatrix;
    return out;
}

void cChainJob::writeJointMatrix(u32 jointNo, const Matrix44& matrix) {
    if (!mpJointMap || !mpJointOut)
        return;
    const u8 index = mpJointMap[jointNo & 0xFFu];
    if (index != 0xFF)
        mpJointOut[index].mMatrix = matrix;
}

// Each work binds the descriptors it reads, and only those.
void cChainJob::bindInputs() {
    bool param = false, info = false, map = false, colInfo = false, shapes = false, work = false, in = false,
         out = false;
    switch (mJobType) {
    case kJobForces:
    case kJobAngleLimit:
        param = info = map = work = in = true;
        break;
    case kJobShapeCollision:
        param = info = colInfo = shapes = work = true;
        break;
    case kJobWriteBack:
        param = info = map = work = in = out = true;
        break;
    case kJobSimulate:
        param = info = map = colInfo = shapes = work = in = out = true;
        break;
    default:
        return;
    }
    if (param)
        mpParam = static_cast<ChainSolveBlock*>(getInputBuffer(0));
    if (info)
        mpChainInfo = static_cast<const ChainInfo*>(getInputBuffer(1));
    if (map)
        mpJointMap = static_cast<const u8*>(getInputBuffer(2));
    if (colInfo)
        mpColInfo = static_cast<const ChainColRecord*>(getInputBuffer(3));
    if (shapes)
        mpColShape = static_cast<ChainColShapeWork*>(getInputBuffer(4));
    if (work)
        mpNodeWork = static_cast<ChainNodeWork*>(getInputBuffer(5));
    if (in)
        mpJointIn = static_cast<JointPose*>(getInOutBuffer(0));
    if (out)
        mpJointOut = static_cast<JointPose*>(getInOutBuffer(1));
}

void cChainJob::fetchColGeometry() {
    const u32 count = mpParam->mCP.mColInfoNum;
    if (count == 0)
        return;
    // A second run before releaseWork would lose the first copies.
    freeColGeometry();
    const u64 arrayBytes = u64{count} * sizeof(DvGeometry*);
    if (arrayBytes > std::numeric_limits<u32>::max())
        return;
    DvAllocator* memory = chainJobMemory();
    auto** copies = static_cast<DvGeometry**>(memory->allocate(static_cast<u32>(arrayBytes), 16));
    if (!copies)
        return;
    for (u32 i = 0; i < count; ++i) {
        copies[i] = nullptr;
        const ChainColShapeWork& shape = mpColShape[i];
        // A kind without a geometry, or a geometry not of its kind, has no copy: the collision
        // step skips it.
        if (shape.mKind >= std::size(kChainJobCopyKinds) || !shape.mpShape ||
            shape.mpShape->mType != kChainJobCopyKinds[shape.mKind].geomType)
            continue;
        const ChainJobCopyKind& kind = kChainJobCopyKinds[shape.mKind];
        void* place = memory->allocate(kind.bytes, 16);
        if (!place) {
            // All copies or none, so the step never sees half a set.
            mppColGeom = copies;
            mColGeomNum = i;
            freeColGeometry();
            return;
        }
        DvGeometry* copy = chainJobPlaceCopy(place, kind.geomType);
        std::memcpy(reinterpret_cast<u8*>(copy) + sizeof(void*),
                    reinterpret_cast<const u8*>(shape.mpShape) + sizeof(void*), kind.bytes - sizeof(void*));
        copies[i] = copy;
    }
    mppColGeom = copies;
    mColGeomNum = count;
}

void cChainJob::freeColGeometry() {
    if (!mppColGeom)
        return;
    DvAllocator* memory = chainJobMemory();
    for (u32 i = 0; i < mColGeomNum; ++i) {
        if (DvGeometry* copy = mppColGeom[i]) {
            copy->~DvGeometry();
            memory->free(copy);
        }
    }
    memory->free(mppColGeom);
    // A second release finds nothing to free.
    mppColGeom = nullptr;
    mColGeomNum = 0;
}

ChainKernelContext cChainJob::context() {
    ChainKernelContext c;
    c.block = mpParam;
    c.info = mpChainInfo;
    c.nodes = mpChainInfo ? chainNodesOf(mpChainInfo) : nullptr;
    c.work = mpNodeWork;
    c.jointIn = mpJointIn;
    c.jointOut = mpJointOut;
    c.jointMap = mpJointMap;
    c.shapes = mpColShape;
    c.shapeGeometry = mppColGeom;
    // The copies are what the step tests; without them it tests nothing.
    c.shapeNum = mppColGeom && mpParam ? std::min(mpParam->mCP.mColInfoNum, mColGeomNum) : 0;
    c.fixedHitRecord = mpColInfo;
    c.hitCode = &mHitCode;
    c.random = &mRandom;
    c.jobWriteBack = true;
    return c;
}

// solveChain without the random-force clock, the node preparation and the rewind of the shapes;
// the collision of each sub-step is the shape collision alone.
void cChainJob::simulate() {
    ChainKernelContext c = context();
    const ChainParam& cp = mpParam->mCP;
    // The shapes made ready once an iteration, after they step.
    ChainColModelPass shapePass;
    c.colModelPass = &shapePass;
    const u32 nodeNum = mpChainInfo->mNodeNum;
    const f32 step = cp.mStep * mpChainInfo->mTimeRate;
    const u32 subSteps = nodeNum * cp.mSolve;
    const f32 h = subSteps != 0 ? step / static_cast<f32>(subSteps) : 0.0f;
    for (u32 iteration = 0; iteration < cp.mSolve; ++iteration) {
        if (mColShapeStep && cp.mColInfoNum > 0)
            chainStepColShapes(mpColShape, cp.mColInfoNum);
        shapePass.invalidate();
        for (u32 sub = 0; sub < nodeNum; ++sub) {
            chainApplyForces(c);
            if (mColShapeCollision)
                chainCollideColModel(c);
            chainLimitNodeAngles(c);
            chainIntegrate(c, h);
        }
    }
    chainDamp(c, step);
    chainWriteJointPoses(c);
}
