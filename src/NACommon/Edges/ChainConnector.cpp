/*
 * Joins pixel chains end to end and copies each joined run out as one chain. ConnectRawChains runs
 * the steps in a fixed order: ChainToConnectElm turns each accepted chain into a head end and a
 * tail end, bins them by row, sorts each row by x and closes it with a sentinel. GetMatchListAll
 * then alternates between the A and B end arrays, linking pairs of ends that choose each other.
 * CompactMatchesAll2 walks those links into the caller's point buffer, and MarkCyclic and
 * ReorderZigzag post-process the output. Initialize must run first, because it sizes the arrays
 * and bins that later steps index. Any end, candidate, chain or point that is dropped sets the one
 * overflow flag.
 */
#include "NACommon/Edges/ChainConnector.h"

#include <algorithm>
#include <cstdlib>

#include "NACommon/Edges/StraightSegments.h"
#include "OSLayer/XnLog.h"

namespace {

// round(100 * sqrt(d2)) for d2 = 0 .. 33.
const int kMagnitudes[34] = {0,   100, 141, 173, 200, 224, 245, 265, 283, 300, 316, 332, 346, 361, 374, 387, 400,
                             412, 424, 436, 447, 458, 469, 480, 490, 500, 510, 520, 529, 539, 548, 557, 566, 574};

}  // namespace

// Stores the search settings and, given a functions object, sizes the buffers the connection steps
// index: each end array holds maxElements ends plus one sentinel per row bin and one spare. The
// bins are reallocated only when rowBins exceeds the number already held, so a smaller later value
// keeps the larger pool. A negative rowWindow becomes 0, which limits the search to the end's own
// row. With a null functions object, only the settings change.
void ChainConnectorMeta::Initialize(CChainConnectorFunctions* functions, int searchRadius, int rowWindow,
                                    int cyclicValueDifference) {
    m_pFunctions = functions;
    m_nSearchRadius = searchRadius;
    m_nRowWindow = std::max(rowWindow, 0);
    m_nCyclicValueDifference = cyclicValueDifference;
    if (functions == nullptr) {
        return;
    }
    // Each row's sentinel needs a slot beside the ends.
    const int slots = std::max(functions->maxElements, 0) + std::max(functions->rowBins, 0) + 1;
    m_endsA.EnsureCapacity(slots, false);
    m_endsB.EnsureCapacity(slots, false);
    m_rowsA.Reserve(std::max(functions->rowBins, 1), true);
    m_rowsB.Reserve(std::max(functions->rowBins, 1), true);
    m_rowsA.Clear();
    m_rowsB.Clear();
    if (functions->rowBins > m_nBins) {
        m_bins.reset(new CapacityTemplatedPool<ConnectSortElm1, kEndsPerRow>[functions->rowBins]);
        m_nBins = functions->rowBins;
    }
}

// Sets the layout for the next connection; a null functions argument keeps the object given
// before.
void ChainConnectorMeta::Set(int first, int width, int rows, CChainConnectorFunctions* functions) {
    m_nFirst = first;
    m_nWidth = width;
    m_nRows = rows;
    if (functions != nullptr) {
        m_pFunctions = functions;
    }
}

// ConnectRawChains clears m_bOverflow, so only the first overflow of each connection logs a
// warning.
void ChainConnectorMeta::NoteOverflow() {
    if (!m_bOverflow) {
        m_bOverflow = true;
        xnLogWarning(XN_LOG_MASK_ALL, "Chain connector: more ends or points than it holds; the rest take no part");
    }
}

// A negative capacity turns the check off. Example: with capacity 100 and 95 points copied, 8 more
// points make 103, so the overflow is noted and false is returned.
bool ChainConnectorMeta::HasRoom(int copied, int more) {
    if (m_nOutCapacity >= 0 && copied + more > m_nOutCapacity) {
        NoteOverflow();
        return false;
    }
    return true;
}

