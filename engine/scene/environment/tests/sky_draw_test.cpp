/*
 * Draws parts of the sky into a recorder and checks the recorded commands, buffers and constant
 * blocks against values worked out by hand. The early tests read the dome and star buffers back,
 * the middle ones follow the passes from depth tables through scatter maps to dome, stars, sun and
 * moon, and the last ones cover the fog unit and its tie to the sky that owns it. Most
 * expectations are exact numbers, so a change to a grid size, a block layout or the order of
 * random draws shows up here first.
 */
#include "engine/scene/environment/tests/sky_draw_fixture.h"

#include "engine/render/device/gpu_query.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace sky_draw_test {

// ---- grid and stars ----

TEST_F(SkyDrawTest, DomeGridIsOneStripOverTheScreen) {
    // Each of the 31 rows takes 32 index pairs plus 2 joining indices, 66 in all, so the buffer
    // holds 31 x 66 = 2046. The draw leaves out the last row's two joiners, which lead nowhere:
    // 2044.
    ASSERT_EQ(mSky.domeIndexCount(), 2044u);
    const u32 x = 32, y = 32;
    const std::vector<u16> indices = contents<u16>(mSky.mpDomeIndexBuffer, (y - 1) * (x + 1) * 2);
    ASSERT_EQ(indices.size(), 2046u);
    u32 at = 0;
    for (u32 r = 0; r + 1 < y; ++r) {
        for (u32 j = 0; j < x; ++j) {
            ASSERT_EQ(indices[at++], r * x + j) << "row " << r;
            ASSERT_EQ(indices[at++], (r + 1) * x + j) << "row " << r;
        }
        // The joiners repeat the row's last vertex and then the next row's first, which makes
        // triangles without area that carry the strip back to the left edge. After row 0 they are
        // 63 and 32, and row 1 starts with 32, 64.
        EXPECT_EQ(indices[at++], (r + 2) * x - 1);
        EXPECT_EQ(indices[at++], (r + 1) * x);
    }
    const std::vector<f32> vertices = contents<f32>(mSky.mpDomeVertexBuffer, x * y * 2);
    ASSERT_EQ(vertices.size(), 2048u);
    // Two floats a vertex, already in clip space: the first vertex is the top left corner and the
    // last one the bottom right.
    EXPECT_EQ(vertices[0], -1.0f);
    EXPECT_EQ(vertices[1], 1.0f);
    EXPECT_FLOAT_EQ(vertices[2 * (x * y - 1)], 1.0f);
    EXPECT_FLOAT_EQ(vertices[2 * (x * y - 1) + 1], -1.0f);
    EXPECT_EQ(mSky.mpRayleighScatterMap->getWidth(), 32u);
    EXPECT_EQ(mSky.mpTempCloudMap->getHeight(), 32u);
}

// When both sizes cannot be had, the row count gives way and the column count stays. With 300
// columns, 218 rows make 65400 vertices while 219 would make 65700, past the 65536 that 16 bits
// can name; with 1000 columns the limit is 65 rows. 256 x 256 is exactly 65536 and is kept.
TEST_F(SkyDrawTest, GridSizesAreKeptWhereTheStripCanIndexThem) {
    struct Case {
        u32 x, y;
        u32 keptX, keptY;
    };
    // Below 2 the grid would divide by zero; past 65536 vertices 16-bit indices wrap.
    const Case cases[] = {{0, 0, 2, 2},         {1, 5, 2, 5},         {7, 3, 7, 3},
                          {256, 256, 256, 256}, {300, 300, 300, 218}, {1000, 100, 1000, 65}};
    // One sky runs through all the cases, so each setDivX() meets the row count left by the case
    // before it.
    for (const Case& c : cases) {
        mSky.setDivX(c.x);
        mSky.setDivY(c.y);
        ASSERT_EQ(mSky.getDivX(), c.keptX) << c.x << " x " << c.y;
        ASSERT_EQ(mSky.getDivY(), c.keptY) << c.x << " x " << c.y;
        const u32 vertices = c.keptX * c.keptY;
        const u32 count = (c.keptY - 1) * (c.keptX + 1) * 2;
        const std::vector<u16> indices = contents<u16>(mSky.mpDomeIndexBuffer, count);
        ASSERT_EQ(indices.size(), count);
        // The largest index must be the last vertex: a smaller one would mean that indices wrapped
        // or that a row was left out. For 256 x 256 it is 65535.
        u32 largest = 0;
        for (u16 i : indices)
            largest = std::max<u32>(largest, i);
        EXPECT_EQ(largest, vertices - 1) << c.x << " x " << c.y;
    }
}

