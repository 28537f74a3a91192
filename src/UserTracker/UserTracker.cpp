/*
 * Sets up and tears down the user tracker. initializeTracker reads the tracker configuration and
 * picks the scene-analysis and skeleton resolutions from its Preference entry. It then checks the
 * depth stream, builds the scene through initScene, initializes the skeleton driver on the new
 * analyzer and registers this tracker for the driver's events. initScene can be called again later
 * to rebuild the analyzer; every call resets the skeleton driver and points it at the new
 * analyzer, or at null when the new one fails. shutdownTracker removes the event registration,
 * drops the analyzer and leaves frames the application still holds readable.
 */
#include "UserTracker/UserTracker.h"

#include <cstring>

#include "Api/DepthStreamRequirements.h"
#include "Api/VelaLibrary.h"
#include "OSLayer/XnLog.h"
#include "OSLayer/XnOS.h"

namespace {

// The "Preference" value is read into a buffer of this size.
const unsigned kPreferenceSize = 10;

// One named preset and the two resolutions it selects: one for the scene analysis and one for the
// skeleton pipeline.
struct Preference {
    const char* name;
    Resolution sceneAnalysis;
    Resolution skeleton;
};

const Preference kPreferences[] = {
    {"Speed", QQQVGA, QQQVGA},
    {"Quality", QQVGA, QQVGA},
    {"Mixed", QQVGA, QQQVGA},
    {"dexiM", QQQVGA, QQVGA},
};

}  // namespace

// Passing null makes the other constructor fall back to the default UserTrackerAlgorithms.
UserTracker::UserTracker() : UserTracker(nullptr) {}

// m_featureExtractor is built from m_algorithms. This works only because the header declares
// m_algorithms earlier, and declaration order is what orders these initializers.
UserTracker::UserTracker(std::unique_ptr<UserTrackerAlgorithms> algorithms)
    : m_algorithms(algorithms != nullptr ? std::move(algorithms) : std::make_unique<UserTrackerAlgorithms>()),
      m_saResolution(QQVGA),
      m_feResolution(QQVGA),
      m_featureExtractor(m_algorithms->CreateSkeletonDriver()),
      m_listening(false),
      m_frameRefs(m_frameRefLock, "UserTracker"),
      m_lastTimestamp(0),
      m_confidenceFactor(1.0f) {}

UserTracker::~UserTracker() { shutdown(); }

int UserTracker::initializeTracker() {
    // The skeleton reads its configuration and data files from the data
    // directory.
    std::string dataDir;
    // A missing configuration fails before any scene or driver state is built.
    if (!OpenTrackerConfiguration("UserTracker", "FeatureExtraction.ini", m_iniPath, &dataDir)) {
        return VELA_STATUS_ERROR;
    }
    // The buffer is zero-filled. A value that matches no name, or a read that fails, keeps the
    // QQVGA defaults from the constructor. For example, "Mixed" selects QQVGA for the scene
    // analysis and QQQVGA for the skeleton.
    char preference[kPreferenceSize] = {};
    if (xnOSReadStringFromINI(m_iniPath.c_str(), "Generator", "Preference", preference, sizeof(preference)) ==
        XN_STATUS_OK) {
        for (const Preference& entry : kPreferences) {
            if (std::strcmp(preference, entry.name) == 0) {
                m_saResolution = entry.sceneAnalysis;
                m_feResolution = entry.skeleton;
            }
        }
        xnLogVerbose(XN_LOG_MASK_ALL, "Using resolutions: SA - %s, FE - %s\n", ToString(m_saResolution).c_str(),
                     ToString(m_feResolution).c_str());
    }
    if (CheckTrackerDepthStream(m_depthStream._getHandle(), "UserTracker") != VELA_STATUS_OK) {
        return VELA_STATUS_ERROR;
    }
    // The skeleton reads the analyzer's label pyramid: it cannot run on a
    // scene that could not be set up.
    if (!initScene()) {
        return VELA_STATUS_ERROR;
    }
    // initScene returned true, so m_sceneAnalyzer is non-null here and the driver is initialized
    // on the analyzer that was just built.
    if (!m_featureExtractor->Initialize(&m_commonData, m_depthGenerator, m_depthMetaData, m_feResolution,
                                        m_sceneAnalyzer->GetSceneAnalyzer(), m_iniPath, dataDir)) {
        xnLogError(XN_LOG_MASK_ALL, "UserTracker: Couldn't initialize FeatureExtractor");
        return VELA_STATUS_ERROR;
    }
    m_featureExtractor->ReadParameters();
    m_featureExtractor->GetEventGenerator().AddEventListener(this);
    // This records that the listener was added, so shutdownTracker removes it only once and only
    // when it was added.
    m_listening = true;
    // A failed LBS setup is fatal only when LBS is enabled; otherwise the failure is ignored.
    if (!m_featureExtractor->InitializeLBS(m_depthGenerator) && m_featureExtractor->IsLBSEnabled()) {
        xnLogError(XN_LOG_MASK_ALL, "UserTracker: Couldn't initialize LBS");
        return VELA_STATUS_ERROR;
    }
    return VELA_STATUS_OK;
}

bool UserTracker::initScene() {
    // The old analyzer is released before the new one is created.
    m_sceneAnalyzer.reset();
    SAConfiguration configuration;
    configuration.m_SSE = {1, -1, 1000000000};
    configuration.m_profiling = {0, -1, -1};
    configuration.m_output = {0, -1, -1};
    configuration.m_bitExact = {0, -1, -1};
    configuration.m_resolution = m_saResolution;
    configuration.m_outputResolution = QQVGA;
    configuration.m_verName = "";
    configuration.m_MaxSupportedDepth = 8000;
    // Depth and shift one level below the stream's size.
    m_commonData.Initialize(m_depthGenerator, INVALID, nullptr, nullptr);
    m_sceneAnalyzer = m_algorithms->CreateSceneAnalysis();
    const bool ready = m_sceneAnalyzer->Initialize(&m_commonData, m_depthGenerator, configuration);
    if (!ready) {
        xnLogError(XN_LOG_MASK_ALL, "UserTracker: Couldn't initialize Scene Analyzer");
        // The analyzer is left null on failure; processFrame sees the null and calls initScene
        // again on the next frame.
        m_sceneAnalyzer.reset();
    }
    // The reset runs on success and failure alike, so the driver never keeps pipelines or a
    // pointer tied to the destroyed analyzer.
    m_featureExtractor->Reset();
    m_featureExtractor->SetSceneAnalyzer(ready ? m_sceneAnalyzer->GetSceneAnalyzer() : nullptr);
    return ready;
}

void UserTracker::shutdownTracker() {
    if (m_listening) {
        m_featureExtractor->GetEventGenerator().RemoveEventListener(this);
        m_listening = false;
    }
    // The event listener is removed above, before the analyzer goes.
    m_sceneAnalyzer.reset();
    // Their depth frames go back while the stream and OpenNI2 are still up.
    m_frameRefs.KeepHeldFramesPastShutdown<&UserTracker::freeFrame>();
    m_commonData.SetDepthGenerator(nullptr);
}

int UserTracker::registerUserTrackerCallbacks(VelaUserTrackerCallbacks* callbacks, void* cookie) {
    // A null callbacks struct passes a null readyForNextFrame through.
    registerReadyForNextFrame(callbacks != nullptr ? &callbacks->readyForNextFrame : nullptr, cookie);
    return VELA_STATUS_OK;
}

// The callbacks argument is not used: whatever was registered is removed.
void UserTracker::unregisterUserTrackerCallbacks(VelaUserTrackerCallbacks*) { unregisterReadyForNextFrame(); }
