// The geometry converter: triangulation of the meshes of a scene or of one node
// attribute (each polygon projected on the plane facing its Newell normal and cut
// by the constrained Delaunay triangulator, layers, materials and deformers carried
// over), tessellation of NURBS and patches (sampled on a grid, skins and shapes
// carried over), flips and conversions between the parametric kinds, mappings from
// control points to mesh points, the swap of node attributes, and the conversions
// between edge smoothing, smoothing groups and normals.
#pragma once

#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/math/dezaffinematrix.h"

#include <algorithm>

namespace diviva
{

class DezCluster;
class DezManager;
class DezNode;
class DezNodeAttribute;
class DezNurbsCurve;
class DezPatch;
class DezScene;
class DezSurfaceEvaluator;
class DezWeightedMapping;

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

    // Layer repair one polygon at a time, for a caller that rebuilds polygons itself:
    // normals, binormals, tangents, materials, polygon groups, vertex colours, smoothing
    // and every texture channel's texture and UV elements, by polygon vertex or by
    // polygon (other mappings are left as they are). The mesh triangulation moves all
    // elements at once from where each new corner came from instead: the same element
    // list, one pass per element, and exact corners where a polygon names a point twice,
    // which a look-up by control point cannot tell apart.

    /// Resizes those elements of every layer to the corner or polygon count, emptied first when clear.
    void ResizePolygon(DezMesh* mesh, int polygonVertexCount, int polygonCount, bool clear);
    /// Copies source polygon `polygon`'s values onto its triangleCount triangles (control-point
    /// triples), written from corner firstCorner and polygon firstPolygon, which the caller advances.
    void UpdatePolygon(DezMesh* mesh, const DezMesh* source, int polygon, int* triangles, int& firstCorner,
                       int& firstPolygon, int triangleCount);
    /// Copies source polygon `polygon`'s values onto its n - 2 triangles given by the fixed
    /// pattern (corner positions) and advances firstCorner by 3(n - 2) and firstPolygon by n - 2.
    void UpdatePolygon(DezMesh* mesh, const DezMesh* source, int polygon, int* pattern, int& firstCorner,
                       int& firstPolygon);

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

    // Surfaces: tessellation, the transfer of skins and shapes, NURBS and patch conversions.
    /// Replaces the node's patch by a NURBS made from it; false when it has none or it cannot be converted.
    bool ConvertPatchToNurbsInPlace(DezNode* node);
    /// Adds the alternate as a further attribute of the node, with the mapping from the geometry recorded on it.
    bool AddAlternateGeometry(DezNode* node, DezGeometry* geometry, DezGeometry* alternate,
                              DezWeightedMapping* mapping, bool convertAnimation);
    /// Moves skin, shapes and blend-shape animation onto the alternate through its recorded mapping.
    bool ConvertGeometryAnimation(DezNode* node, DezGeometry* geometry, DezGeometry* alternate);
    /// The NURBS sampled on its grid and cut into triangles with UVs, skin and shapes; null when invalid.
    DezMesh* TriangulateNurbsInternal(const DezNurbs* nurbs);
    /// The patch sampled on its grid and cut into triangles with UVs, skin and shapes; null for null.
    DezMesh* TriangulatePatchInternal(const DezPatch* patch);
    /// A new NURBS of the older kind standing for the surface (flipped unless it flips its normals), weights 1.
    DezNurbs* ConvertNurbsSurfaceToNurbs(DezNurbsSurface* surface);
    /// Cuts every cell of the X x Y grid (plus seam cells of closed directions) into two triangles with UVs.
    void TriangulateContinuousSurface(DezMesh* mesh, DezSurfaceEvaluator* evaluator, unsigned x, unsigned y,
                                      bool flip);
    /// Sets W of every control point to 1.
    static void InitializeWeightInControlPoints(DezGeometryBase* geometry);
    /// Sets W of every normal of the first normal element to 1.
    static void InitializeWeightInNormals(DezLayerContainer* container);
    /// Samples each target shape of the surface with the evaluator onto the mesh's grid.
    void ConvertShapes(const DezGeometry* surface, DezGeometry* mesh, DezSurfaceEvaluator* evaluator, int uCount,
                       int vCount);
    /// Moves each target shape of the source onto the destination through the mapping.
    void ConvertShapes(const DezGeometry* source, DezGeometry* destination, DezWeightedMapping* mapping);
    /// Replaces the destination's skins by a converted copy of the source's first skin.
    void ConvertClusters(const DezGeometry* source, DezGeometry* destination, DezWeightedMapping* mapping);
    /// New clusters over the destination's points, one per source cluster.
    void ConvertClusters(const DezArray<DezCluster*>& clusters, int sourceCount, DezArray<DezCluster*>& converted,
                         int destinationCount, DezWeightedMapping* mapping);
    /// Fills the mapping from clusters to source control points with the clusters' weights.
    static void BuildClusterToSourceMapping(const DezArray<DezCluster*>& clusters, DezWeightedMapping* mapping);
    /// Leaves the cluster-to-source mapping of clusters that do not normalize as it is.
    static void CheckClusterToSourceMapping(DezWeightedMapping* mapping);
    /// Gives the cluster the weights of source cluster i carried through to the destination points.
    static void ConvertCluster(int i, DezWeightedMapping* clusterToSource, DezWeightedMapping* sourceToDestination,
                               DezCluster* cluster);
    /// Adds a finer tessellation of the node's NURBS or patch as an alternate geometry.
    bool AddTriangulatedMeshGeometry(DezNode* node, int factor);

