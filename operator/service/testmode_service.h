#pragma once

// The test mode's side of the card and online-service layer: the manager as `test` runs it, with
// no player cards, no cue sink, ranking or event store, the card readers in their reader test and
// the configuration upload taken from the test mode's own records.

#include "platform/arcade/qel_kivra.h"
#include "platform/arcade/qel_kivra_providers.h"
#include "platform/arcade/settings_records.h"

#include <memory>

class IQelIO;
class QelKivraConfigGenerator;

// The upload of block 0 asks the test mode's generator, not the game's records.
class TestModeKivraUpload final : public QelKivraSettingsProvider {
public:
    explicit TestModeKivraUpload(QelKivraConfigGenerator& generator);
    u32 getSize(s32 id) const override;
    // 1 when the generator filled the `size` bytes; 0 otherwise.
    s32 fill(s32 id, void* buffer, u32 size) const override;

private:
    // The base class reads records of its own only when fill is not overridden; these stay unused.
    static const SystemSetting sUnusedSystem;
    static const GameSetting sUnusedGame;
    QelKivraConfigGenerator& mGenerator;
};

// The manager of the program: made after the I/O board is open, started at once, polled every
// pass, deleted at exit (before the I/O board is released).
class TestModeService {
public:
    TestModeService(IQelIO* io, QelKivraConfigGenerator& generator);
    ~TestModeService();
    TestModeService(const TestModeService&) = delete;
    TestModeService& operator=(const TestModeService&) = delete;

    void poll() { mManager->poll(); }
    // Taken as 16-bit values, as the settings record holds them.
    void setOpenHours(u16 startHour, u16 startMinute, u16 endHour, u16 endMinute, u16 warningMinutes);
    QelKivra& manager() { return *mManager; }

private:
    TestModeKivraUpload mUpload;
    std::unique_ptr<QelKivra> mManager;
};
