/*
 * Segments each depth frame into connected components and assigns them to users with lasting ids
 * from 1 to kMaxUsers. init sizes the work maps for the hub's resolution and fills the label
 * history. update then runs a fixed pipeline: frame setup, component labelling and properties,
 * touching and reset handling, and partitioning. Gluing, redetection and detection run only once
 * the background model is settled. Users are then injected and updated, pixel labels are remapped
 * from component labels to user ids, and the result is fed back to the Farfield. Per-component
 * data sits in parallel arrays indexed by component label 1 to m_numCCs, and free ids sit on a
 * stack shared by TakeFreeId, killUser and injectUsers.
 */
#include "SceneAnalyzer/Segmentation.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iostream>

#include "NACommon/NACommonData.h"
#include "OSLayer/XnOS.h"
#include "QuorLibrary/Utilities/FileUtilities.h"
#include "SceneAnalyzer/ConverterLookups.h"
#include "SceneAnalyzer/Farfield.h"
#include "SceneAnalyzer/MotionDetectorByEdges.h"
#include "SceneAnalyzer/SAPlanes.h"
#include "SceneAnalyzer/SegmentationBoxes.h"

using scene_analysis::Grow;

// The floor rotation starts as the identity in fixed point: with a shift of 10, each 1024 on the
// diagonal stands for 1024 / 2^10 = 1.
Segmentation::Segmentation()
    : m_verbose(false),
      m_commonData(nullptr),
      m_frameId(0),
      m_depth(nullptr),
      m_prevDepth(nullptr),
      m_shiftMap(nullptr),
      m_shadowMap(nullptr),
      m_resolution(INVALID),
      m_width(0),
      m_height(0),
      m_pixelCount(0),
      m_width8(0),
      m_farfield(nullptr),
      m_planes(nullptr),
      m_floorRotation{1024, 0, 0, 1024},
      m_floorRotationShift(10),
      m_ccDetector(false),
      m_ccPixCount{},
      m_ccArea{},
      m_ccCenterX{},
      m_ccCenterY{},
      m_ccCenterZ{},
      m_ccFgArea{},
      m_ccTrackedArea{},
      m_ccUserMetric{},
      m_ccGlueMetric{},
      m_ccUserId{},
      m_ccToBackground{},
      m_ccRedetected{},
      m_ccCutInDepth{},
      m_ccNoDepth{},
      m_ccIsFg{},
      m_ccIsTracked{},
      m_ccIsForGluing{},
      m_ccIsPositive{},
      m_ccNode{},
      m_ccListed{},
      m_ccGlueUser{},
      m_fgCCs{},
      m_numFgCCs(0),
      m_clusterStatus{},
      m_clusterArea{},
      m_numClusters(0),
      m_numCCs(0),
      m_firstFrame(false),
      m_converter(nullptr),
      m_pShiftToDepth(nullptr),
      m_pDepthToShift(nullptr),
      m_shiftPerPixel(0),
      m_touchTable{},
      m_glueAfterDetection(false),
      m_glueAfterRedetection(false),
      m_redetectFlags{},
      m_profiling(0),
      m_SSE(0),
      m_minAreaToHeightSqr(0.0667f),
      m_maxClusterArea(42687),
      m_maxSupportedDepth(0),
      m_farDepth(0),
      m_farDepth2(0),
      m_farShift(0),
      m_farShift2(0),
      m_histAreaByX{},
      m_histLengthByX{},
      m_histAreaByShift{},
      m_mirrored(false),
      m_sums() {
    // Slot 0 also gets its own index as id, so every slot's id equals its position in m_users.
    for (int id = 0; id <= kMaxUsers; ++id) {
        m_users[id].m_id = static_cast<unsigned short>(id);
    }
}

Segmentation::~Segmentation() {
    if (m_profFile.is_open()) {
        m_profFile.close();
    }
}

