/*
 * Binds three kinds of editable sound resource to XML documents through reflected properties.
 * registerProperties exposes the members, the serializer fills the resource in place, and load
 * then checks the result, because the accessors cast list entries and curve references without a
 * test. Point, curve and element lists own their objects, so the list helpers set that ownership
 * again before they check or clear. The speaker setting holds counted references instead. Saving
 * goes through the same properties, with distances in the distance curve limited to 1 for the time
 * of the write.
 */
#include "engine/sound/tables/sound_curve_xml.h"

#include "engine/core/reflection/object_serializer.h"
#include "engine/core/reflection/property_list.h"
#include "port/sys/log.h"

#include <vector>

DV_DEFINE_CLASS(rSoundCurveXml)
DV_DEFINE_CLASS(rSoundCurveXml::Element)
DV_DEFINE_CLASS(rSoundCurveXml::Curve)
DV_DEFINE_CLASS(rSoundDirectionalCurveXml)
DV_DEFINE_CLASS(rSoundDirectionalCurveXml::Element)
DV_DEFINE_CLASS(rSoundDirectionalCurveXml::Curve)
DV_DEFINE_CLASS(rSoundSpeakerSetXml)

namespace {

using PT = PropertyType;
constexpr u32 kCurveXmlObjectTable = 0x10000;

// Fills `resource` itself; the pointer that loadXml returns serves only as a success flag.
bool loadCurveXmlDocument(DvStream* stream, const char* root, cResource* resource) {
    if (!stream)
        return false;
    ObjectSerializer serializer(kCurveXmlObjectTable);
    return serializer.loadXml(stream, root, resource, SerializeMode::Scene, false) != nullptr;
}

bool saveCurveXmlDocument(DvStream* stream, const char* root, cResource* resource) {
    if (!stream)
        return false;
    ObjectSerializer serializer(kCurveXmlObjectTable);
    return serializer.saveXml(stream, root, resource, SerializeMode::Scene, false);
}

// The owning flag is set before clearing, so the entries are deleted even if loading left the list
// without it.
void emptyCurveXmlList(DvArray& list) {
    list.setAutoDelete(true);
    list.clear(true);
}

// Every entry present and of `Entry`'s class, at most `limit` of them. Loading may have made the
// list of anything the document named.
template <typename Entry> bool curveXmlListHolds(DvArray& list, u32 limit) {
    // Set ahead of the tests, so that a refused list owns its entries too and the caller can empty
    // it.
    list.setAutoDelete(true);
    // The limit itself is allowed: with 32, a list of 32 goes on to the class test and one of 33
    // is refused.
    if (list.getLength() > limit)
        return false;
    for (u32 i = 0; i < list.getLength(); ++i) {
        DvObject* e = list.getAt(i);
        // Later static_casts to `Entry` rest on this test. A null entry refuses the list as well,
        // so after a pass the indices below its length give real objects.
        if (!e || !e->isKindOf(&Entry::sDTI))
            return false;
    }
    return true;
}

} // namespace

// ---- rSoundCurveXml

void rSoundCurveXml::Element::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mDistance", PT::F32, 0, &mDistance));
    list->append(DvProperty(this, "mValue", PT::F32, 0, &mValue));
}

rSoundCurveXml::Curve::Curve() {
    for (Half& half : mElements)
        half.points.setAutoDelete(true);
}

rSoundCurveXml::Curve::~Curve() {
    for (Half& half : mElements)
        emptyCurveXmlList(half.points);
}

void rSoundCurveXml::Curve::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    // Half is a plain struct that registers nothing itself, so its fields are listed here one by
    // one with the index written into the name. The names are strings apart from the C++ members:
    // renaming a member must leave them as they are, or documents no longer match.
    list->append(DvProperty(this, "mMaxDistance", PT::F32, 0, &mMaxDistance));
    list->append(DvProperty(this, "mElements[0].maxDistValue", PT::F32, 0, &mElements[0].maxDistValue));
    list->append(DvProperty(this, "mElements[0].zeroDistValue", PT::F32, 0, &mElements[0].zeroDistValue));
    list->append(DvProperty(this, "mElements[0].points", PT::Class, 0, &mElements[0].points));
    list->append(DvProperty(this, "mElements[1].maxDistValue", PT::F32, 0, &mElements[1].maxDistValue));
    list->append(DvProperty(this, "mElements[1].zeroDistValue", PT::F32, 0, &mElements[1].zeroDistValue));
    list->append(DvProperty(this, "mElements[1].points", PT::Class, 0, &mElements[1].points));
}

