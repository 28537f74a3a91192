#pragma once

// Turns the torso of a user who holds the calibration pose into the user's
// torso surface model: 20 horizontal slices (half width, front and back
// radius each), bounds, point samples and a signed-distance field. The
// feature extractor owns one creator per user and drives it during
// calibration.
//
// Also answers the framing questions of the calibration pose (does the user
// touch the top or a side of the image) and builds a default torso model
// from the body dimensions alone.
//
// Settings are process-wide, read once from section "TorsoModelCreator".

#include <cstdint>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/StagedComputation.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoSurfaceModel.h"
#include "FullBodySkeleton/FeatureExtractor/DepthMapContainer.h"
#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"
#include "NACommon/SensorTime.h"
#include "QuorLibrary/Math/Box1D.h"
#include "QuorLibrary/Math/Box2D.h"
#include "QuorLibrary/Math/Ellipse2D.h"
#include "QuorLibrary/Math/Frame3D.h"
#include "QuorLibrary/Math/Vector2D.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/Utilities/Array.h"
#include "QuorLibrary/Utilities/Array2D.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "XnAdapter/XnDepthMetaData.h"
#include "XnAdapter/XnSceneMetaData.h"

class BodyParameters;
class CalibrationInfo;
class HeadCandidate;
class LBSOutputData;
class NACommonData;
class TorsoFitting;

class TorsoModelCreator {
public:
    // Results of the extraction calls.
    enum Result : int32_t { FAILED = 0, IN_PROGRESS = 1, DONE = 2 };
    // Bits of the calibration record's status that the framing test sets.
    static constexpr int32_t kTouchingTop = 2;
    static constexpr int32_t kTouchingSide = 4;

    // The hub is not owned.
    explicit TorsoModelCreator(NACommonData* commonData);
    TorsoModelCreator(const TorsoModelCreator&) = delete;
    TorsoModelCreator& operator=(const TorsoModelCreator&) = delete;

    // The six keys; a missing key keeps the built-in value.
    static void ReadStaticParameters(const std::string& iniFile, bool verbose);

    // The next extraction call starts a fresh attempt.
    void ResetAsync();
    // The extraction, one stage per call as the staged state says: stage 1
    // builds the torso frame, slices, bounds and point samples (and restarts
    // the model's field); stage 2 advances the field; stage 3 marks the
    // model valid and the user calibrated at frameId and time. With
    // asynchronous calibration on, a call ends after stage 1 (the model
    // valid already when a learned output is given) and after each field
    // step that leaves work. Returns a Result; a failure restarts at stage 1.
    int ExtractTorsoSurfaceModelAsync(const DepthMapContainer& container, const UserInfo& user,
                                      const TorsoFitting& fitting, const Array2D<bool>& mask, const Box2D<int>& maskBox,
                                      const Array<HeadCandidate>& heads, int32_t frameId, SensorTime time,
                                      TorsoSurfaceModel& model, CalibrationInfo& calibration,
                                      const LBSOutputData* learned);
    // The whole extraction in one call (FAILED or DONE); the staged state
    // stays as it is.
    int ExtractTorsoSurfaceModel(const DepthMapContainer& container, const UserInfo& user, const TorsoFitting& fitting,
                                 const Array2D<bool>& mask, const Box2D<int>& maskBox,
                                 const Array<HeadCandidate>& heads, int32_t frameId, SensorTime time,
                                 TorsoSurfaceModel& model, CalibrationInfo& calibration, const LBSOutputData* learned);
    int ExtractTorsoSurfaceModelStage1(const DepthMapContainer& container, const UserInfo& user,
                                       const TorsoFitting& fitting, const Array2D<bool>& mask,
                                       const Box2D<int>& maskBox, const Array<HeadCandidate>& heads,
                                       TorsoSurfaceModel& model, CalibrationInfo& calibration,
                                       const LBSOutputData* learned);
    static int ExtractTorsoSurfaceModelStage2(const TorsoFitting& fitting, TorsoSurfaceModel& model);
    static int ExtractTorsoSurfaceModelStage3(int32_t frameId, SensorTime time, TorsoSurfaceModel& model,
                                              CalibrationInfo& calibration);
    // Mask clean-up, head, outline, torso frame and slices (the learned way
    // over the caller's mask box); false on any failure.
    bool ComputeTorsoModelRadii(const DepthMapContainer& container, const UserInfo& user, const Array2D<bool>& mask,
                                const Box2D<int>& maskBox, const Array<HeadCandidate>& heads,
                                TorsoSurfaceModel& model, CalibrationInfo& calibration, const LBSOutputData* learned,
                                Frame3D<float>& frame);
    // The largest half width, front radius and back radius (0 without
    // slices) each strictly within (-10000, 10000); false on any NaN.
    static bool IsWithinRange(const TorsoSurfaceModel& model);


