/*
 * Serialises plain shader descriptions into four binary layouts: a shader package, a compiled
 * shader package, a key record and a shader cache. Each public writer builds its output in a local
 * ShaderFileWriter, reserving zeroed space first and filling fields by byte offset afterwards.
 * Nested data is placed after the record that refers to it, and its offset is then written back
 * into that record. Strings collect in a separate pool that the shader package appends last.
 * Counts and offsets are derived from the lists given.
 */
#include "engine/render/shader/shader_file_build.h"

#include "engine/core/classes/object.h"
#include "engine/render/shader/shader_file.h"

#include <cstring>
#include <map>

namespace {

// Grows a little-endian file; records are placed 4-byte aligned, strings pooled at the end.
class ShaderFileWriter {
public:
    // Pads to the next multiple of 4, then reserves zeroed bytes: with 6 bytes present, the record
    // starts at 8. Fields nobody writes therefore read as zero. Callers keep the returned offset,
    // not a pointer, because any later call may reallocate the buffer.
    u32 place(u32 bytes) {
        while (mBytes.size() % 4 != 0)
            mBytes.push_back(0);
        const u32 at = static_cast<u32>(mBytes.size());
        mBytes.resize(mBytes.size() + bytes, 0);
        return at;
    }
    // The put functions overwrite bytes that place has already reserved; they never grow the
    // buffer. memcpy copies the host's byte order, so the file is little-endian on a little-endian
    // host.
    void put32(u32 at, u32 value) { std::memcpy(&mBytes[at], &value, 4); }
    void put16(u32 at, u16 value) { std::memcpy(&mBytes[at], &value, 2); }
    void put8(u32 at, u8 value) { mBytes[at] = value; }
    void putBytes(u32 at, const void* data, u32 size) {
        // An empty block may sit at the very end of the buffer, where indexing by the offset would
        // be out of range.
        if (size)
            std::memcpy(&mBytes[at], data, size);
    }
    // Returns offset 0 for an empty list, so a reader can take 0 as no list; nothing is placed in
    // that case.
    u32 words(const std::vector<u32>& values) {
        if (values.empty())
            return 0;
        const u32 at = place(static_cast<u32>(values.size() * 4));
        putBytes(at, values.data(), static_cast<u32>(values.size() * 4));
        return at;
    }
    // The pool offset of `text`; equal strings share one entry.
    u32 string(const std::string& text) {
        auto found = mStrings.find(text);
        if (found != mStrings.end())
            return found->second;
        // Offsets count from the start of the pool, not the file, so names can be stored before
        // the pool's final position is known.
        const u32 at = static_cast<u32>(mPool.size());
        mPool.insert(mPool.end(), text.begin(), text.end());
        mPool.push_back(0);
        mStrings.emplace(text, at);
        return at;
    }
    // Appends the pool and returns its offset in the file.
    u32 finishPool() {
        // Must follow the last call to string, since text added later would not reach the file.
        // The pool is appended without padding.
        const u32 at = static_cast<u32>(mBytes.size());
        mBytes.insert(mBytes.end(), mPool.begin(), mPool.end());
        return at;
    }
    std::vector<u8>& bytes() { return mBytes; }

