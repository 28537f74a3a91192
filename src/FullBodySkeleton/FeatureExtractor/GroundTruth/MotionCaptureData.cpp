/*
 * Reads a motion-capture text export into marker names, marker types and per-frame marker values,
 * and keeps the settings read from one INI section. LoadFromText opens the file, clears the old
 * data and hands the first line to ReadHeader, which fills the marker lists. ReadFrames then uses
 * the marker count to decide how many value triples each line must hold. ReadHeader stops at
 * m_lastMarkerName, so ReadParameters must run before LoadFromText for that setting to take
 * effect. Read errors and memory exhaustion are logged and reported through the return value.
 */
#include "FullBodySkeleton/FeatureExtractor/GroundTruth/MotionCaptureData.h"

#include <iostream>
#include <locale>
#include <new>
#include <sstream>

#include "OSLayer/XnLog.h"
#include "QuorLibrary/Utilities/FileUtilities.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

namespace {

// The section every ReadFromINI call in ReadParameters reads from.
const char* const kSection = "MotionCaptureData";

// A recording of usual length is read without copying its frames as they
// arrive.
constexpr size_t kReservedFrames = 50000;

// The characters std::isspace accepts in the classic locale; a line made only of them is skipped.
const char* const kBlanks = " \t\n\v\f\r";

}  // namespace

MotionCaptureData::MotionCaptureData() {
    SetDefaultSettings();
}

bool MotionCaptureData::IsReadable(const std::string& path) { return IsReadableRegularFile(path); }

void MotionCaptureData::SetDefaultSettings() {
    m_frameRate = 120.0;
    m_lastMarkerName.clear();
    m_timeOffset = 0.0;
    m_translation = Vector3D<double>(0.0, 0.0, 0.0);
    m_rotation = Matrix3X3<double>::Identity();
    m_unitsScale = 1000.0;
}

void MotionCaptureData::ReadParameters(const std::string& iniPath, bool verbose) {
    // Defaults come first, so a key missing from this INI file does not keep a value from an
    // earlier call.
    SetDefaultSettings();
    ReadFromINI(iniPath, kSection, "ViconFrameRate", m_frameRate, verbose);
    ReadFromINI(iniPath, kSection, "LastMarkerName", m_lastMarkerName, verbose);
    ReadFromINI(iniPath, kSection, "TimeOffset", m_timeOffset, verbose);
    ReadFromINI(iniPath, kSection, "Translation", m_translation, verbose);
    Vector3D<double> angles;
    // When the key is absent, the identity rotation from SetDefaultSettings stays.
    if (ReadFromINI(iniPath, kSection, "XYZRotationRad", angles, verbose)) {
        // The key lists the angle about z first and the one about x last.
        m_rotation = Matrix3X3<double>::FixedXYZRotation(angles.z, angles.y, angles.x);
    }
    ReadFromINI(iniPath, kSection, "UnitsScale", m_unitsScale, verbose);
}

bool MotionCaptureData::LoadFromText(const std::string& path) {
    // Opened before anything is dropped: a file that cannot be read leaves
    // the recording loaded before.
    RegularFileBuffer buffer;
    std::string reason;
    if (!buffer.Open(path, reason)) {
        return false;
    }
    std::istream in(&buffer);
    // The classic locale makes '.' the decimal point whatever the global locale is.
    in.imbue(std::locale::classic());
    m_frames.clear();
    m_markerTypes.clear();
    m_markerNames.clear();
    // A read that fails ends the text as its end would: what came before it
    // is not the file.
    const auto readFailed = [&] {
        if (!buffer.ReadFailed()) {
            return false;
        }
        xnLogError(XN_LOG_MASK_ALL, "Capture file %s %s: no frame is taken", path.c_str(), buffer.ReadError().c_str());
        m_frames.clear();
        return true;
    };
    try {
        // A larger capacity left from an earlier load is kept; a bad_alloc thrown here is caught
        // below with zero frames.
        if (m_frames.capacity() < kReservedFrames) {
            m_frames.reserve(kReservedFrames);
        }
        std::cout << "Reading mocap data from " << path << std::endl;
        std::string header;
        // An empty file fails getline. ReadHeader only rejects before it adds any marker, so this
        // path leaves no markers; readFailed logs only when an I/O error caused the failure.
        if (!std::getline(in, header) || !ReadHeader(header, path)) {
            readFailed();
            return false;
        }
        std::cout << "Read " << m_markerNames.size() << " markers:" << std::endl;
        // The printed index is the marker's slot in each frame's markers array.
        for (size_t i = 0; i < m_markerNames.size(); ++i) {
            std::cout << i << ": '" << m_markerNames[i] << "' type=" << m_markerTypes[i] << std::endl;
        }
        ReadFrames(in, path);
        if (readFailed()) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        xnLogError(XN_LOG_MASK_ALL, "Capture file %s: out of memory after %zu frames; the rest is not read",
                   path.c_str(), m_frames.size());
        return false;
    }
    return true;
}

