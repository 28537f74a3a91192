/*
 * Splits the foreground among hands that come close to each other. ComputeGroupsToPartition joins
 * hands whose boxes overlap into groups of two or more. For each group, ComputePartition labels
 * the foreground depth in the group's box into components and gives each pixel to the hand with
 * the nearest hand-and-forearm segment. SeparateHandsUsingCC may then give whole components to
 * their owners, and ComputeTouchingHands reports pairs of hands whose pixels meet. The per-label
 * and per-hand tables are rebuilt for each group, so they describe only the last group
 * partitioned. m_partitionMap, m_partitionBox and m_valid hold the frame's result for
 * IsOtherHandPixel and other readers.
 */
#include "HandAnalysis/DUZHandPartition.h"

#include <algorithm>

#include "HandAnalysis/DUZHandImageHelpers.h"
#include "QuorLibrary/SensorUtilities/DenseGraph.h"

namespace {

using duz_image::ClippedToImage;
using duz_image::IsEmpty;
using duz_image::Union;

// Both ends are inclusive, so boxes that share only an edge row or column count as overlapping and
// end up in one group.
bool Overlap(const Box2D<int>& a, const Box2D<int>& b) {
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y;
}

// A pixel nearer than this (squared mm) to a hand's segment may be given
// to it.
constexpr float kMaxHandDistanceSquared = 22500.0f;
// The segment reaches this far back along the forearm (mm).
constexpr float kForearmReach = 500.0f;
// A label of at least this area (mm^2) counts as large.
constexpr float kLargeLabelArea = 1000.0f;

}  // namespace

// These defaults are the values Initialize restores: components join across depth steps of up to
// 50 mm, and a component is given whole only above 10000 mm^2.
DUZHandPartition::DUZHandPartition()
    : m_valid(0),
      m_partitionBox(),
      m_ccDetector(false),
      m_componentDepthThreshold(50),
      m_separateByComponents(1),
      m_minOwnComponentArea(10000.0f) {}

DUZHandPartition::~DUZHandPartition() = default;

int DUZHandPartition::Initialize(const xn::DepthMetaData& depth, const std::string& /*iniFile*/, int /*verbose*/) {
    // A resolution without a size leaves an empty map; ComputePartition resizes the map to the
    // frame before it writes.
    UpdateResolution(NAResolutionOfSize(static_cast<int>(depth.XRes()), static_cast<int>(depth.YRes())));
    m_componentDepthThreshold = 50;
    m_separateByComponents = 1;
    m_minOwnComponentArea = 10000.0f;
    // The label tables start with kCountedLabels entries and kHands columns; each group reassigns
    // them to its own label count.
    m_labelHandCounts.SetSize(kCountedLabels, kHands, false);
    m_labelPixelCounts.assign(kCountedLabels, 0);
    m_labelDepthSums.assign(kCountedLabels, 0);
    m_labelIsLarge.assign(kCountedLabels, 0);
    m_labelAssignedCounts.assign(kCountedLabels, 0);
    m_labelOwner.assign(kCountedLabels, 0);
    PrepareHands(kHands);
    // There is no partition until a ComputePartition call succeeds, so IsOtherHandPixel answers
    // false.
    m_valid = 0;
    return 1;
}

void DUZHandPartition::UpdateResolution(NAResolution resolution) {
    const bool sized = IsSizedNAResolution(resolution);
    m_partitionMap.SetSize(sized ? NAResolutionHeight(resolution) : 0, sized ? NAResolutionWidth(resolution) : 0,
                           false);
    // The map no longer holds the last partition.
    m_partitionBox = Box2D<int>();
}

void DUZHandPartition::ClearPartition() { m_partitionBox = Box2D<int>(); }

void DUZHandPartition::PrepareHands(int n) {
    // The tables never shrink below kHands entries: n = 3 still gives 5 segments, depths and
    // labels, while n = 7 gives 7.
    const size_t count = static_cast<size_t>(std::max(n, kHands));
    m_handSegments.resize(count);
    m_handDepths.resize(count);
    m_handLabel.resize(count);
    // The count table is resized only when it has too few hand columns or the wrong number of
    // rows.
    if (m_labelHandCounts.Columns() < n || m_labelHandCounts.Rows() != kCountedLabels) {
        m_labelHandCounts.SetSize(kCountedLabels, std::max(n, kHands), false);
    }
}

