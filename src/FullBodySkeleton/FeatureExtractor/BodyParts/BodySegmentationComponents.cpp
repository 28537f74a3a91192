// The connected components of the initial labels, their adjacency and
// occlusion, and the correction of whole components.

#include <algorithm>
#include <cstring>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentationBase.h"

void BodySegmentationBase::ComputeConnectedComponentsOfLabeledDepth(const xn::DepthMetaData& depth,
                                                                    const Box2D<int>& box,
                                                                    const Box1D<short>& depthRange,
                                                                    const Array2D<short>& labels, int invalidLabel,
                                                                    xn::SceneMetaData& components) {
    // Each pixel in the box gets a value in m_labeledDepth, and the connected-component labeller
    // then runs on that map. A pixel with a valid label gets its clipped depth offset plus one,
    // shifted into a band of its own for that label; every other pixel gets 0.
    const int width = depth.XRes();
    const int height = depth.YRes();
    m_labeledDepth.SetSize(height, width, false);
    const int dmin = depthRange.min;
    const int extent = depthRange.max - dmin;
    // Beyond kMaxBandedExtent the bands would wrap into each other: depths
    // are then cut at that extent so that labels stay apart.
    const int bandWidth = std::min(std::max(extent, 0), kMaxBandedExtent) + 82;
    // The box is clipped to the depth image and to the label array, so every index below is valid
    // in both.
    const int x0 = std::max(box.min.x, 0);
    const int y0 = std::max(box.min.y, 0);
    const int x1 = std::min({box.max.x, width - 1, labels.Columns() - 1});
    const int y1 = std::min({box.max.y, height - 1, labels.Rows() - 1});
    const uint16_t* depthData = depth.Data();
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const int label = labels(y, x);
            unsigned short value = 0;
            // Only labels in [0, invalidLabel) are banded. Negative labels and labels at or above
            // invalidLabel stay 0, the same value as an empty pixel.
            if (label < invalidLabel && label >= 0) {
                const int offset = std::min(std::max(depthData[y * width + x] - dmin, 0), kMaxBandedExtent);
                // Example: dmin 500 and extent 300 (below kMaxBandedExtent) give bandWidth 382.
                // Label 2 at depth 700 gives 200 + 1 + 764 = 965. For depths in range, label 1
                // spans 383..683 and label 2 spans 765..1065, so two labels never share a value.
                value = static_cast<unsigned short>(offset + 1 + label * bandWidth);
            }
            m_labeledDepth(y, x) = value;
        }
    }
    // The labeller's component ids go into components. AnalyzeBodySegmentationLabelMatrix later
    // reads their count from LabelCount.
    m_ccDetector.Run<unsigned short>(m_labeledDepth.Data(), nullptr, nullptr, width, height, box, components,
                                     kContactDepthStep);
}

void BodySegmentationBase::AnalyzeBodySegmentationLabelMatrix(const xn::DepthMetaData& depth) {
    // Component ids from 0 to n - 1 index m_ccInfo, which gets one fresh CCInfo per id.
    const int n = m_ccDetector.LabelCount();
    m_ccInfo.Clear();
    m_ccInfo.EnsureCapacity(n, false);
    for (int i = 0; i < n; ++i) {
        m_ccInfo.Push(CCInfo());
    }
    const int width = m_labelMatrix.XRes();
    for (int y = m_bounds.min.y; y <= m_bounds.max.y; ++y) {
        for (int x = m_bounds.min.x; x <= m_bounds.max.x; ++x) {
            // Every pixel of a component overwrites the component's part. If its pixels disagree,
            // the last pixel in row order decides.
            CCInfo& cc = m_ccInfo[m_labelMatrix.Data()[y * width + x]];
            ++cc.count;
            cc.initialPart = cc.part = static_cast<BodyPart>(m_initialSegmentation(y, x));
        }
    }
    for (int p = 0; p <= Unknown; ++p) {
        m_bodyPartInfo[p].Reset();
    }
    // Component 0 is skipped, and a part outside 0..Unknown is not put on any list.
    for (int c = 1; c < n; ++c) {
        const int part = m_ccInfo[c].part;
        if (part >= 0 && part <= Unknown) {
            m_bodyPartInfo[part].AddCC(c);
        }
    }
    // The adjacency and occlusion matrices must be built after the parts are set, because the
    // later correction reads both.
    ComputeLabelMatrixAdjacency(depth, m_labelMatrix, n, m_bounds, m_adjacency, m_occlusion);
}

