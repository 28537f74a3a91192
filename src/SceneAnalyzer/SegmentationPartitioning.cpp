// Revision of the users' component lists after the first assignment by
// overlap: background pieces are dropped, parts across a user's last split
// and groups not connected to the body go to another user or are freed, and
// freed background pieces are handed to the background model.

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "SceneAnalyzer/ConverterLookups.h"
#include "SceneAnalyzer/Farfield.h"
#include "SceneAnalyzer/Segmentation.h"
#include "SceneAnalyzer/SegmentationBoxes.h"

using scene_analysis::Grow;

namespace {

// The depth ranges of two component boxes come within 1499 mm.
bool NearInDepth(const Box3D<int>& a, const Box3D<int>& b) {
    // The casts to long long keep the 1499 mm margins from overflowing int at extreme depths. For
    // example, boxes spanning 2000..2500 and 3900..4200 count as near, because 2500 >= 3900 - 1499
    // = 2401 and 2000 <= 4200 + 1499.
    return static_cast<long long>(a.max.z) >= static_cast<long long>(b.min.z) - 1499 &&
           static_cast<long long>(a.min.z) <= static_cast<long long>(b.max.z) + 1499;
}

}  // namespace

// Each user's total and foreground areas are summed over its components. For each component not
// kept by the rules below, the background flag is set and the owner is cleared, which leaves it
// unowned for mergeResetCCsIntoBG to hand on.
void Segmentation::excludeBgCCs() {
    long long area[kMaxUsers + 1] = {};
    long long fg[kMaxUsers + 1] = {};
    bool anyBackground = false;
    for (int u = 1; u <= kMaxUsers; ++u) {
        const User& user = m_users[u];
        for (const int* c = user.ccBegin(); c != user.ccEnd(); ++c) {
            area[u] += m_ccArea[*c];
            fg[u] += m_ccFgArea[*c];
            // A component counts as mostly background when its area is more than ten times its
            // foreground area; for example, area 1100 with foreground 100 gives 1100 > 1000.
            anyBackground = anyBackground || m_ccArea[*c] > 10LL * m_ccFgArea[*c];
        }
    }
    // With no such component, every component meets a <= 10 * f below and would be kept, so the
    // loops are skipped.
    if (!anyBackground) {
        return;
    }
    // Both users of a touching pair take the larger of their two totals, so neither member is
    // judged on a share of the pair's pixels.
    for (const TouchingEvent& event : m_touchings) {
        const int p = event.m_firstId;
        const int q = event.m_secondId;
        area[p] = area[q] = std::max(area[p], area[q]);
        fg[p] = fg[q] = std::max(fg[p], fg[q]);
    }
    for (int u = 1; u <= kMaxUsers; ++u) {
        User& user = m_users[u];
        // Strict mode holds for any user in a swallowing relation, and otherwise when foreground
        // is under a quarter of the area. For example, foreground 20000 of area 100000 gives 80000
        // < 100000, so strict.
        const bool strict = user.m_isSwallowed || user.m_swallowedId != 0 ? true : 4 * fg[u] < area[u];
        const long long height = user.height();
        // The bar for a foreground share is h / 4. With height 300, 300 * 300 / 3 = 30000, but an
        // area of 20000 caps h at 20000, so a component with 5000 foreground stays.
        const long long h = std::min(height * height / 3, area[u]);
        int i = 0;
        while (i < user.m_ccCount) {
            const int c = user.m_ccList[i];
            const long long a = m_ccArea[c];
            const long long f = m_ccFgArea[c];
            // A component is kept if it is large under strict mode, at least a tenth foreground,
            // or holds a large enough share of foreground.
            bool keep = (a > 5000 && strict) || a <= 10 * f || f >= h / 4;
            if (!keep) {
                // A component with a small share of the user's foreground stays only while the
                // user's foreground is at most 50000. Otherwise it stays only if the user is not
                // foreground.
                keep = 10 * f < fg[u] ? fg[u] <= 50000 : !user.isFg();
            }
            if (keep) {
                ++i;
                continue;
            }
            // The index is not advanced after this, so the entry moved into slot i is checked
            // next.
            m_ccToBackground[c] = true;
            m_ccUserId[c] = 0;
            // The last entry takes this place and is looked at next.
            user.eraseCC(c);
        }
    }
}

