/*
 * Keeps an edge as a singly linked list of pixels from first to last, with its length, its count
 * of strong pixels and a link pixel at each end toward other edges. PushBack builds the list and
 * stamps each pixel with its edge, and Split relies on that stamp to find where the edge's own
 * pixels stop. Reverse, SwallowEdge and Split rewrite next pointers while keeping length and
 * strongCount in step. Indexing goes by pointer offset from first, not by following next.
 */
#include "NACommon/Edges/Edge.h"

#include <string>
#include <utility>

#include "QuorLibrary/Utilities/FatalError.h"

void Edge::Init(int edgeId, Edges* edgeOwner) {
    id = edgeId;
    owner = edgeOwner;
    strongCount = 0;
    cyclic = false;
    length = 0;
    first = nullptr;
    last = nullptr;
    firstLink = nullptr;
    lastLink = nullptr;
    valid = true;
    splitSign = 0;
}

// Clears p->next, so a caller walking a list must read the following pixel first, as Split does.
void Edge::PushBack(EdgePixel* p) {
    if (last != nullptr) {
        last->next = p;
    } else {
        first = p;
    }
    last = p;
    p->next = nullptr;
    p->edge = this;
    ++length;
    if (p->strong) {
        ++strongCount;
    }
}

// Walks only as far as last, so pixels linked after it are left alone, and the old first ends with
// a null next. The end links swap even for a single pixel.
void Edge::Reverse() {
    if (first != last) {
        EdgePixel* previous = nullptr;
        EdgePixel* current = first;
        while (current != nullptr) {
            EdgePixel* following = current->next;
            current->next = previous;
            if (current == last) {
                break;
            }
            previous = current;
            current = following;
        }
        std::swap(first, last);
    }
    std::swap(firstLink, lastLink);
}

// When end is first, fills firstLink if it is free, otherwise lastLink. For a one-pixel edge, the
// first call fills firstLink and a second call fills lastLink.
void Edge::LinkThroughPixels(const EdgePixel* end, const EdgePixel* other) {
    if (end == first && firstLink == nullptr) {
        firstLink = const_cast<EdgePixel*>(other);
    } else {
        lastLink = const_cast<EdgePixel*>(other);
    }
}

void Edge::LinkThroughPixels1(const EdgePixel* other, bool atFirst) {
    (atFirst ? firstLink : lastLink) = const_cast<EdgePixel*>(other);
}

// Appends other after last or puts it before first; its counts are added and it is marked invalid.
void Edge::SwallowEdge(Edge& other, bool atLast) {
    if (other.first != nullptr) {
        if (first == nullptr) {
            first = other.first;
            last = other.last;
        } else if (atLast) {
            last->next = other.first;
            last = other.last;
        } else {
            other.last->next = first;
            first = other.first;
        }
    }
    length += other.length;
    strongCount += other.strongCount;
    other.valid = false;
}

// Pixels after at move to tail, which takes over lastLink, and this edge now ends at at and is no
// longer cyclic. Example: splitting a 10-pixel edge at its 4th pixel leaves 4 pixels here and puts
// 6 in tail.
void Edge::Split(EdgePixel* at, Edge& tail, int tailId, int sign) {
    if (first == nullptr) {
        return;
    }
    tail.Init(tailId, nullptr);
    tail.splitSign = sign;
    // Pixels beyond this edge's last one are not its own, whatever their link.
    EdgePixel* p = (at == last) ? nullptr : at->next;
    while (p != nullptr && p->edge != nullptr && p->edge->id == id) {
        EdgePixel* following = (p == last) ? nullptr : p->next;
        tail.PushBack(p);
        p = following;
    }
    length -= tail.length;
    strongCount -= tail.strongCount;
    last = at;
    at->next = nullptr;
    tail.lastLink = lastLink;
    lastLink = nullptr;
    cyclic = false;
}

// Example: on a cyclic edge of length 5, index 7 gives pixel 2 and index -1 gives pixel 4. Any
// other index out of range is a fatal error.
EdgePixel* Edge::operator[](int i) const {
    if (i >= 0 && i < length) {
        return first + i;
    }
    if (cyclic && length > 0) {
        int wrapped = i % length;
        if (wrapped < 0) {
            wrapped += length;
        }
        return first + wrapped;
    }
    const std::string message =
        "Edge: pixel index " + std::to_string(i) + " outside an edge of length " + std::to_string(length);
    FatalError("Edge::operator[]", __FILE__, __LINE__, message.c_str());
}

std::ostream& operator<<(std::ostream& out, const Edge& edge) {
    if (edge.first == nullptr || edge.length == 0) {
        return out << "empty edge";
    }
    return out << edge.first->position << ' ' << edge.last->position << " length=" << edge.length
               << ",strong=" << (edge.IsStrong() ? 1 : 0) << ",cyclic=" << (edge.cyclic ? 1 : 0);
}
