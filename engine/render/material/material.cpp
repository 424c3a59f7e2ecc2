/*
 * Stores a material's shader parameters in a table it owns and writes them, with render states and
 * a technique, into a recording context. setParameters copies the entries and their value blocks,
 * creates textures for render-target entries and builds an index sorted by slot; the setters and
 * getters find their entry through that index. apply picks one bind function from the context's
 * view mask and returns 1 to draw or 0 to skip. The context receives bare pointers, so binding
 * stamps the material with a frame number, and objects dropped from the table soon afterwards are
 * stamped too before their reference goes.
 */
#include "engine/render/material/material.h"

#include "engine/render/material/material_local.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_state.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_context_local.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/material/material_animation.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"
#include "port/sys/log.h"

#include <atomic>
#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(nDraw::Material)
DV_DEFINE_CLASS(nDraw::MaterialNull)

void materialdetail::applySceneFog(cDraw* context, u32 fogMask) {
    // Fog needs the hook table, its function and a live scene instance; without any one of them
    // the context is left as it was.
    const SceneViewHooks* hooks = sScene::getViewHooks();
    if (hooks != nullptr && hooks->applyFog != nullptr && sScene::spInstance != nullptr)
        hooks->applyFog(sScene::spInstance, context, fogMask);
}

void materialdetail::logOnce(std::atomic<bool>& flag, const char* text, const char* who) {
    // exchange returns the old value, so when several threads arrive together just one of them
    // sees false and logs.
    if (!flag.exchange(true))
        PORT_LOG_WARNING("render", "%s: %s", who != nullptr ? who : "material", text);
}

