// The geometry converter: triangulation of the meshes of a scene or of one node
// attribute (each polygon projected on the plane facing its Newell normal and cut
// by the constrained Delaunay triangulator, layers, materials and deformers carried
// over), the swap of node attributes, and the conversions between edge smoothing,
// smoothing groups and normals.
#pragma once

#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/math/dezaffinematrix.h"

#include <algorithm>

namespace diviva
{

class DezManager;
class DezNode;
class DezNodeAttribute;
class DezScene;

/// Turns polygons, NURBS and patches of a scene into triangle meshes.
class DezGeometryConverter
{
public:
    /// A converter creating its objects through the manager (not owned).
    explicit DezGeometryConverter(DezManager* manager) : mManager(manager) {}
    /// Does nothing; the converter holds no other state.
    ~DezGeometryConverter() = default;

    /// Triangulates every node attribute of the scene; false for a null scene or when one cannot be triangulated.
    bool Triangulate(DezScene* scene, bool replace, bool legacy);
    /// The attribute now standing for the geometry: itself when unchanged, a new mesh, or null when it cannot be.
    DezNodeAttribute* Triangulate(DezNodeAttribute* attribute, bool replace, bool legacy);
    /// Puts the attribute in place of the node's default attribute on every node holding it; the old one is destroyed.
    void ReplaceNodeAttribute(DezNode* node, DezNodeAttribute* newAttribute);
    /// Copies the blend-shape animation of the node's geometry onto the geometry and replaces the node's attribute.
    bool CopyAnimationCurves(DezNode* node, DezGeometry* newGeometry);

    /// The source mesh cut into triangles (Newell projection, constrained triangulation); never null.
    DezMesh* TriangulateMeshInternal(const DezMesh* source);
    /// The source mesh cut into triangles by the fixed pattern; never null.
    DezMesh* TriangulateMeshInternalLegacy(const DezMesh* source);
    /// Gives every polygon corner a control point of its own: entry j becomes the point corner j named.
    static void DuplicateControlPoints(DezArray<DezVector4>& points, DezArray<int>& polygonVertices);
    /// Writes the fixed fan-and-zigzag pattern of a polygon of n >= 3 corners into 3n - 6 entries.
    static void DezTriangulation(int* indices, int n);

    /// Adds per-edge smoothing computed from the first normal element; false when the normals do not allow it.
    bool ComputeEdgeSmoothingFromNormals(DezMesh* mesh) const;
    /// Rewrites the by-polygon smoothing of the index-th smoothing layer as by-edge smoothing.
    bool ComputeEdgeSmoothingFromPolygonSmoothing(DezMesh* mesh, int index) const;
    /// Rewrites the by-edge smoothing of the index-th smoothing layer as smoothing groups per polygon.
    bool ComputePolygonSmoothingFromEdgeSmoothing(DezMesh* mesh, int index) const;

    /// Switches the first direct material element to index-to-direct (indices 0, 1, 2, ...); false when none.
    bool ConvertMaterialReferenceMode(DezMesh* mesh) const;
    /// Returns every index-to-direct material element to direct, its index array emptied.
    void RevertMaterialReferenceModeConversion(DezMesh* mesh) const;

    // ---- Per-corner normals, merging, splitting and clean-up
    /// Gives every polygon corner its own control point so per-corner normals map by control point; false when unchanged.
    bool EmulateNormalsByPolygonVertex(DezMesh* mesh);
    /// Bakes the nodes' meshes into one new world-space mesh on a new node named `name`; null on failure.
    DezNode* MergeMeshes(const DezArray<DezNode*>& nodes, const char* name, DezScene* scene);
    /// Splits every mesh of the scene per material; false when one could not be split.
    bool SplitMeshesPerMaterial(DezScene* scene, bool replace);
    /// Replaces a mesh whose polygons use several materials by one mesh per material used.
    bool SplitMeshPerMaterial(DezMesh* mesh, bool replace);
    /// Moves the scene under a new root child so its bounding-box centre lands on the origin; true when moved.
    bool RecenterSceneToWorldCenter(DezScene* scene, double threshold);
    /// Removes degenerate polygons from every mesh of the scene tree; lists the nodes whose mesh lost some.
    void RemoveBadPolygonsFromMeshes(DezScene* scene, DezArray<DezNode*>* nodes);
    /// Prepares in the new mesh empty elements of the kinds the source mesh holds, layer by layer.
    bool CreateAndCopyLayerElement(DezMesh* newMesh, DezMesh* source);
    /// Appends to the new mesh's elements the values of one source corner (or polygon, with polygonLevel).
    bool SetLayerElements(DezMesh* newMesh, DezMesh* source, int polygon, int corner, int polygonVertex,
                          bool controlPointDone, bool polygonLevel);
    // ---- End of per-corner normals, merging, splitting and clean-up

    /// Copies orders, counts, knot types (values other than 0 and 1 become 2), control
    /// points, knots, steps, flip flags, deformers, layers and pivot of src into dst,
    /// which must already exist.
    template <class Dst, class Src> static void ConvertNurbs(Dst* dst, Src* src)
    {
        auto mapType = [](int t) { return static_cast<typename Dst::EType>(t == 0 || t == 1 ? t : 2); };
        dst->SetOrder(src->GetUOrder(), src->GetVOrder());
        dst->InitControlPoints(src->GetUCount(), mapType(src->GetUType()), src->GetVCount(), mapType(src->GetVType()));
        const DezVector4* from = src->GetControlPoints();
        DezVector4* to = dst->GetControlPoints();
        const int points = std::min(src->GetControlPointsCount(), dst->GetControlPointsCount());
        for (int i = 0; i < points && from && to; ++i)
            to[i] = from[i];
        auto copyKnots = [](double* out, const double* in, int count) {
            for (int i = 0; i < count && out && in; ++i)
                out[i] = in[i];
        };
        // Bounded by the destination's knot count too: a knot type read from a file as
        // another value than 0, 1 or 2 may have sized the source differently.
        copyKnots(dst->GetUKnotVector(), src->GetUKnotVector(), std::min(src->GetUKnotCount(), dst->GetUKnotCount()));
        copyKnots(dst->GetVKnotVector(), src->GetVKnotVector(), std::min(src->GetVKnotCount(), dst->GetVKnotCount()));
        dst->SetStep(src->GetUStep(), src->GetVStep());
        dst->SetApplyFlipLinks(src->GetApplyFlipLinks());
        dst->SetApplyFlipUV(src->GetApplyFlipUV());
        dst->CopyDeformers(src);
        dst->CopyLayers(src);
        dst->CopyPivot(src);
    }

private:
    DezManager* mManager;
};

/// Copies the blend-shape animation ("DeformPercent" curves or values) of source onto target, per stack and layer.
void CopyShapeCurves(DezScene* scene, DezGeometry* source, DezGeometry* target);
/// The node's global transform (source pivot set, infinite time) times its geometric offset.
DezAMatrix ComputeTotalMatrix(DezNode* node);
/// Destroys the blend shapes of the geometry with their channels and curve nodes (and unused curves when asked).
void DestroyShapes(DezGeometry* geometry, bool destroyCurves);

} // namespace diviva
