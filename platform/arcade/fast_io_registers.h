#pragma once

#include "port/sys/types.h"

#include <cstddef>
#include <memory>

namespace port {
class IoDriver;
}

// One node's share of a FastIO exchange.
struct FastIoNode {
    u32 inputs[4];  // read; only the first is decoded
    u32 outputs[4]; // written
    // Read: bits 14-15 coin condition, bits 0-13 count.
    u16 coins[2];
    // Written: coins to take off slots 0 and 1 at the next exchange.
    s16 pendingDecrements[2];
    // Computed: kNodeStatusPresent | kNodeStatusLive when the node is valid.
    u32 status;
};
static_assert(sizeof(FastIoNode) == 44);
static_assert(offsetof(FastIoNode, outputs) == 16 && offsetof(FastIoNode, coins) == 32 &&
              offsetof(FastIoNode, pendingDecrements) == 36 && offsetof(FastIoNode, status) == 40);

struct FastIoBlock {
    FastIoNode nodes[2];
};
static_assert(sizeof(FastIoBlock) == 88 && offsetof(FastIoBlock, nodes[1]) == 44);

inline constexpr u32 kFastIoNodeCount = 2;
inline constexpr u32 kFastIoCoinSlots = 2;

inline constexpr u32 kNodeStatusPresent = 0x100;
inline constexpr u32 kNodeStatusLive = 0x200;
inline bool isNodeValid(u32 status) {
    return (status & (kNodeStatusPresent | kNodeStatusLive)) == (kNodeStatusPresent | kNodeStatusLive);
}

// Register offsets in the driver's register space. Node 1's registers are node 0's plus
// kFastIoNodeStride, except its status register.
inline constexpr u32 kFastIoDevice = 1;
inline constexpr u32 kFastIoDeviceWord = 0x400;
inline constexpr u32 kFastIoNodeStatus[kFastIoNodeCount] = {0x4000, 0x4004};
inline constexpr u32 kFastIoNodeStride = 0x80;
inline constexpr u32 kFastIoOutputs = 0x4100;
inline constexpr u32 kFastIoInputs = 0x4120;
inline constexpr u32 kFastIoCoins = 0x4140;
// A coin register read: bit 31 the condition flag, bits 0-30 the count.
inline constexpr u32 kFastIoCoinConditionBit = 0x80000000;
inline constexpr u32 kFastIoCoinCountMask = 0x7FFFFFFF;
// The coin word keeps 14 bits of count.
inline constexpr u16 kCoinWordCondition = 0x8000;
inline constexpr u16 kCoinWordCountLimit = 0x3FFF;

// The register layer over the I/O driver: its handle and the cached node statuses. Caller's
// thread only. Results are driver error codes: 0 success, anything else a failure.
class FastIoRegisters {
public:
    FastIoRegisters();
    ~FastIoRegisters();
    FastIoRegisters(const FastIoRegisters&) = delete;
    FastIoRegisters& operator=(const FastIoRegisters&) = delete;

    // Opens device 1, reads the device word and both status registers, clears the cached
    // statuses. On failure nothing stays open.
    u32 fastIoOpen();
    void fastIoClose();
    // False once closed, or once the board went offline: a board that has gone is not taken up
    // again without a new open.
    bool isOpen() const { return mDriver != nullptr; }
    u32 fastIoReadRegister(u32 offset, u32& value);
    u32 fastIoWriteRegister(u32 offset, u32 value);
    // One exchange: node statuses (acknowledging fresh ones), inputs, outputs, pending coin
    // decrements (each cleared in `block` once written) and coin words. Stops at the first
    // failed access, leaving `block` partly filled.
    u32 fastIoReadInputs(FastIoBlock& block);

private:
    u32 closeWhenOffline(u32 error);

    std::unique_ptr<port::IoDriver> mDriver;
    u32 mCachedStatus[kFastIoNodeCount] = {};
};
