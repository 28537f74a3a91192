#pragma once

// A real depth hub on the fake sensor at 160x120, with shift tables made
// from the closed forms, so that world points and projective points of
// hand-made edge pixels agree.

#include "../../../NACommon/Edges/PaintedDepthHub.h"

class ConversionHub : public vela_test::PaintedDepthHub {
public:
    ConversionHub() : PaintedDepthHub(QQVGA, Tables::kClosedForm) {}
    bool Ready() const { return m_bConversions; }
};
