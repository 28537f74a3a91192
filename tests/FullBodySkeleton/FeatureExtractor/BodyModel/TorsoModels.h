#pragma once

// Torso models with known slices for the body model's tests, and the
// analytic truth they are checked against: the cross-section rule, and the
// model's surface sampled densely (sides and the two caps) for distances,
// normals and ray exits.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoSurfaceModel.h"

namespace body_model_test {

struct SliceShape {
    float halfWidth;
    float front;
    float back;
};

// slices over range, slice k shaped by shape(k), with bounds computed.
inline TorsoSurfaceModel MakeModel(int slices, const Box1D<float>& range,
                                   const std::function<SliceShape(int)>& shape) {
    TorsoSurfaceModel model;
    model.InitializeSlices(slices, range);
    for (int k = 0; k < slices; ++k) {
        const SliceShape s = shape(k);
        model.halfWidth[k] = s.halfWidth;
        model.frontRadius[k] = s.front;
        model.backRadius[k] = s.back;
    }
    model.ComputeBoundingBox();
    model.ComputeBoundingSphere();
    return model;
}

// 20 slices of 30 mm over (-250, 350), the same shape at every height.
inline TorsoSurfaceModel UniformModel() {
    return MakeModel(20, Box1D<float>(-250, 350), [](int) { return SliceShape{160, 100, 80}; });
}

// 20 slices of 30 mm: wide shoulders narrowing toward the hips.
inline TorsoSurfaceModel TaperedModel() {
    return MakeModel(20, Box1D<float>(-250, 350), [](int k) {
        const float t = static_cast<float>(k) / 19.0f;
        return SliceShape{130 + 50 * t, 115 - 25 * t, 95 - 30 * t};
    });
}

// The model's slice values interpolated at y, by the slice-centre rule.
inline float Interpolated(const TorsoSurfaceModel& m, const Array<float>& v, float y) {
    float s = (y - m.verticalRange.min) / m.sliceHeight - 0.5f;
    s = std::min(std::max(s, 0.0f), static_cast<float>(m.sliceCount - 1));
    const int k = std::min(static_cast<int>(s), m.sliceCount - 2);
    return v[k] + (v[k + 1] - v[k]) * (s - static_cast<float>(k));
}

// Whether (x, z) lies in the cross-section of half width w, front radius f
// and back radius b: half an ellipse in front (z <= 0), half a superellipse
// of exponent p behind.
inline bool InCrossSection(float x, float z, float w, float f, float b, float p) {
    if (w == 0.0f) {
        return false;
    }
    const float k = x / w;
    if (z > 0.0f) {
        return b != 0.0f && std::pow(std::fabs(k), p) + std::pow(std::fabs(z / b), p) <= 1.0f;
    }
    return f != 0.0f && k * k + (z / f) * (z / f) <= 1.0f;
}

inline bool InsideModel(const TorsoSurfaceModel& m, const Vector3D<float>& q) {
    if (q.y < m.verticalRange.min || q.y > m.verticalRange.max) {
        return false;
    }
    return InCrossSection(q.x, q.z, Interpolated(m, m.halfWidth, q.y), Interpolated(m, m.frontRadius, q.y),
                          Interpolated(m, m.backRadius, q.y), m.exponent);
}

// The model's surface as dense points in buckets, for nearest-point queries.
class SurfaceSamples {
public:
    explicit SurfaceSamples(const TorsoSurfaceModel& m, float spacing = 1.5f) : m_model(m) {
        const float y0 = m.verticalRange.min;
        const float y1 = m.verticalRange.max;
        const float p = m.exponent;
        // Fine steps of the curve's parameter, thinned to about the spacing.
        constexpr int kSteps = 8192;
        for (float y = y0; y <= y1 + 1e-3f; y += spacing) {
            const float w = Interpolated(m, m.halfWidth, y);
            const float f = Interpolated(m, m.frontRadius, y);
            const float b = Interpolated(m, m.backRadius, y);
            Vector3D<float> last(1e30f, 0, 0);
            for (int j = 0; j < kSteps; ++j) {
                const double t = 2.0 * M_PI * j / kSteps;
                const double c = std::cos(t);
                const double s = std::sin(t);
                double x = w * c;
                double z = f * s;
                if (s > 0) {
                    x = (c < 0 ? -1 : 1) * std::pow(std::fabs(c), 2.0 / p) * w;
                    z = std::pow(s, 2.0 / p) * b;
                }
                const Vector3D<float> point(static_cast<float>(x), y, static_cast<float>(z));
                if ((point - last).MagnitudeSquared() >= spacing * spacing) {
                    Add(point, SideNormal(point));
                    last = point;
                }
            }
        }
        for (float y : {y0, y1}) {
            for (float x = -m.boundingBox.max.x; x <= m.boundingBox.max.x; x += spacing) {
                for (float z = m.boundingBox.min.z; z <= m.boundingBox.max.z; z += spacing) {
                    if (InsideModel(m, Vector3D<float>(x, y, z))) {
                        Add(Vector3D<float>(x, y, z), Vector3D<float>(0, y == y0 ? -1.0f : 1.0f, 0));
                    }
                }
            }
        }
        MakeTable();
    }

