#pragma once

// The library's skeleton driver: a MultiUserFeatureExtractor, run as the
// user tracker asks. A caller may hand it a derived multi-user driver (one
// that watches its users' runs) and derive to watch the driver's own calls.

#include <map>
#include <memory>
#include <utility>

#include "FullBodySkeleton/FeatureExtractor/MultiUserFeatureExtractor.h"
#include "UserTracker/LibrarySkeletonUser.h"
#include "UserTracker/SkeletonDriver.h"

class LibrarySkeletonDriver : public SkeletonDriver {
public:
    // A null driver is the plain one.
    explicit LibrarySkeletonDriver(std::unique_ptr<MultiUserFeatureExtractor> driver = nullptr)
        : m_driver(driver != nullptr ? std::move(driver) : std::make_unique<MultiUserFeatureExtractor>()) {}

    bool Initialize(NACommonData* commonData, const xn::DepthGenerator& depth, const xn::DepthMetaData& depthMD,
                    Resolution resolution, const SceneAnalyzer* sceneAnalyzer, const std::string& iniPath,
                    const std::string& configurationDir) override;
    void ReadParameters() override { m_driver->ReadParameters(); }
    NAEventGenerator& GetEventGenerator() override { return m_driver->GetSharedData(); }
    bool InitializeLBS(const xn::DepthGenerator& depth) override { return m_driver->InitializeLBS(depth); }
    bool IsLBSEnabled() const override { return m_driver->IsLBSEnabled(); }
    void Update(const xn::DepthGenerator& depth, const xn::DepthMetaData& depthMD,
                const xn::SceneMetaData& labels) override {
        m_driver->Update(depth, depthMD, labels);
    }
    SkeletonUser* GetFeatureExtractor(int id) override { return Wrap(id, m_driver->GetFeatureExtractor(id)); }
    SkeletonUser* CreateFeatureExtractor(int id) override { return Wrap(id, m_driver->CreateFeatureExtractor(id)); }
    bool DeleteFeatureExtractor(int id) override { return m_driver->DeleteFeatureExtractor(id); }
    void Reset() override { m_driver->Reset(); }
    void SetSceneAnalyzer(const SceneAnalyzer* sceneAnalyzer) override { m_driver->SetSceneAnalyzer(sceneAnalyzer); }
    // The id's pipeline itself, for tests that look inside it; null for none.
    FeatureExtractor* GetPipeline(int id) { return m_driver->GetFeatureExtractor(id); }
    void SetSmoothingEnabled(bool enabled) override { m_driver->SetSmoothingEnabled(enabled); }
    bool GetSmoothingEnabled() const override { return m_driver->GetSmoothingEnabled(); }
    void SetSmoothingFactor(float factor) override { m_driver->SetSmoothingFactor(factor); }
    float GetSmoothingFactor() const override { return m_driver->GetSmoothingFactor(); }

private:
    // The id's wrapper bound to featureExtractor; null for none.
    SkeletonUser* Wrap(int id, FeatureExtractor* featureExtractor);

    std::unique_ptr<MultiUserFeatureExtractor> m_driver;
    // One wrapper per id ever handed out.
    std::map<int, LibrarySkeletonUser> m_users;
};