bool MotionCaptureData::ReadHeader(const std::string& line, const std::string& path) {
    std::istringstream words(line);
    words.imbue(std::locale::classic());
    std::string time;
    std::string frame;
    if (!(words >> time >> frame) || time != "TimeStamp" || frame != "FrameNumber") {
        return false;
    }
    std::string x;
    std::string y;
    std::string z;
    while (words >> x) {
        if (!(words >> y >> z)) {
            xnLogWarning(XN_LOG_MASK_ALL, "Capture file %s: column %s is not part of a marker's three; left out",
                         path.c_str(), x.c_str());
            break;
        }
        // The test runs before each push, so there are never more names than a frame's markers
        // array can hold.
        if (m_markerNames.size() == static_cast<size_t>(MotionCaptureFrameData::kMaxMarkers)) {
            xnLogWarning(XN_LOG_MASK_ALL, "Capture file %s: more than %d markers; %s and those after it are left out",
                         path.c_str(), MotionCaptureFrameData::kMaxMarkers, x.c_str());
            break;
        }
        // The name is the text before the first '.', or the whole column without one. "Hand.RotX
        // Hand.RotY Hand.RotZ" gives "HandRot" as ROTATION; "Head.X Head.Y Head.Z" gives "Head" as
        // POSITION.
        const std::string name = x.substr(0, x.find('.'));
        if (z.find("Rot") != std::string::npos) {
            m_markerNames.push_back(name + "Rot");
            m_markerTypes.push_back(ROTATION);
        } else {
            m_markerNames.push_back(name);
            m_markerTypes.push_back(POSITION);
        }
        // An empty setting means every marker.
        if (!m_lastMarkerName.empty() && name == m_lastMarkerName) {
            break;
        }
    }
    return true;
}

void MotionCaptureData::ReadFrames(std::istream& in, const std::string& path) {
    const size_t markers = m_markerNames.size();
    std::istringstream values;
    values.imbue(std::locale::classic());
    std::string line;
    // A frame is one line: values are never taken from the next one, and
    // columns after the markers' are passed over however long the line is.
    for (size_t lineNumber = 2; std::getline(in, line); ++lineNumber) {
        if (line.find_first_not_of(kBlanks) == std::string::npos) {
            continue;
        }
        // Clears the end-of-file and fail flags left by the previous line; without this, every
        // later extraction would fail.
        values.clear();
        values.str(line);
        MotionCaptureFrameData frame;
        // A line that does not start with a number ends the frames without a warning.
        if (!(values >> frame.timeStamp)) {
            return;
        }
        bool complete = static_cast<bool>(values >> frame.frameNumber);
        for (size_t m = 0; complete && m < markers; ++m) {
            Vector3D<double>& position = frame.markers[m];
            complete = static_cast<bool>(values >> position.x >> position.y >> position.z);
        }
        if (!complete) {
            xnLogWarning(XN_LOG_MASK_ALL,
                         "Capture file %s: line %zu lacks the frame number or a marker's values; frames end there",
                         path.c_str(), lineNumber);
            return;
        }
        m_frames.push_back(frame);
        // A progress line is printed for each frame number that is a multiple of 1000, including
        // 0.
        if (frame.frameNumber % 1000 == 0) {
            std::cout << "Got frame " << frame.frameNumber << std::endl;
        }
    }
}
