/*
 * Measures how well BodySegmentation labels a recorded camera scene against its true part labels,
 * at QVGA and at the VGA upscaling, and is only built when VELA_SKELETON_ON_CAMERA is defined.
 * MeasureScene steps through the scene, runs the segmentation from the previous frame's true pose,
 * and hands each level to CountLevel, which walks every pixel and feeds PartTable::Count.
 * PartTable keeps per-part intersection and union counts for IoU, a true-by-segmented confusion
 * matrix, and a separate tally of pixels in a band just below the torso's lowest slice; tables
 * from several scenes are summed with Add and printed with Text and ConfusionText.
 */
#ifdef VELA_SKELETON_ON_CAMERA

#include "BodySegmentationIoU.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "SkeletonFrameSession.h"
#include "SkeletonTruth.h"

namespace body_parts_test {

// Band pixels only add to the band tally, by their segmented label, and stay out of the confusion
// matrix and IoU; a label outside 0 to 11 is dropped from the matrix but the other side's part
// still gains a union count.
void PartTable::Count(BodyPart segmented, BodyPart truth, bool band) {
    if (band) {
        if (segmented >= 0 && segmented < 12) {
            ++m_band[segmented];
        }
        return;
    }
    if (truth >= 0 && truth < 12 && segmented >= 0 && segmented < 12) {
        ++m_confusion[truth][segmented];
    }
    // For a pixel segmented LUArm but truly Torso, union grows for both parts and intersection for
    // neither.
    for (int p = Torso; p <= RLLeg; ++p) {
        const bool s = segmented == p;
        const bool t = truth == p;
        m_intersection[p] += s && t;
        m_union[p] += s || t;
    }
}

void PartTable::Add(const PartTable& other) {
    for (int p = 0; p < 12; ++p) {
        m_intersection[p] += other.m_intersection[p];
        m_union[p] += other.m_union[p];
        m_band[p] += other.m_band[p];
        for (int q = 0; q < 12; ++q) {
            m_confusion[p][q] += other.m_confusion[p][q];
        }
    }
}

// A part absent from both segmentation and truth has a zero union and scores 1.0 instead of
// dividing by zero.
double PartTable::IoU(BodyPart part) const {
    return m_union[part] == 0 ? 1.0 : static_cast<double>(m_intersection[part]) / static_cast<double>(m_union[part]);
}

// The share of all band pixels that got this label; 0 when the band is empty.
double PartTable::BandShare(BodyPart part) const {
    long long all = 0;
    for (long long n : m_band) {
        all += n;
    }
    return all == 0 ? 0.0 : static_cast<double>(m_band[part]) / static_cast<double>(all);
}

// One line per part from Torso to RLLeg, then a single band line naming only labels with a nonzero
// count.
std::string PartTable::Text() const {
    std::string text;
    char line[128];
    for (int p = Torso; p <= RLLeg; ++p) {
        std::snprintf(line, sizeof(line), "  %-8s IoU %.3f (%lld / %lld)\n", ToString(static_cast<BodyPart>(p)).c_str(),
                      IoU(static_cast<BodyPart>(p)), m_intersection[p], m_union[p]);
        text += line;
    }
    text += "  thigh band:";
    for (int p = 0; p < 12; ++p) {
        if (m_band[p] != 0) {
            std::snprintf(line, sizeof(line), " %s %lld", ToString(static_cast<BodyPart>(p)).c_str(), m_band[p]);
            text += line;
        }
    }
    return text + "\n";
}

std::string PartTable::ConfusionText() const {
    std::string text = "  true \\ segmented";
    char cell[64];
    for (int q = 0; q < 12; ++q) {
        // Header names are cut to seven characters so each column stays eight wide, matching the
        // %7lld cells below.
        std::snprintf(cell, sizeof(cell), " %7.7s", ToString(static_cast<BodyPart>(q)).c_str());
        text += cell;
    }
    text += "\n";
    // Rows cover only the true parts Torso to RLLeg, while columns cover all twelve segmented
    // labels.
    for (int p = Torso; p <= RLLeg; ++p) {
        std::snprintf(cell, sizeof(cell), "  %-17s", ToString(static_cast<BodyPart>(p)).c_str());
        text += cell;
        for (int q = 0; q < 12; ++q) {
            std::snprintf(cell, sizeof(cell), " %7lld", m_confusion[p][q]);
            text += cell;
        }
        text += "\n";
    }
    return text;
}

namespace {

// Every pixel of a level: the segmentation against the truth, band pixels
// apart.
void CountLevel(const DepthMapContainer& level, const Array2D<short>& segmentation, const xn::SceneMetaData& truth,
                const Frame3D<float>& torso, float lowestSlice, PartTable& table) {
    // The truth image sets the size, so the segmentation and depth map must be at least that
    // large.
    const int width = truth.XRes();
    const int height = truth.YRes();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const BodyPart t = static_cast<BodyPart>(truth.Data()[y * width + x]);
            const BodyPart s = static_cast<BodyPart>(segmentation(y, x));
            // Pixels that neither the truth nor the segmentation claims are skipped; a
            // segmentation claim is any label from Torso through Unknown.
            const bool segmented = s >= Torso && s <= Unknown;
            if (t == Invalid && !segmented) {
                continue;
            }
            bool band = false;
            const int d = level.depthMap->Data()[y * width + x];
            // Only pixels with depth and a true part are tested for the band: moved into the true
            // torso frame, a point is in it when its height lies below lowestSlice by at most 150.
            if (d > 0 && t != Invalid) {
                const Vector3D<float> p = torso.WorldToFrame(level.converter->WorldPt(*level.depthMap, Vector2D<int>(x, y)));
                band = p.y < lowestSlice && p.y >= lowestSlice - 150.0f;
            }
            table.Count(s, t, band);
        }
    }
}

}  // namespace

