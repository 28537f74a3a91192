// The limb-configuration tests on poses of the test's own making: the cases
// at their thresholds, and the integer forms that run per frame against the
// float forms on random poses away from the thresholds.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FeatureExtractorProbe.h"
#include "PoseModel/ScoringFixtures.h"
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"
#include "QuorLibrary/Math/Line3D.h"
#include "QuorLibrary/Math/SegmentDistance.h"

namespace limb_configuration_test {

// Exposes the two protected overlap thresholds so the tests can write them: the threshold cases
// set the leg one per case, and the float runs on changed poses scale both and then set them back
// to 150.
class LimbConfigurationProbe : public FeatureExtractor {
public:
    using FeatureExtractor::FeatureExtractor;
    using FeatureExtractor::lowerArmOverlapThresholdRW;
    using FeatureExtractor::lowerLegOverlapThresholdRW;
};

// Keep this order: the random test casts indices 0 to 4 straight to Check, and its index 5 reuses
// kCrossed under crossed-legs method 1.
enum class Check { kLowerArms, kLowerLegs, kFeet, kRaised, kCrossed };

// Used only to build the trace text in the random test; the empty string is reached only for a
// value outside the five cases.
const char* Name(Check check) {
    switch (check) {
        case Check::kLowerArms:
            return "lower arms";
        case Check::kLowerLegs:
            return "lower legs";
        case Check::kFeet:
            return "feet";
        case Check::kRaised:
            return "raised leg";
        case Check::kCrossed:
            return "crossed legs";
    }
    return "";
}

// The same point d mm deeper on its viewing ray.
Vector3D<float> Behind(const Vector3D<float>& p, float d) { return p * ((p.z + d) / p.z); }

// The scoring tests' person at 2 m, lifted so that the feet stand in the
// image (the sensor at hip height), with the integer rows from the float
// ones.
Pose Standing() {
    Pose pose = scoring_test::FullPose();
    // The same 600 mm shift goes to the torso origin, the head and every joint row on both sides,
    // so the body keeps its shape and only moves up.
    const Vector3D<float> lift(0, 600, 0);
    pose.torso.m_origin += lift;
    pose.head += lift;
    for (int row = 0; row < Pose::ROW_COUNT; ++row) {
        for (Side s : {L, R}) {
            pose.Joint(static_cast<Pose::Row>(row), s) += lift;
        }
    }
    // The float joints were moved after the integer rows were filled, so without this refresh the
    // integer and float forms would read different poses.
    scoring_test::Refresh(pose);
    return pose;
}

class LimbConfigurationTest : public ::testing::Test {
protected:
    // The statics are read before the extractor is built, and its parameters before the hip width
    // is overwritten.
    LimbConfigurationTest() : m_level(2000, 2000) {
        FeatureExtractor::ReadStaticParameters("", false, QQVGA);
        m_containers[QQVGA] = m_level.container;
        m_fe.reset(new LimbConfigurationProbe(nullptr, m_containers, nullptr, m_shared, 1, nullptr, "data", ""));
        m_fe->ReadParameters("", false);
        // Crossed-legs method 1 measures against 0.3 of this width, so 200 gives the 60 mm margin
        // the method 1 cases rely on.
        m_fe->GetBodyParameters().hipWidth = 200;
    }

    // Marks the floor known and puts it through a point 1 m below the sensor axis, 2.5 m away.
    // Callers clear m_floorKnown before each case or pose, so a floor never carries over to the
    // next one.
    void SetFloor(const Vector3D<float>& normal) {
        m_shared.m_floorKnown = true;
        m_shared.m_floor = Plane<float>(Vector3D<float>(0, -1000, 2500), normal);
    }