bool DUZHandPartition::IsOtherHandPixel(int x, int y, unsigned int trackerId) const {
    // Returns false when there is no valid partition or the pixel lies outside the partition box
    // or the map. Inside, -1 (between groups) and 0 (unowned) never count as another hand's pixel.
    if (m_valid == 0 || !duz_image::Contains(m_partitionBox, x, y) || x >= m_partitionMap.Columns() ||
        y >= m_partitionMap.Rows()) {
        return false;
    }
    const int owner = m_partitionMap(y, x);
    return owner > 0 && static_cast<unsigned int>(owner) != trackerId;
}

void DUZHandPartition::ComputeGroupsToPartition(const NADepthMapContainer& /*container*/,
                                                const std::vector<HandInfo>& hands,
                                                std::vector<HandGroupInfo>& groups) {
    // Each hand starts as its own group. The groups hold pointers to the elements of hands, so
    // that vector must not be resized while the groups are in use.
    groups.resize(hands.size());
    for (size_t i = 0; i < hands.size(); ++i) {
        groups[i].m_box = hands[i].m_box;
        groups[i].m_hands.assign(1, &hands[i]);
    }
    // Merging repeats until a round joins nothing. For example, if A overlaps B and C overlaps
    // only the union of A and B, round one gives {A,B} and {C}, round two gives {A,B,C}, and round
    // three finds one component for one group and stops.
    for (;;) {
        const int n = static_cast<int>(groups.size());
        m_groupGraph.Initialize(n, false);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < i; ++j) {
                const bool linked = Overlap(groups[i].m_box, groups[j].m_box);
                m_groupGraph(i, j) = linked;
                m_groupGraph(j, i) = linked;
            }
        }
        const int components = m_groupGraph.ComputeConnectedComponents(m_groupLabels);
        // A failed component count also stops the loop, leaving the groups of the last round.
        if (components < 0 || components == n) {
            break;
        }
        // Merged boxes may now reach further groups: another round.
        m_mergedGroups.resize(static_cast<size_t>(components));
        for (HandGroupInfo& group : m_mergedGroups) {
            group.m_box = Box2D<int>();
            group.m_hands.clear();
        }
        for (int i = 0; i < n; ++i) {
            // Component numbers are used as indices into m_mergedGroups, so they must run from 0
            // to components - 1. Hands keep their list order within a merged group.
            HandGroupInfo& merged = m_mergedGroups[static_cast<size_t>(m_groupLabels[static_cast<size_t>(i)])];
            merged.m_hands.insert(merged.m_hands.end(), groups[i].m_hands.begin(), groups[i].m_hands.end());
            merged.m_box = Union(merged.m_box, groups[i].m_box);
        }
        groups.swap(m_mergedGroups);
    }
    // Single hands need no partition and are dropped.
    groups.erase(std::remove_if(groups.begin(), groups.end(),
                                [](const HandGroupInfo& group) { return group.m_hands.size() < 2; }),
                 groups.end());
}

void DUZHandPartition::ComputePartition(const NADepthMapContainer& container,
                                        const std::vector<HandGroupInfo>& groups, const Array2D<int>& foregroundMask,
                                        HandPairs& pairs) {
    // Every call starts from an empty result, so any early return leaves m_valid 0 and no pairs.
    pairs.clear();
    m_partitionBox = Box2D<int>();
    if (groups.empty() || container.m_depth == nullptr) {
        m_valid = 0;
        return;
    }
    const int width = static_cast<int>(container.m_depth->XRes());
    const int height = static_cast<int>(container.m_depth->YRes());
    Box2D<int> box;
    for (const HandGroupInfo& group : groups) {
        box = Union(box, group.m_box);
    }
    // The partition box is the union of all group boxes, clipped to the image.
    box = ClippedToImage(box, width, height);
    if (IsEmpty(box) || foregroundMask.Columns() != width || foregroundMask.Rows() != height) {
        m_valid = 0;
        return;
    }
    if (m_partitionMap.Columns() != width || m_partitionMap.Rows() != height) {
        m_partitionMap.SetSize(height, width, false);
    }
    m_partitionBox = box;
    m_valid = 1;
    // With one group, the union box is that group's clipped box, and the group pass writes each of
    // its pixels once it gets past its checks. With two or more groups, the gaps between group
    // boxes are marked -1 first.
    if (groups.size() >= 2) {
        for (int y = box.min.y; y <= box.max.y; ++y) {
            std::fill(&m_partitionMap(y, box.min.x), &m_partitionMap(y, box.max.x) + 1, -1);
        }
    }
    for (const HandGroupInfo& group : groups) {
        ComputePartition(container, group, foregroundMask, pairs);
    }
}

