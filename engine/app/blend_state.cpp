#include "engine/app/blend_state.h"

DV_DEFINE_CLASS(cBlendState)

namespace {

// Entries 12 and 14 name the same state, and so do 29 and 31.
constexpr u32 kBlendWords[cBlendState::kCount] = {
    0x805701D7, 0x0F09B1D8, 0xE74F31D9, 0x681181DA, 0x205221DB, 0x9861A1DC, 0x8150B1DD,
    0xFF7991DE, 0xE64881DF, 0x2FC8A1E0, 0xB52991E1, 0xBFD781E2, 0xB444C1F0, 0xCF0661F1,
    0xB444C1F0, 0xA81E51F2, 0x3E2921E3, 0x627FB1E4, 0x257FB1E5, 0x3DC9A1E6, 0x7AC9A1E7,
    0xC24951E8, 0x3D3771E9, 0xA50C01EA, 0x628161EB, 0xFABA11EC, 0xDB05D1ED, 0xCB4121EE,
    0x1CF1D1EF, 0x055981F3, 0xB29351F4, 0x055981F3, 0xED2541F5, 0x6CEB81F6,
};

} // namespace

u32 cBlendState::word(u32 mode) const {
    // Index 34 would already read past the table.
    return kBlendWords[mode < kCount ? mode : 1];
}

cBlendState::Id cBlendState::entry(u32 mode) const {
    const u32 w = word(mode);
    return Id{w >> 12, static_cast<u16>(w & 0xFFFu)};
}
