#pragma once

#include "port/sys/types.h"

#include <memory>

namespace port {

// Error codes of the I/O board's driver; every code other than kIoDriverOk is a failure.
enum IoDriverError : u32 {
    kIoDriverOk = 0,
    kIoDriverNoDevice = 1,    // no register file for the device (no board or simulator running)
    kIoDriverOffline = 2,     // the board went away after the open: ended, killed or replaced
    kIoDriverBadRegister = 3, // offset not 4-aligned or outside the register space
    kIoDriverAccessFault = 4, // the board refused the access
};

// One open handle on the I/O board's 32-bit registers. Registers are byte offsets into the
// board's register space. Any thread; each access is atomic on its register. A handle notices
// within a second a board that has gone without a word (killed, or replaced by a board started
// anew): from then on every access fails with kIoDriverOffline and the failure is logged once.
class IoDriver {
public:
    virtual ~IoDriver() = default;

    // Gives an IoDriverError; `value` is set only on success.
    virtual u32 readRegister(u32 offset, u32& value) = 0;
    // Gives an IoDriverError. The board decides what a write does: most registers store the
    // value, coin counters add it to their count.
    virtual u32 writeRegister(u32 offset, u32 value) = 0;
};

// Opens device `device` (the game uses 1). Null with `error` set when it cannot be opened.
std::unique_ptr<IoDriver> openIoDriver(u32 device, u32& error);

} // namespace port
