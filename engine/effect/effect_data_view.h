#pragma once

#include "port/sys/types.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "effect files and their data are little-endian");

// A bounds-checked window on effect data: the first byte and the bytes readable from it (to the end
// of the image that holds it). The loaders read their files and the particle code its blocks and
// tracks in place through it: every read checks its range, a field that does not fit reads as 0
// (or false or null) and a window taken outside is empty.
class EffectDataView {
public:
    constexpr EffectDataView() = default;
    constexpr EffectDataView(const u8* bytes, u32 bytesAvailable)
        : mpData(bytes), mSize(bytes != nullptr ? bytesAvailable : 0) {}

    const u8* data() const { return mpData; }
    u32 size() const { return mSize; }
    bool empty() const { return mpData == nullptr || mSize == 0; }
    // True when `bytes` bytes at `offset` lie inside the window.
    bool has(u64 offset, u64 bytes) const {
        return mpData != nullptr && offset <= mSize && bytes <= mSize - offset;
    }
    // The window from `offset` on; empty when the offset is outside.
    EffectDataView from(u32 offset) const {
        return offset < mSize && mpData != nullptr ? EffectDataView(mpData + offset, mSize - offset)
                                                   : EffectDataView();
    }
    // `bytes` bytes at `offset`, or null when they do not all lie inside.
    const u8* span(u64 offset, u64 bytes) const { return has(offset, bytes) ? mpData + offset : nullptr; }
    template <class T> bool read(u64 offset, T* out) const {
        const u8* at = span(offset, sizeof(T));
        if (!at)
            return false;
        std::memcpy(out, at, sizeof(T));
        return true;
    }
    // The zero-terminated text at `offset` when its terminator lies inside the window and within
    // `field` bytes (a fixed name field); null otherwise.
    const char* text(u64 offset, u32 field) const {
        if (!mpData || offset >= mSize)
            return nullptr;
        const u64 room = mSize - offset < field ? mSize - offset : field;
        const void* end = std::memchr(mpData + offset, 0, static_cast<size_t>(room));
        return end ? reinterpret_cast<const char*>(mpData + offset) : nullptr;
    }

    u8 u8At(u32 offset) const { return has(offset, 1) ? mpData[offset] : 0; }
    u16 u16At(u32 offset) const { return valueAt<u16>(offset); }
    u32 u32At(u32 offset) const { return valueAt<u32>(offset); }
    s32 s32At(u32 offset) const { return valueAt<s32>(offset); }
    f32 f32At(u32 offset) const { return valueAt<f32>(offset); }

private:
    template <typename T> T valueAt(u32 offset) const {
        T value{};
        read(offset, &value);
        return value;
    }

    const u8* mpData = nullptr;
    u32 mSize = 0;
};
