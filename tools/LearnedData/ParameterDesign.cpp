#include "LearnedData/ParameterDesign.h"

#include <algorithm>
#include <cmath>

#include "SceneRenderer/BodyModel.h"

namespace vela_learned {

using vela_lbd::Field;

const int32_t kParentSlot[19] = {-1, 12, 1, 2, 3, 16, 5, 6, 7, -1, -1, -1, -1, 12, 13, -1, 12, 16, 17};
// The feet have no bone parent: once body sizes are known the run time
// expects 1.1 x the thigh's length from knee to foot, about 60 mm more than
// the training bodies' knee to ankle, and the bone term drew the feet that
// far below the ankles, where the training data puts them.
const int32_t kBoneParentSlot[19] = {-1, 12, 1, -1, 3, 16, 5, -1, 7, -1, -1, -1, -1, 12, 13, -1, 12, 16, 17};

namespace {

constexpr int kRings = 3;
constexpr int kSectors = 12;
constexpr uint8_t kUnusedBin = 36;
constexpr double kPi = 3.14159265358979323846;

int PatchSide(int radius) { return 2 * radius + 1; }

// Ring of a cell (0 .. 2), -1 outside the patch's circle.
int Ring(int dx, int dy, int radius) {
    const double r = std::sqrt(static_cast<double>(dx * dx + dy * dy));
    if (r > radius) return -1;
    // At a third, two thirds and all of the radius; the centre cell in ring 0.
    return std::min(kRings - 1, static_cast<int>(r * kRings / (radius + 1e-9)));
}

int Sector(int dx, int dy) {
    double a = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
    if (a < 0) a += 2.0 * kPi;
    return std::min(kSectors - 1, static_cast<int>(a / (2.0 * kPi) * kSectors));
}

}  // namespace

std::vector<uint8_t> BinLayout(int radius) {
    const int side = PatchSide(radius);
    std::vector<uint8_t> binC(4 * static_cast<size_t>(side) * side, kUnusedBin);
    for (int dx = -radius; dx <= radius; ++dx)
        for (int dy = -radius; dy <= radius; ++dy) {
            const int ring = Ring(dx, dy, radius);
            if (ring < 0) continue;
            const size_t cell = static_cast<size_t>((dy + radius) + (dx + radius) * side);
            const int sector = Sector(dx, dy);
            // b0: the cell's own bin; b3: the same sector in the next ring out
            // (the outer ring's: the middle ring), whose kind is the other one,
            // so that every cell feeds an edge count and a direction mean. b1
            // and b2 name the unused bin: a direction bin must not be counted
            // where its sum gets nothing, or its mean would shrink.
            const int outer = ring < kRings - 1 ? ring + 1 : ring - 1;
            binC[4 * cell + 0] = static_cast<uint8_t>(kSectors * ring + sector);
            binC[4 * cell + 1] = kUnusedBin;
            binC[4 * cell + 2] = kUnusedBin;
            binC[4 * cell + 3] = static_cast<uint8_t>(kSectors * outer + sector);
        }
    return binC;
}

std::vector<uint8_t> SparseEdgeMask(int radius) {
    const int side = PatchSide(radius);
    std::vector<uint8_t> mask(static_cast<size_t>(side) * side, 0);
    for (int dx = -radius; dx <= radius; ++dx)
        for (int dy = -radius; dy <= radius; ++dy)
            if (Ring(dx, dy, radius) >= 0) mask[static_cast<size_t>((dy + radius) + (dx + radius) * side)] = 1;
    return mask;
}

std::vector<uint8_t> SparseDepthMask(int radius, int step) {
    // A plain step everywhere: a clipped patch may start a column at any row.
    const int side = PatchSide(radius);
    return std::vector<uint8_t>(static_cast<size_t>(side) * side, static_cast<uint8_t>(step));
}

std::vector<int16_t> DepthMeanLut() {
    // Depth differences from the sample (mm, -1000 .. 1000) to 0 .. 250,
    // steepest near 0 where the body's relief lies.
    std::vector<int16_t> lut(2001);
    for (int i = 0; i < 2001; ++i) {
        const double m = i - 1000;
        lut[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(125.0 + 125.0 * std::tanh(m / 250.0)));
    }
    return lut;
}

std::vector<int32_t> BoneLengthsToParent() {
    const auto d = vela::scene::BodyDimensions::FromHeight(kTrainingHeight);
    const double push = 1.15;
    const double side = std::hypot(d.torsoHeight, 0.5 * (d.shoulderWidth - d.hipWidth));
    std::vector<int32_t> length(19, 0);
    auto set = [&](int slot, double mm) { length[static_cast<size_t>(slot)] = static_cast<int32_t>(std::lround(mm * push)); };
    set(1, side);
    set(5, side);
    set(2, d.upperLeg);
    set(6, d.upperLeg);
    set(3, d.lowerLeg);
    set(7, d.lowerLeg);
    set(16, d.shoulderWidth);
    set(13, d.upperArm);
    set(17, d.upperArm);
    set(14, d.lowerArm);
    set(18, d.lowerArm);
    set(10, 200.0);  // the engine replaces the head's
    return length;
}

float ModeSpacingField(double mm) { return static_cast<float>(mm * 8.0 * mm * 8.0 / (64.0 * 64.0)); }

std::vector<Field> ParameterFields(int scale, int skipEdgePoints) {
    using namespace vela_lbd;
    const int radius = 30 / scale;
    const std::vector<int32_t> parents(kParentSlot, kParentSlot + 19);
    const std::vector<int32_t> boneParents(kBoneParentSlot, kBoneParentSlot + 19);
    return {
        Field::Scalar<int32_t>("ANN_K", kInt32, 5),
        Field::Scalar<int32_t>("flann_checks", kInt32, 64),
        Field::Scalar<int32_t>("flann_branching", kInt32, 32),
        Field::Scalar<int32_t>("flann_iteration", kInt32, 5),
        Field::Scalar<float>("flann_cb_index", kFloat32, 0.2f),
        Field::Array("parent_location_weight_c", kInt32, parents),
        Field::Array("parent_bone_length_c", kInt32, boneParents),
        Field::Array("bone_length_to_parent_c", kInt32, BoneLengthsToParent()),
        Field::Scalar<int32_t>("parent_location_max_dist_c", kInt32, 60),
        Field::Scalar<int32_t>("parent_location_min_weight_c", kInt32, 128),
        Field::Scalar<int32_t>("bone_length_max_error_c", kInt32, 150),
        Field::Scalar<int32_t>("bone_length_min_weight_c", kInt32, 128),
        Field::Scalar<int32_t>("tracking_max_dist_c", kInt32, 300),
        Field::Scalar<int32_t>("tracking_min_weight_c", kInt32, 256),
        Field::Scalar<uint8_t>("gt_relevant_displace_dist_c", kUInt8, 24),
        Field::Scalar<int32_t>("mean_shift_start_points_c", kInt32, 640),
        Field::Scalar<float>("ms_max_dist_to_other_modes_iter", kFloat32, ModeSpacingField(kModeSpacingIterMm)),
        Field::Scalar<float>("ms_max_dist_to_other_modes_start", kFloat32, ModeSpacingField(kModeSpacingStartMm)),
        Field::Scalar<int16_t>("bin_feature_weight", kInt16, 128),
        Field::Scalar<int32_t>("skip_edge_points_on_learning", kInt32, skipEdgePoints),
        Field::Scalar<int16_t>("sparse_ring1_edge_processing", kInt16, 1),
        Field::Scalar<int16_t>("sparse_ring2_edge_processing", kInt16, 1),
        Field::Scalar<int16_t>("sparse_ring3_edge_processing", kInt16, 1),
        Field::Scalar<int16_t>("edge_dir_bin_size_factor", kInt16, 100),
        Field::Scalar<int16_t>("edge_count_bin_size_factor", kInt16, 300),
        Field::Scalar<uint8_t>("no_edge_dir", kUInt8, 250),
        Field::Scalar<float>("far_value", kFloat32, 255.0f),
        Field::Scalar<float>("default_user_height", kFloat32, kDefaultUserHeight),
        Field::Scalar<uint16_t>("default_target_depth", kUInt16, kTargetDepth),
        Field::Array("binC", kUInt8, BinLayout(radius)),
        Field::Array("relevant_sparse_edge_mask", kUInt8, SparseEdgeMask(radius)),
        Field::Array("relevant_sparse_depth_mask", kUInt8, SparseDepthMask(radius, scale == 1 ? 2 : 1)),
        Field::Array("depth_mean_LUT", kInt16, DepthMeanLut()),
    };
}

}  // namespace vela_learned
