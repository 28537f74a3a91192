/*
 * Keeps one FeatureExtractor per user id in m_featureExtractors and runs the per-frame work the
 * users share before updating each of them. Initialize binds the common data and the
 * multi-resolution container to the depth stream. ReadParameters and InitializeLBS set the
 * process-wide switches and the optional learned estimator, which each extractor created
 * afterwards receives as a raw pointer. Update marks the existing and active labels, refreshes the
 * container, its derived maps, the floor and the estimator, then updates every extractor with a
 * running index. Settings are written under SkeletonSettingsLock::Writing and a frame runs under
 * Reading; USER_CREATED and USER_REMOVED events carry the last frame's id and time.
 */
#include "FullBodySkeleton/FeatureExtractor/MultiUserFeatureExtractor.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <iostream>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "FullBodySkeleton/FeatureExtractor/Globals.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "FullBodySkeleton/FeatureExtractor/SkeletonSettingsLock.h"
#include "LearnedSkeleton/LBSEngine.h"
#include "NACommon/NACommonData.h"
#include "NACommon/NAEvent.h"
#include "OSLayer/XnLog.h"
#include "QuorLibrary/Utilities/FileUtilities.h"
#include "QuorLibrary/Utilities/SimpleINI.h"
#include "SceneAnalyzer/SceneAnalyzer.h"

// Atomic, since ReadParameters may store it while other code reads it.
std::atomic<bool> MultiUserFeatureExtractor::m_bSSE(true);

namespace {

// The edge distances need a label map and a user mask: the hand filter's
// level, kept within the levels that have both.
Resolution HandFilterLevel(const MultiResDepthMapContainer& containers) {
    // Clamped to at least lowestLevel and at most labelLevel: a handFilterRes above labelLevel
    // yields labelLevel.
    return std::max(containers.lowestLevel, std::min(FeatureExtractor::handFilterRes, containers.labelLevel));
}

// How a missing learned-estimator file is made.
const char* const kLearnedDataHint =
    "the learned data is made by the vela-learned-data command (build target vela-learned-data; "
    "vela-learned-data --shipped --out <data directory>)";

}  // namespace

// Until the first Update, ResetState leaves the frame id at INT_MIN + 1 and the timestamp invalid.
MultiUserFeatureExtractor::MultiUserFeatureExtractor()
    : m_lbsEnabled(false),
      m_sceneAnalyzer(nullptr),
      m_commonData(nullptr),
      m_recordWriter(AlgoOutput::MODE_WRITE),
      m_distanceTransformHelper(new DistanceTransformHelper),
      m_distanceTransformMethod(3),
      m_resolution(QQVGA),
      m_state(),
      m_verbose(false) {
    // Filled to kMaxLabels entries so that Update can index them directly by user id.
    m_existingLabels.EnsureCapacity(kMaxLabels, false);
    m_activeLabels.EnsureCapacity(kMaxLabels, false);
    for (int i = 0; i < kMaxLabels; ++i) {
        m_existingLabels.Push(false);
        m_activeLabels.Push(false);
    }
    m_recordWriter.SetMFE(this);
    ResetState();
}

// The extractors are deleted first; the engine they point to is released last.
MultiUserFeatureExtractor::~MultiUserFeatureExtractor() {
    for (auto& entry : m_featureExtractors) {
        delete entry.second;
    }
    m_featureExtractors.clear();
    m_distanceTransformHelper.reset();
    // The extractors' estimators read it: it goes after them.
    m_lbsEngine.reset();
}

bool MultiUserFeatureExtractor::Initialize(NACommonData* commonData, const xn::DepthGenerator& depth,
                                           const xn::DepthMetaData& depthMD, Resolution resolution,
                                           const SceneAnalyzer* sceneAnalyzer, const std::string& iniPath,
                                           const std::string& configurationDir) {
    m_sceneAnalyzer = sceneAnalyzer;
    m_iniPath = iniPath;
    m_configurationDir = configurationDir;
    m_commonData = commonData;
    m_resolution = resolution;
    // The hub works one level below the stream's size, at least at QQVGA;
    // at SXGA for a size outside the tables.
    Resolution level = SXGA;
    // A stream whose size matches table index i gets level i - 1, or QQVGA when that would fall
    // below QVGA. A size found in no entry keeps SXGA.
    for (int i = 0; i <= SXGA; ++i) {
        if (g_nXRes[i] == static_cast<int>(depthMD.XRes()) && g_nYRes[i] == static_cast<int>(depthMD.YRes())) {
            level = i - 1 >= QVGA ? static_cast<Resolution>(i - 1) : QQVGA;
            break;
        }
    }
    NACommonData::Configuration configuration;
    configuration.pDepthGenerator = &depth;
    configuration.depthResolution = level;
    configuration.shiftResolution = level;
    configuration.hybridResolution = INVALID;
    commonData->Initialize(configuration);
    // On failure the common data is already configured, but the container is left uninitialised.
    if (!m_sharedData.Initialize(configurationDir)) {
        return false;
    }
    return multiResContainer.Initialize(commonData, depth, resolution);
}

