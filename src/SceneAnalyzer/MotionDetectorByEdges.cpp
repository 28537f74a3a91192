/*
 * Finds person-sized moving objects in a depth frame and follows them from frame to frame. init
 * sizes the edge and filled-depth images and must run first. update fetches the frame's maps and
 * SetMaps keeps pointers to them. Detect then runs the steps in a fixed order, each reading what
 * the one before left: edge codes in m_der and m_filledDepth, blocks taken from m_blockPool, their
 * floor-plane measures, clusters over those blocks, and suspects matched to clusters. The pool is
 * handed out from slot 0 every frame, so block pointers held by clusters stay valid only until the
 * next createBlocks.
 */
#include "SceneAnalyzer/MotionDetectorByEdges.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "NACommon/NACommonData.h"
#include "OSLayer/XnOS.h"
#include "QuorLibrary/Utilities/FileUtilities.h"

// The pool is allocated once with kMaxBlocks slots and never grows.
MotionDetectorByEdges::MotionDetectorByEdges()
    : m_blocks(),
      m_nBlocks(0),
      m_pCommonData(nullptr),
      m_resolution(INVALID),
      m_nXRes(0),
      m_nYRes(0),
      m_nPixels(0),
      m_pDepthMap(nullptr),
      m_pShiftMap(nullptr),
      m_pShadowMap(nullptr),
      m_fPixelSize(0.0f),
      m_blockPool(new Block[kMaxBlocks]),
      m_nNextFreeBlock(0),
      m_closedBlocks(),
      m_nClosedBlocks(0),
      m_openBlocks(),
      m_nOpenBlocks(0),
      m_startDepths(),
      m_endDepths(),
      m_startX(),
      m_endX(),
      m_nNextSuspectId(0),
      m_bProfiling(0),
      m_bSSE(0),
      m_nMaxDepth(0),
      m_nNoDepthValue(0),
      m_bMirrored(false),
      m_nDroppedCouples(0),
      m_nDroppedBlocks(0) {
    // Union-find slots for block indices; mergeBlocksIntoClusters stores those indices as
    // XnUInt16, which can hold all kMaxBlocks of them.
    m_blockSets.SetCapacity(kMaxBlocks);
}

MotionDetectorByEdges::~MotionDetectorByEdges() {
    if (m_profFile.is_open()) {
        m_profFile.close();
    }
}

// Clears all suspects and clusters and restarts suspect ids, so calling it again starts tracking
// afresh. A null hub or an invalid resolution leaves the sizes at 0, and update then returns at
// once.
void MotionDetectorByEdges::init(NACommonData* hub, Resolution res, int sse, int profiling,
                                 unsigned short maxSupportedDepth) {
    m_pCommonData = hub;
    m_resolution = res;
    m_bSSE = sse;
    m_bProfiling = profiling;
    m_nNextSuspectId = 0;
    m_suspects.clear();
    m_clusters.clear();
    m_nBlocks = 0;
    m_nNextFreeBlock = 0;
    m_nMaxDepth = maxSupportedDepth;
    if (hub == nullptr || !IsValidResolution(res)) {
        m_nXRes = m_nYRes = m_nPixels = 0;
        return;
    }
    m_nXRes = g_nXRes[res];
    m_nYRes = g_nYRes[res];
    m_nPixels = m_nXRes * m_nYRes;
    m_blockMap.AllocateData(static_cast<XnUInt32>(m_nXRes), static_cast<XnUInt32>(m_nYRes));
    m_der.SetSize(m_nYRes, m_nXRes, false);
    m_filledDepth.SetSize(m_nYRes, m_nXRes, false);
    const WorldPointConverter<float>* converter = hub->m_pWorldPointConverters[res];
    // Without a converter the pixel size stays 0, which also makes update return before any step.
    m_fPixelSize = converter != nullptr ? converter->m_fPixelSizeFactor : 0.0f;
    m_blockSets.SetCapacity(kMaxBlocks);
    // One above the device's largest depth, so a pixel without depth reads as farther than any
    // measured pixel, and its neighbours see a step to it.
    m_nNoDepthValue = static_cast<uint16_t>(hub->m_sensorParams.nDeviceMaxDepthValue + 1);
}

