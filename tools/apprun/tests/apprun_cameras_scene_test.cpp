// apprun --scene cameras as a user runs it: each camera unit's view and projection checked against
// how the unit makes them, and each box's corners, carried through those matrices, landing where the
// box shows in the picture.

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_cameras_scene.h"
#include "tools/apprun/tests/scene_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace apprun_cameras_scene_test {

constexpr u32 kWidth = 160, kHeight = 120;
constexpr f64 kAspect = static_cast<f64>(kWidth) / kHeight;
// The box's bounds against its projected corners, in pixels: a pixel is the box's when its centre is
// covered, and its darker checker squares at the very edge may fall under the lit threshold.
constexpr f64 kEdge = 1.5;

struct CameraLine {
    f64 view[4][4] = {}, projection[4][4] = {}, eye[3] = {}, target[3] = {};
    u32 pixels[2] = {};
    s32 rect[2][4] = {};
    u32 boxes = 0;
};

class CamerasSceneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const TempFolder dir{"apprun_cameras"};
        const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
        const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
        std::filesystem::copy(APPRUN_RUNDATA, dir.path("rundata"), std::filesystem::copy_options::recursive);
        const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
        const ToolRun run =
            runToolShared({APPRUN_PATH, "--data", dir.path("rundata"), "--scene", "cameras", "--size", size},
                          dir, {{"rundata"}, {}});
        sExit = run.exitCode;
        sErr = run.err;
        sOut = run.out;
        const std::regex box(
            "camera ([a-z]+) box ([01]) pixels ([0-9]+) rect ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+)");
        // Apart from apprun's own, only camera lines, each read below.
        apprun_test::expectKnownLines(sOut, {std::regex("camera .*")});
        std::istringstream lines(sOut);
        std::string line;
        std::smatch m;
        while (std::getline(lines, line)) {
            if (line.rfind("camera ", 0) != 0)
                continue;
            if (std::regex_match(line, m, box)) {
                CameraLine& c = sCameras[m[1]];
                const u32 b = std::stoul(m[2]);
                c.pixels[b] = std::stoul(m[3]);
                for (u32 i = 0; i < 4; ++i)
                    c.rect[b][i] = std::stoi(m[4 + i]);
                ++c.boxes;
                continue;
            }
            std::istringstream words(line);
            std::string word, name;
            words >> word >> name;
            CameraLine& c = sCameras[name];
            bool read = true;
            read = read && (words >> word) && word == "view";
            for (u32 i = 0; i < 16 && read; ++i)
                read = static_cast<bool>(words >> c.view[i / 4][i % 4]);
            read = read && (words >> word) && word == "projection";
            for (u32 i = 0; i < 16 && read; ++i)
                read = static_cast<bool>(words >> c.projection[i / 4][i % 4]);
            read = read && (words >> word) && word == "eye";
            for (u32 i = 0; i < 3 && read; ++i)
                read = static_cast<bool>(words >> c.eye[i]);
            read = read && (words >> word) && word == "target";
            for (u32 i = 0; i < 3 && read; ++i)
                read = static_cast<bool>(words >> c.target[i]);
            EXPECT_TRUE(read && !(words >> word)) << "a line out of its form: " << line;
        }
    }
    static const CameraLine& cameraOf(const std::string& name) {
        static const CameraLine none;
        const auto it = sCameras.find(name);
        EXPECT_NE(it, sCameras.end()) << "no lines for " << name << "\n" << sOut;
        return it != sCameras.end() ? it->second : none;
    }
    static int sExit;
    static std::string sOut, sErr;
    static std::map<std::string, CameraLine> sCameras;
};
int CamerasSceneTest::sExit = -1;
std::string CamerasSceneTest::sOut, CamerasSceneTest::sErr;
std::map<std::string, CameraLine> CamerasSceneTest::sCameras;

TEST_F(CamerasSceneTest, BothCamerasPrintTheirMatricesAndBoxes) {
    ASSERT_EQ(sExit, 0) << sErr;
    EXPECT_EQ(sCameras.size(), std::size(kCamerasNames)) << sOut;
    for (const char* name : kCamerasNames)
        EXPECT_EQ(cameraOf(name).boxes, 2u) << name;
}

