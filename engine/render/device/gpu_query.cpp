#include "engine/render/device/gpu_query.h"

#include "engine/render/execution/render_system.h"

DV_DEFINE_CLASS(nDraw::Query)
DV_DEFINE_CLASS(nDraw::OcclusionQuery)

namespace nDraw {

namespace {

constexpr const char* kCreateQueryText =
    "IRender->getDevice()->CreateQuery(D3DQUERYTYPE_OCCLUSION,&mpQuery[i])";

port::gpu::Device* queryDevice() {
    sRender* render = sRender::spInstance;
    return render != nullptr ? render->getDevice() : nullptr;
}

u32 nextSlot(u32 index) {
    return (index + 1) & (Query::kSlots - 1);
}

} // namespace

Query::Query(u32 kind) : Buffer(2), mKind(kind) {
    createQueries();
    if (mpQuery[0] != nullptr)
        mDataSize = mpQuery[0]->dataSize();
}

Query::~Query() {
    releaseQueries();
}

void Query::createQueries() {
    port::gpu::Device* device = queryDevice();
    // A probe without an object: does the device count occluded samples at all?
    if (device == nullptr ||
        !port::gpu::succeeded(device->createQuery(port::gpu::QueryType::Occlusion, nullptr))) {
        for (port::gpu::Query*& query : mpQuery)
            query = nullptr;
        return;
    }
    for (port::gpu::Query*& query : mpQuery)
        sRender::checkResult(device->createQuery(port::gpu::QueryType::Occlusion, &query), kCreateQueryText);
}

void Query::releaseQueries() {
    for (port::gpu::Query*& query : mpQuery) {
        if (query != nullptr)
            query->release();
        query = nullptr;
    }
}

void Query::begin() {
    if (mBegun != 0)
        return;
    const u32 slot = mWriteIndex.load(std::memory_order_relaxed);
    if (mpQuery[slot] == nullptr || nextSlot(slot) == mReadIndex.load(std::memory_order_acquire))
        return;
    mpQuery[slot]->issue(port::gpu::kIssueBegin);
    mBegun = 1;
}

void Query::end() {
    if (mBegun == 0)
        return;
    const u32 slot = mWriteIndex.load(std::memory_order_relaxed);
    if (mpQuery[slot] == nullptr)
        return;
    mpQuery[slot]->issue(port::gpu::kIssueEnd);
    mFrames[slot] = static_cast<s32>(currentRenderFrame());
    // The frame number is written before the slot is handed to the reader.
    mWriteIndex.store(nextSlot(slot), std::memory_order_release);
    mBegun = 0;
}

u32 Query::getResult(s32* outFrame) {
    const u32 slot = mReadIndex.load(std::memory_order_relaxed);
    if (mpQuery[slot] == nullptr || slot == mWriteIndex.load(std::memory_order_acquire))
        return kNoResult;
    // The device writes at most the size it reported; eight bytes hold any count it gives.
    u64 count = 0;
    const u32 size = mDataSize < sizeof(count) ? mDataSize : static_cast<u32>(sizeof(count));
    if (mpQuery[slot]->getData(&count, size, 0) != port::gpu::kOk)
        return kNoResult;
    if (outFrame != nullptr)
        *outFrame = mFrames[slot];
    mReadIndex.store(nextSlot(slot), std::memory_order_release);
    return static_cast<u32>(count);
}

void Query::releaseDeviceObject() {
    releaseQueries();
}

void Query::restoreDeviceObject() {
    releaseQueries();
    createQueries();
    if (mDataSize == 0 && mpQuery[0] != nullptr)
        mDataSize = mpQuery[0]->dataSize();
    // The new queries were never issued: a slot still waiting for its count would wait for ever.
    mReadIndex.store(mWriteIndex.load(std::memory_order_relaxed), std::memory_order_release);
    mBegun = 0;
}

OcclusionQuery::~OcclusionQuery() = default;

} // namespace nDraw
