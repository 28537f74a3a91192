// The feature extractor's best-fit torso and torso candidates on scripted
// inputs: the start of the fit, the fitted candidate's score from the data
// quality, the previous torso beside an unpredicted fit, the turned copies,
// the point-sample grids and the torso frame from three points.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FeatureExtractorProbe.h"
#include "PaintedLevel.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "XnAdapter/XnNodes.h"

namespace {

// The real torso stages with their data in reach.
class TorsoProbe : public FeatureExtractor {
public:
    using FeatureExtractor::FeatureExtractor;
    using FeatureExtractor::ComputeBestFitTorso;
    using FeatureExtractor::EstimateICPDataQuality;
    using FeatureExtractor::GeneratePointSamples;
    using FeatureExtractor::GetTorsoCandidates;
    using FeatureExtractor::GetTorsoNormalDirectionHint;
    using FeatureExtractor::GetWorldUpVectorIntFP;
    using FeatureExtractor::HadLimbsInPreviousFrame;
    using FeatureExtractor::ResetFlags;
    using FeatureExtractor::SetFittedTorso;
    using FeatureExtractor::TorsoSegmentationTest;
    using FeatureExtractor::UpdateLimbStateUsingTrackedTorso;
    using FeatureExtractor::addSampledTorsoCandidates;
    using FeatureExtractor::addTorsoCandidateFromFitting;
    using FeatureExtractor::alwaysUseTorsoDetectorCandidate;
    using FeatureExtractor::backfacingTorsoFix;
    using FeatureExtractor::depthMapPointSamplesAboveCOMOnly;
    using FeatureExtractor::m_bestPose;
    using FeatureExtractor::m_candidates;
    using FeatureExtractor::m_fittedFrame;
    using FeatureExtractor::m_fittedTorso;
    using FeatureExtractor::m_haveFittedTorso;
    using FeatureExtractor::m_havePreviousPose;
    using FeatureExtractor::m_pointCorrespondences;
    using FeatureExtractor::m_pointSamples;
    using FeatureExtractor::m_pointSamplesFP;
    using FeatureExtractor::m_previousPose;
    using FeatureExtractor::m_sampledTorsoCandidates;
    using FeatureExtractor::m_torsoDetector;
    using FeatureExtractor::m_torsoFitting;
    using FeatureExtractor::m_torsoSegmentationBox;
    using FeatureExtractor::m_torsoSegmentationMap;
    using FeatureExtractor::staggeredICP;
    using FeatureExtractor::upsidedownTorsoFix;
};

// A rotation by angle (radians) about the world's y axis, then about x.
Matrix3X3<float> Turned(float aboutY, float aboutX = 0.0f) {
    // The result is x * y, so on a vector the turn about y acts first. cos(aboutY) lands in the
    // depth component of the third axis: Turned(std::acos(-0.8f)) gives the -0.8 that the copy
    // cases use. Turned(0, pi) keeps the first axis and flips the second and third, up to the
    // rounding of sin(pi).
    const float c = std::cos(aboutY), s = std::sin(aboutY);
    const Matrix3X3<float> y(c, 0, s, 0, 1, 0, -s, 0, c);
    const float cx = std::cos(aboutX), sx = std::sin(aboutX);
    const Matrix3X3<float> x(1, 0, 0, 0, cx, -sx, 0, sx, cx);
    return x * y;
}

// Builds a matrix from three axis vectors with no normalisation, so axes that are not unit length
// or not perpendicular reach SetFittedTorso as given.
Matrix3X3<float> Rotation(const Vector3D<float>& c0, const Vector3D<float>& c1, const Vector3D<float>& c2) {
    Matrix3X3<float> m;
    m.Set(c0, c1, c2);
    return m;
}

// One expected list entry: its candidate source and its exact score, compared in list order.
struct Listed {
    int source;
    float score;
};

// Only the sources, in list order, so a whole list's order and length compare against a literal
// vector in one EXPECT_EQ.
std::vector<int> Sources(const Array<TorsoCandidate>& list) {
    std::vector<int> sources;
    for (int i = 0; i < list.Size(); ++i) {
        sources.push_back(list[i].source);
    }
    return sources;
}

class FeatureExtractorTorsoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Class-wide parameters are read first. The probe is then built on the fixture's
        // m_containers and m_shared, so tests that change those objects later (the painted levels,
        // the floor flag) change what it sees.
        FeatureExtractor::ReadStaticParameters("", false, QQVGA);
        // User 3 is the label PointSampleLevels paints, so the samples and the segmentation map
        // come from that user's pixels.
        m_fe.reset(new TorsoProbe(nullptr, m_containers, nullptr, m_shared, 3, nullptr, "data", ""));
        m_fe->ReadParameters("", false);
        // These body sizes are set after ReadParameters, so the parameter read cannot replace
        // them.
        BodyParameters& body = m_fe->GetBodyParameters();
        body.headHeight = 250.0f;
        body.upperArmLength = 300.0f;
    }
    // A previous pose: identity torso at (0, 0, 2000), head 400 mm above.
    void PreviousPose(bool leftArm, bool rightArm, const Vector3D<float>& leftHand,
                      const Vector3D<float>& rightHand) {
        Pose& pose = m_fe->m_previousPose;
        pose.torsoValid = true;
        pose.torso = Frame3D<float>(Vector3D<float>(0, 0, 2000), Matrix3X3<float>::Identity());
        pose.head = Vector3D<float>(0, 400, 2000);
        pose.armValid[L] = leftArm;
        pose.armValid[R] = rightArm;
        pose.hand[L] = leftHand;
        pose.hand[R] = rightHand;
        // Both the pose and this flag are written; the tests clear only the flag to go back to
        // having no previous pose.
        m_fe->m_havePreviousPose = true;
        // The prediction equals the last torso, so a fit's turn away from identity is also its
        // distance from the prediction.
        m_fe->GetMotionModel().torso.predictedFrame = pose.torso;
    }
    // The fit's result as the frame's fitted candidate.
    void Fitted(const Matrix3X3<float>& rotation) {
        // Quality 1.0 gives the fitted candidate (source 6) score 1.0, the entry every expected
        // list in the candidate tests starts with.
        m_fe->SetFittedTorso(Frame3D<float>(Vector3D<float>(0, 0, 2000), rotation), 1.0f);
    }
    // The torso detector's frame (its candidate, source 4).
    void Detected(const Matrix3X3<float>& rotation) {
        // The origin is 100 mm behind the fit's. The first test zeroes it to stand for no
        // detection.
        m_fe->m_torsoDetector.torsoAxesFrame = Frame3D<float>(Vector3D<float>(0, 0, 2100), rotation);
    }

    skeleton_test::FeatureExtractorStatics m_statics;
    MultiResDepthMapContainer m_containers;
    FeatureExtractorSharedData m_shared;
    std::unique_ptr<TorsoProbe> m_fe;
};

