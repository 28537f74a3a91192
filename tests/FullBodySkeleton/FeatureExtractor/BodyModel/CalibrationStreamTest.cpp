// The calibration data stream: the body parameters' block with the torso
// model's and the implicit surface's blocks inside.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "ByteBuilder.h"
#include "ForwardOnlyBuffer.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/BodyParameters.h"
#include "FullBodySkeleton/FeatureExtractor/BodyModel/TorsoFittingSettings.h"
#include "TempDir.h"
#include "SettingsPrintouts.h"
#include "TorsoModels.h"

namespace {

using vela_test::Append;

// A calibrated 20-slice record with its field, as the calibration leaves it.
BodyParameters CalibratedRecord() {
    // A record saved as calibrated, with the 20-slice tapered torso, 100 point samples (10 by 10)
    // and a field built with a margin of 100. Its calibration details are set away from their
    // defaults so that SaveAndLoadRoundTrip can show the load resets them.
    BodyParameters b;
    b.SetFromHeight(1760);
    b.heightSpread = 12.5f;
    b.calibrationMargin = 30;
    b.shoulderWidthSpread = 17;
    b.upperArmRadius = 61;  // loaded as saved, never derived
    b.lowerLegSurfaceOffset = 4;
    b.narrowLinesShoulderWidthFactor = 0.7f;
    b.torsoModel = body_model_test::TaperedModel();
    b.torsoModel.ComputePointSamples(10, 10);
    b.torsoModel.ComputeImplicitSurface(100);
    b.torsoModel.valid = true;
    b.calibrationInfo.calibrated = true;
    // Frame, time, resolution and status are not in the stream, so a load sets -1, 0, INVALID and
    // 0 in their place.
    b.calibrationInfo.calibrationFrame = 321;
    b.calibrationInfo.calibrationTime = SensorTime(987654);
    b.calibrationInfo.calibrationContext.resolution = QVGA;
    b.calibrationInfo.status = 64;
    return b;
}

// Returns whatever SaveToBinaryStream writes and ignores its result. An uncalibrated record gives
// an empty string, and a calibrated record without a valid model gives only the 96-byte body
// block.
std::string Saved(const BodyParameters& b) {
    std::ostringstream out;
    b.SaveToBinaryStream(out);
    return out.str();
}

// The small model: 2 slices, 3 samples, a 2 x 2 x 2 grid (every cell on
// its border, so outside); the 23 floats 1.5, 2.5, ... in their order.
BodyParameters SmallRecord() {
    BodyParameters b;
    // The pointers follow the stream's float order, so float i of the block is *floats[i], and it
    // is set to 1.5 + i. Later cases rely on this order: floats + 4 * 6 is the lower arm length
    // (7.5), 4 * 7 the head height, 4 * 10 the neck, 4 * 11 the torso height, 4 * 15 the head
    // surface offset and 4 * 20 the lower leg radius.
    float* floats[] = {&b.height,          &b.heightSpread,   &b.calibrationMargin,  &b.shoulderWidth,
                       &b.shoulderWidthSpread, &b.upperArmLength, &b.lowerArmLength, &b.headHeight,
                       &b.minHeadRadius,   &b.maxHeadRadius,  &b.neckHeight,         &b.torsoHeight,
                       &b.hipWidth,        &b.upperLegLength, &b.lowerLegLength,     &b.headSurfaceOffset,
                       &b.narrowLinesShoulderWidthFactor, &b.upperArmRadius, &b.lowerArmRadius, &b.upperLegRadius,
                       &b.lowerLegRadius,  &b.upperLegSurfaceOffset, &b.lowerLegSurfaceOffset};
    // 23 is the number of pointers above and of floats in the body block (92 bytes).
    for (int i = 0; i < 23; ++i) {
        *floats[i] = 1.5f + i;
    }
    TorsoSurfaceModel& m = b.torsoModel;
    m.InitializeSlices(2, Box1D<float>(-100, 100));
    // The rows are half width, front radius and back radius, and each column is one of the two
    // slices.
    const float values[3][2] = {{150, 140}, {90, 80}, {70, 60}};
    for (int k = 0; k < 2; ++k) {
        m.halfWidth[k] = values[0][k];
        m.frontRadius[k] = values[1][k];
        m.backRadius[k] = values[2][k];
    }
    m.exponent = 2.5f;
    m.pointSamples.Push(Vector3D<float>(1, 2, 3));
    m.pointSamples.Push(Vector3D<float>(-4.25f, 5, -6));
    m.pointSamples.Push(Vector3D<float>(7, -8, 9.5f));
    // The fixed-point samples are filled from the float ones here, so they match the three samples
    // pushed above.
    m.CopyDataToFixedPoint();
    // The box is 400 x 300 x 220 mm over 2 cells per axis, so the cells are 200, 150 and 110 mm.
    // SmallBytes expects the lookup this sets: multipliers 328, 437 and 596, and shifts of 16.
    Grid3D<float> grid(2, 2, 2, Box3D<float>(Vector3D<float>(-200, -150, -120), Vector3D<float>(200, 150, 100)));
    grid.SetMAndM(ImplicitSurface::kLookupShift);
    m.implicitSurface.Initialize(grid);
    // Index i maps to (i / 4, (i / 2) % 2, i % 2), so x varies slowest. For example, i = 5 is cell
    // (1, 0, 1) with distance 55. The distances 5, 15, ..., 75 then lie in the order SmallBytes
    // writes them.
    for (int i = 0; i < 8; ++i) {
        m.implicitSurface.SetSignedDistance(i / 4, (i / 2) % 2, i % 2, 10 * i + 5);
    }
    // The precomputed quantities, bounding box and sphere are not written to the stream. A load
    // recomputes them, and Fingerprint compares them.
    m.implicitSurface.PrecomputeAdditionalQuantities();
    m.ComputeBoundingBox();
    m.ComputeBoundingSphere();
    m.valid = true;
    b.calibrationInfo.calibrated = true;
    return b;
}

// Where the small stream's fields lie.
struct Layout {
    // Each member is the byte offset where that field starts in SmallBytes, and end is the total
    // length, 300. Because the stream up to the half widths has a fixed length, these offsets up
    // to halfWidth also hold in the 20-slice stream.
    size_t bodyVersion, floats, torsoVersion, range, sliceCount, halfWidthCount, halfWidth, frontCount, front,
        backCount, back, exponent, sampleCount, samples, surfaceVersion, box, counts, multipliers, shifts, dims,
        distances, end;
};

// The small record's bytes, written field by field from the stream's tables.
std::string SmallBytes(Layout& at) {
    // Each offset is taken before its field is appended, so it points at the field's first byte.
    std::string s;
    at.bodyVersion = s.size();
    // Each of the three blocks starts with version 2. RefusedStreams shows that versions 1 and 3
    // are refused.
    Append(s, int32_t(2));
    at.floats = s.size();
    for (int i = 0; i < 23; ++i) {
        Append(s, 1.5f + i);
    }
    at.torsoVersion = s.size();
    Append(s, int32_t(2));
    at.range = s.size();
    // The vertical range is written as its minimum, then its maximum.
    Append(s, -100.0f);
    Append(s, 100.0f);
    at.sliceCount = s.size();
    // The slice count comes first. Each of the three arrays then carries its own count, and the
    // refusal cases require all four to agree.
    Append(s, int32_t(2));
    at.halfWidthCount = s.size();
    Append(s, int32_t(2));
    at.halfWidth = s.size();
    Append(s, 150.0f);
    Append(s, 140.0f);
    at.frontCount = s.size();
    Append(s, int32_t(2));
    at.front = s.size();
    Append(s, 90.0f);
    Append(s, 80.0f);
    at.backCount = s.size();
    Append(s, int32_t(2));
    at.back = s.size();
    Append(s, 70.0f);
    Append(s, 60.0f);
    at.exponent = s.size();
    Append(s, 2.5f);
    at.sampleCount = s.size();
    Append(s, int32_t(3));
    at.samples = s.size();
    // Each sample is three floats (x, y, z), 12 bytes. at.samples + 20 is the fifth float, the
    // second sample's z.
    for (float v : {1.0f, 2.0f, 3.0f, -4.25f, 5.0f, -6.0f, 7.0f, -8.0f, 9.5f}) {
        Append(s, v);
    }
    at.surfaceVersion = s.size();
    Append(s, int32_t(2));
    at.box = s.size();
    // The min corner comes first, then the max corner. So box + 4 is min.y, box + 8 is min.z, box
    // + 12 is max.x and box + 16 is max.y.
    for (float v : {-200.0f, -150.0f, -120.0f, 200.0f, 150.0f, 100.0f}) {
        Append(s, v);
    }
    at.counts = s.size();
    for (int32_t v : {2, 2, 2}) {
        Append(s, v);
    }
    // round(65536 / cell size) for cells of 200, 150 and 110 mm.
    at.multipliers = s.size();
    for (int32_t v : {328, 437, 596}) {
        Append(s, v);
    }
    at.shifts = s.size();
    for (int32_t v : {16, 16, 16}) {
        Append(s, v);
    }
    at.dims = s.size();
    // The dimensions repeat the cell counts. The loader refuses dimensions that differ per axis,
    // even (8, 1, 1) with the same 8 cells.
    for (int32_t v : {2, 2, 2}) {
        Append(s, v);
    }
    at.distances = s.size();
    // Eight int32 distances in the x-slowest order that SmallRecord uses when setting them.
    for (int32_t i = 0; i < 8; ++i) {
        Append(s, 10 * i + 5);
    }
    // The total is 4 + 92 + 4 + 8 + 4 + 3 * 12 + 4 + 4 + 36 + 4 + 24 + 4 * 12 + 32 = 300 bytes.
    at.end = s.size();
    return s;
}

// The hand-built bytes must equal what the saver writes. Loading them and saving again must give
// the same bytes back.
TEST(CalibrationStream, TheBytesOfASmallModel) {
    Layout at;
    EXPECT_EQ(SmallBytes(at), Saved(SmallRecord()));
    EXPECT_EQ(300u, at.end);
    BodyParameters loaded;
    std::istringstream in(SmallBytes(at));
    ASSERT_TRUE(loaded.LoadFromBinaryStream(in));
    EXPECT_EQ(SmallBytes(at), Saved(loaded));
}

// Everything a record is, byte for byte: what it saves, the rest of its
// calibration record, its squares and the derived parts of its model.
std::string Fingerprint(const BodyParameters& b) {
    // The copy is forced calibrated and valid so the save writes the full record even when b is
    // not. The real flags are appended after the bytes, so they still count in the comparison.
    BodyParameters copy(b);
    copy.calibrationInfo.calibrated = true;
    const bool valid = copy.torsoModel.valid;
    copy.torsoModel.valid = true;
    std::ostringstream out;
    copy.SaveToBinaryStream(out);
    const CalibrationInfo& info = b.calibrationInfo;
    // Appends what the stream leaves out: the calibration details, the fixed-point squares and
    // derived model sizes, so that a partial load would change the fingerprint.
    out << info.calibrated << valid << ' ' << info.calibrationFrame << ' ' << int64_t(info.calibrationTime) << ' '
        << info.calibrationContext.resolution << ' ' << info.status << ' ' << b.halfHeadHeightSquaredFP << ' '
        << b.lowerLegLengthSquaredFP << ' ' << b.limbRadiusSquaredFP[0] << ' ' << b.limbRadiusSquaredFP[3] << ' '
        << b.torsoModel.sliceEllipses.Size() << ' ' << b.torsoModel.pointSamplesFP.Size() << ' '
        << b.torsoModel.boundingBox << ' ' << b.torsoModel.boundingSphereRadius << ' '
        << b.torsoModel.sliceHeight << ' ' << b.torsoModel.maxImplicitSurfaceGridCellCount;
    const ImplicitSurface& s = b.torsoModel.implicitSurface;
    // The recomputed normals, closest points and integer grid are appended as raw bytes, which
    // compares them exactly.
    out.write(reinterpret_cast<const char*>(s.Normal().Data()), s.Normal().Size() * sizeof(Vector3D<int>));
    out.write(reinterpret_cast<const char*>(s.ClosestPoint().Data()), s.ClosestPoint().Size() * sizeof(Vector3D<int>));
    out.write(reinterpret_cast<const char*>(&s.IntegerGrid()), sizeof(Grid3D<int>));
    return out.str();
}

TEST(CalibrationStream, SaveAndLoadRoundTrip) {
    const BodyParameters saved = CalibratedRecord();
    const std::string bytes = Saved(saved);
    BodyParameters loaded;
    loaded.defaultTorsoWidth = 333;
    std::istringstream in(bytes);
    ASSERT_TRUE(loaded.LoadFromBinaryStream(in));
    // The load must consume exactly the saved bytes, no fewer.
    EXPECT_EQ(static_cast<std::streamoff>(bytes.size()), in.tellg());

    // The 23 floats as saved; the radii and offsets are not derived again.
    EXPECT_EQ(saved.height, loaded.height);
    EXPECT_EQ(12.5f, loaded.heightSpread);
    EXPECT_EQ(30.0f, loaded.calibrationMargin);
    EXPECT_EQ(17.0f, loaded.shoulderWidthSpread);
    EXPECT_EQ(61.0f, loaded.upperArmRadius);
    EXPECT_EQ(4.0f, loaded.lowerLegSurfaceOffset);
    EXPECT_EQ(saved.headSurfaceOffset, loaded.headSurfaceOffset);
    EXPECT_EQ(333.0f, loaded.defaultTorsoWidth);
    // The squares follow the loaded values.
    EXPECT_EQ(3721, loaded.limbRadiusSquaredFP[0]);
    EXPECT_EQ(saved.halfHeadHeightSquaredFP, loaded.halfHeadHeightSquaredFP);
    EXPECT_EQ(saved.lowerLegLengthSquared, loaded.lowerLegLengthSquared);
    // Calibrated by the load.
    const CalibrationInfo& info = loaded.calibrationInfo;
    // The load marks the record calibrated even though that flag is not in the stream.
    EXPECT_TRUE(info.calibrated);
    EXPECT_EQ(-1, info.calibrationFrame);
    EXPECT_EQ(0, int64_t(info.calibrationTime));
    EXPECT_EQ(INVALID, info.calibrationContext.resolution);
    EXPECT_EQ(0, info.status);

    const TorsoSurfaceModel& a = saved.torsoModel;
    const TorsoSurfaceModel& m = loaded.torsoModel;
    EXPECT_TRUE(m.valid);
    EXPECT_EQ(a.verticalRange, m.verticalRange);
    EXPECT_EQ(20, m.sliceCount);
    EXPECT_EQ(a.sliceHeight, m.sliceHeight);
    EXPECT_EQ(a.inverseSliceHeight, m.inverseSliceHeight);
    // TaperedModel has 20 slices, and each slice's three values must come back unchanged.
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(a.halfWidth[k], m.halfWidth[k]);
        EXPECT_EQ(a.frontRadius[k], m.frontRadius[k]);
        EXPECT_EQ(a.backRadius[k], m.backRadius[k]);
    }
    // The ellipses and vectors are rebuilt per slice, one for each of the 20 slices.
    EXPECT_EQ(20, m.sliceEllipses.Size());
    EXPECT_EQ(20, m.sliceVectors.Size());
    EXPECT_EQ(a.exponent, m.exponent);
    ASSERT_EQ(100, m.pointSamples.Size());
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(a.pointSamples[i], m.pointSamples[i]);
        EXPECT_EQ(a.pointSamplesFP[i], m.pointSamplesFP[i]);
    }
    EXPECT_EQ(a.boundingBox.min, m.boundingBox.min);
    EXPECT_EQ(a.boundingBox.max, m.boundingBox.max);
    EXPECT_EQ(a.boundingSphereRadius, m.boundingSphereRadius);
    EXPECT_EQ(a.boundingSphereRadiusSquared, m.boundingSphereRadiusSquared);
    // The field: grid and distances as saved, the rest recomputed equal.
    body_model_test::ExpectSameField(a.implicitSurface, m.implicitSurface);
    // Saved again: the same bytes.
    EXPECT_EQ(bytes, Saved(loaded));
}

