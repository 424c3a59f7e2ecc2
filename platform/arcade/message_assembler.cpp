/*
 * Turns a run of pipe reads into one whole message, or into a single Dropped at its end. The first
 * read decides whether a longer message is collected or discarded, and later reads follow that
 * state. Each call withdraws the previous message pointer, so a caller must use a Complete message
 * before it feeds the next read or reuses its read buffer.
 */
#include "platform/arcade/message_assembler.h"

#include <cstring>

void MessageAssembler::reset() {
    mState = State::Idle;
    mBuffer.clear();
    mBuffer.shrink_to_fit();
    mAssembled = 0;
    mExpected = 0;
    mMessage = nullptr;
    mMessageSize = 0;
}

MessageAssembler::Outcome MessageAssembler::addChunk(const u8* bytes, u32 size, bool more) {
    mMessage = nullptr;
    mMessageSize = 0;
    if (mState == State::Idle && !mBuffer.empty()) {
        mBuffer.clear(); // the last message, handed out already
        mBuffer.shrink_to_fit();
    }

    switch (mState) {
    case State::Idle: {
        if (!more) {
            if (size == 0)
                return Outcome::Dropped;
            mMessage = bytes;
            mMessageSize = size;
            return Outcome::Complete;
        }
        // A first read under 8 bytes leaves this at 0 and is refused below. The sum is 64-bit
        // because a length near 0xFFFFFFFF plus 8 would wrap to a small, acceptable size.
        u64 expected = 0;
        if (size >= kFrameHeadBytes) {
            u32 length = static_cast<u32>(bytes[4]) | static_cast<u32>(bytes[5]) << 8 |
                         static_cast<u32>(bytes[6]) << 16 | static_cast<u32>(bytes[7]) << 24;
            expected = static_cast<u64>(length) + kFrameHeadBytes;
        }
        // A message that goes on must announce more than this read holds, within the bound.
        if (expected <= size || expected > mMaxBytes) {
            mState = State::Discarding;
            return Outcome::Partial;
        }
        // With a length field of 5000 the buffer takes 5008 bytes; a first read of 4096 leaves 912
        // to come.
        mBuffer.assign(static_cast<size_t>(expected), 0);
        std::memcpy(mBuffer.data(), bytes, size);
        mAssembled = size;
        mExpected = static_cast<u32>(expected);
        mState = State::Assembling;
        return Outcome::Partial;
    }
    case State::Assembling: {
        // mAssembled never exceeds mExpected, so this subtraction cannot wrap, while adding size
        // to mAssembled could.
        if (size > mExpected - mAssembled) {
            // Longer than announced: never written past the buffer.
            reset();
            if (!more)
                return Outcome::Dropped;
            mState = State::Discarding;
            return Outcome::Partial;
        }
        if (size > 0)
            std::memcpy(mBuffer.data() + mAssembled, bytes, size);
        mAssembled += size;
        if (more)
            return Outcome::Partial;
        mState = State::Idle;
        if (mAssembled != mExpected) {
            reset();
            return Outcome::Dropped;
        }
        mMessage = mBuffer.data();
        mMessageSize = mAssembled;
        return Outcome::Complete;
    }
    // Reads are swallowed up to the last one, so the tail is not mistaken for the start of a new
    // message.
    case State::Discarding:
        if (more)
            return Outcome::Partial;
        reset();
        return Outcome::Dropped;
    }
    return Outcome::Dropped;
}