// The detector's SSE setting and the profiling flags are stored before the early return. The label
// history is cleared first, so after a failed init its count stays 0 and update returns at once.
void Segmentation::init(NACommonData* hub, Resolution res, int sse, int profiling, unsigned short maxSupportedDepth) {
    m_maxSupportedDepth = maxSupportedDepth;
    m_resolution = res;
    m_commonData = hub;
    m_ccDetector.Set_SSE_Flag(sse);
    // The detector's SSE buffers are allocated only once; a later init with SSE finds them
    // allocated and keeps them.
    if (sse != 0 && !m_ccDetector.BuffersAllocated()) {
        m_ccDetector.Create_Objects_Allocate();
    }
    m_SSE = sse;
    m_profiling = profiling;
    m_labelHistory.Clear();
    // Without a resolution the hub serves, nothing is analysed: update then
    // does nothing.
    if (hub == nullptr || !IsValidResolution(res) || hub->m_pWorldPointConverters[res] == nullptr) {
        return;
    }
    // The hub's maps at res have the resolution's size (streams are never
    // cropped).
    m_width = g_nXRes[res];
    m_height = g_nYRes[res];
    // Integer division: a width of 320 gives 40, and a width that is not a multiple of 8 loses its
    // last columns here.
    m_width8 = m_width / 8;
    m_pixelCount = m_width * m_height;
    const NAConversions::SensorParameters& params = hub->m_sensorParams;
    // Shift per pixel is the reference width times the coefficient over this resolution's width;
    // e.g. a reference width of 640, a coefficient of 4 and a width of 320 give 8.
    m_shiftPerPixel = static_cast<unsigned short>(
        (static_cast<unsigned>(params.nReferenceImageWidth) * params.nParamCoeff) / static_cast<unsigned>(m_width));

    m_floorDepth.SetSize(m_height, m_width, false);
    m_ccDepth.SetSize(m_height, m_width, false);
    m_ccDepth2.SetSize(m_height, m_width, false);
    m_sameDepth.SetSize(m_height, m_width, false);
    m_nearDepth.SetSize(m_height, m_width, false);
    for (Array2D<unsigned short>* map : {&m_floorDepth, &m_ccDepth, &m_ccDepth2}) {
        std::fill(map->Data(), map->Data() + map->Size(), 0);
    }
    for (Array2D<unsigned char>* map : {&m_sameDepth, &m_nearDepth}) {
        std::fill(map->Data(), map->Data() + map->Size(), 0);
    }

    // Fills the history to capacity, so this runs only on a freshly cleared history. Each
    // pyramid's input level is at res and is marked filled, so coarser levels are made from it.
    while (m_labelHistory.Count() < m_labelHistory.Capacity()) {
        LabelPyramid& pyramid = m_labelHistory.Push();
        pyramid.m_pOwner = hub;
        pyramid.m_inputResolution = res;
        pyramid.ResetMapExist();
        pyramid.InitializeInputLevel();
        pyramid.m_bFilled[res] = true;
    }

    // If the allocation fails, the debug map is left without data, and remapLabels then skips the
    // relabelling step.
    if (m_labelDebug.AllocateData(static_cast<XnUInt32>(m_width), static_cast<XnUInt32>(m_height)) == XN_STATUS_OK) {
        std::memset(m_labelDebug.WritableData(), 0, m_labelDebug.DataSize());
    }
    m_labelDer.SetSize(m_height, m_width, false);
    std::fill(m_labelDer.Data(), m_labelDer.Data() + m_labelDer.Size(), 0);
    initLabelDer();

    m_converter = hub->m_pWorldPointConverters[res];
    m_pShiftToDepth = hub->m_pShiftToDepth;
    m_pDepthToShift = hub->m_pDepthToShift;
    // The far values sit 10% beyond the limits and are doubled for the second value; e.g. a
    // maximum supported depth of 5000 gives 5500 and 11000.
    m_farDepth = static_cast<short>(m_maxSupportedDepth * 1.1);
    m_farDepth2 = static_cast<short>(2 * m_farDepth);
    const unsigned maxDepth = params.nDeviceMaxDepthValue;
    // A device maximum depth outside the depth-to-shift table leaves both far shifts at 0.
    const int deepest = maxDepth < hub->m_nDepthTableCapacity ? m_pDepthToShift[maxDepth] : 0;
    m_farShift = static_cast<short>(deepest * 1.1);
    m_farShift2 = static_cast<short>(2 * m_farShift);
    m_disjointSet.SetCapacity(kMaxCCs);
    m_firstFrame = true;
    // Pushed from kMaxUsers down to 1, so the back is 1 and TakeFreeId hands out 1, 2, 3 in turn.
    // Ids freed by killUser go on the back and are reused first.
    for (int id = kMaxUsers; id >= 1; --id) {
        m_freeIds.push_back(static_cast<unsigned short>(id));
    }
    m_touchings.reserve(kMaxUsers * kMaxUsers);
    m_injections.reserve(kMaxUsers);
}

