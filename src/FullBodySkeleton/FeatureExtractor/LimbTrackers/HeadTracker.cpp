/*
 * Tracks the head in the depth image at one resolution by refining an image centre, a depth and a
 * size. SetHeadCandidate seeds these from a world head candidate and marks the tracker valid.
 * Update then repeats Step, in which FineTuneHead corrects the depth for hands in front of the
 * face, marches rays outward to the head's outline, fits an upright ellipse to the outline with
 * CalcCenter, takes a new depth and checks the result against the state machine. A failed step
 * leaves the tracker invalid until the next candidate. GetHeadCandidate converts the result back
 * to world space.
 */
#include "FullBodySkeleton/FeatureExtractor/LimbTrackers/HeadTracker.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapRayMarchingOld.h"
#include "FullBodySkeleton/FeatureExtractor/MultiResDepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/StateMachine.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/SensorUtilities/LabelMapAccessors.h"
#include "QuorLibrary/Utilities/IOStreamWrapper.h"
#include "QuorLibrary/Utilities/Serialization.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

namespace {

using vela_math::SaturatingTruncate;

// The INI section the parameters are read from.
const char* const kSection = "HeadTracker";

// A head depth the ray marcher can take.
uint16_t ToDepth(int d) { return static_cast<uint16_t>(std::min(std::max(d, 0), 65535)); }

// Adds in 64 bits and then clamps to the int range, so two large search lengths cannot wrap.
int SaturatingSum(int64_t a, int64_t b) { return vela_math::SaturateToInt(a + b); }

// The world position of an image centre at a depth, with the level's
// converter.
Vector3D<float> WorldOf(const WorldPointConverter<float>& converter, const Vector2D<float>& center, float depth) {
    // Inverts the projection in SetHeadCandidate: pixel offsets from the image centre times the
    // pixel size at that depth. A depth of 0 gives the origin.
    const float k = converter.m_fPixelSizeFactor;
    return Vector3D<float>((center.x - converter.m_fCenterX) * k * depth, (converter.m_fCenterY - center.y) * k * depth,
                           depth);
}

// The tracker needs both a converter and depth data on the level.
bool HasLevel(const DepthMapContainer& level) {
    return level.converter != nullptr && level.depthMap != nullptr && level.depthMap->Data() != nullptr;
}

}  // namespace

// headSource starts at 2, which FineTuneHead's depth correction for sources 0 and 1 skips; m_valid
// starts false, so Update fails until a candidate is set.
HeadTracker::HeadTracker(NACommonData* hub)
    : headSource(2),
      verifyTrackedHead(false),
      m_resolution(QVGA),
      m_maxIterations(5),
      m_distanceThresholdRW(10.0f),
      m_valid(false),
      m_size(0.0f),
      m_offsetLength(0.0f),
      m_center(0.0f, 0.0f),
      m_depth(0.0f),
      m_found(),
      m_rayDepths(),
      m_hub(hub) {
    for (int i = 0; i < kRayCount; ++i) {
        // Ray i points i/32 of a full turn from the +x image axis.
        const float angle = static_cast<float>(i) * 0.03125f * 6.2831855f;
        m_directions[i] = Vector2D<float>(std::cos(angle), std::sin(angle));
    }
    ResetEllipse();
}

void HeadTracker::ReadParameters(const std::string& iniFile, bool verbose) {
    // Each read starts from the default rather than from the previous value.
    m_maxIterations = 5;
    // 0 or fewer: no steps.
    ReadFromINIInRange(iniFile, kSection, "MaxIterations", m_maxIterations, INT_MIN, kMaxIterationsLimit, verbose);
    m_distanceThresholdRW = 10.0f;
    // The world distance per iteration below which Update stops; it is compared squared.
    ReadFromINI(iniFile, kSection, "DistanceThresholdRW", m_distanceThresholdRW, verbose);
}

void HeadTracker::ResetEllipse() {
    m_headEllipse.m_center = Vector2D<float>(0.0f, 0.0f);
    m_headEllipse.m_axes = Matrix2X2<float>(1.0f, 0.0f, 0.0f, 1.0f);
    m_headEllipse.m_axisLengths = Vector2D<float>(0.0f, 0.0f);
}

