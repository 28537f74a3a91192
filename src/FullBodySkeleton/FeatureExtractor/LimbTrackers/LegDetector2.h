#pragma once

// Proposes legs for a partial pose from the lowest 150 mm of the user's
// silhouette below the hips, at the coarsest level (80 x 60): a principal
// line through those pixels, the widest empty stretch along it to tell one
// foot from two, and for each side a hip-knee-foot leg from the pose's hip
// to each foot. Independent of the leg tracker.

#include <cstdint>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/CandidateSource.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/LimbCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/Side.h"
#include "QuorLibrary/Math/Box1D.h"
#include "QuorLibrary/Math/Line3D.h"
#include "QuorLibrary/Math/Line3DFP.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/Utilities/Array.h"

class DepthMapContainer;
class EdgesOld;
class MultiResDepthMapContainer;
class Pose;
class UserInfo;

class LegDetector2 {
public:
    // Points in Q8 mm, line directions in Q10, line parameters in Q4 mm
    // (8 + 10 - 14), cells of 2^5 = 32 mm.
    static constexpr int POINT_FP_FACTOR = 8;
    static constexpr int DIR_FP_FACTOR = 10;
    static constexpr int CELL_SIZE_FP_FACTOR = 4;
    static constexpr int CELL_SIZE = 5;
    // mm: the height of the foot region above the user's lowest row.
    static constexpr int kFootRegionHeight = 150;
    // Sources of the candidates: straight-down legs when no foot region is
    // seen, a side's leg to its own foot, a side's leg to the other foot.
    static constexpr CandidateSource kStraightDownSource = static_cast<CandidateSource>(8);
    static constexpr CandidateSource kOwnFootSource = static_cast<CandidateSource>(9);
    static constexpr CandidateSource kOtherFootSource = static_cast<CandidateSource>(10);

    // The working record of the foot region of one run.
    struct BinInfo {
        bool valid = false;
        Array<Vector3D<int> > points;
        Array<int> parameters;
        // Whole millimetres: count, sums and second moments in 64 bits.
        int64_t count = 0;
        int64_t sum[3] = {0, 0, 0};
        int64_t moments[6] = {0, 0, 0, 0, 0, 0};
        Line3D<float> line;
        Line3DFP lineFP;
        int32_t gapCenter = 0;
        int32_t upperGapEdge = 2147483647;
        int32_t lowerGapEdge = -2147483647 - 1;
        int32_t legCount = 1;
        // Per leg, 0 the lower parameters: Q8 mean, count, Q8 sum.
        Vector3D<int> legMean[2];
        int32_t legPointCount[2] = {0, 0};
        int64_t legSum[2][3] = {{0, 0, 0}, {0, 0, 0}};
    };

    LegDetector2();

    // Section "LegDetector2": MinSeparation (100 mm), AddDuplicatesAsInvalid (0).
    void ReadParameters(const std::string& iniFile, bool verbose);

    // Appends to candidates[L] and candidates[R] the legs found below the
    // partial pose's hips. The edges, others and indices are not read. True
    // when the candidate stage was reached.
    bool Run(const MultiResDepthMapContainer& levels, const EdgesOld& edges, const UserInfo& user, const Pose& pose,
             Array<LegCandidateInfo>* candidates, Array<LegCandidateInfo>* others, int* indices);

    // The longest run of empty 32 mm cells between the points' parameters
    // along the line, a run at the end not counting (the first on ties):
    // parameters (Q4) appended, range their extent, gapCenter the run's
    // middle (Q4). False without points, cells or gap.
    bool FindLongestGap(const Line3DFP& line, const Array<Vector3D<int> >& points, Array<int>& parameters,
                        Box1D<int>& range, int& gapCenter);
    // The segment's ends in Q8 mm: five samples along it, those off the
    // image skipped; a sample without depth under it, or more than 50 mm in
    // front of the depth there, is unsupported. Passes with fewer than two.
    bool ValidateSegment(const DepthMapContainer& level, const Vector3D<int>& start, const Vector3D<int>& end) const;
    // All three joints at 300 mm or more, and both segments supported.
    bool ValidateLeg(const DepthMapContainer& level, const Vector3D<float>& hip, const Vector3D<float>& knee,
                     const Vector3D<float>& foot) const;
    // Some candidate's foot lies closer than the same-foot distance.
    static bool IsDuplicateFoot(const Vector3D<float>& foot, const Array<LegCandidateInfo>& candidates);

    // Set before each run: the torso faces the sensor.
    bool forwardFacing;
    int32_t minSeparation;
    bool addDuplicatesAsInvalid;

    const BinInfo& Bin() const { return m_bin; }
    const std::vector<int>& RowLeft() const { return m_rowLeft; }
    const std::vector<int>& RowRight() const { return m_rowRight; }

protected:
    // Per row the user's columns below the hip centre H, widening
    // downward; rows above it (or all, when H is off the image) the whole row.
    void ComputeRowBounds(const DepthMapContainer& level, const UserInfo& user, const Vector3D<float>& hipCenter);
    // A leg from the side's hip to footIn, the foot moved out along the leg
    // while the user covers it when the leg is short.
    bool ComputeLeg(const DepthMapContainer& level, const UserInfo& user, const Pose& pose,
                    const Array<LegCandidateInfo>& candidates, const Vector3D<float>& footIn, Side side,
                    Vector3D<float>& hip, Vector3D<float>& knee, Vector3D<float>& foot, bool& duplicate) const;
    void AddStraightDownLegs(const DepthMapContainer& level, const UserInfo& user, const Pose& pose,
                             Array<LegCandidateInfo>* candidates) const;
    // Appends a candidate; returns whether it stayed.
    static bool Append(Array<LegCandidateInfo>& candidates, const Pose& pose, Side side, CandidateSource source,
                       const Vector3D<float>& hip, const Vector3D<float>& knee, const Vector3D<float>& foot,
                       float weight, bool valid);

    BinInfo m_bin;
    Array<int> m_cellCounts;
    std::vector<int> m_rowLeft;
    std::vector<int> m_rowRight;
};
