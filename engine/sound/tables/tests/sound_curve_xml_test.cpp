/*
 * Saves XML sound tables into memory, loads the text into a second object and compares the fields,
 * for distance curves, directional curves and speaker sets. Two helpers carry the data: one turns
 * a resource into a string, the other feeds a string back through a readable stream. Further tests
 * load documents that are refused part way or break a limit, then look at what stays in the object
 * and what a later save or unload does with it. The last test goes through a resource manager and
 * files on disk, since a speaker set refers to its curves instead of containing them.
 */
#include "engine/app/tests/resource_test_support.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/sound/tables/sound_curve_xml.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Gives an empty string when the save fails, which the load that follows then has to refuse. The
// length is the stream's write position, so the text need not end in a NUL, and the copy outlives
// the stream.
std::string savedXml(cResource& resource) {
    DvMemoryStream out;
    if (!resource.save(&out))
        return {};
    return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.tell());
}

// The text is taken by value because the stream wants a writable buffer. The stream reads from
// this copy, which has to stay alive until load returns; the size leaves out the string's closing
// NUL.
bool loadXmlText(cResource& resource, std::string text) {
    DvMemoryStream in(text.data(), static_cast<u32>(text.size()), DvMemoryStream::kModeReadable);
    return resource.load(&in);
}

// The point comes from new and goes into a point list; the tests never delete one themselves, so a
// point must be pushed once and into one list.
rSoundCurveXml::Element* curvePoint(f32 distance, f32 value) {
    auto* e = new rSoundCurveXml::Element;
    e->mDistance = distance;
    e->mValue = value;
    return e;
}

// List 0 holds a point at 1.5, beyond the end of the curve at 1.0. The save writes 1.0 in its
// place, while the object that was saved goes on holding 1.5.
TEST(SoundCurveXml, APointPastTheEndIsWrittenAsTheEndAndKeptInMemory) {
    rSoundCurveXml saved;
    saved.mEnable = true;
    saved.mCurve.mMaxDistance = 250.0f;
    // One end value is set per list and the other left alone, so the load is also checked against
    // an untouched default, the -96 of list 0.
    saved.mCurve.mElements[0].zeroDistValue = -3.0f;
    saved.mCurve.mElements[0].points.push(curvePoint(0.25f, -6.0f));
    saved.mCurve.mElements[0].points.push(curvePoint(1.5f, -12.0f));
    saved.mCurve.mElements[1].maxDistValue = -40.0f;
    saved.mCurve.mElements[1].points.push(curvePoint(0.5f, -20.0f));
    const std::string xml = savedXml(saved);
    ASSERT_FALSE(xml.empty());
    EXPECT_NE(xml.find("SoundCurve"), std::string::npos);
    // Looked at after the save: limiting the distance in the live point instead of in the output
    // would change a curve that is still in use.
    EXPECT_EQ(saved.mCurve.point(0, 1)->mDistance, 1.5f);

    rSoundCurveXml loaded;
    ASSERT_TRUE(loadXmlText(loaded, xml));
    EXPECT_TRUE(loaded.mEnable);
    EXPECT_EQ(loaded.mCurve.mMaxDistance, 250.0f);
    EXPECT_EQ(loaded.mCurve.mElements[0].zeroDistValue, -3.0f);
    EXPECT_EQ(loaded.mCurve.mElements[0].maxDistValue, -96.0f);
    EXPECT_EQ(loaded.mCurve.mElements[1].maxDistValue, -40.0f);
    ASSERT_EQ(loaded.mCurve.mElements[0].points.getLength(), 2u);
    EXPECT_EQ(loaded.mCurve.point(0, 0)->mDistance, 0.25f);
    // 1.5 came back as 1.0 although mMaxDistance is 250, so point distances run on a scale that
    // ends at 1 and not in the units of mMaxDistance. The value of the point, -12, is not touched
    // by the limit.
    EXPECT_EQ(loaded.mCurve.point(0, 1)->mDistance, 1.0f);
    EXPECT_EQ(loaded.mCurve.point(0, 1)->mValue, -12.0f);
    ASSERT_EQ(loaded.mCurve.mElements[1].points.getLength(), 1u);
    EXPECT_EQ(loaded.mCurve.point(1, 0)->mValue, -20.0f);

    // A second load replaces the points; unload empties both lists.
    ASSERT_TRUE(loadXmlText(loaded, xml));
    // A load that appended to the list would give 4 here.
    EXPECT_EQ(loaded.mCurve.mElements[0].points.getLength(), 2u);
    loaded.unload();
    EXPECT_EQ(loaded.mCurve.mElements[0].points.getLength() + loaded.mCurve.mElements[1].points.getLength(),
              0u);
    EXPECT_STREQ(loaded.getExt(), "scvr.xml");
}

