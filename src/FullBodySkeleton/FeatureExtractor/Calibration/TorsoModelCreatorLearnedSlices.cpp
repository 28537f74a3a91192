// The torso slices shaped with a learned pose: raw slices from the torso
// mask, made smooth and plausible over the slice index.

#include <algorithm>
#include <cmath>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/ArrayAssign.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/PolynomialFit2.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoModelCreator.h"
#include "FullBodySkeleton/FeatureExtractor/LBSOutputData.h"

namespace {

// Every fit over the slices uses x = slice - kCentre.
constexpr int kSlices = 20;
constexpr int kCentre = 10;
// Thresholds passed to FindPeaksInArray for the front-radius and width profiles.
constexpr float kEndThreshold = 60.0f;
constexpr float kPeakThreshold = 25.0f;
// Smoothing factor passed to SmoothArrayContEnds after each rebuild.
constexpr float kSmoothing = 0.8f;
// Bound on the slice extents checked by IsSliceDataCorrect.
constexpr float kFar = 10000.0f;
// Quality value given to peak slices. It is above the width fit's cutoff of 120, so those slices
// are left out of the fit.
constexpr float kSpike = 10000.0f;

// A zero vector marks a fit as absent, because the fits are reset to zero before solving; a fit
// that solves to exactly zero also counts as absent.
bool IsValid(const Vector3D<float>& p) { return p.x != 0.0f || p.y != 0.0f || p.z != 0.0f; }

// p.x, p.y and p.z are the quadratic, linear and constant coefficients. Example: slice 12 with p =
// (1, 2, 3) gives 4 + 4 + 3 = 11.
float Evaluate(const Vector3D<float>& p, int slice) {
    const float x = static_cast<float>(slice - kCentre);
    return p.x * x * x + p.y * x + p.z;
}

// Slices 2 to 17 hold the new values; the two outer slices at each end are
// pulled from their old values toward the nearest new one.
void BlendEnds(float* values, const float* previous) {
    values[1] = 0.9f * values[2] + 0.1f * previous[1];
    // Example: values[2] = 100 and previous[0] = 50 give values[0] = 90.
    values[0] = 0.8f * values[2] + 0.2f * previous[0];
    values[18] = 0.9f * values[17] + 0.1f * previous[18];
    values[19] = 0.8f * values[17] + 0.2f * previous[19];
}

// The slice of the midpoint of a learned pair of joints.
int SliceOf(const Vector3D<float>& right, const Vector3D<float>& left, const Frame3D<float>& frame,
            const TorsoSurfaceModel& model) {
    const Vector3D<float> p = (right + left) * 0.5f;
    // Height of the joint midpoint along the frame's y axis, measured from its origin.
    const float y = (p - frame.m_origin).Dot(frame.m_orientation.GetColumn(1));
    // NaN counts as outside, as it could not be truncated to a slice.
    if (!(y >= model.verticalRange.min && y <= model.verticalRange.max)) {
        // A height outside the range maps to slice 0.
        return 0;
    }
    // Example: verticalRange.min = -250, inverseSliceHeight = 0.04 and y = 0 give slice 10.
    int t = static_cast<int>((y - model.verticalRange.min) * model.inverseSliceHeight);
    t = std::max(t, 0);
    t = std::min(t, std::max(model.sliceCount - 1, 0));
    // Clamped to both sliceCount and kSlices, so the index fits the model and the fixed 20-element
    // member arrays.
    return std::min(t, kSlices - 1);
}

}  // namespace

// Lays out 20 slices over the extent and fails only when the slice extents exceed ±kFar. The front
// radii are then fitted and smoothed, and the half widths are shaped toward the learned shoulder
// and hip widths. A null learned gives half widths of 0 and slice 19 for both joints.
bool TorsoModelCreator::BuildRobustTorsoModel(const DepthMapContainer& container, const Box2D<int>& box,
                                              const Box1D<float>& extent, const Frame3D<float>& frame,
                                              TorsoSurfaceModel& model, const LBSOutputData* learned) {
    model.InitializeSlices(kSlices, extent);
    std::vector<std::vector<Vector2D<float>>> points;
    Array<Box1D<float>> xExtents;
    Array<Box1D<float>> zExtents;
    CreateSlicePoints(container, box, frame, model, points, xExtents, zExtents);
    if (!IsSliceDataCorrect(xExtents, zExtents)) {
        return false;
    }
    CreateInitialFrontRadii(model, points);
    ImproveInitialRadii(model);
    const float halfShoulderWidth = learned != nullptr ? learned->bodyParameters.shoulderWidth * 0.5f : 0.0f;
    const float halfHipWidth = learned != nullptr ? learned->bodyParameters.hipWidth * 0.5f : 0.0f;
    const int shoulderSlice = FindShouldersSlice(frame, learned, model);
    const int hipSlice = FindHipSlice(frame, learned, model);
    CreateInitialHalfWidth(model, xExtents);
    ImproveInitialWidth(xExtents, model, shoulderSlice, halfShoulderWidth, hipSlice, halfHipWidth);
    return true;
}

