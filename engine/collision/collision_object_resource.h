#pragma once

#include "engine/app/resource/resource.h"
#include "engine/core/containers/dv_array.h"
#include "engine/core/math/math_types.h"

#include <vector>

class DvGeometry;
class StreamReader;
class StreamWriter;

// A collision object ("obc"): 32-byte records and parts, each part a list of primitive shapes with
// a word per shape. The records, words and vectors are carried as read; the scroll-collision units
// copy the first part's shapes.
class rCollisionObj : public cResource {
    DV_DECLARE_CLASS(rCollisionObj)
public:
    static constexpr u32 kVersion = 2008112600u;
    static constexpr u32 kRecordBytes = 32;

    // One part: its word, two vectors, its shapes (owned) and a word per shape.
    class cPartsData : public DvObject {
        DV_DECLARE_CLASS(cPartsData)
    public:
        cPartsData();
        ~cPartsData() override;
        cPartsData(const cPartsData&) = delete;
        cPartsData& operator=(const cPartsData&) = delete;

        // Deletes the shapes and drops the words.
        void release();
        // False, the part left empty, when its counts exceed the `bytesLeft` the file still holds
        // or a shape's type is not a sphere, capsule, box, oriented box or triangle (5, 6, 7, 8,
        // 11). Lowers `bytesLeft` by what it read.
        bool read(StreamReader& reader, u64& bytesLeft);
        void write(StreamWriter& writer) const;

        u32 getShapeCount() const { return mGeometryArray.getLength(); }
        DvGeometry* getShape(u32 index) const;

        u32 mPartWord = 0;
        Vector4 mPartVectors[2];
        DvArray mGeometryArray;
        std::vector<u32> mGeometryWords;
    };

    rCollisionObj();
    ~rCollisionObj() override;

    const char* getExt() override { return "obc"; }
    bool load(DvStream* stream) override;
    bool save(DvStream* stream) override;
    // False, the object left empty, for a version other than kVersion, counts the bytes left
    // cannot hold, or a part that refuses (a shape of an unknown type or with a NaN or infinite
    // float among those it stores).
    virtual bool read(StreamReader& reader, u64 bytesLeft);
    virtual bool write(StreamWriter& writer);

    // The part, or null past the count.
    cPartsData* getPart(u32 index) const { return index < mPartsNum ? mPartsArray[index] : nullptr; }

    u32 mMagic = 0;
    u32 mVersion = 0;
    cPartsData** mPartsArray = nullptr;
    u32 mPartsNum = 0;
    const u8* mpRecords = nullptr;
    u32 mRecordNum = 0;

private:
    void clear();

    std::vector<cPartsData*> mParts;
    std::vector<u8> mRecords;
};
