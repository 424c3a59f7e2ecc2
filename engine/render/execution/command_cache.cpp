/*
 * Packs a run of recorded draw commands into one block, and later copies that block into a frame's
 * command memory instead of recording the draws again. cDraw::beginCommandCapture marks where the
 * run starts; endCommandCapture passes its keys to capture, which measures the block in one pass
 * and fills it in a second. While filling, capture also gathers the parameter slots that the
 * checksum covers. replay patches current parameter values into the fresh copy, moves its record
 * pointers and appends a key per enabled draw. It does not compare the checksum: isValid is a
 * separate call to make first.
 */
#include "engine/render/execution/command_cache.h"

#include "engine/core/memory/allocator.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_system.h"
#include "port/sys/log.h"

#include <algorithm>
#include <cstring>
#include <vector>

DV_DEFINE_CLASS(nDraw::CommandCache)

namespace nDraw {

namespace {

// Slots whose bindings never invalidate a cache.
constexpr u32 kUntrackedHandles[] = {0xEA1AC55E, 0x828154DC, 0x4ACD74E4, 0x9E0225EC, 0xD88B43D8};
// Depth 64 is still walked; deeper references are left out without failing the capture.
constexpr u32 kMaxTrackDepth = 64;
constexpr u32 kMaxReferences = 64;

// A size of 0 marks a command that is not one of the four draws, and both passes of capture skip
// it.
u32 commandBytes(DrawCommandType type) {
    switch (type) {
    case DrawCommandType::Draw:
        return sizeof(DrawPrimitiveRecord);
    case DrawCommandType::IndexedDraw:
        return sizeof(DrawIndexedRecord);
    case DrawCommandType::InstancedDraw:
        return sizeof(DrawInstancedRecord);
    case DrawCommandType::InstancedIndexedDraw:
        return sizeof(DrawInstancedIndexedRecord);
    default:
        return 0;
    }
}

u32 headerOf(const u8* command) {
    u32 header;
    std::memcpy(&header, command, 4);
    return header;
}

// One offset, taken from DrawIndexedRecord, serves all four draw types, so their records must sit
// at the same offset in each.
DrawRecordSet* recordsOf(u8* command) {
    return reinterpret_cast<DrawRecordSet*>(command + offsetof(DrawIndexedRecord, records));
}

u32 valueCount(const DrawShaderRecord* record) {
    const auto* program = static_cast<const ShaderProgram*>(record->shader);
    return program != nullptr && program->mpObjects != nullptr ? program->mObjectCount : 0;
}

// Call only with j below valueCount, which has already ruled out a null program or object table.
u32 valueObject(const DrawShaderRecord* record, u32 j) {
    return static_cast<const ShaderProgram*>(record->shader)->mpObjects[j] & 0xFFFu;
}

// Keeps the distance from the block start: a record at from + 0x40 becomes to + 0x40. Null stays
// null.
template <typename T> T* relocate(T* pointer, const u8* from, u8* to) {
    return pointer != nullptr ? reinterpret_cast<T*>(to + (reinterpret_cast<const u8*>(pointer) - from))
                              : nullptr;
}

} // namespace

CommandCache::~CommandCache() {
    // Keys, enable mask and patch entries all lie inside mpBlock, so this one free covers them.
    if (mpBlock != nullptr)
        getClassAllocator(&sDTI)->free(mpBlock);
}

void CommandCache::setEnabled(u32 sequence, bool on) {
    if (sequence >= mKeyCount || mpEnableMask == nullptr)
        return;
    // Sequence 37 is bit 5 of word 1.
    if (on)
        mpEnableMask[sequence / 32] |= 1u << (sequence % 32);
    else
        mpEnableMask[sequence / 32] &= ~(1u << (sequence % 32));
}

bool CommandCache::isEnabled(u32 sequence) const {
    return sequence < mKeyCount && mpEnableMask != nullptr &&
           (mpEnableMask[sequence / 32] >> (sequence % 32)) & 1u;
}

// Walks depth first from one shader function through the functions bound to the slots it
// references, adding each tracked slot to mTracked once. False means that the table of 64 is full;
// untracked, visited and too deep slots count as success.
bool CommandCache::track(u32 handle, const ShaderParamSlot* slots, u32 depth, u8* visited) {
    const u32 index = handle & 0xFFFu;
    for (u32 untracked : kUntrackedHandles)
        if (index == (untracked & 0xFFFu))
            return true;
    // A function already walked is not walked again: a cycle of references ends here.
    if (visited[index] != 0 || depth > kMaxTrackDepth)
        return true;
    visited[index] = 1;
    DrawFrameSource* source = drawFrameSource();
    if (source->cacheTracksSlot(index)) {
        if (trackedCount() >= kMaxTracked)
            return false;
        mTracked[trackedCount()] = static_cast<u16>(index);
        // The tracked count is the low 26 bits of mCounts, so a plain increment raises it without
        // touching the binding count above.
        ++mCounts;
    }
    u16 references[kMaxReferences];
    // The walk follows the function currently bound to the slot, named by the low 12 bits of its
    // tag. The outer min keeps the loop inside the array whatever count comes back.
    const u32 count = std::min(
        source->functionReferences(slots[index].tag & 0xFFFu, references, kMaxReferences), kMaxReferences);
    for (u32 r = 0; r < count; ++r)
        if (!track(references[r], slots, depth + 1, visited))
            return false;
    return true;
}

// Runs over the upper 20 bits of each tracked slot's tag, in the order track found them: tag
// 0xABCDE123 feeds the bytes 00 E0 CD AB. With nothing tracked the result stays 0xFFFFFFFF, so the
// cache is valid for any bindings.
u32 CommandCache::computeChecksum(const ShaderParamSlot* slots) const {
    u32 crc = 0xFFFFFFFFu;
    for (u32 i = 0; i < trackedCount(); ++i) {
        const u32 tag = slots[mTracked[i]].tag & 0xFFFFF000u;
        const u8 bytes[4] = {static_cast<u8>(tag), static_cast<u8>(tag >> 8), static_cast<u8>(tag >> 16),
                             static_cast<u8>(tag >> 24)};
        crc = crc32UpdateBytes(bytes, 4, crc);
    }
    return crc;
}

bool CommandCache::isValid(const ShaderParamSlot* slots) const {
    return computeChecksum(slots) == mChecksum;
}

CommandCache* CommandCache::capture(const DrawSortKey* keys, u32 count, const u8* commandBase,
                                    const ShaderParamSlot* slots) {
    DrawFrameSource* source = drawFrameSource();
    const DrawShaderTables tables = source->shaderTables();
    auto declared = [&](u32 index) {
        return index < tables.count && tables.descs != nullptr ? tables.descs[index].words : 0u;
    };
    // Const is dropped because recordsOf takes a mutable pointer; the source commands are only
    // read.
    auto* base = const_cast<u8*>(commandBase);
    auto refuse = [](const char* why) -> CommandCache* {
        PORT_LOG_WARNING("render", "no command cache: %s", why);
        return nullptr;
    };

    // Size: records where they change from the previous cached command, commands, copied blocks
    // and the patch entries of every patched parameter.
    u64 recordBytes = 0;
    u32 bindingSlots[kMaxBindings];
    u32 bindingEntries[kMaxBindings] = {};
    u32 bindings = 0;
    u64 entries = 0;
    // Records are compared by address, and only with the previous draw's. Targets A, A, B, A
    // therefore take three slots, not two.
    const DrawRecordSet* previous = nullptr;
    for (u32 k = 0; k < count; ++k) {
        u8* command = base + keys[k].command;
        const u32 header = headerOf(command);
        const u32 bytes = commandBytes(drawHeaderType(header));
        if (bytes == 0)
            continue;
        // The enable mask has one bit per captured key, and isEnabled answers false past it, so a
        // draw with a higher number could never be replayed.
        if (drawHeaderSequence(header) >= count)
            return refuse("more commands were written than keys captured");
        const DrawRecordSet* records = recordsOf(command);
        // A change to a null target, state or stream is counted although the second pass copies
        // nothing for it; the total may exceed what is used but must not fall short.
        if (previous == nullptr || records->target != previous->target)
            recordBytes += drawSlotSize<DrawTargetRecord>();
        if (previous == nullptr || records->state != previous->state)
            recordBytes += drawSlotSize<DrawStateRecord>();
        if (previous == nullptr || records->stream != previous->stream)
            recordBytes += drawSlotSize<DrawStreamRecord>();
        if (records->shader != nullptr && (previous == nullptr || records->shader != previous->shader)) {
            const u32 n = valueCount(records->shader);
            recordBytes += DrawShaderRecord::slotFor(n);
            for (u32 j = 0; j < n; ++j) {
                const u32 object = valueObject(records->shader, j);
                const DrawCacheValue kind = source->cacheValueKind(object);
                if (kind == DrawCacheValue::Patched) {
                    u32 b = 0;
                    while (b < bindings && bindingSlots[b] != object)
                        ++b;
                    if (b == bindings) {
                        if (bindings == kMaxBindings)
                            return refuse("more than 32 patched parameters");
                        bindingSlots[bindings++] = object;
                    }
                    // Counts the value words this parameter fills, which fixes the length of its
                    // entry list in the block.
                    ++bindingEntries[b];
                    ++entries;
                } else if (kind == DrawCacheValue::Block &&
                           source->isCommandMemory(blockAddress(records->shader->values()[j]))) {
                    // Only blocks in the frame's command memory are copied; a block elsewhere
                    // keeps its address.
                    recordBytes += blockBytes(declared(object));
                }
            }
        }
        recordBytes += drawSlotSize(bytes);
        previous = records;
    }
    const u32 maskWords = (count + 31) / 32;
    // The head holds keys, mask, then patch entries. With 33 keys and 5 entries that is 264 + 8 +
    // 20 = 292 bytes before slot rounding.
    const u64 headBytes =
        drawSlotSize(static_cast<u32>(u64{count} * sizeof(CachedKey) + maskWords * 4 + entries * 4));
    const u64 total = headBytes + recordBytes;
    if (total > 0x7FFFFFF0u)
        return refuse("the capture is too large");

    auto* cache = new CommandCache();
    if (cache == nullptr)
        return nullptr;
    cache->mBlockSize = static_cast<u32>(total);
    cache->mpBlock =
        static_cast<u8*>(getClassAllocator(&sDTI)->allocate(std::max<u32>(cache->mBlockSize, 16), 16));
    if (cache->mpBlock == nullptr) {
        delete cache;
        return nullptr;
    }
    u8* block = cache->mpBlock;
    std::memset(block, 0, cache->mBlockSize);
    cache->mpKeys = reinterpret_cast<CachedKey*>(block);
    cache->mKeyCount = count;
    cache->mpEnableMask = reinterpret_cast<u32*>(block + count * sizeof(CachedKey));
    std::fill(cache->mpEnableMask, cache->mpEnableMask + maskWords, 0xFFFFFFFFu);
    u32* entryAt = cache->mpEnableMask + maskWords;
    for (u32 b = 0; b < bindings; ++b) {
        // The count in bits 13 and up starts at 0 and grows as entries are stored. Slot 5 starts
        // as 10 and reads 16394 after two entries.
        cache->mBindings[b].word = (bindingSlots[b] << 1);
        cache->mBindings[b].mpEntries = entryAt;
        entryAt += bindingEntries[b];
    }
    // Also sets the tracked count to zero, so it has to precede the first call to track.
    cache->mCounts = bindings << 26;
    cache->mBlockTop = static_cast<u32>(headBytes);

    // Hands out the next slot of the block without a bound check, so whatever is taken here must
    // have been counted by the sizing pass.
    auto take = [&](u32 bytes) {
        u8* at = block + cache->mBlockTop;
        cache->mBlockTop += drawSlotSize(bytes);
        return at;
    };
    // One flag per 12-bit slot index, shared by all shaders of the capture so that no slot is
    // tracked twice.
    std::vector<u8> visited(4096, 0);
    const DrawRecordSet* previousSource = nullptr;
    // Carries the current copies from draw to draw, which is how consecutive draws come to share
    // one record.
    DrawRecordSet copies{};
    u32 stored = 0;
    for (u32 k = 0; k < count; ++k) {
        u8* command = base + keys[k].command;
        const u32 header = headerOf(command);
        const u32 bytes = commandBytes(drawHeaderType(header));
        if (bytes == 0)
            continue;
        const DrawRecordSet* records = recordsOf(command);
        if (previousSource == nullptr || records->target != previousSource->target) {
            copies.target = nullptr;
            if (records->target != nullptr) {
                copies.target = reinterpret_cast<DrawTargetRecord*>(take(sizeof(DrawTargetRecord)));
                *copies.target = *records->target;
            }
        }
        if (previousSource == nullptr || records->state != previousSource->state) {
            copies.state = nullptr;
            if (records->state != nullptr) {
                copies.state = reinterpret_cast<DrawStateRecord*>(take(sizeof(DrawStateRecord)));
                *copies.state = *records->state;
            }
        }
        if (previousSource == nullptr || records->stream != previousSource->stream) {
            copies.stream = nullptr;
            if (records->stream != nullptr) {
                copies.stream = reinterpret_cast<DrawStreamRecord*>(take(sizeof(DrawStreamRecord)));
                *copies.stream = *records->stream;
            }
        }
        if (previousSource == nullptr || records->shader != previousSource->shader) {
            copies.shader = nullptr;
            if (const DrawShaderRecord* shader = records->shader) {
                u32 functions[2];
                if (source->passFunctions(shader->techniqueWord & 0xFFFFu, shader->techniqueWord >> 16,
                                          functions))
                    for (u32 f : functions)
                        if (!cache->track(f, slots, 0, visited.data())) {
                            cache->release();
                            return refuse("more than 64 tracked parameters");
                        }
                const u32 n = valueCount(shader);
                copies.shader = reinterpret_cast<DrawShaderRecord*>(take(DrawShaderRecord::bytesFor(n)));
                // The parameter values belong to the record's variable length, so the copy takes
                // bytesFor(n) rather than the bare struct.
                std::memcpy(copies.shader, shader, DrawShaderRecord::bytesFor(n));
                uintptr_t* values = copies.shader->values();
                for (u32 j = 0; j < n; ++j) {
                    const u32 object = valueObject(shader, j);
                    const DrawCacheValue kind = source->cacheValueKind(object);
                    if (kind == DrawCacheValue::Patched) {
                        u32 b = 0;
                        // Ends without a bound because the sizing pass made a binding for every
                        // patched object.
                        while (((cache->mBindings[b].word >> 1) & 0xFFFu) != object)
                            ++b;
                        Binding& binding = cache->mBindings[b];
                        // The running count doubles as the index of the next free entry. Offsets,
                        // unlike addresses, also hold in the copy that replay makes.
                        binding.mpEntries[binding.word >> 13] =
                            static_cast<u32>(reinterpret_cast<u8*>(&values[j]) - block);
                        binding.word += 1u << 13;
                        values[j] = 0;
                    } else if (kind == DrawCacheValue::Block &&
                               source->isCommandMemory(blockAddress(values[j]))) {
                        const u32 words = declared(object);
                        u8* copy = take(words * 4);
                        std::memcpy(copy, blockAddress(values[j]), words * 4);
                        values[j] = makeBlockValue(copy, blockGroupCount(values[j]));
                    }
                }
            }
        }
        u8* copy = take(bytes);
        std::memcpy(copy, command, bytes);
        *recordsOf(copy) = copies;
        // Skipped commands leave no gap: stored can lag behind k, and mDrawCount may end below
        // mKeyCount.
        cache->mpKeys[stored++] = CachedKey{keys[k].key, static_cast<u32>(copy - block)};
        previousSource = records;
    }
    cache->mDrawCount = stored;
    // Has to follow the last track call, since it covers the slots gathered so far.
    cache->mChecksum = cache->computeChecksum(slots);
    return cache;
}

bool CommandCache::replay(cDraw* context) {
    DrawFrameSource* source = drawFrameSource();
    mRefFrame = static_cast<s32>(source->renderFrame() + 1);
    // A pending target change is written first, because bindings and draws below may use
    // mpTargetRecord.
    if ((context->mTarget.flags & kTargetChanged) != 0) {
        DrawTargetRecord* record = context->writeTargetRecord(context->mTarget);
        if (record == nullptr)
            return false;
        context->mTarget.flags &= ~kTargetChanged;
        context->mpTargetRecord = record;
    }
    if (mDrawCount == 0)
        return true;
    u8* copy = context->takeCommand(mBlockSize);
    if (copy == nullptr)
        return false;
    // Patches go into the copy, so the cache's own block stays reusable.
    std::memcpy(copy, mpBlock, mBlockSize);
    for (u32 b = 0; b < bindingCount(); ++b) {
        const Binding& binding = mBindings[b];
        uintptr_t value;
        if ((binding.word & 1u) != 0) {
            if ((binding.word & 0x1FFEu) != 0)
                return false;
            value = reinterpret_cast<uintptr_t>(context->mpTargetRecord);
        } else {
            value = context->param((binding.word >> 1) & 0xFFFu).value;
        }
        // No key has been appended yet, so a failure here leaves no draw of this cache in the key
        // list.
        if (value == 0)
            return false;
        for (u32 e = 0; e < (binding.word >> 13); ++e)
            std::memcpy(copy + binding.mpEntries[e], &value, sizeof value);
    }
    for (u32 k = 0; k < mDrawCount; ++k) {
        u8* command = copy + mpKeys[k].offset;
        if (!isEnabled(drawHeaderSequence(headerOf(command))))
            continue;
        DrawRecordSet* records = recordsOf(command);
        // With a scene the draws keep their captured targets; without one they all go to the
        // context's current target.
        records->target =
            context->mpScene != nullptr ? relocate(records->target, mpBlock, copy) : context->mpTargetRecord;
        // Only record pointers are moved. Copied constant blocks are still read from mpBlock,
        // which must therefore outlive the replayed draws.
        records->state = relocate(records->state, mpBlock, copy);
        records->shader = relocate(records->shader, mpBlock, copy);
        records->stream = relocate(records->stream, mpBlock, copy);
        if (!context->appendKey(mpKeys[k].key, command))
            break;
    }
    return true;
}

} // namespace nDraw

// ---- the recorder's side ----

void cDraw::beginCommandCapture() {
    mFlags |= DrawContextFlag::kCapture;
    mCaptureKeyStart = mTagNum;
    // Numbering restarts so that the run's sequence numbers can stay below its key count, as
    // capture requires.
    mSequence = 0;
}

nDraw::CommandCache* cDraw::endCommandCapture() {
    mFlags &= ~DrawContextFlag::kCapture;
    const u32 start = std::min(mCaptureKeyStart, mTagNum);
    const u32 count = mTagNum - start;
    nDraw::CommandCache* cache =
        count > 0 ? nDraw::CommandCache::capture(mpKeys + start, count, source().commandBase(), mParams)
                  : nullptr;
    // Takes the run out of the key list, also when capture returned null. A start of 10 and 14
    // keys gives a count of 4 and leaves 10.
    mTagNum = start;
    return cache;
}

bool cDraw::executeCommandCache(nDraw::CommandCache* cache) {
    return cache != nullptr && cache->replay(this);
}
