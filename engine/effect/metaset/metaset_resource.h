#pragma once

// The meta-set "mst": a set of engine objects to create by class, each with two search keys, a move
// line for units and initial values for its reflected properties (and for objects embedded in it).
// The file image is kept whole and read in place; every offset, count and size in it is checked
// against the image before use, and a record that does not fit is skipped.
//
// Layout (little-endian, offsets from the start of the file):
//   header      "MST ", u32 0, u32 N, N u32 offsets of the top-level records
//   record      u32 first word (top level: auto-creation flag; inner: CRC of the parent's class
//               property name), key A, key B, class id, move line, P, I, P property-record offsets,
//               I inner-record offsets
//   property    u32 CRC of the property name, type, element count, S, then S bytes of elements

#include "engine/app/resource/resource.h"

#include <cstddef>

class DvArray;
class DvPropertyList;

inline constexpr u32 kMetaSetMagic = 0x2054534D; // "MST "

struct MetaSetFileHeader {
    u32 mMagic;
    u32 mZero;
    u32 mObjectNum;
};
static_assert(sizeof(MetaSetFileHeader) == 12 && offsetof(MetaSetFileHeader, mObjectNum) == 8);

struct MetaSetRecordHead {
    u32 mFirstWord;
    u32 mKeyA;
    u32 mKeyB;
    u32 mClassId;
    u32 mMoveLine;
    u32 mPropertyNum;
    u32 mInnerNum;
};
static_assert(sizeof(MetaSetRecordHead) == 28 && offsetof(MetaSetRecordHead, mInnerNum) == 24);

struct MetaSetPropertyHead {
    u32 mNameCrc;
    u32 mType;
    u32 mCount;
    u32 mDataSize;
};
static_assert(sizeof(MetaSetPropertyHead) == 16);

class rMetaSet : public cResource {
    DV_DECLARE_CLASS(rMetaSet)
public:
    static constexpr u32 kAttr = 0x12;
    // Inner records nest no deeper than this below a top-level record.
    static constexpr u32 kMaxInnerDepth = 16;

    rMetaSet();
    ~rMetaSet() override;

    const char* getExt() override { return "mst"; }
    // Replaces the image. False, keeping none, for an empty stream, a short read, a wrong magic, a
    // non-zero second word or an offset table that does not fit in the file.
    bool load(DvStream* stream) override;
    // The image as loaded; false without one or on a short write.
    bool save(DvStream* stream) override;

    // Fills `objects` (given empty) with one element per top-level record: the created object of
    // each auto-creation record, null for the others and for classes that give no instance. Then
    // writes every created object's values (class references index `objects`) and adds the units
    // to the unit manager on their move lines.
    virtual void createAutoObjects(DvArray* objects);
    // The object of the first top-level record with key A `key`, values written (no class
    // references); null when none matches or its class gives no instance.
    virtual DvObject* createObjectByKeyA(u32 key, bool addToUnits);
    // The same for every top-level record with key B `key`, in record order, each appended to `out`
    // when it is not null.
    virtual void createObjectsByKeyB(DvArray* out, u32 key, bool addToUnits);

    // Writes the record at image offset `record` (its values, then its inner records into the
    // embedded objects they name) into `object`; class references resolve against `objects` when
    // it is not null. A record or inner record that does not fit in the image is skipped.
    void applyRecord(DvObject* object, u32 record, DvArray* objects);
    // Writes the property record at image offset `record` into the first matching entry of `list`.
    void applyPropertyRecord(DvPropertyList* list, u32 record, DvArray* objects);

    // The offset of top-level record `index`, 0 past the table.
    u32 recordOffset(u32 index) const;
    const u8* image() const { return mpImage; }
    u32 fileSize() const { return mFileSize; }
    u32 objectNum() const { return mObjectNum; }

private:
    void releaseImage();
    // The head of the record at `offset` when the head and both offset tables lie in the image.
    bool readRecordHead(u32 offset, MetaSetRecordHead* head) const;
    u32 wordAt(u32 offset) const;
    // `path` holds the offsets of the records above this one, `depth` of them.
    void applyRecordOnPath(DvObject* object, u32 record, DvArray* objects, const u32* path, u32 depth);
    DvObject* createFromRecord(const MetaSetRecordHead& head) const;
    static bool isUnit(const DvObject* object);
    static void addUnit(DvObject* object, u32 moveLine);

    u8* mpImage = nullptr;
    u32 mObjectNum = 0;
    u32 mFileSize = 0;
};
