#pragma once

// The graph patch ("gpt"): one graph of components and the file that holds it.
//
// The file: a 16-byte header (GptFileHeader), one record per list member (the u32 class id, then
// the class's fixed body, kGpt*Body bytes at fixed offsets) and one 16-byte GptEdgeRecord per edge
// member, both in list order. Bodies are read and written field by field; words that held
// addresses of the writing process (ports, neighbours, a texture reference, an oscillator's step
// routine) are written as 0 and never read: a loaded texture node has no texture and an
// oscillator's step follows its kind.
//
// What load refuses: an empty or short stream, a wrong magic or version, a record or the edge table
// past the end of the file, a class id that is no graph component class (the members before it stay
// in the patch and no edge is linked), a body whose "mType" is not its class's, and an edge record
// whose join the edge check refuses (wrong port kinds, a self-loop or a cycle). An edge record
// naming a missing component or port links nothing.

#include "engine/app/resource/resource.h"
#include "engine/effect/graph/graph_list.h"

#include <cstddef>

inline constexpr u32 kGptMagic = 0x00545047; // "GPT" and a zero byte
inline constexpr u32 kGptVersion = 0x00090428;

struct GptFileHeader {
    u32 mMagic;
    u32 mVersion;
    u32 mComponentCount; // every member, edges included
    u32 mEdgeCount;
};
static_assert(sizeof(GptFileHeader) == 16);
static_assert(offsetof(GptFileHeader, mComponentCount) == 8 && offsetof(GptFileHeader, mEdgeCount) == 12);

// An edge's ends by mObjectListID and port id; all 0 for an edge with an end missing.
struct GptEdgeRecord {
    u32 mDestinationId;
    u32 mDestinationPort;
    u32 mSourceId;
    u32 mSourcePort;
};
static_assert(sizeof(GptEdgeRecord) == 16);

// Body sizes of the file records, by class.
inline constexpr u32 kGptEdgeBody = 60;
inline constexpr u32 kGptFilterBody = 80;
inline constexpr u32 kGptColorBody = 140;
inline constexpr u32 kGptVariableBody = 64;
inline constexpr u32 kGptArithmeticBody = 104;
inline constexpr u32 kGptOscillatorBody = 104;
inline constexpr u32 kGptBaseMapBody = 80;
// The common head of every body.
inline constexpr u32 kGptEnableAt = 4;
inline constexpr u32 kGptTypeAt = 8;
inline constexpr u32 kGptListIdAt = 32;
inline constexpr u32 kGptFieldsAt = 36; // the class's own fields
inline constexpr u32 kGptPortImageSize = 20;

// The body size of a component class in the file; 0 for a class the file has no layout for.
u32 gptBodySize(const DvDTI* dti);

class rGraphPatch : public cResource {
    DV_DECLARE_CLASS(rGraphPatch)
public:
    static constexpr u32 kAttr = 0x16;

    rGraphPatch();
    ~rGraphPatch() override;

    const char* getExt() override { return "gpt"; }
    // Empties the patch and succeeds: a missing file gives an empty patch.
    bool createDefault() override;
    bool load(DvStream* stream) override;
    // False, writing nothing, for an empty patch (or a member of a class without a file layout);
    // false on a short write.
    bool save(DvStream* stream) override;
    bool saveNative(DvStream*) override { return true; }
    void unload() override;

    GraphComponentList& components() { return mComponents; }
    const GraphComponentList& components() const { return mComponents; }

private:
    GraphComponentList mComponents;
};
