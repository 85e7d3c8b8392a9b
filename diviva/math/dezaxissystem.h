// Axis systems: which axis points up, which to the front (towards the viewer), the
// remaining coordinate axis, the direction of each, and so the handedness. A system
// is right-handed when (coordinate) × (up) = (front), with the signed unit vectors.
#pragma once

#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezmatrix.h"

namespace diviva
{

class DezAnimCurve;
class DezNode;
class DezScene;
template <typename T, int Alignment> class DezArray;
class DezAnimCurveNode;

class DezAxisSystem
{
public:
    /// Up axis; the negated value means the negative direction.
    enum EUpVector : int
    {
        eXAxis = 1,
        eYAxis = 2,
        eZAxis = 3
    };
    /// Front axis among the two left once the up axis is removed (in X, Y, Z order):
    /// even picks the first, odd the second. The negated value means the negative direction.
    enum EFrontVector : int
    {
        eParityEven = 1,
        eParityOdd = 2
    };
    enum ECoordSystem : int
    {
        eRightHanded = 0,
        eLeftHanded = 1
    };
    enum EPreDefinedAxisSystem : int
    {
        eMayaZUp = 0,
        eMayaYUp = 1,
        eMax = 2,
        eVodoveZuzarav = 3,
        eOpenGL = 4,
        eDirectX = 5,
        eLightwave = 6
    };

    /// An axis (0 X, 1 Y, 2 Z) and its direction (+1 or -1).
    struct AxisDef
    {
        int mAxis;
        int mSign;
        constexpr bool operator==(const AxisDef&) const = default;
    };

    /// A copy of Vodovezuzarav.
    constexpr DezAxisSystem() : DezAxisSystem(eYAxis, eParityOdd, eRightHanded) {}
    /// Up in ±1..±3 and front in ±1..±2; other values are taken as Y up and odd front.
    constexpr DezAxisSystem(EUpVector up, EFrontVector front, ECoordSystem coord)
        : DezAxisSystem(static_cast<int>(up), static_cast<int>(front), static_cast<int>(coord))
    {
    }
    /// A copy of the predefined system; 3 and every unknown value give Vodovezuzarav.
    constexpr DezAxisSystem(EPreDefinedAxisSystem which) : DezAxisSystem(FromPreset(which)) {}
    constexpr DezAxisSystem(const DezAxisSystem&) = default;
    constexpr DezAxisSystem& operator=(const DezAxisSystem&) = default;
    constexpr virtual ~DezAxisSystem() = default;

    constexpr bool operator==(const DezAxisSystem& o) const
    {
        return mUpVector == o.mUpVector && mFrontVector == o.mFrontVector && mCoorSystem == o.mCoorSystem;
    }
    constexpr bool operator!=(const DezAxisSystem& o) const { return !(*this == o); }

    /// The up axis (always positive) and its sign.
    EUpVector GetUpVector(int& sign) const;
    /// The front parity (always positive) and its sign.
    EFrontVector GetFrontVector(int& sign) const;
    ECoordSystem GetCoorSystem() const;

    /// The matrix taking canonical (coordinate, up, front) coordinates into this system's.
    void GetMatrix(DezAMatrix& m) const;
    /// The matrix taking coordinates of source into coordinates of this system (p·m).
    void GetConversionMatrix(const DezAxisSystem& source, DezMatrix& m) const;

    /// Parses three letters naming the coordinate, up and front axes ("x", "y", "z"; an
    /// upper-case letter means the negative direction). False, with system unchanged,
    /// for any other text.
    static bool ParseAxisSystem(const char* text, DezAxisSystem& system);

    // Whole-scene conversion to this system: the root's children are turned by the
    // conversion matrix M (their translations, animated translations, pre-rotations,
    // rotation offsets and translation limits), cameras' aim data, skin clusters and
    // global pose entries follow. These walk the scene model, so their bodies live
    // with it (diviva/scenegraph/dezaxisconvert.cpp).

