#include "engine/app/shell/main_system.h"
#include "engine/app/unit/camera_hooks.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"

#include <algorithm>
#include <cstring>

// The matrix palette: three 1024 x 16 textures of four floats a texel (current, previous, spare)
// that rotate every frame. A row holds 28 cells of 36 texels, a cell twelve 3 x 4 matrices. Slots
// are reserved, released and flagged as written under the scene lock; the matrices themselves are
// written without it, by the one caller per slot and frame that got the pointer.
//
// The previous palette's memory is read (parameter 514) after that palette was unlocked: the
// software device keeps a texture's storage in place after an unlock (port/gpu/gpu_device.h).

namespace {

constexpr u32 kPaletteWidth = 1024;
constexpr u32 kPaletteFormat = 1; // A32B32G32R32F
constexpr u32 kManagedPool = 4;
constexpr u32 kRowFull = 0x0FFFFFFFu;
constexpr u32 kTexelsPerCell = 36;
constexpr u32 kMatricesPerCell = 12;
// Slots of more cells than this get no constant-block pointers when bound.
constexpr MatrixPaletteSlot kLargestPointerSlot = 0x06FFFFFFu;
static_assert(ModelParam::kPaletteRegisters == (kLargestPointerSlot >> 24) * kTexelsPerCell,
              "the package's palette block holds the largest slot a pointer is bound for");

// Shader parameters the binding writes.
constexpr u32 kCurrentPaletteTexture = ModelParam::kPaletteTexture;
constexpr u32 kPreviousPaletteTexture = ModelParam::kPreviousPaletteTexture;
constexpr u32 kPaletteAddressing = ModelParam::kPaletteAddressing;
constexpr u32 kCurrentPointerA = ModelParam::kPaletteBlock;
constexpr u32 kPreviousPointer = ModelParam::kPreviousPaletteBlock;
constexpr u32 kCurrentPointerB = ModelParam::kPaletteBlockB;

enum PaletteIndex : u32 { kCurrent = 0, kPrevious = 1, kSpare = 2 };

u32 slotRow(MatrixPaletteSlot slot) {
    return slot & 0xFFFu;
}
u32 slotCell(MatrixPaletteSlot slot) {
    return (slot >> 12) & 0xFFFu;
}
u32 slotCells(MatrixPaletteSlot slot) {
    return slot >> 24;
}

// The main system's pause (without a single step pending) or the camera system's.
bool paletteFrozen() {
    const sMain* main = sMain::spInstance;
    const CameraHooks* camera = cameraHooks();
    return (main != nullptr && main->isMoveStopped()) || (camera != nullptr && camera->isPaused());
}

// The constant-block value of `cells` cells at `address`: the 16-register groups to read in the
// low four bits, tag 0.
uintptr_t palettePointer(const u8* address, u32 cells) {
    return makeBlockValue(address, (cells * kTexelsPerCell + 15) / 16);
}

void setPointer(cDraw* ctx, u32 parameter, uintptr_t value) {
    // setParameter records nothing when value and tag are what the slot holds.
    ctx->setParameter(parameter, value, 0);
}

} // namespace

void sScene::createPaletteTextures() {
    for (nDraw::Texture*& texture : mpPaletteTextures)
        if (texture == nullptr)
            texture = new (size_t{16}) nDraw::Texture(kPaletteWidth, kPaletteRows, 1, 1, kPaletteFormat,
                                                      kManagedPool, 0, nullptr, nullptr);
}

MatrixPaletteSlot sScene::reservePaletteSlot(u32 matrixCount) {
    const u32 cells = (matrixCount + kMatricesPerCell - 1) / kMatricesPerCell;
    if (cells > kPaletteCellsPerRow)
        return kNoPaletteSlot;
    const u32 run = (1u << cells) - 1u;
    cSystemLock guard(*this);
    for (u32 row = 0; row < kPaletteRows; ++row) {
        if (mPaletteRowMasks[row] == kRowFull)
            continue;
        for (u32 cell = 0; cell + cells <= kPaletteCellsPerRow; ++cell) {
            const u32 mask = run << cell;
            if ((mPaletteRowMasks[row] & mask) != 0)
                continue;
            mPaletteRowMasks[row] |= mask;
            return (cell << 12) | row | (cells << 24);
        }
    }
    return kNoPaletteSlot;
}

void sScene::releasePaletteSlot(MatrixPaletteSlot slot) {
    if (slot == kNoPaletteSlot)
        return;
    const u32 row = slotRow(slot), cell = slotCell(slot), cells = slotCells(slot);
    // A slot value this scene never gave out clears nothing outside its row's 28 cells.
    if (row >= kPaletteRows || cell >= kPaletteCellsPerRow || cells == 0)
        return;
    const u32 run = (1u << std::min(cells, kPaletteCellsPerRow)) - 1u;
    cSystemLock guard(*this);
    mPaletteRowMasks[row] &= ~(run << cell) & kRowFull;
}

