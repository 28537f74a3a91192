/*
 * Serialises Field trees into the .lbd byte layout. Write emits the top-level count and then each
 * field through the recursive PutField. When given a vector, it also records the offset where each
 * field begins and where the file ends. Bytes and FieldBoundaries both go through Write, so the
 * offsets always match the bytes.
 */
#include "LbdWriter/LbdWriter.h"

#include <fstream>

namespace vela_lbd {

namespace {

// Little-endian on any host: 258 becomes 02 01 00 00. Negative values go out as their two's
// complement.
void Put32(std::string& out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

void PutField(std::string& out, const Field& f, std::vector<size_t>* starts) {
    // The offset is taken before the name length, so it points at the field's first byte. Group
    // members are recorded through the recursion.
    if (starts != nullptr) starts->push_back(out.size());
    Put32(out, static_cast<int32_t>(f.name.size()));
    out += f.name;
    Put32(out, f.type);
    // A group writes its member count and members only; any dims or bytes set on it are not
    // written.
    if (f.type == kGroupCode) {
        Put32(out, static_cast<int32_t>(f.members.size()));
        for (const Field& m : f.members) PutField(out, m, starts);
        return;
    }
    // Dims and bytes are written as given, with no check that the byte count matches the
    // dimensions and element width.
    Put32(out, static_cast<int32_t>(f.dims.size()));
    for (int32_t d : f.dims) Put32(out, d);
    out += f.bytes;
}

std::string Write(const std::vector<Field>& fields, std::vector<size_t>* starts) {
    std::string out;
    Put32(out, static_cast<int32_t>(fields.size()));
    for (const Field& f : fields) PutField(out, f, starts);
    // The last offset is the total size, the end of the file.
    if (starts != nullptr) starts->push_back(out.size());
    return out;
}

}  // namespace

Field Field::Raw(std::string name, int32_t type, std::vector<int32_t> dims, std::string bytes) {
    Field f;
    f.name = std::move(name);
    f.type = type;
    f.dims = std::move(dims);
    f.bytes = std::move(bytes);
    return f;
}

Field Field::Group(std::string name, std::vector<Field> members) {
    Field f;
    f.name = std::move(name);
    f.type = kGroupCode;
    f.members = std::move(members);
    return f;
}

std::string Bytes(const std::vector<Field>& fields) { return Write(fields, nullptr); }

std::vector<size_t> FieldBoundaries(const std::vector<Field>& fields) {
    std::vector<size_t> starts;
    Write(fields, &starts);
    return starts;
}

bool Save(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // The state after close reflects both the write and the final flush.
    return static_cast<bool>(out);
}

}  // namespace vela_lbd
