// Detection of new users: from a tracked motion suspect, from a cluster of
// free foreground components, or from a seed point. Each gathers free
// components into a body, checks that it is large and tall enough and no
// user hidden behind another, and starts a user with them.

#include <algorithm>
#include <climits>
#include <iostream>

#include "SceneAnalyzer/ConverterLookups.h"
#include "SceneAnalyzer/MotionCandidate.h"
#include "SceneAnalyzer/MotionDetectorByEdges.h"
#include "SceneAnalyzer/Segmentation.h"

using scene_analysis::MmPerPixel;

// Runs two passes over the same suspect list, so m_markedSuspects lines up with list order. The
// first pass marks tracked suspects whose depth box no user already claims. The second starts a
// user from the free components inside each marked box. Components taken for one suspect get an
// owner id, so a later suspect cannot take them again.
void Segmentation::detectionBySuspects(const MotionDetectorByEdges& motion) {
    const std::list<Suspect>& suspects = motion.suspects();
    m_markedSuspects.assign(suspects.size(), 0);
    bool any = false;
    size_t index = 0;
    for (const Suspect& suspect : suspects) {
        if (suspect.tracked() && !trackedUserInBox(suspect.currentBoxDepth())) {
            m_markedSuspects[index] = 1;
            any = true;
        }
        ++index;
    }
    if (!any) {
        return;
    }
    computeCCPropertiesForDetection();
    index = 0;
    for (const Suspect& suspect : suspects) {
        if (m_markedSuspects[index++] == 0) {
            continue;
        }
        // Without a free id no later suspect can start a user either, so the whole pass ends.
        if (m_freeIds.empty()) {
            return;
        }
        const Box3D<int>& s = suspect.currentBoxDepth();
        // u is 1000 mm in pixels at the box's far depth. g caps the gathered area at 1.5 times the
        // box's face in square millimetres; e.g. a 100 by 200 pixel box at 16 mm² per pixel gives
        // 100*16*200*1.5 = 480000.
        const int u = static_cast<int>(1000.0f * scene_analysis::PixelsPerMm(*m_converter, s.max.z));
        const long long g = static_cast<long long>(static_cast<float>(s.max.x - s.min.x) *
                                                   scene_analysis::PixelAreaMm2(*m_converter, s.max.z) *
                                                   static_cast<float>(s.max.y - s.min.y) * 3.0f * 0.5f);
        // m_fgCCs is reused as scratch and holds only the components gathered for this suspect.
        m_numFgCCs = 0;
        long long taken = 0;
        for (int c = 1; c <= m_numCCs; ++c) {
            if (m_ccNoDepth[c] || m_ccUserId[c] != 0) {
                continue;
            }
            const Box3D<int>& b = m_ccBox[c];
            // A component is taken when its centre lies strictly inside the suspect box and its
            // own box stays within u pixels sideways, u/2 vertically, 1000 mm nearer and 500 mm
            // farther.
            const bool centreInside = m_ccCenterX[c] > s.min.x && m_ccCenterX[c] < s.max.x &&
                                      m_ccCenterY[c] > s.min.y && m_ccCenterY[c] < s.max.y &&
                                      m_ccCenterZ[c] > s.min.z && m_ccCenterZ[c] < s.max.z;
            const bool boxInside = b.min.x >= static_cast<long long>(s.min.x) - u &&
                                   b.max.x <= static_cast<long long>(s.max.x) + u &&
                                   b.min.y >= static_cast<long long>(s.min.y) - u / 2 &&
                                   b.max.y <= static_cast<long long>(s.max.y) + u / 2 &&
                                   b.min.z >= static_cast<long long>(s.min.z) - 1000 &&
                                   b.max.z <= static_cast<long long>(s.max.z) + 500;
            // Components are taken in label order while the sum stays below g; one that would
            // reach g is passed over, but later smaller ones may still fit.
            if (centreInside && boxInside && taken + m_ccArea[c] < g) {
                m_fgCCs[m_numFgCCs++] = c;
                taken += m_ccArea[c];
            }
        }
        // A body totalling at most 99999 starts no user and uses up no id.
        if (taken <= 99999) {
            continue;
        }
        const unsigned short id = TakeFreeId();
        Trace(id, " Created by suspects (regular)");
        User& user = m_users[id];
        user.init(m_commonData, suspect, id, m_resolution);
        m_glueAfterDetection = true;
        for (int i = 0; i < m_numFgCCs; ++i) {
            const int c = m_fgCCs[i];
            if (user.addCC(c)) {
                m_ccUserId[c] = id;
                computeZBounds(c);
            }
        }
    }
}

