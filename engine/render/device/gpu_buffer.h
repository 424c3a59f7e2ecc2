#pragma once

// GPU objects whose device object a device reset may take away, and the vertex and index buffers.
// Usage types 1, 2 and 5 register with the render system's device-resource list, which releases
// their device objects before a reset and restores them after it.

#include "engine/app/draw_resource.h"
#include "port/gpu/gpu_device.h"

namespace nDraw {

class Buffer : public Resource {
    DV_DECLARE_CLASS(Buffer)
public:
    // Usage type 0, nothing registered.
    Buffer() : Buffer(0) {}
    explicit Buffer(u32 usageType);
    ~Buffer() override;

    void registerProperties(DvPropertyList* list) override;

    // Before a device reset: give up the device object.
    virtual void releaseDeviceObject() {}
    // After it: the base marks a restore pending for usage types 1, 2 and 5.
    virtual void restoreDeviceObject();

    // True for the usage types a reset releases (1, 2, 5).
    static bool isDeviceLossType(u32 usageType) { return usageType == 1 || usageType == 2 || usageType == 5; }
    u32 getUsageType() const { return UsageType; }

    const u32 UsageType;
    u32 mSize = 0;
    // A word each kind keeps for itself (a texture: the copy a render-target lock makes).
    uintptr_t mKindWord = 0;
    u8 mRestorePending = 0;
    u8 mDeviceReleased = 0;
};

class IndexBuffer : public Buffer {
    DV_DECLARE_CLASS(IndexBuffer)
public:
    // Usage type 0, size 0, no data.
    IndexBuffer() : IndexBuffer(0, 0, nullptr) {}
    // `size` in bytes of 16-bit indices; `data` (may be null) copied in.
    IndexBuffer(u32 size, u32 usageType, const void* data);
    ~IndexBuffer() override;

    void releaseDeviceObject() override;
    void restoreDeviceObject() override;

    // Locks the whole buffer; mode 3 discards (dynamic buffers), 4 does not overwrite.
    u8* lock(u32 mode);
    void unlock();

    // The lock flags a mode gives this buffer.
    u32 lockFlags(u32 mode) const;

    port::gpu::IndexBuffer* mpIndexBuffer = nullptr;

private:
    void createDeviceObject(const void* data);
};

class VertexBuffer : public Buffer {
    DV_DECLARE_CLASS(VertexBuffer)
public:
    VertexBuffer() : VertexBuffer(0, 0, nullptr) {}
    VertexBuffer(u32 size, u32 usageType, const void* data);
    ~VertexBuffer() override;

    void releaseDeviceObject() override;
    void restoreDeviceObject() override;

    u8* lock(u32 mode);
    void unlock();
    u32 lockFlags(u32 mode) const;

    port::gpu::VertexBuffer* mpVertexBuffer = nullptr;

private:
    void createDeviceObject(const void* data);
};

} // namespace nDraw
