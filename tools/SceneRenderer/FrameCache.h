#pragma once

// Rendered pixels kept on disk between processes. The end-to-end tests
// render the same frames many times over: in many programs, in the release
// and the sanitizer builds, and again in every run of an unchanged tree.
// A frame's key is a hash of everything its pixels are drawn from (the
// renderer's own sources, the posed solids, the settings, the frame index),
// so a stored frame is only ever read back by a renderer that would draw it
// the same; the truth is computed afresh from the pixels and the pose.
//
// A cache is used only where VELA_FRAME_CACHE names a folder ("off" or
// empty: none). Each version of the renderer's sources keeps a folder of
// its own, and only the two most recently used are kept. Nothing is stored
// while the file system holds less than 4 GB or a tenth of its size free.
// A file that cannot be read back whole and intact is a miss. A cache made
// for a folder removes the temporaries that killed processes left there.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vela::scene {

struct RenderedFrame;
struct Vec3;
struct Mat3;

struct FrameKey {
    uint64_t hi = 0, lo = 0;
    std::string Hex() const;  // 32 lower-case hex digits
};
bool operator==(const FrameKey& a, const FrameKey& b);

// 128-bit FNV-1a over the bytes of what is added. Numbers are added by
// value, field by field, never as structs, so padding never enters a key.
class FrameKeyHasher {
public:
    FrameKeyHasher();
    void AddBytes(const void* data, size_t size);
    void Add(uint64_t value) { AddBytes(&value, sizeof value); }
    void Add(double value) { AddBytes(&value, sizeof value); }
    void Add(const Vec3& v);
    void Add(const Mat3& m);
    FrameKey Key() const;

private:
    unsigned __int128 m_state;
};

// The pixels of a frame as stored: depth difference-coded along the image,
// users and parts as runs. The truth is not stored.
void EncodeFramePixels(const FrameKey& key, const RenderedFrame& frame, std::vector<uint8_t>& bytes);
// False unless `bytes` hold a whole, intact frame of `key` and exactly
// width x height pixels, with width and height within 1..4096.
bool DecodeFramePixels(const FrameKey& key, const uint8_t* bytes, size_t size, RenderedFrame& frame);

class FrameCache {
public:
    // The process's cache of the folder VELA_FRAME_CACHE names, or null.
    static std::shared_ptr<FrameCache> FromEnvironment();
    // A cache in `folder` (created when missing) for renderer sources of
    // this version.
    FrameCache(const std::string& folder, const std::string& version);

    // The pixels of `key` into `frame`; false when the cache lacks them.
    bool Load(const FrameKey& key, RenderedFrame& frame) const;
    // Keeps the pixels of `frame` under `key`; quietly does nothing when
    // they cannot be stored.
    void Store(const FrameKey& key, const RenderedFrame& frame);

    const std::string& Folder() const { return m_folder; }
    // False once the file system is short of room (or the folder cannot be
    // written): what others keep beside the frames should wait as well.
    bool Storing() const { return m_bStoring; }
    std::string FileOf(const FrameKey& key) const;

    // The version of this build's renderer: a hash of its sources, with the
    // compiler and the C library that run them.
    static const std::string& BuildVersion();

private:
    bool HasRoom() const;

    std::string m_folder;  // this version's folder
    std::atomic<bool> m_bStoring{true};
    std::atomic<unsigned> m_nStores{0};
};

}  // namespace vela::scene
