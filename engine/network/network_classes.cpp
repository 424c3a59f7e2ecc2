// This list follows the engine's fixed class registration order; keep each class at its place.
#include "engine/network/network_classes.h"

#include "engine/network/achievement_object.h"
#include "engine/network/block_buffer.h"
#include "engine/network/block_pool.h"
#include "engine/network/connect.h"
#include "engine/network/match.h"
#include "engine/network/net_buffer.h"
#include "engine/network/net_callback.h"
#include "engine/network/net_context.h"
#include "engine/network/net_object.h"
#include "engine/network/net_service_error.h"
#include "engine/network/net_storage_unit.h"
#include "engine/network/network_system.h"
#include "engine/network/protocol.h"
#include "engine/network/ranking_records.h"
#include "engine/network/ranking_service.h"
#include "engine/network/remote_call.h"
#include "engine/network/route.h"
#include "engine/network/search_filters.h"
#include "engine/network/session.h"
#include "engine/network/session_database.h"
#include "engine/network/session_driver.h"
#include "engine/network/session_listener.h"
#include "engine/network/session_member.h"
#include "engine/network/session_views.h"
#include "engine/network/shared_records.h"
#include "engine/network/state_machine.h"
#include "engine/network/storage_service.h"
#include "engine/network/system_messages.h"
#include "engine/network/tag_checker.h"
#include "engine/network/transport.h"
#include "engine/network/voice_chat.h"

