/*
 * Opens the frame source a DeviceConfig names and implements both kinds of source. OpenFrameSource
 * builds a SceneSource from the default or a loaded scene, or hands over to
 * ImageFolderSource::Open, which checks every image before any frame is produced. SceneSource
 * draws through its SceneRenderer and keeps the last few whole renderings in a ring for
 * RecentFrame. ImageFolderSource reads one file per Render call and clips it to the sensor's
 * maximum.
 */
#include "SyntheticCamera/FrameSource.h"

#include <algorithm>
#include <cstring>

#include "SceneRenderer/DepthCamera.h"
#include "SceneRenderer/Scene.h"
#include "SyntheticCamera/DepthImageFile.h"

namespace vela::synthetic {

float FrameSource::VerticalFov() const {
    // Derived from HorizontalFov, so each source only has to supply the horizontal angle.
    return static_cast<float>(scene::DepthCamera::VerticalFovFor(HorizontalFov()));
}

std::unique_ptr<FrameSource> OpenFrameSource(const DeviceConfig& config, std::string& error) {
    if (config.kind == SourceKind::Images) {
        return ImageFolderSource::Open(config.path, error);
    }
    scene::Scene scene;
    if (config.kind == SourceKind::Default) {
        scene = scene::DefaultScene();
    } else if (!scene::LoadSceneFile(config.path, scene, error)) {
        return nullptr;
    }
    if (scene.sensor.params.nDeviceMaxDepthValue == 65535) {
        // The system keeps the table size (maximum + 1) in 16 bits.
        error = config.path + ": a maximum depth of 65535 cannot be served";
        return nullptr;
    }
    // The URI's seed is applied after loading, so it overrides the scene's own seed.
    if (config.bHasSeed) scene.sensor.nSeed = config.nSeed;
    return std::make_unique<SceneSource>(scene);
}

// ---- scenes ----

SceneSource::SceneSource(const scene::Scene& scene)
    : m_renderer(scene),
      m_nNativeWidth(m_renderer.Settings().nWidth),
      m_nNativeHeight(m_renderer.Settings().nHeight),
      m_bDefaultMirror(m_renderer.Settings().bMirror),
      m_fHorizontalFov(m_renderer.Camera().HorizontalFov()) {}

bool SceneSource::SupportsSize(int width, int height) const {
    // Accepts any size from 1x1 to 4096x4096; the renderer may still refuse a size in Render.
    return width >= 1 && height >= 1 && width <= 4096 && height <= 4096;
}

bool SceneSource::Render(int index, int width, int height, bool mirror, uint16_t* depth, std::string& error) {
    const scene::RenderSettings& s = m_renderer.Settings();
    // The renderer is resized only when the requested size differs, and a refusal leaves a zeroed
    // frame.
    if ((s.nWidth != width || s.nHeight != height) && !m_renderer.SetResolution(width, height)) {
        error = "the scene cannot be rendered at " + std::to_string(width) + "x" + std::to_string(height);
        std::memset(depth, 0, sizeof(uint16_t) * size_t(width) * size_t(height));
        return false;
    }
    m_renderer.SetMirror(mirror);
    // Slots are reused round-robin, so each new rendering overwrites the oldest of the four.
    Recent& recent = m_recent[m_nNextRecent];
    m_nNextRecent = (m_nNextRecent + 1) % kRecentFrames;
    // Negative indices render as frame 0.
    recent.nIndex = std::max(index, 0);
    // Captured after resizing and mirroring, so a RecentFrame lookup compares against the settings
    // the frame was actually drawn with.
    recent.settings = m_renderer.Settings();
    m_renderer.Render(recent.nIndex, recent.frame);
    // Copies width x height pixels, the size the renderer was just set to.
    std::memcpy(depth, recent.frame.depth.data(), sizeof(uint16_t) * size_t(width) * size_t(height));
    return true;
}

bool SceneSource::RecentFrame(int index, const scene::RenderSettings& settings, scene::RenderedFrame& frame) const {
    for (const Recent& recent : m_recent) {
        // Unused slots keep index -1 and never match.
        if (recent.nIndex >= 0 && recent.nIndex == index && recent.settings == settings) {
            // The frame is copied out, so the caller's copy survives later renders that reuse the
            // slot.
            frame = recent.frame;
            return true;
        }
    }
    return false;
}

// ---- image folders ----

std::unique_ptr<ImageFolderSource> ImageFolderSource::Open(const std::string& dir, std::string& error) {
    // Built with new because the constructor is private.
    std::unique_ptr<ImageFolderSource> source(new ImageFolderSource());
    if (!ListDepthImages(dir, source->m_paths, error)) return nullptr;
    for (size_t i = 0; i < source->m_paths.size(); ++i) {
        int width = 0, height = 0;
        if (!CheckDepthImageFile(source->m_paths[i], width, height, error)) return nullptr;
        // The first image fixes the size that every later image must share.
        if (i == 0) {
            source->m_nWidth = width;
            source->m_nHeight = height;
        } else if (width != source->m_nWidth || height != source->m_nHeight) {
            error = source->m_paths[i] + ": " + std::to_string(width) + "x" + std::to_string(height) +
                    " differs from the first image's " + std::to_string(source->m_nWidth) + "x" +
                    std::to_string(source->m_nHeight);
            return nullptr;
        }
    }
    return source;
}

float ImageFolderSource::HorizontalFov() const { return scene::DepthCamera::kDefaultHorizontalFov; }

bool ImageFolderSource::Render(int index, int width, int height, bool mirror, uint16_t* depth, std::string& error) {
    const size_t count = size_t(width) * size_t(height);
    // Zeroed up front, so every failure below leaves an empty frame.
    std::memset(depth, 0, sizeof(uint16_t) * count);
    if (!SupportsSize(width, height)) {
        error = "the images are " + std::to_string(m_nWidth) + "x" + std::to_string(m_nHeight);
        return false;
    }
    // Indices are clamped to the first and last file; with three images, index 7 reads the third.
    const size_t file = std::min<size_t>(static_cast<size_t>(std::max(index, 0)), m_paths.size() - 1);
    DepthImage image;
    // The file is read again on every call.
    if (!ReadDepthImage(m_paths[file], image, error)) return false;
    if (image.nWidth != width || image.nHeight != height) {
        error = m_paths[file] + ": the image changed size";
        return false;
    }
    const uint16_t maxDepth = m_sensor.MaxDepth();
    for (int r = 0; r < height; ++r) {
        const uint16_t* in = image.pixels.data() + size_t(r) * width;
        uint16_t* out = depth + size_t(r) * width;
        for (int c = 0; c < width; ++c) {
            // Mirroring reads each row from its right end.
            const uint16_t z = in[mirror ? width - 1 - c : c];
            // m_sensor holds the default parameters, so depths above 10000 mm become 0.
            out[c] = z <= maxDepth ? z : 0;
        }
    }
    return true;
}

}  // namespace vela::synthetic
