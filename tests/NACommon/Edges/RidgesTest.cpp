/*
 * Exercises the ridge detector at three levels: one scanned line of hand-made values, whole
 * 160x120 depth maps with painted nearer bands, and the small line-search and drawing helpers
 * around them. The map-level tests share RidgeScene, which builds the conversion hub and
 * initialises the detector with it. They then call Update per frame and read results through
 * GetChains, passing the frame id each time. Further tests pin down the buffer sizes set by
 * initialisation, the limits kept when borrowed buffers fill up, the errors logged on misuse, and
 * the virtual-table order of the two pass methods.
 */
#include "NACommon/Edges/Ridges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../../OSLayer/XnLogTestWriter.h"
#include "ChainEdgeFrames.h"
#include "VirtualSlot.h"

namespace {

// One scanned line with the ridges expected from it, in the order they are found.
struct LineCase {
    const char* name;
    std::vector<unsigned short> line;  // the window is 0 .. size - 1
    std::vector<Ridges::RidgePixelData> ridges;
};

Ridges::RidgePixelData Ridge(float centre, int value, int runStart, int runEnd, int wallStart, int wallEnd) {
    Ridges::RidgePixelData data;
    data.centre = centre;
    data.line = 7.0f;
    data.value = static_cast<uint16_t>(value);
    data.runStart = runStart;
    data.runEnd = runEnd;
    data.wallStart = wallStart;
    data.wallEnd = wallEnd;
    return data;
}

// Worked case "run of three": 50 drops to 20 at index 2 and rises back at index 5. That is a run
// from 2 to 4, centred at (2 + 4) / 2 = 3 with value 20. In "dip of 19", 50 - 31 = 19 stays below
// the depth of 20, so nothing is found.
TEST(Ridges, OneLineFindsTheMiddleOfEachNearRun) {
    // Ridge depth 20, wall step 20, the window ends at the last value.
    const std::vector<LineCase> cases = {
        {"run of three", {50, 50, 20, 20, 20, 50, 50, 50}, {Ridge(3, 20, 2, 4, 2, 4)}},
        {"dip at the window's first position", {20, 20, 50, 50, 50, 50}, {}},
        {"dip at its second position", {50, 20, 20, 50, 50, 50}, {}},
        {"dip of 19", {50, 50, 31, 31, 31, 50, 50, 50}, {}},
        // The ridge pixel is the left one of the two, its centre between them.
        {"run of two", {50, 50, 50, 20, 20, 50, 50}, {Ridge(3.5f, 20, 3, 4, 3, 4)}},
        {"run of four", {50, 50, 20, 20, 20, 20, 50, 50}, {Ridge(3.5f, 20, 2, 5, 2, 5)}},
        // Walls are single steps of 20: the slope down has none, so the wall
        // starts where the window does.
        {"gentle slope down, sharp rise", {60, 50, 40, 30, 20, 20, 60, 60}, {Ridge(4, 20, 3, 5, 0, 5)}},
        {"two ridges", {50, 50, 20, 50, 50, 10, 10, 50, 50}, {Ridge(2, 20, 2, 2, 2, 2), Ridge(5.5f, 10, 5, 6, 5, 6)}},
        {"no rise before the window ends", {50, 50, 20, 20, 20, 20}, {}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Ten pools, one per line index. Only pool 7 fills, because 7 is the line index passed
        // below.
        Ridges::RidgePools pools;
        for (int i = 0; i < 10; ++i) {
            pools.emplace_back(new Pool<Ridges::RidgePixel>(10));
        }
        // The seeds have room for 10 and infos holds 10 records, the count also passed to the
        // call.
        Array<PointChain> seeds;
        seeds.EnsureCapacity(10, false);
        std::vector<Ridges::RidgePixelData> infos(10);
        int infoCount = 0;
        // Only the first two fields are the window bounds described on LineCase; the last two stay
        // zero here.
        const Ridges::Window window{0, static_cast<int>(c.line.size()) - 1, 0, 0};
        // The two 20s are the ridge depth and the wall step named in the comment above. The 7 is
        // the line index.
        const int found = Ridges::UpdateXRidgesLine(pools, seeds, c.line.data(), infos.data(), 10, infoCount, window,
                                                    false, 20, 20, 7, nullptr);
        // Every ridge found adds exactly one seed and one pixel to pool 7, so all three counts
        // must agree.
        ASSERT_EQ(found, static_cast<int>(c.ridges.size()));
        ASSERT_EQ(seeds.Size(), found);
        ASSERT_EQ(pools[7]->Size(), found);
        for (int i = 0; i < found; ++i) {
            const Ridges::RidgePixelData& want = c.ridges[i];
            // Each seed's info points at its record in the infos storage.
            const Ridges::RidgePixelData& got = *static_cast<const Ridges::RidgePixelData*>(seeds[i].info);
            // The seed's x is the centre truncated to an int, so a centre of 3.5 gives the left
            // pixel 3.
            EXPECT_EQ(seeds[i].x, static_cast<int>(want.centre));
            EXPECT_EQ(seeds[i].y, 7);
            EXPECT_EQ(got.centre, want.centre);
            EXPECT_EQ(got.line, 7.0f);
            EXPECT_EQ(got.value, want.value);
            EXPECT_EQ(got.runStart, want.runStart);
            EXPECT_EQ(got.runEnd, want.runEnd);
            EXPECT_EQ(got.wallStart, want.wallStart);
            EXPECT_EQ(got.wallEnd, want.wallEnd);
            EXPECT_EQ((*pools[7])[i].x, seeds[i].x);
            // The pooled pixel carries the ridge value in its shift field.
            EXPECT_EQ((*pools[7])[i].shift, want.value);
        }
    }
}

// A 160x120 map at depth 2000 with nearer bands; initialised as the feature
// extractor does.
class RidgeScene {
public:
    // The map is sized as 120 rows by 160 columns and indexed y * 160 + x. Every pixel starts at
    // 2000, so any painted band below that is nearer. Initialize runs only when the hub is ready.
    // Its wall step comes from the hub, and InitializeAsThePipelineDoes expects that step to be
    // 20.
    RidgeScene() : m_hub() {
        m_map.SetSize(120, 160, false);
        std::fill(m_map.Data(), m_map.Data() + 160 * 120, 2000);
        NACommonData& hub = m_hub.Hub();
        RidgesConfiguration config;
        config.chainThreshold = 3;
        config.ridgeDepth = 20;
        config.wallStep = hub.m_nHybridDepthWindow;
        m_bReady = m_hub.Ready() && m_ridges.Initialize(config, 160, 120, hub.m_pWorldPointConverters[QQVGA],
                                                        hub.m_pHybridToDepth, hub.m_pHybridToShift);
    }
    bool Ready() const { return m_bReady; }
    // Bounds are inclusive and not checked, so callers must stay inside 0..159 by 0..119.
    void Paint(int x0, int y0, int x1, int y1, unsigned short value) {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                m_map.Data()[y * 160 + x] = value;
            }
        }
    }
    Array2D<unsigned short>& Map() { return m_map; }
    Ridges& Detector() { return m_ridges; }

private:
    // Declared before m_ridges, so the hub is built before the detector is handed its conversion
    // pointers, and it is destroyed after the detector.
    vela_test::HybridHub m_hub;
    Array2D<unsigned short> m_map;
    Ridges m_ridges;
    bool m_bReady = false;
};

