// The built-in surface: a grid of (divX + 2) x (divZ + 2) vertices over -500 to 500 in x and z,
// drawn as one banded triangle strip.

#include "engine/model/base/model_resource.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/prim/prim_model.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/water/water.h"
#include "engine/scene/water/water_local.h"

#include <algorithm>

namespace water_mesh {

// Builds the water's grid geometry and submits the surface for drawing, either from that grid or
// from a loaded model. Changing a division count rebuilds both buffers unless a model is set, and
// a failed build leaves both buffer fields null, which makes drawing the grid a no-op. The draw
// recomputes the index count from the current divisions, so buffers and divisions have to stay in
// step. Technique and render target are the caller's job: drawSurfaceMesh sets only geometry
// inputs and, for a model, its world rows and lighting switch.
constexpr u64 kMaxGridVertices = 65536; // what 16-bit indices reach
constexpr u32 kLockWrite = 1;
constexpr u32 kManagedUsage = 0;

// Vertices go out row by row, so out must hold waterGridVertexCount entries and writeIndices must
// use the same column count. With divX = 3 there are 5 columns and x runs -500, -250, 0, 250, 500.
void writeVertices(WaterGridVertex* out, u32 divX, u32 divZ) {
    const u32 columns = divX + 2, rows = divZ + 2;
    for (u32 i = 0; i < rows; ++i)
        for (u32 j = 0; j < columns; ++j) {
            WaterGridVertex& v = out[i * columns + j];
            // Extended precision from the integer operands, rounded once to f32.
            v.x = static_cast<f32>(static_cast<long double>(j * 1000u) / static_cast<long double>(divX + 1) -
                                   500.0L);
            v.y = 0.0f;
            v.z = static_cast<f32>(static_cast<long double>(i * 1000u) / static_cast<long double>(divZ + 1) -
                                   500.0L);
            // Texture coordinates span 0 to 32767 and the division truncates. With divX = 3,
            // column 1 gets 32767 / 4 = 8191 and column 4 exactly 32767.
            v.u = static_cast<u16>(j * 32767u / (divX + 1));
            v.v = static_cast<u16>(i * 32767u / (divZ + 1));
        }
}

// Each band pairs row i with row i + 1 column by column, then repeats the last vertex of row i + 1
// and its first, whose degenerate triangles carry the strip into the next band.
void writeIndices(u16* out, u32 divX, u32 divZ) {
    const u32 columns = divX + 2;
    u32 at = 0;
    // divZ + 1 bands join divZ + 2 rows. With divX = divZ = 1 the first band writes 0 3 1 4 2 5 5
    // 3 and the second 3 6 4 7 5 8 8 6. A band has an even number of indices, so the winding does
    // not flip from one to the next.
    for (u32 i = 0; i <= divZ; ++i) {
        for (u32 j = 0; j < columns; ++j) {
            out[at++] = static_cast<u16>(i * columns + j);
            out[at++] = static_cast<u16>((i + 1) * columns + j);
        }
        out[at++] = static_cast<u16>((i + 2) * columns - 1);
        out[at++] = static_cast<u16>((i + 1) * columns);
    }
}

} // namespace water_mesh

namespace WM = water_mesh;

// Widened before adding, so a large count cannot wrap in 32 bits and slip past the limit check in
// buildGridMesh.
u64 waterGridVertexCount(u32 divX, u32 divZ) {
    return (u64{divX} + 2) * (u64{divZ} + 2);
}

// A band takes two indices per column plus two joining ones, 2 * (divX + 2) + 2. For divX = divZ =
// 1 that is 8 per band and 16 in all; the total must match what writeIndices emits, since it sizes
// the buffer and the draw.
u64 waterGridIndexCount(u32 divX, u32 divZ) {
    return 2 * (u64{divX} + 3) * (u64{divZ} + 1);
}

void uWater::setMeshDivX(u32 div) {
    // Clamped before the comparison, so repeated requests above the limit count as no change and
    // cause no rebuild.
    div = std::min(div, kMaxMeshDiv);
    if (div == mMeshDivX)
        return;
    mMeshDivX = div;
    if (mpModel == nullptr)
        buildGridMesh();
}

void uWater::setMeshDivZ(u32 div) {
    div = std::min(div, kMaxMeshDiv);
    if (div == mMeshDivZ)
        return;
    // The count is stored even while a model is shown, but the grid is rebuilt only without one.
    mMeshDivZ = div;
    if (mpModel == nullptr)
        buildGridMesh();
}

void uWater::releaseGridMesh() {
    water_gpu::releaseObject(mpVertexBuffer);
    water_gpu::releaseObject(mpIndexBuffer);
}