    // Seeds the pool so that the empty string gets offset 0, which makes a zeroed name field read
    // as an empty name.
    ShaderFileWriter() { string(""); }

private:
    std::vector<u8> mBytes;
    std::vector<u8> mPool;
    std::map<std::string, u32> mStrings;
};

// Declared ahead because descriptors nest: fillDescriptor writes its children through this
// function, which in turn calls fillDescriptor.
u32 writeDescriptors(ShaderFileWriter& w, const std::vector<MfxDescriptorSpec>& list);

void fillDescriptor(ShaderFileWriter& w, u32 at, const MfxDescriptorSpec& d) {
    w.put32(at + 0, w.string(d.name));
    w.put32(at + 4, d.flags);
    w.put32(at + 8, d.type);
    w.put32(at + 12, w.string(d.second));
    // The top byte carries the child count over whatever position held there: position 0x500 with
    // 2 children gives 0x02000500.
    w.put32(at + 16, (d.position & 0xFFFFFF) | (u32(d.children.size() & 0xFF) << 24));
    w.put32(at + 20, writeDescriptors(w, d.children));
    // Works on a copy because the spec is const and its string words are only known once the text
    // is in the pool.
    std::vector<u32> data = d.data;
    // Each pair names a word of the data and the text it refers to. An index past the end of the
    // data is skipped, so stringWords alone never lengthens it.
    for (const auto& [index, text] : d.stringWords) {
        if (index < data.size())
            data[index] = w.string(text);
    }
    w.put32(at + 24, w.words(data));
}

// Places siblings as one contiguous array before filling any of them, so element i is found by
// plain indexing; their children and data land behind the array.
u32 writeDescriptors(ShaderFileWriter& w, const std::vector<MfxDescriptorSpec>& list) {
    if (list.empty())
        return 0;
    const u32 at = w.place(static_cast<u32>(list.size()) * MfxDescriptor::kBytes);
    for (size_t i = 0; i < list.size(); ++i)
        fillDescriptor(w, at + static_cast<u32>(i) * MfxDescriptor::kBytes, list[i]);
    return at;
}

// Writes a node before its subtrees and returns its offset. The layout is the head word, one
// offset per child, then the payload: 2 children and 1 payload word take 16 bytes, with child
// offsets at 4 and 8 and the payload at 12. An absent node takes no space and yields 0.
u32 writeExpression(ShaderFileWriter& w, const MfxExpressionSpec& node) {
    if (node.absent)
        return 0;
    const u32 slots = static_cast<u32>(node.children.size());
    const u32 at = w.place(4 + 4 * slots + 4 * static_cast<u32>(node.payload.size()));
    u32 head = node.head;
    // Type 1 is the list node, whose upper half is replaced by the child count: head 1 with 3
    // children becomes 0x00030001. Other types keep their head as given.
    if ((head & 0xF) == 1)
        head = (head & 0xFFFF) | (slots << 16);
    w.put32(at, head);
    for (u32 i = 0; i < slots; ++i) {
        const u32 child = writeExpression(w, node.children[i]);
        w.put32(at + 4 + 4 * i, child);
    }
    for (size_t i = 0; i < node.payload.size(); ++i)
        w.put32(at + 4 + 4 * slots + 4 * static_cast<u32>(i), node.payload[i]);
    return at;
}

// An odd count ends off a 4-byte boundary; the next place call pads it.
u32 writeHalves(ShaderFileWriter& w, const std::vector<u16>& values) {
    if (values.empty())
        return 0;
    const u32 at = w.place(static_cast<u32>(values.size()) * 2);
    w.putBytes(at, values.data(), static_cast<u32>(values.size()) * 2);
    return at;
}

// Techniques and vertex formats carry their passes or elements inside the record, so its size
// depends on the list length. This must agree with the offsets writeMfxObject uses, or writes
// would run into the next record.
u32 mfxRecordBytes(const MfxObjectSpec& o) {
    u32 bytes = mfxFixedRecordBytes(o.kind);
    if (o.kind == ShaderObjectKind::kTechnique)
        bytes += static_cast<u32>(o.passes.size()) * MfxPass::kBytes;
    else if (o.kind == ShaderObjectKind::kVertexFormat)
        bytes += 8 * static_cast<u32>(o.elements.size());
    return bytes;
}

// Fills a record already reserved at r with mfxRecordBytes(o) bytes. The first 24 bytes are common
// to all kinds, and the switch handles the rest. The word at 12 is left zero.
void writeMfxObject(ShaderFileWriter& w, u32 r, const MfxObjectSpec& o) {
    w.put32(r + 0, w.string(o.name));
    w.put32(r + 4, w.string(o.second));
    w.put32(r + 8, (o.kind & 0x3F) | (o.kindWordExtra & 0x3FFFC0) | (u32(o.annotations.size()) << 22));
    w.put32(r + 16, o.identity);
    w.put32(r + 20, writeDescriptors(w, o.annotations));
    switch (o.kind) {
    case ShaderObjectKind::kConstantBuffer:
        w.put32(r + 24, o.word24);
        // Replaces the upper half of the word just written, so the order matters: word24 0x10 with
        // 3 members becomes 0x00030010.
        w.put16(r + 26, static_cast<u16>(o.members.size()));
        w.put32(r + 28, o.word28);
        w.put32(r + 32, writeDescriptors(w, o.members));
        w.put32(r + 36, w.words(o.bufferData));
        break;
    case ShaderObjectKind::kFunction: {
        // The parameter count occupies bits 8-19, and the other bits come from word24. With word24
        // zero, 2 parameters give 0x200.
        w.put32(r + 24, (o.word24 & ~0xFFF00u) | ((u32(o.parameters.size()) & 0xFFF) << 8));
        // Two counts share this word: dependencies in bits 0-9 and references in bits 10-18. With
        // the remaining bits zero, 2 dependencies and 3 references give 0xC02.
        w.put32(r + 28, (o.word28 & ~0x7FFFFu) | (u32(o.dependencies.size()) & 0x3FF) |
                            ((u32(o.references.size()) & 0x1FF) << 10));
        w.put32(r + 36, writeDescriptors(w, o.parameters));
        if (!o.extra.empty()) {
            const u32 at = w.place(static_cast<u32>(o.extra.size()));
            w.putBytes(at, o.extra.data(), static_cast<u32>(o.extra.size()));
            w.put32(r + 40, at);
        }
        if (!o.expression.empty())
            w.put32(r + 44, writeExpression(w, o.expression.front()));
        w.put32(r + 48, writeHalves(w, o.dependencies));
        w.put32(r + 52, writeHalves(w, o.references));
        // This descriptor is embedded in the function record itself, so it is filled in place
        // rather than through writeDescriptors.
        fillDescriptor(w, r + 56, o.inlineDescriptor);
        break;
    }
    case ShaderObjectKind::kSampler:
    case ShaderObjectKind::kSamplerAlt:
    case ShaderObjectKind::kBlend:
    case ShaderObjectKind::kDepthStencil:
    case ShaderObjectKind::kRasterizer:
        // The copy is capped at the record's room after the common 24 bytes, so a long description
        // cannot spill over; a short one leaves zeros behind it.
        w.putBytes(r + 24, o.description.data(),
                   std::min<u32>(static_cast<u32>(o.description.size()), mfxRecordBytes(o) - 24));
        break;
    case ShaderObjectKind::kTechnique:
        w.put32(r + 24, o.word24);
        // The pass count replaces the low half of word24, and the next line rewrites byte 26, so
        // both must come after the full word. Byte 27 keeps word24's top bits.
        w.put16(r + 24, static_cast<u16>(o.passes.size()));
        // Bit 0 belongs to cachedPerArea whatever word24 says: 0x00050000 without caching stores 4
        // here.
        w.put8(r + 26, static_cast<u8>((o.word24 >> 16 & 0xFE) | (o.cachedPerArea ? 1 : 0)));
        for (size_t p = 0; p < o.passes.size(); ++p) {
            const MfxPassSpec& pass = o.passes[p];
            const u32 at = r + 28 + static_cast<u32>(p) * MfxPass::kBytes;
            for (u32 f = 0; f < MfxPass::kFunctionNum; ++f)
                w.put32(at + 4 * f, pass.functions[f]);
            w.put32(at + 24, pass.stateWord);
            w.put16(at + 30, static_cast<u16>(pass.descriptors.size()));
            w.put32(at + 32, w.string(pass.name));
            w.put32(at + 36, writeDescriptors(w, pass.descriptors));
        }
        break;
    case ShaderObjectKind::kStructure:
        // Bits 10-21 hold the member count; word24 supplies the bits around them.
        w.put32(r + 24, (o.word24 & ~0x3FFC00u) | ((u32(o.members.size()) & 0xFFF) << 10));
        w.put32(r + 28, writeDescriptors(w, o.members));
        break;
    case ShaderObjectKind::kVertexFormat:
        w.put32(r + 24, o.word24);
        w.put16(r + 24, static_cast<u16>(o.elements.size()));
        w.put32(r + 28, o.word28);
        for (size_t e = 0; e < o.elements.size(); ++e) {
            w.put32(r + 32 + 8 * static_cast<u32>(e), w.string(o.elements[e].name));
            w.put32(r + 36 + 8 * static_cast<u32>(e), o.elements[e].word);
        }
        break;
    default:
        break;
    }
}

} // namespace