// Returns 0 when all ids are taken; callers treat 0 as no id.
unsigned short Segmentation::TakeFreeId() {
    if (m_freeIds.empty()) {
        return 0;
    }
    const unsigned short id = m_freeIds.back();
    m_freeIds.pop_back();
    return id;
}

// Writes one comma-separated column: the time stamp difference scaled by 1e-6 since last. It then
// moves last forward, so consecutive calls time consecutive stages.
void Segmentation::ProfileStep(unsigned long long& last) {
    if (m_profiling == 0) {
        return;
    }
    XnUInt64 now = 0;
    xnOSGetHighResTimeStamp(&now);
    m_profFile << static_cast<double>(now - last) * 1e-6 << ",  ";
    last = now;
}

// The stages share the per-component arrays and must run in this order. Nothing runs before a
// successful init, because the label history is empty until then.
void Segmentation::update(const Array2D<unsigned short>& shadowMap, const MotionDetectorByEdges& motion,
                          const SAPlanes& planes, Farfield& farfield, const std::vector<Vector2D<int>>* points) {
    if (m_labelHistory.Count() == 0) {
        return;
    }
    XnUInt64 start = 0;
    xnOSGetHighResTimeStamp(&start);
    unsigned long long last = start;
    m_farfield = &farfield;
    m_planes = &planes;

    updateFrame(shadowMap);
    // A reset of the background model drops every user's foreground state before this frame's
    // components are built.
    if (farfield.IsReset() != 0) {
        for (int k = 1; k <= kMaxUsers; ++k) {
            m_users[k].turnOffFgState();
        }
    }
    // Cleared after updateFrame, so only the first update after init sees m_firstFrame true.
    m_firstFrame = false;
    ProfileStep(last);
    if (m_SSE != 0) {
        updateDepthForCC_SSE();
    } else {
        updateDepthForCC();
    }
    ProfileStep(last);
    labelComponents();
    ProfileStep(last);
    if (m_SSE != 0) {
        derivateLabels_SSE();
    } else {
        derivateLabels();
    }
    ProfileStep(last);
    computeImageDiff();
    ProfileStep(last);
    computeCCProperties();
    copyCCStructs2Properties();
    ProfileStep(last);
    findTouching();
    ProfileStep(last);
    firstTreatmentForTouching();
    ProfileStep(last);
    handleReset();
    ProfileStep(last);
    excludeBgCCs();
    ProfileStep(last);
    ReassignWeaklyRelatedUserParts();
    ProfileStep(last);
    labelPartitioning2();
    ProfileStep(last);
    mergeResetCCsIntoBG();
    ProfileStep(last);

    // Settled means no detected or suspected motion and at least 30 frames since the last reset,
    // since the count must exceed 29.
    const bool settled =
        farfield.m_bMotionDetected == 0 && farfield.m_bMotionSuspected == 0 && farfield.m_nFramesSinceReset > 29;
    if (settled) {
        labelGluing();
        ProfileStep(last);
        m_glueAfterRedetection = false;
        // Redetection flags are cleared for slot 0 through kMaxUsers before each redetection pass.
        std::fill(m_redetectFlags, m_redetectFlags + kMaxUsers + 1, 0);
        redetectOccludedUsersByFG();
        ProfileStep(last);
        redetectOccludedUsersInSamePlace();
        ProfileStep(last);
        if (m_glueAfterRedetection) {
            labelGluing();
        }
        ProfileStep(last);
        m_glueAfterDetection = false;
        detectionBySuspects(motion);
        ProfileStep(last);
        detectionByFg();
        ProfileStep(last);
        detectionByPoint(points);
        ProfileStep(last);
        if (m_glueAfterDetection) {
            labelGluing();
        }
        ProfileStep(last);
    } else if (m_profiling != 0) {
        // On frames without detection, zero columns stand in for the detection stages' timings in
        // the profiling line.
        m_profFile << "0,  0,  0,  0,  0,  0,  0,  ";
    }
    // Injection runs on every frame, settled or not, and takes components that no user holds after
    // the stages above.
    injectUsers();

    fillHoles();
    ProfileStep(last);
    updateUsers();
    ProfileStep(last);
    remapLabels();
    ProfileStep(last);
    ComputeRobustCenters();
    ProfileStep(last);
    updateUserFgState();
    ProfileStep(last);
    remapTouching();
    ProfileStep(last);
    // By now Labels holds user ids, not component labels, so the background model gets per-pixel
    // user ids.
    farfield.Feedback(Labels());
    farfield.UpdateFarfieldWithMemory();
    ProfileStep(last);
    if (m_profiling != 0) {
        // The last column is the whole update's time, from start to the final stamp.
        m_profFile << static_cast<double>(last - start) * 1e-6 << std::endl;
    }
}

