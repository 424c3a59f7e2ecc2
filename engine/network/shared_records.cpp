/*
 * Keeps named records whose ownership and contents move between session members by messages. A
 * message comes from the network callback through CProtocol::receive to Object::receive, which
 * parses its head and acts on it; answers and pushes leave through send. An acquire of an owned
 * record can wait in mPending until a release or a member's departure frees the record. The
 * constructor registers the listener with session 0, open binds the callback, and close unbinds
 * it. The hash ring stands apart from this path: it maps names to nodes, while sendRecord looks
 * only at the node already set on the record.
 */
#include "engine/network/shared_records.h"

#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/network/net_stream.h"
#include "engine/network/network_system.h"
#include "engine/network/session.h"
#include "engine/network/session_database.h"
#include "port/sys/log.h"

#include <algorithm>
#include <cstdio>

namespace nNetwork::nSharedMemory2 {

DV_DEFINE_CLASS(CNode)
DV_DEFINE_CLASS(CRecord)
DV_DEFINE_CLASS(CConsistentHash)
DV_DEFINE_CLASS(CProtocol)
DV_DEFINE_CLASS(Object)

namespace {

constexpr u32 kSendSequencedFlags = Session::kSendSequenced;
constexpr u32 kSendPlainFlags = 0x4;
constexpr u32 kBookkeeping = PropertyAttribute::Bookkeeping << 16;

Session* sessionZero() {
    // Looked up at each call, not cached: the network system may be absent, and session 0 may no
    // longer be the one an Object registered with.
    sNetwork* network = sNetwork::spInstance;
    return network != nullptr ? network->session(0) : nullptr;
}

// Whether the object found under a key is of `Class` or derived from it.
template <class Class> Class* asClass(void* found) {
    auto* object = static_cast<DvObject*>(found);
    // Null stands both for a missing key and for an object of another class, so callers need only
    // one check.
    return object != nullptr && object->isKindOf(&Class::sDTI) ? static_cast<Class*>(object)
                                                                           : nullptr;
}

} // namespace

// --- The ring ---

CConsistentHash::~CConsistentHash() {
    clear();
}

void CConsistentHash::init(u32 virtualNodes) {
    // The binary search in findNode depends on sorted keys, so this must be set before the first
    // insert.
    mRing.mSorted = true;
    mVirtualNodeNum = virtualNodes;
    mIsInitialised = true;
}

DvString CConsistentHash::virtualNodeName(s32 id, u32 index) {
    char node[32];
    // The newline is part of the hashed name and keeps id and index apart: without it, id 1 index
    // 11 and id 11 index 1 would both end in "111". Changing the format moves the placements.
    std::snprintf(node, sizeof node, "shm_node_no_%d\n", id);
    char name[48];
    std::snprintf(name, sizeof name, "%s%u", node, index);
    return DvString(name);
}

bool CConsistentHash::addNode(CNode* node) {
    if (node == nullptr)
        return false;
    // A second node with an id already on the ring fails at j = 0: nothing is rolled back, the
    // first node keeps its keys and only the new one is deleted.
    for (u32 j = 0; j < mVirtualNodeNum; ++j) {
        if (mRing.insert(virtualNodeName(node->mId, j), node))
            continue;
        // Half a node on the ring would place names on it that it never answers for.
        for (u32 k = 0; k < j; ++k)
            mRing.remove(virtualNodeName(node->mId, k));
        delete node;
        return false;
    }
    return true;
}

CNode* CConsistentHash::findNode(const DvString& name) const {
    const u32 count = mRing.getKeyCount();
    if (count == 0)
        return nullptr;
    // Finds the lowest key not below the hash. With keys 10, 20, 30 and hash 25, middle 1 (20)
    // sets low to 2, middle 2 (30) sets high to 2, and index 2 is taken. Hash 31 ends with low at
    // 3, the count, and wraps to index 0.
    const u32 hash = DvMap::hashString(name);
    u32 low = 0;
    u32 high = count;
    while (low < high) {
        const u32 middle = low + (high - low) / 2;
        if (mRing.getKeyAt(middle) < hash)
            low = middle + 1;
        else
            high = middle;
    }
    return static_cast<CNode*>(mRing.getAt(low == count ? 0 : low));
}

void CConsistentHash::clear() {
    // Nodes first, each once: a node stands behind many keys.
    std::vector<CNode*> nodes;
    // The nodes are gathered before anything is removed, because removing keys would change the
    // indices this loop walks.
    for (u32 i = 0; i < mRing.getKeyCount(); ++i) {
        auto* node = static_cast<CNode*>(mRing.getAt(i));
        if (node != nullptr && std::find(nodes.begin(), nodes.end(), node) == nodes.end())
            nodes.push_back(node);
    }
    for (CNode* node : nodes) {
        // The names are built again from mId, so a node's mId must not change while it is on the
        // ring.
        for (u32 j = 0; j < mVirtualNodeNum; ++j)
            mRing.remove(virtualNodeName(node->mId, j));
        delete node;
    }
    mRing.clear();
}

void CConsistentHash::release() {
    clear();
    mIsInitialised = false;
}

// --- The protocol ---

void CProtocol::receive(s32 sender, const u8* data, u32 size) {
    if (mpOwner != nullptr && mIsBound)
        mpOwner->receive(sender, data, size);
}

// --- The records ---

Object::Object() {
    // mpSession is set only when the registration succeeded, and open refuses while it is null.
    if (Session* session = sessionZero(); session != nullptr && session->addListener(&mListener))
        mpSession = session;
    else
        PORT_LOG_WARNING("network", "shared records made without session 0 stay closed");
}

Object::~Object() {
    // Closing comes first, so that the network's callback no longer leads to this object while its
    // members are torn down.
    if (mInit)
        close();
    // Only the session it registered with, and only while that is still session 0.
    if (Session* session = sessionZero(); session != nullptr && session == mpSession)
        session->removeListener(&mListener);
    mPending.clear();
    mRecords.clear();
}

void Object::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "mInit", PropertyType::Bool, kBookkeeping, &mInit));
    list->append(DvProperty(this, "mType", PropertyType::S32, kBookkeeping, &mType));
}