void BodySegmentationBase::ComputeLabelMatrixAdjacency(const xn::DepthMetaData& depth,
                                                       const xn::SceneMetaData& components, int n,
                                                       const Box2D<int>& box, Array2D<int32_t>& adjacency,
                                                       Array2D<int32_t>& occlusion) {
    // Both n by n matrices are zeroed before the early return below, so a degenerate box still
    // yields all-zero counts.
    adjacency.SetSize(n, n, false);
    occlusion.SetSize(n, n, false);
    if (n > 0) {
        std::fill(adjacency.Data(), adjacency.Data() + n * n, 0);
        std::fill(occlusion.Data(), occlusion.Data() + n * n, 0);
    }
    const int width = components.XRes();
    const int height = components.YRes();
    if (box.min.y >= height - 1 || box.min.x >= width - 1) {
        return;
    }
    const XnLabel* cc = components.Data();
    const uint16_t* d = depth.Data();
    const int depthWidth = depth.XRes();
    // The lambda is called once for each pair of 4-neighbours with different components. A pair
    // that includes component 0 always counts as adjacency. A depth gap above kContactDepthStep
    // counts as occlusion(nearer, farther); anything else counts as adjacency. Both components
    // grow their perimeter in every case.
    const auto pair = [&](int c, int dc, int l, int dl) {
        if (l == c) {
            return;
        }
        if (c == 0 || l == 0) {
            ++adjacency(c, l);
            ++adjacency(l, c);
        } else if (dc - dl > kContactDepthStep) {
            ++occlusion(l, c);
        } else if (dl - dc > kContactDepthStep) {
            ++occlusion(c, l);
        } else {
            ++adjacency(c, l);
            ++adjacency(l, c);
        }
        ++m_ccInfo[c].perimeter;
        ++m_ccInfo[l].perimeter;
    };
    const int x1 = std::min(box.max.x, width - 1);
    const int y1 = std::min(box.max.y, height - 1);
    // The loops start one past the box's minimum, so the left and upper neighbours stay inside the
    // box.
    for (int y = std::max(box.min.y, 0) + 1; y <= y1; ++y) {
        for (int x = std::max(box.min.x, 0) + 1; x <= x1; ++x) {
            const int c = cc[y * width + x];
            const int dc = d[y * depthWidth + x];
            pair(c, dc, cc[y * width + x - 1], d[y * depthWidth + x - 1]);
            pair(c, dc, cc[(y - 1) * width + x], d[(y - 1) * depthWidth + x]);
        }
    }
    // adjacentCount counts distinct touching components above 0, once per pair, whatever the
    // number of shared border pixels.
    for (int i = 1; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (adjacency(i, j) != 0) {
                ++m_ccInfo[i].adjacentCount;
                ++m_ccInfo[j].adjacentCount;
            }
        }
    }
}

int BodySegmentationBase::GetCCToBodyPartAdjacencyCount(int c, BodyPart p) const {
    const BodyPartInfo& list = m_bodyPartInfo[p];
    int count = 0;
    for (int i = 0; i < list.Count(); ++i) {
        const int a = list[i];
        // An entry of 0 is a slot that InvalidateSuspiciousLowerLimbCCs removed from the list, so
        // it is skipped.
        if (a > 0 && m_adjacency(a, c) != 0) {
            ++count;
        }
    }
    return count;
}

bool BodySegmentationBase::IsOneConnectedAdjacent(int a, int b, BodyPart p, BodyPart /*q*/) const {
    const int n = m_adjacency.Rows();
    for (int j = 1; j < n; ++j) {
        // True when a third component j, not of part p, touches both a and b. Since adjacency(b,
        // b) is never counted, j is never b.
        if (j != a && m_adjacency(a, j) != 0 && m_ccInfo[j].part != p && m_adjacency(j, b) != 0) {
            return true;
        }
    }
    return false;
}

bool BodySegmentationBase::IsOneConnectedOccludes(int a, int b, BodyPart p, BodyPart q) const {
    return HasOcclusionBetween(a, b, p, q, true);
}

bool BodySegmentationBase::HasOcclusionBetween(int a, int b, BodyPart p, BodyPart q, bool aInFront) const {
    const int n = m_adjacency.Rows();
    for (int j = 1; j < n; ++j) {
        const BodyPart part = m_ccInfo[j].part;
        // With aInFront, the chain is a occludes j and j occludes b. Otherwise it is j occludes a
        // and b occludes j. In both cases j must be of part p or q.
        const bool chain = aInFront ? m_occlusion(a, j) != 0 && m_occlusion(j, b) != 0
                                    : m_occlusion(j, a) != 0 && m_occlusion(b, j) != 0;
        if (j != a && chain && (part == p || part == q)) {
            return true;
        }
    }
    return false;
}

