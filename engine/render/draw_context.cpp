/*
 * Holds the drawing state of a context and logs clears and indexed draws as commands with a full
 * copy of that state. The setters compare first, note the old value in mUndo when recording is on,
 * then store the new one and raise mStateChanged. Draws take vertex and index room from an arena,
 * and callers take command memory in pages; both are handed out by advancing an offset. beginFrame
 * rewinds both and recycles the log, so pointers from one frame must not be used in the next.
 * splitContexts copies a parent's state into other contexts, which keep their own logs and memory.
 */
#include "engine/render/draw_context.h"

#include "engine/render/draw_records.h"

#include <algorithm>
#include <cstring>

DV_DEFINE_CLASS(cDraw)

namespace {

// The unit of the arenas and the command memory: every block starts 16-byte aligned.
struct alignas(16) DrawBlock16 {
    // The alignment carries over to the vector's storage, so offsets that are multiples of 16 give
    // aligned addresses.
    u8 bytes[16];
};

// 0 stays 0, 1 becomes 16, 16 stays 16 and 17 becomes 32.
constexpr u64 roundUp16(u64 size) {
    return (size + 15u) & ~u64{15};
}

// Sorted (id, value) tables: the few objects a context sets, looked up by number.
template <class Value>
typename std::vector<std::pair<u32, Value>>::iterator findEntry(std::vector<std::pair<u32, Value>>& table,
                                                                u32 id) {
    // Gives the first entry whose id is not below the one sought, which may be the end or a
    // different id, so callers check both. It relies on the table staying sorted with no id twice.
    return std::lower_bound(table.begin(), table.end(), id,
                            [](const std::pair<u32, Value>& entry, u32 key) { return entry.first < key; });
}

template <class Value>
typename std::vector<std::pair<u32, Value>>::const_iterator
findEntry(const std::vector<std::pair<u32, Value>>& table, u32 id) {
    return std::lower_bound(table.begin(), table.end(), id,
                            [](const std::pair<u32, Value>& entry, u32 key) { return entry.first < key; });
}

// Inserting at the place the search found keeps the table sorted and its ids unique.
template <class Value> void storeEntry(std::vector<std::pair<u32, Value>>& table, u32 id, Value value) {
    auto it = findEntry(table, id);
    if (it != table.end() && it->first == id)
        it->second = std::move(value);
    else
        table.insert(it, {id, std::move(value)});
}

// An id that is not in the table is left alone, not treated as an error.
template <class Value> void eraseEntry(std::vector<std::pair<u32, Value>>& table, u32 id) {
    auto it = findEntry(table, id);
    if (it != table.end() && it->first == id)
        table.erase(it);
}

// Enabled with reference 128 packs to 0x8001. Disabled packs to 0 whatever the reference, so two
// disabled settings compare equal.
u32 alphaWord(bool enable, u8 reference) {
    return enable ? 1u | (u32{reference} << 8) : 0u;
}

} // namespace

// The tables hold what is set now and survive beginFrame; a logged command gets copies of them.
// Textures and scenes are plain pointers that are not owned here.
struct cDraw::Impl {
    u32 arenaBytes = kDefaultArenaBytes;
    u32 commandBytes = kDefaultCommandBytes;
    // Allocated at the first use, so idle contexts (the unit manager keeps 16) cost nothing.
    std::vector<DrawBlock16> arena;
    u64 arenaUsed = 0; // bytes, a multiple of 16
    std::vector<DrawBlock16> commands;
    u64 commandUsed = 0; // bytes handed out as pages, a multiple of 16

    // A missing switch reads as 0, yet a switch set back to 0 keeps its entry. Textures and
    // parameters lose theirs when unset, so those tables hold no null and no empty array.
    std::vector<std::pair<u32, u32>> switches;
    std::vector<std::pair<u32, const nDraw::Texture*>> textures;
    std::vector<std::pair<u32, std::vector<f32>>> parameters;

    std::vector<std::string> tags;
    std::string tagPath;                          // the tags joined by '/'
    std::vector<const nDraw::Scene*> outerScenes; // the scene each open beginScene replaced
    bool primitiveOpen = false;

    void rebuildTagPath() {
        tagPath.clear();
        // The separator goes by position, not by the path being empty, so an empty first tag
        // followed by "a" gives "/a".
        for (size_t i = 0; i < tags.size(); ++i) {
            if (i != 0)
                tagPath += '/';
            tagPath += tags[i];
        }
    }