// The candidate is the alive user other than the current owner with the largest positive metric
// for c; on a tie, the lower id wins because of the strict comparison. Only when no candidate
// exists are the cut and background flags written and the component freed.
void Segmentation::ReassignUserId(int c, bool toBackground, bool cutInDepth) {
    const int u = m_ccUserId[c];
    int best = 0;
    for (int e = 1; e <= kMaxUsers; ++e) {
        // A user killed earlier in this frame takes nothing.
        if (e != u && m_users[e].alive() && m_ccUserMetric[c][e] > 0 &&
            (best == 0 || m_ccUserMetric[c][e] > m_ccUserMetric[c][best])) {
            best = e;
        }
    }
    if (best != 0) {
        // The owner's touch total toward the taker drops by c's metric, because c no longer counts
        // in the owner's overlap with that user.
        m_touchTable[u][best] -= m_ccUserMetric[c][best];
        if (m_users[best].addCC(c)) {
            m_ccUserId[c] = static_cast<unsigned short>(best);
        }
        return;
    }
    m_ccCutInDepth[c] = cutInDepth;
    m_ccToBackground[c] = toBackground;
    m_ccUserId[c] = 0;
}

// The result is the longest run of pixels labelled c in any single row of a band at the top of the
// component, converted to mm at the component's depth. For example, a run of 40 pixels at 2.5 mm
// per pixel gives 100.
int Segmentation::calcUpperWidth(int c) {
    const Box3D<int>& box = m_ccBox[c];
    const int z = m_ccCenterZ[c];
    const int top = std::max(box.min.y, 0);
    // The band ends 50 mm below the box top, at the box bottom, or at the last image row,
    // whichever comes first.
    const int bottom =
        std::min(std::min(box.max.y, box.min.y + static_cast<int>(50 * scene_analysis::PixelsPerMm(*m_converter, z))),
                 m_height - 1);
    const XnLabel* labels = Labels().Data();
    int widest = 0;
    for (int y = top; y <= bottom; ++y) {
        int run = 0;
        for (int x = std::max(box.min.x, 0); x <= std::min(box.max.x, m_width - 1); ++x) {
            // Any pixel with another label resets the run, so gaps split a row into separate runs.
            run = labels[y * m_width + x] == c ? run + 1 : 0;
            widest = std::max(widest, run);
        }
    }
    return static_cast<int>(static_cast<float>(widest) * scene_analysis::MmPerPixel(*m_converter, z));
}

// For each alive, non-empty user that has a split column or a depth partition, components lying
// across the split from the predicted centre are marked. They are given away only when the split's
// depth gap or the largest marked part's upper width is big enough.
void Segmentation::ReassignWeaklyRelatedUserParts() {
    const int cx = m_converter->m_nCenterX;
    for (int u = 1; u <= kMaxUsers; ++u) {
        User& user = m_users[u];
        if (!user.alive() || user.IsEmpty()) {
            continue;
        }
        bool depthMode = false;
        int split = 0;
        int ref = 0;
        if (user.m_splitColumn != -1) {
            split = user.m_splitColumn;
            // The predicted centre is turned into an image column, like split, by adding the
            // centre column to its pixel offset at its depth.
            ref = m_converter->PixelsAtDepthInt(user.m_predictedCenter.z, user.m_predictedCenter.x) + cx;
        } else if (user.GetPartitioningInZ() != -1) {
            depthMode = true;
            split = user.GetPartitioningInZ();
            ref = user.m_predictedCenter.z;
        } else {
            continue;
        }
        // When split equals ref, side is -1.
        const int side = split < ref ? 1 : -1;
        long long marked = 0;
        int largest = 0;
        for (int i = 0; i < user.m_ccCount; ++i) {
            const int c = user.m_ccList[i];
            bool mark;
            if (!depthMode) {
                // A component is marked when its box misses the predicted centre column and its
                // centre lies beyond split, away from ref.
                mark = (ref < m_ccBox[c].min.x || ref > m_ccBox[c].max.x) &&
                       static_cast<long long>(m_ccCenterX[c] - split) * side < 0;
            } else {
                // In depth mode, only a split at or beyond the predicted depth marks anything, and
                // only components whose room box misses that depth and whose centre is farther
                // than the split.
                mark = (ref < m_ccBoxInRoom[c].min.z || ref > m_ccBoxInRoom[c].max.z) && side == -1 &&
                       m_ccCenterInRoom[c].z > split;
            }
            // The flags are indexed by list position and read in the second pass.
            m_clusterStatus[i] = mark ? 1 : 0;
            if (mark) {
                marked += m_ccArea[c];
                // Here largest holds a component id, with 0 standing for none chosen yet.
                if (largest == 0 || m_ccArea[c] > m_ccArea[largest]) {
                    largest = c;
                }
            }
        }
        // A depth gap over 149 mm is enough on its own, so calcUpperWidth runs only when the gap
        // is smaller. For example, a far bound of 2600 and a near bound of 2400 give 200 and pass.
        if (marked <= 0 ||
            !(static_cast<long long>(user.m_splitZFar) - user.m_splitZNear > 149 || calcUpperWidth(largest) > 99)) {
            continue;
        }
        // Reassigning does not remove list entries, so positions still match the flags; cleanCCs
        // then receives the updated owner table.
        for (int i = 0; i < user.m_ccCount; ++i) {
            if (m_clusterStatus[i] != 0) {
                ReassignUserId(user.m_ccList[i], false, depthMode);
            }
        }
        user.cleanCCs(m_ccUserId);
    }
}

