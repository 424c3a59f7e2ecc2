// Temporary: the least of the GPU buffers and of the render system's display set-up that the frame
// cycle calls, until their own sources arrive (engine/render/gpu_buffer.cpp and the set-up half of
// render_system.cpp). Delete this file when they do: they define the same symbols.

#include "engine/render/gpu_buffer.h"
#include "engine/render/render_system.h"

#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(nDraw::Buffer)
DV_DEFINE_CLASS(nDraw::IndexBuffer)
DV_DEFINE_CLASS(nDraw::VertexBuffer)

namespace nDraw {

namespace pendingStandIn {
namespace {

// Null as long as there is no render system, so buffers built that early get a size but no device
// object.
port::gpu::Device* device() {
    sRender* render = sRender::spInstance;
    return render != nullptr ? render->getDevice() : nullptr;
}

// Type 1: dynamic, in the default pool (a reset needs it released); the others managed.
port::gpu::Pool poolOf(u32 usageType) {
    return usageType == 1 ? port::gpu::Pool::Default : port::gpu::Pool::Managed;
}
u32 usageOf(u32 usageType) {
    return usageType == 1 ? port::gpu::Usage::kDynamic : port::gpu::Usage::kWriteOnly;
}
// The discard and no-overwrite flags go to type 1 alone, the type created with dynamic usage. Mode
// 3 gives discard for type 1 and 0 for type 2; all remaining combinations give 0 as well.
u32 lockFlagsOf(u32 usageType, u32 mode) {
    if (usageType == 1 && mode == 3)
        return port::gpu::Lock::kDiscard;
    if (usageType == 1 && mode == 4)
        return port::gpu::Lock::kNoOverwrite;
    return 0;
}

// Offset and size of 0 ask for the whole buffer. A missing buffer and a failed lock both come back
// as null, so callers have a single pointer to test, and must unlock only when it is not null.
template <class DeviceBuffer> u8* lockWhole(DeviceBuffer* buffer, u32 flags) {
    void* data = nullptr;
    if (buffer == nullptr || !port::gpu::succeeded(buffer->lock(0, 0, &data, flags)))
        return nullptr;
    return static_cast<u8*>(data);
}

} // namespace
} // namespace pendingStandIn

// Runs before the derived constructor, so the buffer is registered with the render system before
// its device object exists.
Buffer::Buffer(u32 usageType) : UsageType(usageType) {
    if (isDeviceLossType(usageType) && sRender::spInstance != nullptr)
        sRender::spInstance->addDeviceResource(this);
}

Buffer::~Buffer() {
    // Uses the same type test as the constructor, so removal matches registration. The derived
    // destructor has already released the device object by now.
    if (isDeviceLossType(UsageType) && sRender::spInstance != nullptr)
        sRender::spInstance->removeDeviceResource(this);
}

void Buffer::registerProperties(DvPropertyList* list) {
    Resource::registerProperties(list);
}

// The base class merely marks the restore as pending; the index and vertex buffers override this
// and recreate their object at once.
void Buffer::restoreDeviceObject() {
    if (isDeviceLossType(UsageType))
        mRestorePending = 1;
}

IndexBuffer::IndexBuffer(u32 size, u32 usageType, const void* data) : Buffer(usageType) {
    // The size must be set first, because createDeviceObject reads it and creates nothing for 0.
    mSize = size;
    createDeviceObject(data);
}

IndexBuffer::~IndexBuffer() {
    // Has to happen here: by the time the base destructor runs, the derived part that holds the
    // pointer is gone.
    releaseDeviceObject();
}

void IndexBuffer::createDeviceObject(const void* data) {
    port::gpu::Device* device = pendingStandIn::device();
    if (device == nullptr || mSize == 0)
        return;
    device->createIndexBuffer(mSize, pendingStandIn::usageOf(UsageType), port::gpu::Format::Index16,
                              pendingStandIn::poolOf(UsageType), &mpIndexBuffer);
    if (data != nullptr) {
        // lockWhole also answers null for a null buffer, so the copy is skipped when there is
        // nothing to write into. The size is in bytes.
        if (u8* to = pendingStandIn::lockWhole(mpIndexBuffer, 0)) {
            std::memcpy(to, data, mSize);
            mpIndexBuffer->unlock();
        }
    }
}

void IndexBuffer::releaseDeviceObject() {
    if (mpIndexBuffer != nullptr)
        mpIndexBuffer->release();
    // A null pointer is what tells restoreDeviceObject to create the buffer again, and it makes a
    // second release do nothing.
    mpIndexBuffer = nullptr;
}

// The new buffer is created without data, so the former contents do not come back and must be
// written again.
void IndexBuffer::restoreDeviceObject() {
    if (mpIndexBuffer == nullptr)
        createDeviceObject(nullptr);
}

u32 IndexBuffer::lockFlags(u32 mode) const {
    return pendingStandIn::lockFlagsOf(UsageType, mode);
}

u8* IndexBuffer::lock(u32 mode) {
    return pendingStandIn::lockWhole(mpIndexBuffer, lockFlags(mode));
}

void IndexBuffer::unlock() {
    if (mpIndexBuffer != nullptr)
        mpIndexBuffer->unlock();
}

VertexBuffer::VertexBuffer(u32 size, u32 usageType, const void* data) : Buffer(usageType) {
    mSize = size;
    createDeviceObject(data);
}

VertexBuffer::~VertexBuffer() {
    releaseDeviceObject();
}

// Follows the same steps as the index buffer: no device or a size of 0 creates nothing, and the
// initial data is copied under a whole-buffer lock.
void VertexBuffer::createDeviceObject(const void* data) {
    port::gpu::Device* device = pendingStandIn::device();
    if (device == nullptr || mSize == 0)
        return;
    device->createVertexBuffer(mSize, pendingStandIn::usageOf(UsageType), 0, pendingStandIn::poolOf(UsageType),
                               &mpVertexBuffer);
    if (data != nullptr) {
        if (u8* to = pendingStandIn::lockWhole(mpVertexBuffer, 0)) {
            std::memcpy(to, data, mSize);
            mpVertexBuffer->unlock();
        }
    }
}

void VertexBuffer::releaseDeviceObject() {
    if (mpVertexBuffer != nullptr)
        mpVertexBuffer->release();
    mpVertexBuffer = nullptr;
}

void VertexBuffer::restoreDeviceObject() {
    if (mpVertexBuffer == nullptr)
        createDeviceObject(nullptr);
}

u32 VertexBuffer::lockFlags(u32 mode) const {
    return pendingStandIn::lockFlagsOf(UsageType, mode);
}

u8* VertexBuffer::lock(u32 mode) {
    return pendingStandIn::lockWhole(mpVertexBuffer, lockFlags(mode));
}

void VertexBuffer::unlock() {
    if (mpVertexBuffer != nullptr)
        mpVertexBuffer->unlock();
}

} // namespace nDraw

void sRender::setGammaRamp(f32 exponent) {
    if (mpDevice == nullptr)
        return;
    port::gpu::GammaRamp ramp;
    for (u32 i = 0; i < 256; ++i) {
        // Dividing by 256 rather than 255 keeps the last entry below full scale: with exponent 1,
        // entry 255 becomes 65279 and entry 128 becomes 32767 after truncation. A larger exponent
        // darkens the middle of the ramp.
        const f64 level = 65535.0 * std::pow(static_cast<f64>(i) / 256.0, static_cast<f64>(exponent));
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<u16>(level);
    }
    mpDevice->setGammaRamp(0, 0, &ramp);
}

// Returns the first entry whose size matches, even if later ones share that size, or null. The
// pointer leads into the mode table, so it is good only while that table stays unchanged.
const sRender::DisplayMode* sRender::findDisplayMode(s32 width, s32 height) const {
    for (u32 i = 0; i < mDisplayModeCount; ++i) {
        const DisplayMode& mode = mDisplayModes[i];
        if (static_cast<s32>(mode.width) == width && static_cast<s32>(mode.height) == height)
            return &mode;
    }
    return nullptr;
}