// Seeds the image centre and depth at m_resolution from the candidate's world position, with the
// depth shifted by offset.z. The offset's length, in pixels at the head's depth, widens the first
// step's search. The tracker becomes valid even when unplaced, in which case the depth is just
// offset.z.
void HeadTracker::SetHeadCandidate(const MultiResDepthMapContainer& levels, const HeadCandidate& head,
                                   const Vector3D<float>& offset) {
    const DepthMapContainer& level = levels[m_resolution];
    const Vector3D<float>& p = head.position;
    // A candidate without depth (or a level not set up) seeds no image
    // position and no widening of the search.
    const bool placed = p.z > 0.0f && level.converter != nullptr;
    if (placed) {
        const WorldPointConverter<float>& converter = *level.converter;
        const float kz = converter.m_fPixelSizeFactor * p.z;
        m_center = Vector2D<float>(converter.m_fCenterX + p.x / kz, converter.m_fCenterY - p.y / kz);
        m_depth = p.z;
        m_offsetLength = std::sqrt(offset.MagnitudeSquared()) / (p.z * converter.m_fPixelSizeFactor);
    } else {
        m_center = Vector2D<float>(0.0f, 0.0f);
        m_depth = 0.0f;
        m_offsetLength = 0.0f;
    }
    m_depth += offset.z;
    m_size = head.radius;
    m_valid = true;
}

// Steps until the world position moves no more than the threshold, or until the iteration limit is
// reached, and tells the state machine whether the head is tracked. Example: a threshold of 10
// compares squared moves with 100, so a move of (6, 8, 0) ends the loop.
bool HeadTracker::Update(const MultiResDepthMapContainer& levels, const UserInfo& user, bool left, bool right,
                         const BodySegmentation& segmentation, StateMachine& state) {
    const DepthMapContainer& level = levels[m_resolution];
    Vector3D<float> previous;
    // Without a converter, previous stays the zero vector; the first Step then fails anyway.
    if (level.converter != nullptr) {
        previous = WorldOf(*level.converter, m_center, m_depth);
    }
    const float threshold = m_distanceThresholdRW * m_distanceThresholdRW;
    for (int i = 0; i < m_maxIterations; ++i) {
        if (!Step(levels, user, i == 0, left, right, segmentation, state)) {
            state.SetAccordingToTrackedHead(false);
            return false;
        }
        // Reached only after a successful step, which needs the level's converter.
        const Vector3D<float> current = WorldOf(*level.converter, m_center, m_depth);
        if ((current - previous).MagnitudeSquared() <= threshold) {
            break;
        }
        previous = current;
    }
    state.SetAccordingToTrackedHead(true);
    return true;
}

bool HeadTracker::Step(const MultiResDepthMapContainer& levels, const UserInfo& user, bool first, bool left,
                       bool right, const BodySegmentation& segmentation, StateMachine& state) {
    // Once a step fails, the tracker stays invalid until SetHeadCandidate.
    if (!m_valid) {
        return false;
    }
    m_valid = FineTuneHead(levels, user, first, left, right, segmentation, state);
    return m_valid;
}

