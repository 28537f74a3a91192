#pragma once

// The skeleton's joint table: one row per user and frame with the user id,
// the frame, the time and, per joint, its position, confidence and
// occlusion state. The calibration's ground-truth tables are read in this
// layout, and the multi-user driver appends rows to it.
//
// Columns: "UserID", "Frame", "Time", [bounds], then Torso, Head and, for
// Shoulder, Elbow, Wrist, Hip, Knee and Ankle, the left and the right joint
// (".Pos" three times, ".Confidence", ".Occluded"), then [scores]. The
// bracketed columns ("Bounds.Min" x3, "Bounds.Max" x3 and the four "Score."
// columns) belong to the extended column set only: 73 columns, or 83.
//
// OcclusionBySegmentation tells, for a joint position, whether the user's
// body-part label map shows the joint, which fills the ".Occluded" values.

#include <string>
#include <vector>

#include "FullBodySkeleton/FeatureExtractor/BodyParts/BodyPart.h"
#include "NACommon/BaseOutputDump.h"
#include "QuorLibrary/Math/Vector3D.h"
#include "QuorLibrary/SensorUtilities/WorldPointConverter.h"
#include "QuorLibrary/Utilities/Array2D.h"
#include "XnAdapter/XnDepthMetaData.h"

class SkeletonOutputDump : public BaseOutputDump {
public:
    // The column sets AddColumns lists.
    enum ColumnSet { COLUMNS_PLAIN = 0, COLUMNS_EXTENDED = 1 };
    static constexpr int kPlainColumnCount = 73;
    static constexpr int kExtendedColumnCount = 83;
    // Torso, then left and right shoulder, elbow, wrist, hip, knee, ankle;
    // the Head columns have no lookup.
    static constexpr int kJointLookupCount = 13;

    // The column set applies to the columns that Initialize sets; a table
    // read from a file keeps the file's columns.
    explicit SkeletonOutputDump(ColumnSet columnSet = COLUMNS_EXTENDED) : m_nColumnSet(columnSet) {}

    int GetColumnSet() const { return m_nColumnSet; }
    void SetColumnSet(ColumnSet columnSet) { m_nColumnSet = columnSet; }
    // Whether the table has every column of the extended set, that is every
    // column a row of the driver's dump writes.
    bool HasExtendedColumns() const;

    // The lookup's joint name ("Torso", "LShoulder", "RShoulder", ...).
    static std::string GetJointLookupName(int index);
    // Valid after InitializeLookups (a read file or a rebuild).
    const JointLookup& GetJointLookup(int index) const { return m_jointLookups[index]; }

    void InitializeJointsLookups() override;
    void AddColumns(std::vector<std::string>& names) const override;

private:
    // Every column name of a column set, in order.
    static void ListColumns(std::vector<std::string>& names, bool extended);

    int m_nColumnSet;
    JointLookup m_jointLookups[kJointLookupCount];
};

class OcclusionBySegmentation {
public:
    // What IsOccludedBySegmentation answers.
    enum State {
        VISIBLE = 0,       // a pixel of the joint's body parts lies in the window
        OCCLUDED = 1,      // a nearer pixel lies in the window, or the joint is off the image
        NO_DEPTH = 2,      // the joint, or every pixel of the window, has no depth
        NOT_OCCLUDED = 3,  // none of the joint's parts and nothing nearer in the window
    };

    // The body parts of a joint name (any case) into segments; their number,
    // 0 for a name without parts ("Torso" among them).
    static int GetSegmentsOfJoint(const std::string& name, BodyPart segments[2]);

    // The state of the joint at a world point (mm): the window of 50 mm
    // around its pixel is searched in labels (the user's body-part map at
    // the depth map's size) and in depth. A point at less than 1 mm depth
    // has no depth. Pixels that the label map does not cover carry no body
    // part.
    static int IsOccludedBySegmentation(const Vector3D<double>& point, const std::string& name,
                                        const xn::DepthMetaData& depth, const WorldPointConverter<float>& converter,
                                        const Array2D<short>& labels);
};
