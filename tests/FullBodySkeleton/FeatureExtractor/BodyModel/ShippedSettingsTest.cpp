// The shipped "FeatureExtraction.ini" spells out the body model's, the pose
// model's and the feature extractor's built-in settings: each section read through its
// component's own reader gives the compiled defaults, and every key shipped
// there is one a reader takes.
// Later skeleton sections join the table.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/ImplicitSurface.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFittingSettings.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPartDetector.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/HandFilter.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/MedialAxis.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentationBase.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoModelCreator.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/Calibration.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/Arm/ArmTracker.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/HeadTracker.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegDetector2.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegDetector3.h"
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/LegTracker.h"
#include "NACommon/Edges/EdgesOld.h"
#include "NACommon/NACommonData.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/MotionModel.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseScoring.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/WindowedPoseOptimizer.h"
#include "../FeatureExtractorProbe.h"
#include "SettingsPrintouts.h"
#include "ShippedIni.h"
#include "TempDir.h"

namespace {

// One row of the table that both tests walk: a section header, how many keys the shipped file must
// hold under it, how to read it and how to change one of its entries. Both tests take read("") as
// the built-in reference.
struct ShippedSection {
    // The header passed to IniSectionEntries, also printed with each failure.
    const char* name;
    // Exact entry count the shipped file must have under this header; adding or removing a shipped
    // key fails EveryShippedBodyModelKeyIsRead until this number follows.
    int keys;
    // What the component reads from the file ("" for none), as text.
    std::string (*read)(const std::string& path);
    // The file with one entry's value changed (null: its first number).
    bool (*change)(const std::string& text, const vela_test::IniEntry& entry, std::string& changedText) = nullptr;
};

// The process-wide settings are put back after each read.
std::string ReadFeatureExtractor(const std::string& path) {
    // Declared first, so it is destroyed last, after the probe, the shared data and the
    // containers.
    skeleton_test::FeatureExtractorStatics statics;
    MultiResDepthMapContainer containers;
    FeatureExtractorSharedData shared;
    // Runs before the probe is constructed, so the probe is built only after the statics from path
    // are in place.
    FeatureExtractor::ReadStaticParameters(path, false, QQVGA);
    // The probe is given the same path as the static read.
    skeleton_test::FeatureExtractorProbe extractor(nullptr, containers, nullptr, shared, 1, nullptr, "data", path);
    // Instance parameters come after construction, from the same file; PrintedSettings is the text
    // the two tests compare.
    extractor.ReadParameters(path, false);
    return extractor.PrintedSettings();
}

// Levels and ICP kinds are names; the detection rate stays at least 1.
bool ChangeFeatureExtractorValue(const std::string& text, const vela_test::IniEntry& entry,
                                 std::string& changedText) {
    // The value text exactly between the entry's offsets, with nothing trimmed, so the name
    // comparisons below match only an exact value.
    const std::string value = text.substr(entry.valueStart, entry.valueEnd - entry.valueStart);
    std::string changed;
    // Each level name becomes a different one: QQVGA and QVGA both give QQQVGA, and QQQVGA gives
    // QQVGA, so the changed file still names a level.
    if (value == "QQVGA" || value == "QVGA") {
        changed = "QQQVGA";
    } else if (value == "QQQVGA") {
        changed = "QQVGA";
    } else if (value.find('_') != std::string::npos) {
        changed = "FULL_ROTATION";
    } else if (entry.key == "BodyPartDetectionRate") {
        changed = "2";
    } else {
        // Plain numbers go to the shared helper, whose result is returned unchanged.
        return vela_test::WithFirstNumberChanged(text, entry, changedText);
    }
    // The whole file is copied, then only the value's span is overwritten, so every other line and
    // section stays byte for byte the same.
    changedText = text;
    changedText.replace(entry.valueStart, entry.valueEnd - entry.valueStart, changed);
    return true;
}

// A section added here is checked by both tests at once: its shipped values against the compiled
// defaults, and each of its shipped keys for being read.
const ShippedSection kShippedSections[] = {
    // The silhouette's filters: every key, those kept unused included.
    {"HandFilter", 7,
     [](const std::string& path) {
         DistanceFromEdges edges;
         HandFilter f(edges);
         f.ReadParameters(path, false);
         std::ostringstream out;
         // Seven values for the seven keys; a key whose field were left out here would leave the
         // changed file's text equal to the built-in one and fail the second test.
         out << f.depthEdgeStartThreshold << ' ' << f.depthEdgeEndThreshold << ' ' << f.sideJumpThreshold << ' '
             << f.CCDepthThreshold << ' ' << f.narrowLinesMethod << ' ' << f.distanceFromEdge << ' '
             << f.sideOffsetDistance;
         return out.str();
     }},
    {"MedialAxis", 17,
     [](const std::string& path) {
         DistanceFromEdges edges;
         MedialAxis m(edges);
         m.ReadParameters(path, false);
         std::ostringstream out;
         // The 17 read fields plus the squared separation, so the value printed last must also
         // agree between the empty-path read and the shipped read.
         out << m.maxWidthRW << ' ' << m.lineGrowingMaxWidthRW << ' ' << m.lineGrowingMaxXYJumpRW << ' '
             << m.lineGrowingMaxDepthJump << ' ' << m.lineGrowingMaxGap << ' ' << m.segmentSplitDistanceThresholdRW
             << ' ' << m.segmentSplitMaxAngleDeg << ' ' << m.segmentMinLengthRW << ' ' << m.segmentMaxAvgWidthRW
             << ' ' << m.segmentMaxWidthSlope << ' ' << m.extremesDepthJumpThreshold << ' '
             << m.extremesDepthJumpPixelSkip << ' ' << m.extremesMaxWidthRW << ' ' << m.extremesMinPixelCount << ' '
             << m.extremesPixelsFromEdge << ' ' << m.extremesMinSeparationRW << ' ' << m.runFootDetection << ' '
             << m.extremesMinSeparationRWSquared;
         return out.str();
     }},
    {"BodyPartDetector", 10,
     [](const std::string& path) {
         DistanceFromEdges edges;
         HandFilter handFilter(edges);
         MedialAxis medialAxis(edges);
         BodyParameters body;
         // Only ReadParameters is called; the parts built above exist here just to satisfy the
         // constructor.
         BodyPartDetector d(nullptr, body, handFilter, medialAxis, 1);
         d.ReadParameters(path, false);
         std::ostringstream out;
         out << d.depthEdgeThreshold << ' ' << d.maxRayLengthRW << ' ' << d.minValidBoundarySweepAngleDeg << ' '
             << d.minHandValidBoundarySweepAngleDeg << ' ' << d.lowerLegMedialAxisSplitDistanceThresholdRW << ' '
             << d.neckDirectionMaxAngleFromVerticalDeg << ' ' << d.depthEdgeSlopeDeltaPix << ' '
             << d.depthEdgeMinRelSlope << ' ' << d.strongEdgeThreshold << ' ' << d.headCheckMaskHeuristic;
         return out.str();
     }},
    {"BodyParameters", 23,
     [](const std::string& path) {
         BodyParameters b;
         // The section name is given explicitly, and the printed text follows kBodyKeys order with
         // a trailing space.
         b.ReadBodyParameters(path, "BodyParameters", false);
         std::ostringstream out;
         for (float v : body_model_test::BodyParameterValues(b)) {
             out << v << ' ';
         }
         return out.str();
     }},
    {"TorsoModel", 1,
     [](const std::string& path) {
         BodyParameters b;
         // This section's one key comes through the algorithm-parameter reader, not through
         // ReadBodyParameters.
         b.ReadAlgorithmParameters(path, false);
         std::ostringstream out;
         out << b.torsoModel.maxImplicitSurfaceGridCellCount;
         return out.str();
     }},
    {"ImplicitSurface", 1,
     [](const std::string& path) {
         ImplicitSurface::ReadStaticParameters(path, false);
         // useFMM is process-wide, so it is captured first and then set back to false, keeping a
         // value read from one file out of the next read.
         const bool read = ImplicitSurface::useFMM;
         ImplicitSurface::useFMM = false;
         // Printed as a word instead of 0 or 1; a flip of the flag changes the text either way.
         return std::string(read ? "FMM" : "exact");
     }},
    {"TorsoFitting", 41,
     [](const std::string& path) {
         TorsoFittingSettings s;
         s.Read(path, false);
         return body_model_test::PrintedTorsoFitting(s);
     }},
    // The feature extractor's sections, with the same-candidate distances
    // of the pose model, read as the driver reads them for a new user.
    {"FeatureExtractor", 84, ReadFeatureExtractor, ChangeFeatureExtractorValue},
    {"LBS", 8, ReadFeatureExtractor},
    {"MotionModel", 6,
     [](const std::string& path) {
         MotionModel m;
         m.ReadParameters(path, false);
         std::ostringstream out;
         // Nine significant digits are enough to tell any two floats apart, so a change that the
         // default six digits would hide still shows.
         out.precision(9);
         out << m.maxHandDeviationSpeed << ' ' << m.maxElbowDeviationSpeed << ' '
             << m.maxLowerArmAngularDeviationSpeedRad << ' ' << m.maxFootDeviationSpeed << ' '
             << m.maxKneeDeviationSpeed << ' ' << m.torso.maxAngularSpeed;
         return out.str();
     }},
    {"PoseScoring", 14,
     [](const std::string& path) {
         BodyParameters body;
         PoseScoring s(body, nullptr);
         s.ReadParameters(path, false);
         std::ostringstream out;
         // Nine digits, as for the motion model.
         out.precision(9);
         out << s.torsoFittingDistanceStdDev << ' ' << s.torsoMovementStdDev << ' ' << s.headMovementStdDev << ' '
             << s.handMovementStdDev << ' ' << s.elbowMovementStdDev << ' ' << s.footMovementStdDev << ' '
             << s.kneeMovementStdDev << ' ' << s.handOverlapStdDev << ' ' << s.depthSampleAvgDistanceStdDev << ' '
             << s.modelSampleAvgDistanceStdDev << ' ' << s.useDilatedMapForImageLikelihood << ' '
             << s.poseTransitionMinProbability << ' ' << s.poseTransitionIgnoreLegs << ' '
             << s.imageLikelihoodIgnoreLegs;
         return out.str();
     }},
    {"WindowedPoseOptimizer", 2,
     [](const std::string& path) {
         BodyParameters body;
         PoseScoring scoring(body, nullptr);
         WindowedPoseOptimizer optimizer(scoring);
         optimizer.ReadParameters(path, false);
         // Two values joined by one space, one for each shipped key.
         return std::to_string(optimizer.MaxPosesPerFrame()) + ' ' + std::to_string(optimizer.NumFrames());
     }},
    // Process-wide: read, printed, and put back to the built-in values.
    {"BodySegmentation", 3,
     [](const std::string& path) {
         BodySegmentationBase::ReadParameters(path, false);
         std::ostringstream out;
         out << BodySegmentationBase::s_torsoThickness << ' ' << BodySegmentationBase::s_armRadius << ' '
             << BodySegmentationBase::s_legRadius;
         // Must run after the values are streamed, since it overwrites the same statics with those
         // from the empty path.
         BodySegmentationBase::ReadParameters("", false);
         return out.str();
     }},
    {"TorsoModelCreator", 6,
     [](const std::string& path) {
         TorsoModelCreator::ReadStaticParameters(path, false);
         std::ostringstream out;
         out << TorsoModelCreator::oldExtractionMethod << ' ' << TorsoModelCreator::includeHead << ' '
             << TorsoModelCreator::torsoCalibrationFrameManualDZ << ' ' << TorsoModelCreator::frontRadiusScale
             << ' ' << TorsoModelCreator::suspiciousRadiusFactor << ' ' << TorsoModelCreator::fixIDSharing;
         // Reset after printing, as for BodySegmentation, so the printed values are those read
         // from path.
         TorsoModelCreator::ReadStaticParameters("", false);
         return out.str();
     }},
    {"ArmTracker", 22,
     [](const std::string& path) {
         ArmTracker t;
         t.ReadParameters(path, false);
         std::ostringstream out;
         // Twenty-two values for the 22 keys, at the default six digits.
         out << t.elbowFullyExtendedAngleThresholdDeg << ' ' << t.elbowFullyFlexedAngleThresholdDeg << ' '
             << t.elbowStateHysteresisDeg << ' ' << t.minElbowAngleForElbowTrackingDeg << ' '
             << t.elbowTrackingClampPosition << ' ' << t.torsoTouchingDistanceThreshold << ' '
             << t.torsoTouchingDistanceHysteresis << ' ' << t.fixedLengths << ' ' << t.allowLostArms << ' '
             << t.elbowConstraintTorsoDistanceThreshold << ' ' << t.elbowConstraintTorsoDistanceHysteresis << ' '
             << t.maxElbowSilhouetteDeviationRW << ' ' << t.lowerArmFacingSensorAngleThresholdDeg << ' '
             << t.lowerArmFacingSensorAngleHysteresisDeg << ' ' << t.wristLocationOffset << ' '
             << t.wristLocationParamRadius << ' ' << t.approximateHandMinAreaRW << ' ' << t.approximateHandBinSize
             << ' ' << t.useTrackedHand << ' ' << t.useTrackedElbow << ' ' << t.handTrackingMethod << ' '
             << t.handTrackingMaxIterations;
         return out.str();
     }},
    {"HeadTracker", 2,
     [](const std::string& path) {
         NACommonData hub;
         HeadTracker tracker(&hub);
         tracker.ReadParameters(path, false);
         std::ostringstream out;
         // Read back through getters, one value per shipped key.
         out << tracker.GetMaxIterations() << ' ' << tracker.GetDistanceThresholdRW();
         return out.str();
     }},
    {"LegDetector2", 2,
     [](const std::string& path) {
         LegDetector2 detector;
         detector.ReadParameters(path, false);
         return std::to_string(detector.minSeparation) + ' ' + std::to_string(detector.addDuplicatesAsInvalid);
     }},
    // Its calibration component is held, never read.
    {"LegDetector3", 5,
     [](const std::string& path) {
         Calibration unread(QQVGA);
         EdgesOld edges(QQVGA);
         JointLimits<float> limits;
         LegDetector3 detector(unread, edges, limits);
         // Only the detector's own five settings are printed.
         detector.ReadParameters(path, false);
         std::ostringstream out;
         out << detector.upperLegMaxAngleFromVerticalDeg << ' ' << detector.lowerLegMaxAngleFromVerticalDeg << ' '
             << detector.maxSegmentAngleFromVerticalDeg << ' ' << detector.addDuplicatesAsInvalid << ' '
             << detector.addDetectedLegOnlyIfNotTracked;
         return out.str();
     }},
    {"LegTracker", 21,
     [](const std::string& path) {
         LegTracker tracker;
         tracker.ReadParameters(path, false);
         std::ostringstream out;
         // Twenty-one values, one per shipped key in this section.
         out << tracker.maxHipOffsetRW << ' ' << tracker.trackingDistanceRW << ' '
             << tracker.minKneeAngleForKneeTrackingDeg << ' ' << tracker.kneeValidationRadiusRW << ' '
             << tracker.kneeValidationLineOffset << ' ' << tracker.kneeFullyExtendedAngleThresholdDeg << ' '
             << tracker.kneeFullyFlexedAngleThresholdDeg << ' ' << tracker.kneeStateHysteresisDeg << ' '
             << tracker.footTrackingBinSize << ' ' << tracker.footTrackingHistogramMinAreaRW << ' '
             << tracker.footTrackingOffsetFromApproximateFoot << ' ' << tracker.kneeTrackingBinSize << ' '
             << tracker.kneeTrackingHistogramMinAreaRW << ' ' << tracker.kneeTrackingOffsetFromApproximateKnee << ' '
             << tracker.minReliableFitSegmentLengthFraction << ' ' << tracker.allowLostLegs << ' '
             << tracker.maxKneeSilhouetteDeviationRW << ' ' << tracker.useTrackedFoot << ' ' << tracker.useTrackedKnee
             << ' ' << tracker.useStrictOcclusionCheck << ' ' << tracker.useSideConfidence;
         return out.str();
     }},
};

// Both tests read this one file; the first passes the path straight to each reader.
std::string ShippedPath() { return std::string(VELA_DATA_DIR) + "/Vela2/FeatureExtraction.ini"; }

// For each section, the shipped file must give exactly what the empty path gives; a shipped value
// that drifts from its compiled default fails with the section's name.
TEST(ShippedSettings, TheBodyModelSectionsAreTheDefaults) {
    for (const ShippedSection& section : kShippedSections) {
        EXPECT_EQ(section.read(""), section.read(ShippedPath())) << section.name;
    }
}

// The converse check: each shipped key, changed on its own, must change what its reader reports,
// so a key that no reader takes, a misspelt one included, fails.
TEST(ShippedSettings, EveryShippedBodyModelKeyIsRead) {
    // A file that cannot be opened gives empty text, and then each count check below fails, since
    // every section expects at least one key.
    std::ifstream file(ShippedPath());
    const std::string shipped((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    vela_test::TempDir dir;
    // Shared across every section, so no two changed files in one run share a name.
    int variant = 0;
    for (const ShippedSection& section : kShippedSections) {
        const std::vector<vela_test::IniEntry> entries = vela_test::IniSectionEntries(shipped, {section.name});
        EXPECT_EQ(section.keys, static_cast<int>(entries.size())) << section.name;
        // Read once per section as the reference that each changed file must differ from.
        const std::string builtIn = section.read("");
        for (const vela_test::IniEntry& entry : entries) {
            SCOPED_TRACE(std::string(section.name) + ": " + entry.key);
            // The learned data's files are the driver's, read when it makes
            // the estimator (its own tests change them).
            if (std::string(section.name) == "LBS" &&
                (entry.key == "DatabaseFilename" || entry.key == "ParameterFilename")) {
                // These two still count toward the eight keys expected for LBS.
                continue;
            }
            std::string text;
            // ASSERT ends the whole test when a change fails, so the remaining keys and sections
            // go unchecked.
            ASSERT_TRUE(section.change != nullptr ? section.change(shipped, entry, text)
                                                  : vela_test::WithFirstNumberChanged(shipped, entry, text));
            // The INI cache keeps the first text of each path: a path per variant.
            const std::string path = dir.File("changed" + std::to_string(variant++) + ".ini");
            vela_test::WriteWholeFile(path, text);
            // Only this one entry differs from the shipped file, and the first test shows that
            // file reads as builtIn, so a difference here comes from this key being read.
            EXPECT_NE(builtIn, section.read(path));
        }
    }
}

}  // namespace