void ChainConnectorMeta::ChainToElm(CConnectElm1& end, PointChainT* chain, const PointChain& point,
                                    E_CHAIN_ORIENTATION orientation) const {
    end.x = point.x;
    end.y = point.y;
    end.value = m_pFunctions->GetConnectElmVal(point);
    end.end = orientation;
    end.chain = chain;
    // Starting with no match lets GetBestFit leave the end unmatched when nothing fits.
    end.match = nullptr;
}

// The order matters: MarkCyclic reads the chains that compaction writes, and ReorderZigzag reads
// the cyclic flags that MarkCyclic sets. With no functions object set, the call returns 0 and raw
// is left as it is.
int ChainConnectorMeta::ConnectRawChains(PointChainsCollection& raw, PointChainsCollection& out,
                                         PointChain* outPoints, int outCapacity) {
    m_bOverflow = false;
    m_nOutCapacity = outCapacity;
    m_rowsA.Clear();
    out.Clear();
    if (m_pFunctions == nullptr) {
        return 0;
    }
    if (m_nRows > m_nBins) {
        // Rows past the bins take no part rather than index past them.
        NoteOverflow();
        m_nRows = m_nBins;
    }
    ChainToConnectElm(raw);
    GetMatchListAll();
    // allowLeftStart is false here, so a run can only start from a chain that has a right link.
    const int copied = CompactMatchesAll2(outPoints, out, raw, false);
    MarkCyclic(out, m_nSearchRadius, m_nCyclicValueDifference);
    ReorderZigzag(out);
    return copied;
}

// Builds the input of the first pass. Each accepted non-empty chain puts its head end and then its
// tail end into m_endsB, in chain order. Each end is then binned by y, and the bins are sorted by
// x and copied row by row into m_endsA, each row followed by a sentinel whose null chain stops
// every scan in GetMatchList.
void ChainConnectorMeta::ChainToConnectElm(PointChainsCollection& raw) {
    const int maxEnds = std::max(m_pFunctions->maxElements, 0);
    m_nEndsB = 0;
    for (int c = 0; c < raw.Size(); ++c) {
        PointChainT& chain = raw[c];
        if (chain.count < 1 || !m_pFunctions->shouldConnectChain(chain)) {
            continue;
        }
        // A chain adds both of its ends or neither, so no chain is binned with only one end.
        if (m_nEndsB + 2 > maxEnds) {
            NoteOverflow();
            break;
        }
        ChainToElm(m_endsB[m_nEndsB++], &chain, chain.First(), CHAIN_HEAD);
        ChainToElm(m_endsB[m_nEndsB++], &chain, chain.Last(), CHAIN_TAIL);
    }
    for (int r = 0; r < m_nRows; ++r) {
        m_bins[r].Clear();
    }
    for (int i = 0; i < m_nEndsB; ++i) {
        CConnectElm1& end = m_endsB[i];
        // Ends outside the rows, or past kEndsPerRow in one row, take no part in matching; their
        // chains can still be copied alone later.
        if (end.y < 0 || end.y >= m_nRows || m_bins[end.y].Size() >= kEndsPerRow) {
            NoteOverflow();
            continue;
        }
        ConnectSortElm1* slot = m_bins[end.y].Push();
        slot->key = end.x;
        slot->element = &end;
    }
    m_nEndsA = 0;
    for (int r = 0; r < m_nRows; ++r) {
        CapacityTemplatedPool<ConnectSortElm1, kEndsPerRow>& bin = m_bins[r];
        std::sort(bin.Elements(), bin.Elements() + bin.Size(),
                  [](const ConnectSortElm1& a, const ConnectSortElm1& b) { return a.key < b.key; });
        // Taken before the row's ends are copied, so the row starts at its first end, or at its
        // sentinel when the bin is empty.
        CConnectElm1* rowStart = &m_endsA[m_nEndsA];
        for (int i = 0; i < bin.Size(); ++i) {
            m_endsA[m_nEndsA++] = *bin[i].element;
        }
        CConnectElm1& sentinel = m_endsA[m_nEndsA++];
        sentinel = CConnectElm1();
        sentinel.x = m_nWidth + 1000;
        sentinel.y = r;
        // The count includes the sentinel. A row is added for every r, even an empty one, so
        // rows[r] holds exactly the ends whose y is r.
        m_rowsA.Add(rowStart, bin.Size() + 1);
    }
}

