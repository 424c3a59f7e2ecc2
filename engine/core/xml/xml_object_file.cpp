/*
 * Saves a graph of objects as XML and loads it back, both ways through the serializer's object
 * table. Saving walks the graph twice: collectXmlReferences counts how often objects are met, then
 * writeXmlObject and writeXmlValue, calling each other, write the elements and give an id, the
 * table index, to objects met more than once. Loading is driven by the parser, whose tags reach
 * XmlObjectReader; it keeps a stack of open objects and arrays, finds the property an element
 * names and fills it in readValue. The table is allocated before either direction starts and freed
 * after it.
 */
#include "engine/core/xml/xml_object_file.h"

#include "engine/core/reflection/property_text.h"
#include "engine/core/reflection/property_type_traits.h"
#include "engine/core/stream/dv_stream.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

using PT = PropertyType;
namespace PA = PropertyAttribute;

// The low 31 bits of an entry's state hold the count of meetings and the top bit is kBodyFlag, so
// the count is masked whenever it is raised and cannot spill into the flag.
constexpr u32 kMetCountMask = 0x7FFFFFFFu;
// Collection pass: the object's properties have been walked. Writing: its body has been written.
constexpr u32 kBodyFlag = 0x80000000u;

constexpr const char* kInvalidFormat = "Invalid format.";

bool isType(u32 type, PropertyType t) {
    return type == static_cast<u32>(t);
}

// Any number from the first custom type on, registered or not.
bool isCustomTypeNumber(u32 type) {
    return type >= static_cast<u32>(PT::Custom);
}

// The element names whose end tags close a reader entry.
bool opensEntry(u32 elementType) {
    // startElement and endElement both go by this test. An element that passes it pushes one entry
    // even when it is skipped, so that its end tag pops its own entry and not that of the object
    // around it.
    return isObjectType(elementType) || isType(elementType, PT::Array);
}

// Properties that have an element form at all: values, objects, entries and custom types.
bool hasXmlForm(u32 type) {
    return isObjectType(type) || isEntryType(type) || isCustomTypeNumber(type) ||
           propertyTypeHasValueText(type);
}

// The reader's own selection: it tests the property it found.
bool isSelectedForReading(const DvProperty& p, u32 mode) {
    // A property with both Config and SceneToo is read in Config and in Scene mode; one with
    // Config alone is left out of Scene. A mode outside the three cases takes every property.
    switch (mode) {
    case SerializeMode::Config:
        return p.hasAttribute(PA::Config);
    case SerializeMode::Scene:
        return !p.hasAttribute(PA::Config) || p.hasAttribute(PA::SceneToo);
    case SerializeMode::All:
        return !p.hasAttribute(PA::ReferenceOnly);
    default:
        return true;
    }
}

bool equals(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

// A decimal integer, whole text; false for anything else (an empty text included).
bool parseNumber(const char* text, s64& out) {
    // from_chars skips no blanks and takes no plus sign, so " 5" and "+5" fail, and "12x" fails
    // because the scan stops before the end. A number too large for 64 bits fails as well and
    // leaves out as the caller set it.
    const char* end = text + std::strlen(text);
    auto [stop, error] = std::from_chars(text, end, out, 10);
    return error == std::errc() && stop == end && stop != text;
}

constexpr u32 kUnsizedCountLimit = 1u << 20;

// A count or index from a file: a malformed or negative text reads as 0.
u32 parseCount(const char* text) {
    s64 v = 0;
    // Examples: "-3" and "12x" give 0, "3000000000" is cut to 2147483647, and a number beyond 64
    // bits fails in parseNumber and so gives 0 too.
    if (!parseNumber(text, v) || v < 0)
        return 0;
    return v > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<u32>(v);
}

// Holds the digits for one addAttribute call. The pointer from text() lives only as long as the
// object; a temporary written in the argument list lasts until the call has returned.
class NumberText {
public:
    explicit NumberText(s64 v) { std::snprintf(mText, sizeof mText, "%lld", static_cast<long long>(v)); }
    const char* text() const { return mText; }

private:
    // The longest 64-bit value, -9223372036854775808, takes 20 characters and the closing zero.
    char mText[24];
};

} // namespace

