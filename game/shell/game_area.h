#pragma once

// The area the whole arcade game runs in. While loading it opens the game archive, reads the six
// board images and copies the operator settings from the platform; at start it builds the task
// system, boots the board and creates the units that show the board's picture; every frame it hands
// the inputs, coins and credits to the board, runs one board frame, returns the credits the game
// used and passes the frame's sound on; at its end it stops all of that. Game main thread only.

#include "engine/app/unit/area.h"

class cResource;
class cUnit;

class aGame : public cArea {
    DV_DECLARE_CLASS(aGame)
public:
    static constexpr u8 kLoaded = 4;
    // The archive is damaged on disk and stays so: the load goes no further and the game ends.
    static constexpr u8 kArchiveDamaged = 5;
    static constexpr u32 kImagePlanePriority = 5000;
    static constexpr const char* kArchivePath = "arc\\game";

    // The game area while one exists.
    static aGame* spCurrent;

    aGame();
    // Releases the archive when still held.
    ~aGame() override;

    // One load step a call; true once loaded.
    bool isReady() override;
    void start() override;
    void move() override;
    void end() override;

    // The load steps, each called by isReady in its state. A missing archive, or one that failed
    // while its file changed, is asked for again; one that fails twice the same way from a file
    // that did not change cannot mend itself: the game ends with kExitDamagedData.
    void openGameArchive();
    void loadNextBoardImage();
    void copyOperatorSettings();

    // (Part of) the coin setting rule: the local setting when the operator chose it, else the
    // platform's CoinCredit c (0 free play, else setting c - 1).
    static s32 coinSettingFrom(s32 useLocal, s32 localSetting, s32 platformCoinCredit);

    // Board frames run so far.
    u32 boardFrames() const { return mBoardFrames; }

    u8 mLoadState = 0;
    u8 mLoadStep = 0;
    cResource* mpArchive = nullptr;

private:
    // The units it made at start (killed at its end); null when the render target did not open.
    cUnit* mpUnits[3] = {};
    bool mStarted = false;
    u32 mBoardFrames = 0;
    u8 mReportedImage = 0xFF; // the image whose failure was logged last

    // The archive's file as seen when it was asked for, and as its last failure left it.
    struct FileStamp {
        bool present = false;
        u64 size = 0;
        u64 time = 0;
        bool operator==(const FileStamp&) const = default;
    };
    FileStamp archiveStamp() const;
    void archiveFailed();
    // The archive will not load as it is: the game ends with the damaged-data code.
    void endForDamagedArchive();

    FileStamp mRequestedStamp;
    FileStamp mFailedStamp;
    bool mFailedUnchanged = false; // the last failure came from a file that held still
    char mLastFault[256] = {};     // the last fault logged
    bool mMissingReported = false;
};
