#pragma once

// Where a virtual operation sits in its class's table of virtual operations,
// by the Itanium C++ ABI that GCC and Clang follow on x86-64 Linux: a pointer
// to a virtual member function holds 1 + the byte offset of its entry from
// the table's address point (a non-virtual one holds the function's address,
// which is even). Overloads are picked by casting to their exact type.

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace vela_test {

// The slot of a virtual operation, -1 for a non-virtual one.
template <typename Member>
std::ptrdiff_t VirtualSlot(Member member) {
    static_assert(std::is_member_function_pointer<Member>::value, "a pointer to a member function");
    static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t), "the Itanium C++ ABI's member function pointer");
    std::ptrdiff_t words[2];
    std::memcpy(words, &member, sizeof words);
    if ((words[0] & 1) == 0) {
        return -1;
    }
    return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// The slots of several operations, in the order given.
template <typename... Members>
std::vector<std::ptrdiff_t> VirtualSlots(Members... members) {
    return {VirtualSlot(members)...};
}

// first, first + 1, ..., first + count - 1: what VirtualSlots gives for
// operations that follow one another from slot first (a virtual destructor
// takes two slots, the complete and the deleting one).
inline std::vector<std::ptrdiff_t> ConsecutiveSlots(std::ptrdiff_t first, std::ptrdiff_t count) {
    std::vector<std::ptrdiff_t> slots;
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        slots.push_back(first + i);
    }
    return slots;
}

}  // namespace vela_test
