#pragma once

// Writes the learned estimator's ".lbd" data files: a count of top-level
// fields, then each field as its name, a type code and either a group's
// members or a data field's dimensions and values (little-endian, first
// dimension fastest). Anything the estimator's reader accepts can be written,
// and so can files it must refuse (wrong widths, too many dimensions, long
// names, cut files), which is what its tests and fuzz seeds need.
//
// "binC" holds four bin numbers per patch cell; this project fixes their order
// as binC[4 x cell + k] for b0 .. b3, here, in the reader and in the data
// generator alike.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vela_lbd {

// Type codes by element width: 2 and 3 are 2 bytes wide; 4, 5, 7 and 8 are 4
// bytes; 9 is a group; every other code is 1 byte.
enum TypeCode : int32_t {
    kInt8 = 0,
    kUInt8 = 1,
    kInt16 = 2,
    kUInt16 = 3,
    kInt32 = 4,
    kUInt32 = 5,
    kFloat32 = 7,
    kGroupCode = 9,
};

struct Field {
    std::string name;
    int32_t type = kUInt8;
    std::vector<int32_t> dims;   // data fields only
    std::string bytes;           // data fields only: the values as stored
    std::vector<Field> members;  // groups only

    // Raw field: values as bytes, dimensions as given (nothing checked).
    static Field Raw(std::string name, int32_t type, std::vector<int32_t> dims, std::string bytes);
    static Field Group(std::string name, std::vector<Field> members);

    template <typename T>
    static Field Array(std::string name, int32_t type, const std::vector<T>& values) {
        return Raw(std::move(name), type, {static_cast<int32_t>(values.size())}, ToBytes(values));
    }
    // A matrix: dims {rows, columns}, values with the first dimension fastest.
    template <typename T>
    static Field Matrix(std::string name, int32_t type, int32_t d1, int32_t d2, const std::vector<T>& values) {
        return Raw(std::move(name), type, {d1, d2}, ToBytes(values));
    }
    // A scalar: one element and no dimensions.
    template <typename T>
    static Field Scalar(std::string name, int32_t type, T value) {
        return Raw(std::move(name), type, {}, ToBytes(std::vector<T>{value}));
    }

    template <typename T>
    static std::string ToBytes(const std::vector<T>& values) {
        std::string out(values.size() * sizeof(T), '\0');
        if (!values.empty()) std::memcpy(&out[0], values.data(), out.size());
        return out;
    }
};

// The file's bytes for the top-level fields.
std::string Bytes(const std::vector<Field>& fields);
// Offsets at which each field (and each group member) begins and where the
// file ends: the places a file can be cut between fields.
std::vector<size_t> FieldBoundaries(const std::vector<Field>& fields);
// Writes the bytes to a file; false when it can't be written.
bool Save(const std::string& path, const std::string& bytes);

}  // namespace vela_lbd