TEST_F(SkyDrawTest, CatalogueStarsArePlacedInTheTiltedFrameAndColouredByTemperature) {
    // One star on the equator at right ascension 0, one a quarter turn further, one at the pole.
    // The fields are right ascension and declination in radians, temperature, brightness.
    const StarCatalogEntry stars[3] = {
        {0.0f, 0.0f, 5800.0f, 1.0f}, {1.5707964f, 0.0f, 3000.0f, 0.5f}, {0.0f, 1.5707964f, 20000.0f, 0.25f}};
    rStarCatalog catalog;
    ASSERT_TRUE(catalog.setStars(stars, 3));
    EXPECT_EQ(mSky.getStarNum(), 1000u);
    mSky.setStarCatalog(&catalog);
    EXPECT_EQ(mSky.getStarNum(), 3u);
    // The frame is tilted by 23.4 degrees about z, whose cosine is 0.917755 and sine 0.397148. The
    // first star lies on the z axis and does not move, while the other two, at x and y before the
    // tilt, turn within the xy plane.
    const f32 expected[3][3] = {{0, 0, 1}, {0.917755f, -0.397148f, 0}, {0.397148f, 0.917755f, 0}};
    // Four corners a star. They share direction and colour and differ in the corner field alone.
    const std::vector<StarVertex> v = contents<StarVertex>(mSky.mpStarVertexBuffer, 12);
    ASSERT_EQ(v.size(), 12u);
    const f32 corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (u32 i = 0; i < 3; ++i) {
        Vector3 colour;
        uSky::colorTemperatureToRgb(colour, stars[i].temperature, stars[i].brightness);
        for (u32 k = 0; k < 4; ++k) {
            const StarVertex& s = v[i * 4 + k];
            for (u32 c = 0; c < 3; ++c)
                EXPECT_NEAR(s.direction[c], expected[i][c], 1e-6f) << "star " << i;
            EXPECT_EQ(s.color[0], colour.x);
            EXPECT_EQ(s.color[2], colour.z);
            EXPECT_EQ(s.corner[0], corners[k][0]);
            EXPECT_EQ(s.corner[1], corners[k][1]);
        }
    }
    const std::vector<u16> indices = contents<u16>(mSky.mpStarIndexBuffer, 18);
    const u16 six[] = {0, 1, 2, 1, 2, 3};
    // Every star repeats the pattern four vertices further on: index 7 is the second star's
    // second, 1 + 4 = 5.
    for (u32 i = 0; i < 18; ++i)
        EXPECT_EQ(indices[i], six[i % 6] + 4 * (i / 6)) << i;
    // Raised again, the count is lowered by the next rebuild.
    mSky.setStarNum(500);
    EXPECT_EQ(mSky.getStarNum(), 3u);
    // An empty catalogue: no stars, nothing to draw.
    rStarCatalog empty;
    mSky.setStarCatalog(&empty);
    EXPECT_EQ(mSky.getStarNum(), 0u);
    EXPECT_EQ(mSky.mpStarVertexBuffer, nullptr);
    mSky.drawStars(&d());
    EXPECT_TRUE(draws().empty());
    // The sky outlives the catalogues declared in this test and holds a reference to the one it
    // was given, so it has to let go before they are destroyed.
    mSky.setStarCatalog(nullptr);
}

