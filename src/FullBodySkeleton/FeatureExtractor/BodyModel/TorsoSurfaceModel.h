#pragma once

// The user's calibrated torso shape in the torso frame (y up along the
// torso, z away from the camera, origin on the axis at mid torso height): a
// stack of horizontal slices, each with a half width and a front and a back
// radius. A slice's cross-section is half an ellipse toward the camera
// (z <= 0) and half a superellipse of the model's exponent away from it.
// Around the slices the model keeps its bounds, surface samples in float
// and whole millimetres, and the signed-distance field computed from them,
// in one call or in steps spread over frames. It also holds the two-box
// representation of the torso that pose validation builds from four joints.
//
// The torso model creator fills the slices (InitializeSlices, then its own
// estimate), calls ComputeBoundingBox, ComputeBoundingSphere and
// ComputePointSamples, resets the staged state (ResetStagedComputation),
// drives ComputeImplicitSurfaceAsync until it returns 2 and marks the model
// valid. The torso fitter reads samples, bounds and field; the calibration
// data stream saves and restores the model. Slice values hold at the
// slices' centres and are interpolated linearly between them.

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/ImplicitCurve.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/ImplicitSurface.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/StagedComputation.h"
#include "QuorLibrary/Math/Box1D.h"
#include "QuorLibrary/Math/Box3D.h"
#include "QuorLibrary/Math/Ellipse2D.h"
#include "QuorLibrary/Math/Frame3D.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/Utilities/Array.h"

class TorsoSurfaceModel {
public:
    // The field's cell cap per axis where none is configured (or the
    // configured one is below 1).
    static constexpr int kDefaultMaxCellCount = 150;
    // The block version of the calibration data stream.
    static constexpr int kStreamVersion = 2;
    // The most slices and samples a stream may hold.
    static constexpr int kMaxStreamSlices = 1000;
    static constexpr int kMaxStreamSamples = 1000000;
    // The most samples ComputePointSamples makes.
    static constexpr long long kMaxPointSamples = 1000000;
    // The cell size of the vertically uniform field on every axis.
    static constexpr float kUniformFieldCellSize = 10.0f;

    // The two boxes of the box representation, each in its own frame
    // (origin and rotation whose columns are the box's axes).
    Box3D<float> boxes[2];
    Frame3D<float> boxFrames[2];
    // Complete: it may be fitted and saved.
    bool valid;
    // yMin, yMax of the slice stack.
    Box1D<float> verticalRange;
    int sliceCount;
    // (yMax - yMin) / sliceCount, and its inverse; 0 where undefined.
    float sliceHeight;
    float inverseSliceHeight;
    // Per slice, millimetres: half width along x, extent toward -z and
    // toward +z.
    Array<float> halfWidth;
    Array<float> frontRadius;
    Array<float> backRadius;
    // The superellipse exponent of the back half.
    float exponent;
    // Surface samples, and the same rounded to whole millimetres.
    Array<Vector3D<float>> pointSamples;
    Array<Vector3D<int>> pointSamplesFP;
    ImplicitSurface implicitSurface;
    // About the frame origin, containing every slice.
    float boundingSphereRadius;
    float boundingSphereRadiusSquared;
    Box3D<float> boundingBox;
    // The staged state of ComputeImplicitSurfaceAsync.
    int32_t asyncStep;
    int32_t asyncStepCount;
    int32_t asyncStatus;
    int32_t asyncLastResult;
    // The field's largest cell counts along x, y, z, from configuration; an
    // axis below 1 counts as kDefaultMaxCellCount.
    Vector3D<int> maxImplicitSurfaceGridCellCount;
    // Per slice: the torso model creator's ellipse, and a vector nothing
    // reads.
    Array<Ellipse2D<float>> sliceEllipses;
    Array<Vector3D<float>> sliceVectors;
    // The field's cell size along x, y, z.
    Vector3D<float> implicitSurfaceCellSize;

    TorsoSurfaceModel();

    // count slices over range, all values zero. Storage only grows.
    void InitializeSlices(int count, const Box1D<float>& range);
    // A slice value interpolated at height y; below the first and above the
    // last slice centre the end values hold. 0 without slices.
    float InterpolateAtHeight(const Array<float>& values, float y) const;

    void ComputeBoundingBox();
    void ComputeBoundingSphere();

    // verticalCount levels from yMin to yMax, angleCount angles each,
    // truncated toward zero to thousandths; then CopyDataToFixedPoint. No
    // samples for fewer than 2 levels or 1 angle, or more than
    // kMaxPointSamples in all.
    void ComputePointSamples(int verticalCount, int angleCount);
    void CopyDataToFixedPoint();

    // The field: its grid (the bounding box widened by margin on every
    // side, in cells of implicitSurfaceCellSize, counts capped), the
    // inside/outside marks of chunk `chunk` of `chunks` of the x range (all
    // for chunks <= 0), the whole field in one call, or in steps: 1 while
    // steps remain, 2 when complete (the next call starts a new one).
    void InitializeGrid(float margin);
    void InitializeImplicitSurfaceInsideOutside(int chunk, int chunks);
    void ComputeImplicitSurface(float margin);
    int ComputeImplicitSurfaceAsync(float margin);
    // The staged computations of the model, its field and the transform
    // back to their first step, before a new extraction.
    void ResetStagedComputation();
    // The default model's field, in 10 mm cells: the first slice's
    // cross-section at every height.
    void ComputeVerticallyUniformImplicitSurface(float margin);

    // The box representation from four joints; pose validation passes the
    // left and right shoulders and the left and right hips.
    void CreateBoxRepresentationFromJoints(const Vector3D<float>& a0, const Vector3D<float>& a1,
                                           const Vector3D<float>& b0, const Vector3D<float>& b1);

    // The torso-model block of the calibration data stream, for a valid
    // model only (false and nothing written otherwise).
    bool Write(std::ostream& out) const;
    // All or nothing: a block that is cut short or inconsistent is refused
    // with a logged reason and leaves the model as it was.
    bool Read(std::istream& in);
    // The torso dump: the three slice arrays with their counts and the
    // exponent, for a valid model only.
    bool WriteModel(std::ostream& out) const;

    // A block read and checked, not yet applied.
    struct StreamBlock {
        Box1D<float> verticalRange;
        int sliceCount = 0;
        std::vector<float> halfWidth;
        std::vector<float> frontRadius;
        std::vector<float> backRadius;
        float exponent = 0.0f;
        std::vector<Vector3D<float>> pointSamples;
        ImplicitSurface::StreamBlock surface;
    };
    // Reads and checks one block without touching any model; false with the
    // reason when it is refused.
    static bool ParseBlock(std::istream& in, StreamBlock& block, std::string& reason);
    // Takes a checked block over, derives the rest and marks the model valid.
    void ApplyBlock(const StreamBlock& block);

private:
    // The field grid in cells of the given sizes, with the cap applied and
    // the fixed-point lookups set.
    Grid3D<float> FieldGrid(float margin, const Vector3D<float>& cellSizes) const;

    // The first slice's cross-section for the vertically uniform field; per
    // model, so that trackers on several threads never share it.
    ImplicitCurve m_uniformCrossSection;
};
