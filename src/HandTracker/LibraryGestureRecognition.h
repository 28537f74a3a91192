/*
 * Adapts a DUZGestureRecognizerManager to the GestureRecognition interface. Every override
 * forwards straight to the manager, except SetRunning, which writes the manager's m_running field,
 * and GetEventGenerator, which returns the manager itself. The manager is built on the shared
 * detectors. Because m_detectors is declared before m_manager, it is initialized first, so
 * *m_detectors is valid in the initializer list. Reordering the members would break this. Holding
 * the shared_ptr keeps the detectors alive while the manager uses them.
 */
#pragma once

// The library's gesture recognition: a DUZGestureRecognizerManager, run as
// the hand tracker asks, on the detectors it shares with the tracker's hand
// tracking.

#include <memory>
#include <utility>

#include "HandAnalysis/DUZGestureRecognizerManager.h"
#include "HandTracker/GestureRecognition.h"

class LibraryGestureRecognition final : public GestureRecognition {
public:
    explicit LibraryGestureRecognition(std::shared_ptr<DUZSharedDetectors> detectors)
        : m_detectors(std::move(detectors)), m_manager(*m_detectors) {}

    int Initialize(NACommonData* commonData, const xn::DepthGenerator& generator, const xn::DepthMetaData& depthMD,
                   const std::string& iniFile, int maxDepth, int verbose) override {
        return m_manager.Initialize(commonData, generator, depthMD, iniFile, maxDepth, verbose);
    }
    void SetRunning(int running) override { m_manager.m_running = running; }
    void Update(const xn::DepthGenerator& generator, const xn::DepthMetaData& depthMD) override {
        m_manager.Update(generator, depthMD);
    }
    void ActivateGesture(GestureType type, int active, Box3D<float>* worldBounds) override {
        m_manager.ActivateGesture(type, active, worldBounds);
    }
    void Reset(int resetBackground) override { m_manager.Reset(resetBackground); }
    NAEventGenerator& GetEventGenerator() override { return m_manager; }

private:
    std::shared_ptr<DUZSharedDetectors> m_detectors;
    DUZGestureRecognizerManager m_manager;
};