// Fixes the generator's use: five numbers a star, in the order height, angle, two for brightness,
// one for temperature. Taking them in another order would change the whole field for a given seed.
// No seed is set before the first comparison, so it also pins the default, 0x12345678.
TEST_F(SkyDrawTest, RandomStarsComeFromTheSeed) {
    mSky.setStarNum(4);
    // The first star from the generator, as the field is made.
    XorShiftRandom random(0x12345678);
    // The factor is 2^-32, which scales a 32-bit number to the range 0 to 1.
    const f32 u1 = static_cast<f32>(random.next()) * 2.3283064e-10f;
    const f32 u2 = static_cast<f32>(random.next()) * 2.3283064e-10f;
    const f32 ua = static_cast<f32>(random.next()) * 2.3283064e-10f;
    const f32 ub = static_cast<f32>(random.next()) * 2.3283064e-10f;
    const f32 uc = static_cast<f32>(random.next()) * 2.3283064e-10f;
    // A uniform height with a uniform angle spreads points evenly over a sphere; sqrt(1 - y * y)
    // is the radius of the circle at that height.
    const double y = 2.0 * u1 - 1.0, angle = 2.0 * 3.14159265358979 * u2;
    Vector3 colour;
    // Temperatures run from 2500 to 27500. Raising ub to the power 1.5 and multiplying by ua makes
    // faint stars far more common than bright ones.
    uSky::colorTemperatureToRgb(colour, uc * 25000.0f + 2500.0f, std::sqrt(ub * ub * ub) * ua);
    const std::vector<StarVertex> first = contents<StarVertex>(mSky.mpStarVertexBuffer, 16);
    ASSERT_EQ(first.size(), 16u);
    EXPECT_NEAR(first[0].direction[0], std::cos(angle) * std::sqrt(1 - y * y), 1e-5);
    EXPECT_NEAR(first[0].direction[1], y, 1e-6);
    EXPECT_NEAR(first[0].direction[2], std::sin(angle) * std::sqrt(1 - y * y), 1e-5);
    EXPECT_NEAR(first[0].color[1], colour.y, 1e-6f);

    // Setting the seed rebuilds the buffer at once, without a move() or a draw. Going back to the
    // first seed must give the same bytes.
    mSky.setStarRandomSeed(99);
    const std::vector<StarVertex> other = contents<StarVertex>(mSky.mpStarVertexBuffer, 16);
    EXPECT_NE(0, std::memcmp(first.data(), other.data(), sizeof(StarVertex) * 16));
    mSky.setStarRandomSeed(0x12345678);
    const std::vector<StarVertex> again = contents<StarVertex>(mSky.mpStarVertexBuffer, 16);
    EXPECT_EQ(0, std::memcmp(first.data(), again.data(), sizeof(StarVertex) * 16));

    // Four corners a star under 16-bit indices: the field stops where the last one can be named.
    mSky.setStarNum(20000);
    // 16384 stars x 4 corners = 65536 vertices, so the last corner is 16383 x 4 + 3 = 65535, the
    // highest 16-bit index.
    EXPECT_EQ(mSky.getStarNum(), 16384u);
    const std::vector<u16> indices = contents<u16>(mSky.mpStarIndexBuffer, 16384 * 6);
    ASSERT_EQ(indices.size(), 16384u * 6);
    EXPECT_EQ(indices.back(), 65535u);
}

// ---- the passes ----