// Repeats matching until every end is either linked or known to have no fit, or until kMaxPasses
// passes have run; ends leaves out the one sentinel per row. Each pass reads one end array and
// writes the unresolved ends into the other, and the pointers then swap. m_endsB can be
// overwritten because its first content was already copied into m_endsA.
void ChainConnectorMeta::GetMatchListAll() {
    const int ends = m_rowsA.totalItems - m_nRows;
    EndRows* current = &m_rowsA;
    EndRows* other = &m_rowsB;
    Array<CConnectElm1>* currentEnds = &m_endsA;
    Array<CConnectElm1>* otherEnds = &m_endsB;
    int* currentCount = &m_nEndsA;
    int* otherCount = &m_nEndsB;
    int resolved = 0;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        GetMatchList(*current);
        other->Clear();
        resolved += ReorderMutualFits(*currentEnds, *currentCount, *other, *otherEnds);
        *otherCount = other->totalItems;
        if (resolved >= ends) {
            return;
        }
        std::swap(current, other);
        std::swap(currentEnds, otherEnds);
        std::swap(currentCount, otherCount);
    }
}

// For each end, collects the ends of other chains that lie within m_nSearchRadius in x and within
// m_nRowWindow rows. Example: with radius 2 and window 1, an end at x 10 in row 5 looks at x 8 to
// 12 in rows 4, 5 and 6. A row outside the map points at dummy, whose null chain ends the scan at
// once.
void ChainConnectorMeta::GetMatchList(EndRows& rows) {
    CConnectElm1 dummy;
    dummy.x = m_nWidth + 1 + m_nSearchRadius;
    dummy.y = -1;
    const int window = 2 * m_nRowWindow + 1;
    std::unique_ptr<CConnectElm1*[]> cursors(new CConnectElm1*[window]);
    CConnectElm1* candidates[kMaxCandidates];
    for (int r = 0; r < m_nRows && r < rows.Size(); ++r) {
        // The cursors are set once per row and only move forward: the row's ends are sorted by x,
        // so an end skipped for one end is also too far left for every later end in that row.
        for (int w = 0; w < window; ++w) {
            const int row = r - m_nRowWindow + w;
            cursors[w] = row >= 0 && row < rows.Size() ? rows[row].items : &dummy;
        }
        CConnectElm1* end = rows[r].items;
        for (; end->chain != nullptr; ++end) {
            int count = 0;
            for (int w = 0; w < window; ++w) {
                // Sentinels and the dummy end a row whatever x the ends hold.
                while (cursors[w]->chain != nullptr && cursors[w]->x < end->x - m_nSearchRadius) {
                    ++cursors[w];
                }
                for (CConnectElm1* c = cursors[w]; c->chain != nullptr && c->x <= end->x + m_nSearchRadius; ++c) {
                    // Skips both the end itself and the other end of the same chain.
                    if (c->chain == end->chain) {
                        continue;
                    }
                    // Candidates beyond kMaxCandidates are dropped, so rows earlier in the window
                    // keep their candidates first.
                    if (count < kMaxCandidates) {
                        candidates[count++] = c;
                    } else {
                        NoteOverflow();
                    }
                }
            }
            if (count > 0) {
                GetBestFit(*end, candidates, count);
            }
        }
    }
}

// Keeps the lowest cost that is strictly below noFitCost, and a tie keeps the earlier candidate.
// Example: with noFitCost 50 and costs 70, 30, 30, the second candidate is chosen. If no cost is
// below noFitCost, end.match stays null.
void ChainConnectorMeta::GetBestFit(CConnectElm1& end, CConnectElm1* const* candidates, int count) const {
    int best = m_pFunctions->noFitCost;
    CConnectElm1* choice = nullptr;
    for (int i = 0; i < count; ++i) {
        const int cost = m_pFunctions->Dist(end, *candidates[i]);
        if (cost < best) {
            best = cost;
            choice = candidates[i];
        }
    }
    if (choice != nullptr) {
        end.match = choice;
    }
}

