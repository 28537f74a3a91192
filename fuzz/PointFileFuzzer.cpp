// The scene analyzer's point files, read as the analyzer reads the file of
// a recording and then asked for each frame's seed and floor outline. The
// input's first line is the analyzer's resolution code (0 to 4, taken
// modulo 5); the rest is the file.
// A seed must lie on the analyzer's image. An outline may reach beyond it;
// what must hold is that its use, the floor mask drawn from it, stays on
// the image (the sanitizers watch the mask's writes) and marks only inside
// (1) or outside (0).

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "NACommon/NACommonData.h"
#include "SceneAnalyzer/CSAPlanesCommonData.h"
#include "SceneAnalyzer/PointFile.h"

namespace {

// The mask is drawn with one angle per vertex and pixel: longer outlines are
// checked on their first vertices only, to keep the search fast.
constexpr size_t kMaxOutlineVertices = 16;

void CheckSeeds(const std::vector<Vector2D<int> >& points, int code) {
    const int width = 640 >> code;
    const int height = 480 >> code;
    for (const Vector2D<int>& p : points) {
        if (p.x < 0 || p.x >= width || p.y < 0 || p.y >= height) {
            std::abort();
        }
    }
}

// The floor mask of the outline at the analyzer's image size.
void CheckOutline(const std::vector<Vector2D<int> >& outline, int code) {
    if (outline.empty()) {
        return;
    }
    static CSAPlanesCommonData planes;
    planes.m_nXRes = 640 >> code;
    planes.m_nYRes = 480 >> code;
    planes.m_polygonMask.SetSize(planes.m_nYRes, planes.m_nXRes, false);
    std::fill(planes.m_polygonMask.Data(), planes.m_polygonMask.Data() + planes.m_polygonMask.Size(), 0);
    planes.m_polygonPoints.clear();
    const std::vector<Vector2D<int> > points(outline.begin(),
                                             outline.begin() + std::min(outline.size(), kMaxOutlineVertices));
    planes.handleExternalPoints(&points);
    if (planes.m_bUsePolygon != (points.size() >= 3)) {
        std::abort();
    }
    const unsigned char* mask = planes.m_polygonMask.Data();
    if (!std::all_of(mask, mask + planes.m_polygonMask.Size(), [](unsigned char m) { return m <= 1; })) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string first = vela_fuzz::TakeLine(data, size);
    const int code = static_cast<int>(std::strtoul(first.c_str(), nullptr, 10) % 5);
    const std::string path = vela_fuzz::WriteScratchFile("take.oni.point", data, size);

    NACommonData hub;
    hub.m_strRecordingPath = path.substr(0, path.size() - 6);
    PointFile file;
    file.Initialize(&hub, static_cast<PointFile::Resolution>(code));
    if (file.IsRecording()) {
        std::abort();
    }
    for (const PointFile::LineInFile& line : file.Lines()) {
        for (const int64_t frame : {int64_t(line.frame), int64_t(line.frame) - 1, int64_t(line.frame) + 1}) {
            hub.m_nFrameID = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(frame, INT32_MIN), INT32_MAX));
            CheckSeeds(file.GetPoints(), code);
        }
    }
    // The analyzer takes the outline once, at the first frame.
    hub.m_nFrameID = 0;
    CheckOutline(file.GetSAPlanePoints(), code);
    file.Update(nullptr);
    return 0;
}
