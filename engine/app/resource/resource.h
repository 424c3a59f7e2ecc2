#pragma once

#include "engine/core/classes/object.h"

#include <atomic>

class DvStream;

// State bits of a resource (bits 0-7 of its state word).
namespace ResourceState {
inline constexpr u32 Loaded = 0x01;
inline constexpr u32 Failed = 0x10;
inline constexpr u32 Invalid = 0x40; // set on every resource in the table when the loader stops
} // namespace ResourceState

// Attribute bits of a resource and of a resource class's type entry.
namespace ResourceAttr {
inline constexpr u32 CreateDefault = 0x04;
inline constexpr u32 Native = 0x10;    // files live in the native folder
inline constexpr u32 Tentative = 0x20; // type entries: a later entry with the same extension wins
inline constexpr u32 Cached = 0x40;
inline constexpr u32 NoFile = 0x80; // an archive member or an empty resource
inline constexpr u32 SequentialMembers = 0x200;
inline constexpr u32 Flag100 = 0x800; // set by load flag 0x100
} // namespace ResourceAttr

// Flags of sResource::create.
namespace ResourceLoadFlag {
inline constexpr u32 LoadNow = 0x01;
inline constexpr u32 Background = 0x02;
inline constexpr u32 Cached = 0x04;
inline constexpr u32 Sequential = 0x20;
inline constexpr u32 MakeFolders = 0x40;
inline constexpr u32 LookUpOnly = 0x80;
inline constexpr u32 MarkAttr800 = 0x100;
inline constexpr u32 Empty = 0x200;
inline constexpr u32 Quality0 = 0x1000;
inline constexpr u32 Quality1 = 0x2000;
inline constexpr u32 Quality3 = 0x4000;
inline constexpr u32 Quality4 = 0x8000;
} // namespace ResourceLoadFlag

// A file-backed asset, identified by its class and its path, shared by reference count. Every
// creating operation of the resource manager hands out one reference; each holder drops its own
// with cResource::release, and the last one deletes the resource.
class cResource : public DvObject {
    DV_DECLARE_ABSTRACT_CLASS(cResource)
public:
    static constexpr u32 kLiveTag = 0x5253;
    static constexpr u32 kPathSize = 64; // 63 characters and the NUL

    cResource() = default;
    // Sets the liveness tag to 0.
    ~cResource() override;
    cResource(const cResource&) = delete;
    cResource& operator=(const cResource&) = delete;

    void* query(u32 what) override;
    bool isAlive() override;
    void registerProperties(DvPropertyList* list) override;

    // Seconds since 1970 of the file at `path`: its creation time for native classes, else its
    // last-write time; 0 when there is no such file.
    virtual u64 getFileTime(const char* path);
    // The class's file extension without the dot.
    virtual const char* getExt();
    virtual bool unusedCheck(u32 argument);
    virtual bool createDefault();
    // After load succeeded; false fails the load.
    virtual bool postLoad();
    // Parses the file; false fails the load.
    virtual bool load(DvStream* stream);
    virtual bool save(DvStream* stream);
    virtual bool saveNative(DvStream* stream);
    virtual bool saveNativeFor(DvStream* stream, s32 target);
    // Releases the contents.
    virtual void unload();

    // The resource manager's addRef and release; the resource must not be null.
    static void addRef(cResource* resource);
    static void release(cResource* resource);

    // The state word is written by the loader and the archive workers while other threads poll
    // it: every access is atomic, and each write changes only its own bits.
    u32 getState() const { return stateWord() & 0xFFu; }
    void setState(u32 state) { updateStateWord(~0xFFu, state & 0xFFu); }
    void addState(u32 bits) { stateRef().fetch_or(bits & 0xFFu); }
    u32 getQuality() const { return (stateWord() >> 8) & 0x7u; }
    void setQuality(u32 quality) { updateStateWord(~(0x7u << 8), (quality & 0x7u) << 8); }
    u32 getTag() const { return stateWord() >> 11; }
    void setTag(u32 tag) { updateStateWord(0x7FFu, tag << 11); }
    const char* getPath() const { return mPath; }
    bool isLoaded() const { return (getState() & ResourceState::Loaded) != 0; }
    bool hasFailed() const { return (getState() & ResourceState::Failed) != 0; }

    u32 mLiveTag = kLiveTag;
    char mPath[kPathSize] = {};
    s32 mRefCount = 1;
    u32 mAttr = 0;
    u32 mStateWord = 2u << 8; // state 0, quality 2, tag 0
    u32 mSize = 0;
    u64 mID = 0;

private:
    std::atomic_ref<u32> stateRef() const { return std::atomic_ref<u32>(const_cast<u32&>(mStateWord)); }
    u32 stateWord() const { return stateRef().load(); }
    // Keeps the bits of `keep` and puts `bits` in the others.
    void updateStateWord(u32 keep, u32 bits) {
        std::atomic_ref<u32> word = stateRef();
        u32 old = word.load();
        while (!word.compare_exchange_weak(old, (old & keep) | bits)) {
        }
    }
};