// An end with no match is resolved as unjoinable. A pair whose ends chose each other is resolved
// by linking their chains, a head end through left and a tail end through right, and by recording
// which end of the partner was joined. Ends whose choice was not returned are copied with their
// match cleared, for the next pass. Both ends of a linked pair are counted. Sentinels are copied
// too and close each row, so every y keeps its own row.
int ChainConnectorMeta::ReorderMutualFits(const Array<CConnectElm1>& ends, int count, EndRows& outRows,
                                          Array<CConnectElm1>& outEnds) {
    int resolved = 0;
    int written = 0;
    int rowStart = 0;
    for (int i = 0; i < count; ++i) {
        const CConnectElm1& end = ends[i];
        if (end.chain == nullptr) {
            outEnds[written++] = end;
            outRows.Add(&outEnds[rowStart], written - rowStart);
            outRows[outRows.Size() - 1].kind = 1;
            rowStart = written;
        } else if (end.match == nullptr) {
            ++resolved;
        } else if (end.match->match == &end) {
            ++resolved;
            if (end.end == CHAIN_HEAD) {
                end.chain->left = end.match->chain;
                end.chain->leftIsHead = end.match->end == CHAIN_HEAD;
            } else {
                end.chain->right = end.match->chain;
                end.chain->rightIsHead = end.match->end == CHAIN_HEAD;
            }
        } else {
            CConnectElm1& copy = outEnds[written++];
            copy = end;
            copy.match = nullptr;
        }
    }
    return resolved;
}

// The first round copies unlinked chains and starts runs at their outer ends, the second starts
// runs from any chain still linked, and the last copies each chain still unused on its own.
// Returns the total number of points copied.
int ChainConnectorMeta::CompactMatchesAll2(PointChain* points, PointChainsCollection& out,
                                           PointChainsCollection& raw, bool allowLeftStart) {
    // All three place their points after those copied so far (m_nCopied).
    m_nCopied = 0;
    CompactMatches2(points, out, raw, true, allowLeftStart);
    CompactMatches2(points, out, raw, false, allowLeftStart);
    CopyRemainingChians(points, out, raw);
    return m_nCopied;
}

// Copies start so that its linked side comes last, then follows the links, copying a chain forward
// when it is entered at its head and backward when it is entered at its tail, which keeps the
// run's points in walking order. Each link is cleared on both sides as it is crossed, and reaching
// a used chain stops the walk, which is how cycles end. The run's value is the sum of its chains'
// values.
bool ChainConnectorMeta::WalkRun(PointChain* points, PointChainsCollection& out, PointChainT& start,
                                 bool walkRight) {
    int& copied = m_nCopied;
    if (out.IsFull() || !HasRoom(copied, start.count)) {
        NoteOverflow();
        return false;
    }
    PointChain* first = points + copied;
    start.used = true;
    int n = ProcessElmCopy(first, start, walkRight);
    int sum = start.value;
    PointChainT* next = walkRight ? start.right : start.left;
    bool nextIsHead = walkRight ? start.rightIsHead : start.leftIsHead;
    (walkRight ? start.right : start.left) = nullptr;
    int last = n;
    // last > 0 stops the walk after a chain that added no points.
    while (next != nullptr && last > 0) {
        const bool enteredAtHead = nextIsHead;
        (enteredAtHead ? next->left : next->right) = nullptr;
        // A chain that cannot be added ends the run here; it stays unused, so a later round can
        // copy it.
        if (next->used || !HasRoom(copied + n, next->count)) {
            break;
        }
        next->used = true;
        sum += next->value;
        last = ProcessElmCopy(first + n, *next, enteredAtHead);
        n += last;
        PointChainT*& onward = enteredAtHead ? next->right : next->left;
        nextIsHead = enteredAtHead ? next->rightIsHead : next->leftIsHead;
        PointChainT* following = onward;
        onward = nullptr;
        next = following;
    }
    PointChainT* chain = out.Add(first, n);
    chain->value = sum;
    chain->kind = start.kind;
    copied += n;
    return true;
}