rSoundCurveXml::rSoundCurveXml() {
    mAttr = 6;
}

void rSoundCurveXml::registerProperties(DvPropertyList* list) {
    cResource::registerProperties(list);
    list->append(DvProperty(this, "mEnable", PT::Bool, 0, &mEnable));
    list->append(DvProperty(this, "mCurve", PT::Class, 0, &mCurve));
}

// The enable flag, the maximum distance and the end values keep what was last read or set.
void rSoundCurveXml::unload() {
    for (Curve::Half& half : mCurve.mElements)
        emptyCurveXmlList(half.points);
}

bool rSoundCurveXml::load(DvStream* stream) {
    if (!loadCurveXmlDocument(stream, kRootName, this))
        return false;
    for (Curve::Half& half : mCurve.mElements) {
        if (!curveXmlListHolds<Element>(half.points, kMaxPoints)) {
            PORT_LOG_WARNING("sound", "%s: a point list holds more than %u points or another object",
                             getPath(), kMaxPoints);
            // Half 0 may have passed already; clearing both keeps the curve from being left with
            // the points of one half.
            unload();
            return false;
        }
    }
    return true;
}

bool rSoundCurveXml::save(DvStream* stream) {
    // The file never holds a point past the end; the points keep theirs once written.
    std::vector<std::pair<Element*, f32>> kept;
    // The limit is applied to the live points, since the serializer reads them directly: a
    // distance of 1.5 becomes 1 here, is written as 1 and is set back to 1.5 below.
    for (Curve::Half& half : mCurve.mElements) {
        for (u32 i = 0; i < half.points.getLength(); ++i) {
            // After a refused document a list may hold objects of other classes: only points change.
            DvObject* entry = half.points.getAt(i);
            auto* point = entry && entry->isKindOf(&Element::sDTI) ? static_cast<Element*>(entry) : nullptr;
            if (point && point->mDistance > 1.0f) {
                kept.emplace_back(point, point->mDistance);
                point->mDistance = 1.0f;
            }
        }
    }
    // The result is held until the distances are restored, which must happen after a failed write
    // too. `kept` holds plain pointers, so the lists must not change in between.
    const bool saved = saveCurveXmlDocument(stream, kRootName, this);
    for (const auto& [point, distance] : kept)
        point->mDistance = distance;
    return saved;
}

// ---- rSoundDirectionalCurveXml

void rSoundDirectionalCurveXml::Element::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mAngle", PT::F32, 0, &mAngle));
    list->append(DvProperty(this, "mValue", PT::F32, 0, &mValue));
}

rSoundDirectionalCurveXml::Curve::Curve() {
    mElements.setAutoDelete(true);
}

rSoundDirectionalCurveXml::Curve::~Curve() {
    emptyCurveXmlList(mElements);
}

void rSoundDirectionalCurveXml::Curve::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mEnable", PT::Bool, 0, &mEnable));
    list->append(DvProperty(this, "mZeroRadianValue", PT::F32, 0, &mZeroRadianValue));
    list->append(DvProperty(this, "mPiRadianValue", PT::F32, 0, &mPiRadianValue));
    list->append(DvProperty(this, "mElements", PT::Class, 0, &mElements));
}

rSoundDirectionalCurveXml::rSoundDirectionalCurveXml() {
    mAttr = 6;
    makeDefaultCurves();
}

rSoundDirectionalCurveXml::~rSoundDirectionalCurveXml() {
    emptyCurveXmlList(mCurves);
}

void rSoundDirectionalCurveXml::makeDefaultCurves() {
    // The constructor comes here with an empty list, a refused load with a filled one whose
    // entries have to go first.
    emptyCurveXmlList(mCurves);
    for (u32 i = 0; i < kCurves; ++i) {
        auto* curve = static_cast<Curve*>(Curve::sDTI.newInstance());
        // The delete frees a curve that could not be pushed and does nothing for null. Either
        // failure ends the loop, so the list may hold fewer than kCurves.
        if (!curve || mCurves.push(curve) == DvArray::kNoIndex) {
            delete curve;
            break;
        }
    }
}

void rSoundDirectionalCurveXml::registerProperties(DvPropertyList* list) {
    cResource::registerProperties(list);
    list->append(DvProperty(this, "mCurves", PT::Class, 0, &mCurves));
}

