#pragma once

#include "port/sys/types.h"

#include <vector>

// Puts one incoming message back together from the reads of a message-mode pipe. A message
// that fits one read is that read; a longer one announces its size in its frame's length field
// (the 32-bit little-endian word at offset 4, plus the 8 bytes of the frame's head), which is
// accepted only within the bound. A message whose bytes do not match what it announced is
// dropped whole.
class MessageAssembler {
public:
    // Far above any frame the service sends, and far below what could hurt the process.
    static constexpr u32 kDefaultMaxMessageBytes = 16u << 20;
    static constexpr u32 kFrameHeadBytes = 8;

    enum class Outcome {
        Partial,  // the message goes on
        Complete, // message() and size() hold it until the next chunk
        Dropped,  // the message ended and did not match its announced size
    };

    explicit MessageAssembler(u32 maxMessageBytes = kDefaultMaxMessageBytes) : mMaxBytes(maxMessageBytes) {}

    // One read: `bytes`/`size`, with `more` when the pipe said the message goes on. A message
    // that is one read is not copied: message() points into `bytes`.
    Outcome addChunk(const u8* bytes, u32 size, bool more);
    const u8* message() const { return mMessage; }
    u32 size() const { return mMessageSize; }
    // Forgets a message in progress (the pipe was lost).
    void reset();

private:
    enum class State { Idle, Assembling, Discarding };

    u32 mMaxBytes;
    State mState = State::Idle;
    std::vector<u8> mBuffer;
    u32 mAssembled = 0;
    u32 mExpected = 0;
    const u8* mMessage = nullptr;
    u32 mMessageSize = 0;
};