// A stream saved before the configuration is read loads the same before and
// after it: the configured cap is not consulted.
TEST(CalibrationStream, LoadsWhateverTheConfiguredCap) {
    // The ini caps the field at 5 x 5 x 5 cells. Only after reads it, and both must load the same
    // bytes and save them back unchanged.
    const std::string bytes = Saved(CalibratedRecord());
    vela_test::TempDir dir;
    const std::string ini = dir.File("FeatureExtraction.ini");
    vela_test::WriteWholeFile(ini, "[TorsoModel]\nMaxImplicitSurfaceGridCellCount=5 5 5\n");
    BodyParameters before;
    BodyParameters after;
    after.ReadAlgorithmParameters(ini, false);
    ASSERT_EQ(Vector3D<int>(5, 5, 5), after.torsoModel.maxImplicitSurfaceGridCellCount);
    for (BodyParameters* b : {&before, &after}) {
        std::istringstream in(bytes);
        ASSERT_TRUE(b->LoadFromBinaryStream(in));
        EXPECT_EQ(bytes, Saved(*b));
    }
    // Loading leaves the configured cap as it was read.
    EXPECT_EQ(Vector3D<int>(5, 5, 5), after.torsoModel.maxImplicitSurfaceGridCellCount);
}

TEST(CalibrationStream, WhatIsSaved) {
    // Not calibrated: nothing.
    BodyParameters b = CalibratedRecord();
    // With calibrated false, the save writes no bytes and returns false.
    b.calibrationInfo.calibrated = false;
    std::ostringstream none;
    EXPECT_FALSE(b.SaveToBinaryStream(none));
    EXPECT_EQ(0u, none.str().size());
    // Calibrated without a valid model: the version and the floats, false.
    b.calibrationInfo.calibrated = true;
    b.torsoModel.valid = false;
    std::ostringstream partial;
    EXPECT_FALSE(b.SaveToBinaryStream(partial));
    // 96 bytes is the body version plus the 23 floats. The torso block is left out when the model
    // is invalid.
    EXPECT_EQ(96u, partial.str().size());
    std::ostringstream model;
    // Neither model writer writes anything for an invalid model.
    EXPECT_FALSE(b.torsoModel.Write(model));
    EXPECT_FALSE(b.torsoModel.WriteModel(model));
    EXPECT_EQ(0u, model.str().size());
    // The torso dump of a valid 20-slice model: three counted arrays and the
    // exponent.
    b.torsoModel.valid = true;
    std::ostringstream dump;
    EXPECT_TRUE(b.torsoModel.WriteModel(dump));
    // 256 = 3 arrays x (4-byte count + 20 floats x 4) + the 4-byte exponent.
    EXPECT_EQ(256u, dump.str().size());
    std::string expected;
    for (const Array<float>* values : {&b.torsoModel.halfWidth, &b.torsoModel.frontRadius, &b.torsoModel.backRadius}) {
        Append(expected, int32_t(20));
        for (int k = 0; k < 20; ++k) {
            Append(expected, (*values)[k]);
        }
    }
    Append(expected, 3.0f);
    EXPECT_EQ(expected, dump.str());
    // A model without samples stores the count 0 and reads back none.
    b.torsoModel.pointSamples.Clear();
    b.torsoModel.CopyDataToFixedPoint();
    BodyParameters loaded = CalibratedRecord();
    std::istringstream in(Saved(b));
    ASSERT_TRUE(loaded.LoadFromBinaryStream(in));
    EXPECT_EQ(0, loaded.torsoModel.pointSamples.Size());
    EXPECT_EQ(0, loaded.torsoModel.pointSamplesFP.Size());
}