TEST_F(SkyDrawTest, NightFrameRecordsEveryPass) {
    mSky.mMoonEnable = true;
    mResource.mPlanetRadius = 6370.0f; // another planet: its tables are rendered again
    mSky.move();
    mSky.draw(&d());
    const std::vector<Recorded> all = draws();
    // Sun and moon sprites are four-vertex draws too, so the full-screen passes are told apart by
    // not being in the sky draw pass.
    u32 quads = 0;
    for (const Recorded& r : all)
        quads += r.type == DrawCommandType::Draw && r.count == 4 && r.pass != SkyP::kSkyDrawPass;
    // Two depth tables, Rayleigh and Mie scatter, the starry-sky gradient: no cloud passes.
    EXPECT_EQ(quads, 5u);
    EXPECT_EQ(countTechnique(techniqueWord(SkyP::kScatterPass)), 2u);
    EXPECT_EQ(countTechnique(techniqueWord(SkyP::kStarrySkyPass)), 1u);
    bool dome = false, stars = false, sun = false, moon = false;
    for (const Recorded& r : all) {
        if (r.technique == techniqueWord(SkyP::kDomePass)) {
            dome = true;
            EXPECT_EQ(r.type, DrawCommandType::IndexedDraw);
            EXPECT_EQ(r.count, 2044u);
            EXPECT_EQ(r.pass, SkyP::kSkyDrawPass);
        } else if (r.technique == techniqueWord(SkyP::kStarPass)) {
            stars = true;
            // 1000 stars of 6 indices each.
            EXPECT_EQ(r.count, 6000u);
            EXPECT_EQ(r.first, 0u);
        } else if (r.technique == techniqueWord(SkyP::kSunPass)) {
            sun = true;
            EXPECT_EQ(r.count, 4u);
        } else if (r.technique == techniqueWord(SkyP::kMoonPass)) {
            moon = true;
        }
    }
    EXPECT_TRUE(dome && stars && sun && moon);
    // Each full-screen pass covers its own target: depth tables, scatter maps, the gradient.
    for (const Recorded& r : all) {
        if (r.type != DrawCommandType::Draw || r.pass == SkyP::kSkyDrawPass)
            continue;
        // What is neither the gradient nor a scatter pass counts as a depth table here, 256 x 256.
        // The scatter maps are 32 x 32 and the gradient is a strip of 128 x 1.
        const s32 width = r.technique == techniqueWord(SkyP::kStarrySkyPass) ? 128
                          : r.technique == techniqueWord(SkyP::kScatterPass) ? 32
                                                                             : 256;
        const s32 height = width == 128 ? 1 : width;
        EXPECT_EQ(r.viewport[2] - r.viewport[0], width) << r.technique;
        EXPECT_EQ(r.viewport[3] - r.viewport[1], height) << r.technique;
    }
    // Into the sky's own targets, in order: the two tables, the two scatter maps, the gradient.
    std::vector<const nDraw::RenderTargetView*> targets;
    for (const Recorded& r : all)
        if (r.type == DrawCommandType::Draw && r.pass != SkyP::kSkyDrawPass)
            targets.push_back(r.target);
    const std::vector<const nDraw::RenderTargetView*> expected = {
        mSky.mpRayleighDepthMap->mpRenderTargetViews[0], mSky.mpMieDepthMap->mpRenderTargetViews[0],
        mSky.mpRayleighScatterMap->mpRenderTargetViews[0], mSky.mpMieScatterMap->mpRenderTargetViews[0],
        mSky.mpStarrySkyColorTexture->mpRenderTargetViews[0]};
    // If the views had never been made, null targets would equal null expectations and the
    // comparison below would pass for nothing.
    ASSERT_NE(expected[0], nullptr);
    EXPECT_EQ(targets, expected);
    EXPECT_EQ(mSource.checkBlockGuards(), "");

    // The next frame with the planet unchanged renders no depth table.
    restart();
    mSky.move();
    mSky.draw(&d());
    u32 quadsAgain = 0;
    for (const Recorded& r : draws())
        quadsAgain += r.type == DrawCommandType::Draw && r.count == 4 && r.pass != SkyP::kSkyDrawPass;
    EXPECT_EQ(quadsAgain, 3u);
}

TEST_F(SkyDrawTest, WithoutAResourceNothingIsRecorded) {
    mSky.setResource(nullptr);
    mSky.draw(&d());
    EXPECT_TRUE(draws().empty());
}

// Clouds take part when thickness, cloudiness and scattering are all above zero. The cases set one
// of them to 0 at a time, and each must be enough to drop all three cloud passes.
TEST_F(SkyDrawTest, CloudPassesNeedThicknessAndScattering) {
    struct Case {
        f32 thickness, cloudiness, scattering;
        bool clouds;
    };
    const Case cases[] = {{500, 1, 1, true}, {0, 1, 1, false}, {500, 0, 1, false}, {500, 1, 0, false}};
    for (const Case& c : cases) {
        // draws() returns everything since the last rewind, so without this the counts of the
        // cases would add up.
        restart();
        mSky.mCloudThickness = c.thickness;
        mSky.mCloudiness = c.cloudiness;
        mSky.mCloudScattering = c.scattering;
        mSky.move();
        mSky.drawScatterMaps(&d());
        // Rayleigh, Mie, the gradient; with clouds the cloud map and its two blurs.
        EXPECT_EQ(draws().size(), c.clouds ? 6u : 3u)
            << c.thickness << " " << c.cloudiness << " " << c.scattering;
        // Drawn after the count above, so that the dome is not among the passes. Without clouds
        // its cloud map slot must hold 0, not a map.
        mSky.drawDome(&d());
        EXPECT_EQ(d().param(SkyP::kCloudScatterMap & 0xFFFu).value,
                  c.clouds ? reinterpret_cast<uintptr_t>(mSky.mpCloudScatterMap) : 0u);
    }
    // The blur block: the box row, the offsets and weights of a five-tap Gaussian.
    restart();
    mSky.setBlurConstants(&d());
    const f32* block = d().block(SkyP::kBlurConstants);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[2], 1.0f);
    // Offsets start at row 1, one row of four floats a tap: tap k sits (k - 2) / 32 from the
    // centre, 32 being the scatter map's width. Tap 0 is float 4 with -2/32 and tap 3 is float 16
    // with 1/32.
    EXPECT_FLOAT_EQ(block[4], -2.0f / 32.0f);
    EXPECT_FLOAT_EQ(block[16], 1.0f / 32.0f);
    // exp(-x * x) at x = -2 to 2, divided by the sum 1.77239 so that the weights add up to 1 and
    // the blur keeps the brightness: the centre is 1 / 1.77239 = 0.56421. They start at row 12,
    // float 48.
    const f32 weights[5] = {0.010333864f, 0.20756119f, 0.56420982f, 0.20756119f, 0.010333864f};
    for (u32 k = 0; k < 5; ++k)
        EXPECT_NEAR(block[(12 + k) * 4], weights[k], 1e-7f) << k;
    EXPECT_EQ(block[5], -1.0f); // not written
}

