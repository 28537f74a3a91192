/*
 * Follows one head across depth frames. SetHeadCandidate seeds a world position and radius, and
 * Update then calls Step, which calls FineTuneHead, up to m_nMaxIterations times. Each pass
 * projects the position to a pixel, marches kRays rays out to the outline and fits a weighted
 * circle to the hits in CalcCenter. The depth re-read at the fitted centre gives the next world
 * position. Iteration stops once the position moves no more than m_fDistanceThresholdRW, and
 * Update then turns the fitted ellipse into a world box. m_tracking is shared: once FineTuneHead
 * returns 0, every Step returns 0 until SetHeadCandidate sets it again.
 */
#include "NACommon/NAExtremePointTracker.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <ostream>

#include "NACommon/NAConverterTables.h"
#include "NACommon/NADepthMapRayMarching.h"
#include "NACommon/NALoggerHelper.h"
#include "OSLayer/XnLog.h"
#include "QuorLibrary/Math/SaturatingCast.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

namespace {

// Log mask checked by IsLogging and used for every verbose line below.
const char* const kMask = "ExtremePointTracker";
// INI section that ReadParameters reads both keys from.
const char* const kSection = "HeadTracker";

// Converts to int through the library's saturating truncation rather than a plain cast.
int Truncate(double value) { return vela_math::SaturatingTruncate(value); }

// The per-depth mm-per-pixel entry with the index kept inside the table.
float PixelSizeInTable(const WorldPointConverterBase<float>& converter, int depth) {
    // Clamps the index to [0, m_nDepthTableSize - 1]: a depth of -10 reads entry 0, and a depth
    // past the table reads the last entry.
    return converter.PixelSizeAt(std::max(0, std::min(depth, converter.m_nDepthTableSize - 1)));
}

// The horizontal stretch of the fit: heads are taller than wide.
constexpr float kStretch = 1.2f;
// Upper outline points (rays 17 to 31) weigh this much.
constexpr float kUpperWeight = 3.0f;
// Ray i points at angle i * 2π / 32, so rays 17 to 31 have a negative sine and point toward
// smaller image rows, which is up.
constexpr int kFirstUpperRay = 17;
// CalcCenter fails with fewer found outline points than this; the count is of rays, not of
// weights.
constexpr int kMinFitPoints = 5;
// Half the head box's depth, mm.
constexpr float kHeadBoxHalfDepth = 75.0f;

}  // namespace

NAExtremePointTracker::NAExtremePointTracker(int minHeadSize, int maxHeadSize)
    : m_minHeadSize(minHeadSize),
      m_maxHeadSize(maxHeadSize),
      m_nMaxIterations(5),
      m_fDistanceThresholdRW(10.0f),
      m_tracking(0),
      m_headSize(0.0f),
      m_headBox(),
      m_firstStepExtension(0.0f),
      m_headPosition(0, 0, 0),
      m_boundaryFound(),
      m_detectionMode(0),
      m_startFrameId(0),
      m_searchFactor(1.3f),
      m_logger(&NALogger::GetInstance()),
      m_fitSums(),
      m_fitCount(0) {
    // Ray directions are unit vectors spaced evenly, for example ray 8 is (0, 1) and ray 24 is (0,
    // -1). They are computed once, and every FineTuneHead reuses them.
    const float turn = static_cast<float>(2.0 * M_PI);
    for (int i = 0; i < kRays; ++i) {
        const float angle = static_cast<float>(i) / static_cast<float>(kRays) * turn;
        m_rayDirections[i] = Vector2D<float>(std::cos(angle), std::sin(angle));
        m_boundaryPoints[i] = Vector2D<float>(0.0f, 0.0f);
    }
    ResetEllipse();
}

// Leaves a zero-size ellipse at the origin, so a failed fit or a fresh candidate exposes no
// outline from an earlier fit.
void NAExtremePointTracker::ResetEllipse() {
    m_headEllipse.m_center = Vector2D<float>(0.0f, 0.0f);
    m_headEllipse.m_axes = Matrix2X2<float>(1.0f, 0.0f, 0.0f, 1.0f);
    m_headEllipse.m_axisLengths = Vector2D<float>(0.0f, 0.0f);
}

// Verbose output needs both the logger switched on and the XnLog mask enabled at verbose level.
bool NAExtremePointTracker::IsLogging() const {
    return m_logger->GetEnabled() != 0 && xnLogIsEnabled(kMask, XN_LOG_VERBOSE);
}