void MultiUserFeatureExtractor::ReadParameters() { ReadParameters(m_iniPath, m_verbose); }

// Holds the writing lock, so no frame runs under Reading while the switches change.
void MultiUserFeatureExtractor::ReadParameters(const std::string& iniPath, bool verbose) {
    SkeletonSettingsLock::Writing settings;
    static const char* const kSection = "FeatureExtractor";
    // Process-wide, read before any user is processed.
    FeatureExtractor::ReadStaticParameters(iniPath, verbose, m_resolution);
    // Each switch is stored once, with the value read: another tracker may
    // be running a frame.
    bool sse = true;
    ReadFromINI(iniPath, kSection, "SSE", sse, verbose);
    m_bSSE = sse;
    BodySegmentation::SetSSE(sse);
    if (!sse) {
        std::printf("Feature Extractor SSE disabled!\n");
    }
    m_sharedData.m_distanceFromEdges.ReadParameters(iniPath, verbose);
    // Existing extractors re-read here; a new one reads in CreateFeatureExtractor.
    for (auto& entry : m_featureExtractors) {
        entry.second->ReadParameters(iniPath, verbose);
    }
    // Each level is reset before it is read, so a key removed from the file brings back this
    // default.
    multiResContainer.dilatedRes = QQVGA;
    VELA_READ_FROM_INI(iniPath, kSection, multiResContainer.dilatedRes, verbose);
    multiResContainer.distanceTransformRes = QQQVGA;
    VELA_READ_FROM_INI(iniPath, kSection, multiResContainer.distanceTransformRes, verbose);
    m_distanceTransformMethod = 3;
    // Both maps need the user masks, which end at the skeleton resolution,
    // and the containers, which start at QQQVGA.
    for (Resolution* level : {&multiResContainer.dilatedRes, &multiResContainer.distanceTransformRes}) {
        *level = std::max(QQQVGA, std::min(*level, m_resolution));
    }
    ReadFromINI(iniPath, kSection, "DistanceTransformMethod", m_distanceTransformMethod, verbose);
    bool asyncCalibration = true;
    ReadFromINI(iniPath, kSection, "AsyncCalibrationEnabled", asyncCalibration, verbose);
    g_asyncCalibrationEnabled = asyncCalibration;
}

// Returns false, leaving name unchanged, when the key is missing or empty. A value "db.bin"
// becomes configurationDir + "/db.bin", and an absolute value is prefixed the same way.
bool MultiUserFeatureExtractor::ReadFilenameFromIni(const std::string& iniPath, const std::string& section,
                                                    const std::string& key, const std::string& configurationDir,
                                                    std::string& name, bool verbose) {
    std::string value;
    if (!ReadFromINI(iniPath, section, key, value, false) || value.empty()) {
        return false;
    }
    if (verbose) {
        std::cout << "Read '" << key << "'(obj) = " << value << std::endl;
    }
    // Relative to the data directory, whatever the value: configurations
    // written for it rely on that.
    name = configurationDir + "/" + value;
    return true;
}