    // Adds kTouchingTop and kTouchingSide to status as they hold; never
    // clears a bit. True when either holds.
    bool CheckTouchingFOV(const DepthMapContainer& container, const UserInfo& user, int32_t& status) const;
    // The user's box at the container's level against its image box: the
    // right side keeps a margin of 2 pixels, the left side and the top none,
    // the bottom is not tested.
    bool IsTouchingTopFOV(const DepthMapContainer& container, const UserInfo& user) const;
    bool IsTouchingSideFOV(const DepthMapContainer& container, const UserInfo& user) const;
    // Neither the top nor a side touched.
    bool IsValidCalibrationPose(const DepthMapContainer& container, const UserInfo& user) const;

    // A torso of the user's default width and depths over the torso and the
    // neck, with a vertically uniform distance field; valid on return.
    static void InitializeDefaultTorsoModel(const UserInfo& user, const TorsoFitting& fitting,
                                            TorsoSurfaceModel& model);

    // The frame's test and the mask's clean-up: status bit 1 (centre of mass
    // without depth), 16 (no head candidate), 2 and 4 (framing; they stop
    // the extraction only without a learned output) and 32 (clean-up
    // failed). cleanedBox must then lie on the image.
    bool CheckAndCleanupTorso(const DepthMapContainer& container, const UserInfo& user, CalibrationInfo& calibration,
                              const Array<HeadCandidate>& heads, const Array2D<bool>& mask, const Box2D<int>& maskBox,
                              Box2D<int>& cleanedBox, const LBSOutputData* learned);
    // torsoMask gets the mask without lone pixels and without the user's
    // pixels outside the fixed depth bounds (also cleared in the label-map
    // copy); cleanedBox spans the columns of the row through the centre of
    // mass widened over well-filled mask columns, and the mask box's rows
    // trimmed of thin ones. False when the centre of mass's pixel is off the
    // map or not the user's after the clean-up.
    bool CleanUpTorsoMaskAndComputeBounds(const DepthMapContainer& container, const UserInfo& user,
                                          const Array2D<bool>& mask, const Box2D<int>& maskBox,
                                          Array2D<bool>& cleanedMask, Box2D<int>& cleanedBox, Box1D<int>& depthBounds,
                                          xn::SceneMetaData& labels, CalibrationInfo& calibration);
    // [1, far bound]: the far bound is the depth of the first run of three
    // shift values, from the centre of mass's shift on, that holds at most 2
    // of the user's pixels (a gap behind the user); [1, 10000] without one
    // or with fixIDSharing off.
    void ComputeFixedDepthBoundsForCalibrationPose(const DepthMapContainer& container, const UserInfo& user,
                                                   Box1D<int>& depthBounds);

    // Clears every set pixel of the box whose left and right neighbours in
    // the box are both clear in the input; boxOut is the box of what stays
    // (empty when nothing does). Pixels outside the box are not touched.
    static void RemoveLonePixels(const Array2D<bool>& in, Array2D<bool>& out, const Box2D<int>& boxIn,
                                 Box2D<int>& boxOut);
    // The same clean-up under the name the mask's outlier pass goes by.
    static void RemoveOutliersFromTorsoMask(const Array2D<bool>& in, Array2D<bool>& out, const Box2D<int>& boxIn,
                                            Box2D<int>& boxOut) {
        RemoveLonePixels(in, out, boxIn, boxOut);
    }
    // The head's visible surface point and its centre headSurfaceOffset
    // behind it: from the learned pose when one is given, else the candidate
    // above the centre of mass within the box's columns nearest the box's
    // top middle (status bit 16 and false when none qualifies).
    bool FindBestHead(const WorldPointConverterBase<float>& converter, const UserInfo& user, const Box2D<int>& box,
                      const Array<HeadCandidate>& heads, CalibrationInfo& calibration, const BodyParameters& body,
                      Vector3D<float>& headSurface, Vector3D<float>& headCenter, const LBSOutputData* learned) const;
    // The user's outline in the label-map copy around the box: per row the
    // first user pixel from 4 columns beyond each side, then per column the
    // first from 4 rows above the top; a scan that starts on the user adds
    // nothing. A scan that finds no user pixel adds the image's far pixel in
    // its direction, which is no outline pixel and is left out of the torso
    // frame's plane.
    void FindBoundaryPoints(const UserInfo& user, Array<Vector2D<int>>& points, const Box2D<int>& box, int width,
                            int height) const;
    // The torso frame: z away from the camera along the normal of the plane
    // through the outline (tilted toward the head), y the world's up made
    // perpendicular to it, the origin below the head centre by half the
    // head, the neck and half the torso. extent gets the height the slices
    // cover. With includeHead the head's pixels join the mask and the box
    // reaches up to the head's top; false when the head lies outside the
    // box's columns. With a learned output the learned torso frame.
    bool TorsoFrameFromMask(const WorldPointConverterBase<float>& converter, const Array<Vector2D<int>>& points,
                            const UserInfo& user, Box2D<int>& box, const xn::DepthMetaData& depthMap,
                            const BodyParameters& body, const Vector3D<float>& headCenter,
                            const Vector3D<float>& headSurface, Frame3D<float>& frame, Box1D<float>& extent,
                            const LBSOutputData* learned);

