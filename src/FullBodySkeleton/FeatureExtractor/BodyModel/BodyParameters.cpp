/*
 * Holds a user's body dimensions and keeps the derived values consistent with them. SetFromHeight
 * scales the proportion constants by a height, and SetFromCalibration copies another record's
 * lengths; both end in SetPrecomputed, which derives head radii, head offset and limb radii from
 * the lengths and then refreshes the squares through UpdateSquares. Two tables of member pointers
 * let the constructor, the copy and the arithmetic loop over fields instead of naming each one.
 * operator* and operator+ build new records for weighted averages of lengths.
 */
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"

#include <cmath>

#include "QuorLibrary/Math/FixedPoint.h"

// Every loop over the lengths (copy, scaling, summing and the range check's lower bound of 1)
// walks this table. A length missing here is neither copied nor combined.
float BodyParameters::* const BodyParameters::kLengths[10] = {
    &BodyParameters::height,         &BodyParameters::shoulderWidth,  &BodyParameters::hipWidth,
    &BodyParameters::torsoHeight,    &BodyParameters::upperArmLength, &BodyParameters::lowerArmLength,
    &BodyParameters::headHeight,     &BodyParameters::neckHeight,     &BodyParameters::upperLegLength,
    &BodyParameters::lowerLegLength,
};

// The entries follow the calibration stream's float order; moving one changes where each float
// lands in the stream.
float BodyParameters::* const BodyParameters::kStreamFloats[kStreamFloatCount] = {
    &BodyParameters::height,
    &BodyParameters::heightSpread,
    &BodyParameters::calibrationMargin,
    &BodyParameters::shoulderWidth,
    &BodyParameters::shoulderWidthSpread,
    &BodyParameters::upperArmLength,
    &BodyParameters::lowerArmLength,
    &BodyParameters::headHeight,
    &BodyParameters::minHeadRadius,
    &BodyParameters::maxHeadRadius,
    &BodyParameters::neckHeight,
    &BodyParameters::torsoHeight,
    &BodyParameters::hipWidth,
    &BodyParameters::upperLegLength,
    &BodyParameters::lowerLegLength,
    &BodyParameters::headSurfaceOffset,
    &BodyParameters::narrowLinesShoulderWidthFactor,
    &BodyParameters::upperArmRadius,
    &BodyParameters::lowerArmRadius,
    &BodyParameters::upperLegRadius,
    &BodyParameters::lowerLegRadius,
    &BodyParameters::upperLegSurfaceOffset,
    &BodyParameters::lowerLegSurfaceOffset,
};

// Derived fields are zeroed in the initializer list and the leading floats through the table. The
// torso model and the calibration record are default-constructed.
BodyParameters::BodyParameters()
    : defaultTorsoWidth(0.0f),
      defaultTorsoBackRadius(0.0f),
      defaultTorsoFrontRadius(0.0f),
      halfHeadHeightSquared(0.0f),
      halfHeadHeightSquaredFP(0),
      lowerLegLengthSquared(0.0f),
      lowerLegLengthSquaredFP(0),
      limbRadiusSquared{0.0f, 0.0f, 0.0f, 0.0f},
      limbRadiusSquaredFP{0, 0, 0, 0} {
    for (float BodyParameters::*member : kStreamFloats) {
        this->*member = 0.0f;
    }
}

void BodyParameters::SetFromHeight(float h) {
    height = h;
    shoulderWidth = BodyProportions::s_shoulderWidth * h;
    hipWidth = BodyProportions::s_hipWidth * h;
    torsoHeight = BodyProportions::s_torsoHeight * h;
    upperArmLength = BodyProportions::s_upperArm * h;
    lowerArmLength = BodyProportions::s_lowerArmHand * h;
    upperLegLength = BodyProportions::s_upperLeg * h;
    lowerLegLength = BodyProportions::s_lowerLeg * h;
    neckHeight = BodyProportions::s_neckHeight * h;
    float ratio = 0.0f;
    // The head's share of the height is clamped outside 1000 to 1800 mm and interpolated linearly
    // inside. For example, h = 1400 lies halfway, so the ratio is the mean of the two proportions.
    if (h < 1000.0f) {
        ratio = BodyProportions::s_headProportionAt1000mm;
    } else if (h > 1800.0f) {
        ratio = BodyProportions::s_headProportionAt1800mm;
    } else {
        ratio = BodyProportions::s_headProportionAt1000mm +
                (BodyProportions::s_headProportionAt1800mm - BodyProportions::s_headProportionAt1000mm) *
                    (h - 1000.0f) / 800.0f;
    }
    headHeight = ratio * h;
    SetPrecomputed();
}

void BodyParameters::SetFromCalibration(const BodyParameters& other) {
    // A height of 0 marks a record that was never filled (the constructor's zeros), so nothing is
    // copied and nothing is recomputed.
    if (other.height == 0.0f) {
        return;
    }
    // Only lengths are copied. SetPrecomputed then rederives the head radii, the head surface
    // offset, the limb radii and the squares from them.
    for (float BodyParameters::*length : kLengths) {
        this->*length = other.*length;
    }
    SetPrecomputed();
}

