// Touching users: a user whose components take in more than 100,000 mm^2 of
// another user's previous pixels holds both; the pair is followed by an
// event, merged when its area no longer fits two people, and its pixels are
// split back along a column that follows the pair.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "SceneAnalyzer/ConverterLookups.h"
#include "SceneAnalyzer/Segmentation.h"

namespace {

// The comparisons are strict, so a total of exactly this value does not count as touching.
constexpr int kTouchingArea = 100000;

}  // namespace

// A component that addCC refuses is left unowned, and the taken user's list is reset either way.
void Segmentation::UserSwallowingUser(User& taker, User& taken) {
    for (const int* c = taken.ccBegin(); c != taken.ccEnd(); ++c) {
        m_ccUserId[*c] = taker.addCC(*c) ? taker.id() : 0;
    }
    taken.resetCCs();
}

// The pair is matched in either order, and the first match is returned.
TouchingEvent* Segmentation::ExistingTouching(int a, int b) {
    for (TouchingEvent& event : m_touchings) {
        if ((event.m_firstId == a && event.m_secondId == b) || (event.m_firstId == b && event.m_secondId == a)) {
            return &event;
        }
    }
    return nullptr;
}

// The table is rebuilt from zero each time: row i sums, over user i's components, their metric
// toward each other user.
void Segmentation::findTouching() {
    for (int i = 0; i <= kMaxUsers; ++i) {
        std::fill(m_touchTable[i], m_touchTable[i] + kMaxUsers + 1, 0);
    }
    for (int i = 1; i <= kMaxUsers; ++i) {
        const User& user = m_users[i];
        for (const int* c = user.ccBegin(); c != user.ccEnd(); ++c) {
            for (int j = 1; j <= kMaxUsers; ++j) {
                m_touchTable[i][j] += m_ccUserMetric[*c][j];
            }
        }
    }
    for (int i = 1; i <= kMaxUsers; ++i) {
        for (int j = 1; j <= kMaxUsers; ++j) {
            if (i != j && m_users[i].alive() && m_users[j].alive() && m_touchTable[i][j] > kTouchingArea) {
                // When i exceeds the threshold with several users, the highest j is stored, since
                // later writes replace earlier ones.
                m_users[i].m_swallowedId = static_cast<unsigned short>(j);
                m_users[j].m_isSwallowed = true;
            }
        }
    }
    // Stored events reapply their relation even below the threshold and without checking whether
    // the users are alive, and they override the ids set above.
    for (const TouchingEvent& event : m_touchings) {
        m_users[event.m_secondId].m_isSwallowed = true;
        m_users[event.m_firstId].m_swallowedId = event.m_secondId;
    }
}

// This reads the table built by findTouching, so it must run after it.
void Segmentation::firstTreatmentForTouching() {
    for (int i = 1; i <= kMaxUsers; ++i) {
        for (int j = 1; j <= kMaxUsers; ++j) {
            if (i != j && m_users[i].alive() && m_users[j].alive() && m_touchTable[i][j] > kTouchingArea) {
                UserSwallowingUser(m_users[i], m_users[j]);
            }
        }
    }
}

