#include "game/program/flow/displays/display_data.h"

#include "port/sys/log.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace board {

namespace {

// The section is claimed whole and starts as zeros; the builder writes the rows below.
alignas(4) constexpr u8 kSectionReservation[kDisplayDataSectionSize] = {};

constexpr u8 kMessageAttribute = 0x1F;

Message row(u16 x, u16 y, std::string text) {
    return {{x, y, kMessageAttribute, std::move(text)}};
}

// The title, region-warning and rights texts are the game's own: the board names its regions
// by number only, so each text says which region setting it belongs to.
constexpr u8 kTitleAttribute = 0x01;
constexpr u32 kRegionCount = 7;

std::string regionName(u32 region) {
    return "REGION " + std::to_string(region + 1);
}

Message titleMessage(u32 region) {
    return {{104, 72, kTitleAttribute, "DOVRANE"},
            {104, 88, kTitleAttribute, "VERSION 1.00  2026.12.20"},
            {104, 104, kTitleAttribute, regionName(region) + " EDITION"}};
}

// Short enough for one message sign (47 characters).
Message warningMessage(u32 region) {
    return {{160, 32, kTitleAttribute, "WARNING"},
            {96, 64, kTitleAttribute, "THIS GAME IS FOR SALE AND"},
            {96, 80, kTitleAttribute, "USE IN " + regionName(region) + " ONLY."}};
}

// The rights notice under the presentation's title: two rows for each setting record (the
// presentation shows 88 + w and 89 + w for the even record number w), the same for every record.
Message rightsMessage(u32 row) {
    return row == 0 ? Message{{96, 168, kMessageAttribute, "(C) 2026 DOVRANE PROJECT"}}
                    : Message{{112, 184, kMessageAttribute, "ALL RIGHTS RESERVED"}};
}

// The title and warning messages (0-6, 7-13), the coin, credit and start messages and the rights
// rows (88-101); 102 and 103 stay empty.
std::vector<Message> mainMessages() {
    std::vector<Message> m(kMessageCount);
    for (u32 region = 0; region < kRegionCount; ++region) {
        m[region] = titleMessage(region);
        m[kRegionCount + region] = warningMessage(region);
    }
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
    for (u32 record = 0; record < kRegionCount; ++record)
        for (u32 r = 0; r < 2; ++r)
            m[88 + 2 * record + r] = rightsMessage(r);
    return m;
}

// The bytes of one message: its rows, 0x7F between them, 0x00 at the end; an empty message is a
// row head with no characters.
std::vector<u8> messageBytes(const Message& message) {
    const Message empty = {{0, 0, kMessageAttribute, ""}};
    const Message& rows = message.empty() ? empty : message;
    std::vector<u8> out;
    for (u32 r = 0; r < rows.size(); ++r) {
        if (r != 0)
            out.push_back(0x7F);
        out.push_back(static_cast<u8>(rows[r].x / 8));
        out.push_back(static_cast<u8>(rows[r].y / 2));
        out.push_back(rows[r].attribute);
        out.insert(out.end(), rows[r].text.begin(), rows[r].text.end());
    }
    out.push_back(0x00);
    return out;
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

// Texts that would run past the table's room are not written, so the table after it stays whole.
bool writeMessageTable(u32 tableOffset, u32 tableSize, const std::vector<Message>& messages) {
    const u32 first = 2 * static_cast<u32>(messages.size());
    std::vector<std::vector<u8>> texts;
    u32 end = first;
    for (const Message& message : messages) {
        texts.push_back(messageBytes(message));
        end += static_cast<u32>(texts.back().size());
    }
    if (end > tableSize) {
        PORT_LOG_ERROR("board", "message table at 0x%X needs %u bytes of its %u", tableOffset, end,
                       tableSize);
        const std::vector<u8> empty = messageBytes({});
        if (first + empty.size() > tableSize)
            return false;
        texts.assign(messages.size(), {});
        texts[0] = empty;
    }
    u32 at = first;
    for (u32 n = 0; n < messages.size(); ++n) {
        writeConvertedWord(tableOffset + 2 * n, static_cast<u16>(texts[n].empty() ? first : at));
        for (const u8 b : texts[n])
            writeConvertedByte(tableOffset + at++, b);
    }
    return end <= tableSize;
}

bool registerDisplayData() {
    return installConvertedDataBlock(kDisplayDataSectionOffset, kSectionReservation,
                                     sizeof kSectionReservation) &&
           installConvertedDataBuilder(&buildDisplayData);
}

} // namespace board