void BodyParameters::SetPrecomputed() {
    // These are fractions of the head height: a 250 mm head gives radii 50 and 200 and an offset
    // of 100.
    minHeadRadius = 0.2f * headHeight;
    maxHeadRadius = 0.8f * headHeight;
    headSurfaceOffset = 0.4f * headHeight;
    // The arm radii are fixed at 50 whatever the lengths, overwriting any configured value.
    upperArmRadius = 50.0f;
    lowerArmRadius = 50.0f;
    // Lengths of exactly 300 and 500 interpolate.
    if (upperLegLength < 300.0f) {
        upperLegRadius = 50.0f;
    } else if (upperLegLength > 500.0f) {
        upperLegRadius = 100.0f;
    } else {
        // For example, an upper leg of 420 gives 50 + 50 * 120 / 200 = 80; a lower leg of 480
        // gives 50 + 30 * 180 / 200 = 77.
        upperLegRadius = 50.0f + 50.0f * (upperLegLength - 300.0f) / 200.0f;
    }
    if (lowerLegLength < 300.0f) {
        lowerLegRadius = 50.0f;
    } else if (lowerLegLength > 500.0f) {
        lowerLegRadius = 80.0f;
    } else {
        lowerLegRadius = 50.0f + 30.0f * (lowerLegLength - 300.0f) / 200.0f;
    }
    UpdateSquares();
}

void BodyParameters::UpdateSquares() {
    // With a scale of 1, the fixed-point values are the squares rounded to whole square
    // millimetres.
    const auto rounded = [](float v) { return vela_math::FloatToFixed(v, 1.0f); };
    const float halfHead = headHeight / 2.0f;
    // For example, a head height of 250 gives a half of 125 and a square of 15625.
    halfHeadHeightSquared = halfHead * halfHead;
    halfHeadHeightSquaredFP = rounded(halfHeadHeightSquared);
    lowerLegLengthSquared = lowerLegLength * lowerLegLength;
    lowerLegLengthSquaredFP = rounded(lowerLegLengthSquared);
    // The order fixes the index meaning of both limb arrays: 0 upper arm, 1 lower arm, 2 upper
    // leg, 3 lower leg.
    const float radii[4] = {upperArmRadius, lowerArmRadius, upperLegRadius, lowerLegRadius};
    for (int i = 0; i < 4; ++i) {
        limbRadiusSquared[i] = radii[i] * radii[i];
        limbRadiusSquaredFP[i] = rounded(limbRadiusSquared[i]);
    }
}

template <typename Combine>
BodyParameters BodyParameters::CombinedLengths(Combine combine) {
    // The result starts from the constructor's zeros, so spreads, offsets, factor, torso model and
    // calibration record are not carried over from either operand.
    BodyParameters result;
    for (float BodyParameters::*length : kLengths) {
        result.*length = combine(length);
    }
    result.SetPrecomputed();
    return result;
}

BodyParameters BodyParameters::operator*(float factor) const {
    // Weighted average example: a * 0.75 + b * 0.25 with heights 1800 and 1600 gives 1350 + 400 =
    // 1750.
    return CombinedLengths([&](float BodyParameters::*length) { return this->*length * factor; });
}

BodyParameters BodyParameters::operator+(const BodyParameters& other) const {
    return CombinedLengths([&](float BodyParameters::*length) { return this->*length + other.*length; });
}

Vector3D<float> BodyParameters::GetTorsoFrameHipCenterOffset() const {
    return Vector3D<float>(0.0f, -torsoHeight / 2.0f, 0.0f);
}

float BodyParameters::GetHeadToShoulderDistance() const {
    // The head centre sits half a head plus the neck above shoulder level and half the shoulder
    // width to the side. Head 250, neck 100 and shoulders 350 give sqrt(225² + 175²) ≈ 285.
    const float up = headHeight / 2.0f + neckHeight;
    const float across = shoulderWidth / 2.0f;
    return std::sqrt(up * up + across * across);
}

void BodyParameters::Print(std::ostream& out) const {
    out << "Body Parameters:" << std::endl;
    out << "height = " << height << std::endl;
    out << "torso: shoulderWidth = " << shoulderWidth << ", hipWidth = " << hipWidth
        << ", torsoHeight = " << torsoHeight << std::endl;
    out << "head: height = " << headHeight << ", min rad = " << minHeadRadius << ", max rad = " << maxHeadRadius
        << ", surface offset = " << headSurfaceOffset << std::endl;
    out << "neck: height = " << neckHeight << std::endl;
    out << "arm lengths: upper = " << upperArmLength << ", lower = " << lowerArmLength << std::endl;
    out << "arm radii: upper = " << upperArmRadius << ", lower = " << lowerArmRadius << std::endl;
    out << "leg lengths: upper = " << upperLegLength << ", lower = " << lowerLegLength << std::endl;
    out << "leg radii: upper = " << upperLegRadius << ", lower = " << lowerLegRadius << std::endl;
}

void BodyParameters::PrintSimple(std::ostream& out) const {
    // The label and value pairs keep the summary's nine lines in this fixed order.
    const std::pair<const char*, float> lines[] = {
        {"Height: ", height},         {"ShoulderWidth: ", shoulderWidth}, {"HipWidth: ", hipWidth},
        {"TorsoHeight: ", torsoHeight}, {"HeadHeight: ", headHeight},     {"UpperArm: ", upperArmLength},
        {"ForeArm: ", lowerArmLength}, {"UpperLeg: ", upperLegLength},   {"LowerLeg: ", lowerLegLength},
    };
    for (const auto& line : lines) {
        out << line.first << line.second << std::endl;
    }
}