// Tests both sides of the limit: kMaxPoints entries load, one more is refused with a log line and
// leaves the list empty.
TEST(SoundCurveXml, RefusesAListOfMoreThanThirtyTwoPoints) {
    rSoundCurveXml full, over;
    // The distances rise in steps of 0.01 from 0 and stay below 1.0, so the save has nothing to
    // limit.
    for (u32 i = 0; i < rSoundCurveXml::kMaxPoints; ++i)
        full.mCurve.mElements[1].points.push(curvePoint(0.01f * static_cast<f32>(i), 0.0f));
    rSoundCurveXml loaded;
    ASSERT_TRUE(loadXmlText(loaded, savedXml(full)));
    EXPECT_EQ(loaded.mCurve.mElements[1].points.getLength(), rSoundCurveXml::kMaxPoints);
    // This extra point and the kMaxPoints pushed by the loop make a list that is one too long.
    over.mCurve.mElements[1].points.push(curvePoint(0.5f, 0.0f));
    for (u32 i = 0; i < rSoundCurveXml::kMaxPoints; ++i)
        over.mCurve.mElements[1].points.push(curvePoint(0.01f, 0.0f));
    LogCapture log;
    // The object still holds the full list of the good load before it, so a length of 0 afterwards
    // shows that a refused load does not bring the old points back.
    EXPECT_FALSE(loadXmlText(loaded, savedXml(over)));
    EXPECT_EQ(log.count("a point list holds more than 32 points"), 1u);
    EXPECT_EQ(loaded.mCurve.mElements[1].points.getLength(), 0u);
    // Text that is not well-formed XML has to end in false as well, without a document to read
    // limits from.
    EXPECT_FALSE(loadXmlText(loaded, "<not a document"));
}

// A document refused part way keeps what it put in a point list, here a curve where a point
// belongs: a save then writes it as it is, and changes only points.
TEST(SoundCurveXml, SavingAfterARefusedDocumentChangesOnlyPoints) {
    rSoundCurveXml loaded;
    // The entity z is not one that XML predefines and the document does not declare it, so reading
    // fails at mQuality. By then the point list before it has been read, with its one entry of
    // class Curve. The order of the two elements matters: with the bad entity first, the list
    // would stay empty.
    EXPECT_FALSE(loadXmlText(loaded,
                             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                             "<class name=\"SoundCurve\" type=\"rSoundCurveXml\"><class name=\"mCurve\" "
                             "type=\"rSoundCurveXml::Curve\"><class name=\"mElements[0].points\" "
                             "type=\"DvArray\"><array name=\"mpArray\" type=\"classref\" count=\"1\">"
                             "<classref type=\"rSoundCurveXml::Curve\"/></array></class></class>"
                             "<u32 name=\"mQuality\" value=\"&z;\"/></class>\r\n"));
    // Makes sure the stray entry is really there; with an empty list the rest of the test would
    // prove nothing.
    ASSERT_EQ(loaded.mCurve.mElements[0].points.getLength(), 1u);
    // The save limits the distance of points, and a Curve has no such field, so it must look at
    // the class of an entry before treating it as a point.
    const std::string xml = savedXml(loaded);
    size_t found = 0;
    // The search goes on one character after the last hit, or it would find the same one for ever.
    // The pattern stops after 1000, so the way decimals are written does not matter.
    for (size_t at = xml.find("\"mMaxDistance\" value=\"1000"); at != std::string::npos;
         at = xml.find("\"mMaxDistance\" value=\"1000", at + 1))
        ++found;
    // One hit is the resource's own mCurve, the other the stray Curve in its point list. Had the
    // save altered the 1000 in the stray one, the count would be 1.
    EXPECT_EQ(found, 2u) << xml;
}