namespace nDraw {

namespace {

using namespace materialdetail;

// Handles of the render-target tables, by texture kind (0 2D, 1 1D) and row.
constexpr u32 kTargetTextureHandles[2][4] = {{0xEEB08327, 0x9DB9E328, 0x08A24329, 0x7BAB232A},
                                             {0x85551323, 0xF65C7324, 0x6347D325, 0x104EB326}};
// Indexed by texture kind, then by the row taken within that kind, then by texture class minus 1.
constexpr u32 kTargetSourceHandles[2][4][4] = {{{0xC2F4D435, 0xA9114439, 0x8FB2343D, 0x7EDA6441},
                                                {0xB1FDB436, 0xDA18243A, 0xFCBB543E, 0x0DD30442},
                                                {0x24E61437, 0x4F03843B, 0x69A0F43F, 0x98C8A443},
                                                {0x57EF7438, 0x3C0AE43C, 0x1AA99440, 0xEBC1C444}},
                                               {{0xC559D425, 0xAEBC4429, 0x881F342D, 0x79776431},
                                                {0xB650B426, 0xDDB5242A, 0xFB16542E, 0x0A7E0432},
                                                {0x234B1427, 0x48AE842B, 0x6E0DF42F, 0x9F65A433},
                                                {0x50427428, 0x3BA7E42C, 0x1D049430, 0xEC6CC434}}};
// Slots of the four entries in a target record, in texture class order.
constexpr u32 kTargetSubHandles[4] = {0x75DD2446, 0xA0E11447, 0x13F50448, 0x0A997449};

constexpr u32 kShadowTechnique = 0x66F2AA75;
constexpr u32 kDepthTechnique = 0x17E15A82;
constexpr u32 kMaskTechnique = 0x90AF1A74;
constexpr u32 kFlatTechnique = 0x76B01A72;
constexpr u32 kTransparentLitHandle = 0x62F3B5AD;
constexpr u32 kShadowTransparentHandle = 0xDA122736;
// The largest side of a render target is 1 << 13, which is 8192 texels.
constexpr u32 kMaxTargetExponent = 13;

// One flag per message, shared by all materials: after the first report the same problem stays
// silent for the rest of the run.
std::atomic<bool> gLoggedTargetClass{false};
std::atomic<bool> gLoggedTargetRows{false};
std::atomic<bool> gLoggedKind{false};
std::atomic<bool> gLoggedBlock{false};
std::atomic<bool> gLoggedTooMany{false};

DvAllocator* materialAllocator() {
    return getClassAllocator(&Material::sDTI);
}

template <typename T> T* objectOf(uintptr_t value) {
    return reinterpret_cast<T*>(value);
}

// The kinds whose value is a Resource pointer on which the table holds a reference.
bool holdsObject(u32 kind) {
    return kind == MaterialParamKind::kState || kind == MaterialParamKind::kTexture;
}

// Engine format code of a render target of texture class c.
u32 targetFormat(const MaterialTargetDesc& desc, u32 textureClass) {
    // The flag rule counts only when the low four bits of the format word are 2. For class 1 that
    // gives 17 with 0x80 set and 0x100 clear, 16 with both set, and 14 when the low bits are
    // anything else.
    const bool two = (desc.formatWord & 0xFu) == 2;
    const bool rule = (desc.flags & 0x100u) == 0 && (desc.flags & 0x80u) != 0;
    switch (textureClass) {
    case 1:
        return two ? (rule ? 17 : 16) : 14;
    case 2:
        return two ? (rule ? 12 : 11) : 5;
    case 3:
    case 4:
        return two ? (rule ? 3 : 2) : 1;
    default:
        return 7;
    }
}

// The shader flags fields a material writes.
constexpr u32 kAlphaShaderFields = DrawShaderFlag::kAlphaTest | (0xFFu << DrawShaderFlag::kCompareShift) |
                                   (0xFFu << DrawShaderFlag::kReferenceShift) |
                                   DrawShaderFlag::kFixedAlphaUsable;

// Replaces just the alpha fields and leaves the other shader flags alone. A new record is
// requested only when a bit really changes, so binding the same alpha settings again costs nothing
// here.
void writeShaderAlpha(cDraw* context, u32 fields) {
    const u32 flags = (context->mShaderFlags & ~kAlphaShaderFields) | fields;
    if (flags != context->mShaderFlags)
        context->mShaderFlags = flags | DrawShaderFlag::kNewRecord;
}

// A context slot's block when the parameter declares at least `words` words, else null.
const f32* contextBlock(const cDraw* context, u32 slot, u32 words) {
    // The size test uses the parameter's declaration, so callers may read up to `words` words
    // without a further check, but must still handle null.
    return declaredWords(slot) >= words ? context->block(slot) : nullptr;
}

// Accepts a full handle or a bare index, since only the low 12 bits are used. The cast is
// unchecked: the slot must hold a state of the type asked for. It reads what the context has bound
// now, not the parameter's default.
template <typename State> State* slotState(const cDraw* context, u32 handleOrIndex) {
    return reinterpret_cast<State*>(context->param(handleOrIndex & 0xFFFu).value);
}

// Vector4 and Float2 accessors of the property list.
Vector4 readBaseColor(Material* material) {
    f32 colour[4];
    material->getBaseColor(colour);
    return Vector4{colour[0], colour[1], colour[2], colour[3]};
}
void writeBaseColor(Material* material, const Vector4& value) {
    const f32 colour[4] = {value.x, value.y, value.z, value.w};
    material->setBaseColor(colour);
}
Float2 readCommonPair(Material* material, u32 first, u32 second) {
    const f32* block = material->findParameter(Material::kCommonBlock);
    // Only `second` is compared with the declared size, so it must be the larger of the two
    // indices.
    if (block == nullptr || declaredWords(Material::kCommonBlock) <= second)
        return Float2{0.0f, 0.0f};
    return Float2{block[first], block[second]};
}
void writeCommonPair(Material* material, u32 first, u32 second, const Float2& value) {
    // Each write goes through memberAddress, so without a common block, or with one that is too
    // short, it does nothing.
    material->setParameterFloat(Material::kCommonBlock, makeMemberDescriptor(first, 1, 1), value.x);
    material->setParameterFloat(Material::kCommonBlock, makeMemberDescriptor(second, 1, 1), value.y);
}
Float2 readUVOffset(Material* m) {
    // Counting four words to a row, 11 and 15 are the last words of rows 2 and 3; the scale uses
    // words 8 and 13 of the same two rows.
    return readCommonPair(m, 11, 15);
}
void writeUVOffset(Material* m, const Float2& v) {
    writeCommonPair(m, 11, 15, v);
}
Float2 readUVScale(Material* m) {
    return readCommonPair(m, 8, 13);
}
void writeUVScale(Material* m, const Float2& v) {
    writeCommonPair(m, 8, 13, v);
}
u8 readStencilRef(Material* m) {
    return static_cast<u8>(m->mFlags & MaterialFlag::kStencilMask);
}
void writeStencilRef(Material* m, u8 value) {
    // The reference sits in the lowest bits of mFlags, so it needs no shift; the compare, pass and
    // other flags around it are kept.
    m->mFlags = (m->mFlags & ~MaterialFlag::kStencilMask) | value;
}
u32 readObjectId(Material* m) {
    return (m->mCounts & MaterialCount::kIdMask) >> MaterialCount::kIdShift;
}
void writeObjectId(Material* m, u32 value) {
    // Only the low 8 bits are written, so an ID of 300 goes in as 44.
    m->mCounts = (m->mCounts & ~MaterialCount::kIdMask) | ((value & 0xFFu) << MaterialCount::kIdShift);
}

} // namespace

// Starts with an empty table and default pass 11, which apply uses when the requested pass is out
// of range. The three state pointers come from parameter defaults and are borrowed: no reference
// is taken here and the destructor releases none.
Material::Material(u32 technique) : mTechnique(technique) {
    using namespace MaterialFlag;
    mFlags = kFixedAlphaUsable | (4u << kCompareShift) | kShadowSkip | (11u << kPassShift) | kFog;
    mCounts = MaterialCount::kDeferredTransparent;
    mpBlendState = objectOf<BlendState>(defaultValue(367));
    mpDepthStencilState = objectOf<DepthStencilState>(defaultValue(419));
    mpRasterizerState = objectOf<RasterizerState>(defaultValue(428));
}

Material::~Material() {
    // Releases the table's states and textures before its memory is freed.
    clearParameters();
    if (mpAnimation != nullptr)
        mpAnimation->release();
}

void Material::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    Resource::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "Common"));
    // These values live inside a parameter block or packed words, so they go through accessor
    // functions; mAnimationSpeed is a plain field and is registered by address.
    list->append(DvProperty(this, PT::Vector4, "BaseColor", propertyGetter<PT::Vector4, &readBaseColor>(),
                            propertySetter<PT::Vector4, &writeBaseColor>()));
    list->append(DvProperty(this, PT::Float2, "UVOffset", propertyGetter<PT::Float2, &readUVOffset>(),
                            propertySetter<PT::Float2, &writeUVOffset>()));
    list->append(DvProperty(this, PT::Float2, "UVScale", propertyGetter<PT::Float2, &readUVScale>(),
                            propertySetter<PT::Float2, &writeUVScale>()));
    list->append(DvProperty(this, PT::U8, "StencilRef", propertyGetter<PT::U8, &readStencilRef>(),
                            propertySetter<PT::U8, &writeStencilRef>()));
    list->append(DvProperty(this, PT::U32, "ID", propertyGetter<PT::U32, &readObjectId>(),
                            propertySetter<PT::U32, &writeObjectId>(), PropertyAttribute::Bookkeeping));
    list->append(DvProperty(this, "mAnimationSpeed", PT::F32, 0, &mAnimationSpeed));
}

// ---- table ----

void Material::retireObject(Resource* object) const {
    // markBound stores the frame counter plus 1. A material bound in frame 10 holds 11, so an
    // object dropped in frame 10 or 11 is stamped with the following frame, while one dropped in
    // frame 12 is not. Call this before release, because the object may be gone afterwards.
    const u32 frame = frameCounter();
    if (object != nullptr && mRefFrame >= static_cast<s32>(frame))
        object->mRefFrame = static_cast<s32>(frame + 1);
}

// Each bind function calls this first, even when it then decides not to draw.
void Material::markBound() {
    // Contexts recording on several threads may bind one material in a frame; they store the same
    // value.
    std::atomic_ref<s32>(mRefFrame).store(static_cast<s32>(frameCounter() + 1), std::memory_order_relaxed);
}

// Frees memory only. References held by entries are not dropped, so clearParameters releases them
// first; setParameters may call this directly on failure because it has taken none by then.
void Material::freeTable() {
    DvAllocator* allocator = materialAllocator();
    if (mpParams != nullptr)
        allocator->free(mpParams);
    if (mpTargets != nullptr)
        allocator->free(mpTargets);
    if (mpIndexWords != nullptr)
        allocator->free(mpIndexWords);
    // mpData points into the mpParams allocation and the index lists point into mpIndexWords, so
    // those pointers are cleared and not freed on their own.
    mpParams = nullptr;
    mpTargets = nullptr;
    mpIndexWords = nullptr;
    mpData = nullptr;
    mTableBytes = mDataBytes = 0;
    for (u32 k = 0; k < MaterialParamKind::kListCount; ++k) {
        mpIndexLists[k] = nullptr;
        mIndexCounts[k] = 0;
    }
    // The object ID and the deferred-transparent bit share this word and must survive a table
    // change.
    mCounts &= ~(MaterialCount::kEntryMask | MaterialCount::kTargetMask);
}