// Truncates the file and writes the header; Detect appends one row per frame, but only while
// profiling was enabled in init.
void MotionDetectorByEdges::SetProfFile(const char* path) {
    OpenOutputFile(m_profFile, path, std::ios::out | std::ios::trunc);
    m_profFile << "---,  ---,  Derivate,  CreateBlocks,  UpdateBlocks,  MergeBlocks,  UpdateClusters,  "
                  "UpdateSuspected,  EraseSuspected,  NewSuspects,  Total"
               << std::endl;
}

void MotionDetectorByEdges::update(const Array2D<unsigned short>& shadowMap) {
    if (m_pCommonData == nullptr || m_nPixels == 0 || m_fPixelSize <= 0.0f) {
        return;
    }
    // A stale or missing pyramid level ends the process inside the hub.
    xnOSGetHighResTimeStamp(&m_mapStamps[0]);
    const xn::DepthMetaData& depth = m_pCommonData->DepthMap(m_resolution, 0);
    xnOSGetHighResTimeStamp(&m_mapStamps[1]);
    // Both maps are fetched before the size check; if any map differs from the analysis size, the
    // frame is skipped and suspects keep the state of the last processed frame.
    const bool kept = SetMaps(depth, m_pCommonData->ShiftMap(m_resolution, 0), shadowMap);
    xnOSGetHighResTimeStamp(&m_mapStamps[2]);
    if (!kept) {
        return;
    }
    // Marks m_mapStamps as belonging to this frame; Detect clears the flag when it is done.
    m_bMapsTimed = true;
    Detect();
}

// The order is required. createBlocks reads the edge codes and filled depth. The merge needs each
// block's front, rear, left, right and xzArea. Suspect matching needs the cluster parameters and
// sets each cluster's matched flag. eraseSuspects drops suspects left without a cluster, and
// createNewSuspects starts suspects only on clusters that no suspect came near.
void MotionDetectorByEdges::Detect() {
    XnUInt64 stamps[9] = {};
    xnOSGetHighResTimeStamp(&stamps[0]);
    if (m_bSSE != 0) {
        derivateImage_SSE();
    } else {
        derivateImage();
    }
    xnOSGetHighResTimeStamp(&stamps[1]);
    createBlocks();
    xnOSGetHighResTimeStamp(&stamps[2]);
    updateBlockParams();
    xnOSGetHighResTimeStamp(&stamps[3]);
    mergeBlocksIntoClusters();
    xnOSGetHighResTimeStamp(&stamps[4]);
    updateClusterParams();
    xnOSGetHighResTimeStamp(&stamps[5]);
    updateSuspectsByClusters();
    xnOSGetHighResTimeStamp(&stamps[6]);
    eraseSuspects();
    xnOSGetHighResTimeStamp(&stamps[7]);
    createNewSuspects();
    xnOSGetHighResTimeStamp(&stamps[8]);
    if (m_bProfiling != 0 && m_profFile.is_open()) {
        // The header's first two columns: taking the depth map and the shift
        // map of the frame (0 when the maps were set apart from update).
        const XnUInt64 start = m_bMapsTimed ? m_mapStamps[0] : stamps[0];
        m_profFile << (m_bMapsTimed ? static_cast<double>(m_mapStamps[1] - m_mapStamps[0]) * 1e-3 : 0.0) << ",  "
                   << (m_bMapsTimed ? static_cast<double>(m_mapStamps[2] - m_mapStamps[1]) * 1e-3 : 0.0) << ",  ";
        for (int i = 1; i < 9; ++i) {
            m_profFile << static_cast<double>(stamps[i] - stamps[i - 1]) * 1e-3 << ",  ";
        }
        // The total runs from the map fetch when update timed it, and otherwise from the start of
        // the derivation.
        m_profFile << static_cast<double>(stamps[8] - start) * 1e-3 << std::endl;
    }
    m_bMapsTimed = false;
}