TEST(SoundDirectionalCurveXml, FourCurvesRoundTripAndUnloadEmptiesTheFirst) {
    rSoundDirectionalCurveXml saved;
    // A new object already has its curves, which is why the loop can call curve(c) without making
    // any.
    ASSERT_EQ(saved.mCurves.getLength(), rSoundDirectionalCurveXml::kCurves);
    // Curves 0 to 2 get a point and curve 3 stays empty, so an empty list makes the round trip
    // too.
    for (u32 c = 0; c < 3; ++c) {
        auto* e = new rSoundDirectionalCurveXml::Element;
        e->mAngle = 0.5f;
        // The values are -3, -6 and -9, so a curve that came back in the wrong place would show;
        // curve 2 is checked for -9.
        e->mValue = -3.0f * static_cast<f32>(c + 1);
        saved.curve(c)->mElements.push(e);
    }
    saved.curve(2)->mEnable = true;
    saved.curve(2)->mZeroRadianValue = -1.0f;
    saved.curve(2)->mPiRadianValue = -30.0f;
    const std::string xml = savedXml(saved);
    EXPECT_NE(xml.find("SoundDirectionalCurve"), std::string::npos);

    rSoundDirectionalCurveXml loaded;
    ASSERT_TRUE(loadXmlText(loaded, xml));
    // The loaded object had four curves before the load; four and not eight means the list was
    // replaced.
    ASSERT_EQ(loaded.mCurves.getLength(), 4u);
    EXPECT_TRUE(loaded.curve(2)->mEnable);
    EXPECT_FALSE(loaded.curve(1)->mEnable);
    EXPECT_EQ(loaded.curve(2)->mZeroRadianValue, -1.0f);
    EXPECT_EQ(loaded.curve(2)->mPiRadianValue, -30.0f);
    ASSERT_EQ(loaded.curve(2)->mElements.getLength(), 1u);
    EXPECT_EQ(loaded.curve(2)->element(0)->mValue, -9.0f);
    EXPECT_EQ(loaded.curve(3)->mElements.getLength(), 0u);

    loaded.unload();
    // Unload empties curve 0, while curve 1 keeps its point; this test pins both results.
    EXPECT_EQ(loaded.curve(0)->mElements.getLength(), 0u);
    EXPECT_EQ(loaded.curve(1)->mElements.getLength(), 1u);
    EXPECT_STREQ(loaded.getExt(), "sdcr.xml");
}

// A document refused part way keeps what it put in the curve list, here an array where a curve
// belongs: unloading looks at the entry's class before it empties anything.
TEST(SoundDirectionalCurveXml, UnloadAfterARefusedDocumentTouchesNoCurveThatIsNone) {
    rSoundDirectionalCurveXml loaded;
    // The undeclared entity z again stops the reading after the list has been filled, this time
    // with a DvHeapArray in mCurves.
    EXPECT_FALSE(loadXmlText(loaded,
                             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                             "<class name=\"SoundDirectionalCurve\" type=\"rSoundDirectionalCurveXml\">"
                             "<class name=\"mCurves\" type=\"DvArray\"><array name=\"mpArray\" "
                             "type=\"classref\" count=\"1\"><classref type=\"DvHeapArray\"/></array>"
                             "</class><u32 name=\"mQuality\" value=\"&z;\"/></class>\r\n"));
    // The single entry has taken the place of the four curves the object started with, so curve 0
    // is now the stray array.
    ASSERT_EQ(loaded.mCurves.getLength(), 1u);
    ASSERT_NE(loaded.mCurves.getAt(0), nullptr);
    EXPECT_FALSE(loaded.mCurves.getAt(0)->isKindOf(&rSoundDirectionalCurveXml::Curve::sDTI));
    loaded.unload();
    // The entry stays in the list: unload neither empties it as a curve nor takes it out.
    EXPECT_EQ(loaded.mCurves.getLength(), 1u);
}

