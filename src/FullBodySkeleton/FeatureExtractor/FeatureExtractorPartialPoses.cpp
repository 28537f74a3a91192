// Torso and head candidates paired into partial poses.

#include "FullBodySkeleton/FeatureExtractor/FeatureExtractor.h"

namespace {

// Torso sources without a name elsewhere: 3 and 13 pair with exactly one
// head, 7 keeps its frame like the fitted torso, 15 (sampled) never pairs.
constexpr CandidateSource kSingleHeadTorsoSource = static_cast<CandidateSource>(3);
constexpr CandidateSource kUnturnedTorsoSource = static_cast<CandidateSource>(7);
constexpr CandidateSource kSampledTorsoSource = static_cast<CandidateSource>(15);

// A detected head this close (squared mm) to the tracked head stands for it.
constexpr float kSameAsTrackedHeadDistanceSquared = 12100;

}  // namespace

int FeatureExtractor::TorsoHeadIndex(const TorsoCandidate& torso) { return torso.producerValues[1]; }

void FeatureExtractor::BuildPartialPoses() {
    m_partialPoses.Clear();
    const BodyParameters& body = m_bodyParameters;
    Array<HeadCandidate>& heads = m_candidates.heads;
    for (int t = 0; t < m_candidates.torsos.Size(); ++t) {
        const TorsoCandidate& torso = m_candidates.torsos[t];
        if (torso.source == kSampledTorsoSource) {
            continue;
        }
        if (torso.source == kSingleHeadTorsoSource || torso.source == CANDIDATE_SOURCE_TORSO_TURNED_Z) {
            // An index past the list would read a stale slot of an earlier
            // frame: it counts as no index.
            const int index = TorsoHeadIndex(torso);
            const HeadCandidate* head = index >= 0 && index < heads.Size() ? &heads[index] : nullptr;
            HeadCandidate madeUp;
            if (head == nullptr) {
                const Vector3D<float> expected = TorsoHeadPoint(torso.frame);
                head = GetHeadCandidateClosestTo(expected, body.headHeight);
                if (head == nullptr) {
                    madeUp = MadeUpHead(expected);
                    head = &madeUp;
                }
            }
            InitializePartialPose(m_partialPoses.Push(), torso, *head, false);
            continue;
        }
        const bool reorient = !(torso.source == CANDIDATE_SOURCE_TORSO_FITTING || torso.source == kUnturnedTorsoSource) &&
                              !(torso.source == CANDIDATE_SOURCE_KEPT_TORSO && torso.score == 0);
        if (heads.Size() == 0) {
            continue;
        }
        // A detected head on the tracked one: it is the same head when the
        // tracker is sure of it; when the tracker is not, a sure detection
        // replaces the tracker's heads.
        int exclude = -1;
        bool allowTrackerHeads = true;
        if (m_trackedHeadValid) {
            for (int i = 0; i < heads.Size(); ++i) {
                if (heads[i].source == CANDIDATE_SOURCE_TRACKER ||
                    (heads[i].position - m_trackedHead.position).MagnitudeSquared() >
                        kSameAsTrackedHeadDistanceSquared) {
                    continue;
                }
                if (m_trackedHead.score != 0) {
                    exclude = i;
                } else if (heads[i].score > 0) {
                    allowTrackerHeads = false;
                } else {
                    exclude = i;
                }
            }
        }
        for (int l = 0; l < heads.Size(); ++l) {
            const HeadCandidate& head = heads[l];
            if (m_trackedHeadValid && m_trackedHead.state == 0 && head.state != 0) {
                continue;
            }
            if ((head.source == CANDIDATE_SOURCE_TRACKER && !allowTrackerHeads) || l == exclude) {
                continue;
            }
            InitializePartialPose(m_partialPoses.Push(), torso, head, reorient);
        }
    }
}

HeadCandidate FeatureExtractor::MadeUpHead(const Vector3D<float>& centre) const {
    const BodyParameters& body = m_bodyParameters;
    HeadCandidate head;
    head.source = CANDIDATE_SOURCE_KEPT_TORSO;
    head.score = 0;
    head.position = Vector3D<float>(centre.x, centre.y, centre.z - body.headSurfaceOffset);
    // Half the head height in pixels at the head's depth; unknown (0) without
    // a converter or in front of the sensor's plane.
    const Resolution level = m_headTracker.GetResolution();
    const WorldPointConverter<float>* converter = IsValidResolution(level) ? m_containers[level].converter : nullptr;
    if (converter != nullptr && centre.z > 0) {
        head.radius = (body.headHeight / 2) / (centre.z * converter->m_fPixelSizeFactor);
    }
    return head;
}

void FeatureExtractor::InitializePartialPose(PartialPoseInfo& partial, const TorsoCandidate& torso,
                                             const HeadCandidate& head, bool reorient) {
    const BodyParameters& body = m_bodyParameters;
    Frame3D<float> frame = torso.frame;
    if (reorient) {
        // Turned about its facing axis until its up axis points at the
        // head, the torso centre a half head, a neck and a half torso below.
        const Vector3D<float> n = frame.m_orientation.GetColumn(2);
        const Vector3D<float> toHead(head.position.x - frame.m_origin.x, head.position.y - frame.m_origin.y,
                                     head.position.z + body.headSurfaceOffset - frame.m_origin.z);
        const Vector3D<float> w = toHead.ProjectedOnPlane(n);
        const Vector3D<float> y = w.Normalized();
        const Vector3D<float> x = y.Cross(n);
        frame.m_orientation = Matrix3X3<float>(x, y, n);
        frame.m_origin = frame.m_origin + w - y * (body.headHeight / 2 + body.neckHeight + body.torsoHeight / 2);
    }
    partial.torsoTracked = torso.source == CANDIDATE_SOURCE_TRACKER || torso.source == CANDIDATE_SOURCE_TORSO_FITTING;
    partial.torsoFlipped = torso.source == CANDIDATE_SOURCE_TORSO_TURNED_Y;
    partial.torso = torso;
    // A slot of the list may hold an earlier frame's pose.
    partial.pose = Pose();
    partial.pose.SetTorso(frame, torso.score);
    partial.headTracked = head.source == CANDIDATE_SOURCE_TRACKER;
    partial.head = head;
    partial.pose.head = Vector3D<float>(head.position.x, head.position.y, head.position.z + body.headSurfaceOffset);
    partial.pose.headValid = true;
    partial.pose.confidence[Pose::HEAD_CONFIDENCE] = head.score;
    partial.pose.FillShoulderAndHipPositionsUsingTorsoFrame(body);
    partial.pose.SetFPFromDouble_PartialPose();
    partial.absentArmAllowed[L] = partial.absentArmAllowed[R] = true;
    partial.initialised = true;
}

void FeatureExtractor::ValidatePartialPose(PartialPoseInfo& partial) { partial.initialised = true; }