// ---- saving ----

bool ObjectSerializer::saveXml(DvStream* stream, const char* documentName, DvObject* root, u32 mode,
                               bool noConversion) {
    if (!stream || !stream->isWritable())
        return false;
    if (!allocateObjectTable(mInitialCapacity))
        return false;
    // A true return means the whole graph fits the table and the writer's nesting limit. The
    // writer is created after it, so a refused graph leaves the stream untouched.
    if (!collectXmlReferences(root, true, mode, 0)) {
        freeObjectTable();
        return false;
    }
    // Both passes use the same bit. Left set from the collection, it would make writeXmlObject
    // take each collected body for written and put out elements with no properties.
    for (u32 i = 0; i < mObjectCount; ++i)
        mpObjects[i].state &= ~kBodyFlag;

    XmlWriter writer(stream, noConversion ? kTextConversionNone : kTextConversionShiftJisToUtf8);
    writer.writeDeclaration();
    writer.beginElement("class");
    writer.addAttribute("name", documentName ? documentName : "");
    writeXmlObject(&writer, root, true, mode);
    writer.endElement();
    writer.finish();
    freeObjectTable();
    return !writer.failed();
}

// Counts how often each object is met. Bodies nest one element level per object at least, so a graph
// deeper than the writer's stack is refused here, before anything is written.
bool ObjectSerializer::collectXmlReferences(DvObject* object, bool withBody, u32 mode, u32 depth) {
    if (!object)
        return true;
    // An object gets its table index at the first meeting, and that index is the number later
    // written as its id.
    s32 number = findObject(object);
    if (number < 0)
        number = addObject(object);
    if (number < 0)
        return false;
    ObjectEntry& entry = mpObjects[number];
    // Counted before the early return below, so a second meeting raises the count without walking
    // the properties again.
    entry.state = (entry.state & kBodyFlag) | (((entry.state & kMetCountMask) + 1) & kMetCountMask);
    if ((entry.state & kBodyFlag) || !withBody)
        return true;
    if (depth >= XmlWriter::kMaxDepth)
        return false;
    // Set before the properties are walked, so a cycle that leads back here ends at the test
    // above. The entry reference is not used after this point, since the recursion can add objects
    // to the table.
    entry.state |= kBodyFlag;

    DvPropertyList list;
    object->registerProperties(&list);
    for (DvProperty* p = list.first(); p; p = p->mpNewer) {
        if (!isPropertySelected(*p, mode))
            continue;
        const u32 type = p->type();
        if (!isObjectType(type) && !isEntryType(type))
            continue;
        const u32 count = p->isArray() ? p->getCount() : 1;
        for (u32 i = 0; i < count; ++i) {
            // The index chooses the element that getObject and getPropertyEntry work on, so it
            // must be set before either is called.
            if (p->isArray())
                p->mIndex = i;
            if (isObjectType(type)) {
                // A ReferenceOnly property counts the object but does not descend into it. If
                // another property holds the object normally, its properties are walked from
                // there, whichever of the two comes first.
                if (!collectXmlReferences(p->getObject(), !p->hasAttribute(PA::ReferenceOnly), mode,
                                          depth + 1))
                    return false;
            } else {
                // A reference to a property counts as a meeting with the property's owner. An
                // owner met once as an object and then once here reaches 2 and is written with an
                // id. The owner is not added to the table or walked from here.
                const DvProperty target = p->getPropertyEntry();
                const s32 owner = findObject(target.mpOwner);
                if (owner >= 0) {
                    u32& state = mpObjects[owner].state;
                    state = (state & kBodyFlag) | (((state & kMetCountMask) + 1) & kMetCountMask);
                }
            }
        }
    }
    return true;
}