void Segmentation::Trace(int id, const char* text) const {
    if (m_verbose) {
        std::cout << m_frameId << ": user " << id << text << std::endl;
    }
}

// First, a camera move after occlusion kills every alive user. Otherwise, without detected or
// suspected motion nothing happens. With motion, the rules below kill visible users that are too
// young or shrank, and then occluded users whose occluder died.
void Segmentation::handleReset() {
    const Farfield& farfield = *m_farfield;
    if (farfield.CameraMotionDetectedAfterOcclusion() != 0) {
        for (int k = 1; k <= kMaxUsers; ++k) {
            if (m_users[k].alive()) {
                Trace(k, " killed due to occlusion Kill command");
                killUser(static_cast<unsigned short>(k));
            }
        }
        return;
    }
    if (farfield.m_bMotionDetected == 0 && farfield.m_bMotionSuspected == 0) {
        return;
    }
    for (int k = 1; k <= kMaxUsers; ++k) {
        User& user = m_users[k];
        if (!user.alive() || user.partiallyOrFullyOccluded()) {
            continue;
        }
        // A user younger in frames than the background model's motion level dies outright.
        if (static_cast<long long>(user.age()) < farfield.m_nMotionLevel) {
            Trace(k,
                  " killed due to user too young relative to the detected camera "
                  "motion");
            killUser(static_cast<unsigned short>(k));
            continue;
        }
        // A swallowed user is judged together with the user that swallowed it, through that user's
        // m_swallowedId, not on its own.
        if (user.m_isSwallowed) {
            continue;
        }
        const int p = user.m_swallowedId;
        long long area = 0;
        long long kept = 0;
        // area sums the user's component areas; kept sums the metric of this user and its partner
        // p over those components.
        for (const int* c = user.ccBegin(); c != user.ccEnd(); ++c) {
            area += m_ccArea[*c];
            kept += m_ccUserMetric[*c][k] + (p != 0 ? m_ccUserMetric[*c][p] : 0);
        }
        long long lastArea = user.area();
        if (p != 0) {
            const User& other = m_users[p];
            for (const int* c = other.ccBegin(); c != other.ccEnd(); ++c) {
                area += m_ccArea[*c];
                kept += m_ccUserMetric[*c][k] + m_ccUserMetric[*c][p];
            }
            lastArea += other.area();
        }
        // The user dies if its area falls below two thirds of the last area, or if the metric
        // covers less than 80% of the area. E.g. a last area of 3000 and a current area of 1900
        // give 5700 < 6000, so the user is killed. A swallowed partner dies with it.
        if (3 * area < 2 * lastArea || 10 * kept < 8 * area) {
            Trace(k, " killed due to too small area");
            killUser(static_cast<unsigned short>(k));
            if (p != 0) {
                killUser(static_cast<unsigned short>(p));
            }
        }
    }
    for (int k = 1; k <= kMaxUsers; ++k) {
        User& user = m_users[k];
        if (!user.alive() || !user.occluded()) {
            continue;
        }
        for (int j = 1; j <= kMaxUsers; ++j) {
            if (user.occludedBy(j)) {
                if (!m_users[j].alive()) {
                    if (m_verbose) {
                        std::cout << m_frameId << ": user " << k << " killed due to the death of the occluding user ("
                                  << j << ")" << std::endl;
                    }
                    killUser(static_cast<unsigned short>(k));
                }
                // Only the first occluder found is checked; later occluders of the same user are
                // ignored.
                break;
            }
        }
    }
}

