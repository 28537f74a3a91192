// Writes the seed corpus of every harness with the project's own writers:
//   vela-fuzz-seeds <fuzz/corpus folder>
// Existing seeds of the same names are replaced; other files are left alone.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Evaluate/LegShape.h"
#include "Evaluate/SeedSummary.h"
#include "Evaluate/SuiteComparison.h"
#include "FullBodySkeleton/FeatureExtractor/BSOutput.h"
#include "LbdWriter/LbdFixtures.h"
#include "LearnedData/LearnedDatabase.h"
#include "LearnedData/ParameterDesign.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoModelCreator.h"
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/HeadTracker.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTracker.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "FullBodySkeleton/FeatureExtractor/MultiUserFeatureExtractor.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/JointLimits.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/Pose.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseScoring.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseWithOrientations.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/WindowedPoseOptimizer.h"
#include "FullBodySkeleton/FeatureExtractor/SKOutput.h"
#include "NACommon/BaseOutputDump.h"
#include "NACommon/NACommonData.h"
#include "QuorLibrary/Utilities/DataTable.h"
#include "QuorLibrary/Utilities/Serialization.h"
#include "RecordFileFormat.h"
#include "SceneAnalyzer/NewSceneAnalyzer.h"
#include "SceneAnalyzer/PointFile.h"
#include "SceneAnalyzer/SAConfigurationBinary.h"
#include "SceneAnalyzer/SAOutput.h"
#include "SceneAnalyzer/SAPlanes.h"
#include "SceneRenderer/DepthCamera.h"
#include "SceneRenderer/FrameCache.h"
#include "SceneRenderer/ImageWriter.h"
#include "SceneRenderer/SceneRenderer.h"
#include "SceneRenderer/SensorModel.h"
#include "Snapshot.h"
#include "../../tests/FullBodySkeleton/FeatureExtractor/GroundTruth/CaptureSamples.h"
#include "StandingPose.h"

