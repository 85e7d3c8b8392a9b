// Checks a scene a reader has just filled, and repairs what later code cannot use.
//
// Findings are reported three ways: the bool result, status code 8 (eMalformedScene)
// with the finding's message (the last finding wins, but a status already holding
// another error keeps it), and a copy of the message in the caller's detail list.
#pragma once

#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezstring.h"

#include <vector>

namespace diviva
{

class DezCluster;
class DezNurbsCurve;
class DezGeometry;
class DezGeometryBase;
class DezScene;
class DezSelectionNode;
class DezShape;
class DezStatus;

class DezSceneCheckUtility
{
public:
    /// Bits selecting the checks of Validate.
    enum ECheckMode : int
    {
        eCheckCycles = 0x1,
        eCheckAnimationLayers = 0x2,
        eCheckAnimationCurves = 0x4,
        eCheckPolygonVertices = 0x8,
        eCheckLayerElements = 0xfff0,
        eCheckSkins = 0x10000,
        eCheckClusters = 0x20000,
        eCheckShapes = 0x40000,
        eCheckSelectionNodes = 0x80000,
        eCheckGeometryData = 0xf0000
    };

    /// Any of the three may be null; the detail list and its strings stay the caller's.
    DezSceneCheckUtility(const DezScene* scene, DezStatus* status, DezArray<DezString*>* details = nullptr);
    ~DezSceneCheckUtility() = default;

    /// Runs the checks the mode selects, repairing under `reset`; true when nothing was
    /// found (a repaired element counts as nothing found).
    bool Validate(int mode, bool reset);
    /// Checks one geometry with the reset flag of the last mode call; true when nothing
    /// was found.
    bool Validate(DezGeometry* geometry, int mode);

    /// The number of values an element of the mapping mode needs on the geometry.
    static int ExpectedNbItems(const DezGeometry* geometry, DezLayerElement::EMappingMode mode);
    static bool ValidateMappingMode(DezLayerElement::EMappingMode mode);
    static bool ValidateReferenceMode(DezLayerElement::EReferenceMode mode);
    static bool ValidateSurfaceMode(int mode);
    /// Whether the orders (1 to 24) and knot counts fit the control points and both
    /// knot vectors exist; a surface also needs valid knots and no more grid points
    /// than control points. Reports nothing; false for null.
    static bool ValidateObjectData(const DezNurbs* nurbs);
    static bool ValidateObjectData(const DezNurbsSurface* surface);
    /// Whether the order (1 to 24) and the knot count fit the control points.
    static bool ValidateObjectData(const DezNurbsCurve* curve);

private:
    /// ExpectedNbItems for any layer container with points, shapes included.
    static int ExpectedItems(const DezGeometryBase* geometry, DezLayerElement::EMappingMode mode);
    bool HaveCycles();
    bool HaveInvalidData(int mode);
    bool AnimationHaveInvalidData(int mode);
    bool AnimationHaveEmptyLayers();
    bool AnimationHaveInvalidCurveData();
    bool GlobalSettingsHaveInvalidData();
    /// The common pass of a geometry (or shape): layer elements, then skins.
    bool GeometryHaveInvalidData(int mode, DezGeometryBase& geometry, const DezString& label);
    /// The mesh, NURBS and line visits of one geometry.
    bool VisitGeometry(int mode, DezGeometry& geometry, const DezString& label);
    bool MeshHaveInvalidData(int mode, DezGeometry& geometry, const DezString& label);
    /// NURBS, NURBS surfaces, NURBS curves and patches.
    bool NurbsHaveInvalidData(int mode, DezGeometry& geometry, const DezString& label);
    bool LineHaveInvalidData(int mode, DezGeometry& geometry, const DezString& label);
    bool LayerElementsHaveInvalidData(DezGeometryBase& geometry, int materialCount, const DezString& label);
    bool SkinsHaveInvalidData(int mode, DezGeometry& geometry, const DezString& label);
    bool ClusterHaveInvalidData(DezCluster* cluster, const DezString& label);
    bool ShapeHaveInvalidData(const std::vector<DezShape*>& shapes);
    bool SelectionNodeHaveInvalidData(const std::vector<DezSelectionNode*>& selections);

    bool CheckMappingMode(DezLayerElement::EMappingMode mode, const DezString& label);
    bool CheckReferenceMode(DezLayerElement::EReferenceMode mode, const DezString& label);
    bool CheckSurfaceMode(int mode, const DezString& label);
    /// True for a knot type from 0 to 2; otherwise reports it with the direction word.
    bool CheckSurfaceType(DezNurbs::EType type, const DezString& label, const char* direction);
    bool CheckSurfaceType(DezNurbsSurface::EType type, const DezString& label, const char* direction);
    bool CheckKnotType(int type, const DezString& label, const char* direction);
    /// True when the element holds bad data that was not repaired. `kind`: 0 any
    /// reference mode, 1 direct only, 2 any but direct.
    template <class T>
    bool CheckLayerElement(DezLayerElementTemplate<T>* element, int expected, const char* itemWord,
                           const DezString& label, int kind);
    /// Empties the element and says so in the message buffer; false.
    bool ResetLayerElement(DezLayerElement* element);

    /// Stores the message, gives the status code 8 (with the message as its text unless
    /// `withText` is false) and appends a copy to the detail list.
    void Report(const DezString& message, bool withText = true);
    /// Gives the status code 8, unless it holds another error already.
    void SetMalformed(const char* text);
    void AppendDetail(const DezString& message);

    const DezScene* mScene;
    DezStatus* mStatus;
    DezArray<DezString*>* mDetails;
    DezString mBuffer;
    bool mReset = false;
};

} // namespace diviva
