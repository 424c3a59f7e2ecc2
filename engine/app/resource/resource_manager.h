#pragma once

#include "engine/app/resource/resource.h"
#include "engine/app/shell/system.h"
#include "engine/core/reflection/property.h"
#include "engine/core/text/dv_string.h"

#include "port/sys/sync.h"

#include <atomic>
#include <memory>

class DvStream;

namespace port {
class Thread;
} // namespace port

// The "resource" custom property type: a property that points at a resource is written as its class
// name and path and read back by creating the resource.
class ResourcePropertyType : public CustomPropertyType {
public:
    const char* getName() const override { return "resource"; }
    u32 toTexts(const DvProperty& property, PropertyTextPair* pairs) override;
    void fromTexts(DvProperty& property, const PropertyTextPair* pairs, u32 count) override;
};

// The resource manager: creates, finds, loads and releases every resource. The live resources are
// hashed by key (class id and normalised path) in a fixed slot table that holds no references. Any
// thread; the table and the reference counts are guarded by the system lock.
class sResource : public cSystem {
    DV_DECLARE_CLASS(sResource)
public:
    static constexpr u32 kTypeCapacity = 1024;
    static constexpr u32 kSlotCount = 8192; // 2048 buckets of 4
    static constexpr u32 kFolderPathSize = 260;
    // Background loading and parallel archive decoding.
    static constexpr u32 kPendingCapacity = 1024; // queued background loads
    static constexpr u32 kJobCapacity = 4096;     // members of one archive decoded in parallel
    static constexpr u32 kRingSize = 0x100000;    // the archive ring, in bytes
    static constexpr u32 kBlockSize = 0x20000;    // one read into the ring, and the longest chunk
    static constexpr u32 kRingReserve = 0x40000;  // ring bytes kept free of unconsumed data
    static constexpr u32 kMaxArchiveWorkers = 3;
    static constexpr u32 kLoaderIdealProcessor = 3;

    // The stream one archive member is inflated through (resource_loader.h).
    class DecompressStream;

    // One member of the archive being decoded.
    struct ArchiveJob {
        static constexpr u32 kDone = 0x1;
        static constexpr u32 kDecoded = 0x2;
        static constexpr u32 kWorkerShift = 2;
        // Another job of the same archive decodes this resource: this one only waits its turn.
        static constexpr u32 kRepeat = 0x80000000u;

        cResource* mpResource = nullptr;
        u32 mOffset = 0; // of the compressed data, from the archive's first member
        u32 mSize = 0;   // uncompressed
        u32 mCompressedSize = 0;
        u32 mConsumed = 0; // compressed bytes done with; the compressed size once the job is done
        u32 mFlags = 0;
    };

    // One creatable resource class: its extension and attributes.
    class TypeInfo : public DvObject {
        DV_DECLARE_CLASS(TypeInfo)
    public:
        TypeInfo() = default;
        void registerProperties(DvPropertyList* list) override;
        const char* getName() const;
        const char* getSuper() const;
        u32 getInstanceSize() const;

        u32 mAttr = 0;
        const char* mExt = nullptr;
        DvDTI* mpDTI = nullptr;
    };

    // Settings of a remote resource PC; stored and shown only.
    class RemoteInfo : public DvObject {
        DV_DECLARE_CLASS(RemoteInfo)
    public:
        RemoteInfo();
        void registerProperties(DvPropertyList* list) override;
        const char* getPCName() const { return mPCName; }
        const char* getFolderName() const { return mFolderName; }
        // Copy at most 63 characters.
        void setPCName(const char* name);
        void setFolderName(const char* name);

        bool mEnable = false;
        char mFileName[64] = {};
        char mPCName[64] = {};
        char mFolderName[64] = {};
        u32 mFileNameLength = 0;
        u32 mPCNameLength = 0;
        u32 mFolderNameLength = 0;
    };

    // Takes the current directory as the root and makes its "resource" folder the current directory.
    sResource();
    ~sResource() override;

    void registerProperties(DvPropertyList* list) override;
    void reset() override;
    // Called every frame before the render frame opens; nothing to do.
    virtual void preUpdate();

    // The live resource of the key with one more reference; null when absent, failed or invalid.
    virtual cResource* find(u64 key);
    // An archive member: entered unloaded, then loaded from the stream; null when that fails.
    virtual cResource* createFromStream(DvStream* stream, DvDTI* dti, const char* path, s32 quality);
    // The resource of the class and path, with one reference for the caller (flags: ResourceLoadFlag).
    // Null for a class that is no resource class, a null path, a path of 64 characters or more, and
    // when the load fails.
    virtual cResource* create(DvDTI* dti, const char* path, u32 flags);
    // The class is found from the extension of a full path below the resource or native folder (or
    // copied into "temp" of the resource folder). Null base means cResource.
    virtual cResource* createByPath(const char* fullPath, DvDTI* base, u32 flags);
    // Drops one reference; the last deletes the resource.
    virtual void release(cResource* resource);
    void addRef(cResource* resource);

