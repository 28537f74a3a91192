#pragma once

// The one lock of the skeleton's process-wide settings (the driver's SSE
// switch, the feature extractors' static settings, the smoothing and output
// switches, the learned-estimator switches and the override height), which
// every user tracker in the process shares. A frame holds it for reading,
// so the trackers' frames run side by side; whatever writes a setting (a
// tracker reading its configuration, a new pipeline reading its own, the
// smoothing controls) holds it alone, so no frame sees a setting change
// half-way.
//
// Both scopes nest on one thread, in any order: an event raised during a
// frame may reach a listener that writes a setting. A write nested in a
// read gives up this thread's read for the write's length (a lock cannot
// be upgraded in place without deadlocking two threads that both try), so
// other writers may come in between; the frame reads the settings as they
// are after its own listener's write.

class SkeletonSettingsLock {
public:
    // Reading the settings; shared with other readers.
    class Reading {
    public:
        Reading();
        ~Reading();
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

    private:
        bool m_locked;
    };

    // Writing the settings; alone.
    class Writing {
    public:
        Writing();
        ~Writing();
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;

    private:
        bool m_locked;
        // This thread was reading when the write began: it reads again after.
        bool m_wasReading;
    };

    SkeletonSettingsLock() = delete;
};
