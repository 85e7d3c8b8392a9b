// Half-edge mesh: invariants and list order after the Euler operators.
#include "components/aw/tessellation/awtopomesh.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

using namespace awGeom;
using awLinear::Point;

namespace
{

// Every invariant of the structure: loops closed both ways, faces on their
// edges, twins mutual and opposite, first edges starting at their vertex,
// counts equal to the list lengths.
void expectValid(const TopoMesh& m)
{
    // The walks count as they go, so an element missing from a list or a counter left stale shows
    // up at the end. A failed ASSERT returns from this helper only; the calling test carries on.
    int edges = 0, faces = 0, vertices = 0;
    for (TopoMeshEdge e = m.firstEdge(); e; e = e->listNext, ++edges)
    {
        ASSERT_EQ(e->next->prev, e.data());
        ASSERT_EQ(e->prev->next, e.data());
        ASSERT_EQ(e->next->face, e->face);
        // A null twin is legal and marks a boundary. Where there is one, it must start where this
        // half-edge ends, which makes the pair run in opposite directions.
        if (e->twin)
        {
            ASSERT_EQ(e->twin->twin, e.data());
            ASSERT_EQ(e->twin->origin, e->next->origin);
        }
    }
    for (TopoMeshFace f = m.firstFace(); f; f = f->next, ++faces)
        ASSERT_EQ(f->edge->face, f.data());
    // A vertex may have no edge, for example after its last face was deleted, whereas each face
    // must have one and is dereferenced without a check.
    for (TopoMeshVertex v = m.firstVertex(); v; v = v->next, ++vertices)
        if (v->edge)
        {
            ASSERT_EQ(v->edge->origin, v.data());
        }
    EXPECT_EQ(edges, m.numEdges());
    EXPECT_EQ(faces, m.numFaces());
    EXPECT_EQ(vertices, m.numVertices());
}

// Lists the corners starting from the face's first edge, so comparisons pin which edge that is and
// not just the cyclic order: (a, b, c) and (b, c, a) differ. The walk ends only if the next links
// lead back to the start.
std::vector<TopoMeshVertex> corners(TopoMeshFace f)
{
    std::vector<TopoMeshVertex> out;
    TopoMeshEdgeData* e = f->edge;
    do
    {
        out.push_back(e->origin);
        e = e->next;
    } while (e != f->edge);
    return out;
}

// Members are initialised in declaration order, so the mesh must come before the vertices and the
// vertices before the faces. The half-edge c to a belongs to f1 and a to c to f2; the four outer
// sides have no twin.
struct Quad : ::testing::Test
{
    // Two triangles (a, b, c) and (a, c, d) sharing the diagonal a-c.
    TopoMesh m;
    TopoMeshVertex a = m.allocVertex({0, 0, 0}), b = m.allocVertex({1, 0, 0}), c = m.allocVertex({1, 1, 0}),
                   d = m.allocVertex({0, 1, 0});
    TopoMeshFace f1 = m.allocTriangle(a, b, c), f2 = m.allocTriangle(a, c, d);
};

TEST(TopoMesh, OppositeTrianglesAreTwinsAlongAllEdges)
{
    TopoMesh m;
    TopoMeshVertex a = m.allocVertex({0, 0, 0}), b = m.allocVertex({1, 0, 0}), c = m.allocVertex({0, 1, 0});
    TopoMeshFace f = m.allocTriangle(a, b, c);
    EXPECT_TRUE(m.findEdge(a, b));
    EXPECT_FALSE(m.findEdge(b, a)); // directional
    // Reversing the corner order yields a to c, c to b and b to a, the exact opposites of the
    // first triangle's half-edges, so all three sides pair up and no boundary is left.
    TopoMeshFace g = m.allocTriangle(a, c, b);
    for (TopoMeshEdgeData* e = f->edge;;)
    {
        ASSERT_NE(e->twin, nullptr);
        EXPECT_EQ(e->twin->face, g.data());
        if ((e = e->next) == f->edge)
            break;
    }
    expectValid(m);
    EXPECT_FALSE(m.deleteEdge(TopoMeshEdge())); // no edge
}

TEST(TopoMesh, FanSplitAndDeleteVertex)
{
    TopoMesh m;
    TopoMeshVertex a = m.allocVertex({0, 0, 0}), b = m.allocVertex({3, 0, 0}), c = m.allocVertex({0, 3, 0});
    TopoMeshFace f = m.allocTriangle(a, b, c);
    TopoMeshVertex v = m.subdivideFace(f, Point(1, 1, 0));
    expectValid(m);
    ASSERT_EQ(m.numFaces(), 3);
    // The split face keeps its handle and its place in the list as the triangle on its first side;
    // the two new faces follow directly behind it in corner order.
    EXPECT_EQ(m.firstFace(), f);
    EXPECT_EQ(corners(f), (std::vector<TopoMeshVertex>{a, b, v}));
    EXPECT_EQ(corners(f->next), (std::vector<TopoMeshVertex>{b, c, v}));
    EXPECT_EQ(corners(f->next->next), (std::vector<TopoMeshVertex>{c, a, v}));
    EXPECT_EQ(v.valence(), 3);
    EXPECT_FALSE(v.onBoundary());
    EXPECT_TRUE(a.onBoundary());
    // Three sides meet at a, yet the valence is 2: only a to b and a to v start there, because the
    // boundary side c to a has no twin.
    EXPECT_EQ(a.valence(), 2);
    // Both (b, c, v) and (c, a, v) contain this pair of vertices; the expected answer is the first
    // of them.
    EXPECT_EQ(v.adjacent(c), f->next);

    // Removing the centre merges its three triangles into one face and returns it, with the
    // corners again starting at a.
    TopoMeshFace back = m.deleteVertex(v);
    expectValid(m);
    ASSERT_EQ(m.numFaces(), 1);
    EXPECT_EQ(m.numVertices(), 3);
    EXPECT_EQ(m.numEdges(), 3);
    EXPECT_EQ(corners(back), (std::vector<TopoMeshVertex>{a, b, c}));
}

TEST_F(Quad, SwapEdgeTwiceRestoresTheDiagonal)
{
    TopoMeshEdge diag = m.findEdge(a, c);
    ASSERT_TRUE(diag);
    ASSERT_TRUE(m.swapEdge(diag));
    expectValid(m);
    EXPECT_FALSE(m.findEdge(a, c));
    EXPECT_FALSE(m.findEdge(c, a));
    EXPECT_TRUE(m.findEdge(b, d));
    // The swap reuses both faces and keeps their list order. f1 trades c for d, f2 trades a for b,
    // and the new diagonal becomes the first edge of each.
    EXPECT_EQ(m.firstFace(), f1);
    EXPECT_EQ(f1->next, f2.data());
    EXPECT_EQ(corners(f1), (std::vector<TopoMeshVertex>{b, d, a}));
    EXPECT_EQ(corners(f2), (std::vector<TopoMeshVertex>{d, b, c}));
    ASSERT_TRUE(m.swapEdge(m.findEdge(d, b)));
    expectValid(m);
    EXPECT_TRUE(m.findEdge(a, c) || m.findEdge(c, a));
}

TEST_F(Quad, SwapOntoAnExistingDiagonalIsRefused)
{
    // A third triangle (b, d, c) on the other side makes the edge b to d exist.
    m.allocTriangle(b, d, c);
    // Swapping would create a second half-edge from b to d, although a directed pair belongs to
    // one face. Refusal must leave the mesh untouched, with the same nine half-edges.
    const int edges = m.numEdges();
    EXPECT_FALSE(m.swapEdge(m.findEdge(a, c)));
    EXPECT_TRUE(m.findEdge(a, c));
    EXPECT_EQ(m.numEdges(), edges);
    expectValid(m);
}

TEST_F(Quad, DeleteEdgeMergesAndRefusesBoundary)
{
    // A boundary side has no second face to merge with. The diagonal is then deleted through c to
    // a, the side in f1, and f1 survives with all four corners.
    EXPECT_FALSE(m.deleteEdge(m.findEdge(a, b)));
    ASSERT_TRUE(m.deleteEdge(m.findEdge(c, a)));
    expectValid(m);
    ASSERT_EQ(m.numFaces(), 1);
    EXPECT_EQ(m.firstFace(), f1);
    EXPECT_EQ(f1.numVertices(), 4);
    EXPECT_EQ(corners(f1), (std::vector<TopoMeshVertex>{a, b, c, d}));
    EXPECT_EQ(f1.centroid(), Point(0.5, 0.5, 0));

    // Split back by the diagonal: the face keeps b around to a.
    TopoMeshEdge n = m.subdivideFace(f1, a, c);
    expectValid(m);
    // The returned half-edge stays in f1, which therefore keeps c and d, while b goes to the new
    // face on the twin's side.
    EXPECT_EQ(n->origin, a.data());
    EXPECT_EQ(corners(f1), (std::vector<TopoMeshVertex>{a, c, d}));
    EXPECT_EQ(corners(n->twin->face), (std::vector<TopoMeshVertex>{c, a, b}));
}

TEST_F(Quad, CopyKeepsFaceOrderAndLinks)
{
    m.subdivideFace(f2, Point(0.3, 0.6, 0));
    // Each map leads from an element of the source to its counterpart in the copy. Walking both
    // face lists in step checks the order, and mapping the corners checks the links.
    std::map<TopoMeshVertex, TopoMeshVertex> vm;
    std::map<TopoMeshEdge, TopoMeshEdge> em;
    std::map<TopoMeshFace, TopoMeshFace> fm;
    TopoMesh::CopyData data{&vm, &em, &fm};
    TopoMesh copy;
    copy.copy(m, data);
    expectValid(copy);
    EXPECT_EQ(copy.numFaces(), m.numFaces());
    EXPECT_EQ(copy.numEdges(), m.numEdges());
    TopoMeshFace cf = copy.firstFace();
    for (TopoMeshFace f = m.firstFace(); f; f = f->next, cf = cf->next)
    {
        ASSERT_EQ(fm[f], cf);
        std::vector<TopoMeshVertex> mapped;
        for (TopoMeshVertex v : corners(f))
            mapped.push_back(vm[v]);
        EXPECT_EQ(corners(cf), mapped);
    }
    TopoMesh assigned;
    assigned = m;
    expectValid(assigned);
    EXPECT_EQ(assigned.numFaces(), m.numFaces());
    // Handles of two meshes refer to different elements, so positions are compared instead.
    EXPECT_EQ(assigned.firstFace()->edge->origin->position, m.firstFace()->edge->origin->position);
}

TEST_F(Quad, SubdivideEdgeAndCutOffTriangle)
{
    TopoMeshEdge diag = m.findEdge(a, c);
    // The new vertex goes into both half-edges of the diagonal, so each triangle gains a corner.
    TopoMeshVertex v = m.subdivideEdge(diag, Point(0.5, 0.5, 0));
    expectValid(m);
    EXPECT_EQ(f1.numVertices(), 4);
    EXPECT_EQ(f2.numVertices(), 4);
    EXPECT_EQ(v.valence(), 2);

    TopoMesh t;
    TopoMeshVertex p = t.allocVertex({0, 0, 0}), q = t.allocVertex({2, 0, 0}), r = t.allocVertex({2, 2, 0}),
                   s = t.allocVertex({0, 2, 0});
    TopoMeshFace quad = t.allocQuad(p, q, r, s);
    // The triangle (p, q, w) is cut off along the given edge, and the old face replaces p to q by
    // p to w and w to q, growing from four corners to five.
    TopoMeshVertex w = t.subdivideFace(quad, t.findEdge(p, q), Point(1, 1, 0));
    expectValid(t);
    EXPECT_EQ(corners(quad), (std::vector<TopoMeshVertex>{q, r, s, p, w}));
    EXPECT_EQ(corners(quad->next), (std::vector<TopoMeshVertex>{p, q, w}));

    // The cut joins the origins of the two edges, r and p. The new face takes the first edge, r to
    // s; the old face keeps the second, p to w.
    TopoMeshFace g = t.splitFace(t.findEdge(r, s), t.findEdge(p, w));
    expectValid(t);
    EXPECT_EQ(corners(g), (std::vector<TopoMeshVertex>{p, r, s}));
    EXPECT_EQ(corners(quad), (std::vector<TopoMeshVertex>{r, p, w, q}));
}

TEST_F(Quad, DeleteFaceAndValenceTwo)
{
    m.deleteFace(f2);
    expectValid(m);
    EXPECT_EQ(m.numFaces(), 1);
    EXPECT_EQ(m.numVertices(), 4);
    // Deleting a face removes its half-edges but not its vertices. d belonged to f2 alone, so it
    // stays in the mesh without an edge, and the surviving side c to a becomes boundary.
    EXPECT_FALSE(d->edge);
    ASSERT_TRUE(m.findEdge(c, a));
    EXPECT_EQ(m.findEdge(c, a)->twin, nullptr);
    EXPECT_FALSE(m.findEdge(a, c));

    TopoMesh t;
    TopoMeshVertex p = t.allocVertex({0, 0, 0}), q = t.allocVertex({2, 0, 0}), r = t.allocVertex({2, 2, 0}),
                   s = t.allocVertex({0, 2, 0});
    TopoMeshFace quad = t.allocQuad(p, q, r, s);
    // A boundary side lies in one face only, so the split adds a corner to just that face, and
    // removing the vertex must work without a twin.
    TopoMeshVertex mid = t.subdivideEdge(t.findEdge(p, q), Point(1, 0, 0));
    EXPECT_EQ(quad.numVertices(), 5);
    t.deleteValenceTwoVertex(mid);
    expectValid(t);
    EXPECT_EQ(quad.numVertices(), 4);
    EXPECT_EQ(t.numVertices(), 4);
}

TEST_F(Quad, IteratorVisitsBoundaryVertexOnce)
{
    std::set<TopoMeshEdge> seen;
    int count = 0;
    for (TopoMeshEdgeVertexIterator it(a); it.edge(); it.next(), ++count)
        seen.insert(it.edge());
    // The boundary keeps the iterator from circling a through twins, so it must reach both a to b
    // and a to c without repeating one. The count rules out extra visits, the set rules out
    // duplicates.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(seen.size(), 2u);
    TopoMeshBoundaryIterator bi;
    bi.reset(a, true);
    ASSERT_TRUE(bi.start);
    EXPECT_EQ(bi.start->twin, nullptr);
    TopoMeshEdge prev, next;
    TopoMeshBoundaryIterator::getPrevNextEdges(a, prev, next);
    // Along the boundary, prev is the half-edge that ends at the vertex and next the one that
    // starts there.
    EXPECT_EQ(next, m.findEdge(a, b));
    EXPECT_EQ(prev, m.findEdge(d, a));
}

TEST_F(Quad, HandleAdjacency)
{
    TopoMeshEdge ab = m.findEdge(a, b), bc = m.findEdge(b, c), ac = m.findEdge(a, c);
    EXPECT_EQ(ab.adjacent(bc), b);
    // Twins share both ends, so there is no single common vertex and the result is the null
    // handle.
    EXPECT_EQ(ac.adjacent(ac->twin), TopoMeshVertex());
    EXPECT_TRUE(ab.adjacent(a));
    EXPECT_FALSE(ab.adjacent(d));
    // The answer is the half-edge on the side of the face that was asked, here c to a in f1.
    EXPECT_EQ(f1.adjacent(f2), ac->twin);
    EXPECT_EQ(f1.adjacent(c), m.findEdge(c, a));
}

TEST(TopoMesh, ClearKeepsTheMeshUsable)
{
    TopoMesh m;
    // Repeating the build shows that nothing survives a clear: a leftover count or link would
    // upset the three faces expected in each round.
    for (int round = 0; round < 3; ++round)
    {
        TopoMeshVertex a = m.allocVertex({0, 0, 0}), b = m.allocVertex({1, 0, 0}), c = m.allocVertex({0, 1, 0});
        m.subdivideFace(m.allocTriangle(a, b, c), Point(0.2, 0.2, 0));
        expectValid(m);
        EXPECT_EQ(m.numFaces(), 3);
        m.clear();
        EXPECT_EQ(m.numFaces(), 0);
        EXPECT_FALSE(m.firstVertex());
    }
}

} // namespace