void ChainConnectorMeta::CopyAlone(PointChain* points, PointChainsCollection& out, PointChainT& chain) {
    if (out.IsFull() || !HasRoom(m_nCopied, chain.count)) {
        NoteOverflow();
        return;
    }
    chain.used = true;
    const int n = CopyConnectForward(points + m_nCopied, chain);
    PointChainT* copy = out.Add(points + m_nCopied, n);
    copy->value = chain.value;
    copy->kind = chain.kind;
    copy->cyclic = chain.cyclic;
    m_nCopied += n;
}

// In the first round, a chain is copied alone when it has no links, or starts a run when it is
// linked on one side only. In the second round, any linked chain still unused starts a run,
// including chains inside a cycle. With allowLeftStart false, a chain linked only on its left
// starts nothing; it is either reached by a walk or copied alone in the last round.
int ChainConnectorMeta::CompactMatches2(PointChain* points, PointChainsCollection& out, PointChainsCollection& raw,
                                        bool firstPass, bool allowLeftStart) {
    int& copied = m_nCopied;
    const int before = copied;
    for (int c = 0; c < raw.Size(); ++c) {
        PointChainT& chain = raw[c];
        if (chain.used) {
            continue;
        }
        const bool hasLeft = chain.left != nullptr;
        const bool hasRight = chain.right != nullptr;
        if (firstPass && !hasLeft && !hasRight) {
            CopyAlone(points, out, chain);
        } else if (hasRight && (!firstPass || !hasLeft)) {
            WalkRun(points, out, chain, true);
        } else if (hasLeft && allowLeftStart && (!firstPass || !hasRight)) {
            WalkRun(points, out, chain, false);
        }
    }
    return copied - before;
}

int ChainConnectorMeta::CopyRemainingChians(PointChain* points, PointChainsCollection& out,
                                            PointChainsCollection& raw) {
    int& copied = m_nCopied;
    const int before = copied;
    for (int c = 0; c < raw.Size(); ++c) {
        PointChainT& chain = raw[c];
        if (chain.used) {
            continue;
        }
        CopyAlone(points, out, chain);
    }
    return copied - before;
}

int ChainConnectorMeta::CopyConnectForward(PointChain* points, const PointChainT& chain) {
    std::copy(chain.items, chain.items + chain.count, points);
    return chain.count;
}

int ChainConnectorMeta::CopyConnectBackward(PointChain* points, const PointChainT& chain) {
    std::reverse_copy(chain.items, chain.items + chain.count, points);
    return chain.count;
}

// Forward copies the points from head to tail; backward puts the tail first.
int ChainConnectorMeta::ProcessElmCopy(PointChain* points, const PointChainT& chain, bool forward) {
    return forward ? CopyConnectForward(points, chain) : CopyConnectBackward(points, chain);
}

// A chain is cyclic when its first and last points differ, lie within radius on both axes, and
// have values that differ by at most maxValueDifference. Example: with radius 2, ends at (3,4) and
// (4,5) with values 100 and 103, and a limit of 5, the chain is cyclic. The flag is reset first,
// so empty chains and chains whose ends coincide are never marked.
void ChainConnectorMeta::MarkCyclic(PointChainsCollection& chains, int radius, int maxValueDifference) const {
    for (int c = 0; c < chains.Size(); ++c) {
        PointChainT& chain = chains[c];
        chain.cyclic = false;
        if (chain.count < 1 || m_pFunctions == nullptr) {
            continue;
        }
        const PointChain& first = chain.First();
        const PointChain& last = chain.Last();
        const int dx = std::abs(first.x - last.x);
        const int dy = std::abs(first.y - last.y);
        if ((dx == 0 && dy == 0) || dx > radius || dy > radius) {
            continue;
        }
        // Taking the difference in 64 bits keeps values of opposite sign from overflowing int.
        const int64_t dv = static_cast<int64_t>(m_pFunctions->GetConnectElmVal(first)) -
                           static_cast<int64_t>(m_pFunctions->GetConnectElmVal(last));
        chain.cyclic = (dv < 0 ? -dv : dv) <= static_cast<int64_t>(maxValueDifference);
    }
}

