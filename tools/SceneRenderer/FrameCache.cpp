/*
 * Keeps rendered frames on disk under a 128-bit key. EncodeFramePixels writes a 48-byte header
 * (magic, key, width, height, payload size, checksum) and then difference-coded depths and
 * run-coded users and parts; DecodeFramePixels checks every header field and the checksum before
 * trusting the payload. FrameCache places each file at version folder, first two hex digits, then
 * key plus ".frame". It loads with a size-bounded read and stores through a write-aside
 * replacement in the version's temporaries folder. Storing switches off for the cache's life once
 * the marker can't be written or free space runs short, checked at construction and on every 256th
 * store.
 */
#include "SceneRenderer/FrameCache.h"

#include <gnu/libc-version.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "QuorLibrary/Utilities/FileReplacement.h"
#include "SceneRenderer/CacheFiles.h"
#include "SceneRenderer/RegularFile.h"
#include "SceneRenderer/RendererSourcesHash.h"
#include "SceneRenderer/SceneMath.h"
#include "SceneRenderer/SceneRenderer.h"

namespace vela::scene {

namespace {

constexpr char kMagic[8] = {'V', 'E', 'L', 'A', 'F', 'R', 'M', '1'};
// Magic 8, key 16, width and height 4 each, then payload size at offset 32 and checksum at offset
// 40, 8 bytes each.
constexpr size_t kHeaderSize = 48;
constexpr uint32_t kMaxSide = 4096;
// Marks a folder as one version's frames: only such folders are removed.
constexpr char kMarker[] = "VELAFRAMES";
// The temporaries of stores in progress, in one folder of their own, so
// that those of killed processes are found without reading every frame's
// folder.
constexpr char kTemporaries[] = "tmp";
constexpr int kVersionsKept = 2;
// 4 GiB; HasRoom also asks for a tenth of the file system free.
constexpr uint64_t kMinFreeBytes = 4ull << 30;
// The counter starts at 0, so the first check after construction comes on the 256th store.
constexpr unsigned kStoresBetweenRoomChecks = 256;

// Writes the low `bytes` bytes of value, least significant first; higher bits are dropped.
void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t Get(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(p[i]) << (8 * i);
    return value;
}

// Guards a file's payload: eight bytes at a time, as a frame is large.
uint64_t Checksum(const uint8_t* p, size_t size) {
    uint64_t h = 0xcbf29ce484222325ull;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        h = (h ^ word) * 0x100000001b3ull;
        // A multiply never lets high bits reach low ones, so the shift folds them back down before
        // the next word.
        h ^= h >> 29;
    }
    // The last size mod 8 bytes are mixed one at a time.
    for (; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

template <typename T>
void PutRuns(std::vector<uint8_t>& out, const std::vector<T>& values) {
    size_t i = 0;
    while (i < values.size()) {
        size_t j = i + 1;
        while (j < values.size() && values[j] == values[i] && j - i < 0xFFFFFFFFu) ++j;
        Put(out, values[i], sizeof(T));
        Put(out, j - i, 4);
        i = j;
    }
}

// Reads runs until `count` values are filled; false on a run past the end
// or bytes that end inside a run.
template <typename T>
bool GetRuns(const uint8_t*& p, const uint8_t* end, size_t count, std::vector<T>& values) {
    values.resize(count);
    size_t filled = 0;
    while (filled < count) {
        // Each run needs the value's bytes plus its four-byte length.
        if (static_cast<size_t>(end - p) < sizeof(T) + 4) return false;
        const T value = static_cast<T>(Get(p, sizeof(T)));
        const uint64_t length = Get(p + sizeof(T), 4);
        p += sizeof(T) + 4;
        // PutRuns never writes a zero length, which would make no progress, and a run past `count`
        // means the bytes are corrupt.
        if (length == 0 || length > count - filled) return false;
        std::fill_n(values.begin() + static_cast<std::ptrdiff_t>(filled), length, value);
        filled += length;
    }
    return true;
}

}  // namespace

std::string FrameKey::Hex() const {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex(32, '0');
    for (int i = 0; i < 16; ++i) {
        // Each half fills 16 digits, most significant first: hi into digits 0 to 15, lo into 16 to
        // 31.
        hex[15 - i] = kDigits[(hi >> (4 * i)) & 15];
        hex[31 - i] = kDigits[(lo >> (4 * i)) & 15];
    }
    return hex;
}

bool operator==(const FrameKey& a, const FrameKey& b) { return a.hi == b.hi && a.lo == b.lo; }

FrameKeyHasher::FrameKeyHasher()
    : m_state((static_cast<unsigned __int128>(0x6c62272e07bb0142ull) << 64) | 0x62b821756295c58dull) {}

void FrameKeyHasher::AddBytes(const void* data, size_t size) {
    // The 128-bit FNV prime, 2^88 + 315; the products wrap modulo 2^128.
    const unsigned __int128 prime = (static_cast<unsigned __int128>(1) << 88) | 0x13b;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) m_state = (m_state ^ p[i]) * prime;
}

void FrameKeyHasher::Add(const Vec3& v) {
    Add(v.x);
    Add(v.y);
    Add(v.z);
}

void FrameKeyHasher::Add(const Mat3& m) {
    for (const auto& row : m.m) {
        for (double value : row) Add(value);
    }
}

FrameKey FrameKeyHasher::Key() const {
    FrameKey key;
    key.hi = static_cast<uint64_t>(m_state >> 64);
    key.lo = static_cast<uint64_t>(m_state);
    return key;
}

void EncodeFramePixels(const FrameKey& key, const RenderedFrame& frame, std::vector<uint8_t>& bytes) {
    const size_t pixels = static_cast<size_t>(frame.nWidth) * frame.nHeight;
    bytes.clear();
    // About one byte per pixel for depth plus an eighth for escapes and runs; more only costs a
    // reallocation.
    bytes.reserve(kHeaderSize + pixels + pixels / 8);
    bytes.insert(bytes.end(), kMagic, kMagic + sizeof kMagic);
    Put(bytes, key.hi, 8);
    Put(bytes, key.lo, 8);
    Put(bytes, static_cast<uint32_t>(frame.nWidth), 4);
    Put(bytes, static_cast<uint32_t>(frame.nHeight), 4);
    Put(bytes, 0, 8);  // payload size
    Put(bytes, 0, 8);  // checksum
    // Neighbouring depths mostly differ by less than 128 mm: one byte, or
    // the escape -128 and the value.
    int previous = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const int depth = frame.depth[i];
        const int delta = depth - previous;
        // Depths 1000 then 1050 write 1050 as the single byte 50, while the first pixel, 1000 away
        // from 0, takes the escape and two bytes; -128 is never a delta because its byte is the
        // escape.
        if (delta >= -127 && delta <= 127) {
            bytes.push_back(static_cast<uint8_t>(static_cast<int8_t>(delta)));
        } else {
            bytes.push_back(0x80);
            Put(bytes, static_cast<uint64_t>(depth), 2);
        }
        previous = depth;
    }
    PutRuns(bytes, frame.users);
    PutRuns(bytes, frame.parts);
    // The size and checksum are patched in once the payload is known; the checksum covers the
    // payload only, while key and sides are compared directly on decode.
    const size_t payload = bytes.size() - kHeaderSize;
    const uint64_t checksum = Checksum(bytes.data() + kHeaderSize, payload);
    for (int i = 0; i < 8; ++i) {
        bytes[32 + i] = static_cast<uint8_t>(static_cast<uint64_t>(payload) >> (8 * i));
        bytes[40 + i] = static_cast<uint8_t>(checksum >> (8 * i));
    }
}

