/*
 * Creates, locks and releases vertex and index buffers, with the usage type deciding memory pool,
 * lock flags and whether a device reset concerns the object. The two buffer classes are thin
 * shells over shared templates, which differ only in the device type and the texts reported on
 * failure. Without a device the pointer stays null, and locking, unlocking and releasing accept
 * that. A restore makes an empty buffer, so its owner has to fill it again.
 */
#include "engine/render/device/gpu_buffer.h"

#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/execution/render_system.h"

#include <cstring>

DV_DEFINE_CLASS(nDraw::Buffer)
DV_DEFINE_CLASS(nDraw::IndexBuffer)
DV_DEFINE_CLASS(nDraw::VertexBuffer)

namespace nDraw {

namespace gpuBuffer {
namespace {

using port::gpu::Pool;
namespace Usage = port::gpu::Usage;
namespace Lock = port::gpu::Lock;

// The two are chosen together, because the device accepts only certain pairs: in Direct3D 9 a
// dynamic buffer cannot live in the managed pool.
struct Placement {
    Pool pool;
    u32 usage;
};

// Pool and usage flags of a usage type. Types 2 and 5 sit in the managed pool though a reset
// releases them; types past 5 are placed like type 0.
Placement placementOf(u32 usageType) {
    switch (usageType) {
    case 1:
        return {Pool::Default, Usage::kDynamic};
    case 3:
        return {Pool::SystemMem, 0};
    default:
        return {Pool::Managed, Usage::kWriteOnly};
    }
}

// Discard and no-overwrite are valid only on dynamic buffers, so they need usage type 1. Type 1
// with mode 3 gives kDiscard and kNoSysLock; type 0 with mode 3 gives kNoSysLock alone.
u32 lockFlagsOf(u32 usageType, u32 mode) {
    if (usageType == 1 && mode == 3)
        return Lock::kDiscard | Lock::kNoSysLock;
    if (usageType == 1 && mode == 4)
        return Lock::kNoOverwrite | Lock::kNoSysLock;
    return Lock::kNoSysLock;
}

// Asked anew for each creation and not kept, so a buffer built before the render system exists
// simply gets no device object.
port::gpu::Device* currentDevice() {
    sRender* render = sRender::spInstance;
    return render != nullptr ? render->getDevice() : nullptr;
}

// The texts the result check reports for one kind of buffer.
struct CallTexts {
    const char* create;
    const char* initialLock;
    const char* lock;
    const char* unlock;
};

constexpr CallTexts kIndexTexts{
    "IRender->getDevice()->CreateIndexBuffer(size,uflag,D3DFMT_INDEX16,pool,&mpIndexBuffer,NULL)",
    "mpIndexBuffer->Lock(0,0,&pbuf,uflag==D3DUSAGE_DYNAMIC ? D3DLOCK_DISCARD : 0)",
    "mpIndexBuffer->Lock(0,0,&pbuf,flags)",
    "mpIndexBuffer->Unlock()",
};
constexpr CallTexts kVertexTexts{
    "IRender->getDevice()->CreateVertexBuffer(size,uflag,0,pool,&mpVertexBuffer,NULL)",
    "mpVertexBuffer->Lock(0,0,&pbuf,uflag==D3DUSAGE_DYNAMIC ? D3DLOCK_DISCARD : 0)",
    "mpVertexBuffer->Lock(0,0,&pbuf,flags)",
    "mpVertexBuffer->Unlock()",
};

// The type of `out` picks between this overload and the next, which lets one createDeviceBuffer
// template serve both kinds. Indices are fixed at 16 bits, so a size of 600 bytes holds 300 of
// them.
s32 createOnDevice(port::gpu::Device* device, u32 size, const Placement& placement,
                   port::gpu::IndexBuffer** out) {
    return device->createIndexBuffer(size, placement.usage, port::gpu::Format::Index16, placement.pool, out);
}
s32 createOnDevice(port::gpu::Device* device, u32 size, const Placement& placement,
                   port::gpu::VertexBuffer** out) {
    return device->createVertexBuffer(size, placement.usage, 0, placement.pool, out);
}

// Locks the whole buffer; null when the lock did not succeed (the check has reported it).
template <class DeviceBuffer> u8* lockWhole(DeviceBuffer* buffer, u32 flags, const char* text) {
    // A null buffer is an ordinary case, left by a missing device or a release, and is not
    // reported as an error.
    if (buffer == nullptr)
        return nullptr;
    void* data = nullptr;
    // Offset 0 with size 0 means the whole buffer in Direct3D.
    const s32 result = buffer->lock(0, 0, &data, flags);
    sRender::checkResult(result, text);
    return port::gpu::succeeded(result) ? static_cast<u8*>(data) : nullptr;
}

template <class DeviceBuffer> void unlockWhole(DeviceBuffer* buffer, const char* text) {
    if (buffer != nullptr)
        sRender::checkResult(buffer->unlock(), text);
}

// Creates the device buffer of `size` bytes for the usage type and copies `data` (or nothing) in.
// Without a device (no render system yet) there is no device object.
template <class DeviceBuffer>
DeviceBuffer* createDeviceBuffer(u32 usageType, u32 size, const void* data, const CallTexts& texts) {
    port::gpu::Device* device = currentDevice();
    if (device == nullptr)
        return nullptr;
    const Placement placement = placementOf(usageType);
    // Starts null so that a create call that writes nothing is seen as a failure below and by the
    // caller.
    DeviceBuffer* buffer = nullptr;
    sRender::checkResult(createOnDevice(device, size, placement, &buffer), texts.create);
    if (data != nullptr && buffer != nullptr) {
        // Only usage type 1 is placed as dynamic, so only its first fill discards; the others lock
        // with no flags.
        const u32 flags = placement.usage == Usage::kDynamic ? Lock::kDiscard : 0;
        if (u8* to = lockWhole(buffer, flags, texts.initialLock)) {
            // Copies the full size, so `data` must hold at least that many bytes. If the lock
            // failed, the buffer is still returned, without the contents.
            std::memcpy(to, data, size);
            unlockWhole(buffer, texts.unlock);
        }
    }
    return buffer;
}

// Takes the pointer by reference to null the owner's field, which makes a second release harmless
// and tells restoreDeviceObject to build again.
template <class DeviceBuffer> void releaseDeviceBuffer(DeviceBuffer*& buffer) {
    if (buffer != nullptr)
        buffer->release();
    buffer = nullptr;
}

} // namespace
} // namespace gpuBuffer

// ---- Buffer ----

Buffer::Buffer(u32 usageType) : UsageType(usageType) {
    if (!isDeviceLossType(usageType))
        return;
    mRestorePending = 1;
    // The list receives a plain pointer, so the destructor has to take it out again.
    if (sRender* render = sRender::spInstance)
        render->addDeviceResource(this);
}

Buffer::~Buffer() {
    // UsageType is const, so this test answers as it did in the constructor and registration and
    // removal stay paired.
    if (!isDeviceLossType(UsageType))
        return;
    if (sRender* render = sRender::spInstance)
        render->removeDeviceResource(this);
}

void Buffer::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    Resource::registerProperties(list);
    // The null setter makes the property read-only, matching the const field.
    list->append(DvProperty(this, PT::U32, "UsageType", propertyGetter<PT::U32, &Buffer::getUsageType>(),
                            nullptr, PropertyAttribute::Transient));
}

