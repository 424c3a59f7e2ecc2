/*
 * Stores a channel's eight blade settings as a version word, a count word and then the records.
 * The two words are put together and taken apart byte by byte, low byte first, so the host's byte
 * order does not matter. Loading and saving both carry on past a failed record and report the
 * failure in the result.
 */
#include "engine/model/vegetation/grass2_setting_resource.h"

#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"

DV_DEFINE_CLASS(rGrass2Setting)

namespace grass2_setting_detail {

// A stream may hand over fewer bytes than asked, so the read repeats until four are there; a read
// of 0 bytes ends it with value untouched.
bool readWord(DvStream* stream, u32& value) {
    u8 bytes[4];
    u32 got = 0;
    while (got < 4) {
        const u32 n = stream->read(bytes + got, 4 - got);
        if (n == 0)
            return false;
        got += n;
    }
    // The bytes 0A 00 00 00 give 10, the version load accepts.
    value = u32{bytes[0]} | u32{bytes[1]} << 8 | u32{bytes[2]} << 16 | u32{bytes[3]} << 24;
    return true;
}

bool writeWord(DvStream* stream, u32 value) {
    const u8 bytes[4] = {static_cast<u8>(value), static_cast<u8>(value >> 8), static_cast<u8>(value >> 16),
                         static_cast<u8>(value >> 24)};
    return stream->write(bytes, 4) == 4;
}

} // namespace grass2_setting_detail

rGrass2Setting::rGrass2Setting() {
    mAttr = 22;
}

void rGrass2Setting::registerProperties(DvPropertyList* list) {
    cResource::registerProperties(list);
    list->append(DvProperty(this, "mSettingList", PropertyType::Class,
                            PropertyAttribute::Array | PropertyAttribute::Bookkeeping, &mSettingList[0],
                            kSettingNum));
}

bool rGrass2Setting::load(DvStream* stream) {
    namespace D = grass2_setting_detail;
    u32 version = 0, count = 0;
    if (stream == nullptr || !D::readWord(stream, version) || version != kVersion)
        return false;
    if (!D::readWord(stream, count) || count != kSettingNum)
        return false;
    bool whole = true;
    // The read stands left of && so that it still runs after an earlier record failed.
    for (rGrass::cSetting& setting : mSettingList)
        whole = setting.read(stream) && whole;
    return whole;
}

bool rGrass2Setting::save(DvStream* stream) {
    namespace D = grass2_setting_detail;
    if (stream == nullptr)
        return false;
    bool whole = D::writeWord(stream, kVersion) && D::writeWord(stream, kSettingNum);
    for (rGrass::cSetting& setting : mSettingList)
        whole = setting.write(stream) && whole;
    return whole;
}
