/*
 * Renders a scene's UserSeedSummary as Markdown for the suite summary. The output is a heading,
 * then a joint table and a per-person course table, then a hand-over table and a segment table
 * only when some person has model frames or segments, and last a note on never-tracked
 * person-seeds. Every figure cell goes through SeedSpread or SeedPercent, which reduce a PerSeed
 * over the seeds to "mean (min..max)", a single value or "-". AppendToFile adds the finished text
 * to a summary file.
 */
#include "Evaluate/SuiteTable.h"

#include <cmath>
#include <cstdio>
#include <fstream>

namespace vela::evaluate {

namespace {

// NaN prints as "-", so a figure a seed lacks reads as a dash. snprintf cuts off a value too long
// for the 32-byte buffer rather than writing past it.
std::string Format(const char* format, double value) {
    if (std::isnan(value)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Only the text after the last '/' is kept: "scenes/walk.json" gives "walk.json", and a path
// without a slash comes back whole.
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The mean may use its own format, so a count can show a decimal mean over whole-number bounds:
// seeds 3, 3, 4 with "%.0f" and "%.1f" give "3.3 (3..4)". Min and max are compared as printed
// text, so bounds that print alike (2.1 and 2.4 under "%.0f") collapse to one value, and two
// dashes collapse to "-".
std::string SeedSpread(const PerSeed& figure, const char* format, const char* meanFormat) {
    const std::string mean = Format(meanFormat != nullptr ? meanFormat : format, figure.Mean());
    const std::string min = Format(format, figure.Min());
    const std::string max = Format(format, figure.Max());
    if (min == max) return min;
    return mean + " (" + min + ".." + max + ")";
}

// Each seed's share is scaled before the spread, so the mean and range are both in percent: a
// share of 0.853 prints as "85%" ("%%" is a literal percent sign).
std::string SeedPercent(const PerSeed& share) {
    PerSeed percent;
    for (double v : share.values) percent.Add(100.0 * v);
    return SeedSpread(percent, "%.0f%%");
}

std::string SuiteTable(const std::string& scene, const UserSeedSummary& summary) {
    std::string seeds;
    // Seeds are joined with commas, giving a heading such as "### walk.json (640x480, seeds
    // 1,2,3)".
    for (uint64_t s : summary.Seeds()) seeds += (seeds.empty() ? "" : ",") + std::to_string(s);
    std::string text = "### " + BaseName(scene) + " (" + std::to_string(summary.Width()) + "x" +
                       std::to_string(summary.Height()) + ", seeds " + seeds + ")\n\n";
    // Without skeletons only the heading and this note are returned; none of the tables follow.
    if (!summary.Skeletons()) return text + "No skeletons (--no-skeleton).\n\n";
    text += "| person | joint | within 100 mm | front-facing | error mm | confident |\n";
    text += "|---|---|---|---|---|---|\n";
    for (const UserSeedSummary::Person& p : summary.People()) {
        // Every public joint gets a row per person. Confidence is shown only as the mean share
        // over the seeds, without a range.
        for (int i = 0; i < kPublicJointCount; ++i) {
            const size_t j = static_cast<size_t>(i);
            text += "| " + std::to_string(p.id) + " | " + PublicJointName(i) + " | " +
                    SeedPercent(p.all.jointWithin[j]) + " | " + SeedPercent(p.front.jointWithin[j]) + " | " +
                    Format("%.0f", p.all.jointError[j].Mean()) + " | " +
                    Format("%.0f%%", 100.0 * p.all.jointConfident[j].Mean()) + " |\n";
        }
    }
    // One row per person of its course over the run. Counts use a one-decimal mean so that a
    // single seed differing shows.
    text += "\n| person | tracked after entry | calibration frames | calibration s | lost frames | identity switches "
            "| back-facing frames | frames after exit | tracked without pixels | non-finite joints | flickers |\n";
    text += "|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const UserSeedSummary::Person& p : summary.People()) {
        text += "| " + std::to_string(p.id) + " | " + SeedSpread(p.framesToTracked, "%.0f", "%.1f") + " | " +
                SeedSpread(p.calibrationFrames, "%.0f", "%.1f") + " | " + SeedSpread(p.calibrationSeconds, "%.2f") +
                " | " + SeedSpread(p.lostFrames, "%.0f", "%.1f") + " | " +
                SeedSpread(p.identitySwitches, "%.0f", "%.1f") + " | " +
                SeedSpread(p.backReported.trackedFrames, "%.0f", "%.1f") + " | " +
                SeedSpread(p.framesAfterExit, "%.0f", "%.1f") + " | " +
                SeedSpread(p.trackedWithoutPixels, "%.0f", "%.1f") + " | " +
                SeedSpread(p.nonFiniteJoints, "%.0f", "%.1f") + " | " + SeedSpread(p.flickers, "%.0f", "%.1f") + " |\n";
    }
    // The hand-over table appears only when some person's model phase tracked a frame in at least
    // one seed.
    bool handedOver = false;
    for (const UserSeedSummary::Person& p : summary.People()) handedOver = handedOver || p.model.trackedFrames.Max() > 0;
    if (handedOver) {
        text += "\n| person | hand-over, frames after the first skeleton | estimator frames | estimator within 100 mm "
                "| model frames | model within 100 mm |\n";
        text += "|---|---|---|---|---|---|\n";
        for (const UserSeedSummary::Person& p : summary.People()) {
            text += "| " + std::to_string(p.id) + " | " + SeedSpread(p.framesToHandover, "%.0f", "%.1f") + " | " +
                    SeedSpread(p.estimator.trackedFrames, "%.0f", "%.1f") + " | " +
                    SeedPercent(p.estimator.within) + " | " + SeedSpread(p.model.trackedFrames, "%.0f", "%.1f") +
                    " | " + SeedPercent(p.model.within) + " |\n";
        }
    }
    // The segment table appears only when some person has at least one segment.
    bool segmented = false;
    for (const UserSeedSummary::Person& p : summary.People()) segmented = segmented || !p.segments.empty();
    if (segmented) {
        text += "\n| person | segment | phase | tracked frames | within 100 mm | feet within 200 mm "
                "| lowest foot below floor mm | frames a foot below floor | frames feet crossed "
                "| largest knee step mm | largest foot step mm |\n";
        text += "|---|---|---|---|---|---|---|---|---|---|---|\n";
        for (const UserSeedSummary::Person& p : summary.People()) {
            for (const UserSeedSummary::Segment& segment : p.segments) {
                // Phase 0 is the estimator and phase 1 the model, matching the labels written in
                // the row.
                for (size_t phase = 0; phase < 2; ++phase) {
                    const UserSeedSummary::SegmentSeries& f = segment.phases[phase];
                    // A phase no seed tracked in this segment has no row.
                    if (!(f.trackedFrames.Max() > 0)) continue;
                    text += "| " + std::to_string(p.id) + " | " + segment.name + " | " +
                            (phase == 0 ? "estimator" : "model") + " | " +
                            SeedSpread(f.trackedFrames, "%.0f", "%.1f") + " | " + SeedPercent(f.within) + " | " +
                            SeedPercent(f.feetNear) + " | " + SeedSpread(f.lowestBelowFloor, "%.0f") + " | " +
                            SeedSpread(f.belowFloorFrames, "%.0f", "%.1f") + " | " +
                            SeedSpread(f.crossedFrames, "%.0f", "%.1f") + " | " + SeedSpread(f.kneeStep, "%.0f") +
                            " | " + SeedSpread(f.footStep, "%.0f") + " |\n";
                }
            }
        }
    }
    // Each NaN in framesToTracked is one person in one seed that was never tracked; these are
    // summed over all people and seeds.
    int never = 0;
    for (const UserSeedSummary::Person& p : summary.People()) {
        for (double v : p.framesToTracked.values) never += std::isnan(v) ? 1 : 0;
    }
    if (never > 0) text += "\nNever tracked: " + std::to_string(never) + " person-seeds (shown as -).\n";
    return text + "\n";
}

// The file is opened in append mode, which creates it if absent. The stream state after writing
// and flushing gives the result, so a file that cannot be opened also yields false.
bool AppendToFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::app);
    return static_cast<bool>(file << text << std::flush);
}

}  // namespace vela::evaluate