// An override that wants the pending mark has to call this itself: ExternalRegion does, the index
// and vertex buffers do not.
void Buffer::restoreDeviceObject() {
    if (isDeviceLossType(UsageType))
        mRestorePending = 1;
}

// ---- IndexBuffer ----

IndexBuffer::IndexBuffer(u32 size, u32 usageType, const void* data) : Buffer(usageType) {
    // Set before the creation, which reads the size from the field; a later restore uses the same
    // value.
    mSize = size;
    createDeviceObject(data);
}

IndexBuffer::~IndexBuffer() {
    // Released here since the base destructor can no longer reach this class's
    // releaseDeviceObject.
    gpuBuffer::releaseDeviceBuffer(mpIndexBuffer);
}

void IndexBuffer::createDeviceObject(const void* data) {
    mKindWord = 0;
    mpIndexBuffer =
        gpuBuffer::createDeviceBuffer<port::gpu::IndexBuffer>(UsageType, mSize, data, gpuBuffer::kIndexTexts);
}

void IndexBuffer::releaseDeviceObject() {
    gpuBuffer::releaseDeviceBuffer(mpIndexBuffer);
}

void IndexBuffer::restoreDeviceObject() {
    // A buffer that was never released keeps its object and contents. A rebuilt one has the old
    // size but undefined contents, as no copy of the data is kept.
    if (mpIndexBuffer == nullptr)
        createDeviceObject(nullptr);
}

u32 IndexBuffer::lockFlags(u32 mode) const {
    return gpuBuffer::lockFlagsOf(UsageType, mode);
}

// The result can be null, so callers must test it before writing; a successful lock needs a
// matching unlock.
u8* IndexBuffer::lock(u32 mode) {
    return gpuBuffer::lockWhole(mpIndexBuffer, lockFlags(mode), gpuBuffer::kIndexTexts.lock);
}

void IndexBuffer::unlock() {
    gpuBuffer::unlockWhole(mpIndexBuffer, gpuBuffer::kIndexTexts.unlock);
}

// ---- VertexBuffer ----

VertexBuffer::VertexBuffer(u32 size, u32 usageType, const void* data) : Buffer(usageType) {
    // As with the index buffer, the size must be in place before createDeviceObject runs.
    mSize = size;
    createDeviceObject(data);
}

VertexBuffer::~VertexBuffer() {
    gpuBuffer::releaseDeviceBuffer(mpVertexBuffer);
}

void VertexBuffer::createDeviceObject(const void* data) {
    mKindWord = 0;
    // The size is in bytes, and no vertex layout is given to the device: the creation passes 0 as
    // the format.
    mpVertexBuffer = gpuBuffer::createDeviceBuffer<port::gpu::VertexBuffer>(UsageType, mSize, data,
                                                                            gpuBuffer::kVertexTexts);
}

void VertexBuffer::releaseDeviceObject() {
    gpuBuffer::releaseDeviceBuffer(mpVertexBuffer);
}

void VertexBuffer::restoreDeviceObject() {
    // The contents are not brought back here either; whoever filled the buffer has to do it again.
    if (mpVertexBuffer == nullptr)
        createDeviceObject(nullptr);
}

u32 VertexBuffer::lockFlags(u32 mode) const {
    return gpuBuffer::lockFlagsOf(UsageType, mode);
}

u8* VertexBuffer::lock(u32 mode) {
    // Usage type 1 with mode 4 promises not to touch data the device may still be reading, so the
    // caller must write only to unused parts.
    return gpuBuffer::lockWhole(mpVertexBuffer, lockFlags(mode), gpuBuffer::kVertexTexts.lock);
}

void VertexBuffer::unlock() {
    // Does nothing when there is no device buffer, so it may follow a lock that returned null for
    // that reason.
    gpuBuffer::unlockWhole(mpVertexBuffer, gpuBuffer::kVertexTexts.unlock);
}

} // namespace nDraw
