// Half-edge mesh of polygons in space: vertices, directed half-edges forming one
// closed loop per face, faces, and the Euler operators that split, merge and
// delete them while keeping the links consistent. Records come from fixed-size
// allocators; new records go to the tail of their list, so face order is stable.
#pragma once

#include "components/aw/tessellation/awlinear.h"

#include <map>
#include <memory>
#include <vector>

namespace awGeom
{

struct TopoMeshEdgeData;
struct TopoMeshFaceData;

/// Vertex record.
struct TopoMeshVertexData
{
    awLinear::Point position;
    TopoMeshEdgeData* edge;
    TopoMeshVertexData* next;
    TopoMeshVertexData* prev;
};

/// Half-edge record; its end is the origin of its next.
struct TopoMeshEdgeData
{
    TopoMeshVertexData* origin;
    TopoMeshEdgeData* next;
    TopoMeshEdgeData* prev;
    TopoMeshEdgeData* twin;
    TopoMeshFaceData* face;
    TopoMeshEdgeData* listNext;
    TopoMeshEdgeData* listPrev;
};

/// Face record.
struct TopoMeshFaceData
{
    TopoMeshEdgeData* edge;
    TopoMeshFaceData* next;
    TopoMeshFaceData* prev;
};

class TopoMeshEdge;
class TopoMeshFace;

/// Handle of a vertex record; null means no vertex. Ordered by record address.
class TopoMeshVertex
{
public:
    /// Handle of a record (null by default).
    TopoMeshVertex(TopoMeshVertexData* d = nullptr) : p(d) {} // NOLINT: handles convert from records
    /// The record.
    TopoMeshVertexData* operator->() const { return p; }
    /// The record.
    TopoMeshVertexData* data() const { return p; }
    /// True for a vertex.
    explicit operator bool() const { return p != nullptr; }
    bool operator==(const TopoMeshVertex& o) const { return p == o.p; }
    bool operator!=(const TopoMeshVertex& o) const { return p != o.p; }
    bool operator<(const TopoMeshVertex& o) const { return std::less<const void*>()(p, o.p); }
    /// Number of outgoing edges the vertex-edge iterator visits.
    int valence() const;
    /// True when an outgoing edge has no twin.
    bool onBoundary() const;
    /// The first face around this vertex having the other as a corner, or null.
    TopoMeshFace adjacent(TopoMeshVertex other) const;

private:
    TopoMeshVertexData* p;
};

/// Handle of a half-edge record; null means no edge. Ordered by record address.
class TopoMeshEdge
{
public:
    /// Handle of a record (null by default).
    TopoMeshEdge(TopoMeshEdgeData* d = nullptr) : p(d) {} // NOLINT: handles convert from records
    /// The record.
    TopoMeshEdgeData* operator->() const { return p; }
    /// The record.
    TopoMeshEdgeData* data() const { return p; }
    /// True for an edge.
    explicit operator bool() const { return p != nullptr; }
    bool operator==(const TopoMeshEdge& o) const { return p == o.p; }
    bool operator!=(const TopoMeshEdge& o) const { return p != o.p; }
    bool operator<(const TopoMeshEdge& o) const { return std::less<const void*>()(p, o.p); }
    /// The vertex the edge ends at (its next's origin).
    TopoMeshVertex end() const { return p->next->origin; }
    /// The vertex shared with another edge (not itself or its twin), or null.
    TopoMeshVertex adjacent(TopoMeshEdge other) const;
    /// True when the vertex is the origin or the end.
    bool adjacent(TopoMeshVertex v) const;

private:
    TopoMeshEdgeData* p;
};

/// Handle of a face record; null means no face. Ordered by record address.
class TopoMeshFace
{
public:
    /// Handle of a record (null by default).
    TopoMeshFace(TopoMeshFaceData* d = nullptr) : p(d) {} // NOLINT: handles convert from records
    /// The record.
    TopoMeshFaceData* operator->() const { return p; }
    /// The record.
    TopoMeshFaceData* data() const { return p; }
    /// True for a face.
    explicit operator bool() const { return p != nullptr; }
    bool operator==(const TopoMeshFace& o) const { return p == o.p; }
    bool operator!=(const TopoMeshFace& o) const { return p != o.p; }
    bool operator<(const TopoMeshFace& o) const { return std::less<const void*>()(p, o.p); }
    /// The face's edge starting at the vertex, or null.
    TopoMeshEdge adjacent(TopoMeshVertex v) const;
    /// The first edge whose twin lies in the other face, or null.
    TopoMeshEdge adjacent(TopoMeshFace other) const;
    /// Number of edges in the loop.
    int numVertices() const;
    /// Average of the corner positions.
    awLinear::Point centroid() const;

private:
    TopoMeshFaceData* p;
};

/// Walks a vertex's outgoing edges: around it, or to one boundary and back from the start to the other.
class TopoMeshEdgeVertexIterator
{
public:
    /// Starts at the vertex's first edge.
    explicit TopoMeshEdgeVertexIterator(TopoMeshVertex v) : vertex(v), current(v ? v->edge : nullptr) {}
    /// The current edge (null at the end).
    TopoMeshEdge edge() const { return current; }
    /// Advances to the next outgoing edge.
    void next();