// The old buffers go first, so a grid too large for 16-bit indices, or a buffer that cannot be
// locked, leaves no mesh instead of the previous one.
void uWater::buildGridMesh() {
    releaseGridMesh();
    const u64 vertexCount = waterGridVertexCount(mMeshDivX, mMeshDivZ);
    const u64 indexCount = waterGridIndexCount(mMeshDivX, mMeshDivZ);
    // Checked before the byte sizes are narrowed to 32 bits. 254 divisions each way give 256 x 256
    // = 65536 vertices, which still passes because the highest index is 65535.
    if (vertexCount > WM::kMaxGridVertices)
        return;
    const u32 vertexBytes = static_cast<u32>(vertexCount * sizeof(WaterGridVertex));
    const u32 indexBytes = static_cast<u32>(indexCount * sizeof(u16));
    auto* vertices = new nDraw::VertexBuffer(vertexBytes, WM::kManagedUsage, nullptr);
    auto* indices = new nDraw::IndexBuffer(indexBytes, WM::kManagedUsage, nullptr);
    bool complete = vertices != nullptr && indices != nullptr;
    if (complete) {
        if (u8* bytes = vertices->lock(WM::kLockWrite)) {
            WM::writeVertices(reinterpret_cast<WaterGridVertex*>(bytes), mMeshDivX, mMeshDivZ);
            vertices->unlock();
        } else {
            complete = false;
        }
    }
    if (complete) {
        if (u8* bytes = indices->lock(WM::kLockWrite)) {
            WM::writeIndices(reinterpret_cast<u16*>(bytes), mMeshDivX, mMeshDivZ);
            indices->unlock();
        } else {
            complete = false;
        }
    }
    if (!complete) {
        water_gpu::releaseObject(vertices);
        water_gpu::releaseObject(indices);
        return;
    }
    // Stored only once both buffers are filled, so drawing never meets a half-written pair. The
    // fields take over the references, which releaseGridMesh drops.
    mpVertexBuffer = vertices;
    mpIndexBuffer = indices;
}

void drawWaterModelSurface(cDraw* context, const PrimGeometrySource& model, const Matrix44& world) {
    // The shader forms world coordinate r of a point as dot(row r, (p, 1)).
    if (f32* rows = context->allocConstants(WaterParam::kWorldRows)) {
        // This transposes the matrix, whose translation sits in row 3, so each constant row ends
        // with its translation: rows[7] takes world.m[3][1], the y offset.
        for (u32 r = 0; r < 3; ++r)
            for (u32 k = 0; k < 4; ++k)
                rows[4 * r + k] = world.m[k][r];
    }
    context->setParameterEntry(WaterParam::kLightingSwitch, WaterParam::kLightingOff);
    context->setIndexBuffer(model.indexBuffer());
    const u32 parts = model.partCount();
    namespace R = PrimPartRecord;
    u32 i = 0;
    while (i < parts) {
        const u8* first = model.partRecord(i);
        // A part flagged for depth-only views never starts a run.
        if (first == nullptr || (first[R::kTopologyByte] & 0x80u) != 0) {
            ++i;
            continue;
        }
        const u32 material = R::word(first, R::kMaterialWord) & 0x00FFF000u;
        context->setLayout(0, R::word(first, R::kLayout));
        context->setVertexStream(model.vertexBuffer(), first[R::kStrideByte],
                                 R::word(first, R::kVertexOffset));
        context->setTopology(static_cast<DrawTopology>(first[R::kTopologyByte] & 0x3Fu));
        context->beginPrimitive();
        // The first part fixes layout, stream and topology for the run; those after it add only an
        // index range and a base vertex. Parts are joined on the masked material bits alone, so
        // neighbours with equal bits have to agree on the rest. The outer loop resumes at the part
        // that ended the run.
        do {
            const u8* record = model.partRecord(i);
            context->appendIndexedDraw(R::word(record, R::kStartIndex), R::word(record, R::kIndexCount),
                                       R::word(record, R::kBaseVertex));
            ++i;
        } while (i < parts && model.partRecord(i) != nullptr &&
                 (R::word(model.partRecord(i), R::kMaterialWord) & 0x00FFF000u) == material);
        context->endPrimitive();
    }
}

void uWater::drawSurfaceMesh(cDraw* context) {
    if (mpModel == nullptr) {
        if (mpVertexBuffer == nullptr || mpIndexBuffer == nullptr)
            return;
        context->setLayout(0, WaterParam::kSurfaceLayout);
        context->setTopology(DrawTopology::TriangleStrip);
        context->setVertexStream(mpVertexBuffer, sizeof(WaterGridVertex), 0);
        context->setIndexBuffer(mpIndexBuffer);
        context->beginPrimitive();
        context->appendIndexedDraw(0, static_cast<u32>(waterGridIndexCount(mMeshDivX, mMeshDivZ)), 0);
        context->endPrimitive();
        return;
    }
    drawWaterModelSurface(context, *mpModel, mWorldMatrix);
}
