/*
 * Plays the device side of the bus: request bytes go in, and encoded replies with their delays
 * come out. receive() feeds each byte to takeByte(), which gathers frames; answer() picks the
 * device a frame is for, runCommands() fills in the reply payload and encode() puts it in wire
 * form. The frame being gathered is kept between calls, so a request may arrive in pieces. Readers
 * start without an address and can be reached singly once a broadcast has given them one. The
 * injected faults are counters that replies use up.
 */
#include "tools/jvsbus/bus_model.h"

#include <cstdio>

namespace {

constexpr u8 kSync = 0xE0;
// A data byte equal to either code travels as this mark and then the value less one: 0xE0 as D0
// DF, 0xD0 as D0 CF.
constexpr u8 kMark = 0xD0;
constexpr u8 kBroadcast = 0xFF;
// The length byte counts the sum too.
constexpr size_t kMaxReplyPayload = 254;
constexpr u8 kStatusOverflow = 0x04;

std::string hexLine(const char* prefix, const std::vector<u8>& bytes) {
    std::string line = prefix;
    char text[4];
    for (u8 b : bytes) {
        std::snprintf(text, sizeof text, " %02X", b);
        line += text;
    }
    return line;
}

} // namespace

BusModel::BusModel(u32 readers) : mReaders(readers) {
    for (u32 i = 0; i < readers; ++i)
        mReaders[i].idText = "BUS SIMULATOR;CARD READER;Ver1.00;PLACE " + std::to_string(i + 1);
}

bool BusModel::sense() const {
    for (const SimCardReader& reader : mReaders) {
        if (reader.address == 0)
            return false;
    }
    return true;
}

SimCardReader* BusModel::reader(u32 place) {
    return place >= 1 && place <= mReaders.size() ? &mReaders[place - 1] : nullptr;
}

SimCardReader* BusModel::byAddress(u8 address) {
    for (SimCardReader& reader : mReaders) {
        // Address 0 belongs to the platform's device and also marks a reader still waiting for
        // one, so it must not match a reader here.
        if (reader.address != 0 && reader.address == address)
            return &reader;
    }
    return nullptr;
}

void BusModel::takeByte(u8 byte, std::vector<Frame>& frames) {
    // Data equal to the sync code is escaped on the wire, so a bare one restarts the receiver at
    // any stage and an unfinished frame is dropped.
    if (byte == kSync) {
        mStage = Stage::Address;
        mEscape = false;
        mFrame = Frame{};
        mFrame.raw.push_back(byte);
        return;
    }
    if (mStage == Stage::Idle)
        return;
    mFrame.raw.push_back(byte);
    if (mStage == Stage::Address) {
        mFrame.address = byte;
        mStage = Stage::Length;
        return;
    }
    if (byte == kMark) {
        mEscape = true;
        return;
    }
    u8 value = mEscape ? static_cast<u8>(byte + 1) : byte;
    mEscape = false;
    if (mStage == Stage::Length) {
        mLength = value;
        // The length counts the sum, so 0 cannot describe a frame; it is dropped unanswered and
        // unlogged.
        mStage = value == 0 ? Stage::Idle : Stage::Payload;
        return;
    }
    if (mFrame.payload.size() + 1 < mLength) {
        mFrame.payload.push_back(value);
        return;
    }
    // Taken over the unescaped values, modulo 256: address 01, length 02 and payload 10 need the
    // sum 13.
    u8 sum = static_cast<u8>(mFrame.address + mLength);
    for (u8 b : mFrame.payload)
        sum = static_cast<u8>(sum + b);
    mFrame.sumGood = sum == value;
    mStage = Stage::Idle;
    frames.push_back(mFrame);
}

// Payload 01 01 becomes E0 00 03 01 01 05; the address 0 adds nothing to the sum. The payload may
// hold at most 254 bytes or the length byte wraps, which receive() checks beforehand.
std::vector<u8> BusModel::encode(const std::vector<u8>& payload, bool badSum) const {
    std::vector<u8> out = {kSync, 0x00};
    auto put = [&out](u8 value) {
        if (value == kSync || value == kMark) {
            out.push_back(kMark);
            out.push_back(static_cast<u8>(value - 1));
        } else {
            out.push_back(value);
        }
    };
    u8 length = static_cast<u8>(payload.size() + 1);
    u8 sum = length;
    put(length);
    for (u8 b : payload) {
        sum = static_cast<u8>(sum + b);
        put(b);
    }
    put(badSum ? static_cast<u8>(sum + 1) : sum);
    return out;
}