void NAExtremePointTracker::ReadParameters(const std::string& iniFile, int verbose) {
    // Defaults are restored first, so a key missing from this file undoes a value read from an
    // earlier file.
    m_nMaxIterations = 5;
    int iterations = m_nMaxIterations;
    if (ReadFromINI(iniFile, kSection, "M_nMaxIterations", iterations, verbose != 0)) {
        if (iterations <= kMaxIterationsLimit) {
            m_nMaxIterations = iterations;
        } else {
            std::cerr << kSection << ": ignoring M_nMaxIterations = " << iterations << std::endl;
        }
    }
    m_fDistanceThresholdRW = 10.0f;
    float threshold = m_fDistanceThresholdRW;
    if (ReadFromINI(iniFile, kSection, "M_fDistanceThresholdRW", threshold, verbose != 0)) {
        // Only NaN is rejected; any other float, infinities included, is kept.
        if (!std::isnan(threshold)) {
            m_fDistanceThresholdRW = threshold;
        } else {
            std::cerr << kSection << ": ignoring M_fDistanceThresholdRW = " << threshold << std::endl;
        }
    }
}

void NAExtremePointTracker::SetHeadCandidate(Vector3D<float>& position, const float& headSize,
                                             const NADepthMapContainer& container) {
    // The start frame is stored from the container; nothing in this file reads it back.
    m_startFrameId = static_cast<int>(container.m_frameId);
    m_headPosition = position;
    m_firstStepExtension = 0.0f;
    m_headSize = headSize;
    m_tracking = 1;
    // A tracker taken up again would show its previous head's box and
    // outline until its first update: a component where that head was would
    // pass as tracked, and a stop there would end this head.
    m_headBox = Box3D<float>::EmptyBox();
    ResetEllipse();
}

int NAExtremePointTracker::Update(const NADepthMapContainer& container) {
    // At QQVGA a head covers fewer pixels, so the rays search 1.8 head radii instead of 1.3.
    m_searchFactor = container.GetResolution() == NAResolution::QQVGA ? 1.8f : 1.3f;
    Vector3D<float> previous = m_headPosition;
    // Compares squared distances to avoid a root: the default 10 mm gives 100 mm².
    const float threshold = m_fDistanceThresholdRW * m_fDistanceThresholdRW;
    for (int i = 0; i < m_nMaxIterations; ++i) {
        // Only the first pass has firstStep set, so m_firstStepExtension widens the search once
        // per Update.
        if (Step(i == 0 ? 1 : 0, container) == 0) {
            // A lost head returns before the box is rebuilt, so m_headBox keeps its previous
            // value.
            return 0;
        }
        if ((m_headPosition - previous).MagnitudeSquared() <= threshold) {
            break;
        }
        previous = m_headPosition;
    }
    if (container.m_converter == nullptr || container.m_depth == nullptr) {
        return 1;
    }
    const WorldPointConverterBase<float>& converter = *container.m_converter;
    const int width = static_cast<int>(container.m_depth->XRes());
    const int height = static_cast<int>(container.m_depth->YRes());
    const float z = m_headPosition.z;
    // The box spans 75 mm either side of the head depth: a head at 1000 mm gives zMin 925 and zMax
    // 1075.
    const int zMin = Truncate(static_cast<double>(z - kHeadBoxHalfDepth));
    const int zMax = Truncate(static_cast<double>(z + kHeadBoxHalfDepth));
    const Vector2D<float>& centre = m_headEllipse.m_center;
    const Vector2D<float>& radii = m_headEllipse.m_axisLengths;
    // Left and top may lie outside the image; right and bottom are clamped.
    const int left = Truncate(static_cast<double>(centre.x - radii.x));
    // The +1 takes in the pixel holding the ellipse's right edge.
    const int right = std::min(width - 1, Truncate(static_cast<double>(centre.x + radii.x + 1.0f)));
    const int top = Truncate(static_cast<double>(centre.y - radii.y));
    const int bottom = std::min(height - 1, Truncate(static_cast<double>(centre.y + radii.y + 1.0f)));
    // A head nearer than the box's half depth, or that far from the tables'
    // end, reads the nearest entry of the tables.
    const float nearSize = PixelSizeInTable(converter, zMin);
    const float farSize = PixelSizeInTable(converter, zMax);
    const float cx = converter.m_fCenterX;
    const float cy = converter.m_fCenterY;
    // The box's minimum corner is built from the left column and the bottom row at the near pixel
    // size; the maximum corner uses the right column and the top row at the far size. Rows are
    // subtracted from cy because image rows grow downward and world y grows up. For example, cx
    // 160, left 140 and near size 2 mm give min.x = -40 mm.
    m_headBox.min = Vector3D<float>((static_cast<float>(left) - cx) * nearSize,
                                    (cy - static_cast<float>(bottom)) * nearSize, static_cast<float>(zMin));
    m_headBox.max = Vector3D<float>((static_cast<float>(right) - cx) * farSize, (cy - static_cast<float>(top)) * farSize,
                                    static_cast<float>(zMax));
    return 1;
}