void DUZHandPartition::ComputePartition(const NADepthMapContainer& container, const HandGroupInfo& group,
                                        const Array2D<int>& foregroundMask, HandPairs& pairs) {
    if (container.m_depth == nullptr || container.m_converter == nullptr) {
        return;
    }
    const xn::DepthMetaData& depthMap = *container.m_depth;
    const int width = static_cast<int>(depthMap.XRes());
    const int height = static_cast<int>(depthMap.YRes());
    const Box2D<int> box = ClippedToImage(group.m_box, width, height);
    if (IsEmpty(box) || foregroundMask.Columns() != width || foregroundMask.Rows() != height ||
        m_partitionMap.Columns() != width || m_partitionMap.Rows() != height) {
        return;
    }
    const WorldPointConverterBase<float>& converter = *container.m_converter;
    const unsigned short* depth = depthMap.Data();

    if (m_maskedDepth.Columns() != width || m_maskedDepth.Rows() != height) {
        m_maskedDepth.SetSize(height, width, false);
    }
    // Pixels off the foreground mask get depth 0 in the labeller's input.
    for (int y = box.min.y; y <= box.max.y; ++y) {
        for (int x = box.min.x; x <= box.max.x; ++x) {
            const int i = y * width + x;
            m_maskedDepth[i] = foregroundMask[i] != 0 ? depth[i] : 0;
        }
    }
    // A labelling that fails leaves no component: every pixel counts as label 0.
    const bool labelled = m_ccDetector.Run<unsigned short>(m_maskedDepth.Data(), nullptr, nullptr, width, height, box,
                                                           m_labelMap, m_componentDepthThreshold);
    // A negative label count is treated as no labels.
    const int labels = labelled ? std::max(m_ccDetector.LabelCount(), 0) : 0;
    const unsigned short* label = m_labelMap.Data();
    auto labelAt = [&](int i) { return labels > 0 ? static_cast<int>(label[i]) : 0; };

    m_labelPixelCounts.assign(static_cast<size_t>(labels), 0);
    m_labelDepthSums.assign(static_cast<size_t>(labels), 0);
    m_labelIsLarge.assign(static_cast<size_t>(labels), 0);
    m_labelAssignedCounts.assign(static_cast<size_t>(labels), 0);
    // Label 0 gets no pixel count or depth sum; it stays 0 and is skipped below.
    if (labels > 0) {
        for (int y = box.min.y; y <= box.max.y; ++y) {
            for (int x = box.min.x; x <= box.max.x; ++x) {
                const int i = y * width + x;
                if (label[i] != 0) {
                    ++m_labelPixelCounts[label[i]];
                    m_labelDepthSums[label[i]] += depth[i];
                }
            }
        }
    }
    for (int l = 1; l < labels; ++l) {
        const int count = m_labelPixelCounts[static_cast<size_t>(l)];
        if (count == 0) {
            continue;
        }
        // The integer mean depth times the pixel size factor gives a pixel's width in mm. For
        // example, a 2 mm pixel width and 300 pixels give 1200 mm^2, which is above 1000, so the
        // label counts as large.
        const float meanDepth = static_cast<float>(m_labelDepthSums[static_cast<size_t>(l)] / count);
        const float size = meanDepth * converter.m_fPixelSizeFactor;
        m_labelIsLarge[static_cast<size_t>(l)] = size * size * static_cast<float>(count) > kLargeLabelArea ? 1 : 0;
    }

    const int n = static_cast<int>(group.m_hands.size());
    PrepareHands(n);
    m_handIndexById.clear();
    for (int k = 0; k < n; ++k) {
        const HandInfo& hand = *group.m_hands[static_cast<size_t>(k)];
        m_handIndexById[hand.m_id] = k;
        m_handSegments[static_cast<size_t>(k)] =
            Segment3DAccel<float>(hand.m_position, hand.m_position - hand.m_forearmDirection * kForearmReach);
        m_handDepths[static_cast<size_t>(k)] = hand.m_position.z;
    }
    // The whole table is zeroed because it may have more columns than this group has hands.
    std::fill(m_labelHandCounts.Data(), m_labelHandCounts.Data() + m_labelHandCounts.Size(), 0);
    const int countedLabels = std::min(labels, kCountedLabels);

    for (int y = box.min.y; y <= box.max.y; ++y) {
        for (int x = box.min.x; x <= box.max.x; ++x) {
            const int i = y * width + x;
            // Every pixel in the group box is reset, so pixels with no label or beyond reach end
            // as 0.
            m_partitionMap[i] = 0;
            const int l = labelAt(i);
            if (l == 0) {
                continue;
            }
            const float size = converter.PixelSizeAt(depth[i]);
            // The world point is built from the converter's centre and the pixel size at this
            // depth; image y grows downward, so it is flipped.
            const Vector3D<float> p((static_cast<float>(x) - converter.m_fCenterX) * size,
                                    (converter.m_fCenterY - static_cast<float>(y)) * size,
                                    static_cast<float>(depth[i]));
            int nearest = -1;
            float nearestDistance = 0.0f;
            for (int k = 0; k < n; ++k) {
                const float distance = m_handSegments[static_cast<size_t>(k)].GetDistanceSquared(p);
                // The strict comparison keeps the lower hand index on a tie.
                if (nearest < 0 || distance < nearestDistance) {
                    nearest = k;
                    nearestDistance = distance;
                }
            }
            // 22500 squared mm means 150 mm from the segment.
            if (nearest < 0 || nearestDistance > kMaxHandDistanceSquared) {
                continue;
            }
            m_partitionMap[i] = group.m_hands[static_cast<size_t>(nearest)]->m_id;
            // Labels from kCountedLabels up are counted only in m_labelAssignedCounts, so they can
            // never be given whole to a hand.
            if (l < countedLabels) {
                ++m_labelHandCounts(l, nearest);
            }
            ++m_labelAssignedCounts[static_cast<size_t>(l)];
        }
    }
    if (m_separateByComponents != 0) {
        SeparateHandsUsingCC(container, group);
    }
    ComputeTouchingHands(container, group, pairs);
}