// The horizon option must reach the shader as the value of the switch, which is the first program
// object. Both the scatter passes and the dome have to select the same entry, 2570 when corrected
// and 2569 when not.
TEST_F(SkyDrawTest, HorizonOptionSelectsItsEntryInScatterAndDome) {
    for (bool corrected : {true, false}) {
        restart();
        mSky.mCorrectHorizon = corrected;
        const uintptr_t entry = mSource.mDefaults[corrected ? 2570 : 2569].value;
        mSky.drawScatterMaps(&d());
        mSky.drawDome(&d());
        // Counts the draws compared, since the loop would pass without checking anything if no
        // draw matched.
        u32 checked = 0;
        for (const Recorded& r : draws())
            if (r.technique == techniqueWord(SkyP::kScatterPass) ||
                r.technique == techniqueWord(SkyP::kDomePass)) {
                EXPECT_EQ(r.objects[0], entry) << corrected;
                ++checked;
            }
        EXPECT_EQ(checked, 3u); // Rayleigh, Mie, dome
    }
}

// Binding copies the sky's current constants whole, so the blocks must match them byte for byte.
// The gradient block is gathered field by field from the resource instead, and is checked float by
// float below.
TEST_F(SkyDrawTest, ConstantBlocksAreBoundFromTheCurrentCopy) {
    mSky.bindSkyConstants(&d());
    const f32* sky = d().block(SkyP::kSkyConstants);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(0, std::memcmp(sky, &mSky.currentSkyConstants(), sizeof(SkyConstants)));
    mSky.bindFogConstants(&d());
    const f32* fog = d().block(SkyP::kFogConstants);
    ASSERT_NE(fog, nullptr);
    EXPECT_EQ(0, std::memcmp(fog, &mSky.currentFogConstants(), sizeof(SkyFogConstants)));

    // The w of 9 is there to be noticed: it must not turn up in the block.
    for (u32 i = 0; i < 4; ++i)
        mResource.mStarrySkyColors[i] = Vector4{1.0f + i, 2.0f + i, 3.0f + i, 9.0f};
    mResource.mGradientStop1 = 0.7f;
    mResource.mGradientStop2 = 0.2f;
    // No move() comes before this: the gradient reads the resource when it is drawn.
    mSky.drawScatterMaps(&d());
    const f32* gradient = nullptr;
    for (const Recorded& r : draws())
        if (r.technique == techniqueWord(SkyP::kStarrySkyPass))
            gradient = reinterpret_cast<const f32*>(r.objects[1]);
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient[0], 1.0f);
    EXPECT_EQ(gradient[14], 6.0f);
    EXPECT_EQ(gradient[3], -1.0f); // w is not written
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(gradient[i * 4 + 0], 1.0f + i) << i;
        EXPECT_EQ(gradient[i * 4 + 1], 2.0f + i) << i;
        EXPECT_EQ(gradient[i * 4 + 2], 3.0f + i) << i;
        if (i < 3) {
            EXPECT_EQ(gradient[i * 4 + 3], -1.0f) << i;
        }
    }
    // The first stop fills the w of the fourth colour, float 3 x 4 + 3 = 15, and the second
    // follows at 16. The other three w stay at -1.
    EXPECT_EQ(gradient[15], 0.7f);
    EXPECT_EQ(gradient[16], 0.2f);
}

