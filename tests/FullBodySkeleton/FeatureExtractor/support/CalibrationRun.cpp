/*
 * Runs the calibration component per person on rendered frames, standing in for the pipeline
 * around it, and records what each frame left in a CalibrationFrame. Step makes a person's edges
 * and calibration when their label first appears or changes, then feeds both and copies the status
 * into the user's record. When enabled, StepTorso also runs the hand filter, torso detector and
 * torso-model extraction on a body-parameter copy of its own. Accessors read the per-person
 * records, and Truth gives the renderer's height, shoulder width and torso depth.
 * WriteCalibrationPicture draws the component's edges, limbs and points over the depth map as a
 * PPM image.
 */
#include "CalibrationRun.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "EdgeTruth.h"
#include "PersonRecords.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/CalibrationInfo.h"
#include "FullBodySkeleton/FeatureExtractor/PoseModel/BodyPartCandidates.h"
#include "NACommon/NACommonData.h"

namespace skeleton_test_kit {

// The static parameters are read once per run; each person's component later reads its own
// parameters from the same path.
CalibrationRun::CalibrationRun(const std::string& iniPath) : m_iniPath(iniPath) {
    Calibration::ReadStaticParameters(iniPath, false);
}

CalibrationRun::~CalibrationRun() = default;

CalibrationRun::PersonRun& CalibrationRun::Run(int person) { return PersonRecord(m_people, person); }

bool CalibrationRun::Step(FrameSession& session, int person) {
    PersonFrame& p = session.Person(person);
    // A person without a user or with label 0 is skipped and leaves no frame record.
    if (p.user == nullptr || p.label == 0) {
        return false;
    }
    PersonRun& run = Run(person);
    // A new or changed label rebuilds the edges and calibration, dropping the old component's
    // state; frames already recorded stay.
    if (!run.calibration || run.label != p.label) {
        // Stands in for the pipeline: the component is made when the
        // tracker first reports the user.
        run.label = p.label;
        run.edges.reset(new EdgesOld(QQVGA));
        // If the edges fail to initialize, both objects are dropped, so this frame records nothing
        // and the next one starts again.
        if (!run.edges->Initialize(&session.Hub())) {
            run.edges.reset();
            run.calibration.reset();
            return false;
        }
        // The calibration is made after the edges because its Initialize takes them.
        run.calibration.reset(new Calibration(QQVGA));
        run.calibration->ReadParameters(m_iniPath, false);
        run.calibration->Initialize(&session.Hub(), p.label, *run.edges);
    }
    CalibrationFrame f;
    f.frame = session.CameraFrame();
    f.ran = true;
    // Stands in for the pipeline's edges for calibration: the user's labels,
    // box and reference depth at 160x120.
    f.edgesRan = UpdateEdges(session, person, *run.edges);
    Calibration& c = *run.calibration;
    c.Update(session.Containers(), session.Analyzer(), p.info, f.frame);
    // Stands in for the pipeline: the frame's reasons into the user's record.
    CalibrationInfo& info = p.info.bodyParameters.calibrationInfo;
    // The record's status is replaced, not accumulated, with this frame's status bits.
    info.status = 0;
    info.status |= static_cast<int32_t>(c.m_status);
    f.status = c.m_status;
    f.inPose = c.m_inPose;
    f.inStrictPose = c.m_inStrictPose;
    f.calibrated = c.m_calibrated;
    // The height comes from the newest entry of the component's history.
    f.measuredHeight = c.m_history.GetCurrent().m_height;
    f.threshold = c.m_threshold;
    // Extraction runs after the frame's fields are filled, since StepTorso reads f.status and the
    // component's pose flags.
    if (m_extractTorso) {
        StepTorso(session, person, run, f);
    }
    // Appended after StepTorso so the extraction's fields are part of the record.
    run.frames.push_back(f);
    return true;
}

// Stands in for the pipeline's calibration stages: every frame the hand
// filter's narrow lines and the torso detector at 160x120 and the framing
// bits; from the first frame with the height ready in the strict pose and
// the framing holding, the component's dimensions in the user's and the
// extraction each frame until done (after a failure, again in the next such
// frame). The head candidate is the true head joint moved toward the camera
// by the head's surface offset.
void CalibrationRun::StepTorso(FrameSession& session, int person, PersonRun& run, CalibrationFrame& f) {
    PersonFrame& p = session.Person(person);
    const Resolution level = session.HandFilterLevel();
    const DepthMapContainer& container = session.Level(level);
    // Made once per person, on the first call; body copies the person's parameters at that moment,
    // so what the extraction writes stays out of the person's record.
    if (!run.creator) {
        run.body.reset(new BodyParameters(p.body));
        run.user.reset(new UserInfo{*run.body, p.motion, 0});
        run.filter.reset(new HandFilter(session.EdgeDistances()));
        run.detector.reset(new TorsoDetector(*run.body, *run.filter));
        run.creator.reset(new TorsoModelCreator(&session.Hub()));
        run.fitting.reset(new TorsoFitting(*run.body));
    }
    // The user's record of this frame: the driver's statistics, the
    // extraction's own body parameters.
    UserInfo& user = *run.user;
    // Each frame the driver's label statistics are copied into the extraction's user before the
    // filter and detector run on it.
    CopyLabelStatistics(p.info, user);
    BodyParameters& body = *run.body;
    run.filter->Run(container, user, false);
    run.detector->Run(container, user, true);
    CalibrationInfo& info = body.calibrationInfo;
    // The extraction's status starts from this frame's calibration status before the field-of-view
    // check updates it.
    info.status = static_cast<int32_t>(f.status);
    run.creator->CheckTouchingFOV(container, user, info.status);
    const Calibration& c = *run.calibration;
    f.validCalibrationPose = run.creator->IsValidCalibrationPose(container, user);
    // An extraction may start only when the component is calibrated and in its strict pose and the
    // creator accepts the pose.
    const bool ready = c.m_calibrated && c.m_inStrictPose && f.validCalibrationPose;
    f.userCalibrated = info.calibrated;
    f.userStatus = info.status;
    // Once done nothing more runs. While in progress it goes on even on frames that are not ready;
    // otherwise it waits for a ready frame, so after a failure it starts again on the next one.
    if (run.extracted || (!run.extracting && !ready)) {
        return;
    }
    // The component's dimensions are copied once, on the first frame an extraction runs.
    if (!run.copied) {
        body.SetFromCalibration(c.m_bodyParameters);
        run.copied = true;
    }
    Array<HeadCandidate> heads;
    HeadCandidate& head = heads.Push();
    // Subtracting the offset from z moves the head toward the camera: a head at z 2000 with offset
    // 80 gives a candidate at z 1920.
    head.position = session.TrueJoints(person).head - Vector3D<float>(0.0f, 0.0f, body.headSurfaceOffset);
    f.extraction = run.creator->ExtractTorsoSurfaceModelAsync(container, user, *run.fitting,
                                                              run.detector->detectedTorsoMask,
                                                              run.detector->detectedTorsoBox, heads, f.frame,
                                                              session.Time(), body.torsoModel, info, nullptr);
    // Any result other than IN_PROGRESS or DONE clears both flags, which counts as a failure.
    run.extracting = f.extraction == TorsoModelCreator::IN_PROGRESS;
    run.extracted = f.extraction == TorsoModelCreator::DONE;
    // Read again after the call, so the frame shows the calibration info as the extraction left
    // it.
    f.userCalibrated = info.calibrated;
    f.userStatus = info.status;
}

const BodyParameters* CalibrationRun::ExtractionBody(int person) const {
    // Null for a person past the records or without one, and while no StepTorso call has made the
    // copy.
    return person < static_cast<int>(m_people.size()) && m_people[static_cast<size_t>(person)]
               ? m_people[static_cast<size_t>(person)]->body.get()
               : nullptr;
}

void CalibrationRun::StepAll(FrameSession& session) {
    for (int i = 0; i < session.PersonCount(); ++i) {
        Step(session, i);
    }
}

const Calibration* CalibrationRun::Component(int person) const {
    return person < static_cast<int>(m_people.size()) && m_people[static_cast<size_t>(person)]
               ? m_people[static_cast<size_t>(person)]->calibration.get()
               : nullptr;
}

const EdgesOld* CalibrationRun::Edges(int person) const {
    return person < static_cast<int>(m_people.size()) && m_people[static_cast<size_t>(person)]
               ? m_people[static_cast<size_t>(person)]->edges.get()
               : nullptr;
}

const std::vector<CalibrationFrame>& CalibrationRun::Frames(int person) const {
    // A static empty vector lets callers get a reference even for a person with no record.
    static const std::vector<CalibrationFrame> kNone;
    return person < static_cast<int>(m_people.size()) && m_people[static_cast<size_t>(person)]
               ? m_people[static_cast<size_t>(person)]->frames
               : kNone;
}

CalibrationTruth CalibrationRun::Truth(const FrameSession& session, int person) {
    CalibrationTruth truth;
    // Height comes from the renderer's dimensions, shoulder width is the distance between the true
    // shoulders, and depth is the z of the true torso frame's origin.
    truth.height = static_cast<float>(session.Renderer().PersonDimensions(person).height);
    const PoseJoints joints = session.TrueJoints(person);
    const Vector3D<float> d = joints.At(kShoulderRow, L) - joints.At(kShoulderRow, R);
    truth.shoulderWidth = d.Magnitude();
    truth.depth = joints.torso.m_origin.z;
    return truth;
}

namespace {

struct Picture {
    // Each 160x120 pixel becomes a 4-by-4 block of the picture.
    static constexpr int kScale = 4;
    int width;
    int height;
    std::vector<unsigned char> rgb;

