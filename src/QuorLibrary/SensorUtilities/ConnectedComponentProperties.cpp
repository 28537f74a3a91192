/*
 * Measures each label of a label map against a depth map: pixel count, world area, depth range,
 * column range, image box, world bounding box and centre of mass, each in a list indexed by label.
 * Each Compute method first resets its lists. It then scans only the rows and columns shared by
 * the maps, and labels from 1 up to a limit. Passes that need world points borrow the caller's
 * converter or build a temporary one. They refresh its world map from the depth map, and their
 * scan also stays within that map's size. ComputeAllProperties fills every list in one scan.
 */
#include "QuorLibrary/SensorUtilities/ConnectedComponentProperties.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <memory>

#include "QuorLibrary/SensorUtilities/LabelMapAccessors.h"

namespace {

// Rows and columns that every map of a pass covers; none when a map has no
// pixels.
struct Extent {
    int rows;
    int columns;
    bool Empty() const { return rows <= 0 || columns <= 0; }
};

// The smaller size of the two maps in each direction, so neither map is read past its end.
// Example: depth 640x480 with labels 320x240 gives 240 rows and 320 columns. Pixel (i, j) then
// means the same row and column in both maps.
Extent CommonExtent(const xn::DepthMetaData& depth, const xn::SceneMetaData& labels) {
    if (depth.Data() == nullptr || labels.Data() == nullptr) {
        return Extent{0, 0};
    }
    return Extent{std::min(depth.YRes(), labels.YRes()), std::min(depth.XRes(), labels.XRes())};
}

template <typename T>
Extent CommonExtent(const xn::DepthMetaData& depth, const xn::SceneMetaData& labels,
                    const WorldPointConverter<T>* converter) {
    // The depth and label limits come first; the world map can then only shrink them.
    Extent extent = CommonExtent(depth, labels);
    if (converter == nullptr || converter->m_worldMap.Data() == nullptr) {
        return Extent{0, 0};
    }
    extent.rows = std::min(extent.rows, converter->m_worldMap.Rows());
    extent.columns = std::min(extent.columns, converter->m_worldMap.Columns());
    return extent;
}

// The caller's converter, or a temporary one from the depth node and the
// depth map's size while the operation runs. A pass without pixels needs
// none, and none is built for an empty map (a converter needs a size).
template <typename T>
class ConverterInUse {
public:
    // A converter is built only when the caller gave none, the pass has pixels and the depth map
    // has a size. It belongs to m_owned and is destroyed with this object at the end of the
    // operation.
    ConverterInUse(const xn::DepthGenerator& depthGen, const xn::DepthMetaData& depth,
                   WorldPointConverter<T>* converter, bool needed)
        : m_pConverter(converter) {
        if (m_pConverter == nullptr && needed && depth.XRes() > 0 && depth.YRes() > 0) {
            m_owned.reset(new WorldPointConverter<T>(depthGen, depth.XRes(), depth.YRes()));
            m_pConverter = m_owned.get();
        }
    }
    WorldPointConverter<T>* Get() const { return m_pConverter; }