void ObjectSerializer::writeXmlObject(XmlWriter* writer, DvObject* object, bool withBody, u32 mode) {
    if (!object) {
        writer->addAttribute("type", "null");
        return;
    }
    // The caller has already opened the element. Its attributes must all be added before the loop
    // below opens the first child element.
    writer->addAttribute("type", object->getDTI()->name());
    s32 number = findObject(object);
    if (number < 0)
        number = addObject(object);
    if (number < 0)
        return;
    // An object held by two properties has the count 2. With table index 3, both elements carry id
    // 3, but only the first that may hold a body gets the child elements; the other has just its
    // type and id.
    if ((mpObjects[number].state & kMetCountMask) > 1)
        writer->addAttribute("id", NumberText(number).text());
    if ((mpObjects[number].state & kBodyFlag) || !withBody)
        return;
    // Set before the children are written, so an object that refers back to itself gets a short
    // element there and no endless nesting.
    mpObjects[number].state |= kBodyFlag;

    DvPropertyList list;
    object->registerProperties(&list);
    for (DvProperty* p = list.first(); p; p = p->mpNewer) {
        const u32 type = p->type();
        if (!isPropertySelected(*p, mode) || !hasXmlForm(type))
            continue;
        // A custom type without a registered handler has nothing to turn its value into texts, so
        // the property is left out as a whole.
        CustomPropertyType* custom = isCustomTypeNumber(type) ? getCustomPropertyType(type) : nullptr;
        if (isCustomTypeNumber(type) && !custom)
            continue;
        const char* elementName = propertyTypeName(type);
        if (p->isArray()) {
            const u32 count = p->getCount();
            // The array element carries the name and the element type; its children carry no name
            // and are matched by their order on loading. An array of 3 gives the count 3 and three
            // children, an empty one the count 0 and no children.
            writer->beginElement("array");
            writer->addAttribute("name", p->mName ? p->mName : "");
            writer->addAttribute("type", elementName);
            writer->addAttribute("count", NumberText(static_cast<s32>(count)).text());
            for (u32 i = 0; i < count; ++i) {
                p->mIndex = i;
                writer->beginElement(elementName);
                writeXmlValue(writer, *p, custom, mode);
                writer->endElement();
            }
            writer->endElement();
        } else {
            writer->beginElement(elementName);
            writer->addAttribute("name", p->mName ? p->mName : "");
            writeXmlValue(writer, *p, custom, mode);
            writer->endElement();
        }
    }
}

// Adds to the element the caller has opened and never closes it. An object adds its type, id and
// children through writeXmlObject; the other kinds add attributes only.
void ObjectSerializer::writeXmlValue(XmlWriter* writer, DvProperty& p, CustomPropertyType* custom, u32 mode) {
    const u32 type = p.type();
    if (isObjectType(type)) {
        writeXmlObject(writer, p.getObject(), !p.hasAttribute(PA::ReferenceOnly), mode);
        return;
    }
    if (isEntryType(type)) {
        const DvProperty target = p.getPropertyEntry();
        if (!target.mpOwner) {
            // The reader tests the classname first, so the 0 written here is not taken for the
            // object at table index 0.
            writer->addAttribute("classname", "null");
            writer->addAttribute("classid", "0");
        } else {
            writer->addAttribute("classname", target.mpOwner->getDTI()->name());
            // An owner that is not in the table gives a negative number, which readValue takes as
            // no reference and leaves the property as it was.
            writer->addAttribute("classid", NumberText(findObject(target.mpOwner)).text());
        }
        writer->addAttribute("ptype", NumberText(target.type()).text());
        writer->addAttribute("pname", target.mName ? target.mName : "");
        writer->addAttribute("index", NumberText(static_cast<s32>(target.mIndex)).text());
        return;
    }
    if (custom) {
        writer->addAttribute("ctype", custom->getName());
        // The handler is told no size: four pairs are the most it may fill, and readValue hands
        // back at most four. The null tests below cover pairs it leaves without a label or a text.
        PropertyTextPair pairs[4] = {};
        const u32 count = custom->toTexts(p, pairs);
        for (u32 i = 0; i < count && i < 4; ++i)
            writer->addAttribute(pairs[i].label ? pairs[i].label : "", pairs[i].text ? pairs[i].text : "");
        return;
    }
    PropertyValueText text;
    // A value with no text form leaves the element with what the caller gave it, its name or
    // nothing.
    if (!propertyValueToText(p, text))
        return;
    for (u32 i = 0; i < text.count(); ++i)
        writer->addAttribute(text[i].label, text[i].text);
}

// ---- loading ----

