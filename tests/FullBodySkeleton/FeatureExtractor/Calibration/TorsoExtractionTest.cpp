#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../BodyParts/Silhouette.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/CalibrationInfo.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFitting.h"
#include "FullBodySkeleton/FeatureExtractor/Calibration/TorsoModelCreator.h"
#include "FullBodySkeleton/FeatureExtractor/Globals.h"
#include "FullBodySkeleton/FeatureExtractor/LBSOutputData.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"

namespace torso_extraction_test {

// Restores the process-wide switch a test sets.
struct AsyncSwitch {
    explicit AsyncSwitch(bool on) : saved(g_asyncCalibrationEnabled) { g_asyncCalibrationEnabled = on; }
    ~AsyncSwitch() { g_asyncCalibrationEnabled = saved; }
    bool saved;
};

// A flat user 40 x 81 pixels at 2000 mm on the 160 x 120 level, the whole
// of it the torso detector's mask, one head candidate above it, and a
// learned pose whose torso frame lies 100 mm behind the user with the
// shoulders 200 mm above its origin and the hips 200 mm below.
struct Extraction {
    explicit Extraction(int halfColumns = 20) : creator(nullptr), fitting(s.body) {
        s.body.headSurfaceOffset = 60.0f;
        const int x0 = 80 - halfColumns;
        const int x1 = 79 + halfColumns;
        s.Rect(x0, 20, x1, 100, 2000);
        s.Finish();
        maskBox = Box2D<int>(x0, 20, x1, 100);
        mask.SetSize(120, 160, false);
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 160; ++x) {
                mask(y, x) = x >= x0 && x <= x1 && y >= 20 && y <= 100;
            }
        }
        HeadCandidate head;
        const float size = s.converter.PixelSizeAt(2000);
        head.position = Vector3D<float>(0.0f, 45.0f * size, 2000.0f);
        heads.Push(head);
        Pose& pose = learned.pose.pose;
        pose.torsoValid = true;
        pose.headValid = true;
        pose.torso = Frame3D<float>(Vector3D<float>(0.0f, 0.0f, 2100.0f), Matrix3X3<float>::Identity());
        pose.head = Vector3D<float>(0.0f, 500.0f, 2100.0f);
        const float half = static_cast<float>(halfColumns) * size;
        pose.shoulder[L] = Vector3D<float>(-half, 200.0f, 2100.0f);
        pose.shoulder[R] = Vector3D<float>(half, 200.0f, 2100.0f);
        pose.hip[L] = Vector3D<float>(-half, -200.0f, 2100.0f);
        pose.hip[R] = Vector3D<float>(half, -200.0f, 2100.0f);
        learned.bodyParameters.shoulderWidth = 2.0f * half / 1.1f;
        learned.bodyParameters.hipWidth = 2.0f * half / 1.4f;
        record.status = 0;
        record.calibrated = false;
        model.valid = false;
    }
    int Call(int32_t frameId, bool withLearned = true) {
        return creator.ExtractTorsoSurfaceModelAsync(s.Container(), s.user, fitting, mask, maskBox, heads, frameId,
                                                     SensorTime(1000 * static_cast<int64_t>(frameId)), model, record,
                                                     withLearned ? &learned : nullptr);
    }
    int CallWhole(int32_t frameId) {
        return creator.ExtractTorsoSurfaceModel(s.Container(), s.user, fitting, mask, maskBox, heads, frameId,
                                                SensorTime(1000 * static_cast<int64_t>(frameId)), model, record,
                                                &learned);
    }
    // The fitter's queries on whatever the model holds now.
    void Query() const {
        for (const Vector3D<float>& p : {Vector3D<float>(0.0f, 0.0f, 0.0f), Vector3D<float>(250.0f, -280.0f, 90.0f),
                                         Vector3D<float>(-900.0f, 700.0f, -400.0f)}) {
            const float d = model.implicitSurface.GetSignedDistance(p);
            EXPECT_FALSE(std::isnan(d));
            const Vector3D<int> fixed(static_cast<int>(p.x) * 16, static_cast<int>(p.y) * 16, static_cast<int>(p.z) * 16);
            model.implicitSurface.GetNormalFP(fixed);
            int t = 0;
            model.implicitSurface.IntersectFP(Ray3D<int>(fixed, Vector3D<int>(4096, 0, 0)), -5, t, 12);
            model.implicitSurface.IntersectFP(Ray3D<int>(fixed, Vector3D<int>(0, 0, -4096)), 5, t, 12);
        }
    }

    body_parts_test::Silhouette s;
    TorsoModelCreator creator;
    TorsoFitting fitting;
    Array2D<bool> mask;
    Box2D<int> maskBox;
    Array<HeadCandidate> heads;
    LBSOutputData learned;
    TorsoSurfaceModel model;
    CalibrationInfo record;
};