// Only pixels at least one pixel in from the image border are visited, so callers can read the
// four neighbours i +/- 1 and i +/- m_width without leaving the image. A pixel is visited only if
// its m_labelDer entry is nonzero and its label is a valid component owned by u.
template <typename F>
void Segmentation::ForEachBorderPixel(const Box3D<int>& box, int u, F visit) const {
    const XnLabel* labels = Labels().Data();
    const unsigned char* der = m_labelDer.Data();
    for (int y = std::max(box.min.y, 1); y <= std::min(box.max.y, m_height - 2); ++y) {
        for (int x = std::max(box.min.x, 1); x <= std::min(box.max.x, m_width - 2); ++x) {
            const int i = y * m_width + x;
            const int k = labels[i];
            if (der[i] != 0 && k != 0 && k < kMaxCCs && k <= m_numCCs && m_ccUserId[k] == u) {
                visit(i, k);
            }
        }
    }
}

// Two components of u that meet at a border pixel within 1499 mm in depth are joined. When a
// neighbour is more than 100 mm nearer, occluder links k with the first of u's components met
// beside that neighbour. m_ccGlueMetric must be zeroed beforehand, because 0 there means none yet.
void Segmentation::connectCCsThroughImage(const Box3D<int>& box, int u) {
    const XnLabel* labels = Labels().Data();
    const XnDepthPixel* depth = m_depth->Data();
    // A nearer component N met next to k across a depth step connects k
    // with the first component of u met next to N before.
    auto occluder = [&](int k, int n) {
        int& first = m_ccGlueMetric[n][u];
        if (first == 0) {
            first = k;
        } else if (first != k && NearInDepth(m_ccBox[first], m_ccBox[k])) {
            m_disjointSet.Union(static_cast<XnUInt16>(m_ccNode[k]), static_cast<XnUInt16>(m_ccNode[first]));
        }
    };
    ForEachBorderPixel(box, u, [&](int i, int k) {
        const int z = depth[i];
        for (const int j : {i - 1, i - m_width}) {
            const int n = labels[j];
            if (n == 0 || n == k || n >= kMaxCCs || n > m_numCCs) {
                continue;
            }
            const int zn = depth[j];
            if (m_ccUserId[n] == u) {
                if (std::abs(z - zn) <= 1499) {
                    m_disjointSet.Union(static_cast<XnUInt16>(m_ccNode[k]), static_cast<XnUInt16>(m_ccNode[n]));
                }
            } else if (zn != 0 && zn < z - 100) {
                occluder(k, n);
            }
        }
        // Right and lower neighbours only go through the occluder test.
        for (const int j : {i + 1, i + m_width}) {
            const int n = labels[j];
            if (n == 0 || n == k || n >= kMaxCCs || n > m_numCCs) {
                continue;
            }
            const int zn = depth[j];
            if (zn != 0 && zn < z - 100) {
                occluder(k, n);
            }
        }
    });
}

