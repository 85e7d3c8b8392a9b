// Process-wide key-frame settings read by the tangent code, and the conversions
// between automatic-tangent values and slopes.
//
// An auto value a describes a derivative relative to the key's two neighbour
// slopes (toLeft: the segment into the key, toRight: the segment out of it): 0
// gives their average, +100 gives toLeft on the left side and toRight on the right
// side, -100 the other neighbour's slope; beyond +-500 an overshoot term grows
// quadratically. Slopes are in value units per second.
#pragma once

namespace diviva
{

class KFCurve;
class KFCurveNode;

/// When true, the left derivative of a TCB key equals its right derivative.
extern bool gsTCB4051EvalMode;
bool KFCURVE_GetTCB4051EvalMode();
void KFCURVE_SetTCB4051EvalMode(bool mode);

/// Neighbour slopes of key i (single-precision quotients); 0 and 0 without a neighbour.
void KFCURVE_ComputeToLeftAndToRight(double& toLeft, double& toRight, KFCurve* curve, int index);

/// Left derivative for auto value a.
void KFCURVE_ComputeLeftBezierFromAuto(double& derivative, double& autoValue, double& toLeft,
                                       double& toRight);
/// Right derivative for auto value a.
void KFCURVE_ComputeRightBezierFromAuto(double& derivative, double& autoValue, double& toLeft,
                                        double& toRight);
/// Inverse of the left form; a derivative below 1e-5 in magnitude is written back as 0.
void KFCURVE_ComputeLeftAutoFromBezier(double& autoValue, double& derivative, double& toLeft,
                                       double& toRight);
/// Inverse of the right form; a derivative below 1e-5 in magnitude is written back as 0.
void KFCURVE_ComputeRightAutoFromBezier(double& autoValue, double& derivative, double& toLeft,
                                        double& toRight);

/// Both sides from their auto values.
void KFCURVE_ComputeBezierFromAuto(double& left, double& right, double& leftAuto, double& rightAuto,
                                   double& toLeft, double& toRight);
/// Both auto values from the two derivatives (each written back as 0 below 1e-5).
void KFCURVE_ComputeAutoFromBezier(double& leftAuto, double& rightAuto, double& left, double& right,
                                   double& toLeft, double& toRight);

/// The forms above with the neighbour slopes of key i (0 on an empty curve).
void KFCURVE_ComputeLeftBezierFromAutoForKey(double& derivative, double& autoValue, KFCurve* curve,
                                             int index);
void KFCURVE_ComputeRightBezierFromAutoForKey(double& derivative, double& autoValue, KFCurve* curve,
                                              int index);
void KFCURVE_ComputeLeftAutoFromBezierForKey(double& autoValue, double& derivative, KFCurve* curve,
                                             int index);
void KFCURVE_ComputeRightAutoFromBezierForKey(double& autoValue, double& derivative, KFCurve* curve,
                                              int index);
/// Both derivatives from both auto values; 0 and 0 on an empty curve.
void KFCURVE_ComputeBezierFromAutoForKey(double& left, double& right, double& leftAuto, double& rightAuto,
                                         KFCurve* curve, int index);
/// Both sides at once; on an empty curve the derivatives become 0 and the autos stay.
void KFCURVE_ComputeAutoFromBezierForKey(double& leftAuto, double& rightAuto, double& leftDerivative,
                                         double& rightDerivative, KFCurve* curve, int index);

/// Monotone-limited derivative of an inner key (0 for the first and last keys);
/// both outputs take the same value.
void KFCURVE_ComputeProgressiveClampedTangents(double& left, double& right, KFCurve* curve, int index);

/// Tension, continuity and bias giving key i the left and right derivatives; tension
/// holds the key's current tension on entry. Nothing for a missing key.
void KFCURVE_ComputeTCBFromBezierForKey(double& tension, double& continuity, double& bias, double left,
                                        double right, KFCurve* curve, int index);

/// True when the node tree (with its layer chain when withLayers) has keys and every
/// key's interpolation is one of the bits of mask.
bool KFCURVE_IsAllSameInterpolation(KFCurveNode* node, unsigned int mask, bool withLayers);

} // namespace diviva
