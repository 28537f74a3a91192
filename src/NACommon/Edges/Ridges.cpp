/*
 * Finds ridge pixels in a 16-bit map along columns and along rows, traces them into chains and
 * joins the chain ends. Update copies the map into a transposed copy and runs RidgeAndChain twice:
 * first the column pass on the copy, then the row pass on the image. The row pass writes its
 * points, infos and connected points after the ones the column pass used. Each pass scans lines
 * with UpdateXRidgesLine, marks the seeds in ridgeMap, encodes chains with coder and joins them
 * with connector, which uses Dist as its cost. Initialize must come before Update, which takes the
 * buffers on its first call, and GetChains checks the frame of the last update.
 */
#include "NACommon/Edges/Ridges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "OSLayer/XnLog.h"
#include "QuorLibrary/Utilities/FatalError.h"

namespace {

// Prints the message and exits with code 1 through DebuggableExit; it never returns.
[[noreturn]] void Stop(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    DebuggableExit(1);
}

}  // namespace

void Ridges::CRidges_ChainConnectorFunctions::Initialize(int scale, int w, int h,
                                                         const WorldPointConverter<float>* worldConverter,
                                                         const uint16_t* depths) {
    // 1 << 30 is the cost Dist returns for a pair that must never be joined.
    noFitCost = 1 << 30;
    maxElements = scale * 80000;
    rowBins = std::max(w, h);
    valueWeight = 4;
    distanceWeight = 900;
    maxValueDifference = 40;
    maxWorldDistanceSq = 4900;
    requireOppositeEnds = true;
    converter = worldConverter;
    depthTable = depths;
}

// Cost of joining chain end a to point b. For example dv = 3, dx = 1, dy = 2 gives 9 * 4 + 5 * 900
// = 4536. The direction test lets a head end join only a b with a smaller y, and a tail end only a
// b with the same or a larger y.
int Ridges::CRidges_ChainConnectorFunctions::Dist(const CConnectElm1& a, const CConnectElm1& b) const {
    const int dv = a.value - b.value;
    // One-sided on purpose: a join needs both ends to choose each other, and
    // the other end tests the other sign.
    if (dv > maxValueDifference || (requireOppositeEnds && a.end == b.end) || b.chain == a.chain->left ||
        b.chain == a.chain->right || (a.y > b.y) != (a.end == CHAIN_HEAD)) {
        return noFitCost;
    }
    // With a converter the pixel is projected to 3D at depth d: x = (x - centreX) * f and y =
    // (centreY - y) * f, where f = pixel size factor * d. Without one, the pixel coordinates and
    // the depth are used as they are.
    auto world = [this](const CConnectElm1& e) {
        const float d = depthTable != nullptr ? static_cast<float>(depthTable[e.value]) : static_cast<float>(e.value);
        if (converter == nullptr) {
            return Vector3D<float>(static_cast<float>(e.x), static_cast<float>(e.y), d);
        }
        const float f = converter->m_fPixelSizeFactor * d;
        return Vector3D<float>((e.x - converter->m_fCenterX) * f, (converter->m_fCenterY - e.y) * f, d);
    };
    const Vector3D<float> gap = world(a) - world(b);
    // 4900 is a distance of 70 in the units of world(), compared squared so that no root is taken.
    if (gap.Dot(gap) > static_cast<float>(maxWorldDistanceSq)) {
        return noFitCost;
    }
    const int dx = a.x - b.x;
    const int dy = a.y - b.y;
    return dv * dv * valueWeight + (dx * dx + dy * dy) * distanceWeight;
}

Ridges::Ridges() = default;

// Warns at most once per frame, because Update clears m_bOverflow before each pass pair.
void Ridges::NoteOverflow() {
    if (!m_bOverflow) {
        m_bOverflow = true;
        xnLogWarning(XN_LOG_MASK_ALL, "Ridges: frame %d has more ridge pixels or chains than the buffers hold; the "
                                      "rest is dropped", frameId);
    }
}

