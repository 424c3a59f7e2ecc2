// This list follows the engine's fixed class registration order; keep each class at its place.
#include "engine/network/network_classes.h"

#include "engine/network/block_buffer.h"
#include "engine/network/block_pool.h"
#include "engine/network/net_buffer.h"
#include "engine/network/net_object.h"
#include "engine/network/net_service_error.h"
#include "engine/network/protocol.h"
#include "engine/network/route.h"

void registerNetworkClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    registerClass<nNetwork::BlockPool>("nNetwork::BlockPool", &DvObject::sDTI);
    registerClass<nNetwork::BlockBuffer>("nNetwork::BlockBuffer", &DvObject::sDTI);
    registerClass<nNetwork::BlockQueue>("nNetwork::BlockQueue", &nNetwork::BlockBuffer::sDTI);
    // In the class table's order; the protocol base is abstract.
    registerClass<nNetwork::Protocol>("nNetwork::Protocol", &DvObject::sDTI, DvDTI::kFlagNotCreatable);
    registerClass<nNetwork::ProtocolStandard>("nNetwork::ProtocolStandard", &nNetwork::Protocol::sDTI);
    registerClass<nNetwork::ProtocolStandard::Queue>("nNetwork::ProtocolStandard::Queue",
                                                     &nNetwork::BlockQueue::sDTI);
    registerClass<nNetwork::ProtocolBroadcast>("nNetwork::ProtocolBroadcast", &nNetwork::Protocol::sDTI);
    registerClass<nNetwork::ProtocolMinimum>("nNetwork::ProtocolMinimum", &nNetwork::Protocol::sDTI);
    registerClass<nNetwork::Route>("nNetwork::Route", &DvObject::sDTI);
}

void registerNetworkValueClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    registerClass<DvNetObject>("DvNetObject", &DvObject::sDTI);
    registerClass<DvNetServiceError>("DvNetServiceError", &DvNetObject::sDTI);
    registerClass<DvNetUniqueId>("DvNetUniqueId", &DvNetObject::sDTI);
}