// Runs the commands packed in one request in turn, appending each report to `reply`. It stops with
// false at an unknown or cut-short command; the reports and outputs of those before it stand.
bool BusModel::runCommands(SimCardReader* reader, const std::vector<u8>& request, std::vector<u8>& reply) {
    size_t at = 0;
    auto has = [&](size_t n) { return at + n <= request.size(); };
    while (at < request.size()) {
        const u8 command = request[at];
        if (!reader) {
            // The platform's device at address 0.
            if (command == 0x01 && has(2)) {
                reply.insert(reply.end(), {0x01, mNode0Value});
                at += 2;
            } else if (command == 0x04) {
                reply.push_back(0x01);
                at += 1;
            } else if (command == 0x05 && has(3)) {
                reply.push_back(0x01);
                at += 3;
            } else {
                return false;
            }
            continue;
        }
        switch (command) {
        case 0x10:
            reply.push_back(0x01);
            reply.insert(reply.end(), reader->idText.begin(), reader->idText.end());
            reply.push_back(0x00);
            at += 1;
            break;
        case 0x11:
        case 0x12:
        case 0x13: {
            static const u8 versions[3] = {0x13, 0x30, 0x10};
            reply.insert(reply.end(), {0x01, versions[command - 0x11]});
            at += 1;
            break;
        }
        case 0x14:
            // Switches: 2 players, 12 each; an empty entry; general-purpose outputs: 8; then the
            // end of the table.
            reply.insert(reply.end(), {0x01, 0x01, 0x02, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x08, 0x00,
                                       0x00, 0x00});
            at += 1;
            break;
        case 0x26:
            // A count of 0 would wrap in the subtraction below and ask for a huge insert.
            if (!has(2) || request[at + 1] == 0)
                return false;
            reply.push_back(0x01);
            reply.push_back(reader->switches);
            reply.insert(reply.end(), request[at + 1] - 1u, 0x00);
            at += 2;
            break;
        case 0x61:
            reply.push_back(0x01);
            reply.insert(reply.end(), reader->card.begin(), reader->card.end());
            at += 1;
            break;
        case 0x32:
            if (!has(2) || !has(2u + request[at + 1]))
                return false;
            if (request[at + 1] > 0)
                reader->output = request[at + 2];
            reply.push_back(0x01);
            at += 2u + request[at + 1];
            break;
        default:
            return false;
        }
    }
    return true;
}

std::vector<u8> BusModel::answer(const Frame& frame, bool& isReply, u32& delayMs) {
    isReply = false;
    delayMs = 0;
    if (frame.address == kBroadcast) {
        if (!frame.sumGood || frame.payload.size() < 2)
            return {};
        if (frame.payload[0] == 0xF0 && frame.payload[1] == 0xD9) {
            for (SimCardReader& reader : mReaders)
                reader.address = 0;
            return {};
        }
        if (frame.payload[0] == 0xF1) {
            for (SimCardReader& reader : mReaders) {
                // The first reader still without an address takes it and alone answers, so with
                // two readers the second such broadcast reaches the second.
                if (reader.address == 0) {
                    reader.address = frame.payload[1];
                    isReply = true;
                    delayMs = reader.replyDelayMs;
                    return {0x01, 0x01};
                }
            }
        }
        return {};
    }
    SimCardReader* reader = byAddress(frame.address);
    if (frame.address != 0 && !reader)
        return {};
    isReply = true;
    delayMs = reader ? reader->replyDelayMs : mNode0DelayMs;
    if (!frame.sumGood)
        return {0x03};
    // Comes before the commands run, so a request refused this way writes no output and leaves the
    // last reply as it was.
    if (mBadSumStatus > 0) {
        --mBadSumStatus;
        return {0x03};
    }
    std::vector<u8>& lastReply = reader ? reader->lastReply : mNode0LastReply;
    // Gives the stored payload again without running its commands a second time.
    if (frame.payload.size() == 1 && frame.payload[0] == 0x2F)
        return lastReply.empty() ? std::vector<u8>{0x02} : lastReply;
    std::vector<u8> reply = {0x01};
    if (!runCommands(reader, frame.payload, reply))
        reply[0] = 0x02;
    // Stored before any injected silence or wrong sum is applied, so a retransmit request can
    // still fetch a reply spoiled on the way.
    lastReply = reply;
    return reply;
}

std::vector<SimReply> BusModel::receive(const u8* bytes, u32 length, std::vector<std::string>& log) {
    std::vector<Frame> frames;
    for (u32 i = 0; i < length; ++i)
        takeByte(bytes[i], frames);
    std::vector<SimReply> out;
    for (const Frame& frame : frames) {
        log.push_back(hexLine(frame.sumGood ? "rx" : "rx-bad-sum", frame.raw));
        bool isReply = false;
        u32 delayMs = 0;
        std::vector<u8> reply = answer(frame, isReply, delayMs);
        if (!isReply)
            continue;
        // A 0x26 asking for 255 bytes gets here: the status, the report byte, the switches and 254
        // zeros make 257.
        if (reply.size() > kMaxReplyPayload) {
            // No length byte can say it: the device owns up to an overflow instead.
            log.push_back("tx-overflow " + std::to_string(reply.size()));
            reply = {kStatusOverflow};
        }
        // Tested before the wrong sums, so an unsent reply uses up none of them.
        if (mSilence > 0) {
            --mSilence;
            log.push_back(hexLine("tx-silent", reply));
            continue;
        }
        bool badSum = mBadSums > 0;
        if (badSum)
            --mBadSums;
        std::vector<u8> wire = encode(reply, badSum);
        log.push_back(hexLine("tx", wire));
        out.push_back({delayMs, std::move(wire)});
    }
    return out;
}