bool DecodeFramePixels(const FrameKey& key, const uint8_t* bytes, size_t size, RenderedFrame& frame) {
    // The key check makes a file read under another key's name a miss.
    if (size < kHeaderSize || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
    if (Get(bytes + 8, 8) != key.hi || Get(bytes + 16, 8) != key.lo) return false;
    const uint32_t width = static_cast<uint32_t>(Get(bytes + 24, 4));
    const uint32_t height = static_cast<uint32_t>(Get(bytes + 28, 4));
    // Sides are bounded before anything is allocated.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
    // The exact size match rejects a truncated or extended file before the checksum is computed.
    if (Get(bytes + 32, 8) != size - kHeaderSize) return false;
    const uint8_t* p = bytes + kHeaderSize;
    const uint8_t* const end = bytes + size;
    if (Checksum(p, size - kHeaderSize) != Get(bytes + 40, 8)) return false;

    const size_t pixels = static_cast<size_t>(width) * height;
    frame.depth.resize(pixels);
    int previous = 0;
    for (size_t i = 0; i < pixels; ++i) {
        if (p == end) return false;
        const uint8_t code = *p++;
        int depth;
        if (code == 0x80) {
            if (end - p < 2) return false;
            depth = static_cast<int>(Get(p, 2));
            p += 2;
        } else {
            depth = previous + static_cast<int8_t>(code);
            // A delta leaving 0 to 65535 cannot have come from the encoder.
            if (depth < 0 || depth > 0xFFFF) return false;
        }
        frame.depth[i] = static_cast<uint16_t>(depth);
        previous = depth;
    }
    // Trailing bytes fail too; width and height are set only on success, though depth, users and
    // parts may already be overwritten on failure.
    if (!GetRuns(p, end, pixels, frame.users) || !GetRuns(p, end, pixels, frame.parts) || p != end) return false;
    frame.nWidth = static_cast<int>(width);
    frame.nHeight = static_cast<int>(height);
    return true;
}

const std::string& FrameCache::BuildVersion() {
    // Each part's terminating NUL is hashed too, so "ab" then "c" and "a" then "bc" give different
    // versions.
    static const std::string version = [] {
        FrameKeyHasher hasher;
        for (const char* part : {VELA_RENDERER_SOURCES_HASH, __VERSION__, gnu_get_libc_version()}) {
            hasher.AddBytes(part, std::strlen(part) + 1);
        }
        // Sixteen of the key's 32 hex digits name the version folder.
        return hasher.Key().Hex().substr(0, 16);
    }();
    return version;
}

std::shared_ptr<FrameCache> FrameCache::FromEnvironment() {
    const char* folder = std::getenv("VELA_FRAME_CACHE");
    if (folder == nullptr || *folder == '\0' || std::strcmp(folder, "off") == 0) return nullptr;
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<FrameCache>> caches;
    std::lock_guard<std::mutex> lock(mutex);
    // One cache per folder in the process, so stores share its counter and storing flag; the map
    // keeps each cache alive for the process's life.
    std::shared_ptr<FrameCache>& cache = caches[folder];
    if (!cache) cache = std::make_shared<FrameCache>(folder, BuildVersion());
    return cache;
}

FrameCache::FrameCache(const std::string& folder, const std::string& version)
    : m_folder((std::filesystem::path(folder) / version).string()) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    // The marker's time says when the version was last used.
    if (MarkVersionUsed(m_folder, kMarker)) {
        RemoveOldVersions(folder, m_folder, kMarker, kVersionsKept);
    } else {
        m_bStoring = false;
    }
    const std::string temporaries = (fs::path(m_folder) / kTemporaries).string();
    fs::create_directory(temporaries, ec);
    RemoveStaleTemporariesIn(temporaries);
    // The room check runs only while storing is still on.
    if (m_bStoring && !HasRoom()) m_bStoring = false;
}

