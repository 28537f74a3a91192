#pragma once

// The per-pixel passes before edge building that both per-user edge
// detectors run alike, on jump maps of their own value type (unsigned
// short, or int16_t saturating at 32767).

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "QuorLibrary/Math/Box2D.h"
#include "XnAdapter/XnSceneMetaData.h"

namespace edge_stages {

// The box the passes cover (inside the image) and where the image itself
// ends: a box side on the image's border is no silhouette there.
struct JumpArea {
    int minX, maxX, minY, maxY;
    Box2D<int> image;
};

template <typename T>
T StoredJump(int d) {
    if constexpr (std::is_signed<T>::value) {
        return static_cast<T>(std::min(d, 32767));
    } else {
        return static_cast<T>(d);
    }
}

// Horizontal and vertical jumps of the user's pixels in the area (values v:
// depth or shift). A pixel on the box's side gets borderJump (0 on the
// image's side); one next to a non-user neighbour that has no value or is
// not a step (threshold) nearer gets borderJump; otherwise, when its
// preceding neighbour is at least minJump nearer, the jump on itself, and
// when that neighbour (a user pixel) is at least minJump farther, the jump
// raises the neighbour's value. Non-user pixels get 0.
template <typename T>
void ComputeJumps(const unsigned short* v, const XnLabel* labels, XnLabel user, int width, const JumpArea& area,
                  int threshold, int minJump, T borderJump, T* horizontal, T* vertical) {
    const auto jump = [&](int i, int o, T* map) -> T {
        const int d = static_cast<int>(v[i]) - static_cast<int>(v[i - o]);
        if (d > -minJump) {
            if (labels[i - o] == user && d >= minJump && d > map[i - o]) {
                map[i - o] = StoredJump<T>(d);
            }
            return 0;
        }
        return StoredJump<T>(-d);
    };
    const auto border = [&](int i, int o) {
        return labels[i + o] != user &&
               (v[i + o] == 0 || static_cast<int>(v[i]) - static_cast<int>(v[i + o]) < threshold);
    };
    const Box2D<int>& image = area.image;
    for (int y = area.minY; y <= area.maxY; ++y) {
        for (int x = area.minX; x <= area.maxX; ++x) {
            const int i = y * width + x;
            if (labels[i] != user) {
                horizontal[i] = 0;
                vertical[i] = 0;
                continue;
            }
            if (x == area.minX) {
                horizontal[i] = x == image.min.x ? 0 : borderJump;
            } else if (x == area.maxX) {
                horizontal[i] = x == image.max.x ? 0 : borderJump;
            } else if (border(i, -1) || border(i, 1)) {
                horizontal[i] = borderJump;
            } else {
                horizontal[i] = jump(i, 1, horizontal);
            }
            if (y == area.minY) {
                vertical[i] = y == image.min.y ? 0 : borderJump;
            } else if (y == area.maxY) {
                vertical[i] = y == image.max.y ? 0 : borderJump;
            } else if (border(i, -width) || border(i, width)) {
                vertical[i] = borderJump;
            } else {
                vertical[i] = jump(i, width, vertical);
            }
        }
    }
}

// Keeps the jumps that are a maximum along their own direction (the larger
// of the two, either on a tie): class 1 (strong) at or above the threshold,
// 2 (weak) below, 0 elsewhere. The box's first and last rows and columns are
// 1 wherever their jump across the box side is not 0. columnRising holds a
// flag per image column (bool or a byte).
template <typename T, typename Flag>
void SuppressNonMaxima(const T* horizontal, const T* vertical, T* classes, Flag* columnRising, int width,
                       const JumpArea& area, int threshold) {
    const T* H = horizontal;
    const T* V = vertical;
    const int w = width;
    const auto classOf = [threshold](int value) { return value >= threshold ? 1 : 2; };

    for (int x = area.minX; x <= area.maxX; ++x) {
        const int i = area.minY * w + x;
        classes[i] = V[i] != 0 ? 1 : 0;
        columnRising[x] = V[i + w] > V[i];
    }
    for (int y = area.minY + 1; y < area.maxY; ++y) {
        const int row = y * w;
        classes[row + area.minX] = H[row + area.minX] != 0 ? 1 : 0;
        classes[row + area.maxX] = H[row + area.maxX] != 0 ? 1 : 0;
        bool rowRising = H[row + area.minX + 1] > H[row + area.minX];
        for (int x = area.minX + 1; x < area.maxX; ++x) {
            const int i = row + x;
            const int hValue = H[i];
            const int vValue = V[i];
            bool verticalMax = false;
            if (V[i + w] < vValue) {
                verticalMax = columnRising[x];
                columnRising[x] = false;
            } else if (V[i + w] > vValue) {
                columnRising[x] = true;
            }
            bool horizontalMax = false;
            if (H[i + 1] < hValue) {
                horizontalMax = rowRising;
                rowRising = false;
            } else if (H[i + 1] > hValue) {
                rowRising = true;
            }
            int c = 0;
            if (vValue < hValue) {
                c = horizontalMax ? classOf(hValue) : 0;
            } else if (vValue == hValue) {
                c = (horizontalMax || verticalMax) ? classOf(hValue) : 0;
            } else {
                c = verticalMax ? classOf(vValue) : 0;
            }
            classes[i] = static_cast<T>(c);
        }
    }
    for (int x = area.minX; x <= area.maxX; ++x) {
        const int i = area.maxY * w + x;
        classes[i] = V[i] != 0 ? 1 : 0;
    }
}

}  // namespace edge_stages
