#pragma once

#include "port/sys/types.h"

#include <memory>

// The download decryptor: files that the network service placed on disk, enciphered with RC4
// under the MD5 of a key text, are deciphered into buffers that the caller supplies, one job at a
// time on a worker thread, with progress reported to a callback. The C functions below work on
// the one decryptor of the process.

struct DecryptJob {
    enum State : u32 { kFree = 0, kQueued = 1, kTaken = 2 };
    static constexpr u32 kPathSize = 260;
    static constexpr u32 kKeyTextSize = 256;

    char path[kPathSize];
    char keyText[kKeyTextSize];
    void* destination;
    u32 length; // bytes the caller expects: the file's size and the destination's
    u32 state;
};

// Codes passed to the callback.
enum DecryptCode : s32 {
    kDecryptFailed = -1,  // the job failed (key, file, read); it is removed
    kDecryptProgress = 0, // a block was deciphered and more follow
    kDecryptComplete = 1, // all `length` bytes are in the destination
    kDecryptShutDown = 2, // the decryptor stopped while the job was running
};

// (job, destination, length, code, user value). Runs on the worker thread (codes -1, 0, 1) or the
// manager thread (-1 when a worker cannot start, 2 at shut-down); `job` is valid during the call.
using DecryptCallback = void (*)(const DecryptJob* job, void* destination, u32 length, s32 code,
                                 void* userValue);

class DownloadDecryptor {
public:
    static constexpr u32 kRingSlots = 16; // holds at most 15 jobs
    static constexpr u32 kBlockBytes = 65536;
    static constexpr u32 kDefaultPaceMs = 1000;

    // Without a callback no manager runs and no job ever starts. `paceMs` is the manager's period:
    // jobs start at most once a period.
    DownloadDecryptor(DecryptCallback callback, void* userValue, u32 paceMs = kDefaultPaceMs);
    // Stops the manager; a running job stops after its current block and is reported with code 2.
    ~DownloadDecryptor();
    DownloadDecryptor(const DownloadDecryptor&) = delete;
    DownloadDecryptor& operator=(const DownloadDecryptor&) = delete;

    // False when setting up failed (lastError() tells why).
    bool isReady() const;
    // 1 queued, 0 ring full. The path is cut to 259 and the key text to 255 characters. Any thread.
    s32 queue(const char* path, const char* keyText, void* destination, u32 length);
    // The error of the last failure, 0 when all went well.
    u32 lastError() const;

private:
    struct State;
    std::unique_ptr<State> mState;
};

// 1 when a decryptor exists afterwards (also when one existed already); -1 when it cannot be set
// up (nothing remains then).
s32 kivraDecryptorCreate(DecryptCallback callback, void* userValue);
void kivraDecryptorDestroy();
// 1 queued, 0 ring full, -1 without a decryptor.
s32 kivraQueueDecrypt(const char* path, const char* keyText, void* destination, u32 length);
// The decryptor's last error; -1 without a decryptor.
s32 kivraDecryptLastError();

// The cabinet's identity from the display name of the first certificate issued by the machine
// authority in the machine's certificate store (port/crypto/machine_certificate.h).
inline constexpr const char* kMachineAuthorityIssuer = "Orvik Arcade Machine CA";
// The decimal number at the start of the name when the name holds a colon; 0 otherwise, or when
// there is no store or certificate.
u32 kivraMachineNumber();
// 1 when the name was found and copied (the part after the first colon, else the whole name),
// cut to fit and terminated; 0 otherwise, also without a buffer.
s32 kivraMachineName(char* buffer, u32 bufferSize);
