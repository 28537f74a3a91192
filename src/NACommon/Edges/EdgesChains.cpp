/*
 * Turns the suppressed pixel lists into chains, cuts and joins them, and builds the Edge objects
 * the queries read. ChainingWithLink5x5 marks strong then weak pixels in chainMap, codes chains
 * into chainPoints and attaches a ChainInfo per point from chainInfos. BreakEdgeSingle cuts each
 * chain where its deeper side flips and orients the pieces, and LinkEdges2 joins the pieces into
 * linkedPoints. ArrangeEdges keeps long or mostly strong chains and builds an Edge of linked
 * EdgePixels for each. Each stage reads the collection the previous one filled, so they must run
 * in Update's order.
 */
#include <algorithm>

#include "NACommon/Edges/Edges.h"
#include "NACommon/NACommonData.h"

namespace {

// Marks the listed pixels in the chain map with their value (and a bit).
void MarkPixels(Array2D<int16_t>& map, const Array<PointChain>& pixels, const unsigned short* values, int width,
                int16_t bit) {
    for (int i = 0; i < pixels.Size(); ++i) {
        const int at = pixels[i].y * width + pixels[i].x;
        // A mark is the pixel's hybrid value with the bit ORed in; Chaining passes a zero bit.
        map.Data()[at] = static_cast<int16_t>(values[at] | bit);
    }
}

// Clears what the coder left of the listed pixels (those it had no room for).
void UnmarkPixels(Array2D<int16_t>& map, const Array<PointChain>& pixels, int width) {
    for (int i = 0; i < pixels.Size(); ++i) {
        map.Data()[pixels[i].y * width + pixels[i].x] = 0;
    }
}

}  // namespace

void Edges::EncodeStrongThenWeak(PointChainsCollection& out, Array<PointChain>& points, IChainCodeSearcher& searcher,
                                 int16_t strongBit) {
    const unsigned short* values = hybridMap->Data();
    MarkPixels(chainMap, strongPixels, values, width, strongBit);
    MarkPixels(chainMap, weakPixels, values, width, 0);
    searcher.threshold = jumpStep;
    const int capacity = points.Capacity();
    // The strong pass fills points from the start, and its return is taken as its point count. The
    // weak pass continues after it in the capacity left, so every point below strongPoints and
    // every chain below strongChains came from a strong seed.
    const int strongPoints =
        coder.Encode(out, points.Data(), capacity, strongPixels.Data(), strongPixels.Size(), chainMap.Data(), width,
                     codeBuffer.Data(), codeBuffer.Capacity() * 4, nullptr, searcher);
    bool overflow = coder.Overflowed();
    const int strongChains = out.Size();
    coder.Encode(out, points.Data() + strongPoints, capacity - strongPoints, weakPixels.Data(), weakPixels.Size(),
                 chainMap.Data(), width, codeBuffer.Data(), codeBuffer.Capacity() * 4, nullptr, searcher);
    overflow = overflow || coder.Overflowed();
    // On overflow in either pass, every listed pixel is zeroed in chainMap whether or not the
    // coder reached it, so no mark from this frame carries into the next.
    if (overflow) {
        NoteOverflow("chained pixels or chains");
        UnmarkPixels(chainMap, strongPixels, width);
        UnmarkPixels(chainMap, weakPixels, width);
    }
    // Runs even after an overflow, over whatever the passes stored.
    CollectDataChain(out, strongChains, strongPoints, chainInfos.Data(), points.Data(), width);
}

void Edges::ChainingWithLink5x5() {
    chains.Clear();
    CChainCodeSearcher searcher;
    EncodeStrongThenWeak(chains, chainPoints, searcher, kStrongBit);
    connector.MarkCyclic(chains, linkRadius, twiceStep);
    ChainConnectorMeta::ReorderZigzag(chains);
}

void Edges::Chaining() {
    brokenChains.Clear();
    CCCSearcher3x3 searcher;
    // Writes chainInfos from index 0, as ChainingWithLink5x5 does, so infos that chainPoints'
    // points refer to are rewritten.
    EncodeStrongThenWeak(brokenChains, linkedPoints, searcher, 0);
}

void Edges::CollectDataChain(PointChainsCollection& chainSet, int strongChains, int strongPoints, ChainInfo* infos,
                             PointChain* points, int pitch) {
    const unsigned short* map = hybridMap->Data();
    for (int c = 0; c < chainSet.Size(); ++c) {
        // BreakEdgeSingle copies this strong-pass flag to each piece.
        chainSet[c].value = c < strongChains ? 1 : 0;
    }
    // Point i takes infos[i], so infos must hold at least totalItems entries laid out like the
    // points.
    const int total = chainSet.totalItems;
    for (int i = 0; i < total; ++i) {
        ChainInfo& info = infos[i];
        CollectPixelData(info, points[i], map, pitch);
        info.strong = static_cast<int16_t>(i < strongPoints ? 1 : 0);
        points[i].info = &info;
    }
}