    /// Converts the scene from the system its settings report and records this one;
    /// nothing at all when the two are equal.
    void ConvertScene(DezScene* scene) const;
    /// Converts through an inserted DEZ root node, whose rotation takes the whole turn;
    /// nothing for any other node.
    void ConvertScene(DezScene* scene, DezNode* dezRoot) const;
    /// ConvertChildren(parent, source, false).
    void ConvertChildren(DezNode* parent, const DezAxisSystem& source) const;
    /// Turns the children of parent from the source system; with adjustOnly only the
    /// cameras and skin clusters of every node below parent.
    void ConvertChildren(DezNode* parent, const DezAxisSystem& source, bool adjustOnly) const;
    /// Each node's "Lcl Translation" moved from the source axes to this system's.
    void ConvertTProperty(DezArray<DezNode*, 16>& nodes, const DezAxisSystem& source) const;
    /// Translation curve nodes: channel values moved as translations, and each
    /// channel's first curve moved to its new channel, negated where the axis flips.
    void ConvertCurveNodes(DezArray<DezAnimCurveNode*, 16>& curveNodes, const DezAxisSystem& source) const;
    /// Pre-rotation of the source pivot set becomes GetR(M * pre-rotation).
    void AdjustPreRotation(DezNode* node, const DezMatrix& m) const;
    /// Rotation offset absorbs the turn of the rotation pivot and offset.
    void AdjustPivots(DezNode* node, const DezMatrix& m) const;
    /// Translation limits moved to the turned axes (bounds swapped and negated on a flip).
    void AdjustLimits(DezNode* node, const DezMatrix& m) const;
    /// The node's camera's "Position", "UpVector" and "InterestPosition" times M.
    void AdjustCamera(DezNode* node, const DezMatrix& m) const;
    /// The three cluster matrices of every skin of the node's geometry: M * m.
    void AdjustCluster(DezNode* node, const DezMatrix& m) const;
    /// Global pose entries: M * m, moved to the end of their pose in reverse order.
    void AdjustPoses(DezScene* scene, const DezMatrix& m) const;
    /// With a negative factor, negates every key value and tangent of the curve (the
    /// curve of an axis that arrives reversed); nothing otherwise.
    static void MultCurve(DezAnimCurve* curve, float factor);

    /// Rewrites every object of the scene into this system, so that each value reads as
    /// if the scene had been authored in it: nodes, their pivots, limits and animation,
    /// geometry, shapes, poses, clusters, constraints and character links; polygon
    /// windings and per-corner layers too when the handedness changes. The settings
    /// record this system. Nothing for a null scene or one already in this system. It
    /// needs the curve filters and constraints, so its body lives with them
    /// (diviva/constraints/dezdeepaxisconvert.cpp).
    void DeepConvertScene(DezScene* scene) const;

    static const DezAxisSystem MayaZUp;
    static const DezAxisSystem MayaYUp;
    static const DezAxisSystem Max;
    static const DezAxisSystem Vodovezuzarav;
    static const DezAxisSystem OpenGL;
    static const DezAxisSystem DirectX;
    static const DezAxisSystem Lightwave;

    AxisDef mUpVector;
    AxisDef mFrontVector;
    AxisDef mCoorSystem;

private:
    /// +1 when f follows u in the cycle X → Y → Z → X, else -1.
    static constexpr int Cyc(int u, int f) { return f == (u + 1) % 3 ? 1 : -1; }

    constexpr DezAxisSystem(int up, int front, int coord) : mUpVector{}, mFrontVector{}, mCoorSystem{}
    {
        const int absUp = up < 0 ? -up : up;
        const int absFront = front < 0 ? -front : front;
        if (absUp < 1 || absUp > 3 || absFront < 1 || absFront > 2)
        {
            up = eYAxis;
            front = eParityOdd;
        }
        const int u = (up < 0 ? -up : up) - 1;
        const int su = up < 0 ? -1 : 1;
        int rest[2];
        for (int a = 0, n = 0; a < 3; ++a)
            if (a != u)
                rest[n++] = a;
        const int fi = (front < 0 ? -front : front) - 1;
        const int f = rest[fi];
        const int sf = front < 0 ? -1 : 1;
        const int c = rest[1 - fi];
        const int sc = su * sf * Cyc(u, f) * (coord == eRightHanded ? 1 : -1);
        mUpVector = {u, su};
        mFrontVector = {f, sf};
        mCoorSystem = {c, sc};
    }

    static constexpr DezAxisSystem FromPreset(int which)
    {
        switch (which)
        {
        case eMayaZUp:
        case eMax:
            return DezAxisSystem(eZAxis, -eParityOdd, eRightHanded);
        case eDirectX:
        case eLightwave:
            return DezAxisSystem(eYAxis, eParityOdd, eLeftHanded);
        default: // MayaYUp, Vodovezuzarav, OpenGL and every unknown value
            return DezAxisSystem(eYAxis, eParityOdd, eRightHanded);
        }
    }
};

} // namespace diviva
