#pragma once

#include "port/sys/types.h"

#include <memory>
#include <string>

namespace port {

// A serial port opened raw: 8 data bits, no parity, one stop bit, no flow control of any kind.
// One thread at a time may use an object.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Reads what the driver holds, up to `capacity` bytes. When it holds nothing, waits up to
    // `timeoutMs` for a first byte (0 does not wait). Gives the bytes read, 0 on a time-out, -1
    // when the port failed.
    virtual s32 read(u8* buffer, u32 capacity, u32 timeoutMs) = 0;
    // Hands all `length` bytes to the driver. False when the port failed or stayed full for a
    // second.
    virtual bool write(const u8* data, u32 length) = 0;
    // The clear-to-send line (the bus's sense line): true while it is raised.
    virtual bool clearToSend() = 0;
    // Raises or drops the request-to-send line.
    virtual void setRequestToSend(bool raised) = 0;
    // Drops everything queued in either direction.
    virtual void purge() = 0;
    // Bytes handed to the driver that have not gone out yet: the driver's output queue, or, on a
    // pseudo-terminal whose line file's peer counts what it reads, what the peer has not read. A
    // device cannot answer a request still in here. 0 when the port cannot tell.
    virtual u32 unsentBytes() = 0;
};

// The device path of a port name: the setting SERIAL_PORT_<name> (environment), else
// "/dev/ttyS<n-1>" for "COM<n>", else the name itself. Empty for an empty name.
std::string serialDevicePath(const std::string& portName);

// The sideband file that carries the modem lines of a port whose device has none (a
// pseudo-terminal): the setting SERIAL_LINES_<name>, else "<device path>.lines" when that file
// exists, else empty.
std::string serialLinesPath(const std::string& portName);

// Opens a port by name for reading and writing, not shared: a second open of the same device
// fails while the first is held. Null (with a log line) when the device cannot be opened or set up.
std::unique_ptr<SerialPort> openSerialPort(const std::string& portName, u32 baud);

} // namespace port