TEST_F(SkyDrawTest, StarsShowOnlyAtNightWithTheirBlock) {
    mSky.drawStars(&d());
    ASSERT_EQ(countTechnique(techniqueWord(SkyP::kStarPass)), 1u);
    EXPECT_EQ(mSky.getStarsDrawn(), 1000u);
    const f32* block = d().block(SkyP::kStarConstants);
    ASSERT_NE(block, nullptr);
    // Stars are stored in the celestial frame, so the block carries the celestial matrix times the
    // view projection.
    const Matrix44 expected = multiply(mSky.getCelestialMatrix(), *d().getViewProjectionMatrix());
    EXPECT_FLOAT_EQ(block[5], expected.m[1][1]);
    // Clip space is 2 high over 720 pixels, so 2 / 720 is one pixel and the sizes are two of them:
    // 4 / 720 in height. The width is scaled by 720 / 1280 to 4 / 1280, which keeps the star
    // square on screen.
    EXPECT_FLOAT_EQ(block[16], 720.0f / 1280.0f * 2.0f * 2.0f / 720.0f);
    EXPECT_FLOAT_EQ(block[17], 2.0f * 2.0f / 720.0f);
    EXPECT_EQ(block[18], 1.0f);
    EXPECT_EQ(block[19], 0.5f);
    EXPECT_GE(block[20], 0.0f);
    EXPECT_LT(block[20], 1.0f);
    restart();
    // mTime is in milliseconds and 3600000 is one hour, so this is noon. The drawn count has to go
    // back to 0, not keep last night's figure.
    mSky.mTime = 12 * 3600000;
    mSky.move();
    mSky.drawStars(&d());
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(mSky.getStarsDrawn(), 0u);
}

// The stars' pixel count is the samples their draw passed: the query brackets the star draw
// alone, under the draw's own key, so the frame's sort keeps the three together and in order.
TEST_F(SkyDrawTest, TheStarDrawAloneIsCountedByItsQueryUnderItsKey) {
    d().setPass(3, false); // whatever pass the context was in, the stars choose theirs
    mSky.drawStars(&d());
    ASSERT_NE(mSky.mpStarQuery, nullptr);
    // State commands are left out here. The checks further down still ask for neighbouring keys,
    // so nothing may be recorded between query and draw.
    std::vector<u32> around;
    for (u32 k = 0; k < d().mTagNum; ++k)
        if (typeOf(k) == DrawCommandType::Query || typeOf(k) == DrawCommandType::IndexedDraw)
            around.push_back(k);
    ASSERT_EQ(around.size(), 3u);
    ASSERT_EQ(typeOf(around[0]), DrawCommandType::Query);
    ASSERT_EQ(typeOf(around[1]), DrawCommandType::IndexedDraw);
    ASSERT_EQ(typeOf(around[2]), DrawCommandType::Query);
    const auto& begin = command<DrawQueryRecord>(around[0]);
    const auto& end = command<DrawQueryRecord>(around[2]);
    EXPECT_EQ(begin.end, kQueryBegin);
    EXPECT_EQ(end.end, kQueryEnd);
    EXPECT_EQ(begin.query, mSky.mpStarQuery);
    EXPECT_EQ(end.query, mSky.mpStarQuery);
    EXPECT_EQ(around[1], around[0] + 1);
    EXPECT_EQ(around[2], around[1] + 1);
    // With equal keys a sort that keeps the order of equals cannot part them, and no other draw
    // can slip in between unless it has the same key.
    for (u32 k : around)
        EXPECT_EQ(d().mpKeys[k].key, d().mpKeys[around[1]].key) << k;
    EXPECT_EQ(drawKeyPass(d().mpKeys[around[1]].key), SkyP::kSkyDrawPass);

    // A count back from the device is the figure; by day, once no count is out, it is 0.
    mSky.mpStarQuery->begin();
    mSky.mpStarQuery->end();
    EXPECT_EQ(mSky.getStarPixels(), 0u) << "nothing is read before the next draw";
    restart();
    mSky.mTime = 12 * 3600000;
    mSky.move();
    // By day nothing is drawn, yet drawStars() still has to collect the waiting count. Otherwise
    // the read index would stay behind the write index.
    mSky.drawStars(&d());
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(mSky.getStarPixels(), 0u);
    EXPECT_EQ(mSky.mpStarQuery->readIndex(), mSky.mpStarQuery->writeIndex()) << "the count was taken";
}

