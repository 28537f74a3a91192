#pragma once

// What every body segmentation shares: the two-phase distance by which part
// hypotheses compete for a pixel, the per-pixel distance map, the
// process-wide settings, and the records of the connected components the
// initial labels are cut into.
//
// Two-phase distance: inside a part's radius a squared distance d grows
// linearly from 0 on the axis to the constant C at the radius (r² = d);
// beyond it, it grows by the outside slope per mm² of excess. In fixed
// point C is 1024, so a value below 1024 means inside that part's radius.

#include <cstdint>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/BSOutput.h"
#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPart.h"
#include "FullBodySkeleton/FeatureExtractor/Side.h"
#include "QuorLibrary/Math/Box1D.h"
#include "QuorLibrary/Math/Box2D.h"
#include "QuorLibrary/Math/Frame3D.h"
#include "QuorLibrary/Math/Segment3DAccel.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/SensorUtilities/ConnectedComponentDetector.h"
#include "QuorLibrary/Utilities/Array.h"
#include "QuorLibrary/Utilities/Array2D.h"
#include "XnAdapter/XnDepthMetaData.h"
#include "XnAdapter/XnSceneMetaData.h"

template <typename T>
class WorldPointConverter;

// One connected component of the initial labels.
struct CCInfo {
    BodyPart initialPart = Invalid;  // the label the hypotheses gave it
    BodyPart part = Invalid;         // its label after the adjustment
    BodyPart newPart = Invalid;      // scratch of the adjustment
    int32_t count = 0;               // pixels
    int32_t adjacentCount = 0;       // other components it touches without a depth jump
    int32_t perimeter = 0;           // 4-neighbour pairs at which it meets another component

    // Everything but newPart back to an empty, invalid component.
    void Reset();
    // "part=<part> (<initialPart>) count=<n> perimeter=<n> ".
    std::string GetInfo() const;
};

// The components of one body part. An entry overwritten with 0 is removed.
class BodyPartInfo {
public:
    static constexpr int kInitialCapacity = 50;

    BodyPartInfo();

    void Reset() { m_components.Clear(); }
    // Grows a full list to (4 count + 4) / 3 + 2 entries, keeping them.
    void AddCC(int component) { m_components.Push(component); }
    int Count() const { return m_components.Size(); }
    int Capacity() const { return m_components.Capacity(); }
    int& operator[](int i) { return m_components[i]; }
    int operator[](int i) const { return m_components[i]; }
    // "CCs={3,7}".
    std::string GetInfo() const;

private:
    Array<int> m_components;
};

// A bone or motion segment in fixed point: end points in whole mm, unit
// direction and length x 4096.
struct SegmentQ12 {
    Vector3D<int> p0;
    Vector3D<int> p1;
    Vector3D<int> u;
    int32_t length = 0;

    static SegmentQ12 From(const Segment3DAccel<float>& segment);
    // Squared distance (mm²) of a point; a point so far from the line that
    // the cross product leaves its range counts as the clamp value.
    int32_t SquaredDistance(const Vector3D<int>& p) const;
};

class BodySegmentationBase {
public:
    static constexpr int kPartCount = 12;           // BodyPart values Torso .. Invalid
    static constexpr int kBoundsVisCount = 11;
    // mm: the distance that counts as far from every part.
    static constexpr float MAX_DISTANCE = 200.0f;
    // mm: how far below the torso model's lowest slice torso pixels are sought.
    static constexpr float EXTRA_HIPS_HEIGHT = 150.0f;
    // mm²: the fixed-point distance's clamp of squared distances (about 721
    // mm), which keeps clamp x 1024 below 2^31.
    static constexpr int32_t kMaxSquaredDistance_Int = 520000;

    // The two-phase distance at exactly the radius, in float and in Q10.
    static float s_twoPhaseDistanceConstant;
    static int32_t s_twoPhaseDistanceConstant_Int;
    // Settings of the "BodySegmentation" section, in mm, one value for every
    // user's segmentation. A value read beyond kMaxSettingMillimetres (or not
    // a number) keeps its default: a radius's square must still fit an int.
    static constexpr float kMaxSettingMillimetres = 46340.0f;
    static float s_torsoThickness;
    static float s_armRadius;
    static float s_legRadius;
    // The head sphere of the joint-driven segmentation; not read.
    static float s_headRadius;

    explicit BodySegmentationBase(const std::string& outputPath);
    virtual ~BodySegmentationBase();
    BodySegmentationBase(const BodySegmentationBase&) = delete;
    BodySegmentationBase& operator=(const BodySegmentationBase&) = delete;

