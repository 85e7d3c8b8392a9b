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
    /// The working mesh of the last run that built one (null before the first); a run
    /// repeating a remembered path builds none.
    const awGeom::TopoMesh* workMesh() const { return mesh.get(); }

private:
    using Vertex = awGeom::TopoMeshVertex;
    using Edge = awGeom::TopoMeshEdge;
    using Face = awGeom::TopoMeshFace;

    /// One test on coordinates the algorithm made: its kind, the point indices it
    /// looked at (the enclosing triangle's corners are n, n+1, n+2) and its answer.
    struct Test
    {
        int8_t kind = 0;
        int8_t answer = 0;
        int32_t a = 0, b = 0, c = 0, d = 0;
    };
    /// A run remembered whole: the key it ran under, every test in order, the result.
    struct Trace
    {
        int n = 0;
        int spreadCount = 0;
        bool counterClockwise = true;
        int skipped = 0;
        std::vector<int> loopIndices, loopSizes;
        std::vector<Test> tests;
        std::vector<int> triangles;
    };
    bool replay(const std::vector<awLinear::Point2>& points, int spreadCount, const std::vector<int>& loopIndices,
                const std::vector<int>& loopSizes, std::vector<int>& triangles);
    bool answers(const Trace& trace, const std::vector<awLinear::Point2>& points);
    void note(int kind, int answer, int a, int b, int c = -1, int d = -1);
    int relation(int p, const awLinear::Point2& at, Vertex a, Vertex b);

    void init();
    bool initPoints(const std::vector<awLinear::Point2>& points);
    bool insertPoints(const std::vector<awLinear::Point2>& points, int spreadCount);
    static bool circumCircleTest(const awLinear::Point2& p1, const awLinear::Point2& p2, const awLinear::Point2& p3,
                                 const awLinear::Point2& p4);
    bool isEdgeSwapLegal(Edge e);
    bool legalizeEdge(Edge e, Vertex v, int& tested, int& swapped);
    bool insertConstrainedEdges(const std::vector<int>& loopIndices, const std::vector<int>& loopSizes);
    bool insertConstrainedEdge(Vertex v, Vertex w);
    bool doEdgesIntersect(Edge e, Vertex a, Vertex b, bool& single);
    bool triangulateMeshFace(Face f, Edge base);
    bool invalidateOutsideFaces(const std::vector<int>& loopIndices, const std::vector<int>& loopSizes);
    bool convertMesh(std::vector<int>& triangles) const;
    void outgoingEdges(Vertex v, std::vector<Edge>& list) const;
    Vertex newVertex(const awLinear::Point2& p, int index);
    void recordVertex(Vertex v, int index);
    int indexOf(Vertex v) const;
    bool locate(int index, const awLinear::Point2& p, Face start, Face& found);
    bool bruteForceLocate(int index, const awLinear::Point2& p, Face& found);
    bool outside(int index, const awLinear::Point2& p, Vertex a, Vertex b, int& relation);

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

    /// Small polygons repeat a few paths through the algorithm (the quads of a grid
    /// take one of a handful): the last runs are remembered with every test on
    /// coordinates they made. Every branch on coordinates is such a test, so a polygon
    /// of the same loops whose points give every remembered test the same answer takes
    /// that run's path, and gets its triangles, without building the mesh (a quad costs
    /// a fifth). Kept for 4 to kReplayMaxPoints points, from an object's second run on.
    static constexpr int kReplayMaxPoints = 8;
    static constexpr size_t kTraces = 4;
    std::vector<Trace> traces; // most recently used first
    Trace recording;
    bool isRecording = false;
    int64_t runs = 0, replayed = 0, missed = 0;
    std::vector<awLinear::Point2> replayPoints;
};

/// Triangulates 3-D points with loops in the plane of the first loop; false for ≤ 2 points or no loop.
bool triangulate(const std::vector<awLinear::Point>& points, const std::vector<int>& loopIndices,
                 const std::vector<int>& loopSizes, std::vector<int>& triangles);

/// Fan of (p[0], p[i-1], p[i]); false for a polygon of at most 2 entries.
bool splitPolygonToTriangles(const std::vector<int>& polygon, std::vector<int>& triangles);

} // namespace awTess
