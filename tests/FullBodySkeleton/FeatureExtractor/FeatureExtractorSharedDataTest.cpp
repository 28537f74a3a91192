// The shared data's joint limits: both files loaded from the data
// directory, the hip only after the shoulder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractorSharedData.h"
#include "ShippedData.h"
#include "TempDir.h"

namespace {

// Copies the chosen shipped files into an empty temporary directory, then initialises the shared
// data on that directory. Whatever Initialize writes to standard error is kept for the checks.
class SharedDataJointLimitsTest : public ::testing::Test {
protected:
    // Initialises on a data directory holding the named shipped files;
    // what was written on standard error goes to m_errors.
    bool InitializeWith(std::initializer_list<const char*> files) {
        for (const char* name : files) {
            // copy_file with default options fails with a filesystem_error when the target already
            // exists, so each name may appear only once per call.
            std::filesystem::copy_file(vela_test::ShippedDataDir() + "/" + name, m_dir.File(name));
        }
        // The capture encloses only Initialize, so m_errors holds its output alone.
        testing::internal::CaptureStderr();
        const bool result = m_shared.Initialize(m_dir.Path());
        m_errors = testing::internal::GetCapturedStderr();
        return result;
    }

    vela_test::TempDir m_dir;
    FeatureExtractorSharedData m_shared;
    std::string m_errors;
};

// Both models load without any message, each with its name, its path under the temporary directory
// and a 72 x 36 x 72 grid. A signed distance of zero or less counts as allowed; the probe rotation
// is 0 for the hip and 1.5 about y for the shoulder.
TEST_F(SharedDataJointLimitsTest, TheShippedPairLoadsBothModels) {
    ASSERT_TRUE(InitializeWith({"s.dat", "h.dat"})) << m_errors;
    EXPECT_EQ("", m_errors);
    EXPECT_EQ("shoulder", m_shared.m_shoulderLimits.m_name);
    EXPECT_EQ(m_dir.Path() + "/s.dat", m_shared.m_shoulderLimits.m_dataFile);
    EXPECT_EQ("hip", m_shared.m_hipLimits.m_name);
    EXPECT_EQ(m_dir.Path() + "/h.dat", m_shared.m_hipLimits.m_dataFile);
    for (const JointLimits<float>* model : {&m_shared.m_shoulderLimits, &m_shared.m_hipLimits}) {
        EXPECT_EQ(Vector3D<int>(72, 36, 72), model->m_grid.m_cellCount);
        // Standing or hanging straight is allowed.
        EXPECT_LE(model->GetRightJointRotationSignedDistanceYZ(Vector3D<float>(0, model == &m_shared.m_hipLimits ? 0.0f : 1.5f, 0)), 0.0f);
    }
}

// Without s.dat the call fails and names the shoulder file's full path. h.dat is never mentioned,
// and the hip model stays unnamed with an empty mask.
TEST_F(SharedDataJointLimitsTest, AMissingShoulderFileFailsWithoutTryingTheHip) {
    EXPECT_FALSE(InitializeWith({"h.dat"}));
    EXPECT_NE(std::string::npos, m_errors.find("Could not find data file " + m_dir.Path() + "/s.dat\n"));
    EXPECT_EQ(std::string::npos, m_errors.find("h.dat"));
    EXPECT_EQ("", m_shared.m_hipLimits.m_name);
    EXPECT_EQ(0, m_shared.m_hipLimits.m_yzMask.Rows());
}

TEST_F(SharedDataJointLimitsTest, AMissingHipFileFailsWithTheShoulderLoaded) {
    EXPECT_FALSE(InitializeWith({"s.dat"}));
    // A find result of 0 means the missing-file message is the very first text on standard error.
    EXPECT_EQ(0u, m_errors.find("Could not find data file " + m_dir.Path() + "/h.dat\n")) << m_errors;
    // The shoulder's mask has its 36 rows even though the call as a whole fails. The hip has been
    // named but holds no rows.
    EXPECT_EQ(36, m_shared.m_shoulderLimits.m_yzMask.Rows());
    EXPECT_EQ("hip", m_shared.m_hipLimits.m_name);
    EXPECT_EQ(0, m_shared.m_hipLimits.m_yzMask.Rows());
}

}  // namespace
