#pragma once

// Histories of the learned estimator's body statistics: a queue of values,
// and one that keeps only its newest `capacity` values.

#include <cstdint>
#include <deque>

template <typename T>
class ValueBuffer {
public:
    virtual void Clear() { m_values.clear(); }
    const std::deque<T>& Values() const { return m_values; }
    size_t Count() const { return m_values.size(); }

protected:
    ~ValueBuffer() = default;
    std::deque<T> m_values;
};

template <typename T>
class FixedSizeBuffer : public ValueBuffer<T> {
public:
    void SetCapacity(int32_t capacity) { m_capacity = capacity; }
    int32_t Capacity() const { return m_capacity; }
    void Add(T value) {
        this->m_values.push_back(value);
        while (static_cast<int64_t>(this->m_values.size()) > m_capacity) this->m_values.pop_front();
    }

private:
    int32_t m_capacity = 1;
};