// Keeps only pointers, so the three maps must stay alive and unchanged until Detect has finished
// with them. A depth map without data also fails the check.
bool MotionDetectorByEdges::SetMaps(const xn::DepthMetaData& depth, const Array2D<unsigned short>& shift,
                                    const Array2D<unsigned short>& shadowMap) {
    if (static_cast<int>(depth.XRes()) != m_nXRes || static_cast<int>(depth.YRes()) != m_nYRes ||
        depth.Data() == nullptr || shift.Columns() != m_nXRes || shift.Rows() != m_nYRes ||
        shadowMap.Columns() != m_nXRes || shadowMap.Rows() != m_nYRes) {
        return false;
    }
    m_pDepthMap = &depth;
    m_pShiftMap = &shift;
    m_pShadowMap = &shadowMap;
    return true;
}

// a is pixel i and b its right neighbour. A drop of more than kEdgeStep going right (a deeper)
// gives 1, with the near side b starting an object. A rise gives -1, with the near side a ending
// one. A step of exactly 100 gives 0. Example: a = 3000, b = 1500 gives step 1500 and, with
// maxDepth 8000, code 1. The shadow test uses the left pixel's shadow in a mirrored layout and the
// right pixel's otherwise.
short MotionDetectorByEdges::EdgeCode(int a, int b, int shadowA, int shadowB, int shiftA, int shiftB, bool mirrored,
                                      int maxDepth) {
    const int step = a - b;
    if (step > kEdgeStep) {
        // A far side that is a filled shadow no deeper than the near side
        // is no edge.
        if (mirrored && shadowA != 0 && shiftB >= shadowA) {
            return 0;
        }
        return b <= maxDepth ? 1 : 0;
    }
    if (step < -kEdgeStep) {
        if (!mirrored && shadowB != 0 && shiftA >= shadowB) {
            return 0;
        }
        return a <= maxDepth ? -1 : 0;
    }
    return 0;
}

// Pixels without depth (0) take m_nNoDepthValue, so a gap next to an object counts as a step to
// far background.
void MotionDetectorByEdges::FillDepth(int first) {
    const XnDepthPixel* depth = m_pDepthMap->Data();
    unsigned short* filled = m_filledDepth.Data();
    for (int i = first; i < m_nPixels; ++i) {
        filled[i] = depth[i] == 0 ? m_nNoDepthValue : depth[i];
    }
}

// Overwrites one border column of every row and must run after DerivatePixels. In a mirrored
// layout the last column becomes -1, so runs still open at the right border can close there.
// Otherwise the first column becomes 1, so a run opens at column 1 for an object touching the left
// border.
void MotionDetectorByEdges::FixBorderColumn() {
    short* der = m_der.Data();
    for (int y = 0; y < m_nYRes; ++y) {
        if (m_bMirrored) {
            der[y * m_nXRes + m_nXRes - 1] = -1;
        } else {
            der[y * m_nXRes] = 1;
        }
    }
}

// Each row's last code compares across the row wrap with the next row's first pixel;
// FixBorderColumn and createBlocks keep that code out of the runs.
void MotionDetectorByEdges::DerivatePixels(int first) {
    const unsigned short* filled = m_filledDepth.Data();
    const unsigned short* shadow = m_pShadowMap->Data();
    const unsigned short* shift = m_pShiftMap->Data();
    short* der = m_der.Data();
    // The image is one sequence of pixels; past its last one lies a pixel
    // without depth or shadow.
    for (int i = first; i < m_nPixels; ++i) {
        const bool last = i + 1 == m_nPixels;
        der[i] = EdgeCode(filled[i], last ? m_nNoDepthValue : filled[i + 1], shadow[i], last ? 0 : shadow[i + 1],
                          shift[i], last ? 0 : shift[i + 1], m_bMirrored, m_nMaxDepth);
    }
}

// Mirroring is read from the depth generator every frame. The three calls must run in this order:
// the edge codes read filled depth, and the border fix overwrites edge codes.
void MotionDetectorByEdges::derivateImage() {
    m_bMirrored = m_pCommonData->m_pDepthGenerator != nullptr && m_pCommonData->m_pDepthGenerator->IsMirrored();
    FillDepth(0);
    DerivatePixels(0);
    FixBorderColumn();
}

