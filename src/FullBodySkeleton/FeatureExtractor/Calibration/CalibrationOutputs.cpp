// Configuration of the calibration and its development outputs: the
// comparison with a recording's ground truth and the per-frame results dump.
// Both end an evaluation run; the run's end is a state the host reads, never
// the end of the process.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iostream>

#include "FullBodySkeleton/FeatureExtractor/Calibration/Calibration.h"
#include "FullBodySkeleton/FeatureExtractor/SkeletonOutputDump.h"
#include "NACommon/NACommonData.h"
#include "OSLayer/XnLog.h"
#include "QuorLibrary/Utilities/FileUtilities.h"
#include "QuorLibrary/Utilities/SimpleINI.h"

bool Calibration::s_dumpResults = false;
std::string Calibration::s_resultsDumpPath;
std::string Calibration::s_resultsDumpSuffix;

namespace {

const char* const kSection = "Calibration";

// The value at index n / 2 of the sorted values: the upper middle one for
// an even count.
float Median(std::vector<float> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

void Calibration::ReadStaticParameters(const std::string& iniFile, bool verbose) {
    s_historyLength = 6;
    ReadFromINI(iniFile, kSection, "HistoryLength", s_historyLength, verbose);
    // Taken as it stands, but never quietly: a window below one frame, or
    // longer than the 100 frames the histories hold, is never filled.
    if (s_historyLength < 1 || s_historyLength > kHistoryCapacity) {
        xnLogWarning(XN_LOG_MASK_ALL,
                     "%s: [%s] HistoryLength=%d is no window of 1 to %d frames; the user will not be calibrated",
                     iniFile.c_str(), kSection, s_historyLength, kHistoryCapacity);
    }
}

void Calibration::ReadParameters(const std::string& iniFile, bool verbose) {
    m_pathToGroundTruth.clear();
    // The path is echoed only when it says something.
    if (ReadFromINI(iniFile, kSection, "PathToGroundTruth", m_pathToGroundTruth, false) && verbose &&
        !m_pathToGroundTruth.empty()) {
        std::cout << "Read 'PathToGroundTruth'(obj) = " << m_pathToGroundTruth << std::endl;
    }
    m_compareToGroundTruthMode = false;
    ReadFromINI(iniFile, kSection, "CompareToGroundTruthMode", m_compareToGroundTruthMode, verbose);
    m_clampElbow = false;
    ReadFromINI(iniFile, kSection, "ClampElbow", m_clampElbow, verbose);
    m_fix2 = false;
    ReadFromINI(iniFile, kSection, "Fix2", m_fix2, verbose);
    m_improveLimbs = true;
    ReadFromINI(iniFile, kSection, "ImproveLimbs", m_improveLimbs, verbose);
    if (m_compareToGroundTruthMode) {
        ReadGroundTruth(m_pathToGroundTruth);
        OpenOutputFile(m_comparisonOutput, "calibrationOutput.txt", std::ios::out | std::ios::app);
        m_comparisonOutput << '\n' << RecordingPath() << ' ';
    }
}

std::string Calibration::RecordingPath() const {
    return m_commonData != nullptr ? m_commonData->m_strRecordingPath : std::string();
}

std::string Calibration::RecordingName() const {
    return m_commonData != nullptr ? m_commonData->m_strRecordingName : std::string();
}

std::string Calibration::GroundTruthFileName(const std::string& folder) const {
    // Joined with "/": a backslash would never enter the folder on this
    // platform. An empty folder is the working directory.
    const std::string name = RecordingName() + ".truth.out";
    return folder.empty() ? name : folder + "/" + name;
}

void Calibration::ReadGroundTruth(const std::string& folder) {
    m_groundTruth.clear();
    SkeletonOutputDump dump;
    const BaseOutputDump::UserData* user =
        dump.ReadFromFile(GroundTruthFileName(folder), nullptr) ? dump.GetUserData(m_userId) : nullptr;
    if (user == nullptr || user->GetFrameCount() == 0) {
        m_maxFrame = 1;
        m_groundTruth.push_back({0.0f, 1.0f});
        return;
    }
    // Frames are counted to the last one with a row, wherever the table
    // starts; only the frames with a row get an entry, so that a table of a
    // few rows with frame numbers in the millions stays a few entries.
    m_maxFrame = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(user->GetLastFrame()) + 1, INT_MAX));
    const char* const joints[6] = {"RShoulder", "LShoulder", "RElbow", "LElbow", "RWrist", "LWrist"};
    int columns[6];
    for (int k = 0; k < 6; ++k) {
        columns[k] = dump.GetColumn(std::string(joints[k]) + ".Pos");
    }
    for (int f = 0; f < user->GetFrameCount(); ++f) {
        const int j = user->GetFrame(f);
        const int row = user->GetRow(j);
        if (j < 1 || row < 0) {
            continue;
        }
        Vector3D<float> p[6];
        for (int k = 0; k < 6; ++k) {
            const int c = columns[k];
            if (c >= 0 && c + 2 < dump.GetNumColumns()) {
                p[k] = Vector3D<float>(static_cast<float>(dump(row, c)), static_cast<float>(dump(row, c + 1)),
                                       static_cast<float>(dump(row, c + 2)));
            }
        }
        const float shoulders = (p[1] - p[0]).Magnitude();
        const float forearms = 0.5f * ((p[4] - p[2]).Magnitude() + (p[5] - p[3]).Magnitude());
        m_groundTruth.push_back({static_cast<float>(j), shoulders, forearms});
    }
}