// Returns false, with a test failure, when the scene cannot be opened or the first frame yields no
// torso model; otherwise true once the frames are counted.
bool MeasureScene(const std::string& sceneText, PartTable& main, PartTable& upscaled) {
    skeleton_test_kit::SessionOptions options;
    // The users' labels at VGA, which the upscaling reads.
    options.width = 640;
    options.height = 480;
    options.labelLevel = VGA;
    skeleton_test_kit::FrameSession session;
    if (!session.Open(sceneText, options)) {
        ADD_FAILURE() << session.Error();
        return false;
    }
    BodySegmentation segmentation("unused\\Algo");
    bool flags[BodySegmentation::kFlagCount];
    std::fill(flags, flags + BodySegmentation::kFlagCount, true);
    Pose previous;
    bool havePrevious = false;
    // The camera starts the scene over after its last frame.
    while (session.Next() && session.SceneFrame() < 11) {
        skeleton_test_kit::PersonFrame& person = session.Person(0);
        // The torso model is built once, from the first frame's true joints, and reused for the
        // rest.
        if (!havePrevious && !session.MakeTrueTorsoModel(0, skeleton_test_kit::FrameSession::TorsoBottom::kHips)) {
            ADD_FAILURE() << "no torso model";
            return false;
        }
        // The first frame is never segmented, since no previous pose exists yet.
        if (havePrevious && person.user != nullptr) {
            person.motion.PrecomputeForCurrentTime(session.Time());
            // Every flag is on; QVGA is the working level and VGA the upscaled one.
            segmentation.Run(session.Containers(), QVGA, VGA, *person.user, previous, flags, session.Time(), 0);
            const Frame3D<float> torso = session.TrueJoints(0).torso;
            // The band is measured against the bottom of the torso model's vertical range.
            const float lowest = person.body.torsoModel.verticalRange.min;
            CountLevel(session.Level(QVGA), segmentation.GetSegmentation(), session.TrueParts(QVGA), torso, lowest,
                       main);
            CountLevel(session.Level(VGA), *segmentation.GetSegmentation(VGA), session.TrueParts(VGA), torso,
                       lowest, upscaled);
        }
        // The next frame starts from this frame's true pose, not from the segmentation's result,
        // so errors do not carry over between frames.
        previous = session.TruePose(0);
        person.motion.Update(previous, session.Time());
        havePrevious = true;
    }
    return true;
}

}  // namespace body_parts_test

#endif