    // The surface point nearest to q, and the surface's outward normal
    // there.
    Vector3D<float> Nearest(const Vector3D<float>& q, Vector3D<float>* normal = nullptr) const {
        const Vector3D<int> home = Bucket(q);
        float best = std::numeric_limits<float>::max();
        const Sample* nearest = nullptr;
        const auto search = [&](int i, int j, int k) {
            const std::vector<Sample>* bucket = Find(i, j, k);
            if (bucket == nullptr) {
                return;
            }
            // (s.point - q).MagnitudeSquared() spelt out: the test's own code
            // is unoptimised, and this is where its queries spend their time.
            for (const Sample& s : *bucket) {
                const float dx = s.point.x - q.x;
                const float dy = s.point.y - q.y;
                const float dz = s.point.z - q.z;
                const float d = dx * dx + dy * dy + dz * dz;
                if (d < best) {
                    best = d;
                    nearest = &s;
                }
            }
        };
        // Shell by shell of buckets around q's own; within a shell in the
        // order of the indices, so that of equally near samples the first
        // found is kept whatever the shell's size. Away from the shell's
        // faces in x and y only its two z ends belong to it: walking just
        // those keeps the far cells' queries (the fields' margins) cheap.
        for (int r = 0; r < 400; ++r) {
            for (int i = home.x - r; i <= home.x + r; ++i) {
                for (int j = home.y - r; j <= home.y + r; ++j) {
                    if (std::abs(i - home.x) == r || std::abs(j - home.y) == r) {
                        for (int k = home.z - r; k <= home.z + r; ++k) {
                            search(i, j, k);
                        }
                    } else {
                        search(i, j, home.z - r);
                        search(i, j, home.z + r);
                    }
                }
            }
            if (best <= (r * kBucket) * (r * kBucket)) {
                break;
            }
        }
        if (normal != nullptr) {
            *normal = nearest->normal;
        }
        return nearest->point;
    }

    // Distance to the surface, negative inside.
    float SignedDistance(const Vector3D<float>& q) const {
        const float d = (Nearest(q) - q).Magnitude();
        return InsideModel(m_model, q) ? -d : d;
    }

private:
    static constexpr float kBucket = 20.0f;
    static Vector3D<int> Bucket(const Vector3D<float>& q) {
        return Vector3D<int>(static_cast<int>(std::floor(q.x / kBucket)), static_cast<int>(std::floor(q.y / kBucket)),
                             static_cast<int>(std::floor(q.z / kBucket)));
    }
    struct Sample {
        Vector3D<float> point;
        Vector3D<float> normal;
    };

    void Add(const Vector3D<float>& point, const Vector3D<float>& normal) {
        m_samples.push_back(Sample{point, normal});
    }