// Reserves one zero data word per value and lists each in stringWords, so the pool offsets are
// filled in at write time. Two values give flags 0x900000: size 2, class 2.
MfxDescriptorSpec MfxDescriptorSpec::stringValue(std::string name, const std::vector<std::string>& values) {
    MfxDescriptorSpec d;
    d.name = std::move(name);
    d.flags = makeFlags(2, static_cast<u32>(values.size()));
    d.type = makeType(MfxDescriptor::kBaseString);
    d.data.assign(values.size(), 0);
    for (size_t i = 0; i < values.size(); ++i)
        d.stringWords.emplace_back(static_cast<u32>(i), values[i]);
    return d;
}

std::vector<u8> writeShaderPackage(const MfxPackageSpec& package) {
    ShaderFileWriter w;
    const u32 count = static_cast<u32>(package.objects.size()) + 1;
    // The header and object table are reserved together as the first block, at offset 0, so later
    // offsets into the buffer are also file offsets. Table entry 0 is never written and stays
    // zero.
    const u32 header = w.place(rShader2::kHeaderBytes + 4 * count);
    w.put32(header + 0, rShader2::kMagic);
    w.put16(header + 4, rShader2::kVersion);
    w.put16(header + 6, rShader2::kHeaderWord);
    w.put32(header + 8, package.packageVersion);
    w.put32(header + 12, count);
    for (u32 i = 1; i < count; ++i) {
        const MfxObjectSpec& o = package.objects[i - 1];
        const u32 r = w.place(mfxRecordBytes(o));
        w.put32(rShader2::kHeaderBytes + 4 * i, r);
        writeMfxObject(w, r, o);
    }
    // Must come last: writing the objects is what fills the pool.
    w.put32(header + 16, w.finishPool());
    // bytes() returns a reference, so the move hands over the buffer instead of copying it.
    return std::move(w.bytes());
}