// Worked case: the vertical band spans x 70..74 and y 20..99. The row pass crosses it on 80 rows
// and gives one chain of 80 points at x = 72. Each of the 5 columns sees one run over y 20..99,
// giving 5 points at y = 59. Direction 0 is the row pass and 1 is the column pass.
TEST(Ridges, BandsBecomeChainsInThePassAcrossThem) {
    struct Band {
        const char* name;
        int x0, y0, x1, y1;
        int direction;  // the pass that crosses the band
    };
    const std::vector<Band> bands = {
        {"vertical band, row pass", 70, 20, 74, 99, 0},
        {"horizontal band, column pass", 30, 50, 129, 54, 1},
    };
    for (const Band& band : bands) {
        SCOPED_TRACE(band.name);
        RidgeScene scene;
        ASSERT_TRUE(scene.Ready());
        scene.Paint(band.x0, band.y0, band.x1, band.y1, 1500);
        scene.Detector().Update(scene.Map(), 5);
        // The last argument is the frame id of the update just made.
        const PointChainsCollection& across = scene.Detector().GetChains(0, band.direction, 5);
        const PointChainsCollection& along = scene.Detector().GetChains(0, 1 - band.direction, 5);
        ASSERT_EQ(across.Size(), 1);
        const PointChainT& chain = across[0];
        const bool rows = band.direction == 0;
        // 99 - 20 + 1 = 80 for the vertical band. 129 - 30 + 1 = 100 for the horizontal band.
        EXPECT_EQ(chain.count, rows ? band.y1 - band.y0 + 1 : band.x1 - band.x0 + 1);
        EXPECT_FALSE(chain.cyclic);
        for (int i = 0; i < chain.count; ++i) {
            const PointChain& p = chain.items[i];
            const auto& data = *static_cast<const Ridges::RidgePixelData*>(p.info);
            // Back in image orientation: points and their data.
            EXPECT_EQ(rows ? p.x : p.y, rows ? (band.x0 + band.x1) / 2 : (band.y0 + band.y1) / 2);
            EXPECT_EQ(data.centre, static_cast<float>(p.x));
            EXPECT_EQ(data.line, static_cast<float>(p.y));
            EXPECT_EQ(data.value, 1500);
            EXPECT_EQ(data.runStart, rows ? band.x0 : band.y0);
            EXPECT_EQ(data.runEnd, rows ? band.x1 : band.y1);
        }
        // The other pass crosses the band lengthwise: its whole length is one
        // run, marked once per line across the band's width.
        ASSERT_EQ(along.Size(), 1);
        EXPECT_EQ(along[0].count, 5);
        for (int i = 0; i < along[0].count; ++i) {
            const PointChain& p = along[0].items[i];
            EXPECT_EQ(rows ? p.y : p.x, rows ? (band.y0 + band.y1) / 2 : (band.x0 + band.x1) / 2);
        }
    }
}

