#pragma once

// The library's own algorithms for a user tracker, timed by stage on the
// frame thread's CPU clock: the scene analysis's update, the skeleton
// driver's update, and within it each user's feature extractor; the
// driver's shared preparation (hub, depth-map containers, dilated and
// distance maps, label statistics, the learned estimator's frame) is its
// update less the users' extractors. Nothing else changes: the stages run
// exactly as the library's own UserTrackerAlgorithms make them.

#include <time.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "FullBodySkeleton/FeatureExtractor/MultiUserFeatureExtractor.h"
#include "UserTracker/LibrarySkeletonDriver.h"
#include "UserTracker/UserTrackerAlgorithms.h"

namespace vela_bench {

inline int64_t ThreadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Sums over the frames since the last Reset, in nanoseconds.
struct StageTimes {
    int64_t frame = 0;       // the whole frame pipeline, the read apart
    int64_t scene = 0;       // the scene analysis's update
    int64_t driver = 0;      // the skeleton driver's update
    int64_t extractors = 0;  // the users' feature extractors in it
    int64_t frames = 0;

    void Reset() { *this = StageTimes(); }
};

// Adds the CPU time of its scope to a sum.
class StageTimer {
public:
    explicit StageTimer(int64_t& sum) : m_sum(sum), m_start(ThreadCpuNs()) {}
    ~StageTimer() { m_sum += ThreadCpuNs() - m_start; }
    StageTimer(const StageTimer&) = delete;
    StageTimer& operator=(const StageTimer&) = delete;

private:
    int64_t& m_sum;
    const int64_t m_start;
};

class TimedSceneAnalysis final : public SceneAnalysis {
public:
    TimedSceneAnalysis(std::unique_ptr<SceneAnalysis> analysis, StageTimes& times)
        : m_analysis(std::move(analysis)), m_times(times) {}
    bool Initialize(NACommonData* commonData, const xn::DepthGenerator& depth,
                    const SAConfiguration& configuration) override {
        return m_analysis->Initialize(commonData, depth, configuration);
    }
    void Update() override {
        StageTimer timer(m_times.scene);
        m_analysis->Update();
    }
    bool IsUserAlive(int id) const override { return m_analysis->IsUserAlive(id); }
    const xn::SceneMetaData& GetLabelMap(Resolution resolution) override {
        return m_analysis->GetLabelMap(resolution);
    }
    bool GetFloor(Plane<float>& floor) const override { return m_analysis->GetFloor(floor); }
    const SceneAnalyzer* GetSceneAnalyzer() const override { return m_analysis->GetSceneAnalyzer(); }

private:
    std::unique_ptr<SceneAnalysis> m_analysis;
    StageTimes& m_times;
};

// The multi-user driver with its users' runs timed.
class TimedMultiUserFeatureExtractor final : public MultiUserFeatureExtractor {
public:
    explicit TimedMultiUserFeatureExtractor(StageTimes& times) : m_times(times) {}

protected:
    void RunFeatureExtractor(FeatureExtractor& extractor, int frameId, SensorTime timestamp, int index) override {
        StageTimer timer(m_times.extractors);
        MultiUserFeatureExtractor::RunFeatureExtractor(extractor, frameId, timestamp, index);
    }

private:
    StageTimes& m_times;
};

// The library's skeleton driver on the timed multi-user driver.
class TimedSkeletonDriver final : public LibrarySkeletonDriver {
public:
    explicit TimedSkeletonDriver(StageTimes& times)
        : LibrarySkeletonDriver(std::make_unique<TimedMultiUserFeatureExtractor>(times)), m_times(times) {}

    void Update(const xn::DepthGenerator& depth, const xn::DepthMetaData& depthMD,
                const xn::SceneMetaData& labels) override {
        StageTimer timer(m_times.driver);
        LibrarySkeletonDriver::Update(depth, depthMD, labels);
    }

private:
    StageTimes& m_times;
};

class TimedAlgorithms final : public UserTrackerAlgorithms {
public:
    explicit TimedAlgorithms(StageTimes& times) : m_times(times) {}
    std::unique_ptr<SceneAnalysis> CreateSceneAnalysis() override {
        return std::make_unique<TimedSceneAnalysis>(UserTrackerAlgorithms::CreateSceneAnalysis(), m_times);
    }
    std::unique_ptr<SkeletonDriver> CreateSkeletonDriver() override {
        return std::make_unique<TimedSkeletonDriver>(m_times);
    }

private:
    StageTimes& m_times;
};

}  // namespace vela_bench