TEST_F(FeatureExtractorTorsoTest, WithoutAStartFrameNothingIsFittedAndTheDetectorsCandidatesAreRepaired) {
    // First frame after calibration: no previous pose, no estimator pass,
    // no tracked head, no head candidate.
    m_fe->staggeredICP = true;
    // Nothing gives the fit a start, so m_haveFittedTorso stays false. staggeredICP keeps the true
    // it was given before the call, which is how the test sees that the head choice was not
    // reached.
    m_fe->ComputeBestFitTorso(1, SensorTime(33000), 0);
    EXPECT_FALSE(m_fe->m_haveFittedTorso);
    EXPECT_TRUE(m_fe->staggeredICP);  // the head choice never ran
    // Runs with no fitted torso at all; the test checks only that it returns.
    m_fe->UpdateLimbStateUsingTrackedTorso();

    // The detector sees a torso facing away and upside down.
    Detected(Turned(0.0f, 3.14159265f));
    // A detector frame that is upside down and facing away gets the same repair as a fit: a back
    // copy (12), then an upside-down copy of both the original and the back copy (13, 13).
    m_fe->GetTorsoCandidates(SensorTime(33000));
    const Array<TorsoCandidate>& list = m_fe->m_candidates.torsos;
    EXPECT_EQ(std::vector<int>({4, 12, 13, 13}), Sources(list));
    // Without a detected torso the list stays empty.
    m_fe->ResetFlags();
    // After the reset there is no fit and no previous pose, so the detector is the only possible
    // entry. A zero origin keeps it out too, and the list is empty.
    Detected(Matrix3X3<float>::Identity());
    m_fe->m_torsoDetector.torsoAxesFrame.m_origin = Vector3D<float>();
    m_fe->GetTorsoCandidates(SensorTime(66000));
    EXPECT_EQ(0, m_fe->m_candidates.torsos.Size());
}