// Reads every LBS setting first, all without echoing them. Returns false when auto-calibration is
// off, when either file name is missing, or when no engine can be made. Returns true only when the
// engine exists and the stream's resolution is above QQVGA.
bool MultiUserFeatureExtractor::InitializeLBS(const xn::DepthGenerator& depth) {
    static const char* const kSection = "LBS";
    bool useAutoCalibration = true;
    ReadFromINI(m_iniPath, kSection, "UseAutoCalibration", useAutoCalibration, false);
    Resolution resolution = QQVGA;
    ReadFromINI(m_iniPath, kSection, "Resolution", resolution, false);
    // Patches per frame: the estimator takes at most 500, and 0 or fewer
    // gives it none.
    int patchCount = 70;
    ReadFromINI(m_iniPath, kSection, "LBSPatchN", patchCount, false);
    // Search checks per patch: 0 or less is the index's own count. Each
    // check costs every patch of every user's frame: with the shipped
    // database a user's frame takes a second (a stall) from about 25,000
    // and half a second at 10,000.
    int searchCount = 8;
    // Bounded above by 10000, with no lower bound.
    ReadFromINIInRange(m_iniPath, kSection, "LBSSearchN", searchCount, INT_MIN, 10000, false);
    int confidenceThreshold = 150;
    ReadFromINI(m_iniPath, kSection, "LBSConfidenceThreshold", confidenceThreshold, false);
    if (!useAutoCalibration) {
        return false;
    }
    std::string databasePath;
    std::string parameterBase;
    if (!ReadFilenameFromIni(m_iniPath, kSection, "DatabaseFilename", m_configurationDir, databasePath, m_verbose) ||
        !ReadFilenameFromIni(m_iniPath, kSection, "ParameterFilename", m_configurationDir, parameterBase, m_verbose)) {
        return false;
    }
    // From here on the configuration asks for the estimator: the user
    // tracker fails when it cannot be had.
    m_lbsEnabled = true;
    // The extractors hold the one made first: it lives as long as the driver.
    if (m_lbsEngine == nullptr && !CreateLBSEngine(depth, resolution, parameterBase, databasePath, patchCount, searchCount,
                         confidenceThreshold)) {
        return false;
    }
    return GetResolution(depth) > QQVGA;
}

// Checks the resolution, checks that both files are readable, then creates the engine, initialises
// it and attaches it to the stream. m_lbsEngine is assigned only after every step succeeds, so any
// failure leaves the earlier pointer as it was.
bool MultiUserFeatureExtractor::CreateLBSEngine(const xn::DepthGenerator& depth, Resolution resolution,
                                                const std::string& parameterBase, const std::string& databasePath,
                                                int patchCount, int searchCount, int confidenceThreshold) {
    if (resolution != QVGA && resolution != QQVGA) {
        xnLogError(XN_LOG_MASK_ALL, "Skeleton: the learned estimator's \"Resolution\" in %s is %s, not QVGA or QQVGA",
                   m_iniPath.c_str(), ToString(resolution).c_str());
        return false;
    }
    // Only the derived parameter path is checked for readability; Initialize is given the base
    // name.
    const std::string parameterPath = LBSEngine::ParameterFilePath(parameterBase, resolution);
    for (const std::string& path : {parameterPath, databasePath}) {
        // A configuration that names a folder or a device (whose reading
        // might never end) names no learned data.
        if (!IsReadableRegularFile(path)) {
            xnLogError(XN_LOG_MASK_ALL, "Skeleton: can't read the learned estimator's file \"%s\"; %s", path.c_str(),
                       kLearnedDataHint);
            return false;
        }
    }
    std::unique_ptr<LBSEngine> engine = LBSEngine::Create(m_commonData, resolution);
    if (engine == nullptr) {
        return false;
    }
    if (!engine->Initialize(parameterBase.c_str(), databasePath.c_str(), true)) {
        xnLogError(XN_LOG_MASK_ALL, "Skeleton: the learned estimator's files can't be used: %s",
                   engine->LastError().c_str());
        return false;
    }
    engine->patch_count = patchCount;
    engine->search_checks = searchCount;
    if (!engine->use_oni_file(depth, 0)) {
        xnLogError(XN_LOG_MASK_ALL, "Skeleton: the learned estimator can't work on this depth stream: %s",
                   engine->LastError().c_str());
        return false;
    }
    engine->confidence_threshold = confidenceThreshold;
    m_lbsEngine = std::move(engine);
    return true;
}

