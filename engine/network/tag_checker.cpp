/*
 * Remembers members that left here and trades questions and answers about them with the other
 * members. onMemberLeft writes the departure into a ring of entries, asks the members that
 * mSyncDestination selects, and answers those that had asked earlier. dispatch hands incoming
 * messages to onRequest, which answers from the ring or, while the member is still here, leaves a
 * bit in mPending for onMemberLeft, and to onAnswer, which updates the ring entry. The session
 * must be set before setupHistory, because the ring lives in a block of the session's pool.
 */
#include "engine/network/tag_checker.h"

#include "engine/network/block_pool.h"
#include "engine/network/net_stream.h"

#include <algorithm>
#include <new>

namespace nNetwork {

DV_DEFINE_CLASS(TagChecker)
DV_DEFINE_CLASS(TagChecker::RpcSyncReq)
DV_DEFINE_CLASS(TagChecker::RpcSyncAns)

static_assert(TagChecker::kPoolHistoryEntries * sizeof(TagHistoryEntry) <= BlockPool::kBlockSize);

bool TagChecker::RpcSyncReq::serialize(DvStream* stream) {
    NetStreamWriter writer(stream);
    writer.writeU32(mMember);
    writer.writeU32(mMemberId);
    writer.writeU32(mMemberTag);
    return !writer.hasOverflowed();
}

// Reads the words in the order serialize writes them, and RpcSyncAns inherits both methods, so a
// change of layout touches both messages. The members are assigned before the error check, so
// don't use them when this returns false.
bool TagChecker::RpcSyncReq::deserialize(DvStream* stream) {
    NetStreamReader reader(stream);
    mMember = reader.readU32();
    mMemberId = reader.readU32();
    mMemberTag = reader.readU32();
    return !reader.hasError();
}

TagChecker::~TagChecker() {
    releaseHistory();
}

bool TagChecker::setupHistory() {
    if (mpHistory != nullptr)
        return true;
    BlockPool* pool = mpOwnerSession != nullptr ? mpOwnerSession->blockPool() : nullptr;
    u8* block = pool != nullptr ? pool->take() : nullptr;
    if (block == nullptr)
        return false;
    // Constructs the entries in the raw block: 42 of 24 bytes take 1008 bytes. The default mMember
    // of -1 makes findHistory pass over slots not yet written.
    mpHistory = new (block) TagHistoryEntry[kPoolHistoryEntries];
    mHistoryNum = kPoolHistoryEntries;
    mHistoryWrite = 0;
    mOwnsHistory = true;
    // Kept apart from the session, so that the block returns to this pool even if setSession has
    // named another session since.
    mpHistoryPool = pool;
    return true;
}

void TagChecker::releaseHistory() {
    if (!mOwnsHistory)
        return;
    if (mpHistoryPool != nullptr)
        mpHistoryPool->give(mpHistory);
    mpHistory = nullptr;
    mHistoryNum = 0;
    mHistoryWrite = 0;
    mOwnsHistory = false;
    mpHistoryPool = nullptr;
}

void TagChecker::clearHistory() {
    for (u32 i = 0; i < mHistoryNum; ++i)
        mpHistory[i] = TagHistoryEntry{};
    mHistoryWrite = 0;
}

void TagChecker::reset() {
    clearHistory();
    std::fill(std::begin(mPending), std::end(mPending), 0u);
}

TagHistoryEntry* TagChecker::findHistory(u32 id) {
    for (u32 step = 0; step < mHistoryNum; ++step) {
        // Adding mHistoryNum first keeps the unsigned sum from dropping below zero: with 42
        // entries, write slot 0 and step 1 it gives slot 41. Without history the loop doesn't run,
        // so the modulo never sees zero.
        TagHistoryEntry& entry = mpHistory[(mHistoryWrite + mHistoryNum - step) % mHistoryNum];
        if (entry.mMember >= 0 && entry.mId == id)
            return &entry;
    }
    return nullptr;
}

void TagChecker::onMemberLeft(s32 member) {
    if (mpOwnerSession == nullptr || member < 0 || member >= static_cast<s32>(kMemberCount))
        return;
    const s32 self = mpOwnerSession->selfMemberIndex();
    if (member == self)
        return;
    // The range check above keeps the shift within 0 to 15. Masks go by index, not id, so a bit
    // left set would later count for whoever holds this index next.
    const u32 bit = 1u << member;
    for (u32 i = 0; i < mHistoryNum; ++i) {
        mpHistory[i].mRequestMask &= ~bit;
        mpHistory[i].mAnswerMask &= ~bit;
    }
    for (u32& word : mPending)
        word &= ~bit;

    u32 id = 0;
    u32 tag = 0;
    if (!mpOwnerSession->memberIdentity(member, &id, &tag) || mHistoryNum == 0) {
        // Nothing to remember it by: the questions about it can get no answer any more.
        mPending[member] = 0;
        return;
    }

    TagHistoryEntry& entry = mpHistory[mHistoryWrite];
    mHistoryWrite = (mHistoryWrite + 1) % mHistoryNum;
    entry = TagHistoryEntry{};
    entry.mMember = member;
    entry.mId = id;
    entry.mTag = tag;

    RpcSyncReq request;
    request.mMember = static_cast<u32>(member);
    request.mMemberId = id;
    request.mMemberTag = tag;
    RpcSyncAns answer;
    answer.mMember = static_cast<u32>(member);
    answer.mMemberId = id;
    answer.mMemberTag = tag;
    for (s32 i = 0; i < static_cast<s32>(kMemberCount); ++i) {
        if (i == member || i == self)
            continue;
        if (mpOwnerSession->isAddressed(i, mSyncDestination)) {
            entry.mRequestMask |= 1u << i;
            mpOwnerSession->sendSystem(i, &request);
        }
        if ((mPending[member] >> i) & 1u)
            mpOwnerSession->sendSystem(i, &answer);
    }
    // Cleared after the loop, which still reads it to find who is waiting for an answer.
    mPending[member] = 0;
}

void TagChecker::dispatch(s32 sender, cRemoteCall* message) {
    if (mpOwnerSession == nullptr || message == nullptr || sender < 0 ||
        sender >= static_cast<s32>(kMemberCount))
        return;
    const DvDTI* record = message->getDTI();
    const bool isAnswer = record == &RpcSyncAns::sDTI;
    if (!isAnswer && record != &RpcSyncReq::sDTI)
        return;
    // RpcSyncAns derives from RpcSyncReq and adds no fields, so one cast serves both kinds.
    const auto& sync = *static_cast<const RpcSyncReq*>(message);
    // mPending and the masks are indexed by it.
    if (sync.mMember >= kMemberCount)
        return;
    if (isAnswer)
        onAnswer(sender, sync);
    else
        onRequest(sender, sync);
}

void TagChecker::noteDepartedFrom(s32 sender, u32 id) {
    // dispatch lets no negative sender through, so a host index of -1 matches nobody.
    if (sender == mpOwnerSession->hostMemberIndex())
        mpOwnerSession->addDepartedKey(id);
}

void TagChecker::onRequest(s32 sender, const RpcSyncReq& request) {
    const s32 member = static_cast<s32>(request.mMember);
    u32 id = 0;
    u32 tag = 0;
    // The index alone is not enough: another member may hold it by now, and then the question is
    // about an earlier one.
    if (mpOwnerSession->memberIdentity(member, &id, &tag) && id == request.mMemberId) {
        // Still here: the answer goes out when it leaves here.
        mPending[member] |= 1u << sender;
        return;
    }
    RpcSyncAns answer;
    answer.mMember = request.mMember;
    answer.mMemberId = request.mMemberId;
    const TagHistoryEntry* entry = findHistory(request.mMemberId);
    if (entry != nullptr && entry->mMember == member) {
        answer.mMemberTag = entry->mTag;
    } else {
        answer.mMemberTag = kUnknownTag;
        noteDepartedFrom(sender, request.mMemberId);
    }
    mpOwnerSession->sendSystem(sender, &answer);
}

void TagChecker::onAnswer(s32 sender, const RpcSyncReq& answer) {
    TagHistoryEntry* entry = findHistory(answer.mMemberId);
    if (entry != nullptr && entry->mMember == static_cast<s32>(answer.mMember)) {
        entry->mAnswerMask |= 1u << sender;
        entry->mHighestTag = std::max(entry->mHighestTag, answer.mMemberTag);
        return;
    }
    noteDepartedFrom(sender, answer.mMemberId);
}

} // namespace nNetwork