// Checks the x extents' min and max, but only the z extents' max.
bool TorsoModelCreator::IsSliceDataCorrect(const Array<Box1D<float>>& xExtents, const Array<Box1D<float>>& zExtents) {
    const int n = std::min(xExtents.Size(), zExtents.Size());
    for (int i = 0; i < n; ++i) {
        if (xExtents[i].min < -kFar || xExtents[i].max > kFar || zExtents[i].max < -kFar || zExtents[i].max > kFar) {
            return false;
        }
    }
    return true;
}

// Any slice count other than 20 leaves the raw radii in place. The four steps share member state
// in order: the marks choose the fit points, the fits feed the rebuild, and the result is then
// smoothed.
void TorsoModelCreator::ImproveInitialRadii(TorsoSurfaceModel& model) {
    if (model.sliceCount != kSlices || model.frontRadius.Size() < kSlices) {
        return;
    }
    MarkGoodPointsInRadii(model);
    ComputeParabolicApproximationToRadii(model);
    BuildNewTorsoFromParabolicApproximation(model);
    SmoothArrayContEnds(&model.frontRadius[0], kSlices, kSmoothing);
}

void TorsoModelCreator::MarkGoodPointsInRadii(const TorsoSurfaceModel& model) {
    // Slices 0, 1 and 19 start excluded; slices 2 to 18 start included.
    vela_body_model::AssignFilled(goodRadius, kSlices, false);
    for (int i = 2; i <= 18; ++i) {
        goodRadius[i] = true;
    }
    vela_body_model::AssignFilled(peaks, kSlices, 0);
    const float* radii = &model.frontRadius[0];
    // The halves are slices 0 to 10 and 10 to 19, which overlap at slice 10. A count of 0 or more
    // than 3 leaves every slice of that half as marked.
    for (const int first : {0, kCentre}) {
        const int last = first == 0 ? kCentre : kSlices - 1;
        const int count = FindPeaksInArray(radii, kSlices, first, last, &peaks[0], kEndThreshold, kPeakThreshold);
        // Many spikes in a half mean a rough surface, not single outliers.
        if (count >= 1 && count <= 3) {
            for (int k = 0; k < count; ++k) {
                goodRadius[peaks[k]] = false;
            }
        }
    }
}

// Fits lower slices 0 to 9, upper slices 10 to 19 and middle slices 5 to 14, using only marked
// slices. Each fit is zeroed first, so a Solve that writes nothing leaves the fit absent.
void TorsoModelCreator::ComputeParabolicApproximationToRadii(const TorsoSurfaceModel& model) {
    const auto fit = [&](int first, int last, Vector3D<float>& parabola) {
        PolynomialFit2<float> sums;
        for (int i = first; i <= last; ++i) {
            if (goodRadius[i]) {
                sums.Add(static_cast<float>(i - kCentre), model.frontRadius[i]);
            }
        }
        parabola = Vector3D<float>(0.0f, 0.0f, 0.0f);
        sums.Solve(parabola);
    };
    fit(0, 9, lowerRadiusParabola);
    fit(10, 19, upperRadiusParabola);
    fit(5, 14, middleRadiusParabola);
}

// Within 5 slices of the centre, the half's own fit is blended with the middle fit. The own fit is
// weighted by d = |s − 10| and the middle fit by e = |s − anchor|. Example: s = 7 gives d = 3, e =
// 2 and (3·lower + 2·middle) / 5. s = 10 uses the middle fit alone, and s = 5 uses the lower fit
// alone.
float TorsoModelCreator::GetSliceParabolicBarycentricVal(int s, float previous) const {
    const bool middleValid = IsValid(middleRadiusParabola);
    const int d = std::abs(s - kCentre);
    const auto blend = [&](const Vector3D<float>& own, int anchor) {
        const float value = Evaluate(own, s);
        if (!middleValid || d > 5) {
            return value;
        }
        const float e = static_cast<float>(std::abs(s - anchor));
        const float df = static_cast<float>(d);
        return (value * df + Evaluate(middleRadiusParabola, s) * e) / (e + df);
    };
    if (s <= 9 && IsValid(lowerRadiusParabola)) {
        return blend(lowerRadiusParabola, 5);
    }
    if (s >= kCentre && IsValid(upperRadiusParabola)) {
        return blend(upperRadiusParabola, 14);
    }
    // Without a usable fit for the slice's half, the middle fit is used; failing that, the old
    // value is kept.
    return middleValid ? Evaluate(middleRadiusParabola, s) : previous;
}