void rSoundDirectionalCurveXml::unload() {
    // After a refused document the list may hold anything it named: looked at before it is used.
    DvObject* first = mCurves.getAt(0);
    // The curve object stays in the list with its end values and enable flag.
    if (first && first->isKindOf(&Curve::sDTI))
        emptyCurveXmlList(static_cast<Curve*>(first)->mElements);
}

bool rSoundDirectionalCurveXml::load(DvStream* stream) {
    if (!loadCurveXmlDocument(stream, kRootName, this))
        return false;
    // The list's own length as the limit lets the length test pass, which leaves the null and
    // class tests.
    bool holds = curveXmlListHolds<Curve>(mCurves, mCurves.getLength());
    // `holds` guards the cast in curve(i): elements are looked at once the whole list is known to
    // hold curves, and the loop stops at the first bad element list.
    for (u32 i = 0; holds && i < mCurves.getLength(); ++i)
        holds = curveXmlListHolds<Element>(curve(i)->mElements, curve(i)->mElements.getLength());
    if (!holds) {
        PORT_LOG_WARNING("sound", "%s: a curve list holds another object", getPath());
        // Rebuilding the list removes foreign objects, which curve(i) would otherwise cast to
        // Curve.
        makeDefaultCurves();
        return false;
    }
    return true;
}

bool rSoundDirectionalCurveXml::save(DvStream* stream) {
    return saveCurveXmlDocument(stream, kRootName, this);
}

// ---- rSoundSpeakerSetXml

rSoundSpeakerSetXml::rSoundSpeakerSetXml() {
    mAttr = 6;
}

rSoundSpeakerSetXml::~rSoundSpeakerSetXml() {
    // Passing null gives up a slot's reference and clears it; a slot already empty returns early.
    for (u32 i = 0; i < kSpeakers; ++i)
        setDirectionalCurve(i, nullptr);
}

void rSoundSpeakerSetXml::setDirectionalCurve(u32 i, rSoundDirectionalCurveXml* curve) {
    // Setting the same curve again leaves its reference count alone.
    if (i >= kSpeakers || mpDirectionalCurve[i] == curve)
        return;
    // The new reference is taken before the old one is released, so a release that destroys the
    // old curve cannot take the new one with it.
    if (curve)
        cResource::addRef(curve);
    if (mpDirectionalCurve[i])
        cResource::release(mpDirectionalCurve[i]);
    mpDirectionalCurve[i] = curve;
}

void rSoundSpeakerSetXml::registerProperties(DvPropertyList* list) {
    cResource::registerProperties(list);
    list->append(DvProperty(this, "mCoordinate", PT::U32, 0, &mCoordinate));
    list->append(DvProperty(this, "mSpeakerSetting", PT::U32, 0, &mSpeakerSetting));
    list->append(DvProperty(this, "mSpeakerPosition", PT::Vector3, PropertyAttribute::Array,
                            &mSpeakerPosition[0], kSpeakers));
    list->append(DvProperty(this, "mSpeakerOrientation", PT::Vector3, PropertyAttribute::Array,
                            &mSpeakerOrientation[0], kSpeakers));
    // Registered as bare resource pointers, so loading does not pass through setDirectionalCurve
    // and load has to check the classes itself.
    list->append(DvProperty(this, "mpDirectionalCurve", "resource", &mpDirectionalCurve[0],
                            PropertyAttribute::Array, kSpeakers));
}

bool rSoundSpeakerSetXml::load(DvStream* stream) {
    if (!loadCurveXmlDocument(stream, kRootName, this))
        return false;
    // Six is accepted and seven refused; the number stays as it was read.
    bool holds = mSpeakerSetting <= kSpeakers;
    // Goes on through the slots after a bad one, since getDirectionalCurve casts without a test:
    // afterwards a slot is null or holds a directional curve.
    for (cResource*& curve : mpDirectionalCurve) {
        if (curve && !curve->isKindOf(&rSoundDirectionalCurveXml::sDTI)) {
            cResource::release(curve);
            curve = nullptr;
            holds = false;
        }
    }
    if (!holds)
        PORT_LOG_WARNING("sound", "%s: more than six speakers or a curve that is no directional curve",
                         getPath());
    return holds;
}

bool rSoundSpeakerSetXml::save(DvStream* stream) {
    return saveCurveXmlDocument(stream, kRootName, this);
}