bool Ridges::Initialize(const RidgesConfiguration& config, int w, int h, const WorldPointConverter<float>* converter,
                        const uint16_t* depthTable, const uint16_t* shifts) {
    // Sizes outside 3..4096 on either side are refused before any state changes.
    if (w < 3 || h < 3 || w > 4096 || h > 4096) {
        xnLogError(XN_LOG_MASK_ALL, "Ridges: no image of %dx%d", w, h);
        return false;
    }
    configuration = config;
    width = w;
    height = h;
    initialized = true;
    // Images smaller than 160x120 still get the buffers of that size.
    m_nScale = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(w * h) / (160.0 * 120.0))));
    ridgeMap.SetSize(h, w, false);
    infoMap.SetSize(h, w, false);
    // Zero in ridgeMap means no ridge pixel, which is why a seed with value 0 is stored as 1.
    std::fill(ridgeMap.Data(), ridgeMap.Data() + w * h, 0);
    std::fill(infoMap.Data(), infoMap.Data() + w * h, nullptr);
    connectFunctions.Initialize(m_nScale, w, h, converter, depthTable);
    // A later Initialize clears this flag, so the next Update sizes the buffers again for the new
    // scale.
    m_bReserved = false;
    shiftTable = shifts;
    return true;
}

void Ridges::ReserveBuffers() {
    if (m_bReserved || !initialized) {
        return;
    }
    m_bReserved = true;
    chainPoints.EnsureCapacity(m_nScale * 20000, false);
    connectedPoints.EnsureCapacity(m_nScale * 20000, false);
    infos.EnsureCapacity(m_nScale * 20000, false);
    // Sized in ints, but Encode is given four times this capacity; with scale 4 that is 20000
    // ints, passed as 80000.
    codeBuffer.EnsureCapacity(m_nScale * 80000 / 4, false);
    for (int type = 0; type < 2; ++type) {
        for (int direction = 0; direction < 2; ++direction) {
            rawChains[type][direction].Reserve(m_nScale * 5000, true);
            connectedChains[type][direction].Reserve(m_nScale * 5000, true);
        }
    }
    for (Array<PointChain>& list : seeds) {
        list.EnsureCapacity(m_nScale * 5000, false);
    }
    // This hands connectFunctions to the connector, so Dist and shouldConnectChain decide every
    // join.
    connector.Initialize(&connectFunctions, 5, 3, -2147483646);
}

void Ridges::Update(const Array2D<unsigned short>& image, int frame) {
    Update(image, 0, width - 1, 0, height - 1, frame);
}

void Ridges::Update(const Array2D<unsigned short>& image, int minX, int maxX, int minY, int maxY, int frame) {
    if (!initialized) {
        Stop("Ridges are not yet initialized.");
    }
    // Box limits are inclusive.
    if (minX < 0 || minY < 0 || maxX >= width || maxY >= height) {
        Stop("Bounding box given to Ridges::Update() isn't conatined in image.");
    }
    boxMinX = minX;
    boxMaxX = maxX;
    boxMinY = minY;
    boxMaxY = maxY;
    // A box only 1 to 3 pixels wide or high (for example minX 10, maxX 12) returns here after
    // being stored. frameId is not set on this path, so a GetChains call for this frame will stop
    // the program.
    if (maxX - minX < 3 || maxY - minY < 3) {
        return;
    }
    if (image.Columns() != width || image.Rows() != height) {
        xnLogError(XN_LOG_MASK_ALL, "Ridges: the map is %dx%d, not %dx%d; frame skipped", image.Columns(),
                   image.Rows(), width, height);
        return;
    }
    ReserveBuffers();
    m_bOverflow = false;
    frameId = frame;
    map = &image;
    // transposed has width rows of height values: pixel (x, y) sits at x * height + y. Columns of
    // the image become rows, so one line scanner serves both passes.
    transposed.SetSize(width, height, false);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            transposed.Data()[x * height + y] = image.Data()[y * width + x];
        }
    }
    const int capacity = chainPoints.Capacity();
    // The column pass fills the start of every shared buffer and only the type-0 collections; type
    // 1 and seeds 2 and 3 are not written by Update.
    const int columnPoints =
        RidgeAndChain(columnPools, chainPoints.Data(), infos.Data(), capacity, rawChains[0][1], connectedPoints.Data(),
                      connectedChains[0][1], transposed, seeds[1], true, true);
    // The row pass starts after the column pass's infos, connected points and chain points. The
    // column pass added exactly as many infos as seeds.
    const int columnInfos = seeds[1].Size();
    const int columnConnected = connectedChains[0][1].totalItems;
    RidgeAndChain(rowPools, chainPoints.Data() + columnPoints, infos.Data() + columnInfos, capacity - columnPoints,
                  rawChains[0][0], connectedPoints.Data() + columnConnected, connectedChains[0][0], image, seeds[0],
                  true, false);
}

