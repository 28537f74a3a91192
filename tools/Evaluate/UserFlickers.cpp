/*
 * Follows each reported user id frame by frame as one or more lives and finds flickers. A flicker
 * is a life that was reported new and stopped being visible while covering a true person, followed
 * within kFlickerFrames frames by another life that was reported new on that same person. AddFrame
 * must be called once per frame, in frame order. Each call updates the shared m_lives from the
 * users' state bits, marks unreported lives lost, and then records the persons covered. Flickers
 * matches every life's leaves against the other lives, and Write emits them as a JSON array.
 */
#include "Evaluate/UserFlickers.h"

#include <Vela.h>

#include <algorithm>

namespace vela::evaluate {

// Searches from the back, so the latest life of a reused id is found. An unseen id gets a fresh
// life whose newFrame is still -1.
size_t UserFlickers::Current(int id) {
    for (size_t i = m_lives.size(); i-- > 0;) {
        if (m_lives[i].id == id) return i;
    }
    m_lives.emplace_back();
    m_lives.back().id = id;
    return m_lives.size() - 1;
}

void UserFlickers::AddFrame(int frame, const std::vector<User>& users,
                            const std::vector<std::pair<int, int>>& covers) {
    std::vector<size_t> reported;
    for (const User& u : users) {
        size_t index = Current(u.id);
        // A NEW bit on a life that already has a new frame, or is already lost, starts a further
        // life, so each life keeps at most one newFrame.
        if ((u.state & VELA_USER_STATE_NEW) != 0 && (m_lives[index].newFrame >= 0 || m_lives[index].lost)) {
            // The id given again: a life of its own.
            m_lives.emplace_back();
            m_lives.back().id = u.id;
            index = m_lives.size() - 1;
        }
        Life* life = &m_lives[index];
        if ((u.state & VELA_USER_STATE_NEW) != 0 && life->newFrame < 0) life->newFrame = frame;
        const bool visible = (u.state & VELA_USER_STATE_VISIBLE) != 0 && (u.state & VELA_USER_STATE_LOST) == 0;
        // A leave is recorded only on the change from visible to not visible. It carries the
        // person of the previous frame, because this frame's covers are applied later.
        if (life->visible && !visible) life->leaves.emplace_back(frame, life->lastPerson);
        life->visible = visible;
        if ((u.state & VELA_USER_STATE_LOST) != 0) life->lost = true;
        reported.push_back(index);
    }
    for (size_t i = 0; i < m_lives.size(); ++i) {
        Life& life = m_lives[i];
        // Lives already lost, or reported in this frame, are left alone.
        if (life.lost || std::find(reported.begin(), reported.end(), i) != reported.end()) continue;
        // No longer reported: gone.
        if (life.visible) life.leaves.emplace_back(frame, life.lastPerson);
        life.visible = false;
        life.lost = true;
    }
    for (const auto& [id, person] : covers) {
        Life& life = m_lives[Current(id)];
        // Person 0 never sets firstPerson, so the first nonzero cover does.
        if (life.firstPerson == 0) life.firstPerson = person;
        life.lastPerson = person;
    }
}

std::vector<UserFlickers::Flicker> UserFlickers::Flickers() const {
    std::vector<Flicker> flickers;
    for (const Life& gone : m_lives) {
        if (gone.newFrame < 0) continue;
        for (const auto& [leftFrame, person] : gone.leaves) {
            if (person == 0) continue;
            const Life* next = nullptr;
            for (const Life& life : m_lives) {
                // A candidate is another life whose first person is the same and that became new
                // in [leftFrame, leftFrame + kFlickerFrames]. For example, a leave at frame 40
                // matches new frames 40 to 45.
                if (&life == &gone || life.firstPerson != person || life.newFrame < leftFrame ||
                    life.newFrame > leftFrame + kFlickerFrames) {
                    continue;
                }
                // Of several candidates, the earliest new one is the replacement.
                if (next == nullptr || life.newFrame < next->newFrame) next = &life;
            }
            if (next != nullptr) flickers.push_back({person, gone.id, gone.newFrame, leftFrame, next->id, next->newFrame});
        }
    }
    // The stable sort keeps the order of m_lives among flickers that left on the same frame.
    std::stable_sort(flickers.begin(), flickers.end(),
                     [](const Flicker& a, const Flicker& b) { return a.lostFrame < b.lostFrame; });
    return flickers;
}

void UserFlickers::Write(JsonWriter& json) const {
    json.BeginArray();
    for (const Flicker& f : Flickers()) {
        json.BeginObject();
        json.Key("person").Integer(f.person);
        json.Key("id").Integer(f.id);
        json.Key("new_frame").Integer(f.newFrame);
        json.Key("lost_frame").Integer(f.lostFrame);
        json.Key("next_id").Integer(f.nextId);
        json.Key("next_new_frame").Integer(f.nextNewFrame);
        json.EndObject();
    }
    json.EndArray();
}

}  // namespace vela::evaluate
