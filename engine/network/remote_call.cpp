#include "engine/network/remote_call.h"

#include "engine/core/reflection/object_serializer.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/network/net_stream.h"
#include "engine/network/system_messages.h"
#include "engine/network/tag_checker.h"

#include <algorithm>
#include <cstring>
#include <memory>

DV_DEFINE_CLASS(cRemoteCall)

namespace remote_call_framing {

// An instance made through the registry, deleted through its class.
struct DeleteObject {
    void operator()(DvObject* object) const { delete object; }
};

// The sending side of the raw-delta form: the object's bytes XOR those of a fresh instance, so
// what equals the construction state (the virtual-table pointer among it) travels as zero.
bool writeRawDelta(DvStream* stream, cRemoteCall* message) {
    DvDTI* record = message->getDTI();
    const u32 size = record->instanceSize();
    if (size > cRemoteCall::kMessageMax)
        return false;
    std::unique_ptr<DvObject, DeleteObject> fresh(record->newInstance());
    if (!fresh)
        return false;
    u8 bytes[cRemoteCall::kMessageMax];
    u8 base[cRemoteCall::kMessageMax];
    std::memcpy(bytes, static_cast<const void*>(message), size);
    std::memcpy(base, static_cast<const void*>(fresh.get()), size);
    for (u32 i = 0; i < size; ++i)
        bytes[i] ^= base[i];
    NetStreamWriter writer(stream);
    writer.writeBytes(bytes, size);
    return !writer.hasOverflowed();
}

} // namespace remote_call_framing

void cRemoteCall::registerProperties(DvPropertyList* list) {
    list->append(
        DvProperty(this, "mAttribute", PropertyType::U32, PropertyAttribute::Bookkeeping, &mAttribute));
}

bool cRemoteCall::serialize(DvStream* stream) {
    ObjectSerializer serializer(0x10000);
    return serializer.saveBinary(stream, 0, this, 0, nullptr);
}

bool cRemoteCall::deserialize(DvStream* stream) {
    ObjectSerializer serializer(0x10000);
    return serializer.loadBinary(stream, 0, this, 0) != nullptr;
}

bool writeRemoteCall(DvStream* stream, cRemoteCall* message) {
    if (stream == nullptr || message == nullptr)
        return false;
    {
        NetStreamWriter writer(stream);
        writer.writeU32(message->getDTI()->id());
        if (writer.hasOverflowed())
            return false;
    }
    if ((message->mAttribute & cRemoteCall::kAttributeObjectFormat) != 0) {
        ObjectSerializer serializer(0x10000);
        return serializer.saveBinary(stream, 0, message, 0, nullptr);
    }
    if ((message->mAttribute & cRemoteCall::kAttributeRawDelta) != 0)
        return remote_call_framing::writeRawDelta(stream, message);
    return message->serialize(stream);
}

bool isSystemMessageRecord(const DvDTI* record) {
    using namespace nNetwork;
    static const DvDTI* const kRecords[] = {
        &RpcNetSystem_TryConnect::sDTI, &RpcNetSystem_ReqDetour::sDTI,   &RpcNetSystem_AnsDetour::sDTI,
        &RpcNetSystem_RouteKey::sDTI,   &RpcNetSystem_RouteKeyAck::sDTI, &RpcNetSystem_LinkState::sDTI,
        &RpcNetSystem_Core::sDTI,       &RpcNetSystem_HealthCheck::sDTI, &RpcNetSystem_Leave::sDTI,
        &RpcNetSystem_Entry::sDTI,      &RpcNetSystem_Match::sDTI,       &RpcNetSystem_Terminate::sDTI,
        &RpcNetSystem_Config::sDTI,     &TagChecker::RpcSyncReq::sDTI,   &TagChecker::RpcSyncAns::sDTI,
    };
    return record != nullptr &&
           std::find(std::begin(kRecords), std::end(kRecords), record) != std::end(kRecords);
}

cRemoteCall* readRemoteCall(DvStream* stream) {
    if (stream == nullptr)
        return nullptr;
    u32 id = 0;
    {
        NetStreamReader reader(stream);
        id = reader.readU32();
        if (reader.hasError())
            return nullptr;
    }
    // A peer names the class: only our own message records, registered under their names, are
    // made, never an arbitrary registered class.
    DvDTI* record = DvDTI::findById(id);
    if (!isSystemMessageRecord(record))
        return nullptr;
    std::unique_ptr<DvObject, remote_call_framing::DeleteObject> instance(record->newInstance());
    if (!instance || !instance->isKindOf(&cRemoteCall::sDTI))
        return nullptr;
    auto* message = static_cast<cRemoteCall*>(instance.get());
    // Received bytes go only through the class's own reader: neither the object format nor the
    // raw delta ever loads a peer's bytes.
    if (message->mAttribute != 0 || !message->deserialize(stream))
        return nullptr;
    instance.release();
    return message;
}

namespace remote_call_detail {

void writeScaled(NetStreamWriter& writer, u32 value) {
    writer.writeVarUInt(value >> 4);
}

u32 readScaled(NetStreamReader& reader) {
    const u32 scaled = reader.readVarUInt();
    if (scaled > (0xFFFFFFFFu >> 4)) {
        reader.setError();
        return 0;
    }
    // A sender's value of 0xFFFFFFF0 or more would come back one past 32 bits: keep it at the top.
    const u64 value = (static_cast<u64>(scaled) + 1) * 16;
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(value);
}

} // namespace remote_call_detail
