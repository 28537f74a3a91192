#pragma once

// Small capture text exports and ground-truth configurations, shared by the
// reader's tests and the seeds of its fuzz harness.

#include <string>

namespace capture_samples {

// A position marker and a rotation entry.
inline std::string HeadAndHandHeader() {
    return "TimeStamp FrameNumber Head.X Head.Y Head.Z Hand.RotX Hand.RotY Hand.RotZ\n";
}

// Frames 1000 to 1002 of the header above.
inline std::string HeadAndHandFrames() {
    return "0.000 1000 10.5 1500 2000 0.1 0.2 0.3\n"
           "0.008 1001 11.5 1501 2001 0.4 0.5 0.6\n"
           "0.017 1002 12.5 1502 2002 0.7 0.8 0.9\n";
}

inline std::string HeadAndHandCapture() {
    return HeadAndHandHeader() + HeadAndHandFrames();
}

// n markers "M0" to "M<n-1>".
inline std::string ManyMarkersHeader(int n) {
    std::string header = "TimeStamp FrameNumber";
    for (int m = 0; m < n; ++m) {
        const std::string name = " M" + std::to_string(m);
        header += name + ".X" + name + ".Y" + name + ".Z";
    }
    return header + "\n";
}

// A frame of n markers whose values count up from first.
inline std::string ManyMarkersFrame(double time, int frame, int n, int first) {
    std::string line = std::to_string(time) + " " + std::to_string(frame);
    for (int v = 0; v < 3 * n; ++v) {
        line += " " + std::to_string(first + v);
    }
    return line + "\n";
}

// A frame of the head-and-hand header followed by columns of no marker,
// more than a line buffer of 4096 bytes would hold.
inline std::string FrameWithLongTail() {
    std::string line = "0.025 1003 13.5 1503 2003 1.0 1.1 1.2";
    while (line.size() < 6000) {
        line += " 4.25";
    }
    return line + "\n";
}

// The settings of every key in section "MotionCaptureData".
inline std::string MotionCaptureSection() {
    return "[MotionCaptureData]\nViconFrameRate=60\nLastMarkerName=Head\nTimeOffset=-0.5\n"
           "Translation=10 -20 30.5\nXYZRotationRad=0.3 -0.7 1.1\nUnitsScale=1\n";
}

inline std::string GroundTruthSection(const std::string& mocapFilename) {
    return "[GroundTruth]\nMocapFilename=" + mocapFilename + "\n";
}

}  // namespace capture_samples
