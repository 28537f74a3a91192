/*
 * Forwards setup to the held multi-user driver and gives each id one LibrarySkeletonUser wrapper,
 * which is rebound to the driver's pipeline on every lookup.
 */
#include "UserTracker/LibrarySkeletonDriver.h"

bool LibrarySkeletonDriver::Initialize(NACommonData* commonData, const xn::DepthGenerator& depth,
                                       const xn::DepthMetaData& depthMD, Resolution resolution,
                                       const SceneAnalyzer* sceneAnalyzer, const std::string& iniPath,
                                       const std::string& configurationDir) {
    return m_driver->Initialize(commonData, depth, depthMD, resolution, sceneAnalyzer, iniPath, configurationDir);
}

SkeletonUser* LibrarySkeletonDriver::Wrap(int id, FeatureExtractor* featureExtractor) {
    if (featureExtractor == nullptr) {
        return nullptr;
    }
    // operator[] creates the id's wrapper on its first use and reuses it after that; std::map
    // never moves its elements, so pointers returned earlier stay valid.
    LibrarySkeletonUser& user = m_users[id];
    user.Bind(featureExtractor);
    return &user;
}