    // The integer form the frames run, or the float form.
    bool Evaluate(Check check, const Pose& pose, bool integer, Side& side) const {
        std::string text;
        switch (check) {
            case Check::kLowerArms:
                return integer ? m_fe->LowerArmsAreOverlapping_FP(pose) : m_fe->LowerArmsAreOverlapping(pose);
            case Check::kLowerLegs:
                return integer ? m_fe->LowerLegsAreOverlapping_FP(pose) : m_fe->LowerLegsAreOverlapping(pose);
            case Check::kFeet:
                return integer ? m_fe->FeetAreOverlapping_FP(pose) : m_fe->FeetAreOverlapping(pose);
            case Check::kRaised:
                return integer ? m_fe->OneLegRaised(pose, side) : m_fe->OneLegRaised_double(pose, side);
            case Check::kCrossed:
                return integer ? m_fe->UpperLegsAreCrossed(pose, text) : m_fe->UpperLegsAreCrossed_double(pose, text);
        }
        return false;
    }

    // Declared first, so it is built before the fixture's other members and destroyed after them.
    skeleton_test::FeatureExtractorStatics m_statics;
    scoring_test::FlatLevel m_level;
    MultiResDepthMapContainer m_containers;
    FeatureExtractorSharedData m_shared;
    std::unique_ptr<LimbConfigurationProbe> m_fe;
};

TEST_F(LimbConfigurationTest, CasesAtTheThresholds) {
    // A unit normal, since 0.8² + 0.6² = 1, so a shift of tilted * 151 lies 151 mm along it.
    const Vector3D<float> tilted(0, 0.8f, 0.6f);
    // A zero floor normal in a case means no floor is set.
    const Vector3D<float> zero;
    // Both lower arms on the image's middle column; the right one on the
    // same viewing rays as the left, d mm deeper.
    const auto armsOnOneRay = [](Pose& p, float d) {
        p.elbow[L] = Vector3D<float>(0, 100, 2500);
        p.hand[L] = Vector3D<float>(0, -150, 2500);
        p.elbow[R] = Behind(p.elbow[L], d);
        p.hand[R] = Behind(p.hand[L], d);
    };
    // Sets the left knee's x to swap / 2 and the right's to -swap / 2, so for 120 the knees sit
    // 120 mm apart. The case names count this as the thighs crossing.
    const auto crossedThighs = [](Pose& p, float swap) {
        p.knee[L].x = swap / 2;
        p.knee[R].x = -swap / 2;
    };
    // Puts the left foot at x 80 and the right at x -80, the same sides the crossed knees take.
    const auto swappedFeet = [](Pose& p) {
        p.foot[L].x = 80;
        p.foot[R].x = -80;
    };
    // legThreshold is written to the lower-leg overlap threshold before each case. side is
    // compared only when a raised-leg case expects true. crossedLegsMethod selects the method for
    // that case.
    struct Case {
        const char* name;
        Check check;
        std::function<void(Pose&)> change;
        bool expected;
        Side side;  // of a raised leg
        int crossedLegsMethod;
        Vector3D<float> floorNormal;  // zero: the floor is not known
        float legThreshold;
    };
    const Case cases[] = {
        {"lower arms 140 mm apart on one viewing ray", Check::kLowerArms, [&](Pose& p) { armsOnOneRay(p, 140); },
         true, X, 2, zero, 150},
        {"lower arms 160 mm apart on one viewing ray", Check::kLowerArms, [&](Pose& p) { armsOnOneRay(p, 160); },
         false, X, 2, zero, 150},
        {"lower arms side by side 100 mm apart", Check::kLowerArms,
         [](Pose& p) {
             p.elbow[R] = p.elbow[L] + Vector3D<float>(100, 0, 0);
             p.hand[R] = p.hand[L] + Vector3D<float>(100, 0, 0);
         },
         true, X, 2, zero, 150},
        {"lower arms from one elbow, hands 100 mm apart", Check::kLowerArms,
         [](Pose& p) {
             p.elbow[R] = p.elbow[L];
             p.hand[R] = p.hand[L] + Vector3D<float>(100, 0, 0);
         },
         true, X, 2, zero, 150},
        {"lower arms from one elbow, hands 400 mm apart", Check::kLowerArms,
         [](Pose& p) {
             p.elbow[R] = p.elbow[L];
             p.hand[R] = p.hand[L] + Vector3D<float>(400, 0, 0);
         },
         false, X, 2, zero, 150},
        {"lower arms 140 mm apart, a hand confidence of 0", Check::kLowerArms,
         [&](Pose& p) {
             armsOnOneRay(p, 140);
             // With the right hand's confidence at 0, the same 140 mm geometry that passes above
             // must fail.
             p.confidence[Pose::HandConfidence(R)] = 0;
         },
         false, X, 2, zero, 150},
        // Mid-depth 0: no pixel bound, and no division by it.
        {"lower arms side by side around depth 0", Check::kLowerArms,
         [](Pose& p) {
             p.elbow[L] = Vector3D<float>(0, 100, -100);
             p.hand[L] = Vector3D<float>(0, -150, 100);
             p.elbow[R] = p.elbow[L] + Vector3D<float>(50, 0, 0);
             p.hand[R] = p.hand[L] + Vector3D<float>(50, 0, 0);
         },
         true, X, 2, zero, 150},
        {"lower legs 140 mm apart on one viewing ray", Check::kLowerLegs,
         [](Pose& p) {
             // The 140 mm gap passes under a leg threshold of 150 and fails under 100, which shows
             // the case's threshold bounds the 3D distance.
             p.knee[R] = Behind(p.knee[L], 140);
             p.foot[R] = Behind(p.foot[L], 140);
         },
         true, X, 2, zero, 150},
        {"lower legs 140 mm apart, leg threshold 100", Check::kLowerLegs,
         [](Pose& p) {
             p.knee[R] = Behind(p.knee[L], 140);
             p.foot[R] = Behind(p.foot[L], 140);
         },
         false, X, 2, zero, 100},
        {"lower legs 140 mm apart, a knee confidence of 0", Check::kLowerLegs,
         [](Pose& p) {
             p.knee[R] = Behind(p.knee[L], 140);
             p.foot[R] = Behind(p.foot[L], 140);
             p.confidence[Pose::KneeConfidence(L)] = 0;
         },
         false, X, 2, zero, 150},
        {"feet 149 mm apart", Check::kFeet, [](Pose& p) { p.foot[R] = p.foot[L] + Vector3D<float>(149, 0, 0); },
         true, X, 2, zero, 150},
        {"feet 150 mm apart", Check::kFeet, [](Pose& p) { p.foot[R] = p.foot[L] + Vector3D<float>(150, 0, 0); },
         false, X, 2, zero, 150},
        {"feet 149 mm apart, a knee confidence of 0", Check::kFeet,
         [](Pose& p) {
             p.foot[R] = p.foot[L] + Vector3D<float>(149, 0, 0);
             // A zero knee confidence must turn the feet check false even though the feet
             // themselves are unchanged.
             p.confidence[Pose::KneeConfidence(R)] = 0;
         },
         false, X, 2, zero, 150},
        {"left foot 151 mm higher", Check::kRaised, [](Pose& p) { p.foot[L].y += 151; }, true, L, 2, zero, 150},
        {"left foot 150 mm higher", Check::kRaised, [](Pose& p) { p.foot[L].y += 150; }, false, X, 2, zero, 150},
        {"right foot 151 mm higher", Check::kRaised, [](Pose& p) { p.foot[R].y += 151; }, true, R, 2, zero, 150},
        {"right foot 150 mm higher", Check::kRaised, [](Pose& p) { p.foot[R].y += 150; }, false, X, 2, zero, 150},
        {"left foot 151 mm higher along a tilted floor's normal", Check::kRaised,
         [&](Pose& p) { p.foot[L] += tilted * 151; }, true, L, 2, tilted, 150},
        {"left foot 149 mm higher along a tilted floor's normal", Check::kRaised,
         [&](Pose& p) { p.foot[L] += tilted * 149; }, false, X, 2, tilted, 150},
        // 121 mm along the normal.
        {"left foot 151 mm higher in the sensor's up, tilted floor", Check::kRaised,
         [](Pose& p) { p.foot[L].y += 151; }, false, X, 2, tilted, 150},
        {"right foot below the bottom row, 450 mm lower", Check::kRaised, [](Pose& p) { p.foot[R].y -= 450; },
         false, X, 2, zero, 150},
        {"left foot 151 mm higher, a foot confidence of 0", Check::kRaised,
         [](Pose& p) {
             p.foot[L].y += 151;
             // A zero confidence on the other, right foot is enough to reject the left foot's
             // rise.
             p.confidence[Pose::FootConfidence(R)] = 0;
         },
         false, X, 2, zero, 150},
        {"legs apart", Check::kCrossed, [](Pose&) {}, false, X, 2, zero, 150},
        {"thighs crossing, feet on their own sides", Check::kCrossed, [&](Pose& p) { crossedThighs(p, 120); },
         false, X, 2, zero, 150},
        {"thighs crossing, feet swapped", Check::kCrossed,
         [&](Pose& p) {
             crossedThighs(p, 120);
             swappedFeet(p);
         },
         true, X, 2, zero, 150},
        {"thighs apart, feet swapped", Check::kCrossed, [&](Pose& p) { swappedFeet(p); }, false, X, 2, zero, 150},
        {"thighs crossing, feet swapped, a knee confidence of 0", Check::kCrossed,
         [&](Pose& p) {
             crossedThighs(p, 120);
             swappedFeet(p);
             p.confidence[Pose::KneeConfidence(R)] = 0;
         },
         false, X, 2, zero, 150},
        // Method 1, hip width 200: knees swapped by more than 60 mm and the
        // thighs within 60 mm of each other.
        {"method 1: legs apart", Check::kCrossed, [](Pose&) {}, false, X, 1, zero, 150},
        {"method 1: knees swapped by 120 mm, feet on their own sides", Check::kCrossed,
         [&](Pose& p) { crossedThighs(p, 120); }, true, X, 1, zero, 150},
        {"method 1: knees swapped by 40 mm", Check::kCrossed, [&](Pose& p) { crossedThighs(p, 40); }, false, X, 1,
         zero, 150},
        {"method 1: knees swapped by 120 mm, right thigh reaching 400 mm forward", Check::kCrossed,
         [&](Pose& p) {
             crossedThighs(p, 120);
             p.knee[R].z -= 400;
         },
         false, X, 1, zero, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // crossedLegsMethod is static and outlives the case and the test, so every case and every
        // test sets it before use.
        FeatureExtractor::crossedLegsMethod = c.crossedLegsMethod;
        m_fe->lowerLegOverlapThresholdRW = c.legThreshold;
        m_shared.m_floorKnown = false;
        if (c.floorNormal.MagnitudeSquared() > 0) {
            SetFloor(c.floorNormal);
        }
        Pose pose = Standing();
        c.change(pose);
        // Refreshes the integer rows after the change, so both forms judge the changed pose.
        scoring_test::Refresh(pose);
        // Each case must give the expected answer in both the integer and the float form.
        for (bool integer : {true, false}) {
            SCOPED_TRACE(integer ? "integer form" : "float form");
            Side side = X;
            EXPECT_EQ(c.expected, Evaluate(c.check, pose, integer, side));
            if (c.check == Check::kRaised && c.expected) {
                EXPECT_EQ(c.side, side);
            }
        }
    }
}

// The crossed pose swaps the knees by 120 mm and the feet as well, so it meets both method 2 and
// method 1. partial.pose always stays the uncrossed standing pose, so the expected crossed answer
// has to follow the leg candidates.
TEST_F(LimbConfigurationTest, APartialPoseAndItsLegCandidatesCrossAsTheWholePose) {
    for (int method : {2, 1}) {
        SCOPED_TRACE(method);
        FeatureExtractor::crossedLegsMethod = method;
        for (bool crossed : {false, true}) {
            Pose pose = Standing();
            if (crossed) {
                pose.knee[L].x = 60;
                pose.knee[R].x = -60;
                pose.foot[L].x = 80;
                pose.foot[R].x = -80;
            }
            scoring_test::Refresh(pose);
            PartialPoseInfo partial;
            partial.pose = Standing();
            LegCandidateInfo legs[2];
            for (Side s : {L, R}) {
                legs[s].hip = pose.hip[s];
                legs[s].knee = pose.knee[s];
                legs[s].foot = pose.foot[s];
                // The candidates carry the refreshed integer joints as well as the float ones, so
                // both forms read the same legs.
                legs[s].hipInt = pose.hipFP[s];
                legs[s].kneeInt = pose.kneeFP[s];
                legs[s].footInt = pose.footFP[s];
            }
            const LegCandidateInfo* both[2] = {&legs[L], &legs[R]};
            std::string text;
            EXPECT_EQ(crossed, m_fe->UpperLegsAreCrossed(pose, text));
            EXPECT_EQ(crossed, m_fe->UpperLegsAreCrossed(partial, both, text));
            EXPECT_EQ(crossed, m_fe->UpperLegsAreCrossed_double(partial, both, text));
            // None of the three calls writes to text, for either the crossed or the uncrossed
            // pose.
            EXPECT_TRUE(text.empty());
            // A side without a leg candidate is never crossed.
            const LegCandidateInfo* one[2] = {&legs[L], nullptr};
            EXPECT_FALSE(m_fe->UpperLegsAreCrossed(partial, one, text));
            EXPECT_FALSE(m_fe->UpperLegsAreCrossed_double(partial, one, text));
        }
    }
}

// ---- Integer forms against float forms ----

class RandomPoses {
public:
    // A fixed seed makes the pose sequence repeat from run to run, so the pose index in a failure
    // trace points to the same pose again.
    explicit RandomPoses(unsigned seed) : m_random(seed) {}

    // Builds a new distribution on each call, but all of them draw from the one shared engine.
    float Uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(m_random); }
    bool Chance(float p) { return Uniform(0, 1) < p; }
    // The direction is drawn in a cube and then normalized, so only the length is exact;
    // directions are not spread evenly over the sphere.
    Vector3D<float> Offset(float length) {
        Vector3D<float> v(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
        v.Normalize();
        return v * length;
    }

    // A person 1.8 to 3.2 m away, turned and leaning a little, with limbs
    // that often lie on one another: the right arm or foot a short shift of
    // the left one, knees that may cross, one foot lifted.
    Pose Next() {
        Pose pose;
        const float yaw = Uniform(-0.6f, 0.6f);
        const float lean = Uniform(-0.15f, 0.15f);
        const Vector3D<float> x(std::cos(yaw), 0, std::sin(yaw));
        const Vector3D<float> y(0, std::cos(lean), std::sin(lean));
        Frame3D<float> torso;
        torso.m_orientation = Matrix3X3<float>(x, y, x.Cross(y));
        // The torso sits within ±500 mm sideways, 0 to 400 mm up and 1.8 to 3.2 m deep.
        torso.m_origin = Vector3D<float>(Uniform(-500, 500), Uniform(0, 400), Uniform(1800, 3200));
        pose.SetTorso(torso, 1);
        const auto world = [&](float a, float b, float c) { return torso.FrameToWorld(Vector3D<float>(a, b, c)); };
        for (Side s : {L, R}) {
            // Left joints go to negative torso x and right joints to positive x.
            const float side = s == L ? -1.0f : 1.0f;
            pose.shoulder[s] = world(180 * side, 250, 0);
            pose.torsoHip[s] = world(100 * side, -250, 0);
            pose.hip[s] = pose.torsoHip[s] + Offset(Uniform(0, 30));
            // The knee's sideways reach of side * (-150 to 250) can pass the body's centre, which
            // lets the knees cross. The knee sits 550 to 670 mm below the torso origin, and the
            // foot 250 to 420 mm below the knee.
            pose.knee[s] = world(side * Uniform(-150, 250), -250 - Uniform(300, 420), Uniform(-200, 200));
            pose.foot[s] = pose.knee[s] + Vector3D<float>(Uniform(-200, 200), -Uniform(250, 420), Uniform(-150, 150));
        }
        for (Side s : {L, R}) {
            // Each arm segment points in a random direction at a fixed length: 280 mm for the
            // upper arm and 250 mm for the lower arm.
            pose.elbow[s] = pose.shoulder[s] + Offset(280);
            pose.hand[s] = pose.elbow[s] + Offset(250);
        }
        if (Chance(0.5f)) {
            NearLeftLimb(pose.elbow, pose.hand);
        }
        // 30% of poses get near-overlapping lower legs. Of the rest, 30% (21% overall) get only
        // the right foot within 300 mm of the left.
        if (Chance(0.3f)) {
            NearLeftLimb(pose.knee, pose.foot);
        } else if (Chance(0.3f)) {
            pose.foot[R] = pose.foot[L] + Offset(Uniform(0, 300));
        }
        if (Chance(0.5f)) {
            // Half the poses lift one foot by up to 400 mm along the sensor's y axis, not the
            // floor normal.
            pose.foot[Chance(0.5f) ? L : R].y += Uniform(0, 400);
        }
        for (Side s : {L, R}) {
            pose.armValid[s] = !Chance(0.03f);
            pose.legValid[s] = !Chance(0.03f);
        }
        pose.torsoValid = pose.headValid = true;
        // Each confidence drops to 0 with a 3% chance, so the zero-confidence rejections also show
        // up at random.
        for (float& confidence : pose.confidence) {
            confidence = Chance(0.03f) ? 0.0f : 1.0f;
        }
        // Called last, after every float joint is set, so the integer forms read this same pose.
        pose.SetFPFromDouble();
        return pose;
    }

private:
    // The right limb a short shift of the left one, its end shifted a
    // little more.
    void NearLeftLimb(Vector3D<float>* middle, Vector3D<float>* end) {
        const Vector3D<float> shift = Offset(Uniform(0, 350));
        middle[R] = middle[L] + shift;
        end[R] = end[L] + shift + Offset(Uniform(0, 60));
    }

    std::mt19937 m_random;
};

TEST_F(LimbConfigurationTest, IntegerFormsAgreeWithFloatFormsAwayFromTheThresholds) {
    RandomPoses random(20260613);
    const float hipWidth = m_fe->GetBodyParameters().hipWidth;
    // Saved so that each changed float run can put the static foot distance back.
    const int32_t footDistance = FootCandidate::sameCandidateDistanceThresholdRWSquared;
    struct Tally {
        int agreedTrue = 0;
        int agreedFalse = 0;
    };
    // Indices 0 to 4 count one check each; index 5 counts crossed legs under method 1.
    Tally tallies[6];
    for (int n = 0; n < 3000; ++n) {
        const Pose pose = random.Next();
        // Half the poses get a floor whose normal tips up to about 0.3 in x and z before it is
        // normalized.
        m_shared.m_floorKnown = false;
        if (random.Chance(0.5f)) {
            Vector3D<float> normal(random.Uniform(-0.3f, 0.3f), 1, random.Uniform(-0.3f, 0.3f));
            normal.Normalize();
            SetFloor(normal);
        }
        const Vector3D<float> up = m_shared.m_floorKnown ? m_shared.m_floor.m_normal : Vector3D<float>(0, 1, 0);
        for (int k = 0; k < 6; ++k) {
            const Check check = k == 5 ? Check::kCrossed : static_cast<Check>(k);
            // Method 2 for index 4 and method 1 for index 5; the other checks ignore it.
            FeatureExtractor::crossedLegsMethod = k == 5 ? 1 : 2;
            SCOPED_TRACE(std::string(Name(check)) + (k == 5 ? " (method 1)" : "") + ", pose " + std::to_string(n));
            Side floatSide = X;
            // The float answer on the unchanged pose is the reference that both the changed runs
            // and the integer form must match.
            const bool expected = Evaluate(check, pose, false, floatSide);
            // The float form on a changed pose or setting, which is put back.
            const auto floatFormWith = [&](const std::function<void(Pose&)>& change) {
                Pose changed = pose;
                change(changed);
                Side side = X;
                const bool result = Evaluate(check, changed, false, side);
                m_fe->lowerArmOverlapThresholdRW = 150;
                m_fe->lowerLegOverlapThresholdRW = 150;
                FootCandidate::sameCandidateDistanceThresholdRWSquared = footDistance;
                return result == expected && side == floatSide;
            };
            // A pose counts only when the float answer holds under small changes. Near a
            // threshold, integer rounding could fairly flip the result.
            bool stable = true;
            switch (check) {
                case Check::kLowerArms:
                case Check::kLowerLegs:
                    // Monotone in the threshold, so steady over the band.
                    for (float scale : {0.6f, 1.6f}) {
                        stable = stable && floatFormWith([&](Pose&) {
                                     m_fe->lowerArmOverlapThresholdRW *= scale;
                                     m_fe->lowerLegOverlapThresholdRW *= scale;
                                 });
                    }
                    break;
                case Check::kFeet:
                    for (float scale : {0.9f, 1.1f}) {
                        // The static is a squared distance, so it is scaled by 0.81 and 1.21 to
                        // move the distance itself by ±10%.
                        stable = stable && floatFormWith([&](Pose&) {
                                     FootCandidate::sameCandidateDistanceThresholdRWSquared =
                                         static_cast<int32_t>(footDistance * scale * scale);
                                 });
                    }
                    break;
                case Check::kRaised:
                    // The height difference, and the feet's rows.
                    for (float d : {-10.0f, 10.0f}) {
                        stable = stable && floatFormWith([&](Pose& p) { p.foot[L] += up * d; });
                        stable = stable && floatFormWith([&](Pose& p) {
                                     p.foot[L].y += 2 * d;
                                     p.foot[R].y += 2 * d;
                                 });
                    }
                    break;
                case Check::kCrossed:
                    if (k == 5) {
                        // The knees' spread along the hip line and the thighs'
                        // distance, each against 0.3 of the hip width; the
                        // integer distance reads 0 below 64 mm.
                        const Line3D<float> hipLine(pose.torsoHip[L], pose.torsoHip[R] - pose.torsoHip[L], true);
                        const float along =
                            hipLine.ClosestPointParameter(pose.knee[R]) - hipLine.ClosestPointParameter(pose.knee[L]);
                        const float apart = ShortestDistance(Segment3D<float>(pose.hip[L], pose.knee[L]),
                                                             Segment3D<float>(pose.hip[R], pose.knee[R]));
                        const float margin = 0.3f * hipWidth;
                        // With hipWidth 200 the margin is 60. A pose stays when along is more than
                        // 8 mm from -60 and apart is below 52 or above 68 mm. For example, apart
                        // 60 is dropped.
                        stable = std::abs(along + margin) > 8 && (apart < margin - 8 || apart > 68);
                        // Only method 1 breaks here; method 2 falls through to the shifted float
                        // runs below.
                        break;
                    }
                    for (float d : {-10.0f, 10.0f}) {
                        // Shifts the hip and knee of each side ±10 mm in x and in y, plus the
                        // right foot in x: 18 float runs per pose.
                        for (auto row : {&Pose::hip, &Pose::knee}) {
                            for (Side s : {L, R}) {
                                for (const Vector3D<float>& shift : {Vector3D<float>(d, 0, 0), Vector3D<float>(0, d, 0)}) {
                                    stable = stable && floatFormWith([&](Pose& p) { (p.*row)[s] += shift; });
                                }
                            }
                        }
                        stable = stable && floatFormWith([&](Pose& p) { p.foot[R].x += d; });
                    }
                    break;
            }
            // Unstable poses are skipped and not tallied.
            if (!stable) {
                continue;
            }
            Side integerSide = X;
            // ASSERT stops the whole test at the first pose where the integer form disagrees.
            ASSERT_EQ(expected, Evaluate(check, pose, true, integerSide));
            if (expected && check == Check::kRaised) {
                EXPECT_EQ(floatSide, integerSide);
            }
            ++(expected ? tallies[k].agreedTrue : tallies[k].agreedFalse);
        }
    }
    // Both answers came up often enough to mean something.
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        // Each of the six checks must agree at least 50 times on each answer, so the stability
        // skips cannot leave one outcome untested.
        EXPECT_GE(tallies[k].agreedTrue, 50);
        EXPECT_GE(tallies[k].agreedFalse, 50);
    }
}

}  // namespace limb_configuration_test
