#pragma once

// The read of a tracker's next depth frame, through the adapter's OpenNI2
// calls: a bounded wait, then the read.

#include "OSLayer/XnLog.h"
#include "OniCTypes.h"
#include "Vela.h"
#include "XnAdapter/XnOniCalls.h"

// How long a read waits for the next depth frame. A stream that delivers
// none (a recording past its end with repeat off, a camera that stopped or
// failed) must not hold the application's thread for ever; a camera's
// frames come every 33 ms, and a recording's at its recorded pace.
constexpr int kDepthFrameTimeoutMs = 2000;

// The frame, with one reference the caller releases; null, after logging
// "<trackerName>: Couldn't read a depth frame: <reason>", when the tracker
// has no stream, no frame comes within kDepthFrameTimeoutMs, or OpenNI2
// fails the wait or the read.
OniFrame* ReadDepthFrame(OniStreamHandle stream, const char* trackerName);

// A tracker's read-frame call: the next depth frame goes through process,
// which makes the output frame (taking its own references), and *out gets
// it. When no depth frame can be read, or process can make no frame of it
// (null, after logging why), VELA_STATUS_ERROR with *out null.
template <class Frame, class Process>
int ReadTrackerFrame(OniStreamHandle stream, const char* trackerName, Frame** out, Process process) {
    if (out == nullptr) {
        xnLogError(XN_LOG_MASK_ALL, "%s: no place for the frame was given", trackerName);
        return VELA_STATUS_ERROR;
    }
    *out = nullptr;
    OniFrame* depthFrame = ReadDepthFrame(stream, trackerName);
    if (depthFrame == nullptr) {
        return VELA_STATUS_ERROR;
    }
    // The read's reference goes back however process ends (it may throw).
    struct Release {
        OniFrame* frame;
        ~Release() { xn::GetOniCalls().frameRelease(frame); }
    } release{depthFrame};
    *out = process(depthFrame);
    return *out != nullptr ? VELA_STATUS_OK : VELA_STATUS_ERROR;
}
