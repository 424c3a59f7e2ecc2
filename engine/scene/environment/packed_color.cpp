/*
 * Packs the x, y and z of a colour vector into one opaque 32-bit word, a byte for each.
 */
#include "engine/scene/environment/packed_color.h"

namespace packed_color {

u32 lowByte(f32 component) {
    const f32 scaled = component * 255.0f;
    // The comparison is false for NaN too.
    if (!(scaled > -2147483648.0f && scaled < 2147483648.0f))
        return 0;
    // Through s32 first, so a negative value is defined: -0.5 gives -127, whose low byte is 129.
    return static_cast<u32>(static_cast<s32>(scaled)) & 0xFFu;
}

} // namespace packed_color

u32 packAmbientColor(const Vector4& colour) {
    using packed_color::lowByte;
    return 0xFF000000u + lowByte(colour.z) * 65536u + lowByte(colour.y) * 256u + lowByte(colour.x);
}