// Whatever a calibration saves loads again: a person's torso and the
// largest the torso model creator makes (slices below 10 m over the range
// the body's lengths give at their limit, head included), its field widened
// by each margin the settings take, the body's dimensions at the limits
// the settings take.
TEST(CalibrationStream, EveryCalibrationTheSettingsAllowLoadsAgain) {
    vela_test::TempDir dir;
    std::string text = "[BodyParameters]\n";
    std::vector<float> limits;
    for (const auto& key : body_model_test::kBodyKeys) {
        const std::string name = key.first;
        const float limit = name.find("Offset") != std::string::npos ? -10000.0f
                            : name == "NarrowLinesShoulderWidthFactor" ? 1e30f
                                                                       : 10000.0f;
        limits.push_back(limit);
        text += name + "=" + std::to_string(limit) + "\n";
    }
    // Cells enough to place the torso; the field's box does not depend on
    // them.
    text += "[TorsoModel]\nMaxImplicitSurfaceGridCellCount=12 14 10\n";
    const std::string bodyIni = dir.File("body.ini");
    vela_test::WriteWholeFile(bodyIni, text);
    BodyParameters body;
    body.ReadAlgorithmParameters(bodyIni, false);
    body.ReadBodyParameters(bodyIni, "BodyParameters", false);
    ASSERT_EQ(limits, body_model_test::BodyParameterValues(body));
    // The top of the range is half the head, the neck, half the torso and the largest head radius,
    // all at their 10000 mm limits.
    const float top = 0.5f * body.headHeight + body.neckHeight + 0.5f * body.torsoHeight + body.maxHeadRadius;
    // Every slice is given 9999 for its half width and both radii.
    const TorsoSurfaceModel largest = body_model_test::MakeModel(
        20, Box1D<float>(-0.5f * body.torsoHeight, top), [](int) { return body_model_test::SliceShape{9999, 9999, 9999}; });
    int files = 0;
    // Each margin becomes OutlierOutsideDistanceThreshold, which then widens the field through
    // ComputeImplicitSurface.
    for (const char* margin : {"0", "100", "1800", "10000"}) {
        const std::string fittingIni = dir.File("fitting" + std::to_string(files++) + ".ini");
        vela_test::WriteWholeFile(fittingIni, std::string("[TorsoFitting]\nOutlierOutsideDistanceThreshold=") + margin);
        TorsoFittingSettings fitting;
        fitting.Read(fittingIni, false);
        ASSERT_EQ(std::stof(margin), fitting.outlierOutsideDistanceThreshold);
        for (const TorsoSurfaceModel& model : {body_model_test::TaperedModel(), largest}) {
            SCOPED_TRACE(std::string("margin ") + margin + ", torso " + std::to_string(model.boundingBox.max.x));
            BodyParameters saved = body;
            saved.torsoModel = model;
            // The copied model carries its own cap, so the 12 14 10 cap read from the ini is put
            // back before the field is built.
            saved.torsoModel.maxImplicitSurfaceGridCellCount = body.torsoModel.maxImplicitSurfaceGridCellCount;
            saved.torsoModel.ComputePointSamples(10, 10);
            saved.torsoModel.ComputeImplicitSurface(fitting.outlierOutsideDistanceThreshold);
            saved.torsoModel.valid = true;
            saved.calibrationInfo.calibrated = true;
            const std::string bytes = Saved(saved);
            BodyParameters loaded;
            std::istringstream in(bytes);
            const bool read = loaded.LoadFromBinaryStream(in);
            EXPECT_TRUE(read);
            // The !read guard keeps a failed load from adding a second failure to the report.
            EXPECT_TRUE(!read || bytes == Saved(loaded)) << "saved again alike";
        }
    }
}