// Only the low 12 bits of the index survive. A checksum ending in 0xABCDE with index 5 gives
// 0xABCDE005.
u32 makeShaderHandle(const char* name, u32 index) {
    return ((crc32Update(name, 0xFFFFFFFF) & 0xFFFFF) << 12) | (index & 0xFFF);
}

namespace {

// Fills the table already placed at table and appends the code to body, which vertex and pixel
// shaders share. Offsets are in bytes from the start of body: after 5 words of code, the next
// entry gets 20. The first entry with code also gets 0, so the offset alone does not show whether
// code is present.
void putCodeEntries(ShaderFileWriter& w, u32 table, const std::vector<ShaderCodeSpec>& entries,
                    std::vector<u32>& body) {
    for (size_t i = 0; i < entries.size(); ++i) {
        const ShaderCodeSpec& entry = entries[i];
        const u32 at = table + static_cast<u32>(i) * rShaderPackage::kCodeEntryBytes;
        w.put32(at, entry.first);
        w.put32(at + 4, entry.key);
        if (!entry.code.empty()) {
            w.put32(at + 8, static_cast<u32>(body.size() * 4));
            body.insert(body.end(), entry.code.begin(), entry.code.end());
        }
    }
}

} // namespace

std::vector<u8> writeCompiledShaderPackage(const SpkgPackageSpec& package) {
    using P = rShaderPackage;
    // Built apart from the header, so that offsets stored in it count from the start of the table
    // block rather than the file.
    ShaderFileWriter w; // the table block; its pool stays unused
    const u32 programs = static_cast<u32>(package.programs.size());
    w.place(P::kRecordsAt + programs * P::kRecordBytes);

    std::vector<u32> bindings;
    std::vector<u16> objects;
    for (u32 i = 0; i < programs; ++i) {
        const SpkgProgramSpec& p = package.programs[i];
        const u32 at = P::kRecordsAt + i * P::kRecordBytes;
        w.put32(at + 0, p.outputFlags);
        // Stores the first index before this program's words are appended: if the first program
        // has 3 bindings, the second starts at 3. The object list below works the same way.
        w.put32(at + 4, static_cast<u32>(bindings.size()));
        w.put32(at + 8, p.vertexCounts);
        w.put32(at + 12, p.pixelCounts);
        w.put32(at + 16, p.vertexShader);
        w.put32(at + 20, p.pixelShader);
        w.put32(at + 24, p.declaration);
        w.put32(at + 28, static_cast<u32>(objects.size()));
        w.put32(at + 32, static_cast<u32>(p.objects.size()));
        bindings.insert(bindings.end(), p.bindings.begin(), p.bindings.end());
        objects.insert(objects.end(), p.objects.begin(), p.objects.end());
    }
    w.put32(4 * P::kBindingWords, w.words(bindings));
    w.put32(4 * P::kReferencedObjects, writeHalves(w, objects));

    const u32 declarations = w.place(static_cast<u32>(package.declarations.size()) * P::kDeclarationBytes);
    for (size_t i = 0; i < package.declarations.size(); ++i) {
        const u32 at = declarations + static_cast<u32>(i) * P::kDeclarationBytes;
        for (u32 f = 0; f < 4; ++f)
            w.put32(at + 4 * f, package.declarations[i].vertexFormats[f]);
        w.put32(at + 16, package.declarations[i].word4);
    }
    // An empty array still gets a position from place, so the header word is set to 0 explicitly;
    // the shader tables do likewise.
    w.put32(4 * P::kDeclarations, package.declarations.empty() ? 0 : declarations);

    std::vector<u32> body;
    const u32 vertex = w.place(static_cast<u32>(package.vertexShaders.size()) * P::kCodeEntryBytes);
    putCodeEntries(w, vertex, package.vertexShaders, body);
    w.put32(4 * P::kVertexShaders, package.vertexShaders.empty() ? 0 : vertex);
    const u32 pixel = w.place(static_cast<u32>(package.pixelShaders.size()) * P::kCodeEntryBytes);
    putCodeEntries(w, pixel, package.pixelShaders, body);
    w.put32(4 * P::kPixelShaders, package.pixelShaders.empty() ? 0 : pixel);

    // Node 0 matches no key and ends at once; then each key joins the end of its bucket's chain.
    const u32 nodeNum = static_cast<u32>(package.keys.size()) + 1;
    const u32 nodes = w.place(nodeNum * P::kNodeBytes);
    w.put32(nodes + 12, static_cast<u32>(-1));
    // Holds the tail node of each bucket. Zero can mean an empty bucket because node 0 is never
    // the tail of a chain.
    std::vector<u32> last(P::kBucketNum, 0);
    for (u32 n = 1; n < nodeNum; ++n) {
        const SpkgKeySpec& key = package.keys[n - 1];
        const u32 at = nodes + n * P::kNodeBytes;
        w.put32(at, key.hash);
        w.put32(at + 4, key.crc);
        w.put32(at + 12, static_cast<u32>(key.record));
        const u32 bucket = key.hash & (P::kBucketNum - 1);
        // The first key of a bucket goes into the bucket slot; later ones are linked from the
        // previous tail's word at 8. If keys 1 and 2 share a bucket, the slot holds 1 and node 1
        // links to 2. The tail's link stays 0, leading to node 0. Repeated keys are all kept, in
        // order.
        if (last[bucket] == 0)
            w.put32(P::kBucketsAt + 4 * bucket, n);
        else
            w.put32(nodes + last[bucket] * P::kNodeBytes + 8, n);
        last[bucket] = n;
    }
    w.put32(4 * P::kNodes, nodes);
    w.place(0); // pads the block to a word

    std::vector<u8>& table = w.bytes();
    const u32 tableBytes = static_cast<u32>(table.size());
    const u32 bodyBytes = static_cast<u32>(body.size() * 4);
    ShaderFileWriter file;
    file.place(P::kHeaderBytes);
    file.put32(0, P::kMagic);
    file.put32(4, package.packageVersion);
    file.put16(8, P::kHeaderBytes);
    file.put16(10, static_cast<u16>(programs));
    file.put16(12, static_cast<u16>(package.vertexShaders.size()));
    file.put16(14, static_cast<u16>(package.pixelShaders.size()));
    file.put16(16, 0);
    file.put16(18, static_cast<u16>(package.declarations.size()));
    file.put32(20, nodeNum);
    file.put32(28, bodyBytes);
    // The file position of the shader code, which follows the header and table block; code entry
    // offsets are relative to it.
    file.put32(32, P::kHeaderBytes + tableBytes);
    std::vector<u8> out = std::move(file.bytes());
    out.insert(out.end(), table.begin(), table.end());
    const u8* bodyBegin = reinterpret_cast<const u8*>(body.data());
    out.insert(out.end(), bodyBegin, bodyBegin + bodyBytes);
    return out;
}