// Runs under the reading lock for the whole frame. The shared steps run in order: labels,
// container, maps, label info, edge distances, floor, engine; only then do the extractors run.
void MultiUserFeatureExtractor::Update(const xn::DepthGenerator& depth, const xn::DepthMetaData&,
                                       const xn::SceneMetaData& labels) {
    SkeletonSettingsLock::Reading settings;
    const int frameId = depth.GetFrameID();
    const SensorTime timestamp(static_cast<int64_t>(depth.GetTimestamp()));
    if (m_commonData != nullptr) {
        m_commonData->Update();
    }
    // Cleared every frame and then set from the map; ids outside 0 to kMaxLabels - 1 are skipped.
    for (int i = 0; i < kMaxLabels; ++i) {
        m_existingLabels[i] = false;
        m_activeLabels[i] = false;
    }
    for (const auto& entry : m_featureExtractors) {
        if (entry.first >= 0 && entry.first < kMaxLabels) {
            m_existingLabels[entry.first] = true;
            // A user counts as active unless its extractor is MODE_STOPPED; the container update
            // receives this mask.
            m_activeLabels[entry.first] = entry.second->GetMode() != FeatureExtractor::MODE_STOPPED;
        }
    }
    if (multiResContainer.IsInitialized()) {
        multiResContainer.Update(depth, &labels, &m_activeLabels);
        // Only the configured levels point at the maps: a level they have
        // moved away from must not keep a map of another size.
        for (DepthMapContainer& level : multiResContainer.levels) {
            level.dilatedDepthMap = nullptr;
            level.exteriorDistanceMap = nullptr;
        }
        if (multiResContainer.dilatedRes != INVALID) {
            ComputeDilatedDepthMap();
        }
        if (multiResContainer.distanceTransformRes != INVALID) {
            ComputeExteriorDistanceMap();
        }
        // The label info is computed before it is copied.
        ComputeUserLabelInfo();
        CopyUserLabelInfo();
        m_sharedData.m_distanceFromEdges.Run(multiResContainer[HandFilterLevel(multiResContainer)]);
    }
    Plane<float> floor;
    // With no analyzer, or when GetFloor fails, the floor is marked unknown and m_floor keeps the
    // last known plane.
    m_sharedData.m_floorKnown = m_sceneAnalyzer != nullptr && m_sceneAnalyzer->GetFloor(floor);
    if (m_sharedData.m_floorKnown) {
        m_sharedData.m_floor = floor;
    }
    // Updated before the extractors run, since each extractor holds this engine.
    if (m_lbsEngine != nullptr) {
        m_lbsEngine->Update(frameId);
    }
    int index = 0;
    for (auto& entry : m_featureExtractors) {
        RunFeatureExtractor(*entry.second, frameId, timestamp, index++);
    }
    // Stamped after the extractors, so events raised during this frame carry the previous frame's
    // id and time.
    m_state.frameId = frameId;
    m_state.timestamp = timestamp;
}

// Null when no extractor exists for the id.
FeatureExtractor* MultiUserFeatureExtractor::GetFeatureExtractor(int id) {
    const auto found = m_featureExtractors.find(id);
    return found == m_featureExtractors.end() ? nullptr : found->second;
}

const FeatureExtractor* MultiUserFeatureExtractor::GetFeatureExtractor(int id) const {
    const auto found = m_featureExtractors.find(id);
    return found == m_featureExtractors.end() ? nullptr : found->second;
}

void MultiUserFeatureExtractor::RunFeatureExtractor(FeatureExtractor& extractor, int frameId, SensorTime timestamp,
                                                    int index) {
    extractor.Update(frameId, timestamp, index);
}

// Ids run from 1 to kMaxLabels - 1. An existing extractor for the id is deleted first, which
// raises USER_REMOVED, before the new one is built, reads its parameters quietly and raises
// USER_CREATED.
FeatureExtractor* MultiUserFeatureExtractor::CreateFeatureExtractor(int id) {
    SkeletonSettingsLock::Writing settings;
    if (id < 1 || id >= kMaxLabels) {
        xnLogError(XN_LOG_MASK_ALL, "Skeleton: no feature extractor for user id %d (ids run from 1 to %d)", id,
                   kMaxLabels - 1);
        return nullptr;
    }
    DeleteFeatureExtractor(id);
    FeatureExtractor* extractor =
        new FeatureExtractor(m_commonData, multiResContainer, m_sceneAnalyzer, m_sharedData, id, m_lbsEngine.get(),
                             m_configurationDir, m_iniPath);
    extractor->ReadParameters(m_iniPath, false);
    m_featureExtractors[id] = extractor;
    RaiseUserEvent(id, FeatureExtractorEvent::USER_CREATED);
    return extractor;
}

