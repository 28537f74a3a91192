/*
 * Adapts a DUZHandTrackerManager to the HandTracking interface. Each override passes its arguments
 * and result to the manager unchanged, and GetEventGenerator returns the manager as its
 * NAEventGenerator. The manager is built from *m_detectors in the initializer list. That is valid
 * only because m_detectors is declared, and so initialized, before m_manager; swapping the two
 * members would dereference an empty pointer. The shared_ptr member keeps the detectors alive for
 * as long as this object and its manager exist.
 */
#pragma once

// The library's hand tracking: a DUZHandTrackerManager, run as the hand
// tracker asks, on the detectors it shares with the tracker's gesture
// recognition.

#include <memory>
#include <utility>

#include "HandAnalysis/DUZHandTrackerManager.h"
#include "HandTracker/HandTracking.h"

class LibraryHandTracking final : public HandTracking {
public:
    explicit LibraryHandTracking(std::shared_ptr<DUZSharedDetectors> detectors)
        : m_detectors(std::move(detectors)), m_manager(*m_detectors) {}

    int Initialize(NACommonData* commonData, const xn::DepthGenerator& generator, const xn::DepthMetaData& depth,
                   const std::string& iniFile, int maxDepth, int verbose) override {
        return m_manager.Initialize(commonData, generator, depth, iniFile, maxDepth, verbose);
    }
    void Update(const xn::DepthGenerator& generator, const xn::DepthMetaData& depth,
                const xn::ImageMetaData& image) override {
        m_manager.Update(generator, depth, image);
    }
    unsigned int StartTracking(const xn::DepthGenerator& generator, const xn::DepthMetaData& depth,
                               const Vector3D<float>& point, const Vector2D<float>& handSize) override {
        return m_manager.StartTracking(generator, depth, point, handSize);
    }
    int StopTracking(unsigned int id) override { return m_manager.StopTracking(id); }
    void StopTrackingAllHands() override { m_manager.StopTrackingAllHands(); }
    NAEventGenerator& GetEventGenerator() override { return m_manager; }

private:
    std::shared_ptr<DUZSharedDetectors> m_detectors;
    DUZHandTrackerManager m_manager;
};
