/*
 * Tests BodySegmentation's run and query steps on synthetic walls rather than rendered scenes. A
 * Level fills one resolution's depth and user-label maps with a flat wall, and Describe points a
 * container level at those maps. The fixture derives from BodySegmentation, so each test can call
 * its protected steps and read or overwrite its maps between calls. Most tests first call RunAt
 * with every part flag off, which leaves the user's pixels Unknown, and then check bounds, map
 * contents, upscaling, point queries and written files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "FullBodySkeleton/FeatureExtractor/BSOutput.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "TempDir.h"
#include "XnAdapter/XnNodes.h"

namespace {

// One level of a wall at 2000 mm with user 1 on a rectangle given at QVGA
// (scaled to the level), other pixels without a user.
struct Level {
    // scale is 1 at QVGA and 2 at VGA, so a VGA pixel belongs to the user when its halved
    // coordinates fall in the QVGA rectangle: the box (10, 20, 30, 40) becomes x 20..61 and y
    // 40..81 at VGA, since 61 / 2 = 30 and 81 / 2 = 40.
    Level(Resolution r, const Box2D<int>& userAtQvga) {
        const int w = g_nXRes[r];
        const int h = g_nYRes[r];
        const int scale = w / 320;
        // The Level owns its converter and maps, while Describe hands out raw pointers to them, so
        // a Level must outlive every container that describes it.
        converter = std::make_unique<WorldPointConverter<float>>(node, w, h);
        depth.AllocateData(w, h);
        labels.AllocateData(w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool user = x / scale >= userAtQvga.min.x && x / scale <= userAtQvga.max.x &&
                                  y / scale >= userAtQvga.min.y && y / scale <= userAtQvga.max.y;
                // User pixels lie at 2000 mm under label 1; the rest lie at 3000 mm under label 0,
                // which marks no user.
                depth.WritableData()[y * w + x] = user ? 2000 : 3000;
                labels.WritableData()[y * w + x] = user ? 1 : 0;
            }
        }
    }
    void Describe(DepthMapContainer& c, Resolution r) {
        c.resolution = r;
        c.depthMap = &depth;
        c.labelMap = &labels;
        c.converter = converter.get();
        // The image box covers the whole map, from (0, 0) to its last column and row.
        c.imageBox = Box2D<int>(0, 0, depth.XRes() - 1, depth.YRes() - 1);
    }

    xn::DepthGenerator node;
    std::unique_ptr<WorldPointConverter<float>> converter;
    xn::DepthMetaData depth;
    xn::SceneMetaData labels;
};

// Deriving from BodySegmentation gives the tests direct access to its protected steps, maps and
// flags.
class BodySegmentationRunTest : public ::testing::Test, protected BodySegmentation {
protected:
    // Members are built in declaration order, so the Levels exist before m_containers, and m_body
    // and m_motion exist before m_user takes references to them. The constructor body then fills
    // the containers.
    BodySegmentationRunTest()
        : BodySegmentation("unused\\Algo"),
          m_userBox(10, 20, 30, 40),
          m_qvga(QVGA, m_userBox),
          m_vga(VGA, m_userBox),
          m_user(m_body, m_motion, 1) {
        m_qvga.Describe(m_containers[QVGA], QVGA);
        m_vga.Describe(m_containers[VGA], VGA);
        m_user.boundsPix[QVGA] = m_userBox;
        // The VGA bounds are the QVGA box scaled by the Level rule above: 10 * 2 = 20 up to 30 * 2
        // + 1 = 61, and likewise 40 up to 81.
        m_user.boundsPix[VGA] = Box2D<int>(20, 40, 61, 81);
        // Every user pixel is at 2000 mm, so the user's depth range collapses to that single
        // value.
        m_user.depthBounds = Box1D<int>(2000, 2000);
    }

    void RunAt(Resolution main, Resolution upscaled, const bool flags[kFlagCount]) {
        BodySegmentation::Run(m_containers, main, upscaled, m_user, m_pose, flags, SensorTime(0), 0);
    }

    Box2D<int> m_userBox;
    Level m_qvga;
    Level m_vga;
    MultiResDepthMapContainer m_containers;
    BodyParameters m_body;
    MotionModel m_motion;
    UserInfo m_user;
    Pose m_pose;
    // With no part flag set, no pass labels a pixel, so a run leaves every user pixel Unknown.
    const bool m_none[kFlagCount] = {};
};

TEST_F(BodySegmentationRunTest, ARunLabelsTheUserAndUpscales) {
    RunAt(QVGA, VGA, m_none);
    EXPECT_EQ(QVGA, GetMainResolution());
    EXPECT_EQ(VGA, GetUpscaledResolution());
    EXPECT_EQ(Box2D<int>(10, 20, 30, 40), GetBounds(QVGA));
    EXPECT_EQ(Box2D<int>(20, 40, 61, 81), GetBounds(VGA));
    // Only the main and upscaled levels get bounds and a map; QQVGA has empty bounds and a null
    // map.
    EXPECT_EQ(Box2D<int>(), GetBounds(QQVGA));
    EXPECT_EQ(nullptr, GetSegmentation(QQVGA));
    // Every flag off: the user's pixels stay Unknown; the maps hold Invalid
    // everywhere else.
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool user = x >= 10 && x <= 30 && y >= 20 && y <= 40;
            ASSERT_EQ(user ? Unknown : Invalid, m_segmentation(y, x)) << x << "," << y;
            ASSERT_EQ(user ? Unknown : Invalid, m_initialSegmentation(y, x)) << x << "," << y;
        }
    }
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const bool user = x >= 20 && x <= 61 && y >= 40 && y <= 81;
            ASSERT_EQ(user ? Unknown : Invalid, m_upscaledSegmentation(y, x)) << x << "," << y;
        }
    }
    // The safe query outside the bounds, whatever the map holds there.
    m_segmentation(20, 9) = LLLeg;
    // (9, 20) lies one column left of the bounds, so the query returns Invalid even though the map
    // holds LLLeg there. (30, 41) lies one row below them.
    EXPECT_EQ(Invalid, GetBodyPartSafe(Vector2D<int>(9, 20)));
    EXPECT_EQ(Unknown, GetBodyPartSafe(Vector2D<int>(10, 20)));
    EXPECT_EQ(Invalid, GetBodyPartSafe(Vector2D<int>(30, 41)));
}

// When main and upscaled are the same resolution, the upscaled map must equal the main map cell
// for cell. Later, empty user bounds leave the main map untouched and clear both sets of bounds.
TEST_F(BodySegmentationRunTest, EmptyBoundsLeaveTheMapsAndEqualResolutionsCopy) {
    RunAt(QVGA, QVGA, m_none);
    EXPECT_EQ(GetBounds(QVGA), m_upscaledBounds);
    ASSERT_EQ(m_segmentation.Rows(), m_upscaledSegmentation.Rows());
    ASSERT_EQ(m_segmentation.Columns(), m_upscaledSegmentation.Columns());
    EXPECT_TRUE(std::equal(m_segmentation.Data(), m_segmentation.Data() + m_segmentation.Size(),
                           m_upscaledSegmentation.Data()));

    m_segmentation(0, 0) = Head;
    m_user.boundsPix[QVGA] = Box2D<int>();
    RunAt(QVGA, VGA, m_none);
    EXPECT_EQ(Head, m_segmentation(0, 0));
    EXPECT_EQ(Box2D<int>(), GetBounds(VGA));
    EXPECT_EQ(Box2D<int>(), GetBounds(QVGA));
}

// Without user labels at VGA, the upscaling still runs over the scaled bounds, but only a block's
// first pixel inherits the coarse label. Its neighbour in the next row and column reads Invalid
// with guide depth 0. The plain and SSE paths both have to give this result.
TEST_F(BodySegmentationRunTest, AnUpscaledLevelWithoutUsersLabelsHasNoUserPixel) {
    // The driver keeps users' labels only up to its label level.
    m_containers[VGA].labelMap = nullptr;
    for (bool sse : {false, true}) {
        SetSSE(sse);
        RunAt(QVGA, VGA, m_none);
        EXPECT_EQ(Box2D<int>(20, 40, 61, 81), GetBounds(VGA));
        EXPECT_EQ(Unknown, m_upscaledSegmentation(40, 20));  // a block's first pixel takes its coarse label
        EXPECT_EQ(Invalid, m_upscaledSegmentation(41, 21));
        EXPECT_EQ(0, m_upscaleDepth.Data()[41 * 640 + 21]);
    }
    SetSSE(true);
}

TEST_F(BodySegmentationRunTest, OneLegMode) {
    bool flags[kFlagCount] = {};
    flags[LLLeg] = true;
    // A single lower-leg flag turns one-leg mode on. The side is 0 for the left lower leg and 1
    // for the right.
    CheckOneLegMode(flags);
    EXPECT_TRUE(IsOneLegMode());
    EXPECT_EQ(0, GetOneLegSide());
    // Both off, then both on: the mode ends, the side stays.
    const bool both[kFlagCount] = {false, false, false, false, false, false, false, false, true, true};
    for (const bool* f : {m_none, both}) {
        CheckOneLegMode(f);
        EXPECT_FALSE(IsOneLegMode());
        EXPECT_EQ(0, GetOneLegSide());
    }
    flags[LLLeg] = false;
    flags[RLLeg] = true;
    CheckOneLegMode(flags);
    EXPECT_EQ(1, GetOneLegSide());

    // The leg's pixels outside its radius become Unknown.
    flags[LLLeg] = true;
    flags[RLLeg] = false;
    CheckOneLegMode(flags);
    // A one-row, four-pixel map exercises ApplyOneLegMode. On the active left side, a distance of
    // 1025 turns both a lower-leg pixel and an upper-leg pixel Unknown, while 1024 keeps the
    // label. The right lower leg's pixel keeps its label even at 5000.
    m_bounds = Box2D<int>(0, 0, 3, 0);
    m_initialSegmentation.SetSize(1, 4, false);
    m_distance.SetSize(1, 4, false);
    const short labels[4] = {LLLeg, LULeg, LLLeg, RLLeg};
    const int32_t distances[4] = {1025, 1025, 1024, 5000};
    for (int x = 0; x < 4; ++x) {
        m_initialSegmentation(0, x) = labels[x];
        m_distance(0, x) = distances[x];
    }
    ApplyOneLegMode();
    EXPECT_EQ(Unknown, m_initialSegmentation(0, 0));
    EXPECT_EQ(Unknown, m_initialSegmentation(0, 1));
    EXPECT_EQ(LLLeg, m_initialSegmentation(0, 2));
    EXPECT_EQ(RLLeg, m_initialSegmentation(0, 3));
}

TEST_F(BodySegmentationRunTest, PointQueries) {
    RunAt(QVGA, VGA, m_none);
    // The maps are indexed (row, column), so this sets the pixel that the queries address as x 50,
    // y 40.
    m_segmentation(40, 50) = LLLeg;
    m_segmentation(10, 12) = RLArm;
    m_segmentation(11, 13) = Unknown;
    m_segmentation(12, 15) = Head;
    const struct {
        const char* name;
        bool result;
        bool expected;
    } cases[] = {
        {"VGA pixel (100, 80) reads (50, 40)", PointIsOnLowerLegs(true, false, 100, 80, VGA), true},
        {"VGA pixel (101, 81) too", PointIsOnLowerLegs(true, false, 101, 81, VGA), true},
        {"the other side", PointIsOnLowerLegs(false, true, 100, 80, VGA), false},
        {"QQVGA pixel (25, 20) reads (50, 40)", PointIsOnLowerLimbs(true, false, false, false, 25, 20, QQVGA), true},
        {"negative", PointIsOnLowerLegs(true, true, -1, 80, VGA), false},
        {"beyond the map", PointIsOnLowerLegs(true, true, 640, 80, VGA), false},
        {"lower hands", PointIsOnLowerHands(false, true, 12, 10, QVGA), true},
        {"hands", PointIsOnHands(false, true, 12, 10, QVGA), true},
        {"upper hands", PointIsOnUpperHands(true, true, 12, 10, QVGA), false},
        {"upper legs", PointIsOnUpperLegs(true, true, 50, 40, QVGA), false},
        {"dilated: background", PointIsOnDilatedHandsOrBackground(true, true, 100, 100, QVGA), true},
        {"dilated: the arm", PointIsOnDilatedHandsOrBackground(false, true, 12, 10, QVGA), true},
        {"dilated: the other side's arm", PointIsOnDilatedHandsOrBackground(true, false, 12, 10, QVGA), false},
        {"dilated: Unknown next to the arm", PointIsOnDilatedHandsOrBackground(false, true, 13, 11, QVGA), true},
        {"dilated: Head not next to it", PointIsOnDilatedHandsOrBackground(false, true, 15, 12, QVGA), false},
        {"dilated: Unknown not next to it", PointIsOnDilatedHandsOrBackground(false, true, 20, 30, QVGA), false},
        {"dilated: outermost column", PointIsOnDilatedHandsOrBackground(true, true, 0, 100, QVGA), false},
        {"dilated: outermost row", PointIsOnDilatedHandsOrBackground(true, true, 100, 239, QVGA), false},
        {"dilated: last column at VGA", PointIsOnDilatedHandsOrBackground(true, true, 639, 100, VGA), false},
        {"dilated: inside at VGA", PointIsOnDilatedHandsOrBackground(true, true, 636, 100, VGA), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, c.result) << c.name;
    }
}

TEST_F(BodySegmentationRunTest, TheVectorisedAndPlainUpscalingAgree) {
    // The fixed seed keeps the twenty trials repeatable.
    std::mt19937 random(46);
    for (int trial = 0; trial < 20; ++trial) {
        // Random users and depths at VGA, random bounds at QVGA.
        for (int i = 0; i < 640 * 480; ++i) {
            // Each VGA pixel gets label 0, 1 or 2 and a depth below 4000 mm, so user 1, another
            // user and background mix freely.
            m_vga.labels.WritableData()[i] = static_cast<XnLabel>(random() % 3);
            m_vga.depth.WritableData()[i] = static_cast<uint16_t>(random() % 4000);
        }
        std::uniform_int_distribution<int> column(0, 319);
        std::uniform_int_distribution<int> row(0, 239);
        const int x0 = column(random);
        const int y0 = row(random);
        m_user.boundsPix[QVGA] = Box2D<int>(x0, y0, std::min(319, x0 + column(random) / 4),
                                            std::min(239, y0 + row(random) / 4));
        Array2D<short> maps[2];
        xn::DepthMetaData guides[2];
        for (bool sse : {false, true}) {
            SetSSE(sse);
            RunAt(QVGA, VGA, m_none);
            // The bool indexes the array, so entry 0 holds the plain result and entry 1 the SSE
            // result.
            maps[sse] = m_upscaledSegmentation;
            guides[sse].AllocateData(640, 480);
            std::copy(m_upscaleDepth.Data(), m_upscaleDepth.Data() + 640 * 480, guides[sse].WritableData());
        }
        SetSSE(true);
        const Box2D<int> b = m_upscaledBounds;
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                const int i = y * 640 + x;
                // Inside the upscaled bounds, labels and guide depths must match exactly. Outside
                // them, the SSE path may write a little past the bounds, but only Unknown, only on
                // user-1 pixels and fewer than 8 columns away.
                if (x >= b.min.x && x <= b.max.x && y >= b.min.y && y <= b.max.y) {
                    ASSERT_EQ(maps[0].Data()[i], maps[1].Data()[i]) << trial << ": " << x << "," << y;
                    ASSERT_EQ(guides[0].Data()[i], guides[1].Data()[i]) << trial << ": " << x << "," << y;
                } else if (maps[1].Data()[i] != Invalid) {
                    // Beyond the bounds the vectorised step writes by the same rule.
                    ASSERT_EQ(Unknown, maps[1].Data()[i]);
                    ASSERT_EQ(1, m_vga.labels.Data()[i]);
                    ASSERT_LT(std::abs(x < b.min.x ? b.min.x - x : x - b.max.x), 8);
                }
            }
        }
    }
}

// Components 1 to 4 by part (Head, LLArm, Torso, RLArm); component 2
// occludes 1 and is occluded by 3. The one-connected occlusion queries look
// for such a middle component of the given parts, each from its own side.
TEST_F(BodySegmentationRunTest, OneConnectedOcclusionFromBothSides) {
    // Entry 0 is an Invalid placeholder, so that components 1 to 4 keep their own indices in the
    // info, adjacency and occlusion tables.
    const BodyPart parts[] = {Invalid, Head, LLArm, Torso, RLArm};
    m_ccInfo.EnsureCapacity(5, false);
    m_ccInfo.Clear();
    for (BodyPart part : parts) {
        CCInfo info;
        info.Reset();
        info.part = part;
        m_ccInfo.Push(info);
    }
    m_adjacency.SetSize(5, 5, false);
    m_occlusion.SetSize(5, 5, false);
    std::fill(m_adjacency.Data(), m_adjacency.Data() + 25, 0);
    std::fill(m_occlusion.Data(), m_occlusion.Data() + 25, 0);
    // An entry (i, j) set to 1 means component i occludes component j.
    m_occlusion(2, 1) = 1;  // 2 occludes 1
    m_occlusion(3, 2) = 1;  // 3 occludes 2
    const struct {
        int a, b;
        BodyPart p, q;
        bool occluded, occludes;
    } cases[] = {
        // Seen from 1, the LLArm 2 occludes it and is occluded by 3.
        {1, 3, LLArm, Torso, true, false},
        {1, 3, Torso, LLArm, true, false},   // q counts as p does
        {1, 3, RLArm, Torso, false, false},  // 2 is of neither part
        {1, 4, LLArm, LLArm, false, false},  // 4 does not occlude 2
        // 3 occludes 2, which occludes 1.
        {3, 1, LLArm, LLArm, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        EXPECT_EQ(c.occluded, IsOneConnectedOccluded(c.a, c.b, c.p, c.q));
        EXPECT_EQ(c.occludes, IsOneConnectedOccludes(c.a, c.b, c.p, c.q));
    }
}

TEST_F(BodySegmentationRunTest, TextsOfPartsAndComponents) {
    // The user's rectangle is one Unknown component; the adjacency pass
    // stays inside the user's bounds, where it meets nothing else.
    RunAt(QVGA, VGA, m_none);
    EXPECT_EQ(
        "Torso: CCs={}\nHead: CCs={}\nLUArm: CCs={}\nRUArm: CCs={}\nLLArm: CCs={}\nRLArm: CCs={}\n"
        "LULeg: CCs={}\nRULeg: CCs={}\nLLLeg: CCs={}\nRLLeg: CCs={}\nUnknown: CCs={1}\n",
        GetInfo());
    // The user's rectangle covers 21 x 21 = 441 QVGA pixels, which matches the component's count.
    EXPECT_EQ("part=Unknown (Unknown) count=441 perimeter=0 \nadj={}\noccludes={}\noccluded={}\n", GetCCInfo(1));
}

TEST_F(BodySegmentationRunTest, WriteBitExactClearsOutsideTheBounds) {
    vela_test::TempDir dir;
    RunAt(QVGA, VGA, m_none);
    m_segmentation(0, 0) = Head;
    WriteBitExact(dir.File("maps.bin"));
    const std::string bytes = vela_test::ReadWholeFile(dir.File("maps.bin"));
    // The file holds, for each map, an 8-byte header of two 32-bit values followed by 2 bytes per
    // cell: 320 * 240 for the main map and 640 * 480 for the upscaled one.
    ASSERT_EQ(size_t(8 + 320 * 240 * 2 + 8 + 640 * 480 * 2), bytes.size());
    int32_t header[2];
    std::memcpy(header, bytes.data(), 8);
    // The header gives rows before columns.
    EXPECT_EQ(240, header[0]);
    EXPECT_EQ(320, header[1]);
    short first = 0;
    std::memcpy(&first, bytes.data() + 8, 2);
    EXPECT_EQ(Unknown, first);  // outside the bounds
    // Writing also changed the upscaled map itself: its (0, 0) cell was Invalid after the run and
    // reads Unknown afterwards.
    EXPECT_EQ(Unknown, m_upscaledSegmentation(0, 0));
    // A file that cannot be opened: nothing written, no failure.
    WriteBitExact(dir.File("no/such/folder/maps.bin"));
}

// A segmentation that records both label maps into a temporary folder.
class RecordingSegmentation : public BodySegmentation {
public:
    // Setting m_bWriteOutput in the constructor makes every run record its initial and final maps
    // under the given path.
    explicit RecordingSegmentation(const std::string& path) : BodySegmentation(path) { m_bWriteOutput = true; }
};

TEST_F(BodySegmentationRunTest, TheRecordersHoldEveryRunsMaps) {
    vela_test::TempDir dir;
    Array2D<short> written[2][2];
    {
        // The recorder lives in an inner scope, so it is destroyed before the files are read back.
        RecordingSegmentation recording(dir.File("clip"));
        for (int frame = 0; frame < 2; ++frame) {
            // The frame IDs 5 and 6 are the keys that the reader later looks up with Read.
            m_qvga.depth.FrameID() = static_cast<XnUInt32>(frame + 5);
            // The second frame's box is one column narrower, so the two recorded frames differ.
            m_user.boundsPix[QVGA] = Box2D<int>(10, 20, 30 - frame, 40);
            const bool none[kFlagCount] = {};
            recording.Run(m_containers, QVGA, VGA, m_user, m_pose, none, SensorTime(0), 0);
            written[frame][0] = recording.GetInitialSegmentation();
            written[frame][1] = recording.GetSegmentation();
        }
    }
    // The initial map goes to the path with "Initial.ver1.bs" appended, and the final map to the
    // path with ".ver1.bs" appended.
    const char* files[2] = {"clipInitial.ver1.bs", "clip.ver1.bs"};
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(files[which]);
        BSOutput reader(AlgoOutput::MODE_READ);
        ASSERT_TRUE(reader.InitializeReading(dir.File(files[which])));
        EXPECT_EQ(320, reader.Width());
        EXPECT_EQ(240, reader.Height());
        for (int frame = 0; frame < 2; ++frame) {
            ASSERT_TRUE(reader.Read(frame + 5));
            const Array2D<short>& read = reader.GetSegmentationData();
            EXPECT_TRUE(std::equal(read.Data(), read.Data() + 320 * 240, written[frame][which].Data()));
        }
    }
}

}  // namespace