    // The samples in a box of buckets round the surface, each bucket's in
    // the order they were added.
    void MakeTable() {
        m_low = m_high = Bucket(m_samples.front().point);
        for (const Sample& s : m_samples) {
            const Vector3D<int> b = Bucket(s.point);
            m_low = Vector3D<int>(std::min(m_low.x, b.x), std::min(m_low.y, b.y), std::min(m_low.z, b.z));
            m_high = Vector3D<int>(std::max(m_high.x, b.x), std::max(m_high.y, b.y), std::max(m_high.z, b.z));
        }
        const Vector3D<int> n = m_high - m_low + Vector3D<int>(1, 1, 1);
        m_buckets.assign(static_cast<size_t>(n.x) * n.y * n.z, std::vector<Sample>());
        for (const Sample& s : m_samples) {
            const Vector3D<int> b = Bucket(s.point);
            m_buckets[Index(b.x, b.y, b.z)].push_back(s);
        }
        m_samples.clear();
    }
    size_t Index(int i, int j, int k) const {
        const Vector3D<int> n = m_high - m_low + Vector3D<int>(1, 1, 1);
        return (static_cast<size_t>(i - m_low.x) * n.y + (j - m_low.y)) * n.z + (k - m_low.z);
    }
    // The bucket's samples, null where it holds none.
    const std::vector<Sample>* Find(int i, int j, int k) const {
        if (i < m_low.x || j < m_low.y || k < m_low.z || i > m_high.x || j > m_high.y || k > m_high.z) {
            return nullptr;
        }
        const std::vector<Sample>& bucket = m_buckets[Index(i, j, k)];
        return bucket.empty() ? nullptr : &bucket;
    }

    // The gradient of the side's implicit function (x / w)^2 + (z / f)^2 in
    // front, |x / w|^p + |z / b|^p behind, slice values varying with y.
    Vector3D<float> SideNormal(const Vector3D<float>& q) const {
        const auto value = [this](const Vector3D<float>& v) {
            const TorsoSurfaceModel& m = m_model;
            const float w = Interpolated(m, m.halfWidth, v.y);
            if (v.z > 0.0f) {
                const float b = Interpolated(m, m.backRadius, v.y);
                return std::pow(std::fabs(v.x / w), m.exponent) + std::pow(std::fabs(v.z / b), m.exponent);
            }
            const float f = Interpolated(m, m.frontRadius, v.y);
            return (v.x / w) * (v.x / w) + (v.z / f) * (v.z / f);
        };
        const float h = 0.01f;
        Vector3D<float> g(value(q + Vector3D<float>(h, 0, 0)) - value(q - Vector3D<float>(h, 0, 0)),
                          value(q + Vector3D<float>(0, h, 0)) - value(q - Vector3D<float>(0, h, 0)),
                          value(q + Vector3D<float>(0, 0, h)) - value(q - Vector3D<float>(0, 0, h)));
        return g / g.Magnitude();
    }

    const TorsoSurfaceModel& m_model;
    std::vector<Sample> m_samples;  // while the table is made
    Vector3D<int> m_low, m_high;    // the box of buckets
    std::vector<std::vector<Sample>> m_buckets;
};

// Every array of two fields, bit for bit.
inline void ExpectSameField(const ImplicitSurface& a, const ImplicitSurface& b) {
    ASSERT_EQ(a.Grid().m_cellCount, b.Grid().m_cellCount);
    EXPECT_EQ(0, std::memcmp(&a.Grid(), &b.Grid(), sizeof(Grid3D<float>)));
    EXPECT_EQ(0, std::memcmp(&a.IntegerGrid(), &b.IntegerGrid(), sizeof(Grid3D<int>)));
    const int n = a.SignedDistance().Size();
    ASSERT_EQ(n, b.SignedDistance().Size());
    EXPECT_EQ(0, std::memcmp(a.SignedDistance().Data(), b.SignedDistance().Data(), n * sizeof(int)));
    EXPECT_EQ(0, std::memcmp(a.DistanceSquared().Data(), b.DistanceSquared().Data(), n * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(a.Normal().Data(), b.Normal().Data(), n * sizeof(Vector3D<int>)));
    EXPECT_EQ(0, std::memcmp(a.ClosestPoint().Data(), b.ClosestPoint().Data(), n * sizeof(Vector3D<int>)));
}

}  // namespace body_model_test
