/*
 * Loads the tiny-chain file into two heap arrays, one of group records and one of node records,
 * beside a copy of the header. Loading first drops what was held, then reads head, groups and
 * nodes in file order, checking each part before it goes on. The arrays stay in locals until the
 * last check passes, so a failed load leaves the object without records. groupNodes then finds a
 * group's share of the one node array by adding up the counts before it.
 */
#include "engine/model/constraint/tiny_chain_resource.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_reader.h"

#include <bit>
#include <cstring>
#include <limits>

DV_DEFINE_CLASS(rCnsTinyChain)

// Records are copied from the file as they stand.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr u32 kTinyChainReaderBytes = 4096;

template <class Record> Record* readTinyChainRecords(StreamReader& reader, u64 count) {
    // The product is 64-bit, so a large count cannot wrap to a small size; the casts below need it
    // to fit 32 bits. With 96-byte nodes, 44739242 records stay under that limit and 44739243 do
    // not.
    const u64 bytes = count * sizeof(Record);
    if (count == 0 || bytes > reader.bytesLeft() || bytes > std::numeric_limits<u32>::max())
        return nullptr;
    DvAllocator* allocator = getClassAllocator(&rCnsTinyChain::sDTI);
    auto* records = static_cast<Record*>(allocator->allocate(static_cast<u32>(bytes), 16));
    if (records && reader.read(records, static_cast<u32>(bytes)) != bytes) {
        allocator->free(records);
        records = nullptr;
    }
    return records;
}

} // namespace

rCnsTinyChain::rCnsTinyChain() {
    mAttr = ResourceAttr::Native;
}

rCnsTinyChain::~rCnsTinyChain() {
    freeRecords();
}

void rCnsTinyChain::registerProperties(DvPropertyList* list) {
    rConstraint::registerProperties(list);
}

void rCnsTinyChain::freeRecords() {
    DvAllocator* allocator = getClassAllocator(&sDTI);
    if (mpGroupData)
        allocator->free(mpGroupData);
    if (mpNodeData)
        allocator->free(mpNodeData);
    // Nulled so that a later unload or the destructor does not free them again.
    mpGroupData = nullptr;
    mpNodeData = nullptr;
}

bool rCnsTinyChain::load(DvStream* stream) {
    unload();
    if (!stream)
        return false;
    StreamReader reader(stream, kTinyChainReaderBytes);
    u8 head[kHeadBytes];
    if (reader.read(head, kHeadBytes) != kHeadBytes)
        return false;
    u32 words[4];
    std::memcpy(words, head, sizeof words);
    if (words[0] != kMagic || words[1] != kVersion)
        return false;
    TinyChainHeader header;
    std::memcpy(&header, head + sizeof words, sizeof header);
    if (header.mGroupNum > kMaxGroupNum)
        return false;

    TinyChainGroupData* groups =
        header.mGroupNum != 0 ? readTinyChainRecords<TinyChainGroupData>(reader, header.mGroupNum) : nullptr;
    // Summed in 64 bits, so counts that would wrap a u32 round to mNodeNum do not match it.
    u64 nodeSum = 0;
    for (u32 g = 0; groups && g < header.mGroupNum; ++g)
        nodeSum += groups[g].mNodeNum;
    TinyChainNodeData* nodes = nullptr;
    // The unit walks each group's nodes through the one node array.
    bool ok = (header.mGroupNum == 0 || groups) && nodeSum == header.mNodeNum;
    if (ok && header.mNodeNum != 0) {
        nodes = readTinyChainRecords<TinyChainNodeData>(reader, header.mNodeNum);
        ok = nodes != nullptr;
    }
    if (!ok) {
        DvAllocator* allocator = getClassAllocator(&sDTI);
        if (groups)
            allocator->free(groups);
        return false;
    }
    mID = words[2];
    mPri = words[3];
    mHeader = header;
    mpGroupData = groups;
    mpNodeData = nodes;
    return true;
}

void rCnsTinyChain::unload() {
    mHeader = {};
    freeRecords();
}

void rCnsTinyChain::captureFromUnit(uConstraint* unit) {
    (void)unit;
}

// With node counts 3, 5 and 2, group 2 sets `first` to 8 and returns 2; group 3 sets it to 10, the
// total, and returns 0.
u32 rCnsTinyChain::groupNodes(u32 group, u32* first) const {
    u32 start = 0;
    for (u32 g = 0; mpGroupData && g < group && g < mHeader.mGroupNum; ++g)
        start += mpGroupData[g].mNodeNum;
    if (first)
        *first = start;
    return mpGroupData && group < mHeader.mGroupNum ? mpGroupData[group].mNodeNum : 0;
}