// Appends the couple to the first open block that meets three tests: its last couple lies on an
// earlier row, the column overlap is at least 4/5 of the longer of the two, and both start and end
// depths are within 200. Example: last 10..30 and new 12..32 overlap 30 - 12 = 18, and 18*5 = 90
// >= 20*4 = 80, so the couple joins. A full block drops the couple rather than starting a new
// block. With no match a new pool block opens, or the couple is lost when the pool is used up.
void MotionDetectorByEdges::AddCouple(const Couple& couple) {
    for (int k = 0; k < m_nOpenBlocks; ++k) {
        Block* block = m_openBlocks[k];
        const Couple& last = block->lastCouple();
        // Skipping blocks that already took a couple on this row keeps each block to at most one
        // couple per row.
        if (last.row >= couple.row) {
            continue;
        }
        const int overlap = std::min(couple.endCol, last.endCol) - std::max(couple.startCol, last.startCol);
        const int longer = std::max(last.endCol - last.startCol, couple.endCol - couple.startCol);
        if (overlap * 5 >= longer * 4 && std::abs(couple.endDepth - last.endDepth) <= 200 &&
            std::abs(couple.startDepth - last.startDepth) <= 200) {
            if (!block->pushCouple(couple)) {
                ++m_nDroppedCouples;
            }
            return;
        }
    }
    if (m_nNextFreeBlock >= kMaxBlocks) {
        ++m_nDroppedBlocks;
        return;
    }
    Block* block = &m_blockPool[m_nNextFreeBlock++];
    block->init();
    block->pushCouple(couple);
    m_openBlocks[m_nOpenBlocks++] = block;
}

void MotionDetectorByEdges::createBlocks() {
    m_nNextFreeBlock = 0;
    m_nBlocks = 0;
    m_nOpenBlocks = 0;
    m_nClosedBlocks = 0;
    m_nDroppedCouples = 0;
    m_nDroppedBlocks = 0;
    // w below is the run's pixel count times its mean depth; w * m_fPixelSize must lie between 30
    // and 700.
    const int wMin = static_cast<int>(30.0f / m_fPixelSize);
    const int wMax = static_cast<int>(700.0f / m_fPixelSize);
    const int W = m_nXRes;
    // The fixed border column closes runs at the right border in a mirrored
    // layout; otherwise the last column's code belongs to the row wrap.
    const int lastColumn = m_bMirrored ? W - 1 : W - 2;
    for (int y = 0; y < m_nYRes; ++y) {
        const short* der = m_der.Data() + y * W;
        const unsigned short* filled = m_filledDepth.Data() + y * W;
        bool open = false;
        int startCol = 0;
        int startDepth = 0;
        for (int x = 0; x <= lastColumn; ++x) {
            // A 1 opens a run at the next column, or restarts an open run there; a 1 at the last
            // column opens nothing.
            if (der[x] == 1) {
                if (x + 1 < W) {
                    open = true;
                    startCol = x + 1;
                    startDepth = filled[x + 1];
                }
            } else if (der[x] == -1 && open) {
                const int c = filled[x];
                const int w = ((startDepth + c) * (x - startCol)) / 2;
                if (std::abs(c - startDepth) <= 700 && w >= wMin && w <= wMax) {
                    AddCouple({y, startCol, x, static_cast<uint16_t>(startDepth), static_cast<uint16_t>(c)});
                    open = false;
                }
            }
        }
        // After each row, a block that took no couple on it moves to the closed list, so a block
        // covers consecutive rows only. The swap with the last open block changes the order in
        // which AddCouple searches.
        for (int k = 0; k < m_nOpenBlocks;) {
            if (m_openBlocks[k]->lastCouple().row < y) {
                m_closedBlocks[m_nClosedBlocks++] = m_openBlocks[k];
                m_openBlocks[k] = m_openBlocks[--m_nOpenBlocks];
            } else {
                ++k;
            }
        }
    }
    // Blocks need at least W*5/320 couples: 2 at W = 160, 5 at W = 320. Shorter blocks stay out of
    // m_blocks but keep their pool slots for this frame.
    const int minCouples = static_cast<int>((static_cast<unsigned>(W) * 5u) / 320u);
    for (int k = 0; k < m_nOpenBlocks; ++k) {
        if (m_openBlocks[k]->count() >= minCouples) {
            m_blocks[m_nBlocks++] = m_openBlocks[k];
        }
    }
    for (int k = 0; k < m_nClosedBlocks; ++k) {
        if (m_closedBlocks[k]->count() >= minCouples) {
            m_blocks[m_nBlocks++] = m_closedBlocks[k];
        }
    }
}