TEST_F(FeatureExtractorTorsoTest, TheListStartsWithTheFitAndKeepsThePreviousTorsoWhenTheMotionModelDisagrees) {
    struct Case {
        const char* name;
        bool previous;
        float turn;  // radians about y from the last observed torso
        bool alwaysDetector;
        std::vector<Listed> expected;
    };
    // The limit is 0.165 rad per frame. A 0.5 rad turn is unpredicted, so the previous torso (8)
    // follows at score 0.5 with the previous pose's own frame. A 0.05 rad turn is within reach and
    // the fit stands alone. Without a previous pose nothing is added.
    // alwaysUseTorsoDetectorCandidate lists the detector (4) even behind a predicted fit.
    const std::vector<Case> cases = {
        {"unpredicted fit", true, 0.5f, false, {{6, 1.0f}, {8, 0.5f}}},
        {"predicted fit", true, 0.05f, false, {{6, 1.0f}}},
        {"no previous pose", false, 0.5f, false, {{6, 1.0f}}},
        {"detector always", true, 0.05f, true, {{6, 1.0f}, {4, 1.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_fe->ResetFlags();
        // Cleared by hand in each case, so a case without a previous pose does not inherit the one
        // set by the case before.
        m_fe->m_havePreviousPose = false;
        if (c.previous) {
            PreviousPose(true, true, Vector3D<float>(), Vector3D<float>());
        }
        FrameMotionModel& motion = m_fe->GetMotionModel().torso;
        // Each case's turn is measured from this identity torso at the fit's origin. elapsed times
        // maxAngularSpeed sets the limit.
        motion.currentFrame = Frame3D<float>(Vector3D<float>(0, 0, 2000), Matrix3X3<float>::Identity());
        motion.elapsed = 0.033f;
        motion.maxAngularSpeed = 5.0f;  // 0.165 rad in a frame
        m_fe->alwaysUseTorsoDetectorCandidate = c.alwaysDetector;
        Detected(Matrix3X3<float>::Identity());
        Fitted(Turned(c.turn));
        m_fe->GetTorsoCandidates(SensorTime(33000));
        const Array<TorsoCandidate>& list = m_fe->m_candidates.torsos;
        ASSERT_EQ(c.expected.size(), static_cast<size_t>(list.Size()));
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(c.expected[i].source, list[i].source) << i;
            EXPECT_EQ(c.expected[i].score, list[i].score) << i;
        }
        // The previous-torso entry carries the previous pose's identity orientation and origin,
        // not the fit's. In the 0.5 rad case the fit's (0, 0) entry would be cos 0.5, about 0.88.
        if (list.Size() > 1 && list[1].source == 8) {
            EXPECT_EQ(Vector3D<float>(0, 0, 2000), list[1].frame.m_origin);
            EXPECT_EQ(1.0f, list[1].frame.m_orientation(0, 0));
        }
    }

    // Without a fit: the previous torso with score 0, then the detector.
    m_fe->ResetFlags();
    // There is no fit now, and the previous pose is still the one the last case set. So the
    // previous torso comes first at score 0, and the detector follows though
    // alwaysUseTorsoDetectorCandidate is false.
    m_fe->alwaysUseTorsoDetectorCandidate = false;
    m_fe->GetTorsoCandidates(SensorTime(66000));
    ASSERT_EQ(std::vector<int>({8, 4}), Sources(m_fe->m_candidates.torsos));
    EXPECT_EQ(0.0f, m_fe->m_candidates.torsos[0].score);
    // With the fit switched off the fitted candidate is not listed.
    m_fe->ResetFlags();
    Fitted(Matrix3X3<float>::Identity());
    // A fit is present but switched off, so the list matches the no-fit list above.
    m_fe->addTorsoCandidateFromFitting = false;
    m_fe->GetTorsoCandidates(SensorTime(99000));
    EXPECT_EQ(std::vector<int>({8, 4}), Sources(m_fe->m_candidates.torsos));
}

TEST_F(FeatureExtractorTorsoTest, TurnedTorsosGainTurnedCopies) {
    const float pi = 3.14159265f;
    struct Case {
        const char* name;
        Matrix3X3<float> rotation;
        bool backFix, upFix;
        std::vector<Listed> expected;
    };
    // A back copy is made when the third axis's depth component is below cos 135 degrees, about
    // -0.707: -0.8 passes and -0.70 does not. Back copies (12) score 0.5 and upside-down copies
    // (13) score 0.75. Each fix flag turns its own copies off. Turned(pi, pi) has a third-axis
    // depth of +1 with the second axis still down, so it gains only the upside-down copy.
    const std::vector<Case> cases = {
        // Third-axis depth component -0.8: more than 45 degrees towards the
        // sensor.
        {"third axis -0.8", Turned(std::acos(-0.8f)), true, true, {{6, 1.0f}, {12, 0.5f}}},
        {"third axis -0.70", Turned(std::acos(-0.70f)), true, true, {{6, 1.0f}}},
        {"back fix off", Turned(std::acos(-0.8f)), false, true, {{6, 1.0f}}},
        // Upside down and facing away: the back copy stays upside down, so
        // both gain an upside-down copy.
        {"upside down, back-facing", Turned(0.0f, pi), true, true, {{6, 1.0f}, {12, 0.5f}, {13, 0.75f}, {13, 0.75f}}},
        {"upside down, facing", Turned(pi, pi), true, true, {{6, 1.0f}, {13, 0.75f}}},
        {"up fix off", Turned(0.0f, pi), true, false, {{6, 1.0f}, {12, 0.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_fe->ResetFlags();
        m_fe->backfacingTorsoFix = c.backFix;
        m_fe->upsidedownTorsoFix = c.upFix;
        Fitted(c.rotation);
        m_fe->GetTorsoCandidates(SensorTime(33000));
        const Array<TorsoCandidate>& list = m_fe->m_candidates.torsos;
        ASSERT_EQ(c.expected.size(), static_cast<size_t>(list.Size()));
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(c.expected[i].source, list[i].source) << i;
            EXPECT_EQ(c.expected[i].score, list[i].score) << i;
            // Copies only turn: every entry keeps the fit's origin.
            EXPECT_EQ(list[0].frame.m_origin, list[i].frame.m_origin) << i;
        }
        // Each copy is its original turned half round its own second
        // (source 12) or third (source 13) axis.
        for (int i = 1; i < list.Size(); ++i) {
            const Matrix3X3<float>& r = list[i].frame.m_orientation;
            // A source-12 copy keeps its second column and negates the other two, a half turn
            // about its own second axis; a source-13 copy keeps its third. Negation is exact, so
            // the floats compare with ==.
            const int kept = list[i].source == 12 ? 1 : 2;
            bool found = false;
            // Any earlier entry may be the original: the second source-13 copy comes from the back
            // copy, not from the fit.
            for (int j = 0; j < i; ++j) {
                const Matrix3X3<float>& o = list[j].frame.m_orientation;
                bool same = true;
                for (int row = 0; row < 3; ++row) {
                    for (int col = 0; col < 3; ++col) {
                        same = same && r(row, col) == (col == kept ? o(row, col) : -o(row, col));
                    }
                }
                found = found || same;
            }
            EXPECT_TRUE(found) << i;
        }
    }
}

TEST_F(FeatureExtractorTorsoTest, SampledTorsosAreListedButNeverTurned) {
    // Only the sampled list feeds the candidates here. The sample faces the sensor past 45 degrees
    // and is upside down, which would give a fit both kinds of copy. Yet it is listed once, with
    // its own source and score.
    m_fe->addSampledTorsoCandidates = true;
    m_fe->addTorsoCandidateFromFitting = false;
    TorsoCandidate sampled(Frame3D<float>(Vector3D<float>(0, 0, 2000), Turned(std::acos(-0.8f), 3.14159265f)));
    sampled.source = static_cast<CandidateSource>(15);
    sampled.score = 0.3f;
    m_fe->m_sampledTorsoCandidates.Push(sampled);
    m_fe->GetTorsoCandidates(SensorTime(33000));
    ASSERT_EQ(std::vector<int>({15}), Sources(m_fe->m_candidates.torsos));
    EXPECT_EQ(0.3f, m_fe->m_candidates.torsos[0].score);

    // The frame's reset forgets the fit, the samples and the lists.
    Fitted(Matrix3X3<float>::Identity());
    // The fit, a correspondence and the fitted frame's origin are all filled, so the reset has
    // something to clear in each.
    m_fe->m_pointCorrespondences.Push(TorsoFitting::PointCorrespondenceFP());
    m_fe->m_fittedFrame.m_origin = Vector3D<float>(1, 2, 3);
    m_fe->ResetFlags();
    EXPECT_FALSE(m_fe->m_haveFittedTorso);
    EXPECT_EQ(0, m_fe->m_sampledTorsoCandidates.Size());
    EXPECT_EQ(0, m_fe->m_candidates.torsos.Size());
    EXPECT_EQ(0, m_fe->m_pointCorrespondences.Size());
    EXPECT_EQ(Vector3D<float>(), m_fe->m_fittedFrame.m_origin);
}

TEST_F(FeatureExtractorTorsoTest, TheDataQualityTellsWhetherTheHandsMayDisturbTheFit) {
    // The default torso model: 400 mm wide, 220 mm deep, -250 to 350 mm
    // tall about the torso frame.
    TorsoModelCreator::InitializeDefaultTorsoModel(m_fe->GetUserInfo(), m_fe->m_torsoFitting,
                                                   m_fe->GetBodyParameters().torsoModel);
    ASSERT_TRUE(m_fe->GetBodyParameters().torsoModel.valid);
    // Hands 700 mm to either side of the torso lie well outside the model's 400 mm width.
    const Vector3D<float> away(-700, 0, 2000);
    const Vector3D<float> awayToo(700, 0, 2000);
    // On the chest just below the previous head (0, 400, 2000).
    const Vector3D<float> atHead(0, 300, 1900);
    struct Case {
        const char* name;
        bool previous;
        bool leftArm, rightArm;
        Vector3D<float> leftHand, rightHand;
        std::vector<Vector3D<float>> handCandidates;
        float expected;
    };
    // With a previous pose the quality is 0 in three cases: a previous hand lies on the torso
    // model, even when a candidate is seen away; only one arm was valid and there is no hand
    // candidate; or every hand candidate lies on the model. One candidate away is enough for 1.
    // The candidate at (0, 420, 1700) is 300 mm in front of the torso origin, while the model is
    // 220 mm deep.
    const std::vector<Case> cases = {
        {"no previous pose", false, true, true, away, awayToo, {}, 1.0f},
        {"both hands away", true, true, true, away, awayToo, {}, 1.0f},
        {"one valid arm, no hand candidate", true, true, false, away, awayToo, {}, 0.0f},
        {"one valid arm, a hand candidate away", true, true, false, away, awayToo, {away}, 1.0f},
        {"a previous hand at the head", true, true, true, away, atHead, {}, 0.0f},
        {"a previous hand at the head, seen away", true, true, true, away, atHead, {away}, 0.0f},
        {"every hand candidate at the head", true, true, true, away, awayToo, {atHead}, 0.0f},
        {"one hand candidate of two away", true, true, true, away, awayToo, {atHead, awayToo}, 1.0f},
        // Near the head but off the torso model: away.
        {"a hand candidate beside the head", true, true, true, away, awayToo, {Vector3D<float>(0, 420, 1700)}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each case; PreviousPose sets it again where the case has one.
        m_fe->m_havePreviousPose = false;
        if (c.previous) {
            PreviousPose(c.leftArm, c.rightArm, c.leftHand, c.rightHand);
        }
        // The hand candidates are rebuilt for each case, with only their end points set.
        m_fe->m_candidates.hands.Clear();
        for (const Vector3D<float>& p : c.handCandidates) {
            HandCandidate hand;
            hand.end = p;
            m_fe->m_candidates.hands.Push(hand);
        }
        const float quality = m_fe->EstimateICPDataQuality();
        // The comparison is exact: in these cases the quality is exactly 0 or exactly 1.
        EXPECT_EQ(c.expected, quality);
        // The fitted candidate scores 1.0, or 0.5 when the quality is 0.
        m_fe->SetFittedTorso(Frame3D<float>(), quality);
        EXPECT_EQ(quality == 0.0f ? 0.5f : 1.0f, m_fe->m_fittedTorso.score);
        EXPECT_EQ(6, m_fe->m_fittedTorso.source);
        EXPECT_TRUE(m_fe->m_haveFittedTorso);
    }
}

TEST_F(FeatureExtractorTorsoTest, TheFittedRotationIsMadeOrthonormal) {
    // The axes (2,0,0), (0.1,3,0) and (0,0,0.5) are neither unit length nor perpendicular. The
    // stored rotation comes back with a unit diagonal and the 0.1 term removed.
    m_fe->SetFittedTorso(Frame3D<float>(Vector3D<float>(1, 2, 3), Rotation(Vector3D<float>(2, 0, 0),
                                                                          Vector3D<float>(0.1f, 3, 0),
                                                                          Vector3D<float>(0, 0, 0.5f))),
                         1.0f);
    const Matrix3X3<float>& r = m_fe->m_fittedTorso.frame.m_orientation;
    EXPECT_FLOAT_EQ(1.0f, r(0, 0));
    // Zero to the rounding of the processor's square-root estimate.
    EXPECT_NEAR(0.0f, r(0, 1), 1e-6f);
    EXPECT_FLOAT_EQ(1.0f, r(1, 1));
    EXPECT_FLOAT_EQ(1.0f, r(2, 2));
    // SetFittedTorso also records the frame as m_fittedFrame, with the origin untouched and the
    // rotation corrected.
    EXPECT_EQ(Vector3D<float>(1, 2, 3), m_fe->m_fittedFrame.m_origin);
    EXPECT_FLOAT_EQ(1.0f, m_fe->m_fittedFrame.m_orientation(1, 1));
}

TEST_F(FeatureExtractorTorsoTest, PreviousLimbsComeFromThePreviousSelection) {
    bool flags[4] = {false, false, false, false};
    // Without a previous pose the flags, all false beforehand, stay false.
    m_fe->HadLimbsInPreviousFrame(flags[0], flags[1], flags[2], flags[3]);
    EXPECT_FALSE(flags[0] || flags[1] || flags[2] || flags[3]);
    PoseCandidateInfo selected;
    selected.pose.armValid[L] = true;
    selected.pose.armValid[R] = false;
    selected.pose.legValid[L] = false;
    selected.pose.legValid[R] = true;
    // The best pose points to this local. It is set back to null at the end, so the probe keeps no
    // pointer to it after the test.
    m_fe->m_bestPose = &selected;
    m_fe->m_havePreviousPose = true;
    bool kept = true;
    // kept starts true for the right arm, which the selected pose marks invalid. The call sets
    // only the limbs that were present and leaves the others as passed.
    m_fe->HadLimbsInPreviousFrame(flags[0], kept, flags[2], flags[3]);
    EXPECT_TRUE(flags[0]);
    EXPECT_TRUE(kept);  // an absent limb leaves the caller's value
    EXPECT_FALSE(flags[2]);
    EXPECT_TRUE(flags[3]);
    m_fe->m_bestPose = nullptr;
}

TEST_F(FeatureExtractorTorsoTest, ThreePointsMakeATorsoFrame) {
    Frame3D<float> frame;
    // The first two points are 300 mm apart on x and the third is 200 mm below their midpoint. The
    // frame's origin is the third point, and its axes come out as the world's.
    FeatureExtractor::GetTorsoFrame(Vector3D<float>(-150, 0, 2000), Vector3D<float>(150, 0, 2000),
                                    Vector3D<float>(0, -200, 2000), frame);
    EXPECT_EQ(Vector3D<float>(0, -200, 2000), frame.m_origin);
    EXPECT_EQ(Vector3D<float>(1, 0, 0), frame.m_orientation.GetColumn(0));
    EXPECT_EQ(Vector3D<float>(0, 1, 0), frame.m_orientation.GetColumn(1));
    EXPECT_EQ(Vector3D<float>(0, 0, 1), frame.m_orientation.GetColumn(2));
    // Collinear points: the third axis falls back to (1, 0, 0).
    FeatureExtractor::GetTorsoFrame(Vector3D<float>(0, 0, 2000), Vector3D<float>(100, 0, 2000),
                                    Vector3D<float>(50, 0, 2000), frame);
    // The origin is still the third point, (50, 0, 2000), though the points span no plane.
    EXPECT_EQ(Vector3D<float>(1, 0, 0), frame.m_orientation.GetColumn(2));
    EXPECT_EQ(Vector3D<float>(50, 0, 2000), frame.m_origin);
}

TEST_F(FeatureExtractorTorsoTest, TheUnusedUpAndNormalQueriesKeepTheirValues) {
    // The default up vector while no floor is known.
    EXPECT_EQ(Vector3D<int>(0, 1, 0), m_fe->GetWorldUpVectorIntFP());
    m_shared.m_floorKnown = true;
    // With m_shared's floor flag set the answer changes to (1, 0, 0). The flag is cleared again so
    // the later checks see no floor.
    EXPECT_EQ(Vector3D<int>(1, 0, 0), m_fe->GetWorldUpVectorIntFP());
    m_shared.m_floorKnown = false;
    EXPECT_EQ(Vector3D<float>(0, 0, -1), m_fe->GetTorsoNormalDirectionHint());
    PreviousPose(false, false, Vector3D<float>(), Vector3D<float>());
    // A previous pose leaves the hint unchanged.
    EXPECT_EQ(Vector3D<float>(0, 0, -1), m_fe->GetTorsoNormalDirectionHint());
}

// Depth levels QQQVGA and QQVGA with converters, the user (3) painted on
// both at 2000 mm, another user (5) on the even pixels of row 2.
class PointSampleLevels {
public:
    // Each level gets a converter of its own size. The container is given its resolution and
    // converter, so the tests can recompute sample world points with the same converter.
    PointSampleLevels() {
        for (Resolution r : {QQQVGA, QQVGA}) {
            m_levels[r].reset(new skeleton_test::PaintedLevel(g_nXRes[r], g_nYRes[r]));
            m_converters[r].reset(new WorldPointConverter<float>(m_node, g_nXRes[r], g_nYRes[r]));
            m_levels[r]->Container().resolution = r;
            m_levels[r]->Container().converter = m_converters[r].get();
            for (int y = 0; y < g_nYRes[r]; ++y) {
                for (int x = 0; x < g_nXRes[r]; ++x) {
                    // Depth rises 1 mm per column (2000 + x), so every sample's expected world
                    // point follows from its pixel. On row 4 every eighth column belongs to user
                    // 5; every other pixel is user 3.
                    m_levels[r]->User(x, y, y == 4 && x % 8 == 0 ? 5 : 3, static_cast<uint16_t>(2000 + x));
                }
            }
        }
    }
    // Copies both painted containers into the probe's container set and chooses which level holds
    // the labels.
    void Into(MultiResDepthMapContainer& containers, Resolution labelLevel) const {
        for (Resolution r : {QQQVGA, QQVGA}) {
            containers[r] = m_levels[r]->Container();
        }
        containers.labelLevel = labelLevel;
    }
    const WorldPointConverter<float>& Converter(Resolution r) const { return *m_converters[r]; }

private:
    xn::DepthGenerator m_node;
    // Indexed by Resolution; only the QQQVGA and QQVGA slots are filled.
    std::unique_ptr<skeleton_test::PaintedLevel> m_levels[7];
    std::unique_ptr<WorldPointConverter<float>> m_converters[7];
};

TEST_F(FeatureExtractorTorsoTest, PointSamplesFollowTheLabelResolutionsGrid) {
    PointSampleLevels painted;
    struct Case {
        Resolution labelLevel;
        Resolution sampled;
        int step;
    };
    // A QQQVGA label level is sampled on its own 80 x 60 level at step 2. VGA and QVGA label
    // levels are sampled on QQVGA, 160 x 120, at step 4. Both give a 40 x 30 grid.
    for (const Case& c : {Case{QQQVGA, QQQVGA, 2}, Case{VGA, QQVGA, 4}, Case{QVGA, QQVGA, 4}}) {
        SCOPED_TRACE(c.labelLevel);
        painted.Into(m_containers, c.labelLevel);
        m_fe->GeneratePointSamples();
        // A 40 x 30 grid less the other user's pixels on row 4 (every
        // eighth column, so every second or fourth grid column).
        const int otherUser = 4 % c.step == 0 ? 40 / (8 / c.step) : 0;
        ASSERT_EQ(40 * 30 - otherUser, m_fe->m_pointSamples.Size());
        ASSERT_EQ(m_fe->m_pointSamples.Size(), m_fe->m_pointSamplesFP.Size());
        const WorldPointConverter<float>& converter = painted.Converter(c.sampled);
        // First row, second column; the last sample.
        const Vector3D<int> second = converter.WorldPtInt(c.step, 0, 2000 + c.step);
        EXPECT_EQ(Vector3D<float>(second.x, second.y, second.z), m_fe->m_pointSamples[1]);
        const int lastX = 39 * c.step, lastY = 29 * c.step;
        const Vector3D<int> last = converter.WorldPtInt(lastX, lastY, 2000 + lastX);
        // The last sample is the grid's far corner, pixel (39 * step, 29 * step).
        EXPECT_EQ(last, m_fe->m_pointSamplesFP[m_fe->m_pointSamplesFP.Size() - 1]);
        for (int i = 0; i < m_fe->m_pointSamples.Size(); ++i) {
            const Vector3D<float>& p = m_fe->m_pointSamples[i];
            // Every float sample truncates to its fixed-point twin.
            ASSERT_EQ(Vector3D<int>(static_cast<int>(p.x), static_cast<int>(p.y), static_cast<int>(p.z)),
                      m_fe->m_pointSamplesFP[i]);
        }
    }

    // Above the centre of mass only: the rows whose world y is not below it.
    painted.Into(m_containers, QQQVGA);
    // With the centre of mass at world y 0, only samples whose world y is at least 0 remain. That
    // is fewer than half the 1200-sample grid plus one row of 40.
    m_fe->depthMapPointSamplesAboveCOMOnly = true;
    m_fe->GetUserInfo().com = Vector3D<float>(0, 0, 2000);
    m_fe->GeneratePointSamples();
    ASSERT_GT(m_fe->m_pointSamples.Size(), 0);
    EXPECT_LT(m_fe->m_pointSamples.Size(), 40 * 30 / 2 + 40);
    for (int i = 0; i < m_fe->m_pointSamples.Size(); ++i) {
        EXPECT_GE(m_fe->m_pointSamples[i].y, 0.0f);
    }
}

TEST_F(FeatureExtractorTorsoTest, TheTorsoSegmentationMapMarksTheUsersPixelsOffTheModel) {
    PointSampleLevels painted;
    painted.Into(m_containers, QQVGA);
    // A class-wide setting: the map is built at QQQVGA, 80 x 60, while the labels are at QQVGA.
    FeatureExtractor::torsoSegmentationRes = QQQVGA;
    TorsoModelCreator::InitializeDefaultTorsoModel(m_fe->GetUserInfo(), m_fe->m_torsoFitting,
                                                   m_fe->GetBodyParameters().torsoModel);
    // Nothing without a previous pose.
    m_fe->TorsoSegmentationTest();
    // Without a previous pose no map is built, so it has no rows.
    EXPECT_EQ(0, m_fe->m_torsoSegmentationMap.Rows());
    // The torso model stands 100 mm behind the painted wall's surface.
    PreviousPose(false, false, Vector3D<float>(), Vector3D<float>());
    // The previous torso now stands at depth 2140, behind the painted surface, whose depth starts
    // at 2000 mm.
    m_fe->m_previousPose.torso.m_origin = Vector3D<float>(0, 0, 2140);
    m_fe->TorsoSegmentationTest();
    ASSERT_EQ(60, m_fe->m_torsoSegmentationMap.Rows());
    ASSERT_EQ(80, m_fe->m_torsoSegmentationMap.Columns());
    const Box2D<int>& box = m_fe->m_torsoSegmentationBox;
    // The box of the model's pixels must contain column 40, the middle of the 80-column map.
    ASSERT_LE(box.min.x, 40);
    ASSERT_GE(box.max.x, 40);
    // The other user's pixel; a pixel outside the model's box; the centre
    // on the model's front.
    EXPECT_EQ(0.0f, m_fe->m_torsoSegmentationMap(4, 0));
    EXPECT_EQ(1.0f, m_fe->m_torsoSegmentationMap(0, 1));
    EXPECT_EQ(0.0f, m_fe->m_torsoSegmentationMap(30, 40));
    // Every value of the map lies between 0 and 1.
    for (int row = 0; row < 60; ++row) {
        for (int col = 0; col < 80; ++col) {
            const float v = m_fe->m_torsoSegmentationMap(row, col);
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << row << ' ' << col;
        }
    }
}

}  // namespace