    // Brings the world map up to the depth map; false without a converter
    // or without pixels.
    bool UpdateWorldPoints(const xn::DepthMetaData& depth) const {
        if (m_pConverter == nullptr || depth.Data() == nullptr) {
            return false;
        }
        m_pConverter->UpdateWorldPoints(depth);
        return true;
    }

private:
    WorldPointConverter<T>* m_pConverter;
    // Empty whenever the caller's converter is used.
    std::unique_ptr<WorldPointConverter<T>> m_owned;
};

// World area of one pixel at depth z; beyond the tables from the factor,
// exactly as the table would hold it.
template <typename T>
T PixelAreaAt(const WorldPointConverterBase<T>& converter, int z) {
    // Depths below the table size read the table directly. Deeper pixels get k² z² instead.
    // Example: with k = 0.002 and z = 1000 that is 4 square units.
    if (z < converter.m_nDepthTableSize) {
        return converter.m_pPixelAreaAtDepth[z];
    }
    const T k = converter.m_fPixelSizeFactor;
    const T depth = static_cast<T>(z);
    return ((k * k) * depth) * depth;
}

// The float form multiplies by the reciprocal, the double form divides.
inline Vector3D<float> Normalized(const Vector3D<float>& sum, float weight) {
    const float r = 1.0f / weight;
    return sum * r;
}
inline Vector3D<double> Normalized(const Vector3D<double>& sum, double weight) { return sum / weight; }

// Leaves exactly size copies of value; a size of 0 or less leaves the list empty.
template <typename U>
void ResetList(Array<U>& list, const U& value, int size) {
    list.Clear();
    for (int i = 0; i < size; ++i) {
        list.Push(value);
    }
}


// Calls f(label, row, column, depth) for every pixel of the extent whose
// label lies in 1 .. limit - 1.
template <typename F>
void ForEachLabelledPixel(const xn::DepthMetaData& depth, const xn::SceneMetaData& labels, const Extent& extent,
                          int limit, F f) {
    for (int i = 0; i < extent.rows; ++i) {
        // Each map steps its rows by its own width, so maps of different widths still line up by
        // row and column.
        const XnDepthPixel* pDepth = depth.Data() + static_cast<ptrdiff_t>(i) * depth.XRes();
        const XnLabel* pLabels = labels.Data() + static_cast<ptrdiff_t>(i) * labels.XRes();
        for (int j = 0; j < extent.columns; ++j) {
            const int label = pLabels[j];
            // Label 0 is skipped. Labels at or beyond the limit are dropped, so the callbacks
            // never index a list past its size.
            if (label > 0 && label < limit) {
                f(label, i, j, static_cast<int>(pDepth[j]));
            }
        }
    }
}

// The same with the pixel's world point: f(label, row, column, depth, P).
template <typename T, typename F>
void ForEachLabelledWorldPixel(const xn::DepthMetaData& depth, const xn::SceneMetaData& labels,
                               const WorldPointConverter<T>& converter, const Extent& extent, int limit, F f) {
    const Array2D<Vector3D<T>>& world = converter.m_worldMap;
    for (int i = 0; i < extent.rows; ++i) {
        const XnDepthPixel* pDepth = depth.Data() + static_cast<ptrdiff_t>(i) * depth.XRes();
        const XnLabel* pLabels = labels.Data() + static_cast<ptrdiff_t>(i) * labels.XRes();
        // The world map steps rows by its own column count, which may differ from the depth width.
        const Vector3D<T>* pWorld = world.Data() + static_cast<ptrdiff_t>(i) * world.Columns();
        for (int j = 0; j < extent.columns; ++j) {
            const int label = pLabels[j];
            if (label > 0 && label < limit) {
                f(label, i, j, static_cast<int>(pDepth[j]), pWorld[j]);
            }
        }
    }
}

// The label count of a LabelMatrixWithCount as a list size: 0 to 2000.
int LabelLimit(int count, int maxLabels) { return std::max(0, std::min(count, maxLabels)); }

}  // namespace

template <typename T>
Box3D<T> ConnectedComponentProperties<T>::EmptyWorldBox() {
    return Box3D<T>();
}

template <>
Box3D<double> ConnectedComponentProperties<double>::EmptyWorldBox() {
    // The double form starts with its minimum corner at DBL_MAX and its maximum corner at -FLT_MAX
    // taken as double; other types take Box3D's default.
    return Box3D<double>(Vector3D<double>(DBL_MAX, DBL_MAX, DBL_MAX),
                         Vector3D<double>(-static_cast<double>(FLT_MAX), -static_cast<double>(FLT_MAX),
                                          -static_cast<double>(FLT_MAX)));
}

template <typename T>
ConnectedComponentProperties<T>::ConnectedComponentProperties() : m_box(EmptyWorldBox()) {
    // Every list starts at exactly kMaxLabels entries.
    ResetAll();
}

template <typename T>
void ConnectedComponentProperties<T>::ResetAll() {
    // Unlike the Compute methods, which keep a longer list at its length, ResetAll sets each list
    // to exactly kMaxLabels entries.
    ResetList(m_pixelCount, 0, kMaxLabels);
    ResetList(m_area, T(0), kMaxLabels);
    ResetList(m_zBounds, Box1D<unsigned short>(), kMaxLabels);
    ResetList(m_xBounds, Box1D<int>(), kMaxLabels);
    ResetList(m_imageBounds, Box2D<int>(), kMaxLabels);
    ResetList(m_bbox, EmptyWorldBox(), kMaxLabels);
    ResetList(m_centerOfMass, Vector3D<T>(), kMaxLabels);
}

