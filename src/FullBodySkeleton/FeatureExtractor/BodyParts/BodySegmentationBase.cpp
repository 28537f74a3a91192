/*
 * Shared settings and fixed-point helpers of every body segmentation: the two-phase distance in
 * float and in Q10, the clamp value of the distance map, the rounding of a torso frame to whole mm
 * and Q10, and the reading of the INI section. It also holds the text dumps of the component
 * records. InitializeOutput must write the recorders' headers before any frame is written.
 * BuildDistanceInt fills only the pixels inside m_bounds, so the bounds must be set first.
 */
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentationBase.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "QuorLibrary/Utilities/SimpleINI.h"

// With the float constant at 1.0, the Q10 constant below becomes floor(1024 x 1.0 + 0.5) = 1024.
float BodySegmentationBase::s_twoPhaseDistanceConstant = 1.0f;
// Derived from the float constant while static data is initialised (defined
// after it in this unit); the INI settings play no part in it.
int32_t BodySegmentationBase::s_twoPhaseDistanceConstant_Int =
    static_cast<int32_t>(std::floor(1024.0f * BodySegmentationBase::s_twoPhaseDistanceConstant + 0.5f));
float BodySegmentationBase::s_torsoThickness = 0.0f;
float BodySegmentationBase::s_armRadius = 50.0f;
float BodySegmentationBase::s_legRadius = 100.0f;
float BodySegmentationBase::s_headRadius = 10.0f;

// newPart is left as it was; only the adjustment's scratch uses it.
void CCInfo::Reset() {
    initialPart = Invalid;
    part = Invalid;
    count = 0;
    adjacentCount = 0;
    perimeter = 0;
}

std::string CCInfo::GetInfo() const {
    return "part=" + ToString(part) + " (" + ToString(initialPart) + ") count=" + std::to_string(count) +
           " perimeter=" + std::to_string(perimeter) + " ";
}

// Reserving 50 entries up front means a typical part's components are added without growing the
// list.
BodyPartInfo::BodyPartInfo() { m_components.EnsureCapacity(kInitialCapacity); }

std::string BodyPartInfo::GetInfo() const {
    std::string text = "CCs={";
    for (int i = 0; i < m_components.Size(); ++i) {
        if (i > 0) {
            text += ",";
        }
        text += std::to_string(m_components[i]);
    }
    return text + "}";
}

BodySegmentationBase::BodySegmentationBase(const std::string& outputPath)
    : m_pWorldPointConverter(nullptr),
      m_ccDetector(false),
      m_bWriteOutput(false),
      m_initialOutput(AlgoOutput::MODE_WRITE),
      m_output(AlgoOutput::MODE_WRITE),
      m_outputPath(outputPath) {}

void BodySegmentationBase::InitializeOutput(int width, int height) {
    m_initialOutput.WriteHeader(m_outputPath + "Initial", "ver1", width, height);
    m_output.WriteHeader(m_outputPath, "ver1", width, height);
}

BodySegmentationBase::~BodySegmentationBase() = default;

// The result is continuous at d = r, where both branches give c. For example, with c = 1 and r =
// 2500 (a 50 mm radius), d = 1250 gives 0.5 and d = 3000 gives 501.
float BodySegmentationBase::TwoPhaseDistance(float d, float r) {
    const float c = s_twoPhaseDistanceConstant;
    if (d < r) {
        return (c / r) * d;
    }
    return d - r + c;
}

int32_t BodySegmentationBase::TwoPhaseDistance_Int(int32_t d, int32_t r, int32_t k) {
    const int64_t c = s_twoPhaseDistanceConstant_Int;
    // Clamping d to 520000 before it is multiplied by 1024 keeps the inside product within range.
    const int64_t a = std::min(d, kMaxSquaredDistance_Int);
    int64_t value;
    // A zero radius has no inside to divide by, even for a (malformed)
    // negative distance.
    if (a < r && r > 0) {
        // Adding r/2 rounds the quotient to nearest. For example, with r = 2500 and d = 1250:
        // (1250 x 1024 + 1250) / 2500 = 512. Outside, d = 3000 with k = 1 gives 500 + 1024 = 1524.
        value = (a * c + r / 2) / r;
    } else {
        value = (a - r) * k + c;
    }
    // Only a caller's slope far beyond the system's 1024 leaves 32 bits.
    return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()),
                                                  std::numeric_limits<int32_t>::min()));
}

// For c = 1 this is 200 x 200 = 40000. For c = 1024 it is 40960000.
int32_t BodySegmentationBase::CalcMaxDistanceSquared_Int(int32_t c) {
    return static_cast<int32_t>(std::floor(MAX_DISTANCE * MAX_DISTANCE * static_cast<float>(c) + 0.5f));
}

Frame3D<int> BodySegmentationBase::ConvertTorsoFrameToInt(const Frame3D<float>& frame) {
    const auto round = [](float v) { return static_cast<int>(std::floor(v + 0.5f)); };
    Frame3D<int> out;
    out.m_origin = Vector3D<int>(round(frame.m_origin.x), round(frame.m_origin.y), round(frame.m_origin.z));
    for (int i = 0; i < 9; ++i) {
        // Each rotation entry is scaled to Q10 and rounded; 0.7071 becomes floor(724.07 + 0.5) =
        // 724.
        out.m_orientation[i] = round(1024.0f * frame.m_orientation[i]);
    }
    return out;
}

void BodySegmentationBase::ReadParameters(const std::string& iniFile, bool verbose) {
    const std::string section = "BodySegmentation";
    const struct {
        float* value;
        const char* key;
        float fallback;
    } kSettings[] = {
        {&s_torsoThickness, "TorsoThickness", 0.0f},
        {&s_armRadius, "ArmRadius", 50.0f},
        {&s_legRadius, "LegRadius", 100.0f},
    };
    for (const auto& setting : kSettings) {
        float& value = *setting.value;
        // Each value is reset to its default before the read, so a key absent from this file never
        // keeps a value from an earlier call; s_headRadius is not in the table.
        value = setting.fallback;
        // The passes round these, and the radii's squares, to int.
        ReadFromINIInRange(iniFile, section, setting.key, value, -kMaxSettingMillimetres, kMaxSettingMillimetres,
                           verbose);
    }
}

void BodySegmentationBase::BuildDistanceInt(int rows, int columns, int32_t c) {
    m_distance.SetSize(rows, columns, false);
    const int32_t far = CalcMaxDistanceSquared_Int(c);
    // Bounds reaching past the map (never the case for a user's bounds) are
    // cut to it rather than written beyond it.
    const int x0 = std::max(m_bounds.min.x, 0);
    const int y0 = std::max(m_bounds.min.y, 0);
    const int x1 = std::min(m_bounds.max.x, columns - 1);
    const int y1 = std::min(m_bounds.max.y, rows - 1);
    // An empty column span leaves the map untouched; an empty row span is handled by the loop
    // itself.
    if (x0 > x1) {
        return;
    }
    for (int y = y0; y <= y1; ++y) {
        std::fill(&m_distance(y, x0), &m_distance(y, x0) + (x1 - x0 + 1), far);
    }
}
