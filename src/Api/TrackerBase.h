#pragma once

// The base of both trackers: everything a tracker needs of OpenNI2. Each
// tracker initialises OpenNI2 for itself, uses one device (its own, opened
// on the default device, or one the application lends it), one depth stream
// of at least 320x240, the adapter's depth node through which every
// algorithm sees the stream's frames with the tracker's depth metadata, the
// new-frame listener that tells the application a frame is ready, and the
// lock of the derived tracker's table of output-frame references. The base
// sets these up in a fixed order, hands over to the derived tracker's own
// initialisation, and takes them down in the reverse order.

#include <OpenNI.h>

#include <mutex>
#include <vector>

#include "Api/DepthFrameReader.h"
#include "Api/ReadyForNextFrameNotifier.h"
#include "OSLayer/XnCriticalSection.h"
#include "Vela.h"
#include "XnAdapter/XnDepthMetaData.h"
#include "XnAdapter/XnNodes.h"

class TrackerBase {
public:
    // The narrowest depth stream a tracker runs on.
    static constexpr int kMinWidth = 320;
    static constexpr int kMinHeight = 240;

    // Initialises OpenNI2 for this object; a failure is logged and makes
    // every initialisation fail.
    TrackerBase();
    // Derived trackers run shutdown() first, while they still exist.
    virtual ~TrackerBase();
    TrackerBase(const TrackerBase&) = delete;
    TrackerBase& operator=(const TrackerBase&) = delete;

    // Sets the tracker up on the application's open device, which stays the
    // application's; returns VELA_STATUS_OK or, after logging the reason,
    // VELA_STATUS_ERROR. Whatever was set up before a failure is taken down
    // by shutdown() or the destructor.
    int initialize(openni::Device* device);
    // The same on the first device OpenNI2 finds, which the tracker then
    // opens, owns and closes.
    int initialize();
    // Takes the new-frame listener off the stream, waiting for a call in
    // flight, runs the derived shutdownTracker(), then releases the node's
    // frame, stops and destroys the stream and closes a device the tracker
    // owns.
    void shutdown();

    // Removes the derived tracker's event registrations and deletes its
    // algorithm objects. Its slot in the virtual table comes before
    // initializeTracker's.
    virtual void shutdownTracker() = 0;
    // The derived tracker's own set-up, run last; VELA_STATUS_OK or
    // VELA_STATUS_ERROR after logging why.
    virtual int initializeTracker() = 0;
    // Called on OpenNI2's stream thread for each new depth frame: calls the
    // application's registered ready-for-next-frame callback, if any. Not
    // virtual: the stream thread may call it while a class derived from a
    // tracker is being destroyed, before the tracker's own destructor has
    // taken the listener off the stream, and must then read nothing that
    // the destruction changes, the object's virtual table included.
    void raiseReadyForNextFrame();

    // True, after logging "<trackerName>: can't <what> in a
    // ready-for-next-frame callback ...", when a tracker's ready callback is
    // running on this thread: that thread is OpenNI2's, on which nothing may
    // call into OpenNI2, and a shut-down there would destroy the stream
    // whose callback is running.
    static bool RefuseInReadyCallback(const char* trackerName, const char* what);

    // The depth stream: coordinate conversions run on it.
    const openni::VideoStream& GetDepthStream() const { return m_depthStream; }
    // What OpenNI2's coordinate converter reads of the depth stream, as of
    // the set-up or the last read of a frame in another mode: a ready
    // callback converts with it, as nothing may call OpenNI2 there. Zero
    // before the set-up.
    struct DepthProjection {
        int resolutionX = 0;
        int resolutionY = 0;
        float horizontalFov = 0.0f;
        float verticalFov = 0.0f;
    };
    DepthProjection GetDepthProjection() const;

