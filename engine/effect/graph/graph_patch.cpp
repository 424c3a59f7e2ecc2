// The graph patch resource and its "gpt" file.
#include "engine/effect/graph/graph_patch.h"

#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/effect/graph/graph_components.h"
#include "engine/effect/resource/effect_file.h"

#include <bit>
#include <cstring>

// Turns a graph patch into a flat binary file and back. The file holds a header of four words, one
// record per component (class id, then a body of fixed size) and last the edge records, which name
// their ends by list number and port id. Loading therefore creates all components first and joins
// the edges afterwards. Saving measures the patch, renumbers it and fills one zeroed buffer in the
// same order. The layout table decides which classes can be stored, and the write and read helpers
// must agree on each offset.
DV_DEFINE_CLASS(rGraphPatch)

namespace {

namespace GptComponents = nGraphComponent;

// bodySize leaves out the class id word in front of the body. With the class's own fields starting
// at 36, portsAt 40 leaves 4 bytes for a colour or a reference, 44 leaves 8 for a value and 84
// leaves 48 for an oscillator.
struct GptLayout {
    const DvDTI* dti;
    u32 bodySize;
    u32 portsAt; // the first port image; the others follow in declaration order
};

// Finds the row by the address of the class record; null matches no row. A new component class
// needs a row here, or save fails on it and load refuses its records.
const GptLayout* gptLayoutOf(const DvDTI* dti) {
    static const GptLayout kLayouts[] = {
        {&GptComponents::Edge::sDTI, kGptEdgeBody, kGptEdgeBody}, // no ports
        {&GptComponents::Filter::sDTI, kGptFilterBody, 40},
        {&GptComponents::Color::sDTI, kGptColorBody, 40},
        {&GptComponents::Variable::sDTI, kGptVariableBody, 44},
        {&GptComponents::Add::sDTI, kGptArithmeticBody, 44},
        {&GptComponents::Sub::sDTI, kGptArithmeticBody, 44},
        {&GptComponents::Mul::sDTI, kGptArithmeticBody, 44},
        {&GptComponents::Div::sDTI, kGptArithmeticBody, 44},
        {&GptComponents::Oscillator::sDTI, kGptOscillatorBody, 84},
        {&GptComponents::BaseMap::sDTI, kGptBaseMapBody, 40},
    };
    // Exact classes only: a class derived elsewhere would have a layout of its own.
    for (const GptLayout& layout : kLayouts)
        if (layout.dti == dti)
            return &layout;
    return nullptr;
}

// ---- writing ----

class GptWriter {
public:
    // Writes without bounds checks, so the buffer must already have been sized from the layout
    // table.
    explicit GptWriter(u8* bytes) : mpBytes(bytes) {}
    void u8At(u32 at, u8 v) { mpBytes[at] = v; }
    // Lowest byte first whatever the host's byte order: 0x11223344 is stored as 44 33 22 11.
    void u32At(u32 at, u32 v) {
        for (u32 i = 0; i < 4; ++i)
            mpBytes[at + i] = static_cast<u8>(v >> (8 * i));
    }
    // Stores the bit pattern unconverted: 1.0f is 0x3F800000, stored as 00 00 80 3F.
    void f32At(u32 at, f32 v) { u32At(at, std::bit_cast<u32>(v)); }
    void valueAt(u32 at, const VariableValue& v) {
        u32At(at, v.mType);
        u32At(at + 4, v.mBits);
    }

private:
    u8* mpBytes;
};

// The order of the array is the file order and must match gptOscillatorAt. The last of the seven
// floats, mTime, lands at 4 + 4 * 6 = 28 and ends at 32, where the four flag bytes begin.
void writeGptOscillator(GptWriter& w, u32 at, const Oscillator& o) {
    w.u32At(at, static_cast<u32>(o.mWaveform));
    const f32 floats[7] = {o.mBaseValue,      o.mValue,     o.mAmplitude, o.mOffset,
                           o.mUnitsPerSecond, o.mFrequency, o.mTime};
    for (u32 i = 0; i < 7; ++i)
        w.f32At(at + 4 + 4 * i, floats[i]);
    w.u8At(at + 32, o.mEnable);
    w.u8At(at + 33, o.mEnvMode);
    w.u8At(at + 34, o.mTriggerMode);
    w.u8At(at + 35, o.mFinished);
    w.f32At(at + 36, o.mEnvTime);    // the envelope factor
    w.f32At(at + 40, o.mResetValue); // the envelope's time
    // 44: the step routine, an address of the writer: left 0.
}

// `body` holds layout.bodySize zero bytes.
void writeGptBody(const GptComponents::Base& c, const GptLayout& layout, u8* body) {
    GptWriter w(body);
    w.u8At(kGptEnableAt, c.mEnable ? 1 : 0);
    w.u32At(kGptTypeAt, c.mType);
    w.u32At(kGptListIdAt, c.mObjectListID);
    const DvDTI* dti = layout.dti;
    // Class records pick the field here because Variable and Oscillator share a kind. The four
    // arithmetic classes keep mValue in their common base, so one test on the kind serves them.
    if (dti == &GptComponents::Edge::sDTI)
        w.valueAt(kGptFieldsAt, static_cast<const GptComponents::Edge&>(c).mValue);
    else if (dti == &GptComponents::Filter::sDTI)
        w.u32At(kGptFieldsAt, static_cast<const GptComponents::Filter&>(c).mColor);
    else if (dti == &GptComponents::Color::sDTI)
        w.u32At(kGptFieldsAt, static_cast<const GptComponents::Color&>(c).mColor);
    else if (dti == &GptComponents::Variable::sDTI)
        w.valueAt(kGptFieldsAt, static_cast<const GptComponents::Variable&>(c).mValue);
    else if (c.kind() == GraphComponentKind::Arithmetic)
        w.valueAt(kGptFieldsAt, static_cast<const GptComponents::Arithmetic&>(c).mValue);
    else if (dti == &GptComponents::Oscillator::sDTI)
        writeGptOscillator(w, kGptFieldsAt, static_cast<const GptComponents::Oscillator&>(c).mOscillator);
    // A texture node's reference (36) identifies nothing outside this process: left 0.
    u32 at = layout.portsAt;
    // Only the kind and the id of a port are written and the rest of its image stays zero. The
    // size test stops an image from running into the next record.
    for (const GraphPort* p = c.ports().first(); p != nullptr && at + kGptPortImageSize <= layout.bodySize;
         p = p->mpNext, at += kGptPortImageSize) {
        w.u32At(at, static_cast<u32>(p->mKind));
        w.u32At(at + 8, p->mId);
    }
}

// Relies on renumber having run, since the list numbers become the names of the ends. An edge
// without both ends gets four zeros, and no member is numbered 0.
GptEdgeRecord gptEdgeRecordOf(const GptComponents::Edge& edge, const GraphComponentList& list) {
    const GptComponents::Base* d = edge.destination();
    const GptComponents::Base* s = edge.source();
    // Ends in another list have no number in this file.
    if (d == nullptr || s == nullptr || edge.destinationPort() == nullptr || edge.sourcePort() == nullptr ||
        d->owner() != &list || s->owner() != &list)
        return GptEdgeRecord{0, 0, 0, 0};
    return GptEdgeRecord{d->mObjectListID, edge.destinationPort()->mId, s->mObjectListID,
                         edge.sourcePort()->mId};
}

// ---- reading ----

VariableValue gptValueAt(const EffectDataView& body, u32 at) {
    return VariableValue{body.u32At(at), body.u32At(at + 4)};
}

// Mirror of writeGptOscillator, with the same seven floats in the same order.
Oscillator gptOscillatorAt(const EffectDataView& body, u32 at) {
    Oscillator o;
    o.mWaveform = body.s32At(at);
    f32* floats[7] = {&o.mBaseValue,      &o.mValue,     &o.mAmplitude, &o.mOffset,
                      &o.mUnitsPerSecond, &o.mFrequency, &o.mTime};
    for (u32 i = 0; i < 7; ++i)
        *floats[i] = body.f32At(at + 4 + 4 * i);
    o.mEnable = body.u8At(at + 32);
    o.mEnvMode = body.u8At(at + 33);
    o.mTriggerMode = body.u8At(at + 34);
    o.mFinished = body.u8At(at + 35);
    o.mEnvTime = body.f32At(at + 36);
    o.mResetValue = body.f32At(at + 40);
    // The step follows mWaveform; the file's routine word is never looked at.
    o.mReserved = 0;
    return o;
}

// The body's fields into `image`, an instance of the body's class; `body` holds the whole body.
void readGptBody(GptComponents::Base& image, const EffectDataView& body) {
    // The offsets are not checked here; load has made sure that the whole body is present.
    image.mEnable = body.u8At(kGptEnableAt) != 0;
    image.mType = body.u32At(kGptTypeAt);
    image.mObjectListID = body.u32At(kGptListIdAt);
    // Taken from the image itself, so the casts below match the object's real class.
    const DvDTI* dti = image.getDTI();
    if (dti == &GptComponents::Filter::sDTI)
        static_cast<GptComponents::Filter&>(image).mColor = body.u32At(kGptFieldsAt);
    else if (dti == &GptComponents::Color::sDTI)
        static_cast<GptComponents::Color&>(image).mColor = body.u32At(kGptFieldsAt);
    else if (dti == &GptComponents::Variable::sDTI)
        static_cast<GptComponents::Variable&>(image).mValue = gptValueAt(body, kGptFieldsAt);
    else if (image.kind() == GraphComponentKind::Arithmetic)
        static_cast<GptComponents::Arithmetic&>(image).mValue = gptValueAt(body, kGptFieldsAt);
    else if (dti == &GptComponents::Oscillator::sDTI)
        static_cast<GptComponents::Oscillator&>(image).mOscillator = gptOscillatorAt(body, kGptFieldsAt);
    // An edge's value and ends and a texture node's reference are not read back.
}

// The image's serialisable values into the new member, entry by entry: entries marked not
// serialised keep the member's own value, and so do resource entries (the file holds no usable
// reference).
void copyGptValues(GptComponents::Base& target, GptComponents::Base& image) {
    // Both objects must be of one class: they then register the same entries in the same order,
    // and walking the lists in step pairs each entry with its counterpart.
    DvPropertyList to;
    DvPropertyList from;
    target.registerProperties(&to);
    image.registerProperties(&from);
    for (DvProperty *t = to.first(), *f = from.first(); t != nullptr && f != nullptr;
         t = t->mpNewer, f = f->mpNewer) {
        // Bookkeeping alone does not exclude an entry. mObjectListID is copied for that reason,
        // and linkGptEdges needs it to find the ends.
        if (f->hasAttribute(PropertyAttribute::Transient) ||
            f->type() >= static_cast<u32>(PropertyType::Custom))
            continue;
        t->mIndex = f->mIndex = 0;
        t->copyValueFrom(*f);
    }
}

// One record's body into a new member of `list`; false when the body does not fit its class.
bool readGptComponent(GraphComponentList& list, DvDTI* dti, const EffectDataView& body) {
    // The body goes into a temporary instance first, so a record that does not fit is dropped
    // before the list has changed.
    DvObject* made = dti->newInstance();
    if (made == nullptr)
        return false;
    // The cast holds because load passes only classes that have a row in the layout table, all of
    // them graph components.
    auto* image = static_cast<GptComponents::Base*>(made);
    readGptBody(*image, body);
    // The stored type word must agree with the class the id named: a Filter record carrying the
    // Color kind is refused.
    const bool fits = image->mType == static_cast<u32>(image->kind());
    if (fits) {
        GptComponents::Base* member = list.append(dti);
        if (member != nullptr)
            copyGptValues(*member, *image);
        // The image was never put into a list, so it has to be deleted on both paths.
        delete image;
        return member != nullptr;
    }
    delete image;
    return false;
}

GptComponents::Edge* nextGptEdge(GptComponents::Base* from) {
    for (GptComponents::Base* c = from; c != nullptr; c = c->next())
        if (c->kind() == GraphComponentKind::Edge)
            return static_cast<GptComponents::Edge*>(c);
    return nullptr;
}

// The edge records at `at` onto the edge members in list order. False when a join is refused.
bool linkGptEdges(GraphComponentList& list, const EffectDataView& bytes, u32 at, u32 count) {
    // Records go to the edge members in list order. If the second of three records names no valid
    // ends, the third record joins the second edge and the third edge stays free. Records left
    // over once the edges run out are ignored.
    GptComponents::Edge* current = nextGptEdge(list.head());
    for (u32 i = 0; i < count && current != nullptr; ++i, at += sizeof(GptEdgeRecord)) {
        GptComponents::Base* destination = list.findByListId(bytes.u32At(at));
        GptComponents::Base* source = list.findByListId(bytes.u32At(at + 8));
        GraphPort* destinationPort =
            destination != nullptr ? destination->findPort(bytes.u32At(at + 4)) : nullptr;
        GraphPort* sourcePort = source != nullptr ? source->findPort(bytes.u32At(at + 12)) : nullptr;
        if (destinationPort == nullptr || sourcePort == nullptr)
            continue; // the same edge waits for the next record
        // Both ports were found on their components, so a refusal here means a wrong port kind, a
        // self loop or a cycle. A port used by two records is not refused: the later join detaches
        // the earlier edge.
        if (current->connect(destination, destinationPort, source, sourcePort) !=
            GraphConnectResult::Connected)
            return false;
        current = nextGptEdge(current->next());
    }
    return true;
}

} // namespace