void TorsoModelCreator::BuildNewTorsoFromParabolicApproximation(TorsoSurfaceModel& model) const {
    float previous[kSlices];
    // The old values are kept because BlendEnds reads them after slices 2 to 17 are overwritten.
    std::copy(&model.frontRadius[0], &model.frontRadius[0] + kSlices, previous);
    for (int s = 2; s <= 17; ++s) {
        model.frontRadius[s] = GetSliceParabolicBarycentricVal(s, previous[s]);
    }
    BlendEnds(&model.frontRadius[0], previous);
}

int TorsoModelCreator::FindShouldersSlice(const Frame3D<float>& frame, const LBSOutputData* learned,
                                          const TorsoSurfaceModel& model) {
    if (learned == nullptr) {
        // Without a learned pose, both joint finders return the top slice. The confidence values
        // are ignored.
        return kSlices - 1;
    }
    float confidence = 0.0f;
    return SliceOf(learned->pose.GetShoulderPosition(R, confidence),
                   learned->pose.GetShoulderPosition(L, confidence), frame, model);
}

int TorsoModelCreator::FindHipSlice(const Frame3D<float>& frame, const LBSOutputData* learned,
                                    const TorsoSurfaceModel& model) {
    if (learned == nullptr) {
        return kSlices - 1;
    }
    float confidence = 0.0f;
    return SliceOf(learned->pose.GetHipPosition(R, confidence), learned->pose.GetHipPosition(L, confidence),
                   frame, model);
}

void TorsoModelCreator::CreateInitialHalfWidth(TorsoSurfaceModel& model, const Array<Box1D<float>>& xExtents) {
    const int n = std::min({model.sliceCount, model.halfWidth.Size(), xExtents.Size()});
    for (int i = 0; i < n; ++i) {
        // Mean of the absolute extents. Example: min −180 and max 220 give 200.
        model.halfWidth[i] = (std::fabs(xExtents[i].min) + std::fabs(xExtents[i].max)) / 2.0f;
    }
}

// Any slice count other than 20 leaves the initial half widths. The clamped extents feed only the
// quality scores, because the half widths were already taken from them. Then the line, the fit,
// the rebuild and the smoothing follow in order.
void TorsoModelCreator::ImproveInitialWidth(Array<Box1D<float>>& xExtents, TorsoSurfaceModel& model,
                                            int shoulderSlice, float halfShoulderWidth, int hipSlice,
                                            float halfHipWidth) {
    if (model.sliceCount != kSlices || model.halfWidth.Size() < kSlices || xExtents.Size() < kSlices) {
        return;
    }
    AddShoulderHipConstraints(xExtents, shoulderSlice, halfShoulderWidth, hipSlice, halfHipWidth);
    ComputeWidthPointQuality(xExtents);
    BuildStraightLineWidth(shoulderSlice, halfShoulderWidth, hipSlice, halfHipWidth);
    vela_body_model::AssignFilled(goodWidth, kSlices, false);
    ComputePolynomialApproximationToWidth(model);
    BuildNewTorsoWidthFromParabolicApproximation(model);
    SmoothArrayContEnds(&model.halfWidth[0], kSlices, kSmoothing);
}

void TorsoModelCreator::BuildStraightLineWidth(int shoulderSlice, float halfShoulderWidth, int hipSlice,
                                               float halfHipWidth) {
    // Equal slices leave the line undefined: every coefficient, and with them
    // every half width, becomes NaN for the range test to reject.
    const float sh = static_cast<float>(shoulderSlice);
    const float hp = static_cast<float>(hipSlice);
    const float span = sh - hp;
    // The half width of slice s is −x·s − z, on the line through (shoulderSlice,
    // 1.1·halfShoulderWidth) and (hipSlice, 1.4·halfHipWidth). Example: shoulder slice 17 with
    // half width 200 gives 220, and hip slice 3 with half width 150 gives 210.
    widthLine = Vector3D<float>((1.4f * halfHipWidth - 1.1f * halfShoulderWidth) / span, span / span,
                                (1.1f * halfShoulderWidth * hp - sh * 1.4f * halfHipWidth) / span);
}