    // An unloaded resource (attribute 0x80), entered in the table.
    cResource* createEmpty(DvDTI* dti, const char* path, u32 size, u32 quality);

    // "%s\%s.%s" of the folder, path and extension; empty for a null resource.
    void buildResourcePath(DvString& out, const cResource* resource) const;
    // The same for a class and a name; `out` untouched when the class has no type entry.
    void buildFilePath(DvString& out, DvDTI* dti, const char* name) const;
    void setRootDirectory(const char* path);
    // The type entry of a creatable class, else null.
    const TypeInfo* findTypeInfo(const DvDTI* dti) const;
    const TypeInfo* lookupTypeByExt(const char* ext, bool native, DvDTI* base) const;
    u32 getTypeCount() const { return mTypeInfoCount; }
    const TypeInfo& getTypeInfo(u32 index) const { return mTypeInfo[index]; }

    // Loads every archive that has an "arc.xml" description below the resource folder.
    void buildArchives();

    // Parallel archive decoding, on the loader thread, in this order: the stream positioned at the
    // archive's first member; one entry per member in the archive's order (offset counted from the
    // first member; null when the member cannot be entered); then the decoding itself, true when
    // every member decoded and post-loaded.
    // queueArchiveEntry refuses (null, and runArchive then fails) past kJobCapacity members, for a
    // member that does not begin after the end of the one before, and off the loader thread.
    // Off the loader thread the three touch nothing: the job table and ring belong to its run.
    void beginArchive(DvStream* stream);
    cResource* queueArchiveEntry(const char* path, DvDTI* dti, u32 offset, u32 compressedSize, u32 size,
                                 u32 quality);
    bool runArchive(cResource* archive);
    // True on the loader thread while the archive ring and workers are there: only then can an
    // archive hand its members to the workers; elsewhere it decodes them itself.
    bool canRunArchive() const;
    // After a run that failed, on the loader thread: the path of the first member that failed
    // (empty when none is to blame) and what was wrong with it.
    const char* archiveFaultPath() const { return mArchiveFaultPath; }
    const char* archiveFaultText() const { return mArchiveFaultText; }
    // Stops the loader thread and the archive workers; queued resources end failed and later
    // background loads fail at once. Any thread but the loader's and the workers'; once.
    void stopLoader();

    // 1 below two logical processors, else one less than their number, at most 3.
    u32 getArchiveWorkerCount() const { return mWorkerCount; }
    // True until stopLoader (or when the system gave no thread).
    bool hasLoaderThread() const { return mpLoaderThread != nullptr; }

    // Key of a class and path: the class id above the CRC of the normalised path. False, and `key`
    // untouched, for a path of 64 characters or more.
    static bool makeKey(const DvDTI* dti, const char* path, u64* key);
    // Drops one leading backslash and folds runs of backslashes. False when the result and its NUL
    // would not fit in `size` bytes (then `out` holds nothing useful).
    static bool normalizePath(const char* path, char* out, u32 size);

    const char* getRootDirectory() const { return mRootDirectory.text(); }
    const char* getResourcePath() const { return mResourcePath.text(); }
    const char* getNativePath() const { return mNativePath.text(); }
    // Number of entered resources (for tests and tools).
    u32 countEntered();

    bool mOptimizeEnable = true;
    bool mBuildComplete = false;
    bool mForceHDDCache = false;
    bool mForceBackGround = false;
    std::atomic<bool> mQuit{false}; // set by stopLoader
    bool mAutoUpdate = true;
    bool mRemoteConvert = true;

