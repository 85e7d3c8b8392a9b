// Constrained Delaunay triangulation of 2-D points with boundary loops, on a
// half-edge mesh: incremental insertion with edge legalization inside an
// enclosing triangle, forced loop segments, removal of the triangles outside the
// loops, and the rest as triples of point indices.
#pragma once

#include "components/aw/tessellation/awlinear.h"
#include "components/aw/tessellation/awtopomesh.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace awTess
{

/// Relation of p to the directed edge a to b: 0 on its line (or NaN), 1 left, 2 right; mirrored exactly for b to a.
int pointInRelationToDirectedEdge(const awLinear::Point2& p, const awLinear::Point2& a, const awLinear::Point2& b);

/// Triangulates points with closed boundary loops and lone constraint segments.
class Tess2dConstrainedTriangulate
{
public:
    /// An empty triangulator; the mesh is made on the first run and reused after.
    Tess2dConstrainedTriangulate();
    /// Destroys the mesh and the tables.
    ~Tess2dConstrainedTriangulate();
    Tess2dConstrainedTriangulate(const Tess2dConstrainedTriangulate&) = delete;
    Tess2dConstrainedTriangulate& operator=(const Tess2dConstrainedTriangulate&) = delete;

    /// Triangulates; triples of point indices in triangles (emptied first); false when a stage fails.
    bool triangulate(const std::vector<awLinear::Point2>& points, int spreadCount, const std::vector<int>& loopIndices,
                     const std::vector<int>& loopSizes, bool counterClockwise, std::vector<int>& triangles);

    /// The order in which the points are inserted: spreadCount to n-1, then every fifth
    /// point below spreadCount (0, 5, 10, ...), then the other points below it.
    static void insertionOrder(int n, int spreadCount, std::vector<int>& order);

    /// Constraint segments of the last run given up because no starting wedge was found.
    int skippedConstraints() const { return skippedConstraintCount; }
    /// The working mesh of the last run (null before the first run).
    const awGeom::TopoMesh* workMesh() const { return mesh.get(); }

private:
    using Vertex = awGeom::TopoMeshVertex;
    using Edge = awGeom::TopoMeshEdge;
    using Face = awGeom::TopoMeshFace;

    void init();
    bool initPoints(const std::vector<awLinear::Point2>& points);
    bool insertPoints(const std::vector<awLinear::Point2>& points, int spreadCount);
    bool circumCircleTest(const awLinear::Point2& p1, const awLinear::Point2& p2, const awLinear::Point2& p3,
                          const awLinear::Point2& p4) const;
    bool isEdgeSwapLegal(Edge e) const;
    bool legalizeEdge(Edge e, Vertex v, int& tested, int& swapped);
    bool insertConstrainedEdges(const std::vector<int>& loopIndices, const std::vector<int>& loopSizes);
    bool insertConstrainedEdge(Vertex v, Vertex w);
    bool doEdgesIntersect(Edge e, Vertex a, Vertex b, bool& single) const;
    bool triangulateMeshFace(Face f, Edge base);
    bool invalidateOutsideFaces(const std::vector<int>& loopIndices, const std::vector<int>& loopSizes);
    bool convertMesh(std::vector<int>& triangles) const;
    void outgoingEdges(Vertex v, std::vector<Edge>& list) const;
    Vertex newVertex(const awLinear::Point2& p, int index);
    void recordVertex(Vertex v, int index);
    int indexOf(Vertex v) const;
    bool locate(const awLinear::Point2& p, Face start, Face& found) const;
    bool bruteForceLocate(const awLinear::Point2& p, Face& found) const;
    bool outside(const awLinear::Point2& p, const awLinear::Point2& a, const awLinear::Point2& b, int& relation) const;

    int32_t pointCount = 0;
    bool counterClockwise = true;
    int32_t skippedConstraintCount = 0;
    std::unique_ptr<awGeom::TopoMesh> mesh;
    /// Point index of every vertex: open addressing on the record address, sized per run.
    std::vector<std::pair<const void*, int>> vertexIndex;
    uint32_t indexShift = 0;
    std::vector<Vertex> vertices;
    std::vector<Edge> workEdges;
    /// Scratch of the legalization and re-triangulation stacks and of the outside removal.
    std::vector<std::pair<Edge, int>> legalizeStack;
    std::vector<std::pair<Face, Edge>> faceStack;
    std::vector<Face> outsideFaces;
    std::vector<int> order;
};

/// Triangulates 3-D points with loops in the plane of the first loop; false for ≤ 2 points or no loop.
bool triangulate(const std::vector<awLinear::Point>& points, const std::vector<int>& loopIndices,
                 const std::vector<int>& loopSizes, std::vector<int>& triangles);

/// Fan of (p[0], p[i-1], p[i]); false for a polygon of at most 2 entries.
bool splitPolygonToTriangles(const std::vector<int>& polygon, std::vector<int>& triangles);

} // namespace awTess