    TopoMeshVertex vertex;
    TopoMeshEdge current;
    bool forward = true;
};

/// Boundary edges around a vertex.
class TopoMeshBoundaryIterator
{
public:
    /// Starts at the first outgoing edge without twin (null when none).
    void reset(TopoMeshVertex v, bool flag);
    /// The last boundary edges out of and into the vertex, in iterator order.
    static void getPrevNextEdges(TopoMeshVertex v, TopoMeshEdge& prev, TopoMeshEdge& next);

    TopoMeshEdge start;
    TopoMeshEdge current;
    bool flag = false;
};

class TopoMeshImpl;

/// A half-edge mesh owning its records.
class TopoMesh
{
public:
    /// Maps from source records to their copies, filled by copy.
    struct CopyData
    {
        std::map<TopoMeshVertex, TopoMeshVertex>* vertices = nullptr;
        std::map<TopoMeshEdge, TopoMeshEdge>* edges = nullptr;
        std::map<TopoMeshFace, TopoMeshFace>* faces = nullptr;
    };

    /// An empty mesh.
    TopoMesh();
    /// Releases every record at once.
    ~TopoMesh();
    /// Deep copy keeping list order.
    TopoMesh(const TopoMesh& other);
    /// Deep copy (into a temporary, then swapped).
    TopoMesh& operator=(const TopoMesh& other);
    /// Exchanges the contents.
    void swap(TopoMesh& other);
    /// Replaces the contents by a copy of source and fills the maps given.
    void copy(const TopoMesh& source, CopyData& copyData);
    /// Gives every record back to the allocators, keeping their blocks for the next use.
    void clear();

    /// Number of faces.
    int numFaces() const;
    /// Number of vertices.
    int numVertices() const;
    /// Number of half-edges.
    int numEdges() const;
    /// Head of the vertex list.
    TopoMeshVertex firstVertex() const;
    /// Head of the face list.
    TopoMeshFace firstFace() const;
    /// Head of the edge list.
    TopoMeshEdge firstEdge() const;

    /// New vertex without edges.
    TopoMeshVertex allocVertex(const awLinear::Point& p);
    /// New triangle a, b, c; twins found by search.
    TopoMeshFace allocTriangle(TopoMeshVertex a, TopoMeshVertex b, TopoMeshVertex c);
    /// New quad a, b, c, d; twins found by search.
    TopoMeshFace allocQuad(TopoMeshVertex a, TopoMeshVertex b, TopoMeshVertex c, TopoMeshVertex d);
    /// New face through the vertices (at least one); twins found by search.
    TopoMeshFace allocFace(const std::vector<TopoMeshVertex>& vertices);

    /// Fan split at a new vertex; the face keeps the first triangle.
    TopoMeshVertex subdivideFace(TopoMeshFace f, const awLinear::Point& p);
    /// Cuts off a triangle at an edge of the face through a new vertex.
    TopoMeshVertex subdivideFace(TopoMeshFace f, TopoMeshEdge e, const awLinear::Point& p);
    /// Splits the face by the diagonal a to b; returns that edge (its face keeps b around to a).
    TopoMeshEdge subdivideFace(TopoMeshFace f, TopoMeshVertex a, TopoMeshVertex b);
    /// Splits the face by a path of new vertices from a to b; the face beyond the last edge.
    TopoMeshFace subdivideFace(TopoMeshFace f, TopoMeshVertex a, TopoMeshVertex b,
                               const std::vector<awLinear::Point>& points);
    /// Splits a face between the origins of two of its edges; the new face holds e1.
    TopoMeshFace splitFace(TopoMeshEdge e1, TopoMeshEdge e2);
    /// Splits an edge (and its twin) at a new vertex.
    TopoMeshVertex subdivideEdge(TopoMeshEdge e, const awLinear::Point& p);
    /// Cuts the mesh along an edge with twin, duplicating its two vertices.
    void splitEdge(TopoMeshEdge e);
    /// Cuts a vertex's fan at an outgoing edge with twin.
    TopoMeshVertex splitVertex(TopoMeshVertex v, TopoMeshEdge e);
    /// Cuts the fan of the vertex between e1 (ending there) and e2 (starting there).
    TopoMeshVertex splitVertex(TopoMeshEdge e1, TopoMeshEdge e2);
    /// Glues two opposite boundary half-edges as twins, merging their vertices.
    void mergeVertices(TopoMeshEdge e1, TopoMeshEdge e2);
    /// Replaces the diagonal of two triangles by the other one; false when it exists.
    bool swapEdge(TopoMeshEdge e);
    /// Contracts an edge of a triangle onto its end; returns the surviving vertex.
    TopoMeshVertex contractEdge(TopoMeshEdge e);
    /// Merges the two faces of an edge; false without twin or with one face on both sides.
    bool deleteEdge(TopoMeshEdge e);
    /// Deletes a face and its edges (vertices stay).
    void deleteFace(TopoMeshFace f);
    /// Undoes a fan split of a triangle (valence 3) or removes a valence-1 vertex's face.
    TopoMeshFace deleteVertex(TopoMeshVertex v);
    /// Joins the two edges around a vertex of valence 2 (or boundary valence 1).
    void deleteValenceTwoVertex(TopoMeshVertex v);
    /// The half-edge from a to b, or null.
    TopoMeshEdge findEdge(TopoMeshVertex a, TopoMeshVertex b) const;
    /// Makes two edges twins.
    void setTwins(TopoMeshEdge e1, TopoMeshEdge e2);

private:
    std::unique_ptr<TopoMeshImpl> impl;
};

} // namespace awGeom
