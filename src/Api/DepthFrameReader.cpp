/*
 * Waits a bounded time for the tracker's one depth stream to have a frame, then reads it, turning
 * every failure into a logged null. A time-out gets its own message with the wait in milliseconds;
 * other failures report OpenNI2's extended error.
 */
#include "Api/DepthFrameReader.h"

#include "OSLayer/XnLog.h"
#include "OniCAPI.h"
#include "XnAdapter/XnOniCalls.h"

OniFrame* ReadDepthFrame(OniStreamHandle stream, const char* trackerName) {
    if (stream == nullptr) {
        xnLogError(XN_LOG_MASK_ALL, "%s: Couldn't read a depth frame: the tracker has no depth stream", trackerName);
        return nullptr;
    }
    const xn::OniCalls& calls = xn::GetOniCalls();
    int index = -1;
    const OniStatus waited = calls.waitForAnyStream(&stream, 1, &index, kDepthFrameTimeoutMs);
    if (waited == ONI_STATUS_TIME_OUT) {
        xnLogError(XN_LOG_MASK_ALL, "%s: Couldn't read a depth frame: none came within %d ms", trackerName,
                   kDepthFrameTimeoutMs);
        return nullptr;
    }
    if (waited != ONI_STATUS_OK) {
        xnLogError(XN_LOG_MASK_ALL, "%s: Couldn't read a depth frame: %s", trackerName, oniGetExtendedError());
        return nullptr;
    }
    OniFrame* frame = nullptr;
    // A read that reports success but leaves the frame null also counts as a failure, so callers
    // need check only for null.
    if (calls.streamReadFrame(stream, &frame) != ONI_STATUS_OK || frame == nullptr) {
        xnLogError(XN_LOG_MASK_ALL, "%s: Couldn't read a depth frame: %s", trackerName, oniGetExtendedError());
        return nullptr;
    }
    return frame;
}