template <typename T>
int MotionDetectorByEdges::Merge2SortedListsIntoFirst(T* first, T** firstEnd, const T* second, const T* secondEnd) {
    const int n1 = static_cast<int>(*firstEnd - first);
    const int n2 = static_cast<int>(secondEnd - second);
    int i = n1 - 1;
    int j = n2 - 1;
    for (int k = n1 + n2 - 1; j >= 0; --k) {
        if (i >= 0 && first[i] > second[j]) {
            first[k] = first[i--];
        } else {
            first[k] = second[j--];
        }
    }
    *firstEnd = first + n1 + n2;
    return n1 + n2;
}

template int MotionDetectorByEdges::Merge2SortedListsIntoFirst<uint16_t>(uint16_t*, uint16_t**, const uint16_t*,
                                                                         const uint16_t*);
template int MotionDetectorByEdges::Merge2SortedListsIntoFirst<int32_t>(int32_t*, int32_t**, const int32_t*,
                                                                        const int32_t*);

// Multiplies by base exponent times; an exponent of 0 or below returns 1.
int MotionDetectorByEdges::power(int base, int exponent) {
    int result = 1;
    for (int i = 0; i < exponent; ++i) {
        result *= base;
    }
    return result;
}

// For each block, the couples' depths and world X are copied into the scratch arrays, sorted, and
// read at the median and at about the 10th and 90th percentiles. On the update path the converter
// is non-null, because init leaves m_fPixelSize at 0 without one and update then returns.
void MotionDetectorByEdges::updateBlockParams() {
    const WorldPointConverter<float>& converter = *m_pCommonData->m_pWorldPointConverters[m_resolution];
    const int64_t centerX = converter.m_nCenterX;
    for (int b = 0; b < m_nBlocks; ++b) {
        Block& block = *m_blocks[b];
        const int n = block.count();
        int64_t sum = 0;
        int leftPixel = m_nXRes;
        int rightPixel = 0;
        int k = 0;
        for (const Couple* c = block.couples(); c != block.couplesEnd(); ++c, ++k) {
            m_startDepths[k] = c->startDepth;
            m_endDepths[k] = c->endDepth;
            // The column's offset from the image centre times LengthAt(depth) is scaled by 2^11;
            // adding 1024 before the shift by 11 rounds to the nearest value.
            m_startX[k] = static_cast<int32_t>((1024 + (c->startCol - centerX) * converter.LengthAt(c->startDepth)) >> 11);
            m_endX[k] = static_cast<int32_t>((1024 + (c->endCol - centerX) * converter.LengthAt(c->endDepth)) >> 11);
            // Each couple adds its world width times the sum of its two depths; halved and scaled
            // by the pixel size, the total becomes the block's area.
            sum += static_cast<int64_t>(m_endX[k] - m_startX[k]) * (c->startDepth + c->endDepth);
            leftPixel = std::min(leftPixel, c->startCol);
            rightPixel = std::max(rightPixel, c->endCol);
        }
        block.area = static_cast<int32_t>(m_fPixelSize * static_cast<float>(sum / 2));
        block.leftPixel = leftPixel;
        block.rightPixel = rightPixel;
        std::sort(m_startDepths, m_startDepths + n);
        std::sort(m_endDepths, m_endDepths + n);
        std::sort(m_startX, m_startX + n);
        std::sort(m_endX, m_endX + n);
        // m is the lower median: 2 for n = 5, 1 for n = 4. Start and end values are sorted
        // separately, so the centre may combine medians from different couples.
        const int m = (n + 1) / 2 - 1;
        block.leftDepth = m_startDepths[m];
        block.rightDepth = m_endDepths[m];
        block.center[0] = (m_startDepths[m] + m_endDepths[m]) >> 1;
        block.center[1] = (m_startX[m] + m_endX[m]) / 2;
        uint16_t* depthEnd = m_startDepths + n;
        // The merge yields t = 2n sorted entries, and low and high pick about the 10th and 90th
        // percentiles. Example: t = 20 gives low 1 and high 17; t = 2 gives 0 and 1.
        const int t = Merge2SortedListsIntoFirst(m_startDepths, &depthEnd, m_endDepths, m_endDepths + n);
        int32_t* xEnd = m_startX + n;
        Merge2SortedListsIntoFirst(m_startX, &xEnd, m_endX, m_endX + n);
        const int low = std::max((t + 5) / 10, 1) - 1;
        const int high = (9 * t + 5) / 10 - 1;
        block.front = m_startDepths[low];
        block.rear = m_startDepths[high];
        block.left = m_startX[low];
        block.right = m_startX[high];
        block.setXZArea();
    }
}

