/*
 * Runs an image-space capture unit against recorded draw commands and checks what one frame puts
 * into its 32 by 32 target. A test gives mCapture a live camera target, which places the camera
 * and without which nothing is recorded, and fills some of the five draw slots, whose models
 * supply the geometry. It then calls capture(), picks clears or indexed draws out of the commands
 * returned, and compares targets, sort keys, techniques and shader constants. Camera matrices are
 * read back from mCapture after the capture, since drawing computes them. Slots, cluster bits and
 * camera settings stay in mCapture between captures, so looping tests reset or overwrite them for
 * the next case.
 */
#include "engine/scene/environment/tests/capture_draw_fixture.h"

#include "engine/core/reflection/property_list.h"

#include <cmath>

namespace capture_draw_test {

namespace {

// p carried by m, divided by w.
Vector4 project(const Matrix44& m, f32 x, f32 y, f32 z) {
    Vector4 r = rowTimesMatrix(Vector4{x, y, z, 1.0f}, m);
    // After the divide the edges of the capture box land at -1 and 1 in x and y, and near and far
    // depth at 0 and 1, which is what the camera tests compare. The point must not give a w of
    // zero.
    return Vector4{r.x / r.w, r.y / r.w, r.z / r.w, 1.0f};
}

Matrix44 translationBy(f32 x, f32 y, f32 z) {
    Matrix44 m = identityMatrix();
    // Points are row vectors here, so the translation belongs in row 3; in column 3 it would
    // change w instead of moving the point.
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

} // namespace

// ---- one capture frame ----

TEST_F(CaptureDrawTest, AFrameClearsTheTargetInsideItsTagAndDrawsTheChosenPrimitives) {
    // A primitive entry gives a material number, a vertex kind and an enabled flag. Primitive i
    // gets 3 * (i + 1) indices, so index counts identify what was drawn: 3, 6 and 9 for the first
    // three here, and 12 would betray the disabled fourth.
    uModel* model = addModel({{0}, {5}, {130}, {0, 0, false}});
    mCapture.setCamTargetUnit(model);
    // Slots 0 and 1 stay empty, so the draw also has to pass over empty slots to reach this one.
    mCapture.setDrawTargetUnit(2, model);
    const std::vector<RecordedCommand> all = capture();

    const std::vector<RecordedCommand> clears = ofType(all, DrawCommandType::Clear);
    // Stops the test unless there is exactly one clear, because clears[0] below would be out of
    // bounds on an empty list.
    ASSERT_EQ(clears.size(), 1u);
    const RecordedCommand& clear = clears[0];
    EXPECT_EQ(clear.order, 0u) << "the clear comes before every draw";
    EXPECT_EQ(clear.clear->flags, 0x3Fu);
    EXPECT_EQ(std::vector<f32>(clear.clear->colour, clear.clear->colour + 4),
              (std::vector<f32>{0.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(clear.clear->depth, 1.0f);
    EXPECT_EQ(clear.clear->stencil, 0u);
    EXPECT_EQ(clear.target, captureView());
    EXPECT_EQ(clear.depth, captureDepth());
    EXPECT_STREQ(clear.tag, "ISC");

    // The disabled primitive (the fourth) is not drawn.
    const std::vector<RecordedCommand> draws = ofType(all, DrawCommandType::IndexedDraw);
    EXPECT_EQ(counts(draws), (std::vector<u32>{3, 6, 9}));
    for (const RecordedCommand& r : draws) {
        SCOPED_TRACE(r.count);
        EXPECT_EQ(r.tags, std::vector<std::string>{"ISC"});
        EXPECT_EQ(r.target, captureView());
        EXPECT_EQ(r.depth, captureDepth());
        EXPECT_EQ(std::vector<s32>(r.viewport, r.viewport + 4), (std::vector<s32>{0, 0, 32, 32}));
        // A technique value packs the variant in its upper 16 bits and the technique index in the
        // lower 16.
        EXPECT_EQ(r.technique, (IP::kFrontVariant << 16) | kTechniqueIndex);
        EXPECT_EQ((r.key >> kDrawPassShift) & 31u, 1u);
        EXPECT_EQ(r.key & kDrawSortValueMask, 0u) << "sub-index 0";
        // Blend index 7, reference 0, no alpha test (the fixed-alpha bit reaches the record only
        // for a target that keeps alpha).
        const u32 flags = r.records->shader->flags;
        // The shader flags hold the blend index in the eight bits from bit 3 and the alpha
        // reference in the eight bits from bit 11.
        EXPECT_EQ((flags >> 3) & 0xFFu, 7u);
        EXPECT_EQ((flags >> 11) & 0xFFu, 0u);
        EXPECT_EQ(flags & DrawShaderFlag::kAlphaTest, 0u);
        EXPECT_EQ(shaderFlagsTopology(flags), static_cast<u32>(DrawTopology::TriangleList));
    }
    // The tag sorts in pass 0.
    ASSERT_FALSE(draws.empty());
    // The two levels of key differ: the draws carry pass 1 in their own keys, while the tag
    // enclosing them carries pass 0 in its key.
    EXPECT_EQ((draws[0].tagKeys[0] >> kDrawPassShift) & 31u, 0u);
}

// A primitive is drawn when the cluster bit numbered like its material is on. With bits 0 and 130
// set, the materials 0, 5 and 130 leave the first and third primitives, whose index counts are 3
// and 9.
TEST_F(CaptureDrawTest, ClusterBitsChooseThePrimitivesByMaterialNumber) {
    struct Case {
        const char* what;
        std::vector<u32> bitsOn; // after clearing all
        std::vector<u32> drawn;  // index counts
    };
    const Case cases[] = {
        {"every bit clear", {}, {}},
        {"bit 5 only", {5}, {6}},
        {"bit 130, past the bits a tool shows", {130}, {9}},
        {"bits 0 and 130", {0, 130}, {3, 9}},
    };
    uModel* model = addModel({{0}, {5}, {130}});
    mCapture.setCamTargetUnit(model);
    mCapture.setDrawTargetUnit(0, model);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bits persist in mCapture, so without this reset a case would also draw what the
        // cases before it had switched on.
        mCapture.mIsc.setAllClusterBits(false);
        for (u32 bit : c.bitsOn)
            mCapture.mIsc.setClusterBit(bit, true);
        const std::vector<RecordedCommand> all = capture();
        EXPECT_EQ(counts(ofType(all, DrawCommandType::IndexedDraw)), c.drawn);
        // The target is cleared whatever is drawn.
        EXPECT_EQ(ofType(all, DrawCommandType::Clear).size(), 1u);
    }
}

// Two slots hold the same model of two primitives and both sides are drawn, which gives 2 * 2 * 2
// = 8 draws. The single clear matters: a second one between the sides would wipe the front side's
// result.
TEST_F(CaptureDrawTest, WithUseBackTheFarSideIsDrawnInSubPassOneWithVariantOneAfterOneClear) {
    uModel* model = addModel({{0}, {7}});
    mCapture.setCamTargetUnit(model);
    mCapture.setDrawTargetUnit(0, model);
    mCapture.setDrawTargetUnit(4, model);
    mCapture.mIsc.mUseBack = true;
    const std::vector<RecordedCommand> all = capture();
    EXPECT_EQ(ofType(all, DrawCommandType::Clear).size(), 1u);
    const std::vector<RecordedCommand> draws = ofType(all, DrawCommandType::IndexedDraw);
    ASSERT_EQ(draws.size(), 8u);
    for (u32 i = 0; i < draws.size(); ++i) {
        SCOPED_TRACE(i);
        // The first four draws are the front side and the last four the back. Draw 5, for example,
        // is a back draw of the second primitive: 3 * (5 % 2 + 1) = 6 indices.
        const bool back = i >= 4;
        EXPECT_EQ(draws[i].count, 3u * (i % 2 + 1));
        EXPECT_EQ(draws[i].technique >> 16, back ? IP::kBackVariant : IP::kFrontVariant);
        EXPECT_EQ(draws[i].technique & 0xFFFFu, kTechniqueIndex);
        EXPECT_EQ((draws[i].key >> kDrawPassShift) & 31u, 1u);
        // The low part of the sort key holds the sub-pass, so within pass 1 front draws get 0 and
        // back draws 1.
        EXPECT_EQ(draws[i].key & kDrawSortValueMask, back ? 1u : 0u);
        EXPECT_EQ(draws[i].target, captureView());
        // The same constants for both sides.
        EXPECT_EQ(draws[i].carried[kView], draws[0].carried[kView]);
    }
}

TEST_F(CaptureDrawTest, NothingIsRecordedWithoutALiveCameraTargetOrWithoutTextures) {
    uModel* model = addModel({{0}});
    mCapture.setDrawTargetUnit(0, model);
    EXPECT_TRUE(capture().empty()) << "no camera target";

    mCapture.setCamTargetUnit(model);
    // The unit still exists and is still assigned; its state alone has to stop the capture.
    model->setBeFlag(cUnit::kBeKill);
    EXPECT_TRUE(capture().empty()) << "a camera target being killed";

    // Brings the camera target back to life, so that the empty results below can come only from
    // the textures.
    model->setBeFlag(cUnit::kBeAlive);
    // Either texture missing.
    for (const bool colour : {true, false}) {
        uISC half;
        half.init();
        // A reference to the unit's own pointer member, so setting it to null below changes the
        // unit itself. The release comes first because the pointer is needed for it, and the null
        // keeps the unit from using or releasing that texture again.
        nDraw::Texture*& gone = colour ? half.mpTexDepthNorm : half.mpTexDepth;
        gone->release();
        gone = nullptr;
        half.setCamTargetUnit(model);
        half.setDrawTargetUnit(0, model);
        newFrame();
        // Drawn directly, since capture() works on the fixture's mCapture and not on this local
        // unit.
        half.draw(&d());
        EXPECT_TRUE(readRecordedCommands(mSource, d(), kCarried).empty()) << colour;
    }
    uISC bare; // never initialised: no textures
    // Both targets are valid here, so the absent textures are the one reason left for recording
    // nothing.
    bare.setCamTargetUnit(model);
    bare.setDrawTargetUnit(0, model);
    newFrame();
    bare.draw(&d());
    EXPECT_TRUE(readRecordedCommands(mSource, d(), kCarried).empty());
}

TEST_F(CaptureDrawTest, DeadOrDeletedDrawTargetsAreSkipped) {
    uModel* camera = addModel({{0}});
    mCapture.setCamTargetUnit(camera);
    // Owned by the test and not made through addModel, so that it can be destroyed while a slot
    // still refers to it.
    auto doomed = std::make_unique<uModel>();
    doomed->setBeFlag(cUnit::kBeAlive);
    doomed->setModel(loadModel(captureModel({{0}, {0}}, 0)));
    uModel* dying = addModel({{0}, {0}, {0}});
    mCapture.setDrawTargetUnit(0, doomed.get());
    mCapture.setDrawTargetUnit(1, dying);
    mCapture.setDrawTargetUnit(3, camera);
    // Both this change and the deletion below come after the slots were filled, so checking a
    // target at assignment would not be enough: the slot has to notice the deletion, and the draw
    // has to look at the unit's state.
    dying->setBeFlag(cUnit::kBeDying);
    doomed.reset();
    EXPECT_EQ(mCapture.getDrawTargetUnit(0), nullptr);
    // The deleted model would add counts 3 and 6 and the dying one 3, 6 and 9; a lone 3 is the
    // camera model in slot 3.
    EXPECT_EQ(counts(ofType(capture(), DrawCommandType::IndexedDraw)), (std::vector<u32>{3}));
}

TEST_F(CaptureDrawTest, UnitsThatAreNoModelsAreRefusedAsTargets) {
    cUnit plain;
    // Alive, so a refusal can only come from the unit's type and not from its state.
    plain.setBeFlag(cUnit::kBeAlive);
    uModel* model = addModel({{0}});
    mCapture.setCamTargetUnit(model);
    mCapture.setDrawTargetUnit(0, model);
    mCapture.setDrawTargetUnit(1, &plain);
    // The refused unit leaves its slot empty and does not disturb slot 0, whose model still draws
    // below.
    EXPECT_EQ(mCapture.getDrawTargetUnit(1), nullptr);
    EXPECT_EQ(counts(ofType(capture(), DrawCommandType::IndexedDraw)), (std::vector<u32>{3}));

    // Through the property as a scene file would set it.
    DvPropertyList list;
    mCapture.registerProperties(&list);
    DvProperty* camera = list.find(PropertyType::ClassRef, "mpCamTargetUnit");
    ASSERT_NE(camera, nullptr);
    // The camera slot holds a valid model at this point. Setting a unit of the wrong type empties
    // the slot instead of keeping the old model, so the capture that follows records nothing.
    camera->setObject(&plain);
    EXPECT_EQ(camera->getObject(), nullptr);
    EXPECT_TRUE(capture().empty());
}

TEST_F(CaptureDrawTest, EachDrawTargetPropertySetsItsOwnSlot) {
    DvPropertyList list;
    mCapture.registerProperties(&list);
    uModel* camera = addModel({{0}});
    mCapture.setCamTargetUnit(camera);
    for (u32 i = 0; i < uISC::kDrawTargets; ++i) {
        SCOPED_TRACE(i);
        // Two primitives, against one in the camera model, which sits in no draw slot. The
        // expected counts 3 and 6 therefore also show that being the camera target does not get a
        // model drawn.
        uModel* model = addModel({{0}, {0}});
        const std::string name = "mpDrawTargetUnit[" + std::to_string(i) + "]";
        DvProperty* slot = list.find(PropertyType::ClassRef, name.c_str());
        ASSERT_NE(slot, nullptr);
        slot->setObject(model);
        EXPECT_EQ(slot->getObject(), model);
        // Checks the other slots as well, so a property bound to the wrong index shows up even if
        // the model is drawn.
        for (u32 k = 0; k < uISC::kDrawTargets; ++k)
            EXPECT_EQ(mCapture.getDrawTargetUnit(k), k == i ? model : nullptr) << k;
        EXPECT_EQ(counts(ofType(capture(), DrawCommandType::IndexedDraw)), (std::vector<u32>{3, 6}));
        // Empties the slot again; otherwise the next round would find two slots filled and both
        // checks above would fail.
        slot->setObject(nullptr);
    }
}

TEST_F(CaptureDrawTest, AnIndexPastTheFiveSlotsIsRefused) {
    auto unit = std::make_unique<uISC>(); // on the heap, where a write past its slots is seen
    uModel* model = addModel({{0}});
    // Valid indices run from 0 to 4, so kDrawTargets itself is the first one past the end. The
    // setter ignores it, and the two readers answer null and false.
    unit->setDrawTargetUnit(uISC::kDrawTargets, model);
    EXPECT_EQ(unit->getDrawTargetUnit(uISC::kDrawTargets), nullptr);
    EXPECT_FALSE(unit->isDrawTargetAlive(uISC::kDrawTargets));
    for (u32 k = 0; k < uISC::kDrawTargets; ++k)
        EXPECT_EQ(unit->getDrawTargetUnit(k), nullptr) << k;
}

TEST_F(CaptureDrawTest, InitMakesTheTwo32By32Textures) {
    // The expected depth flags are 10 in the field from bit 12 and 10 in the field from bit 20,
    // that is 0xA000 | 0xA00000 = 0xA0A000.
    struct Case {
        const nDraw::Texture* texture;
        u32 format, usage, misc;
    };
    // Made with no flags: the colour target keeps its format's encoding, the depth target its
    // default encode and decode modes 10.
    const Case cases[] = {{mCapture.mpTexDepthNorm, 2, 2, 0},
                          {mCapture.mpTexDepth, 15, 5, (10u << 12) | (10u << 20)}};
    for (const Case& c : cases) {
        ASSERT_NE(c.texture, nullptr);
        SCOPED_TRACE(c.format);
        EXPECT_EQ(c.texture->getWidth(), 32u);
        EXPECT_EQ(c.texture->getHeight(), 32u);
        EXPECT_EQ(c.texture->getLevelCount(), 1u);
        EXPECT_EQ(c.texture->getArrayCount(), 1u);
        EXPECT_EQ(c.texture->getTextureType(), nDraw::Texture::kType2D);
        EXPECT_EQ(c.texture->getFormat(), c.format);
        EXPECT_EQ(c.texture->getUsageType(), c.usage);
        EXPECT_EQ(c.texture->getMiscFlags(), c.misc);
    }
    EXPECT_NE(captureView(), nullptr);
    EXPECT_NE(captureDepth(), nullptr);
    // A second init keeps them.
    const nDraw::Texture* before = mCapture.mpTexDepthNorm;
    // The fixture's unit already has its textures, so this call must leave the pointer alone; a
    // replacement would strand anyone who had kept the earlier texture.
    mCapture.init();
    EXPECT_EQ(mCapture.mpTexDepthNorm, before);
}

// ---- the transforms and techniques per target ----

TEST_F(CaptureDrawTest, ARigidTargetTakesTheRigidTechniqueAndItsTransposedWorldRows) {
    Matrix44 world = identityMatrix();
    f32 v = 1.0f;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 3; ++c)
            world.m[r][c] = v++;
    uModel* model = addModel({{0, 3}}, 0, world);
    mCapture.setCamTargetUnit(model);
    mCapture.setDrawTargetUnit(0, model);
    const std::vector<RecordedCommand> draws = ofType(capture(), DrawCommandType::IndexedDraw);
    ASSERT_EQ(draws.size(), 1u);
    const RecordedCommand& r = draws[0];
    // entryOf turns a bound value back into the parameter entry it came from. A switch that yields
    // its own entry, as the layout and updated-vertex switches do below, still has its default and
    // was not selected.
    EXPECT_EQ(entryOf(r.carried[kTechniqueSwitch]), IP::kRigidTechnique);
    // The vertex kind of a rigid target's primitive changes nothing.
    EXPECT_EQ(entryOf(r.carried[kLayoutSwitch]), IP::kLayoutSwitch);
    EXPECT_EQ(entryOf(r.carried[kUpdatedVertex]), MP::kUpdatedVertexSwitch);
    const f32* rows = blockOf(r.carried[kWorldRows]);
    ASSERT_NE(rows, nullptr);
    const std::vector<f32> expected = {1, 4, 7, 10, 2, 5, 8, 11, 3, 6, 9, 12};
    EXPECT_EQ(std::vector<f32>(rows, rows + 12), expected);
}

// Two independent choices are checked. Joint count against the border picks the skinning pair:
// above the border both switches keep their defaults; otherwise up to 32 joints take the small
// pair, and more take the large A with B at its default. Vertex kind picks technique and layout:
// 1, 2, 3 and 4, and 5 and 9 give entries 0, 1, 2 and 3.
TEST_F(CaptureDrawTest, ASkinnedTargetSelectsItsVariantsByJointCountAndVertexKind) {
    struct Case {
        u32 joints;
        u32 limit;
        u32 skinningA, skinningB;
    };
    const Case cases[] = {
        {3, kSkinningLimit, MP::kSkinningSmallA, MP::kSkinningSmallB},
        {40, kSkinningLimit, MP::kSkinningLargeA, MP::kSkinningSwitchB},
        {3, 3, MP::kSkinningSmallA, MP::kSkinningSmallB},
        {3, 2, MP::kSkinningSwitchA, MP::kSkinningSwitchB},
        {32, kSkinningLimit, MP::kSkinningSmallA, MP::kSkinningSmallB},
        {33, kSkinningLimit, MP::kSkinningLargeA, MP::kSkinningSwitchB},
        {40, 40, MP::kSkinningLargeA, MP::kSkinningSwitchB},
        {40, 39, MP::kSkinningSwitchA, MP::kSkinningSwitchB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.joints << " joints, limit " << c.limit);
        mRender->mSkinningBorder = c.limit;
        // The order of the kinds matters. Kind 0 selects nothing, so placed last it inherits entry
        // 3 from kind 9; at another position it would inherit something else and the tables below
        // would no longer fit.
        uModel* model = addModel({{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 9}, {0, 0}}, c.joints);
        mCapture.setCamTargetUnit(model);
        mCapture.setDrawTargetUnit(0, model);
        const std::vector<RecordedCommand> draws = ofType(capture(), DrawCommandType::IndexedDraw);
        ASSERT_EQ(draws.size(), 7u);
        const u32 techniques[7] = {IP::kSkinnedTechnique[0], IP::kSkinnedTechnique[1],
                                   IP::kSkinnedTechnique[2], IP::kSkinnedTechnique[2],
                                   IP::kSkinnedTechnique[3], IP::kSkinnedTechnique[3],
                                   IP::kSkinnedTechnique[3]};
        const u32 layouts[7] = {IP::kSkinnedLayout[0], IP::kSkinnedLayout[1], IP::kSkinnedLayout[2],
                                IP::kSkinnedLayout[2], IP::kSkinnedLayout[3], IP::kSkinnedLayout[3],
                                IP::kSkinnedLayout[3]};
        for (u32 i = 0; i < 7; ++i) {
            SCOPED_TRACE(i);
            // Kind 0 (the last) keeps what the one before it chose.
            EXPECT_EQ(entryOf(draws[i].carried[kTechniqueSwitch]), techniques[i]);
            EXPECT_EQ(entryOf(draws[i].carried[kLayoutSwitch]), layouts[i]);
            EXPECT_EQ(entryOf(draws[i].carried[kSkinningA]), c.skinningA);
            EXPECT_EQ(entryOf(draws[i].carried[kSkinningB]), c.skinningB);
            // The palette is bound; the rigid rows are not written.
            EXPECT_NE(blockOf(draws[i].carried[kPalette]), nullptr);
            EXPECT_EQ(blockOf(draws[i].carried[kWorldRows]), nullptr);
        }
    }
}

// ---- the cameras ----

TEST_F(CaptureDrawTest, TheWorldCameraLooksThroughTheBoxOnTheJointFromItsBackFace) {
    uModel* model = addModel({{0}}, 3);
    // Joint 1 rests stretched twice along y in the model.
    mModels.back()->mpJointMatrix[1].m[1][1] = 2.0f;
    // Joint 1 in the world: scaled by 2, 3 and 4 along its axes, at (10, 20, 30).
    Matrix44 joint = translationBy(10.0f, 20.0f, 30.0f);
    joint.m[0][0] = 2.0f, joint.m[1][1] = 3.0f, joint.m[2][2] = 4.0f;
    model->mpJoint[1].mWmat = joint;
    mCapture.setCamTargetUnit(model);
    mCapture.mIsc.mJoint = 1;
    mCapture.mIsc.mCam.coord = translationBy(0.0f, 0.0f, 60.0f);
    mCapture.mIsc.mCam.extent = Vector3{40.0f, 20.0f, 50.0f, 0.0f};
    capture();

    // The model's joint 1 rests at x = 1; positions are packed from (-2, 1, -1) over a range of 6,
    // so the box's model space is a sixth of the size (a third along y), shifted by (3, -1, 1) / 6.
    const Matrix44& m = mCapture.mIsc.mJointMatrix;
    // Rest scale divided by the packing range gives the diagonal: 1/6, 2/6 and 1/6. The
    // translation is the rest position minus the packing origin over the range, so x is (1 - (-2))
    // / 6 = 3/6.
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(m.m[r][c], r == c ? (r == 1 ? 2.0 : 1.0) / 6.0 : 0.0, 1e-6) << r << " " << c;
    EXPECT_NEAR(m.m[3][0], 3.0 / 6.0, 1e-6);
    EXPECT_NEAR(m.m[3][1], -1.0 / 6.0, 1e-6);
    EXPECT_NEAR(m.m[3][2], 1.0 / 6.0, 1e-6);

    // Without their scales the joints only move the box: its centre goes to (0.5 + 10, 20 - 1/6,
    // 60 + 1/6 + 30) and each half size is the extent times both scales of its axis.
    const f32 cx = 10.5f, cy = 20.0f - 1.0f / 6.0f, cz = 90.0f + 1.0f / 6.0f;
    // The scales missing from the centre go into the half sizes: x is 40 * 1/6 * 2 = 13.33, y is
    // 20 * 2/6 * 3 = 20 and z is 50 * 1/6 * 4 = 33.33.
    const f32 ex = 40.0f / 6.0f * 2.0f, ey = 20.0f / 3.0f * 3.0f, ez = 50.0f / 6.0f * 4.0f;
    const Matrix44& vp = mCapture.mCaptureViewProj;
    const Vector4 centre = project(vp, cx, cy, cz);
    EXPECT_NEAR(centre.x, 0.0, 1e-4);
    EXPECT_NEAR(centre.y, 0.0, 1e-4);
    // Right-handed, looking along +z with y up: +x of the world is the left edge.
    EXPECT_NEAR(project(vp, cx + ex, cy, cz).x, -1.0, 1e-4);
    EXPECT_NEAR(project(vp, cx, cy + ey, cz).y, 1.0, 1e-4);
    // Near 1 and far 2 ez + 1 from the eye on the -z face.
    EXPECT_NEAR(project(vp, cx, cy, cz - ez + 1.0f).z, 0.0, 1e-4);
    // The eye stands at cz - ez = 56.83, so the near plane is at 57.83 and the far plane at 56.83
    // + 66.67 + 1 = 124.5, one unit behind the box's back face.
    EXPECT_NEAR(project(vp, cx, cy, cz + ez + 1.0f).z, 1.0, 1e-4);
    EXPECT_NEAR(mCapture.mCaptureDir.x, 0.0, 1e-5);
    EXPECT_NEAR(mCapture.mCaptureDir.y, 0.0, 1e-5);
    // The axis points from the back of the box towards the eye, against the view direction, and
    // its length is the full depth of the box, 2 * 33.33 = 66.67.
    EXPECT_NEAR(mCapture.mCaptureDir.z, -2.0 * ez, 1e-4);
    EXPECT_EQ(mCapture.mCaptureDir.w, 0.0f);

    // The stored box in the model's space: the same rules on the box as it is.
    const Vector4 modelCentre = project(mCapture.mModelViewProj, 0.0f, 0.0f, 60.0f);
    EXPECT_NEAR(modelCentre.x, 0.0, 1e-4);
    EXPECT_NEAR(project(mCapture.mModelViewProj, 0.0f, 20.0f, 60.0f).y, 1.0, 1e-4);
    // No packing or joint scale enters here: the extent of 50 is doubled as it stands.
    EXPECT_NEAR(mCapture.mModelDir.z, -100.0, 1e-4);
}

TEST_F(CaptureDrawTest, TheBoxGoesOnItsJointAndOnTheModelForAJointTheModelLacks) {
    struct Case {
        const char* what;
        u32 joint;
        f32 place[3]; // where the joints' and the model's matrices put the box's origin
    };
    const Case cases[] = {
        {"joint 0", 0, {-500.0f, -400.0f, -300.0f}},
        {"past the three joints", 7, {100.0f, 0.0f, 0.0f}},
        {"the model's own matrix (-1)", 0xFFFFFFFFu, {100.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uModel* model = addModel({{0}}, 3, translationBy(100.0f, 0.0f, 0.0f));
        // Joints and model are placed far apart, and the joints differ by one unit in x, so a
        // fallback to the wrong matrix moves the centre well outside the tolerance.
        for (u32 j = 0; j < 3; ++j)
            model->mpJoint[j].mWmat = translationBy(-500.0f + j, -400.0f, -300.0f);
        mCapture.setCamTargetUnit(model);
        mCapture.mIsc.mJoint = c.joint;
        mCapture.mIsc.mCam.coord = identityMatrix();
        mCapture.mIsc.mCam.extent = Vector3{10.0f, 10.0f, 10.0f, 0.0f};
        // Drawing refreshes the matrices, so this makes sure a capture took place; otherwise the
        // checks below could read the camera of the case before.
        ASSERT_EQ(ofType(capture(), DrawCommandType::Clear).size(), 1u);
        // Joint 0 rests at the origin and a missing joint has no rest matrix: the model-space
        // matrix only undoes the packing.
        EXPECT_NEAR(mCapture.mIsc.mJointMatrix.m[3][0], 2.0 / 6.0, 1e-6);
        // The box centre: the packing shift (1/3, -1/6, 1/6) at unit scale, then the placement.
        const Vector4 centre = project(mCapture.mCaptureViewProj, c.place[0] + 1.0f / 3.0f,
                                       c.place[1] - 1.0f / 6.0f, c.place[2] + 1.0f / 6.0f);
        EXPECT_NEAR(centre.x, 0.0, 1e-4);
        EXPECT_NEAR(centre.y, 0.0, 1e-4);
    }
}

// The block's words 0 to 15 take the matrix and words 128 to 130 the axis. Each part is written
// whole or not at all: 15 words are one short for the matrix, so all of them keep their defaults,
// and 130 words are one short for the axis.
TEST_F(CaptureDrawTest, TheViewBlockCarriesTheCaptureCameraAndDepthAxisAsFarAsItReaches) {
    uModel* model = addModel({{0}}, 0, translationBy(0.0f, 5.0f, 0.0f));
    mCapture.setCamTargetUnit(model);
    mCapture.setDrawTargetUnit(0, model);
    mCapture.mIsc.mCam.extent = Vector3{8.0f, 4.0f, 2.0f, 0.0f};
    // A package whose view block stops short gets what it holds: the source aborts the test when
    // a block is written past its end.
    struct Case {
        u32 words;
        bool matrix, axis;
    };
    const Case cases[] = {
        {132, true, true}, {131, true, true}, {130, true, false}, {108, true, false}, {15, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // Filling the block with -1 makes words the capture left alone recognisable.
        mSource.setBlock(DrawParam::kViewBlock, c.words, -1.0f);
        const std::vector<RecordedCommand> draws = ofType(capture(), DrawCommandType::IndexedDraw);
        ASSERT_EQ(draws.size(), 1u);
        const f32* view = blockOf(draws[0].carried[kView]);
        ASSERT_NE(view, nullptr);
        for (u32 r = 0; r < 4; ++r)
            for (u32 k = 0; k < 4; ++k)
                if (4 * r + k < c.words) {
                    EXPECT_EQ(view[4 * r + k], c.matrix ? mCapture.mCaptureViewProj.m[r][k] : -1.0f)
                        << r << k;
                }
        // Word 130 exists only in blocks of at least 131 words; the guard keeps the reads below
        // inside the block.
        if (c.words > 130) {
            EXPECT_EQ(view[128], c.axis ? mCapture.mCaptureDir.x : -1.0f);
            EXPECT_EQ(view[129], c.axis ? mCapture.mCaptureDir.y : -1.0f);
            EXPECT_EQ(view[130], c.axis ? mCapture.mCaptureDir.z : -1.0f);
        }
        // The rest keeps the block's defaults.
        for (u32 at : {16u, 107u, 127u, 131u})
            if (at < c.words) {
                EXPECT_EQ(view[at], -1.0f) << at;
            }
        newFrame();
    }
    // Twice the z extent of 2, negated. This model has no joints, and its extent is used without
    // the packing scale seen on jointed models.
    EXPECT_FLOAT_EQ(mCapture.mCaptureDir.z, -4.0f);
}

// ---- the read interface ----

TEST_F(CaptureDrawTest, QueriedAsACaptureItGivesTheValuesOfItsLastDraw) {
    uModel* model = addModel({{0}}, 0, translationBy(3.0f, 4.0f, 5.0f));
    mCapture.setCamTargetUnit(model);
    // The query goes through the base class, as a holder that knows no more than DvObject would do
    // it; an unknown id has to give null.
    DvObject* object = &mCapture;
    auto* read = static_cast<ImageSpaceCapture*>(object->query(kImageSpaceCaptureQuery));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(object->query(0x12345678), nullptr);
    EXPECT_EQ(read->getCaptureDepthNormal(), mCapture.mpTexDepthNorm);
    EXPECT_NE(read->getCaptureDepthNormal(), nullptr);

    mCapture.mIsc.mCam.extent = Vector3{10.0f, 10.0f, 30.0f, 0.0f};
    capture();
    // A copy, so the second capture below cannot change the matrix being checked here.
    const Matrix44 first = read->getCaptureViewProjection();
    EXPECT_NEAR(read->getCaptureDepthAxis().z, -60.0, 1e-4);
    EXPECT_NEAR(project(first, 3.0f, 4.0f, 5.0f).x, 0.0, 1e-4);

    // The next draw's camera replaces it.
    model->mWmat = translationBy(-7.0f, 0.0f, 0.0f);
    mCapture.mIsc.mCam.extent = Vector3{10.0f, 10.0f, 20.0f, 0.0f};
    capture();
    EXPECT_NEAR(project(read->getCaptureViewProjection(), -7.0f, 0.0f, 0.0f).x, 0.0, 1e-4);
    EXPECT_NEAR(read->getCaptureDepthAxis().z, -40.0, 1e-4);
    EXPECT_EQ(read->getCaptureDepthAxis().w, 0.0f);
}

} // namespace capture_draw_test