// Components of u are joined when they border the same labelled pixel that has no depth, are near
// in depth, and have boxes within about 100 mm of each other. Nothing is joined when the user's
// centre of mass has depth 0.
void Segmentation::connectCCsThroughNoDepth(const Box3D<int>& box, int u) {
    const int zc = m_users[u].CenterOfMass().z;
    if (zc == 0) {
        return;
    }
    // m is 100 mm in pixels at the user's depth; if it rounds to 0, the box test is skipped and
    // closeness in depth alone decides.
    const long long m = m_converter->PixelsAtDepthInt(zc, 100);
    const XnLabel* labels = Labels().Data();
    const XnDepthPixel* depth = m_depth->Data();
    ForEachBorderPixel(box, u, [&](int i, int k) {
        for (const int j : {i - 1, i - m_width, i + 1, i + m_width}) {
            const int n = labels[j];
            if (depth[j] != 0 || n < 1 || n >= kMaxCCs || n > m_numCCs) {
                continue;
            }
            int& first = m_ccGlueMetric[n][u];
            if (first == 0) {
                first = k;
                continue;
            }
            if (first == k || !NearInDepth(m_ccBox[first], m_ccBox[k])) {
                continue;
            }
            const Box3D<int>& a = m_ccBox[first];
            const Box3D<int>& b = m_ccBox[k];
            // The boxes overlap once each is grown by m pixels; with m = 20, boxes 15 columns
            // apart still count as close.
            const bool close = m == 0 || (a.min.x < b.max.x + m && b.min.x - m < a.max.x && a.min.y < b.max.y + m &&
                                          b.min.y - m < a.max.y);
            if (close) {
                m_disjointSet.Union(static_cast<XnUInt16>(m_ccNode[k]), static_cast<XnUInt16>(m_ccNode[first]));
            }
        }
    });
}

