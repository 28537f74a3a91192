#pragma once

// Tests and tools that read a synthetic device also render its scene for the
// truth, which made them render every frame twice (most of a scene test's
// time). The device keeps its last few renderings, pixels and truth, and
// hands one to a caller in the same process through a device property of
// its own; the caller's renderer must have the device's settings and scene,
// and a device that has no such frame (a recording, another size, a frame
// long past) answers no, so the caller renders it itself.

#include "SceneRenderer/SceneRenderer.h"

namespace vela::synthetic {

// Outside OpenNI2's property ranges and those of the device families.
constexpr int kRecentFrameProperty = 0x56454C01;

// The property's value, read with getProperty: the device fills `pFrame`
// and sets `bFound` when it holds the frame.
struct RecentFrameRequest {
    int nIndex = 0;  // the scene's frame (the stream's frame number - 1)
    const scene::RenderSettings* pSettings = nullptr;
    scene::RenderedFrame* pFrame = nullptr;
    bool bFound = false;
};

// Frame `index` of `renderer`'s scene into `frame`: the device's rendering
// when it has it (the renderer is then only posed, for PersonShapes), else
// the renderer's own. `getProperty(id, data, size)` reads a property of the
// device that shows the scene and returns whether it succeeded (OpenNI2's
// C or C++ interface alike).
template <class GetProperty>
void RenderOrTakeRecent(GetProperty&& getProperty, scene::SceneRenderer& renderer, int index,
                        scene::RenderedFrame& frame) {
    if (index < 0) index = 0;
    RecentFrameRequest request;
    request.nIndex = index;
    request.pSettings = &renderer.Settings();
    request.pFrame = &frame;
    int size = static_cast<int>(sizeof request);
    if (getProperty(kRecentFrameProperty, &request, &size) && request.bFound) {
        renderer.Pose(index);
        return;
    }
    renderer.Render(index, frame);
}

}  // namespace vela::synthetic
