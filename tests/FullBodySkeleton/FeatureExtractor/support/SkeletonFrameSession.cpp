/*
 * Runs the multi-user skeleton driver frame by frame on a synthetic camera scene, with the
 * renderer's truth for the same frame beside it. Open writes the settings to a temporary
 * directory, opens the scene, reads the first frame, creates the scene analyzer in live mode and
 * then the driver, and allocates the truth maps and one PersonFrame for each scene person. Each
 * Next then advances the camera, samples the truth, feeds the driver the analyzer's labels or the
 * true ones, runs the edge distances at the hand-filter level and matches each person to a label.
 * Next fails until Open has created the driver.
 */
#include "SkeletonFrameSession.h"

#include <algorithm>
#include <map>
#include <regex>

#include "SceneAnalyzer/SceneAnalyzer.h"
#include "ShippedData.h"
#include "TempDir.h"
#include "TrueTorsoModel.h"

namespace skeleton_test_kit {

FrameSession::FrameSession() : m_handFilterLevel(INVALID) {}

// The driver, given the analyzer's pointer in Open, is released before the analyzer.
FrameSession::~FrameSession() {
    m_driver.reset();
    m_analyzer.reset();
}

// Stores the reason and returns false, so a step can end with return Fail(...).
bool FrameSession::Fail(const std::string& error) {
    m_error = error;
    return false;
}

// Empty before Open has made the directory.
std::string FrameSession::DataDir() const { return m_dir ? m_dir->Path() : std::string(); }

bool FrameSession::Open(const std::string& sceneText, const SessionOptions& options) {
    m_options = options;
    m_dir.reset(new vela_test::TempDir);
    m_iniPath = m_dir->File("FeatureExtraction.ini");
    // The ini is written first: the driver, the edge distances, the fitting settings and each
    // body's parameters read it.
    vela_test::WriteWholeFile(m_iniPath, options.iniText);
    vela_test::CopyJointLimitFiles(m_dir->Path());
    if (!m_camera.OpenScene(sceneText, options.width, options.height)) {
        return Fail(m_camera.Error());
    }
    if (!m_camera.Next()) {
        return Fail("no first frame");
    }
    xn::DepthMetaData depth;
    // The first frame's depth is read to initialise the driver.
    m_camera.Node().GetMetaData(depth);
    if (options.mode == LabelMode::kLive) {
        m_analyzer.reset(new SceneAnalyzer);
        if (!m_analyzer->Initialize(&Hub(), m_camera.Node(), SAConfiguration(), nullptr)) {
            return Fail("the scene analyzer does not initialise");
        }
    }
    m_driver.reset(new MultiUserFeatureExtractor);
    if (!m_driver->Initialize(&Hub(), m_camera.Node(), depth, options.labelLevel, m_analyzer.get(), m_iniPath,
                              m_dir->Path())) {
        return Fail("the skeleton driver does not initialise");
    }
    m_driver->ReadParameters();
    m_edges.ReadParameters(m_iniPath, false);
    m_fitting.Read(m_iniPath, false);
    // Resolution values grow with fineness (the loop below runs from the lowest level up to the
    // label level), so min replaces a finer hand-filter level with the label level.
    m_handFilterLevel = std::min(options.handFilterLevel, options.labelLevel);
    const MultiResDepthMapContainer& levels = Containers();
    // Truth maps exist only from the lowest level up to the label level.
    for (int level = levels.lowestLevel; level <= levels.labelLevel; ++level) {
        m_trueLabels[level].AllocateData(g_nXRes[level], g_nYRes[level]);
        m_trueParts[level].AllocateData(g_nXRes[level], g_nYRes[level]);
    }
    m_labels.AllocateData(g_nXRes[options.labelLevel], g_nYRes[options.labelLevel]);
    const int people = static_cast<int>(Renderer().GetScene().people.size());
    m_people.clear();
    // -1 is no camera frame, so the first MakeTrueTorsoModel of each person builds its model.
    m_torsoModelFrame.assign(static_cast<size_t>(people), -1);
    m_torsoModelBottom.assign(static_cast<size_t>(people), TorsoBottom::kSolids);
    for (int i = 0; i < people; ++i) {
        m_people.emplace_back(new PersonFrame);
        m_people.back()->index = i;
        m_people.back()->body = TrueBodyParameters(Renderer().PersonDimensions(i), m_iniPath);
        m_people.back()->motion.ReadParameters(m_iniPath, false);
        // In truth mode each person's extractor, under label index + 1, exists from the start; in
        // live mode UpdateLiveUsers creates them.
        if (options.mode == LabelMode::kTruth) {
            m_driver->CreateFeatureExtractor(i + 1)->SetMode(FeatureExtractor::MODE_TRACKING);
        }
    }
    return true;
}

bool FrameSession::Skip(int n) {
    for (int i = 0; i < n; ++i) {
        if (!Next()) {
            return false;
        }
    }
    return true;
}

bool FrameSession::Next() {
    if (!m_driver || !m_camera.Next()) {
        return Fail("no frame");
    }
    xn::DepthMetaData depth;
    m_camera.Node().GetMetaData(depth);
    // The truth is sampled before the driver's update so that the copy and the hook below use this
    // frame's labels.
    PrepareTruth();
    if (m_analyzer) {
        m_analyzer->Update(nullptr, 1);
        m_driver->Update(m_camera.Node(), depth, m_analyzer->GetLabelMap(m_options.labelLevel));
    } else {
        // The scene analysis finds the image boxes before the driver runs.
        Hub().SetImageBorders(QQVGA);
        // The label-level truth is copied into m_labels, which the hook may change, so TrueLabels
        // stays as sampled.
        std::copy(m_trueLabels[m_options.labelLevel].Data(),
                  m_trueLabels[m_options.labelLevel].Data() + m_labels.XRes() * m_labels.YRes(),
                  m_labels.WritableData());
        if (m_hook) {
            m_hook(Rendered(), m_labels);
        }
        m_driver->Update(m_camera.Node(), depth, m_labels);
    }
    // The edge distances read the containers the driver has just updated.
    m_edges.Run(Level(m_handFilterLevel));
    AssignLabels();
    if (m_analyzer) {
        // Extractors are created after this frame's update, so a new user's runs from the next
        // frame.
        UpdateLiveUsers();
    }
    return true;
}

void FrameSession::PrepareTruth() {
    const Resolution top = m_options.labelLevel;
    SampleUserLabels(Rendered(), m_trueLabels[top]);
    SamplePartLabels(Rendered(), m_trueParts[top]);
    // Each coarser level is downscaled by 2 from the next finer one, down to the lowest level.
    for (int level = top - 1; level >= Containers().lowestLevel; --level) {
        Hub().Downscale(m_trueLabels[level + 1], m_trueLabels[level], 2);
        Hub().Downscale(m_trueParts[level + 1], m_trueParts[level], 2);
    }
}

void FrameSession::UpdateLiveUsers() {
    // As the user tracker: extractors for new users run from the next
    // frame; those of lost users go.
    for (int id = 1; id <= SceneAnalyzer::kMaxUsers; ++id) {
        const bool alive = m_analyzer->IsUserAlive(id);
        const bool has = m_driver->GetFeatureExtractor(id) != nullptr;
        if (alive && !has) {
            m_driver->CreateFeatureExtractor(id)->SetMode(FeatureExtractor::MODE_TRACKING);
        } else if (!alive && has) {
            m_driver->DeleteFeatureExtractor(id);
        }
    }
}

void FrameSession::AssignLabels() {
    const xn::SceneMetaData& live = *Level(m_options.labelLevel).labelMap;
    const xn::SceneMetaData& truth = m_trueLabels[m_options.labelLevel];
    // Per person, how many of their pixels each label holds.
    std::vector<std::map<int, int>> counts(m_people.size());
    for (int i = 0; i < static_cast<int>(truth.XRes() * truth.YRes()); ++i) {
        const int person = truth.Data()[i];
        // Background and values past PersonCount in the truth, and pixels without a live label,
        // are not counted.
        if (person >= 1 && person <= PersonCount() && live.Data()[i] != 0) {
            ++counts[person - 1][live.Data()[i]];
        }
    }
    for (std::unique_ptr<PersonFrame>& person : m_people) {
        PersonFrame& p = *person;
        if (!m_analyzer) {
            p.label = p.index + 1;
        } else {
            p.label = 0;
            int best = 0;
            for (const auto& entry : counts[p.index]) {
                // The strict comparison over the map's ascending labels keeps the smallest label
                // on a tie; with no counted pixel the label stays 0.
                if (entry.second > best) {
                    best = entry.second;
                    p.label = entry.first;
                }
            }
        }
        // The extractor's statistics are copied into the person's own UserInfo, which refers to
        // their body and motion; user stays null without an extractor.
        const FeatureExtractor* extractor = p.label != 0 ? m_driver->GetFeatureExtractor(p.label) : nullptr;
        p.user = nullptr;
        if (extractor != nullptr) {
            const UserInfo& from = extractor->GetUserInfo();
            p.info.userId = from.userId;
            p.info.com = from.com;
            std::copy(from.boundsPix, from.boundsPix + 7, p.info.boundsPix);
            p.info.depthBounds = from.depthBounds;
            p.info.boundsRW = from.boundsRW;
            p.user = &p.info;
        }
    }
}

PoseJoints FrameSession::TrueJoints(int index) const {
    // at throws for an index beyond the truth's users.
    return skeleton_test_kit::TrueJoints(Truth().users.at(static_cast<size_t>(index)));
}

Pose FrameSession::TruePose(int index) const {
    return skeleton_test_kit::TruePose(Truth().users.at(static_cast<size_t>(index)));
}

bool FrameSession::MakeTrueTorsoModel(int index, TorsoBottom bottom) {
    PersonFrame& person = Person(index);
    const size_t i = static_cast<size_t>(index);
    // The model is made once per camera frame and bottom; a repeat call returns the validity
    // already made without rebuilding.
    if (m_torsoModelFrame[i] == CameraFrame() && m_torsoModelBottom[i] == bottom) {
        return person.body.torsoModel.valid;
    }
    m_torsoModelFrame[i] = CameraFrame();
    m_torsoModelBottom[i] = bottom;
    return skeleton_test_kit::MakeTrueTorsoModel(Renderer().PersonShapes(index), Truth().users.at(i), bottom,
                                                 m_fitting, person.body.torsoModel);
}

bool OpenSceneFile(FrameSession& session, const std::string& path, int seed, int& frames) {
    std::string text = vela_test::ReadWholeFile(path);
    // Every occurrence of the text is replaced, so a seed other than 1 in a scene file stays as
    // written.
    text = std::regex_replace(text, std::regex("sensor seed=1"), "sensor seed=" + std::to_string(seed));
    std::smatch m;
    // frames takes the first "frames count=" number in the text.
    frames = std::regex_search(text, m, std::regex("frames count=(\\d+)")) ? std::stoi(m[1].str()) : 0;
    SessionOptions options;
    options.width = 640;
    options.height = 480;
    options.mode = LabelMode::kLive;
    // Empty text returns false before Open, so Error() then holds no reason.
    return !text.empty() && session.Open(text, options);
}

}  // namespace skeleton_test_kit