    // Room for `bytes` in the arena, 16-byte aligned; null when it does not fit.
    u8* takeArena(u64 bytes) {
        // The storage is sized once and not grown, since growing would move blocks already handed
        // out. Sizes round down: 100 bytes give 6 blocks, and less than 16 gives no arena.
        if (arena.empty() && arenaBytes >= 16)
            arena.resize(arenaBytes / 16);
        const u64 capacity = u64{arena.size()} * 16;
        bytes = roundUp16(bytes);
        // Comparing with the room left, not adding to arenaUsed, avoids an overflow; arenaUsed
        // does not exceed the capacity, so the subtraction cannot wrap.
        if (bytes > capacity - arenaUsed)
            return nullptr;
        // A request for 0 bytes passes the check above even without an arena, so null is handled
        // here as well.
        u8* p = arena.empty() ? nullptr : arena.data()->bytes + arenaUsed;
        if (p == nullptr)
            return nullptr;
        arenaUsed += bytes;
        return p;
    }

    // A logged command with the state, the open tags and the shader objects set now. Commands of
    // earlier frames are reused, so their tables keep their memory and a frame's log allocates
    // nothing once the frames look alike.
    DrawCommand& append(std::vector<DrawCommand>& log, DrawCommand::Kind kind, const DrawState& state) {
        if (spare.empty()) {
            log.emplace_back();
        } else {
            log.push_back(std::move(spare.back()));
            spare.pop_back();
        }
        // The reference lasts until the log grows again, so callers fill in their fields at once.
        // A reused command still carries old values, which is why the fields below are reset one
        // by one.
        DrawCommand& command = log.back();
        command.kind = kind;
        command.state = state;
        command.tag = tagPath;
        command.primitive = 0;
        command.vertexCount = 0;
        command.indexCount = 0;
        command.stride = 0;
        command.vertices = nullptr;
        command.indices = nullptr;
        command.clearFlags = 0;
        command.colour = {};
        command.depth = 0.0f;
        command.stencil = 0;
        // Copies, not references: later setters must not alter a command that is already logged.
        command.switches = switches;
        command.textures = textures;
        command.parameters = parameters;
        return command;
    }

    // Empties the log, keeping its commands for reuse.
    void recycle(std::vector<DrawCommand>& log) {
        // Last first, so that the next frame's first command takes this frame's first.
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            spare.push_back(std::move(*it));
        log.clear();
    }
    // Used from the back. A frame that logged A, B, C leaves C, B, A here, so the next frame takes
    // A first and finds tables of similar size.
    std::vector<DrawCommand> spare;

    // Swapping with an empty vector releases the storage, which clear() would keep. The next use
    // then allocates again with the sizes set at that time.
    void freeMemory() {
        std::vector<DrawBlock16>().swap(arena);
        std::vector<DrawBlock16>().swap(commands);
        arenaUsed = 0;
        commandUsed = 0;
    }
};

cDraw::cDraw() : mpImpl(new Impl()) {}

cDraw::~cDraw() {
    delete mpImpl;
}

// Starts both memories over without freeing them. Switches, textures, parameters and the other
// states stay set from the previous frame.
void cDraw::beginFrame() {
    mpImpl->recycle(mLog);
    mUndo.clear();
    mpImpl->arenaUsed = 0;
    mpImpl->commandUsed = 0;
    mpImpl->tags.clear();
    mpImpl->tagPath.clear();
    mpImpl->outerScenes.clear();
    mpImpl->primitiveOpen = false;
    // With no current page, the next request takes one from the start of the command memory.
    mpCommandWrite = nullptr;
    mpCommandEnd = nullptr;
}

void cDraw::setArenaSize(u32 vertexAndIndexBytes, u32 commandBytes) {
    // The logged commands point into the arena that is freed next, so they have to go first.
    // Blocks handed out earlier become invalid too.
    mLog.clear();
    mpImpl->freeMemory();
    mpImpl->arenaBytes = vertexAndIndexBytes;
    mpImpl->commandBytes = commandBytes;
    mpCommandWrite = nullptr;
    mpCommandEnd = nullptr;
}

// ---- pass, view and targets ----

void cDraw::setPass(u32 pass, bool) {
    // Replaces the low five bits and keeps the rest: 0x47 with pass 3 becomes 0x43.
    mPass = (mPass & ~0x1Fu) | (pass & 0x1Fu);
}

void cDraw::setViewport(s32 left, s32 top, s32 right, s32 bottom) {
    mViewport = {left, top, right, bottom};
}

