// Process-wide settings of the key-frame layer that steer how legacy takes are
// post-processed after reading (layer merge, rotation filter, constant-key
// reduction), the option records of a smart plot, and the two helpers that run a
// rotation filter or a constant-key reducer on a curve-node tree with the
// current settings.
//
// The settings are plain variables holding their defaults from program start;
// no lock guards them: one thread imports at a time.
#pragma once

#include "diviva/objects/deztime.h"

namespace diviva
{

class KFCurve;
class KFCurveNode;
class DezMultiMap;

/// Rotation filter run by KFCURVE_ApplyRotationFilter: 1 gimbal killer, 2 unroll, other values none.
int KFCURVE_GetRotationFilterToApply();
void KFCURVE_SetRotationFilterToApply(int filter);
/// Initial quality tolerance of every unroll filter.
double KFCURVE_GetRotationFilterUnrollQuality();
void KFCURVE_SetRotationFilterUnrollQuality(double quality);
/// Initial path-test flag of every unroll filter.
bool KFCURVE_GetRotationFilterUnrollTestForPath();
void KFCURVE_SetRotationFilterUnrollTestForPath(bool test);
/// Whether the layer merge reduces constant keys of the merged node.
bool KFCURVE_GetUseConstantKeyReducer();
void KFCURVE_SetUseConstantKeyReducer(bool use);
/// Thresholds and keep-one-key flag that KFCURVE_ApplyConstantKeyReducer gives its reducer.
double KFCURVE_GetUseConstantKeyReducerTranslationThreshold();
void KFCURVE_SetUseConstantKeyReducerTranslationThreshold(double threshold);
double KFCURVE_GetUseConstantKeyReducerRotationThreshold();
void KFCURVE_SetUseConstantKeyReducerRotationThreshold(double threshold);
double KFCURVE_GetUseConstantKeyReducerScalingThreshold();
void KFCURVE_SetUseConstantKeyReducerScalingThreshold(double threshold);
double KFCURVE_GetUseConstantKeyReducerDefaultThreshold();
void KFCURVE_SetUseConstantKeyReducerDefaultThreshold(double threshold);
bool KFCURVE_GetConstantKeyReducerKeepOneKey();
void KFCURVE_SetConstantKeyReducerKeepOneKey(bool keep);
/// Held for callers of the library; nothing in the system reads these four.
bool KFCURVE_GetUseConstantKeyReducerOnDevices();
void KFCURVE_SetUseConstantKeyReducerOnDevices(bool use);
bool KFCURVE_GetPlotOnFrame();
void KFCURVE_SetPlotOnFrame(bool onFrame);
bool KFCURVE_GetPlotTranslationOnRootOnly();
void KFCURVE_SetPlotTranslationOnRootOnly(bool rootOnly);
bool KFCURVE_GetPreciseTimeDiscontinuities();
void KFCURVE_SetPreciseTimeDiscontinuities(bool precise);

/// The current time-warp set (nick number -> time-warp node); set by KFCurve_SetTWSet.
extern DezMultiMap* gsTimeWarpSet;

/// The settings a constant-key reducer is given by KFCURVE_ApplyConstantKeyReducer.
struct KFCurveConstantKeyReducerSettings
{
    bool mKeepOneKey = true;
    double mTranslationThreshold = 5e-13;
    double mRotationThreshold = 0.0005;
    double mScalingThreshold = 5e-13;
    double mDefaultThreshold = 5e-13;
};

/// Entry points of the key-frame curve filters, which live in a higher folder;
/// the library's start-up installs them. Each builds its filter, sets its span,
/// applies it to the node and all its children, and destroys it.
struct KFCurveFilterHooks
{
    /// Filter kind 1 is the gimbal killer, 2 the unroll filter.
    void (*mApplyRotationFilter)(KFCurveNode& node, int kind, DezTime start, DezTime stop) = nullptr;
    void (*mApplyConstantKeyReducer)(KFCurveNode& node, DezTime start, DezTime stop,
                                     const KFCurveConstantKeyReducerSettings& settings) = nullptr;
};
/// Installs the filter entry points (null removes them: the helpers below then do nothing).
void KFCURVE_SetFilterHooks(const KFCurveFilterHooks* hooks);

/// Runs the rotation filter chosen by KFCURVE_GetRotationFilterToApply on the tree over the span.
void KFCURVE_ApplyRotationFilter(KFCurveNode* node, DezTime start, DezTime stop);
/// Runs a constant-key reducer with the current thresholds on the tree over the span.
void KFCURVE_ApplyConstantKeyReducer(KFCurveNode* node, DezTime start, DezTime stop);

/// Options of a smart plot.
struct KSmartPlotOptions
{
    /// A second, sparse result keyed only at the source key times; the dense plot samples around them.
    bool mIsSmartPlot = false;
    /// Break the smart keys' tangents where they disagree with the dense plot.
    bool mUseBreakTangents = true;
    /// Slope tolerance (value units per second) of the tangent breaks.
    double mBreakTangentThreshold = 1.0;
    /// Distance of the extra samples around each source key, and the slope step.
    DezTime mTangentSampleTime = DezTime(1176000);
    /// Add keys where the smart curve departs from the dense plot.
    bool mIncreaseFidelity = true;
    /// Largest accepted value difference between the smart curve and the dense plot.
    double mFidelityTolerance = 0.25;
    /// Break the tangents of keys added for fidelity.
    bool mFidelityBreakTangents = true;
    /// Equal parts each key interval is divided into when fidelity is tested.
    int mFidelitySubdivisions = 2;
    /// Not read by any operation.
    bool mReservedFlag = true;
    /// Deliver the dense plot instead of the smart keys.
    bool mKeepFullPlot = false;
};

/// A merge request with its defaults: the whole time line at 1/30 s, no smart plot.
struct KMergeLayerOptions
{
    DezTime mStart = DezTimeMinusInfinite;
    DezTime mStop = DezTimeInfinite;
    DezTime mPlotPeriod = DezTime(4704000);
    KSmartPlotOptions mSmartPlotOptions;
};

/// Per-curve cursor of a smart plot: the curve and its next key not yet passed.
struct KFCurveSmartMergeInfos
{
    KFCurve* mCurve = nullptr;
    int mIndex = 0;
};

} // namespace diviva