bool HeadTracker::FineTuneHead(const MultiResDepthMapContainer& levels, const UserInfo& user, bool first, bool left,
                               bool right, const BodySegmentation& segmentation, StateMachine& state) {
    const DepthMapContainer& level = levels[m_resolution];
    if (!HasLevel(level) || m_hub == nullptr) {
        return false;
    }
    const xn::DepthMetaData& depthMap = *level.depthMap;
    const WorldPointConverter<float>& converter = *level.converter;
    // Labels come from the label level, which may differ from m_resolution; they are read at the
    // depth map's pixel through GetClampedUpscaledLabel.
    const xn::SceneMetaData* labels =
        IsValidResolution(levels.labelLevel) ? levels[levels.labelLevel].labelMap : nullptr;
    const int width = static_cast<int>(depthMap.XRes());
    const int height = static_cast<int>(depthMap.YRes());
    const int ix = SaturatingTruncate(m_center.x);
    const int iy = SaturatingTruncate(m_center.y);
    // D is the working depth handed to the marcher, while m_depth sets the ray lengths.
    int D = SaturatingTruncate(m_depth);
    const bool onMap = ix >= 0 && iy >= 0 && ix < width && iy < height;
    const int Dc = onMap ? depthMap.Data()[iy * width + ix] : 0;

    // After a fallback position the held depth may lie in front of the
    // user's surface there: take the surface.
    if (headSource == 0 || headSource == 1) {
        const int label = labels != nullptr ? GetClampedUpscaledLabel(*labels, depthMap, Vector2D<int>(ix, iy), 0) : 0;
        if (label == user.userId && D < Dc - 40) {
            // Only D changes here, so the ray lengths stay at the held depth.
            D = Dc;
        }
    }
    // An arm in front of the face: the head lies behind it.
    if ((segmentation.PointIsOnLowerHands(left, right, ix, iy, m_resolution) ||
         segmentation.PointIsOnUpperHands(left, right, ix, iy, m_resolution)) &&
        D - Dc < OCCLUSION_THRESHOLD) {
        // 90 mm behind the hand's surface; m_depth follows, so the ray lengths use this depth too.
        D = Dc + 90;
        m_depth = static_cast<float>(D);
    }

    // Ray lengths in pixels at the held depth. A depth of 0 or less, or one
    // so small that the shortest ray leaves the int range, gives no head.
    const float pixelSizeFactor = converter.m_fPixelSizeFactor;
    if (!(m_depth > 0.0f)) {
        return false;
    }
    // The minimum search size, converted into pixels at the held depth.
    const float shortest = MIN_SEARCHSIZE / (m_depth * pixelSizeFactor);
    if (!(shortest < 2147483648.0f)) {
        return false;
    }
    const int m = static_cast<int>(shortest);
    // The search length is at least three times that, or the head size times the search factor.
    // Example: m = 5 and a scaled size of 12 give 15; on the first step an offset of 7.6 pixels
    // adds 7, giving 22, and maxSteps is then 22. Even without an offset, the first step adds 3.
    int s = std::max(vela_math::SaturateToInt(int64_t{3} * m), SaturatingTruncate(SEARCH_FACTOR * m_size));
    if (first) {
        s = SaturatingSum(s, std::max(SaturatingTruncate(m_offsetLength), 3));
    }
    // At least 10 steps per ray.
    const int maxSteps = std::max(s, 10);

    DepthMapRayMarchingOld marcher;
    marcher.occlusionThreshold = OCCLUSION_THRESHOLD;
    marcher.continuityThreshold = CONT_THRESHOLD;
    const uint16_t userLabel = static_cast<uint16_t>(user.userId);
    for (int i = 0; i < kRayCount; ++i) {
        uint16_t endDepth = 0;
        int meanDepth = 0;
        // Per ray: whether it found the outline, its boundary point, and the mean depth along it.
        m_found[i] = marcher.FindBoundaryHead(*m_hub, level, m_center, ToDepth(D), m_directions[i], m, s, maxSteps,
                                              m_boundaryPoints[i], endDepth, meanDepth, labels, userLabel);
        m_rayDepths[i] = meanDepth;
    }

    Vector2D<float> center;
    // A failed fit leaves m_center and m_depth as they were.
    if (!CalcCenter(user, pixelSizeFactor, center)) {
        return false;
    }
    uint16_t interpolated = 0;
    const int depthResult = marcher.CalcNewDepth(depthMap, m_center, ToDepth(D), center,
                                                 SaturatingTruncate(SEARCH_FACTOR * m_size), interpolated);
    float newDepth = 0.0f;
    if (depthResult == DepthMapRayMarchingOld::NO_NEW_DEPTH) {
        return false;
    }
    // A surface lies in front of the target, so the depth becomes the integer mean of the found
    // rays' depths. At least one ray was found here, because CalcCenter fails when the total
    // weight is zero.
    if (depthResult == DepthMapRayMarchingOld::DEPTH_BEFORE_TARGET) {
        int64_t sum = 0;
        int count = 0;
        for (int i = 0; i < kRayCount; ++i) {
            if (m_found[i]) {
                sum += m_rayDepths[i];
                ++count;
            }
        }
        newDepth = static_cast<float>(sum / count);
    } else {
        newDepth = static_cast<float>(interpolated);
    }
    // Centre and depth are committed before the validity test, so they remain even when it fails.
    m_center = center;
    m_depth = newDepth;
    return TestHeadValidity(m_found, state);
}