std::vector<u8> writeShaderKeyRecord(const ShaderKeyRecordSpec& record) {
    const u32 params = static_cast<u32>(record.params.size());
    ShaderFileWriter w;
    // Parameters start at 48, so 2 of them fill bytes 48-63 of a 72-byte record and the last 8
    // bytes stay zero.
    w.place(56 + 8 * params);
    w.put32(0, record.hash);
    w.put32(4, record.crc);
    w.put32(8, 9);
    w.put32(12, 56 + 8 * params);
    w.put32(16, record.technique);
    for (u32 f = 0; f < 4; ++f)
        w.put32(20 + 4 * f, record.vertexFormats[f]);
    w.put32(36, record.extra);
    w.put16(44, record.pass);
    w.put16(46, static_cast<u16>(params));
    for (u32 i = 0; i < params; ++i) {
        w.put32(48 + 8 * i, record.params[i].first);
        w.put32(52 + 8 * i, record.params[i].second);
    }
    return std::move(w.bytes());
}

std::vector<u8> writeShaderCache(const ShaderCacheSpec& cache) {
    using C = rShaderCache;
    ShaderFileWriter w;
    w.place(C::kRecordAt);
    w.put32(0, C::kMagic);
    w.put16(4, C::kVersion);
    w.put16(6, C::kHeaderWord);
    w.put32(C::kKeyAt, cache.hash);
    w.put32(C::kKeyAt + 4, cache.crc);
    for (u32 f = 0; f < 4; ++f)
        w.put32(C::kVertexFormatsAt + 4 * f, cache.vertexFormats[f]);
    w.putBytes(C::kDigestAt, cache.digest, C::kDigestBytes);
    // One block holds the key record and its data, with no padding between them, so offsets
    // relative to the record stay valid: data after a 72-byte record starts at 72.
    const u32 record = w.place(static_cast<u32>(cache.keyRecord.size() + cache.recordData.size()));
    w.putBytes(record, cache.keyRecord.data(), static_cast<u32>(cache.keyRecord.size()));
    w.putBytes(record + static_cast<u32>(cache.keyRecord.size()), cache.recordData.data(),
               static_cast<u32>(cache.recordData.size()));
    for (u32 s = 0; s < C::kCodeEntryNum; ++s) {
        const ShaderCodeSpec& entry = cache.code[s];
        const u32 at = C::kCodeEntriesAt + 12 * s;
        w.put32(at, entry.first);
        w.put32(at + 4, entry.key);
        // Unlike the compiled package, the offset stored here counts from the start of the file.
        // An entry without code keeps the zero from place.
        if (!entry.code.empty())
            w.put32(at + 8, w.words(entry.code));
    }
    return std::move(w.bytes());
}