    Picture(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 0) {}

    void Set(int x, int y, unsigned char r, unsigned char g, unsigned char b) {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            return;
        }
        // Three bytes per pixel, row by row, the layout of a PPM body.
        unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
    // A line between two points of the 160x120 image.
    void Line(float x0, float y0, float x1, float y1, unsigned char r, unsigned char g, unsigned char b) {
        // One step per output pixel along the longer axis: from (0, 0) to (10, 5) gives 10 * 4 =
        // 40 steps and 41 dots.
        const float steps = std::max(1.0f, std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)) * kScale);
        // Lines with a non-finite end or more than 4096 steps are skipped, which bounds the work
        // for projections far off the image.
        if (!std::isfinite(steps) || steps > 4096.0f) {
            return;
        }
        for (int i = 0; i <= static_cast<int>(steps); ++i) {
            const float t = i / steps;
            Set(static_cast<int>((x0 + (x1 - x0) * t) * kScale), static_cast<int>((y0 + (y1 - y0) * t) * kScale), r,
                g, b);
        }
    }
    void Mark(float x, float y, unsigned char r, unsigned char g, unsigned char b) {
        if (!std::isfinite(x) || !std::isfinite(y)) {
            return;
        }
        // A 7-by-7 square around the point; at the (-1, -1) of an unprojectable point it spans
        // -7..-1, so Set clips all of it and nothing is drawn.
        const int cx = static_cast<int>(x * kScale);
        const int cy = static_cast<int>(y * kScale);
        for (int dy = -3; dy <= 3; ++dy) {
            for (int dx = -3; dx <= 3; ++dx) {
                Set(cx + dx, cy + dy, r, g, b);
            }
        }
    }
};

}  // namespace

