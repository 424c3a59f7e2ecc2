#pragma once

// Frames of the JVS bus, both directions: sync 0xE0, the address (never escaped), the length (the
// bytes that follow, sum included), the payload and the sum of address, length and payload mod 256.
// After the address, 0xE0 and 0xD0 travel as 0xD0 followed by the byte minus 1.

#include "port/sys/types.h"

inline constexpr u8 kJvsSync = 0xE0;
inline constexpr u8 kJvsEscape = 0xD0;
inline constexpr u8 kJvsMasterAddress = 0x00;
inline constexpr u8 kJvsBroadcastAddress = 0xFF;
// The longest payload a frame carries (the length byte counts the sum too).
inline constexpr u32 kJvsMaxPayload = 254;
// Room for any encoded frame: sync, address, then length, payload and sum all escaped.
inline constexpr u32 kJvsMaxEncodedFrame = 2 + 2 * (kJvsMaxPayload + 2);

// Reply status bytes and the report byte of a command that went well.
inline constexpr u8 kJvsStatusNormal = 1;
inline constexpr u8 kJvsStatusUnknownCommand = 2;
inline constexpr u8 kJvsStatusBadSum = 3;
inline constexpr u8 kJvsStatusOverflow = 4;
inline constexpr u8 kJvsReportNormal = 1;

// Writes the frame for `payload` into `out`. Gives the bytes written, 0 when the payload is longer
// than kJvsMaxPayload or `capacity` is too small.
u32 jvsEncodeFrame(u8 address, const u8* payload, u32 length, u8* out, u32 capacity);

// Takes bytes off the line one at a time and recognises frames. An unescaped 0xE0 always starts a
// new frame, so a lost byte costs one frame, never the stream.
class JvsFrameDecoder {
public:
    enum class Result {
        Pending, // no frame ended with this byte
        Frame,   // a frame ended and its sum matched: address(), payload(), payloadSize()
        Corrupt, // a frame ended with a wrong sum, or announced a length of 0
    };

    Result feed(u8 byte);
    // Forgets a frame in progress.
    void reset() { mStage = Stage::Idle; }

    // The last frame that ended (Frame or Corrupt).
    u8 address() const { return mAddress; }
    const u8* payload() const { return mPayload; }
    u32 payloadSize() const { return mCount; }

private:
    enum class Stage { Idle, Address, Length, Payload };
    Stage mStage = Stage::Idle;
    bool mEscaped = false;
    u8 mAddress = 0;
    u8 mLength = 0;
    u8 mSum = 0;
    u32 mCount = 0;
    u8 mPayload[kJvsMaxPayload] = {};
};