// Overwrites sizeof(T) bytes at offset in native byte order without changing the string's length,
// so offset + sizeof(T) must lie within bytes.
template <typename T>
void Put(std::string& bytes, size_t offset, T value) {
    std::memcpy(&bytes[offset], &value, sizeof(value));
}

// The small stream with its box from -half to half on x, the lookup to
// match.
void PutBoxX(std::string& bytes, const Layout& at, float half) {
    // The multiplier is recomputed for the new x extent so that only the box's length differs. For
    // half = 32768, each cell is 32768 mm and the multiplier is 65536 / 32768 = 2.
    Grid3D<float> grid(2, 2, 2, Box3D<float>(Vector3D<float>(-half, -150, -120), Vector3D<float>(half, 150, 100)));
    grid.SetMAndM(ImplicitSurface::kLookupShift);
    Put(bytes, at.box, -half);
    Put(bytes, at.box + 12, half);
    Put(bytes, at.multipliers, static_cast<int32_t>(grid.m_multiplier.x));
}

// Loads through a seekable and a forward-only stream.
bool LoadBoth(BodyParameters& b, const std::string& bytes) {
    // The same bytes are loaded twice into one record. A refused load leaves the record unchanged,
    // so the second load starts from the same state. Both loads must agree.
    std::istringstream seekable(bytes);
    const bool first = b.LoadFromBinaryStream(seekable);
    vela_test::ForwardOnlyBuffer buffer(bytes);
    std::istream forwardOnly(&buffer);
    const bool second = b.LoadFromBinaryStream(forwardOnly);
    EXPECT_EQ(first, second);
    return first && second;
}