bool HeadTracker::CalcCenter(const UserInfo& user, const float pixelSizeFactor, Vector2D<float>& center) {
    // Weighted least-squares circle fit through the found boundary points, done in coordinates
    // whose columns are stretched by 1.2.
    ResetEllipse();
    int count = 0;
    float W = 0, Su = 0, Sv = 0, Suu = 0, Svv = 0, Suv = 0, Suuu = 0, Svvv = 0, Suvv = 0, Suuv = 0;
    for (int i = 0; i < kRayCount; ++i) {
        if (!m_found[i]) {
            continue;
        }
        ++count;
        // Rays 17 to 31 point upward in the image, where the head's outline
        // is rarely hidden by the body.
        const float w = i <= 16 ? 1.0f : 3.0f;
        // Boundary points are truncated to whole pixels.
        const float x = static_cast<float>(SaturatingTruncate(m_boundaryPoints[i].x));
        const float y = static_cast<float>(SaturatingTruncate(m_boundaryPoints[i].y));
        W += w;
        Su += w * x;
        Sv += w * y;
        Suu += w * x * x;
        Svv += w * y * y;
        Suv += w * x * y;
        Suuu += w * x * x * x;
        Svvv += w * y * y * y;
        Suvv += w * x * y * y;
        Suuv += w * x * x * y;
    }
    if (count < MIN_NUM || W == 0.0f) {
        return false;
    }
    // Columns stretched by 1.2: the fitted circle is an upright ellipse.
    Su *= 1.2f;
    Suv *= 1.2f;
    Suvv *= 1.2f;
    Suu *= 1.44f;
    Suuv *= 1.44f;
    Suuu *= 1.7280002f;
    // A, B and C form the symmetric normal matrix for the stretched centre (a, b); when det is
    // exactly 0 there is no fit.
    const float A = 2.0f * (W * Svv - Sv * Sv);
    const float B = 2.0f * (W * Suv - Sv * Su);
    const float C = 2.0f * (W * Suu - Su * Su);
    const float det = A * C - B * B;
    if (det == 0.0f) {
        return false;
    }
    const float Ru = W * (Suvv + Suuu) - Su * Suu - Svv * Su;
    const float Rv = W * (Suuv + Svvv) - Svv * Sv - Sv * Suu;
    float a = 0.0f;
    float b = 0.0f;
    if (std::fabs(det) > 1e-8f) {
        a = (A * Ru - B * Rv) / det;
        b = (C * Rv - B * Ru) / det;
    }
    // r is the root of the weighted mean squared distance of the stretched points from (a, b).
    const float r = std::sqrt((Suu - 2.0f * a * Su + Svv - 2.0f * b * Sv) / W + a * a + b * b);
    // Back in image columns, the centre's column is divided by 1.2 and the horizontal axis becomes
    // r/1.2 while the vertical axis stays r, so the size is r. Example: r = 24 gives an ellipse 20
    // wide and 24 tall.
    center = Vector2D<float>(a / 1.2f, b);
    m_headEllipse.m_center = center;
    m_headEllipse.m_axisLengths = Vector2D<float>(r / 1.2f, r);
    m_size = std::max(r / 1.2f, r);
    const BodyParameters& body = user.bodyParameters;
    const float kz = m_depth * pixelSizeFactor;
    // Valid when the size lies between the body's head radii, converted into pixels at the depth
    // held before this step.
    return body.minHeadRadius / kz <= m_size && m_size <= body.maxHeadRadius / kz;
}

bool HeadTracker::TestHeadValidity(const bool* found, const StateMachine& state) const {
    bool valid = true;
    if (state.headOutOfFrame) {
        // Out of frame the rays above the image find nothing; half the
        // circle may miss, no more.
        valid = 2 * FindLongestSection(found, false, kRayCount) <= kRayCount;
    }
    // A lost head fails regardless of the rays.
    if (state.headLostOutOfFrame || state.headLost) {
        return false;
    }
    return valid;
}

int HeadTracker::FindLongestSection(const bool* flags, bool value, int n) {
    if (n <= 0) {
        return 0;
    }
    // start is the first entry that differs from value; when all entries equal value, the result
    // is n.
    int start = -1;
    for (int i = 0; i < n; ++i) {
        if (flags[i] != value) {
            start = i;
            break;
        }
    }
    if (start < 0) {
        return n;
    }
    // From just after an entry that differs, once around: a run that wraps
    // is counted whole.
    int longest = 0;
    int run = 0;
    for (int k = 1; k <= n; ++k) {
        if (flags[(start + k) % n] == value) {
            longest = std::max(longest, ++run);
        } else {
            run = 0;
        }
    }
    // Example: flags F F T F with value false: start is 2, the walk visits 3, 0, 1, 2 and counts
    // the run 3, 0, 1 as 3.
    return longest;
}

bool HeadTracker::GetHeadCandidate(const MultiResDepthMapContainer& levels, HeadCandidate& head) const {
    const DepthMapContainer& level = levels[m_resolution];
    if (!m_valid || level.converter == nullptr) {
        return false;
    }
    // m_size is returned as held: the candidate's radius after SetHeadCandidate, or the fitted
    // pixel radius after a step.
    head.position = WorldOf(*level.converter, m_center, m_depth);
    head.ellipseCenter = m_headEllipse.m_center;
    head.ellipseAxes = m_headEllipse.m_axes;
    head.ellipseRadii = m_headEllipse.m_axisLengths;
    head.radius = m_size;
    return true;
}

void HeadTracker::ReadOrWriteState(IOStreamWrapper& stream) {
    // Writing stores both members directly; reading goes through copies, so a failed read leaves
    // both unchanged.
    if (!stream.IsReading()) {
        ReadOrWriteBinary(stream, headSource);
        ReadOrWriteBinary(stream, verifyTrackedHead);
        return;
    }
    int32_t source = headSource;
    bool verify = verifyTrackedHead;
    ReadOrWriteBinary(stream, source);
    ReadOrWriteBinary(stream, verify);
    if (!stream.GetInternalIStream()) {
        return;
    }
    headSource = source;
    verifyTrackedHead = verify;
}