TEST_F(SkyDrawTest, SunSpriteSitsAlongTheSunWithItsBlock) {
    mSky.mTime = 9 * 3600000;
    mSky.move();
    mSky.drawSun(&d());
    const std::vector<Recorded> all = draws();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].technique, techniqueWord(SkyP::kSunPass));
    const f32* block = d().block(SkyP::kSpriteConstants);
    ASSERT_NE(block, nullptr);
    const Matrix44& s = mSky.getSunMatrix();
    // The block opens with the sun matrix, four floats a row, so float 9 is row 2, column 1.
    EXPECT_EQ(block[2 * 4 + 1], s.m[2][1]);
    Vector4 colour;
    // The colour depends on the height of the eye, so the expected value is taken at the same
    // height as the draw.
    mSky.getSunColor(colour, d().getEyePosition()->y);
    EXPECT_FLOAT_EQ(block[16], colour.x);
    // Rows 5 to 7 repeat the matrix's first three rows with the first and third negated; the
    // checks take one diagonal element of each. The w of row 7 is used for another value, float
    // 31, while those of rows 4 to 6 stay unwritten.
    EXPECT_EQ(block[20], -s.m[0][0]);
    EXPECT_EQ(block[25], s.m[1][1]);
    EXPECT_EQ(block[30], -s.m[2][2]);
    EXPECT_EQ(block[31], 1392000.0f);
    EXPECT_EQ(block[32], 0.05f);
    EXPECT_EQ(block[33], -1.0f); // the moon's phase only
    for (u32 unwritten : {19u, 23u, 27u})
        EXPECT_EQ(block[unwritten], -1.0f) << unwritten;

    // The sun is the one draw of this frame, so it is key 0. Its vertices start at the stream's
    // offset plus firstVertex whole vertices.
    const auto& draw = command<DrawPrimitiveRecord>(0);
    const auto* v =
        reinterpret_cast<const SpriteVertex*>(mSource.vertexBase() + draw.records.stream->offsets[0] +
                                              size_t{draw.firstVertex} * sizeof(SpriteVertex));
    const Vector4& eye = *d().getEyePosition();
    const Vector4& sun = mSky.getSunDirection();
    for (u32 k = 0; k < 4; ++k) {
        // All four vertices lie at one point, 1000 units from the eye toward the sun; the uv is
        // what tells the corners apart.
        EXPECT_NEAR(v[k].position[0], eye.x + 1000.0f * sun.x, 1e-3f);
        EXPECT_NEAR(v[k].position[1], eye.y + 1000.0f * sun.y, 1e-3f);
    }
    EXPECT_EQ(v[1].uv[1], 1.0f);
    EXPECT_EQ(v[2].uv[0], 1.0f);
}

// The moon is off by default, and either the switch or the texture missing is enough to leave it
// out.
TEST_F(SkyDrawTest, MoonNeedsItsSwitchAndTexture) {
    mSky.drawMoon(&d());
    EXPECT_TRUE(draws().empty());
    mSky.mMoonEnable = true;
    mSky.mTime = 6 * 3600000; // a quarter day
    mSky.move();
    mSky.drawMoon(&d());
    ASSERT_EQ(countTechnique(techniqueWord(SkyP::kMoonPass)), 1u);
    const f32* block = d().block(SkyP::kSpriteConstants);
    ASSERT_NE(block, nullptr);
    // S = days x pi; the Lommel-Seeliger law at phase angle 2 S.
    const double s = 0.25 * 3.14159265358979;
    // With S = 0.785398: ln(1 / tan(S / 2)) is 0.881374, tan S is 1 and sin S 0.707107, so the law
    // is (1 - 0.623225) x 0.01 = 0.00376775. The division by float 16 takes out a factor the two
    // floats share.
    const double law = (1.0 - std::log(1.0 / std::tan(s * 0.5)) * std::tan(s) * std::sin(s)) * 0.01;
    EXPECT_NEAR(block[33] / block[16], law, 1e-4);
    EXPECT_EQ(block[31], 1737.15f);
    restart();
    mResource.mpMoonTexture = nullptr;
    mSky.drawMoon(&d());
    EXPECT_TRUE(draws().empty());
}

// ---- the sky fog ----

