// Layer arithmetic of legacy curve nodes, the current time-warp set, and the
// plotting of a layered (and time-warped) node into one layer with the
// smart-plot repairs.
//
// A value vector holds one value per channel of a node: child i gives component
// i, a node without children but with its own curve gives component 0. Layers
// compose by the node's layer type: types 0 and 1 add, 2 composes Euler XYZ
// rotations (degrees), 3 multiplies, 4 takes quaternion products (x, y, z, w).
// Buffers are sized by the node's value count (KFCurveNodeValueCount), so nodes
// of more than four channels (matrices, wide stored layers) are handled whole.
#pragma once

#include "diviva/animation/kfcurvesettings.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/deztime.h"

namespace diviva
{

class KFCurve;
class KFCurveNode;
class DezMultiMap;

/// Doubles any evaluation of the node or of a layer of its chain writes (at least 4).
int KFCurveNodeValueCount(const KFCurveNode* node);

// ---- Layer arithmetic ---------------------------------------------------------------------

/// out = a (+) b by the node's layer type (outside 0..4: out untouched). out may be a or b.
void AddValuesAlongLayerType(KFCurveNode* node, double* out, const double* a, const double* b);
/// Per component sum (own component, then one per child).
void AddValuesAlongLayerType_KFCL_ADD(KFCurveNode* node, double* out, const double* a, const double* b);
/// Per component product (own component, then one per child).
void AddValuesAlongLayerType_KFCL_MULT(KFCurveNode* node, double* out, const double* a, const double* b);
/// x, y, z of the product of the Euler XYZ matrices of a (left) and b.
void AddValuesAlongLayerType_KFCL_EULER_XYZ(KFCurveNode* node, double* out, const double* a, const double* b);
/// The quaternion product a.b.
void AddValuesAlongLayerType_KFCL_QUAT(KFCurveNode* node, double* out, const double* a, const double* b);
/// out = inverse of v by the node's layer type. out may be v.
void InverseValuesAlongLayerType(KFCurveNode* node, double* out, const double* v);

/// Composes into values (which the caller starts at the root's neutral values) the
/// layers of the chain from node whose ids are in the ascending list (every layer
/// without a list); depth is the list position to start at.
void KFCurve_CandidateEvaluateInLayersRecursive(KFCurveNode* node, double* values, DezTime time,
                                                DezArray<int>* layerIds, int depth, int* hint);
/// The value the solved layer, between the below and above layers, must take for
/// the stack to give total at time; Euler results are made continuous with previous.
void KFCurve_CandidateSolveInLayers(KFCurveNode* root, double* result, const double* total, DezTime time,
                                    DezArray<KFCurveNode*>& below, DezArray<KFCurveNode*>& above, int layerID,
                                    int* hint, const double* previous);

// ---- Time-warp set --------------------------------------------------------------------------

/// Installs the set of time warps by nick number (null clears it); it is not owned.
void KFCurve_SetTWSet(DezMultiMap* set);
/// The time warp of that nick number in the current set, or null.
KFCurveNode* KFCurve_FindTWFromNickNumber(int nickNumber);
/// The nick number of a time warp of the current set; false when absent.
bool KFCurve_FindNickNumberFromTW(int& nickNumber, KFCurveNode* timeWarp);

/// Euler XYZ angles (degrees) of the rotation taking direction p1 - origin to p2 - origin; true.
bool AxisAlignmentInEulerAngle(const double* origin, const double* p1, const double* p2, double* out);

// ---- Plotting -------------------------------------------------------------------------------

/// Mode bits of KFCurve_PlotInLayers.
enum
{
    KFCURVE_PLOT_REMOVE_LAYERS = 0x02,
    KFCURVE_PLOT_RESET_LAYERS = 0x04,
    KFCURVE_PLOT_MERGE_INTO_LAYER = 0x08,
    KFCURVE_PLOT_REPLACE_LAYER = 0x10
};

/// Samples the layered (optionally time-warped) value of root every period over
/// [start, stop] (until a sample past stop), builds one curve per channel, and
/// installs the curves in the target layer (modes 0x08, 0x10) or the destination;
/// with a solve node, the target layer is solved so that the stack reproduces it.
void KFCurve_PlotInLayers(KFCurveNode* root, DezArray<int>* layerIds, int layerID, unsigned mode,
                          DezTime start, DezTime stop, DezTime period, KFCurveNode* destination,
                          KFCurveNode* solveNode, bool useTimeWarp, KSmartPlotOptions* options);
/// Appends to below and above the layers under and over layerID.
void KFCurve_PrepareForSolving(KFCurveNode* root, DezArray<int>* layerIds, int layerID,
                               DezArray<KFCurveNode*>& below, DezArray<KFCurveNode*>& above);
/// The next key time after current over the cursor table (4 cursors a row), passing
/// one key per cursor; channels receives the positions keyed then. Infinity when none.
DezTime GetNextSmartPlotTime(DezTime* current, KFCurveSmartMergeInfos** cursors, int rows,
                             DezArray<int>* channels);

// ---- Smart-plot repairs ---------------------------------------------------------------------

/// Constant keys in destination reproducing the layered sum of a source whose keys are all constant.
void KFCURVE_ConstantCurveMerge(KFCurveNode* destination, KFCurveNode* source, DezTime start, DezTime stop);
/// Breaks the target's tangents where they depart from the reference's slopes.
void KFCURVE_BreakTangents(KFCurveNode* target, KFCurveNode* reference, DezTime step, double threshold);
void KFCURVE_BreakTangentAt(int index, KFCurve* target, KFCurve* reference, DezTime step, double threshold);
/// Adds keys to the target wherever it departs from the reference by more than tolerance.
void KFCURVE_IncreaseFidelity(KFCurveNode* target, KFCurveNode* reference, double tolerance, int subdivisions,
                              bool breakTangents, DezTime step, double breakThreshold, bool alsoOthers,
                              DezArray<KFCurve*>* otherTargets, DezArray<KFCurve*>* otherReferences);
void KFCURVE_IncreaseFidelityRecursive(DezTime from, DezTime to, KFCurve* target, KFCurve* reference,
                                       double tolerance, int subdivisions, bool breakTangents, DezTime step,
                                       double breakThreshold, bool alsoOthers,
                                       DezArray<KFCurve*>* otherTargets, DezArray<KFCurve*>* otherReferences);
void KFCURVE_IncreaseFidelityAddKey(DezTime time, double value, KFCurve* target, KFCurve* reference,
                                    bool breakTangents, DezTime step, double breakThreshold);

} // namespace diviva
