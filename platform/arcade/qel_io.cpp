#include "platform/arcade/qel_io_objects.h"

s32 QelIO::sideIndex(s32 index) {
    if (!mSideSwap)
        return index;
    s32 count = getPlayerCount();
    return index >= 0 && index < count ? count - 1 - index : index;
}

s32 QelIO::update() {
    s32 result = updateInputs();
    if (mAutoSideMode != 0 && mSideUndecided) {
        if (getCoinCount(0, 0) > 0) {
            mSideUndecided = 0;
            mSideSwap = 0;
        } else if (getCoinCount(1, 0) > 0) {
            mSideUndecided = 0;
            mSideSwap = 1;
        }
    }
    return result;
}

s32 QelIO::getSwitchRecord(s32 player, PlayerSwitchRecord& record) {
    if (player < 0 || player > 1)
        return kQelIOBadPlayer;
    record = mSwitchRecords[sideIndex(player)];
    return kQelIOOk;
}

s32 QelIO::isTestSwitchOn(s32 player) {
    if (player < 0 || player > 1)
        return 0;
    return (mSwitchRecords[sideIndex(player)].system & 0x80) ? 1 : 0;
}

u32 QelIO::getInputWord(s32 index) {
    if (index < 0 || index > 3)
        return 0;
    // Swapped seats trade node 0's two words for node 1's.
    return mInputWords[mSideSwap ? index ^ 2 : index];
}

void QelIO::resetAutoSide() {
    mSideUndecided = 1;
    mSideSwap = 0;
}
