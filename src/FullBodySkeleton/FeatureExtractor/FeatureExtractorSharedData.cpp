/*
 * Holds the shared floor state and the shoulder and hip joint-limit tables, read from a
 * configuration directory.
 */
#include "FullBodySkeleton/FeatureExtractor/FeatureExtractorSharedData.h"

// The floor starts unknown, so floor-dependent work is skipped until the floor is set.
FeatureExtractorSharedData::FeatureExtractorSharedData() : m_floorKnown(false) {}

FeatureExtractorSharedData::~FeatureExtractorSharedData() = default;

bool FeatureExtractorSharedData::Initialize(const std::string& configurationDir) {
    m_shoulderLimits.m_name = "shoulder";
    m_shoulderLimits.m_dataFile = configurationDir + "/s.dat";
    // If the shoulder table fails to load, Initialize returns false without reading the hip table.
    if (!m_shoulderLimits.ReadJointLimitsData()) {
        return false;
    }
    m_hipLimits.m_name = "hip";
    m_hipLimits.m_dataFile = configurationDir + "/h.dat";
    return m_hipLimits.ReadJointLimitsData();
}