void DUZHandPartition::SeparateHandsUsingCC(const NADepthMapContainer& container, const HandGroupInfo& group) {
    // The label count comes from the tables ComputePartition just sized, so this call must follow
    // it for the same group.
    const int labels = static_cast<int>(m_labelPixelCounts.size());
    const int n = static_cast<int>(group.m_hands.size());
    const float factor = container.m_converter->m_fPixelSizeFactor;
    const int countedLabels = std::min(labels, kCountedLabels);
    m_labelOwner.assign(static_cast<size_t>(labels), 0);
    std::fill(m_handLabel.begin(), m_handLabel.end(), 0);

    // Hands choose in group order. Each takes the label not yet owned in which it has the most
    // pixels; on a tie, the lower label wins.
    for (int k = 0; k < n; ++k) {
        int best = 0;
        int bestCount = 0;
        for (int l = 1; l < countedLabels; ++l) {
            if (m_labelOwner[static_cast<size_t>(l)] == 0 && m_labelHandCounts(l, k) > bestCount) {
                best = l;
                bestCount = m_labelHandCounts(l, k);
            }
        }
        const float size = m_handDepths[static_cast<size_t>(k)] * factor;
        // All or nothing: the map keeps its distance-based owners if any hand finds no label, or
        // if its pixel count times the squared pixel width at the hand's depth is not above
        // m_minOwnComponentArea. For example, 2500 pixels of 2 mm give exactly 10000 and are
        // rejected.
        if (best == 0 || !(static_cast<float>(bestCount) * size * size > m_minOwnComponentArea)) {
            return;
        }
        m_labelOwner[static_cast<size_t>(best)] = group.m_hands[static_cast<size_t>(k)]->m_id;
        m_handLabel[static_cast<size_t>(k)] = best;
    }
    // Only where some hand's own component lost pixels to another hand.
    bool shared = false;
    for (int k = 0; k < n && !shared; ++k) {
        const int l = m_handLabel[static_cast<size_t>(k)];
        shared = m_labelAssignedCounts[static_cast<size_t>(l)] > m_labelHandCounts(l, k);
    }
    if (!shared) {
        return;
    }
    const int width = static_cast<int>(container.m_depth->XRes());
    const Box2D<int> box = ClippedToImage(group.m_box, width, static_cast<int>(container.m_depth->YRes()));
    const unsigned short* label = m_labelMap.Data();
    // Every pixel of an owned label in the group box goes to that label's owner, including pixels
    // beyond 150 mm of its segment. Label 0 and unowned labels keep their distance-based owner.
    for (int y = box.min.y; y <= box.max.y; ++y) {
        for (int x = box.min.x; x <= box.max.x; ++x) {
            const int i = y * width + x;
            const int owner = m_labelOwner[label[i]];
            if (owner != 0) {
                m_partitionMap[i] = owner;
            }
        }
    }
}

