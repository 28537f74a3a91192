// The read-frame pipeline of the user tracker and its output frames.

#include <cstring>
#include <new>

#include "Api/DepthFrameReader.h"
#include "OSLayer/XnLog.h"
#include "OniCAPI.h"
#include "SceneAnalyzer/SceneAnalyzer.h"
#include "UserTracker/UserTracker.h"
#include "XnAdapter/XnNodeRegistry.h"
#include "XnAdapter/XnOniCalls.h"

// readNextFrame hands each depth frame it reads to processFrame through this lambda; the caller
// keeps its own reference to the depth frame.
int UserTracker::getNextFrame(VelaUserTrackerFrame** out) {
    return readNextFrame("UserTracker", out, [this](OniFrame* depthFrame) { return processFrame(depthFrame); });
}

VelaUserTrackerFrame* UserTracker::processFrame(OniFrame* depthFrame) {
    // The controls take it too: a rebuild of the scene drops the pipelines
    // they look up.
    xnl::AutoCSLocker trackerLock(m_trackerLock);
    // A recording that starts over; or a scene whose rebuild failed, tried
    // again rather than run without an analyzer.
    if ((depthFrame->timestamp < m_lastTimestamp || m_sceneAnalyzer == nullptr) && !initScene()) {
        m_lastTimestamp = depthFrame->timestamp;
        return nullptr;
    }
    // The depth frame must reach the generators before the analyzer updates, because the update
    // reads it.
    xn::UpdateFrameToAll(m_depthGenerator, depthFrame);
    m_lastTimestamp = depthFrame->timestamp;

    // The update must come before the label map, the user states and the floor are read below.
    m_sceneAnalyzer->Update();

    VelaUserTrackerFrame* frame = new VelaUserTrackerFrame();
    // Freed again when an allocation below fails; entered once it is whole.
    struct Pending {
        VelaUserTrackerFrame* frame;
        ~Pending() {
            if (frame != nullptr) freeFrame(frame);
        }
    } pending{frame};
    // This reference is the one freeFrame or userTrackerFrameRelease gives back.
    xn::GetOniCalls().frameAddRef(depthFrame);
    frame->depthFrame = depthFrame;
    frame->timestamp = depthFrame->timestamp;
    frame->frameIndex = depthFrame->frameIndex;
    copySegmentation(*frame);

    // Present users in ascending id; the ones present before and gone now
    // are lost.
    short present[SceneAnalyzer::kMaxUsers] = {};
    bool isNew[SceneAnalyzer::kMaxUsers] = {};
    int presentCount = 0;
    // Ids are scanned from 1 to kMaxUsers, so present is in ascending order. isNew marks ids that
    // were absent from the previous frame's set. For example, with 3 and 5 present before and 5
    // and 7 present now, present is [5,7], isNew is [false,true], lost is [3] and userCount is 3.
    for (short id = 1; id <= SceneAnalyzer::kMaxUsers; ++id) {
        if (m_sceneAnalyzer->IsUserAlive(id)) {
            isNew[presentCount] = m_users.Find(id) == m_users.End();
            present[presentCount++] = id;
        }
    }
    short lost[SceneAnalyzer::kMaxUsers + 1] = {};
    int lostCount = 0;
    for (const auto& entry : m_users) {
        bool stillHere = false;
        for (int i = 0; i < presentCount; ++i) {
            stillHere |= present[i] == entry.Key();
        }
        // The bound keeps lost within its array even if m_users holds more ids than it can fit.
        if (!stillHere && lostCount < SceneAnalyzer::kMaxUsers + 1) {
            lost[lostCount++] = entry.Key();
        }
    }
    frame->userCount = presentCount + lostCount;
    // users stays null until fillUsers allocates it, so freeFrame on an early failure deletes
    // nothing.
    frame->users = nullptr;

    Plane<float> floor;
    // The confidence is only ever 1 or 0. The plane is copied either way.
    frame->floorConfidence = m_sceneAnalyzer->GetFloor(floor) ? 1.0f : 0.0f;
    frame->floor.point = {floor.m_point.x, floor.m_point.y, floor.m_point.z};
    frame->floor.normal = {floor.m_normal.x, floor.m_normal.y, floor.m_normal.z};

    // The metadata is refreshed, and the label map is taken at the skeleton resolution, before the
    // skeleton update. The update runs before fillUsers, so existing pipelines report this frame's
    // statistics; pipelines created in fillUsers miss it.
    m_depthGenerator.GetMetaData(m_depthMetaData);
    const xn::SceneMetaData& labels = m_sceneAnalyzer->GetLabelMap(m_feResolution);
    m_featureExtractor->Update(m_depthGenerator, m_depthMetaData, labels);

    fillUsers(*frame, present, isNew, presentCount, lost, lostCount);
    // The frame enters the table holding the one reference the caller receives.
    m_frameRefs.Enter(frame);
    pending.frame = nullptr;
    return frame;
}

// The user map always has the depth frame's size, with 2 bytes per label: a frame 160 wide has a
// stride of 320.
void UserTracker::copySegmentation(VelaUserTrackerFrame& frame) {
    const OniFrame* depthFrame = frame.depthFrame;
    frame.userMap.width = depthFrame->width;
    frame.userMap.height = depthFrame->height;
    frame.userMap.stride = 2 * depthFrame->width;
    frame.userMap.pixels = nullptr;
    // With no depth data, or a size GetResolution does not map to a valid resolution, pixels stays
    // null.
    if (depthFrame->data == nullptr) {
        return;
    }
    const Resolution resolution = GetResolution(depthFrame->width, depthFrame->height);
    if (!IsValidResolution(resolution)) {
        return;
    }
    const xn::SceneMetaData& labels = m_sceneAnalyzer->GetLabelMap(resolution);
    const size_t count = static_cast<size_t>(depthFrame->width) * static_cast<size_t>(depthFrame->height);
    frame.userMap.pixels = new int16_t[count];
    // Labels are copied only when the label map has exactly the frame's size; otherwise the map is
    // all zeros, meaning no user.
    if (labels.Data() != nullptr && static_cast<int>(labels.XRes()) == depthFrame->width &&
        static_cast<int>(labels.YRes()) == depthFrame->height) {
        std::memcpy(frame.userMap.pixels, labels.Data(), count * sizeof(int16_t));
    } else {
        std::memset(frame.userMap.pixels, 0, count * sizeof(int16_t));
    }
}

// The status is always OK; the table decides what happens to unknown frames.
int UserTracker::userTrackerFrameAddRef(VelaUserTrackerFrame* frame) {
    m_frameRefs.AddRef(frame);
    return VELA_STATUS_OK;
}

int UserTracker::userTrackerFrameRelease(VelaUserTrackerFrame* frame) {
    // Release returns true on the last reference. The depth frame goes back through
    // releaseDepthFrame, and its field is cleared so freeFrame does not release it a second time.
    if (m_frameRefs.Release(frame)) {
        releaseDepthFrame(frame->depthFrame);
        frame->depthFrame = nullptr;
        freeFrame(frame);
    }
    return VELA_STATUS_OK;
}

// This is used on the failure path, on the last release and for frames still held at shutdown. It
// releases a depth frame that is still attached directly through the OpenNI calls.
void UserTracker::freeFrame(VelaUserTrackerFrame* frame) {
    if (frame->depthFrame != nullptr) {
        xn::GetOniCalls().frameRelease(frame->depthFrame);
    }
    delete[] frame->users;
    delete[] frame->userMap.pixels;
    delete frame;
}