bool Object::open(s32 type) {
    if (mInit || mpSession == nullptr)
        return false;
    sNetwork* network = sNetwork::spInstance;
    if (network == nullptr)
        return false;
    // A ring the caller has already set up through hash() is kept, with its nodes.
    if (!mHash.isInitialised())
        mHash.init(kVirtualNodesPerNode);
    // Close leaves the waiting acquires in the list; those of an earlier opening must not be
    // granted in this one.
    mPending.clear();
    // The kind separates the two record types on the session: type 0 uses kind 5, any other type
    // kind 6.
    mpProtocol = new CProtocol(this, type == 0 ? 5u : 6u);
    network->setCallback(mpProtocol->mKind, mpProtocol, &CProtocol::receive);
    mpProtocol->mIsBound = true;
    mType = type;
    mInit = true;
    return true;
}

void Object::close() {
    if (!mInit)
        return;
    if (mHash.isInitialised())
        mHash.release();
    if (mpProtocol != nullptr && mpProtocol->mIsBound) {
        // The network was given the protocol's address in open, so the callback is cleared before
        // the protocol is deleted.
        if (sNetwork* network = sNetwork::spInstance)
            network->clearCallback(mpProtocol->mKind);
        mpProtocol->mIsBound = false;
    }
    delete mpProtocol;
    mpProtocol = nullptr;
    mInit = false;
}

bool Object::addRecord(CRecord* record) {
    // The name is read as the key here and again for pushes on a host change, so it must stay the
    // same while the record is registered.
    return record != nullptr && mRecords.insert(record->mName, record);
}

void Object::removeRecord(const DvString& name) {
    mRecords.remove(name);
    // Acquires left waiting on the name would count against their member's limit and could be
    // granted a later record of the same name.
    std::erase_if(mPending, [&](const Pending& entry) { return entry.mName.compare(name.text()) == 0; });
}

CRecord* Object::findRecord(const DvString& name) const {
    return asClass<CRecord>(mRecords.find(name));
}

s32 Object::hostIndex() const {
    Session* session = sessionZero();
    // The -1 matches no requester, because receive drops negative senders; without a session
    // nobody passes as host.
    return session != nullptr && session->database() != nullptr ? session->database()->hostIndex() : -1;
}