void DUZHandPartition::ComputeTouchingHands(const NADepthMapContainer& container, const HandGroupInfo& group,
                                            HandPairs& pairs) {
    const int n = static_cast<int>(group.m_hands.size());
    // One touching flag per ordered pair of the group's hands, cleared for each group.
    m_touching.SetSize(n, n, false);
    std::fill(m_touching.Data(), m_touching.Data() + m_touching.Size(), 0);

    const int width = static_cast<int>(container.m_depth->XRes());
    const Box2D<int> box = ClippedToImage(group.m_box, width, static_cast<int>(container.m_depth->YRes()));
    const unsigned short* label = m_labelMap.Data();
    // The table is empty after a failed labelling, which gives no pairs.
    const bool hasLabels = !m_labelIsLarge.empty();
    auto indexOf = [&](int id) {
        const auto found = m_handIndexById.find(id);
        return found != m_handIndexById.end() ? found->second : -1;
    };
    auto mark = [&](int i, int neighbour, int g) {
        const int h = m_partitionMap[neighbour];
        // Only neighbours owned by another hand in the same component count; -1 and 0 never do.
        if (h != g && h > 0 && label[neighbour] == label[i]) {
            const int a = indexOf(g);
            const int b = indexOf(h);
            if (a >= 0 && b >= 0) {
                m_touching(a, b) = 1;
            }
        }
    };
    // Starting one past the box minimum keeps the left and upper neighbours inside the box. Only
    // pixels of large components are tested.
    for (int y = box.min.y + 1; hasLabels && y <= box.max.y; ++y) {
        for (int x = box.min.x + 1; x <= box.max.x; ++x) {
            const int i = y * width + x;
            const int g = m_partitionMap[i];
            if (g <= 0 || label[i] == 0 || m_labelIsLarge[label[i]] == 0) {
                continue;
            }
            mark(i, i - 1, g);
            mark(i, i - width, g);
        }
    }
    for (int k = 0; k < n; ++k) {
        for (int l = k + 1; l < n; ++l) {
            // Each unordered pair is reported once, as (earlier, later) in group order, whichever
            // direction was marked.
            if (m_touching(k, l) != 0 || m_touching(l, k) != 0) {
                pairs.emplace_back(static_cast<unsigned int>(group.m_hands[static_cast<size_t>(k)]->m_id),
                                   static_cast<unsigned int>(group.m_hands[static_cast<size_t>(l)]->m_id));
            }
        }
    }
}
