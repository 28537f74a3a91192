/*
 * Out-of-line library wrappers that call the header's inline functions.
 */
#include "InlineProbe.h"

int LibraryTruncate(float value) { return ProbeTruncate(value); }

int LibraryDouble(int value) { return ProbeDouble(value); }