// A box update with frame 4 records the box but changes neither frameId nor the frame-3 chains.
// The -1 frame skips the frame check, and the other first index holds nothing.
TEST(Ridges, ANarrowBoxIsStoredAndNothingMore) {
    RidgeScene scene;
    ASSERT_TRUE(scene.Ready());
    scene.Paint(70, 20, 74, 99, 1500);
    Ridges& r = scene.Detector();
    r.Update(scene.Map(), 3);
    ASSERT_EQ(r.GetChains(0, 0, 3).Size(), 1);
    // Arguments are minX, maxX, minY, maxY, then the frame id.
    r.Update(scene.Map(), 60, 62, 10, 100, 4);
    EXPECT_EQ(r.boxMinX, 60);
    EXPECT_EQ(r.boxMaxX, 62);
    EXPECT_EQ(r.frameId, 3);
    EXPECT_EQ(r.GetChains(0, 0, -1).Size(), 1) << "no frame check with -1";
    EXPECT_EQ(r.GetChains(1, 0, 3).Size(), 0);
}

// Pins the sizes fixed by Initialize for 160x120: rowBins equals the width. The large buffers stay
// empty until ReserveBuffers or the first update. The default configuration differs from the
// scene's, with a chain threshold of 30 rather than 3.
TEST(Ridges, InitializeAsThePipelineDoes) {
    RidgeScene scene;
    ASSERT_TRUE(scene.Ready());
    Ridges& r = scene.Detector();
    EXPECT_EQ(r.Scale(), 1);
    EXPECT_EQ(r.configuration.chainThreshold, 3);
    EXPECT_EQ(r.configuration.wallStep, 20);
    EXPECT_EQ(r.connectFunctions.maxElements, 80000);
    EXPECT_EQ(r.connectFunctions.rowBins, 160);
    EXPECT_EQ(r.chainPoints.Capacity(), 0) << "buffers come with the first update";
    r.ReserveBuffers();
    EXPECT_EQ(r.chainPoints.Capacity(), 20000);
    EXPECT_EQ(r.infos.Capacity(), 20000);
    EXPECT_EQ(r.seeds[0].Capacity(), 5000);
    EXPECT_EQ(r.codeBuffer.Capacity(), 20000);
    Ridges defaults;
    EXPECT_FALSE(defaults.initialized);
    EXPECT_EQ(defaults.configuration.chainThreshold, 30);
    EXPECT_EQ(defaults.configuration.ridgeDepth, 20);
    EXPECT_EQ(defaults.configuration.wallStep, 20);
    // Small images still get buffers; no image gets nothing.
    Ridges small;
    // An 80x60 image still initialises with a scale of 1. A zero width makes Initialize fail.
    EXPECT_TRUE(small.Initialize(RidgesConfiguration(), 80, 60, nullptr, nullptr, nullptr));
    EXPECT_EQ(small.Scale(), 1);
    EXPECT_FALSE(small.Initialize(RidgesConfiguration(), 0, 60, nullptr, nullptr, nullptr));
}

