/*
 * Drives a unit that writes two curves into CPU-filled textures and records a copy of them onto a
 * render target. Most tests make a target, hand it to the unit with setRTTexture, which creates
 * the pair of curve textures, then draw into a context from frame(). Results are checked from two
 * sides: by locking the curve textures and reading rows back, and by walking the draw commands
 * recorded in the context. The fixture's mFrameParity decides which of the two textures a draw
 * writes, so a test sets it before drawing or relies on the fixture's 0. The later tests cover
 * refused formats, targets changed after they were set, and reference counts.
 */
#include "engine/model/leaf/vertex_displacement.h"

#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "tests/support/log_capture.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/draw/draw_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// These format numbers are passed to createTarget and to the texture constructor unchanged, and
// curve textures are expected to report the same number from getFormat.
constexpr u32 kVtxTestR32F = 14;         // one 32-bit float a texel
constexpr u32 kVtxTestRGBA32F = 1;       // four 32-bit floats a texel
constexpr u32 kVtxTestR16F = 16;         // one 16-bit float a texel
constexpr u32 kVtxTestR5G6B5 = 28;       // 16 bits a texel
constexpr u32 kVtxTestA8 = 18;           // 8 bits a texel
constexpr u32 kVtxTestD24S8 = 15;        // depth and stencil, 32 bits a texel
// No curve used here yields a negative value, so a texel that still reads -7 was not written by
// the draw.
constexpr f32 kVtxTestUntouched = -7.0f; // what the rows hold before a draw

// A constant curve: every key at `value`.
HermiteCurve vtxTestFlatCurve(f32 value) {
    HermiteCurve curve;
    for (u32 i = 0; i < 8; ++i) {
        // Key 0 sits at 0 and the other seven all sit at 1, the same positions a new unit's curves
        // have, so only the values differ from the default ramp.
        curve.pos[i] = i == 0 ? 0.0f : 1.0f;
        curve.val[i] = value;
    }
    return curve;
}

class VtxDisplacementTest : public GpuObjectTest {
protected:
    // With parity 0 a draw writes mpCurveTexture[0], which is the texture that tests read when
    // they never set the parity themselves.
    VtxDisplacementTest() { mRender->mFrameParity = 0; }

    // A render target of the size and engine format, as an "rtex" file makes it.
    static std::unique_ptr<rRenderTargetTexture> makeTarget(u32 width, u32 height, u32 format) {
        auto target = std::make_unique<rRenderTargetTexture>();
        // EXPECT is used because a fatal ASSERT can't be used in a function that returns a value;
        // a failed creation is reported and the test goes on with the target.
        EXPECT_TRUE(target->createTarget(nDraw::Texture::kType2D, width, height, 1, format, false));
        return target;
    }

    // Every row of `texture` set to kVtxTestUntouched.
    static void fill(nDraw::Texture* texture) {
        nDraw::LockedRect locked;
        texture->lock(&locked, 0, 0, nullptr);
        // A failed ASSERT leaves only this helper, not the test that called it, but it does so
        // before the null pointer is written through.
        ASSERT_NE(locked.pointer, nullptr);
        // Rows start a pitch apart, which can be more than width times texel size. The inner loop
        // covers the whole pitch in 4-byte steps, so padding is marked too and formats wider than
        // 4 bytes are filled completely.
        for (u32 row = 0; row < texture->getHeight(); ++row)
            for (u32 i = 0; i < locked.pitch / 4; ++i)
                std::memcpy(static_cast<u8*>(locked.pointer) + row * locked.pitch + i * 4, &kVtxTestUntouched,
                            4);
        texture->unlock(0);
    }

    // The first `width` floats of row `row`.
    static std::vector<f32> readRow(nDraw::Texture* texture, u32 row, u32 width) {
        nDraw::LockedRect locked;
        texture->lock(&locked, 0, 0, nullptr);
        std::vector<f32> values(width);
        // If the lock gives no pointer, the vector keeps its zeros, so the caller's comparison
        // decides the outcome instead of a crash.
        if (locked.pointer != nullptr)
            std::memcpy(values.data(), static_cast<u8*>(locked.pointer) + row * locked.pitch, width * 4);
        texture->unlock(0);
        return values;
    }

