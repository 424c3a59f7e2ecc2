// Feeds arbitrary documents to the editable XML forms of the sound's curves: the distance curve
// ("scvr.xml"), the directional curves ("sdcr.xml") and the speaker setting ("sssr.xml"). The first
// byte picks the form, the rest is the document. Whatever loads is walked point by point, saved
// again and unloaded; every object the read made must be freed with the resource.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/sound/sound_classes.h"
#include "engine/sound/tables/sound_curve_xml.h"
#include "fuzz/loader_selector.h"
#include "fuzz/resource_saves.h"
#include "fuzz/seed_writer.h"
#include "port/sys/log.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using fuzzing::saveAgain;
using fuzzing::savedBytes;

// Keeps the log quiet, since most arbitrary documents can be expected to be malformed.
void discardLog(port::LogLevel, const char*, const char*, void*) {}

void exerciseDistanceCurve(const u8* file, u32 size) {
    DvMemoryStream stream(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    rSoundCurveXml curve;
    if (curve.load(&stream)) {
        // The volatile sum forces the reads of the points to take place, though its value is not
        // used.
        volatile f32 sum = curve.mCurve.mMaxDistance;
        for (u32 half = 0; half < 2; ++half) {
            for (u32 i = 0; i < curve.mCurve.mElements[half].points.getLength(); ++i) {
                // An index within the length may still give no point, so each one is tested before
                // it is read.
                if (const auto* point = curve.mCurve.point(half, i))
                    sum = sum + point->mDistance + point->mValue;
            }
        }
        saveAgain(curve);
    }
    // Outside the condition, so a document that failed partway through is unloaded too, along with
    // whatever the read had made by then.
    curve.unload();
}

void exerciseDirectionalCurves(const u8* file, u32 size) {
    DvMemoryStream stream(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    rSoundDirectionalCurveXml curves;
    if (curves.load(&stream)) {
        volatile f32 sum = 0.0f;
        for (u32 c = 0; c < curves.mCurves.getLength(); ++c) {
            const auto* curve = curves.curve(c);
            // A missing curve is passed over and the ones after it are still read.
            if (!curve)
                continue;
            sum = sum + curve->mZeroRadianValue + curve->mPiRadianValue;
            for (u32 i = 0; i < curve->mElements.getLength(); ++i) {
                if (const auto* element = curve->element(i))
                    sum = sum + element->mAngle + element->mValue;
            }
        }
        saveAgain(curves);
    }
    curves.unload();
}

void exerciseSpeakerSet(const u8* file, u32 size) {
    DvMemoryStream stream(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    rSoundSpeakerSetXml set;
    if (set.load(&stream)) {
        volatile f32 sum = 0.0f;
        // The inclusive bound asks for one speaker more than there are. A speaker without a
        // directional curve gives null and adds nothing.
        for (u32 i = 0; i <= rSoundSpeakerSetXml::kSpeakers; ++i) {
            if (const auto* curve = set.getDirectionalCurve(i))
                sum = sum + static_cast<f32>(curve->mCurves.getLength());
        }
        for (const Vector3& p : set.mSpeakerPosition)
            sum = sum + p.x;
        saveAgain(set);
    }
}

constexpr fuzzing::Loader kLoaders[] = {&exerciseDistanceCurve, &exerciseDirectionalCurves,
                                        &exerciseSpeakerSet};
// Indices into kLoaders, written with each seed; the order here has to follow the array.
enum Selector { kDistance, kDirectional, kSpeakers };

void writeSeeds(fuzzing::SeedWriter& seeds) {
    {
        rSoundCurveXml curve;
        curve.mEnable = true;
        // Both halves get distances 0.25, 0.5 and 0.75. The values are 0, -6, -12 in the first
        // half and -6, -12, -18 in the second, so a mix-up of the halves would show in the saved
        // bytes.
        for (u32 half = 0; half < 2; ++half) {
            for (u32 i = 0; i < 3; ++i) {
                auto* point = new rSoundCurveXml::Element;
                point->mDistance = 0.25f * static_cast<f32>(i + 1);
                point->mValue = -6.0f * static_cast<f32>(i + half);
                curve.mCurve.mElements[half].points.push(point);
            }
        }
        seeds.write("distance.scvr.xml", savedBytes(curve), kDistance);
    }
    {
        rSoundDirectionalCurveXml curves;
        // Fills in the curves that a new resource already holds and adds none, so the number of
        // curves is set by the resource and not here.
        for (u32 c = 0; c < curves.mCurves.getLength(); ++c) {
            auto* curve = curves.curve(c);
            // Curves 0, 2 and so on are enabled and the odd ones are not, which puts both states
            // of the flag into one seed when there are at least two curves.
            curve->mEnable = c % 2 == 0;
            curve->mPiRadianValue = -3.0f * static_cast<f32>(c);
            // Curve c gets c elements, so the first stays empty and the third has two, at angles
            // 0.5 and 1.0.
            for (u32 i = 0; i < c; ++i) {
                auto* element = new rSoundDirectionalCurveXml::Element;
                element->mAngle = 0.5f * static_cast<f32>(i + 1);
                element->mValue = -1.0f;
                curve->mElements.push(element);
            }
        }
        seeds.write("directional.sdcr.xml", savedBytes(curves), kDirectional);
    }
    {
        rSoundSpeakerSetXml set;
        set.mCoordinate = 1;
        // The speaker's index becomes its x coordinate, so no two positions are alike: speaker 0
        // is at (0, 0, -1) and speaker 1 at (1, 0, -1).
        for (u32 i = 0; i < rSoundSpeakerSetXml::kSpeakers; ++i)
            set.mSpeakerPosition[i] = Vector3{static_cast<f32>(i), 0.0f, -1.0f};
        seeds.write("speakers.sssr.xml", savedBytes(set), kSpeakers);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    registerCoreClasses();
    registerAppClasses();
    registerSoundClasses();
    port::setLogSink(&discardLog, nullptr);
    // The classes are registered by now, and the seeds are saved through those resources.
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::runSelectedLoader(kLoaders, data, size);
}