// Also replaces the viewport, so a setViewport meant to differ from rect has to follow this call.
void cDraw::setViewProjection(const Matrix44& view, const Matrix44& projection, const Int4& rect,
                              f32 viewDistance) {
    mViewMatrix = view;
    mProjectionMatrix = projection;
    mViewport = rect;
    mViewDistance = viewDistance;
}

void cDraw::setRenderTarget(const nDraw::RenderTargetView* target, const nDraw::DepthStencilView* depth,
                            u32) {
    mState.renderTarget = target;
    mState.depthTarget = depth;
}

// Pairs with endScene. The scene replaced is remembered, so scenes can nest, and the name becomes
// a tag around the commands logged inside.
void cDraw::beginScene(const nDraw::Scene* scene, u32 flags, const char* name) {
    mpImpl->outerScenes.push_back(mpScene);
    mpScene = scene;
    pushTag(flags, name);
}

void cDraw::endScene() {
    // A surplus endScene changes nothing. Otherwise the innermost tag is popped, whichever it is,
    // so tags pushed inside the scene must be popped before it ends.
    if (mpImpl->outerScenes.empty())
        return;
    mpScene = mpImpl->outerScenes.back();
    mpImpl->outerScenes.pop_back();
    popTag();
}

void cDraw::pushTag(u32, const char* name) {
    // A null name still adds an empty tag, so that the matching popTag does not remove an outer
    // one.
    mpImpl->tags.emplace_back(name != nullptr ? name : "");
    mpImpl->rebuildTagPath();
}

void cDraw::popTag() {
    if (mpImpl->tags.empty())
        return;
    mpImpl->tags.pop_back();
    mpImpl->rebuildTagPath();
}

void cDraw::clear(u32 flags, const Vector4& colour, f32 depth, u32 stencil) {
    // The command's copy of the state includes the targets set now, so a later setRenderTarget
    // does not affect this clear.
    DrawCommand& command = mpImpl->append(mLog, DrawCommand::Clear, state());
    command.clearFlags = flags;
    command.colour = colour;
    command.depth = depth;
    command.stencil = stencil;
}

// ---- state ----

bool cDraw::setSwitch(u32 id, u32 value) {
    // An unset switch counts as 0: setting it to 0 returns false and stores nothing.
    const u32 old = getSwitch(id);
    if (old == value)
        return false;
    if (mRecordUndo)
        mUndo.push_back({DrawStateKind::Switch, id, old, nullptr, {}});
    storeEntry(mpImpl->switches, id, value);
    mStateChanged = true;
    return true;
}

bool cDraw::setParameter(u32 id, const f32* values, u32 count) {
    // Null values unset the parameter, like a count of 0.
    if (values == nullptr)
        count = 0;
    auto it = findEntry(mpImpl->parameters, id);
    const bool isSet = it != mpImpl->parameters.end() && it->first == id;
    // Bit-wise, so a NaN constant compares equal to itself.
    if (isSet
            ? (it->second.size() == count && std::memcmp(it->second.data(), values, count * sizeof(f32)) == 0)
            : count == 0)
        return false;
    // The old values are copied before they are overwritten below; an empty list records that the
    // parameter was unset.
    if (mRecordUndo)
        mUndo.push_back({DrawStateKind::Parameter, id, 0, nullptr, isSet ? it->second : std::vector<f32>{}});
    // The entry exists here, because unsetting a missing parameter has already returned false, so
    // the iterator is valid to erase.
    if (count == 0)
        mpImpl->parameters.erase(it);
    else if (isSet)
        it->second.assign(values, values + count);
    else
        mpImpl->parameters.insert(it, {id, std::vector<f32>(values, values + count)});
    mStateChanged = true;
    return true;
}

bool cDraw::setTexture(u32 sampler, const nDraw::Texture* texture) {
    const nDraw::Texture* old = getTexture(sampler);
    if (old == texture)
        return false;
    if (mRecordUndo)
        mUndo.push_back({DrawStateKind::Texture, sampler, 0, old, {}});
    // Null removes the entry, which matches getTexture returning null for a missing sampler.
    if (texture == nullptr)
        eraseEntry(mpImpl->textures, sampler);
    else
        storeEntry(mpImpl->textures, sampler, texture);
    mStateChanged = true;
    return true;
}

namespace {

// The compare, undo and change pattern of the single-word states.
bool changeWord(u32& field, u32 value, DrawStateKind kind, bool recordUndo, std::vector<DrawUndoEntry>& undo,
                bool& changed) {
    if (field == value)
        return false;
    // The entry needs the old value, so it is made before the field changes.
    if (recordUndo)
        undo.push_back({kind, 0, field, nullptr, {}});
    field = value;
    changed = true;
    return true;
}

} // namespace

