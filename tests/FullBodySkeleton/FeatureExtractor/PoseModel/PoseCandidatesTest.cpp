/*
 * Checks how a pose candidate is saved, restored and described, how limb summaries are filled, and
 * how the candidate arrays grow. Distinct gives each saved member its own value, and Saved writes
 * it through an output stream wrapper. SnapshotLayout then finds each value at a fixed byte offset
 * with At. The restore test reads those bytes back into a candidate and saves it again to compare.
 * The snapshot is 577 bytes: the pose's own 278, then the candidate's members, with no debug text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "FullBodySkeleton/FeatureExtractor/PoseModel/PoseCandidates.h"
#include "QuorLibrary/Utilities/IOStreamWrapper.h"
#include "ScoringFixtures.h"

namespace pose_candidates_test {

// Reads a T from any byte offset. memcpy copies the bytes, so odd offsets such as 279 need no
// alignment.
template <typename T>
T At(const std::string& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// The bytes that ReadOrWrite writes for a candidate. The tests compare whole strings, so any
// changed byte fails.
std::string Saved(PoseCandidateInfo& candidate) {
    std::ostringstream out;
    OStreamWrapper writer(out);
    candidate.ReadOrWrite(writer);
    return out.str();
}

// Every saved member a value of its own.
PoseCandidateInfo Distinct() {
    PoseCandidateInfo c;
    c.pose = scoring_test::FullPose();
    c.valid = true;
    c.score = 1.5f;
    c.modelLog = 2.5f;
    c.reserved = 3.5f;
    c.depthLog = 4.5f;
    c.depthCost = 5;
    c.dataLog = 6.5f;
    c.transitionLog = 7.5f;
    c.transitionCost = 8;
    c.scoringRecord.torsoPosition = 9.5f;
    c.scoringRecord.torsoRotation = 10.5f;
    c.scoringRecord.head = 11.5f;
    for (Side s : {L, R}) {
        // Right values sit 10 above left ones, for example hand 12.5 and 22.5, which the layout
        // test finds at offsets 323 and 339.
        c.scoringRecord.hand[s] = 12.5f + 10 * s;
        c.scoringRecord.elbow[s] = 13.5f + 10 * s;
        c.scoringRecord.foot[s] = 14.5f + 10 * s;
        c.scoringRecord.knee[s] = 15.5f + 10 * s;
    }
    c.scoringRecord.reserved = 31.5f;
    c.scoringRecord.imageLikelihood = 32.5f;
    c.scoringRecord.pointDistance = 33;
    c.depthDistance = 34.5f;
    c.torsoTracked = true;
    c.headTracked = false;
    c.torsoFlipped = true;
    c.crossedLegs = false;
    c.oneLegRaised = true;
    c.head.source = CANDIDATE_SOURCE_BODY_PART_DETECTOR;
    c.head.score = 35.5f;
    c.head.lost = true;
    c.head.state = 2;
    c.head.position = Vector3D<float>(36.5f, 37.5f, 38.5f);
    c.head.ellipseCenter = Vector2D<float>(39.5f, 40.5f);
    c.head.ellipseAxes = Matrix2X2<float>(41.5f, 42.5f, 43.5f, 44.5f);
    c.head.ellipseRadii = Vector2D<float>(45.5f, 46.5f);
    c.head.radius = 47.5f;
    for (Side s : {L, R}) {
        for (LimbSummaries* limbs : {&c.arms, &c.legs}) {
            // Bases are 100 for the left arm, 150 for the left leg, 200 for the right arm and 250
            // for the right leg. Each limb's members are its base plus 1 to 7, so a shifted field
            // shows up as a wrong base.
            const float base = 100.0f * (1 + s) + (limbs == &c.legs ? 50.0f : 0.0f);
            // Only the left limbs are tracked, the arms are straight and the legs near singular,
            // so the flag bytes differ from limb to limb.
            limbs->tracked[s] = s == L;
            limbs->source[s] = static_cast<CandidateSource>(static_cast<int>(base));
            limbs->angles[s] = Vector3D<float>(base + 1, base + 2, base + 3);
            limbs->middleAngle[s] = base + 4;
            limbs->straight[s] = limbs == &c.arms;
            limbs->nearSingular[s] = limbs == &c.legs;
            limbs->singularAngles[s] = Vector3D<float>(base + 5, base + 6, base + 7);
        }
    }
    // Set so that the restore test can show the text is not saved.
    c.debugText = "reasons";
    return c;
}

TEST(PoseCandidateInfoTest, SnapshotLayout) {
    PoseCandidateInfo c = Distinct();
    const std::string bytes = Saved(c);
    // The 278 pose bytes come first, then the candidate's members, one byte per bool and four per
    // float or int with no padding. For example, valid is at 278, score at 279 and depthCost at
    // 295.
    ASSERT_EQ(577u, bytes.size());
    Pose pose = c.pose;
    std::ostringstream poseOut;
    OStreamWrapper poseWriter(poseOut);
    pose.ReadOrWrite(poseWriter);
    // The first 278 bytes equal the pose's own snapshot.
    EXPECT_EQ(poseOut.str(), bytes.substr(0, 278));
    EXPECT_EQ(1, bytes[278]);
    const float floats[] = {1.5f, 2.5f, 3.5f, 4.5f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(floats[i], At<float>(bytes, 279 + 4 * i)) << i;
    }
    EXPECT_EQ(5, At<int32_t>(bytes, 295));
    EXPECT_EQ(6.5f, At<float>(bytes, 299));
    EXPECT_EQ(7.5f, At<float>(bytes, 303));
    EXPECT_EQ(8, At<int32_t>(bytes, 307));
    EXPECT_EQ(9.5f, At<float>(bytes, 311));
    EXPECT_EQ(10.5f, At<float>(bytes, 315));
    EXPECT_EQ(11.5f, At<float>(bytes, 319));
    // Side by side: hand, elbow, foot, knee.
    const float left[] = {12.5f, 13.5f, 14.5f, 15.5f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(left[i], At<float>(bytes, 323 + 4 * i));
        EXPECT_EQ(left[i] + 10, At<float>(bytes, 339 + 4 * i));
    }
    EXPECT_EQ(31.5f, At<float>(bytes, 355));
    EXPECT_EQ(32.5f, At<float>(bytes, 359));
    EXPECT_EQ(33, At<int32_t>(bytes, 363));
    EXPECT_EQ(34.5f, At<float>(bytes, 367));
    // torsoTracked, headTracked, torsoFlipped, crossedLegs and oneLegRaised, one byte each.
    EXPECT_EQ(std::string("\1\0\1\0\1", 5), bytes.substr(371, 5));
    EXPECT_EQ(1, At<int32_t>(bytes, 376));
    EXPECT_EQ(35.5f, At<float>(bytes, 380));
    EXPECT_EQ(1, bytes[384]);
    EXPECT_EQ(2, At<int32_t>(bytes, 385));
    for (int i = 0; i < 12; ++i) {
        // Position, ellipse centre, axes row by row, radii, radius.
        EXPECT_EQ(36.5f + i, At<float>(bytes, 389 + 4 * i)) << i;
    }
    // Left arm, left leg, right arm, right leg.
    const size_t limbOffsets[] = {437, 472, 507, 542};
    const float bases[] = {100, 150, 200, 250};
    // Each limb summary takes 35 bytes: a tracked byte, a source int, three angles and the middle
    // angle as four floats, straight and nearSingular bytes, then three singular angles. 437 + 4 ×
    // 35 = 577 ends the snapshot.
    for (int k = 0; k < 4; ++k) {
        const size_t o = limbOffsets[k];
        const bool arm = k % 2 == 0;
        EXPECT_EQ(k < 2 ? 1 : 0, bytes[o]) << k;
        EXPECT_EQ(static_cast<int32_t>(bases[k]), At<int32_t>(bytes, o + 1)) << k;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(bases[k] + 1 + i, At<float>(bytes, o + 5 + 4 * i)) << k;
        }
        EXPECT_EQ(arm ? 1 : 0, bytes[o + 21]) << k;
        EXPECT_EQ(arm ? 0 : 1, bytes[o + 22]) << k;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(bases[k] + 5 + i, At<float>(bytes, o + 23 + 4 * i)) << k;
        }
    }
}

TEST(PoseCandidateInfoTest, RestoreKeepsAllButTheText) {
    PoseCandidateInfo c = Distinct();
    const std::string bytes = Saved(c);
    PoseCandidateInfo restored;
    // A text that the restore should replace.
    restored.debugText = "old";
    std::istringstream in(bytes);
    IStreamWrapper reader(in);
    restored.ReadOrWrite(reader);
    // The stream must still be good after all 577 bytes are read.
    ASSERT_TRUE(static_cast<bool>(in));
    // Reading clears the text, since none was saved.
    EXPECT_TRUE(restored.debugText.empty());
    // Saving the restored candidate gives back the same bytes.
    EXPECT_EQ(bytes, Saved(restored));
    // The pose's twins and segments come from its floats.
    EXPECT_EQ(c.pose.handFP[L], restored.pose.handFP[L]);
    EXPECT_EQ(c.pose.torsoFP.m_orientation, restored.pose.torsoFP.m_orientation);
    EXPECT_EQ(c.pose.armSegmentsFP[R][Pose::LOWER_SEGMENT].GetEnd(),
              restored.pose.armSegmentsFP[R][Pose::LOWER_SEGMENT].GetEnd());
    // A snapshot cut short changes nothing.
    for (size_t cut : {size_t(0), size_t(100), size_t(300), size_t(576)}) {
        PoseCandidateInfo untouched;
        untouched.debugText = "kept";
        const std::string before = Saved(untouched);
        std::istringstream shortIn(bytes.substr(0, cut));
        IStreamWrapper shortReader(shortIn);
        untouched.ReadOrWrite(shortReader);
        EXPECT_EQ(before, Saved(untouched)) << cut;
        EXPECT_EQ("kept", untouched.debugText) << cut;
    }
}

TEST(PoseCandidateInfoTest, DebugText) {
    PoseCandidateInfo c = Distinct();
    // Confidence 0 prints red and 0.5 prints yellow. The right hand's 0.25 prints as 0.2, in
    // yellow.
    c.pose.confidence[0] = 0.0f;
    c.pose.confidence[1] = 0.5f;
    c.pose.confidence[Pose::HandConfidence(R)] = 0.25f;
    c.score = 0;
    c.modelLog = 0;
    c.depthLog = -1;
    c.transitionLog = 0;
    c.depthDistance = 400;
    // With a default scoring record, the expected factor lines read 1.00 each.
    c.scoringRecord = PoseScoring::Info();
    c.scoringRecord.imageLikelihood = 12;
    const std::string header =
        "Tracked: <pushc green>Torso<popc> <pushc red>[Head]<popc> <pushc green>LArm<popc> "
        "<pushc green>LLeg<popc> <pushc red>[RArm]<popc> <pushc red>[RLeg]<popc> \n"
        "Flags: <pushc yellow>[Flipped torso]<popc> <pushc magenta>[One leg raised]<popc> \n"
        "Conf: t=<pushc red>0.0<popc> h=<pushc yellow>0.5<popc> la=1.0/1.0 ra=1.0/<pushc yellow>0.2<popc> "
        "ll=1.0/1.0 rl=1.0/1.0\n";
    // The printed values match exp of the logs: score exp(0) = 1 and depth exp(-1) ≈ 0.37. The
    // model's avg dist is the image likelihood 12, and the depth's is the square root of
    // depthDistance 400, which is 20.
    EXPECT_EQ(header +
                  "score=1 (log=0)\n"
                  "model samples=1 (log=0 avg dist=12)\n"
                  "depth samples=0.37 (log=-1 avg dist=20)\n"
                  "sim=1 (log=0)\n"
                  "1.00 * 1.00 * 1.00 * 1.00 * 1.00 * 1.00\n1.00 * 1.00 * 1.00 * 1.00 * 1.00\n\n",
              c.GetInfo());
    // An invalid candidate keeps the header, but NOT SCORED replaces the score lines.
    c.valid = false;
    EXPECT_EQ(header + "<pushc red>NOT SCORED<popc>\n", c.GetInfo());
    c.torsoFlipped = false;
    c.oneLegRaised = false;
    // Only the flags that are set are listed.
    c.crossedLegs = true;
    EXPECT_NE(std::string::npos, c.GetInfo().find("\nFlags: <pushc magenta>[Crossed legs]<popc> \n"));
}

TEST(PoseCandidateInfoTest, LimbSummariesFromCandidates) {
    const Pose pose = scoring_test::FullPose();
    ArmCandidateInfo arm;
    // The right arm is set up as tracked, with the tracker as its source. The angle fields are
    // then overwritten so that the copies Set makes can be checked.
    arm.Initialize(pose, true, R, CANDIDATE_SOURCE_TRACKER);
    arm.angles = Vector3D<float>(1, 2, 3);
    arm.middleAngle = 4;
    arm.straight = true;
    arm.singularAngles = Vector3D<float>(5, 6, 7);
    LimbSummaries summaries;
    summaries.Set(R, &arm);
    EXPECT_TRUE(summaries.tracked[R]);
    EXPECT_EQ(CANDIDATE_SOURCE_TRACKER, summaries.source[R]);
    EXPECT_EQ(Vector3D<float>(5, 6, 7), summaries.singularAngles[R]);
    // A null candidate resets the side: not tracked, flags off, source NONE and zero angles.
    summaries.Set(R, nullptr);
    EXPECT_FALSE(summaries.tracked[R] || summaries.straight[R] || summaries.nearSingular[R]);
    EXPECT_EQ(CANDIDATE_SOURCE_NONE, summaries.source[R]);
    EXPECT_EQ(Vector3D<float>(), summaries.angles[R]);
}

TEST(PoseCandidateArraysTest, ReservedAndGrownByAThird) {
    PoseCandidateArrays arrays;
    // The default capacities are 32 for the part candidates and 100 for poses and for each side's
    // limbs.
    EXPECT_EQ(32, arrays.torsos.Capacity());
    EXPECT_EQ(32, arrays.heads.Capacity());
    EXPECT_EQ(32, arrays.hands.Capacity());
    EXPECT_EQ(32, arrays.feet.Capacity());
    EXPECT_EQ(100, arrays.poses.Capacity());
    for (Side side : {L, R}) {
        EXPECT_EQ(100, arrays.arms[side].Capacity());
        EXPECT_EQ(100, arrays.legs[side].Capacity());
    }
    for (int i = 0; i < 32; ++i) {
        arrays.torsos.Push(TorsoCandidate(Frame3D<float>(Vector3D<float>(float(i), 0, 0), Matrix3X3<float>::Identity())));
    }
    EXPECT_EQ(32, arrays.torsos.Capacity());
    // The 33rd push grows the array. Both expected capacities fit the needed count plus a third
    // plus two: 33 + 11 + 2 = 46, and for poses 101 + 33 + 2 = 136.
    arrays.torsos.Push(TorsoCandidate());
    EXPECT_EQ(46, arrays.torsos.Capacity());
    // Existing elements keep their values through the growth.
    EXPECT_EQ(31.0f, arrays.torsos[31].frame.m_origin.x);
    // A slot handed out without a value holds a default torso candidate.
    EXPECT_EQ(Frame3D<float>().m_orientation, arrays.torsos.Push().frame.m_orientation);
    // Pose candidates grow the same way and keep their texts.
    for (int i = 0; i < 101; ++i) {
        // A push without a value returns the new slot, so its text can be set in place.
        arrays.poses.Push().debugText = std::to_string(i);
    }
    EXPECT_EQ(136, arrays.poses.Capacity());
    EXPECT_EQ("57", arrays.poses[57].debugText);
}

}  // namespace pose_candidates_test
