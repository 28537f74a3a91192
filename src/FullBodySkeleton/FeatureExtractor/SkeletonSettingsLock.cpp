#include "FullBodySkeleton/FeatureExtractor/SkeletonSettingsLock.h"

#include <shared_mutex>

namespace {

std::shared_mutex& SettingsMutex() {
    // Never destroyed: trackers may still be shut down while statics go.
    static std::shared_mutex* mutex = new std::shared_mutex;
    return *mutex;
}

// How many scopes of each kind this thread has open: only the outermost
// takes the mutex (a second shared lock of one thread deadlocks behind a
// waiting writer on implementations that prefer writers).
thread_local int t_readings = 0;
thread_local int t_writings = 0;

}  // namespace

SkeletonSettingsLock::Reading::Reading() : m_locked(t_readings == 0 && t_writings == 0) {
    if (m_locked) {
        SettingsMutex().lock_shared();
    }
    ++t_readings;
}

SkeletonSettingsLock::Reading::~Reading() {
    --t_readings;
    if (m_locked) {
        SettingsMutex().unlock_shared();
    }
}

SkeletonSettingsLock::Writing::Writing() : m_locked(t_writings == 0), m_wasReading(m_locked && t_readings > 0) {
    if (m_wasReading) {
        SettingsMutex().unlock_shared();
    }
    if (m_locked) {
        SettingsMutex().lock();
    }
    ++t_writings;
}

SkeletonSettingsLock::Writing::~Writing() {
    --t_writings;
    if (m_locked) {
        SettingsMutex().unlock();
    }
    if (m_wasReading) {
        SettingsMutex().lock_shared();
    }
}