    // Starts a new frame. The old context is destroyed before the source is rewound and the next
    // context is built, so two contexts never share the source. A reference from an earlier call
    // must not be used after this one.
    cDraw& frame() {
        mContext.reset();
        source.rewind();
        mContext = std::make_unique<TestDrawContext>();
        return *mContext->draw;
    }

    TestDrawSource source;
    // Declared after `source` so that it is destroyed first; the context is gone before the source
    // goes.
    std::unique_ptr<TestDrawContext> mContext;
};

TEST(VtxDisplacementClassTest, MadeByNameItDrawsInPassZeroWithIdentityRamps) {
    DvDTI* record = DvDTI::findByName("uVtxDisplacementCtrl", &DvDTI::rootRecord);
    // Fatal on a mismatch, because a null record would be dereferenced on the next lines. It also
    // makes the static_cast below valid: the record that creates the object is this class's own.
    ASSERT_EQ(record, &uVtxDisplacementCtrl::sDTI);
    EXPECT_EQ(record->parent(), &cUnit::sDTI);
    std::unique_ptr<DvObject> made(record->newInstance());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made.get()) % 16, 0u);
    const auto& unit = static_cast<const uVtxDisplacementCtrl&>(*made);
    EXPECT_EQ(unit.getDrawMode(), 1u);
    EXPECT_EQ(unit.mpRTTexture, nullptr);
    EXPECT_EQ(unit.mpCurveTexture[0], nullptr);
    EXPECT_EQ(unit.mpCurveTexture[1], nullptr);
    // Both default curves are the identity: key 0 is 0 at position 0 and the remaining keys are 1
    // at position 1.
    for (const HermiteCurve* curve : {&unit.mCurve, &unit.mCurve2})
        for (u32 i = 0; i < 8; ++i) {
            EXPECT_EQ(curve->pos[i], i == 0 ? 0.0f : 1.0f);
            EXPECT_EQ(curve->val[i], i == 0 ? 0.0f : 1.0f);
        }
}

TEST(VtxDisplacementClassTest, ItsOwnEntriesComeBeforeTheUnitsEntries) {
    uVtxDisplacementCtrl unit;
    DvPropertyList list;
    unit.registerProperties(&list);
    const struct {
        const char* name;
        u32 type;
        u32 attributes;
    } entries[] = {
        {"mpRTTexture", static_cast<u32>(PropertyType::Custom), PropertyAttribute::Accessor},
        {"mCurve", static_cast<u32>(PropertyType::HermiteCurve), 0x800},
        {"mCurve2", static_cast<u32>(PropertyType::HermiteCurve), 0x800},
        {"Unit", static_cast<u32>(PropertyType::Group), PropertyAttribute::Transient},
    };
    // Walks the list in registration order through mpNewer. Only the first four entries are
    // compared, so the unit group may be followed by more.
    DvProperty* entry = list.first();
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->mName, e.name);
        EXPECT_GE(entry->type(), e.type); // the custom type's number is 128 and up
        EXPECT_EQ(entry->attributes(), e.attributes);
        entry = entry->mpNewer;
    }
    DvProperty* curve = list.findByName("mCurve");
    HermiteCurve flat = vtxTestFlatCurve(0.5f);
    // Writing through the property must reach the unit's own member, which shows that the entry
    // refers to the live object and not to a copy.
    curve->setHermiteCurve(flat);
    EXPECT_EQ(unit.mCurve.val[0], 0.5f);
}