std::string FrameCache::FileOf(const FrameKey& key) const {
    const std::string hex = key.Hex();
    // A key whose hex starts with 3f lands in folder 3f, spreading files over at most 256
    // subfolders.
    return m_folder + "/" + hex.substr(0, 2) + "/" + hex + ".frame";
}

bool FrameCache::Load(const FrameKey& key, RenderedFrame& frame) const {
    // Nothing larger than a 4096 x 4096 frame stored raw.
    std::string bytes, error;
    // The read limit keeps a corrupt or foreign file from being read in at any size.
    return ReadRegularFile(FileOf(key), kHeaderSize + 6ull * kMaxSide * kMaxSide, bytes, error) &&
           DecodeFramePixels(key, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), frame);
}

void FrameCache::Store(const FrameKey& key, const RenderedFrame& frame) {
    if (!m_bStoring) return;
    // The counter is atomic, so concurrent stores each take a distinct count.
    if (++m_nStores % kStoresBetweenRoomChecks == 0 && !HasRoom()) {
        m_bStoring = false;
        return;
    }
    std::vector<uint8_t> bytes;
    EncodeFramePixels(key, frame, bytes);
    const std::string file = FileOf(key);
    const std::string folder = file.substr(0, file.rfind('/'));
    // EEXIST means another store or process made the folder first.
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return;
    // Not flushed: a frame a crash cut fails its checksum, a miss.
    FileReplacement writer(file, m_folder + "/" + kTemporaries);
    if (writer.Write(bytes.data(), bytes.size())) writer.CommitUnflushed();
}

bool FrameCache::HasRoom() const {
    struct statvfs fs;
    if (::statvfs(m_folder.c_str(), &fs) != 0) return false;
    // f_bavail counts blocks free to unprivileged users, in units of f_frsize.
    const uint64_t free = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    const uint64_t total = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
    // Both floors must hold: a 100 GB file system needs 10 GB free, a 20 GB one 4 GiB.
    return free >= kMinFreeBytes && free >= total / 10;
}

}  // namespace vela::scene