    // The points (x, z in the torso frame) of each slice, from the torso
    // mask's pixels (the label-map copy's pixels of userId when it is not
    // 0): each pixel goes to its slice and to the neighbour on
    // the side of its height within the slice. The model's slices are
    // initialised over its vertical range first.
    void CreateSlicePoints(const DepthMapContainer& container, const Box2D<int>& box, const Frame3D<float>& frame,
                           TorsoSurfaceModel& model, std::vector<std::vector<Vector2D<float>>>& slicePoints,
                           Array<Box1D<float>>& xExtents, Array<Box1D<float>>& zExtents, int userId = 0) const;
    // The slices from the depth map: 20 over the extent, each with a half
    // width from its x extent, a front radius from the parabola
    // z = a + b x² through its points (or an ellipse with the old method
    // off) and a back radius of 100; slices without a fit hold zeros.
    void BuildTorsoModel(const DepthMapContainer& container, const UserInfo& user, const Box2D<int>& box,
                         const Box1D<float>& extent, const Frame3D<float>& frame, TorsoSurfaceModel& model);
    // The front radius max(-a, 0) of the least-squares parabola
    // z = a + b x² through the points; false when the fit is singular.
    static bool FrontParabolaRadius(const std::vector<Vector2D<float>>& points, float& radius);
    // Direct least-squares ellipse through the points (about their mean, in
    // the numerically stable form of Halir and Flusser); false with fewer
    // than 3 points, a singular linear scatter or no ellipse among the
    // solutions.
    static bool FitEllipse(const std::vector<Vector2D<float>>& points, Ellipse2D<float>& ellipse);
    // The smallest depth z at which the ray from the torso axis toward the
    // camera, (0, -t), crosses the ellipse; false when it does not.
    static bool FrontCrossing(const Ellipse2D<float>& ellipse, float& z);
    // Writes to peaks (room for last - first + 1 entries) each index from
    // first to last whose value stands out: the first by more than
    // endThreshold from the second, the last by more than threshold from the
    // one before, any other above or below both neighbours by more than
    // threshold. Returns the count. Indices off the array are not visited.
    static int FindPeaksInArray(const float* values, int n, int first, int last, int* peaks, float endThreshold,
                                float threshold);
    // Each inner value becomes factor times itself plus the rest shared by
    // its two neighbours (all taken before the pass); the ends stay, and
    // fewer than 3 values stay as they are.
    static void SmoothArrayContEnds(float* values, int n, float factor);
    // The slices shaped with a learned pose: 20 slices sampled from the
    // torso mask inside box, front radii blended from three parabolas over
    // the slice index, half widths pulled toward the line through the learned
    // shoulder and hip widths. False on an empty slice or one reaching beyond
    // 10 m. Equal shoulder and hip slices leave every half width NaN, which
    // the caller's range test rejects.
    bool BuildRobustTorsoModel(const DepthMapContainer& container, const Box2D<int>& box, const Box1D<float>& extent,
                               const Frame3D<float>& frame, TorsoSurfaceModel& model, const LBSOutputData* learned);
    // True without slices; false when a slice is empty or its x extent or
    // its far z lies beyond 10 m.
    static bool IsSliceDataCorrect(const Array<Box1D<float>>& xExtents, const Array<Box1D<float>>& zExtents);
    // Per slice the parabola's front radius and a back radius of 100, or
    // zeros (half width too) without points or with a singular fit; every
    // ellipse the default one.
    static void CreateInitialFrontRadii(TorsoSurfaceModel& model,
                                        const std::vector<std::vector<Vector2D<float>>>& slicePoints);
    // The front radii of a 20-slice model replaced by the parabolas' blend
    // and smoothed.
    void ImproveInitialRadii(TorsoSurfaceModel& model);
    // goodRadius: slices 2 to 18, less 1 to 3 peaks in either half (4 or
    // more peaks in a half mark none).
    void MarkGoodPointsInRadii(const TorsoSurfaceModel& model);
    // The lower (slices 0-9), upper (10-19) and middle (5-14) parabolas of
    // the good front radii over x = slice - 10; (0, 0, 0) when singular.
    void ComputeParabolicApproximationToRadii(const TorsoSurfaceModel& model);
    void BuildNewTorsoFromParabolicApproximation(TorsoSurfaceModel& model) const;
    // Slice s's radius from the parabolas: the half's own parabola blended
    // toward the middle one near the centre; previous when none is valid.
    float GetSliceParabolicBarycentricVal(int s, float previous) const;
    // The slice of the learned shoulders' (hips') midpoint in the model's
    // range: 19 without a learned output, 0 outside the range.
    static int FindShouldersSlice(const Frame3D<float>& frame, const LBSOutputData* learned,
                                  const TorsoSurfaceModel& model);
    static int FindHipSlice(const Frame3D<float>& frame, const LBSOutputData* learned,
                            const TorsoSurfaceModel& model);
    static void CreateInitialHalfWidth(TorsoSurfaceModel& model, const Array<Box1D<float>>& xExtents);
    // The half widths of a 20-slice model blended between the shoulder-hip
    // line and a parabola fitted to the symmetric slices, then smoothed.
    // xExtents is clamped around the learned widths on the way.
    void ImproveInitialWidth(Array<Box1D<float>>& xExtents, TorsoSurfaceModel& model, int shoulderSlice,
                             float halfShoulderWidth, int hipSlice, float halfHipWidth);
    // The shoulder slice's sides within 100 mm of the half shoulder width,
    // the hip slice's within 150 mm of the half hip width.
    static void AddShoulderHipConstraints(Array<Box1D<float>>& xExtents, int shoulderSlice, float halfShoulderWidth,
                                          int hipSlice, float halfHipWidth);
    // widthQuality: each slice's asymmetry about the axis, 10000 where
    // either side stands out from its neighbours.
    void ComputeWidthPointQuality(const Array<Box1D<float>>& xExtents);
    // widthLine: the straight line through (shoulder slice, 1.1 x half
    // shoulder width) and (hip slice, 1.4 x half hip width); equal slices
    // leave it undefined (NaN).
    void BuildStraightLineWidth(int shoulderSlice, float halfShoulderWidth, int hipSlice, float halfHipWidth);
    void ComputePolynomialApproximationToWidth(const TorsoSurfaceModel& model);
    void BuildNewTorsoWidthFromParabolicApproximation(TorsoSurfaceModel& model) const;
    // The straight line's share of slice i's half width (slices 2 to 17 use
    // it).
    static constexpr float LINE_WEIGHT_ARR[20] = {0.35f, 0.35f, 0.33f, 0.31f, 0.29f, 0.27f, 0.25f,
                                                  0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f,
                                                  0.27f, 0.29f, 0.31f, 0.33f, 0.35f, 0.35f};
    // Fails (status bit 32) on a half width beyond half the shoulder width
    // times suspiciousRadiusFactor (when that is positive); then fills each
    // single empty slice between two filled ones with their means.
    bool PostProcessing(TorsoSurfaceModel& model, const BodyParameters& body, CalibrationInfo& calibration) const;