TEST_F(VtxDisplacementTest, RowZeroHoldsTheFirstCurveAndRowThreeTheSecondOnlyOnFourRowTargets) {
    // Height 5 has a row 3 that must stay untouched, since only a height of exactly 4 takes the
    // second curve; height 2 checks that row 1 is left alone. Width 1 covers the case where
    // dividing by width - 1 would divide by zero.
    const struct { u32 width, height; } cases[] = {{8, 1}, {8, 4}, {8, 2}, {8, 5}, {1, 1}, {1, 4}, {3, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        auto target = makeTarget(c.width, c.height, kVtxTestR32F);
        uVtxDisplacementCtrl unit;
        unit.setRTTexture(target.get());
        nDraw::Texture* curves = unit.mpCurveTexture[0];
        ASSERT_NE(curves, nullptr);
        ASSERT_NE(unit.mpCurveTexture[1], nullptr);
        EXPECT_EQ(curves->getWidth(), c.width);
        EXPECT_EQ(curves->getHeight(), c.height);
        EXPECT_EQ(curves->getFormat(), kVtxTestR32F);
        EXPECT_EQ(curves->getLevelCount(), 1u);
        EXPECT_EQ(curves->getArrayCount(), 1u);
        // A plain texture the CPU fills: the managed pool, no special usage.
        ASSERT_NE(curves->mpD3DTexture, nullptr);
        EXPECT_EQ(curves->mpD3DTexture->pool(), port::gpu::Pool::Managed);
        EXPECT_EQ(curves->mpD3DTexture->usage(), 0u);
        // Must come after setRTTexture, which creates the textures, and before the draw, whose
        // writes are told apart from this fill.
        fill(curves);
        // A flat 0.25 can't be mistaken for the ramp in row 0. mCurve keeps its default, so for
        // width 3 row 0 reads 0, 0.5, 1.
        unit.mCurve2 = vtxTestFlatCurve(0.25f);
        unit.draw(&frame());

        for (u32 row = 0; row < c.height; ++row) {
            SCOPED_TRACE(row);
            const std::vector<f32> values = readRow(curves, row, c.width);
            for (u32 i = 0; i < c.width; ++i) {
                // The identity ramp over the row; a single texel has no ramp and holds 0.
                const f32 ramp = c.width > 1 ? static_cast<f32>(i) / static_cast<f32>(c.width - 1) : 0.0f;
                // Even a flat curve leaves 0 in a single texel, so the value is not sampled from
                // the curve at that width.
                const f32 second = c.width > 1 ? 0.25f : 0.0f;
                // Row 0 takes the first curve at any height. For 8 x 4, texel 3 of row 0 is 3/7,
                // all of row 3 is 0.25, and rows 1 and 2 still hold -7.
                const f32 expected = row == 0 ? ramp : row == 3 && c.height == 4 ? second : kVtxTestUntouched;
                EXPECT_FLOAT_EQ(values[i], expected) << i;
            }
        }
    }
}

TEST_F(VtxDisplacementTest, TheCopyIsRecordedInATattooTagOntoTheWholeTarget) {
    auto target = makeTarget(8, 4, kVtxTestR32F);
    uVtxDisplacementCtrl unit;
    unit.setRTTexture(target.get());
    cDraw& ctx = frame();
    // The low five bits start at 5, so the 0 checked after the draw can only come from the draw
    // itself.
    ctx.mPassWord = 5u | (0x1234u << 5);
    // If the copy took over this state, its recorded flags would show the alpha test on and
    // reference 0x40, and the checks below would fail.
    ctx.setAlphaTest(true, 3, 0x40); // left by an earlier draw
    unit.draw(&ctx);
    EXPECT_EQ(ctx.mPassWord & 31u, 0u);
    ASSERT_EQ(ctx.mTagNum, 1u);
    ASSERT_EQ(TestDrawSource::typeOf(ctx, 0), DrawCommandType::Branch);
    const auto& branch = TestDrawSource::commandOf<DrawBranchRecord>(ctx, 0);
    EXPECT_STREQ(branch.tagName, "Tattoo");
    u32 quads = 0;
    // Each key leads to a command in the frame source's command buffer. The branch may also hold
    // other kinds of command, so the type in the header word is checked before the bytes are read
    // as a draw record.
    for (u32 k = 0; k < branch.keyCount; ++k) {
        const u8* command = drawKeyCommand(const_cast<u8*>(drawFrameSource()->commandBase()), branch.keys[k]);
        if (drawHeaderType(*reinterpret_cast<const u32*>(command)) != DrawCommandType::Draw)
            continue;
        const auto& draw = *reinterpret_cast<const DrawPrimitiveRecord*>(command);
        ++quads;
        EXPECT_EQ(draw.vertexCount, 4u);
        ASSERT_NE(draw.records.target, nullptr);
        EXPECT_EQ(draw.records.target->colour[0], target->getRenderTargetView());
        EXPECT_EQ(draw.records.target->depth, nullptr);
        // The copy's fixed-function state: no alpha test, compare always, reference 0.
        ASSERT_NE(draw.records.shader, nullptr);
        const u32 flags = draw.records.shader->flags;
        EXPECT_FALSE(flags & DrawShaderFlag::kAlphaTest);
        EXPECT_EQ(shaderFlagsCompare(flags), 7u);
        EXPECT_EQ(shaderFlagsReference(flags), 0u);
        ASSERT_NE(draw.records.state, nullptr);
        EXPECT_EQ(draw.records.state->stencil & kStencilReferenceMask, 0u);
        EXPECT_EQ(draw.records.state->blendFactor, 0x00FFFFFFu);
        const s32 viewport[4] = {0, 0, 8, 4};
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(draw.records.target->viewport[i], viewport[i]) << i;
        // Texel for texel: the whole curve texture, coordinates 0 to 1.
        const std::vector<f32> v = TestDrawSource::quadVertices(drawFrameSource()->vertexBase(), draw);
        // At four floats a vertex, 2 and 3 are the first vertex's coordinates, and 14 and 15 (3 *
        // 4 + 2 and + 3) are the last one's.
        EXPECT_EQ(v[2], 0.0f);
        EXPECT_EQ(v[3], 0.0f);
        EXPECT_EQ(v[14], 1.0f);
        EXPECT_EQ(v[15], 1.0f);
    }
    // Counted outside the loop, because a branch with no draw command would otherwise pass without
    // running one check above.
    EXPECT_EQ(quads, 1u);
}

TEST_F(VtxDisplacementTest, FramesWriteTheTwoCurveTexturesAlternately) {
    // Each recorded draw carries the copy's source texture.
    const u16 sampled[1] = {790};
    // The program is given a pointer to the local array, so the array has to stay in scope for all
    // the draws below.
    source.mProgram.mpObjects = sampled;
    source.mProgram.mObjectCount = 1;
    auto target = makeTarget(4, 1, kVtxTestR32F);
    uVtxDisplacementCtrl unit;
    unit.setRTTexture(target.get());
    ASSERT_NE(unit.mpCurveTexture[0], unit.mpCurveTexture[1]);
    for (nDraw::Texture* texture : unit.mpCurveTexture)
        fill(texture);
    // Frame by frame: 0.5 goes to texture 0 while texture 1 still holds -7; 0.75 goes to texture 1
    // and texture 0 keeps 0.5; then 0.125 replaces 0.5 in texture 0 and texture 1 keeps 0.75.
    const struct {
        u32 parity;
        f32 value;
        f32 expected[2];
    } frames[] = {
        {0, 0.5f, {0.5f, kVtxTestUntouched}}, {1, 0.75f, {0.5f, 0.75f}}, {0, 0.125f, {0.125f, 0.75f}}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.value);
        mRender->mFrameParity = f.parity;
        unit.mCurve = vtxTestFlatCurve(f.value);
        cDraw& ctx = frame();
        unit.draw(&ctx);
        // Both textures are read after each frame, so a write to the wrong one shows as well as a
        // missing write. The curve is flat, so one texel stands for the row.
        for (u32 b = 0; b < 2; ++b)
            EXPECT_EQ(readRow(unit.mpCurveTexture[b], 0, 4)[2], f.expected[b]) << b;
        // The copy samples the texture written this frame, never the one the last frame's copy read.
        ASSERT_EQ(ctx.mTagNum, 1u);
        const auto& branch = TestDrawSource::commandOf<DrawBranchRecord>(ctx, 0);
        u32 copies = 0;
        for (u32 k = 0; k < branch.keyCount; ++k) {
            const u8* command =
                drawKeyCommand(const_cast<u8*>(drawFrameSource()->commandBase()), branch.keys[k]);
            if (drawHeaderType(*reinterpret_cast<const u32*>(command)) != DrawCommandType::Draw)
                continue;
            const auto& draw = *reinterpret_cast<const DrawPrimitiveRecord*>(command);
            ++copies;
            // The first shader value is the address of the sampled texture, compared here with the
            // texture of this frame's parity.
            EXPECT_EQ(draw.records.shader->values()[0],
                      reinterpret_cast<uintptr_t>(unit.mpCurveTexture[f.parity]));
        }
        EXPECT_EQ(copies, 1u);
    }
}