namespace
{

TEST_F(Quad, CutAndGlueAlongTheDiagonal)
{
    // Cutting along a-c duplicates both ends; gluing the two sides back merges them.
    TopoMeshEdge diag = m.findEdge(a, c);
    m.splitEdge(diag);
    expectValid(m);
    EXPECT_EQ(m.numVertices(), 6);
    EXPECT_FALSE(diag->twin);
    TopoMeshEdge other = m.findEdge(c, a);
    EXPECT_FALSE(other); // c-a now runs between the duplicates
    // The half-edge in f1 now runs between the duplicates, which the test holds no handles for, so
    // it is looked up by the positions of c and a.
    TopoMeshEdge back;
    for (TopoMeshEdge e = m.firstEdge(); e; e = e->listNext)
        if (e->face == f1.data() && e->next->face == f1.data() && e->origin->position == c->position &&
            e->next->origin->position == a->position)
            back = e;
    ASSERT_TRUE(back);
    // The two sides run in opposite directions, as twins must, so gluing them also merges both
    // pairs of ends and takes six vertices back to four.
    m.mergeVertices(diag, back);
    expectValid(m);
    EXPECT_EQ(m.numVertices(), 4);
    EXPECT_EQ(diag->twin, back.data());
}

TEST_F(Quad, SplitVertexAndContractEdge)
{
    TopoMeshVertex v = m.splitVertex(a, m.findEdge(a, c));
    expectValid(m);
    EXPECT_EQ(m.numVertices(), 5);
    EXPECT_EQ(v->position, a->position);
    // The half-edge a to c keeps the old vertex while f1 gets the duplicate at that corner, so the
    // two no longer match as twins.
    EXPECT_FALSE(m.findEdge(a, c)->twin);

    TopoMesh t;
    TopoMeshVertex p = t.allocVertex({0, 0, 0}), q = t.allocVertex({2, 0, 0}), r = t.allocVertex({0, 2, 0});
    TopoMeshVertex s = t.subdivideFace(t.allocTriangle(p, q, r), Point(0.5, 0.5, 0));
    const TopoMeshVertex kept = t.contractEdge(t.findEdge(s, p));
    expectValid(t);
    // The end that the contracted edge points to survives; s is merged into it.
    EXPECT_EQ(kept, p);
    EXPECT_EQ(t.numFaces(), 2);
    EXPECT_EQ(t.numVertices(), 3);
}

TEST(TopoMesh, SplitVertexBetweenTwoEdges)
{
    // A fan of three triangles around v; cutting it between two of its edges.
    TopoMesh m;
    TopoMeshVertex a = m.allocVertex({0, 0, 0}), b = m.allocVertex({3, 0, 0}), c = m.allocVertex({0, 3, 0});
    TopoMeshVertex v = m.subdivideFace(m.allocTriangle(a, b, c), Point(1, 1, 0));
    // These half-edges lie in the two faces other than (a, b, v), and both their twins lie in that
    // triangle. Cutting between them frees it around v, which is why both lose their twin and one
    // vertex is added.
    TopoMeshEdge in = m.findEdge(a, v), out = m.findEdge(v, b);
    ASSERT_TRUE(in && out);
    TopoMeshVertex w = m.splitVertex(in, out);
    expectValid(m);
    EXPECT_EQ(m.numVertices(), 5);
    EXPECT_EQ(w->position, v->position);
    EXPECT_FALSE(in->twin);
    EXPECT_FALSE(out->twin);
}

TEST(TopoMesh, PathSubdivision)
{
    TopoMesh m;
    TopoMeshVertex a = m.allocVertex({0, 0, 0}), b = m.allocVertex({4, 0, 0}), c = m.allocVertex({4, 4, 0}),
                   d = m.allocVertex({0, 4, 0});
    TopoMeshFace f = m.allocQuad(a, b, c, d);
    // A diagonal path a to c through two new vertices.
    TopoMeshFace g = m.subdivideFace(f, a, c, {Point(1, 1, 0), Point(3, 3, 0)});
    expectValid(m);
    EXPECT_EQ(m.numFaces(), 2);
    EXPECT_EQ(m.numVertices(), 6);
    // Each half holds a, c, the two path vertices and one remaining corner, which makes five.
    EXPECT_EQ(f.numVertices(), 5);
    EXPECT_EQ(g.numVertices(), 5);
    // Along the existing edge a to b: a triangle cut off, its far side split further.
    TopoMeshFace h = m.subdivideFace(g.adjacent(a) ? g : f, a, b, {Point(2, -1, 0), Point(3, -1, 0)});
    expectValid(m);
    EXPECT_TRUE(h);
    // Both path points lie at y = -1, outside the quad, and are accepted all the same; they bring
    // the count from six to eight.
    EXPECT_EQ(m.numVertices(), 8);
}

} // namespace