namespace {

namespace fs = std::filesystem;

// Set once in main to an absolute path before any writer runs; every seed path is built from it,
// so it must stay absolute while InSeedFolder changes the working directory.
std::string g_root;

// Creates the harness's folder on every call, which does nothing when it already exists. The
// result is, for example, harness "IniFile" and name "log" → "<root>/IniFile/seed-log", so every
// harness's seeds share the "seed-" prefix and other files in the folder are left alone.
std::string SeedPath(const std::string& harness, const std::string& name) {
    fs::create_directories(g_root + "/" + harness);
    return g_root + "/" + harness + "/seed-" + name;
}

void WriteSeed(const std::string& harness, const std::string& name, const std::string& bytes) {
    // trunc replaces an earlier seed of the same name, and binary mode keeps "\r\n" pairs and zero
    // bytes exactly as given.
    std::ofstream out(SeedPath(harness, name), std::ios::out | std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void CopySeed(const std::string& harness, const std::string& name, const std::string& source) {
    // overwrite_existing makes a rerun replace the copy; this throwing overload of copy_file
    // raises filesystem_error when the source is absent, which ends the program.
    fs::copy_file(source, SeedPath(harness, name), fs::copy_options::overwrite_existing);
}

// The bytes as a write in place cut short leaves them: the first byte zero.
std::string Unfinished(std::string bytes) {
    // An empty string is returned unchanged. Otherwise only the first byte changes and the length
    // stays the same: "[General]..." becomes "\0General]...".
    if (!bytes.empty()) {
        bytes[0] = '\0';
    }
    return bytes;
}

// The INI harnesses take the section and the key on two lines before the file.
void IniSeeds() {
    // CRLF line ends, a leading comment line and an inline "; info" after a value, so each IniFile
    // seed carries all three forms to the parser.
    const std::string file =
        "; start-up settings\r\n[General]\r\nDataDir=./Vela2\r\n[Log]\r\nVerbosity=2 ; info\r\nLogToFile=1\r\n";
    // Each IniFile seed is the section name, a newline, the key, a newline, then the file; here
    // the key is present in its section.
    WriteSeed("IniFile", "log", "Log\nVerbosity\n" + file);
    // LogToConsole appears nowhere in the file, so the harness looks up a key that its section
    // lacks.
    WriteSeed("IniFile", "missing-key", "General\nLogToConsole\n" + file);
    // Stands alone without the shared file: [Log] appears twice, and LogToFile is set only in the
    // second copy, to 0.
    WriteSeed("IniFile", "repeated-section", "Log\nLogToFile\n[Log]\nA=1\n[Log]\nLogToFile=0\n");
    // A file a write in place left unfinished: its first byte zero.
    WriteSeed("IniFile", "unfinished", "Log\nVerbosity\n" + Unfinished(file));

    // Offset appears twice in [ArmTracker] ("1 -2 3.5", then "4 5 6"), Name keeps two trailing
    // spaces, a '#' comment line sits between keys, and a second section follows.
    const std::string algorithms =
        "[ArmTracker]\nElbowStateHysteresisDeg=10.5\nUseElbow=TRUE\nOffset=1 -2 3.5\n"
        "Bounds=-100 100 -50 50 0 4000\nResolution=qvga\nICPType=free_twist\nName=left arm  \n"
        "Offset=4 5 6\n# comment\n[Other]\nValue=7\n";
    // The four IniCache seeds pick keys of different value shapes from the same file: one float, a
    // three-number vector, a six-number box, and a name.
    WriteSeed("IniCache", "float", "ArmTracker\nElbowStateHysteresisDeg\n" + algorithms);
    WriteSeed("IniCache", "vector", "ArmTracker\nOffset\n" + algorithms);
    WriteSeed("IniCache", "box", "ArmTracker\nBounds\n" + algorithms);
    WriteSeed("IniCache", "names", "ArmTracker\nICPType\n" + algorithms);
    // The same key as the "vector" seed, but over a file whose first byte is zero, so the parser
    // meets the cut before any section.
    WriteSeed("IniCache", "unfinished", "ArmTracker\nOffset\n" + Unfinished(algorithms));

    // The hand trackers' section of HandAlgorithms.ini: the defaults, and
    // others that make the tracker lose the hand or step long.
    WriteSeed("HandTrackerSettings", "defaults",
              "[HandTracker]\nMaxIterations=5\nConvergenceDistanceThreshold=10\n"
              "LostTrackingRecoveryTimeLimit=1.0\nSearchBoundsSizeRW=-45 45 -45 45 -45 45\n"
              "CheckHandBoundary=1\nAdjustDepthBoundsByHistogram=0\n");
    // Forty iterations with a zero convergence distance, a 0.01 recovery limit and bounds whose z
    // range runs from -500 to 5, unlike the symmetric ±45 of the defaults.
    WriteSeed("HandTrackerSettings", "tight",
              "[HandTracker]\nMaxIterations=40\nConvergenceDistanceThreshold=0\n"
              "LostTrackingRecoveryTimeLimit=0.01\nSearchBoundsSizeRW=-5 5 -5 5 -500 5\n");
    // A non-number for the iteration count, bounds with two of their six numbers, and an empty
    // section header at the end.
    WriteSeed("HandTrackerSettings", "garbage", "[HandTracker]\nMaxIterations=x\nSearchBoundsSizeRW=1 2\n[Other]\n");
    // Adds a second section after [HandTracker], so the harness meets keys that belong to another
    // reader beside its own.
    WriteSeed("HandTrackerSettings", "checks-and-head",
              "[HandTracker]\nCheckHandBoundary=0\nCheckHeadDetector=1\nAdjustDepthBoundsByHistogram=1\n"
              "MuitipleTracking=1\n[HeadTracker]\nM_nMaxIterations=1000\nM_fDistanceThresholdRW=-1\n");

    // The hand detector's section: the shipped values, the isolation filter
    // on, join thresholds at the ends of the range, and one without the key
    // that the other depends on.
    WriteSeed("HandDetectorSettings", "defaults", "[HandDetector]\nMaxDistanceForCC=50\nUseDepthIsolationFilter=0\n");
    // The isolation filter on with a wider join distance than the 50 of the defaults.
    WriteSeed("HandDetectorSettings", "isolation", "[HandDetector]\nMaxDistanceForCC=80\nUseDepthIsolationFilter=1\n");
    // 4294967295 is the largest unsigned 32-bit value, and the flag gets -7 instead of 0 or 1.
    WriteSeed("HandDetectorSettings", "thresholds", "[HandDetector]\nMaxDistanceForCC=4294967295\nUseDepthIsolationFilter=-7\n");
    // The filter is on, but the distance key has an empty value after its '='.
    WriteSeed("HandDetectorSettings", "no-threshold", "[HandDetector]\nUseDepthIsolationFilter=1\nMaxDistanceForCC=\n");

    // The hand-tracker manager: the shipped values, refused bounds, and
    // values that do not parse.
    WriteSeed("HandTrackerManagerSettings", "defaults",
              "[HandTrackerManager]\nAllowMultipleHands=1\nTrackAdditionalHands=0\nAdaptiveDownscaleClosestVGA=4000\n"
              "AdaptiveDownscaleClosestQVGA=2500\nUseExtremesTracking=1\nUseRGBTracking=0\nEnableLogging=0\n"
              "AdditionalHandsSearchBoundsX=400\nAdditionalHandsSearchBoundsY=100\nAdditionalHandsSearchBoundsZ=200\n");
    // The VGA distance (1000) lies below the QVGA one (3000), the reverse of the defaults' 4000
    // over 2500, and two search bounds are negative, one as far as -1e30.
    WriteSeed("HandTrackerManagerSettings", "inverted",
              "[HandTrackerManager]\nAdaptiveDownscaleClosestVGA=1000\nAdaptiveDownscaleClosestQVGA=3000\n"
              "AdditionalHandsSearchBoundsX=-400\nAdditionalHandsSearchBoundsZ=-1e30\n");
    // "nan" and "inf" for numeric keys, and an eight-digit distance.
    WriteSeed("HandTrackerManagerSettings", "unparsed",
              "[HandTrackerManager]\nAdaptiveDownscaleClosestVGA=nan\nAdditionalHandsSearchBoundsY=inf\n"
              "AdaptiveDownscaleClosestQVGA=99999999\n");

    // The skeleton driver's section: names, numbers and names of no level.
    WriteSeed("FeatureExtractorSettings", "defaults",
              "[FeatureExtractor]\nSSE=1\nDilatedRes=QQVGA\nDistanceTransformRes=QQQVGA\nDistanceTransformMethod=3\n");
    // Resolution names at both ends of the naming scheme, from SXGA down to QQQQVGA, and a
    // negative transform method.
    WriteSeed("FeatureExtractorSettings", "extremes",
              "[FeatureExtractor]\nSSE=0\nDilatedRes=SXGA\nDistanceTransformRes=QQQQVGA\nDistanceTransformMethod=-9\n");
    // A word for a flag, INVALID for a resolution, a bare number where a name is expected, and
    // "nan" for the method.
    WriteSeed("FeatureExtractorSettings", "unparsed",
              "[FeatureExtractor]\nSSE=maybe\nDilatedRes=INVALID\nDistanceTransformRes=7\nDistanceTransformMethod=nan\n");

    // The library's own file: a data directory, the log settings, values
    // that are empty, not numbers or out of range, and a file left
    // unfinished.
    WriteSeed("VelaIni", "defaults", "[General]\nDataDir=./Vela2\n[Log]\nVerbosity=3\nLogToConsole=0\nLogToFile=0\n");
    // An empty DataDir and a non-numeric verbosity: the VelaIni harness traps when the data
    // directory it ends with is empty, so this seed checks the fallback.
    WriteSeed("VelaIni", "empty-dir", "[General]\nDataDir=\n[Log]\nVerbosity=abc\n");
    // A DataDir with a space in it and a 20-digit verbosity; 99999999999999999999 is larger than
    // 18446744073709551615, the largest unsigned 64-bit value.
    WriteSeed("VelaIni", "out-of-range",
              "[General]\nDataDir=data dir\n[Log]\nVerbosity=99999999999999999999\nLogToConsole=nan\nLogToFile=-1\n");
    // No [General] section at all, and a verbosity of 10.
    WriteSeed("VelaIni", "none", "[Log]\nVerbosity=10\n");
    // A file a write in place left unfinished: its first byte zero.
    WriteSeed("VelaIni", "unfinished", Unfinished("[General]\nDataDir=./elsewhere\n[Log]\nVerbosity=0\n"));

    // The gesture candidates' sections: the shipped values, extreme weights
    // and sizes, and keys without values.
    WriteSeed("FocusSettings", "defaults",
              "[FocusTracker]\nMaxIterations=5\nLostTrackingRecoveryTimeLimit=0.1\nConvergenceDistanceThreshold=10\n"
              "SearchBoundsSizeRW=-75 75 -75 75 -75 75\nMinHandArea=1500\nUseHistogramBasedHandCenter=1\n"
              "FactorY=1.0\nFactorZ=0.5\n[FocusRecognizer]\nResolution=QQVGA\nUseRobust=1\nEnableLogging=0\n"
              "MinFrameForMotionGesture=15\n"
              "MaxFrameForMotionGesture=60\nStdThresholdMotionGesture=80\n");
    // Negative and 1e30 factors, a negative area, bounds with zero-width x and y, a lowercase
    // resolution name, and a maximum frame count below the minimum.
    WriteSeed("FocusSettings", "extremes",
              "[FocusTracker]\nFactorY=-1\nFactorZ=1e30\nMinHandArea=-5\nSearchBoundsSizeRW=0 0 0 0 -900 900\n"
              "[FocusRecognizer]\nResolution=vga\nUseRobust=0\nMinFrameForMotionGesture=0\nMaxFrameForMotionGesture=-1\n"
              "StdThresholdMotionGesture=-1\n");
    // Keys in both sections with nothing after '=', including the resolution.
    WriteSeed("FocusSettings", "empty",
              "[FocusTracker]\nFactorY=\nUseHistogramBasedHandCenter=\n[FocusRecognizer]\nResolution=\nUseRobust=\n");
    // The click, swipe and wave keys: the shipped values with both lengths,
    // and lengths, counts and bounds at the ends of their ranges.
    WriteSeed("FocusSettings", "strokes",
              "[FocusRecognizer]\nMaxAllowedSTDForLine=17\nMaxAllowedDeviationFromLine=50\nMaxAllowedAngleCos=0.85\n"
              "MinDistForBackwardsMovement=0\nMinThresholdOnVelocity=0.5\nGesturePointingLocation=0 0 0\n"
              "MovementLength=160\nWaveMinNumberOfFlips=4\nWaveMinLength=50\nWaveMaxDeviationFromMeanCycleLength=50\n");
    // 32-bit integer keys at -2147483648 and 2147483647, a cosine of -1, and floats at 0 and 1e30.
    WriteSeed("FocusSettings", "stroke-extremes",
              "[FocusRecognizer]\nMaxAllowedSTDForLine=1e30\nMaxAllowedDeviationFromLine=-2147483648\n"
              "MaxAllowedAngleCos=-1\nMinDistForBackwardsMovement=2147483647\nMinThresholdOnVelocity=0\n"
              "GesturePointingLocation=0 0 1e30\nMovementLength=-2147483648\nWaveMinNumberOfFlips=2147483647\n"
              "WaveMinLength=-2147483648\nWaveMaxDeviationFromMeanCycleLength=-1\n");
}

// One small table of three rows written at either precision, so that text and binary readers get
// both float and double versions of the same values.
template <typename T>
DataTable<T> SampleTable() {
    DataTable<T> table(0);
    // Head.Pos is named three times, once for each component, and the vector value is set at the
    // first of those columns.
    table.SetColumns({"UserID", "Frame", "Time", "Head.Pos", "Head.Pos", "Head.Pos"});
    for (int row = 0; row < 3; ++row) {
        table.AddRow(true);
        table.SetValue(row, 0, T(1));
        table.SetValue(row, 1, T(row + 1));
        // Times are 0, 0.033 and 0.066; T(0.033) is rounded to the table's own type before the
        // multiply, so the float and double tables hold slightly different numbers.
        table.SetValue(row, 2, T(0.033) * T(row));
        table.SetValue(row, 3, Vector3D<T>(T(10.5), T(-20.25), T(2500)));
    }
    return table;
}

void DataTableSeeds() {
    // The first pass writes tab-separated text into the DataTableText folder, the second writes
    // the binary form into DataTableBinary; each pass writes a "double" and a "float" seed.
    for (bool binary : {false, true}) {
        std::ostringstream wide;
        std::ostringstream narrow;
        if (binary) {
            SampleTable<double>().WriteBinary(wide, 1 << 30);
            SampleTable<float>().WriteBinary(narrow, 1 << 30);
        } else {
            SampleTable<double>().WriteText(wide, "\t", 1 << 30);
            SampleTable<float>().WriteText(narrow, "\t", 1 << 30);
        }
        const char* harness = binary ? "DataTableBinary" : "DataTableText";
        WriteSeed(harness, "double", wide.str());
        WriteSeed(harness, "float", narrow.str());
    }
}

// An output dump whose columns are the user, frame and time, two three-part bounds vectors, a Head
// joint and a Hand joint pair, giving the JointTable harness a table of the dump's own layout.
class SeedDump : public BaseOutputDump {
public:
    void AddColumns(std::vector<std::string>& names) const override {
        names.push_back(COL_USERID);
        names.push_back(COL_FRAME);
        names.push_back(COL_TIME);
        AddVectorColumn(names, COL_BOUNDS_MIN, 3);
        AddVectorColumn(names, COL_BOUNDS_MAX, 3);
        AddJointColumn(names, "Head", true, true);
        AddSymmetricJointColumn(names, "Hand", true, false);
    }
};

void JointTableSeeds() {
    SeedDump dump;
    dump.Initialize();
    // Frames go 1, 2, 5 for user 1, then back to 2 and on to 7 for user 2, so the reader meets
    // frame numbers that repeat across users and are not evenly spaced.
    const int frames[] = {1, 2, 5, 2, 7};
    const int users[] = {1, 1, 1, 2, 2};
    for (int i = 0; i < 5; ++i) {
        const int row = dump.AddRow(true);
        dump.SetValue(row, COL_USERID, static_cast<double>(users[i]));
        dump.SetValue(row, COL_FRAME, static_cast<double>(frames[i]));
        dump.SetValue(row, COL_TIME, 0.033 * frames[i]);
        // Only the Head joint is filled; the Hand and bounds columns keep whatever AddRow(true)
        // gives them.
        dump.SetJointData(row, "Head", Vector3D<double>(1.0, 700.0, 2500.0), 1.0, 0.0);
    }
    // The same five rows written once as text and once in binary form; SeedPath creates the folder
    // before Write opens the file.
    dump.Write(SeedPath("JointTable", "text"), false);
    dump.Write(SeedPath("JointTable", "binary"), true);

    // The arm joints the calibration's ground truth reads, user 1 in frames
    // 0 to 40: enough for medians over the 31 frames before the last.
    std::ostringstream arms;
    // Two leading columns plus six joints of three ".Pos" columns each: 2 + 18 = 20 columns,
    // matching the 18 values written after the user and frame of each row.
    arms << "UserID\tFrame";
    for (const char* joint : {"RShoulder", "LShoulder", "RElbow", "LElbow", "RWrist", "LWrist"}) {
        for (int k = 0; k < 3; ++k) {
            arms << '\t' << joint << ".Pos";
        }
    }
    arms << '\n';
    // Frames 0 to 40 inclusive, 41 rows in all, for user 1 only.
    for (int f = 0; f <= 40; ++f) {
        // Half the shoulder width varies by frame: f = 0 gives 360 / 2 = 180, while f = 3 gives
        // (360 + 21) / 2 = 190.5. The forearm also varies, for example f = 4 gives 260 + 20 % 17 =
        // 263, so the medians are not taken over identical values.
        const double half = (360 + (f * 7) % 23) / 2.0;
        const double forearm = 260 + (f * 5) % 17;
        // Right joints use negative x and left joints positive x. The elbows lie 280 further out
        // than the shoulders at the same height, and the wrists lie directly above the elbows by
        // the forearm length, all at depth 3000.
        const double values[18] = {-half, 1400, 3000, half, 1400, 3000, -half - 280, 1400, 3000, half + 280, 1400, 3000,
                                   -half - 280, 1400 + forearm, 3000, half + 280, 1400 + forearm, 3000};
        arms << 1 << '\t' << f;
        for (double v : values) {
            arms << '\t' << v;
        }
        arms << '\n';
    }
    WriteSeed("JointTable", "arm-joints", arms.str());
}

void SnapshotSeeds() {
    vela_fuzz::Snapshot snapshot;
    // The first seed is the default-constructed snapshot, written before any field is set.
    std::ostringstream empty;
    OStreamWrapper emptyWriter(empty);
    snapshot.ReadOrWrite(emptyWriter);
    WriteSeed("Snapshot", "empty", empty.str());

    // Then one field of each kind is set: a version, a float, a flag, an enum, a time, a vector, a
    // float list, a string with a space, a 2 x 3 array, a list of two candidates of which only the
    // second has a sample, and a pool holding one element with id 9.
    snapshot.m_nVersion = 3;
    snapshot.m_fScore = 0.75f;
    snapshot.m_bTracked = true;
    snapshot.m_mode = vela_fuzz::SnapshotMode::Tracking;
    snapshot.m_time = SensorTime(123456789);
    snapshot.m_position = Vector3D<float>(1.0f, 2.0f, 3.0f);
    snapshot.m_history = {1.0f, 2.0f, 3.0f};
    snapshot.m_name = "left arm";
    // Two rows by three columns is six cells, which matches the loop below; the cells hold 0, 0.5,
    // 1.0 and so on up to 2.5.
    snapshot.m_transitions.SetSize(2, 3, false);
    for (int i = 0; i < 6; ++i) {
        snapshot.m_transitions.Data()[i] = 0.5f * static_cast<float>(i);
    }
    snapshot.m_candidates.resize(2);
    snapshot.m_candidates[1].m_samples = {4.0f};
    snapshot.m_pool.Push().m_nId = 9;
    std::ostringstream full;
    OStreamWrapper fullWriter(full);
    snapshot.ReadOrWrite(fullWriter);
    WriteSeed("Snapshot", "full", full.str());
}

// A record file as the recorder writes it, renamed to the seed's name.
void WriteRecordSeed(const std::string& name, int frames) {
    const std::string folder = g_root + "/RecordFile/";
    fs::create_directories(folder);
    {
        vela_fuzz::FuzzRecord record(AlgoOutput::MODE_WRITE);
        record.InitializeWriting(folder, "recordings/clip.oni", "seed");
        // The header's payload, three floats (30, 320, 240), must be written before
        // FinalizeHeader; frames follow only after it.
        WriteBinary(record.File(), std::vector<float>{30.0f, 320.0f, 240.0f});
        record.FinalizeHeader();
        // Frame k gets time 2k and k floats of 0.5: frame 3 gets time 6 and three floats.
        for (int frame = 1; frame <= frames; ++frame) {
            record.WriteFrame(frame * 2, std::vector<float>(static_cast<size_t>(frame), 0.5f), "user");
        }
    }
    fs::rename(folder + "clip.oni.seed.rec", SeedPath("RecordFile", name));
}

void RecordFileSeeds() {
    // One record with a header and no frames, and one with three frames of growing size.
    WriteRecordSeed("header-only", 0);
    WriteRecordSeed("frames", 3);
    // The older layout, which is only read: the marker, an 8-byte header,
    // then frames as before.
    std::ostringstream legacy;
    vela_serialization::WriteRaw(legacy, AlgoOutput::LEGACY_MARKER);
    WriteBinary(legacy, 320, 240);
    vela_serialization::WriteRaw(legacy, int32_t(1));
    std::ostringstream payload;
    WriteBinary(payload, std::vector<float>{1.0f});
    vela_serialization::WriteRaw(payload, int32_t(8));
    WriteBinary(payload, std::string("user"));
    vela_serialization::WriteRaw(legacy, static_cast<int32_t>(payload.str().size()));
    legacy << payload.str();
    WriteSeed("RecordFile", "legacy", legacy.str());
}

void ToolSeeds() {
    // Scene and BVH files are copied byte for byte from the example folder the build names; a
    // missing file makes copy_file throw.
    const std::string scenes = VELA_SCENE_EXAMPLES;
    for (const char* scene :
         {"standing", "gestures", "bvh_clip", "walk_in_out", "person_board_2500", "skeleton_step"}) {
        CopySeed("SceneFile", scene, scenes + "/" + scene + ".scene");
    }
    CopySeed("BvhClip", "arm_raise", scenes + "/arm_raise.bvh");

    const int width = 8;
    const int height = 6;
    // 8 x 6 = 48 samples. Every fifth index (0, 5, 10, ...) is 0, and the rest are 800 + 37i, so
    // the last, i = 47, is 800 + 1739 = 2539, which fits in 16 bits.
    std::vector<uint16_t> depth(static_cast<size_t>(width * height));
    for (size_t i = 0; i < depth.size(); ++i) {
        depth[i] = static_cast<uint16_t>(i % 5 == 0 ? 0 : 800 + 37 * i);
    }
    std::string error;
    // The same 48 samples go to a 16-bit PGM seed and a 16-bit grey PNG seed, so both image
    // readers get identical pixels.
    vela::scene::WritePgm16(SeedPath("DepthImage", "pgm"), width, height, depth.data(), error);
    vela::scene::WritePngGray16(SeedPath("DepthImage", "png"), width, height, depth.data(), error);

    // Frame cache files: a small rendering of the default scene (a person
    // in the room, every sensor effect on), as the renderer stores it.
    vela::scene::SceneRenderer renderer(vela::scene::DefaultScene());
    renderer.SetFrameCache(nullptr);
    for (const int index : {0, 25}) {
        // The resolution is set again before each render; if the renderer refuses 32 x 24, the
        // program exits with status 1 and writes no later seeds.
        if (!renderer.SetResolution(32, 24)) std::exit(1);
        vela::scene::RenderedFrame frame;
        renderer.Render(index, frame);
        vela::scene::FrameKey key;
        key.hi = 0x0123456789abcdefull;
        // The key's low half is the frame index, so the two seeds, frames 0 and 25, differ in
        // their keys as well as in their pixels.
        key.lo = static_cast<uint64_t>(index);
        std::vector<uint8_t> bytes;
        vela::scene::EncodeFramePixels(key, frame, bytes);
        WriteSeed("FrameCacheFile", "default-" + std::to_string(index),
                  std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
}

// A stream's calibration as the synthetic camera serves it, in the layout of
// SensorCalibrationFuzzer.cpp: the header, then the two tables.
void WriteCalibrationSeed(const std::string& name, uint16_t maxDepth) {
    // Only the maximum depth differs from the default sensor parameters; Init must accept them, or
    // the program prints the error and exits.
    vela::scene::SensorParameters params;
    params.nDeviceMaxDepthValue = maxDepth;
    vela::scene::SensorModel sensor;
    std::string error;
    if (!sensor.Init(params, &error)) {
        std::fprintf(stderr, "calibration seed %s: %s\n", name.c_str(), error.c_str());
        std::exit(1);
    }
    std::string bytes;
    // Appends a value's raw bytes in host byte order, at the width of the type it is given, which
    // is why every integer field is cast to a fixed width before it is added.
    const auto put = [&bytes](const auto& value) {
        bytes.append(reinterpret_cast<const char*>(&value), sizeof(value));
    };
    // The header's order and widths must match what SensorCalibrationFuzzer.cpp reads: five 64-bit
    // integers and two parameter fields in the order shown, the maximum depth as int32, then the
    // two fields of view.
    put(static_cast<uint64_t>(params.nZeroPlaneDistance));
    put(params.dZeroPlanePixelSize);
    put(params.dEmitterDCmosDistance);
    put(static_cast<uint64_t>(params.nDeviceMaxShiftValue));
    put(static_cast<uint64_t>(params.nConstShift));
    put(static_cast<uint64_t>(params.nParamCoeff));
    put(static_cast<uint64_t>(params.nShiftScale));
    put(static_cast<int32_t>(maxDepth));
    put(vela::scene::DepthCamera::kDefaultHorizontalFov);
    put(static_cast<float>(vela::scene::DepthCamera::VerticalFovFor(vela::scene::DepthCamera::kDefaultHorizontalFov)));
    for (const auto* table : {&sensor.ShiftToDepthTable(), &sensor.DepthToShiftTable()}) {
        // Two bytes for each table entry, so the tables' entries are taken as 16-bit values; the
        // shift-to-depth table comes before the depth-to-shift table.
        bytes.append(reinterpret_cast<const char*>(table->data()), 2 * table->size());
    }
    WriteSeed("SensorCalibration", name, bytes);
}

void CalibrationSeeds() {
    // Two maximum depths, 10000 and 1500, give two different pairs of tables from the same layout.
    WriteCalibrationSeed("default", 10000);
    WriteCalibrationSeed("near", 1500);
}

// The point harness takes the analyzer's resolution code on a line before
// the file, which the point file's own writer records.
void PointFileSeeds() {
    // A folder named after the process id keeps runs that happen at the same time apart; it is
    // removed once all three seeds are written.
    const fs::path dir = fs::temp_directory_path() / ("vela-point-seeds-" + std::to_string(getpid()));
    fs::create_directories(dir);
    struct Seed {
        const char* name;
        PointFile::Resolution recorded;
        const char* analyzer;
        std::vector<std::vector<Vector2D<int> > > frames;
    };
    // Each seed names the resolution recorded in the file, the analyzer code string for the
    // harness's first line, and the points of each frame. "seeds" has an empty middle frame;
    // "outline" has a four-corner rectangle; "vga" holds (639, 479), the last pixel of a 640 x 480
    // image.
    const Seed seeds[] = {
        {"seeds", PointFile::RES_320, "2", {{Vector2D<int>(100, 200)}, {}, {Vector2D<int>(310, 230)}}},
        {"outline", PointFile::RES_160, "2",
         {{Vector2D<int>(10, 100), Vector2D<int>(150, 100), Vector2D<int>(150, 119), Vector2D<int>(10, 119)},
          {Vector2D<int>(80, 60)}}},
        {"vga", PointFile::RES_640, "4", {{Vector2D<int>(639, 479)}, {Vector2D<int>(0, 0), Vector2D<int>(5, 5)}}},
    };
    for (const Seed& seed : seeds) {
        NACommonData hub;
        hub.m_strRecordingPath = (dir / seed.name).string();
        {
            PointFile file;
            file.Initialize(&hub, seed.recorded);
            for (size_t frame = 0; frame < seed.frames.size(); ++frame) {
                // Frame ids start at 1, set on the shared data before each Update.
                hub.m_nFrameID = static_cast<int32_t>(frame + 1);
                file.Update(&seed.frames[frame]);
            }
        }
        std::ifstream in(hub.m_strRecordingPath + ".point", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // The analyzer's code and a newline go first, then the point file's bytes unchanged.
        WriteSeed("PointFile", seed.name, std::string(seed.analyzer) + "\n" + text.str());
    }
    fs::remove_all(dir);
}

// Plane sets as the set writes them: fresh, with a floor and walls, and
// with a floor outline and the schedule further on.
void PlaneStateSeeds() {
    NACommonData hub;
    for (int variant = 0; variant < 3; ++variant) {
        SAPlanes planes;
        const std::vector<Vector2D<int> > outline = {Vector2D<int>(10, 100), Vector2D<int>(150, 100),
                                                      Vector2D<int>(150, 119), Vector2D<int>(10, 119)};
        // Only the third variant uses QVGA and the floor outline; the first two use QQVGA with no
        // outline.
        planes.Initialize(&hub, variant == 2 ? QVGA : QQVGA, 1, 0,
                          variant == 2 ? outline : std::vector<Vector2D<int> >(), 8000);
        if (variant > 0) {
            // Slot 0 of kinds 1 and 5 is filled. Kind 1 gets 2.5 and 400 as its second and third
            // solution terms, kind 5 gets 0.02 and 900, and both get the same counts, quality and
            // bounds.
            for (const int kind : {1, 5}) {
                SAPlane& slot = planes.Slot(kind, 0);
                slot.m_hasSAPlane = true;
                slot.m_sol[0] = 0.01f;
                slot.m_sol[1] = kind == 1 ? 2.5f : 0.02f;
                slot.m_sol[2] = kind == 1 ? 400.0f : 900.0f;
                slot.m_count_in = 3000;
                slot.m_count_below = 40;
                slot.m_quality = 560.0f;
                slot.m_maxQuality = 560.0f;
                slot.m_bounds = {0, 70, 160, 120};
            }
            planes.m_foundAnyPlane = planes.m_foundExtremePlane = true;
            // The iteration count is raised by two, so the written schedule is not at its starting
            // point.
            ++planes.updateIter;
            ++planes.updateIter;
        }
        std::ostringstream out(std::ios::binary);
        planes.WriteBinary(out);
        WriteSeed("PlaneState", variant == 0 ? "fresh" : variant == 1 ? "floor-and-wall" : "outline", out.str());
    }
}

// Alternative scene analyzers as they write themselves: just set up, and
// with three frames of tracked regions linked to one another.
void NewSceneAnalyzerSeeds() {
    NACommonData hub;
    for (int variant = 0; variant < 2; ++variant) {
        NewSceneAnalyzer analyzer(&hub);
        analyzer.m_planes.Initialize(&hub, QQVGA, 1, 0, std::vector<Vector2D<int> >(), 8000);
        // Ids are pushed from kMaxObjectIds down to 1, so the list ends with id 1.
        for (int id = NewSceneAnalyzer::kMaxObjectIds; id >= 1; --id) {
            analyzer.m_freeObjectIds.push_back(static_cast<uint16_t>(id));
        }
        // The variant test is part of the loop condition, so the fresh analyzer gets no frames and
        // the other gets three.
        for (int frame = 0; variant == 1 && frame < 3; ++frame) {
            Array<NewConnectedComponent>& ccs = analyzer.m_ccs.Push();
            ccs.Clear();
            for (int i = 0; i < 4; ++i) {
                NewConnectedComponent& r = ccs.Push();
                r.Initialize(static_cast<unsigned short>(i), frame);
                // Component 0 has no pixels in every frame; the others have 100i + frame, so i = 2
                // in frame 1 has 201.
                r.m_pixelCount = i == 0 ? 0 : 100 * i + frame;
                r.m_xCenter = 20 * i + frame;
                r.m_yCenter = 60;
                r.m_zCenter = 2000 + 100 * i;
                // Each box spans ±5 in x around the centre, a fixed 40 to 80 in y, and ±50 in z
                // around the centre depth.
                r.m_bounds = Box3D<int>(Vector3D<int>(r.m_xCenter - 5, 40, r.m_zCenter - 50),
                                        Vector3D<int>(r.m_xCenter + 5, 80, r.m_zCenter + 50));
                r.m_RWCenter = Vector3D<float>(100.0f * i + frame, 0.0f, static_cast<float>(r.m_zCenter));
            }
            // TrackCcs runs after each frame's components are in place, so each new frame is
            // linked to the one before it.
            analyzer.TrackCcs();
        }
        std::ostringstream out(std::ios::binary);
        WriteBinary(out, analyzer);
        WriteSeed("NewSceneAnalyzerState", variant == 0 ? "fresh" : "three-frames", out.str());
    }
}

// Runs write inside the harness's seed folder, so that the recording's path
// in a record file's header does not depend on where the tree is.
template <typename Write>
void InSeedFolder(const std::string& harness, Write write) {
    // Writers create their output relative to the working directory, which is why the lambdas
    // below rename bare names like clip.oni.seed.sa; the previous directory is restored after
    // write returns.
    const std::string folder = g_root + "/" + harness + "/";
    fs::create_directories(folder);
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    write();
    fs::current_path(previous);
}

// "sa" records as the scene analyzer writes them: a map without pixels, and
// a small map over frames with and without a floor and users; and one of
// the container's older layout, which has no floor, by hand.
void SAOutputSeeds() {
    InSeedFolder("SAOutput", [] {
        for (int variant = 0; variant < 2; ++variant) {
            // Variant 0 writes a 0 x 0 map, variant 1 writes an 8 x 6 map.
            const int width = variant == 0 ? 0 : 8;
            const int height = variant == 0 ? 0 : 6;
            {
                SAOutput record(AlgoOutput::MODE_WRITE);
                record.WriteHeader("clip.oni", "seed", width, height);
                xn::SceneMetaData labels;
                labels.AllocateData(static_cast<XnUInt32>(width), static_cast<XnUInt32>(height));
                // The loop runs 3 - 2 = 1 frame for the empty map and 3 frames for the 8 x 6 one.
                for (int frame = 1; frame <= 3 - 2 * (variant == 0); ++frame) {
                    for (int i = 0; i < width * height; ++i) {
                        // A pixel is on the user when its column is at least the frame number and
                        // its row is at least 2. In frame 1 that is columns 1 to 7 of rows 2 to 5,
                        // 28 pixels labelled 1.
                        const bool onUser = i % width >= frame && i / width >= 2;
                        labels.WritableData()[i] = static_cast<XnLabel>(onUser ? frame : 0);
                    }
                    // Frame 1 has no floor and an empty box; frames 2 and 3 have the floor (0.01,
                    // 2.5, 400) and a box from (frame, 2, 1800) to (7, 5, 2400).
                    const bool present = frame > 1;
                    const Vector3D<double> floor =
                        present ? Vector3D<double>(0.01, 2.5, 400.0) : Vector3D<double>(0, 0, 0);
                    record.Write(frame, labels, floor,
                                 present ? Box3D<int>(Vector3D<int>(frame, 2, 1800), Vector3D<int>(7, 5, 2400))
                                         : Box3D<int>());
                }
            }
            fs::rename("clip.oni.seed.sa", SeedPath("SAOutput", variant == 0 ? "no-pixels" : "frames"));
        }
    });
    std::ostringstream bytes;
    vela_serialization::WriteRaw(bytes, AlgoOutput::LEGACY_MARKER);
    // 6 * 2 + 24 = 36, the byte count of what follows: two runs of an int32 and a uint16 (6 bytes
    // each, 12 in all), then six int32 values (24 bytes).
    for (int32_t v : {4, 3, 1, 6 * 2 + 24}) {
        vela_serialization::WriteRaw(bytes, v);
    }
    // The run lengths 5 and 7 add up to 12, the product of the 4 and 3 written ahead of them.
    const std::pair<int32_t, uint16_t> runs[] = {{5, 0}, {7, 2}};
    for (const auto& run : runs) {
        vela_serialization::WriteRaw(bytes, run.first);
        vela_serialization::WriteRaw(bytes, run.second);
    }
    for (int32_t v : {1, 1, 900, 3, 2, 1300}) {
        vela_serialization::WriteRaw(bytes, v);
    }
    WriteSeed("SAOutput", "legacy", bytes.str());
}

// "bs" records as the body segmentation writes them: a map without pixels,
// and a small map of body-part labels over three frames.
void BSOutputSeeds() {
    InSeedFolder("BSOutput", [] {
        for (int variant = 0; variant < 2; ++variant) {
            // The same layout as the "sa" seeds, but each user pixel is labelled with its row plus
            // the frame, and every other pixel with 11; in frame 2, pixel 20 (column 4, row 2)
            // gets 4.
            const int width = variant == 0 ? 0 : 8;
            const int height = variant == 0 ? 0 : 6;
            {
                BSOutput record(AlgoOutput::MODE_WRITE);
                record.WriteHeader("clip.oni", "ver1", width, height);
                Array2D<short> labels;
                // Rows come first, so an 8-wide, 6-high map is sized (6, 8).
                labels.SetSize(height, width, false);
                for (int frame = 1; frame <= 3 - 2 * (variant == 0); ++frame) {
                    for (int i = 0; i < width * height; ++i) {
                        const bool onUser = i % width >= frame && i / width >= 2;
                        labels.Data()[i] = static_cast<short>(onUser ? i / width + frame : 11);
                    }
                    record.Write(frame, labels, width, height);
                }
            }
            fs::rename("clip.oni.ver1.bs", SeedPath("BSOutput", variant == 0 ? "no-pixels" : "frames"));
        }
    });
}

// "sk" records as the skeleton driver's recorder writes them: a driver
// whose users hold no pose, and one whose user 2 holds a pose (restored so
// from the driver's state stream) with a few edge segments per frame beside
// a user 4 without one.
void SKOutputSeeds() {
    InSeedFolder("SKOutput", [] {
        for (int variant = 0; variant < 2; ++variant) {
            MultiUserFeatureExtractor driver;
            for (int id : {2, 4}) {
                // Variant 0 leaves users 2 and 4 stopped, variant 1 sets them tracking.
                driver.CreateFeatureExtractor(id)->SetMode(variant == 0 ? FeatureExtractor::MODE_STOPPED
                                                                        : FeatureExtractor::MODE_TRACKING);
            }
            const xn::DepthGenerator node;
            // One update with a default generator and empty depth and scene data, before the state
            // is written or read.
            driver.Update(node, xn::DepthMetaData(), xn::SceneMetaData());
            FeatureExtractor* two = driver.GetFeatureExtractor(2);
            if (variant == 1) {
                // The calibrated flag is set before WriteState, so the stream holds a calibrated
                // user 2.
                two->GetUserInfo().bodyParameters.calibrationInfo.calibrated = true;
                std::ostringstream out(std::ios::binary);
                driver.WriteState(out);
                std::string state = out.str();
                // The first user's snapshot starts with its tracking state.
                const int32_t pose = FeatureExtractor::TRACKING_POSE;
                std::memcpy(&state[28], &pose, sizeof(pose));
                std::istringstream in(state, std::ios::binary);
                // The patched stream must be read back and leave exactly one active extractor;
                // otherwise no "frames" seed could hold a posed user, so the program exits with
                // status 1.
                if (!driver.ReadState(in) || driver.GetAllActiveFeatureExtractors().size() != 1) {
                    std::fprintf(stderr, "SKOutput seeds: no posed user\n");
                    std::exit(1);
                }
            }
            {
                SKOutput record(AlgoOutput::MODE_WRITE);
                record.SetMFE(&driver);
                record.InitializeWriting("", "clip.oni", "seed");
                record.FinalizeHeader();
                // The segment pool is reached through a const_cast of the edges user 2 returns,
                // and it is refilled each frame before Write records it.
                Pool<StraightSegment>& pool = const_cast<EdgesOld&>(two->GetEdges()).m_segmentPool;
                for (int frame = 1; frame <= 3; ++frame) {
                    pool.Clear();
                    // Frame k gets k segments 100.25 apart in x; frame 3's start at x = -200.5,
                    // -100.25 and 0, all at y 400 - 90 = 310.
                    for (int s = 0; s < frame; ++s) {
                        const float x = -200.5f + 100.25f * s;
                        pool.Push()->Set(Vector3D<float>(x, 400.f - 30 * frame, 2100.f),
                                         Vector3D<float>(x + 15.5f, 900.f, 2140.75f));
                    }
                    record.Write(frame);
                }
                // The pool is emptied after the last frame, before the record goes out of scope.
                pool.Clear();
            }
            fs::rename("clip.oni.seed.sk", SeedPath("SKOutput", variant == 0 ? "no-users" : "frames"));
        }
    });
}

// The analyzer's settings as they are written: the defaults, a development
// set-up with a version name, and a name that ends at a zero.
void SAConfigurationSeeds() {
    // One configuration is reused across the variants, so variant 2 keeps variant 1's settings and
    // changes only the version name.
    SAConfiguration configuration;
    for (int variant = 0; variant < 3; ++variant) {
        if (variant == 1) {
            configuration.m_output = {1, -1, -1};
            configuration.m_bitExact = {1, 10, 20};
            configuration.m_resolution = QVGA;
            configuration.m_verName = "nightly";
        } else if (variant == 2) {
            // The length argument keeps the zero byte and "cd" after it; constructing from the
            // string literal alone would stop at "ab".
            configuration.m_verName = std::string("ab\0cd", 5);
        }
        std::ostringstream out(std::ios::binary);
        WriteBinary(out, configuration);
        WriteSeed("SAConfiguration", variant == 0 ? "defaults" : variant == 1 ? "development" : "zero-in-name",
                  out.str());
    }
}

// Calibration data streams written by the body parameters: a small model
// (2 slices, 3 samples, a 2 x 2 x 2 field), a calibrated 20-slice record
// with its field in coarse cells, and a record without a valid torso model
// (the version and the floats alone).
void CalibrationStreamSeeds() {
    // Saves a body's parameters through its own binary writer and stores the result as a
    // CalibrationStream seed.
    const auto seed = [](const std::string& name, const BodyParameters& b) {
        std::ostringstream out(std::ios::binary);
        b.SaveToBinaryStream(out);
        WriteSeed("CalibrationStream", name, out.str());
    };
    BodyParameters small;
    small.SetFromHeight(1650);
    small.calibrationInfo.calibrated = true;
    TorsoSurfaceModel& m = small.torsoModel;
    m.InitializeSlices(2, Box1D<float>(-100, 100));
    for (int k = 0; k < 2; ++k) {
        m.halfWidth[k] = 150.0f - 10 * k;
        m.frontRadius[k] = 90.0f - 10 * k;
        m.backRadius[k] = 70.0f - 10 * k;
    }
    m.pointSamples.Push(Vector3D<float>(1, 2, 3));
    m.pointSamples.Push(Vector3D<float>(-150, 0, 0));
    m.pointSamples.Push(Vector3D<float>(0, -100, -90));
    m.CopyDataToFixedPoint();
    // A 2 x 2 x 2 grid over a box 400 wide, 300 high and 220 deep.
    Grid3D<float> grid(2, 2, 2, Box3D<float>(Vector3D<float>(-200, -150, -120), Vector3D<float>(200, 150, 100)));
    grid.SetMAndM(ImplicitSurface::kLookupShift);
    m.implicitSurface.Initialize(grid);
    // i is split into three bits: i = 5 is cell (1, 0, 1) with distance 55, and the distances run
    // from 5 to 75 in steps of 10, all positive.
    for (int i = 0; i < 8; ++i) {
        // Every cell of a 2 x 2 x 2 grid is on its border: outside.
        m.implicitSurface.SetSignedDistance(i / 4, (i / 2) % 2, i % 2, 10 * i + 5);
    }
    m.valid = true;
    seed("small", small);
    // A save written in place that was cut short: the version's first byte
    // zero.
    std::ostringstream smallBytes(std::ios::binary);
    // The same object is saved a second time, so the "unfinished" seed differs from "small" only
    // in its first byte.
    small.SaveToBinaryStream(smallBytes);
    WriteSeed("CalibrationStream", "unfinished", Unfinished(smallBytes.str()));

    BodyParameters calibrated;
    calibrated.SetFromHeight(1800);
    calibrated.calibrationInfo.calibrated = true;
    TorsoSurfaceModel& t = calibrated.torsoModel;
    // Twenty slices over -250 to 350. Slice 19 has half width 130 + 47.5 = 177.5, front radius 96
    // and back radius 95 - 28.5 = 66.5.
    t.InitializeSlices(20, Box1D<float>(-250, 350));
    for (int k = 0; k < 20; ++k) {
        t.halfWidth[k] = 130.0f + 2.5f * k;
        t.frontRadius[k] = 115.0f - k;
        t.backRadius[k] = 95.0f - 1.5f * k;
    }
    // Box, sphere, point samples and then the implicit surface are derived from the slice radii,
    // so the radii must be set before them.
    t.ComputeBoundingBox();
    t.ComputeBoundingSphere();
    t.ComputePointSamples(10, 10);
    t.implicitSurfaceCellSize = Vector3D<float>(80, 80, 80);
    t.ComputeImplicitSurface(40);
    t.valid = true;
    seed("calibrated-20-slices", calibrated);

    // The same calibrated body, with only the model's valid flag cleared.
    calibrated.torsoModel.valid = false;
    seed("no-torso-model", calibrated);

    // A user's calibration as the feature extractor saves it: a 1750 mm user
    // with the default torso model of its dimensions, in coarse cells.
    MultiResDepthMapContainer containers;
    FeatureExtractorSharedData shared;
    FeatureExtractor extractor(nullptr, containers, nullptr, shared, 1, nullptr, "", "");
    BodyParameters& body = extractor.GetBodyParameters();
    body.SetFromHeight(1750);
    body.defaultTorsoWidth = 350;
    body.defaultTorsoFrontRadius = 150;
    body.defaultTorsoBackRadius = 100;
    const TorsoFitting fitting(body);
    // The default torso model is built from this user's information and a fitting over the body's
    // own parameters, then given the same 80 mm cells as the 20-slice seed.
    TorsoModelCreator::InitializeDefaultTorsoModel(extractor.GetUserInfo(), fitting, body.torsoModel);
    body.torsoModel.implicitSurfaceCellSize = Vector3D<float>(80, 80, 80);
    body.torsoModel.ComputeImplicitSurface(40);
    body.calibrationInfo.calibrated = true;
    std::string saved;
    // The seed is written only when SaveCalibration returns true; on false, nothing is written and
    // the program goes on.
    if (extractor.SaveCalibration(saved)) {
        WriteSeed("CalibrationStream", "extractor-default-torso", saved);
    }
}

// The skeleton's settings: the shipped FeatureExtraction.ini, and the
// driver's, the edge distances' and the feature extractor's keys after it
// with ordinary, extreme and empty values; the other sections' extremes
// alone.
void SkeletonSettingsSeeds() {
    // The shipped file is copied unchanged, then read again as text so that later seeds can append
    // sections after its full content.
    const std::string shipped = std::string(VELA_SHIPPED_DATA) + "/FeatureExtraction.ini";
    CopySeed("SkeletonSettings", "shipped", shipped);
    std::ifstream in(shipped, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The appended sections follow the shipped file's own, so a section name can appear twice,
    // with the later keys coming last.
    WriteSeed("SkeletonSettings", "driver-keys",
              text.str() +
                  "\n[FeatureExtractor]\nSSE=0\nDilatedRes=QQQVGA\nDistanceTransformRes=qvga\n"
                  "DistanceTransformMethod=1\nAsyncCalibrationEnabled=0\n"
                  "[DistanceFromEdges]\nDepthEdgeStartThreshold=50\nDepthEdgeEndThreshold=150\n");
    WriteSeed("SkeletonSettings", "extremes",
              "[FeatureExtractor]\nDilatedRes=SXGA\nDistanceTransformRes=INVALID\n"
              "DistanceTransformMethod=-2147483648\nAsyncCalibrationEnabled=yes\n"
              "[DistanceFromEdges]\nDepthEdgeStartThreshold=-2147483648\nDepthEdgeEndThreshold=2147483647\n");
    // 1e39 exceeds float's largest finite value, about 3.4e38, and a 0 height sits beside a
    // negative default width.
    WriteSeed("SkeletonSettings", "body-model-extremes",
              "[BodyParameters]\nHeight=0\nTorsoHeight=0.4\nNeckHeight=nan\nUpperArmLength=1e39\n"
              "DefaultTorsoWidth=-400\nDefaultTorsoFrontRadius=0\n"
              "[TorsoModel]\nMaxImplicitSurfaceGridCellCount=1000 1000 1000\n[ImplicitSurface]\nUseFMM=7\n"
              "[TorsoFitting]\nOutlierOutsideDistanceThreshold=1e30\nTorsoModelPointSamplesNumVerticalDivisions=1\n"
              "TorsoModelPointSamplesNumAngleDivisions=0\nDepthMapSampleDownscale=-2147483648\n"
              "MaxICPIterations=-1\nICPStopAngleThresholdDeg=-0\n");
    // A one-unit height with a tiny torso and a 1 x 2 x 3 cell limit.
    WriteSeed("SkeletonSettings", "body-model-small-field",
              "[BodyParameters]\nHeight=1\nTorsoHeight=1\nDefaultTorsoWidth=3\nDefaultTorsoBackRadius=1\n"
              "[TorsoModel]\nMaxImplicitSurfaceGridCellCount=1 2 3\n"
              "[TorsoFitting]\nOutlierOutsideDistanceThreshold=-100\nTorsoModelPointSamplesNumVerticalDivisions=2\n"
              "TorsoModelPointSamplesNumAngleDivisions=1\n");
    WriteSeed("SkeletonSettings", "pose-model-extremes",
              "[FeatureExtractor]\nHeadCandidateSameCandidateDistanceThreshold=0\n"
              "HandCandidateSameCandidateDistanceThreshold=50000\nFootCandidateSameCandidateDistanceThreshold=-7\n"
              "[MotionModel]\nMaxHandDeviationSpeed=1e39\nMaxElbowDeviationSpeed=-1\n"
              "MaxLowerArmAngularDeviationSpeedRad=nan\nMaxFootDeviationSpeed=0\nMaxKneeDeviationSpeed=2147483647\n"
              "MaxTorsoAngularSpeedRad=-1e30\n");
    WriteSeed("SkeletonSettings", "calibration-extremes",
              "[Calibration]\nHistoryLength=-5\nPathToGroundTruth=no/such/folder\nCompareToGroundTruthMode=1\n"
              "ClampElbow=1\nFix2=7\nImproveLimbs=0\n");
    // One calibration key alone: a history of 101 frames.
    WriteSeed("SkeletonSettings", "calibration-long-history", "[Calibration]\nHistoryLength=101\n");
    WriteSeed("SkeletonSettings", "torso-model-creator-extremes",
              "[TorsoModelCreator]\nOldExtractionMethod=0\nIncludeHead=1\nTorsoCalibrationFrameManualDZ=-1e30\n"
              "FrontRadiusScale=nan\nSuspiciousRadiusFactor=-2\nFixIDSharing=0\n");
    WriteSeed("SkeletonSettings", "silhouette-extremes",
              "[HandFilter]\nSideJumpThreshold=-2147483648\nCCDepthThreshold=2147483647\nNarrowLinesMethod=1\n"
              "DistanceFromEdge=1e39\nSideOffsetDistance=-1e30\n"
              "[MedialAxis]\nLineGrowingMaxXYJumpRW=1e30\nLineGrowingMaxDepthJump=-1\nLineGrowingMaxGap=-5\n"
              "ExtremesDepthJumpThreshold=-2147483648\nExtremesDepthJumpPixelSkip=2147483647\n"
              "ExtremesMaxWidthRW=1e30\nExtremesMinPixelCount=-3\nExtremesPixelsFromEdge=-2147483648\n"
              "ExtremesMinSeparationRW=nan\nRunFootDetection=1\n");
    WriteSeed("SkeletonSettings", "silhouette-small",
              "[HandFilter]\nSideJumpThreshold=0\nCCDepthThreshold=0\nNarrowLinesMethod=7\nDistanceFromEdge=0\n"
              "SideOffsetDistance=0\n"
              "[MedialAxis]\nLineGrowingMaxXYJumpRW=0\nLineGrowingMaxDepthJump=0\nLineGrowingMaxGap=0\n"
              "ExtremesDepthJumpPixelSkip=0\nExtremesMinPixelCount=0\nExtremesPixelsFromEdge=40\n"
              "ExtremesMinSeparationRW=1e20\nRunFootDetection=0\n");
    WriteSeed("SkeletonSettings", "body-part-detector-extremes",
              "[BodyPartDetector]\nDepthEdgeThreshold=-2147483648\nMaxRayLengthRW=1e39\n"
              "MinValidBoundarySweepAngleDeg=nan\nMinHandValidBoundarySweepAngleDeg=-1e30\n"
              "NeckDirectionMaxAngleFromVerticalDeg=1e30\nStrongEdgeThreshold=2147483647\nHeadCheckMaskHeuristic=1\n");
    WriteSeed("SkeletonSettings", "body-part-detector-open",
              "[BodyPartDetector]\nDepthEdgeThreshold=2147483647\nMaxRayLengthRW=0\n"
              "MinValidBoundarySweepAngleDeg=0\nMinHandValidBoundarySweepAngleDeg=0\n"
              "NeckDirectionMaxAngleFromVerticalDeg=180\nStrongEdgeThreshold=-2147483648\nHeadCheckMaskHeuristic=0\n");
    // 46340 squared is 2147395600, just under 2147483647, while 46341 squared would exceed it; the
    // seed sets the negative one with 1e30 and 0 radii.
    WriteSeed("SkeletonSettings", "body-segmentation-extremes",
              "[BodySegmentation]\nTorsoThickness=-46340\nArmRadius=1e30\nLegRadius=0\n");
    // The positive counterpart: thickness and arm radius at 46340, and a negative leg radius.
    WriteSeed("SkeletonSettings", "body-segmentation-wide",
              "[BodySegmentation]\nTorsoThickness=46340\nArmRadius=46340\nLegRadius=-100\n");
    WriteSeed("SkeletonSettings", "arm-tracker-extremes",
              "[ArmTracker]\nApproximateHandBinSize=1e-9\nApproximateHandMinAreaRW=0\nHandTrackingMaxIterations=1000\nHandTrackingMethod=-1\nAllowLostArms=0\nUseTrackedHand=0\nUseTrackedElbow=1\nElbowTrackingClampPosition=1\n");
    WriteSeed("SkeletonSettings", "arm-tracker-fine-bins",
              "[ArmTracker]\nApproximateHandBinSize=1\nApproximateHandMinAreaRW=1e30\nTorsoTouchingDistanceThreshold=nan\nElbowStateHysteresisDeg=-1e30\nLowerArmFacingSensorAngleThresholdDeg=1e30\nMaxElbowSilhouetteDeviationRW=-5\n");
    WriteSeed("SkeletonSettings", "head-tracker-extremes",
              "[HeadTracker]\nMaxIterations=100\nDistanceThresholdRW=-1e30\n");
    // The largest int32 iteration count with a zero distance, and in the next seed the smallest
    // int32 count with a 1e30 distance.
    WriteSeed("SkeletonSettings", "head-tracker-refused",
              "[HeadTracker]\nMaxIterations=2147483647\nDistanceThresholdRW=0\n");
    WriteSeed("SkeletonSettings", "head-tracker-no-steps",
              "[HeadTracker]\nMaxIterations=-2147483648\nDistanceThresholdRW=1e30\n");
    WriteSeed("SkeletonSettings", "leg-detector2-extremes",
              "[LegDetector2]\nMinSeparation=-2147483648\nAddDuplicatesAsInvalid=1\n");
    WriteSeed("SkeletonSettings", "leg-detector2-wide",
              "[LegDetector2]\nMinSeparation=2147483647\nAddDuplicatesAsInvalid=0\n");
    WriteSeed("SkeletonSettings", "leg-detector3-set",
              "[LegDetector3]\nUpperLegMaxAngleFromVerticalDeg=-1e30\nLowerLegMaxAngleFromVerticalDeg=1e30\n"
              "MaxSegmentAngleFromVerticalDeg=0\nAddDuplicatesAsInvalid=1\nAddDetectedLegOnlyIfNotTracked=1\n");
    // The learned estimator's section (no data lies in the harness's data
    // directory): on with every key, off, an absolute name, empty names.
    WriteSeed("SkeletonSettings", "lbs-keys",
              "[LBS]\nUseAutoCalibration=1\nResolution=QVGA\nLBSPatchN=70\nLBSSearchN=8\n"
              "LBSConfidenceThreshold=150\nDatabaseFilename=LBSDatabase.lbd\nParameterFilename=LBSParams\n");
    // Auto-calibration off, with the same names as the seed before it.
    WriteSeed("SkeletonSettings", "lbs-off",
              "[LBS]\nUseAutoCalibration=0\nDatabaseFilename=LBSDatabase.lbd\nParameterFilename=LBSParams\n");
    // A lowercase resolution and file names given as absolute paths.
    WriteSeed("SkeletonSettings", "lbs-absolute-names",
              "[LBS]\nResolution=qqvga\nDatabaseFilename=/dev/zero\nParameterFilename=/tmp/LBSParams\n");
    // Every name and the resolution with nothing after '='.
    WriteSeed("SkeletonSettings", "lbs-empty-names", "[LBS]\nDatabaseFilename=\nParameterFilename=\nResolution=\n");
    WriteSeed("SkeletonSettings", "empty-values",
              "[FeatureExtractor]\nSSE=\nDilatedRes=\nDistanceTransformRes=\nAsyncCalibrationEnabled=\n"
              "[DistanceFromEdges]\nDepthEdgeStartThreshold=\n");
    // The shipped file again, followed by per-stage resolutions in mixed case, ICP type names, and
    // a fixed-length skeleton with a 1700 height.
    WriteSeed("SkeletonSettings", "feature-extractor-keys",
              text.str() +
                  "\n[FeatureExtractor]\nHandFilterRes=qqqvga\nBodySegmentationRes=VGA\nBodyPartDetectorRes=SXGA\n"
                  "LegTrackerRes=2\nIcpTypeStep1=twist_only\nIcpTypeStep2=FULL_ROTATION\nBodyPartDetectionRate=3\n"
                  "ComputePoseBeforeCalibration=1\nUseFixedLengthSkeleton=1\nOverrideHeight=1700\n"
                  "[LBS]\nUseValidation=0\nFramesToDecideIfHuman=1\n");
    // INVALID and empty resolution names, int32 minima for counts and rates, a -1 height, and the
    // LBS switches that run every frame.
    WriteSeed("SkeletonSettings", "feature-extractor-extremes",
              "[FeatureExtractor]\nHandFilterRes=INVALID\nBodyPartDetectorRes=-1\nTorsoSegmentationRes=\n"
              "CalibrationPoseFrameCountThreshold=-2147483648\nBodyPartDetectionRate=-2147483648\n"
              "TemporalJumpPenaltyFactor=0\nLegUncrossingScoreThreshold=-1\nMinLegalHandHeadDistanceRW=1e30\n"
              "AddDownsampledDepthToDepthMapPointSamples=2147483647\nIcpTypeStep1=INVALID\nOverrideHeight=-1\n"
              "EdgeThresholdQVGA=-2147483648\n"
              "[LBS]\nRunLBSEveryFrame=1\nPreferLBSOutput=1\nFramesToDecideIfHuman=-1\nBuildTorsoModelEveryFrame=1\n");
    // The largest values the bounds take (the fit's passes with convergence
    // off, so that a fit runs them all; the constraint weights; the height
    // that replaces the body's; the model term's deviation; the search
    // checks), and the first past them.
    WriteSeed("SkeletonSettings", "bounds-taken",
              "[TorsoFitting]\nMaxICPIterations=50000\nICPStopAngleThresholdDeg=0\nICPStopDisplacementThreshold=0\n"
              "UseHeadConstraint=1\nHeadConstraintWeight=2e9\nUseElbowConstraints=1\nElbowConstraintWeight=-2e9\n"
              "[FeatureExtractor]\nAutoBodyParameters=0\nComputePoseBeforeCalibration=1\nOverrideHeight=1e9\n"
              "[PoseScoring]\nModelSampleAvgDistanceStdDev=1e-10\n[LBS]\nLBSSearchN=10000\n");
    // Each value lies just past its counterpart in bounds-taken: 50001 iterations against 50000,
    // 10001 search entries against 10000, a 2e9 height against 1e9, and a 5e-11 deviation against
    // 1e-10.
    WriteSeed("SkeletonSettings", "bounds-refused",
              "[TorsoFitting]\nMaxICPIterations=50001\nHeadConstraintWeight=2147483648\n"
              "ElbowConstraintWeight=-2147483904\n[FeatureExtractor]\nOverrideHeight=2e9\n"
              "[PoseScoring]\nModelSampleAvgDistanceStdDev=5e-11\n[LBS]\nLBSSearchN=10001\n");
}

// The skeleton driver's multi-user state stream (kind 9), as the driver's
// round-trip test makes it: users 2 and 4 calibrated and tracking beside an
// uncalibrated 6, after a frame; one calibrated user; none.
void DriverStateSeeds() {
    // Builds a driver with the given users tracking, marks the listed ones calibrated, runs one
    // update, and stores its state behind the kind byte.
    const auto stream = [](const std::string& name, std::initializer_list<int> users,
                           std::initializer_list<int> calibrated) {
        MultiUserFeatureExtractor driver;
        for (int id : users) {
            driver.CreateFeatureExtractor(id)->SetMode(FeatureExtractor::MODE_TRACKING);
        }
        for (int id : calibrated) {
            driver.GetFeatureExtractor(id)->GetUserInfo().bodyParameters.calibrationInfo.calibrated = true;
        }
        const xn::DepthGenerator node;
        driver.Update(node, xn::DepthMetaData(), xn::SceneMetaData());
        std::ostringstream out(std::ios::binary);
        driver.WriteState(out);
        // std::string(1, 9) is a single byte with value 9, the kind that comes before the stream.
        WriteSeed("SkeletonSnapshots", name, std::string(1, 9) + out.str());
    };
    stream("driver-two-calibrated", {2, 4, 6}, {2, 4});
    stream("driver-one-calibrated", {7}, {7});
    stream("driver-none", {3}, {});
}

// Single skeleton records as the tracker's snapshot writes them, after a
// leading byte naming the kind (0 pose, 1 motion model, 2 pose candidate,
// 3 state machine, 4 window of 5 x 5 poses, 5 output pose, 6 the leg
// tracker's states, 7 head tracker): an empty pose, a standing person's pose,
// a new motion model, and one with two frames of history and a leg reset; a
// scored candidate; a lost head; a window of two frames; an empty output pose
// and one held without a pose; fresh legs, and a tracked left leg beside a
// lost right one; a new head tracker, and one that kept the previous head;
// 8 the arm tracker's states: fresh arms, and a tracked left arm beside a
// lost right one.
void SkeletonSnapshotsSeeds() {
    // Every record here is written through its ReadOrWrite with an output wrapper, behind a single
    // byte naming its kind.
    const auto seed = [](const std::string& name, char kind, auto& record) {
        std::ostringstream out(std::ios::binary);
        OStreamWrapper writer(out);
        record.ReadOrWrite(writer);
        WriteSeed("SkeletonSnapshots", name, std::string(1, kind) + out.str());
    };
    Pose empty;
    seed("pose-empty", 0, empty);
    Pose standing = vela_fuzz::StandingPose();
    seed("pose-standing", 0, standing);
    MotionModel fresh;
    seed("motion-new", 1, fresh);
    MotionModel tracked;
    // Two updates 33333 time units apart, with the right hand moved 40 in x between them, then the
    // left leg is reset.
    tracked.Update(standing, 1000000);
    // The change stays in standing, so the candidate's score and the second pose in the window
    // below use the shifted hand too.
    standing.hand[R].x += 40;
    tracked.Update(standing, 1033333);
    tracked.ResetLeg(L);
    seed("motion-two-frames", 1, tracked);

    BodyParameters body;
    PoseScoring scoring(body, nullptr);
    PoseCandidateInfo candidate;
    candidate.pose = vela_fuzz::StandingPose();
    candidate.valid = true;
    candidate.transitionCost =
        scoring.ComputePoseTransitionScore(vela_fuzz::StandingPose(), standing, false, candidate.scoringRecord);
    candidate.arms.tracked[L] = true;
    candidate.head.source = CANDIDATE_SOURCE_BODY_PART_DETECTOR;
    seed("candidate-scored", 2, candidate);
    StateMachine machine;
    machine.headOutOfFrame = true;
    // Applied after headOutOfFrame is set, with no tracked head, so the machine is written in its
    // lost state.
    machine.SetAccordingToTrackedHead(false);
    seed("state-machine-lost", 3, machine);
    WindowedPoseOptimizer optimizer(scoring);
    optimizer.Initialize(5, 5);
    // Each of the two frames adds the unchanged pose and the shifted-hand pose, then stores the
    // optimal trajectory's selection before the next AdvanceFrame.
    for (int frame = 0; frame < 2; ++frame) {
        optimizer.AdvanceFrame();
        optimizer.AddPose(vela_fuzz::StandingPose(), -1);
        optimizer.AddPose(standing, -2);
        float best = 0;
        optimizer.StoreSelection(optimizer.ComputeOptimalTrajectory(best), 0);
    }
    seed("window-two-frames", 4, optimizer);
    PoseWithOrientations output;
    seed("output-empty", 5, output);
    Pose bentArm = vela_fuzz::StandingPose();
    // The right elbow is at (250, 1150, 2500), so the hand moves to (250, 1150, 2250), 250 nearer
    // the camera.
    bentArm.hand[R] = bentArm.elbow[R] + Vector3D<float>(0, 0, -250);
    output.Update(bentArm, candidate);
    // UpdateNoPose follows an ordinary update, so the seed holds what the output keeps after a
    // frame without a pose.
    output.UpdateNoPose();
    seed("output-no-pose", 5, output);

    // The wrapper gives the tracker's state writer the ReadOrWrite name that the seed lambda
    // calls.
    struct LegStates {
        LegTracker tracker;
        void ReadOrWrite(IOStreamWrapper& stream) { tracker.ReadOrWriteState(stream); }
    };
    LegStates legs;
    seed("legs-new", 6, legs);
    LegTracker::State& left = legs.tracker.m_legs[L].state;
    left.trackingState = LegTracker::State::TRACKED;
    left.kneeState = LegTracker::State::KNEE_BENT;
    left.kneeHingeAxis = Vector3D<float>(1, 0, 0);
    left.upperLegSectionState = LegTracker::State::SECTION_FACING_SENSOR;
    left.lowerLegSectionState = LegTracker::State::SECTION_NOT_FACING_SENSOR;
    left.legOcclusionState = LegTracker::State::OCCLUSION_FULLY_VISIBLE;
    left.footOcclusionState = LegTracker::State::OCCLUSION_PARTLY_VISIBLE;
    left.kneeOcclusionState = LegTracker::State::OCCLUSION_FULLY_VISIBLE;
    left.sideConfidence = 0.6f;
    left.finalKneeIsTracked = true;
    LegTracker::State& right = legs.tracker.m_legs[R].state;
    right.trackingState = LegTracker::State::LOST_BUT_KEPT;
    right.legFacingSensor = true;
    right.lowerLegOutOfView = true;
    right.sideConfidence = 0.3f;
    // Both legs get the same upper and lower lengths, 430 and 410, in both seeds' second form.
    for (Side side : {L, R}) {
        legs.tracker.m_legs[side].upperLegLength = 430.0f;
        legs.tracker.m_legs[side].lowerLegLength = 410.0f;
    }
    seed("legs-left-tracked-right-lost", 6, legs);

    struct ArmStates {
        ArmTracker tracker;
        void ReadOrWrite(IOStreamWrapper& stream) { tracker.ReadOrWriteState(stream); }
    };
    ArmStates arms;
    seed("arms-new", 8, arms);
    ArmTracker::State& leftArm = arms.tracker.arms[L].state;
    leftArm.trackingState = ArmTracker::State::TRACKED;
    leftArm.elbowState = ArmTracker::State::ELBOW_BENT;
    leftArm.elbowConstraintActive = true;
    for (ArmTracker::State::OcclusionState& o : leftArm.occlusionStates) {
        o = ArmTracker::State::OCCLUSION_FULLY_VISIBLE;
    }
    leftArm.handIsTracked = true;
    ArmTracker::State& rightArm = arms.tracker.arms[R].state;
    rightArm.trackingState = ArmTracker::State::LOST_BUT_KEPT;
    rightArm.elbowState = ArmTracker::State::ELBOW_EXTENDED;
    rightArm.handTouchingTorso = true;
    rightArm.lowerArmFacingSensor = true;
    // Current and reset lengths are set to the same values, 290 and 255, on both sides.
    for (Side side : {L, R}) {
        arms.tracker.arms[side].state.currentUpperArmLength = arms.tracker.arms[side].resetUpperArmLength = 290.0f;
        arms.tracker.arms[side].state.currentLowerArmLength = arms.tracker.arms[side].resetLowerArmLength = 255.0f;
    }
    seed("arms-left-tracked-right-lost", 8, arms);

    struct HeadState {
        NACommonData hub;
        // hub is declared before tracker, and members are built in declaration order, so the
        // tracker receives an already constructed hub.
        HeadTracker tracker{&hub};
        void ReadOrWrite(IOStreamWrapper& stream) { tracker.ReadOrWriteState(stream); }
    };
    HeadState head;
    seed("head-tracker-new", 7, head);
    head.tracker.headSource = 0;
    head.tracker.verifyTrackedHead = true;
    seed("head-tracker-fallback", 7, head);
    // The driver streams go into the same SkeletonSnapshots folder, under kind 9.
    DriverStateSeeds();
}

// Joint-limit files: the small 2 x 2 example, the permissive 1 x 1 pair and
// a small grid of distances.
void JointLimitsSeeds() {
    // A rows x columns mask with every cell set to one value.
    auto mask = [](int rows, int columns, int value) {
        Array2D<int8_t> m;
        m.SetSize(rows, columns, false);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                m(r, c) = static_cast<int8_t>(value);
            }
        }
        return m;
    };
    auto write = [](const std::string& name, const Array2D<int8_t>& xy, const Array2D<int8_t>& xz,
                    const Array2D<int8_t>& yz) {
        std::ostringstream out;
        JointLimits<float>::WriteMasks(out, xy, xz, yz);
        WriteSeed("JointLimits", name, out.str());
    };
    // The 2 x 2 example is all -1 apart from yz(1, 0), which is 5.
    Array2D<int8_t> yz = mask(2, 2, -1);
    yz(1, 0) = 5;
    write("two-by-two", mask(2, 2, -1), mask(2, 2, -1), yz);
    write("permissive", mask(1, 1, -1), mask(1, 1, -1), mask(1, 1, -1));
    // The grid's three masks are 12 x 6, 12 x 12 and 6 x 12, and each is filled from the same
    // distance below.
    Array2D<int8_t> xy = mask(12, 6, 0);
    Array2D<int8_t> xz = mask(12, 12, 0);
    Array2D<int8_t> yzSmall = mask(6, 12, 0);
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 12; ++j) {
            // The distance runs from -4 at (6, 6) to 8 at (0, 0). That corner gives xz 8, xy 7 and
            // yz(0, 0) -8, all within int8.
            const int distance = std::abs(i - 6) + std::abs(j - 6) - 4;
            xz(i, j) = static_cast<int8_t>(distance);
            if (j < 6) {
                xy(i, j) = static_cast<int8_t>(distance - 1);
                yzSmall(j, i) = static_cast<int8_t>(-distance);
            }
        }
    }
    write("small-grid", xy, xz, yzSmall);
}

}  // namespace

// The learned estimator's files: a parameter file, one with a database of a
// few entries, fields in a group, an array field given twice.
void LbsDataFileSeeds() {
    using vela_lbd::Field;
    // The minimal parameter set for the QQVGA patch size, written alone as the first seed and
    // reused by the others.
    const std::vector<Field> params = vela_lbd::MinimalParameters(vela_lbd::kQqvgaPatchCells);
    WriteSeed("LbsDataFile", "parameters", vela_lbd::Bytes(params));
    std::vector<Field> both = params;
    for (Field& f : vela_lbd::RandomDatabase(6, 3, 2, 0.0017f, 5)) both.push_back(f);
    WriteSeed("LbsDataFile", "database", vela_lbd::Bytes(both));
    // The first five parameter fields are wrapped in a group named "joints" placed first, with the
    // rest after it; params must hold at least five fields.
    std::vector<Field> grouped(params.begin(), params.begin() + 5);
    std::vector<Field> rest(params.begin() + 5, params.end());
    rest.insert(rest.begin(), Field::Group("joints", grouped));
    WriteSeed("LbsDataFile", "group", vela_lbd::Bytes(rest));
    std::vector<Field> twice = params;
    // A 64-byte binC array of value 40 is put ahead of the parameter list.
    twice.insert(twice.begin(), Field::Array("binC", vela_lbd::kUInt8, std::vector<uint8_t>(64, 40)));
    WriteSeed("LbsDataFile", "repeated-array", vela_lbd::Bytes(twice));
    // Without a database the learning skip divides every frame's edge count.
    std::vector<Field> noSkip = params;
    vela_lbd::Put(noSkip, Field::Scalar<int32_t>("skip_edge_points_on_learning", vela_lbd::kInt32, 0));
    WriteSeed("LbsDataFile", "no-learning-skip", vela_lbd::Bytes(noSkip));
    // The generator's own files: its QQVGA parameter file, and with it a
    // few entries of the committed fixture's database.
    const std::vector<Field> generated = vela_learned::ParameterFields(2, 2);
    WriteSeed("LbsDataFile", "generated-parameters", vela_lbd::Bytes(generated));
    vela_learned::Collected fixture;
    std::string error;
    // The fixture's database must read, or the program prints the error and exits.
    if (!vela_learned::ReadDatabase(std::string(VELA_LEARNED_FIXTURE) + "/LBSDatabase.lbd", fixture, error)) {
        std::fprintf(stderr, "learned-data fixture: %s\n", error.c_str());
        std::exit(1);
    }
    vela_learned::DatabaseCounts counts;
    std::vector<Field> withDatabase = generated;
    for (Field& f : vela_learned::DatabaseFields(vela_learned::Reduce(fixture, 7, 1, counts))) withDatabase.push_back(f);
    WriteSeed("LbsDataFile", "generated-database", vela_lbd::Bytes(withDatabase));
}

// The index cache: the valid index as it is, with a byte flipped, cut, grown
// and cut to its seal; a file of other bytes.
void LbsIndexFileSeeds() {
    // Builds a byte string from small integers, each narrowed to one char.
    const auto program = [](std::initializer_list<int> bytes) {
        std::string s;
        for (int b : bytes) s.push_back(static_cast<char>(b));
        return s;
    };
    WriteSeed("LbsIndexFile", "whole", program({0}));
    WriteSeed("LbsIndexFile", "flipped", program({0, 0x5a, 0x10, 0x02, 0x00}));
    WriteSeed("LbsIndexFile", "cut", program({0, 0x01, 0x00, 0x08, 0x00}));
    WriteSeed("LbsIndexFile", "grown", program({0, 0x02, 0xff, 0xff, 0xff}));
    WriteSeed("LbsIndexFile", "flipped-elsewhere", program({0, 0x1e, 0xf0, 0xff, 0xff}));
    // A leading byte of 1, then 64 'x' bytes.
    WriteSeed("LbsIndexFile", "other-bytes", program({1}) + std::string(64, 'x'));
}

// The ground truth's configurations and capture files, as the reader's
// tests write them: the layout line, the configuration, "%%", the capture.
void GroundTruthInputSeeds() {
    using namespace capture_samples;
    // The layout name, a newline, the configuration, a "%%" line, then the capture; a
    // configuration must end with a newline for "%%" to start its own line, and an empty one gives
    // "beside\n%%\n...".
    const auto input = [](const char* layout, const std::string& ini, const std::string& capture) {
        return std::string(layout) + "\n" + ini + "%%\n" + capture;
    };
    WriteSeed("GroundTruthInput", "beside", input("beside", MotionCaptureSection(), HeadAndHandCapture()));
    WriteSeed("GroundTruthInput", "named-long-line",
              input("named", GroundTruthSection("capture.txt"), HeadAndHandCapture() + FrameWithLongTail()));
    // 150 markers in the header and two frames, at times 0.0 and 0.5.
    WriteSeed("GroundTruthInput", "many-markers",
              input("beside", "", ManyMarkersHeader(150) + ManyMarkersFrame(0.0, 5, 150, 0) +
                                      ManyMarkersFrame(0.5, 6, 150, 1000)));
    // The second capture line has one value fewer than the first, four against five.
    WriteSeed("GroundTruthInput", "short-line",
              input("beside", "[MotionCaptureData]\nLastMarkerName=Head\n",
                    HeadAndHandHeader() + "0.000 1000 10.5 1500 2000\n0.008 1001 11.5 1501\n"));
    // A header of two words over a line of three numbers; "missing" then names a capture file that
    // is not there, with an empty capture.
    WriteSeed("GroundTruthInput", "refused-header", input("beside", "", "Frame Time\n1 2 3\n"));
    WriteSeed("GroundTruthInput", "missing", input("named", GroundTruthSection("gone.txt"), ""));
}

// A suite run's line over two seeds, as vela-evaluate writes it: a person
// tracked by the estimator, then the model, through two segments.
void SuiteRunSeeds() {
    using namespace vela::evaluate;
    // Four frames at 10 fps and one person; the same text gives the scene and the run's segments.
    const std::string text = "# first-kneel-frame=2\nframes count=4 fps=10\nperson\n";
    vela::scene::Scene scene;
    std::string error;
    vela::scene::ParseScene(text, ".", scene, error);
    UserSeedSummary summary;
    // Two evaluations, one per seed, each added to the summary under its seed number.
    for (uint64_t seed = 1; seed <= 2; ++seed) {
        UserEvaluation evaluation;
        evaluation.SetScene(scene, 4);
        evaluation.SetSegments(RunSegments(text, 4));
        evaluation.SetResolution(2, 2);
        ReportedFloor floor;
        floor.Set(true, vela::scene::Vec3(0, -1000, 0), vela::scene::Vec3(0, 1, 0));
        evaluation.SetReportedFloor(floor);
        // A 2 x 2 map matching SetResolution(2, 2): the first row belongs to user 1, the second to
        // no one.
        const int16_t map[] = {1, 1, 0, 0};
        for (int frame = 0; frame < 4; ++frame) {
            vela::scene::FrameTruth truth;
            truth.nFrame = frame;
            truth.dTime = frame / 10.0;
            truth.users.resize(1);
            truth.users[0].nId = 1;
            truth.users[0].nVisiblePixels = 2;
            ReportedSkeleton skeleton;
            skeleton.state = kSkeletonTracked;
            for (int j = 0; j < kPublicJointCount; ++j) {
                // Each reported joint is the truth joint lowered by 60 x frame x seed, so seed 2
                // at frame 3 is 360 lower; confidence is 0.7 for frames 0 and 1 and 1.0 after.
                const vela::scene::Vec3 at = truth.users[0].joints[static_cast<size_t>(TruthJoint(j))].position;
                skeleton.joints[static_cast<size_t>(j)] = {at + vela::scene::Vec3(0, -60.0 * frame * seed, 0),
                                                           frame < 2 ? 0.7f : 1.0f};
            }
            evaluation.AddFrame(truth, {1, 1, 0, 0}, map, {{1, 1, vela::scene::Vec3(), skeleton}});
        }
        summary.Add(seed, evaluation);
    }
    // The line is {"seeds": [1, 2], "over_seeds": {...}}, with the summary written inside the
    // inner object.
    JsonWriter line;
    line.BeginObject();
    line.Key("seeds").Integers({1, 2});
    line.Key("over_seeds").BeginObject();
    summary.Write(line);
    line.EndObject();
    line.EndObject();
    WriteSeed("SuiteRun", "two-seeds", line.Text());
}

// A trace of two frames of one person, as vela-evaluate --legs writes it:
// standing, then a leg through the floor; a frame of the estimator's
// without a floor; a frame with a knee and a foot that are not finite
// ("nan", "inf", "-inf"); and two the reader refuses: the trace written
// twice, and a line whose phase and segment run together ("00.000").
void LegTraceSeeds() {
    using namespace vela::evaluate;
    // One skeleton is reused for both frames, and its joints are overwritten each frame.
    ReportedSkeleton skeleton;
    vela::scene::UserTruth truth;
    ReportedFloor floor;
    floor.Set(true, vela::scene::Vec3(0, -1000, 0), vela::scene::Vec3(0, 1, 0));
    std::string text;
    for (int frame = 0; frame < 2; ++frame) {
        for (int side = 0; side < 2; ++side) {
            const double x = side == 0 ? -100 : 100;
            // The public joint types: the hips, then two on the knees, four
            // on the feet.
            const int hip = side == 0 ? 9 : 10;
            skeleton.joints[static_cast<size_t>(hip)].position = vela::scene::Vec3(x, -100, 2500);
            skeleton.joints[static_cast<size_t>(hip + 2)].position = vela::scene::Vec3(x, -550, 2500);
            // Feet sit at -970, 30 above the floor at y -1000, except the right foot in frame 1,
            // which is at -1100, 100 below it.
            skeleton.joints[static_cast<size_t>(hip + 4)].position =
                vela::scene::Vec3(x, frame == 0 || side == 0 ? -970 : -1100, 2500);
        }
        text += LegTraceLine(1, frame, 1, true, frame == 0 ? "standing_before" : "kneel", skeleton, truth, floor);
    }
    WriteSeed("LegTrace", "two-frames", text);
    // The last frame's skeleton with a default floor, under user 2, frame 7.
    WriteSeed("LegTrace", "no-floor", LegTraceLine(2, 7, 3, false, "-", skeleton, truth, ReportedFloor()));
    ReportedSkeleton notFinite = skeleton;
    const double infinity = std::numeric_limits<double>::infinity();
    // Joint 11 (the left knee here) gets NaN and +infinity, and joint 14 (the right foot) gets
    // -infinity.
    notFinite.joints[11].position = vela::scene::Vec3(std::numeric_limits<double>::quiet_NaN(), infinity, 2500);
    notFinite.joints[14].position = vela::scene::Vec3(100, -infinity, 2500);
    WriteSeed("LegTrace", "not-finite",
              LegTraceLine(1, 2, 1, true, "kneel", skeleton, truth, floor) +
                  LegTraceLine(1, 3, 1, true, "kneel", notFinite, truth, floor));
    WriteSeed("LegTrace", "written-twice", text + text);
    // Only the first line, newline included.
    std::string runTogether = text.substr(0, text.find('\n') + 1);
    // " 1 standing_before " is 19 characters, replaced by " 00.000 "; the first line must contain
    // it, since find returns npos otherwise and replace then throws out_of_range.
    runTogether.replace(runTogether.find(" 1 standing_before "), 19, " 00.000 ");
    WriteSeed("LegTrace", "phase-and-segment-run-together", runTogether);
}

int main(int argc, char** argv) {
    // Any other argument count prints the usage and returns 2 without writing anything.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <fuzz/corpus folder>\n", argv[0]);
        return 2;
    }
    // Absolute, since the record writers below run inside a harness's folder.
    g_root = fs::absolute(argv[1]).string();
    // g_root must be set before any writer runs; a writer that calls exit stops every one after
    // it, so a later harness's seeds are then left as the previous run wrote them.
    IniSeeds();
    DataTableSeeds();
    JointTableSeeds();
    SnapshotSeeds();
    RecordFileSeeds();
    ToolSeeds();
    CalibrationSeeds();
    PointFileSeeds();
    PlaneStateSeeds();
    NewSceneAnalyzerSeeds();
    SAOutputSeeds();
    BSOutputSeeds();
    SKOutputSeeds();
    SAConfigurationSeeds();
    CalibrationStreamSeeds();
    SkeletonSettingsSeeds();
    JointLimitsSeeds();
    SkeletonSnapshotsSeeds();
    LbsDataFileSeeds();
    LbsIndexFileSeeds();
    GroundTruthInputSeeds();
    SuiteRunSeeds();
    LegTraceSeeds();
    return 0;
}
