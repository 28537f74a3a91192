#pragma once

// Users that flicker: a user reported new, then lost (or no longer
// reported), and within a few frames a new user on the same true person,
// where one user should have lasted.

#include <utility>
#include <vector>

#include "Evaluate/JsonWriter.h"

namespace vela::evaluate {

// A new user this many frames or fewer after the last was lost is its
// replacement.
constexpr int kFlickerFrames = 5;

class UserFlickers {
public:
    struct User {
        int id = 0;
        int state = 0;  // the public state bits: 1 visible, 2 new, 4 lost
    };
    // One frame's users and, for each person a user covers most, the pair
    // (user id, person id).
    void AddFrame(int frame, const std::vector<User>& users, const std::vector<std::pair<int, int>>& covers);

    struct Flicker {
        int person = 0;
        int id = 0;
        int newFrame = 0;
        int lostFrame = 0;
        int nextId = 0;
        int nextNewFrame = 0;
    };
    // In the order the first users were lost.
    std::vector<Flicker> Flickers() const;
    void Write(JsonWriter& json) const;

private:
    // One life of a user id: a tracker may give an id again once lost.
    struct Life {
        int id = 0;
        int newFrame = -1;   // the frame it was reported new
        int lostFrame = -1;  // reported lost, or the first frame without it
        int firstPerson = 0, lastPerson = 0;
        bool present = false;
    };
    Life& Current(int id);

    std::vector<Life> m_lives;
};

}  // namespace vela::evaluate
