#pragma once

#include "port/sys/types.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "effect-list data is read in place");

// A bounds-checked window on effect-list data: the first byte and the bytes readable from it (to
// the end of the image that holds it). The particle code reads its blocks and tracks in place
// through it; a read outside the window gives 0 and a window taken outside is empty.
struct EffectDataView {
    const u8* data = nullptr;
    u32 size = 0;

    constexpr EffectDataView() = default;
    constexpr EffectDataView(const u8* bytes, u32 bytesAvailable) : data(bytes), size(bytesAvailable) {}

    bool empty() const { return data == nullptr || size == 0; }
    // True when `bytes` bytes at `offset` lie inside the window.
    bool has(u32 offset, u32 bytes) const {
        return data != nullptr && offset <= size && bytes <= size - offset;
    }
    // The window from `offset` on; empty when the offset is outside.
    EffectDataView from(u32 offset) const {
        return offset < size && data != nullptr ? EffectDataView(data + offset, size - offset)
                                                : EffectDataView();
    }

    u8 u8At(u32 offset) const { return has(offset, 1) ? data[offset] : 0; }
    u16 u16At(u32 offset) const { return read<u16>(offset); }
    u32 u32At(u32 offset) const { return read<u32>(offset); }
    s32 s32At(u32 offset) const { return read<s32>(offset); }
    f32 f32At(u32 offset) const { return read<f32>(offset); }

private:
    template <typename T> T read(u32 offset) const {
        T value{};
        if (has(offset, sizeof(T)))
            std::memcpy(&value, data + offset, sizeof(T));
        return value;
    }
};