class SkyFogTest : public SkyDrawTest {
protected:
    // The fixture's sky is a plain member that was never added to a unit manager, so it is marked
    // alive by hand; the fog wants a live owner.
    SkyFogTest() { mSky.setBeFlag(cUnit::kBeAlive); }
    // Looks through all 16 lines, as a fog may be on any of them, and leaves out units that were
    // killed but can still be linked.
    std::vector<uSkyFog*> liveFogs() {
        std::vector<uSkyFog*> out;
        for (u32 line = 0; line < 16; ++line)
            for (cUnit* u = mUnits.getLine(line).head(); u != nullptr; u = u->nextInLine())
                if (u->isKindOf(&uSkyFog::sDTI) && u->isAlive())
                    out.push_back(static_cast<uSkyFog*>(u));
        return out;
    }
    sUnit mUnits{16, 64};
};

TEST_F(SkyFogTest, UseFogKeepsExactlyOneFogOnItsLine) {
    mSky.setUseFog(true);
    std::vector<uSkyFog*> fogs = liveFogs();
    ASSERT_EQ(fogs.size(), 1u);
    EXPECT_EQ(fogs[0]->getMoveLine(), 9u);
    EXPECT_EQ(fogs[0]->mUnitGroup, fogs[0]->getSystemGroup()); // no group beyond its class's
    EXPECT_EQ(fogs[0]->getOwner(), &mSky);
    EXPECT_EQ(mSky.getFogUnit(), fogs[0]);
    mSky.setFogUnitLine(3);
    // The list is taken again because the old pointer may belong to a unit that changing the line
    // has replaced.
    fogs = liveFogs();
    ASSERT_EQ(fogs.size(), 1u);
    EXPECT_EQ(fogs[0]->getMoveLine(), 3u);
    mSky.setUseFog(false);
    EXPECT_TRUE(liveFogs().empty());
    EXPECT_EQ(mSky.getFogUnit(), nullptr);
}

TEST_F(SkyFogTest, FogBindsTheSkysBlockOnlyWithALiveOwner) {
    mSky.setUseFog(true);
    uSkyFog* fog = mSky.getFogUnit();
    ASSERT_NE(fog, nullptr);
    fog->applyFog(&d());
    // Slots 1221 and 1228 are the two named by the last handles of kNamedHandles. The tags show
    // which entry the fog has put into each.
    EXPECT_EQ(d().param(1221).tag, 0x394D3A0Du);
    EXPECT_EQ(d().param(1228).tag, 0x04952A0Du);
    const f32* block = d().block(SkyP::kFogConstants);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(0, std::memcmp(block, &mSky.currentFogConstants(), sizeof(SkyFogConstants)));
    // The sky's block beside it: its sun direction turns the fog's scattering toward the sun.
    const f32* sky = d().block(SkyP::kSkyConstants);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(0, std::memcmp(sky, &mSky.currentSkyConstants(), sizeof(SkyConstants)));

    // One made from scene data has no owner; one whose sky lost its resource fogs nothing.
    for (bool owned : {false, true}) {
        // A fresh context has no blocks bound, so a null block afterwards proves that applyFog()
        // returned without binding one.
        restart();
        uSkyFog loose;
        if (owned) {
            loose.setOwner(&mSky);
            mSky.setResource(nullptr);
        }
        const ShaderParamSlot before = d().param(1221);
        loose.applyFog(&d());
        EXPECT_EQ(d().param(1221).tag, before.tag) << owned;
        EXPECT_EQ(d().block(SkyP::kFogConstants), nullptr) << owned;
        EXPECT_EQ(d().block(SkyP::kSkyConstants), nullptr) << owned;
        // The fixture's sky goes on to the next round, so it gets its resource back.
        mSky.setResource(&mResource);
    }
}

// The fog points at its sky, so a dying sky must both kill the fog and clear its owner. A later
// applyFog() then finds no owner instead of reading a sky that is gone.
TEST_F(SkyFogTest, DestroyedSkyKillsItsFogAndIsNotReadAgain) {
    uSkyFog* fog = nullptr;
    {
        uSky sky;
        sky.setBeFlag(cUnit::kBeAlive);
        sky.setResource(&mResource);
        sky.setUseFog(true);
        fog = sky.getFogUnit();
        ASSERT_NE(fog, nullptr);
    }
    // The fog is still read here, after the kill, so a killed unit has to stay allocated for the
    // rest of the test.
    EXPECT_FALSE(fog->isAlive());
    EXPECT_EQ(fog->getOwner(), nullptr);
    fog->applyFog(&d());
    EXPECT_EQ(d().block(SkyP::kFogConstants), nullptr);
}

} // namespace sky_draw_test