// Each call ties a C++ type to its full registered name and to its parent's static type record.
// The parent is passed as the address of a static object, not looked up by name, so a class may be
// listed before its own parent. Several are, and sorting the list parents first would change the
// fixed order. A new class needs the name string, the template argument and the parent record to
// agree, since a wrong parent record still compiles.
void registerNetworkClasses() {
    // The flag belongs to this function alone; registerNetworkValueClasses keeps its own, so
    // running one list does not mark the other as done.
    static bool registered = false;
    // A plain bool with no lock around it: two threads making the first call together could both
    // get past this test, which is why the calls belong on one thread.
    if (registered)
        return;
    // Set before the list runs, so a nested call made during registration would return at once
    // instead of registering everything twice.
    registered = true;

    registerClass<uNetStorage>("uNetStorage", &cUnit::sDTI);
    // sNetwork also inherits the SessionNetwork interface, but a record names one parent, and that
    // is the cSystem side.
    registerClass<sNetwork>("sNetwork", &cSystem::sDTI);
    // sNetwork::createSession makes its sessions through this record's newInstance instead of
    // calling the constructor directly.
    registerClass<nNetwork::Session>("nNetwork::Session", &DvObject::sDTI);
    registerClass<nNetwork::Context>("nNetwork::Context", &DvObject::sDTI);
    registerClass<nNetwork::BlockPool>("nNetwork::BlockPool", &DvObject::sDTI);
    registerClass<nNetwork::BlockBuffer>("nNetwork::BlockBuffer", &DvObject::sDTI);
    // The parent here is BlockBuffer, not DvObject. The other queues in this list hang from
    // BlockQueue in turn, which gives chains such as Callback::Queue, BlockQueue, BlockBuffer,
    // DvObject.
    registerClass<nNetwork::BlockQueue>("nNetwork::BlockQueue", &nNetwork::BlockBuffer::sDTI);
    registerClass<nNetwork::Callback>("nNetwork::Callback", &DvObject::sDTI);
    // Nesting in C++ does not decide the parent: Entry lives inside Callback, yet its record hangs
    // from DvObject.
    registerClass<nNetwork::Callback::Entry>("nNetwork::Callback::Entry", &DvObject::sDTI);
    registerClass<nNetwork::Callback::Queue>("nNetwork::Callback::Queue", &nNetwork::BlockQueue::sDTI);
    // The parent DvNetObject is registered by registerNetworkValueClasses, not in this list; only
    // the address of its record is needed here. sNetwork::createRanking makes the ranking object
    // through this record.
    registerClass<nNetwork::nRanking::Object>("nNetwork::nRanking::Object", &DvNetObject::sDTI);
    // Its parent, cStateMachineBase::StateBase, comes much later in this same list.
    registerClass<nNetwork::nRanking::Object::StateBase>("nNetwork::nRanking::Object::StateBase",
                                                         &cStateMachineBase::StateBase::sDTI);
    registerClass<nNetwork::nAchievement::Object>("nNetwork::nAchievement::Object", &DvObject::sDTI);
    registerClass<nNetwork::Storage>("nNetwork::Storage", &DvObject::sDTI);
    registerClass<nNetwork::VoiceChat>("nNetwork::VoiceChat", &DvObject::sDTI);
    registerClass<nNetwork::VoiceChat::Talker>("nNetwork::VoiceChat::Talker", &DvObject::sDTI);
    registerClass<nNetwork::nSharedMemory2::CNode>("nNetwork::nSharedMemory2::CNode", &DvObject::sDTI);
    registerClass<nNetwork::nSharedMemory2::CConsistentHash>("nNetwork::nSharedMemory2::CConsistentHash",
                                                             &DvObject::sDTI);
    registerClass<nNetwork::nSharedMemory2::CProtocol>("nNetwork::nSharedMemory2::CProtocol", &DvObject::sDTI);
    registerClass<nNetwork::nSharedMemory2::Object>("nNetwork::nSharedMemory2::Object", &DvObject::sDTI);
    registerClass<nNetwork::nSharedMemory2::CRecord>("nNetwork::nSharedMemory2::CRecord", &DvObject::sDTI);
    registerClass<nNetwork::Transport>("nNetwork::Transport", &DvObject::sDTI);
    registerClass<nNetwork::Transport::ForwardQueue>("nNetwork::Transport::ForwardQueue",
                                                     &nNetwork::BlockQueue::sDTI);
    // In the class table's order; the protocol base is abstract.
    registerClass<nNetwork::Protocol>("nNetwork::Protocol", &DvObject::sDTI, DvDTI::kFlagNotCreatable);
    // The concrete protocols are registered without the flags argument, so the not-creatable mark
    // stays on their base alone.
    registerClass<nNetwork::ProtocolStandard>("nNetwork::ProtocolStandard", &nNetwork::Protocol::sDTI);
    // A queue nested in a protocol is still a block queue, so its parent is BlockQueue and not the
    // protocol around it.
    registerClass<nNetwork::ProtocolStandard::Queue>("nNetwork::ProtocolStandard::Queue",
                                                     &nNetwork::BlockQueue::sDTI);
    registerClass<nNetwork::ProtocolBroadcast>("nNetwork::ProtocolBroadcast", &nNetwork::Protocol::sDTI);
    registerClass<nNetwork::ProtocolMinimum>("nNetwork::ProtocolMinimum", &nNetwork::Protocol::sDTI);
    registerClass<nNetwork::Match>("nNetwork::Match", &DvObject::sDTI);
    registerClass<nNetwork::Connect>("nNetwork::Connect", &DvObject::sDTI);
    registerClass<nNetwork::SessionDatabase>("nNetwork::SessionDatabase", &DvObject::sDTI);
    registerClass<nNetwork::SessionDriver>("nNetwork::SessionDriver", &DvObject::sDTI);
    registerClass<nNetwork::Route>("nNetwork::Route", &DvObject::sDTI);
    // The message names are the message types on the wire: registered exactly as peers expect.
    registerClass<nNetwork::TagChecker>("nNetwork::TagChecker", &DvObject::sDTI);
    // Names cRemoteCall as parent although cRemoteCall itself is registered a few entries further
    // down.
    registerClass<nNetwork::TagChecker::RpcSyncReq>("nNetwork::TagChecker::RpcSyncReq", &cRemoteCall::sDTI);
    // The answer derives from the request, not directly from cRemoteCall: the chain runs
    // RpcSyncAns, RpcSyncReq, cRemoteCall, DvObject. A test for the request type by parentage
    // would therefore match an answer too.
    registerClass<nNetwork::TagChecker::RpcSyncAns>("nNetwork::TagChecker::RpcSyncAns",
                                                    &nNetwork::TagChecker::RpcSyncReq::sDTI);
    // Sits between its derived calls: the two tag checker calls come before it and the
    // RpcNetSystem calls after it.
    registerClass<cRemoteCall>("cRemoteCall", &DvObject::sDTI);
    registerClass<nNetwork::RpcNetSystem_TryConnect>("nNetwork::RpcNetSystem_TryConnect", &cRemoteCall::sDTI);
    registerClass<nNetwork::RpcNetSystem_ReqDetour>("nNetwork::RpcNetSystem_ReqDetour", &cRemoteCall::sDTI);
    registerClass<nNetwork::RpcNetSystem_AnsDetour>("nNetwork::RpcNetSystem_AnsDetour", &cRemoteCall::sDTI);
    registerClass<nNetwork::RpcNetSystem_RouteKey>("nNetwork::RpcNetSystem_RouteKey", &cRemoteCall::sDTI);
    registerClass<nNetwork::RpcNetSystem_RouteKeyAck>("nNetwork::RpcNetSystem_RouteKeyAck",
                                                      &cRemoteCall::sDTI);
    registerClass<nNetwork::RpcNetSystem_LinkState>("nNetwork::RpcNetSystem_LinkState", &cRemoteCall::sDTI);
    registerClass<nNetwork::RpcNetSystem_Core>("nNetwork::RpcNetSystem_Core", &cRemoteCall::sDTI);
    registerClass<nNetwork::RpcNetSystem_HealthCheck>("nNetwork::RpcNetSystem_HealthCheck",
                                                      &cRemoteCall::sDTI);
    registerClass<nNetwork::RpcNetSystem_Leave>("nNetwork::RpcNetSystem_Leave", &cRemoteCall::sDTI);
    registerClass<nNetwork::RpcNetSystem_Entry>("nNetwork::RpcNetSystem_Entry", &cRemoteCall::sDTI);
    registerClass<nNetwork::RpcNetSystem_Match>("nNetwork::RpcNetSystem_Match", &cRemoteCall::sDTI);
    registerClass<nNetwork::RpcNetSystem_Terminate>("nNetwork::RpcNetSystem_Terminate", &cRemoteCall::sDTI);
    registerClass<nNetwork::RpcNetSystem_Config>("nNetwork::RpcNetSystem_Config", &cRemoteCall::sDTI);
    // The general state base, listed after the ranking state base that derives from it.
    registerClass<cStateMachineBase::StateBase>("cStateMachineBase::StateBase", &DvObject::sDTI);
    registerClass<nNetwork::SessionListener>("nNetwork::SessionListener", &DvObject::sDTI);
    // The record views; the two search-key views stay out of the tools' class lists.
    registerClass<nNetwork::SearchKeyPtr>("nNetwork::SearchKeyPtr", &DvObject::sDTI, DvDTI::kFlagHidden);
    registerClass<nNetwork::SearchKeyListPtr>("nNetwork::SearchKeyListPtr", &DvObject::sDTI,
                                              DvDTI::kFlagHidden);
    registerClass<nNetwork::SearchFilterPtr>("nNetwork::SearchFilterPtr", &DvObject::sDTI,
                                             DvDTI::kFlagHidden);
    registerClass<nNetwork::SearchFilterListPtr>("nNetwork::SearchFilterListPtr", &DvObject::sDTI,
                                                 DvDTI::kFlagHidden);
    // From here on the flags argument is absent again, so the hidden mark covers just the four
    // search views above.
    registerClass<nNetwork::UpdaterPtr>("nNetwork::UpdaterPtr", &DvObject::sDTI);
    registerClass<nNetwork::ScoreOptionPtr>("nNetwork::ScoreOptionPtr", &DvObject::sDTI);
    registerClass<nNetwork::Member>("nNetwork::Member", &DvObject::sDTI);
}

// The second run works like the first but with its own guard. All its classes descend from
// DvNetObject, the root registered at its head.
void registerNetworkValueClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    // Here the parent does come before its children, unlike in parts of the first list.
    registerClass<DvNetObject>("DvNetObject", &DvObject::sDTI);
    registerClass<DvNetServiceError>("DvNetServiceError", &DvNetObject::sDTI);
    registerClass<DvNetUniqueId>("DvNetUniqueId", &DvNetObject::sDTI);
    // Score is listed ahead of DvNetRanking, the class it is nested in. The two are siblings under
    // DvNetObject, so neither record refers to the other.
    registerClass<DvNetRanking::Score>("DvNetRanking::Score", &DvNetObject::sDTI);
    registerClass<DvNetRanking>("DvNetRanking", &DvNetObject::sDTI);
}