// Every pixel gets a random value in 1000..1200, so dips of 20 or more are everywhere and the
// borrowed buffers overflow. Two frames check that state carried from one update does not break
// the next.
TEST(Ridges, NoisyMapsKeepWhatFits) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        RidgeScene scene;
        ASSERT_TRUE(scene.Ready());
        Ridges& r = scene.Detector();
        // Cut-down buffers (borrowed, exactly this size) so that every limit
        // is reached.
        std::vector<PointChain> seedsRows(300), seedsColumns(300), points(400), connected(300);
        std::vector<Ridges::RidgePixelData> infos(500);
        // The normal buffers are reserved first, then swapped for the small borrowed ones.
        r.ReserveBuffers();
        r.seeds[0].Borrow(seedsRows.data(), 300, 0);
        r.seeds[1].Borrow(seedsColumns.data(), 300, 0);
        r.chainPoints.Borrow(points.data(), 400, 0);
        r.connectedPoints.Borrow(connected.data(), 300, 0);
        r.infos.Borrow(infos.data(), 500, 0);
        for (int t = 0; t < 2; ++t) {
            for (int d = 0; d < 2; ++d) {
                // Caps each chain collection at 100 chains, the bound checked below.
                r.rawChains[t][d].Reserve(100, true);
                r.connectedChains[t][d].Reserve(100, true);
            }
        }
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> value(1000, 1200);
        for (int i = 0; i < 160 * 120; ++i) {
            scene.Map().Data()[i] = static_cast<unsigned short>(value(random));
        }
        for (int frame = 1; frame <= 2; ++frame) {
            r.Update(scene.Map(), frame);
            EXPECT_TRUE(r.Overflowed());
            int total = 0;
            for (int d = 0; d < 2; ++d) {
                const PointChainsCollection& chains = r.GetChains(0, d, frame);
                EXPECT_LE(chains.Size(), 100);
                for (int c = 0; c < chains.Size(); ++c) {
                    total += chains[c].count;
                    for (int i = 0; i < chains[c].count; ++i) {
                        const PointChain& p = chains[c].items[i];
                        ASSERT_TRUE(p.x >= 0 && p.x < 160 && p.y >= 0 && p.y < 120);
                    }
                }
            }
            // The point total over both directions stays within the 300 connected points lent
            // above.
            EXPECT_LE(total, 300);
            // Update must clear the ridge marks it set, otherwise the next frame would start from
            // stale marks.
            for (int i = 0; i < 160 * 120; ++i) {
                ASSERT_EQ(r.ridgeMap.Data()[i], 0) << "the ridge map is left clear";
            }
        }
    }
}