// Each queued box takes a free id; when none is left, the remaining boxes are dropped. A component
// joins only if it is unassigned, positive, has depth, lies in the box and addCC accepts it. The
// queue is emptied every frame.
void Segmentation::injectUsers() {
    for (const Box3D<int>& box : m_injections) {
        const unsigned short id = TakeFreeId();
        if (id == 0) {
            break;
        }
        User& user = m_users[id];
        user.init(m_commonData, box, id, m_resolution);
        for (int c = 1; c <= m_numCCs; ++c) {
            if (m_ccUserId[c] == 0 && m_ccIsPositive[c] && !m_ccNoDepth[c] && isCCInBox(c, box) && user.addCC(c)) {
                m_ccUserId[c] = id;
            }
        }
    }
    m_injections.clear();
}

// Totals are cleared for every slot, 0 included. Only components whose owner is still this user
// count, so stale entries in a user's list are skipped.
void Segmentation::updateUsers() {
    m_usersBox = Box3D<int>();
    UserSums& s = m_sums;
    for (int k = 0; k <= kMaxUsers; ++k) {
        s.area[k] = 0;
        s.fgArea[k] = 0;
        s.sumX[k] = 0;
        s.sumY[k] = 0;
        s.sumZ[k] = 0;
        s.box[k] = Box3D<int>();
        s.roomBox[k] = Box3D<int>();
    }
    for (int k = 1; k <= kMaxUsers; ++k) {
        const User& user = m_users[k];
        if (!user.alive()) {
            continue;
        }
        for (const int* p = user.ccBegin(); p != user.ccEnd(); ++p) {
            const int c = *p;
            if (m_ccUserId[c] != k) {
                continue;
            }
            Grow(s.box[k], m_ccBox[c]);
            Grow(s.roomBox[k], m_ccBoxInRoom[c]);
            const long long a = m_ccArea[c];
            s.area[k] += m_ccArea[c];
            s.fgArea[k] += m_ccFgArea[c];
            // Centres are area-weighted. E.g. components of area 100 at x 10 and area 300 at x 30
            // give (1000 + 9000) / 400 = 25.
            s.sumX[k] += a * m_ccCenterX[c];
            s.sumY[k] += a * m_ccCenterY[c];
            s.sumZ[k] += a * m_ccCenterZ[c];
        }
    }
    checkTouchings(s.area, s.sumX, s.sumY, s.sumZ, s.box, s.roomBox);
    for (int k = 1; k <= kMaxUsers; ++k) {
        m_users[k].m_isSwallowed = false;
        m_users[k].m_swallowedId = 0;
    }
    // For each touching event, the second user is marked swallowed and the first records the
    // second's id. Both marks were cleared just above.
    for (const TouchingEvent& event : m_touchings) {
        m_users[event.m_secondId].m_isSwallowed = true;
        m_users[event.m_firstId].m_swallowedId = event.m_secondId;
    }
    const int cx = m_converter->m_nCenterX;
    const int cy = m_converter->m_nCenterY;
    for (int k = 1; k <= kMaxUsers; ++k) {
        User& user = m_users[k];
        if (!user.alive()) {
            continue;
        }
        const long long area = s.area[k];
        Vector3D<int> centre;
        int occludedRows = 0;
        // A user with no area dies only while new. An older user is updated with a zero centre and
        // no occluded rows.
        if (area == 0) {
            if (user.isNew()) {
                killUser(static_cast<unsigned short>(k));
                continue;
            }
        } else {
            const int z = static_cast<int>(s.sumZ[k] / area);
            // The pixel centre becomes a world length at depth z, relative to the converter's
            // centre, with y flipped so that up is positive.
            centre.x = m_converter->LengthAtDepthInt(z, static_cast<int>(s.sumX[k] / area) - cx);
            centre.y = m_converter->LengthAtDepthInt(z, cy - static_cast<int>(s.sumY[k] / area));
            centre.z = z;
            occludedRows = countOccludedPix(k, s.box[k]);
        }
        // The area limit is 1500000 for a lone user and 2000000 for one that swallowed another.
        if ((area > 1500000 && user.m_swallowedId == 0) || (area > 2000000 && user.m_swallowedId != 0)) {
            Trace(k, " killed due to size too big");
            killUser(static_cast<unsigned short>(k));
            continue;
        }
        user.update(centre, s.box[k], s.roomBox[k], s.area[k], s.fgArea[k], occludedRows);
        Grow(m_usersBox, s.box[k]);
        // The check comes after update, so a user is killed in the frame its occlusion time passes
        // 300.
        if (user.m_occlusionTime > 300) {
            Trace(k, " killed due to long occlusion time");
            killUser(static_cast<unsigned short>(k));
        }
    }
    // Every user's occlusion link to a dead slot is cleared, so checkOcclusions sees only living
    // occluders.
    for (int j = 1; j <= kMaxUsers; ++j) {
        if (!m_users[j].alive()) {
            for (int k = 1; k <= kMaxUsers; ++k) {
                m_users[k].setOccludedBy(j, false);
            }
        }
    }
    checkOcclusions();
}

