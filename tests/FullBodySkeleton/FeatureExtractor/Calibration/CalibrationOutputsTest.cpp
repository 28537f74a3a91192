#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../OSLayer/XnLogTestWriter.h"
#include "BoundedWait.h"
#include "ConversionHub.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/Calibration.h"
#include "NACommon/BaseOutputDump.h"
#include "NACommon/Edges/EdgesOld.h"
#include "TempDir.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The INI cache keeps the first text of each path: one file per call.
std::string WriteIni(const vela_test::TempDir& dir, const std::string& body) {
    static int s_count = 0;
    const std::string path = dir.File("calibration" + std::to_string(s_count++) + ".ini");
    vela_test::WriteWholeFile(path, "[Calibration]\n" + body);
    return path;
}

// A component bound to a hub that plays the recording "walk".
struct OutputFixture {
    OutputFixture() : edges(QQVGA), calibration(QQVGA) {
        hub.Hub().m_strRecordingPath = "/recordings/walk.oni";
        hub.Hub().m_strRecordingName = "walk";
        calibration.Initialize(&hub.Hub(), 1, edges);
        calibration.m_userCentre = Vector3D<int>(10, 900, 3000);
    }
    ConversionHub hub;
    EdgesOld edges;
    Calibration calibration;
};

TEST(CalibrationSettings, KeysAndDefaults) {
    vela_test::TempDir dir;
    {
        Calibration calibration(QQVGA);
        Calibration::ReadStaticParameters(std::string(VELA_DATA_DIR) + "/Vela2/FeatureExtraction.ini", false);
        calibration.ReadParameters(std::string(VELA_DATA_DIR) + "/Vela2/FeatureExtraction.ini", false);
        EXPECT_EQ(6, Calibration::s_historyLength);
        EXPECT_EQ("", calibration.m_pathToGroundTruth);
        EXPECT_FALSE(calibration.m_compareToGroundTruthMode);
        EXPECT_FALSE(calibration.m_clampElbow);
        EXPECT_FALSE(calibration.m_fix2);
        EXPECT_TRUE(calibration.m_improveLimbs);
    }
    Calibration calibration(QQVGA);
    const std::string path = WriteIni(dir, "HistoryLength=9\nPathToGroundTruth=/truth/here\nClampElbow=1\nFix2=1\nImproveLimbs=0\n");
    Calibration::ReadStaticParameters(path, false);
    testing::internal::CaptureStdout();
    calibration.ReadParameters(path, true);
    const std::string echoed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(9, Calibration::s_historyLength);
    EXPECT_EQ("/truth/here", calibration.m_pathToGroundTruth);
    EXPECT_TRUE(calibration.m_clampElbow);
    EXPECT_TRUE(calibration.m_fix2);
    EXPECT_FALSE(calibration.m_improveLimbs);
    EXPECT_NE(std::string::npos, echoed.find("Read 'PathToGroundTruth'(obj) = /truth/here\n"));

    // An empty path is not echoed; a missing history length is 6 again.
    const std::string empty = WriteIni(dir, "PathToGroundTruth=\nFix2=0\n");
    Calibration::ReadStaticParameters(empty, false);
    testing::internal::CaptureStdout();
    calibration.ReadParameters(empty, true);
    EXPECT_EQ(std::string::npos, testing::internal::GetCapturedStdout().find("PathToGroundTruth"));
    EXPECT_EQ(6, Calibration::s_historyLength);
    EXPECT_TRUE(calibration.m_improveLimbs);
}

TEST(CalibrationGroundTruth, FileNameJoinsTheFolderWithASlash) {
    OutputFixture f;
    EXPECT_EQ("/data/truth/walk.truth.out", f.calibration.GroundTruthFileName("/data/truth"));
    EXPECT_EQ("walk.truth.out", f.calibration.GroundTruthFileName(""));
}

// A joint table of user 1 over frames first to first + frames - 1: in frame
// j the shoulders lie 1000 - j apart and each forearm is j long.
class TruthTable : public BaseOutputDump {
public:
    void AddColumns(std::vector<std::string>& names) const override {
        names = {COL_FRAME, COL_USERID};
        for (const char* joint : {"RShoulder", "LShoulder", "RElbow", "LElbow", "RWrist", "LWrist"}) {
            AddJointColumn(names, joint, false, false);
        }
    }
    void Fill(int frames, int first = 0) {
        Initialize();
        for (int j = first; j < first + frames; ++j) {
            const int row = AddRow(true);
            (*this)(row, COL_FRAME) = j;
            (*this)(row, COL_USERID) = 1;
            (*this)(row, GetColumn("LShoulder.Pos")) = 1000.0 - j;
            (*this)(row, GetColumn("RWrist.Pos") + 1) = j;
            (*this)(row, GetColumn("LWrist.Pos") + 2) = j;
        }
    }
};

