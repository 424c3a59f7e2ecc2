/*
 * Exercises the XML side of ObjectSerializer: objects are saved to bytes in memory, and those
 * bytes or hand-made documents are loaded into a given object or a newly created one. The helpers
 * save and load build a serializer for each call, so no table of ids carries over between a write
 * and the read that follows. Tests then compare fields, search the text for exact fragments, or
 * compare a class allocator's usedSize before and after to find leaked objects. Documents name
 * classes by string, so the fixture registers the classes before any test runs. Raw pointers are
 * freed by hand wherever the holder does not own them or two slots share one object.
 */
#include "engine/core/xml/xml_object_file.h"

#include "engine/core/containers/dv_array.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/tests/core_test_support.h"
#include "engine/core/tests/reflected_test_classes.h"
#include "engine/core/tests/stream_test_streams.h"
#include "engine/core/tests/xml_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Properties of every selection kind, for the modes.
class XmlModeSample : public DvObject {
    DV_DECLARE_CLASS(XmlModeSample)
public:
    // Each entry carries this object and the address of one member, so a filled list is usable
    // only while the object lives. SelectsPropertiesByMode searches the saved text for these
    // names, so none may be contained in another or turn up elsewhere in the document.
    void registerProperties(DvPropertyList* list) override {
        DvObject::registerProperties(list);
        namespace PA = PropertyAttribute;
        list->append(DvProperty(this, "mScene", PropertyType::U32, 0, &mScene));
        list->append(DvProperty(this, "mConfig", PropertyType::U32, PA::Config, &mConfig));
        // The two flags together put the property in both the scene and the configuration
        // document; Config alone keeps it out of the scene.
        list->append(DvProperty(this, "mBoth", PropertyType::U32, PA::Config | PA::SceneToo, &mBoth));
        list->append(DvProperty(this, "mSkipped", PropertyType::U32, PA::Transient, &mSkipped));
        list->append(DvProperty(this, "mNoBinary", PropertyType::U32, PA::NoBinary, &mNoBinary));
        // Saved as a type name without the target's fields. A scene load therefore creates a new
        // ReflectedChild here, which the loading test must delete.
        list->append(DvProperty(this, "mpLink", PropertyType::ClassRef, PA::ReferenceOnly, &mpLink));
    }
    u32 mScene = 0;
    u32 mConfig = 0;
    u32 mBoth = 0;
    u32 mSkipped = 0;
    u32 mNoBinary = 0;
    ReflectedChild* mpLink = nullptr; // not owned
};
DV_DEFINE_CLASS(XmlModeSample)

