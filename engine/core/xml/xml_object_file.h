#pragma once

// The XML form of the object serializer: a root element "class" named by the document ("Pellora Scene
// 1.0", "Pellora Config 1.0", a resource's own name), the root object's "type" and "id", and one child
// element per selected property, named by its type. ObjectSerializer::saveXml and loadXml (declared
// with the serializer) write and read it; XmlObjectReader is the handler that loads a document.

#include "engine/core/reflection/object_serializer.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/xml/xml_document.h"

inline constexpr const char* kSceneDocumentName = "Pellora Scene 1.0";
inline constexpr const char* kConfigDocumentName = "Pellora Config 1.0";

// Loads one document into objects. Outside input: an "id" or "classid" past the serializer's object
// table and nesting past kStackSize "class", "classref" and "array" levels fail the load ("Invalid
// format."), as does a root element other than "class".
class XmlObjectReader : public XmlHandler {
public:
    static constexpr u32 kStackSize = 64;

    // `root` null: the root object is created from the document's "type".
    XmlObjectReader(ObjectSerializer* serializer, DvObject* root, u32 mode);
    ~XmlObjectReader() override;

    void startElement(const char* name, const XmlAttributePair* pairs, u32 count) override;
    void endElement(const char* name) override;

    // The most elements an "array" may declare; more is a lie about the document and fails the
    // load before anything is allocated for it.
    void setCountLimit(u32 limit) { mCountLimit = limit; }

    // The root object once its element has been read; null before, and when a given root does not
    // match the document's "type" or a root could not be created.
    DvObject* root() const { return mRootSeen ? mpRoot : nullptr; }

private:
    struct Entry {
        DvProperty* array = nullptr; // the array being filled, an entry of the list below this one
        DvPropertyList list;         // the properties of the object being filled
        u32 nextIndex = 0;
        bool valid = true;
    };

    void startRoot(const XmlAttributePair* pairs, u32 count);
    // Pushes an entry for the object (invalid without one); false when the stack is full.
    bool pushObject(DvObject* object);
    bool pushInvalid();
    Entry* push();
    void readValue(u32 elementType, DvProperty& property, const XmlAttributePair* pairs, u32 count);
    // The "id" as a table index: -1 when absent; false (the load fails) when outside the table.
    bool readId(const XmlAttributePair* pairs, u32 count, s32& id);
    void enterCached(s32 id, DvObject* object);
    void refuse();

    ObjectSerializer* mpSerializer;
    Entry mStack[kStackSize];
    DvObject* mpRoot;
    s32 mTop = -1;
    u32 mMode;
    bool mRootGiven;
    bool mRootSeen = false;
    bool mRootEnded = false;
    u32 mCountLimit = 0x7FFFFFFFu;
    PropertyTextPair mFields[XmlParser::kMaxAttributes] = {};
};
