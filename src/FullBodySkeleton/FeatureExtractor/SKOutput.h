#pragma once

// The skeleton's record file ("sk"): per frame the straight depth-edge
// segments of every user that holds a current pose, so that two versions of
// the edge analysis can be compared offline frame by frame.
//
// No header payload. Frame payload: int32 user count, then per user in id
// order {int32 user id, block {int32 segment count, per segment six float32:
// start x, y, z, end x, y, z}}, the block being the container's nested one
// (int32 length of what follows). Native byte order.
//
// Segments are read back as the 32-bit floats they were written as. A reader
// takes nothing on trust: a count that is negative or larger than the rest
// of the frame (or of the user's block) can hold is refused before anything
// is sized, and so is a block whose length is not its segments', or a frame
// whose users do not fill it exactly. A refused frame reads as false and
// leaves no users.

#include <cstdint>
#include <ios>
#include <istream>
#include <string>
#include <vector>

#include "NACommon/AlgoOutput.h"
#include "QuorLibrary/Math/Segment3D.h"

class FeatureExtractor;
class MultiUserFeatureExtractor;

class SKOutput : public AlgoOutput {
public:
    static constexpr const char* kExtension = "sk";
    static constexpr const char* kDataVersion = "070211";

    // One user of a frame read back.
    struct UserOutput {
        int32_t userId = 0;
        std::vector<Segment3D<double>> segments;
    };

    explicit SKOutput(Mode mode);

    // The driver whose users are written.
    void SetMFE(MultiUserFeatureExtractor* driver) { m_pMFE = driver; }
    const MultiUserFeatureExtractor* GetMFE() const { return m_pMFE; }

    // One frame of the driver's users that hold a current pose (none without
    // a driver). The file must have been opened and its header finalised
    // through the container.
    void Write(int frameId);
    // One user record: id and block of segments.
    void WriteUser(const FeatureExtractor* extractor);

    void InitializeData() override {}
    // One frame's users; false, with no users, for a malformed frame.
    bool ReadData() override;
    void ClearData() override { m_users.clear(); }
    // Whether the frame at the current position holds the users read last,
    // with the same segments; message names the first difference.
    bool CompareData(std::string* message) const override;

    // The users of the frame read last.
    const std::vector<UserOutput>& GetUsers() const { return m_users; }

    // Bytes of a user record without segments, and of one segment.
    static constexpr int32_t kUserRecordBytes = 3 * sizeof(int32_t);
    static constexpr int32_t kSegmentBytes = 6 * sizeof(float);

private:
    // One frame's users from in, positioned just after the frame's length.
    static bool ReadFrame(std::istream& in, std::vector<UserOutput>& users);
    // One user record of a frame that ends at frameEnd; false when it is
    // malformed or does not fit the rest of the frame.
    static bool ReadUser(std::istream& in, std::streamoff frameEnd, UserOutput& user);

    MultiUserFeatureExtractor* m_pMFE;
    std::vector<UserOutput> m_users;
    // The frame CompareData reads from the file.
    mutable std::vector<UserOutput> m_fileUsers;
};