template <typename T>
void ConnectedComponentProperties<T>::ClearCC(unsigned short label) {
    // Labels beyond the lists are ignored.
    if (label >= kMaxLabels) {
        return;
    }
    // Every list is checked: the column ranges may have been shortened, and
    // the lists are public.
    if (label < m_pixelCount.Size()) {
        m_pixelCount[label] = 0;
    }
    if (label < m_area.Size()) {
        m_area[label] = T(0);
    }
    if (label < m_zBounds.Size()) {
        m_zBounds[label] = Box1D<unsigned short>();
    }
    if (label < m_xBounds.Size()) {
        m_xBounds[label] = Box1D<int>();
    }
    if (label < m_imageBounds.Size()) {
        m_imageBounds[label] = Box2D<int>();
    }
    if (label < m_bbox.Size()) {
        m_bbox[label] = EmptyWorldBox();
    }
    if (label < m_centerOfMass.Size()) {
        m_centerOfMass[label] = Vector3D<T>();
    }
}

template <typename T>
void ConnectedComponentProperties<T>::ClearLabel(const Box2D<int>& box, xn::SceneMetaData& labels,
                                                 unsigned short label) {
    // Without writable label data only the property entries are cleared.
    XnLabel* pLabels = WritableLabels(labels);
    if (pLabels != nullptr) {
        // The box is clipped to the label map. A box whose minimum exceeds its maximum clears no
        // pixel.
        const int firstRow = std::max(box.min.y, 0);
        const int lastRow = std::min(box.max.y, labels.YRes() - 1);
        const int firstColumn = std::max(box.min.x, 0);
        const int lastColumn = std::min(box.max.x, labels.XRes() - 1);
        for (int i = firstRow; i <= lastRow; ++i) {
            XnLabel* pRow = pLabels + static_cast<ptrdiff_t>(i) * labels.XRes();
            for (int j = firstColumn; j <= lastColumn; ++j) {
                // Only this label's pixels go back to 0; other labels inside the box stay.
                if (pRow[j] == label) {
                    pRow[j] = 0;
                }
            }
        }
    }
    ClearCC(label);
}

template <typename T>
void ConnectedComponentProperties<T>::ComputePixelCount(const xn::SceneMetaData& labels) {
    // Needs no depth, so it scans the whole label map rather than the shared extent.
    ResetList(m_pixelCount, 0, std::max(m_pixelCount.Size(), static_cast<int>(kMaxLabels)));
    if (labels.Data() == nullptr) {
        return;
    }
    const int rows = labels.YRes();
    const int columns = labels.XRes();
    for (int i = 0; i < rows; ++i) {
        const XnLabel* pLabels = labels.Data() + static_cast<ptrdiff_t>(i) * columns;
        for (int j = 0; j < columns; ++j) {
            const int label = pLabels[j];
            // Labels of kMaxLabels and above are not counted.
            if (label > 0 && label < kMaxLabels) {
                ++m_pixelCount[label];
            }
        }
    }
}

template <typename T>
void ConnectedComponentProperties<T>::ComputeArea(const xn::DepthGenerator& depthGen, const xn::DepthMetaData& depth,
                                                  const xn::SceneMetaData& labels,
                                                  WorldPointConverter<T>* converter) {
    ResetList(m_area, T(0), std::max(m_area.Size(), static_cast<int>(kMaxLabels)));
    const Extent extent = CommonExtent(depth, labels);
    // No converter is built when the maps share no pixels, and the areas then stay 0. The world
    // map is not refreshed, because only the per-depth area is read.
    const ConverterInUse<T> inUse(depthGen, depth, converter, !extent.Empty());
    if (inUse.Get() == nullptr) {
        return;
    }
    const WorldPointConverter<T>& c = *inUse.Get();
    ForEachLabelledPixel(depth, labels, extent, kMaxLabels,
                         [&](int label, int, int, int z) { m_area[label] += PixelAreaAt(c, z); });
}