struct GroundTruthRun : OutputFixture {
    explicit GroundTruthRun(int frames, int first = 0) : cwd(dir.Path()) {
        TruthTable table;
        table.Fill(frames, first);
        table.Write(dir.File("walk.truth.out"), false);
        calibration.ReadParameters(WriteIni(dir, "CompareToGroundTruthMode=1\nPathToGroundTruth=" + dir.Path() + "\n"),
                                   false);
    }
    std::string Output() { return vela_test::ReadWholeFile(dir.File("calibrationOutput.txt")); }

    vela_test::TempDir dir;
    vela_test::ScopedCwd cwd;
};

TEST(CalibrationGroundTruth, ComparisonMediansOverTheLast31Frames) {
    struct Case {
        int frame;
        std::string tail;
    };
    // Frames 70 to 100: widths 900..930 and forearms 70..100, the 16th
    // smallest of each is frame 85's. Before frame 31 there is no start.
    for (const Case& c : {Case{100, " 915 85"}, Case{20, " 0"}}) {
        SCOPED_TRACE(c.frame);
        std::string output;
        {
            GroundTruthRun run(120);
            ASSERT_EQ(120, run.calibration.m_maxFrame);
            run.calibration.m_frame = c.frame;
            run.calibration.m_firstPoseFrame = 7;
            EXPECT_FALSE(run.calibration.EvaluationRunEnded());
            run.calibration.PrintGroundTruthComparison();
            EXPECT_TRUE(run.calibration.EvaluationRunEnded());
            EXPECT_EQ(1909, run.calibration.EvaluationExitStatus());
            // Nothing more once ended, the destructor's line included.
            run.calibration.PrintGroundTruthComparison();
            run.calibration.m_calibrated = false;
            output = run.Output();
            const std::string expectedHead = "\n/recordings/walk.oni 7 " + std::to_string(c.frame) + " 10 900 3000 ";
            ASSERT_EQ(0u, output.find(expectedHead)) << output;
            EXPECT_EQ(c.tail, output.substr(output.size() - c.tail.size())) << output;
        }
    }
}

// A FIFO in place of the ground truth or of the comparison output is
// refused at once, with the file and the reason logged: opening it waited
// for the other end, and the user's first frame never returned.
TEST(CalibrationGroundTruth, AFifoInPlaceOfTheTruthOrTheOutputIsRefusedAtOnce) {
    for (const char* name : {"walk.truth.out", "calibrationOutput.txt"}) {
        SCOPED_TRACE(name);
        vela_test::TempDir dir;
        vela_test::ScopedCwd cwd(dir.Path());
        TruthTable table;
        table.Fill(120);
        table.Write(dir.File("walk.truth.out"), false);
        const std::string fifo = dir.File(name);
        std::remove(fifo.c_str());
        ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
        const std::string ini = WriteIni(dir, "CompareToGroundTruthMode=1\nPathToGroundTruth=" + dir.Path() + "\n");
        OutputFixture f;
        vela_test::CapturedErrors log;
        EXPECT_TRUE(vela_test::ReturnsWithin(std::chrono::seconds(10), fifo,
                                             [&] { f.calibration.ReadParameters(ini, false); }))
            << "the calibration waits on the FIFO";
        const bool truth = std::string(name) == "walk.truth.out";
        EXPECT_EQ(truth ? 1 : 120, f.calibration.m_maxFrame);
        // The comparison output is named as the working directory's.
        const std::string expected =
            (truth ? "Data table " + fifo : std::string("Output file ") + name) + " is not a regular file";
        EXPECT_EQ(1u, log.m_entries.size());
        EXPECT_TRUE(!log.m_entries.empty() && log.m_entries[0].strMessage.find(expected) == 0)
            << (log.m_entries.empty() ? std::string("nothing logged") : log.m_entries[0].strMessage);
    }
}