s32 Object::selfIndex() const {
    Session* session = sessionZero();
    return session != nullptr && session->database() != nullptr ? session->database()->selfIndex() : -1;
}

bool Object::send(const void* data, u32 size, s32 destination, bool sequenced) {
    Session* session = sessionZero();
    // False after close or without session 0. The answers and pushes in this file ignore the
    // result, so a message that fails to go out is not repeated.
    if (mpProtocol == nullptr || !mpProtocol->mIsBound || session == nullptr)
        return false;
    return session->send(data, size, destination, sequenced ? kSendSequencedFlags : kSendPlainFlags,
                         mpProtocol->mKind);
}

namespace {

// A message's head: the value, the type and the name.
void writeHead(NetStreamWriter& writer, u32 value, RecordMessage type, const DvString& name) {
    writer.writeU32(value);
    writer.writeU8(static_cast<u8>(type));
    // The length travels in one byte: a length of 256 would be written as 0 with 256 characters
    // behind it, hence the cut at 255.
    const u32 length = std::min(name.length(), 255u);
    writer.writeU8(static_cast<u8>(length));
    writer.writeBytes(name.text(), length);
}

} // namespace

void Object::answer(RecordMessage type, u32 value, const DvString& name, s32 to, bool sequenced) {
    u8 buffer[kRecordMessageBytes];
    DvMemoryStream stream(buffer, sizeof buffer, DvMemoryStream::kModeWritable);
    {
        NetStreamWriter writer(&stream);
        writeHead(writer, value, type, name);
    }
    send(buffer, stream.tell(), to, sequenced);
}

void Object::sendRecord(s32 destination, const DvString& name, CRecord* record) {
    // A record not yet placed, or placed on another member, is passed over silently.
    if (record == nullptr || record->mpNode == nullptr || record->mpNode->mId != selfIndex())
        return;
    u8 buffer[kRecordMessageBytes];
    DvMemoryStream stream(buffer, sizeof buffer, DvMemoryStream::kModeWritable);
    {
        NetStreamWriter writer(&stream);
        // A push answers no request, so its value is 0 and the receiver does not use it. The
        // record's contents follow directly after the name, within the same 4096 bytes.
        writeHead(writer, 0, RecordMessage::Push, name);
    }
    record->write(stream);
    send(buffer, stream.tell(), destination, record->mIsSequenced);
}

u32 Object::pendingOf(s32 member) const {
    return static_cast<u32>(
        std::count_if(mPending.begin(), mPending.end(), [&](const Pending& entry) { return entry.mMember == member; }));
}

void Object::acquire(s32 sender, u32 value, const DvString& name, u8 force) {
    CRecord* record = findRecord(name);
    // Only the host may take a record from its owner.
    if (force == kForceTakeOver && sender != hostIndex()) {
        answer(RecordMessage::Refused, value, name, sender, record == nullptr || record->mIsSequenced);
        return;
    }
    // A free record goes to whoever asks, whatever the force; an owned one changes hands here only
    // by the host's take-over. The contents are sent before the grant.
    if (record != nullptr && (force == kForceTakeOver || record->mOwner < 0)) {
        record->mOwner = sender;
        sendRecord(sender, name, record);
        answer(RecordMessage::Granted, value, name, sender, record->mIsSequenced);
        return;
    }
    // A nonzero force never waits: the requester gets its refusal at once.
    if (force != 0) {
        answer(RecordMessage::Refused, value, name, sender, record == nullptr || record->mIsSequenced);
        return;
    }
    // Waiting is only for a record this member holds, and only so many per member.
    if (record == nullptr || pendingOf(sender) >= kPendingPerMember)
        return;
    // With 8 acquires already waiting, a member's ninth was dropped above without an answer.
    mPending.push_back({name, sender, value});
}

void Object::write(s32 sender, u32 value, const DvString& name, u8 force, DvStream& rest) {
    CRecord* record = findRecord(name);
    if (record == nullptr)
        return;
    // Only the host may overwrite a record it does not own.
    const bool forced = force != 0 && sender == hostIndex();
    // A free record has owner -1, which no sender equals, so a plain write needs an acquire first.
    if (sender != record->mOwner && !forced) {
        answer(RecordMessage::Refused, value, name, sender, record->mIsSequenced);
        return;
    }
    // The stream stands just past the force byte, where the contents begin. They are read before
    // the push, so the others get the new contents; the owner stays the same.
    record->read(rest);
    answer(RecordMessage::Granted, value, name, sender, record->mIsSequenced);
    sendRecord(Session::kToOthers, name, record);
}

