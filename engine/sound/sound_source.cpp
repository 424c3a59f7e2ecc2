/*
 * Supplies a sound source's default answers about its data and format, and bounds-checked lookups
 * in its marker tables. A lookup that finds nothing gives kNoMarker, or 0 for a position.
 */
#include "engine/sound/sound_source.h"

DV_DEFINE_ABSTRACT_CLASS(rSoundSource)

constinit port::CriticalSection soundSourceLock;

bool rSoundSource::getDataInfo(void** data, u32* samples) {
    *data = mpData ? mpData + getDataOffset() : nullptr;
    *samples = mSamples;
    return true;
}

bool rSoundSource::getFormatBlock(const u8** block, u32* bytes) {
    *block = nullptr;
    *bytes = 0;
    return false;
}

u16 rSoundSource::markerIndexById(u16 id) const {
    if (!mpMarkerIndex || id >= mMarkerIndexLength)
        return kNoMarker;
    return mpMarkerIndex[id];
}

u16 rSoundSource::nextMarkerIndex(u32 position) const {
    // Takes the first match in table order, so it is the nearest marker only when positions
    // ascend. The last bound keeps a real index from equalling kNoMarker.
    for (u32 i = 0; mpMarkers && i < mMarkerNum && i < kNoMarker; ++i) {
        if (mpMarkers[i].position >= position)
            return static_cast<u16>(i);
    }
    return kNoMarker;
}

u32 rSoundSource::markerPosition(u16 index) const {
    if (!mpMarkers || index >= mMarkerNum)
        return 0;
    return mpMarkers[index].position;
}
