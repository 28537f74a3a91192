/*
 * Measures how much of each rendered depth image shows the true floor plane, and how far an
 * estimated floor plane is from the true one. AddFrame records one frame's view and, when the
 * floor is known, its error. Write reduces the recorded frames to averages, counts and statistics,
 * and reports the last known frame's error.
 */
#include "Evaluate/FloorEvaluation.h"

#include <algorithm>
#include <cmath>

#include "Evaluate/Summary.h"

namespace vela::evaluate {

FloorView ViewOfFloor(const scene::FrameTruth& truth, const scene::DepthCamera& camera,
                      const std::vector<uint16_t>& depth, const std::vector<uint16_t>& labels) {
    FloorView view;
    const int width = camera.Width();
    const int height = camera.Height();
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // A camera with no pixels, or depth or label buffers of the wrong size, gives the
    // default-constructed view.
    if (pixels == 0 || depth.size() != pixels || labels.size() != pixels) return view;
    // The camera is the origin; a ray of unit depth d meets the floor at the
    // depth n.P0 / n.d.
    const double reach = scene::Dot(truth.floorNormal, truth.floorPoint);
    size_t onFloor = 0;
    size_t near = 0;
    size_t searched = 0;
    scene::Vec3 sum;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const size_t i = static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c);
            // Pixels with no depth, or with a nonzero label (a user), are not counted as floor.
            if (depth[i] == 0 || labels[i] != 0) continue;
            const scene::Vec3 ray = camera.RayDirection(c, r);
            const double along = scene::Dot(truth.floorNormal, ray);
            // Only rays with n·d < 0 are kept, and z must also come out positive, so the floor is
            // met in front of the camera.
            if (along >= 0.0) continue;
            const double z = reach / along;
            // The tolerance grows with depth: at a predicted depth of 2000 the pixel must lie
            // within 20 + 60 = 80 of it.
            if (z <= 0.0 || std::fabs(depth[i] - z) >= 20.0 + 0.03 * z) continue;
            ++onFloor;
            near += z < FloorView::kNearDepth ? 1 : 0;
            // A searched pixel is a near pixel in the bottom third of the image: 3r >= 2h gives
            // rows 160..239 when h is 240.
            searched += z < FloorView::kNearDepth && 3 * r >= 2 * height ? 1 : 0;
            // The centre is the mean of the predicted floor points, not of the measured depths.
            sum += ray * z;
        }
    }
    // Each fraction is over all pixels, including those with no depth or a user label.
    view.fraction = static_cast<double>(onFloor) / static_cast<double>(pixels);
    view.nearFraction = static_cast<double>(near) / static_cast<double>(pixels);
    view.searchedNearFraction = static_cast<double>(searched) / static_cast<double>(pixels);
    if (onFloor != 0) view.centre = sum / static_cast<double>(onFloor);
    return view;
}

FloorError FloorErrorOf(const scene::FrameTruth& truth, const FloorView& view, const scene::Vec3& point,
                        const scene::Vec3& normal) {
    FloorError error;
    const double length = scene::Length(normal);
    // A zero normal gives the worst possible angle and NaN distances, rather than a division by
    // zero.
    if (length <= 0.0) {
        error.angleDeg = 180.0;
        error.distanceMm = error.viewDistanceMm = std::nan("");
        return error;
    }
    const scene::Vec3 n = normal / length;
    // The cosine is clamped so that rounding just past ±1 cannot make acos return NaN.
    const double cosine = std::max(-1.0, std::min(1.0, scene::Dot(n, truth.floorNormal)));
    error.angleDeg = std::acos(cosine) * 180.0 / M_PI;
    // The signed distance, along the estimated normal, from the estimated plane's point to the
    // true floor point; the view distance uses the visible floor's centre instead, and is NaN when
    // no floor pixel was seen.
    error.distanceMm = scene::Dot(n, truth.floorPoint - point);
    error.viewDistanceMm = view.fraction > 0.0 ? scene::Dot(n, view.centre - point) : std::nan("");
    return error;
}

void FloorEvaluation::AddFrame(const scene::RenderedFrame& rendered, const scene::DepthCamera& camera, bool known,
                               const scene::Vec3& point, const scene::Vec3& normal) {
    Frame f;
    f.frame = rendered.truth.nFrame;
    f.view = ViewOfFloor(rendered.truth, camera, rendered.depth, rendered.users);
    f.known = known;
    // Error is filled only for known frames; for the others it keeps its defaults and Write
    // ignores it.
    if (known) f.error = FloorErrorOf(rendered.truth, f.view, point, normal);
    m_frames.push_back(f);
}

int FloorEvaluation::FirstKnownFrame() const {
    for (const Frame& f : m_frames) {
        if (f.known) return f.frame;
    }
    return -1;
}

void FloorEvaluation::Write(JsonWriter& json) const {
    double visible = 0.0;
    double near = 0.0;
    double searched = 0.0;
    int known = 0;
    int unknownAfter = 0;
    int whileHidden = 0;
    std::vector<double> angles;
    std::vector<double> distances;
    std::vector<double> viewDistances;
    const Frame* last = nullptr;
    for (const Frame& f : m_frames) {
        visible += f.view.fraction;
        near += f.view.nearFraction;
        searched += f.view.searchedNearFraction;
        if (!f.known) {
            // Counts frames without a known floor once a known floor has been seen.
            unknownAfter += last != nullptr ? 1 : 0;
            continue;
        }
        ++known;
        // A known floor while less than kHiddenFraction of the image shows floor counts as known
        // while hidden.
        whileHidden += f.view.fraction < kHiddenFraction ? 1 : 0;
        angles.push_back(f.error.angleDeg);
        distances.push_back(std::fabs(f.error.distanceMm));
        // NaN view distances from frames without visible floor are left out of the statistics.
        if (!std::isnan(f.error.viewDistanceMm)) viewDistances.push_back(std::fabs(f.error.viewDistanceMm));
        last = &f;
    }
    // At least 1, so that with no frames the averages come out as 0 instead of NaN.
    const double frames = static_cast<double>(std::max<size_t>(1, m_frames.size()));
    json.BeginObject();
    json.Key("visible_fraction").Number(visible / frames);
    json.Key("near_fraction").Number(near / frames);
    json.Key("searched_near_fraction").Number(searched / frames);
    json.Key("first_known_frame").Integer(FirstKnownFrame());
    json.Key("known_frames").Integer(known);
    json.Key("unknown_after_known").Integer(unknownAfter);
    json.Key("known_while_hidden").Integer(whileHidden);
    json.Key("angle_deg").Stats(Summarize(angles));
    json.Key("distance_mm").Stats(Summarize(distances));
    json.Key("view_distance_mm").Stats(Summarize(viewDistances));
    // Reports the last known frame's value through a member pointer, or null when no frame was
    // known.
    const auto lastValue = [&json, last](const char* key, double FloorError::*member) {
        json.Key(key);
        if (last != nullptr) json.Number(last->error.*member);
        else json.Null();
    };
    lastValue("last_angle_deg", &FloorError::angleDeg);
    lastValue("last_distance_mm", &FloorError::distanceMm);
    lastValue("last_view_distance_mm", &FloorError::viewDistanceMm);
    json.EndObject();
}

}  // namespace vela::evaluate