// Every refused stream leaves the record as it was, byte for byte.
TEST(CalibrationStream, RefusedStreamsChangeNothing) {
    Layout at;
    const std::string small = SmallBytes(at);
    const std::string large = Saved(CalibratedRecord());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::string name;
        std::string bytes;
    };
    std::vector<Case> cases;
    // Copies base, applies change to the copy and records the result under name.
    const auto with = [&](const std::string& name, const std::string& base, auto change) {
        std::string bytes = base;
        change(bytes);
        cases.push_back({name, bytes});
    };
    // Versions 1 and 3 sit on either side of the accepted 2, for each of the three blocks.
    for (int32_t version : {1, 3}) {
        const std::string v = std::to_string(version);
        with("body version " + v, small, [&](std::string& s) { Put(s, at.bodyVersion, version); });
        with("torso version " + v, small, [&](std::string& s) { Put(s, at.torsoVersion, version); });
        with("surface version " + v, small, [&](std::string& s) { Put(s, at.surfaceVersion, version); });
    }
    // This case uses the 20-slice stream at the small layout's offset, which is valid because the
    // prefix before the half widths has a fixed length.
    with("19 half widths for 20 slices", large, [&](std::string& s) { Put(s, at.halfWidthCount, int32_t(19)); });
    with("3 front radii for 2 slices", small, [&](std::string& s) { Put(s, at.frontCount, int32_t(3)); });
    with("1 back radius for 2 slices", small, [&](std::string& s) { Put(s, at.backCount, int32_t(1)); });
    // The value is written into all four counts so that they agree and only the value itself is
    // refused: 1, 0, a negative count, 1001 and the int32 extremes.
    for (int32_t count : {1, 0, -1, 1001, INT32_MAX, INT32_MIN}) {
        with("slice count " + std::to_string(count), small, [&](std::string& s) {
            for (size_t offset : {at.sliceCount, at.halfWidthCount, at.frontCount, at.backCount}) {
                Put(s, offset, count);
            }
        });
    }
    for (int32_t count : {-1, 1000001, INT32_MAX, INT32_MIN}) {
        with("point count " + std::to_string(count), small, [&](std::string& s) { Put(s, at.sampleCount, count); });
    }
    // A fourth sample would be read from the surface version and box bytes, which leaves the rest
    // of the stream misaligned.
    with("4 points for 3", small, [&](std::string& s) { Put(s, at.sampleCount, int32_t(4)); });
    // Counts and dimensions get the same values, so only the counts are refused.
    for (const Vector3D<int>& counts : {Vector3D<int>(0, 2, 2), Vector3D<int>(2, -2, 2), Vector3D<int>(2, 2, 1001),
                                        Vector3D<int>(200, 200, 200), Vector3D<int>(INT32_MAX, 2, 2)}) {
        std::ostringstream name;
        name << "grid counts " << counts;
        with(name.str(), small, [&](std::string& s) {
            for (int axis = 0; axis < 3; ++axis) {
                Put(s, at.counts + 4 * axis, counts[axis]);
                Put(s, at.dims + 4 * axis, counts[axis]);
            }
        });
    }
    for (const Vector3D<int>& dims : {Vector3D<int>(2, 2, 3), Vector3D<int>(3, 2, 2), Vector3D<int>(8, 1, 1),
                                      Vector3D<int>(2, 2, 1)}) {
        std::ostringstream name;
        name << "dimensions " << dims;
        with(name.str(), small, [&](std::string& s) {
            for (int axis = 0; axis < 3; ++axis) {
                Put(s, at.dims + 4 * axis, dims[axis]);
            }
        });
    }
    // The multipliers must equal the recomputed ones exactly: 329 instead of 328 on x, 595 instead
    // of 596 on z, a negated y and a y shift of 15.
    with("multiplier one above", small, [&](std::string& s) { Put(s, at.multipliers, int32_t(329)); });
    with("multiplier one below", small, [&](std::string& s) { Put(s, at.multipliers + 8, int32_t(595)); });
    with("negative multiplier", small, [&](std::string& s) { Put(s, at.multipliers + 4, int32_t(-437)); });
    with("shift 15", small, [&](std::string& s) { Put(s, at.shifts + 4, int32_t(15)); });
    // Lookups that fit the grid, which the cell size alone refuses.
    with("cells below 1 mm", small, [&](std::string& s) {
        // x runs from -0.5 to 1.0, so the two cells are 0.75 mm wide. The multiplier floor(0.5 +
        // 65536 / 0.75) = 87381 fits them, so only the cell size is refused.
        Put(s, at.box, -0.5f);
        Put(s, at.box + 12, 1.0f);
        Put(s, at.multipliers, static_cast<int32_t>(std::floor(0.5f + 65536.0f / 0.75f)));
    });
    // Fields the torso fit's ray march would cross in 10 mm steps on every
    // ray: a box far longer than any torso's field.
    for (float half : {32768.5f, 5e8f, std::numeric_limits<float>::max()}) {
        with("a box " + std::to_string(2 * half) + " mm long", small, [&](std::string& s) { PutBoxX(s, at, half); });
    }
    with("an inverted box", small, [&](std::string& s) {
        // min.y becomes 150 and max.y becomes -150, and the y multiplier is zeroed to go with the
        // negative extent.
        Put(s, at.box + 4, 150.0f);
        Put(s, at.box + 16, -150.0f);
        Put(s, at.multipliers + 4, int32_t(0));
    });
    // Whole streams the writer makes of models beyond the limits.
    for (int slices : {1, 1001}) {
        BodyParameters b = SmallRecord();
        b.torsoModel.InitializeSlices(slices, Box1D<float>(-100, 100));
        cases.push_back({std::to_string(slices) + " slices, as written", Saved(b)});
    }
    with("1000001 samples, all there", small, [&](std::string& s) {
        std::string samples;
        Append(samples, int32_t(1000001));
        // Each sample takes 12 zero bytes, replacing everything from the count up to the surface
        // version.
        samples.append(1000001 * 12, '\0');
        s.replace(at.sampleCount, at.surfaceVersion - at.sampleCount, samples);
    });
    with("170 x 170 x 170 cells, all there", small, [&](std::string& s) {
        Grid3D<float> grid(170, 170, 170, Box3D<float>(Vector3D<float>(-200, -150, -120), Vector3D<float>(200, 150, 100)));
        grid.SetMAndM(16);
        std::string field;
        // The counts, multipliers, shifts and counts again (as dimensions) come from the grid
        // itself, so the lookup is consistent.
        for (const Vector3D<int>* triple : {&grid.m_cellCount, &grid.m_multiplier, &grid.m_shift, &grid.m_cellCount}) {
            for (int axis = 0; axis < 3; ++axis) {
                Append(field, static_cast<int32_t>((*triple)[axis]));
            }
        }
        // 170^3 = 4913000 zero distances are present in full, so only the field's size is refused.
        field.append(size_t(170 * 170 * 170) * 4, '\0');
        s.replace(at.counts, std::string::npos, field);
    });
    // front + 4 is the second slice's front radius.
    with("a NaN radius", small, [&](std::string& s) { Put(s, at.front + 4, nan); });
    // halfWidth + 4 * 7 is the eighth of the 20 half widths.
    with("an infinite half width", large,
         [&](std::string& s) { Put(s, at.halfWidth + 4 * 7, std::numeric_limits<float>::infinity()); });
    with("a NaN height", small, [&](std::string& s) { Put(s, at.floats, nan); });
    with("a NaN spread", small, [&](std::string& s) { Put(s, at.floats + 4, nan); });
    with("a NaN range", small, [&](std::string& s) { Put(s, at.range + 4, nan); });
    with("a NaN exponent", small, [&](std::string& s) { Put(s, at.exponent, nan); });
    with("a NaN sample", small, [&](std::string& s) { Put(s, at.samples + 20, nan); });
    with("an infinite box corner", small,
         [&](std::string& s) { Put(s, at.box + 8, -std::numeric_limits<float>::infinity()); });
    // These zero or sub-millimetre lengths are refused even though they are finite.
    with("a lower arm of 0", small, [&](std::string& s) { Put(s, at.floats + 4 * 6, 0.0f); });
    with("a torso height of 0", small, [&](std::string& s) { Put(s, at.floats + 4 * 11, 0.0f); });
    with("a neck of 0.9 mm", small, [&](std::string& s) { Put(s, at.floats + 4 * 10, 0.9f); });
    with("a negative height", large, [&](std::string& s) { Put(s, at.floats, -1760.0f); });
    // Beyond the lengths, radii and offsets the settings take: their squares
    // and int conversions would leave 32 bits.
    with("a height of 10001 mm", large, [&](std::string& s) { Put(s, at.floats, 10001.0f); });
    with("a head of 3e9 mm", large, [&](std::string& s) { Put(s, at.floats + 4 * 7, 3e9f); });
    with("a lower leg radius of 1e20 mm", large, [&](std::string& s) { Put(s, at.floats + 4 * 20, 1e20f); });
    with("a head surface offset of -1e9 mm", large, [&](std::string& s) { Put(s, at.floats + 4 * 15, -1e9f); });
    with("empty", small, [&](std::string& s) { s.clear(); });
    // Each prefix from 1 to 299 bytes is a case, so a stream cut anywhere is refused.
    for (size_t length = 1; length < small.size(); ++length) {
        cases.push_back({"cut at " + std::to_string(length), small.substr(0, length)});
    }

    // The record refusing them: calibrated with another model.
    BodyParameters target = CalibratedRecord();
    target.torsoModel = body_model_test::UniformModel();
    target.torsoModel.ComputeImplicitSurface(80);
    target.torsoModel.valid = true;
    const std::string before = Fingerprint(target);
    for (const Case& c : cases) {
        EXPECT_FALSE(LoadBoth(target, c.bytes)) << c.name;
        // ASSERT stops at the first case that changes the record, since every later case would
        // start from a different state.
        ASSERT_EQ(before, Fingerprint(target)) << c.name;
    }
    // An uncalibrated record stays uncalibrated.
    BodyParameters fresh;
    // This record is never calibrated. Fingerprint forces the flag only on its copy, so the save
    // still compares every field.
    fresh.SetFromHeight(1500);
    const std::string freshBefore = Fingerprint(fresh);
    for (const Case& c : cases) {
        EXPECT_FALSE(LoadBoth(fresh, c.bytes)) << c.name;
    }
    EXPECT_EQ(freshBefore, Fingerprint(fresh));
    EXPECT_FALSE(fresh.calibrationInfo.calibrated);
    // The untouched streams load, through either kind of stream, and so
    // does a box as long as a field may be.
    std::string longest = small;
    PutBoxX(longest, at, 32768.0f);
    EXPECT_TRUE(LoadBoth(fresh, longest));
    EXPECT_TRUE(LoadBoth(fresh, small));
    EXPECT_TRUE(LoadBoth(target, large));
    // After a refused case the target still loads the full stream and writes the same bytes back.
    EXPECT_EQ(large, Saved(target));
}