// GetFirstGrad returns the first offset i whose step to i + step changes by at least the threshold
// in the given sign, or the end offset if there is none. For example, from line[0] the step from
// 10 to 40 at i = 1 is exactly 30. Going backwards from line[5], the drop from 80 to 45 is found
// at i = -1.
TEST(Ridges, LineHelpers) {
    const std::vector<unsigned short> line = {10, 10, 40, 45, 80, 80, 20, 10};
    EXPECT_EQ(GetFirstGrad(line.data(), 30, 1, 7, 1), 1);
    EXPECT_EQ(GetFirstGrad(line.data() + 2, 30, 1, 5, 1), 1);
    EXPECT_EQ(GetFirstGrad(line.data() + 5, 30, 1, 2, -1), 0);
    EXPECT_EQ(GetFirstGrad(line.data() + 5, 100, 1, 2, 1), 2) << "none: the end";
    EXPECT_EQ(GetFirstGrad(line.data() + 5, 30, -1, -5, -1), -1) << "backwards";
    // From line[5] backwards: 80, 80, 45, 40.
    EXPECT_EQ(GetFirstGreater(line.data() + 6, 45, 4), 0);
    EXPECT_EQ(GetFirstGreater(line.data() + 6, 81, 4), -3) << "the last tried";
    EXPECT_EQ(GetFirstSmaller(line.data() + 6, 40, 4), -3);
    EXPECT_EQ(GetFirstSmaller(line.data() + 6, 45, 4), -2);
    EXPECT_EQ(GetFirstSmaller(line.data() + 6, 5, 2), -1);
}

// The marked column is runStart + runEnd, not the point's x: 10 + 12 = 22 on row 4. For the second
// point, 100 + 120 = 220 lies past width 160. The image is filled with 7 first, so the all-zero
// check shows that Draw clears the image.
TEST(Ridges, DrawMarksTheColumnOfRunStartPlusRunEnd) {
    std::vector<Ridges::RidgePixelData> data(2);
    data[0].runStart = 10;
    data[0].runEnd = 12;
    data[1].runStart = 100;
    data[1].runEnd = 120;  // beyond the map: not drawn
    std::vector<PointChain> points(2);
    points[0].x = 11;
    points[0].y = 4;
    points[0].info = &data[0];
    points[1].x = 110;
    points[1].y = 5;
    points[1].info = &data[1];
    PointChainsCollection chains;
    chains.Add(points.data(), 2);
    Array2D<unsigned char> image;
    image.SetSize(10, 160, false);
    std::fill(image.Data(), image.Data() + 1600, 7);
    Draw(image, chains);
    int marks = 0;
    for (int i = 0; i < 1600; ++i) {
        marks += image.Data()[i] == 255;
        EXPECT_TRUE(image.Data()[i] == 0 || i == 4 * 160 + 22) << i;
    }
    EXPECT_EQ(marks, 1);
}

// Misuse by the caller is a failed call with a logged error, never an end
// of the process, and leaves the last frame's results as they were.
class RidgesErrors : public ::testing::Test {
protected:
    // Only messages of error severity reach the capturing writer. TearDown undoes both steps so
    // other tests log as before.
    void SetUp() override {
        m_writer.Register();
        xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_ERROR);
    }
    void TearDown() override {
        m_writer.Unregister();
        xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_SEVERITY_NONE);
    }
    // The errors logged since the last call, one a line.
    std::string TakeErrors() {
        // Gathers each error message on its own line, then clears the capture so the next call
        // sees only newer errors.
        std::string text;
        for (const vela_test::CapturedEntry& entry : m_writer.m_entries) {
            text += entry.nSeverity == XN_LOG_ERROR ? entry.strMessage + "\n" : "";
        }
        m_writer.Clear();
        return text;
    }