void Object::receive(s32 sender, const u8* data, u32 size) {
    if (mpProtocol == nullptr || !mpProtocol->mIsBound || data == nullptr || sender < 0)
        return;
    DvMemoryStream stream(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    NetStreamReader reader(&stream);
    const u32 value = reader.readU32();
    const auto type = static_cast<RecordMessage>(reader.readU8());
    if (reader.hasError())
        return;
    // Answers are matched by the request value alone, so the name behind it is left unread.
    if (type == RecordMessage::Granted || type == RecordMessage::Refused) {
        if (mpHandler == nullptr)
            return;
        if (type == RecordMessage::Granted)
            mpHandler->granted(value);
        else
            mpHandler->refused(value);
        return;
    }
    if (type == RecordMessage::Ignored || static_cast<u8>(type) > static_cast<u8>(RecordMessage::Refused))
        return;
    const u32 length = reader.readU8();
    // Zeroed and one byte longer than the longest name, so a name of 15 characters still ends in a
    // null.
    char text[kRecordNameMax + 1] = {};
    if (reader.hasError() || length > kRecordNameMax || !reader.readBytes(text, length))
        return;
    const DvString name(text);
    u8 force = 0;
    // Only these two types carry a force byte. Reading one for a push would swallow the first byte
    // of its contents.
    if (type == RecordMessage::Acquire || type == RecordMessage::Write) {
        force = reader.readU8();
        if (reader.hasError())
            return;
    }
    switch (type) {
    case RecordMessage::Acquire:
        acquire(sender, value, name, force);
        break;
    case RecordMessage::Release:
        // A release from a member that does not own the record changes nothing.
        if (CRecord* record = findRecord(name); record != nullptr && record->mOwner == sender) {
            record->mOwner = -1;
            processPending();
        }
        break;
    case RecordMessage::Write:
        write(sender, value, name, force, stream);
        break;
    case RecordMessage::Push:
        if (CRecord* record = findRecord(name))
            record->read(stream);
        break;
    default:
        break;
    }
}

void Object::processPending() {
    // With members 2 and 5 waiting in that order for one free record, 2 becomes its owner and 5
    // then finds it taken and stays in the list.
    for (auto entry = mPending.begin(); entry != mPending.end();) {
        CRecord* record = findRecord(entry->mName);
        if (record == nullptr || record->mOwner >= 0) {
            ++entry;
            continue;
        }
        record->mOwner = entry->mMember;
        // Copied because the erase destroys the entry, while the answer still needs its value,
        // name and member.
        const Pending granted = *entry;
        entry = mPending.erase(entry);
        answer(RecordMessage::Granted, granted.mValue, granted.mName, granted.mMember, record->mIsSequenced);
    }
}

void Object::memberLeft(s32 member) {
    // A departed member's waiting acquires would otherwise take a record nobody can release.
    std::erase_if(mPending, [&](const Pending& entry) { return entry.mMember == member; });
    for (u32 i = 0; i < mRecords.getKeyCount(); ++i) {
        CRecord* record = asClass<CRecord>(mRecords.getAt(i));
        if (record != nullptr && record->mOwner == member) {
            // If member 3 leaves and 5 is waiting, the owner goes from 3 to -1 and then, in
            // processPending, to 5.
            record->mOwner = -1;
            processPending();
        }
    }
}

void Object::Listener::onMemberLeave(s32 member, const NetMemberRecord*) {
    mOwner.memberLeft(member);
}

void Object::Listener::onHostChange(s32 member, u32) {
    // Only the member the change names goes on; sendRecord then skips the records not placed on
    // it.
    if (member != mOwner.selfIndex())
        return;
    for (u32 i = 0; i < mOwner.mRecords.getKeyCount(); ++i) {
        if (CRecord* record = asClass<CRecord>(mOwner.mRecords.getAt(i)))
            mOwner.sendRecord(member, record->mName, record);
    }
}

} // namespace nNetwork::nSharedMemory2