bool MotionDetectorByEdges::BlocksJoin(const Block& a, const Block& b) {
    const auto centreInside = [](const Block& c, const Block& box) {
        // The comparisons are strict, so a centre on the box's edge is not inside.
        return box.front < c.center[0] && c.center[0] < box.rear && box.left < c.center[1] && c.center[1] < box.right;
    };
    // The overlaps are taken in 64 bits so their product cannot overflow. Example: xo = 200 and zo
    // = 300 give 60000, which joins the blocks when the smaller xzArea is below 120000.
    const int64_t xo = static_cast<int64_t>(std::min(a.right, b.right)) - std::max(a.left, b.left);
    const int64_t zo = static_cast<int64_t>(std::min(a.rear, b.rear)) - std::max(a.front, b.front);
    const bool overlap =
        xo >= 0 && zo >= 0 && static_cast<double>(xo * zo) > 0.5 * static_cast<double>(std::min(a.xzArea, b.xzArea));
    return overlap || centreInside(a, b) || centreInside(b, a);
}

// Clusters are rebuilt from nothing each frame, so suspects are matched afresh in
// updateSuspectsByClusters.
void MotionDetectorByEdges::mergeBlocksIntoClusters() {
    m_clusters.clear();
    XnUInt16* parent = m_blockSets.Parent();
    for (int i = 0; i < m_nBlocks; ++i) {
        parent[i] = static_cast<XnUInt16>(i);
    }
    m_blockSets.Count() = static_cast<XnUInt32>(m_nBlocks);
    // Every pair is tested, n*(n-1)/2 tests for n blocks, and joined pairs are united, so a chain
    // of pairwise joins makes one set.
    for (int i = 0; i < m_nBlocks; ++i) {
        for (int j = i + 1; j < m_nBlocks; ++j) {
            if (BlocksJoin(*m_blocks[i], *m_blocks[j])) {
                m_blockSets.Union(static_cast<XnUInt16>(i), static_cast<XnUInt16>(j));
            }
        }
    }
    // The loops below rely on Compact leaving parent[i] as the index of block i's set, from 0 to
    // sets-1.
    const int sets = m_blockSets.Compact(static_cast<XnUInt16>(m_nBlocks), false);
    for (int s = 0; s < sets; ++s) {
        int64_t area = 0;
        for (int i = 0; i < m_nBlocks; ++i) {
            if (parent[i] == s) {
                area += m_blocks[i]->area;
            }
        }
        // A set whose summed block area is under kMinClusterArea makes no cluster, and its blocks
        // appear in no debug boxes.
        if (area < kMinClusterArea) {
            continue;
        }
        m_clusters.emplace_back();
        Cluster& cluster = m_clusters.back();
        cluster.area = static_cast<int32_t>(std::min<int64_t>(area, INT32_MAX));
        for (int i = 0; i < m_nBlocks; ++i) {
            if (parent[i] == s) {
                // The cluster keeps pointers into the block pool.
                cluster.pushBlock(m_blocks[i]);
            }
        }
    }
}

void MotionDetectorByEdges::updateClusterParams() {
    for (Cluster& cluster : m_clusters) {
        cluster.updateParams(m_nXRes, m_nYRes);
    }
}

