/*
 * Scores the body segmentation, run from the previous frame's true pose, against the renderer's
 * part labels at two resolutions. BodyPartsMeasure::Step keeps the first frame's torso model and
 * the previous pose, runs the segmentation, and passes each level's label map with the truth to
 * CountLevel. CountLevel sorts every pixel into PartTable::Count. PartTable accumulates
 * intersections, unions, a true-by-segmented confusion matrix and the thigh band's labels, which
 * Add pools and Text and ConfusionText print. A person's first frame only seeds the state, and
 * measuring begins on the next.
 */
#include "BodyPartsMeasure.h"

#include <algorithm>
#include <cstdio>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodySegmentation.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "SkeletonFrameSession.h"
#include "SkeletonTruth.h"

namespace skeleton_test_kit {

// A band pixel goes only to m_band under its segmented label, so it touches neither the IoU counts
// nor the confusion matrix; labels outside 0..11 are dropped.
void PartTable::Count(BodyPart segmented, BodyPart truth, bool band) {
    if (band) {
        if (segmented >= 0 && segmented < 12) {
            ++m_band[segmented];
        }
        return;
    }
    // The confusion cell is kept only when both labels index the 12-by-12 table.
    if (truth >= 0 && truth < 12 && segmented >= 0 && segmented < 12) {
        ++m_confusion[truth][segmented];
    }
    // A pixel adds to the union of both its parts. Segmented as one part over a true other part,
    // it adds 1 to each of their unions and to no intersection; a matching pair adds 1 to both
    // counts of that part.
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

double PartTable::IoU(BodyPart part) const {
    // A part absent from both maps scores 1; otherwise, for example, 40 shared pixels in a union
    // of 50 give 0.8.
    return m_union[part] == 0 ? 1.0 : static_cast<double>(m_intersection[part]) / static_cast<double>(m_union[part]);
}

double PartTable::BandShare(BodyPart part) const {
    long long all = 0;
    // The share is of all band pixels under any label, so the shares over the 12 labels add to 1
    // once any band pixel was counted.
    for (long long n : m_band) {
        all += n;
    }
    return all == 0 ? 0.0 : static_cast<double>(m_band[part]) / static_cast<double>(all);
}

std::string PartTable::Text() const {
    std::string text;
    char line[128];
    for (int p = Torso; p <= RLLeg; ++p) {
        // Each line is formatted into a 128-byte buffer, and snprintf truncates rather than
        // overruns it.
        std::snprintf(line, sizeof(line), "  %-8s IoU %.3f (%lld / %lld)\n", ToString(static_cast<BodyPart>(p)).c_str(),
                      IoU(static_cast<BodyPart>(p)), m_intersection[p], m_union[p]);
        text += line;
    }
    text += "  thigh band:";
    for (int p = 0; p < 12; ++p) {
        // Only labels that received band pixels are listed.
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
        // %7.7s pads and cuts each heading to 7 characters so it lines up with the 7-wide counts
        // below.
        std::snprintf(cell, sizeof(cell), " %7.7s", ToString(static_cast<BodyPart>(q)).c_str());
        text += cell;
    }
    text += "\n";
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

// Every pixel of a level: the segmentation against the person's true parts
// (other people's pixels count as no body), band pixels apart. Without a
// segmentation of the level's size (the user had no pixels there, so the
// segmentation did not run) nothing counts as segmented.
void CountLevel(const DepthMapContainer& level, const Array2D<short>* segmentation, const xn::SceneMetaData& parts,
                const xn::SceneMetaData& users, int user, const Frame3D<float>& torso, float lowestSlice,
                PartTable& table) {
    const int width = parts.XRes();
    const int height = parts.YRes();
    // A segmentation of another size cannot be indexed by this level's pixels, so it is treated as
    // absent and every true pixel counts as unsegmented.
    if (segmentation != nullptr && (segmentation->Columns() != width || segmentation->Rows() != height)) {
        segmentation = nullptr;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int i = y * width + x;
            // A pixel is true body only where the user map holds this person's label; other people
            // and background become Invalid.
            const BodyPart t = users.Data()[i] == user ? static_cast<BodyPart>(parts.Data()[i]) : Invalid;
            const BodyPart s = segmentation != nullptr ? static_cast<BodyPart>((*segmentation)(y, x)) : Invalid;
            const bool segmented = s >= Torso && s <= Unknown;
            // Pixels that are body in neither map add nothing, which keeps background out of the
            // unions.
            if (t == Invalid && !segmented) {
                continue;
            }
            bool band = false;
            const int d = level.depthMap->Data()[i];
            // The band test needs a depth, to place the pixel in the world, and a true body pixel;
            // without either the pixel is never band.
            if (d > 0 && t != Invalid) {
                const Vector3D<float> p =
                    torso.WorldToFrame(level.converter->WorldPt(*level.depthMap, Vector2D<int>(x, y)));
                // The band is the 150 mm below the lowest slice along the torso frame's y: with
                // the slice at -300 it holds y from -450 up to but not including -300.
                band = p.y < lowestSlice && p.y >= lowestSlice - 150.0f;
            }
            table.Count(s, t, band);
        }
    }
}

}  // namespace

BodyPartsMeasure::BodyPartsMeasure(Resolution main, Resolution upscaled)
    : m_mainLevel(main), m_upscaledLevel(upscaled), m_segmentation("unused\\Algo") {}

bool BodyPartsMeasure::Step(FrameSession& session, int index) {
    PersonFrame& person = session.Person(index);
    // Only before any previous pose, a true torso model with the hips as its bottom is made and
    // kept; on failure the step returns false and the next frame tries again.
    if (!m_havePrevious) {
        if (!session.MakeTrueTorsoModel(index, FrameSession::TorsoBottom::kHips)) {
            return false;
        }
        m_torsoModel = person.body.torsoModel;
    }
    // A frame without a user is not measured but still records its pose below.
    if (m_havePrevious && person.user != nullptr) {
        // Restores the kept model before the segmentation reads the person's body.
        person.body.torsoModel = m_torsoModel;
        bool flags[BodySegmentation::kFlagCount];
        std::fill(flags, flags + BodySegmentation::kFlagCount, true);
        // The motion model is brought to this frame's time before the segmentation runs from the
        // previous true pose.
        person.motion.PrecomputeForCurrentTime(session.Time());
        m_segmentation.Run(session.Containers(), m_mainLevel, m_upscaledLevel, *person.user, m_previous, flags,
                           session.Time(), 0);
        const Frame3D<float> torso = session.TrueJoints(index).torso;
        const float lowest = person.body.torsoModel.verticalRange.min;
        // The renderer labels person i with i + 1.
        const int user = index + 1;
        // On a frame where the user has no pixels at the main level the
        // segmentation keeps an earlier frame's labels, or none yet.
        const Box2D<int> bounds = m_segmentation.GetBounds(m_mainLevel);
        // An empty box, min beyond max on either axis, means no run this frame, so neither level
        // counts any pixel as segmented.
        const bool ran = bounds.min.x <= bounds.max.x && bounds.min.y <= bounds.max.y;
        // Both levels are measured against the same true torso frame and lowest slice; the main
        // level reads the segmentation's own map, the upscaled one the map it gives for that
        // level.
        CountLevel(session.Level(m_mainLevel), ran ? &m_segmentation.GetSegmentation() : nullptr,
                   session.TrueParts(m_mainLevel), session.TrueLabels(m_mainLevel), user, torso, lowest, m_main);
        CountLevel(session.Level(m_upscaledLevel), ran ? m_segmentation.GetSegmentation(m_upscaledLevel) : nullptr,
                   session.TrueParts(m_upscaledLevel), session.TrueLabels(m_upscaledLevel), user, torso, lowest,
                   m_upscaled);
    }
    // The true pose becomes the next frame's previous pose and feeds the motion model, whether or
    // not this frame was measured.
    m_previous = session.TruePose(index);
    person.motion.Update(m_previous, session.Time());
    m_havePrevious = true;
    return true;
}

}  // namespace skeleton_test_kit
