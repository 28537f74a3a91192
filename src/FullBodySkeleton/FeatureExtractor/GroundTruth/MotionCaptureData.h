#pragma once

// Marker trajectories of a motion-capture recording, read from the capture
// system's text export, with the settings that relate the capture to the
// sensor (section "MotionCaptureData"). The settings are only stored: the
// marker values stay as the file gives them.
//
// The export is one header line, "TimeStamp FrameNumber" followed by three
// columns per marker ("Head.X Head.Y Head.Z", "Hand.RotX ..."), then one line
// per frame: time stamp, frame number and the marker columns.

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include "QuorLibrary/Math/Matrix3X3.h"
#include "QuorLibrary/Math/Vector3D.h"

// One frame line of a capture file.
struct MotionCaptureFrameData {
    static constexpr int kMaxMarkers = 120;

    double timeStamp = 0.0;
    int frameNumber = 0;
    // The first marker-count entries in marker order, the rest 0.
    Vector3D<double> markers[kMaxMarkers];
};

class MotionCaptureData {
public:
    enum DataType {
        POSITION = 0,
        ROTATION = 2,
    };

    MotionCaptureData();

    // A regular file that can be opened for reading (a pipe would block the
    // open, a device might never end).
    static bool IsReadable(const std::string& path);

    // Every setting back to its default, then the keys of section
    // "MotionCaptureData" of the INI file that are present; verbose echoes
    // each value read.
    void ReadParameters(const std::string& iniPath, bool verbose);

    // Replaces markers and frames by those of a capture text file. False,
    // with the previous data kept, when the file cannot be opened; false,
    // with no markers and no frames, when its header does not start with
    // "TimeStamp" and "FrameNumber"; false, with the frames read so far,
    // when memory runs out; false, with no frames and the reason logged,
    // when a read of the file fails. Frames are read up to the first line that does
    // not start with a time stamp; a line that starts with one but does not
    // hold the frame number and every marker's three values also ends them
    // (a warning is logged), and is not kept. Markers beyond the first
    // kMaxMarkers are left out of every frame (a warning is logged).
    bool LoadFromText(const std::string& path);

    const std::vector<MotionCaptureFrameData>& GetFrames() const { return m_frames; }
    size_t GetFrameCount() const { return m_frames.size(); }
    // Null when index is not below GetFrameCount().
    const MotionCaptureFrameData* GetFrame(size_t index) const {
        return index < m_frames.size() ? &m_frames[index] : nullptr;
    }
    const std::vector<DataType>& GetMarkerTypes() const { return m_markerTypes; }
    // A rotation entry is named after its marker followed by "Rot".
    const std::vector<std::string>& GetMarkerNames() const { return m_markerNames; }
    size_t GetMarkerCount() const { return m_markerNames.size(); }

    // Settings ("ViconFrameRate", frames per second).
    double GetFrameRate() const { return m_frameRate; }
    // The header ends after the marker of this name ("LastMarkerName"); empty
    // for all markers.
    const std::string& GetLastMarkerName() const { return m_lastMarkerName; }
    double GetTimeOffset() const { return m_timeOffset; }
    const Vector3D<double>& GetTranslation() const { return m_translation; }
    // From "XYZRotationRad" (z, y and x angle in radians, in this order).
    const Matrix3X3<double>& GetRotation() const { return m_rotation; }
    double GetUnitsScale() const { return m_unitsScale; }

private:
    void SetDefaultSettings();
    bool ReadHeader(const std::string& line, const std::string& path);
    void ReadFrames(std::istream& in, const std::string& path);

    std::vector<MotionCaptureFrameData> m_frames;
    std::vector<DataType> m_markerTypes;
    std::vector<std::string> m_markerNames;
    double m_frameRate;
    std::string m_lastMarkerName;
    double m_timeOffset;
    Vector3D<double> m_translation;
    Matrix3X3<double> m_rotation;
    double m_unitsScale;
};