private:
    vela_test::CapturingLogWriter m_writer;
};

// A full update at frame 3 is the baseline. Each failed call below must log its error and leave
// frame 3's id, box and chains as they were.
TEST_F(RidgesErrors, MisuseFailsWithALoggedErrorAndKeepsTheLastFrame) {
    RidgeScene scene;
    ASSERT_TRUE(scene.Ready());
    scene.Paint(70, 20, 74, 99, 1500);
    Ridges& r = scene.Detector();
    ASSERT_TRUE(r.Update(scene.Map(), 3));
    ASSERT_EQ(r.GetChains(0, 0, 3).Size(), 1);
    TakeErrors();

    // Compared character for character with the logged text.
    const std::string outside = "Bounding box given to Ridges::Update() isn't conatined in image.\n";
    struct Case {
        const char* name;
        int minX, maxX, minY, maxY;
    };
    // Each box lies one pixel outside the image on one side only.
    const Case boxes[] = {{"right", 0, 160, 0, 119}, {"left", -1, 10, 0, 119},
                          {"top", 0, 159, -1, 119},  {"bottom", 0, 159, 0, 120}};
    for (const Case& c : boxes) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(r.Update(scene.Map(), c.minX, c.maxX, c.minY, c.maxY, 4));
        EXPECT_EQ(TakeErrors(), outside);
        EXPECT_EQ(r.frameId, 3);
        EXPECT_EQ(r.boxMaxX, 159);
        EXPECT_EQ(r.GetChains(0, 0, 3).Size(), 1);
    }
    // An 80x60 map is rejected on a detector set up for 160x120.
    Array2D<unsigned short> small;
    small.SetSize(60, 80, false);
    EXPECT_FALSE(r.Update(small, 4));
    EXPECT_NE(TakeErrors().find("not 160x120"), std::string::npos);
    EXPECT_EQ(r.GetChains(0, 0, 3).Size(), 1);

    // Chains asked for another frame than the last update's: none.
    EXPECT_EQ(r.GetChains(0, 0, 2).Size(), 0);
    EXPECT_EQ(TakeErrors(),
              "Error: Don't call Ridges::GetFunctions without calling Ridges::Update for this frame, first.\n");
    EXPECT_EQ(r.GetChains(0, 0, 3).Size(), 1);

    // A pass that is not valid chains nothing.
    EXPECT_EQ(r.RidgeAndChain(r.rowPools, r.chainPoints.Data(), r.infos.Data(), 10, r.rawChains[0][0],
                              r.connectedPoints.Data(), r.connectedChains[0][0], scene.Map(), r.seeds[0], false, false),
              0);
    EXPECT_NE(TakeErrors().find("RidgeAndChain"), std::string::npos);
}

// Both Update overloads fail before Initialize, and each logs the same line once.
TEST_F(RidgesErrors, UpdateBeforeInitializeFails) {
    Array2D<unsigned short> map;
    map.SetSize(120, 160, false);
    std::fill(map.Data(), map.Data() + 160 * 120, 1000);
    Ridges r;
    EXPECT_FALSE(r.Update(map, 1));
    EXPECT_FALSE(r.Update(map, 0, 159, 0, 119, 1));
    EXPECT_EQ(TakeErrors(), "Ridges are not yet initialized.\nRidges are not yet initialized.\n");
    EXPECT_EQ(r.GetChains(0, 0, -1).Size(), 0);
}

// The two passes hold the first slots of the virtual table.
TEST(Ridges, PassesHoldTheFirstTwoSlots) {
    // RidgeAndChain must hold slot 0 and UpdateXRidges slot 1.
    EXPECT_EQ(vela_test::ConsecutiveSlots(0, 2),
              vela_test::VirtualSlots(&Ridges::RidgeAndChain, &Ridges::UpdateXRidges));
}

}  // namespace
