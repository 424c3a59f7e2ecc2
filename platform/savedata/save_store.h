#pragma once

#include "platform/savedata/save_files.h"
#include "platform/savedata/save_status.h"
#include "port/sys/sync.h"
#include "port/sys/types.h"

#include <memory>
#include <string>
#include <vector>

// The save-data store: small records in enciphered, dated, rotating files. A caller fills a
// SaveFile's data and asks for a save, or asks for a load; one worker thread carries the requests
// out in order, and the caller polls busyState() and lastResult(). One store per process.

// The pass phrase both programs pass to saveStoreInit unless the setting (environment variable)
// "SAVE_PASS_PHRASE" gives another. Files written under one phrase read only under the same.
inline constexpr const char* kDefaultSavePassPhrase = "2038RYX_Q5416273958";
inline constexpr const char* kSavePassPhraseSetting = "SAVE_PASS_PHRASE";
// Where the files live instead of the drive's root (an engine or Linux path), when set.
inline constexpr const char* kSaveRootSetting = "SAVE_DATA_ROOT";

inline constexpr const char* kSaveMakerName = "Velmor";
inline constexpr const char* kSaveGameIdentifier = "RYX_Q5";
inline constexpr char kSaveDrive = 'D';
inline constexpr u32 kSaveQueueCapacity = 64;

// The pass phrase from the setting, or the default.
const char* saveStorePassPhrase();

// The root is the drive letter and ":\", or the setting "SAVE_DATA_ROOT" when it is set.
SaveStatus saveStoreInit(const char* maker, const char* game, const char* passPhrase, char drive);
// As saveStoreInit with an explicit root folder (engine path; a separator is added when missing).
SaveStatus saveStoreInitAt(const char* maker, const char* game, const char* passPhrase, const char* root);
// Finishes every queued request, then stops the worker. 12 when not initialised.
SaveStatus saveStoreShutdown();

// The store behind every handle: one worker and its request queue.
struct SaveStore;

// One record. Its buffers belong to the handle; while it is busy only the worker touches them and
// every operation that would change them refuses with kSaveBusy.

class SaveFile {
public:
    enum BusyState : s32 { kIdle = 0, kSaving = 1, kLoading = 2 };

    SaveFile();
    // Waits for a request still running on this handle.
    ~SaveFile();
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    // Null while the handle holds no data.
    u8* data() { return mData.empty() ? nullptr : mData.data(); }
    const u8* data() const { return mData.empty() ? nullptr : mData.data(); }
    u32 size() const { return static_cast<u32>(mData.size()); }
    // The data and checksum as the last save wrote them (size() + 2 bytes once data exists).
    u32 fileBufferSize() const { return static_cast<u32>(mFileBuffer.size()); }

    // Any thread.
    s32 busyState() const;
    SaveStatus lastResult() const;

    // The last file loaded or saved: its readable path and its path on disk. Read while idle.
    const std::string& readablePath() const { return mReadablePath; }
    const std::string& storedPath() const { return mStoredPath; }

    // Drops the data. kSaveBusy while busy.
    SaveStatus clear();
    // Copies `length` bytes (zeros for null `bytes`) to `offset`; the data grows to offset +
    // length when that passes its end, with zeros in any gap. kSaveNoData when the record would
    // pass 4 GB.
    SaveStatus writeAt(u32 offset, const void* bytes, u32 length);
    SaveStatus append(const void* bytes, u32 length) { return writeAt(size(), bytes, length); }

    // Queues a load of the newest good file. With `checkOnly` the file is read for the check only
    // and the data stays as it is.
    SaveStatus requestLoad(const char* subDirectory, const char* extension, SaveCheck check, void* userValue,
                           bool checkOnly);
    // Queues a save of the data; a plain save writes the bare data under the expanded
    // sub-directory name. `keepCount` files stay after the save (-1: all).
    SaveStatus requestSave(const char* subDirectory, const char* extension, s32 keepCount, bool plain,
                           bool commit);
    SaveStatus save(const char* subDirectory, const char* extension, s32 keepCount, bool commit) {
        return requestSave(subDirectory, extension, keepCount, false, commit);
    }

    // The request record, read by the worker.
    struct Request {
        SaveFile* handle = nullptr;
        std::string subDirectory;
        std::string extension;
        SaveCheck check = nullptr;
        void* userValue = nullptr;
        bool checkOnly = false;
        s32 keepCount = -1;
        bool commit = false;
        bool plain = false;
    };

private:
    friend void runSaveRequest(s32 kind, Request& request);

    bool isBusy() const;
    void finish(SaveStatus result);
    // Takes `request`, marks the handle `busyState` and queues it as `kind`; a full queue leaves
    // the handle idle with its earlier result.
    SaveStatus queueRequest(SaveStore& store, s32 kind, s32 busyState, std::unique_ptr<Request> request);

    std::string mReadablePath;
    std::string mStoredPath;
    std::vector<u8> mData;
    std::vector<u8> mFileBuffer;
    std::unique_ptr<Request> mpRequest;
    // Guards the busy state and the last result.
    mutable port::CriticalSection mLock;
    s32 mBusyState = kIdle;
    SaveStatus mLastResult = kSaveDone;
};