TEST(CalibrationGroundTruth, NoCalibrationWhenTheGroundTruthIsExhausted) {
    GroundTruthRun run(500);
    ASSERT_EQ(500, run.calibration.m_maxFrame);
    // An estimate accepted long ago whose spread never fell below the
    // threshold.
    run.calibration.m_firstHeightFrame = 400;
    run.calibration.m_bodyParameters.heightSpread = 100.0f;
    run.calibration.m_threshold = 30.0f;
    run.calibration.m_frame = 499;
    run.calibration.Calibrate();
    EXPECT_FALSE(run.calibration.EvaluationRunEnded());
    run.calibration.m_frame = 500;
    run.calibration.Calibrate();
    EXPECT_TRUE(run.calibration.EvaluationRunEnded());
    run.calibration.m_frame = 501;
    run.calibration.Calibrate();
    EXPECT_EQ("\n/recordings/walk.oni No calibration found, current frame=500, m_maxFrame=500", run.Output());

    // Without an accepted height, the step stops before and writes nothing.
    GroundTruthRun fresh(500);
    fresh.calibration.m_frame = 500;
    fresh.calibration.Calibrate();
    EXPECT_FALSE(fresh.calibration.EvaluationRunEnded());
}

// A ground truth whose rows start at frame 40 counts its frames to the last
// one, 599: a calibration at frame 580 is compared with frames 550 to 580
// (widths 420 to 450, forearms 550 to 580: the 16th smallest of each),
// one at frame 60 finds no start (frame 30 has no row), and an uncalibrated
// user runs to frame 600.
TEST(CalibrationGroundTruth, FramesCountToTheLastFrameWhereverTheTableStarts) {
    struct Case {
        int frame;
        std::string tail;
    };
    for (const Case& c : {Case{580, " 435 565"}, Case{60, " 0"}}) {
        SCOPED_TRACE(c.frame);
        GroundTruthRun run(560, 40);
        EXPECT_EQ(600, run.calibration.m_maxFrame);
        run.calibration.m_frame = c.frame;
        run.calibration.PrintGroundTruthComparison();
        const std::string output = run.Output();
        EXPECT_EQ(c.tail, output.substr(output.size() - c.tail.size())) << output;
    }
    GroundTruthRun run(560, 40);
    run.calibration.m_firstHeightFrame = 400;
    run.calibration.m_bodyParameters.heightSpread = 100.0f;
    run.calibration.m_threshold = 30.0f;
    for (int frame = 560; frame <= 600; ++frame) {
        run.calibration.m_frame = frame;
        run.calibration.Calibrate();
        EXPECT_EQ(frame == 600, run.calibration.EvaluationRunEnded()) << frame;
        if (run.calibration.EvaluationRunEnded()) {
            break;
        }
    }
    EXPECT_EQ("\n/recordings/walk.oni No calibration found, current frame=600, m_maxFrame=600", run.Output());
}

// A corrupt table whose last frame number is the largest int is read as
// quickly as its rows: its entries are its rows, not its frame numbers, and
// its frame count stops at the largest int.
TEST(CalibrationGroundTruth, AFarLastFrameSizesNothing) {
    OutputFixture f;
    vela_test::TempDir dir;
    TruthTable table;
    table.Fill(3, 1);
    const int row = table.AddRow(true);
    table(row, COL_FRAME) = 2147483647.0;
    table(row, COL_USERID) = 1;
    // Binary, for the frame number to the last digit.
    table.Write(dir.File("walk.truth.out"), true);
    f.calibration.ReadGroundTruth(dir.Path());
    EXPECT_EQ(2147483647, f.calibration.m_maxFrame);
    ASSERT_EQ(4u, f.calibration.m_groundTruth.size());
    EXPECT_EQ((std::vector<float>{1.0f, 999.0f, 1.0f}), f.calibration.m_groundTruth[0]);
    EXPECT_EQ(2147483647.0f, f.calibration.m_groundTruth[3][0]);
}

TEST(CalibrationGroundTruth, UnreadableTruthGivesOneEntry) {
    OutputFixture f;
    vela_test::TempDir dir;
    f.calibration.ReadGroundTruth(dir.Path());
    EXPECT_EQ(1, f.calibration.m_maxFrame);
    ASSERT_EQ(1u, f.calibration.m_groundTruth.size());
    EXPECT_EQ((std::vector<float>{0.0f, 1.0f}), f.calibration.m_groundTruth[0]);
}

