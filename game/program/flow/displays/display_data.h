#pragma once

#include "game/program/base/converted_game_data.h"
#include "game/program/flow/services/services_data.h"

#include <string>
#include <vector>

namespace board {

// The tables of the sprite frames, the messages and the row scroll in ConvertedGameData, after
// the services section.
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
// The player attachment frames: 16-bit offsets from the table's start, each to an animation-frame
// record whose long +4 is a SpriteFrame.
inline constexpr u32 kAttachmentFrameTableOffset = kWaveTableOffset + 2 * kWaveEntryCount;
inline constexpr u32 kAttachmentFrameCount = 256;
inline constexpr u32 kAttachmentFrameTableSize = 2 * kAttachmentFrameCount + 16;
// The message tables: 16-bit offsets from the table's start, then the messages.
inline constexpr u32 kMessageTableOffset = kAttachmentFrameTableOffset + kAttachmentFrameTableSize;
inline constexpr u32 kMessageCount = 104;
inline constexpr u32 kMessageTableSize = 0x1000;
inline constexpr u32 kAddressMessageTableOffset = kMessageTableOffset + kMessageTableSize;
inline constexpr u32 kAddressMessageCount = 16;
inline constexpr u32 kAddressMessageTableSize = 0x100;
inline constexpr u32 kDisplayDataSectionEnd = kAddressMessageTableOffset + kAddressMessageTableSize;
inline constexpr u32 kDisplayDataSectionSize = kDisplayDataSectionEnd - kDisplayDataSectionOffset;

static_assert(kDisplayDataSectionEnd <= kConvertedGameDataSize);

// One row of a message: x and y in pixels (a multiple of 8, even), the attribute, the characters.
struct MessageRow {
    u16 x;
    u16 y;
    u8 attribute;
    std::string text;
};
using Message = std::vector<MessageRow>;

// Writes a message table of `messages` at `tableOffset`; false when the texts need more than
// `tableSize` bytes. Nothing is ever written past it: then every message is one empty message.
bool writeMessageTable(u32 tableOffset, u32 tableSize, const std::vector<Message>& messages);

// Claims the section and installs its builder (the next board reset writes the rows). Start-up,
// once, in the libraries' registration order. False when the image refused the section.
bool registerDisplayData();

} // namespace board