// Each cluster with non-zero status is built in the tail of m_fgCCs beyond the n clustered
// entries. Its members with depth are copied there, neighbouring non-foreground components are
// appended and filtered, and a body passing the size and occlusion tests starts one user. end
// restarts at n for every cluster, so tails never mix.
void Segmentation::detectionByFg() {
    clusterFgCCs(false, false);
    const int n = m_numFgCCs;
    const XnUInt16* cluster = m_disjointSet.Parent();
    for (int i = 0; i < m_numClusters; ++i) {
        if (m_clusterStatus[i] == 0) {
            continue;
        }
        if (m_freeIds.empty()) {
            return;
        }
        // Status 2 relaxes the no-depth height test below and the early abandon inside
        // finalDecisionForGluingAdjacentCCs.
        const bool kind2 = m_clusterStatus[i] == 2;
        int end = n;
        long long rows = 0;
        bool sawNoDepth = false;
        int minY = INT_MAX;
        int maxY = INT_MIN;
        int maxZ = INT_MIN;
        // cluster[p] is the cluster of the p-th listed component. rows sums member heights, so
        // members on the same rows count twice.
        for (int p = 0; p < n; ++p) {
            if (cluster[p] != i) {
                continue;
            }
            const int c = m_fgCCs[p];
            if (isCCOnNoDepth(c)) {
                sawNoDepth = true;
                continue;
            }
            if (end >= kMaxCCs) {
                break;
            }
            m_fgCCs[end++] = c;
            const Box3D<int>& b = m_ccBox[c];
            rows += b.max.y - b.min.y + 1;
            minY = std::min(minY, b.min.y);
            maxY = std::max(maxY, b.max.y);
            maxZ = std::max(maxZ, b.max.z);
        }
        const int k = end;
        // A cluster touching no-depth pixels is kept only if some member has depth and, unless it
        // has status 2, its members with depth span 800 mm vertically; e.g. 300 rows at 2.5 mm per
        // pixel gives 750 and is dropped.
        if (sawNoDepth) {
            if (k == n) {
                continue;
            }
            if (static_cast<int>(static_cast<float>(maxY - minY) * MmPerPixel(*m_converter, maxZ)) <= 799 && !kind2) {
                continue;
            }
        }
        const Box3D<int>& box = m_clusterBox[i];
        const long long boxHeight = static_cast<long long>(box.max.y) - box.min.y;
        const int h = static_cast<int>(n < 1 ? std::min(boxHeight, 0LL) : std::min(rows, boxHeight));
        // Candidates are appended after position k for each body member; then each member's edge
        // contacts record the rows it touches on each candidate.
        for (int p = n; p < k; ++p) {
            const int c = m_fgCCs[p];
            findAdjacentCandidates(c, m_ccBox[c], end);
        }
        for (int p = n; p < k; ++p) {
            const int c = m_fgCCs[p];
            updateCCsAdjacency(m_ccBox[c], c, false);
        }
        int minX = box.min.x;
        int maxX = box.max.x;
        minY = box.min.y;
        maxY = box.max.y;
        // The glued body may reach 1.25 times h; e.g. h = 400 with a grown height of 520 gives
        // 4160 > 4000 and drops the cluster.
        if (finalDecisionForGluingAdjacentCCs(minX, maxX, minY, maxY, k, end, h, true, kind2) ||
            8LL * (maxY - minY) > 10LL * h) {
            continue;
        }
        int minZ = box.min.z;
        maxZ = box.max.z;
        for (int p = k; p < end; ++p) {
            const int c = m_fgCCs[p];
            RecomputeZBounds(c);
            minZ = std::min(minZ, m_ccBox[c].min.z);
            maxZ = std::max(maxZ, m_ccBox[c].max.z);
        }
        // The body must be at most 800 mm wide at its far depth and at most 800 mm deep, and
        // checkOcclusion must not match it against an existing user or a user that one hides.
        if (static_cast<float>(maxX - minX) * MmPerPixel(*m_converter, maxZ) > 800.0f ||
            static_cast<long long>(maxZ) - minZ > 800 || checkOcclusion(minZ, maxZ, maxX, minX)) {
            continue;
        }
        const unsigned short id = TakeFreeId();
        Trace(id, " Created by FG (regular)");
        User& user = m_users[id];
        user.init(m_commonData, Box3D<int>(Vector3D<int>(minX, minY, minZ), Vector3D<int>(maxX, maxY, maxZ)), id,
                  m_resolution);
        m_glueAfterDetection = true;
        // A component listed as a candidate for two members is added once: the first add sets its
        // owner and the second is skipped. Components not marked positive get their area, pixel
        // count, centre and z bounds computed here.
        for (int p = n; p < end; ++p) {
            const int c = m_fgCCs[p];
            if (m_ccUserId[c] != 0 || !user.addCC(c)) {
                continue;
            }
            m_ccUserId[c] = id;
            if (!m_ccIsPositive[c]) {
                computeArea(c);
                computePixCount(c);
                computeCenter(c);
                computeZBounds(c);
            }
        }
    }
}

void Segmentation::detectionByPoint(const std::vector<Vector2D<int>>* points) {
    if (points == nullptr) {
        return;
    }
    const XnDepthPixel* depth = m_depth->Data();
    const XnLabel* labels = Labels().Data();
    for (const Vector2D<int>& point : *points) {
        // Seeds come from files: a point off the image or on no component
        // seeds nothing.
        if (point.x < 0 || point.x >= m_width || point.y < 0 || point.y >= m_height) {
            continue;
        }
        const int i = point.y * m_width + point.x;
        if (depth[i] == 0) {
            continue;
        }
        const int c = labels[i];
        // A component a user owns would start a second user and lose the
        // first one its pixels.
        if (c == 0 || c > m_numCCs || m_ccUserId[c] != 0) {
            continue;
        }
        // z bounds come first because the height below is converted at b.max.z.
        computeZBounds(c);
        const Box3D<int>& b = m_ccBox[c];
        // The component must be over 799 mm tall and have an area of at least h*h/10, e.g. 100000
        // for h = 1000.
        const long long h = static_cast<int>(static_cast<float>(b.max.y - b.min.y) * MmPerPixel(*m_converter, b.max.z));
        if (h <= 799) {
            continue;
        }
        computeArea(c);
        if (m_ccArea[c] < h * h / 10) {
            continue;
        }
        const unsigned short id = TakeFreeId();
        // An id of 0 is treated as none left, so no later point could start a user.
        if (id == 0) {
            return;
        }
        User& user = m_users[id];
        user.init(m_commonData, m_ccBox[c], id, m_resolution);
        if (user.addCC(c)) {
            m_ccUserId[c] = id;
            computePixCount(c);
            computeCenter(c);
            computeZBounds(c);
        }
    }
}