// A right-handed rigid view from the eye toward the target: orthonormal axes, the eye it gives back
// the camera's position, the viewing direction the negated third column; the target the late move
// took lies on that line at the target's distance.
TEST_F(CamerasSceneTest, EachViewLooksFromTheEyeAtTheTarget) {
    f64 toward[3], distance = 0.0;
    for (u32 k = 0; k < 3; ++k) {
        toward[k] = kCamerasLook[k] - kCamerasEye[k];
        distance += toward[k] * toward[k];
    }
    distance = std::sqrt(distance);
    for (const char* name : kCamerasNames) {
        SCOPED_TRACE(name);
        const CameraLine& c = cameraOf(name);
        for (u32 a = 0; a < 3; ++a)
            for (u32 b = 0; b < 3; ++b) {
                f64 dot = 0.0;
                for (u32 k = 0; k < 3; ++k)
                    dot += c.view[k][a] * c.view[k][b];
                EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-5) << "columns " << a << " " << b;
            }
        for (u32 k = 0; k < 3; ++k) {
            f64 eye = 0.0;
            for (u32 j = 0; j < 3; ++j)
                eye -= c.view[3][j] * c.view[k][j];
            EXPECT_NEAR(eye, kCamerasEye[k], 1e-3) << "eye from the view " << k;
            EXPECT_NEAR(c.eye[k], kCamerasEye[k], 1e-3) << "eye " << k;
            EXPECT_NEAR(-c.view[k][2], toward[k] / distance, 1e-5) << "direction " << k;
            EXPECT_NEAR(c.target[k], kCamerasLook[k], 1e-3) << "target " << k;
        }
    }
    // The perspective camera is rolled about its line of sight: its x axis rises by the roll through
    // the up axis, whose height is the cosine of the pitch; the orthographic one stays level.
    const f64 level = std::sqrt(1.0 - std::pow(toward[1] / distance, 2.0));
    EXPECT_NEAR(cameraOf("perspective").view[1][0], std::sin(kCamerasRoll * M_PI / 180.0) * level, 1e-5);
    EXPECT_NEAR(cameraOf("orthographic").view[1][0], 0.0, 1e-6);
}

struct CamerasProjectionCase {
    const char* name;
    f64 want[4][4];
};

TEST_F(CamerasSceneTest, EachProjectionIsTheCamerasOwn) {
    const f64 n = kCamerasNear, f = kCamerasFar;
    const f64 y = 1.0 / std::tan(kCamerasFov * M_PI / 360.0);
    const f64 h = kCamerasViewHeight / kCamerasScale;
    const CamerasProjectionCase cases[] = {
        {"perspective",
         {{y / kAspect, 0, 0, 0}, {0, y, 0, 0}, {0, 0, f / (n - f), -1}, {0, 0, n * f / (n - f), 0}}},
        {"orthographic",
         {{2.0 / (kAspect * h), 0, 0, 0},
          {0, 2.0 / h, 0, 0},
          {0, 0, 1.0 / (n - f), 0},
          {0, 0, n / (n - f), 1}}},
    };
    for (const CamerasProjectionCase& c : cases) {
        const CameraLine& l = cameraOf(c.name);
        for (u32 r = 0; r < 4; ++r)
            for (u32 k = 0; k < 4; ++k)
                EXPECT_NEAR(l.projection[r][k], c.want[r][k], 1e-5 * std::max(1.0, std::fabs(c.want[r][k])))
                    << c.name << " " << r << " " << k;
    }
}

// Each box's eight corners through view and projection (row vectors), to pixels: the box's pixels
// fill the rectangle of the projected corners.
TEST_F(CamerasSceneTest, EachBoxsCornersLandWhereTheMatricesSay) {
    for (const char* name : kCamerasNames) {
        const CameraLine& c = cameraOf(name);
        for (u32 b = 0; b < 2; ++b) {
            SCOPED_TRACE(std::string(name) + " box " + std::to_string(b));
            f64 lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
            for (u32 corner = 0; corner < 8; ++corner) {
                f64 p[4] = {0, 0, 0, 1};
                for (u32 k = 0; k < 3; ++k)
                    p[k] = kCamerasBoxAt[b][k] + ((corner >> k) & 1 ? kCamerasBoxHalf : -kCamerasBoxHalf);
                f64 v[4] = {}, clip[4] = {};
                for (u32 j = 0; j < 4; ++j)
                    for (u32 i = 0; i < 4; ++i)
                        v[j] += p[i] * c.view[i][j];
                for (u32 j = 0; j < 4; ++j)
                    for (u32 i = 0; i < 4; ++i)
                        clip[j] += v[i] * c.projection[i][j];
                ASSERT_GT(clip[3], 0.0);
                const f64 x = (clip[0] / clip[3] + 1.0) * 0.5 * kWidth;
                const f64 y = (1.0 - clip[1] / clip[3]) * 0.5 * kHeight;
                lo[0] = std::min(lo[0], x);
                lo[1] = std::min(lo[1], y);
                hi[0] = std::max(hi[0], x);
                hi[1] = std::max(hi[1], y);
            }
            ASSERT_GT(lo[0], 0.0);
            ASSERT_LT(hi[0], kWidth);
            ASSERT_GT(lo[1], 0.0);
            ASSERT_LT(hi[1], kHeight);
            // Pixel x covers x .. x + 1; the rectangle holds the pixels whose centres the box covers.
            EXPECT_NEAR(c.rect[b][0] + 0.5, lo[0], kEdge);
            EXPECT_NEAR(c.rect[b][1] + 0.5, lo[1], kEdge);
            EXPECT_NEAR(c.rect[b][2] + 0.5, hi[0], kEdge);
            EXPECT_NEAR(c.rect[b][3] + 0.5, hi[1], kEdge);
            const f64 area = (hi[0] - lo[0]) * (hi[1] - lo[1]);
            EXPECT_GT(c.pixels[b], area / 3.0);
            EXPECT_LE(c.pixels[b], area + 2.0 * (hi[0] - lo[0] + hi[1] - lo[1]));
        }
    }
}

} // namespace apprun_cameras_scene_test
