#pragma once

// Output frames that the application still holds when their tracker shuts
// down. A frame stays valid until its last reference is released, but the
// references die with the tracker's handle: such a frame keeps its records
// (users, user map, hands, gestures) for the application to read, loses
// only its depth frame, which cannot outlive the tracker's stream, and is
// freed by velaShutdown.

namespace vela_api {

// Keeps a frame whose tracker shut down, with the function that frees it.
// Never throws.
void KeepFramePastShutdown(void* frame, void (*free)(void*)) noexcept;
// Frees every frame kept; called by velaShutdown.
void FreeFramesPastShutdown();

}  // namespace vela_api