// Each alive user with two or more components is split into connected groups, and groups that are
// not the largest but are tall and dense enough are offered to other users. If several groups
// still remain, links across depth holes are tried, and the groups left apart from the new largest
// one are offered, or freed to the background.
void Segmentation::labelPartitioning2() {
    for (int u = 1; u <= kMaxUsers; ++u) {
        User& user = m_users[u];
        if (!user.alive() || user.m_ccCount < 2) {
            continue;
        }
        const int count = user.m_ccCount;
        XnUInt16* parent = m_disjointSet.Parent();
        // The scratch table is cleared for every component because the connect helpers read 0 as
        // none yet.
        for (int c = 0; c <= m_numCCs; ++c) {
            std::fill(m_ccGlueMetric[c], m_ccGlueMetric[c] + kMaxUsers + 1, 0);
        }
        Box3D<int> box;
        for (int i = 0; i < count; ++i) {
            const int c = user.m_ccList[i];
            // Disjoint-set nodes are list positions 0..count-1, and m_ccNode maps a component id
            // to its node.
            parent[i] = static_cast<XnUInt16>(i);
            m_ccNode[c] = i;
            Grow(box, m_ccBox[c]);
        }
        m_disjointSet.Count() = static_cast<XnUInt32>(count);
        connectCCsThroughImage(box, u);
        for (int i = 0; i < count; ++i) {
            const Box3D<int>& a = m_ccBox[user.m_ccList[i]];
            for (int j = i + 1; j < count; ++j) {
                if (parent[i] == parent[j]) {
                    continue;
                }
                const Box3D<int>& b = m_ccBox[user.m_ccList[j]];
                // Only the x and depth ranges are compared, so parts stacked vertically join. For
                // example, x 100..150 with z 2000..2300 overlaps x 140..200 with z 2250..2600.
                if (b.min.x <= a.max.x && a.min.x <= b.max.x && b.min.z <= a.max.z && a.min.z <= b.max.z) {
                    m_disjointSet.Union(static_cast<XnUInt16>(i), static_cast<XnUInt16>(j));
                }
            }
        }
        // After Compact, parent[i] serves as a group index below groups. A negative result skips
        // the user, including cleanCCs.
        const int groups = m_disjointSet.Compact(static_cast<XnUInt16>(count), true);
        if (groups < 0) {
            continue;
        }
        for (int g = 0; g < groups; ++g) {
            m_clusterArea[g] = 0;
            m_clusterBox[g] = Box3D<int>();
        }
        for (int i = 0; i < count; ++i) {
            const int c = user.m_ccList[i];
            m_clusterArea[parent[i]] += m_ccArea[c];
            Grow(m_clusterBox[parent[i]], m_ccBox[c]);
        }
        // The largest group by area is the main group; on a tie, the lower index wins.
        int main = -1;
        for (int g = 0; g < groups; ++g) {
            if (m_clusterArea[g] > 0 && (main < 0 || m_clusterArea[g] > m_clusterArea[main])) {
                main = g;
            }
        }
        int markedGroups = 0;
        for (int g = 0; g < groups; ++g) {
            m_clusterStatus[g] = 0;
            if (g == main) {
                continue;
            }
            const Box3D<int>& b = m_clusterBox[g];
            const float h = static_cast<float>(m_converter->LengthAtDepthInt(b.max.z, b.max.y - b.min.y));
            // A group is marked only when it is over 800 mm tall and its area exceeds its height
            // squared times m_minAreaToHeightSqr. For example, h = 1000 needs an area above 1e6
            // times that factor.
            if (h > 800.0f && h * h * m_minAreaToHeightSqr < static_cast<float>(m_clusterArea[g])) {
                m_clusterStatus[g] = 1;
                ++markedGroups;
            }
        }
        if (markedGroups > 0) {
            for (int i = 0; i < count; ++i) {
                if (m_clusterStatus[parent[i]] != 0) {
                    ReassignUserId(user.m_ccList[i], false, false);
                }
            }
        }
        // This runs when the unmarked groups, the main group among them, are not exactly one.
        if (groups - markedGroups != 1) {
            for (int c = 0; c <= m_numCCs; ++c) {
                std::fill(m_ccGlueMetric[c], m_ccGlueMetric[c] + kMaxUsers + 1, 0);
            }
            // Components given away above now fail the owner check in ForEachBorderPixel, so they
            // take no part in the new links.
            Box3D<int> listed;
            for (int i = 0; i < count; ++i) {
                Grow(listed, m_ccBox[user.m_ccList[i]]);
            }
            m_disjointSet.UnCompact();
            connectCCsThroughNoDepth(listed, u);
            m_disjointSet.Compact(static_cast<XnUInt16>(count), false);
            for (int g = 0; g < groups; ++g) {
                m_clusterArea[g] = 0;
            }
            for (int i = 0; i < count; ++i) {
                m_clusterArea[parent[i]] += m_ccArea[user.m_ccList[i]];
            }
            int main2 = -1;
            for (int g = 0; g < groups; ++g) {
                if (m_clusterArea[g] > 0 && (main2 < 0 || m_clusterArea[g] > m_clusterArea[main2])) {
                    main2 = g;
                }
            }
            for (int i = 0; i < count; ++i) {
                const int g = parent[i];
                if (g != main2 && m_clusterStatus[g] == 0) {
                    // A group still apart is offered to other users first, and freed with its
                    // background flag set only when none takes it.
                    ReassignUserId(user.m_ccList[i], true, false);
                }
            }
        }
        user.cleanCCs(m_ccUserId);
    }
}

// Each freed component flagged for background loses its foreground flag and is passed to the
// far-field model with its box and area.
void Segmentation::mergeResetCCsIntoBG() {
    const xn::SceneMetaData& labels = Labels();
    for (int c = 1; c <= m_numCCs; ++c) {
        if (m_ccToBackground[c] && m_ccUserId[c] == 0) {
            m_ccIsFg[c] = false;
            const Box3D<int>& box = m_ccBox[c];
            m_farfield->ImportExternalShift(*m_shiftMap, labels, c, box.min.x, box.max.x, box.min.y, box.max.y,
                                            m_ccArea[c]);
        }
    }
}