void* sScene::getPaletteWritePointer(MatrixPaletteSlot slot) {
    if (slot == kNoPaletteSlot || mpPaletteMemory == nullptr)
        return nullptr;
    const u32 row = slotRow(slot), cell = slotCell(slot);
    // A row at or past the rows locked at frame begin was taken after the lock: its memory lies
    // outside the locked rectangle. Its matrices are written from the next frame on.
    if (row >= mPaletteLockedRows || cell >= kPaletteCellsPerRow)
        return nullptr;
    const u32 bit = 1u << cell;
    if ((mPaletteWriteMasks[row] & bit) != 0)
        return nullptr;
    {
        cSystemLock guard(*this);
        // Another job may have taken the slot since the first test.
        if ((mPaletteWriteMasks[row] & bit) != 0)
            return nullptr;
        mPaletteWriteMasks[row] |= bit;
    }
    return mpPaletteMemory + size_t{row} * mPalettePitch + size_t{cell} * kPaletteCellBytes;
}

void sScene::bindMatrixPalette(cDraw* ctx, MatrixPaletteSlot slot) {
    ctx->setTexture(kCurrentPaletteTexture, mpPaletteTextures[kCurrent]);
    ctx->setTexture(kPreviousPaletteTexture, mpPaletteTextures[kPrevious]);
    const u32 row = slotRow(slot), cell = slotCell(slot), cells = slotCells(slot);
    if (f32* block = ctx->allocConstants(kPaletteAddressing)) {
        // One matrix's width, the cell's first texel and the row, in texture coordinates; the
        // fourth float is left as the block's default.
        const f32 addressing[3] = {3.0f / static_cast<f32>(kPaletteWidth),
                                   static_cast<f32>(cell * kTexelsPerCell) / static_cast<f32>(kPaletteWidth),
                                   static_cast<f32>(row) / static_cast<f32>(kPaletteRows)};
        const u32 words = ctx->blockWords(ctx->indexOf(kPaletteAddressing));
        std::memcpy(block, addressing, std::min<u32>(words, 3) * sizeof(f32));
    }
    if (slot > kLargestPointerSlot)
        return;
    const size_t offset = size_t{row} * mPalettePitch + size_t{cell} * kPaletteCellBytes;
    // Only rows inside a palette's locked rectangle have memory to point at.
    if (mpPaletteMemory != nullptr && row < mPaletteLockedRows) {
        const uintptr_t value = palettePointer(mpPaletteMemory + offset, cells);
        setPointer(ctx, kCurrentPointerA, value);
        setPointer(ctx, kCurrentPointerB, value);
    }
    if (mpPrevPaletteMemory != nullptr && row < mPrevPaletteLockedRows)
        setPointer(ctx, kPreviousPointer,
                   palettePointer(mpPrevPaletteMemory + size_t{row} * mPrevPalettePitch +
                                      size_t{cell} * kPaletteCellBytes,
                                  cells));
}

void sScene::clearPaletteWriteMasks() {
    for (u32& mask : mPaletteWriteMasks)
        mask = 0;
}

void sScene::beginPaletteFrame() {
    // A frame whose presentation was skipped keeps its palette locked: its models write again.
    if (mpPaletteMemory != nullptr)
        return;
    nDraw::Texture* const current = mpPaletteTextures[kCurrent];
    if (paletteFrozen()) {
        mpPaletteTextures[kCurrent] = mpPaletteTextures[kSpare];
        mpPaletteTextures[kSpare] = current;
    } else {
        mpPaletteTextures[kCurrent] = mpPaletteTextures[kSpare];
        mpPaletteTextures[kSpare] = mpPaletteTextures[kPrevious];
        mpPaletteTextures[kPrevious] = current;
    }
    u32 rows = 0;
    for (u32 row = 0; row < kPaletteRows; ++row)
        if (mPaletteRowMasks[row] != 0)
            rows = row + 1;
    mPaletteLockedRows = 0;
    nDraw::Texture* palette = mpPaletteTextures[kCurrent];
    if (rows > 0 && palette != nullptr) {
        const Int4 area{0, 0, static_cast<s32>(kPaletteWidth), static_cast<s32>(rows)};
        nDraw::LockedRect locked;
        palette->lock(&locked, 0, 0, &area);
        mpPaletteMemory = static_cast<u8*>(locked.pointer);
        mPalettePitch = mpPaletteMemory != nullptr ? locked.pitch : 0;
        mPaletteLockedRows = mpPaletteMemory != nullptr ? rows : 0;
    } else {
        mpPaletteMemory = nullptr;
        mpPrevPaletteMemory = nullptr;
        mPalettePitch = 0;
        mPrevPalettePitch = 0;
        mPrevPaletteLockedRows = 0;
    }
    clearPaletteWriteMasks();
}

void sScene::endPaletteFrame() {
    if (mpPaletteMemory == nullptr)
        return;
    if (nDraw::Texture* palette = mpPaletteTextures[kCurrent])
        palette->unlock(0);
    mpPrevPaletteMemory = mpPaletteMemory;
    mPrevPalettePitch = mPalettePitch;
    mPrevPaletteLockedRows = mPaletteLockedRows;
    mpPaletteMemory = nullptr;
    mPalettePitch = 0;
    mPaletteLockedRows = 0;
}