void TorsoModelCreator::AddShoulderHipConstraints(Array<Box1D<float>>& xExtents, int shoulderSlice,
                                                  float halfShoulderWidth, int hipSlice, float halfHipWidth) {
    const auto constrain = [&](int slice, float half, float margin) {
        if (slice < 0 || slice >= xExtents.Size()) {
            return;
        }
        Box1D<float>& x = xExtents[slice];
        // Clamps min into [−half − margin, −half + margin] and max into [half − margin, half +
        // margin]. Example: half 200, margin 100 and max 350 give 300. A slice outside the array
        // is skipped.
        x.min = std::min(std::max(x.min, -half - margin), -half + margin);
        x.max = std::min(std::max(x.max, half - margin), half + margin);
    };
    constrain(shoulderSlice, halfShoulderWidth, 100.0f);
    constrain(hipSlice, halfHipWidth, 150.0f);
}

void TorsoModelCreator::ComputeWidthPointQuality(const Array<Box1D<float>>& xExtents) {
    vela_body_model::AssignFilled(widthQuality, kSlices, 0.0f);
    vela_body_model::AssignFilled(val, kSlices, 0.0f);
    vela_body_model::AssignFilled(peaks, kSlices, 0);
    const int n = std::min(xExtents.Size(), kSlices);
    for (int i = 0; i < n; ++i) {
        // Quality is the asymmetry of the slice about the frame axis; lower is better.
        widthQuality[i] = std::fabs(std::fabs(xExtents[i].min) - std::fabs(xExtents[i].max));
    }
    // A peak in either the min or the max profile marks the slice as a spike.
    for (const bool minima : {true, false}) {
        for (int i = 0; i < n; ++i) {
            val[i] = minima ? xExtents[i].min : xExtents[i].max;
        }
        const int count = FindPeaksInArray(&val[0], n, 0, n - 1, &peaks[0], kEndThreshold, kPeakThreshold);
        for (int k = 0; k < count; ++k) {
            widthQuality[peaks[k]] = kSpike;
        }
    }
}

void TorsoModelCreator::ComputePolynomialApproximationToWidth(const TorsoSurfaceModel& model) {
    PolynomialFit2<float> sums;
    float totalWeight = 0.0f;
    for (int i = 0; i < kSlices; ++i) {
        const float q = widthQuality[i];
        if (!(q < 120.0f)) {
            continue;
        }
        // Quality below 100 gets full weight, and 100 to 120 falls linearly to 0 (110 gives 0.5).
        // Quality of 120 or more, or NaN, is left out.
        const float g = q < 100.0f ? 1.0f : (120.0f - q) * 0.05f;
        // The row is scaled by g: both sides of the normal equations take g²
        // (g on the right alone would pull even exact data off its profile).
        sums.Add(static_cast<float>(i - kCentre), model.halfWidth[i], g * g);
        totalWeight += g;
    }
    widthParabola = Vector3D<float>(0.0f, 0.0f, 0.0f);
    // At least four full-weight slices' worth is needed; otherwise the fit stays zero and counts
    // as absent.
    if (totalWeight >= 4.0f) {
        sums.Solve(widthParabola);
    }
}

void TorsoModelCreator::BuildNewTorsoWidthFromParabolicApproximation(TorsoSurfaceModel& model) const {
    float previous[kSlices];
    std::copy(&model.halfWidth[0], &model.halfWidth[0] + kSlices, previous);
    const bool parabolaValid = IsValid(widthParabola);
    bool farFromLine = false;
    float line[kSlices];
    for (int s = 2; s <= 17; ++s) {
        // The line at slice s, from the shoulder and hip constraints.
        line[s] = -widthLine.x * static_cast<float>(s) - widthLine.z;
        const float p = Evaluate(widthParabola, s);
        model.halfWidth[s] =
            parabolaValid ? line[s] * LINE_WEIGHT_ARR[s] + (1.0f - LINE_WEIGHT_ARR[s]) * p : line[s];
        farFromLine = farFromLine || std::fabs(p - line[s]) > 140.0f;
    }
    // If the fit strays more than 140 from the line at any slice from 2 to 17, all of those slices
    // use the line alone. With no valid fit, p is 0 and the result is the line either way.
    if (farFromLine) {
        for (int s = 2; s <= 17; ++s) {
            model.halfWidth[s] = line[s];
        }
    }
    BlendEnds(&model.halfWidth[0], previous);
}