// The alive check makes a second kill harmless. A kill pushes the id back on the free stack and
// unassigns the user's components.
void Segmentation::killUser(unsigned short id) {
    User& user = m_users[id];
    // A second kill of a dead slot would hand its id out twice.
    if (!user.alive()) {
        return;
    }
    user.kill();
    m_freeIds.push_back(id);
    for (const int* c = user.ccBegin(); c != user.ccEnd(); ++c) {
        m_ccUserId[*c] = 0;
    }
    user.resetCCs();
}

// Candidates are alive users that are not yet foreground, not occluded, not in a swallow pair, and
// whose foreground area is more than half their area. This runs after remapLabels, so the labels
// are user ids.
void Segmentation::updateUserFgState() {
    const XnLabel* labels = Labels().Data();
    for (int k = 1; k <= kMaxUsers; ++k) {
        User& user = m_users[k];
        if (!user.alive() || user.isFg() || user.partiallyOrFullyOccluded() || 2LL * user.fgArea() <= user.area() ||
            user.m_isSwallowed || user.m_swallowedId != 0) {
            continue;
        }
        const Box3D<int>& b = user.box();
        const Box3D<int>& f = user.firstBox();
        const long long xOverlap = static_cast<long long>(std::min(b.max.x, f.max.x)) - std::max(b.min.x, f.min.x);
        const long long yOverlap = static_cast<long long>(std::min(b.max.y, f.max.y)) - std::max(b.min.y, f.min.y);
        const long long firstWidth = static_cast<long long>(f.max.x) - f.min.x;
        const long long firstHeight = static_cast<long long>(f.max.y) - f.min.y;
        // Moved means lying wholly behind the first box, sharing no x range with it, or
        // overlapping less than half of its area.
        bool moved = b.min.z > f.max.z || xOverlap <= 0 || 2 * xOverlap * yOverlap < firstWidth * firstHeight;
        if (!moved) {
            // The span of the user's pixels inside the first box.
            const int x0 = std::max(std::max(b.min.x, f.min.x), 0);
            const int x1 = std::min(std::min(b.max.x, f.max.x), m_width - 1);
            const int y0 = std::max(std::max(b.min.y, f.min.y), 0);
            const int y1 = std::min(std::min(b.max.y, f.max.y), m_height - 1);
            int first = INT_MAX;
            int lastColumn = INT_MIN;
            for (int y = y0; y <= y1; ++y) {
                for (int x = x0; x <= x1; ++x) {
                    if (labels[y * m_width + x] == k) {
                        first = std::min(first, x);
                        lastColumn = std::max(lastColumn, x);
                    }
                }
            }
            // Also moved when none of the user's pixels lie in the overlap, or their column span
            // is under half the first width. E.g. a first width of 100 with columns 40 to 80 gives
            // 100 > 80, so the user counts as moved.
            moved = first > lastColumn || firstWidth > 2LL * (lastColumn - first);
        }
        if (moved) {
            user.turnOnFgState();
        }
    }
}