// Textures made for render targets are released here through their appended texture entries; the
// pointers in the target records carry no reference of their own.
void Material::clearParameters() {
    for (u32 i = 0; i < entryCount() && mpParams != nullptr; ++i) {
        const MaterialParam& entry = mpParams[i];
        if (holdsObject(entry.kind()) && entry.value != 0) {
            Resource* object = objectOf<Resource>(entry.value);
            retireObject(object);
            object->release();
        }
    }
    freeTable();
}

// Turns a render-target entry into two: `entry` becomes a shared entry naming a source parameter,
// and `appended` becomes a texture entry holding the new texture. `rows` counts the targets made
// so far per texture kind. On false the caller must drop the entry, and neither the row count nor
// the target count has moved.
bool Material::resolveTarget(MaterialParam& entry, u32 rows[2], MaterialParam* appended, const char* caller) {
    MaterialTargetDesc desc;
    const u32 slot = entry.slot();
    // A failed lookup falls back to a default description, so a partly filled one is never used.
    if (!drawFrameSource()->materialTargetDesc(slot, &desc))
        desc = MaterialTargetDesc{};
    const u32 textureClass = (desc.formatWord >> 4) & 0xFu;
    if (textureClass < 1 || textureClass > 4 || desc.sizeExponent > kMaxTargetExponent) {
        logOnce(gLoggedTargetClass, "a render-target entry without a texture class 1-4 is dropped", caller);
        return false;
    }
    const u32 kind = ((desc.textureBlock[2] >> 4) & 0xFu) == 1 ? 1 : 0; // 1: a 1D texture
    const u32 row = rows[kind];
    // The row indexes the handle tables, which have four rows per kind, so this test must come
    // before any lookup in them.
    if (row >= kMaxTargetsPerKind) {
        logOnce(gLoggedTargetRows, "a fifth render-target entry of one texture kind is dropped", caller);
        return false;
    }
    const u32 size = 1u << desc.sizeExponent;
    const u32 format = targetFormat(desc, textureClass);
    Texture* texture = kind == 1 ? new Texture(size, 1, 1, format, 2, 0x80, nullptr, nullptr)
                                 : new Texture(size, size, 1, 1, format, 2, 0x80, nullptr, nullptr);
    if (texture == nullptr)
        return false;
    // The row is taken only once the texture exists, so a failed entry leaves its handles to the
    // next one.
    ++rows[kind];

    // setParameters allocated one record per render-target entry, so the current count is always a
    // valid index here.
    MaterialTargetRecord& record = mpTargets[targetCount()];
    mCounts = (mCounts & ~MaterialCount::kTargetMask) | ((targetCount() + 1) << MaterialCount::kTargetShift);
    record.mpTexture = texture;
    record.mFlag = static_cast<u16>((desc.textureBlock[1] >> 8) & 1u);
    record.mCount = 4;
    // Read the entry's original tag now, because it is overwritten further down.
    const u32 tagHandle = handleOfIndex(entry.tag & 0xFFFu);
    for (u32 m = 0; m < 4; ++m) {
        const u32 f = kTargetSubHandles[m];
        // The entry matching the texture class takes its value from the parameter the original tag
        // named; the other three name themselves. With class 2, m = 1 is redirected, while m = 0
        // has f equal to v, so the XOR is 0 and the tag is just 0x446.
        const u32 v = m + 1 == textureClass ? tagHandle : f;
        record.mEntries[m].head = makeParamHead(f & 0xFFFu, MaterialParamKind::kShared);
        record.mEntries[m].value = defaultValue(v);
        record.mEntries[m].tag = ((f ^ v) & 0xFFFFF000u) | (v & 0xFFFu);
    }
    const u32 own = handleOfIndex(slot);
    const u32 t = kTargetTextureHandles[kind][row];
    const u32 x = kTargetSourceHandles[kind][row][textureClass - 1];
    // Bits 4 to 19 of the old head are carried over; the kind changes from target to shared.
    entry.head = makeParamHead(slot, MaterialParamKind::kShared) | (entry.head & 0xFFFF0u);
    entry.value = defaultValue(x);
    entry.tag = ((x ^ own) & 0xFFFFF000u) | (x & 0xFFFu);
    // For a 2D target in row 0, t is 0xEEB08327: the slot is 0x327 and the tag is 0xEEB08000
    // combined with the texture's mCRC. No reference is added, so the entry takes over the one
    // from creation.
    appended->head = makeParamHead(t & 0xFFFu, MaterialParamKind::kTexture);
    appended->value = reinterpret_cast<uintptr_t>(texture);
    appended->tag = (t & 0xFFFFF000u) | texture->mCRC;
    return true;
}

