#pragma once

// Inline functions that a library calls out of line and a test program emits
// too, as the math headers' templates are: the linked program keeps one copy.

__attribute__((noinline)) inline int ProbeTruncate(float value) { return static_cast<int>(value); }

__attribute__((noinline)) inline int ProbeDouble(int value) { return value * 2; }

// The library's own calls.
int LibraryTruncate(float value);
int LibraryDouble(int value);