// With the switch on: stage 1 in the first call, the field over the next
// calls, and the result marked in the 13th call after stage 1. The learned
// way marks the model valid from stage 1 on; the direct way only at the end.
TEST(TorsoExtractionTest, StagedCallsWithTheSwitchOn) {
    const AsyncSwitch on(true);
    for (const bool withLearned : {true, false}) {
        SCOPED_TRACE(withLearned ? "learned" : "direct");
        Extraction e;
        ASSERT_EQ(e.Call(100, withLearned), TorsoModelCreator::IN_PROGRESS);
        EXPECT_EQ(e.model.valid, withLearned);
        EXPECT_EQ(e.creator.asyncStep, 2);
        EXPECT_EQ(e.record.status, 0);
        EXPECT_FALSE(e.record.calibrated);
        if (withLearned) {
            EXPECT_EQ(e.record.torsoFrame.m_origin, Vector3D<float>(0.0f, 0.0f, 2100.0f));
        }
        for (int k = 1; k <= 12; ++k) {
            ASSERT_EQ(e.Call(100 + k, withLearned), TorsoModelCreator::IN_PROGRESS) << k;
            EXPECT_FALSE(e.record.calibrated);
        }
        ASSERT_EQ(e.Call(113, withLearned), TorsoModelCreator::DONE);
        EXPECT_TRUE(e.model.valid);
        EXPECT_TRUE(e.record.calibrated);
        EXPECT_EQ(e.record.calibrationFrame, 113);
        EXPECT_EQ(e.record.calibrationTime, SensorTime(113000));
        EXPECT_EQ(e.creator.lastFrameId, 113);
        EXPECT_EQ(e.creator.asyncStep, 1);
        EXPECT_EQ(e.creator.asyncStatus, TorsoModelCreator::DONE);
        EXPECT_EQ(e.record.status, 0);
        EXPECT_LT(e.model.implicitSurface.GetSignedDistance(Vector3D<float>(0.0f, 0.0f, 0.0f)), 0.0f);
    }
}

// With the switch off the field needs two calls; the result is the staged
// run's, slice for slice and in the field.
TEST(TorsoExtractionTest, SwitchOffTakesTwoCallsForTheSameModel) {
    Extraction staged;
    {
        const AsyncSwitch on(true);
        int result = staged.Call(1);
        for (int k = 2; result == TorsoModelCreator::IN_PROGRESS && k < 40; ++k) {
            result = staged.Call(k);
        }
        ASSERT_EQ(result, TorsoModelCreator::DONE);
    }
    const AsyncSwitch off(false);
    Extraction e;
    EXPECT_EQ(e.Call(1), TorsoModelCreator::IN_PROGRESS);
    EXPECT_FALSE(e.record.calibrated);
    EXPECT_EQ(e.Call(2), TorsoModelCreator::DONE);
    EXPECT_TRUE(e.record.calibrated);
    EXPECT_EQ(e.record.calibrationFrame, 2);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(e.model.halfWidth[i], staged.model.halfWidth[i]) << i;
        EXPECT_EQ(e.model.frontRadius[i], staged.model.frontRadius[i]) << i;
        EXPECT_EQ(e.model.backRadius[i], staged.model.backRadius[i]) << i;
    }
    for (float x = -400.0f; x <= 400.0f; x += 37.0f) {
        for (float y = -350.0f; y <= 400.0f; y += 53.0f) {
            for (float z = -200.0f; z <= 200.0f; z += 41.0f) {
                const Vector3D<float> p(x, y, z);
                ASSERT_EQ(e.model.implicitSurface.GetSignedDistance(p),
                          staged.model.implicitSurface.GetSignedDistance(p));
            }
        }
    }
}

