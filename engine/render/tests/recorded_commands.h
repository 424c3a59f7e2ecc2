#pragma once

// A read of everything a context recorded on a TestDrawSource, in recording order: draws (indexed
// ones too), clears and copies into textures, with the branches they were closed into opened
// wherever they nest. Each command keeps its target, viewport, state word, technique and the values
// of the first parameters of the test program (the `carried` ones).

#include "engine/render/draw/draw_context.h"
#include "engine/render/tests/draw_test_source.h"

#include <functional>
#include <string>
#include <vector>

struct RecordedCommand {
    DrawCommandType type{};
    u32 technique = 0; // pass << 16 | technique index
    u32 count = 0;     // vertices, or indices of an indexed draw
    const nDraw::RenderTargetView* target = nullptr;
    const nDraw::DepthStencilView* depth = nullptr;
    s32 viewport[4] = {};
    u32 stencil = 0;     // the state record's word: bit 8 the mirrored cull order
    u32 targetFlags = 0; // the target record's flag word
    std::vector<uintptr_t> carried;
    const DrawClearRecord* clear = nullptr;
    const DrawCopyRecord* copy = nullptr;
    const u8* vertices = nullptr;           // of a plain draw
    const char* tag = nullptr;              // the innermost branch it was closed into, or null
    std::vector<std::string> tags;          // every branch around it, outermost first
    std::vector<u32> tagKeys;               // those branches' sort keys
    u32 key = 0;                            // its sort key
    u32 branchKey = 0;                      // the innermost branch's sort key, or 0
    const DrawRecordSet* records = nullptr; // a draw's, or a clear's drawn as a quad
    size_t order = 0;                       // its place among the commands read
};

// `carried`: how many of the program's object values each command keeps.
inline std::vector<RecordedCommand> readRecordedCommands(const TestDrawSource& source, const cDraw& d,
                                                         size_t carried) {
    std::vector<RecordedCommand> out;
    u8* base = const_cast<u8*>(source.commandBase());
    std::vector<std::string> tags;
    std::vector<u32> tagKeys;
    const char* innermost = nullptr;
    u32 innermostKey = 0;
    auto fill = [&](RecordedCommand& r, const DrawRecordSet& set) {
        r.records = &set;
        r.target = set.target->colour[0];
        r.depth = set.target->depth;
        for (u32 i = 0; i < 4; ++i)
            r.viewport[i] = set.target->viewport[i];
        r.stencil = set.state != nullptr ? set.state->stencil : 0;
        r.targetFlags = set.target->flags;
        r.carried.assign(set.shader->values(), set.shader->values() + carried);
        r.technique = set.shader->techniqueWord;
    };
    std::function<void(const DrawSortKey&)> take = [&](const DrawSortKey& key) {
        const u8* record = drawKeyCommand(base, key);
        const DrawCommandType type = drawHeaderType(*reinterpret_cast<const u32*>(record));
        if (type == DrawCommandType::Branch) {
            const auto& branch = *reinterpret_cast<const DrawBranchRecord*>(record);
            const char* outer = innermost;
            const u32 outerKey = innermostKey;
            tags.push_back(branch.tagName != nullptr ? branch.tagName : "");
            tagKeys.push_back(key.key);
            innermost = branch.tagName;
            innermostKey = key.key;
            for (u32 i = 0; i < branch.keyCount; ++i)
                take(branch.keys[i]);
            innermost = outer;
            innermostKey = outerKey;
            tags.pop_back();
            tagKeys.pop_back();
            return;
        }
        RecordedCommand r;
        r.type = type;
        if (type == DrawCommandType::Draw) {
            const auto& draw = *reinterpret_cast<const DrawPrimitiveRecord*>(record);
            fill(r, draw.records);
            r.count = draw.vertexCount;
            const DrawStreamRecord& stream = *draw.records.stream;
            r.vertices =
                source.vertexBase() + stream.offsets[0] + size_t{draw.firstVertex} * stream.strides[0];
        } else if (type == DrawCommandType::IndexedDraw) {
            const auto& draw = *reinterpret_cast<const DrawIndexedRecord*>(record);
            fill(r, draw.records);
            r.count = draw.indexCount;
        } else if (type == DrawCommandType::Clear) {
            r.clear = reinterpret_cast<const DrawClearRecord*>(record);
            if (r.clear->quad != nullptr)
                fill(r, r.clear->quad->records);
        } else if (type == DrawCommandType::CopyToTexture) {
            r.copy = reinterpret_cast<const DrawCopyRecord*>(record);
        } else {
            return;
        }
        r.tag = innermost;
        r.branchKey = innermostKey;
        r.tags = tags;
        r.tagKeys = tagKeys;
        r.key = key.key;
        r.order = out.size();
        out.push_back(std::move(r));
    };
    for (u32 k = 0; k < d.mTagNum; ++k)
        take(d.mpKeys[k]);
    return out;
}

// The first render-target and depth-stencil views of a texture, null without them.
inline nDraw::RenderTargetView* firstTargetView(const nDraw::Texture* t) {
    return t != nullptr && t->mpRenderTargetViews != nullptr ? t->mpRenderTargetViews[0] : nullptr;
}
inline const nDraw::DepthStencilView* firstDepthView(const nDraw::Texture* t) {
    return t != nullptr && t->mpDepthStencilViews != nullptr ? t->mpDepthStencilViews[0] : nullptr;
}