// The event is raised before the deletion, while the extractor still sits in the map. The result
// is true even when a listener has already removed the entry.
bool MultiUserFeatureExtractor::DeleteFeatureExtractor(int id) {
    const auto found = m_featureExtractors.find(id);
    if (found == m_featureExtractors.end()) {
        return false;
    }
    RaiseUserEvent(id, FeatureExtractorEvent::USER_REMOVED);
    // A listener may have changed the map while the event ran.
    const auto current = m_featureExtractors.find(id);
    if (current != m_featureExtractors.end()) {
        delete current->second;
        m_featureExtractors.erase(current);
    }
    return true;
}

void MultiUserFeatureExtractor::Reset() {
    // Deletes the first entry again and again instead of iterating, since each deletion's event
    // may change the map.
    while (!m_featureExtractors.empty()) {
        DeleteFeatureExtractor(m_featureExtractors.begin()->first);
    }
    ResetState();
}

void MultiUserFeatureExtractor::SetSceneAnalyzer(const SceneAnalyzer* sceneAnalyzer) {
    m_sceneAnalyzer = sceneAnalyzer;
}

void MultiUserFeatureExtractor::SetSmoothingEnabled(bool enabled) {
    SkeletonSettingsLock::Writing settings;
    FeatureExtractor::usePoseSmoother = enabled;
}

bool MultiUserFeatureExtractor::GetSmoothingEnabled() const {
    SkeletonSettingsLock::Reading settings;
    return FeatureExtractor::usePoseSmoother;
}

void MultiUserFeatureExtractor::SetSmoothingFactor(float factor) {
    SkeletonSettingsLock::Writing settings;
    // A factor that is not a number is stored as 0, like a negative one.
    if (!(factor >= 0)) {
        factor = 0;
    }
    if (factor > 1) {
        factor = 1;
    }
    FeatureExtractor::smoothingFactor = factor;
}

float MultiUserFeatureExtractor::GetSmoothingFactor() const {
    SkeletonSettingsLock::Reading settings;
    return FeatureExtractor::smoothingFactor;
}

void MultiUserFeatureExtractor::SetFixedLengthSkeletonEnabled(bool enabled) {
    SkeletonSettingsLock::Writing settings;
    FeatureExtractor::useFixedLengthSkeleton = enabled;
}

bool MultiUserFeatureExtractor::GetFixedLengthSkeletonEneabled() const {
    SkeletonSettingsLock::Reading settings;
    return FeatureExtractor::useFixedLengthSkeleton;
}

void MultiUserFeatureExtractor::SetSkeletonPostProcessingEnabled(bool enabled) {
    SkeletonSettingsLock::Writing settings;
    FeatureExtractor::useSkeletonPostProcessing = enabled;
}

bool MultiUserFeatureExtractor::GetSkeletonPostProcessingEnabled() const {
    SkeletonSettingsLock::Reading settings;
    return FeatureExtractor::useSkeletonPostProcessing;
}

std::vector<const FeatureExtractor*> MultiUserFeatureExtractor::GetAllFeatureExtractors() const {
    std::vector<const FeatureExtractor*> all;
    for (const auto& entry : m_featureExtractors) {
        all.push_back(entry.second);
    }
    return all;
}

std::vector<FeatureExtractor*> MultiUserFeatureExtractor::GetAllFeatureExtractorsNonConst() {
    std::vector<FeatureExtractor*> all;
    for (const auto& entry : m_featureExtractors) {
        all.push_back(entry.second);
    }
    return all;
}

void MultiUserFeatureExtractor::ResetState() {
    m_state.timestamp = SensorTime::InvalidTime();
    // INT_MIN + 1 marks that no frame has run yet; an event raised before the first frame sends it
    // as 2147483649 once cast to uint32_t.
    m_state.frameId = INT_MIN + 1;
    // FLT_MAX, so any real height is lower.
    m_state.lowestHeight = FLT_MAX;
}

void MultiUserFeatureExtractor::RaiseUserEvent(int id, FeatureExtractorEvent::SpecificEventType type) {
    NAEvent event(NAEvent::USER);
    event.user.userId = id;
    event.user.eventType = type;
    event.user.frameId = static_cast<uint32_t>(m_state.frameId);
    event.user.timestamp = m_state.timestamp;
    m_sharedData.GenerateEvent(event);
}
