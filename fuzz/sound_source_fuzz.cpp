// Feeds arbitrary bytes to the sound resource loaders. The first byte picks the loader, the rest
// is the file, held in exactly its own bytes so that any read past it is reported. A loaded source
// is also read the way the voices read it; a loaded table is walked the way the sound system
// walks it: every number looked up, every link followed. Further loaders join the table.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/sound/sound_classes.h"
#include "engine/sound/source/sound_source_msadpcm.h"
#include "engine/sound/source/sound_source_ogg.h"
#include "engine/sound/tables/sound_bank.h"
#include "engine/sound/tables/sound_curves.h"
#include "engine/sound/tables/sound_request.h"
#include "engine/sound/tables/sound_stream_request.h"
#include "fuzz/loader_selector.h"
#include "port/sys/log.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Set as the log sink for the whole run, so what the loaders log about broken input is dropped
// instead of filling the output.
void discardLog(port::LogLevel, const char*, const char*, void*) {}

void exerciseAdpcm(const u8* file, u32 size) {
    // The stream takes a non-const pointer, hence the cast; it is opened for reading only.
    DvMemoryStream stream(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    rSoundSourceMSADPCM source;
    if (!source.load(&stream))
        return;
    void* data = nullptr;
    u32 samples = 0;
    // Both results start out null and zero, so a call that hands back no data simply skips the
    // read below.
    source.getDataInfo(&data, &samples);
    // What a sound-effect voice plays: the data chunk from the data offset.
    if (data) {
        // Being volatile, the sum has to be stored on each pass, which keeps the compiler from
        // dropping the byte reads that are the point of this loop.
        volatile u8 sum = 0;
        const u8* bytes = static_cast<const u8*>(data);
        // The bound is the encoded size in bytes. The sample count from getDataInfo is a different
        // measure and must not be used to index this data.
        for (u32 i = 0; i < source.getEncodedSize(); ++i)
            sum = static_cast<u8>(sum + bytes[i]);
    }
}

void exerciseOgg(const u8* file, u32 size) {
    DvMemoryStream stream(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    rSoundSourceOggVorbis source;
    if (!source.load(&stream))
        return;
    // Steps through positions 0, 7, 14 and so on up to 63, so ten calls at most. The bound of
    // mSamples + 2 lets short sources be asked past their end: with 6 samples, position 7 is still
    // tried.
    for (u32 p = 0; p < source.mSamples + 2 && p < 64; p += 7)
        source.nextMarkerIndex(p);
    // Runs one past the last marker on purpose, so a source without markers is still asked for
    // marker 0. The cap of 64 keeps a large marker count from slowing the run.
    for (u32 i = 0; i < source.mMarkerNum + 1 && i < 64; ++i)
        source.markerPosition(static_cast<u16>(i));
    // The decoder state belongs to this function, not to the source. Once openDecoder succeeds,
    // control must reach closeDecoder, which is why the loop below leaves with break and not with
    // return.
    OggDecoderState decoder;
    if (!source.openDecoder(decoder))
        return;
    // The request keeps a raw pointer into this vector, so the vector must neither be resized nor
    // go out of scope while decoding goes on.
    std::vector<u8> block(16384);
    DecodeRequest request;
    request.mpBuffer = block.data();
    request.mBufferBytes = static_cast<u32>(block.size());
    request.mpDecoder = &decoder;
    // Eight blocks of 16384 bytes bound the output at 131072 bytes, however long the stream claims
    // to be. A failed decode or a block with nothing decoded ends the loop early.
    for (int step = 0; step < 8; ++step) {
        // The lock covers just the decode call. The result is kept in a local so that unlock also
        // runs after a failure, before the loop is left.
        source.lock();
        const bool ok = source.decodeBlock(&request);
        source.unlock();
        if (!ok || request.mDecoded == 0)
            break;
    }
    source.closeDecoder(decoder);
}

// Reads every speaker, curve and element a speaker set links to.
u32 walkSpeakerSet(const rSoundRequest::SpeakerTables& tables, const rSoundRequest::SpeakerSet* set) {
    if (!set)
        return 0;
    // The sum has no meaning of its own. Callers add it to a volatile, so the reads made here
    // cannot be optimised away.
    u32 sum = set->coordinate;
    const rSoundRequest::Speaker* speakers = tables.firstSpeaker(*set);
    // The pointer is tested in the loop condition, so a set that names speakers but yields no
    // first speaker is walked zero times.
    for (u32 s = 0; speakers && s < set->speakerNum; ++s) {
        const rSoundRequest::DirectionalCurve* curve = tables.curve(speakers[s]);
        if (!curve)
            continue;
        const rSoundRequest::DirectionalElement* elements = tables.firstElement(*curve);
        // The comparison is there to read both fields of the element; it adds 1 or 0 to the sum.
        for (u32 e = 0; elements && e < curve->elementNum; ++e)
            sum += elements[e].angle < elements[e].value ? 1u : 0u;
    }
    return sum;
}

void exerciseBank(const u8* file, u32 size) {
    DvMemoryStream stream(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    rSoundBank bank;
    if (!bank.load(&stream))
        return;
    for (u32 g = 0; g < bank.getGroupCount() && g < 64; ++g) {
        // The key is taken from the group itself, so the selection below runs with a key that the
        // loaded bank really carries.
        const u16 key = bank.getGroup(g)->key();
        // Tries both ends of a byte's range as the variation. The callback reads the weight of
        // each entry it is given and returns false for a weight of 7, so both answers can occur.
        for (u32 variation : {0u, 255u})
            bank.forEachSelected(
                [](const rSoundBank::Entry* entry, void*, u32) { return entry->weight != 7; }, nullptr, key,
                variation, 64);
    }
    for (u32 t = 0; t < bank.getTuningCount() && t < 64; ++t)
        bank.findTuningRecord(bank.getTuningRecord(t)->key);
    // Called after the lookups here, while exerciseStreamRequests calls it before them.
    bank.postLoad();
}

void exerciseRequests(const u8* file, u32 size) {
    DvMemoryStream stream(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    rSoundRequest table;
    if (!table.load(&stream))
        return;
    volatile u32 sum = 0;
    // The bound is inclusive, so the number just past the index is looked up too, and an empty
    // index is still asked for number 0.
    for (u32 n = 0; n <= table.getNumberIndex().length(); ++n) {
        const rSoundRequest::RequestInfo* record = table.findRequest(n);
        if (record)
            sum = sum + walkSpeakerSet(table.getSpeakerTables(), table.getSpeakerSet(record));
    }
    for (u32 i = 0; i < table.getNameNum(); ++i)
        sum = sum + static_cast<u8>(table.getName(i)[0]);
}

void exerciseStreamRequests(const u8* file, u32 size) {
    DvMemoryStream stream(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    rSoundStreamRequest table;
    if (!table.load(&stream))
        return;
    table.postLoad();
    volatile u32 sum = 0;
    for (u32 n = 0; n <= table.getNumberIndex().length(); ++n) {
        const rSoundStreamRequest::RequestInfo* record = table.findRequest(n);
        if (!record)
            continue;
        sum = sum + walkSpeakerSet(table.getSpeakerTables(), table.getSpeakerSet(record));
        // A record may have no stream, in which case only its speaker set has been read.
        if (rSoundStreamRequest::Stream* s = table.getStream(record))
            sum = sum + static_cast<u8>(s->mpName[0]) + s->mSamples;
    }
}

// A curve set evaluated at every entry, both halves, inside and past each curve.
void exerciseCurveSet(const u8* file, u32 size) {
    DvMemoryStream stream(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    rSoundCurveSet set;
    if (!set.load(&stream))
        return;
    volatile f32 sum = 0.0f;
    // Also inclusive, to evaluate one entry that does not exist. Each entry costs 5 distances by 4
    // directions by 3 curves, 60 evaluations, so the cap of 256 holds the total to 15360.
    for (u32 e = 0; e <= set.getEntryCount() && e < 256; ++e) {
        // The distances cover a negative value, zero and one far beyond ordinary curves;
        // directions 2047 and 2048 sit on either side of the middle of 0 to 4095.
        for (f32 distance : {-1.0f, 0.0f, 0.5f, 10.0f, 1e6f})
            for (s32 direction : {0, 2047, 2048, 4095})
                sum = sum + set.evaluateDirect(static_cast<s32>(e), distance, direction) +
                      set.evaluateSend(static_cast<s32>(e), distance, direction) +
                      set.evaluateLfe(static_cast<s32>(e), distance, direction);
    }
}

// A directional set evaluated for every indexed number and the numbers around it.
void exerciseDirectionalSet(const u8* file, u32 size) {
    DvMemoryStream stream(const_cast<u8*>(file), size, DvMemoryStream::kModeReadable);
    rSoundDirectionalSet set;
    if (!set.load(&stream))
        return;
    volatile f32 sum = 0.0f;
    for (u32 n = 0; n <= set.getNumberIndex().length() && n < 4096; ++n)
        for (f32 x : {-0.5f, 0.0f, 0.25f, 0.5f, 1.0f, 2.0f})
            sum = sum + set.evaluate(n, x);
    // The largest u32, which the loop above cannot reach because it stops below 4096.
    sum = sum + set.evaluate(0xFFFFFFFFu, 0.5f);
}

// The position in this array is what an input's first byte selects, so moving an entry sends saved
// inputs to a different loader.
constexpr fuzzing::Loader kLoaders[] = {
    &exerciseAdpcm,          &exerciseOgg,      &exerciseBank,          &exerciseRequests,
    &exerciseStreamRequests, &exerciseCurveSet, &exerciseDirectionalSet};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    registerCoreClasses();
    registerAppClasses();
    registerSoundClasses();
    port::setLogSink(&discardLog, nullptr);
    return 0;
}

// Each exerciser builds its stream and resource as locals, so no loaded table carries over from
// one input to the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::runSelectedLoader(kLoaders, data, size);
}
