#include "game/program/flow/display_data.h"

#include "port/sys/log.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace board {

namespace {

// The section is claimed whole and starts as zeros; the builder writes the rows below.
alignas(4) constexpr u8 kSectionReservation[kDisplayDataSectionSize] = {};

struct MessageRow {
    u16 x; // pixels, a multiple of 8
    u16 y; // pixels, even
    u8 attribute;
    std::string text;
};
using Message = std::vector<MessageRow>;

constexpr u8 kMessageAttribute = 0x1F;

Message row(u16 x, u16 y, std::string text) {
    return {{x, y, kMessageAttribute, std::move(text)}};
}

// The coin, credit and start messages. The title, region and rights rows (0-13, 88-101) are the
// board's own texts and stay empty here, as do 102 and 103.
std::vector<Message> mainMessages() {
    std::vector<Message> m(kMessageCount);
    m[14] = row(152, 200, "FREE PLAY");
    m[15] = {{136, 200, kMessageAttribute, "INSERT 2 COINS"},
             {72, 216, kMessageAttribute, "CONTINUE REQUIRES ONLY 1 COIN"}};
    m[16] = row(144, 200, "INSERT COIN");
    for (u32 n = 2; n <= 9; ++n)
        m[15 + n] = row(136, 200, "INSERT " + std::to_string(n) + " COINS");
    m[25] = row(168, 232, "COIN:");
    m[26] = row(160, 232, "COINS:");
    m[27] = row(160, 232, "CREDIT:");
    m[28] = row(152, 232, "CREDITS:");
    m[29] = row(144, 232, "CREDIT:");
    m[30] = row(136, 232, "CREDITS:");
    m[31] = row(72, 232, "COIN:");
    m[32] = row(264, 232, "COIN:");
    m[33] = row(64, 232, "COINS:");
    m[34] = row(256, 232, "COINS:");
    m[35] = row(64, 232, "CREDIT:");
    m[36] = row(256, 232, "CREDIT:");
    m[37] = row(56, 232, "CREDITS:");
    m[38] = row(248, 232, "CREDITS:");
    m[39] = row(48, 232, "CREDIT:");
    m[40] = row(240, 232, "CREDIT:");
    m[41] = row(40, 232, "CREDITS:");
    m[42] = row(232, 232, "CREDITS:");
    m[43] = row(112, 200, "INSERT 1 MORE COIN ");
    for (u32 n = 2; n <= 8; ++n)
        m[42 + n] = row(112, 200, "INSERT " + std::to_string(n) + " MORE COINS");
    m[51] = row(112, 200, "PRESS 1P OR 2P START");
    m[52] = row(40, 200, " PRESS START  ");
    m[53] = row(232, 200, " PRESS START  ");
    m[54] = row(40, 200, " INSERT COIN  ");
    m[55] = row(232, 200, " INSERT COIN  ");
    for (u32 n = 2; n <= 9; ++n) {
        const std::string text = "INSERT " + std::to_string(n) + " COINS";
        m[56 + 2 * (n - 2)] = row(40, 200, text);
        m[57 + 2 * (n - 2)] = row(232, 200, text);
    }
    for (u32 n = 1; n <= 8; ++n) {
        const std::string text = n == 1 ? " 1 MORE COIN  " : " " + std::to_string(n) + " MORE COINS ";
        m[72 + 2 * (n - 1)] = row(40, 200, text);
        m[73 + 2 * (n - 1)] = row(232, 200, text);
    }
    return m;
}

// Writes offsets and messages; an empty message is a row head with no characters.
void writeMessageTable(u32 tableOffset, u32 tableSize, const std::vector<Message>& messages) {
    u32 at = 2 * static_cast<u32>(messages.size());
    for (u32 n = 0; n < messages.size(); ++n) {
        writeConvertedWord(tableOffset + 2 * n, static_cast<u16>(at));
        const Message& message = messages[n];
        const Message empty = {{0, 0, kMessageAttribute, ""}};
        const Message& rows = message.empty() ? empty : message;
        for (u32 r = 0; r < rows.size(); ++r) {
            if (r != 0)
                writeConvertedByte(tableOffset + at++, 0x7F);
            writeConvertedByte(tableOffset + at++, static_cast<u8>(rows[r].x / 8));
            writeConvertedByte(tableOffset + at++, static_cast<u8>(rows[r].y / 2));
            writeConvertedByte(tableOffset + at++, rows[r].attribute);
            for (const char c : rows[r].text)
                writeConvertedByte(tableOffset + at++, static_cast<u8>(c));
        }
        writeConvertedByte(tableOffset + at++, 0x00);
    }
    if (at > tableSize)
        PORT_LOG_ERROR("board", "message table at 0x%X needs %u bytes of its %u", tableOffset, at, tableSize);
}

s16 roundedTrig(double value) {
    // 256 cos 45 degrees is 181.02; the board's table holds 180 there, still within one.
    long r = std::lround(value);
    if (r == 181 || r == -181)
        r = r > 0 ? 180 : -180;
    return static_cast<s16>(r);
}

void buildDisplayData() {
    // Every row given.
    for (u32 k = 0; k < kCellCount; ++k) {
        writeConvertedWord(kCellTableOffset + 4 * k, static_cast<u16>(16 * (k % 16)));
        writeConvertedWord(kCellTableOffset + 4 * k + 2, static_cast<u16>(16 * (k / 16)));
    }

    // Every row given, within one of the rule.
    for (u32 k = 0; k < kRotationEntryCount; ++k) {
        const double angle = 2.0 * std::numbers::pi * k / 256.0;
        const s16 c = roundedTrig(256.0 * std::cos(angle));
        const s16 s = roundedTrig(256.0 * std::sin(angle));
        const u32 at = kRotationTableOffset + 8 * k;
        writeConvertedWord(at, static_cast<u16>(c));
        writeConvertedWord(at + 2, static_cast<u16>(s));
        writeConvertedWord(at + 4, static_cast<u16>(-s));
        writeConvertedWord(at + 6, static_cast<u16>(c));
    }

    // Every row given, within a few units of the rule.
    for (u32 i = 0; i < kWaveEntryCount; ++i) {
        const double value = 4096.0 * std::sin(2.0 * std::numbers::pi * i / 256.0);
        writeConvertedWord(kWaveTableOffset + 2 * i, static_cast<u16>(static_cast<s16>(std::lround(value))));
    }

    // The attachment frames are the characters' data: every index leads to one animation frame
    // whose sprite frame is of kind 8, which draws nothing.
    const u32 record = 2 * kAttachmentFrameCount;
    for (u32 i = 0; i < kAttachmentFrameCount; ++i)
        writeConvertedWord(kAttachmentFrameTableOffset + 2 * i, static_cast<u16>(record));
    writeConvertedLong(kAttachmentFrameTableOffset + record + 4,
                       convertedDataAddress(kAttachmentFrameTableOffset + record + 8));
    writeConvertedWord(kAttachmentFrameTableOffset + record + 8, 8);

    writeMessageTable(kMessageTableOffset, kMessageTableSize, mainMessages());
    // The second table's address rows are left empty.
    writeMessageTable(kAddressMessageTableOffset, kAddressMessageTableSize,
                      std::vector<Message>(kAddressMessageCount));
}

} // namespace

bool registerDisplayData() {
    return installConvertedDataBlock(kDisplayDataSectionOffset, kSectionReservation,
                                     sizeof kSectionReservation) &&
           installConvertedDataBuilder(&buildDisplayData);
}

} // namespace board