DvObject* ObjectSerializer::loadXml(DvStream* stream, const char* documentName, DvObject* root, u32 mode,
                                    bool noConversion) {
    (void)documentName; // the document's name plays no part in reading
    if (!stream || !stream->isReadable())
        return nullptr;
    if (!allocateObjectTable(mInitialCapacity))
        return nullptr;
    // readValue takes a null object at an index as not loaded yet, so each slot has to start out
    // as zero.
    if (mpObjects)
        std::memset(static_cast<void*>(mpObjects), 0, sizeof(ObjectEntry) * mObjectCapacity);
    // The block around the parse ends the reader and its property lists before the table is freed
    // and before a root from a failed load is deleted.
    bool parsed;
    DvObject* result;
    {
        // The ledger must be open before the reader makes its first object and is settled after
        // the parse, while the table still exists.
        beginReadLedger();
        XmlObjectReader reader(this, root, mode);
        // Every array element takes at least four bytes ("<a/>"), so a document cannot hold more
        // elements than a quarter of its size; a stream that does not know its size gets a fixed cap.
        const u32 size = stream->getSize();
        // A document of 400 bytes may declare at most 100 elements in one array. A size of 0
        // stands for unknown and gives the fixed cap of 1048576.
        reader.setCountLimit(size ? size / 4 : kUnsizedCountLimit);
        XmlParser parser(stream, noConversion ? kTextConversionNone : kTextConversionUtf8ToShiftJis);
        parsed = parser.parse(&reader);
        result = reader.root();
        // A root the reader made but refused (its element type) is made, and held by nothing.
        settleOwnership(result ? result : root);
    }
    freeObjectTable();
    // A parse can succeed and still give null, when the given root is not of the document's type
    // or no root could be created. After a failed parse a given root stays with the caller and may
    // be partly filled.
    if (parsed)
        return result;
    // A root made here would be lost to the caller.
    if (!root)
        delete result;
    return nullptr;
}

XmlObjectReader::XmlObjectReader(ObjectSerializer* serializer, DvObject* root, u32 mode)
    : mpSerializer(serializer), mpRoot(root), mMode(mode), mRootGiven(root != nullptr) {}

XmlObjectReader::~XmlObjectReader() = default;

// Reports the failure but does not leave the calling method, so each caller returns by itself
// right after it.
void XmlObjectReader::refuse() {
    XmlHandler::error(kInvalidFormat);
}

// Entries are reused, so each field is set anew. The stack is a fixed array, which keeps pointers
// to lower entries and to the properties in their lists good while more are pushed. With 64
// entries the last index is 63, and one more level is refused.
XmlObjectReader::Entry* XmlObjectReader::push() {
    if (mTop + 1 >= static_cast<s32>(kStackSize)) {
        refuse();
        return nullptr;
    }
    Entry& e = mStack[++mTop];
    e.array = nullptr;
    e.list.clear();
    e.nextIndex = 0;
    e.valid = true;
    return &e;
}

// An invalid entry only keeps the depth: elements inside it are skipped, but those that open an
// entry still push one.
bool XmlObjectReader::pushInvalid() {
    Entry* e = push();
    if (e)
        e->valid = false;
    return e != nullptr;
}

bool XmlObjectReader::pushObject(DvObject* object) {
    Entry* e = push();
    if (!e)
        return false;
    if (object) {
        mpSerializer->noteObjectOpened(object);
        object->registerProperties(&e->list);
    } else {
        e->valid = false;
    }
    return true;
}

bool XmlObjectReader::readId(const XmlAttributePair* pairs, u32 count, s32& id) {
    id = -1;
    if (!hasAttribute("id", pairs, count))
        return true;
    s64 v = 0;
    // An id indexes the table directly. With a capacity of 1000, 0 to 999 pass and 1000 fails the
    // load; text that is no number fails it too.
    if (!parseNumber(findAttribute("id", pairs, count), v) || v < 0 || v >= mpSerializer->mObjectCapacity) {
        refuse();
        return false;
    }
    id = static_cast<s32>(v);
    return true;
}