void Calibration::EndEvaluationRun() {
    m_evaluationEnded = true;
    m_comparisonOutput.flush();
    xnLogInfo(XN_LOG_MASK_ALL, "Calibration evaluation run of user %d ended at frame %d (status %d)", m_userId,
              m_frame, kEvaluationEndStatus);
}

void Calibration::ReportNoCalibration() {
    if (m_evaluationEnded) {
        return;
    }
    m_comparisonOutput << "No calibration found, current frame=" << m_frame << ", m_maxFrame=" << m_maxFrame;
    EndEvaluationRun();
}

void Calibration::PrintGroundTruthComparison() {
    if (m_evaluationEnded) {
        return;
    }
    int start = -1;
    int end = -1;
    for (size_t k = 0; k < m_groundTruth.size(); ++k) {
        if (m_groundTruth[k].empty()) {
            continue;
        }
        // Compared as it is held: a frame number near the largest int,
        // rounded to a float, lies beyond it.
        const double frame = m_groundTruth[k][0];
        if (frame > m_frame) {
            break;
        }
        if (frame == static_cast<double>(m_frame) - 30.0) {
            start = static_cast<int>(k);
        }
        if (frame == m_frame) {
            end = static_cast<int>(k);
        }
    }
    const BodyParameters& body = m_bodyParameters;
    m_comparisonOutput << m_firstPoseFrame << ' ' << m_frame << ' ' << m_userCentre.x << ' ' << m_userCentre.y << ' '
                       << m_userCentre.z << ' ' << body.shoulderWidth << ' ' << body.shoulderWidthSpread << ' '
                       << body.height << ' ' << body.heightSpread << ' ' << body.lowerArmLength << ' ';
    if (start < 0 || end < 0) {
        m_comparisonOutput << 0;
    } else {
        std::vector<float> widths;
        std::vector<float> forearms;
        for (int k = start; k <= end; ++k) {
            if (m_groundTruth[k].size() == 3) {
                widths.push_back(m_groundTruth[k][1]);
                forearms.push_back(m_groundTruth[k][2]);
            }
        }
        m_comparisonOutput << Median(widths) << ' ' << Median(forearms);
    }
    EndEvaluationRun();
}

void Calibration::DumpResults() {
    if (m_evaluationEnded) {
        return;
    }
    // Without a folder the dump goes to the working directory, as the
    // comparison output does; a bare "/" would put it at the root.
    const std::string base = (s_resultsDumpPath.empty() ? std::string() : s_resultsDumpPath + "/") +
                             RecordingName() + s_resultsDumpSuffix;
    if (!m_resultsOutput.is_open()) {
        // Opened once: a failed or refused open leaves the stream failed,
        // and its rows are dropped.
        if (!m_resultsOutput.fail()) {
            const std::string parent = GetParentDirectory(base);
            if (!parent.empty()) {
                CreateDirectoryIfNecessary(parent, false);
            }
            OpenOutputFile(m_resultsOutput, base + ".calibration.csv", std::ios::out | std::ios::trunc);
        }
        m_resultsTable.Clear();
        m_resultsTable.SetColumns({"Frame", "IsInCalibrationPose", "Height", "HeightSTD", "ShoulderWidth",
                                   "ShoulderWidthSTD", "CurrentHeight", "CurrentShoulderWidth",
                                   "CurrentShoulderMethod", "Calibrated"});
        m_resultsTable.StartProgressiveWriteText(m_resultsOutput, ",", 10);
    }
    const BodyParams& entry = m_history.GetCurrent();
    const BodyParameters& body = m_bodyParameters;
    const int row = m_resultsTable.AddRow(true);
    const float values[10] = {static_cast<float>(m_frame), m_inPose ? 1.0f : 0.0f, body.height, body.heightSpread,
                              body.shoulderWidth, body.shoulderWidthSpread, entry.m_height, entry.m_shoulderWidth,
                              static_cast<float>(entry.m_shoulderMethod), m_calibrated ? 1.0f : 0.0f};
    for (int c = 0; c < 10; ++c) {
        m_resultsTable(row, c) = values[c];
    }
    if (m_frame % 100 == 0) {
        m_resultsTable.UpdateProgressiveWriteText(m_resultsOutput, ",", 10);
    }
    if (m_calibrated || (m_lastStrictPoseFrame >= 0 && m_frame - m_lastStrictPoseFrame > 200)) {
        m_resultsTable.UpdateProgressiveWriteText(m_resultsOutput, ",", 10);
        m_resultsOutput.flush();
        std::ofstream summary;
        OpenOutputFile(summary, base + ".calibration.summary", std::ios::out | std::ios::trunc);
        summary << "Filename=" << RecordingPath() << '\n'
                << "CalibrationHistoryLength=" << s_historyLength << '\n'
                << "FirstFrameOfUserSelectionPose=" << m_firstStrictPoseFrame << '\n'
                << "FirstFrameOfCalibrationPose=" << m_firstPoseFrame << '\n'
                << "FirstFrameOfCalibration=" << m_firstCalibratedFrame << '\n'
                << "Height=" << body.height << '\n'
                << "HeightSTD=" << body.heightSpread << '\n'
                << "ShoulderWidth=" << body.shoulderWidth << '\n'
                << "ShoulderWidthSTD=" << body.shoulderWidthSpread << '\n'
                << "UsingShoulderWidth=" << m_usingShoulderWidth << '\n'
                << "ShoulderComputedUsingHeight=" << m_shoulderComputedUsingHeight << '\n';
        EndEvaluationRun();
    }
}
