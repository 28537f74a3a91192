/*
 * Saves and restores the torso model as one binary block of the calibration data stream. The block
 * holds a version, the vertical range, the slice count, the three per-slice arrays each with its
 * own count, the exponent, the point samples as xyz floats, and the implicit surface's block.
 * ParseBlock checks a block into a StreamBlock, and ApplyBlock then takes it over and rebuilds
 * what the stream leaves out. WriteModel writes only the slice arrays and the exponent.
 */
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoSurfaceModel.h"

#include <cmath>
#include <cstdint>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/ArrayAssign.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/StreamBlockReader.h"
#include "QuorLibrary/Utilities/Serialization.h"

using vela_body_model::AssignFilled;
using vela_body_model::AssignRange;
using vela_serialization::ReadRaw;
using vela_serialization::WriteRaw;

namespace {

const char kEarly[] = "the stream ends inside the torso model";

// True for an empty vector; NaN or either infinity makes it false.
bool AllFinite(const std::vector<float>& values) {
    for (float v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

// An int32 count, then that many floats.
void WriteCounted(std::ostream& out, const Array<float>& values) {
    WriteRaw(out, static_cast<int32_t>(values.Size()));
    if (values.Size() > 0) {
        out.write(reinterpret_cast<const char*>(values.Data()),
                  static_cast<std::streamsize>(values.Size()) * static_cast<std::streamsize>(sizeof(float)));
    }
}

}  // namespace

bool TorsoSurfaceModel::Write(std::ostream& out) const {
    if (!valid) {
        return false;
    }
    // Fields go in the order ParseBlock reads them back, with the version first so that other
    // layouts are refused before anything else is read.
    WriteRaw(out, static_cast<int32_t>(kStreamVersion));
    WriteBinary(out, verticalRange.min, verticalRange.max);
    WriteRaw(out, static_cast<int32_t>(sliceCount));
    WriteCounted(out, halfWidth);
    WriteCounted(out, frontRadius);
    WriteCounted(out, backRadius);
    WriteRaw(out, exponent);
    WriteRaw(out, static_cast<int32_t>(pointSamples.Size()));
    for (int i = 0; i < pointSamples.Size(); ++i) {
        WriteBinary(out, pointSamples[i].x, pointSamples[i].y, pointSamples[i].z);
    }
    implicitSurface.Write(out);
    return true;
}

bool TorsoSurfaceModel::WriteModel(std::ostream& out) const {
    if (!valid) {
        return false;
    }
    WriteCounted(out, halfWidth);
    WriteCounted(out, frontRadius);
    WriteCounted(out, backRadius);
    WriteRaw(out, exponent);
    return true;
}

// Fields are stored into block as they are read, so a refused block may be partly filled; no model
// changes until ApplyBlock.
bool TorsoSurfaceModel::ParseBlock(std::istream& in, StreamBlock& block, std::string& reason) {
    int32_t version = 0;
    if (!ReadRaw(in, version)) {
        reason = kEarly;
        return false;
    }
    if (version != kStreamVersion) {
        reason = "torso-model version " + std::to_string(version);
        return false;
    }
    int32_t slices = 0;
    if (!ReadRaw(in, block.verticalRange.min) || !ReadRaw(in, block.verticalRange.max) || !ReadRaw(in, slices)) {
        reason = kEarly;
        return false;
    }
    if (!std::isfinite(block.verticalRange.min) || !std::isfinite(block.verticalRange.max)) {
        reason = "a vertical range that is not finite";
        return false;
    }
    // Interpolating between slices needs two of them.
    if (slices < 2 || slices > kMaxStreamSlices) {
        reason = "slice count " + std::to_string(slices);
        return false;
    }
    block.sliceCount = slices;
    for (std::vector<float>* values : {&block.halfWidth, &block.frontRadius, &block.backRadius}) {
        int32_t count = 0;
        if (!ReadRaw(in, count)) {
            reason = kEarly;
            return false;
        }
        // Each array must hold exactly one value per slice, so 20 slices with a half-width count
        // of 19 is refused before any value is read.
        if (count != slices) {
            reason = "a slice array of " + std::to_string(count) + " for " + std::to_string(slices) + " slices";
            return false;
        }
        if (!vela_serialization::ReadElements(in, *values, static_cast<size_t>(count))) {
            reason = kEarly;
            return false;
        }
        if (!AllFinite(*values)) {
            reason = "a slice value that is not finite";
            return false;
        }
    }
    int32_t samples = 0;
    if (!ReadRaw(in, block.exponent) || !ReadRaw(in, samples)) {
        reason = kEarly;
        return false;
    }
    if (!std::isfinite(block.exponent)) {
        reason = "an exponent that is not finite";
        return false;
    }
    // The cap bounds the 3 * samples floats read next; a count of 0 is accepted and gives no
    // samples.
    if (samples < 0 || samples > kMaxStreamSamples) {
        reason = "point sample count " + std::to_string(samples);
        return false;
    }
    std::vector<float> coordinates;
    if (!vela_serialization::ReadElements(in, coordinates, static_cast<size_t>(samples) * 3)) {
        reason = kEarly;
        return false;
    }
    if (!AllFinite(coordinates)) {
        reason = "a point sample that is not finite";
        return false;
    }
    block.pointSamples.clear();
    block.pointSamples.reserve(static_cast<size_t>(samples));
    // The flat coordinates are regrouped three at a time as x, y, z, the order Write emitted them
    // in.
    for (size_t i = 0; i + 2 < coordinates.size(); i += 3) {
        block.pointSamples.emplace_back(coordinates[i], coordinates[i + 1], coordinates[i + 2]);
    }
    return ImplicitSurface::ParseBlock(in, block.surface, reason);
}

void TorsoSurfaceModel::ApplyBlock(const StreamBlock& block) {
    verticalRange = block.verticalRange;
    sliceCount = block.sliceCount;
    // The slice height is derived rather than stored: a range of -300 to 300 over 20 slices gives
    // 30 and an inverse of 1/30.
    sliceHeight = sliceCount > 0 ? (verticalRange.max - verticalRange.min) / static_cast<float>(sliceCount) : 0.0f;
    inverseSliceHeight = sliceHeight > 0.0f ? 1.0f / sliceHeight : 0.0f;
    AssignRange(halfWidth, block.halfWidth.begin(), block.halfWidth.end());
    AssignRange(frontRadius, block.frontRadius.begin(), block.frontRadius.end());
    AssignRange(backRadius, block.backRadius.begin(), block.backRadius.end());
    exponent = block.exponent;
    AssignRange(pointSamples, block.pointSamples.begin(), block.pointSamples.end());
    // This must follow the sample copy, since the whole-millimetre samples come from pointSamples.
    CopyDataToFixedPoint();
    implicitSurface.ApplyBlock(block.surface);
    // The stream carries no ellipses or vectors, so one default entry per slice keeps their sizes
    // in step with sliceCount.
    AssignFilled(sliceEllipses, sliceCount, Ellipse2D<float>());
    AssignFilled(sliceVectors, sliceCount, Vector3D<float>());
    // Bounds are not in the stream and are recomputed from the restored slices before the model is
    // marked valid.
    ComputeBoundingBox();
    ComputeBoundingSphere();
    valid = true;
}

bool TorsoSurfaceModel::Read(std::istream& in) { return vela_body_model::ReadBlock(in, *this, "Torso model"); }
