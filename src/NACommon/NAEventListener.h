#pragma once

// What a tracker implements to receive the algorithm modules' events. A
// listener removes itself from every generator it joined before it goes.

#include "NACommon/NAEvent.h"
#include "NACommon/NAResolution.h"

class NAEventListener {
public:
    // Called synchronously, on the producing thread, for every event of a
    // generator the listener has joined; events of kinds and types the
    // listener does not handle are to be ignored.
    virtual void ProcessEvent(const NAEvent& /*event*/) {}

    // The level of the hand-tracking frame the listener reads (null: none):
    // the hand-tracker manager keeps it filled when its last hand stops and
    // its own working level no longer refreshes it. The trackers set none.
    const NAResolution* m_depthRequest = nullptr;

protected:
    NAEventListener() = default;
    NAEventListener(const NAEventListener&) = default;
    NAEventListener& operator=(const NAEventListener&) = default;
    // Never deleted through this base.
    ~NAEventListener() = default;
};
