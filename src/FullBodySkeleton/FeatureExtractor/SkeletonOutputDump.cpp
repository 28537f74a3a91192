/*
 * Lists the joint table's columns and joint lookups, and decides a joint's occlusion state from a
 * body-part label map and the depth map. ListColumns fixes the column order both for AddColumns,
 * which uses the set chosen at construction, and for HasExtendedColumns, which tests a loaded
 * table. IsOccludedBySegmentation projects a world point to a pixel, then scans a square window in
 * both maps, with GetSegmentsOfJoint giving the labels that count as the joint's own.
 */
#include "FullBodySkeleton/FeatureExtractor/SkeletonOutputDump.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/Side.h"
#include "QuorLibrary/Math/SaturatingCast.h"

namespace {

// The order fixes the lookup indices: index 1 + 2 * j + side names kSymmetricJoints[j].
const char* const kSymmetricJoints[] = {"Shoulder", "Elbow", "Wrist", "Hip", "Knee", "Ankle"};

// Half the side of the occlusion test's window, in mm.
const int kWindowMm = 50;

std::string Uppercase(const std::string& text) {
    std::string out = text;
    // The cast to unsigned char keeps std::toupper defined for bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

}  // namespace

bool SkeletonOutputDump::HasExtendedColumns() const {
    std::vector<std::string> names;
    ListColumns(names, true);
    for (const std::string& name : names) {
        // Only presence is tested, so extended names in any order, or among extra columns, pass.
        if (GetColumn(name) < 0) {
            return false;
        }
    }
    return true;
}

std::string SkeletonOutputDump::GetJointLookupName(int index) {
    if (index <= 0) {
        return "Torso";
    }
    // Example: index 6 gives joint (6 - 1) / 2 = 2, "Wrist", and side value (6 - 1) % 2 = 1.
    const int joint = (index - 1) / 2;
    return ToString(static_cast<Side>((index - 1) % 2)) + kSymmetricJoints[joint];
}

void SkeletonOutputDump::InitializeJointsLookups() {
    for (int i = 0; i < kJointLookupCount; ++i) {
        InitializeJointLookup(m_jointLookups[i], GetJointLookupName(i));
    }
}

void SkeletonOutputDump::AddColumns(std::vector<std::string>& names) const {
    ListColumns(names, m_nColumnSet == COLUMNS_EXTENDED);
}

void SkeletonOutputDump::ListColumns(std::vector<std::string>& names, bool extended) {
    names.push_back(COL_USERID);
    names.push_back(COL_FRAME);
    names.push_back(COL_TIME);
    if (extended) {
        AddVectorColumn(names, COL_BOUNDS_MIN, 3);
        AddVectorColumn(names, COL_BOUNDS_MAX, 3);
    }
    // The extended-only columns sit on both sides of the joints, so the plain set is not a prefix
    // of the extended one.
    AddJointColumn(names, "Torso", true, true);
    AddJointColumn(names, "Head", true, true);
    for (const char* joint : kSymmetricJoints) {
        AddSymmetricJointColumn(names, joint, true, true);
    }
    if (extended) {
        names.push_back("Score.ImageLikelihood");
        names.push_back("Score.DepthCoverage");
        names.push_back("Score.TransitionScore");
        names.push_back("Score.Combined");
    }
}

int OcclusionBySegmentation::GetSegmentsOfJoint(const std::string& name, BodyPart segments[2]) {
    struct JointParts {
        const char* name;
        int count;
        BodyPart parts[2];
    };
    static const JointParts kJoints[] = {
        {"HEAD", 1, {Head, Head}},          {"LSHOULDER", 2, {Torso, LUArm}}, {"RSHOULDER", 2, {Torso, RUArm}},
        {"LELBOW", 2, {LUArm, LLArm}},      {"RELBOW", 2, {RUArm, RLArm}},    {"LWRIST", 1, {LLArm, LLArm}},
        {"RWRIST", 1, {RLArm, RLArm}},      {"LHIP", 2, {Torso, LULeg}},      {"RHIP", 2, {Torso, RULeg}},
        {"LKNEE", 2, {LULeg, LLLeg}},       {"RKNEE", 2, {RULeg, RLLeg}},     {"LANKLE", 1, {LLLeg, LLLeg}},
        {"RANKLE", 1, {RLLeg, RLLeg}},
    };
    // Uppercasing lets "lElbow" find LELBOW and write LUArm, LLArm; a name not in the table,
    // "Torso" included, returns 0 and leaves segments untouched.
    const std::string key = Uppercase(name);
    for (const JointParts& joint : kJoints) {
        if (key == joint.name) {
            for (int i = 0; i < joint.count; ++i) {
                segments[i] = joint.parts[i];
            }
            return joint.count;
        }
    }
    return 0;
}

int OcclusionBySegmentation::IsOccludedBySegmentation(const Vector3D<double>& point, const std::string& name,
                                                      const xn::DepthMetaData& depth,
                                                      const WorldPointConverter<float>& converter,
                                                      const Array2D<short>& labels) {
    const int width = static_cast<int>(depth.XRes());
    const int height = static_cast<int>(depth.YRes());
    const bool emptyMap = width <= 0 || height <= 0 || depth.Data() == nullptr;
    int x = 0;
    int y = 0;
    if (point.z > 0) {
        const double scale = point.z * static_cast<double>(converter.m_fPixelSizeFactor);
        x = vela_math::SaturatingTruncate(point.x / scale + static_cast<double>(converter.m_fCenterX));
        y = vela_math::SaturatingTruncate(static_cast<double>(converter.m_fCenterY) - point.y / scale);
        // This test comes before the depth test, so a point with 0 < z < 1 that projects off the
        // image is OCCLUDED, not NO_DEPTH.
        if (emptyMap || x < 0 || y < 0 || x >= width || y >= height) {
            return OCCLUDED;
        }
    } else if (emptyMap) {
        return OCCLUDED;
    }
    // Below 1 mm there is no depth: a negative one would wrap to a large
    // 16-bit depth.
    if (!(point.z >= 1.0) || !std::isfinite(point.z)) {
        return NO_DEPTH;
    }
    // The depth is truncated and wrapped to 16 bits: 1234.7 gives 1234, 70000 gives 4464, and
    // 65536.2 gives 0, hence NO_DEPTH.
    const int d = static_cast<int>(std::fmod(std::trunc(point.z), 65536.0));
    if (d == 0) {
        return NO_DEPTH;
    }

    BodyPart parts[2];
    const int partCount = GetSegmentsOfJoint(name, parts);
    const int r = converter.PixelsAtDepthInt(d, kWindowMm);
    if (r <= 0) {
        return NOT_OCCLUDED;
    }

    // The window is rows y - r .. y + r - 1 and columns x - r .. x + r - 1,
    // scanned from the top left; its part outside the image is passed over.
    const int firstRow = static_cast<int>(std::max<int64_t>(int64_t{y} - r, 0));
    const int lastRow = static_cast<int>(std::min<int64_t>(int64_t{y} + r - 1, height - 1));
    const int firstColumn = static_cast<int>(std::max<int64_t>(int64_t{x} - r, 0));
    const int lastColumn = static_cast<int>(std::min<int64_t>(int64_t{x} + r - 1, width - 1));
    const XnDepthPixel* pixels = depth.Data();
    int result = NOT_OCCLUDED;
    bool seenDepth = false;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            // A matching label returns VISIBLE at once, whatever depth was seen; labels past the
            // map's size, and joints with no parts, never match.
            if (row < labels.Rows() && column < labels.Columns()) {
                const short label = labels(row, column);
                for (int i = 0; i < partCount; ++i) {
                    if (label == parts[i]) {
                        return VISIBLE;
                    }
                }
            }
            const int pixelDepth = pixels[row * width + column];
            // For the rest, any nearer pixel makes OCCLUDED, which later pixels never undo;
            // otherwise any nonzero depth gives NOT_OCCLUDED; only a window whose pixels all have
            // zero depth stays NO_DEPTH.
            if (pixelDepth == 0) {
                if (!seenDepth) {
                    result = NO_DEPTH;
                }
            } else {
                seenDepth = true;
                if (pixelDepth < d) {
                    result = OCCLUDED;
                } else if (result != OCCLUDED) {
                    result = NOT_OCCLUDED;
                }
            }
        }
    }
    return result;
}
