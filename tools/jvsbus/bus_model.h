#pragma once

// The simulated bus: the platform's device at address 0 and a chain of card-reader devices, each
// answering the frames the master sends. Its own frame coding, written apart from the master's,
// so the two check each other.

#include "port/sys/types.h"

#include <array>
#include <string>
#include <vector>

struct SimCardReader {
    u8 address = 0; // 0 until the master gives one
    std::string idText;
    u8 switches = 0;              // bit 0x10 card present, bit 0x20 reader error
    std::array<u8, 24> card = {}; // bytes 8-15 the card id, 8-23 the card's data
    u8 output = 0;                // last output byte written
    u32 replyDelayMs = 0;         // how late the reader answers
    std::vector<u8> lastReply;    // payload, for retransmit requests
};

// One reply on its way back: the wire bytes and how long after the request they go out.
struct SimReply {
    u32 delayMs;
    std::vector<u8> wire;
};

class BusModel {
public:
    explicit BusModel(u32 readers);

    // Takes bytes off the line; gives the replies to send back (possibly none), in the order the
    // frames came. Every frame taken and every reply made is appended to `log` as "rx ..." /
    // "tx ..." lines.
    std::vector<SimReply> receive(const u8* bytes, u32 length, std::vector<std::string>& log);

    // Raised when no device waits for an address.
    bool sense() const;

    // Controls. A reader is named by its place in the chain, 1 first.
    SimCardReader* reader(u32 place);
    void unplug() { mReaders.clear(); }
    void setNode0Value(u8 value) { mNode0Value = value; }
    void setNode0Delay(u32 ms) { mNode0DelayMs = ms; }
    // The next `count` replies carry a wrong sum / status 3 / go unsent.
    void injectBadSums(u32 count) { mBadSums = count; }
    void injectBadSumStatus(u32 count) { mBadSumStatus = count; }
    void injectSilence(u32 count) { mSilence = count; }

private:
    struct Frame {
        u8 address;
        std::vector<u8> payload;
        bool sumGood;
        std::vector<u8> raw;
    };
    void takeByte(u8 byte, std::vector<Frame>& frames);
    // The reply payload (status first) to a request; empty when nobody answers. `delayMs` is how
    // late the answering device is.
    std::vector<u8> answer(const Frame& frame, bool& isReply, u32& delayMs);
    bool runCommands(SimCardReader* reader, const std::vector<u8>& request, std::vector<u8>& reply);
    std::vector<u8> encode(const std::vector<u8>& payload, bool badSum) const;
    SimCardReader* byAddress(u8 address);

    std::vector<SimCardReader> mReaders;
    u8 mNode0Value = 0;
    u32 mNode0DelayMs = 0;
    std::vector<u8> mNode0LastReply;
    u32 mBadSums = 0;
    u32 mBadSumStatus = 0;
    u32 mSilence = 0;

    // Receiver state.
    enum class Stage { Idle, Address, Length, Payload };
    Stage mStage = Stage::Idle;
    bool mEscape = false;
    Frame mFrame{};
    u32 mLength = 0;
};
