/*
 * Computes the squared distance transform in three separable phases over shared buffers.
 * phaseSaitoX writes one-dimensional distances into intermediate, and a swap moves them into
 * output. phaseSaitoY then writes the envelope of their squares into intermediate, and phaseSaitoZ
 * writes the final envelope into output. Envelope keeps its stack of parabolas in the site and
 * separator arrays that PrepareArrays sizes. RunAsync runs the same phases as numbered steps,
 * splitting the first two over chunks of the third axis.
 */
#include "FullBodySkeleton/FeatureExtractor/BodyModel/SquaredEuclideanDistanceTransform.h"

#include <algorithm>

#include "FullBodySkeleton/FeatureExtractor/Globals.h"

namespace {

using sedt::F;
using sedt::INF;
using sedt::Sep;
using sedt::square;
using sedt::sum;

// The lower envelope of the parabolas over one line of m values with the
// given stride, into out; squareInput squares the values first. Ties keep
// the earlier site.
template <bool squareInput>
void Envelope(const int64_t* in, int64_t* out, int stride, int m, int* site, int* separator) {
    if (m <= 0) {
        return;
    }
    // INF stays INF when squared, because prod absorbs it.
    const auto G = [in, stride](int u) { return squareInput ? square(in[u * stride]) : in[u * stride]; };
    // q indexes the top of the stack; entry q is a site and the abscissa from which that site is
    // nearest.
    int q = 0;
    site[0] = 0;
    separator[0] = 0;
    for (int u = 1; u < m; ++u) {
        const int64_t gu = G(u);
        // The top is popped while the new parabola lies strictly below it at the top's start. On a
        // tie the earlier site stays.
        while (q >= 0 && F(separator[q], site[q], G(site[q])) > F(separator[q], u, gu)) {
            --q;
        }
        // When every site has been popped, u is nearest from abscissa 0 onward.
        if (q < 0) {
            q = 0;
            site[0] = u;
        } else {
            // w is the first abscissa where u beats site[q]. For example, with sites 0 and 2 both
            // holding 0: Sep = 4/4 = 1, so w = 2. At 1 the two parabolas tie and the earlier site
            // wins.
            const int64_t s = Sep(site[q], u, G(site[q]), gu);
            const int64_t w = s == INF ? INF + 1 : s + 1;
            // A takeover at or past m lies off the line, so u is not pushed. An INF separator
            // always lands here.
            if (w < m) {
                ++q;
                site[q] = u;
                separator[q] = static_cast<int>(w);
            }
        }
    }
    // The backward pass reads each position from the top site. It pops a site when u reaches that
    // site's start; since separator[0] is 0, the stack empties only at the end.
    for (int u = m - 1; u >= 0; --u) {
        out[u * stride] = F(u, site[q], G(site[q]));
        if (u == separator[q]) {
            --q;
        }
    }
}

}  // namespace

SquaredEuclideanDistanceTransform::SquaredEuclideanDistanceTransform() = default;

void SquaredEuclideanDistanceTransform::PrepareArrays(const Array3D<int>& input, Array3D<int64_t>& output) {
    const int d0 = input.Dim0();
    const int d1 = input.Dim1();
    const int d2 = input.Dim2();
    // The stacks hold at most one entry per position of a line along their axis.
    sitesY.EnsureCapacity(d1, false);
    separatorsY.EnsureCapacity(d1, false);
    sitesZ.EnsureCapacity(d2, false);
    separatorsZ.EnsureCapacity(d2, false);
    intermediate.SetSize(d0, d1, d2);
    output.SetSize(d0, d1, d2);
}

void SquaredEuclideanDistanceTransform::Run(const Array3D<int>& input, Array3D<int64_t>& output) {
    PrepareArrays(input, output);
    // Z reads intermediate and writes output, so the swap puts X's result in output for Y without
    // copying it.
    phaseSaitoX(input, intermediate, -1, -1);
    intermediate.Swap(output);
    phaseSaitoY(output, intermediate, -1, -1);
    phaseSaitoZ(intermediate, output);
}

