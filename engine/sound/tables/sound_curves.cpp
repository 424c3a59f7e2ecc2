/*
 * Reads, writes and evaluates two binary curve tables, and works out a speaker's position and
 * directional gain. A set keeps the file as one image and points into it, so load checks the
 * offsets that later code follows before the image replaces the one in use. Evaluation picks a
 * curve, answers the far end directly and leaves the stretch between to interpolateSegment, which
 * the sets and the speaker curves share. Saving writes the tables again with labels in place of
 * offsets, so positions are worked out anew.
 */
#include "engine/sound/tables/sound_curves.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_writer.h"
#include "port/sys/log.h"

#include <cmath>
#include <cstring>
#include <numbers>

DV_DEFINE_CLASS(rSoundCurveSet)
DV_DEFINE_CLASS(rSoundDirectionalSet)

namespace {

constexpr u32 kCurveWriterBuffer = 4096;
constexpr u32 kCurveWriterLabels = 4096;

// `owner` must be the class the image was read for, since its allocator takes the memory back. The
// pointer is cleared, so a second call does nothing.
void freeCurveImage(const DvDTI* owner, u8*& image) {
    if (image)
        getClassAllocator(owner)->free(image);
    image = nullptr;
}

// The header both sets share: magic, version 1, the entry count and the count of the table after
// the entries. The image, or null (logged, freed) when the header or either table leaves the file.
u8* readCurveSetImage(DvStream* stream, const DvDTI* owner, const char* path, u32 magic, const char* kind,
                      u32 entryBytes, u32 tableBytes, u32& size, u32& entries, u32& tableCount) {
    constexpr u32 kSetHeaderBytes = 16;
    u8* image = nSoundTable::readImage(stream, owner, path, &size);
    if (!image)
        return nullptr;
    const char* why = nullptr;
    // The size is tested first, so a file shorter than the header is refused before its magic is
    // read.
    if (size < kSetHeaderBytes || nSoundTable::word(image) != magic) {
        why = "not a";
    } else if (nSoundTable::word(image + 4) != 1) {
        why = "version is not 1:";
    } else {
        entries = nSoundTable::word(image + 8);
        tableCount = nSoundTable::word(image + 12);
        // The first test must pass before the second: it bounds entries * entryBytes, which could
        // otherwise wrap in 32 bits. With 3 entries of 8 bytes the second table starts at 16 + 24
        // = 40.
        if (!nSoundTable::fitsImage(kSetHeaderBytes, entries, entryBytes, size) ||
            !nSoundTable::fitsImage(kSetHeaderBytes + entries * entryBytes, tableCount, tableBytes, size))
            why = "tables leave the file:";
    }
    // The out values are meaningful only together with a returned image; after a refusal they may
    // hold counts from the bad header.
    if (why == nullptr)
        return image;
    PORT_LOG_WARNING("sound", "%s: %s %s", path, why, kind);
    freeCurveImage(owner, image);
    return nullptr;
}

// Copying the bytes puts no alignment demand on `p`.
f32 readCurveF32(const u8* p) {
    f32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// The first point whose x passes t ends the segment; every earlier one starts it.
template <typename Point, typename X, typename Y>
f32 interpolateSegment(f32 t, f32 x0, f32 y0, f32 x1, f32 y1, const Point* points, u32 count, X xOf, Y yOf) {
    // Needs the points in ascending x. For t = 0.5 with points (0.2, 4) and (0.6, 8), the first
    // becomes the start and the second the end, giving 4 + 0.3 / 0.4 * 4 = 7. Without a point past
    // t, the segment runs from the last point to the x1, y1 passed in.
    for (u32 i = 0; i < count; ++i) {
        // A point exactly at t becomes the start, so its own y is returned. Of several points at
        // that x the last one counts.
        if (xOf(points[i]) > t) {
            x1 = xOf(points[i]);
            y1 = yOf(points[i]);
            break;
        }
        x0 = xOf(points[i]);
        y0 = yOf(points[i]);
    }
    // `t` must be below the x1 passed in. Then x0 is at most t and x1 is above it, and the divisor
    // is not zero; callers answer the far end themselves before coming here.
    return y0 + (t - x0) / (x1 - x0) * (y1 - y0);
}

} // namespace

// ---- rSoundCurveSet

rSoundCurveSet::rSoundCurveSet() {
    mAttr = 18;
}

rSoundCurveSet::~rSoundCurveSet() {
    freeImage();
}

// The entry and offset pointers lead into the image, so they and the counts are reset with it.
void rSoundCurveSet::freeImage() {
    freeCurveImage(getDTI(), mpImage);
    mImageSize = mEntryCount = mCurveCount = 0;
    mpEntries = nullptr;
    mpCurveOffsets = nullptr;
}

void rSoundCurveSet::unload() {
    freeImage();
}

bool rSoundCurveSet::load(DvStream* stream) {
    static_assert(kHeaderBytes == 16 && kVersion == 1);
    if (!stream)
        return false;
    u32 size = 0, entries = 0, curves = 0;
    u8* image = readCurveSetImage(stream, getDTI(), getPath(), kMagic, "curve set", sizeof(Entry), 4, size,
                                  entries, curves);
    if (!image)
        return false;
    // Works on the local image only, so the set loaded before stays usable after a refusal.
    auto refuse = [&](const char* why) {
        PORT_LOG_WARNING("sound", "%s: %s", getPath(), why);
        freeCurveImage(getDTI(), image);
        return false;
    };
    const u32 offsetTable = kHeaderBytes + entries * static_cast<u32>(sizeof(Entry));
    for (u32 i = 0; i < curves; ++i) {
        const u32 offset = nSoundTable::word(image + offsetTable + 4 * i);
        // The curve header has to lie in the image before the two point counts at its start can be
        // read.
        if (!nSoundTable::fitsImage(offset, 1, kCurveHeaderBytes, size))
            return refuse("a curve leaves the file");
        // Summed in 64 bits: counts of 0xFFFFFFFF and 2 would wrap to 1 in 32 bits and pass. The
        // comparison with `size` comes first, so the cast to u32 loses nothing.
        const u64 points = u64(nSoundTable::word(image + offset)) + nSoundTable::word(image + offset + 4);
        if (points > size || !nSoundTable::fitsImage(offset + kCurveHeaderBytes, static_cast<u32>(points),
                                                     sizeof(Point), size))
            return refuse("a curve's points leave the file");
        // The points are later reached through a cast to Point, so an offset such as 42, with
        // remainder 2, is refused.
        if (offset % 4)
            return refuse("a curve is not word aligned");
    }
    // Nothing can fail from here on, so the old image can go.
    freeImage();
    mpImage = image;
    mImageSize = size;
    mEntryCount = entries;
    mCurveCount = curves;
    // The curve indices inside the entries are not checked here; evaluateKind tests the one it
    // uses.
    mpEntries = reinterpret_cast<const Entry*>(image + kHeaderBytes);
    mpCurveOffsets = reinterpret_cast<const u32*>(image + offsetTable);
    return true;
}

bool rSoundCurveSet::save(DvStream* stream) {
    if (!stream)
        return false;
    StreamWriter writer(stream, kCurveWriterBuffer, kCurveWriterLabels);
    writer.writeU32(kMagic);
    writer.writeU32(kVersion);
    writer.writeU32(mEntryCount);
    writer.writeU32(mCurveCount);
    for (u32 i = 0; i < mEntryCount; ++i)
        writer.write(&mpEntries[i], sizeof(Entry));
    // The curve's address in the image serves as its label. The offset is settled when the loop
    // below defines that label, so the offsets written may differ from those loaded.
    for (u32 i = 0; i < mCurveCount; ++i)
        writer.writeLabelOffset(mpImage + mpCurveOffsets[i]);
    for (u32 i = 0; i < mCurveCount; ++i) {
        const u8* curve = mpImage + mpCurveOffsets[i];
        writer.defineLabel(curve);
        // Both halves' points follow the header in one run, so the sum of the two counts covers
        // them.
        const u32 points = nSoundTable::word(curve) + nSoundTable::word(curve + 4);
        writer.write(curve, kCurveHeaderBytes + points * static_cast<u32>(sizeof(Point)));
    }
    writer.flush();
    // Asked after the flush, since bytes still in the buffer reach the stream only there.
    return !writer.hasFailed();
}

// Gives 1 when there is no image, no such entry or no curve for this kind. `kind` must be a valid
// index into the entry's curve array.
f32 rSoundCurveSet::evaluateKind(s32 entry, u32 kind, f32 distance, s32 direction) const {
    if (!mpImage || entry < 0 || static_cast<u32>(entry) >= mEntryCount)
        return 1.0f;
    // Signed, so that a negative index can stand for no curve.
    const s16 index = mpEntries[entry].curve[kind];
    if (index < 0 || static_cast<u32>(index) >= mCurveCount)
        return 1.0f;
    const u8* at = mpImage + mpCurveOffsets[index];
    Curve curve;
    std::memcpy(&curve, at, sizeof curve);
    return evaluateCurve(curve, reinterpret_cast<const Point*>(at + kCurveHeaderBytes), distance, direction);
}

f32 rSoundCurveSet::evaluateCurve(const Curve& curve, const Point* points, f32 x, s32 direction) {
    // A direction of 2047 takes half 0, 2048 takes half 1.
    const u32 half = direction >= 2048 ? 1 : 0;
    // Also covers a maximum distance of 0 for x from 0 up, which keeps the division below from
    // dividing by zero.
    if (x >= curve.maxDistance)
        return curve.endValue[half];
    const f32 t = x / curve.maxDistance;
    // The points of half 1 are stored behind those of half 0: with counts 3 and 2, half 1 reads
    // points 3 and 4.
    const Point* own = half ? points + curve.count[0] : points;
    const u32 count = curve.count[0] || curve.count[1] ? curve.count[half] : 0;
    // Without points the curve is a straight line: x = 250 of 1000 gives t = 0.25, and from 1 down
    // to 0 the result is 0.75.
    return interpolateSegment(
        t, 0.0f, curve.startValue[half], 1.0f, curve.endValue[half], own, count,
        [](const Point& p) { return readCurveF32(reinterpret_cast<const u8*>(&p.x)); },
        [](const Point& p) { return readCurveF32(reinterpret_cast<const u8*>(&p.y)); });
}

// ---- rSoundDirectionalSet

rSoundDirectionalSet::rSoundDirectionalSet() {
    mAttr = 18;
}

rSoundDirectionalSet::~rSoundDirectionalSet() {
    freeImage();
}

void rSoundDirectionalSet::freeImage() {
    freeCurveImage(getDTI(), mpImage);
    // The index answers with positions in the entry table, so it must not outlive the image.
    mNumberIndex.clear();
    mImageSize = mEntryCount = mCurveCount = 0;
    mpEntries = nullptr;
}

void rSoundDirectionalSet::unload() {
    freeImage();
}

bool rSoundDirectionalSet::load(DvStream* stream) {
    static_assert(kHeaderBytes == 16 && kVersion == 1);
    if (!stream)
        return false;
    u32 size = 0, entries = 0, curves = 0;
    u8* image = readCurveSetImage(stream, getDTI(), getPath(), kMagic, "directional set", sizeof(Entry),
                                  sizeof(Curve), size, entries, curves);
    if (!image)
        return false;
    auto refuse = [&](const char* why) {
        PORT_LOG_WARNING("sound", "%s: %s", getPath(), why);
        freeCurveImage(getDTI(), image);
        return false;
    };
    const auto* entryTable = reinterpret_cast<const Entry*>(image + kHeaderBytes);
    for (u32 i = 0; i < entries; ++i) {
        const u32 offset = entryTable[i].curveOffset;
        if (offset == kNone)
            continue;
        // An entry holds a byte offset rather than a table index, so the curve it leads to is
        // checked here on its own.
        if (offset % 4 || !nSoundTable::fitsImage(offset, 1, sizeof(Curve), size))
            return refuse("an entry's curve leaves the file");
        Curve curve;
        std::memcpy(&curve, image + offset, sizeof curve);
        // The offset's alignment and the extent of the elements are both tested, because evaluate
        // reads the elements in place through a cast.
        if (curve.elementOffset != kNone &&
            (curve.elementOffset % 4 ||
             !nSoundTable::fitsImage(curve.elementOffset, curve.elementCount, sizeof(Element), size)))
            return refuse("a curve's elements leave the file");
        if (curve.elementOffset == kNone && curve.elementCount != 0)
            return refuse("a curve counts elements it does not have");
    }
    const u32 curveTable = kHeaderBytes + entries * static_cast<u32>(sizeof(Entry));
    // save walks this table whether or not an entry refers to a curve, so the element offsets here
    // are checked as well.
    for (u32 i = 0; i < curves; ++i) {
        Curve curve;
        std::memcpy(&curve, image + curveTable + i * sizeof(Curve), sizeof curve);
        if (curve.elementOffset != kNone &&
            (curve.elementOffset % 4 ||
             !nSoundTable::fitsImage(curve.elementOffset, curve.elementCount, sizeof(Element), size)))
            return refuse("a curve's elements leave the file");
    }
    freeImage();
    mpImage = image;
    mImageSize = size;
    mEntryCount = entries;
    mCurveCount = curves;
    mpEntries = entryTable;
    // Numbers past 0xFFFE do not fit the 16-bit index: such entries are found by a search.
    const bool indexed = mNumberIndex.build(mpEntries, mEntryCount, [](const void* r, u32 i) {
        // Without this test the cast would fold large numbers onto small ones: 70000 would become
        // 4464 and be found in place of the real entry 4464.
        const u32 number = static_cast<const Entry*>(r)[i].number;
        return number < SoundNumberIndex::kNone ? static_cast<u16>(number) : SoundNumberIndex::kNone;
    });
    // The new image is already installed and the old one freed at this point, so a failure leaves
    // the set empty.
    if (!indexed) {
        PORT_LOG_WARNING("sound", "%s: no memory for its number index", getPath());
        freeImage();
        return false;
    }
    return true;
}

bool rSoundDirectionalSet::save(DvStream* stream) {
    if (!stream)
        return false;
    StreamWriter writer(stream, kCurveWriterBuffer, kCurveWriterLabels);
    writer.writeU32(kMagic);
    writer.writeU32(kVersion);
    writer.writeU32(mEntryCount);
    writer.writeU32(mCurveCount);
    const u32 curveTable = kHeaderBytes + mEntryCount * static_cast<u32>(sizeof(Entry));
    for (u32 i = 0; i < mEntryCount; ++i) {
        writer.writeU32(mpEntries[i].number);
        // The marker for no curve is written as it is; a label would turn it into an offset.
        if (mpEntries[i].curveOffset == kNone)
            writer.writeU32(kNone);
        else
            writer.writeLabelOffset(mpImage + mpEntries[i].curveOffset);
    }
    for (u32 i = 0; i < mCurveCount; ++i) {
        const u8* at = mpImage + curveTable + i * sizeof(Curve);
        Curve curve;
        std::memcpy(&curve, at, sizeof curve);
        // Labelled by the record's address in the image, the same address that an entry's
        // curveOffset gave above.
        writer.defineLabel(at);
        writer.writeU32(curve.elementCount);
        writer.writeF32(curve.valueAt0);
        writer.writeF32(curve.valueAt1);
        if (curve.elementOffset == kNone)
            writer.writeU32(kNone);
        else
            writer.writeLabelOffset(mpImage + curve.elementOffset);
    }
    // Elements come in a pass of their own, because load expects the curve records without gaps:
    // record i lies at curveTable + i * sizeof(Curve).
    for (u32 i = 0; i < mCurveCount; ++i) {
        Curve curve;
        std::memcpy(&curve, mpImage + curveTable + i * sizeof(Curve), sizeof curve);
        if (curve.elementOffset == kNone)
            continue;
        writer.defineLabel(mpImage + curve.elementOffset);
        writer.write(mpImage + curve.elementOffset, curve.elementCount * static_cast<u32>(sizeof(Element)));
    }
    writer.flush();
    return !writer.hasFailed();
}

// The offset is followed unchecked, relying on the tests load made for the entries.
const rSoundDirectionalSet::Curve* rSoundDirectionalSet::curveOf(const Entry& entry) const {
    return entry.curveOffset == kNone ? nullptr : reinterpret_cast<const Curve*>(mpImage + entry.curveOffset);
}

const rSoundDirectionalSet::Element* rSoundDirectionalSet::elementsOf(const Curve& curve) const {
    return curve.elementOffset == kNone ? nullptr
                                        : reinterpret_cast<const Element*>(mpImage + curve.elementOffset);
}

f32 rSoundDirectionalSet::evaluate(u32 number, f32 x) const {
    if (!mpImage)
        return 1.0f;
    const Entry* entry = nullptr;
    // The index takes only numbers below its own marker for none, as when it was built.
    if (mNumberIndex.isBuilt() && number < SoundNumberIndex::kNone) {
        const u16 at = mNumberIndex.find(number);
        entry = at == SoundNumberIndex::kNone ? nullptr : &mpEntries[at];
    }
    // Reached for numbers too large for the index and also for those it did not find. The first
    // entry with the number wins.
    if (!entry) {
        for (u32 i = 0; i < mEntryCount && !entry; ++i)
            if (mpEntries[i].number == number)
                entry = &mpEntries[i];
    }
    const Curve* curve = entry ? curveOf(*entry) : nullptr;
    if (!curve)
        return 1.0f; // a number no entry has changes nothing
    // The two end tests leave x strictly between 0 and 1, as interpolateSegment needs.
    if (x <= 0.0f)
        return curve->valueAt0;
    if (x >= 1.0f)
        return curve->valueAt1;
    const Element* elements = elementsOf(*curve);
    // A curve without elements passes a count of 0, so the null pointer is not read and the line
    // between the end values is used.
    return interpolateSegment(
        x, 0.0f, curve->valueAt0, 1.0f, curve->valueAt1, elements, elements ? curve->elementCount : 0,
        [](const Element& e) { return e.position; }, [](const Element& e) { return e.value; });
}

// ---- speaker settings

f32 evaluateDirectionalCurve(const rSoundRequest::DirectionalCurve& curve,
                             const rSoundRequest::DirectionalElement* elements, f32 c) {
    // Converted before interpolating, so the blend is linear in gain and not in decibels. With
    // gains 1 at 0 and 0.1 at pi, c = 0 gives e = 0.5 and a result of 0.55.
    const f32 at0 = decibelToGain(curve.zeroRadianValue), atPi = decibelToGain(curve.piRadianValue);
    // Rounding can push a cosine slightly past 1 or -1, where acos would give NaN.
    if (c >= 1.0f)
        return at0;
    if (c <= -1.0f)
        return atPi;
    // The angle as a fraction of pi, so element angles are compared on a scale of 0 to 1: a right
    // angle is 0.5.
    const f32 e = std::acos(c) / std::numbers::pi_v<f32>;
    // The quotient may still round to an end although c did not reach it, and interpolateSegment
    // needs e below 1.
    if (e <= 0.0f)
        return at0;
    if (e >= 1.0f)
        return atPi;
    return interpolateSegment(
        e, 0.0f, at0, 1.0f, atPi, elements, elements ? curve.elementNum : 0,
        [](const rSoundRequest::DirectionalElement& p) { return p.angle; },
        [](const rSoundRequest::DirectionalElement& p) { return decibelToGain(p.value); });
}

void evaluateSpeaker(f32 out[4], const rSoundRequest::SpeakerTables* tables,
                     const rSoundRequest::SpeakerSet* set, u32 channel, const Matrix44& L,
                     const Matrix44& W) {
    // The answer for the early returns below: the position at the origin and a gain of 1.
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    const rSoundRequest::Speaker* first = tables && set ? tables->firstSpeaker(*set) : nullptr;
    // `first` is null whenever `set` is, so speakerNum is read only from a real set.
    if (!first || channel >= set->speakerNum)
        return;
    const rSoundRequest::Speaker& speaker = first[channel];
    // Multiplies a row vector by the matrix, whose row 3 is the translation. That row is added for
    // positions but not for directions, which must not shift.
    auto transform = [](const Matrix44& m, const f32 p[3], bool point) {
        Vector4 r{p[0] * m.m[0][0] + p[1] * m.m[1][0] + p[2] * m.m[2][0],
                  p[0] * m.m[0][1] + p[1] * m.m[1][1] + p[2] * m.m[2][1],
                  p[0] * m.m[0][2] + p[1] * m.m[1][2] + p[2] * m.m[2][2], 0.0f};
        if (point) {
            r.x += m.m[3][0];
            r.y += m.m[3][1];
            r.z += m.m[3][2];
        }
        return r;
    };
    const f32 ax = speaker.orientation[0], ay = speaker.orientation[1], az = speaker.orientation[2];
    Vector4 p, f;
    const u32 mode = set->coordinate <= 2 ? set->coordinate : 0; // an unknown mode counts as listener space
    if (mode == 0) {
        p = Vector4{speaker.position[0], speaker.position[1], speaker.position[2], 0.0f};
        // In listener space only the turn about y counts, so the facing stays level; an angle of 0
        // faces along +z.
        f = Vector4{std::sin(ay), 0.0f, std::cos(ay), 0.0f};
    } else {
        // The +z axis turned about x, then y, then z. With ax and az at 0 this comes to (sin ay,
        // 0, cos ay), the same facing as in listener space.
        const f32 local[3] = {std::cos(ax) * std::sin(ay) * std::cos(az) + std::sin(ax) * std::sin(az),
                              std::cos(ax) * std::sin(ay) * std::sin(az) - std::sin(ax) * std::cos(az),
                              std::cos(ax) * std::cos(ay)};
        if (mode == 1) {
            p = transform(L, speaker.position, true);
            f = transform(L, local, false);
        } else {
            // W is applied first and L to its result; swapping them would give another position.
            // The copies into arrays are there because `transform` takes three floats.
            const Vector4 pw = transform(W, speaker.position, true);
            const Vector4 fw = transform(W, local, false);
            const f32 pwa[3] = {pw.x, pw.y, pw.z}, fwa[3] = {fw.x, fw.y, fw.z};
            p = transform(L, pwa, true);
            f = transform(L, fwa, false);
        }
    }
    // Stored before the curve is looked up, so a speaker without one still gets its position, with
    // the gain left at 1.
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
    const rSoundRequest::DirectionalCurve* curve = tables->curve(speaker);
    if (!curve)
        return;
    const f32 lengthSquared = p.x * p.x + p.y * p.y + p.z * p.z;
    if (lengthSquared < 1.1920929e-7f)
        return; // the speaker at the listener
    // The minus sign turns the direction round, from the speaker to the listener at the origin.
    // For p = (0, 0, 2) and f = (0, 0, 1) the cosine is -1, the speaker facing away, and the value
    // at pi applies; f = (0, 0, -1) gives 1.
    const f32 inv = -1.0f / std::sqrt(lengthSquared);
    const f32 cosine = f.x * p.x * inv + f.y * p.y * inv + f.z * p.z * inv;
    // `f` is not normalised, so a scaling matrix can carry the cosine past 1 or -1;
    // evaluateDirectionalCurve answers such values with its end gains.
    out[3] = evaluateDirectionalCurve(*curve, tables->firstElement(*curve), cosine);
}