void Segmentation::remapLabels() {
    for (int k = 1; k <= kMaxUsers; ++k) {
        User& user = m_users[k];
        if (!user.alive()) {
            for (const int* c = user.ccBegin(); c != user.ccEnd(); ++c) {
                m_ccUserId[*c] = 0;
            }
            // Next frame's labels mean other components: a list kept here
            // would hand them to the background.
            user.resetCCs();
        }
    }
    XnLabel* labels = Labels().WritableData();
    XnLabel* debug = m_labelDebug.WritableData();
    if (labels == nullptr || debug == nullptr) {
        return;
    }
    // The debug map keeps the component labels, and Labels gets the owning user id of each pixel's
    // component, 0 meaning none.
    for (int i = 0; i < m_pixelCount; ++i) {
        const XnLabel label = labels[i];
        debug[i] = label;
        // Labels beyond the component slots belong to no component.
        labels[i] = label <= m_numCCs ? m_ccUserId[label] : 0;
    }
}

void Segmentation::GetDebugBoxes(std::vector<Box3D<int>>& boxes, std::vector<int>& ids, const std::string& type) {
    boxes.clear();
    ids.clear();
    if (type == "users" || type == "stable boxes") {
        const bool stable = type == "stable boxes";
        for (int k = 1; k <= kMaxUsers; ++k) {
            if (m_users[k].alive()) {
                boxes.push_back(stable ? m_users[k].stableBox() : m_users[k].box());
                ids.push_back(k);
            }
        }
    } else if (type == "foreground clusters") {
        // Only clusters with a non-zero status give boxes, and ids stay empty for this kind of
        // box.
        const int clusters = clusterFgCCs(false, true);
        for (int i = 0; i < clusters; ++i) {
            if (m_clusterStatus[i] != 0) {
                boxes.push_back(m_clusterBox[i]);
            }
        }
        clusterFgCCs(false, false);
    } else {
        std::cerr << "Segmentation::GetDebugBoxes Error - Unknown boxes type" << std::endl;
    }
}

// False when any assigned component has a non-positive area or pixel count or a negative maximum
// depth.
bool Segmentation::CcsSanityCheck() const {
    for (int c = 1; c <= m_numCCs; ++c) {
        if (m_ccUserId[c] != 0 && (m_ccArea[c] <= 0 || m_ccBox[c].max.z < 0 || m_ccPixCount[c] <= 0)) {
            return false;
        }
    }
    return true;
}

void Segmentation::SetProfFile(const char* path) {
    if (m_profFile.is_open()) {
        m_profFile.close();
    }
    // The stream state is cleared so a failed earlier open does not block this one. The header
    // names the columns that update fills one line per frame.
    m_profFile.clear();
    OpenOutputFile(m_profFile, path, std::ios::out | std::ios::trunc);
    m_profFile << "UpdateFrame(Seg),  DepthForCC,  Detector.Run(Seg),  "
                  "DerivateLabels,  ComputeImageDiff\t\t\t\t\t\t   "
                  ",  ComputeCC,  FindTouching,  FirstTreatment,  HandleReset,  "
                  "ExcludeBgCC,  LabelPartition1,  "
                  "LabelPartition2\t\t\t\t\t\t   ,  MergeResetCC,  "
                  "LabelGluing(1),  RedetectByBG,  RedetectSamePlace,  "
                  "LabelGluing(2)\t\t\t\t\t\t   ,  DetectionBysuspects,  "
                  "DetectionByBg,  LabelGluing(3),  FillHoles,  "
                  "UpdateUsers,  RemapLabels,  UpdateUsersFG\t\t\t\t\t\t   ,  "
                  "remapTouching,  Feedback(Seg),  Total"
               << std::endl;
}
