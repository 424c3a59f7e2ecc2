#pragma once

#include "engine/core/classes/object.h"

class DvStream;
class NetStreamReader;
class NetStreamWriter;

// A message peers exchange as an engine object: on the wire its class id (big-endian u32), then
// its payload. The receiver recreates it through the type registry, lets it read its payload,
// hands it to the component of its class and deletes it.
class cRemoteCall : public DvObject {
    DV_DECLARE_CLASS(cRemoteCall)
public:
    // mAttribute: how the payload is written. A per-class constant set by the constructor, never
    // sent. Every system message writes its payload itself (0).
    static constexpr u32 kAttributeObjectFormat = 0x1; // the binary object format
    static constexpr u32 kAttributeRawDelta = 0x2;     // bytes XOR a freshly built instance's

    // The sender's buffer for one message, and the largest class the raw-delta form writes.
    static constexpr u32 kMessageMax = 1024;

    cRemoteCall() = default;
    ~cRemoteCall() override = default;

    void registerProperties(DvPropertyList* list) override;

    // Writes the payload; false when the stream lacked room or the fields cannot be sent. The base
    // writes the object in the binary object format.
    virtual bool serialize(DvStream* stream);
    // Reads the payload; false when it fell short or holds a value out of range. The base reads the
    // binary object format; readRemoteCall never calls it on received bytes.
    virtual bool deserialize(DvStream* stream);

    u32 mAttribute = 0;
};

// Writes the message's class id and payload into `stream` (in practice a 1024-byte memory
// stream). False when the stream lacked room (the bytes are then a truncated message) or the
// message refused its fields.
bool writeRemoteCall(DvStream* stream, cRemoteCall* message);

// Reads one message, or null. Only the session layer's own message classes are made, each through
// its own reader: an unknown id, the id of any other class, a short payload or an out-of-range
// field gives null and creates nothing that outlives the call. The caller owns and deletes what it
// gets.
cRemoteCall* readRemoteCall(DvStream* stream);

// True for the type records of the message classes that readRemoteCall accepts.
bool isSystemMessageRecord(const DvDTI* record);

// Helpers of the message readers and writers.
namespace remote_call_detail {

// A cost or time sent as a varint of value / 16: the receiver gets (value / 16 + 1) x 16, so 0
// arrives as 16. A varint above what a 32-bit value / 16 can give sets the reader's error flag.
void writeScaled(NetStreamWriter& writer, u32 value);
u32 readScaled(NetStreamReader& reader);

} // namespace remote_call_detail