void BodySegmentationBase::InvalidateSuspiciousLowerLimbCCs(BodyPart upper, BodyPart lower) {
    BodyPartInfo& list = m_bodyPartInfo[lower];
    int main = 0;
    for (int i = 0; i < list.Count(); ++i) {
        const int c = list[i];
        // The main piece is the single lower-limb component with more than 2 pixels that touches
        // the upper limb. If none or several qualify, nothing is changed.
        if (c > 0 && m_ccInfo[c].count > 2 && GetCCToBodyPartAdjacencyCount(c, upper) > 0) {
            if (main != 0) {
                return;  // two pieces touch the upper limb: nothing is suspicious
            }
            main = c;
        }
    }
    if (main == 0) {
        return;
    }
    for (int i = 0; i < list.Count(); ++i) {
        const int b = list[i];
        if (b <= 0 || b == main) {
            continue;
        }
        const CCInfo& cc = m_ccInfo[b];
        // Example: the list is {5, 9} and 5 is main. Component 9 touches only a torso component,
        // so its adjacentCount 1 differs from its upper-limb count 0. It has no occlusion with 5,
        // no common neighbour outside the upper limb and no occlusion chain, so it becomes
        // Unknown.
        if (cc.adjacentCount != 0 && cc.adjacentCount != GetCCToBodyPartAdjacencyCount(b, upper) &&
            m_occlusion(b, main) == 0 && m_occlusion(main, b) == 0 && !IsOneConnectedAdjacent(b, main, upper, lower) &&
            !IsOneConnectedOccludes(b, main, upper, lower)) {
            m_ccInfo[b].part = Unknown;
            // The slot is set to 0 rather than erased, so list positions stay stable during this
            // loop.
            list[i] = 0;
        }
    }
}

void BodySegmentationBase::AdjustBodySegmentation(const xn::DepthMetaData& /*depth*/) {
    // Each side's lower arm and lower leg are checked against its own upper limb before Unknown
    // components are reassigned.
    InvalidateSuspiciousLowerLimbCCs(LUArm, LLArm);
    InvalidateSuspiciousLowerLimbCCs(LULeg, LLLeg);
    InvalidateSuspiciousLowerLimbCCs(RUArm, RLArm);
    InvalidateSuspiciousLowerLimbCCs(RULeg, RLLeg);
    const int n = m_ccInfo.Size();
    for (int i = 1; i < n; ++i) {
        CCInfo& cc = m_ccInfo[i];
        // Parts are staged in newPart. Every decision in this pass therefore reads the parts from
        // before it, and a newly assigned component does not spread further in the same call.
        cc.newPart = cc.part;
        if (cc.part != Unknown) {
            continue;
        }
        int touching = 0;
        BodyPart common = Invalid;
        bool same = true;
        for (int j = 1; j < n; ++j) {
            if (j == i || m_adjacency(i, j) == 0) {
                continue;
            }
            if (touching++ == 0) {
                common = m_ccInfo[j].part;
            } else if (m_ccInfo[j].part != common) {
                same = false;
            }
        }
        // An Unknown component takes a lower-limb part only when every component above 0 that
        // touches it has that same part. A neighbour that is itself Unknown makes the set mixed.
        if (touching > 0 && same && (common == LLArm || common == RLArm || common == LLLeg || common == RLLeg)) {
            cc.newPart = common;
        }
    }
    for (int i = 1; i < n; ++i) {
        m_ccInfo[i].part = m_ccInfo[i].newPart;
    }
    const int width = m_labelMatrix.XRes();
    for (int y = m_bounds.min.y; y <= m_bounds.max.y; ++y) {
        for (int x = m_bounds.min.x; x <= m_bounds.max.x; ++x) {
            // Each pixel in the bounds takes the final part of its component.
            m_segmentation(y, x) = static_cast<short>(m_ccInfo[m_labelMatrix.Data()[y * width + x]].part);
        }
    }
}

void BodySegmentationBase::ComputeFinalSegmentation(const xn::DepthMetaData& depth, const Box1D<short>& depthRange) {
    // Passing Invalid as invalidLabel leaves Invalid pixels at 0, outside every band.
    ComputeConnectedComponentsOfLabeledDepth(depth, m_bounds, depthRange, m_initialSegmentation, Invalid,
                                             m_labelMatrix);
    if (m_ccDetector.LabelCount() == 0) {
        // The labeller ran out of provisional labels: no components.
        for (int y = m_bounds.min.y; y <= m_bounds.max.y; ++y) {
            std::copy(&m_initialSegmentation(y, m_bounds.min.x), &m_initialSegmentation(y, m_bounds.max.x) + 1,
                      &m_segmentation(y, m_bounds.min.x));
        }
        return;
    }
    AnalyzeBodySegmentationLabelMatrix(depth);
    AdjustBodySegmentation(depth);
}