// A failure in stage 1 returns 0 (with the reason's bit where it has one)
// and leaves the model invalid; the next call runs stage 1 again.
TEST(TorsoExtractionTest, FailedStageOneRestarts) {
    const AsyncSwitch on(true);
    struct Case {
        const char* name;
        void (*spoil)(Extraction&);
        int32_t status;
    };
    const Case cases[] = {
        {"learned torso invalid: shoulders and hips in one slice, half widths NaN",
         [](Extraction& e) { e.learned.pose.pose.torsoValid = false; }, 0},
        {"upper slices without mask pixels",
         [](Extraction& e) {
             for (int y = 20; y < 50; ++y) {
                 for (int x = 0; x < 160; ++x) {
                     e.mask(y, x) = false;
                 }
             }
         },
         0},
        {"no head candidate", [](Extraction& e) { e.heads.Clear(); }, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Extraction e;
        Extraction good;
        c.spoil(e);
        EXPECT_EQ(e.Call(7), TorsoModelCreator::FAILED);
        EXPECT_EQ(e.record.status, c.status);
        EXPECT_FALSE(e.model.valid);
        EXPECT_FALSE(e.record.calibrated);
        EXPECT_EQ(e.creator.asyncStep, 1);
        EXPECT_EQ(e.creator.asyncStatus, TorsoModelCreator::FAILED);
        EXPECT_EQ(e.creator.lastFrameId, 7);
        // The same creator with good input: stage 1 again.
        EXPECT_EQ(e.creator.ExtractTorsoSurfaceModelAsync(good.s.Container(), good.s.user, good.fitting, good.mask,
                                                          good.maskBox, good.heads, 8, SensorTime(8000), e.model,
                                                          e.record, &good.learned),
                  TorsoModelCreator::IN_PROGRESS);
        EXPECT_EQ(e.creator.asyncStep, 2);
        EXPECT_TRUE(e.model.valid);
    }
}

// The one-call form between two staged calls: done at once, the staged step
// where it was; a failing one-call form does not touch it either.
TEST(TorsoExtractionTest, OneCallFormLeavesTheStagedStateAlone) {
    const AsyncSwitch on(true);
    Extraction e;
    ASSERT_EQ(e.Call(1), TorsoModelCreator::IN_PROGRESS);
    ASSERT_EQ(e.Call(2), TorsoModelCreator::IN_PROGRESS);
    EXPECT_EQ(e.CallWhole(50), TorsoModelCreator::DONE);
    EXPECT_TRUE(e.record.calibrated);
    EXPECT_EQ(e.record.calibrationFrame, 50);
    EXPECT_EQ(e.creator.lastFrameId, 50);
    EXPECT_EQ(e.creator.asyncStep, 2);
    EXPECT_EQ(e.creator.asyncStatus, TorsoModelCreator::IN_PROGRESS);
    EXPECT_LT(e.model.implicitSurface.GetSignedDistance(Vector3D<float>(0.0f, 0.0f, 0.0f)), 0.0f);

    e.learned.pose.pose.torsoValid = false;
    EXPECT_EQ(e.CallWhole(51), TorsoModelCreator::FAILED);
    EXPECT_EQ(e.creator.asyncStep, 2);
    EXPECT_EQ(e.creator.lastFrameId, 50);
}

// The largest half width, front radius and back radius must each lie
// strictly between -10000 and 10000; a NaN anywhere fails.
TEST(TorsoExtractionTest, RangeTest) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        int array;  // 0 half width, 1 front radius, 2 back radius
        int slice;  // -1: every slice
        float value;
        bool within;
    };
    const Case cases[] = {
        {"ordinary", 0, 3, 250.0f, true},
        {"half width of exactly 10000", 0, 3, 10000.0f, false},
        {"half width just under 10000", 0, 3, 9999.99f, true},
        {"front radius of 10000", 1, 19, 10000.0f, false},
        {"back radius NaN in one slice", 2, 0, nan, false},
        {"half width NaN in one slice", 0, 12, nan, false},
        {"every back radius -10000", 2, -1, -10000.0f, false},
        {"every back radius -9999", 2, -1, -9999.0f, true},
        {"one slice far below the rest", 1, 4, -20000.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TorsoSurfaceModel model;
        model.InitializeSlices(20, Box1D<float>(-300.0f, 300.0f));
        Array<float>* arrays[] = {&model.halfWidth, &model.frontRadius, &model.backRadius};
        for (Array<float>* values : arrays) {
            for (int i = 0; i < 20; ++i) {
                (*values)[i] = 100.0f;
            }
        }
        for (int i = 0; i < 20; ++i) {
            if (c.slice < 0 || c.slice == i) {
                (*arrays[c.array])[i] = c.value;
            }
        }
        EXPECT_EQ(TorsoModelCreator::IsWithinRange(model), c.within);
    }
    TorsoSurfaceModel empty;
    empty.InitializeSlices(0, Box1D<float>(-300.0f, 300.0f));
    EXPECT_TRUE(TorsoModelCreator::IsWithinRange(empty));
}

// The learned way marks the model valid from stage 1 on, so the fitter
// queries it in every call while its field is computed: a first
// calibration, then a recalibration of a wider user whose grid is larger.
// The sanitizer build checks that no query reads outside the field.
TEST(TorsoExtractionTest, QueriesBetweenStagesReadInsideTheField) {
    const AsyncSwitch on(true);
    Extraction e(15);
    e.Query();
    int result = TorsoModelCreator::IN_PROGRESS;
    int calls = 0;
    for (; result == TorsoModelCreator::IN_PROGRESS && calls < 40; ++calls) {
        result = e.Call(calls);
        e.Query();
    }
    ASSERT_EQ(result, TorsoModelCreator::DONE);
    const Vector3D<float> firstBox = e.model.boundingBox.max - e.model.boundingBox.min;

    Extraction wider(25);
    result = TorsoModelCreator::IN_PROGRESS;
    for (calls = 0; result == TorsoModelCreator::IN_PROGRESS && calls < 40; ++calls) {
        result = e.creator.ExtractTorsoSurfaceModelAsync(wider.s.Container(), wider.s.user, wider.fitting, wider.mask,
                                                         wider.maskBox, wider.heads, 100 + calls, SensorTime(0),
                                                         e.model, e.record, &wider.learned);
        EXPECT_TRUE(e.model.valid);
        e.Query();
    }
    ASSERT_EQ(result, TorsoModelCreator::DONE) << e.record.status;
    EXPECT_EQ(calls, 14);
    EXPECT_GT(e.model.boundingBox.max.x - e.model.boundingBox.min.x, firstBox.x + 100.0f);
}

}  // namespace torso_extraction_test