// Replaces the whole table. `entries` and `data` must not belong to this material's own table,
// because that is freed before they are read. An empty list succeeds and leaves no table; a false
// return also leaves none. Malformed entries are dropped or emptied with a log line and do not
// make the call fail.
bool Material::setParameters(const MaterialParam* entries, u32 count, const void* data, u32 dataBytes,
                             bool buildIndex, const char* caller) {
    clearParameters();
    if (count == 0 || entries == nullptr)
        return true;
    u32 targets = 0;
    for (u32 i = 0; i < count; ++i)
        targets += entries[i].kind() == MaterialParamKind::kTarget ? 1 : 0;
    // Room for every entry and one appended texture entry per render target.
    const u32 capacity = count + targets;
    // Render targets count twice: 500 entries with 12 targets among them need 512 places and are
    // refused, although 500 plain entries would fit.
    if (capacity > MaterialCount::kMaxEntries) {
        logOnce(gLoggedTooMany, "a parameter table of more than 511 entries is refused", caller);
        return false;
    }
    // Entries and value blocks share one allocation, with the blocks after the entries, so freeing
    // mpParams frees both.
    const u32 entryBytes = drawSlotSize(capacity * static_cast<u32>(sizeof(MaterialParam)));
    const u32 dataSlot = drawSlotSize(data != nullptr ? dataBytes : 0);
    DvAllocator* allocator = materialAllocator();
    auto* table = static_cast<u8*>(allocator->allocate(entryBytes + dataSlot, 16));
    if (table == nullptr)
        return false;
    mpParams = reinterpret_cast<MaterialParam*>(table);
    mTableBytes = entryBytes + dataSlot;
    mpData = dataSlot != 0 ? table + entryBytes : nullptr;
    mDataBytes = dataSlot != 0 ? dataBytes : 0;
    if (mpData != nullptr)
        std::memcpy(mpData, data, dataBytes);
    if (targets > 0) {
        mpTargets = static_cast<MaterialTargetRecord*>(
            allocator->allocate(targets * static_cast<u32>(sizeof(MaterialTargetRecord)), 16));
        // No reference has been taken yet, so freeing the memory is enough.
        if (mpTargets == nullptr) {
            freeTable();
            return false;
        }
        // The allocator returns raw memory, so each record is constructed in place.
        for (u32 i = 0; i < targets; ++i)
            new (&mpTargets[i]) MaterialTargetRecord{};
    }

    const auto* dataStart = static_cast<const u8*>(data);
    u32 written = 0;
    u32 rows[2] = {0, 0};
    u32 appendedCount = 0;
    // Cannot overflow: the number of targets is at most `capacity`, which was checked against the
    // same limit.
    MaterialParam appended[MaterialCount::kMaxEntries];
    for (u32 i = 0; i < count; ++i) {
        MaterialParam entry = entries[i];
        switch (entry.kind()) {
        case MaterialParamKind::kShared:
            break;
        case MaterialParamKind::kConstant:
            if (entry.value != 0) {
                const auto* at = reinterpret_cast<const u8*>(entry.value);
                // Computed in 64 bits so that the sum below cannot wrap. With 128 bytes of data, a
                // block of 20 words needs 80 bytes: offset 48 ends exactly at 128 and is accepted,
                // offset 64 is not.
                const u64 need = u64{declaredWords(entry.slot())} * 4;
                const bool inside = mpData != nullptr && at >= dataStart && at < dataStart + dataBytes &&
                                    static_cast<u64>(at - dataStart) + need <= dataBytes;
                if (inside) {
                    // Moves the pointer from the caller's data to the same offset in the copy, so
                    // the caller may free its data after the call.
                    entry.value = reinterpret_cast<uintptr_t>(mpData + (at - dataStart));
                } else {
                    logOnce(gLoggedBlock, "a value block outside the material's data is dropped", caller);
                    // The entry stays in the table with no block: findParameter then returns null
                    // for it and the setters do nothing.
                    entry.value = 0;
                }
            }
            break;
        case MaterialParamKind::kState:
        case MaterialParamKind::kTexture:
            // The table's own reference, given back by clearParameters or when a setter replaces
            // the object.
            if (entry.value != 0)
                objectOf<Resource>(entry.value)->tryAddRef();
            break;
        case MaterialParamKind::kTarget:
            if (!resolveTarget(entry, rows, &appended[appendedCount], caller))
                continue;
            ++appendedCount;
            break;
        default:
            logOnce(gLoggedKind, "a parameter entry of kind 5-15 is dropped", caller);
            continue;
        }
        mpParams[written++] = entry;
    }
    // The new textures go after the caller's entries, which keep their order, so writeEntries also
    // binds them last.
    for (u32 i = 0; i < appendedCount; ++i)
        mpParams[written++] = appended[i];
    // Set only now, and only the entry bits, because resolveTarget has already stored the target
    // count in the same word.
    mCounts = (mCounts & ~MaterialCount::kEntryMask) | written;

    // The index serves lookups only. Without it, by request or because the allocation failed,
    // findEntry returns null and the setters have no effect, but writeEntries still binds the
    // table.
    if (buildIndex && written > 0) {
        mpIndexWords = static_cast<u32*>(allocator->allocate(written * 4, 16));
        if (mpIndexWords != nullptr) {
            u32 perKind[MaterialParamKind::kListCount] = {};
            // Targets have become shared entries by now and unknown kinds are gone, so just the
            // four listed kinds remain.
            for (u32 i = 0; i < written; ++i)
                ++perKind[mpParams[i].kind() & 3u];
            u32 start = 0;
            // Cuts one array into a list per kind: counts of 2, 3, 0 and 1 give lists starting at
            // 0, 2, 5 and 5.
            for (u32 k = 0; k < MaterialParamKind::kListCount; ++k) {
                mpIndexLists[k] = mpIndexWords + start;
                start += perKind[k];
            }
            for (u32 i = 0; i < written; ++i) {
                const u32 k = mpParams[i].kind() & 3u;
                // mIndexCounts starts at 0 from freeTable and serves as the write position while
                // the lists fill.
                mpIndexLists[k][mIndexCounts[k]++] = i;
            }
            // Shell sort by slot; an element moves past every one whose slot is not below its own,
            // so of two equal slots the later entry ends up first.
            for (u32 k = 0; k < MaterialParamKind::kListCount; ++k) {
                u32* list = mpIndexLists[k];
                const u32 n = mIndexCounts[k];
                // The gap halves down to 1, so the last pass is a plain insertion sort; a list of
                // 5 uses gaps 2 and 1.
                for (u32 gap = n / 2; gap > 0; gap /= 2) {
                    for (u32 i = gap; i < n; ++i) {
                        const u32 moving = list[i];
                        const u32 slot = mpParams[moving].slot();
                        u32 j = i;
                        while (j >= gap && mpParams[list[j - gap]].slot() >= slot) {
                            list[j] = list[j - gap];
                            j -= gap;
                        }
                        list[j] = moving;
                    }
                }
            }
        }
    }
    return true;
}