// 0 stands for a class that cannot be stored, and load rejects the record on it.
u32 gptBodySize(const DvDTI* dti) {
    const GptLayout* layout = gptLayoutOf(dti);
    return layout != nullptr ? layout->bodySize : 0;
}

rGraphPatch::rGraphPatch() {
    mAttr = kAttr;
}

rGraphPatch::~rGraphPatch() {
    mComponents.clear();
}

// The default patch has no components, and save returns false for a patch in that state.
bool rGraphPatch::createDefault() {
    mComponents.clear();
    return true;
}

void rGraphPatch::unload() {
    mComponents.clear();
}

bool rGraphPatch::load(DvStream* stream) {
    // Checked before unload, so a null or empty stream leaves the present components in place; the
    // later failures come after they are gone.
    if (stream == nullptr || stream->getSize() == 0)
        return false;
    unload();
    const EffectFileImage file(stream);
    if (!file.loaded())
        return false;
    const EffectDataView bytes = file.bytes();
    if (!bytes.has(0, sizeof(GptFileHeader)))
        return false;
    const GptFileHeader header{bytes.u32At(0), bytes.u32At(4), bytes.u32At(8), bytes.u32At(12)};
    if (header.mMagic != kGptMagic || header.mVersion != kGptVersion)
        return false;
    u32 at = sizeof(GptFileHeader);
    for (u32 i = 0; i < header.mComponentCount; ++i) {
        if (!bytes.has(at, 4))
            return false;
        DvDTI* dti = DvDTI::findById(bytes.u32At(at));
        const u32 size = gptBodySize(dti);
        // The sum is made in 64 bits because in 32 bits an offset of 0xFFFFFFFC plus 4 would wrap
        // to 0 and pass the test.
        if (size == 0 || !bytes.has(u64{at} + 4, size))
            return false;
        // The view starts at the body, past the class id, so the offsets in the readers count from
        // 0.
        if (!readGptComponent(mComponents, dti, EffectDataView(bytes.data() + at + 4, size)))
            return false;
        at += 4 + size;
    }
    // Widened for the same reason: 0x10000000 edges of 16 bytes make exactly 2^32, which would be
    // 0 in 32 bits.
    if (!bytes.has(at, u64{header.mEdgeCount} * sizeof(GptEdgeRecord)))
        return false;
    return linkGptEdges(mComponents, bytes, at, header.mEdgeCount);
}

