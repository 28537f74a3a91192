/*
 * Counts what the silhouette filters found on one person against the renderer's truth at the
 * filters' level, adding into a SilhouetteCounts that Add sums with another. CountNarrowLines
 * sorts each of the person's pixels by its true body part and, through RunHolds, keeps arm and leg
 * pixels only where their run meets nothing but that limb before leaving the person. CountExtremes
 * and CountFeet compare detected points with the true hands, feet and head top, found by
 * TrueHeadTop, within the tolerances' distances.
 */
#include "SilhouetteMeasures.h"

#include <cmath>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPart.h"

namespace skeleton_test_kit {

namespace {

bool IsArm(int part) { return part == LUArm || part == RUArm || part == LLArm || part == RLArm; }
// The side, 0 or 1, is added to the upper and lower leg values to pick that side's leg parts.
bool IsLeg(int part, int side) { return part == LULeg + side || part == LLLeg + side; }

// Whether every pixel of the person's run through (x, y) along (dx, dy)
// satisfies the test.
template <typename Test>
bool RunHolds(const xn::SceneMetaData& labels, const xn::SceneMetaData& parts, int person, int x, int y, int dx,
              int dy, const Test& test) {
    // Walks from (x, y) one way and then the other by (dx, dy) until the image ends or the pixel
    // leaves the person's label, failing at the first part the test rejects; the start pixel is
    // tested on both walks.
    const int width = static_cast<int>(labels.XRes());
    const int height = static_cast<int>(labels.YRes());
    for (int sign : {-1, 1}) {
        for (int u = x, v = y; u >= 0 && v >= 0 && u < width && v < height && labels(u, v) == person;
             u += sign * dx, v += sign * dy) {
            if (!test(parts(u, v))) {
                return false;
            }
        }
    }
    return true;
}

float AngleDegrees(const Vector3D<float>& a, const Vector3D<float>& b) {
    const float cosine = a.Dot(b) / std::sqrt(a.MagnitudeSquared() * b.MagnitudeSquared());
    // The cosine is clamped to [-1, 1] so that rounding just past it cannot make acos return NaN;
    // the factor turns radians into degrees.
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, cosine))) * 57.2957795f;
}

}  // namespace

// Every field is summed; a field added to SilhouetteCounts and left out here is lost from the
// totals.
void SilhouetteCounts::Add(const SilhouetteCounts& o) {
    armPixels += o.armPixels;
    armMarked += o.armMarked;
    legPixels += o.legPixels;
    legMarked += o.legMarked;
    torsoPixels += o.torsoPixels;
    torsoMarked += o.torsoMarked;
    extremes += o.extremes;
    extremesNearTruth += o.extremesNearTruth;
    targets += o.targets;
    targetsFound += o.targetsFound;
    feet += o.feet;
    feetNearTruth += o.feetNearTruth;
    trueFeet += o.trueFeet;
    trueFeetFound += o.trueFeetFound;
}

bool TrueHeadTop(const FrameSession& session, int person, Resolution level, Vector3D<float>& top) {
    const xn::SceneMetaData& parts = session.TrueParts(level);
    const xn::SceneMetaData& labels = *session.Level(level).labelMap;
    const int label = session.Person(person).label;
    const int width = static_cast<int>(parts.XRes());
    const int height = static_cast<int>(parts.YRes());
    // Rows go from the image's top, so the first row holding the person's head pixels is the
    // topmost; e.g. head pixels from x 40 to 50 on row 12 give the point at (45, 12).
    for (int y = 0; y < height; ++y) {
        int first = -1;
        int last = -1;
        for (int x = 0; x < width; ++x) {
            if (parts(x, y) == Head && labels(x, y) == label) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        if (first >= 0) {
            const DepthMapContainer& container = session.Level(level);
            top = container.converter->WorldPt(*container.depthMap, Vector2D<int>((first + last) / 2, y));
            // A pixel without depth gives false, without trying a lower row.
            return top.z > 0.0f;
        }
    }
    return false;
}

void CountNarrowLines(const FrameSession& session, int person, Resolution level, const Array2D<bool>& narrow,
                      SilhouetteCounts& counts) {
    const xn::SceneMetaData& parts = session.TrueParts(level);
    const xn::SceneMetaData& labels = *session.Level(level).labelMap;
    const int label = session.Person(person).label;
    const int width = static_cast<int>(labels.XRes());
    const int height = static_cast<int>(labels.YRes());
    // Nothing is counted when the person has no label or the map's size differs from the level's.
    if (label == 0 || narrow.Columns() != width || narrow.Rows() != height) {
        return;
    }
    const auto arm = [](int part) { return IsArm(part); };
    // The renderer's torso label covers the neck, which is narrow: the
    // trunk starts at the shoulders' row.
    const PoseJoints joints = session.TrueJoints(person);
    const WorldPointConverter<float>& converter = *session.Level(level).converter;
    // The image row of the two true shoulders' midpoint height at this level; torso pixels above
    // it are the neck.
    const float shoulderRow =
        0.5f * (converter.ProjectivePt(joints.At(kShoulderRow, L)).y + converter.ProjectivePt(joints.At(kShoulderRow, R)).y);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (labels(x, y) != label) {
                continue;
            }
            const int part = parts(x, y);
            const bool marked = narrow(y, x);
            // A torso pixel above the shoulders' row falls to the leg branch below, where it
            // counts nowhere.
            if (part == Torso && static_cast<float>(y) >= shoulderRow) {
                ++counts.torsoPixels;
                counts.torsoMarked += marked;
            } else if (IsArm(part)) {
                // An arm pixel needs only one clean direction: its row run or its column run of
                // arm pixels, any arm part of either side.
                if (RunHolds(labels, parts, label, x, y, 1, 0, arm) || RunHolds(labels, parts, label, x, y, 0, 1, arm)) {
                    ++counts.armPixels;
                    counts.armMarked += marked;
                }
            } else {
                // Legs use only the row run and only that side's leg parts, so where the legs
                // touch, the run meets the other leg and the pixel is left out; head and other
                // parts count nowhere.
                for (int side = 0; side < 2; ++side) {
                    const auto leg = [side](int p) { return IsLeg(p, side); };
                    if (IsLeg(part, side) && RunHolds(labels, parts, label, x, y, 1, 0, leg)) {
                        ++counts.legPixels;
                        counts.legMarked += marked;
                    }
                }
            }
        }
    }
}

