#include "Evaluate/UserFlickers.h"

#include <Vela.h>

#include <algorithm>

namespace vela::evaluate {

UserFlickers::Life& UserFlickers::Current(int id) {
    for (auto it = m_lives.rbegin(); it != m_lives.rend(); ++it) {
        if (it->id == id) return *it;
    }
    m_lives.emplace_back();
    m_lives.back().id = id;
    return m_lives.back();
}

void UserFlickers::AddFrame(int frame, const std::vector<User>& users,
                            const std::vector<std::pair<int, int>>& covers) {
    std::vector<int> reported;
    for (const User& u : users) {
        Life* life = &Current(u.id);
        if ((u.state & VELA_USER_STATE_NEW) != 0 && (life->newFrame >= 0 || life->lostFrame >= 0)) {
            // The id given again: a life of its own.
            m_lives.emplace_back();
            m_lives.back().id = u.id;
            life = &m_lives.back();
        }
        if ((u.state & VELA_USER_STATE_NEW) != 0 && life->newFrame < 0) life->newFrame = frame;
        if ((u.state & VELA_USER_STATE_LOST) != 0 && life->lostFrame < 0) life->lostFrame = frame;
        reported.push_back(u.id);
    }
    for (Life& life : m_lives) {
        const bool here = std::find(reported.begin(), reported.end(), life.id) != reported.end();
        if (life.present && !here && life.lostFrame < 0) life.lostFrame = frame;
        life.present = here && life.lostFrame < 0;
    }
    for (const auto& [id, person] : covers) {
        Life& life = Current(id);
        if (life.firstPerson == 0) life.firstPerson = person;
        life.lastPerson = person;
    }
}

std::vector<UserFlickers::Flicker> UserFlickers::Flickers() const {
    std::vector<Flicker> flickers;
    for (const Life& gone : m_lives) {
        if (gone.newFrame < 0 || gone.lostFrame < 0 || gone.lastPerson == 0) continue;
        const Life* next = nullptr;
        for (const Life& life : m_lives) {
            if (&life == &gone || life.firstPerson != gone.lastPerson || life.newFrame < gone.lostFrame ||
                life.newFrame > gone.lostFrame + kFlickerFrames) {
                continue;
            }
            if (next == nullptr || life.newFrame < next->newFrame) next = &life;
        }
        if (next != nullptr) {
            flickers.push_back({gone.lastPerson, gone.id, gone.newFrame, gone.lostFrame, next->id, next->newFrame});
        }
    }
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