// Returns about 100 times the distance, not its square, using the table for squared distances up
// to 33; any pair farther apart scores 10000. Example: a difference of (1,2) gives d2 = 5 and a
// result of 224.
int ChainConnectorMeta::magSquare(const PointChain& p, const PointChain& q) {
    const int64_t dx = p.x - q.x;
    const int64_t dy = p.y - q.y;
    const int64_t d2 = dx * dx + dy * dy;
    return d2 <= 33 ? kMagnitudes[d2] : 10000;
}

// Swaps the middle two points when the steps p0 to p2 and p1 to p3 sum to less than p0 to p1 and
// p2 to p3. Example: for (0,0), (1,1), (1,0), (2,1), 100 + 100 is less than 141 + 141, so the
// order becomes (0,0), (1,0), (1,1), (2,1).
void ChainConnectorMeta::ReorderZigzagPixel(PointChain* p0, PointChain* p1, PointChain* p2, PointChain* p3) {
    if (magSquare(*p0, *p2) + magSquare(*p1, *p3) < magSquare(*p0, *p1) + magSquare(*p2, *p3)) {
        std::swap(*p1, *p2);
    }
}

void ChainConnectorMeta::ReorderZigzagSingle(PointChain* points, int count, bool cyclic) {
    if (count <= 3) {
        return;
    }
    // The windows overlap by three points and run from left to right, so each swap is seen by the
    // next window.
    for (int i = 0; i + 3 < count; ++i) {
        ReorderZigzagPixel(points + i, points + i + 1, points + i + 2, points + i + 3);
    }
    if (cyclic) {
        // Across the closure: the last three points, then the first three.
        PointChain* slots[6] = {points + count - 3, points + count - 2, points + count - 1,
                                points,             points + 1,         points + 2};
        // The six points are reordered in a copy and written back, so the three windows across the
        // seam see them in ring order.
        PointChain ring[6];
        for (int i = 0; i < 6; ++i) {
            ring[i] = *slots[i];
        }
        for (int i = 0; i < 3; ++i) {
            ReorderZigzagPixel(ring + i, ring + i + 1, ring + i + 2, ring + i + 3);
        }
        for (int i = 0; i < 6; ++i) {
            *slots[i] = ring[i];
        }
    }
}

void ChainConnectorMeta::ReorderZigzag(PointChainsCollection& chains) {
    for (int c = 0; c < chains.Size(); ++c) {
        ReorderZigzagSingle(chains[c].items, chains[c].count, chains[c].cyclic);
    }
}

// Each piece views the source's own points, starting at chain.items + s. It then takes the
// source's other fields, with count and items restored, kind set to 1 and parent pointing at the
// source. Example: kept indices 0, 7, 12 with minLength 5 give pieces of 8 and 6 points that share
// point 7; with kept indices 0, 3, 12, the first piece has only 4 points and is skipped. A null
// from out.Add ends the whole split.
void ChainConnectorMeta::SplitToLines(const NAConversions* data, PointChainsCollection& out,
                                      PointChainsCollection& in, int width, int height, StraightSegments& segments,
                                      int minLength, float shiftNoise, float pixelNoise, float depthNoise) {
    for (int c = 0; c < in.Size(); ++c) {
        PointChainT& chain = in[c];
        if (chain.count < minLength ||
            !segments.Create(data, chain, width, height, true, shiftNoise, pixelNoise, depthNoise)) {
            continue;
        }
        const Pool<int>& kept = segments.KeptIndices();
        for (int k = 1; k < kept.Size(); ++k) {
            const int s = kept[k - 1];
            const int e = kept[k];
            if (e - s + 1 < minLength) {
                continue;
            }
            PointChainT* piece = out.Add(chain.items + s, e - s + 1);
            if (piece == nullptr) {
                return;
            }
            const int count = piece->count;
            PointChain* items = piece->items;
            *piece = chain;
            piece->count = count;
            piece->items = items;
            piece->kind = 1;
            piece->parent = &chain;
        }
    }
}