    // Squared distance d and squared radius r in mm².
    static float TwoPhaseDistance(float d, float r);
    // Squared distance d and squared radius r in whole mm², outside slope k.
    static int32_t TwoPhaseDistance_Int(int32_t d, int32_t r, int32_t k);
    // The value of a pixel MAX_DISTANCE outside a zero radius: 40000 c.
    static int32_t CalcMaxDistanceSquared_Int(int32_t c);
    // Origin rounded to whole mm, rotation in Q10.
    static Frame3D<int> ConvertTorsoFrameToInt(const Frame3D<float>& frame);

    // Reads the "BodySegmentation" section; missing keys keep the defaults.
    static void ReadParameters(const std::string& iniFile, bool verbose);

    // Sizes the distance map (new storage only when it must grow, the old
    // contents dropped) and sets every pixel of the bounds that lies on the
    // map to CalcMaxDistanceSquared_Int(c).
    void BuildDistanceInt(int rows, int columns, int32_t c);
    int32_t GetDistanceInt(int column, int row) const { return m_distance(row, column); }

    const Array2D<short>& GetSegmentationData() const { return m_segmentation; }
    BodyPart GetBodyPart(int column, int row) const { return static_cast<BodyPart>(m_segmentation(row, column)); }
    const Box2D<int>& GetBoundsVis(int index) const { return m_boundsVis[index]; }
    const Box2D<int>& GetBounds() const { return m_bounds; }
    const std::string& GetOutputPath() const { return m_outputPath; }

    // The per-pixel hypothesis updates over a pixel box (cut to the bounds
    // and the map) of the initial labels and distances, on the main
    // resolution's depth map. A pixel takes the label when the two-phase
    // distance of its squared distance a to the segments, against r² =
    // floor(radius² + 0.5) with slope k, is strictly below its distance.
    // Skipped: Invalid pixels, pixels whose distance is 0 and (except for
    // three segments) pixels without depth; with one segment also pixels of
    // the protected part already inside its radius and, with the half-space
    // test, pixels behind the segment's start.
    void UpdateInitialSegmentation(const xn::DepthMetaData& depth, const Box2D<int>& box,
                                   const Segment3DAccel<float>& segment, float radius, BodyPart label, int32_t k,
                                   bool halfSpace, BodyPart protectedPart);
    void UpdateInitialSegmentation(const xn::DepthMetaData& depth, const Box2D<int>& box,
                                   const Segment3DAccel<float>& bone, const Segment3DAccel<float>& motion,
                                   float radius, BodyPart label, int32_t k);
    void UpdateInitialSegmentation(const xn::DepthMetaData& depth, const Box2D<int>& box,
                                   const Segment3DAccel<float>& a, const Segment3DAccel<float>& b,
                                   const Segment3DAccel<float>& c, float radius, BodyPart label, int32_t k);
    // One arm bone, labelled LUArm + 2 lower + side, over the union of its
    // own projected box and the two given boxes, cut to the bounds: the
    // lower bone also takes the pixels near its hand's motion segment, the
    // upper one leaves those already inside the same side's lower arm.
    void ComputeInitialArmSegmentSegmentation(Side side, bool lower, const Segment3DAccel<float>& bone, float margin,
                                              const xn::DepthMetaData& depth, const Box2D<float>& a,
                                              const Box2D<float>& b, const Segment3DAccel<float>& motion,
                                              int32_t k);
    // One leg bone likewise, labelled label (LULeg + 2 lower + side); the
    // upper one also skips the pixels behind its start (above the hip).
    void ComputeInitialLegSegmentSegmentation(const Segment3DAccel<float>& bone, bool lower, Side side,
                                              BodyPart label, const Box2D<float>& a, const Box2D<float>& b,
                                              float margin, const xn::DepthMetaData& depth,
                                              const Segment3DAccel<float>& motion, int32_t k);
    // The head sphere: pixels of the projected head's box widened by
    // sqrt(r² + 200²) take Head by their squared distance to the rounded
    // centre. A head behind the camera searches pixel (0, 0) only.
    void ComputeInitialHeadSegmentation(float radius, const Vector3D<float>& head, const xn::DepthMetaData& depth,
                                        int width, int height, int32_t k);

    // mm: neighbours whose depths differ by more than this are not in
    // contact; the nearer one occludes the other.
    static constexpr int kContactDepthStep = 80;
    // mm: the largest depth extent whose banded values fit 16 bits.
    static constexpr int kMaxBandedExtent = 5883;

