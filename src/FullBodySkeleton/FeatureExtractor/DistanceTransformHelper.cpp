/*
 * Gives Run its body: both arrays take the mask's rows and columns, and no value is written.
 */
#include "FullBodySkeleton/FeatureExtractor/DistanceTransformHelper.h"

void DistanceTransformHelper::Run(const Array2D<bool>& mask, Array2D<float>& out, int) {
    m_buffer.SetSize(mask.Rows(), mask.Columns(), false);
    out.SetSize(mask.Rows(), mask.Columns(), false);
}
