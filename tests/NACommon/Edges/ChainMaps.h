#pragma once

// Small chain maps with a zero border, and chains as point lists, for the
// chain coder's and the connector's tests.

#include <utility>
#include <vector>

#include "NACommon/Edges/ChainCode.h"

namespace vela_test {

using Points = std::vector<std::pair<int, int>>;

class ChainMap {
public:
    ChainMap(int width, int height) : m_nWidth(width), m_values(width * height, 0) {}
    void Set(int x, int y, short value) { m_values[y * m_nWidth + x] = value; }
    short At(int x, int y) const { return m_values[y * m_nWidth + x]; }
    short* Data() { return m_values.data(); }
    int Pitch() const { return m_nWidth; }

private:
    int m_nWidth;
    std::vector<short> m_values;
};

inline Points PointsOf(const PointChainT& chain) {
    Points points;
    for (int i = 0; i < chain.count; ++i) {
        points.emplace_back(chain.items[i].x, chain.items[i].y);
    }
    return points;
}

}  // namespace vela_test
