/*
 * Checks that uScreenMap gets its texture through the installed resource manager, holds one
 * reference to it while it lives, records no draw commands and lists its properties in a fixed
 * order. A manager double takes the sResource slot and answers create with a texture that is its
 * own member, so the tests read the reference count and the call arguments from it directly. Each
 * test builds the manager before the map, so the map is destroyed while the manager is still in
 * place.
 */
#include "engine/app/resource/resource_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/scene/reflection/screen_map.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace screen_map_test {

// The manager in place before: a base, so that it is read before sResource's constructor takes the
// slot and put back after its destructor cleared it.
struct SavedManager {
    SavedManager() : mpSaved(sResource::mpInstance) {}
    ~SavedManager() { sResource::mpInstance = mpSaved; }
    sResource* mpSaved;
};

// Hands every create of the texture's path the one shared texture with a reference for the caller,
// as the manager does for a live resource; the test holds the first reference.
class SharedTextureManager : private SavedManager, public sResource {
public:
    cResource* create(DvDTI* dti, const char* path, u32 flags) override {
        mCalls.push_back({dti, path, flags});
        // The call is logged before this check, so a refused create still shows up in mCalls.
        if (!mAnswer)
            return nullptr;
        addRef(&mTexture);
        return &mTexture;
    }
    struct Call {
        DvDTI* dti;
        std::string path;
        u32 flags;
    };
    std::vector<Call> mCalls;
    bool mAnswer = true;
    rRenderTargetTexture mTexture;
};

TEST(ScreenMap, HoldsTheSharedSceneTextureForItsLifeAndGivesItBack) {
    SharedTextureManager manager;
    ASSERT_EQ(manager.mTexture.mRefCount, 1);
    {
        uScreenMap first;
        uScreenMap second;
        EXPECT_EQ(first.mpScreenMap, &manager.mTexture);
        EXPECT_EQ(second.mpScreenMap, &manager.mTexture);
        // One reference is held by the test and one by each of the two maps: 1 + 2 = 3. The
        // closing brace below destroys both maps, which must bring the count back to 1.
        EXPECT_EQ(manager.mTexture.mRefCount, 3);
        EXPECT_EQ(first.getDrawMode(), 1u);
        EXPECT_EQ(first.mPriority, 0);
    }
    EXPECT_EQ(manager.mTexture.mRefCount, 1);
    ASSERT_EQ(manager.mCalls.size(), 2u);
    for (const auto& call : manager.mCalls) {
        EXPECT_EQ(call.dti, &rRenderTargetTexture::sDTI);
        EXPECT_EQ(call.path, "system\\filter\\PlTempSceneTexture");
        EXPECT_EQ(call.flags, ResourceLoadFlag::LoadNow);
    }
}

TEST(ScreenMap, WithoutTheResourceItLivesOnHoldingNothing) {
    SharedTextureManager manager;
    manager.mAnswer = false;
    {
        uScreenMap map;
        EXPECT_EQ(map.mpScreenMap, nullptr);
    }
    EXPECT_EQ(manager.mTexture.mRefCount, 1);
}

TEST(ScreenMap, RecordsNothingWhateverItsPassAndPriority) {
    SharedTextureManager manager;
    TestDrawSource source;
    TestDrawContext context;
    uScreenMap map;
    // The last pair holds the largest u16 and the largest s32. Only the first pair spells out its
    // type; the others are deduced from it.
    for (const auto& [pass, priority] : {std::pair<u16, s32>{0, 0}, {16, 1}, {31, -5}, {65535, 0x7FFFFFFF}}) {
        map.mPass = pass;
        map.mPriority = priority;
        map.draw(context.draw.get());
        EXPECT_EQ(context.draw->mTagNum, 0u) << pass;
    }
}

TEST(ScreenMap, ThePropertyListInOrderWithItsAttributesAndFields) {
    SharedTextureManager manager;
    uScreenMap map;
    DvPropertyList list;
    map.registerProperties(&list);
    struct Entry {
        std::string name;
        u32 type;
        u32 flags;
        const void* field;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> entries;
    bool own = false;
    for (u32 i = 0; i < list.count(); ++i) {
        const DvProperty* p = list.getAt(i);
        // The flag stays set once the first property of uScreenMap's own group is met, so whatever
        // is registered before "DisplayLevel" is skipped and everything after it is kept.
        own = own || std::string(p->mName) == "DisplayLevel";
        if (own)
            entries.push_back({p->mName, p->type(), p->attributes() << 16, p->mpField});
    }
    using T = PropertyType;
    auto e = [](const char* name, T type, u32 flags, const void* field) {
        return Entry{name, static_cast<u32>(type), flags, field};
    };
    // The type is copied from the list itself, so the comparison proves only the name, flags and
    // field address of this entry; its type name is checked at the end. With a count other than
    // five the index would be out of range, and the comparison fails on size anyway.
    const u32 resource = entries.size() == 5 ? entries[4].type : 0;
    const std::vector<Entry> expected = {
        e("DisplayLevel", T::Group, 0x60000, nullptr),       e("mPass", T::U16, 0, &map.mPass),
        e("mPriority", T::S32, 0, &map.mPriority),           e("", T::GroupEnd, 0x20000, nullptr),
        Entry{"mpScreenMap", resource, 0, &map.mpScreenMap},
    };
    EXPECT_EQ(entries, expected);
    EXPECT_STREQ(list.findByName("mpScreenMap")->getTypeName(), "custom");
}

} // namespace screen_map_test