int Ridges::RidgeAndChain(RidgePools& pools, PointChain* points, RidgePixelData* passInfos, int capacity,
                          PointChainsCollection& raw, PointChain* connected, PointChainsCollection& connectedOut,
                          const Array2D<unsigned short>& image, Array<PointChain>& seedList, bool valid,
                          bool isTransposed) {
    raw.Clear();
    // Positions along a line run from start to end, lines from first to last, each one pixel
    // inside the box. In the transposed pass the lines are image columns.
    Window window{boxMinX + 1, boxMaxX - 1, boxMinY + 1, boxMaxY - 1};
    if (isTransposed) {
        window = Window{boxMinY + 1, boxMaxY - 1, boxMinX + 1, boxMaxX - 1};
    }
    if (!valid) {
        FatalError("RidgeAndChain", __FILE__, __LINE__, nullptr);
    }
    // The infos of both passes share one array: this pass has what the
    // earlier one left.
    const int infoRoom = static_cast<int>(infos.Data() + infos.Capacity() - passInfos);
    const int n = UpdateXRidges(pools, seedList, passInfos, infoRoom, image, window, isTransposed);
    const int pitch = image.Columns();
    // Seeds are in the pass's orientation: y is the line and x the position along it, which
    // matches pitch for the transposed copy.
    for (int i = 0; i < n; ++i) {
        const uint16_t value = static_cast<const RidgePixelData*>(seedList[i].info)->value;
        ridgeMap.Data()[seedList[i].y * pitch + seedList[i].x] = static_cast<int16_t>(value != 0 ? value : 1);
    }
    CCCSearcher3x3 searcher;
    searcher.threshold = configuration.chainThreshold;
    // Traces the seeds through ridgeMap into raw chains in points and returns how many points it
    // added. That count is what Update uses to offset the row pass.
    const int added = coder.Encode(raw, points, capacity, seedList.Data(), n, ridgeMap.Data(), pitch,
                                   codeBuffer.Data(), codeBuffer.Capacity() * 4, infoMap.Data(), searcher);
    if (coder.Overflowed()) {
        NoteOverflow();
        // On overflow the seed marks of this pass are taken out of ridgeMap here.
        for (int i = 0; i < n; ++i) {
            ridgeMap.Data()[seedList[i].y * pitch + seedList[i].x] = 0;
        }
    }
    connector.Set(pitch, pitch, image.Rows(), nullptr);
    const int connectedRoom = static_cast<int>(connectedPoints.Data() + connectedPoints.Capacity() - connected);
    connector.ConnectRawChains(raw, connectedOut, connected, connectedRoom);
    if (connector.Overflowed()) {
        NoteOverflow();
    }
    // Points go back to image orientation, so both passes hand out x as the image column.
    if (isTransposed) {
        TransposeInplace(points, added);
        TransposeInplace(connected, connectedOut.totalItems);
        // Each record once: chain points and connected points share them.
        for (int i = 0; i < n; ++i) {
            std::swap(passInfos[i].centre, passInfos[i].line);
        }
    }
    return added;
}