void XmlObjectReader::enterCached(s32 id, DvObject* object) {
    // An absent id arrives as -1 and an object that could not be made as null; both are passed
    // over quietly.
    if (id >= 0 && object && static_cast<u32>(id) < mpSerializer->mObjectCapacity)
        mpSerializer->mpObjects[id].object = object;
}

void XmlObjectReader::startRoot(const XmlAttributePair* pairs, u32 count) {
    // Set before anything can fail, so the next element is not tried as the root again.
    mRootSeen = true;
    const char* type = findAttribute("type", pairs, count);
    s32 id;
    if (!readId(pairs, count, id))
        return;
    if (mRootGiven) {
        const DvDTI* dti = DvDTI::findByName(type, &DvDTI::rootRecord);
        // A given root of another type is no parse error. mpRoot becomes null, pushObject then
        // pushes an invalid entry, and the rest of the document is skipped.
        if (!dti || !mpRoot->isKindOf(dti))
            mpRoot = nullptr;
        // Later references to the given root by its "id" find it, as for any other object.
        enterCached(id, mpRoot);
    } else {
        mpRoot = mpSerializer->createByClassName(type, id);
    }
    mTop = -1;
    pushObject(mpRoot);
}

void XmlObjectReader::startElement(const char* name, const XmlAttributePair* pairs, u32 count) {
    if (mRootEnded)
        return;
    const u32 elementType = propertyTypeFromName(name);
    if (!mRootSeen) {
        if (!isType(elementType, PT::Class)) {
            refuse();
            return;
        }
        startRoot(pairs, count);
        return;
    }
    if (mTop < 0)
        return;
    Entry& top = mStack[mTop];
    if (!top.valid) {
        if (opensEntry(elementType))
            pushInvalid();
        return;
    }

    DvProperty* property = nullptr;
    if (top.array) {
        // The next element of the array being filled; an element of another type is skipped.
        property = top.array;
        const u32 type = property->type();
        // Two custom numbers may differ here, because readValue compares the handlers by the
        // element's ctype instead.
        if (type != elementType && !(isCustomTypeNumber(type) && isCustomTypeNumber(elementType))) {
            if (opensEntry(elementType))
                pushInvalid();
            return;
        }
        // Only accepted elements move the index on. With a foreign element between two matching
        // ones, the matching ones get indices 0 and 1.
        property->mIndex = top.nextIndex++;
    } else {
        const char* propertyName = findAttribute("name", pairs, count);
        if (isType(elementType, PT::Array)) {
            // Arrays are looked up by their element type and name, so a property whose element
            // type has changed since the save is not found and its element is skipped.
            property = top.list.find(propertyTypeFromName(findAttribute("type", pairs, count)), propertyName);
            if (property && !property->isArray())
                property = nullptr;
        } else if (isCustomTypeNumber(elementType)) {
            property = top.list.findByName(propertyName);
            if (property && !isCustomTypeNumber(property->type()))
                property = nullptr;
        } else {
            property = top.list.find(elementType, propertyName);
        }
        // Unknown and unselected properties are passed over without an error, along with all that
        // lies inside them.
        if (!property || !isSelectedForReading(*property, mMode)) {
            if (opensEntry(elementType))
                pushInvalid();
            return;
        }
    }

    if (isType(elementType, PT::Array)) {
        // Pushed before the other checks, because the end tag pops an entry whatever they decide.
        Entry* e = push();
        if (!e)
            return;
        // Elements of one array are read once: refilling an owning array would delete objects
        // this read made and still lists.
        if (!mpSerializer->noteArrayFill(*property)) {
            e->valid = false;
            return;
        }
        e->array = property;
        const u32 elements = parseCount(findAttribute("count", pairs, count));
        // Tested before setCount, so a count beyond the limit never reaches the property.
        if (elements > mCountLimit) {
            refuse();
            return;
        }
        property->setCount(elements);
        return;
    }
    readValue(elementType, *property, pairs, count);
}

