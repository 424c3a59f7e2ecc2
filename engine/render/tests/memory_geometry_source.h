/*
 * Serves draw geometry from plain memory: addPart() packs a part's fields into a byte record, and
 * the overrides hand out those records, the two buffers and the materials. A test sets the public
 * pointers and the material map itself, and adds its parts before anything reads them.
 */
#pragma once

// A geometry source held in memory for the model-part tests: an index buffer, a vertex buffer,
// 48-byte part records and materials by number, standing in for the model resource.

#include "engine/render/prim/prim_model.h"

#include <cstring>
#include <map>
#include <vector>

// Owns only the part records. Buffers and materials are raw pointers that the test must keep alive
// while the source is in use.
class MemoryGeometrySource final : public PrimGeometrySource {
public:
    struct Part {
        u32 material = 0;
        u8 sortByte = 0;
        u8 stride = 16;
        u8 topology = 3; // triangle list; 0x80 keeps it out of depth-only views
        u32 vertexOffset = 0;
        u32 layout = 0;
        u32 startIndex = 0;
        u32 indexCount = 0;
        u32 baseVertex = 0;
    };

    void addPart(const Part& part) {
        u8 record[PrimPartRecord::kBytes] = {};
        // The material number goes into bits 12-23, so material 5 is stored as 0x5000 and numbers
        // above 4095 lose their high bits.
        const u32 materialWord = (part.material & 0xFFFu) << 12;
        std::memcpy(record + PrimPartRecord::kMaterialWord, &materialWord, 4);
        record[PrimPartRecord::kSortByte] = part.sortByte;
        record[PrimPartRecord::kStrideByte] = part.stride;
        record[PrimPartRecord::kTopologyByte] = part.topology;
        std::memcpy(record + PrimPartRecord::kVertexOffset, &part.vertexOffset, 4);
        std::memcpy(record + PrimPartRecord::kLayout, &part.layout, 4);
        std::memcpy(record + PrimPartRecord::kStartIndex, &part.startIndex, 4);
        std::memcpy(record + PrimPartRecord::kIndexCount, &part.indexCount, 4);
        std::memcpy(record + PrimPartRecord::kBaseVertex, &part.baseVertex, 4);
        // Growing the vector can move the records, so pointers from partRecord() must not be kept
        // across an addPart().
        mRecords.insert(mRecords.end(), record, record + sizeof record);
    }

    nDraw::IndexBuffer* indexBuffer() const override { return mpIndices; }
    nDraw::VertexBuffer* vertexBuffer() const override { return mpVertices; }
    u32 partCount() const override { return static_cast<u32>(mRecords.size() / PrimPartRecord::kBytes); }
    // Parts are numbered in the order they were added; an index past the last gives null.
    const u8* partRecord(u32 index) const override {
        return index < partCount() ? mRecords.data() + index * PrimPartRecord::kBytes : nullptr;
    }
    nDraw::Material* materialOf(u32 number) const override {
        // A number without a material gives null and adds nothing to the map.
        const auto found = mMaterials.find(number);
        return found != mMaterials.end() ? found->second : nullptr;
    }

    nDraw::IndexBuffer* mpIndices = nullptr;
    nDraw::VertexBuffer* mpVertices = nullptr;
    std::map<u32, nDraw::Material*> mMaterials;

private:
    std::vector<u8> mRecords;
};