    NACommonData* commonData;
    int32_t lastFrameId;
    Array2D<bool> torsoMask;
    Box2D<int> torsoMaskBox;
    TorsoSurfaceModel workModel;
    Array<bool> goodRadius;
    Vector3D<float> lowerRadiusParabola;
    Vector3D<float> upperRadiusParabola;
    Vector3D<float> middleRadiusParabola;
    Array<bool> goodWidth;
    Array<float> widthQuality;
    Vector3D<float> widthLine;
    Vector3D<float> widthParabola;
    xn::SceneMetaData labelMap;
    // The extraction's stages: step 1 builds the slices, 2 computes the
    // distance field, 3 marks the result; the status is a Result.
    int32_t asyncStep = 1;
    int32_t asyncStepCount = 3;
    int32_t asyncStatus = IN_PROGRESS;
    int32_t asyncLastResult = 0;
    // Work arrays of one extraction, per creator so that trackers on
    // several threads do not share them: per column and per row counts of
    // the cleaned mask, and per shift counts of the user's pixels.
    Array<int> xhist;
    Array<int> yhist;
    Array<int> shiftHistogram;
    // The peak indices of the learned way's radius and width checks, and
    // its copy of one side of the slices' x extents.
    Array<int> peaks;
    Array<float> val;

    // Slices from the torso mask with a parabola each (true) or from the
    // user's label with an ellipse each (false).
    static bool oldExtractionMethod;
    // Head pixels join the torso mask and the slices reach up to the head.
    static bool includeHead;
    // mm: the torso frame's origin moved along its depth axis.
    static float torsoCalibrationFrameManualDZ;
    // Factor on the ellipse method's front radius.
    static float frontRadiusScale;
    // A half width above half the shoulder width times this fails the
    // extraction; 0 or less switches the test off.
    static float suspiciousRadiusFactor;
    // The far depth bound of the mask clean-up from the user's depth
    // histogram (true) or depths 1 to 10000 mm (false).
    static bool fixIDSharing;

private:
    bool IsSlicePixel(int col, int row, int userId) const;
};