// Looks up the entry of one kind for a handle, of which only the low 12 bits count. Returns null
// when the table has no index. The pointer is into the table, so it is valid only until the
// parameters are next set or cleared.
MaterialParam* Material::findEntry(u32 kind, u32 handle) {
    if (kind >= MaterialParamKind::kListCount || mpIndexLists[kind] == nullptr)
        return nullptr;
    const u32* list = mpIndexLists[kind];
    const u32 n = mIndexCounts[kind];
    const u32 slot = handle & 0xFFFu;
    if (n == 0)
        return nullptr;
    // Two entries of equal slot are sorted later one first, so the scan returns the later, which
    // is also the one writeEntries leaves bound.
    if (n <= 2) {
        for (u32 i = 0; i < n; ++i)
            if (mpParams[list[i]].slot() == slot)
                return &mpParams[list[i]];
        return nullptr;
    }
    // In slots 3, 7, 9, 12 a search for 9 first looks at 7, moves low to 2, and then finds 9 at
    // the next middle.
    s32 low = 0;
    s32 high = static_cast<s32>(n) - 1;
    for (;;) {
        const s32 middle = (low + high) / 2;
        const u32 at = mpParams[list[middle]].slot();
        if (at == slot)
            return &mpParams[list[middle]];
        // Tested after the comparison above, so a range of one element is still looked at.
        if (low >= high)
            return nullptr;
        if (at < slot) {
            low = middle + 1;
        } else {
            // A sum below 2 means the middle is element 0, so nothing smaller is left to search.
            if (low + high < 2)
                return nullptr;
            high = middle - 1;
        }
    }
}

f32* Material::findParameter(u32 handle) {
    MaterialParam* entry = findEntry(MaterialParamKind::kConstant, handle);
    // A value under 16 cannot be a block address; 0 marks an entry whose block was missing or
    // dropped.
    if (entry == nullptr || entry->value < 16)
        return nullptr;
    return const_cast<f32*>(blockAddress(entry->value));
}

// Rebuilds the full handle from the 12-bit index kept in the tag, or gives 0 when this material
// has no shared entry for the parameter.
u32 Material::getParameterSource(u32 handle) {
    const MaterialParam* entry = findEntry(MaterialParamKind::kShared, handle);
    return entry != nullptr ? handleOfIndex(entry->tag & 0xFFFu) : 0;
}

// ---- setters ----

f32* Material::memberAddress(u32 handle, u32 descriptor, u32 words) {
    // Shared bounds check of the parameter setters. The word offset is in bits 12 to 21 of the
    // descriptor; offset 8 with 4 words ends at 12, so a block declared with 11 words gives null
    // and the setter silently does nothing.
    f32* block = findParameter(handle);
    if (block == nullptr)
        return nullptr;
    const u32 offset = (descriptor >> 12) & 0x3FFu;
    if (offset + words > declaredWords(handle))
        return nullptr;
    return block + offset;
}

void Material::setParameterWord(u32 handle, u32 descriptor, u32 value) {
    // Copied as raw bits, so an integer put in a float block is not converted.
    if (f32* at = memberAddress(handle, descriptor, 1))
        std::memcpy(at, &value, 4);
}

void Material::setParameterFloat(u32 handle, u32 descriptor, f32 value) {
    if (f32* at = memberAddress(handle, descriptor, 1))
        *at = value;
}

void Material::setParameterVector(u32 handle, u32 descriptor, const f32* values) {
    // Two bits hold the column count less 1, so 3 means four floats.
    const u32 columns = ((descriptor >> 10) & 3u) + 1;
    if (f32* at = memberAddress(handle, descriptor, columns))
        std::memcpy(at, values, columns * 4);
}

void Material::setParameterMatrix(u32 handle, u32 descriptor, const f32* values) {
    const u32 rows = ((descriptor >> 8) & 3u) + 1;
    const u32 columns = ((descriptor >> 10) & 3u) + 1;
    // Rows are four words apart in the block but packed tightly in `values`. A 3 by 3 matrix needs
    // 4 * 2 + 3 = 11 words: its rows go to words 0, 4 and 8, read from 0, 3 and 6, and words 3 and
    // 7 keep their contents.
    if (f32* at = memberAddress(handle, descriptor, 4 * (rows - 1) + columns))
        for (u32 r = 0; r < rows; ++r)
            std::memcpy(at + 4 * r, values + columns * r, columns * 4);
}

// Points a state entry at the default state of another parameter. It changes an existing entry and
// never adds one; false means there is no such entry. A source that holds no resource empties the
// entry and still returns true.
bool Material::setStateParameter(u32 handle, u32 sourceHandle) {
    MaterialParam* entry = findEntry(MaterialParamKind::kState, handle);
    if (entry == nullptr)
        return false;
    // Only a parameter whose default is a state object can be held.
    const ShaderParamSlot source = drawFrameSource()->holdsResource(sourceHandle & 0xFFFu)
                                       ? defaultSlot(sourceHandle)
                                       : ShaderParamSlot{0, 0};
    // Leaving early for the same object also keeps the release below from dropping what might be
    // its last reference before a new one is taken.
    if (source.value == entry->value)
        return true;
    if (entry->value != 0) {
        Resource* old = objectOf<Resource>(entry->value);
        retireObject(old);
        old->release();
    }
    if (source.value != 0)
        objectOf<Resource>(source.value)->tryAddRef();
    entry->value = source.value;
    entry->tag = source.value != 0 ? source.tag : 0;
    return true;
}

// Null empties the entry. As with states, the entry must already be in the table; otherwise the
// result is false and no reference is taken.
bool Material::setTexture(u32 handle, Texture* texture) {
    MaterialParam* entry = findEntry(MaterialParamKind::kTexture, handle);
    if (entry == nullptr)
        return false;
    const auto value = reinterpret_cast<uintptr_t>(texture);
    if (value == entry->value)
        return true;
    if (entry->value != 0) {
        Resource* old = objectOf<Resource>(entry->value);
        // Stamp first, then release: a context may still hold this pointer from a recent bind.
        retireObject(old);
        old->release();
    }
    if (texture != nullptr)
        texture->tryAddRef();
    entry->value = value;
    // The upper 20 bits come from the handle and the rest from the texture's mCRC, the same layout
    // resolveTarget uses.
    entry->tag = texture != nullptr ? (handle & 0xFFFFF000u) | texture->mCRC : 0;
    return true;
}

void Material::setBaseColor(const f32 colour[4]) {
    // The colour is the first four words of the common block.
    setParameterVector(kCommonBlock, makeMemberDescriptor(0, 1, 4), colour);
}

void Material::getBaseColor(f32 out[4]) {
    const f32* block = findParameter(kCommonBlock);
    if (block == nullptr || declaredWords(kCommonBlock) < 4) {
        // Opaque white stands in for a missing colour, so apply does not skip such a material for
        // its alpha.
        out[0] = out[1] = out[2] = out[3] = 1.0f;
        return;
    }
    std::memcpy(out, block, 16);
}

bool Material::setBaseMap(Texture* texture) {
    return setTexture(kBaseMap, texture);
}

