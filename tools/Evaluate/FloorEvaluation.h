#pragma once

// The user tracker's floor against the rendered truth, frame by frame: how
// much of the image shows the true floor, whether a floor is reported, and
// how far the reported plane is from the true one: the angle between the
// normals, and the distances of two true floor points from the reported
// plane, the point below the camera and the centre of the floor in view
// (where people stand), each positive when the point lies above the plane
// (the reported floor too low).

#include <cstdint>
#include <vector>

#include "Evaluate/JsonWriter.h"
#include "SceneRenderer/DepthCamera.h"
#include "SceneRenderer/SceneRenderer.h"

namespace vela::evaluate {

// What a frame shows of the true floor: pixels whose depth lies within
// 20 mm + 3 % of where their ray meets the floor, on no person.
struct FloorView {
    double fraction = 0.0;      // of the image's pixels
    double nearFraction = 0.0;  // of them, nearer than kNearDepth
    // Of them, in the lowest third of the image, the only rows in which the
    // tracker looks for a floor it has not found yet.
    double searchedNearFraction = 0.0;
    scene::Vec3 centre;         // mean of the floor points in view (mm); 0 without
    static constexpr double kNearDepth = 5000.0;  // mm
};
FloorView ViewOfFloor(const scene::FrameTruth& truth, const scene::DepthCamera& camera,
                      const std::vector<uint16_t>& depth, const std::vector<uint16_t>& labels);

struct FloorError {
    double angleDeg = 0.0;
    double distanceMm = 0.0;         // at the point below the camera
    double viewDistanceMm = 0.0;     // at the centre of the floor in view
};

// The reported plane (a point and a normal of any length) against the truth.
FloorError FloorErrorOf(const scene::FrameTruth& truth, const FloorView& view, const scene::Vec3& point,
                        const scene::Vec3& normal);

class FloorEvaluation {
public:
    // Images showing less of the floor than this hide it (a few pixels of
    // a wall's foot are measured as floor).
    static constexpr double kHiddenFraction = 0.001;

    struct Frame {
        int frame = 0;
        FloorView view;
        bool known = false;  // a floor was reported
        FloorError error;    // when known
    };

    void AddFrame(const scene::RenderedFrame& rendered, const scene::DepthCamera& camera, bool known,
                  const scene::Vec3& point, const scene::Vec3& normal);

    const std::vector<Frame>& Frames() const { return m_frames; }
    // The first frame with a reported floor; -1 when none.
    int FirstKnownFrame() const;

    // The "floor" object of a scene's JSON line: "visible_fraction",
    // "near_fraction" and "searched_near_fraction" (means), "first_known_frame", "known_frames",
    // "unknown_after_known", "known_while_hidden", the statistics
    // "angle_deg", "distance_mm" and "view_distance_mm" (absolute) over the
    // known frames, and "last_angle_deg", "last_distance_mm",
    // "last_view_distance_mm" (signed) of the last known frame.
    void Write(JsonWriter& json) const;

private:
    std::vector<Frame> m_frames;
};

}  // namespace vela::evaluate