int Ridges::UpdateXRidges(RidgePools& pools, Array<PointChain>& seedList, RidgePixelData* passInfos,
                          int infoCapacity, const Array2D<unsigned short>& image, const Window& window,
                          bool isTransposed) {
    // Grows the pool list to one slot per line. Pools of lines in the window get a capacity of at
    // least count and are emptied, while other slots keep whatever they held.
    const int count = isTransposed ? width : height;
    while (static_cast<int>(pools.size()) < count) {
        pools.emplace_back(new Pool<RidgePixel>(0));
    }
    for (int i = window.first; i <= window.last; ++i) {
        if (pools[i]->Capacity() < count) {
            pools[i].reset(new Pool<RidgePixel>(count));
        }
        pools[i]->Clear();
    }
    seedList.Clear();
    int infoCount = 0;
    int total = 0;
    const int pitch = image.Columns();
    for (int i = window.first; i <= window.last; ++i) {
        total += UpdateXRidgesLine(pools, seedList, image.Data() + i * pitch, passInfos, infoCapacity, infoCount,
                                   window, isTransposed, configuration.ridgeDepth,
                                   static_cast<int16_t>(configuration.wallStep), i, shiftTable);
    }
    // total counts every ridge found, including the ones dropped for lack of seed or info room, so
    // a shortfall means something was dropped.
    if (seedList.Size() < total) {
        NoteOverflow();
    }
    return seedList.Size();
}

// Scans one line for dips of at least ridgeDepth, where lower values are nearer. It waits for a
// drop of ridgeDepth from the running high and then for a rise of ridgeDepth from the running low.
// The run is widened back over values below low + ridgeDepth, and its middle becomes the ridge
// pixel. Example with ridgeDepth 20 on 100,100,70,72,70,100 and start 0: the dip starts at 70, the
// rise at index 5 ends it, and the run extends back to 2. That gives runStart 2, runEnd 4, idx 3
// and centre 3.0.
int Ridges::UpdateXRidgesLine(RidgePools& pools, Array<PointChain>& seedList, const unsigned short* line,
                              RidgePixelData* passInfos, int infoCapacity, int& infoCount, const Window& window,
                              bool isTransposed, int ridgeDepth, int wallStep, int lineIndex,
                              const uint16_t* shifts) {
    int found = 0;
    bool inDip = false;
    int high = line[window.start];
    int low = 0;
    for (int g = window.start; g <= window.end - 1; ++g) {
        const int v = line[g];
        if (!inDip) {
            if (high - v >= ridgeDepth) {
                inDip = true;
                low = v;
                high = v;
            } else {
                high = std::max(high, v);
            }
            continue;
        }
        if (v - low >= ridgeDepth) {
            int runStart = g - 1;
            while (runStart - 1 >= window.start + 1 && line[runStart - 1] < low + ridgeDepth) {
                --runStart;
            }
            const int runEnd = g - 1;
            // A run reaching back to start + 1 has no left side in the window and is skipped.
            if (runStart > window.start + 1) {
                const int idx = (runStart + runEnd) / 2;
                ++found;
                int wallStart = window.start;
                // wallStart is the first k going out from idx where the step from line[k] to
                // line[k-1] is at least wallStep, and wallEnd is the same going forward. In the
                // example with wallStep 20 they are 2 and 4. Values are cast to int16, so map
                // values above 32767 compare as negative.
                for (int k = idx; k > window.start; --k) {
                    if (static_cast<int16_t>(line[k - 1]) - static_cast<int16_t>(line[k]) >= wallStep) {
                        wallStart = k;
                        break;
                    }
                }
                int wallEnd = window.end;
                for (int k = idx; k < window.end; ++k) {
                    if (static_cast<int16_t>(line[k + 1]) - static_cast<int16_t>(line[k]) >= wallStep) {
                        wallEnd = k;
                        break;
                    }
                }
                // Seed and info are stored together or not at all, which keeps seeds[i].info
                // paired with passInfos[i].
                if (infoCount < infoCapacity && seedList.Size() < seedList.Capacity()) {
                    RidgePixelData& data = passInfos[infoCount++];
                    data = RidgePixelData();
                    data.centre = static_cast<float>(runStart + runEnd) / 2.0f;
                    data.line = static_cast<float>(lineIndex);
                    data.value = line[idx];
                    data.runStart = runStart;
                    data.runEnd = runEnd;
                    data.wallStart = wallStart;
                    data.wallEnd = wallEnd;
                    PointChain seed;
                    seed.x = idx;
                    seed.y = lineIndex;
                    seed.info = &data;
                    seedList.push_back_fast(seed);
                }
                Pool<RidgePixel>* pool = nullptr;
                RidgePixel pixel;
                // The pixel goes into the pool of its image row in both passes. In the transposed
                // pass idx is the row and lineIndex the column. It is pushed even when no seed was
                // stored.
                pixel.shift = shifts != nullptr ? shifts[line[idx]] : line[idx];
                if (!isTransposed) {
                    pixel.x = idx;
                    pool = lineIndex < static_cast<int>(pools.size()) ? pools[lineIndex].get() : nullptr;
                } else {
                    pixel.x = lineIndex;
                    pool = idx < static_cast<int>(pools.size()) ? pools[idx].get() : nullptr;
                }
                if (pool != nullptr) {
                    pool->Push(pixel);
                }
            }
            inDip = false;
            high = v;
        }
        low = std::min(low, v);
    }
    return found;
}

