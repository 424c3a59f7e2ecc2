#pragma once

// What the game area asks of the platform system: settings, input words and the credit pools. The
// game installs the platform system's own; tests install theirs.

#include "port/sys/types.h"

class GamePlatform {
public:
    virtual ~GamePlatform() = default;

    // The game area's data is loaded: the platform may load the settings (its area-ready byte).
    virtual void requestSettingsLoad() = 0;
    // The settings are loaded and the I/O board answered ready once.
    virtual bool settingsLoaded() const = 0;
    // The service layer answered; before that the board does not run.
    virtual bool serviceReady() const = 0;
    // Not 0 while the platform shows a notice that holds the game.
    virtual s32 overlayBlockState() const = 0;

    virtual s32 getPlatformCoinCredit() const = 0;
    virtual s32 getCoinSetting() const = 0;
    virtual s32 getUseLocalCoinSetting() const = 0;
    virtual s32 getCoinMode() const = 0;
    virtual s32 getMasterVolume() const = 0;
    virtual s32 getSystemWord12() const = 0;
    virtual s32 getSystemWord13() const = 0;
    virtual s32 getSystemWord14() const = 0;
    // Words 1 to 8 of the game setting.
    virtual s32 getGameWord(u32 word) const = 0;

    // The coin setting's result: free play (setting 10), coin-only report (setting 9), the coin
    // table's row.
    virtual void publishCoinSetting(bool freePlay, bool coinOnly, s32 coinsPerCredit, s32 creditsPerUnit) = 0;

    // Player 0 or 1.
    virtual u32 getInputWord(u32 player) const = 0;
    // Coins plus service coins of the player's pool.
    virtual u32 coinsCounted(u32 player) const = 0;
    virtual u32 credits(u32 player) const = 0;
    // The pool's changed flag, cleared as it is taken.
    virtual u32 takeServiceCredits(u32 player) = 0;
    virtual void consumeCredits(u32 player, s32 count) = 0;
};

// The platform the game area uses: the one installed, else the platform system's when one exists,
// else null (the area then keeps the settings' defaults and runs the board without inputs).
GamePlatform* gamePlatform();
// Not owned; null goes back to the platform system's.
void setGamePlatform(GamePlatform* platform);
