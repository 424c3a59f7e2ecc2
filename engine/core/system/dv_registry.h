#pragma once

#include "engine/core/classes/object.h"
#include "engine/core/text/dv_string.h"

// The settings file: "config.ini" in the directory that was current when the object was built,
// read and written as sections of keys. It never holds the file open: every read and write is one
// profile-file call. Reads give the caller's default when the file, the key or its value is
// missing (an empty value counts as missing); failed writes are not reported.
class DvRegistry : public DvObject {
    DV_DECLARE_CLASS(DvRegistry)
public:
    // A (section, key) pair never written to the file. Lists end with a null section.
    struct ProtectedKey {
        const char* mpSection;
        const char* mpKey;
    };
    // A value used when the file lacks the key. Lists end with a null section.
    struct DefaultValue {
        const char* mpSection;
        const char* mpKey;
        const char* mpValue;
    };

    static constexpr u32 kPathSize = 260;
    static constexpr u32 kValueSize = 256; // values are read up to 255 characters

    // Takes the process's current directory now and creates the folders of the path when missing;
    // the file itself is made by the first write.
    DvRegistry();

    // The value, cut to 255 characters, else the default (an empty text gives the null string).
    DvString readString(const char* section, const char* key, const char* defaultValue) const;
    // The value's leading decimal digits (0 when none), else the default.
    s32 readInt(const char* section, const char* key, s32 defaultValue) const;
    // "on" and "true" are true, "off" and "false" false (any case); other text is its decimal
    // value != 0. The default when the key is missing.
    bool readBool(const char* section, const char* key, bool defaultValue) const;
    // Writes nothing for a protected pair. A null text removes the key.
    void writeString(const char* section, const char* key, const char* text);
    void writeInt(const char* section, const char* key, s32 value);

    // Both lists are borrowed and must outlive their use; null clears them. Their section and key
    // names are compared exactly.
    void setProtectedKeys(const ProtectedKey* list) { mpProtectedKeys = list; }
    void setDefaultValues(const DefaultValue* list) { mpDefaultValues = list; }
    const DefaultValue* defaultValues() const { return mpDefaultValues; }

    // The settings file's engine path; empty when the current directory could not be taken or the
    // path would not fit, and then every read gives the default and writes do nothing.
    const char* getPath() const { return mPath; }

private:
    // Copies the value found in the file, else in the default-value list; false when neither has
    // a non-empty one.
    bool lookUp(const char* section, const char* key, char (&value)[kValueSize]) const;
    bool isProtected(const char* section, const char* key) const;

    char mPath[kPathSize] = {};
    u32 mConstructed = 0;
    const ProtectedKey* mpProtectedKeys = nullptr;
    const DefaultValue* mpDefaultValues = nullptr;
};

// The one settings object of the process, built on first use. The start-up touches it before any
// change of the current directory, so that it names the start directory's "config.ini".
DvRegistry& globalRegistry();