    // The initial labels cut into components of one label and continuous
    // depth: each label owns a band of 16-bit values (d - dmin + 1 + l W,
    // Invalid 0), labelled 4-connected with a step of 80.
    void ComputeConnectedComponentsOfLabeledDepth(const xn::DepthMetaData& depth, const Box2D<int>& box,
                                                  const Box1D<short>& depthRange, const Array2D<short>& labels,
                                                  int invalidLabel, xn::SceneMetaData& components);
    // The component records and lists, and the adjacency of the components.
    void AnalyzeBodySegmentationLabelMatrix(const xn::DepthMetaData& depth);
    void ComputeLabelMatrixAdjacency(const xn::DepthMetaData& depth, const xn::SceneMetaData& components, int n,
                                     const Box2D<int>& box, Array2D<int32_t>& adjacency,
                                     Array2D<int32_t>& occlusion);
    // How many components of part p touch component c.
    int GetCCToBodyPartAdjacencyCount(int c, BodyPart p) const;
    // Some component other than a and not of part p touches both a and b.
    bool IsOneConnectedAdjacent(int a, int b, BodyPart p, BodyPart q) const;
    // Some component of part p or q, other than a, is occluded by a and
    // occludes b.
    bool IsOneConnectedOccludes(int a, int b, BodyPart p, BodyPart q) const;
    // Some component j of part p or q, other than a, with a in front of j in
    // front of b (aInFront), or b in front of j in front of a.
    bool HasOcclusionBetween(int a, int b, BodyPart p, BodyPart q, bool aInFront) const;
    // Lower-limb components apart from the one main piece touching the
    // upper limb become Unknown when they touch something else and neither
    // occlusion nor a shared neighbour joins them to the main piece.
    void InvalidateSuspiciousLowerLimbCCs(BodyPart upper, BodyPart lower);
    // The lower-limb clean-up, then Unknown components touching only one
    // lower-limb part take it; the final labels of the bounds.
    void AdjustBodySegmentation(const xn::DepthMetaData& depth);
    // Components, analysis and adjustment into the final labels over the
    // bounds. A labelling that fails (too many provisional labels) leaves a
    // frame without components: the final labels are the initial ones.
    void ComputeFinalSegmentation(const xn::DepthMetaData& depth, const Box1D<short>& depthRange);

    // The recorders' headers: the initial map's file is the output path
    // followed by "Initial", the final map's the output path itself.
    void InitializeOutput(int width, int height);

    const Array2D<short>& GetInitialSegmentation() const { return m_initialSegmentation; }
    const xn::SceneMetaData& GetLabelMatrix() const { return m_labelMatrix; }
    const Array2D<int32_t>& GetAdjacency() const { return m_adjacency; }
    const Array2D<int32_t>& GetOcclusion() const { return m_occlusion; }
    const CCInfo& GetCCInfoObj(int c) const { return m_ccInfo[c]; }
    int GetCCCount() const { return m_ccInfo.Size(); }
    void SetWorldPointConverter(const WorldPointConverter<float>* converter) { m_pWorldPointConverter = converter; }

    // Test and driver access to the user's bounds at the main resolution.
    void SetBounds(const Box2D<int>& bounds) { m_bounds = bounds; }

protected:
    // The pixel box cut to the bounds and to a width x height map; empty
    // (min above max) when nothing is left.
    Box2D<int> ClipToBounds(const Box2D<int>& box, int width, int height) const;
    // A bone's pixel box: its own projected box widened by margin, joined
    // with a and b, truncated and cut to the bounds.
    Box2D<int> BoneSearchBox(const Segment3DAccel<float>& bone, float margin, const Box2D<float>& a,
                             const Box2D<float>& b) const;
    // The update rule over the box: squaredDistance(P) of each pixel's
    // integer world point P, or -1 to skip the pixel.
    template <typename Distance>
    void UpdatePixels(const xn::DepthMetaData& depth, const Box2D<int>& box, bool skipNoDepth, float radius,
                      BodyPart label, int32_t k, Distance squaredDistance);

    const WorldPointConverter<float>* m_pWorldPointConverter;
    Box2D<int> m_bounds;
    Array2D<int32_t> m_distance;
    Array2D<short> m_initialSegmentation;
    Array2D<short> m_segmentation;
    ConnectedComponentDetector m_ccDetector;
    Array2D<unsigned short> m_labeledDepth;
    xn::SceneMetaData m_labelMatrix;
    Array<CCInfo> m_ccInfo;
    BodyPartInfo m_bodyPartInfo[kPartCount];
    Array2D<int32_t> m_adjacency;
    Array2D<int32_t> m_occlusion;
    // Development recording of the label maps; nothing in the system sets it.
    bool m_bWriteOutput;
    BSOutput m_initialOutput;
    BSOutput m_output;
    std::string m_outputPath;
    Box2D<int> m_boundsVis[kBoundsVisCount];
};
