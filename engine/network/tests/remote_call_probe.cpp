/*
 * Defines the records of the three probe classes and registers each with its name and parent, so
 * that tests can name them by id.
 */
#include "engine/network/tests/remote_call_probe.h"

namespace remote_call_probe {

DV_DEFINE_CLASS(ProbeCall)
DV_DEFINE_CLASS(ProbeDeltaCall)
DV_DEFINE_CLASS(ProbeObject)

void registerProbeClasses() {
    registerClass<ProbeCall>("RemoteCallTest::ProbeCall", &cRemoteCall::sDTI);
    registerClass<ProbeDeltaCall>("RemoteCallTest::ProbeDeltaCall", &cRemoteCall::sDTI);
    registerClass<ProbeObject>("RemoteCallTest::ProbeObject", &DvObject::sDTI);
}

} // namespace remote_call_probe