void CountExtremes(const FrameSession& session, int person, Resolution level, const Array<ExtremePointInfo>& points,
                   const SilhouetteTargets& targets, const SilhouetteTolerances& tolerances,
                   SilhouetteCounts& counts) {
    const PoseJoints joints = session.TrueJoints(person);
    // truth holds both hands and feet and the head top when one is found; wanted holds only the
    // hands and head top asked for, so feet are never targets here.
    std::vector<Vector3D<float> > truth;
    std::vector<Vector3D<float> > wanted;
    for (int side = 0; side < 2; ++side) {
        const Vector3D<float>& hand = joints.At(kHandRow, static_cast<Side>(side));
        truth.push_back(hand);
        truth.push_back(joints.At(kFootRow, static_cast<Side>(side)));
        if (targets.hands[side]) {
            wanted.push_back(hand);
        }
    }
    Vector3D<float> top;
    if (TrueHeadTop(session, person, level, top)) {
        truth.push_back(top);
        if (targets.headTop) {
            wanted.push_back(top);
        }
    }
    // The tolerance is squared to compare with MagnitudeSquared without a root; e.g. 100 mm gives
    // 10000.
    const float limit = tolerances.extremeMm * tolerances.extremeMm;
    const auto near = [&](const Vector3D<float>& p) {
        for (int i = 0; i < points.Size(); ++i) {
            if ((points[i].point - p).MagnitudeSquared() <= limit) {
                return true;
            }
        }
        return false;
    };
    // Each extreme point counts at most once, however many true extremities lie near it.
    for (int i = 0; i < points.Size(); ++i) {
        ++counts.extremes;
        for (const Vector3D<float>& t : truth) {
            if ((points[i].point - t).MagnitudeSquared() <= limit) {
                ++counts.extremesNearTruth;
                break;
            }
        }
    }
    // One extreme point may find several targets.
    for (const Vector3D<float>& t : wanted) {
        ++counts.targets;
        counts.targetsFound += near(t);
    }
}

void CountFeet(const FrameSession& session, int person, const Array<MedialAxis::FootDetectionInfo>& feet,
               const SilhouetteTargets& targets, const SilhouetteTolerances& tolerances, SilhouetteCounts& counts) {
    const PoseJoints joints = session.TrueJoints(person);
    const float limit = tolerances.footMm * tolerances.footMm;
    const auto matches = [&](const MedialAxis::FootDetectionInfo& d, int side) {
        const Vector3D<float>& foot = joints.At(kFootRow, static_cast<Side>(side));
        const Vector3D<float> shin = foot - joints.At(kKneeRow, static_cast<Side>(side));
        // A detection matches a side when it is within footMm of that foot and its direction
        // within footDegrees of the knee-to-foot vector.
        return (d.foot - foot).MagnitudeSquared() <= limit && AngleDegrees(d.direction, shin) <= tolerances.footDegrees;
    };
    for (int i = 0; i < feet.Size(); ++i) {
        ++counts.feet;
        // A detection near either foot counts once.
        counts.feetNearTruth += matches(feet[i], 0) || matches(feet[i], 1);
    }
    // Detections are counted even when feet are not asked for; the true feet are not.
    if (!targets.feet) {
        return;
    }
    for (int side = 0; side < 2; ++side) {
        ++counts.trueFeet;
        bool found = false;
        // One detection may find both true feet.
        for (int i = 0; i < feet.Size() && !found; ++i) {
            found = matches(feet[i], side);
        }
        counts.trueFeetFound += found;
    }
}

}  // namespace skeleton_test_kit
