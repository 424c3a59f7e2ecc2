#pragma once

#include "port/sys/types.h"

// The 160-bit digest of a block of words, with the round structure and constants of SHA-1: the
// same bytes give the same five words on the side that writes a shader cache and the side that
// checks it. Made on the caller's stack for one digest; allocates nothing.
class DigestObject {
public:
    DigestObject() = default;
    virtual ~DigestObject() = default;

    // The digest of the first `byteLength` bytes at `words`, in memory order; `out` gets the five
    // state words in the machine's own byte order. Any thread.
    void compute(const u32* words, u32 byteLength, u32 out[5]);
    // One compression step: the 16 words are read big-endian (byte 0 of the block is the top byte
    // of its first word).
    void compressBlock(const u32 block[16], u32 state[5]);
};