// Different components are set at different speakers, so swapped axes or a shifted index would
// show. A setting of 7 is then refused.
TEST(SoundSpeakerSetXml, PositionsAndOrientationsRoundTrip) {
    rSoundSpeakerSetXml saved;
    saved.mCoordinate = 2;
    saved.mSpeakerSetting = 3;
    saved.mSpeakerPosition[1] = Vector3{1.0f, 2.0f, -3.0f, 0.0f};
    saved.mSpeakerOrientation[5] = Vector3{0.0f, 1.5f, 0.25f, 0.0f};
    const std::string xml = savedXml(saved);
    EXPECT_NE(xml.find("SoundSpeakerSet"), std::string::npos);

    rSoundSpeakerSetXml loaded;
    ASSERT_TRUE(loadXmlText(loaded, xml));
    EXPECT_EQ(loaded.mCoordinate, 2u);
    EXPECT_EQ(loaded.mSpeakerSetting, 3u);
    EXPECT_EQ(loaded.mSpeakerPosition[1].z, -3.0f);
    EXPECT_EQ(loaded.mSpeakerPosition[1].y, 2.0f);
    EXPECT_EQ(loaded.mSpeakerOrientation[5].y, 1.5f);
    EXPECT_EQ(loaded.mSpeakerOrientation[5].z, 0.25f);
    // No curve was set before the save, so each slot has to come back as null and not as some
    // empty curve.
    for (u32 i = 0; i < rSoundSpeakerSetXml::kSpeakers; ++i)
        EXPECT_EQ(loaded.getDirectionalCurve(i), nullptr);

    saved.mSpeakerSetting = 7; // more speakers than the setting has
    LogCapture log;
    EXPECT_FALSE(loadXmlText(loaded, savedXml(saved)));
    EXPECT_EQ(log.count("more than six speakers"), 1u);
    EXPECT_STREQ(loaded.getExt(), "sssr.xml");
}

} // namespace

namespace {

// A speaker setting names its directional curves by class and path; loading makes them through
// the resource manager, and a name of another class is not kept.
class SoundSpeakerSetXmlFiles : public ResourceFolderTest {};

// Loads a speaker set whose curve has to be fetched from disk, then the same text with the class
// and path changed to those of a distance curve.
TEST_F(SoundSpeakerSetXmlFiles, CurveReferencesAreMadeByTheResourceManager) {
    rSoundDirectionalCurveXml front;
    front.curve(0)->mPiRadianValue = -12.0f;
    // The file name carries the root folder and the extension that getExt gives for the class; the
    // path given to create below has neither and uses a backslash.
    writeFile("resource/sp/front.sdcr.xml", savedXml(front));
    rSoundCurveXml distance;
    writeFile("resource/sp/dist.scvr.xml", savedXml(distance));

    cResource* made =
        mManager->create(&rSoundDirectionalCurveXml::sDTI, "sp\\front", ResourceLoadFlag::LoadNow);
    ASSERT_NE(made, nullptr);
    rSoundSpeakerSetXml saved;
    saved.setDirectionalCurve(2, static_cast<rSoundDirectionalCurveXml*>(made));
    // The reference from create is given back as soon as the speaker set has the curve; the save
    // after it relies on the set to keep the curve.
    cResource::release(made);
    const std::string xml = savedXml(saved);
    ASSERT_NE(xml.find("rSoundDirectionalCurveXml"), std::string::npos);

    {
        rSoundSpeakerSetXml loaded;
        ASSERT_TRUE(loadXmlText(loaded, xml));
        ASSERT_NE(loaded.getDirectionalCurve(2), nullptr);
        // The -12 was set before front was written to its file, so a curve that was made but never
        // filled would fail here.
        EXPECT_EQ(loaded.getDirectionalCurve(2)->curve(0)->mPiRadianValue, -12.0f);
        EXPECT_EQ(loaded.getDirectionalCurve(1), nullptr);
    }

    std::string other = xml;
    // Both the class and the path are exchanged, and dist exists on disk as a distance curve. The
    // refusal therefore comes from the class of the curve and not from a missing file.
    other.replace(other.find("rSoundDirectionalCurveXml"), std::strlen("rSoundDirectionalCurveXml"),
                  "rSoundCurveXml");
    other.replace(other.find("front"), 5, "dist");
    rSoundSpeakerSetXml loaded;
    LogCapture log;
    EXPECT_FALSE(loadXmlText(loaded, other));
    EXPECT_EQ(log.count("a curve that is no directional curve"), 1u);
    EXPECT_EQ(loaded.getDirectionalCurve(2), nullptr);
}

} // namespace