// Every event is invalidated first, and only pairs confirmed in this pass keep theirs; the rest
// are erased at the end.
void Segmentation::checkTouchings(int* area, long long* sumX, long long* sumY, long long* sumZ, Box3D<int>* boxes,
                                  Box3D<int>* roomBoxes) {
    const WorldPointConverter<float>& converter = *m_converter;
    const int cx = converter.m_nCenterX;
    for (TouchingEvent& event : m_touchings) {
        event.m_valid = false;
    }
    // A user's height in mm from its box at the depth of its centre.
    auto boxHeight = [&](const User& user) {
        const Box3D<int>& box = user.box();
        const long long rows = box.max.y >= box.min.y ? static_cast<long long>(box.max.y) - box.min.y : 0;
        return static_cast<int>(static_cast<float>(rows) *
                                scene_analysis::MmPerPixel(converter, user.currentCenter().y));
    };
    for (int i = 1; i <= kMaxUsers; ++i) {
        if (!m_users[i].alive() || area[i] == 0) {
            continue;
        }
        for (int j = 1; j <= kMaxUsers; ++j) {
            // Checking area[i] again stops the inner loop once i has been merged away and zeroed.
            if (j == i || !m_users[j].alive() || m_touchTable[i][j] <= kTouchingArea || area[i] == 0) {
                continue;
            }
            const long long total = static_cast<long long>(area[i]) + area[j];
            const int xc = static_cast<int>((sumX[i] + sumX[j]) / total);
            const int zc = static_cast<int>((sumZ[i] + sumZ[j]) / total);
            // The pair's mean column, taken as an offset from the centre column, becomes a length
            // at the pair's mean depth.
            const int x = converter.LengthAtDepthInt(zc, xc - cx);
            TouchingEvent* event = ExistingTouching(i, j);
            // When the holder's area falls below the event's minimum, j takes i's components only
            // if i's age is lower; either way, the event lapses.
            if (event != nullptr && area[i] < event->MinimumArea()) {
                if (m_users[i].age() < m_users[j].age()) {
                    UserSwallowingUser(m_users[j], m_users[i]);
                    // The pair's accumulators move to j, and i is zeroed so that later pairs skip
                    // it.
                    boxes[j] = boxes[i];
                    roomBoxes[j] = roomBoxes[i];
                    area[j] = area[i];
                    // All of the centre's sums: the older user's own row
                    // sum would put the merged centre at the wrong height.
                    sumX[j] = sumX[i];
                    sumY[j] = sumY[i];
                    sumZ[j] = sumZ[i];
                    boxes[i] = Box3D<int>();
                    area[i] = 0;
                }
            } else if (event != nullptr) {
                event->m_valid = true;
                event->m_firstId = static_cast<unsigned short>(i);
                event->m_secondId = static_cast<unsigned short>(j);
                // For example, a centre moving from 200 to 350 gives d = 150, so the offset goes
                // from 50 to -100 and the split stays at world x 250.
                const int d = x - event->m_center.x;
                if (std::abs(d) <= 100) {
                    event->m_columnShift = converter.PixelsAtDepthInt(zc, x) -
                                           converter.PixelsAtDepthInt(event->m_center.y, event->m_center.x);
                } else {
                    // The split line stays where it was in the world.
                    event->m_columnShift = 0;
                    event->m_splitOffset -= d;
                }
                event->m_center = Vector2D<int>(x, zc);
                event->m_splitCol = converter.PixelsAtDepthInt(zc, x + event->m_splitOffset) + cx;
                // Each member's slot is chosen by whether it was first when the event was created,
                // and it keeps the greatest height seen.
                int& height = i == event->m_createdFirstId ? event->m_firstHeight : event->m_secondHeight;
                height = std::max(height, boxHeight(m_users[i]));
            } else if (m_users[i].area() != 0 && m_users[j].area() != 0) {
                // Weighting each centre by the square root of the other's area puts the split
                // nearer the smaller user. For example, xi = 100 with area 40000 and xj = 200 with
                // area 10000 give (100 * 100 + 200 * 200) / 300 = 166.
                const float ai = std::sqrt(static_cast<float>(m_users[i].area()));
                const float aj = std::sqrt(static_cast<float>(m_users[j].area()));
                const float xi = static_cast<float>(m_users[i].currentCenter().x);
                const float xj = static_cast<float>(m_users[j].currentCenter().x);
                // Nearer to the centre of the smaller user.
                const int s = static_cast<int>((xi * aj + xj * ai) / (aj + ai));
                const Box3D<int>& bi = m_users[i].box();
                const Box3D<int>& bj = m_users[j].box();
                // The user whose box midpoint lies farther right is on the right; on a tie, it is
                // j.
                const int right =
                    static_cast<long long>(bi.min.x) + bi.max.x <= static_cast<long long>(bj.min.x) + bj.max.x ? j : i;
                const int hi = std::max(800, boxHeight(m_users[i]));
                const int hj = std::max(800, boxHeight(m_users[j]));
                // The split is stored as an offset from the pair's centre, next to its column and
                // the larger of the two areas.
                m_touchings.push_back(TouchingEvent(static_cast<unsigned short>(i), static_cast<unsigned short>(j),
                                                    right, s - x, converter.PixelsAtDepthInt(zc, s) + cx,
                                                    Vector2D<int>(x, zc), hi, hj,
                                                    std::max(m_users[i].area(), m_users[j].area())));
            }
        }
    }
    m_touchings.erase(std::remove_if(m_touchings.begin(), m_touchings.end(),
                                     [](const TouchingEvent& event) { return !event.m_valid; }),
                      m_touchings.end());
}

// For each event with both users alive, pixels the holder labels as its own are given back to the
// other user. This happens when the previous frame, shifted by the event's column shift, had the
// other user there, or when the previous frame did not have the holder there and the pixel lies on
// the other user's side of the split column.
void Segmentation::remapTouching() {
    XnLabel* labels = Labels().WritableData();
    const XnLabel* previous = PreviousLabels().Data();
    for (const TouchingEvent& event : m_touchings) {
        const int a = event.m_firstId;
        const int b = event.m_secondId;
        if (!m_users[a].alive() || !m_users[b].alive()) {
            continue;
        }
        const Box3D<int>& box = m_users[a].box();
        const int s = event.m_columnShift;
        const int k = event.m_splitCol;
        const bool holderOnRight = a == event.m_rightId;
        // The column range is clamped so that x - s also stays within the image; for example, with
        // s = 5 the first column is 5.
        const int x0 = std::max(std::max(box.min.x, s), 0);
        const int x1 = std::min(std::min(box.max.x, s + m_width - 1), m_width - 1);
        for (int y = std::max(box.min.y, 0); y <= std::min(box.max.y, m_height - 1); ++y) {
            for (int x = x0; x <= x1; ++x) {
                XnLabel& label = labels[y * m_width + x];
                if (label != a) {
                    continue;
                }
                const int before = previous[y * m_width + x - s];
                if (before == b) {
                    label = static_cast<XnLabel>(b);
                } else if (before != a && ((holderOnRight && x < k) || (!holderOnRight && x > k))) {
                    label = static_cast<XnLabel>(b);
                }
            }
        }
    }
}