// The model's and the surface's own readers are all or nothing as well.
TEST(CalibrationStream, BlockReadersRefuseWithoutChanging) {
    Layout at;
    const std::string small = SmallBytes(at);
    TorsoSurfaceModel model = body_model_test::UniformModel();
    model.ComputeImplicitSurface(100);
    model.valid = true;
    std::ostringstream modelBefore;
    model.Write(modelBefore);
    // The torso block is read alone, so each layout offset is shifted by at.torsoVersion. The
    // first dimension is set to 3, against 2 cells.
    std::string torso = small.substr(at.torsoVersion);
    Put(torso, at.dims - at.torsoVersion, int32_t(3));
    std::istringstream torsoIn(torso);
    EXPECT_FALSE(model.Read(torsoIn));
    std::ostringstream modelAfter;
    EXPECT_TRUE(model.Write(modelAfter));
    // The model is written before and after the refused read; equal bytes mean nothing changed.
    EXPECT_EQ(modelBefore.str(), modelAfter.str());

    ImplicitSurface surface = model.implicitSurface;
    std::string field = small.substr(at.surfaceVersion);
    // The x shift is set to 17 instead of 16, so the surface reader must refuse the block.
    Put(field, at.shifts - at.surfaceVersion, int32_t(17));
    std::istringstream fieldIn(field);
    EXPECT_FALSE(surface.Read(fieldIn));
    std::ostringstream surfaceAfter;
    surface.Write(surfaceAfter);
    std::ostringstream surfaceBefore;
    model.implicitSurface.Write(surfaceBefore);
    EXPECT_EQ(surfaceBefore.str(), surfaceAfter.str());
    // Intact, each reads its block alone.
    std::istringstream good(small.substr(at.surfaceVersion));
    // The intact surface block is read, replacing the copied field with the 2 x 2 x 2 grid whose
    // first distance is 5.
    EXPECT_TRUE(surface.Read(good));
    EXPECT_EQ(Vector3D<int>(2, 2, 2), surface.Grid().m_cellCount);
    EXPECT_EQ(5, surface.SignedDistance()[0]);
}

}  // namespace
