#pragma once

// The grass types of one channel of a second-generation grass resource ("gr2s"): eight blade
// settings, type k in record k.

#include "engine/app/resource/resource.h"
#include "engine/model/vegetation/grass_resource.h"

class rGrass2Setting : public cResource {
    DV_DECLARE_CLASS(rGrass2Setting)
public:
    static constexpr u32 kVersion = 10;
    static constexpr u32 kSettingNum = 8;

    // mAttr 22.
    rGrass2Setting();
    ~rGrass2Setting() override = default;

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "gr2s"; }
    // The version and count words, then the eight records in order. A wrong version or count is
    // refused before any record is touched; a record that fails makes the result false, and the
    // records after it are still read.
    bool load(DvStream* stream) override;
    // False when the stream takes fewer bytes than given.
    bool save(DvStream* stream) override;

    rGrass::cSetting mSettingList[kSettingNum];
};