// The texture is borrowed: a caller that keeps it past the next setTexture needs a reference of
// its own.
Texture* Material::getBaseMap() {
    const MaterialParam* entry = findEntry(MaterialParamKind::kTexture, kBaseMap);
    return entry != nullptr ? objectOf<Texture>(entry->value) : nullptr;
}

// ---- clone ----

Material* Material::clone() {
    // Created through the type info, so a derived material gives a copy of its own class.
    DvObject* object = getDTI()->newInstance();
    if (object == nullptr)
        return nullptr;
    auto* copy = static_cast<Material*>(object);
    // A clone draws like its source: the flags are copied whole, the blend factor too.
    copy->mFlags = mFlags;
    constexpr u32 kCopiedCounts = MaterialCount::kIdMask | MaterialCount::kDeferredTransparent;
    // The copy's entry and target counts must not be taken over here, as its table does not exist
    // yet; setParameters sets them.
    copy->mCounts = (copy->mCounts & ~kCopiedCounts) | (mCounts & kCopiedCounts);
    copy->mpBlendState = mpBlendState;
    copy->mBlendHandle = mBlendHandle;
    copy->mpRasterizerState = mpRasterizerState;
    copy->mpDepthStencilState = mpDepthStencilState;
    std::memcpy(copy->mBlendFactor, mBlendFactor, sizeof mBlendFactor);
    copy->mAnimationSpeed = mAnimationSpeed;
    if (mpAnimation != nullptr)
        copy->setAnimation(mpAnimation);
    // The source table is already resolved: its targets are shared and texture entries now, so the
    // copy makes no textures but takes references to the source's. Value blocks are duplicated, so
    // later parameter changes stay separate. The copy gets an index only if the source has one.
    if (mpParams != nullptr)
        copy->setParameters(mpParams, entryCount(), mpData, mDataBytes, mpIndexWords != nullptr, "clone");
    return copy;
}

// ---- binding ----

u32 Material::packBlendFactor(const f32 factor[4]) {
    u32 packed = 0;
    for (u32 c = 0; c < 4; ++c) {
        const f32 x = factor[c];
        // Below 0 (and NaN) packs to 0: the packing is meant for 0..1.
        const u32 byte = x > 1.0f ? 255u : (x > 0.0f ? static_cast<u32>(255.0f * x) : 0u);
        // Component 0 goes in the low byte and fractions are cut off: 0.5 gives 127, and {1, 0, 0,
        // 0} packs to 0x000000FF.
        packed |= byte << (8 * c);
    }
    return packed;
}

void Material::bindAlphaTest(cDraw* context) const {
    using namespace MaterialFlag;
    // Moves the compare code and reference value from their places in mFlags to those in the
    // context's shader flags.
    u32 fields = ((mFlags >> kCompareShift) & 0xFu) << DrawShaderFlag::kCompareShift;
    fields |= ((mFlags >> kReferenceShift) & 0xFFu) << DrawShaderFlag::kReferenceShift;
    if ((mFlags & kAlphaTest) != 0)
        fields |= DrawShaderFlag::kAlphaTest;
    if ((mFlags & kFixedAlphaUsable) != 0)
        fields |= DrawShaderFlag::kFixedAlphaUsable;
    writeShaderAlpha(context, fields);
}

// Writes straight into the context's slots in table order, so the last entry for a slot wins. The
// calling bind functions set the new-record and resolve flags afterwards, and no references are
// taken for the context.
void Material::writeEntries(cDraw* context) const {
    for (u32 i = 0; i < entryCount(); ++i) {
        const MaterialParam& entry = mpParams[i];
        context->mParams[entry.slot()] = ShaderParamSlot{entry.value, entry.tag};
    }
}

void Material::bindState(cDraw* context, u32 techniquePass) {
    markBound();
    // The technique fields are rewritten only when the technique, its pass or the shader option
    // differs from what the context holds.
    if (context->mTechnique != mTechnique || context->mTechniquePass != techniquePass ||
        context->mShaderOption != kShaderOption) {
        context->mTechnique = mTechnique;
        context->mTechniquePass = static_cast<u8>(techniquePass);
        context->mShaderOption = kShaderOption;
        context->mTechniqueWord = makeTechniqueWord(techniquePass, mTechnique & 0xFFFu);
        context->mShaderFlags |= DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve;
    }
    context->setDepthStencilState(mpDepthStencilState, mFlags & MaterialFlag::kStencilMask);
    // The blend state is read from its slot before writeEntries runs, so it is the one bound ahead
    // of this material's own entries.
    context->setBlendState(slotState<BlendState>(context, mBlendHandle), packBlendFactor(mBlendFactor));
    context->setRasterizerState(mpRasterizerState);
    bindAlphaTest(context);
    writeEntries(context);
    context->mShaderFlags |= DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve;
    // Must follow writeEntries, because it copies the blocks those entries have just bound.
    snapshotAnimatedParameters(context);
}

// Gives the recorded draw its own copy of each block an animation touches, so a later animation
// step that rewrites the material's block does not alter a draw already recorded.
void Material::snapshotAnimatedParameters(cDraw* context) {
    if (mpAnimation == nullptr)
        return;
    for (const AnimationSlot& slot : mSlots) {
        // A negative index marks a slot with no animation.
        if (slot.mIndex < 0)
            continue;
        const MaterialAnimationView animation = mpAnimation->animationAt(static_cast<u32>(slot.mIndex));
        if (!animation.valid())
            continue;
        for (u32 t = 0; t < animation.touchedCount(); ++t) {
            const u32 index = animation.touched(t) & 0xFFFu;
            const u32 words = declaredWords(index);
            const f32* from = context->block(index);
            if (words == 0 || from == nullptr)
                continue;
            auto* copy = reinterpret_cast<f32*>(context->takeCommand(words * 4));
            // When the context has no room for a copy, the material's own block stays bound.
            if (copy == nullptr)
                continue;
            std::memcpy(copy, from, words * 4);
            // Only the address changes; the block's group count and the slot's tag stay as they
            // were.
            context->mParams[index].value =
                makeBlockValue(copy, blockGroupCount(context->param(index).value));
            context->mShaderFlags |= DrawShaderFlag::kNewRecord;
        }
    }
}