namespace {

// Upper bound for object ids in a serializer: ids must lie below it. The refusal tests pass 16
// instead, where id 15 loads and id 16 fails.
constexpr u32 kTableSize = 0x10000;

class XmlObjectFile : public testing::Test {
protected:
    static void SetUpTestSuite() {
        registerReflectedTestClasses();
        // Test suite set-up can run more than once in a process, for example when the tests are
        // repeated; the flag keeps XmlModeSample from being registered a second time.
        static bool registered = false;
        if (!registered) {
            registered = true;
            registerClass<XmlModeSample>("XmlModeSample", &DvObject::sDTI);
        }
    }
};

// Checks every saved document for well-formedness with a separate parser, so each test that saves
// gets that check too. The expectations do not stop the function: after a failed save it still
// returns whatever bytes reached the sink.
std::vector<u8> save(DvObject* root, u32 mode, const char* name = kSceneDocumentName) {
    SinkStream sink;
    ObjectSerializer serializer(kTableSize);
    EXPECT_TRUE(serializer.saveXml(&sink, name, root, mode, false));
    std::string message;
    EXPECT_TRUE(isWellFormedXml(sink.bytes, &message)) << message;
    return sink.bytes;
}

// With a root given, success returns that same pointer and the object is filled in place. With
// nullptr, the object is created from the document's type attribute and belongs to the caller.
// Failure returns nullptr in both cases, and a given root may by then have been partly changed.
DvObject* load(const std::vector<u8>& bytes, DvObject* root, u32 mode, u32 tableSize = kTableSize) {
    PieceStream stream(bytes, 1u << 20);
    ObjectSerializer serializer(tableSize);
    return serializer.loadXml(&stream, kSceneDocumentName, root, mode, false);
}

// A hand-made document: the root element around `body`.
std::vector<u8> document(const std::string& type, const std::string& body) {
    // Both strings go in unescaped, so a body can hold deliberate syntax errors. The root element
    // gets no id; a test that refers back to the root has to write its own header.
    return bytesOf("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<class name=\"test\" type=\"" + type +
                   "\">" + body + "</class>\r\n");
}

// Moves on by one character after a hit, so overlapping matches count as well: "aa" is found twice
// in "aaa".
size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The fields that have no XML form keep what the object had: give the target the source's.
void copyFieldsWithoutXmlForm(const ReflectedAllTypes& from, ReflectedAllTypes& to) {
    std::memcpy(to.mFloat3x3, from.mFloat3x3, sizeof to.mFloat3x3);
    std::memcpy(to.mFloat4x3, from.mFloat4x3, sizeof to.mFloat4x3);
    to.mFloat4x4 = from.mFloat4x4;
    std::memcpy(to.mFloat3x4, from.mFloat3x4, sizeof to.mFloat3x4);
    to.mCString = from.mCString; // direct "cstring" fields are transient
}

// Loads the same bytes twice, since filling an existing object and creating one from the type name
// take different routes to the root.
TEST_F(XmlObjectFile, RoundTripsEveryPropertyType) {
    ReflectedAllTypes original;
    original.fillSample(7);
    // Two double-byte characters and three characters special to XML, so one value covers both
    // conversion and escaping: 82 A0 must come out as E3 81 82, and 82 A2 as E3 81 84.
    original.mString.assign("Shift-JIS \x82\xA0\x82\xA2 & <text>");
    const std::vector<u8> bytes = save(&original, SerializeMode::Scene);
    keepAsFuzzSeed("all_types_scene.xml", bytes);
    const std::string text = textOf(bytes);
    // Engine text is Shift-JIS; the file is UTF-8.
    EXPECT_NE(text.find("value=\"Shift-JIS \xE3\x81\x82\xE3\x81\x84 &amp; &lt;text&gt;\""),
              std::string::npos);

    ReflectedAllTypes given;
    copyFieldsWithoutXmlForm(original, given);
    ASSERT_EQ(load(bytes, &given, SerializeMode::Scene), &given);
    EXPECT_EQ(given.firstDifference(original), "");
    // The entries point into the loaded object, not the saved one.
    EXPECT_EQ(given.mProperty.mpOwner, &given.mChild);
    EXPECT_EQ(given.mProperty.mpField, &given.mChild.mValue);

    std::unique_ptr<DvObject> created(load(bytes, nullptr, SerializeMode::Scene));
    ASSERT_NE(created, nullptr);
    // The static_cast that follows checks nothing, so the exact class is asserted first.
    ASSERT_EQ(created->getDTI(), &ReflectedAllTypes::sDTI);
    auto* loaded = static_cast<ReflectedAllTypes*>(created.get());
    // Here the copy has to come after the load, because the object does not exist before it.
    copyFieldsWithoutXmlForm(original, *loaded);
    EXPECT_EQ(loaded->firstDifference(original), "");
}

TEST_F(XmlObjectFile, CarriesWhatTheBinaryFormatLoadedIntoXmlAndBack) {
    ReflectedAllTypes original;
    original.fillSample(11);
    DvMemoryStream binary; // seekable: the header is patched at the end
    {
        ObjectSerializer serializer(kTableSize);
        ASSERT_TRUE(serializer.saveBinary(&binary, 0, &original, SerializeMode::Scene, nullptr));
    }
    ReflectedAllTypes fromBinary;
    {
        // The range ends at tell(), the write position after the save, so only the written part of
        // the buffer is read back.
        PieceStream stream({binary.getBuffer(), binary.getBuffer() + binary.tell()}, 1u << 20);
        ObjectSerializer serializer(kTableSize);
        ASSERT_EQ(serializer.loadBinary(&stream, 0, &fromBinary, SerializeMode::Scene), &fromBinary);
    }
    ReflectedAllTypes fromXml;
    copyFieldsWithoutXmlForm(fromBinary, fromXml);
    ASSERT_EQ(load(save(&fromBinary, SerializeMode::Scene), &fromXml, SerializeMode::Scene), &fromXml);
    // Takes the same fields from the source once more, since the transient mCString did not travel
    // through the binary file either. The comparison then covers what passed through both formats.
    copyFieldsWithoutXmlForm(original, fromXml);
    EXPECT_EQ(fromXml.firstDifference(original), "");
}

TEST_F(XmlObjectFile, WritesTheDocumentLayout) {
    ReflectedAllTypes original;
    original.fillSample(3);
    // The largest u32, which would show up as -1 if it were ever printed or parsed as signed.
    original.mU32 = 4294967295u;
    original.mS32 = -5;
    const std::string text = textOf(save(&original, SerializeMode::Scene));
    const std::string firstLine = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
    EXPECT_EQ(text.substr(0, firstLine.size()), firstLine);
    // Exact fragments, with a tab for each nesting level and CR LF line ends; they are searched
    // for independently, so their order is not checked. Seed 3 gives 103 for mChild.mValue and 30
    // for the first array element. mChild carries id 1 because mProperty refers to it through
    // classid 1.
    const std::vector<std::string> lines = {
        "<class name=\"Pellora Scene 1.0\" type=\"ReflectedAllTypes\">\r\n",
        "\t<class name=\"mChild\" type=\"ReflectedChild\" id=\"1\">\r\n\t\t<u32 name=\"mValue\" "
        "value=\"103\"/>\r\n",
        "\t<classref name=\"mpRef\" type=\"ReflectedChild\">\r\n",
        "\t\t<classref name=\"mpNext\" type=\"null\"/>\r\n",
        "\t<u32 name=\"mU32\" value=\"4294967295\"/>\r\n",
        "\t<s32 name=\"mS32\" value=\"-5\"/>\r\n",
        "\t<matrix33 name=\"mMatrix33\" m00=\"1.000000\" m01=\"3.000000\" m02=\"0.000000\" m10=\"-3.000000\" "
        "m11=\"1.000000\" m12=\"0.000000\" m20=\"3.000000\" m21=\"4.000000\" m22=\"1.000000\"/>\r\n",
        "\t<property name=\"mProperty\" classname=\"ReflectedChild\" classid=\"1\" ptype=\"6\" "
        "pname=\"mValue\" "
        "index=\"0\"/>\r\n",
        "\t<array name=\"mU32Array\" type=\"u32\" count=\"4\">\r\n\t\t<u32 value=\"30\"/>\r\n",
        "\t<custom name=\"mpToken\" ctype=\"testtoken\" token=\"alpha\"/>\r\n",
        "\t<array name=\"AccFloats\" type=\"f32\" count=\"3\">\r\n",
    };
    for (const std::string& line : lines)
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // No XML form, or never saved.
    for (const char* absent : {"float3x3", "Reset", "mCString", "ReadOnly", "Numbers"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    // Ten characters are the eight of the closing tag plus CR and LF, so nothing may follow the
    // root element.
    EXPECT_EQ(text.substr(text.size() - 10), "</class>\r\n");

    ReflectedAllTypes loaded;
    ASSERT_EQ(load(bytesOf(text), &loaded, SerializeMode::Scene), &loaded);
    EXPECT_EQ(loaded.mU32, 4294967295u);
    EXPECT_EQ(loaded.mS32, -5);
}

TEST_F(XmlObjectFile, AnObjectMetTwiceIsWrittenOnceAndLoadedShared) {
    ReflectedAllTypes original;
    original.fillSample(4);
    ReflectedChild* shared = original.mpRefArray[0];
    // The old element is deleted before its slot is overwritten, as nothing else would reach it
    // afterwards.
    delete original.mpRefArray[1];
    original.mpRefArray[1] = shared;
    shared->mLabel.assign("the shared one");
    const std::string text = textOf(save(&original, SerializeMode::Scene));
    // Both slots hold the same object only for the save. Left that way, the destructor of original
    // would delete it twice.
    original.mpRefArray[1] = nullptr; // owned once

    EXPECT_EQ(occurrences(text, "the shared one"), 1u);
    const std::string reference = "<classref type=\"ReflectedChild\" id=\"";
    // The label occurs once but the opening text twice: the second element is only a reference,
    // tied to the first by its id.
    ASSERT_EQ(occurrences(text, reference), 2u);
    // Each position lies just past the opening quote of an id, and the text up to the next quote
    // is the id itself. Comparing the two strings avoids depending on which number the writer
    // picked.
    const size_t first = text.find(reference) + reference.size();
    const size_t second = text.find(reference, first) + reference.size();
    EXPECT_EQ(text.substr(first, text.find('"', first) - first),
              text.substr(second, text.find('"', second) - second));
    // Objects met once carry no id.
    EXPECT_NE(text.find("<classref name=\"mpRef\" type=\"ReflectedChild\">"), std::string::npos);

    ReflectedAllTypes loaded;
    ASSERT_EQ(load(bytesOf(text), &loaded, SerializeMode::Scene), &loaded);
    ASSERT_NE(loaded.mpRefArray[0], nullptr);
    EXPECT_EQ(loaded.mpRefArray[0], loaded.mpRefArray[1]);
    EXPECT_EQ(loaded.mpRefArray[0]->mLabel.compare("the shared one"), 0);
    // The loaded object now shares one child between two slots, so one is cleared before the
    // destructor runs, as was done for original.
    loaded.mpRefArray[1] = nullptr;
}

TEST_F(XmlObjectFile, ASelfReferenceRoundTrips) {
    ReflectedChild root;
    root.mValue = 1;
    auto* loop = new ReflectedChild();
    loop->mValue = 2;
    // The cycle starts below the root, so the element for loop must contain a reference to itself
    // while it is still open.
    loop->mpNext = loop;
    root.mpNext = loop;
    const std::vector<u8> bytes = save(&root, SerializeMode::Scene);
    keepAsFuzzSeed("self_reference.xml", bytes);
    const std::string text = textOf(bytes);
    // ReflectedChild leaves mpNext to others, so the object is freed here by hand, once, although
    // two pointers lead to it.
    delete loop;
    // The first element is open and holds the object's fields; the one nested in it has the same
    // id and closes at once. Without that id the writer would descend without end.
    EXPECT_NE(text.find("<classref name=\"mpNext\" type=\"ReflectedChild\" id=\"1\">"), std::string::npos);
    EXPECT_NE(text.find("\t\t<classref name=\"mpNext\" type=\"ReflectedChild\" id=\"1\"/>"),
              std::string::npos);

    std::unique_ptr<DvObject> created(load(bytesOf(text), nullptr, SerializeMode::Scene));
    ASSERT_NE(created, nullptr);
    auto* loaded = static_cast<ReflectedChild*>(created.get());
    ASSERT_NE(loaded->mpNext, nullptr);
    EXPECT_EQ(loaded->mpNext->mValue, 2u);
    EXPECT_EQ(loaded->mpNext->mpNext, loaded->mpNext);
    // The loaded cycle is also a single object, so one delete is enough.
    delete loaded->mpNext;
}

// A property reference is resolved by id while the document is being read, so its target must
// already have been loaded. mpRefArray comes after mProperty, so the owner stays null, yet the
// load as a whole succeeds.
TEST_F(XmlObjectFile, APropertyReferenceToALaterObjectIsNotRestored) {
    ReflectedAllTypes original;
    original.fillSample(5);
    DvPropertyList entries;
    original.mpRefArray[0]->registerProperties(&entries);
    original.mProperty = *entries.find(PropertyType::U32, "mValue");
    // The copied entry still has the links to its neighbours in the local list; they are cleared
    // so that the property stands alone.
    original.mProperty.mpNewer = original.mProperty.mpOlder = nullptr;
    const std::vector<u8> later = save(&original, SerializeMode::Scene);

    ReflectedAllTypes loaded;
    ASSERT_EQ(load(later, &loaded, SerializeMode::Scene), &loaded);
    EXPECT_EQ(loaded.mProperty.mpOwner, nullptr);

    // The same reference to mpRef, which the document holds before it, is restored.
    DvPropertyList earlierEntries;
    original.mpRef->registerProperties(&earlierEntries);
    original.mProperty = *earlierEntries.find(PropertyType::String, "mLabel");
    original.mProperty.mpNewer = original.mProperty.mpOlder = nullptr;
    // Loads into the object filled by the previous load, so the null owner left there must be
    // replaced.
    ASSERT_EQ(load(save(&original, SerializeMode::Scene), &loaded, SerializeMode::Scene), &loaded);
    EXPECT_EQ(loaded.mProperty.mpOwner, loaded.mpRef);
    EXPECT_STREQ(loaded.mProperty.getString(), "ref 5");
}

TEST_F(XmlObjectFile, SelectsPropertiesByMode) {
    ReflectedChild link;
    XmlModeSample sample;
    sample.mScene = 1;
    sample.mConfig = 2;
    sample.mBoth = 3;
    sample.mSkipped = 4;
    sample.mNoBinary = 5;
    sample.mpLink = &link;

    const std::string scene = textOf(save(&sample, SerializeMode::Scene));
    const std::string config = textOf(save(&sample, SerializeMode::Config, kConfigDocumentName));
    const std::string all = textOf(save(&sample, SerializeMode::All));
    struct Case {
        // Refers to the strings above instead of copying them, so the cases must not outlive
        // scene, config and all.
        const std::string& text;
        std::vector<const char*> present, absent;
    };
    const Case cases[] = {
        {scene, {"mScene", "mBoth", "mNoBinary", "mpLink"}, {"mConfig", "mSkipped"}},
        {config, {"mConfig", "mBoth", "Pellora Config 1.0"}, {"mScene", "mNoBinary", "mpLink", "mSkipped"}},
        {all, {"mScene", "mConfig", "mBoth", "mNoBinary", "mpLink"}, {"mSkipped"}},
    };
    for (const Case& c : cases) {
        for (const char* name : c.present)
            EXPECT_NE(c.text.find(name), std::string::npos) << name;
        for (const char* name : c.absent)
            EXPECT_EQ(c.text.find(name), std::string::npos) << name;
    }
    // A reference-only pointer is written without its body.
    EXPECT_NE(scene.find("<classref name=\"mpLink\" type=\"ReflectedChild\"/>"), std::string::npos);

    // Loading a configuration from a scene file leaves every non-configuration property alone.
    XmlModeSample target;
    target.mScene = 100;
    ASSERT_EQ(load(bytesOf(scene), &target, SerializeMode::Config), &target);
    // The file holds 1 for mScene, but the mode used for reading selects properties too, so the
    // 100 stays. mBoth is in the file and is also a configuration property, so it changes from 0
    // to 3.
    EXPECT_EQ(target.mScene, 100u);
    EXPECT_EQ(target.mBoth, 3u);

    // Mode 2 leaves reference-only properties out on reading; the scene mode loads them.
    XmlModeSample other;
    ASSERT_EQ(load(bytesOf(all), &other, SerializeMode::All), &other);
    EXPECT_EQ(other.mConfig, 2u);
    EXPECT_EQ(other.mpLink, nullptr);
    ASSERT_EQ(load(bytesOf(scene), &other, SerializeMode::Scene), &other);
    ASSERT_NE(other.mpLink, nullptr);
    EXPECT_EQ(other.mpLink->mValue, 0u); // a new object in its default state
    // XmlModeSample does not own mpLink, so the object made by the load is released here.
    delete other.mpLink;
}

TEST_F(XmlObjectFile, ReadsHandMadeDocuments) {
    ReflectedAllTypes target;
    target.fillSample(2);
    // Clearing mpRef through a null classref does not delete the old object, so its address is
    // kept to free it after the load.
    ReflectedChild* oldRef = target.mpRef;
    const std::vector<u8> bytes = document(
        "ReflectedAllTypes",
        // An embedded object is loaded into the member; its "type" is not consulted.
        "<class name=\"mChild\" type=\"Nonsense\"><u32 name=\"mValue\" value=\"42\"/></class>"
        // A null classref clears the pointer; what lies inside finds nothing.
        "<classref name=\"mpRef\" type=\"null\"><u32 name=\"mValue\" value=\"1\"/></classref>"
        // Properties the class no longer has are skipped with everything inside.
        "<classref name=\"mpGone\" type=\"ReflectedChild\"><u32 name=\"mU32\" value=\"1\"/></classref>"
        "<array name=\"mGone\" type=\"u32\" count=\"2\"><u32 value=\"1\"/><class name=\"x\"><u32 "
        "name=\"mU32\" "
        "value=\"2\"/></class></array>"
        "<u16 name=\"mU32\" value=\"3\"/>"
        "<u32 name=\"mU32\" value=\"77\"/>"
        // A line's direction comes back as a unit vector.
        "<line name=\"mLine\" x0=\"1\" y0=\"2\" z0=\"3\" dirx=\"0\" diry=\"0\" dirz=\"5\"/>"
        // Missing attributes read as 0; array elements of another type are skipped.
        "<point name=\"mPoint\" x=\"9\"/>"
        "<array name=\"mU32Array\" type=\"u32\" count=\"4\"><u32 value=\"5\"/><s32 value=\"6\"/><u32 "
        "value=\"7\"/></array>"
        "<variable name=\"mVariable\" type=\"9\" value=\"12\"/>");
    ASSERT_EQ(load(bytes, &target, SerializeMode::Scene), &target);
    delete oldRef;
    EXPECT_EQ(target.mChild.mValue, 42u);
    EXPECT_EQ(target.mpRef, nullptr);
    // Name and type must both match: the u16 element called mU32 is skipped with its 3, and the
    // u32 element after it supplies 77.
    EXPECT_EQ(target.mU32, 77u);
    // The direction (0, 0, 5) is scaled to length one, giving z = 1.
    EXPECT_EQ(target.mLine.second.z, 1.0f);
    EXPECT_EQ(target.mLine.first.x, 1.0f);
    EXPECT_EQ(target.mPoint.x, 9);
    EXPECT_EQ(target.mPoint.y, 0);
    EXPECT_EQ(target.mU32Array[0], 5u);
    // A skipped element uses up no slot: of 5, the s32 6 and 7, the values 5 and 7 land in slots 0
    // and 1. Slot 2 keeps the 22 that fillSample(2) put there, although the count says 4.
    EXPECT_EQ(target.mU32Array[1], 7u);
    EXPECT_EQ(target.mU32Array[2], 22u); // untouched
    EXPECT_EQ(target.mVariable.type, 9u);
    // The type number is stored, but the value 12 given with it is not; the bits read as zero.
    EXPECT_EQ(target.mVariable.bits, 0u);
}

// Reads text produced by an independent writer, so the reader is not only tested against the
// layout of its own saver.
TEST_F(XmlObjectFile, LoadsDocumentsWrittenByLibxml2) {
    ReferenceElement root{"class", {{"name", "Pellora Scene 1.0"}, {"type", "ReflectedChild"}}, {}};
    root.children.push_back({"u32", {{"name", "mValue"}, {"value", "4294967295"}}, {}});
    root.children.push_back({"string", {{"name", "mLabel"}, {"value", "a & \"b\" \xE3\x81\x82"}}, {}});
    root.children.push_back({"classref", {{"name", "mpNext"}, {"type", "ReflectedChild"}}, {}});
    // Adds to the classref pushed just before, so these two statements must stay together in this
    // order.
    root.children.back().children.push_back({"u32", {{"name", "mValue"}, {"value", "12"}}, {}});
    std::unique_ptr<DvObject> created(load(writeWithLibxml2(root, true), nullptr, SerializeMode::Scene));
    ASSERT_NE(created, nullptr);
    auto* loaded = static_cast<ReflectedChild*>(created.get());
    EXPECT_EQ(loaded->mValue, 4294967295u);
    // The UTF-8 bytes E3 81 82 come back as Shift-JIS 82 A0, and the escaped ampersand and quotes
    // as plain characters.
    EXPECT_EQ(loaded->mLabel.compare("a & \"b\" \x82\xA0"), 0);
    ASSERT_NE(loaded->mpNext, nullptr);
    EXPECT_EQ(loaded->mpNext->mValue, 12u);
    delete loaded->mpNext;
}

// A chain of `levels` nested "classref" elements below a ReflectedChild root.
std::vector<u8> chain(u32 levels) {
    std::string body;
    // Opens all levels first and closes them in the second loop, which nests them instead of
    // placing them side by side. Values count from 1 at the outermost level.
    for (u32 i = 0; i < levels; ++i)
        body += "<classref name=\"mpNext\" type=\"ReflectedChild\"><u32 name=\"mValue\" value=\"" +
                std::to_string(i + 1) + "\"/>";
    for (u32 i = 0; i < levels; ++i)
        body += "</classref>";
    return document("ReflectedChild", body);
}

// Frees everything below root, but not root itself, and returns how many objects there were. The
// next pointer is read before each delete. The chain must not contain a cycle, or an object would
// be deleted twice.
u32 deleteChain(ReflectedChild& root) {
    u32 length = 0;
    for (ReflectedChild* p = root.mpNext; p;) {
        ReflectedChild* next = p->mpNext;
        delete p;
        p = next;
        ++length;
    }
    // Lets the caller use root for another load, which would otherwise find a dangling pointer.
    root.mpNext = nullptr;
    return length;
}

TEST_F(XmlObjectFile, RefusesDocumentsBeyondItsTables) {
    ReflectedChild root;
    // The root takes a place on the reader's stack too, so kStackSize - 1 levels below it are the
    // most that load; one more is refused.
    ASSERT_EQ(load(chain(XmlObjectReader::kStackSize - 1), &root, SerializeMode::Scene), &root);
    EXPECT_EQ(deleteChain(root), XmlObjectReader::kStackSize - 1);
    EXPECT_EQ(load(chain(XmlObjectReader::kStackSize), &root, SerializeMode::Scene), nullptr);
    // A refused load returns nullptr but can leave the levels it had already attached to the given
    // root, so they are freed here.
    deleteChain(root);

    struct Case {
        const char* what;
        std::vector<u8> bytes;
    };
    // These documents are loaded with a table of 16 entries, so an id or classid of 16 is the
    // first one out of range.
    const Case cases[] = {
        {"id at the table size",
         document("ReflectedChild", "<classref name=\"mpNext\" type=\"ReflectedChild\" id=\"16\"/>")},
        {"negative id",
         document("ReflectedChild", "<classref name=\"mpNext\" type=\"ReflectedChild\" id=\"-2\"/>")},
        {"root id past the table", bytesOf("<class name=\"x\" type=\"ReflectedChild\" id=\"99999\"/>")},
        {"classid past the table",
         document("ReflectedAllTypes",
                  "<property name=\"mProperty\" classname=\"ReflectedChild\" classid=\"16\" "
                  "ptype=\"6\" pname=\"mValue\"/>")},
        {"root element not class", bytesOf("<u32 name=\"x\" type=\"ReflectedChild\"/>")},
        {"given root of another class", document("ReflectedAllTypes", "<u32 name=\"mValue\" value=\"5\"/>")},
        {"unknown root class", document("NoSuchClass", "<u32 name=\"mValue\" value=\"5\"/>")},
        {"syntax error", document("ReflectedChild", "<u32 name=\"mValue\" value=\"&z;\"/>")},
        {"empty document", {}},
    };
    for (const Case& c : cases) {
        ReflectedChild target;
        EXPECT_EQ(load(c.bytes, &target, SerializeMode::Scene, 16), nullptr) << c.what;
        deleteChain(target);
    }
    // A root made by a failed load is not left behind.
    DvAllocator* allocator = getClassAllocator(&ReflectedAllTypes::sDTI);
    // The failed load returns nullptr and so gives the test nothing to delete. Only the
    // allocator's usage can show whether the root it had made was released.
    const u32 used = allocator->usedSize();
    EXPECT_EQ(load(document("ReflectedAllTypes", "<u32 name=\"mU32\" value=\"&z;\"/>"), nullptr,
                   SerializeMode::Scene),
              nullptr);
    EXPECT_EQ(allocator->usedSize(), used);

    // An array count the document cannot hold fails before anything is allocated for it; the
    // count the elements really fill loads.
    {
        const std::string lie = "<array name=\"mpArray\" type=\"classref\" count=\"2000000000\"></array>";
        DvArray array;
        EXPECT_EQ(load(document("DvArray", lie), &array, SerializeMode::Scene), nullptr);
        EXPECT_EQ(array.getLength(), 0u);
        // A small count passes even though the array element is empty: the load succeeds and the
        // length becomes 2.
        const std::string truth = "<array name=\"mpArray\" type=\"classref\" count=\"2\"></array>";
        EXPECT_EQ(load(document("DvArray", truth), &array, SerializeMode::Scene), &array);
        EXPECT_EQ(array.getLength(), 2u);
    }

    // Inside the table the same references load.
    ReflectedChild target;
    // Fifteen is the last id that a table of 16 can hold, the counterpart of the refused 16 above.
    EXPECT_EQ(
        load(document("ReflectedChild", "<classref name=\"mpNext\" type=\"ReflectedChild\" id=\"15\"/>"),
             &target, SerializeMode::Scene, 16),
        &target);
    EXPECT_EQ(deleteChain(target), 1u);
}

// Whatever a document says about an array's ownership, every object the read makes ends with one
// owner: the array it was put in, or nothing holds it and it is gone. Nothing the read did not make
// (the root) is left in an owning array, and no object is owned twice.
TEST_F(XmlObjectFile, EveryObjectALoadMakesHasOneOwner) {
    const std::string child = "<classref type=\"ReflectedChild\"/>";
    const std::string two =
        "<array name=\"mpArray\" type=\"classref\" count=\"2\">" + child + child + "</array>";
    const std::string off = "<bool name=\"mAutoDelete\" value=\"false\"/>";
    const std::string on = "<bool name=\"mAutoDelete\" value=\"true\"/>";
    struct Case {
        const char* what;
        std::string body;
        u32 children; // distinct children the array holds after the load
        // True in all the cases: an array the load itself creates ends up owning its elements,
        // whatever mAutoDelete says and wherever it stands in the document.
        bool owning;
    };
    // Surplus and repeated elements must be neither leaked nor held twice. With a count of 1 and
    // two children, one is kept and the other freed. Id 3 given twice is one object, so one
    // distinct child remains. Id 0 is the root, which must not end up in its own array.
    const Case cases[] = {
        {"ownership off before the elements", off + two, 2, true},
        {"ownership off after the elements", on + two + off, 2, true},
        {"owning array", on + two, 2, true},
        {"more elements than the count",
         on + "<array name=\"mpArray\" type=\"classref\" count=\"1\">" + child + child + "</array>", 1, true},
        {"one object twice in an owning array",
         on + "<array name=\"mpArray\" type=\"classref\" count=\"2\"><classref type=\"ReflectedChild\" "
              "id=\"3\"/><classref type=\"ReflectedChild\" id=\"3\"/></array>",
         1, true},
        {"the root in its own array",
         on + "<array name=\"mpArray\" type=\"classref\" count=\"2\">" + child +
             "<classref type=\"DvHeapArray\" id=\"0\"/></array>",
         1, true},
        {"the elements given twice", on + two + two, 2, true},
    };
    DvAllocator* allocator = getClassAllocator(&ReflectedChild::sDTI);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, so that a leak is reported only for the case that caused it.
        const u32 used = allocator->usedSize();
        // Built without the document helper because the root needs id 0, which the case with the
        // root in its own array refers to.
        std::vector<u8> bytes = bytesOf("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<class name=\"test\" "
                                        "type=\"DvHeapArray\" id=\"0\">" +
                                        c.body + "</class>\r\n");
        std::unique_ptr<DvObject> created(load(bytes, nullptr, SerializeMode::Scene));
        ASSERT_NE(created, nullptr);
        auto* array = static_cast<DvArray*>(created.get());
        EXPECT_EQ(array->isAutoDelete(), c.owning);
        std::vector<DvObject*> held;
        for (u32 i = 0; i < array->getLength(); ++i) {
            DvObject* e = array->getAt(i);
            // An owning array that held itself would delete itself again while being destroyed.
            EXPECT_NE(e, created.get()) << i;
            // Gathers distinct objects and passes over empty slots, so the count does not depend
            // on where a dropped duplicate left a gap.
            if (e && std::find(held.begin(), held.end(), e) == held.end())
                held.push_back(e);
        }
        EXPECT_EQ(held.size(), c.children);
        // Destroying the array must free its children. Any that the load made and then lost would
        // keep usedSize above its starting value.
        created.reset();
        EXPECT_EQ(allocator->usedSize(), used);
    }

    // An array that was there keeps the ownership its owner gave it: an owning one owns what the
    // read made in it, and one whose owner deletes the elements itself keeps them, the ones it
    // had included.
    const u32 used = allocator->usedSize();
    for (bool owning : {true, false}) {
        SCOPED_TRACE(owning);
        DvArray array;
        array.setAutoDelete(owning);
        auto* kept = new ReflectedChild();
        array.push(kept);
        // The document states the opposite of the array's own setting, so the check of
        // isAutoDelete after the load shows which of the two wins.
        const std::string body = std::string(owning ? off : on) +
                                 "<array name=\"mpArray\" type=\"classref\" count=\"2\"><classref "
                                 "type=\"ReflectedChild\"><u32 name=\"mValue\" value=\"7\"/></classref>" +
                                 child + "</array>";
        ASSERT_EQ(load(document("DvArray", body), &array, SerializeMode::Scene), &array);
        EXPECT_EQ(array.isAutoDelete(), owning);
        ASSERT_EQ(array.getLength(), 2u);
        ASSERT_NE(array.getAt(0), nullptr);
        ASSERT_NE(array.getAt(1), nullptr);
        EXPECT_EQ(static_cast<ReflectedChild*>(array.getAt(0))->mValue, 7u);
        if (!owning) {
            // Loaded where it was; the owner deletes both.
            EXPECT_EQ(array.getAt(0), kept);
            // The pointers are copied out before resize(0) empties the array, since afterwards it
            // no longer leads to them. In the owning round the array's destructor frees the
            // elements instead.
            DvObject* elements[] = {array.getAt(0), array.getAt(1)};
            array.resize(0);
            for (DvObject* e : elements)
                delete e;
        }
    }
    // Checked after the loop, when both arrays are gone and the elements of the non-owning one
    // have been deleted by hand.
    EXPECT_EQ(allocator->usedSize(), used);
}

TEST_F(XmlObjectFile, SaveFailsOnStreamsItCannotWriteAndGraphsTooDeep) {
    ReflectedChild root;
    DvStream readOnly; // the base stream writes nothing
    // One serializer serves all three saves, so each later one also runs after a failed save.
    ObjectSerializer serializer(kTableSize);
    EXPECT_FALSE(serializer.saveXml(&readOnly, kSceneDocumentName, &root, SerializeMode::Scene, false));

    class FullStream : public SinkStream {
    public:
        // Accepts at most 8 bytes a call and returns the shorter count, so the save has to compare
        // the result with the size it asked for.
        u32 write(const void* buffer, u32 size) override {
            return SinkStream::write(buffer, size > 8 ? 8 : size);
        }
    };
    FullStream full;
    EXPECT_FALSE(serializer.saveXml(&full, kSceneDocumentName, &root, SerializeMode::Scene, false));

    // Each object nests one element deeper than its holder: 600 cannot be written.
    ReflectedChild* last = &root;
    for (int i = 0; i < 600; ++i) {
        last->mpNext = new ReflectedChild();
        last = last->mpNext;
    }
    SinkStream sink;
    EXPECT_FALSE(serializer.saveXml(&sink, kSceneDocumentName, &root, SerializeMode::Scene, false));
    // The depth failure must leave the stream untouched: no truncated document is written before
    // the limit is noticed.
    EXPECT_TRUE(sink.bytes.empty());
    deleteChain(root);
}

} // namespace
