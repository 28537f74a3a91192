// vela-joint-limits: writes the shoulder and hip joint-limit files ("s.dat",
// "h.dat") from the range-of-motion model, or checks committed ones.
//   vela-joint-limits <directory>            write both files there
//   vela-joint-limits --check <directory>    fail, naming the file, when a
//                                            file there differs from what
//                                            the model gives
//   vela-joint-limits --pictures <directory> write the masks as PNG pictures

#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "JointLimits/JointLimitGenerator.h"
#include "JointLimits/MaskPictures.h"
#include "QuorLibrary/Utilities/FileUtilities.h"

using namespace joint_limit_generator;

namespace {

int Usage() {
    std::cerr << "usage: vela-joint-limits [--check | --pictures] <directory>\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // With only a directory argument, the files are written.
    std::string mode = "write";
    std::string directory;
    if (argc == 2) {
        directory = argv[1];
    } else if (argc == 3 && (std::strcmp(argv[1], "--check") == 0 || std::strcmp(argv[1], "--pictures") == 0)) {
        // Skipping the leading "--" leaves "check" or "pictures" as the mode.
        mode = argv[1] + 2;
        directory = argv[2];
    } else {
        // Any other argument count or flag prints the usage and exits with 2.
        return Usage();
    }
    int status = 0;
    // Masks are generated afresh for each joint. A generation error stops the run at once with 1,
    // so no later file is touched.
    for (const Joint joint : {Joint::Shoulder, Joint::Hip}) {
        Masks masks;
        std::string error;
        if (!GenerateMasks(joint, masks, error)) {
            std::cerr << "vela-joint-limits: " << error << "\n";
            return 1;
        }
        const std::string path = directory + "/" + FileName(joint);
        const std::string bytes = FileBytes(masks);
        if (mode == "check") {
            RegularFileBuffer buffer;
            std::string reason;
            // The whole file is read even when the open failed; the opened flag decides afterwards
            // which reason to report.
            const bool opened = buffer.Open(path, reason);
            std::istream in(&buffer);
            const std::string committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // A read failure or a mismatch sets status 1 but goes on to the other joint, so one
            // run names every bad file.
            if (!opened || buffer.ReadFailed()) {
                std::cerr << "vela-joint-limits: " << path << " " << (opened ? buffer.ReadError() : reason) << "\n";
                status = 1;
            } else if (committed != bytes) {
                std::cerr << "vela-joint-limits: " << path
                          << " differs from what the range-of-motion model gives; run vela-joint-limits "
                          << directory << " and commit the files\n";
                status = 1;
            }
        } else if (mode == "pictures") {
            std::string pictureError;
            // Pictures mode writes only PNG files; the .dat files are neither written nor checked.
            if (!WriteMaskPictures(joint, masks, directory, pictureError)) {
                std::cerr << "vela-joint-limits: " << pictureError << "\n";
                return 1;
            }
        } else {
            // Binary mode stops newline translation, and trunc replaces any longer old content.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << bytes;
            out.close();
            // The state is tested after close so that errors from the final flush are caught too.
            if (!out) {
                std::cerr << "vela-joint-limits: cannot write " << path << "\n";
                return 1;
            }
        }
    }
    // Returns 0, or 1 when a check found a missing, unreadable or differing file.
    return status;
}