void SquaredEuclideanDistanceTransform::phaseSaitoX(const Array3D<int>& input, Array3D<int64_t>& output, int chunk,
                                                    int chunks) {
    const int d0 = input.Dim0();
    const int d1 = input.Dim1();
    const int d2 = input.Dim2();
    int begin = 0;
    int end = 0;
    vela_body_model::ChunkRange(d2, chunk, chunks, begin, end);
    if (input.Size() == 0 || begin >= end) {
        return;
    }
    // Plane by plane along the first axis: the lines are independent, and
    // this walks memory in order.
    const int plane = d1 * d2;
    const int* in = input.Data();
    int64_t* g = output.Data();
    for (int i1 = 0; i1 < d1; ++i1) {
        for (int i2 = begin; i2 < end; ++i2) {
            const int k = i1 * d2 + i2;
            // In the first plane there is nothing below, so every cell starts at 0 or INF.
            g[k] = in[k] == 0 ? 0 : INF;
        }
    }
    // The forward sweep gives the distance to the nearest 0 at a lower index. sum keeps INF as
    // INF.
    for (int i0 = 1; i0 < d0; ++i0) {
        for (int i1 = 0; i1 < d1; ++i1) {
            for (int i2 = begin; i2 < end; ++i2) {
                const int k = i0 * plane + i1 * d2 + i2;
                const int64_t previous = g[k - plane];
                g[k] = in[k] == 0 ? 0 : sum(previous, 1);
            }
        }
    }
    // The backward sweep takes the upper neighbour plus 1 when that is smaller. The column 1,0,1,1
    // gives INF,0,1,2 forward and 1,0,1,2 after this sweep.
    for (int i0 = d0 - 2; i0 >= 0; --i0) {
        for (int i1 = 0; i1 < d1; ++i1) {
            for (int i2 = begin; i2 < end; ++i2) {
                const int k = i0 * plane + i1 * d2 + i2;
                if (g[k + plane] < g[k]) {
                    g[k] = sum(g[k + plane], 1);
                }
            }
        }
    }
}

void SquaredEuclideanDistanceTransform::phaseSaitoY(const Array3D<int64_t>& input, Array3D<int64_t>& output,
                                                    int chunk, int chunks) {
    const int d0 = input.Dim0();
    const int d1 = input.Dim1();
    const int d2 = input.Dim2();
    int begin = 0;
    int end = 0;
    vela_body_model::ChunkRange(d2, chunk, chunks, begin, end);
    // A grid without cells has no storage to point into.
    if (input.Size() == 0) {
        return;
    }
    for (int i0 = 0; i0 < d0; ++i0) {
        for (int i2 = begin; i2 < end; ++i2) {
            // A line along the second axis starts at (i0, 0, i2) and steps by d2.
            const int first = i0 * d1 * d2 + i2;
            // The first phase's distances are not yet squared, so Envelope squares them.
            Envelope<true>(input.Data() + first, output.Data() + first, d2, d1, sitesY.Data(), separatorsY.Data());
        }
    }
}

void SquaredEuclideanDistanceTransform::phaseSaitoZ(const Array3D<int64_t>& input, Array3D<int64_t>& output) {
    const int d0 = input.Dim0();
    const int d1 = input.Dim1();
    const int d2 = input.Dim2();
    if (input.Size() == 0) {
        return;
    }
    for (int i0 = 0; i0 < d0; ++i0) {
        for (int i1 = 0; i1 < d1; ++i1) {
            // A line along the third axis is contiguous and already holds squared sums.
            const int first = (i0 * d1 + i1) * d2;
            Envelope<false>(input.Data() + first, output.Data() + first, 1, d2, sitesZ.Data(), separatorsZ.Data());
        }
    }
}

void SquaredEuclideanDistanceTransform::ResetAsync() {
    asyncStep = 1;
    asyncStatus = 1;
}

void SquaredEuclideanDistanceTransform::CompleteStep() {
    // CompleteStep advances the step, or wraps it to 1 and sets status 2 after the last step.
    asyncLastResult = 2;
    vela_body_model::CompleteStep(asyncStep, asyncStepCount, asyncStatus);
}

int SquaredEuclideanDistanceTransform::RunAsync(const Array3D<int>& input, Array3D<int64_t>& output, int chunksX,
                                                int chunksY) {
    const int a = std::max(chunksX, 1);
    const int b = std::max(chunksY, 1);
    // With a = 2 and b = 3, steps 1–2 are X chunks 0–1, steps 3–5 are Y chunks 0–2 and step 6 is
    // Z. A changed count that leaves the step out of range restarts the run.
    vela_body_model::BeginSteps(a + b + 1, asyncStep, asyncStepCount);
    // Without the flag a call falls through into the next phase once a step crosses into it. With
    // a = b = 1, one call runs X, Y and Z and returns 2.
    const bool oneStepPerCall = g_asyncCalibrationEnabled;
    if (asyncStep <= a) {
        if (asyncStep == 1) {
            // Buffers are sized only at the run's first step, so later steps reuse them.
            PrepareArrays(input, output);
        }
        phaseSaitoX(input, intermediate, asyncStep - 1, a);
        CompleteStep();
        if (oneStepPerCall) {
            return asyncStatus;
        }
    }
    if (asyncStep > a && asyncStep <= a + b) {
        if (asyncStep == a + 1) {
            // The swap mirrors Run, so Y reads X's result from output.
            intermediate.Swap(output);
        }
        phaseSaitoY(output, intermediate, asyncStep - a - 1, b);
        CompleteStep();
        if (oneStepPerCall) {
            return asyncStatus;
        }
    }
    if (asyncStep == a + b + 1) {
        phaseSaitoZ(intermediate, output);
        CompleteStep();
    }
    return asyncStatus;
}