namespace {

// Passes 11 and 12 drawn transparently go to 16 with the lit-transparent binding, else to 12;
// pass 16 without it goes to 12.
s32 transparentPass(const cDraw* context, s32 pass) {
    const bool lit = boundTo(*context, 1453, kTransparentLitHandle);
    if ((pass == 11 || pass == 12) && context->mTransparency < 1.0f)
        return lit ? 16 : 12;
    if (pass == 16 && !lit)
        return 12;
    // Other passes are unchanged: 20 stays 20, and 11 stays 11 at transparency 1.
    return pass;
}

} // namespace

// Picks a pass, sets the ambient mask parameters, then hands over to the first bind function whose
// view bits match. The result is the number of repetitions, here 0 or 1.
s32 Material::apply(cDraw* context, s32 requested) {
    if (context == nullptr)
        return 0; // no recorder to bind into: nothing is drawn
    f32 colour[4];
    getBaseColor(colour);
    // Written as a negated comparison so that a NaN alpha is skipped as well.
    if (!(colour[3] >= 0.001f))
        return 0;
    // A pass outside 0 to 23, such as -1, asks for the material's default pass.
    const s32 pass = requested >= 0 && requested < 24 ? requested : static_cast<s32>(defaultPass());
    const u16 view = context->mViewMask;
    // Views that end in bindShadowTechnique always record in pass 6, while the local `pass` keeps
    // the requested one and still selects the technique pass below.
    context->setPass((view & 0x0104u) != 0 ? 6u : static_cast<u32>(pass), false);

    // The ambient mask of the bound scene for the opaque passes.
    Texture* ambient = context->mpScene != nullptr ? context->mpScene->getPassTexture(10, 0) : nullptr;
    if ((pass == 11 || pass == 12) && ambient != nullptr) {
        // The comparisons avoid setting a parameter that already has the wanted value. The low 12
        // bits of the tag, 0x6E8, are 1768, the index of the source.
        if (context->param(1767).value != defaultValue(1768))
            context->setParameter(1767, defaultValue(1768), 0x49D9B6E8);
        if (context->param(889).value != reinterpret_cast<uintptr_t>(ambient)) {
            // The context keeps only the pointer, so the texture is stamped as in use, as
            // markBound does for the material.
            ambient->mRefFrame = static_cast<s32>(frameCounter() + 1);
            context->setParameter(889, reinterpret_cast<uintptr_t>(ambient), ambient->mCRC | 0x0A820000u);
        }
    } else {
        // Puts both parameters back, so a draw outside the opaque passes does not inherit the mask
        // from an earlier one on this context.
        if (context->param(1767).value != defaultValue(1767))
            context->setParameter(1767, defaultValue(1767), 1767);
        if (context->param(889).value != 0)
            context->setParameter(889, 0, 0);
    }

    // The order of these tests matters when several bits are set: a mask of 0x0021 is handled here
    // and never reaches the flat technique.
    if ((view & 0x0813u) != 0) {
        // Runs before bindState, so the fog is in place when the material's own entries are
        // written.
        applySceneFog(context, (mFlags & MaterialFlag::kFog) != 0 ? 1 : 0);
        bindState(context, 0);
        // Has to come after bindState, which sets the material's own blend state. The factor
        // equals packBlendFactor of {1, 0, 0, 0}.
        if ((mFlags & MaterialFlag::kAdditive) != 0)
            context->setBlendState(slotState<BlendState>(context, 378), 0x000000FF);
        // Read after bindState, because the material's entries may have just bound this parameter.
        const bool lit = boundTo(*context, 1453, kTransparentLitHandle);
        // Pass 11 at transparency 0.4 becomes 16 with blend slot 370 when lit, replacing even the
        // additive state; unlit it becomes 12 and keeps the blend state set above.
        if ((pass == 11 || pass == 12) && context->mTransparency < 1.0f) {
            if (lit) {
                context->setBlendState(slotState<BlendState>(context, 370), drawcontext::kDefaultBlendFactor);
                context->setPass(16, false);
            } else {
                context->setPass(12, false);
            }
        } else if (pass == 16 && !lit) {
            context->setPass(12, false);
        }
        return 1;
    }
    if ((view & 0x0020u) != 0)
        return bindFlatTechnique(context, pass) ? 1 : 0;
    if ((view & 0x1000u) != 0)
        return bindMaskTechnique(context, pass) ? 1 : 0;
    if ((view & 0x0208u) != 0)
        return bindDepthTechnique(context, pass) ? 1 : 0;
    if ((view & 0x0104u) != 0) {
        // With both bits set, 0x0004 wins and the variant is 0.
        const u32 variant = (view & 0x0004u) != 0 ? 0 : 1;
        return bindShadowTechnique(context, variant, transparentPass(context, pass)) ? 1 : 0;
    }
    return 0;
}

bool Material::applyRepeat(cDraw*, s32) {
    // apply reports at most one repetition, so the base has no further one to set up.
    return false;
}

void Material::endRepeat(cDraw*, s32) {}

// Binds the shadow technique, or returns false before touching the context when this material
// casts nothing in the pass.
bool Material::bindShadowTechnique(cDraw* context, u32 variant, s32 pass) {
    markBound();
    const f32* skip = contextBlock(context, 596, 1);
    u32 skipWord = 0;
    if (skip != nullptr)
        std::memcpy(&skipWord, skip, 4);
    // The constructor sets kShadowSkip, so a nonzero word in parameter 596 drops passes 11 and 12
    // of a material unless that flag has been cleared.
    if ((mFlags & MaterialFlag::kShadowSkip) != 0 && skipWord != 0 && (pass == 11 || pass == 12))
        return false;
    if ((pass == 16 || pass == 20) && !boundTo(*context, 1846, kShadowTransparentHandle))
        return false;
    u32 mode = 0;
    if (const f32* modeBlock = contextBlock(context, 595, 1))
        std::memcpy(&mode, modeBlock, 4);
    // A mode other than 0 or 1 has no row in the blend table: it binds as mode 0.
    if (mode > 1)
        mode = 0;
    // Kept to 0 or 1 because variant + 2 * mode is a table row, at most 3.
    variant &= 1u;
    u32 techniquePass;
    u32 column;
    // Passes map to pairs of technique passes, one per variant: pass 12 with variant 1 gives 3,
    // and pass 16 with variant 0 gives 4. Column 1 of the blend table is for the transparent
    // passes.
    if (pass == 11) {
        techniquePass = variant;
        column = 0;
    } else if (pass == 12) {
        techniquePass = 2 + variant;
        column = 0;
    } else if (pass == 16 || pass == 20) {
        techniquePass = 4 + variant;
        column = 1;
    } else {
        return false;
    }
    context->setTechnique(kShadowTechnique, techniquePass, kFallbackTechnique);
    context->setBlendState(
        slotState<BlendState>(context, MaterialShadowParam::kBlend[variant + 2 * mode][column]),
        drawcontext::kDefaultBlendFactor);
    context->setRasterizerState(mpRasterizerState);
    context->mStates.stencil |= kStencilChanged;
    bindAlphaTest(context);
    writeEntries(context);
    context->mShaderFlags |= DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve;
    snapshotAnimatedParameters(context);
    return true;
}

