#pragma once

// The data directory shipped in the source tree (data/Vela2), for tests that
// need its files: a user tracker cannot be created without the joint-limit
// files "s.dat" and "h.dat".

#include <filesystem>
#include <string>

namespace vela_test {

std::string ShippedDataDir();

// Copies the shipped joint-limit files into dir (made when missing).
inline void CopyJointLimitFiles(const std::string& dir) {
    std::filesystem::create_directories(dir);
    for (const char* name : {"s.dat", "h.dat"}) {
        std::filesystem::copy_file(ShippedDataDir() + "/" + name, dir + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

}  // namespace vela_test
