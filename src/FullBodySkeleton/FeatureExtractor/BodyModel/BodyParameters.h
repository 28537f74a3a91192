#pragma once

// A user's body dimensions in millimetres, read by nearly every skeleton
// component: lengths, widths and radii of the body parts, the torso surface
// model, the default torso sizes, precomputed squares for integer
// comparisons, and the calibration's result record.
//
// The feature extractor fills it from configuration (ReadAlgorithmParameters,
// ReadBodyParameters), from a height (SetFromHeight) or from a calibration
// (SetFromCalibration), prints it, and saves and loads the calibration data
// stream: int32 version 2, the 23 leading floats below in their order, then
// the torso model's block (raw little-endian bytes, no padding). A load is
// all or nothing: a stream that ends early or does not hold together is
// refused with a logged reason and leaves the record as it was.

#include <istream>
#include <ostream>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyProportions.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/CalibrationInfo.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoSurfaceModel.h"
#include "QuorLibrary/Math/Vector3D.h"

class BodyParameters {
public:
    // The block version of the calibration data stream.
    static constexpr int kStreamVersion = 2;
    // The leading floats, height to lowerLegSurfaceOffset, that the stream
    // carries.
    static constexpr int kStreamFloatCount = 23;

    // The 23 leading floats, in the stream's order. Only the keyed ones come
    // from configuration; the spreads and the margin are the calibration's.
    float height;
    float heightSpread;
    float calibrationMargin;
    float shoulderWidth;
    float shoulderWidthSpread;
    float upperArmLength;
    float lowerArmLength;
    float headHeight;
    float minHeadRadius;
    float maxHeadRadius;
    float neckHeight;
    float torsoHeight;
    float hipWidth;
    float upperLegLength;
    float lowerLegLength;
    float headSurfaceOffset;
    // shoulderWidth times this is the hand filter's narrow-line limit.
    float narrowLinesShoulderWidthFactor;
    float upperArmRadius;
    float lowerArmRadius;
    float upperLegRadius;
    float lowerLegRadius;
    float upperLegSurfaceOffset;
    float lowerLegSurfaceOffset;

    TorsoSurfaceModel torsoModel;

    // The default torso model's full width and radii, before a calibration
    // exists.
    float defaultTorsoWidth;
    float defaultTorsoBackRadius;
    float defaultTorsoFrontRadius;

    // Squares of the half head height, the lower leg length and the four
    // limb radii (upper arm, lower arm, upper leg, lower leg), as floats and
    // rounded to whole square millimetres; kept in step with their sources.
    float halfHeadHeightSquared;
    int halfHeadHeightSquaredFP;
    float lowerLegLengthSquared;
    int lowerLegLengthSquaredFP;
    float limbRadiusSquared[4];
    int limbRadiusSquaredFP[4];

    CalibrationInfo calibrationInfo;

    // Every dimension 0 until configuration or a setter fills them.
    BodyParameters();

    // The torso model's field cell cap: (150, 150, 150), then key
    // "MaxImplicitSurfaceGridCellCount" of section "TorsoModel". An axis
    // outside 1 to 1000, or a cap of more cells than a calibration stream
    // may hold, keeps the default, with a warning.
    void ReadAlgorithmParameters(const std::string& file, bool verbose);
    // The 20 keyed dimensions and the three default torso sizes from the
    // section, each default first; then the squares. A value outside its
    // DimensionRange keeps its default, with a warning.
    void ReadBodyParameters(const std::string& file, const std::string& section, bool verbose);

    // The values a dimension takes from configuration and from a
    // calibration stream alike, so that what one gives the other takes: a
    // length that SetFromCalibration copies from 1 mm (below, it would be a
    // zero divisor of the trackers' integer arithmetic) to 10 m; radii,
    // widths and offsets within 10 m either way (beyond, their squares and
    // int conversions leave 32 bits); the narrow-line factor, the spreads
    // and the margin any finite value.
    static void DimensionRange(float BodyParameters::*member, float& lowest, float& highest);

    // The ten lengths from a height by the body proportions, then
    // SetPrecomputed.
    void SetFromHeight(float h);
    // The ten lengths of other (nothing when its height is 0), then what
    // SetPrecomputed derives. Torso model, spreads, calibration record,
    // offsets and default torso sizes stay.
    void SetFromCalibration(const BodyParameters& other);
    // Head radii and offset, arm and leg radii and the squares from the
    // lengths.
    void SetPrecomputed();
    // The squares alone.
    void UpdateSquares();

    // New records with the ten lengths scaled or summed and SetPrecomputed;
    // for weighted averages taken in with SetFromCalibration.
    BodyParameters operator*(float factor) const;
    BodyParameters operator+(const BodyParameters& other) const;

    // The hip centre in the torso frame: (0, -torsoHeight / 2, 0).
    Vector3D<float> GetTorsoFrameHipCenterOffset() const;
    float GetHeadToShoulderDistance() const;

    // Nine lines of the dimensions (the development trace's form).
    void Print(std::ostream& out) const;
    // The ".calib" summary.
    void PrintSimple(std::ostream& out) const;

    // Nothing written and false for a record that is not calibrated; false
    // also when its torso model is not valid (the floats are written then).
    // A record that LoadFromBinaryStream would refuse is not written either:
    // false, with a logged error.
    bool SaveToBinaryStream(std::ostream& out) const;
    // On success the record is calibrated (frame -1, time 0) and its squares
    // are recomputed; the loaded radii and offsets stay as loaded.
    bool LoadFromBinaryStream(std::istream& in);

private:
    // The whole stream read and checked as LoadFromBinaryStream takes it.
    static bool ParseStream(std::istream& in, float (&values)[kStreamFloatCount],
                            TorsoSurfaceModel::StreamBlock& torso, std::string& reason);
    // A new record whose ten lengths are combine(length), with SetPrecomputed.
    template <typename Combine>
    static BodyParameters CombinedLengths(Combine combine);

    // The ten lengths that SetFromCalibration copies, in its order.
    static float BodyParameters::* const kLengths[10];
    // The 23 leading floats in the stream's order.
    static float BodyParameters::* const kStreamFloats[kStreamFloatCount];
};