TEST(CalibrationResultsDump, HeaderRowsAndSummary) {
    struct Case {
        const char* name;
        bool inFolder;
    };
    for (const Case c : {Case{"under a folder", true}, Case{"empty path: working directory", false}}) {
        SCOPED_TRACE(c.name);
        vela_test::TempDir dir;
        vela_test::ScopedCwd cwd(dir.Path());
        Calibration::s_resultsDumpPath = c.inFolder ? dir.File("dumps") : "";
        Calibration::s_resultsDumpSuffix = "_run";
        const std::string base = c.inFolder ? dir.File("dumps/walk_run") : dir.File("walk_run");
        {
            OutputFixture f;
            Calibration& cal = f.calibration;
            cal.m_firstStrictPoseFrame = 3;
            cal.m_lastStrictPoseFrame = 3;
            cal.m_firstPoseFrame = 2;
            cal.m_inPose = true;
            cal.m_history.GetCurrent().m_height = 1750.5f;
            cal.m_history.GetCurrent().m_shoulderWidth = 320.0f;
            cal.m_history.GetCurrent().m_shoulderMethod = 1;
            cal.m_frame = 99;
            cal.DumpResults();
            cal.m_frame = 100;
            cal.m_inPose = false;
            cal.DumpResults();
            EXPECT_FALSE(cal.EvaluationRunEnded());
            cal.m_frame = 101;
            cal.m_calibrated = true;
            cal.m_firstCalibratedFrame = 101;
            cal.m_bodyParameters.height = 1750.0f;
            cal.m_bodyParameters.heightSpread = 12.0f;
            cal.m_bodyParameters.shoulderWidth = 321.0f;
            cal.m_bodyParameters.shoulderWidthSpread = 0.0f;
            cal.m_shoulderComputedUsingHeight = 1;
            cal.DumpResults();
            EXPECT_TRUE(cal.EvaluationRunEnded());
            cal.m_frame = 102;
            cal.DumpResults();
        }
        Calibration::s_resultsDumpPath.clear();
        Calibration::s_resultsDumpSuffix.clear();
        const std::vector<std::string> rows = Lines(vela_test::ReadWholeFile(base + ".calibration.csv"));
        ASSERT_EQ(4u, rows.size());
        EXPECT_EQ("Frame,IsInCalibrationPose,Height,HeightSTD,ShoulderWidth,ShoulderWidthSTD,CurrentHeight,"
                  "CurrentShoulderWidth,CurrentShoulderMethod,Calibrated",
                  rows[0]);
        EXPECT_EQ("99,1,0,200,0,200,1750.5,320,1,0", rows[1]);
        EXPECT_EQ("100,0,0,200,0,200,1750.5,320,1,0", rows[2]);
        EXPECT_EQ("101,0,1750,12,321,0,1750.5,320,1,1", rows[3]);
        EXPECT_EQ("Filename=/recordings/walk.oni\nCalibrationHistoryLength=6\nFirstFrameOfUserSelectionPose=3\n"
                  "FirstFrameOfCalibrationPose=2\nFirstFrameOfCalibration=101\nHeight=1750\nHeightSTD=12\n"
                  "ShoulderWidth=321\nShoulderWidthSTD=0\nUsingShoulderWidth=0\nShoulderComputedUsingHeight=1\n",
                  vela_test::ReadWholeFile(base + ".calibration.summary"));
    }
}

// A FIFO in place of the dump's table is refused at the first frame, once
// (not again every frame, each with its logged error); its rows are dropped
// and the summary beside it is still written when the user is calibrated.
TEST(CalibrationResultsDump, AFifoInPlaceOfTheTableIsRefusedOnce) {
    vela_test::TempDir dir;
    vela_test::ScopedCwd cwd(dir.Path());
    const std::string fifo = dir.File("walk.calibration.csv");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    vela_test::CapturedErrors log;
    {
        OutputFixture f;
        Calibration& cal = f.calibration;
        EXPECT_TRUE(vela_test::ReturnsWithin(std::chrono::seconds(10), fifo, [&cal] {
            for (int frame = 99; frame <= 101; ++frame) {
                cal.m_frame = frame;
                cal.m_calibrated = frame == 101;
                cal.DumpResults();
            }
        })) << "the dump waits on the FIFO";
        EXPECT_TRUE(cal.EvaluationRunEnded());
    }
    ASSERT_EQ(1u, log.m_entries.size());
    EXPECT_EQ("Output file walk.calibration.csv is not a regular file: nothing is written to it",
              log.m_entries[0].strMessage);
    EXPECT_EQ(0u, vela_test::ReadWholeFile(dir.File("walk.calibration.summary")).find("Filename=/recordings/walk.oni\n"));
}

}  // namespace