    // The one resource manager, or null.
    static sResource* mpInstance;
    // True while the manager makes one object of each resource class to learn its extension: a
    // class that refuses to be made then has nothing to report.
    static bool probingTypes();
    // Whether a missing resource folder is worth a warning (the default); a program that runs
    // without data of its own turns it off before the manager is made.
    static void setResourceFolderExpected(bool expected);

protected:
    // Loads the file on the caller's thread and enters the result; null when the load fails.
    virtual cResource* loadNow(DvDTI* dti, const char* path, u64 key, u32 flags);
    // Enters the resource and queues it for the loader thread; returns it with the caller's
    // reference (the queue holds another). The caller polls state 0x01 (loaded) and 0x10 (failed);
    // a failed one stays with the caller and leaves the table at the next look-up of its key. A
    // full queue, or a stopped loader, fails the new resource at once.
    virtual cResource* loadInBackground(DvDTI* dti, const char* path, u64 key, u32 flags);

private:
    void registerTypes(DvDTI* record);
    // Under the lock.
    cResource* liveLookUpLocked(u64 key);
    s32 findSlotLocked(u64 key) const;
    void insertSlotLocked(cResource* resource);
    void removeSlotLocked(cResource* resource);
    // A new instance of the class, with key, path and quality set; null when there is none.
    cResource* newResource(DvDTI* dti, const char* path, u64 key, u32 quality);
    // Runs load and postLoad on the stream and stamps the result.
    void loadFromStream(cResource* resource, DvStream* stream);
    // The same on the resource's file, opened in `mode`; a file that cannot be opened is fatal
    // inside DvFile.
    void loadFromFile(cResource* resource, const DvString& fileName, u32 mode);
    // Takes the lock and inserts `resource`, unless another thread made `key` live meanwhile: then
    // `resource` is deleted and the live one is given.
    cResource* insertUnlessLive(cResource* resource, u64 key);
    bool splitFullPath(const char* fullPath, char* relative, u32* kind);
    void collectArchiveDescriptions(const char* relative, DvString* names, u32* count, DvString* stack,
                                    u32* depth);

    // Background loading (resource_loader.cpp).
    struct ArchiveWorker;
    static u32 loaderEntry(void* param);
    static u32 workerEntry(void* param);
    void startLoader();
    // Thread routines.
    void loaderThread();
    void archiveWorker(u32 index);
    // Loads one resource taken off the queue and drops the queue's reference.
    void loadQueued(cResource* resource);
    bool onLoaderThread() const;
    // A worker takes the next job in table order once its first byte is in the ring (or the job
    // needs no decoding); false when there is none to take (stopped, or all taken).
    bool takeArchiveJob(u32 worker, u32* index, bool* skip);
    // Under the archive lock: passes the jobs done at the front and tells whether the run is over.
    bool passFinishedJobsLocked(cResource* archive, bool* result);
    void endArchive();
    // Keeps the first failed member's path and fault of the run (a worker or the loader thread).
    void noteArchiveFault(const cResource* member, const char* fault);
    // The next load serial.
    u32 stampTag();

    TypeInfo mTypeInfo[kTypeCapacity];
    u32 mTypeInfoCount = 0;
    DvString mRootDirectory;
    DvString mResourcePath;
    DvString mNativePath;
    DvString mResourceFolder;
    DvString mNativeFolder;
    cResource* mpSlot[kSlotCount] = {};
    ResourcePropertyType mPropertyType;
    std::atomic<s32> mLoadCounter{1}; // ResourceLoadCounter

    std::unique_ptr<port::Thread> mpLoaderThread;
    std::atomic<u32> mLoaderThreadId{0};
    std::unique_ptr<port::Semaphore> mpLoadSemaphore; // one unit per queued load
    // Guarded by the system lock.
    cResource* mpPending[kPendingCapacity] = {};
    u32 mPendingCount = 0;

    u32 mWorkerCount = 1;
    bool mWorkersReady = false; // every worker thread and event exists
    std::unique_ptr<ArchiveWorker[]> mpWorkers;

    // Set up by beginArchive and queueArchiveEntry on the loader thread, before the workers run.
    DvStream* mpArchiveStream = nullptr;
    bool mArchiveRefused = false; // an entry was refused: the run fails

    // Guards every field below and the job table. Never held together with the system lock.
    port::CriticalSection mArchiveLock;
    u8* mpRing = nullptr;  // kRingSize bytes from the class allocator
    u32 mLowWater = 0;     // stream position below which ring bytes are no longer needed
    u32 mReadPosition = 0; // stream bytes in the ring (once their read completed) or skipped
    u32 mJobCount = 0;
    u32 mNextJob = 0;
    u32 mFirstUnfinished = 0;
    bool mStop = false;          // no new jobs are taken
    bool mReadEnded = false;     // no more bytes will arrive
    bool mArchiveActive = false; // a run has woken the workers and not yet seen them done
    ArchiveJob mJobs[kJobCapacity];
    char mArchiveFaultPath[cResource::kPathSize] = {};
    char mArchiveFaultText[128] = {};
};

// The archive class ("rArchive") that "Build Archive" and the areas' shader archives use; null
// until one is registered. Tests may put another class in its place (null looks it up again).
DvDTI* archiveClass();
void setArchiveClass(DvDTI* dti);

// The load quality a set of create flags asks for (0 to 4; 2 when none is given).
u32 resourceQualityFromFlags(u32 flags);
