#pragma once

#include "game/program/base/converted_game_data.h"
#include "game/program/services/display_table_layout.h"

#include <string>
#include <vector>

namespace board {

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
