// The ".lbd" reader: a count of top-level fields, each a name, a type code and
// either a group's members or a data field's dimensions and values. Known
// fields land in the engine by name, unknown ones are skipped. Every read is
// bounded by the file: a malformed or cut file is refused with its reason.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LearnedSkeleton/LBSEngine.h"
#include "OSLayer/XnLog.h"

namespace {

// The shape a recognised field must have: an Array takes any count of values, a Scalar exactly
// one, a Matrix exactly two dimensions. ReadData checks it before Store runs.
enum class Shape { Array, Scalar, Matrix };

// A recognised field: its element width, its shape, and whether the engine
// keeps it.
struct KnownField {
    const char* name;
    int width;
    Shape shape;
};

// Each width is compared with the width of the field's type code (GetChunkSize), so a "far_value"
// written with a 2-byte code is refused rather than read as a float. Names not listed here are
// skipped whole by ReadData.
const KnownField kKnownFields[] = {
    {"desc", 1, Shape::Matrix},
    {"projp", 2, Shape::Array},
    {"gt_idx", 4, Shape::Array},
    {"gt_occluded_joints", 1, Shape::Array},
    {"nfile_idx", 1, Shape::Array},
    {"gt_wp", 2, Shape::Array},
    {"pca_matrix", 4, Shape::Matrix},
    {"mean_vec", 4, Shape::Array},
    {"projectionFactor", 4, Shape::Array},
    {"pca_vecN", 4, Shape::Scalar},
    {"fixed_point_weight", 4, Shape::Scalar},
    {"max_used_frames", 4, Shape::Scalar},
    {"flann_checks", 4, Shape::Scalar},
    {"flann_branching", 4, Shape::Scalar},
    {"flann_iteration", 4, Shape::Scalar},
    {"flann_cb_index", 4, Shape::Scalar},
    {"ANN_K", 4, Shape::Scalar},
    {"parent_location_weight_c", 4, Shape::Array},
    {"parent_bone_length_c", 4, Shape::Array},
    {"parent_air_c", 4, Shape::Array},
    {"parent_location_max_dist_c", 4, Shape::Scalar},
    {"parent_location_min_weight_c", 4, Shape::Scalar},
    {"bone_length_max_error_c", 4, Shape::Scalar},
    {"bone_length_min_weight_c", 4, Shape::Scalar},
    {"bone_length_to_parent_c", 4, Shape::Array},
    {"tracking_max_dist_c", 4, Shape::Scalar},
    {"tracking_min_weight_c", 4, Shape::Scalar},
    {"displace_dist", 1, Shape::Array},
    {"gt_relevant_displace_dist_c", 1, Shape::Scalar},
    {"mean_shift_start_points_c", 4, Shape::Scalar},
    {"bin_feature_weight", 2, Shape::Scalar},
    {"skip_edge_points_on_learning", 4, Shape::Scalar},
    {"sparse_ring1_edge_processing", 2, Shape::Scalar},
    {"sparse_ring2_edge_processing", 2, Shape::Scalar},
    {"sparse_ring3_edge_processing", 2, Shape::Scalar},
    {"edge_dir_bin_size_factor", 2, Shape::Scalar},
    {"no_edge_dir", 1, Shape::Scalar},
    {"default_user_height", 4, Shape::Scalar},
    {"default_target_depth", 2, Shape::Scalar},
    {"far_value", 4, Shape::Scalar},
    {"binC", 1, Shape::Array},
    {"depth_var_far_value", 4, Shape::Scalar},
    {"edge_count_bin_size_factor", 2, Shape::Scalar},
    {"depth_mean_LUT", 2, Shape::Array},
    {"depth_var_LUT", 2, Shape::Array},
    {"relevant_sparse_edge_mask", 1, Shape::Array},
    {"relevant_sparse_depth_mask", 1, Shape::Array},
    {"ms_max_dist_to_other_modes_iter", 4, Shape::Scalar},
    {"ms_max_dist_to_other_modes_start", 4, Shape::Scalar},
};

// A linear search, once per data field read. The name must match exactly, case included; null
// means the field is skipped.
const KnownField* FindKnown(const std::string& name) {
    for (const KnownField& k : kKnownFields)
        if (name == k.name) return &k;
    return nullptr;
}

// Copies n elements of T from a place in the file that may be unaligned, in the host's byte order.
// n = 0 gives an empty vector without touching p.
template <typename T>
std::vector<T> Values(const uint8_t* p, size_t n) {
    std::vector<T> out(n);
    if (n > 0) std::memcpy(out.data(), p, n * sizeof(T));
    return out;
}

// Copies one element the same way. ReadData has already checked that a Scalar holds exactly one
// element of this width before Store calls it.
template <typename T>
T Value(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// float -> int32 truncation that stays defined for values out of range.
int32_t TruncateToInt32(double v) {
    // NaN is the only value unequal to itself, so it becomes 0. For example, 3.0e9 gives
    // 2147483647 and -7.9 gives -7, since the cast truncates toward zero.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace

// A file's bytes and the readers' place in them; the first reason a read
// failed, with that place.
struct LBSEngine::FieldStream {
    FieldStream(const uint8_t* bytes, size_t length) : data(bytes), size(length) {}

    const uint8_t* data;
    size_t size;
    size_t at = 0;
    std::string error;

    // Only the first reason is kept: every level returns false on the way up, and a later call
    // must not overwrite it. A reason reads, for example, "the file ends inside a type code (at
    // byte 12)".
    bool Fail(const std::string& reason) {
        if (error.empty()) error = reason + " (at byte " + std::to_string(at) + ")";
        return false;
    }
    bool Read32(int32_t& v, const char* what) {
        // at never passes size, so the subtraction can't wrap. With 3 bytes left the read fails
        // and at stays where it was.
        if (size - at < 4) return Fail(std::string("the file ends inside ") + what);
        v = Value<int32_t>(data + at);
        at += 4;
        return true;
    }
};

namespace {

// Runs only after ReadData's checks. dims is read only for "desc" and "pca_matrix", both Matrix
// fields, so dims[1] is always a dimension that was read. Each array replaces what the member
// held.
void Store(LBSEngine& e, const uint8_t* p, size_t n, const std::string& name, const int32_t* dims) {
    if (name == "desc") {
        e.desc = Values<uint8_t>(p, n);
        // The second dimension counts the entries: a desc with dims {d0, 5000} gives an
        // entry_count of 5000.
        e.entry_count = dims[1];
    } else if (name == "projp") {
        e.projp = Values<int16_t>(p, n);
    } else if (name == "gt_idx") {
        e.gt_idx = Values<int32_t>(p, n);
    } else if (name == "gt_occluded_joints") {
        e.gt_occluded_joints = Values<uint8_t>(p, n);
    } else if (name == "nfile_idx") {
        e.nfile_idx = Values<uint8_t>(p, n);
    } else if (name == "gt_wp") {
        e.gt_wp = Values<int16_t>(p, n);
    } else if (name == "pca_matrix") {
        // Only its shape counts: its second dimension is the descriptor
        // length of a database.
        e.pca_matrix_columns = dims[1];
    } else if (name == "projectionFactor") {
        e.projectionFactor = Values<float>(p, n);
    } else if (name == "pca_vecN") {
        // pca_vecN is stored as a float, so 80.0 gives a descriptor_length of 80.
        e.descriptor_length = TruncateToInt32(Value<float>(p));
    } else if (name == "flann_checks") {
        e.flann_checks = Value<int32_t>(p);
    } else if (name == "flann_branching") {
        e.flann_branching = Value<int32_t>(p);
    } else if (name == "flann_cb_index") {
        e.flann_cb_index = Value<float>(p);
    } else if (name == "ANN_K") {
        e.ANN_K = Value<int32_t>(p);
    } else if (name == "parent_location_weight_c") {
        e.parent_location_weight_c = Values<int32_t>(p, n);
    } else if (name == "parent_bone_length_c") {
        e.parent_bone_length_c = Values<int32_t>(p, n);
    } else if (name == "parent_location_max_dist_c") {
        e.parent_location_max_dist_c = Value<int32_t>(p);
    } else if (name == "parent_location_min_weight_c") {
        e.parent_location_min_weight_c = Value<int32_t>(p);
    } else if (name == "bone_length_max_error_c") {
        e.bone_length_max_error_c = Value<int32_t>(p);
    } else if (name == "bone_length_min_weight_c") {
        e.bone_length_min_weight_c = Value<int32_t>(p);
    } else if (name == "bone_length_to_parent_c") {
        e.bone_length_to_parent_c = Values<int32_t>(p, n);
    } else if (name == "tracking_max_dist_c") {
        e.tracking_max_dist_c = Value<int32_t>(p);
    } else if (name == "tracking_min_weight_c") {
        e.tracking_min_weight_c = Value<int32_t>(p);
    } else if (name == "displace_dist") {
        e.displace_dist = Values<uint8_t>(p, n);
    } else if (name == "gt_relevant_displace_dist_c") {
        e.gt_relevant_displace_dist_c = Value<uint8_t>(p);
    } else if (name == "mean_shift_start_points_c") {
        e.mean_shift_start_points_c = Value<int32_t>(p);
    } else if (name == "bin_feature_weight") {
        e.bin_feature_weight = Value<int16_t>(p);
    } else if (name == "skip_edge_points_on_learning") {
        e.skip_edge_points_on_learning = Value<int32_t>(p);
    } else if (name == "sparse_ring1_edge_processing") {
        e.sparse_ring1_edge_processing = Value<int16_t>(p);
    } else if (name == "sparse_ring2_edge_processing") {
        e.sparse_ring2_edge_processing = Value<int16_t>(p);
    } else if (name == "sparse_ring3_edge_processing") {
        e.sparse_ring3_edge_processing = Value<int16_t>(p);
    } else if (name == "edge_dir_bin_size_factor") {
        e.edge_dir_bin_size_factor = Value<int16_t>(p);
    } else if (name == "no_edge_dir") {
        // no_edge_dir is an unsigned byte in the file, so it lands in the int16 member as 0 to
        // 255.
        e.no_edge_dir = static_cast<int16_t>(Value<uint8_t>(p));
    } else if (name == "default_user_height") {
        e.default_user_height = Value<float>(p);
    } else if (name == "default_target_depth") {
        e.default_target_depth = Value<uint16_t>(p);
    } else if (name == "far_value") {
        e.far_value = static_cast<int16_t>(TruncateToInt32(Value<float>(p)));
    } else if (name == "binC") {
        e.binC = Values<uint8_t>(p, n);
    } else if (name == "edge_count_bin_size_factor") {
        e.edge_count_bin_size_factor = Value<int16_t>(p);
    } else if (name == "depth_mean_LUT") {
        e.depth_mean_LUT_storage = Values<int16_t>(p, n);
        // The pointer sits on element 1000, so lookups index from -1000 to 1000. With 2001
        // entries, depth_mean_LUT[-1000] is element 0 and [1000] is element 2000. Fewer than 1001
        // entries leave it null. It is set again at each load, because the storage is replaced.
        e.depth_mean_LUT = e.depth_mean_LUT_storage.size() > static_cast<size_t>(LBSEngine::kDepthLutHalf)
                               ? e.depth_mean_LUT_storage.data() + LBSEngine::kDepthLutHalf
                               : nullptr;
    } else if (name == "relevant_sparse_edge_mask") {
        e.relevant_sparse_edge_mask = Values<uint8_t>(p, n);
    } else if (name == "relevant_sparse_depth_mask") {
        e.relevant_sparse_depth_mask = Values<uint8_t>(p, n);
    } else if (name == "ms_max_dist_to_other_modes_iter") {
        // Stored times 64: a file value of 1.5 gives 96.
        e.ms_max_dist_to_other_modes_iter = TruncateToInt32(static_cast<double>(Value<float>(p) * 8.0f * 8.0f));
    } else if (name == "ms_max_dist_to_other_modes_start") {
        e.ms_max_dist_to_other_modes_start = TruncateToInt32(static_cast<double>(Value<float>(p) * 8.0f * 8.0f));
    }
    // The rest ("mean_vec", "fixed_point_weight", ...) are recognised but
    // not used.
}

}  // namespace

// Top-level fields run at depth 0 and a group's members one level deeper, so groups nest at most
// 32 deep. A 33rd level is refused before any of its fields is read. A count of zero reads
// nothing.
bool LBSEngine::ReadFields(int32_t count, FieldStream& in, int depth) {
    if (count < 0) return in.Fail("negative field count " + std::to_string(count));
    if (depth > kMaxGroupDepth) return in.Fail("groups nested deeper than " + std::to_string(kMaxGroupDepth));
    for (int32_t i = 0; i < count; ++i)
        if (!ReadSingleField(in, depth)) return false;
    return true;
}

bool LBSEngine::ReadSingleField(FieldStream& in, int depth) {
    int32_t nameLength = 0;
    if (!in.Read32(nameLength, "a field's name length")) return false;
    // A name may have up to 1023 bytes. A zero-length name is empty and matches no known field.
    if (nameLength < 0 || nameLength > kMaxNameLength)
        return in.Fail("a field name of " + std::to_string(nameLength) + " bytes");
    if (in.size - in.at < static_cast<size_t>(nameLength)) return in.Fail("the file ends inside a field name");
    const std::string name(reinterpret_cast<const char*>(in.data + in.at), static_cast<size_t>(nameLength));
    in.at += static_cast<size_t>(nameLength);
    int32_t type = 0;
    if (!in.Read32(type, "a type code")) return false;
    // Type code 9 marks a group: it has a member count but no dimensions or values of its own, and
    // its name is never matched.
    if (type == 9) {
        int32_t members = 0;
        if (!in.Read32(members, "a group's member count")) return false;
        return ReadFields(members, in, depth + 1);
    }
    int32_t dimensionCount = 0;
    if (!in.Read32(dimensionCount, "a dimension count")) return false;
    if (dimensionCount < 0 || dimensionCount > 4)
        return in.Fail("field \"" + name + "\" has " + std::to_string(dimensionCount) + " dimensions");
    // Missing dimensions count as 1, so a field with no dimensions holds one value, and a scalar
    // can be written with a dimension count of 0.
    int32_t dims[4] = {1, 1, 1, 1};
    uint64_t n = 1;
    const uint64_t room = in.size - in.at;
    for (int32_t d = 0; d < dimensionCount; ++d) {
        if (!in.Read32(dims[d], "a field's dimensions")) return false;
        if (dims[d] < 0) return in.Fail("field \"" + name + "\" has a negative dimension");
        // A dimension of 0 makes n 0: no bytes are read, and an Array field becomes empty.
        n *= static_cast<uint64_t>(dims[d]);
        // Keeps n from overflowing: once the product passes the bytes left, it is held at room +
        // 1, which ReadData refuses whatever the width. With room 5000 and dims {100000, 100000},
        // n is 5001 after the first dimension and again after the second.
        if (n > room) n = room + 1;  // already more than the file holds
    }
    return ReadData(in, n, name, dimensionCount, dims, type);
}

bool LBSEngine::ReadData(FieldStream& in, uint64_t n, const std::string& name, int dimensionCount,
                         const int32_t* dims, int32_t type) {
    const int width = GetChunkSize(type);
    // n is at most room + 1 and width at most 4, so the product can't overflow.
    if (n * static_cast<uint64_t>(width) > in.size - in.at)
        return in.Fail("the file ends inside the values of \"" + name + "\"");
    const uint8_t* values = in.data + in.at;
    // The cursor moves past the values before the name is looked up, so an unknown field is
    // skipped whole and the next header is read after it.
    in.at += static_cast<size_t>(n) * static_cast<size_t>(width);
    const KnownField* known = FindKnown(name);
    if (known == nullptr) return true;
    // This failure reports the place after the values, since the cursor has already moved past
    // them.
    if (width != known->width)
        return in.Fail("field \"" + name + "\" has " + std::to_string(width) + "-byte elements, not " +
                       std::to_string(known->width));
    if (known->shape == Shape::Scalar && n != 1)
        return in.Fail("scalar field \"" + name + "\" holds " + std::to_string(n) + " elements");
    if (known->shape == Shape::Matrix && dimensionCount != 2)
        return in.Fail("field \"" + name + "\" has " + std::to_string(dimensionCount) + " dimensions, not 2");
    Store(*this, values, static_cast<size_t>(n), name, dims);
    return true;
}

// Codes 2 and 3 are 2 bytes wide, and 4, 5, 7 and 8 are 4. Any other code, negative ones included,
// counts as 1 byte. Code 9 never gets here, because ReadSingleField handles groups first.
int LBSEngine::GetChunkSize(int32_t typeCode) {
    switch (typeCode) {
        case 2:
        case 3:
            return 2;
        case 4:
        case 5:
        case 7:
        case 8:
            return 4;
        default:
            return 1;
    }
}

// Stores the reason for LastError and logs it. It always returns false, so a caller can return
// Fail(...) directly.
bool LBSEngine::Fail(const std::string& reason) const {
    m_lastError = reason;
    xnLogError(XN_LOG_MASK_ALL, "Learned estimator: %s", reason.c_str());
    return false;
}

bool LBSEngine::LoadLBSDatabase(const char* path) {
    // Read whole through the non-blocking reader: a FIFO or a device named
    // as the database must fail the load, not hold it.
    std::unique_ptr<char[]> bytes;
    std::string reason;
    const int64_t length = LoadFileToMemory(path, bytes, &reason);
    // A -1 result is also reported on stderr, with "(none)" for a null path. Only -1 can come from
    // a null path, so the later messages use path as it is.
    if (length == -1) {
        std::fprintf(stderr, "Error opening database/parameters file. %s\n", path != nullptr ? path : "(none)");
        return Fail(std::string("can't open \"") + (path != nullptr ? path : "") + "\" as a regular file: " + reason);
    }
    if (length == -3)
        return Fail(std::string("\"") + path + "\" is larger than the " + std::to_string(kMaxFileBytes) +
                    " bytes a learned data file may hold: it is not read");
    if (length < 0) return Fail(std::string("can't read \"") + path + "\": " + reason);
    // The buffer ends in a terminating zero, but only length bytes are handed on.
    return LoadLBSDatabaseBytes(reinterpret_cast<const uint8_t*>(bytes.get()), static_cast<size_t>(length), path);
}

// Bytes after the last top-level field are not looked at. A file of fewer than 4 bytes fails at
// the field count.
bool LBSEngine::LoadLBSDatabaseBytes(const uint8_t* data, size_t size, const std::string& source) {
    FieldStream in(data, size);
    int32_t count = 0;
    if (!in.Read32(count, "the field count") || !ReadFields(count, in, 0))
        return Fail("\"" + source + "\": " + in.error);
    return true;
}

int64_t LBSEngine::LoadFileToMemory(const char* path, std::unique_ptr<char[]>& buffer, std::string* reason) {
    // Emptied first, so every failing return leaves the buffer empty.
    buffer.reset();
    std::string why;
    if (reason == nullptr) reason = &why;
    // Non-blocking, so that a FIFO can't hold the caller; only a regular
    // file has a length to read.
    const int fd = path != nullptr ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0) {
        *reason = path != nullptr ? std::strerror(errno) : "no file is named";
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *reason = "it is not a regular file";
        close(fd);
        return -1;
    }
    // The size of the file opened, checked before anything is taken.
    if (info.st_size > kMaxFileBytes) {
        close(fd);
        return -3;
    }
    const auto length = static_cast<size_t>(info.st_size);
    // One byte more than the file, for the terminating zero. nothrow turns a failed allocation
    // into -2 with a reason instead of an exception.
    buffer.reset(new (std::nothrow) char[length + 1]);
    if (buffer == nullptr) *reason = "its " + std::to_string(length) + " bytes can't be held in memory";
    size_t done = 0;
    // Asks for at most length - done bytes, so a file that grew after fstat is read only up to the
    // size fstat gave.
    while (buffer != nullptr && done < length) {
        const ssize_t got = read(fd, buffer.get() + done, length - done);
        // A read cut short by a signal is tried again. Any other error, or an end of file before
        // length bytes (the file shrank after fstat), stops the loop with its reason.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) *reason = std::strerror(errno);
        if (got == 0)
            *reason = "it ends after " + std::to_string(done) + " of its " + std::to_string(length) + " bytes";
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    close(fd);
    if (buffer == nullptr || done < length) {
        buffer.reset();
        return -2;
    }
    buffer[length] = '\0';
    return static_cast<int64_t>(length);
}