void Edges::CollectPixelData(ChainInfo& info, const PointChain& point, const unsigned short* map, int pitch) const {
    const int at = point.y * pitch + point.x;
    const int v = map[at];
    const int s = sideStep;
    // A neighbour is deeper when its value is at least sideStep above the pixel's. With one deeper
    // side, that side wins. With two, the side whose excess is more than twice the other's wins,
    // else 0: v 100, sideStep 4, before 110 and after 130 give 30 > 2*10, so +1.
    auto side = [&](int before, int after) -> int16_t {
        const bool beforeDeeper = before >= v + s;
        const bool afterDeeper = after >= v + s;
        if (!afterDeeper) {
            return static_cast<int16_t>(beforeDeeper ? -1 : 0);
        }
        if (!beforeDeeper) {
            return 1;
        }
        const int dl = before - v;
        const int dr = after - v;
        return static_cast<int16_t>(dr > 2 * dl ? 1 : (dl > 2 * dr ? -1 : 0));
    };
    info.value = static_cast<int16_t>(v);
    info.farSideX = side(map[at - 1], map[at + 1]);
    info.farSideY = side(map[at - pitch], map[at + pitch]);
}

void Edges::BreakEdges(PointChainsCollection& out, PointChainsCollection& in) {
    for (int c = 0; c < in.Size(); ++c) {
        BreakEdgeSingle(out, in[c]);
    }
}

void Edges::BreakEdgeSingle(PointChainsCollection& out, PointChainT& chain) {
    const int count = chain.count;
    // Chains of three points or fewer give no piece, so they leave the set.
    if (count <= 3) {
        return;
    }
    PointChain* p = chain.items;
    auto sideOf = [p](int i) {
        const ChainInfo& info = *static_cast<const ChainInfo*>(p[i].info);
        // Cross product of the chord from point i-1 to i+1 with the far-side vector. Its sign
        // tells which side of the walking direction the deeper side lies on, and it is 0 when the
        // far side is unset or parallel.
        return (p[i + 1].x - p[i - 1].x) * info.farSideY + (p[i - 1].y - p[i + 1].y) * info.farSideX;
    };
    auto emit = [&](int start, int end, int reference, bool whole) {
        if (reference > 0) {
            // Pieces with the deeper side positive are reversed in place, so every piece has its
            // deeper side on the same side of its order.
            ReverseInplace(p + start, end - start);
        }
        PointChainT* piece = out.Add(p + start, end - start);
        if (piece == nullptr) {
            NoteOverflow("chains");
            return false;
        }
        piece->value = chain.value;
        piece->kind = 1;
        // Only an uncut chain keeps its cyclic flag.
        piece->cyclic = whole && chain.cyclic;
        return true;
    };
    int reference = sideOf(1);
    int start = 0;
    for (int i = 2; i <= count - 2; ++i) {
        const int s = sideOf(i);
        if (reference == 0) {
            reference = s;
        } else if (s != 0 && (s > 0) != (reference > 0)) {
            if (!emit(start, i, reference, false)) {
                // The rest of this chain is dropped, but BreakEdges still tries later chains.
                return;
            }
            start = i;
            reference = s;
        }
    }
    // The tail piece needs two points, and it counts as whole only when no cut happened.
    if (count - start >= 2) {
        emit(start, count, reference, start == 0);
    }
}

void Edges::LinkEdges2() {
    // The ordered set requires opposite ends, so the oriented pieces join head to tail into
    // linkedPoints.
    connector.Set(width, width, height, &orderedConnectFunctions);
    connector.ConnectRawChains(brokenChains, chains, linkedPoints.Data(), linkedPoints.Capacity());
    if (connector.Overflowed()) {
        NoteOverflow("chain ends or linked points");
    }
}

void Edges::LinkEdges() {
    connector.Set(width, width, height, &connectFunctions);
    // The unordered set lets any two ends join, and the results go into chainPoints.
    connector.ConnectRawChains(brokenChains, chains, chainPoints.Data(), chainPoints.Capacity());
    if (connector.Overflowed()) {
        NoteOverflow("chain ends or linked points");
    }
}

namespace {

int StrongPoints(const PointChainT& chain) {
    int strong = 0;
    for (int i = 0; i < chain.count; ++i) {
        strong += static_cast<const Edges::ChainInfo*>(chain.items[i].info)->strong != 0 ? 1 : 0;
    }
    return strong;
}

// Chains of 10 or more points are kept outright. From 3 to 9 points a strict strong majority is
// needed: 6 points with 3 strong are dropped, and with 4 strong they are kept.
bool Keep(const PointChainT& chain, int strong) { return chain.count > 2 && (chain.count > 9 || 2 * strong > chain.count); }

}  // namespace

