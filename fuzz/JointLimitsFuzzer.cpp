// The joint-limit files ("s.dat", "h.dat"), written to a scratch file and
// loaded as the skeleton's shared data loads them; a loaded model is then
// asked about a sweep of rotations in float and in fixed point (after its
// fixed-point grid is made), inside and outside the angle box, as the limb
// candidates ask. A refused file must leave the model as it was.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "FuzzInput.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/JointLimits.h"

namespace {

void CheckDistance(float d) {
    if (!(d >= -128.0f && d <= 127.0f)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = vela_fuzz::WriteScratchFile("limits.dat", data, size);
    JointLimits<float> model;
    model.m_dataFile = path;
    const bool loaded = model.ReadJointLimitsData();
    if (!loaded) {
        // Unchanged: no masks, nothing allowed.
        if (model.m_xyMask.Rows() != 0 || model.GetRightJointRotationSignedDistance(Vector3D<float>(0, 0, 0)) != 127.0f) {
            std::abort();
        }
        return 0;
    }
    model.CreateFPGrid();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float special[] = {-3.1415927f, 3.1415927f, -1.5707964f, 1.5707964f, 0.0f, 4.0f, -4.0f, nan};
    for (int i = -20; i <= 20; ++i) {
        for (int j = -10; j <= 10; ++j) {
            const float x = 0.16f * i;
            const float y = 0.16f * j;
            const float z = 0.16f * (i - j);
            const Vector3D<float> angles(x, y, z);
            CheckDistance(model.GetRightJointRotationSignedDistance(angles));
            CheckDistance(model.GetRightJointRotationSignedDistanceYZ(angles));
            const Vector3D<int> anglesFP(static_cast<int>(std::lround(x * 4096)), static_cast<int>(std::lround(y * 4096)),
                                         static_cast<int>(std::lround(z * 4096)));
            CheckDistance(model.GetRightJointRotationSignedDistanceFP(anglesFP));
            CheckDistance(model.GetRightJointRotationSignedDistanceYZFP(anglesFP));
        }
    }
    for (const float a : special) {
        for (const float b : special) {
            CheckDistance(model.GetRightJointRotationSignedDistance(Vector3D<float>(a, b, a)));
            CheckDistance(model.GetRightJointRotationSignedDistanceYZ(Vector3D<float>(b, a, b)));
        }
    }
    for (const int a : {-12868, 12868, -6434, 6434, 0, 12869, -12869, std::numeric_limits<int>::min(),
                        std::numeric_limits<int>::max()}) {
        CheckDistance(model.GetRightJointRotationSignedDistanceFP(Vector3D<int>(a, a / 2, a)));
        CheckDistance(model.GetRightJointRotationSignedDistanceFP(Vector3D<int>(0, a, a / 3)));
        CheckDistance(model.GetRightJointRotationSignedDistanceYZFP(Vector3D<int>(a / 5, a, a)));
    }
    return 0;
}