bool WriteCalibrationPicture(const FrameSession& session, const CalibrationRun& run, int person,
                             const std::string& path) {
    const xn::DepthMetaData& depth = *session.Level(QQVGA).depthMap;
    const int w = depth.XRes();
    const int h = depth.YRes();
    Picture picture(w * Picture::kScale, h * Picture::kScale);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // Depth is sampled at the 160x120 pixel under each picture pixel.
            const int z = depth(x / Picture::kScale, y / Picture::kScale);
            // Nearer is brighter: z 2000 gives 255 - 80 = 175 and z 6000 stops at the floor of 40,
            // each halved to grey (175 becomes 87); no depth stays black.
            const unsigned char v = z == 0 ? 0 : static_cast<unsigned char>(std::max(40, 255 - z / 25));
            picture.Set(x, y, v / 2, v / 2, v / 2);
        }
    }
    // The session is const here, so Hub() is reached through a const_cast; a null converter is
    // handled in project.
    const WorldPointConverter<float>* converter =
        const_cast<FrameSession&>(session).Hub().m_pWorldPointConverters[QQVGA];
    const auto project = [&](const Vector3D<float>& p) {
        // Points at or behind z 0, or without a converter, go to (-1, -1), off the image.
        return p.z > 0.0f && converter != nullptr ? converter->ProjectivePt(p) : Vector3D<float>(-1, -1, 0);
    };
    const auto line = [&](const Vector3D<float>& a, const Vector3D<float>& b, unsigned char r, unsigned char g,
                          unsigned char bl) {
        const Vector3D<float> pa = project(a);
        const Vector3D<float> pb = project(b);
        picture.Line(pa.x, pa.y, pb.x, pb.y, r, g, bl);
    };
    const auto mark = [&](const Vector3D<float>& a, unsigned char r, unsigned char g, unsigned char b) {
        const Vector3D<float> p = project(a);
        picture.Mark(p.x, p.y, r, g, b);
    };
    const EdgesOld* edges = run.Edges(person);
    const Calibration* c = run.Component(person);
    // Drawn as edges, limbs, extreme points, arm joints, shoulders, then head top, so later marks
    // cover earlier ones; strong segments are white, weak ones grey.
    if (edges != nullptr) {
        for (int s = 0; s < edges->SegmentCount(); ++s) {
            const StraightSegment& segment = edges->m_segmentPool[s];
            const unsigned char v = segment.strong ? 255 : 150;
            line(segment.GetStart(), segment.GetEnd(), v, v, v);
        }
    }
    if (c != nullptr) {
        for (int i = 0; i < c->m_limbs.Size(); ++i) {
            const Limb& limb = c->m_limbs[i];
            line(limb.m_medialSegment.GetStart(), limb.m_medialSegment.GetEnd(), 60, 120, 255);
        }
        for (int i = 0; i < c->m_extremePoints.Size(); ++i) {
            mark(c->m_extremePoints[i].m_location, 0, 255, 255);
        }
        const Calibration::BodyParams& entry = c->m_history.GetCurrent();
        for (int a = 0; a < entry.m_arms.Size(); ++a) {
            mark(entry.m_arms[a].m_joint.m_position, 255, 0, 0);
        }
        for (int s = 0; s < entry.m_shoulders.Size(); ++s) {
            mark(entry.m_shoulders[s], 255, 0, 255);
        }
        if (c->m_headTop != nullptr) {
            mark(c->m_headTop->smoothedWorld, 255, 255, 0);
        }
    }
    // A binary PPM: the P6 header with size and a maximum of 255, then the RGB bytes; the result
    // is whether the stream stayed good.
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << picture.width << ' ' << picture.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
    return static_cast<bool>(out);
}

}  // namespace skeleton_test_kit