bool Edges::BuildEdge(const PointChainT& chain, int strongCount, bool withWorldFloat, bool list) {
    Pool<EdgePixel>& slot = edgePixels->GetCurrent();
    // Room for the edge, all its pixels and the list entry is checked up front, so the pushes
    // below cannot stop mid-edge. A full edgeList is reported as edge pixels.
    if (chain.count < 1 || edges.Size() >= edges.Capacity() || slot.Size() + chain.count > slot.Capacity() ||
        (list && edgeList.Size() >= edgeList.Capacity())) {
        NoteOverflow(edges.Size() >= edges.Capacity() ? "edges" : "edge pixels");
        return false;
    }
    const int index = edges.Size();
    Edge& edge = *edges.Push();
    edge.Init(index, this);
    EdgePixel* previous = nullptr;
    for (int i = 0; i < chain.count; ++i) {
        const PointChain& point = chain.items[i];
        const ChainInfo& info = *static_cast<const ChainInfo*>(point.info);
        EdgePixel& pixel = *slot.Push();
        // This lets PixelAt find the pixel; ArrangeEdges clears pixelMap first, so only this
        // update's pixels are found.
        pixelMap.Data()[point.y * width + point.x] = &pixel;
        const int v = static_cast<uint16_t>(info.value);
        // A value outside either hub table gives 0.
        const unsigned short shift = v < data->m_nHybridLUTSize ? hybridToShift[v] : 0;
        const unsigned short depth = shift < data->m_nShiftTableSize ? shiftToDepth[shift] : 0;
        if (withWorldFloat) {
            // World y is centerY minus y, so it grows upwards. Both axes scale by depth times the
            // pixel size factor.
            const float f = converter->m_fPixelSizeFactor * depth;
            pixel.Init(Vector3D<int>(point.x, point.y, shift),
                       Vector3D<float>((point.x - converter->m_fCenterX) * f, (converter->m_fCenterY - point.y) * f,
                                       depth),
                       info.strong != 0);
        } else {
            const Vector3D<int> world = converter->WorldPtInt(point.x, point.y, depth);
            pixel.Init(point.x, point.y, shift, world.x, world.y, depth, info.strong != 0);
        }
        pixel.farSideX = info.farSideX;
        pixel.farSideY = info.farSideY;
        pixel.edge = &edge;
        pixel.next = nullptr;
        pixel.hybridValue = v;
        // Pixels are linked through next in chain order, and the first and last become the edge's
        // ends.
        if (previous != nullptr) {
            previous->next = &pixel;
        }
        previous = &pixel;
        if (i == 0) {
            edge.first = &pixel;
        }
    }
    edge.cyclic = chain.cyclic;
    edge.strongCount = strongCount;
    edge.length = chain.count;
    edge.last = previous;
    if (list) {
        edgeList.Push(&edge);
    }
    return true;
}

void Edges::ArrangeEdges(PointChainsCollection& chainSet) {
    edges.Clear();
    edgeList.Clear();
    if (!edgePixels) {
        return;
    }
    // The current slot and pixelMap are reset together, so their pointers only refer to this
    // update's pixels.
    edgePixels->GetCurrent().Clear();
    std::fill(pixelMap.Data(), pixelMap.Data() + width * height, nullptr);
    for (int c = 0; c < chainSet.Size(); ++c) {
        const PointChainT& chain = chainSet[c];
        if (chain.count <= 2) {
            continue;
        }
        const int strong = StrongPoints(chain);
        // The first edge that does not fit ends the pass, and later chains are dropped.
        if (Keep(chain, strong) && !BuildEdge(chain, strong, false, false)) {
            return;
        }
    }
}

void Edges::ArrangeEdges(PointChainsCollection& in, PointChain* points, PointChainsCollection& out) {
    int copied = 0;
    for (int c = 0; c < in.Size(); ++c) {
        const PointChainT& chain = in[c];
        if (chain.count <= 2) {
            continue;
        }
        const int strong = StrongPoints(chain);
        if (!Keep(chain, strong)) {
            continue;
        }
        // Kept chains are packed back to back in points, and the copy's value becomes its
        // strong-point count rather than the strong flag.
        std::copy(chain.items, chain.items + chain.count, points + copied);
        PointChainT* copy = out.Add(points + copied, chain.count);
        if (copy == nullptr) {
            NoteOverflow("chains");
            // A full output stops the copy, and chains already copied stay.
            return;
        }
        copy->value = strong;
        copy->cyclic = chain.cyclic;
        copy->kind = chain.kind;
        copied += chain.count;
    }
}