template <typename T>
int ConnectedComponentProperties<T>::GetLabelWithLargestArea(const xn::DepthGenerator& depthGen,
                                                             const xn::DepthMetaData& depth,
                                                             const xn::SceneMetaData& labels,
                                                             WorldPointConverter<T>* converter, bool recompute) {
    if (recompute) {
        ComputeArea(depthGen, depth, labels, converter);
    }
    // Only an emptied public list reaches this; after ComputeArea the list has at least kMaxLabels
    // entries.
    if (m_area.Size() == 0) {
        return -1;
    }
    // The search starts at label 0, which is never accumulated, so it stays 0. A strict comparison
    // keeps the lower label on ties. Example: areas 0, 5, 5 give 1. All zero gives 0.
    int best = 0;
    for (int i = 1; i < m_area.Size(); ++i) {
        if (m_area[i] > m_area[best]) {
            best = i;
        }
    }
    return best;
}

template <typename T>
void ConnectedComponentProperties<T>::ComputeZBounds(const xn::DepthMetaData& depth,
                                                     const xn::SceneMetaData& labels) {
    ResetList(m_zBounds, Box1D<unsigned short>(), std::max(m_zBounds.Size(), static_cast<int>(kMaxLabels)));
    // The depth bounds use the raw depth value as unsigned short.
    ForEachLabelledPixel(depth, labels, CommonExtent(depth, labels), kMaxLabels, [&](int label, int, int, int z) {
        m_zBounds[label].Extend(static_cast<unsigned short>(z));
    });
}

template <typename T>
void ConnectedComponentProperties<T>::ComputeImageXBounds(const xn::DepthMetaData& depth,
                                                          const LabelMatrixWithCount& labels) {
    // Example: a count of 12 sizes m_xBounds to exactly 12 entries and drops labels 12 and up. The
    // list can therefore end shorter than kMaxLabels.
    const int limit = LabelLimit(labels.m_nCount, kMaxLabels);
    ResetList(m_xBounds, Box1D<int>(), limit);
    ForEachLabelledPixel(depth, labels.m_labels, CommonExtent(depth, labels.m_labels), limit,
                         [&](int label, int, int j, int) { m_xBounds[label].Extend(j); });
}

template <typename T>
void ConnectedComponentProperties<T>::ComputeImageXBounds(const xn::DepthMetaData& depth,
                                                          const xn::SceneMetaData& labels) {
    // Wraps the map with kMaxLabels as its count, so every label below kMaxLabels is scanned.
    ComputeImageXBounds(depth, LabelMatrixWithCount(labels, kMaxLabels));
}

template <typename T>
void ConnectedComponentProperties<T>::ComputeImageBounds(const xn::DepthMetaData& depth,
                                                         const xn::SceneMetaData& labels) {
    ResetList(m_imageBounds, Box2D<int>(), std::max(m_imageBounds.Size(), static_cast<int>(kMaxLabels)));
    // Extend takes the column as x and the row as y.
    ForEachLabelledPixel(depth, labels, CommonExtent(depth, labels), kMaxLabels,
                         [&](int label, int i, int j, int) { m_imageBounds[label].Extend(j, i); });
}

template <typename T>
void ConnectedComponentProperties<T>::ComputeBBox(const xn::DepthGenerator& depthGen, const xn::DepthMetaData& depth,
                                                  const xn::SceneMetaData& labels,
                                                  WorldPointConverter<T>* converter) {
    const ConverterInUse<T> inUse(depthGen, depth, converter, !CommonExtent(depth, labels).Empty());
    // The world map is refreshed before the scan reads it. Without a converter this does nothing.
    inUse.UpdateWorldPoints(depth);
    // m_bbox takes m_zBounds's length, at least kMaxLabels.
    ResetList(m_bbox, EmptyWorldBox(), std::max(m_zBounds.Size(), static_cast<int>(kMaxLabels)));
    if (inUse.Get() == nullptr) {
        return;
    }
    // The world map's size also bounds the scan, so each world row read lies in the map.
    const Extent extent = CommonExtent(depth, labels, inUse.Get());
    ForEachLabelledWorldPixel(depth, labels, *inUse.Get(), extent, kMaxLabels,
                              [&](int label, int, int, int, const Vector3D<T>& p) { m_bbox[label].Extend(p); });
}