// Goes by the property's own type. For an object type each path must push one entry or refuse the
// load, since endElement will pop one.
void XmlObjectReader::readValue(u32 elementType, DvProperty& p, const XmlAttributePair* pairs, u32 count) {
    const u32 type = p.type();
    if (isType(type, PT::Class)) {
        // The member object that is already there; the file's "type" is not consulted.
        s32 id;
        if (!readId(pairs, count, id))
            return;
        DvObject* object = p.getObject();
        enterCached(id, object);
        pushObject(object);
        return;
    }
    if (isType(type, PT::ClassRef)) {
        const char* className = findAttribute("type", pairs, count);
        if (equals(className, "null")) {
            p.setObject(nullptr);
            push(); // an empty list: what lies inside finds nothing
            return;
        }
        s32 id;
        if (!readId(pairs, count, id))
            return;
        DvObject* object = p.getObject();
        const DvDTI* dti = DvDTI::findByName(className, &DvDTI::rootRecord);
        // An object already held is kept and filled in place when it is of the named type or
        // derived from it. Otherwise, or when the type is unknown, createByClassName supplies the
        // object.
        if (object && dti && object->isKindOf(dti)) {
            enterCached(id, object);
        } else {
            DvObject* before = object;
            object = mpSerializer->createByClassName(className, id);
            p.setObject(object);
            // The last argument tells the ledger whether the property already held this same
            // object before the store.
            mpSerializer->noteStored(p, object, object == before);
        }
        pushObject(object);
        return;
    }
    (void)elementType;
    if (isEntryType(type)) {
        const char* className = findAttribute("classname", pairs, count);
        s64 classId = -1;
        if (equals(className, "null") || !parseNumber(findAttribute("classid", pairs, count), classId) ||
            classId < 0)
            return;
        if (classId >= mpSerializer->mObjectCapacity) {
            refuse();
            return;
        }
        DvObject* owner = mpSerializer->mpObjects[classId].object;
        if (!owner)
            return; // not (yet) loaded: the reference stays as it was
        DvPropertyList ownerList;
        owner->registerProperties(&ownerList);
        s64 ptype = 0;
        parseNumber(findAttribute("ptype", pairs, count), ptype);
        // Only the low 16 bits of the number name the type: 65541 is looked up as 5. A text that
        // does not start with a number leaves 0.
        DvProperty* found =
            ownerList.find(static_cast<u32>(ptype & 0xFFFF), findAttribute("pname", pairs, count));
        if (!found)
            return;
        // Copied because the found property lives in ownerList, which ends with this block.
        DvProperty target = *found;
        // The links belong to the list above, which goes away.
        target.mpNewer = target.mpOlder = nullptr;
        if (hasAttribute("index", pairs, count))
            target.mIndex = parseCount(findAttribute("index", pairs, count));
        p.setPropertyEntry(target);
        return;
    }
    if (isCustomTypeNumber(type)) {
        CustomPropertyType* handler = findCustomPropertyType(findAttribute("ctype", pairs, count));
        // The handler named in the document must be the one registered for the property's own
        // type, so texts never reach a handler meant for another type.
        if (!handler || getCustomPropertyType(type) != handler)
            return;
        // The handler gets the pairs its own texts were written as.
        PropertyTextPair texts[4];
        u32 n = 0;
        for (u32 i = 0; i < count && n < 4; ++i) {
            // The writer adds these two around the handler's pairs. A handler's own labels must
            // therefore be neither "name" nor "ctype", or they would be dropped here.
            if (equals(pairs[i].name, "name") || equals(pairs[i].name, "ctype"))
                continue;
            texts[n++] = {pairs[i].name, pairs[i].value};
        }
        handler->fromTexts(p, texts, n);
        return;
    }
    if (!propertyTypeHasValueText(type))
        return;
    // mFields has as many slots as the parser allows attributes, so all pairs fit, the "name"
    // among them.
    for (u32 i = 0; i < count; ++i)
        mFields[i] = {pairs[i].name, pairs[i].value};
    propertyValueFromText(p, mFields, count);
}

void XmlObjectReader::endElement(const char* name) {
    if (mRootEnded || mTop < 0 || !opensEntry(propertyTypeFromName(name)))
        return;
    Entry& e = mStack[mTop];
    // Cleared at the end tag, so no property of a closed object stays listed. An array entry's
    // pointer leads into the list one level down, which is still open here.
    e.list.clear();
    e.array = nullptr;
    if (--mTop < 0)
        mRootEnded = true;
}
