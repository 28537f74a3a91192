/*
 * Renders each of a joint's three signed-distance masks as an RGB PNG. WriteMaskPictures rebuilds
 * the lookup and the joint's cell ranges. It then paints every mask cell as an 8-pixel square
 * coloured by its distance. It adds a title and ticks every 30 degrees placed through
 * CellPosition. Finally it marks the joint's canonical poses at their forward-code angles and
 * passes the picture to WritePng. Text uses a built-in 3 x 5 font of digits, upper-case letters
 * and a few marks.
 */
#include "JointLimits/MaskPictures.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "JointLimits/CanonicalPoses.h"

namespace joint_limit_generator {

namespace {

// Layout in pixels: each mask cell is 8 x 8, with margins for row labels on the left, the title on
// top and column labels below.
constexpr int kCell = 8;
constexpr int kLeft = 44;
constexpr int kTop = 22;
constexpr int kBottom = 30;
constexpr int kRight = 12;
constexpr int kGlyphScale = 2;

// 3 x 5 glyphs, rows top to bottom, bit 2 the left column.
const std::map<char, std::vector<int>>& Font() {
    // Built on first use; a character missing from the map draws nothing in Text but still
    // advances.
    static const std::map<char, std::vector<int>> s_font = {
        {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
        {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
        {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'-', {0, 0, 7, 0, 0}}, {' ', {0, 0, 0, 0, 0}},
        {'(', {1, 2, 2, 2, 1}}, {')', {4, 2, 2, 2, 4}}, {',', {0, 0, 0, 2, 4}}, {'A', {2, 5, 7, 5, 5}},
        {'B', {6, 5, 6, 5, 6}}, {'C', {7, 4, 4, 4, 7}}, {'D', {6, 5, 5, 5, 6}}, {'E', {7, 4, 6, 4, 7}},
        {'F', {7, 4, 6, 4, 4}}, {'G', {7, 4, 5, 5, 7}}, {'H', {5, 5, 7, 5, 5}}, {'I', {7, 2, 2, 2, 7}},
        {'J', {1, 1, 1, 5, 7}}, {'K', {5, 5, 6, 5, 5}}, {'L', {4, 4, 4, 4, 7}}, {'M', {5, 7, 7, 5, 5}},
        {'N', {6, 5, 5, 5, 5}}, {'O', {7, 5, 5, 5, 7}}, {'P', {7, 5, 7, 4, 4}}, {'Q', {7, 5, 5, 7, 1}},
        {'R', {7, 5, 6, 5, 5}}, {'S', {7, 4, 7, 1, 7}}, {'T', {7, 2, 2, 2, 2}}, {'U', {5, 5, 5, 5, 7}},
        {'V', {5, 5, 5, 5, 2}}, {'W', {5, 5, 7, 7, 5}}, {'X', {5, 5, 2, 5, 5}}, {'Y', {5, 5, 2, 2, 2}},
        {'Z', {7, 1, 2, 4, 7}},
    };
    return s_font;
}

struct Picture {
    int width;
    int height;
    std::vector<uint8_t> rgb;
    // Pixels are stored row by row, 3 bytes each, all starting white.
    Picture(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 255) {}
    void Put(int x, int y, int r, int g, int b) {
        // Out-of-range pixels are dropped, so labels and marks near an edge are clipped.
        if (x < 0 || y < 0 || x >= width || y >= height) {
            return;
        }
        uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        p[0] = static_cast<uint8_t>(r);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(b);
    }
    void Text(int x, int y, const std::string& text, int r = 0, int g = 0, int b = 0) {
        for (const char c : text) {
            const auto glyph = Font().find(c);
            if (glyph != Font().end()) {
                for (int row = 0; row < 5; ++row) {
                    for (int col = 0; col < 3; ++col) {
                        // Bit (2 - col) of a row selects column col, so bit 2 is the leftmost;
                        // each lit bit becomes a 2 x 2 block.
                        if ((glyph->second[row] >> (2 - col)) & 1) {
                            for (int dy = 0; dy < kGlyphScale; ++dy) {
                                for (int dx = 0; dx < kGlyphScale; ++dx) {
                                    Put(x + col * kGlyphScale + dx, y + row * kGlyphScale + dy, r, g, b);
                                }
                            }
                        }
                    }
                }
            }
            // Each character advances 8 pixels: 6 of glyph and 2 of gap.
            x += 4 * kGlyphScale;
        }
    }
    // Matches Text's advance, trailing gap included: "-90" is 24 pixels wide.
    static int TextWidth(const std::string& text) { return static_cast<int>(text.size()) * 4 * kGlyphScale; }
};

// Values of 0 or below are green, darker further inside: 0 gives 210, -5 gives 140, and -10 or
// below gives 70. A value of 1, the first ring outside, is yellow. Further out, red fades from 255
// at 2 to its floor of 110 from 21 on.
void CellColour(int value, int& r, int& g, int& b) {
    if (value <= 0) {
        r = 0;
        g = std::max(70, 210 + 14 * value);
        b = 0;
    } else if (value == 1) {
        r = 235;
        g = 215;
        b = 0;
    } else {
        r = std::max(110, 255 - 8 * (value - 2));
        g = 40;
        b = 40;
    }
}

// Picture position along an axis (in cells) of an angle in radians, by the
// joint's cell ranges.
double CellPosition(const CellRanges& ranges, int axis, double angle) {
    const std::vector<double>& low = ranges.low[axis];
    const std::vector<double>& high = ranges.high[axis];
    const int n = static_cast<int>(low.size());
    // Takes the first cell whose upper bound passes the angle, or the last cell, and adds the
    // fraction through it clamped to [0, 1]. So -π maps to 0, π to about n, and angles below the
    // first cell also to 0.
    for (int i = 0; i < n; ++i) {
        if (angle < high[i] || i == n - 1) {
            return i + std::max(0.0, std::min(1.0, (angle - low[i]) / (high[i] - low[i])));
        }
    }
    return n;
}

bool WritePng(const std::string& path, const Picture& picture, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, and either way this branch frees the
    // structures and closes the file.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        error = "cannot encode " + path;
        return false;
    }
    png_init_io(png, file);
    // 8 bits per channel, RGB, not interlaced, matching Picture's 3-byte pixels.
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
        png_write_row(png, const_cast<png_bytep>(&picture.rgb[static_cast<size_t>(y) * picture.width * 3]));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // fclose can fail on buffered data not reaching the file, so that is reported as a write
    // error.
    if (std::fclose(file) != 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace

// Returns at the first picture that fails, with error naming its path; pictures already written
// stay on disk.
bool WriteMaskPictures(Joint joint, const Masks& masks, const std::string& directory, std::string& error) {
    JointLimits<float> lookup;
    MakeLookup(lookup);
    const CellRanges ranges = MakeCellRanges(joint, lookup);
    const char* axisNames[3] = {"TWIST", "ELEVATION", "AZIMUTH"};
    struct MaskView {
        const char* name;
        const Array2D<int8_t>* mask;
        int rowAxis;
        int columnAxis;
    };
    // Axis numbers 0, 1 and 2 are twist, elevation and azimuth, matching the projections of
    // MasksFromAllowedSet.
    const MaskView views[3] = {{"XY", &masks.xy, 0, 1}, {"XZ", &masks.xz, 0, 2}, {"YZ", &masks.yz, 1, 2}};
    const std::string jointName = joint == Joint::Shoulder ? "shoulder" : "hip";
    for (const MaskView& view : views) {
        const Array2D<int8_t>& mask = *view.mask;
        // Columns run across, rows down.
        Picture picture(kLeft + mask.Columns() * kCell + kRight, kTop + mask.Rows() * kCell + kBottom);
        for (int row = 0; row < mask.Rows(); ++row) {
            for (int column = 0; column < mask.Columns(); ++column) {
                int r = 0;
                int g = 0;
                int b = 0;
                CellColour(mask(row, column), r, g, b);
                for (int dy = 0; dy < kCell; ++dy) {
                    for (int dx = 0; dx < kCell; ++dx) {
                        picture.Put(kLeft + column * kCell + dx, kTop + row * kCell + dy, r, g, b);
                    }
                }
            }
        }
        std::string title = jointName + " " + view.name;
        // Upper-cased because the font has no lower-case letters.
        for (char& c : title) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        picture.Text(kLeft, 4, title + " (ROWS " + axisNames[view.rowAxis] + ", COLUMNS " + axisNames[view.columnAxis] +
                                   ")");
        // Ticks every 30 degrees.
        for (int axis : {view.rowAxis, view.columnAxis}) {
            // Elevation ticks run from -90 to 90; twist and azimuth ticks run from -180 to 180.
            const int limit = axis == 1 ? 90 : 180;
            for (int degrees = -limit; degrees <= limit; degrees += 30) {
                const double position = CellPosition(ranges, axis, degrees * 3.14159265358979323846 / 180.0);
                const std::string label = std::to_string(degrees);
                if (axis == view.rowAxis) {
                    // Row ticks: a 5-pixel line just left of the grid, with the label
                    // right-aligned 6 pixels before it and raised 5 pixels to centre the 10-pixel
                    // glyphs.
                    const int y = kTop + static_cast<int>(std::lround(position * kCell));
                    for (int x = kLeft - 5; x < kLeft; ++x) {
                        picture.Put(x, y, 0, 0, 0);
                    }
                    picture.Text(kLeft - 6 - Picture::TextWidth(label), y - 5, label);
                } else {
                    // Column ticks: a 5-pixel line under the grid with the label centred below it.
                    const int x = kLeft + static_cast<int>(std::lround(position * kCell));
                    const int y0 = kTop + mask.Rows() * kCell;
                    for (int y = y0; y < y0 + 5; ++y) {
                        picture.Put(x, y, 0, 0, 0);
                    }
                    picture.Text(x - Picture::TextWidth(label) / 2, y0 + 7, label);
                }
            }
        }
        // The canonical poses of this joint; straight limbs only where the
        // twist is not looked at.
        const std::vector<CanonicalPose>& poses = CanonicalPoses();
        for (size_t i = 0; i < poses.size(); ++i) {
            if (poses[i].joint != joint) {
                continue;
            }
            bool straight = false;
            Vector3D<double> angles;
            // ForwardAngles reads only the upper and lower directions, so the hinge here is just
            // upper x lower.
            const Limb limb{poses[i].upper, poses[i].upper.Cross(poses[i].lower), poses[i].lower};
            const bool arm = joint == Joint::Shoulder;
            // Angles come from the forward code at the realistic lengths, so each mark sits where
            // the runtime lookup would place that pose.
            ForwardAngles(joint, limb, arm ? kUpperArmLength : kThighLength, arm ? kForearmLength : kShinLength, angles,
                          straight);
            if (straight && view.rowAxis == 0) {
                continue;
            }
            const int x = kLeft + static_cast<int>(std::lround(CellPosition(ranges, view.columnAxis, angles[view.columnAxis]) * kCell));
            const int y = kTop + static_cast<int>(std::lround(CellPosition(ranges, view.rowAxis, angles[view.rowAxis]) * kCell));
            // Allowed poses get a white 7-pixel cross and a white number; rejected ones get a blue
            // cross and a dark navy number.
            const int shade = poses[i].allowed ? 255 : 0;
            for (int d = -3; d <= 3; ++d) {
                picture.Put(x + d, y, shade, shade, 255);
                picture.Put(x, y + d, shade, shade, 255);
            }
            // Numbers count from 1 over the whole pose list, so hip poses are labelled from 20 on.
            picture.Text(x + 4, y + 2, std::to_string(i + 1), poses[i].allowed ? 255 : 0, poses[i].allowed ? 255 : 0,
                         poses[i].allowed ? 255 : 90);
        }
        // Names such as shoulder_XY.png, inside directory.
        if (!WritePng(directory + "/" + jointName + "_" + view.name + ".png", picture, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace joint_limit_generator