template <typename T>
void ConnectedComponentProperties<T>::ComputeCenterOfMass(const xn::DepthGenerator& depthGen,
                                                          const xn::DepthMetaData& depth,
                                                          const LabelMatrixWithCount& labels, bool weighted,
                                                          WorldPointConverter<T>* converter) {
    const int limit = LabelLimit(labels.m_nCount, kMaxLabels);
    const xn::SceneMetaData& map = labels.m_labels;
    // Only the labels below the clamped count are accumulated and normalised.
    const ConverterInUse<T> inUse(depthGen, depth, converter, !CommonExtent(depth, map).Empty());
    inUse.UpdateWorldPoints(depth);
    ResetList(m_centerOfMass, Vector3D<T>(), std::max(m_zBounds.Size(), static_cast<int>(kMaxLabels)));
    // Weighted passes reset and refill m_area, unweighted ones m_pixelCount, so this call also
    // replaces that list.
    if (weighted) {
        ResetList(m_area, T(0), std::max(m_area.Size(), static_cast<int>(kMaxLabels)));
    } else {
        ResetList(m_pixelCount, 0, std::max(m_pixelCount.Size(), static_cast<int>(kMaxLabels)));
    }
    if (inUse.Get() == nullptr) {
        return;
    }
    const WorldPointConverter<T>& c = *inUse.Get();
    const Extent extent = CommonExtent(depth, map, &c);
    if (weighted) {
        ForEachLabelledWorldPixel(depth, map, c, extent, limit, [&](int label, int, int, int z, const Vector3D<T>& p) {
            const T w = PixelAreaAt(c, z);
            m_centerOfMass[label] += p * w;
            m_area[label] += w;
        });
        // Labels without pixels keep (0, 0, 0). Example: points at x = 100 and x = 200 with areas
        // 1 and 3 give x = (100 + 3 × 200) / 4 = 175.
        for (int label = 0; label < limit; ++label) {
            if (m_area[label] != T(0)) {
                m_centerOfMass[label] = Normalized(m_centerOfMass[label], m_area[label]);
            }
        }
    } else {
        ForEachLabelledWorldPixel(depth, map, c, extent, limit, [&](int label, int, int, int, const Vector3D<T>& p) {
            m_centerOfMass[label] += p;
            ++m_pixelCount[label];
        });
        // The unweighted mean divides the sum of points by the pixel count.
        for (int label = 0; label < limit; ++label) {
            if (m_pixelCount[label] != 0) {
                m_centerOfMass[label] = Normalized(m_centerOfMass[label], static_cast<T>(m_pixelCount[label]));
            }
        }
    }
}

template <typename T>
void ConnectedComponentProperties<T>::ComputeCenterOfMass(const xn::DepthGenerator& depthGen,
                                                          const xn::DepthMetaData& depth,
                                                          const xn::SceneMetaData& labels, bool weighted,
                                                          WorldPointConverter<T>* converter) {
    ComputeCenterOfMass(depthGen, depth, LabelMatrixWithCount(labels, kMaxLabels), weighted, converter);
}

