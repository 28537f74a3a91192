#pragma once

// What the harness's per-person runs share: their records kept by person
// index, made on first use, and a user record of their own refreshed with
// the driver's label statistics each frame.

#include <algorithm>
#include <memory>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/UserInfo.h"

namespace skeleton_test_kit {

// The person's record, made when missing.
template <typename T>
T& PersonRecord(std::vector<std::unique_ptr<T>>& people, int person) {
    if (static_cast<int>(people.size()) <= person) {
        people.resize(static_cast<size_t>(person) + 1);
    }
    std::unique_ptr<T>& record = people[static_cast<size_t>(person)];
    if (!record) {
        record.reset(new T);
    }
    return *record;
}

// The person's record, null when none was made.
template <typename T>
const T* FindPersonRecord(const std::vector<std::unique_ptr<T>>& people, int person) {
    return person >= 0 && person < static_cast<int>(people.size()) ? people[static_cast<size_t>(person)].get()
                                                                    : nullptr;
}

// The driver's label statistics of the frame (id, centre, boxes, depth
// range) into a user record bound to other body parameters.
inline void CopyLabelStatistics(const UserInfo& from, UserInfo& to) {
    to.userId = from.userId;
    to.com = from.com;
    std::copy(from.boundsPix, from.boundsPix + 7, to.boundsPix);
    to.depthBounds = from.depthBounds;
    to.boundsRW = from.boundsRW;
}

}  // namespace skeleton_test_kit