// A suspect considers the clusters whose centre lies within 100 of its own. Each of these is
// marked matched even if it then fails the height test, so it will not start a new suspect.
void MotionDetectorByEdges::updateSuspectsByClusters() {
    for (Suspect& suspect : m_suspects) {
        suspect.setCluster(nullptr);
        Cluster* largest = nullptr;
        const float* centre = suspect.currentCenter();
        const Box3D<int>& box = suspect.currentBox();
        for (Cluster& cluster : m_clusters) {
            const float dx = centre[0] - cluster.center[0];
            const float dz = centre[1] - cluster.center[1];
            if (std::sqrt(dx * dx + dz * dz) > 100.0f) {
                continue;
            }
            cluster.matched = true;
            // The row ranges must overlap by at least half the taller of the two. Example: box
            // rows 10..50 and cluster rows 20..60 overlap by 30, and 60 >= 40 keeps the cluster.
            const int overlap = std::min(box.max.y, cluster.topPixel) - std::max(box.min.y, cluster.bottomPixel);
            if (overlap * 2 < std::max(cluster.topPixel - cluster.bottomPixel, box.max.y - box.min.y)) {
                continue;
            }
            // A cluster goes to the suspect with the larger area; a smaller earlier claimant loses
            // its cluster outright, whichever cluster it had chosen. The current suspect still
            // takes the largest passing cluster, whether it claimed that cluster or not.
            if (cluster.suspect == nullptr) {
                cluster.suspect = &suspect;
            } else if (cluster.suspect->area() < suspect.area()) {
                cluster.suspect->setCluster(nullptr);
                cluster.suspect = &suspect;
            }
            if (largest == nullptr || cluster.area > largest->area) {
                largest = &cluster;
            }
        }
        suspect.setCluster(largest);
    }
    // Runs only after all matching, so a suspect displaced later in the first loop is not updated.
    for (Suspect& suspect : m_suspects) {
        if (suspect.cluster() != nullptr) {
            suspect.update(false);
        }
    }
}

void MotionDetectorByEdges::eraseSuspects() {
    // Runs after the updates, so a suspect that finds no cluster this frame is removed at once.
    m_suspects.remove_if([](const Suspect& s) { return s.cluster() == nullptr; });
}

void MotionDetectorByEdges::createNewSuspects() {
    for (const Cluster& cluster : m_clusters) {
        if (!cluster.matched) {
            // Ids keep rising for the detector's life and restart only in init.
            m_suspects.emplace_back(m_pCommonData, m_nNextSuspectId++, cluster, m_resolution);
        }
    }
}

void MotionDetectorByEdges::GetDebugBoxes(std::vector<Box3D<int> >& boxes, std::vector<int>& ids,
                                          const std::string& type) const {
    boxes.clear();
    ids.clear();
    if (type == "suspects") {
        for (const Suspect& s : m_suspects) {
            boxes.push_back(s.currentBoxDepth());
        }
    } else if (type == "clusters") {
        for (const Cluster& c : m_clusters) {
            // The cluster box reaches 100 in front of the cluster's front depth, but not below 0.
            boxes.emplace_back(Vector3D<int>(c.leftPixel, c.bottomPixel, std::max(c.front - 100, 0)),
                               Vector3D<int>(c.rightPixel, c.topPixel, c.rear));
        }
    } else if (type == "blocks") {
        // Only blocks that belong to a cluster are listed.
        for (const Cluster& c : m_clusters) {
            for (const Block* b : c.blocks) {
                boxes.emplace_back(Vector3D<int>(b->leftPixel, b->firstRow(), b->front),
                                   Vector3D<int>(b->rightPixel, b->lastRow(), b->rear));
            }
        }
    } else {
        std::cerr << "MotionDetectorByEdges::GetDebugBoxes Error - Unknown boxes type" << std::endl;
    }
}

// Labels follow the order of m_blocks, with 0 marking pixels in no block; where runs share a
// pixel, the later block wins. When the map has no data, nothing is written.
void MotionDetectorByEdges::debugBlocks() {
    XnLabel* map = m_blockMap.WritableData();
    if (map == nullptr) {
        return;
    }
    std::memset(map, 0, m_blockMap.DataSize());
    for (int k = 0; k < m_nBlocks; ++k) {
        for (const Couple* c = m_blocks[k]->couples(); c != m_blocks[k]->couplesEnd(); ++c) {
            for (int x = c->startCol; x <= c->endCol; ++x) {
                map[c->row * m_nXRes + x] = static_cast<XnLabel>(k + 1);
            }
        }
    }
}