int NAExtremePointTracker::Step(int firstStep, const NADepthMapContainer& container) {
    if (m_tracking == 0) {
        return 0;
    }
    // The result is stored, so a single failed refinement ends tracking for all later Steps and
    // Updates.
    m_tracking = FineTuneHead(firstStep, container);
    if (m_tracking == 0) {
        if (IsLogging()) {
            NALoggerHelper(*m_logger, kMask, XN_LOG_VERBOSE) << "Head no longer found" << std::endl;
        }
        return 0;
    }
    return 1;
}

int NAExtremePointTracker::FineTuneHead(int firstStep, const NADepthMapContainer& container) {
    if (container.m_converter == nullptr || container.m_depth == nullptr) {
        return 0;
    }
    const WorldPointConverterBase<float>& converter = *container.m_converter;
    const xn::DepthMetaData& depth = *container.m_depth;
    const float z = m_headPosition.z;
    // A head behind the sensor or beyond the depth range has no pixel.
    if (!(z > 0.0f) || z >= static_cast<float>(converter.m_nDepthTableSize) || z > 65535.0f) {
        return 0;
    }
    // The truncated depth picks the pixel-size table entry and is the marcher's starting depth. It
    // fits an unsigned short because z ≤ 65535 was checked above.
    const int d0 = static_cast<int>(z);
    const float invSize = InvPixelSizeAt(converter, d0);
    // Projects world mm to pixels: column = x / size + cx and row = cy - y / size.
    const Vector2D<float> start(m_headPosition.x * invSize + converter.m_fCenterX,
                                converter.m_fCenterY - m_headPosition.y * invSize);
    const float headPixels = m_headSize * invSize;
    // Search length in pixels is the head radius in pixels times the search factor: a 20-pixel
    // head at factor 1.3 searches 26 steps.
    int maxSteps = Truncate(static_cast<double>(headPixels * m_searchFactor));
    if (firstStep != 0) {
        if (IsLogging()) {
            NALoggerHelper(*m_logger, kMask, XN_LOG_VERBOSE)
                << "First iter maxSearch added " << m_firstStepExtension << std::endl;
        }
        maxSteps += Truncate(static_cast<double>(m_firstStepExtension));
    }
    // 25 divided by z * m_fPixelSizeFactor, the same per-pixel scale CalcCenter uses to turn mm
    // limits into pixels.
    const int minSteps = Truncate(static_cast<double>(25.0f / (z * converter.m_fPixelSizeFactor)));
    NADepthMapRayMarching marcher;
    const unsigned short startDepth = static_cast<unsigned short>(d0);
    for (int i = 0; i < kRays; ++i) {
        unsigned short boundaryDepth = 0;
        // Each ray records whether it found the outline and where; the outline depth it reports is
        // discarded.
        m_boundaryFound[i] = marcher.FindBoundary(depth, start, startDepth, m_rayDirections[i], minSteps, maxSteps,
                                                  m_boundaryPoints[i], boundaryDepth);
        if (IsLogging()) {
            NALoggerHelper(*m_logger, kMask, XN_LOG_VERBOSE) << "Bdy " << i << std::endl;
        }
    }
    Vector2D<float> centre;
    if (CalcCenter(centre, converter) == 2) {
        if (IsLogging()) {
            NALoggerHelper(*m_logger, kMask, XN_LOG_VERBOSE) << "Calc center failed" << std::endl;
        }
        return 0;
    }
    unsigned short newDepth = 0;
    // Same length as maxSteps but without the first-step extension.
    const int depthSteps = Truncate(static_cast<double>(m_headSize * invSize * m_searchFactor));
    if (marcher.CalcNewDepth(depth, start, startDepth, centre, depthSteps, newDepth) == 0) {
        if (IsLogging()) {
            NALoggerHelper(*m_logger, kMask, XN_LOG_VERBOSE) << "Calc center depth failed" << std::endl;
        }
        return 0;
    }
    const float size = converter.PixelSizeAt(newDepth);
    // The centre is truncated to whole pixels before it is back-projected with the pixel size at
    // the new depth.
    m_headPosition = Vector3D<float>((static_cast<float>(Truncate(centre.x)) - converter.m_fCenterX) * size,
                                     (converter.m_fCenterY - static_cast<float>(Truncate(centre.y))) * size,
                                     static_cast<float>(newDepth));
    return 1;
}

