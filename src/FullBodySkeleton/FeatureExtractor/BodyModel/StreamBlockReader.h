#pragma once

// All-or-nothing reading of a block of the calibration data stream: the
// block is read and checked into a StreamBlock first and applied only when
// the whole of it holds together, so that a refused stream changes nothing.

#include <istream>
#include <string>

#include "OSLayer/XnLog.h"

namespace vela_body_model {

// T provides static ParseBlock(in, block, reason) and ApplyBlock(block).
template <typename T>
bool ReadBlock(std::istream& in, T& target, const char* what) {
    typename T::StreamBlock block;
    std::string reason;
    if (!T::ParseBlock(in, block, reason)) {
        xnLogError(XN_LOG_MASK_ALL, "%s not loaded: %s", what, reason.c_str());
        return false;
    }
    target.ApplyBlock(block);
    return true;
}

}  // namespace vela_body_model