bool cDraw::setSamplerState(u32 index) {
    // An index out of range returns false, the same answer as for a state that was already set.
    if (index > 3)
        return false;
    return changeWord(mState.samplerState, index, DrawStateKind::SamplerState, mRecordUndo, mUndo,
                      mStateChanged);
}

bool cDraw::setDepthState(u32 index) {
    if (index > 1)
        return false;
    return changeWord(mState.depthState, index, DrawStateKind::DepthState, mRecordUndo, mUndo, mStateChanged);
}

bool cDraw::setBlendState(u32 id) {
    return changeWord(mState.blendState, id, DrawStateKind::BlendState, mRecordUndo, mUndo, mStateChanged);
}

bool cDraw::setAlphaTest(bool enable, u8 reference) {
    // Two fields are compared and undone as one packed word. changeWord updates this local copy,
    // so the fields themselves are written afterwards.
    u32 word = alphaWord(mState.alphaTest, mState.alphaReference);
    if (!changeWord(word, alphaWord(enable, reference), DrawStateKind::AlphaTest, mRecordUndo, mUndo,
                    mStateChanged))
        return false;
    mState.alphaTest = enable;
    mState.alphaReference = enable ? reference : 0;
    return true;
}

bool cDraw::setTopology(u32 topology) {
    return changeWord(mState.topology, topology, DrawStateKind::Topology, mRecordUndo, mUndo, mStateChanged);
}

bool cDraw::setTechnique(u32 technique) {
    return changeWord(mState.technique, technique, DrawStateKind::Technique, mRecordUndo, mUndo,
                      mStateChanged);
}

// Skips the comparison, the undo entry and mStateChanged. The next logged command still carries
// the value, since it copies the table.
void cDraw::overwriteSwitch(u32 id, u32 value) {
    storeEntry(mpImpl->switches, id, value);
}

u32 cDraw::getSwitch(u32 id) const {
    auto it = findEntry(mpImpl->switches, id);
    return it != mpImpl->switches.end() && it->first == id ? it->second : 0u;
}

// The pointer leads into the stored values and must not be kept across a change of that parameter.
const f32* cDraw::getParameter(u32 id, u32* count) const {
    auto it = findEntry(mpImpl->parameters, id);
    const bool isSet = it != mpImpl->parameters.end() && it->first == id;
    if (count != nullptr)
        *count = isSet ? static_cast<u32>(it->second.size()) : 0u;
    return isSet ? it->second.data() : nullptr;
}

const nDraw::Texture* cDraw::getTexture(u32 sampler) const {
    auto it = findEntry(mpImpl->textures, sampler);
    return it != mpImpl->textures.end() && it->first == sampler ? it->second : nullptr;
}

const DrawState& cDraw::state() const {
    // Gathers the values kept outside mState before handing it out. The reference shows later
    // changes, so a caller that needs a snapshot copies it, as append does.
    mState.pass = mPass;
    mState.viewportIndex = mViewportIndex;
    mState.viewport = mViewport;
    mState.scene = mpScene;
    mState.view = mViewMatrix;
    mState.projection = mProjectionMatrix;
    return mState;
}

// ---- primitives ----

void cDraw::beginPrimitive() {
    // The stand-in has no command stream: pending state is taken by each logged draw.
    mStateChanged = false;
    mpImpl->primitiveOpen = true;
}

void* cDraw::allocVertices(u32 count, u32 stride) {
    // The product is formed in 64 bits, so a large count and stride cannot wrap to a small size.
    // Unlike allocIndexedVertices, this logs no command.
    return mpImpl->takeArena(u64{count} * stride);
}

void* cDraw::allocIndexedVertices(u32 primitive, u32 vertexCount, u32 indexCount, u32 stride, u16** indices) {
    if (indices != nullptr)
        *indices = nullptr;
    // Both parts come from one request, so either both fit or neither is taken. 3 vertices of 20
    // bytes round from 60 to 64 and 3 indices from 6 to 16: 80 bytes, with the indices at offset
    // 64.
    const u64 vertexBytes = roundUp16(u64{vertexCount} * stride);
    const u64 indexBytes = roundUp16(u64{indexCount} * sizeof(u16));
    u8* vertices = mpImpl->takeArena(vertexBytes + indexBytes);
    if (vertices == nullptr)
        return nullptr;
    auto* indexRoom = reinterpret_cast<u16*>(vertices + vertexBytes);
    if (indices != nullptr)
        *indices = indexRoom;

    // Logged before the caller has written the vertices: the command keeps pointers, so the data
    // must be filled in before the log is read.
    DrawCommand& command = mpImpl->append(mLog, DrawCommand::Draw, state());
    command.primitive = primitive;
    command.vertexCount = vertexCount;
    command.indexCount = indexCount;
    command.stride = stride;
    command.vertices = vertices;
    command.indices = indexRoom;
    return vertices;
}