bool rGraphPatch::save(DvStream* stream) {
    if (stream == nullptr || mComponents.count() == 0)
        return false;
    // This first pass only measures and checks that each class has a layout, so an unsupported one
    // fails before any number or byte is changed. An edge counts twice, once for its body and once
    // for its edge record.
    u64 total = sizeof(GptFileHeader);
    u32 edges = 0;
    for (const GptComponents::Base* c = mComponents.head(); c != nullptr; c = c->next()) {
        const GptLayout* layout = gptLayoutOf(c->getDTI());
        if (layout == nullptr)
            return false;
        total += 4 + layout->bodySize;
        if (c->kind() == GraphComponentKind::Edge) {
            ++edges;
            total += sizeof(GptEdgeRecord);
        }
    }
    // The buffer size and all offsets below are 32-bit.
    if (total > 0xFFFFFFFFu)
        return false;
    // Has to precede both writing passes: the bodies store the list numbers and the edge records
    // refer to them.
    mComponents.renumber();
    EffectScratch file(static_cast<u32>(total));
    if (file.bytes() == nullptr)
        return false;
    u8* bytes = file.bytes();
    // The writers skip some bytes, such as the oscillator's routine word and a texture node's
    // reference, and count on finding zeros there.
    std::memset(bytes, 0, static_cast<size_t>(total));
    GptWriter w(bytes);
    w.u32At(0, kGptMagic);
    w.u32At(4, kGptVersion);
    w.u32At(8, mComponents.count());
    w.u32At(12, edges);
    u32 at = sizeof(GptFileHeader);
    for (const GptComponents::Base* c = mComponents.head(); c != nullptr; c = c->next()) {
        // Not tested for null because the measuring pass has found a layout for each member.
        const GptLayout& layout = *gptLayoutOf(c->getDTI());
        w.u32At(at, c->getDTI()->id());
        writeGptBody(*c, layout, bytes + at + 4);
        at += 4 + layout.bodySize;
    }
    // Edge records follow the bodies in list order, the order in which linkGptEdges hands them out
    // again.
    for (const GptComponents::Base* c = mComponents.head(); c != nullptr; c = c->next()) {
        if (c->kind() != GraphComponentKind::Edge)
            continue;
        const GptEdgeRecord r = gptEdgeRecordOf(static_cast<const GptComponents::Edge&>(*c), mComponents);
        w.u32At(at, r.mDestinationId);
        w.u32At(at + 4, r.mDestinationPort);
        w.u32At(at + 8, r.mSourceId);
        w.u32At(at + 12, r.mSourcePort);
        at += sizeof(GptEdgeRecord);
    }
    return writeAll(stream, bytes, static_cast<u32>(total));
}
