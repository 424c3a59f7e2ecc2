#include "platform/arcade/fast_io_registers.h"

#include "port/iodriver/io_driver.h"
#include "port/sys/log.h"

#include <algorithm>

namespace {

u32 coinRegister(u32 node, u32 slot) {
    return kFastIoCoins + node * kFastIoNodeStride + slot * 4;
}

u16 coinWord(u32 reg) {
    u32 count = std::min<u32>(reg & kFastIoCoinCountMask, kCoinWordCountLimit);
    return static_cast<u16>(((reg & kFastIoCoinConditionBit) ? kCoinWordCondition : 0) | count);
}

u32 nodeStatus(u32 raw) {
    u32 status = (raw & 0xFF) ? kNodeStatusPresent : 0x001;
    if ((raw >> 8) & 0xFF)
        status |= 0x004;
    status |= ((raw >> 16) & 0xFF) ? kNodeStatusLive : 0x002;
    return status;
}

} // namespace

FastIoRegisters::FastIoRegisters() = default;
FastIoRegisters::~FastIoRegisters() = default;

u32 FastIoRegisters::fastIoOpen() {
    fastIoClose();
    u32 error = 0;
    mDriver = port::openIoDriver(kFastIoDevice, error);
    if (!mDriver)
        return error ? error : port::kIoDriverNoDevice;
    // Read once to see the board answers; nothing uses the values.
    u32 value = 0;
    error = fastIoReadRegister(kFastIoDeviceWord, value);
    for (u32 node = 0; node < kFastIoNodeCount && error == 0; ++node)
        error = fastIoReadRegister(kFastIoNodeStatus[node], value);
    if (error) {
        fastIoClose();
        return error;
    }
    std::fill(std::begin(mCachedStatus), std::end(mCachedStatus), 0);
    return 0;
}

void FastIoRegisters::fastIoClose() {
    mDriver.reset();
}

u32 FastIoRegisters::closeWhenOffline(u32 error) {
    if (error == port::kIoDriverOffline && mDriver) {
        PORT_LOG_ERROR("arcade", "the I/O board is offline; its driver is closed");
        mDriver.reset();
    }
    return error;
}

u32 FastIoRegisters::fastIoReadRegister(u32 offset, u32& value) {
    return mDriver ? closeWhenOffline(mDriver->readRegister(offset, value)) : port::kIoDriverOffline;
}

u32 FastIoRegisters::fastIoWriteRegister(u32 offset, u32 value) {
    return mDriver ? closeWhenOffline(mDriver->writeRegister(offset, value)) : port::kIoDriverOffline;
}

u32 FastIoRegisters::fastIoReadInputs(FastIoBlock& block) {
    for (u32 node = 0; node < kFastIoNodeCount; ++node) {
        u32 raw = 0;
        if (u32 error = fastIoReadRegister(kFastIoNodeStatus[node], raw))
            return error;
        // A status is taken once the board has refreshed it a few times since the last
        // acknowledgement; in between the last one stands.
        if (((raw >> 16) & 0xFF) > 2) {
            if (u32 error = fastIoWriteRegister(kFastIoNodeStatus[node], 0))
                return error;
            mCachedStatus[node] = nodeStatus(raw);
        }
        block.nodes[node].status = mCachedStatus[node];
    }
    for (u32 node = 0; node < kFastIoNodeCount; ++node) {
        for (u32 i = 0; i < 4; ++i) {
            if (u32 error = fastIoReadRegister(kFastIoInputs + node * kFastIoNodeStride + i * 4,
                                               block.nodes[node].inputs[i]))
                return error;
        }
    }
    for (u32 node = 0; node < kFastIoNodeCount; ++node) {
        for (u32 i = 0; i < 4; ++i) {
            if (u32 error = fastIoWriteRegister(kFastIoOutputs + node * kFastIoNodeStride + i * 4,
                                                block.nodes[node].outputs[i]))
                return error;
        }
    }
    for (u32 node = 0; node < kFastIoNodeCount; ++node) {
        for (u32 slot = 0; slot < kFastIoCoinSlots; ++slot) {
            s16& pending = block.nodes[node].pendingDecrements[slot];
            if (pending != 0) {
                // The board adds what is written to its counter.
                if (u32 error =
                        fastIoWriteRegister(coinRegister(node, slot), static_cast<u32>(-s32{pending})))
                    return error;
                pending = 0;
            }
            u32 reg = 0;
            if (u32 error = fastIoReadRegister(coinRegister(node, slot), reg))
                return error;
            block.nodes[node].coins[slot] = coinWord(reg);
        }
    }
    return 0;
}
