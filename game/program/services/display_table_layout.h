#pragma once

#include "game/program/services/services_data.h"

namespace board {

// The tables of the sprite frames, the messages and the row scroll in ConvertedGameData, after
// the services section. Its first tables are placed here, where the services below the flow (the
// row scroll reads the wave table) see them; display_data.h places the rest.
inline constexpr u32 kDisplayDataSectionOffset = (kServicesDataSectionEnd + 0xFF) & ~0xFFu;

// 256 (dx, dy) word pairs: cell k is (16 (k mod 16), 16 (k div 16)).
inline constexpr u32 kCellTableOffset = kDisplayDataSectionOffset;
inline constexpr u32 kCellCount = 256;
// 256 entries of four words (c, s, -s, c) for the angles k * 360 / 256 degrees, 256 = 1.0.
inline constexpr u32 kRotationTableOffset = kCellTableOffset + 4 * kCellCount;
inline constexpr u32 kRotationEntryCount = 256;
// 256 words of about 4096 sin(2 pi i / 256).
inline constexpr u32 kWaveTableOffset = kRotationTableOffset + 8 * kRotationEntryCount;
inline constexpr u32 kWaveEntryCount = 256;
// The player attachment frames, shared with the sprite parts of the attached objects: 16-bit
// offsets from the table's start, each to an animation-frame record whose long +4 is a SpriteFrame.
inline constexpr u32 kAttachmentFrameTableOffset = kWaveTableOffset + 2 * kWaveEntryCount;
inline constexpr u32 kAttachmentFrameCount = 256;
inline constexpr u32 kAttachmentFrameTableSize = 2 * kAttachmentFrameCount + 16;
} // namespace board