// Weighted algebraic circle fit. The found points are stretched horizontally by kStretch, the
// centre (a, b) solves [A B; B C](a, b) = (Rx, Ry) by Cramer's rule, and r² is the weighted mean
// of (x - a)² + (y - b)².
int NAExtremePointTracker::CalcCenter(Vector2D<float>& center, const WorldPointConverterBase<float>& converter) {
    ResetEllipse();
    // Sums and count are rebuilt from scratch; nothing from the previous fit carries over.
    std::fill(m_fitSums, m_fitSums + 10, 0.0f);
    m_fitCount = 0;
    float& s = m_fitSums[0];
    float& sx = m_fitSums[1];
    float& sy = m_fitSums[2];
    float& sxx = m_fitSums[3];
    float& syy = m_fitSums[4];
    float& sxy = m_fitSums[5];
    float& sxxx = m_fitSums[6];
    float& sxxy = m_fitSums[7];
    float& sxyy = m_fitSums[8];
    float& syyy = m_fitSums[9];
    for (int i = 0; i < kRays; ++i) {
        if (m_boundaryFound[i] == 0) {
            continue;
        }
        const float w = i >= kFirstUpperRay ? kUpperWeight : 1.0f;
        const float x = m_boundaryPoints[i].x;
        const float y = m_boundaryPoints[i].y;
        s += w;
        sx += w * x;
        sy += w * y;
        sxx += w * x * x;
        syy += w * y * y;
        sxy += w * x * y;
        sxxx += w * x * x * x;
        sxxy += w * x * x * y;
        sxyy += w * x * y * y;
        syyy += w * y * y * y;
        ++m_fitCount;
    }
    if (m_fitCount < kMinFitPoints) {
        return 2;
    }
    // Replacing x by c·x scales each sum by c raised to its power of x, so the points are not
    // touched again.
    const float c = kStretch;
    const float SX = c * sx;
    const float SXX = c * c * sxx;
    const float SXY = c * sxy;
    const float SXXX = c * c * c * sxxx;
    const float SXXY = c * c * sxxy;
    const float SXYY = c * sxyy;
    if (s == 0.0f) {
        return 2;
    }
    const float A = 2.0f * (s * SXX - SX * SX);
    const float B = 2.0f * (s * SXY - SX * sy);
    const float C = 2.0f * (s * syy - sy * sy);
    const float det = A * C - B * B;
    // Points lying on one line make the system singular.
    if (det == 0.0f) {
        return 2;
    }
    float a = 0.0f;
    float b = 0.0f;
    if (std::fabs(det) > 1e-8f) {
        const float Rx = s * (SXXX + SXYY) - SX * (SXX + syy);
        const float Ry = s * (SXXY + syyy) - sy * (SXX + syy);
        a = (C * Rx - B * Ry) / det;
        b = (A * Ry - B * Rx) / det;
    }
    const float r = std::sqrt((SXX + syy - 2.0f * a * SX - 2.0f * b * sy) / s + a * a + b * b);
    // Dividing by c maps the centre and radius back to image columns: r = 24 gives a 20-pixel
    // horizontal and a 24-pixel vertical half axis.
    center = Vector2D<float>(a / c, b);
    m_headEllipse.m_center = center;
    m_headEllipse.m_axisLengths = Vector2D<float>(r / c, r);
    const float z = m_headPosition.z;
    const float larger = std::max(r / c, r);
    // The head size is updated from the larger half axis even when the size check below then
    // fails.
    m_headSize = larger * converter.PixelSizeAt(Truncate(static_cast<double>(z)));
    const float q = z * converter.m_fPixelSizeFactor;
    // A radius that is not a number (rounding under the root) fits nothing.
    if (!(larger >= static_cast<float>(m_minHeadSize) / q) || larger > static_cast<float>(m_maxHeadSize) / q) {
        return 2;
    }
    return 0;
}

// The third argument is ignored, and the outputs are left untouched when nothing is tracked.
int NAExtremePointTracker::GetHeadCandidate(Vector3D<float>& position, Ellipse2D<float>& ellipse,
                                            float /*unused*/) const {
    if (m_tracking == 0) {
        return 0;
    }
    position = m_headPosition;
    ellipse = m_headEllipse;
    return 1;
}