TEST_F(VtxDisplacementTest, TargetsUnderFourBytesATexelGetNoCurvesAndRecordNothing) {
    // Each texel of a row receives one 4-byte float. Eight floats take 32 bytes, while eight R16F
    // texels hold 16 and eight A8 texels hold 8, so narrower formats have no room for a curve.
    const struct {
        u32 format;
        bool accepted;
    } cases[] = {{kVtxTestR32F, true},
                 {kVtxTestRGBA32F, true},
                 {kVtxTestR16F, false},
                 {kVtxTestR5G6B5, false},
                 {kVtxTestA8, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        LogCapture log;
        auto target = makeTarget(8, 4, c.format);
        uVtxDisplacementCtrl unit;
        unit.setRTTexture(target.get());
        EXPECT_EQ(unit.getRTTexture(), target.get()); // held either way
        EXPECT_EQ(unit.mpCurveTexture[0] != nullptr, c.accepted);
        EXPECT_EQ(unit.mpCurveTexture[1] != nullptr, c.accepted);
        // Taken before the draw: setting a narrow target logs once, not once for each of the two
        // textures.
        EXPECT_EQ(log.count("bits a texel"), c.accepted ? 0u : 1u);
        cDraw& ctx = frame();
        unit.draw(&ctx);
        EXPECT_EQ(ctx.mTagNum, c.accepted ? 1u : 0u);
        if (c.accepted) {
            // A wider texel takes the values one f32 apart from the row's start.
            const std::vector<f32> row = readRow(unit.mpCurveTexture[0], 0, 8);
            // An RGBA32F row has room for 32 floats, yet the ramp ends at float 7, inside the
            // second texel. Float 1 is 1/7, so the values are packed and not spread one to a
            // texel.
            EXPECT_FLOAT_EQ(row[7], 1.0f);
            EXPECT_FLOAT_EQ(row[1], 1.0f / 7.0f);
        }
    }
}

TEST_F(VtxDisplacementTest, ATargetThatCannotTakeTheCopyWhenDrawnRecordsNothing) {
    // An own texture is put into a plain texture resource; the others are "rtex" targets of R32F.
    enum class Change { None, Unload, SwapForDepth, RemakeNarrower, RemakeAlike };
    // `curves` is the state right after the target is set, and `tags` is what a draw records after
    // the change. Where curves exist but no tag is expected, the draw itself has to look at the
    // target again, since setting it had succeeded.
    const struct {
        const char* name;
        bool own;
        u32 format, usage; // of an own texture
        Change change;
        bool curves;
        u32 tags;
    } cases[] = {
        {"an own colour target", true, kVtxTestR32F, 2, Change::None, true, 1},
        {"a texture that is no render target", true, kVtxTestR32F, 0, Change::None, true, 0},
        {"a depth target: refused", true, kVtxTestD24S8, 5, Change::None, false, 0},
        {"swapped for a depth target after it was set", true, kVtxTestR32F, 2, Change::SwapForDepth, true, 0},
        {"its texture unloaded after it was set", false, 0, 0, Change::Unload, true, 0},
        {"remade in a format under four bytes a texel", false, 0, 0, Change::RemakeNarrower, true, 0},
        {"remade as it was", false, 0, 0, Change::RemakeAlike, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the count below covers this case only.
        LogCapture log;
        const auto texture = [](u32 format, u32 usage) {
            return new (size_t{16}) nDraw::Texture(8, 4, 1, 1, format, usage, 0, nullptr, nullptr);
        };
        std::unique_ptr<rTexture> target;
        if (c.own) {
            target = std::make_unique<rTexture>();
            target->setTexture(texture(c.format, c.usage));
        } else {
            target = makeTarget(8, 4, kVtxTestR32F);
        }
        uVtxDisplacementCtrl unit;
        unit.setRTTexture(target.get());
        EXPECT_EQ(unit.mpCurveTexture[0] != nullptr, c.curves);
        // The depth format is 32 bits wide and still refused with this message, so width alone
        // doesn't decide.
        EXPECT_EQ(log.count("bits a texel"), c.curves ? 0u : 1u);
        const auto remake = [&](u32 format) {
            // The cast holds only for targets from makeTarget; the cases that own a plain rTexture
            // never use a change that calls this.
            auto& renderTarget = static_cast<rRenderTargetTexture&>(*target);
            return renderTarget.createTarget(nDraw::Texture::kType2D, 8, 4, 1, format, false);
        };
        if (c.change == Change::Unload) {
            target->unload();
        } else if (c.change == Change::SwapForDepth) {
            // Released while getTexture still returns it; after setTexture the resource would hand
            // out the new depth texture instead.
            target->getTexture()->release();
            target->setTexture(texture(kVtxTestD24S8, 5));
        } else if (c.change != Change::None) {
            ASSERT_TRUE(remake(c.change == Change::RemakeNarrower ? kVtxTestR16F : kVtxTestR32F));
        }
        cDraw& ctx = frame();
        unit.draw(&ctx);
        // For the depth swap, the unload and the narrower format the curve textures still exist,
        // but nothing may be recorded. Remaking the target in the same format keeps the copy
        // working without another setRTTexture.
        EXPECT_EQ(ctx.mTagNum, c.tags);
    }
}

TEST_F(VtxDisplacementTest, ClearingTheTargetReleasesTheCurvesAndStopsTheDrawing) {
    LogCapture log; // the resource manager has no folder here
    sResource resources;
    // Held by a raw pointer because its lifetime is counted: the test owns one reference, the unit
    // adds a second, and the test gives up its own at the end.
    auto* target = new rRenderTargetTexture;
    ASSERT_TRUE(target->createTarget(nDraw::Texture::kType2D, 8, 1, 1, kVtxTestR32F, false));
    {
        uVtxDisplacementCtrl unit;
        unit.setRTTexture(target);
        EXPECT_EQ(target->mRefCount, 2);
        nDraw::Texture* first = unit.mpCurveTexture[0];
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(first->tryAddRef()); // kept alive to see the release
        // The count is compared with this reading and not with a fixed number, so the check
        // doesn't depend on how many references the unit holds.
        const s32 held = first->refCount();
        unit.setRTTexture(target); // set again: new curve textures
        // Setting the same target again has to add and drop one reference, leaving 2; a leaked one
        // would show as 3.
        EXPECT_EQ(target->mRefCount, 2);
        EXPECT_EQ(first->refCount(), held - 1);
        EXPECT_NE(unit.mpCurveTexture[0], nullptr);
        first->release();

        DvPropertyList list;
        unit.registerProperties(&list);
        DvProperty* entry = list.findByName("mpRTTexture");
        ASSERT_NE(entry, nullptr);
        // accessorSet takes the address of a resource pointer, so clearing the property means
        // passing the address of a null pointer, not null itself.
        cResource* const none = nullptr;
        entry->accessorSet(&none);
        EXPECT_EQ(unit.getRTTexture(), nullptr);
        EXPECT_EQ(unit.mpCurveTexture[0], nullptr);
        EXPECT_EQ(unit.mpCurveTexture[1], nullptr);
        // Clearing through the property gives back the unit's reference, leaving the test's own.
        EXPECT_EQ(target->mRefCount, 1);
        cDraw& ctx = frame();
        unit.draw(&ctx);
        EXPECT_EQ(ctx.mTagNum, 0u);

        // Set once more so that the destructor has a reference to drop when the block ends.
        unit.setRTTexture(target);
        EXPECT_EQ(target->mRefCount, 2);
    } // the unit's destructor drops its reference
    EXPECT_EQ(target->mRefCount, 1);
    cResource::release(target);
}

TEST_F(VtxDisplacementTest, AResourceThatIsNoTextureIsRefusedAndTheTargetKept) {
    LogCapture log;
    auto target = makeTarget(8, 1, kVtxTestR32F);
    uVtxDisplacementCtrl unit;
    DvPropertyList list;
    unit.registerProperties(&list);
    DvProperty* entry = list.findByName("mpRTTexture");
    ASSERT_NE(entry, nullptr);
    // The setter reads a cResource*, so the target is converted to that type in a variable whose
    // address can be passed.
    cResource* const texture = target.get();
    entry->accessorSet(&texture);
    nDraw::Texture* const curves = unit.mpCurveTexture[0];
    ASSERT_NE(curves, nullptr);

    rModel model; // a resource, but no texture
    cResource* const other = &model;
    entry->accessorSet(&other);
    EXPECT_EQ(log.count("is no texture resource"), 1u);
    cResource* scratch[2] = {};
    // The getter is given room for two pointers and returns the address of the stored value, which
    // must still be the first target.
    EXPECT_EQ(*static_cast<cResource* const*>(entry->accessorGet(scratch)), target.get());
    // The same pointer as before shows that the refused set neither cleared nor rebuilt the curve
    // textures.
    EXPECT_EQ(unit.mpCurveTexture[0], curves);
    // Also creates the context that the next line draws into. It starts with no tags, so the one
    // found afterwards comes from this draw; calling frame() again would replace the context.
    EXPECT_EQ(frame().mTagNum, 0u);
    unit.draw(&mContext->draw.operator*());
    EXPECT_EQ(mContext->draw->mTagNum, 1u);
}

} // namespace
