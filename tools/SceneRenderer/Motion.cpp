/*
 * Builds a person's motion from the scene description and evaluates it at any time. The
 * constructor sorts and merges the path and pose keys, fits a SmoothCurve to each root channel (x,
 * z, yaw, ground), and fills a table of signed distance walked. Evaluate then samples those curves
 * for the Placement and builds the pose in layers: the keyframed pose, then a running BVH clip or
 * the walking cycle, then any hand actions. RunningMotions reuses the same travel intervals, walk
 * phase and action list to report which motions run at a time.
 */
#include "SceneRenderer/Motion.h"

#include <algorithm>
#include <cmath>

#include "SceneRenderer/Poses.h"

namespace vela::scene {

namespace {

constexpr double kWalkStep = 1.0 / 240.0;  // seconds per step of the distance table
constexpr double kStrideRatio = 0.8;       // stride (two steps) over body height

// Weight of the walking cycle for a speed in mm/s.
double WalkWeight(double speed) { return SmoothStep((speed - 50.0) / 250.0); }

// Maps an angle into [-180, 180): 190 gives fmod(370, 360) = 10, so -170; -190 gives fmod(-10,
// 360) = -10, raised to 350, so 170.
double WrapDegrees(double a) {
    a = std::fmod(a + 180.0, 360.0);
    if (a < 0.0) a += 360.0;
    return a - 180.0;
}

}  // namespace

// Slopes start at zero, so both end keys always keep a flat tangent and the curve eases in and
// out.
void SmoothCurve::Set(const std::vector<double>& times, const std::vector<double>& values) {
    m_times = times;
    m_values = values;
    const size_t n = times.size();
    m_slopes.assign(n, 0.0);
    // With one or two keys every slope stays zero, so two keys give a plain ease between their
    // values.
    if (n < 3) return;
    std::vector<double> delta(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) delta[i] = (values[i + 1] - values[i]) / (times[i + 1] - times[i]);
    for (size_t i = 1; i + 1 < n; ++i) {
        // Where the neighbouring secants differ in sign or one is flat, the key is a local
        // extremum or plateau, and its slope stays zero so the curve cannot overshoot it.
        if (delta[i - 1] * delta[i] > 0.0) {
            m_slopes[i] = (values[i + 1] - values[i - 1]) / (times[i + 1] - times[i - 1]);
        }
    }
    // Fritsch-Carlson limit keeps every segment monotone.
    for (size_t i = 0; i + 1 < n; ++i) {
        if (delta[i] == 0.0) {
            m_slopes[i] = m_slopes[i + 1] = 0.0;
            continue;
        }
        const double a = m_slopes[i] / delta[i], b = m_slopes[i + 1] / delta[i];
        const double r = a * a + b * b;
        // The slopes of a segment, taken as ratios to its secant, must lie within the circle of
        // radius 3; outside it both are scaled back onto that circle.
        if (r > 9.0) {
            const double tau = 3.0 / std::sqrt(r);
            m_slopes[i] = tau * a * delta[i];
            m_slopes[i + 1] = tau * b * delta[i];
        }
    }
}

// Cubic Hermite evaluation on the segment holding t, with the slopes scaled by the segment length
// h into the normalised parameter s.
double SmoothCurve::Evaluate(double t, double* slope) const {
    if (slope) *slope = 0.0;
    if (m_times.empty()) return 0.0;
    if (t <= m_times.front()) return m_values.front();
    if (t >= m_times.back()) return m_values.back();
    // t lies strictly between the first and last keys here, so upper_bound returns an index from 1
    // to n-1 and i names a valid segment start.
    const size_t i = static_cast<size_t>(std::upper_bound(m_times.begin(), m_times.end(), t) - m_times.begin()) - 1;
    const double h = m_times[i + 1] - m_times[i];
    const double s = (t - m_times[i]) / h;
    const double s2 = s * s, s3 = s2 * s;
    const double v0 = m_values[i], v1 = m_values[i + 1];
    const double m0 = m_slopes[i] * h, m1 = m_slopes[i + 1] * h;
    // The derivative is taken with respect to s, so dividing by h turns it into a rate per second.
    if (slope) {
        *slope = ((6 * s2 - 6 * s) * v0 + (3 * s2 - 4 * s + 1) * m0 + (-6 * s2 + 6 * s) * v1 + (3 * s2 - 2 * s) * m1) / h;
    }
    // Keys (0, 0) and (1, 10) with zero slopes at t = 0.5 give s = 0.5 and value 0.5 * 10 = 5,
    // with slope 1.5 * 10 = 15 per second.
    return (2 * s3 - 3 * s2 + 1) * v0 + (s3 - 2 * s2 + s) * m0 + (-2 * s3 + 3 * s2) * v1 + (s3 - s2) * m1;
}

// All four root curves share one list of key times, so later lookups can use the same table for
// every channel.
PersonMotion::PersonMotion(const PersonDef& person)
    : m_person(person), m_dims(BodyDimensions::FromHeight(person.height, person.girth)) {
    // Root path: keys in time order, later duplicates win, missing values
    // carried over from the previous key.
    std::vector<PathKey> keys = person.path;
    // A stable sort keeps equal times in scene order, so the duplicate merge below lets the later
    // key win.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const PathKey& a, const PathKey& b) { return a.time < b.time; });
    std::vector<double> times, xs, zs, yaws, grounds;
    // These defaults match Placement's and apply when no key sets a value.
    double x = 0.0, z = 2500.0, yaw = 0.0, ground = 0.0;
    for (const PathKey& k : keys) {
        if (k.hasPosition) {
            x = k.x;
            z = k.z;
        }
        if (k.hasYaw) yaw = k.yaw;
        if (k.hasGround) ground = k.ground;
        // A key at the same time as the previous one overwrites that entry instead of adding a
        // zero-length segment.
        if (!times.empty() && times.back() == k.time) {
            xs.back() = x;
            zs.back() = z;
            yaws.back() = yaw;
            grounds.back() = ground;
            continue;
        }
        times.push_back(k.time);
        xs.push_back(x);
        zs.push_back(z);
        yaws.push_back(yaw);
        grounds.push_back(ground);
    }
    // A value that only a later key sets also holds before it.
    if (!keys.empty()) {
        // Example: a yaw key at t = 0 and a position key at t = 2 first give t = 0 the default
        // position; here that entry takes the t = 2 position instead.
        const auto firstPos = std::find_if(keys.begin(), keys.end(), [](const PathKey& k) { return k.hasPosition; });
        const auto firstYaw = std::find_if(keys.begin(), keys.end(), [](const PathKey& k) { return k.hasYaw; });
        const auto firstGround = std::find_if(keys.begin(), keys.end(), [](const PathKey& k) { return k.hasGround; });
        for (size_t i = 0; i < times.size(); ++i) {
            if (firstPos != keys.end() && times[i] < firstPos->time) {
                xs[i] = firstPos->x;
                zs[i] = firstPos->z;
            }
            if (firstYaw != keys.end() && times[i] < firstYaw->time) yaws[i] = firstYaw->yaw;
            if (firstGround != keys.end() && times[i] < firstGround->time) grounds[i] = firstGround->ground;
        }
    }
    // Without path keys, a single key at t = 0 holds the defaults, so the curves and times.front()
    // below always have a key.
    if (times.empty()) {
        times = {0.0};
        xs = {x};
        zs = {z};
        yaws = {yaw};
        grounds = {ground};
    }
    // Positions A, B, B, C at times 0, 1, 3 and 4 give the travel intervals [0, 1] and [3, 4];
    // segments that touch are joined into one.
    for (size_t i = 0; i + 1 < times.size(); ++i) {
        if (xs[i] == xs[i + 1] && zs[i] == zs[i + 1]) continue;
        if (!m_travel.empty() && m_travel.back().second == times[i]) {
            m_travel.back().second = times[i + 1];
        } else {
            m_travel.emplace_back(times[i], times[i + 1]);
        }
    }
    m_x.Set(times, xs);
    m_z.Set(times, zs);
    m_yaw.Set(times, yaws);
    m_ground.Set(times, grounds);

    std::vector<PoseKey> poseKeys = person.poses;
    std::stable_sort(poseKeys.begin(), poseKeys.end(),
                     [](const PoseKey& a, const PoseKey& b) { return a.time < b.time; });
    for (const PoseKey& k : poseKeys) {
        BodyPose pose;
        // An unknown name falls back to standing before the overrides are applied on top.
        if (!NamedPose(k.name, m_dims, pose)) NamedPose("stand", m_dims, pose);
        for (const PoseOverride& o : k.overrides) {
            const double* v = o.values;
            switch (o.target) {
                case PoseOverride::LeftArm: pose.arms[kLeft] = ArmFromAngles(kLeft, v[0], v[1], v[2], v[3]); break;
                case PoseOverride::RightArm: pose.arms[kRight] = ArmFromAngles(kRight, v[0], v[1], v[2], v[3]); break;
                case PoseOverride::LeftLeg: pose.legs[kLeft] = LegFromAngles(kLeft, v[0], v[1], v[2], v[3]); break;
                case PoseOverride::RightLeg: pose.legs[kRight] = LegFromAngles(kRight, v[0], v[1], v[2], v[3]); break;
                case PoseOverride::Spine: pose.spine = TrunkRotation(v[0], v[1], v[2]); break;
                case PoseOverride::Neck: pose.neck = TrunkRotation(v[0], v[1], v[2]); break;
            }
        }
        // Pose keys at the same time keep only the last one, which keeps the blend weights below
        // free of zero-length gaps.
        if (!m_poseTimes.empty() && m_poseTimes.back() == k.time) {
            m_poses.back() = pose;
            continue;
        }
        m_poseTimes.push_back(k.time);
        m_poses.push_back(pose);
    }
    if (m_poses.empty()) {
        BodyPose pose;
        NamedPose("stand", m_dims, pose);
        m_poseTimes.push_back(0.0);
        m_poses.push_back(pose);
    }

    // Signed distance along the facing direction drives the walking phase.
    // Scenes built in code skip the parser's bound on key times: the table
    // covers at most the longest scene and the cycle holds past it.
    m_dWalkStart = times.front();
    const double keySpan = times.back() - times.front();
    // A path with one key, or with all keys at one time, gets a table of a single zero entry.
    const double span = keySpan > 0.0 ? std::min(keySpan, kMaxSceneTime) : 0.0;
    // A 2 s span gives 480 steps and a table of 481 entries.
    const size_t steps = static_cast<size_t>(std::ceil(span / kWalkStep));
    m_walkDistance.assign(steps + 1, 0.0);
    for (size_t i = 1; i <= steps; ++i) {
        // The velocity is sampled at the midpoint of each step, which tracks the curve more
        // closely than sampling at either end.
        const double t = m_dWalkStart + (static_cast<double>(i) - 0.5) * kWalkStep;
        double vx, vz;
        m_x.Evaluate(t, &vx);
        m_z.Evaluate(t, &vz);
        const double heading = Radians(m_yaw.Evaluate(t));
        // At yaw 0 the person faces -z, so the facing direction is (-sin yaw, -cos yaw) and this
        // is the velocity along it.
        const double forward = -std::sin(heading) * vx - std::cos(heading) * vz;
        const double speed = std::hypot(vx, vz);
        // Only motion that points clearly backward, with a forward part below -0.3 of the speed,
        // counts as negative, so sidesteps still advance the cycle.
        const double sign = forward >= -0.3 * speed ? 1.0 : -1.0;
        m_walkDistance[i] = m_walkDistance[i - 1] + sign * speed * kWalkStep;
    }
}

double PersonMotion::WalkPhase(double t) const {
    // Fractional index into the distance table; before the table distance is 0, and past its end
    // it holds at the last value.
    const double position = (t - m_dWalkStart) / kWalkStep;
    double distance;
    if (position <= 0.0) {
        distance = 0.0;
    } else if (position >= static_cast<double>(m_walkDistance.size() - 1)) {
        distance = m_walkDistance.back();
    } else {
        const size_t i = static_cast<size_t>(position);
        distance = m_walkDistance[i] + (m_walkDistance[i + 1] - m_walkDistance[i]) * (position - static_cast<double>(i));
    }
    // One cycle is one stride of 0.8 body heights: at a height of 1750 mm that is 1400 mm, so
    // walking 700 mm advances the phase by 0.5.
    return distance / (kStrideRatio * m_dims.height);
}

void PersonMotion::Evaluate(double t, BodyPose& pose, Placement& placement) const {
    double vx, vz;
    placement.x = m_x.Evaluate(t, &vx);
    placement.z = m_z.Evaluate(t, &vz);
    double yawDegrees = m_yaw.Evaluate(t);
    const double speed = std::hypot(vx, vz);
    // The argument of SmoothStep runs from 0 at 50 mm/s to 1 at 300 mm/s, so a slow drift hardly
    // moves the legs.
    const double walk = m_person.walk ? WalkWeight(speed) : 0.0;
    if (m_person.faceMotion && speed > 1e-6) {
        // The travel heading uses the same convention as the facing, and the keyed yaw is turned
        // toward it by the shorter way, as far as the walk weight allows.
        const double travel = Degrees(std::atan2(-vx, -vz));
        yawDegrees += WrapDegrees(travel - yawDegrees) * WalkWeight(speed);
    }
    placement.yaw = Radians(yawDegrees);
    placement.ground = m_ground.Evaluate(t);

    // Keyframed pose.
    const size_t next = static_cast<size_t>(std::upper_bound(m_poseTimes.begin(), m_poseTimes.end(), t) - m_poseTimes.begin());
    if (next == 0) {
        pose = m_poses.front();
    } else if (next >= m_poses.size()) {
        pose = m_poses.back();
    } else {
        const double w = (t - m_poseTimes[next - 1]) / (m_poseTimes[next] - m_poseTimes[next - 1]);
        pose = BlendPoses(m_poses[next - 1], m_poses[next], SmoothStep(w));
    }

    // A motion-capture clip replaces the keyframed pose while it runs.
    const ClipUse* clip = nullptr;
    // When clip intervals overlap, the last listed clip that covers t is used.
    for (const ClipUse& c : m_person.clips) {
        if (c.clip && t >= c.start && t <= c.end) clip = &c;
    }
    if (clip) {
        const double duration = clip->clip->Duration();
        // Example: from 1 s, speed 2 and 0.5 s after start give clip time 2 s; when looping with a
        // 1.5 s duration, laps is 1 and the clip time becomes 0.5 s.
        double clipTime = clip->from + (t - clip->start) * clip->speed;
        double laps = 0.0;
        if (clip->loop && duration > 0.0) {
            laps = std::floor(clipTime / duration);
            clipTime -= laps * duration;
        }
        BodyPose captured;
        Vec3 offset;
        clip->clip->Sample(clipTime, m_dims, captured, offset);
        // Each completed lap adds the clip's full end-frame travel, so a looping walk keeps moving
        // forward instead of jumping back.
        if (laps > 0.0) {
            BodyPose last;
            Vec3 lap;
            clip->clip->Sample(duration, m_dims, last, lap);
            offset += lap * laps;
        }
        if (clip->from > 0.0) {
            // The travel counts from the first clip time shown, not the clip's first frame.
            BodyPose first;
            Vec3 before;
            clip->clip->Sample(clip->from, m_dims, first, before);
            offset -= before;
        }
        // The clip blends in from the keyframed pose over its blend time after start; there is no
        // blend out at end.
        const double blend = clip->blend > 0.0 ? SmoothStep((t - clip->start) / clip->blend) : 1.0;
        pose = BlendPoses(pose, captured, blend);
        // The clip's root travel is turned by the person's facing before it is added to the room
        // position.
        const double c = std::cos(placement.yaw), s = std::sin(placement.yaw);
        placement.x += -c * offset.x + s * offset.z;
        placement.z += s * offset.x + c * offset.z;
    } else if (walk > 0.0) {
        const double phase = WalkPhase(t);
        for (int side = 0; side < 2; ++side) {
            // The left side runs half a cycle behind the right side, so the legs alternate.
            const double angle = 2.0 * kPi * (phase + (side == kLeft ? 0.5 : 0.0));
            const double hip = 22.0 * std::sin(angle);
            // The knee folds most early in the swing, as the thigh passes
            // under the body.
            const double swing = std::max(0.0, std::cos(angle - 0.2));
            // The knee bends from 5 degrees to 55 degrees, and it only folds while the cosine is
            // positive.
            const double knee = 5.0 + 50.0 * swing * swing;
            pose.legs[side] = BlendLimbs(pose.legs[side], LegFromAngles(side, 2.0, hip, 0.0, knee), walk);
            // The arm swings against the leg of its own side.
            const Mat3 r = RotX(Radians(-16.0 * std::sin(angle) * walk));
            pose.arms[side].upper = r * pose.arms[side].upper;
            pose.arms[side].hinge = r * pose.arms[side].hinge;
        }
    }

    // Hand actions are applied last, so they solve the arm over the clip or walking pose.
    for (const HandMotion& action : m_person.actions) {
        if (t >= action.start && t <= action.end) ApplyAction(action, t, pose);
    }
}

const char* MotionName(MotionKind kind) {
    switch (kind) {
        case MotionKind::Walk: return "walk";
        case MotionKind::Wave: return "wave";
        case MotionKind::Push: return "push";
        case MotionKind::Raise: return "raise";
        case MotionKind::Swipe: return "swipe";
        case MotionKind::Circle: return "circle";
    }
    return "unknown";
}

void PersonMotion::RunningMotions(double t, std::vector<MotionTruth>& motions) const {
    motions.clear();
    // A zero-length interval counts as complete, which avoids dividing by zero.
    auto progress = [t](double start, double end) { return end > start ? (t - start) / (end - start) : 1.0; };
    for (const auto& [start, end] : m_travel) {
        if (t < start || t > end) continue;
        MotionTruth walk;
        walk.start = start;
        walk.end = end;
        walk.phase = progress(start, end);
        // Counts strides walked since the interval began, taking the magnitude so that walking
        // backward counts too.
        walk.cycles = std::fabs(WalkPhase(t) - WalkPhase(start));
        motions.push_back(walk);
    }
    static const MotionKind kKinds[] = {MotionKind::Wave, MotionKind::Push, MotionKind::Raise, MotionKind::Swipe,
                                        MotionKind::Circle};
    for (const HandMotion& action : m_person.actions) {
        if (t < action.start || t > action.end) continue;
        MotionTruth motion;
        // ActionKind lists the hand kinds in the same order as MotionKind without Walk, so this
        // table maps one onto the other.
        motion.kind = kKinds[static_cast<int>(action.kind)];
        motion.side = action.side;
        motion.start = action.start;
        motion.end = action.end;
        motion.phase = progress(action.start, action.end);
        if (action.kind == ActionKind::Wave || action.kind == ActionKind::Circle) {
            // Only periodic actions count cycles; the other kinds keep 0.
            motion.cycles = (t - action.start) / action.period;
        }
        motions.push_back(motion);
    }
}

void PersonMotion::ApplyAction(const HandMotion& a, double t, BodyPose& pose) const {
    const double h = m_dims.height;
    const double s = SideSign(a.side);
    const double duration = a.end - a.start;
    // The blend is capped at half the duration, so moving in and moving out never overlap: a 0.4 s
    // action with a 0.3 s blend blends over 0.2 s each way.
    const double blend = std::min(a.blend, 0.5 * duration);
    const double weight = blend > 0.0
                              ? SmoothStep((t - a.start) / blend) * SmoothStep((a.end - t) / blend)
                              : 1.0;
    // Progress through the stroke between moving in and moving out.
    const double strokeLength = duration - 2.0 * blend;
    // From start 0 to end 2 with a 0.3 s blend, the stroke runs from 0 to 1 between 0.3 s and 1.7
    // s; with no room left it stays at 0.5.
    const double stroke = strokeLength > 0.0 ? std::clamp((t - a.start - blend) / strokeLength, 0.0, 1.0) : 0.5;
    const double elapsed = t - a.start;

    Vec3 offset, pole;
    switch (a.kind) {
        case ActionKind::Wave:
            offset = Vec3(s * 0.06 * h + a.amplitude * std::sin(2.0 * kPi * elapsed / a.period), 0.1 * h, -0.12 * h);
            pole = Vec3(s, -1.0, 0.3);
            break;
        case ActionKind::Push: {
            const Vec3 ready(-s * 0.03 * h, -0.1 * h, -0.14 * h);
            const Vec3 reached(-s * 0.03 * h, -0.05 * h, -0.14 * h - a.reach);
            // The cosine ease goes from ready to reached and back within one stroke: 0 at stroke 0
            // and 1, and 1 at 0.5.
            offset = Lerp(ready, reached, 0.5 * (1.0 - std::cos(2.0 * kPi * stroke)));
            pole = Vec3(s * 0.5, -1.0, 0.2);
            break;
        }
        case ActionKind::Raise:
            offset = Vec3(s * 0.05 * h, 0.27 * h, -0.06 * h);
            pole = Vec3(s, -0.5, 0.5);
            break;
        case ActionKind::Swipe:
            // The hand travels from -length/2 to +length/2 about its start point, and direction
            // sets the sense.
            offset = Vec3(-s * 0.06 * h + a.direction * a.length * (SmoothStep(stroke) - 0.5), -0.05 * h, -0.22 * h);
            pole = Vec3(s * 0.5, -1.0, 0.2);
            break;
        case ActionKind::Circle: {
            // The angle grows with time across the whole action, blends included, so a circle
            // spans elapsed / period turns.
            const double angle = a.direction * 2.0 * kPi * elapsed / a.period;
            offset = Vec3(-s * 0.02 * h + a.radius * std::cos(angle), a.radius * std::sin(angle), -0.22 * h);
            pole = Vec3(s * 0.5, -1.0, 0.2);
            break;
        }
    }
    // Targets are set in the body frame, so the hand holds its place in the
    // room when the trunk leans; the solver works in the chest frame.
    const Mat3 chest = pose.pelvis.ToMatrix() * pose.spine.ToMatrix();
    const Mat3 toChest = chest.Transposed();
    const Vec3 shoulder = chest * ShoulderInChest(m_dims, a.side);
    // The target and the pole are taken back into the chest frame for the solver, and weight fades
    // the solved arm in and out over the blends.
    const Limb solved = ArmTowards(m_dims, a.side, toChest * (shoulder + offset), toChest * pole);
    pose.arms[a.side] = BlendLimbs(pose.arms[a.side], solved, weight);
}

}  // namespace vela::scene