bool Material::bindDepthTechnique(cDraw* context, s32 pass) {
    markBound();
    u32 techniquePass;
    // Pass 11 has a technique pass of its own; 12, 16 and 20 share the other, and anything else is
    // not drawn.
    if (pass == 11)
        techniquePass = 0;
    else if (pass == 12 || pass == 16 || pass == 20)
        techniquePass = 1;
    else
        return false;
    context->setTechnique(kDepthTechnique, techniquePass, kFallbackTechnique);
    context->setDepthStencilState(slotState<DepthStencilState>(context, 419), 0);
    context->setBlendState(slotState<BlendState>(context, 367), drawcontext::kDefaultBlendFactor);
    u32 cull = 2;
    if (mpRasterizerState != nullptr) {
        // Bits 3 to 5 of the first description word select the cull mode, limited to 2 because it
        // indexes three states: 0x08 gives 1, and 0x18 gives 3, which becomes 2.
        cull = (drawcontext::descriptionWord(mpRasterizerState->mDesc, 0) >> 3) & 7u;
        if (cull > 2)
            cull = 2;
    }
    RasterizerState* rasterizer = mpRasterizerState;
    constexpr u32 kStateArrayWords = 3 * sizeof(RasterizerState*) / 4;
    // Parameter 597 holds three rasterizer pointers, one per cull mode. If its declaration is too
    // small or it has no block, the material's own state is used.
    if (const f32* states = contextBlock(context, 597, kStateArrayWords)) {
        RasterizerState* byCull[3];
        std::memcpy(byCull, states, sizeof byCull);
        rasterizer = byCull[cull];
    }
    context->setRasterizerState(rasterizer);
    bindAlphaTest(context);
    writeEntries(context);
    context->mShaderFlags |= DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve;
    snapshotAnimatedParameters(context);
    return true;
}

bool Material::bindMaskTechnique(cDraw* context, s32 pass) {
    markBound();
    if (pass != 11 && pass != 12)
        return false;
    // The settings and colour blocks must be there and as large as what is read of them.
    const f32* q = contextBlock(context, 589, 42);
    const f32* k = contextBlock(context, 590, 8);
    if (q == nullptr || k == nullptr)
        return false;
    // These two words are integers stored in a float block, so their bits are copied.
    u32 q40, q41;
    std::memcpy(&q40, q + 40, 4);
    std::memcpy(&q41, q + 41, 4);
    // From here on a false return leaves this technique set in the context, although nothing is
    // drawn.
    context->setTechnique(kMaskTechnique, q41 != 0 ? 1 : 0, kFallbackTechnique);
    f32 colour[4];
    std::memcpy(colour, k + 4, 16);
    if (colour[0] == 0.0f && colour[1] == 0.0f && colour[2] == 0.0f && colour[3] == 0.0f)
        return false;
    // The stencil reference also serves as a 0 to 1 value: 51 becomes 0.2.
    const f32 h = static_cast<f32>(mFlags & MaterialFlag::kStencilMask) / 255.0f;
    f32 out[4];
    bool any = false;
    for (u32 i = 0; i < 4; ++i) {
        // Component i is on when its colour is above 0 and h lies within its range, both ends
        // included. The ranges are at words 0 and 1, 4 and 5, 8 and 9, 12 and 13, so 0.2 passes a
        // range of 0.1 to 0.3.
        out[i] = colour[i] > 0.0f && q[4 * i] <= h && h <= q[4 * i + 1] ? 1.0f : 0.0f;
        any = any || out[i] != 0.0f;
    }
    if (!any)
        return false;
    // The new block holds the on/off values first and the colour after them. The colour comes from
    // the local copy, so it does not depend on the block read earlier. If no block can be had, the
    // bound one stays.
    if (f32* block = context->allocConstants(590)) {
        std::memcpy(block, out, 16);
        std::memcpy(block + 4, colour, 16);
    }
    const u32 stencil = mFlags & MaterialFlag::kStencilMask;
    // Only the case with q41 at zero sets a blend state here; q40 chooses between two
    // depth-stencil states in either case.
    if (q41 == 0) {
        context->setBlendState(slotState<BlendState>(context, 380), drawcontext::kDefaultBlendFactor);
        context->setDepthStencilState(slotState<DepthStencilState>(context, q40 != 0 ? 591 : 421), stencil);
    } else {
        context->setDepthStencilState(slotState<DepthStencilState>(context, q40 != 0 ? 592 : 419), stencil);
    }
    context->setRasterizerState(mpRasterizerState);
    bindAlphaTest(context);
    return true;
}

// Binds fixed blend and depth states for passes 11 and 12. Like bindMaskTechnique, it does not
// call writeEntries, so the material's table is not put into the context.
bool Material::bindFlatTechnique(cDraw* context, s32 pass) {
    markBound();
    if (pass != 11 && pass != 12)
        return false;
    context->setTechnique(kFlatTechnique, 1, kFallbackTechnique);
    context->setBlendState(slotState<BlendState>(context, 367), drawcontext::kDefaultBlendFactor);
    context->setDepthStencilState(slotState<DepthStencilState>(context, 419), 0);
    context->setRasterizerState(mpRasterizerState);
    // bindAlphaTest is not used here: the compare code is always 7 and the alpha-test flag stays
    // clear, and only the reference value and the fixed-alpha flag come from the material.
    u32 fields = 7u << DrawShaderFlag::kCompareShift;
    fields |= ((mFlags >> MaterialFlag::kReferenceShift) & 0xFFu) << DrawShaderFlag::kReferenceShift;
    if ((mFlags & MaterialFlag::kFixedAlphaUsable) != 0)
        fields |= DrawShaderFlag::kFixedAlphaUsable;
    writeShaderAlpha(context, fields);
    return true;
}

} // namespace nDraw