void cDraw::endPrimitive() {
    mpImpl->primitiveOpen = false;
}

// ---- command memory ----

void cDraw::allocCommandPage(u32 size) {
    // The current page is kept while it has room for size bytes; otherwise its unused rest is
    // given up until the next frame.
    if (mpCommandWrite != nullptr && mpCommandEnd >= mpCommandWrite &&
        static_cast<u64>(mpCommandEnd - mpCommandWrite) >= size)
        return;
    Impl& impl = *mpImpl;
    if (impl.commands.empty() && impl.commandBytes >= 16)
        impl.commands.resize(impl.commandBytes / 16);
    const u64 left = u64{impl.commands.size()} * 16 - impl.commandUsed;
    const u64 needed = roundUp16(size);
    if (impl.commands.empty() || needed > left || (needed == 0 && left == 0)) {
        mpCommandWrite = nullptr;
        mpCommandEnd = nullptr;
        return;
    }
    // At least a standard page, cut to what is left. It still holds the request, because needed
    // was found to be no more than left.
    const u64 page = std::min(std::max<u64>(needed, kDrawCommandPageBytes), left);
    mpCommandWrite = impl.commands.data()->bytes + impl.commandUsed;
    mpCommandEnd = mpCommandWrite + page;
    impl.commandUsed += page;
}

void* cDraw::allocCommandBlock(u32 size) {
    const u64 rounded = roundUp16(size);
    // Sizes above 0xFFFFFFF0 round up past 32 bits and would become 0 in the cast below.
    if (rounded > 0xFFFFFFFFu)
        return nullptr;
    // A caller may have advanced the write pointer by a size of its own: blocks start aligned.
    if (mpCommandWrite != nullptr) {
        const auto misalignment = reinterpret_cast<uintptr_t>(mpCommandWrite) & 15u;
        // A write pointer at 4 past a boundary moves on by 12. With 12 bytes or fewer left it
        // moves to the end, so the page counts as full and the next call fetches another.
        if (misalignment != 0)
            mpCommandWrite = mpCommandEnd - mpCommandWrite > static_cast<ptrdiff_t>(16 - misalignment)
                                 ? mpCommandWrite + (16 - misalignment)
                                 : mpCommandEnd;
    }
    allocCommandPage(static_cast<u32>(rounded));
    if (mpCommandWrite == nullptr)
        return nullptr;
    u8* block = mpCommandWrite;
    mpCommandWrite += rounded;
    return block;
}

void cDraw::setPreviousViewConstants(const f32* block) {
    // Keeps the pointer, not a copy, so the block must outlive its use by this context and by
    // those split from it.
    mpPreviousViewConstants = block;
    mConstantsChanged = true;
}

void cDraw::splitContexts(cDraw* parent, cDraw* contexts, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        cDraw& c = contexts[i];
        // The parent may itself be one of the contexts and needs no copying.
        if (&c == parent)
            continue;
        c.mPass = parent->mPass;
        c.mDrawModeMask = parent->mDrawModeMask;
        c.mDrawModeValue = parent->mDrawModeValue;
        c.mView = parent->mView;
        c.mViewportIndex = parent->mViewportIndex;
        c.mViewport = parent->mViewport;
        c.mViewMatrix = parent->mViewMatrix;
        c.mProjectionMatrix = parent->mProjectionMatrix;
        c.mViewDistance = parent->mViewDistance;
        c.mFlags = parent->mFlags;
        c.mCapabilities = parent->mCapabilities;
        c.mpScene = parent->mpScene;
        c.mRecordUndo = parent->mRecordUndo;
        c.mpPreviousViewConstants = parent->mpPreviousViewConstants;
        c.mState = parent->mState;
        c.mpImpl->switches = parent->mpImpl->switches;
        c.mpImpl->textures = parent->mpImpl->textures;
        c.mpImpl->parameters = parent->mpImpl->parameters;
        // Open tags are copied, but the stack of outer scenes is not, so endScene in a split
        // context does not close a scene begun by the parent.
        c.mpImpl->tags = parent->mpImpl->tags;
        c.mpImpl->tagPath = parent->mpImpl->tagPath;
    }
}
