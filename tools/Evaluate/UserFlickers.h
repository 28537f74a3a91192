#pragma once

// Users that flicker: a user reported new, then leaving (reported lost, no
// longer reported, or still reported but no longer visible), and within a
// few frames a new user on the same true person, where one user should have
// lasted.

#include <cstddef>
#include <utility>
#include <vector>

#include "Evaluate/JsonWriter.h"

namespace vela::evaluate {

// A new user this many frames or fewer after the last one left is its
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
    // In the order of the first users' leaving.
    std::vector<Flicker> Flickers() const;
    void Write(JsonWriter& json) const;

private:
    // One life of a user id: a tracker may give an id again once lost.
    struct Life {
        int id = 0;
        int newFrame = -1;  // the frame it was reported new
        bool lost = false;  // reported lost, or no longer reported
        bool visible = false;  // in the last frame
        int firstPerson = 0, lastPerson = 0;
        // Each frame it stopped being visible, with the person it covered last.
        std::vector<std::pair<int, int>> leaves;
    };
    // The index of the id's latest life (a new one for an id not seen yet).
    size_t Current(int id);

    std::vector<Life> m_lives;
};

}  // namespace vela::evaluate