    /// A copy of the NURBS with U and V swapped and/or skin links renumbered; null for null.
    DezNurbs* FlipNurbs(DezNurbs* nurbs, bool swapUV, bool swapClusters);
    /// The same for a NURBS surface, its curves on the surface flipped; the copy joins the input's first node.
    DezNurbsSurface* FlipNurbsSurface(DezNurbsSurface* surface, bool swapUV, bool swapClusters);
    /// Exchanges U and V of every control point of a curve in a surface's parameter space.
    void FlipNurbsCurve(DezNurbsCurve* curve) const;
    /// Transposes the grid of control points: position i x columns + j takes old point j x rows + i.
    void FlipControlPoints(DezGeometryBase* geometry, int columns, int rows) const;
    /// A NURBS made from the patch; null for Cardinal or quadratic Bezier directions or too few points.
    DezNurbs* CreateNurbsFromPatch(DezPatch* patch);
    /// A NURBS surface made from the patch; null as above.
    DezNurbsSurface* CreateNurbsSurfaceFromPatch(DezPatch* patch);
    /// CreateNurbsFromPatch with the shapes' zero weights repaired.
    DezNurbs* ConvertPatchToNurbs(DezPatch* patch);
    /// CreateNurbsSurfaceFromPatch with the shapes' zero weights repaired.
    DezNurbsSurface* ConvertPatchToNurbsSurface(DezPatch* patch);
    /// A NURBS surface standing for the NURBS (its U is the NURBS's V).
    DezNurbsSurface* ConvertNurbsToNurbsSurface(DezNurbs* nurbs);
    /// Replaces the node's patch by a NURBS surface.
    bool ConvertPatchToNurbsSurfaceInPlace(DezNode* node);
    /// Replaces the node's NURBS by a NURBS surface.
    bool ConvertNurbsToNurbsSurfaceInPlace(DezNode* node);
    /// Replaces the node's NURBS surface by a NURBS of the older kind.
    bool ConvertNurbsSurfaceToNurbsInPlace(DezNode* node);
    /// Gives shape control points and normals whose weight is 0 or less the weight 1.
    void CheckForZeroWeightInShape(DezGeometry* geometry);
    /// An empty mesh with the surface's layers and pivot.
    DezMesh* CreateMeshFromParametricSurface(const DezGeometry* surface);

    /// Relates the control points of the source to those of the mesh and moves skin and shapes through it.
    bool ComputeGeometryControlPointsWeightedMapping(DezGeometry* source, DezGeometry* destination,
                                                     DezWeightedMapping* mapping, bool scaleUV);
    /// Relates surface control points to mesh control points through the mesh's UVs and the B-spline basis.
    bool ComputeNurbsToMeshControlPointsWeightedMapping(DezNurbsSurface* surface, DezMesh* mesh,
                                                        DezWeightedMapping* mapping, bool scaleUV, bool swapUV);
    /// The same for a patch, through a NURBS surface made from it.
    bool ComputePatchToMeshControlPointsWeightedMapping(DezPatch* patch, DezMesh* mesh, DezWeightedMapping* mapping,
                                                        bool scaleUV);
    /// Fills the knot vectors of a NURBS made from a patch, per direction by patch type.
    static void ComputeKnots(double* uKnots, unsigned int uCount, int uType, double* vKnots, unsigned int vCount,
                             int vType);
    /// The order values of the B-spline basis functions of the span at t (Cox-de Boor).
    static void BasisFunctions(double t, int span, const double* knots, int order, double* values);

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
/// Relates each destination point to the source triangle its normal ray meets (neighbour blend for misses).
bool ComputeMeshToMeshControlPointsWeightedMapping(DezMesh* source, DezMesh* destination,
                                                   DezWeightedMapping* mapping);
/// Ray and triangle test without back-face culling; 1 for a hit, with t, u and v.
int intersect_triangle(double* origin, double* direction, double* corner0, double* corner1, double* corner2,
                       double* t, double* u, double* v);
/// The barycentric weights of the corners where the line through the point meets the triangle; false on a miss.
bool ComputeBarycentricWeight(DezVector4* point, DezVector4* direction, DezVector4* corner0, DezVector4* corner1,
                              DezVector4* corner2, double* weight0, double* weight1, double* weight2);

} // namespace diviva
