#pragma once

// Registered classes a peer might name that are not session-layer messages: they count what is
// made of them, so a test sees whether a read created one.

#include "engine/network/remote_call.h"

namespace remote_call_probe {

inline int gMadeCount = 0;

// A remote call of a class of our own; its reader would take anything.
class ProbeCall : public cRemoteCall {
    DV_DECLARE_CLASS(ProbeCall)
public:
    ProbeCall() { ++gMadeCount; }
    bool deserialize(DvStream*) override { return true; }
    u32 mValue = 0;
};

// The same in the raw-delta form.
class ProbeDeltaCall : public cRemoteCall {
    DV_DECLARE_CLASS(ProbeDeltaCall)
public:
    ProbeDeltaCall() {
        ++gMadeCount;
        mAttribute = kAttributeRawDelta;
    }
    u32 mValue = 0x01010101u;
    u8 mBytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
};

// Any other registered class.
class ProbeObject : public DvObject {
    DV_DECLARE_CLASS(ProbeObject)
public:
    ProbeObject() { ++gMadeCount; }
};

// In the test program's class setup.
void registerProbeClasses();

} // namespace remote_call_probe