    // Gives the depth frame of an output frame back to OpenNI2. On a ready
    // callback's thread, where nothing may call OpenNI2, it is kept instead
    // until the tracker's next read or its shut-down, on the application's
    // thread.
    void releaseDepthFrame(OniFrame* depthFrame);
    // True once the application has closed the device it lent the tracker.
    // OpenNI2 keeps the tracker's stream, but the driver's part of it went
    // with the device: whatever reached it would fault.
    bool DeviceWasClosed() const;

protected:
    // Registers the first entry of the application's callback record (null
    // for none) with its cookie, replacing an earlier one.
    void registerReadyForNextFrame(const VelaReadyForNextFrameCallback* pCallback, void* cookie);
    // After it returns the callback is not called again.
    void unregisterReadyForNextFrame();

    // A tracker's read-frame call (see ReadTrackerFrame), refused, after
    // logging why, in a ready callback and once the application has closed
    // the device it lent (DeviceWasClosed).
    template <class Frame, class Process>
    int readNextFrame(const char* trackerName, Frame** out, Process process) {
        if (out != nullptr) {
            *out = nullptr;
        }
        if (RefuseInReadyCallback(trackerName, "read a frame")) {
            return VELA_STATUS_ERROR;
        }
        xnl::AutoCSLocker reading(m_readLock);
        if (DeviceWasClosed()) {
            xnLogError(XN_LOG_MASK_ALL, "%s: Couldn't read a depth frame: the application closed the device",
                       trackerName);
            return VELA_STATUS_ERROR;
        }
        releaseDeferredDepthFrames();
        return ReadTrackerFrame(m_depthStream._getHandle(), trackerName, out, [&](OniFrame* depthFrame) {
            keepDepthProjectionOf(depthFrame->videoMode);
            return process(depthFrame);
        });
    }

    // Null before initialisation and after shutdown.
    openni::Device* m_device;
    // m_device's OpenNI2 handle when the tracker was set up on it: the
    // application may close a device it lent, which changes the handle.
    OniDeviceHandle m_deviceHandle;
    bool m_ownsDevice;
    openni::VideoStream m_depthStream;
    // Reads m_depthStream; holds the current frame and the device families.
    xn::DepthGenerator m_depthGenerator;
    xn::DepthMetaData m_depthMetaData;
    // True once the OpenNI2 objects have been taken down, until an
    // initialisation completes.
    bool m_shutDown;
    bool m_openNIInitialized;
    // Guards the derived tracker's output-frame reference counts.
    xnl::CriticalSection m_frameRefLock;
    // Held through a whole read-frame call: reads from several threads
    // take one frame each in turn, so that no frame is tracked after a
    // newer one (which would look like a recording starting over).
    xnl::CriticalSection m_readLock;

private:
    // The steps after the device is known.
    int initializeOnDevice(openni::Device* device, bool ownsDevice);
    // Takes the new-frame callback off the stream; returns once OpenNI2 no
    // longer runs it.
    void stopListening();
    // The new-frame callback OpenNI2 calls on its stream thread. It calls
    // nothing of OpenNI2: this OpenNI2 remembers every thread that ever
    // called into it and asks after ended ones when a new thread calls,
    // which faults once their stacks are gone, and the stream thread ends
    // with the stream.
    static void ONI_CALLBACK_TYPE OnNewFrame(OniStreamHandle stream, void* cookie);
    // Stream, node frame and owned device, without the derived part.
    void releaseOpenNIObjects();
    // Reads the stream's projection into m_depthProjection.
    void keepDepthProjection();
    // The same when a frame comes in another mode than the one kept: the
    // properties are read only then, as a file player replaces them when a
    // recording starts over.
    void keepDepthProjectionOf(const OniVideoMode& frameMode);
    // The depth frames whose release a ready callback left to the
    // application's thread.
    void releaseDeferredDepthFrames();

    // Set while the new-frame callback is registered on m_depthStream.
    OniCallbackHandle m_newFrameCallback;
    ReadyForNextFrameNotifier m_readyForNextFrame;
    // Written on the reading thread, read on any.
    mutable std::mutex m_projectionLock;
    DepthProjection m_depthProjection;
    std::mutex m_deferredLock;
    std::vector<OniFrame*> m_deferredDepthFrames;
};