template <typename T>
void ConnectedComponentProperties<T>::ComputeAllProperties(const xn::DepthGenerator& depthGen,
                                                           const xn::DepthMetaData& depth,
                                                           const xn::SceneMetaData& labels, bool weighted,
                                                           WorldPointConverter<T>* converter) {
    const ConverterInUse<T> inUse(depthGen, depth, converter, !CommonExtent(depth, labels).Empty());
    // One refresh serves every list filled below.
    inUse.UpdateWorldPoints(depth);
    // Every list back to (at least) 2000 entries, the column ranges too: a
    // shorter list would be indexed beyond its end below.
    ResetList(m_zBounds, Box1D<unsigned short>(), std::max(m_zBounds.Size(), static_cast<int>(kMaxLabels)));
    ResetList(m_area, T(0), std::max(m_area.Size(), static_cast<int>(kMaxLabels)));
    ResetList(m_pixelCount, 0, std::max(m_pixelCount.Size(), static_cast<int>(kMaxLabels)));
    ResetList(m_xBounds, Box1D<int>(), std::max(m_xBounds.Size(), static_cast<int>(kMaxLabels)));
    // m_bbox and m_centerOfMass take m_zBounds's length after its reset, so they too have at least
    // kMaxLabels entries.
    ResetList(m_bbox, EmptyWorldBox(), m_zBounds.Size());
    ResetList(m_centerOfMass, Vector3D<T>(), m_zBounds.Size());
    ResetList(m_imageBounds, Box2D<int>(), std::max(m_imageBounds.Size(), static_cast<int>(kMaxLabels)));
    if (inUse.Get() == nullptr) {
        return;
    }
    const WorldPointConverter<T>& c = *inUse.Get();
    const Extent extent = CommonExtent(depth, labels, &c);
    ForEachLabelledWorldPixel(depth, labels, c, extent, kMaxLabels,
                              [&](int label, int i, int j, int z, const Vector3D<T>& p) {
                                  const T area = PixelAreaAt(c, z);
                                  ++m_pixelCount[label];
                                  m_area[label] += area;
                                  m_zBounds[label].Extend(static_cast<unsigned short>(z));
                                  m_xBounds[label].Extend(j);
                                  m_imageBounds[label].Extend(j, i);
                                  m_bbox[label].Extend(p);
                                  // The centre of mass sums area-weighted points or plain points;
                                  // it is divided once after the scan.
                                  m_centerOfMass[label] += weighted ? p * area : p;
                              });
    // Every label below kMaxLabels is normalised; labels without weight keep (0, 0, 0).
    for (int label = 0; label < kMaxLabels; ++label) {
        const T weight = weighted ? m_area[label] : static_cast<T>(m_pixelCount[label]);
        if (weight != T(0)) {
            m_centerOfMass[label] = Normalized(m_centerOfMass[label], weight);
        }
    }
}

template <typename T>
Vector3D<T> ConnectedComponentProperties<T>::GetLabelCenterOfMass(const xn::DepthGenerator& depthGen,
                                                                  const xn::DepthMetaData& depth,
                                                                  const Box2D<int>& box,
                                                                  const xn::SceneMetaData& labels,
                                                                  unsigned short label, bool weighted,
                                                                  WorldPointConverter<T>* converter) {
    const ConverterInUse<T> inUse(depthGen, depth, converter, !CommonExtent(depth, labels).Empty());
    inUse.UpdateWorldPoints(depth);
    // An empty box, or no converter, gives (0, 0, 0) without a scan.
    if (box.max.y < box.min.y || inUse.Get() == nullptr) {
        return Vector3D<T>();
    }
    const WorldPointConverter<T>& c = *inUse.Get();
    const Extent extent = CommonExtent(depth, labels, &c);
    // The box is clipped to the extent shared by the depth, label and world maps.
    const int firstRow = std::max(box.min.y, 0);
    const int lastRow = std::min(box.max.y, extent.rows - 1);
    const int firstColumn = std::max(box.min.x, 0);
    const int lastColumn = std::min(box.max.x, extent.columns - 1);
    const Array2D<Vector3D<T>>& world = c.m_worldMap;
    Vector3D<T> sum;
    T total = T(0);
    for (int i = firstRow; i <= lastRow; ++i) {
        const XnDepthPixel* pDepth = depth.Data() + static_cast<ptrdiff_t>(i) * depth.XRes();
        const XnLabel* pLabels = labels.Data() + static_cast<ptrdiff_t>(i) * labels.XRes();
        const Vector3D<T>* pWorld = world.Data() + static_cast<ptrdiff_t>(i) * world.Columns();
        for (int j = firstColumn; j <= lastColumn; ++j) {
            // The label is compared directly, so unlike the passes above any value, 0 included, is
            // matched.
            if (pLabels[j] != label) {
                continue;
            }
            if (weighted) {
                const T w = PixelAreaAt(c, pDepth[j]);
                sum += pWorld[j] * w;
                total += w;
            } else {
                sum += pWorld[j];
                total += T(1);
            }
        }
    }
    // (0, 0, 0) when no pixel in the box carries the label.
    return total != T(0) ? sum / total : Vector3D<T>();
}

// The float and double forms are the ones available to other files.
template class ConnectedComponentProperties<float>;
template class ConnectedComponentProperties<double>;