PointChainsCollection& Ridges::GetChains(int type, int direction, int frame) {
    // Frame -1 skips the frame check.
    if (frame != -1) {
        VerifyUpdate(frame);
    }
    if (type < 0 || type > 1 || direction < 0 || direction > 1) {
        // Out-of-range type or direction gives a cleared collection that is shared by every such
        // call.
        m_empty.Clear();
        return m_empty;
    }
    return connectedChains[type][direction];
}

void Ridges::VerifyUpdate(int frame) const {
    // Stops the program when frame differs from the last frame passed to a full Update.
    if (frame != frameId) {
        Stop("Error: Don't call Ridges::GetFunctions without calling Ridges::Update for this frame, first.");
    }
}

void Ridges::TransposeInplace(PointChain* points, int n) {
    for (int i = 0; i < n; ++i) {
        std::swap(points[i].x, points[i].y);
    }
}

void Ridges::TransposeInplaceInfo(PointChain* points, int n) {
    for (int i = 0; i < n; ++i) {
        // Points that share one record would swap it twice, undoing the swap; null infos are
        // skipped.
        RidgePixelData* data = const_cast<RidgePixelData*>(static_cast<const RidgePixelData*>(points[i].info));
        if (data != nullptr) {
            std::swap(data->centre, data->line);
        }
    }
}

// Returns end at once for step 0, which would otherwise never advance. Example: p = 10,12,40 with
// threshold 20, step 1, end 2 and sign 1 returns 1, since 40 - 12 = 28. A sign of -1 finds drops
// instead of rises.
int GetFirstGrad(const unsigned short* p, int threshold, int step, int end, int sign) {
    if (step == 0) {
        return end;
    }
    for (int i = 0; step > 0 ? i < end : i > end; i += step) {
        if ((static_cast<int>(p[i + step]) - static_cast<int>(p[i])) * sign >= threshold) {
            return i;
        }
    }
    return end;
}

int GetFirstGreater(const unsigned short* p, int v, int n) {
    int offset = 0;
    // Reads p[-1 - k], so p needs n values before it. Example: p[-1] = 5, p[-2] = 9, v = 8 returns
    // -1; with no hit it returns -(n - 1), or 0 when n <= 0.
    for (int k = 0; k < n; ++k) {
        offset = -k;
        if (p[-1 - k] >= v) {
            return offset;
        }
    }
    return offset;
}

int GetFirstSmaller(const unsigned short* p, int v, int n) {
    int offset = 0;
    for (int k = 0; k < n; ++k) {
        offset = -k;
        if (p[-1 - k] <= v) {
            return offset;
        }
    }
    return offset;
}

void Draw(Array2D<unsigned char>& image, const PointChainsCollection& chains) {
    std::fill(image.Data(), image.Data() + image.Rows() * image.Columns(), 0);
    for (int c = 0; c < chains.Size(); ++c) {
        for (int i = 0; i < chains[c].count; ++i) {
            const PointChain& p = chains[c].items[i];
            const Ridges::RidgePixelData* data = static_cast<const Ridges::RidgePixelData*>(p.info);
            if (data == nullptr) {
                continue;
            }
            // The column is the run's start plus its end, as drawn ever since.
            const int x = data->runStart + data->runEnd;
            if (p.y >= 0 && p.y < image.Rows() && x >= 0 && x < image.Columns()) {
                image.Data()[p.y * image.Columns() + x] = 255;
            }
        }
    }
}
