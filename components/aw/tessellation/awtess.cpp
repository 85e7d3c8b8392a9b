/*
 * Turns planar polygons with holes into index triples by growing a triangle mesh inside one large
 * enclosing triangle. A run inserts the points one at a time and swaps edges as it goes, then
 * forces the loop edges in, deletes faces outside the loops and reads off what is left. Each step
 * needs the mesh the one before it built, and they share the vertex list, a hash table from vertex
 * record to point index, and scratch lists. Small runs may also record every answer of their
 * coordinate tests; a later run with equal indices and answers takes the stored triangles without
 * building a mesh.
 */
#include "components/aw/tessellation/awtess.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace awTess
{

using awGeom::TopoMeshEdgeData;
using awGeom::TopoMeshFaceData;
using awGeom::TopoMeshVertexData;
using awLinear::Point;
using awLinear::Point2;

namespace
{

Point2 pos(const TopoMeshVertexData* v)
{
    return {v->position.x, v->position.y};
}

bool finite(const Point2& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

bool isTriangle(const TopoMeshFaceData* f)
{
    const TopoMeshEdgeData* e = f->edge;
    return e->next->next->next == e;
}

/// The kinds of test on coordinates a run makes.
enum TestKind : int8_t
{
    kRelation = 1, // pointInRelationToDirectedEdge(a, b, c)
    kCircle = 2,   // the edge swap test of edge a-b with opposite corners c and d
    kCross = 3,    // segment a-b against segment c-d: bit 0 crossing, bit 1 single point
    kInCircle = 4  // the re-triangulation's pick of d over c for base a-b
};

/// The corners of the triangle enclosing the points; false when its size is not finite.
bool enclosingTriangle(const std::vector<Point2>& points, bool counterClockwise, Point2 (&corners)[3])
{
    awLinear::Range2d box;
    box.set(points[0]);
    for (const Point2& p : points)
        box.include(p);
    // The corners form an equilateral triangle around c whose inscribed circle has radius d, twice
    // the half diagonal r, so every point keeps at least r from each side. For a box from (0,0) to
    // (6,8), c is (3,4), r is 5, d is 10, the top is (3,24) and the lower corners lie at y = -6,
    // about 17.32 to each side. If all points coincide the triangle shrinks to that point.
    const Point2 c = box.mid();
    const double r = awLinear::distance(c, box.max);
    const double d = 2 * r;
    // The sides are about 3.46 d long, so a finite 4 d covers them; NaN fails here too.
    if (!std::isfinite(d * 4))
        return false;
    const double k = 1.732050807568;
    const Point2 left(c.x - k * d, c.y - d), right(c.x + k * d, c.y - d);
    corners[0] = Point2(c.x, c.y + 2 * d);
    corners[1] = counterClockwise ? left : right;
    corners[2] = counterClockwise ? right : left;
    return true;
}

/// Whether segment o-end crosses segment a-b (bit 0) and in a single point (bit 1).
int segmentsCross(const Point2& o, const Point2& end, const Point2& a, const Point2& b)
{
    awLinear::Range2d range;
    range.set(o);
    range.include(end);
    // A 0 settles the answer before the costlier intersection is computed.
    if (awLinear::classifySegmentRangeIntersection(range, a, b) == 0)
        return 0;
    double t;
    Point x;
    bool single = false;
    const bool crosses = awLinear::doLineSegmentsIntersect(Point(o), Point(end), Point(a), Point(b), t, x, single, 1e-6);
    // A crossing in a single point gives 3, a crossing without one gives 1.
    return (crosses ? 1 : 0) | (single ? 2 : 0);
}

/// Whether d lies on or inside the circle through a, b and c (taken over c as the apex).
bool inCircle(const Point2& a, const Point2& b, const Point2& c, const Point2& d)
{
    auto cross = [](const awLinear::Vector2& u, const awLinear::Vector2& w) { return u.x * w.y - u.y * w.x; };
    const awLinear::Vector2 ad = a - d, bd = b - d, cd = c - d;
    const double det = ad.length2() * cross(bd, cd) + bd.length2() * cross(cd, ad) + cd.length2() * cross(ad, bd);
    // A point exactly on the circle counts as inside: for (0,0), (1,0), (0,1) and d = (1,1) the
    // terms are -2 + 1 + 1 = 0, which answers true.
    return det >= 0;
}

} // namespace

// Answers 1 when p is left of the direction a to b, 2 when it is right and 0 when it is on the
// line through them. For a = (0,0), b = (1,0), p = (0,1) the determinant is -1 and the answer 1;
// with a and b exchanged the determinant stays -1 and the answer becomes 2. An edge of no length
// answers 0 for every p.
int pointInRelationToDirectedEdge(const Point2& p, const Point2& a, const Point2& b)
{
    // The determinant is always taken from the lexicographically smaller end, so that
    // both directions of an edge see the same rounding and answer exactly mirrored.
    const bool aFirst = a.x < b.x || (a.x == b.x && a.y <= b.y);
    const Point2& o = aFirst ? a : b;
    const Point2& w = aFirst ? b : a;
    const double det = (p.x - o.x) * (w.y - o.y) - (p.y - o.y) * (w.x - o.x);
    if (det > 0)
        return aFirst ? 2 : 1;
    if (det < 0)
        return aFirst ? 1 : 2;
    return 0;
}

Tess2dConstrainedTriangulate::Tess2dConstrainedTriangulate() = default;

Tess2dConstrainedTriangulate::~Tess2dConstrainedTriangulate() = default;

// Needs pointCount set beforehand, because the hash table is sized from it. The vertex list is
// left empty, so callers must resize it before recording a vertex. Stored traces are kept, since
// they serve across runs.
void Tess2dConstrainedTriangulate::init()
{
    // One mesh serves run after run: its records go back to the allocators, whose
    // blocks stay, instead of three fresh 1 MiB blocks per polygon.
    if (mesh)
        mesh->clear();
    else
        mesh = std::make_unique<awGeom::TopoMesh>();
    // Room for the points and the three enclosing corners, at most half full, so a probe always
    // reaches an empty slot. With 10 points want is 13, capacity grows from 16 to 32, bits is 5
    // and the shift 59, which leaves the top 5 bits of the product as a slot from 0 to 31.
    const size_t want = static_cast<size_t>(pointCount) + 3;
    size_t capacity = 16;
    uint32_t bits = 4;
    while (capacity < 2 * want)
        capacity *= 2, ++bits;
    indexShift = 64 - bits;
    vertexIndex.assign(capacity, {nullptr, -1});
    vertices.clear();
    skippedConstraintCount = 0;
}

// Open addressing with linear probing, keyed by the address of the vertex record; recording the
// same address again replaces its index. The index must already lie within the vertex list.
void Tess2dConstrainedTriangulate::recordVertex(Vertex v, int index)
{
    const size_t mask = vertexIndex.size() - 1;
    size_t h = static_cast<size_t>((reinterpret_cast<uintptr_t>(v.data()) * 0x9E3779B97F4A7C15ull) >> indexShift);
    while (vertexIndex[h].first != nullptr && vertexIndex[h].first != v.data())
        h = (h + 1) & mask;
    vertexIndex[h] = {v.data(), index};
    vertices[static_cast<size_t>(index)] = v;
}

// Follows the same probe sequence as recordVertex and gives -1 at the first empty slot, so entries
// must never be removed singly during a run.
int Tess2dConstrainedTriangulate::indexOf(Vertex v) const
{
    const size_t mask = vertexIndex.size() - 1;
    size_t h = static_cast<size_t>((reinterpret_cast<uintptr_t>(v.data()) * 0x9E3779B97F4A7C15ull) >> indexShift);
    while (vertexIndex[h].first != nullptr)
    {
        if (vertexIndex[h].first == v.data())
            return vertexIndex[h].second;
        h = (h + 1) & mask;
    }
    return -1;
}

void Tess2dConstrainedTriangulate::note(int kind, int answer, int a, int b, int c, int d)
{
    if (!isRecording)
        return;
    // A point the run cannot name (never expected) makes the run one not to remember.
    if (a < 0 || b < 0 || (kind != kRelation && (c < 0 || d < 0)) || (kind == kRelation && c < 0))
    {
        // The list now lacks a test, so it could match points that differ in that test. Clearing
        // the flag also keeps triangulate from storing it.
        isRecording = false;
        return;
    }
    recording.tests.push_back(Test{static_cast<int8_t>(kind), static_cast<int8_t>(answer), a, b, c, d});
}

// The caller passes the index of the tested point because a point being located has no vertex yet
// and cannot be looked up. The look-ups for a and b are made only while recording.
int Tess2dConstrainedTriangulate::relation(int p, const Point2& at, Vertex a, Vertex b)
{
    const int r = pointInRelationToDirectedEdge(at, pos(a.data()), pos(b.data()));
    if (isRecording)
        note(kRelation, r, p, indexOf(a), indexOf(b));
    return r;
}

// Repeats the recorded tests on the new points and stops at the first different answer. Equal
// answers are taken to mean that a full run would make the same choices and end in the same
// triangles. The trace must have been made with the same number of points, which replay checks
// first, since its indices reach n + 2.
bool Tess2dConstrainedTriangulate::answers(const Trace& trace, const std::vector<Point2>& points)
{
    Point2 corners[3];
    if (!enclosingTriangle(points, trace.counterClockwise, corners))
        return false;
    // The corners go behind the points, at n to n + 2, in the order in which initPoints numbers
    // them.
    replayPoints.assign(points.begin(), points.end());
    replayPoints.insert(replayPoints.end(), corners, corners + 3);
    const Point2* q = replayPoints.data();
    for (const Test& t : trace.tests)
    {
        int answer;
        switch (t.kind)
        {
        case kRelation:
            answer = pointInRelationToDirectedEdge(q[t.a], q[t.b], q[t.c]);
            break;
        case kCircle:
            answer = circumCircleTest(q[t.a], q[t.b], q[t.c], q[t.d]);
            break;
        case kCross:
            answer = segmentsCross(q[t.a], q[t.b], q[t.c], q[t.d]);
            break;
        default:
            answer = inCircle(q[t.a], q[t.b], q[t.c], q[t.d]);
            break;
        }
        if (answer != t.answer)
            return false;
    }
    return true;
}

bool Tess2dConstrainedTriangulate::replay(const std::vector<Point2>& points, int spreadCount,
                                          const std::vector<int>& loopIndices, const std::vector<int>& loopSizes,
                                          std::vector<int>& triangles)
{
    for (size_t i = 0; i < traces.size(); ++i)
    {
        const Trace& trace = traces[i];
        // The cheap comparisons come first; answers runs only when counts, winding and loops all
        // agree.
        if (trace.n != pointCount || trace.spreadCount != spreadCount || trace.counterClockwise != counterClockwise ||
            trace.loopSizes != loopSizes || trace.loopIndices != loopIndices || !answers(trace, points))
            continue;
        triangles = trace.triangles;
        skippedConstraintCount = trace.skipped;
        // Moves the hit to the front, so the traces stay ordered by last use and the back one is
        // the one to drop. A hit at 2 turns A B C D into C A B D. The trace reference must not be
        // read after this, as its slot then holds another trace.
        std::rotate(traces.begin(), traces.begin() + static_cast<std::ptrdiff_t>(i),
                    traces.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return true;
    }
    return false;
}

Tess2dConstrainedTriangulate::Vertex Tess2dConstrainedTriangulate::newVertex(const Point2& p, int index)
{
    Vertex v = mesh->allocVertex(Point(p));
    recordVertex(v, index);
    return v;
}

// loopSizes cuts loopIndices into consecutive loops, and a closed loop repeats its first index at
// the end: a square is 0 1 2 3 0 with size 5. Only the first spreadCount points are reordered for
// insertion. Whenever the answer is false, triangles is empty.
bool Tess2dConstrainedTriangulate::triangulate(const std::vector<Point2>& points, int spreadCount,
                                                const std::vector<int>& loopIndices,
                                                const std::vector<int>& loopSizes, bool ccw,
                                                std::vector<int>& triangles)
{
    counterClockwise = ccw;
    pointCount = static_cast<int32_t>(points.size());
    triangles.clear();
    const int n = pointCount;
    // The comparison with the original size catches a count that does not fit pointCount.
    if (n == 0 || static_cast<size_t>(n) != points.size() || spreadCount < 0 || spreadCount > n)
        return false;
    // Three points are one face already, so neither an enclosing triangle nor the loops are used.
    if (n == 3)
    {
        init();
        vertices.resize(3);
        for (int i = 0; i < 3; ++i)
            newVertex(points[static_cast<size_t>(i)], i);
        mesh->allocTriangle(vertices[0], vertices[1], vertices[2]);
        convertMesh(triangles);
        return true;
    }
    // Input from files: indices outside the points, sizes beyond the index list and
    // coordinates that are not finite fail the run instead of reading astray.
    size_t total = 0;
    for (int s : loopSizes)
    {
        if (s < 0)
            return false;
        total += static_cast<size_t>(s);
    }
    if (total > loopIndices.size())
        return false;
    for (int i : loopIndices)
        if (i < 0 || i >= n)
            return false;
    for (const Point2& p : points)
        if (!finite(p))
            return false;
    const bool small = n >= 4 && n <= kReplayMaxPoints;
    if (small && replay(points, spreadCount, loopIndices, loopSizes, triangles))
    {
        ++replayed;
        return true;
    }
    // Runs are remembered from the second on while replays pay for the recording: every
    // run not replayed among the first 64, then while at least one run in eight is
    // replayed, else one in 16.
    if (small)
        ++missed;
    // The first small run of an object only raises runs, so an object used once never pays for
    // recording. At 81 misses, 10 replays give 80 and nothing is recorded; recording resumes with
    // an 11th replay or at the 96th miss.
    isRecording = small && runs++ > 0 && (missed <= 64 || replayed * 8 >= missed || missed % 16 == 0);
    if (isRecording)
    {
        recording.tests.clear();
        recording.n = n;
        recording.spreadCount = spreadCount;
        recording.counterClockwise = counterClockwise;
        recording.loopIndices = loopIndices;
        recording.loopSizes = loopSizes;
    }
    // The order matters: edges are forced between vertices already in the mesh, and outside faces
    // are found from the forced edges. The first failing step stops the rest.
    const bool done = initPoints(points) && insertPoints(points, spreadCount) &&
                      insertConstrainedEdges(loopIndices, loopSizes) && invalidateOutsideFaces(loopIndices, loopSizes);
    if (!done)
    {
        isRecording = false;
        triangles.clear();
        return false;
    }
    const bool converted = convertMesh(triangles);
    if (converted && isRecording)
    {
        recording.triangles = triangles;
        recording.skipped = skippedConstraintCount;
        // Storing waits until the triangles are known. The moved-from recording is then replaced,
        // so the next run starts from a defined state.
        traces.insert(traces.begin(), std::move(recording));
        recording = Trace();
        if (traces.size() > kTraces)
        {
            // The least recently used trace goes; its buffers serve the next recording.
            recording = std::move(traces.back());
            traces.pop_back();
        }
    }
    isRecording = false;
    return converted;
}

bool Tess2dConstrainedTriangulate::initPoints(const std::vector<Point2>& points)
{
    init();
    Point2 corners[3];
    if (!enclosingTriangle(points, counterClockwise, corners))
        return false;
    const int n = pointCount;
    vertices.resize(static_cast<size_t>(n) + 3);
    // The enclosing corners take the indices n to n + 2, just past the real points, which is how
    // convertMesh recognises and drops their faces.
    Vertex v0 = newVertex(corners[0], n);
    Vertex v1 = newVertex(corners[1], n + 1);
    Vertex v2 = newVertex(corners[2], n + 2);
    mesh->allocTriangle(v0, v1, v2);
    return true;
}

// True only when p is strictly beyond a-b as seen from the face; a point on the line is not
// outside. The raw answer goes back in r so that callers can spot flat faces.
bool Tess2dConstrainedTriangulate::outside(int index, const Point2& p, Vertex a, Vertex b, int& r)
{
    r = relation(index, p, a, b);
    return r == (counterClockwise ? 2 : 1);
}

// Walks from start towards p, each time crossing the first edge that has p on its far side. When
// the walk leaves the mesh, meets a flat face or runs too long, every face is searched instead.
bool Tess2dConstrainedTriangulate::locate(int index, const Point2& p, Face start, Face& found)
{
    Face f = start;
    // Rounding could send the walk round in a circle, so it ends after one visit more than there
    // are faces.
    const int limit = mesh->numFaces();
    for (int moves = 0; moves <= limit && f; ++moves)
    {
        TopoMeshEdgeData* e0 = f->edge;
        TopoMeshEdgeData* e1 = e0->next;
        TopoMeshEdgeData* e2 = e1->next;
        int r0, r1, r2;
        TopoMeshEdgeData* across = nullptr;
        if (outside(index, p, e0->origin, e1->origin, r0))
            across = e0;
        else if (outside(index, p, e1->origin, e2->origin, r1))
            across = e1;
        else if (outside(index, p, e2->origin, e0->origin, r2))
            across = e2;
        else if (r0 == 0 && r1 == 0 && r2 == 0)
            break;
        else
        {
            found = f;
            return true;
        }
        if (across->twin == nullptr)
            break;
        f = across->twin->face;
    }
    return bruteForceLocate(index, p, found);
}

// Takes the first face that holds p inside or on its border, and answers false when there is none.
bool Tess2dConstrainedTriangulate::bruteForceLocate(int index, const Point2& p, Face& found)
{
    for (TopoMeshFaceData* f = mesh->firstFace().data(); f; f = f->next)
    {
        TopoMeshEdgeData* e0 = f->edge;
        TopoMeshEdgeData* e1 = e0->next;
        TopoMeshEdgeData* e2 = e1->next;
        int r0, r1, r2;
        if (outside(index, p, e0->origin, e1->origin, r0) || outside(index, p, e1->origin, e2->origin, r1) ||
            outside(index, p, e2->origin, e0->origin, r2))
            continue;
        // Three zeros mean that the face is flat and p lies on its line, so the face has no inside
        // to put p into.
        if (r0 == 0 && r1 == 0 && r2 == 0)
            continue;
        found = f;
        return true;
    }
    return false;
}

// Points from spreadCount on go first, then every fifth of the leading ones, then the others, so
// the leading part is covered coarsely before it is filled in. With n = 9 and spreadCount = 7 the
// order is 7 8, 0 5, 1 2 3 4 6.
void Tess2dConstrainedTriangulate::insertionOrder(int n, int spreadCount, std::vector<int>& order)
{
    order.clear();
    for (int i = spreadCount; i < n; ++i)
        order.push_back(i);
    for (int i = 0; i < spreadCount; i += 5)
        order.push_back(i);
    for (int i = 0; i < spreadCount; ++i)
        if (i % 5 != 0)
            order.push_back(i);
}

bool Tess2dConstrainedTriangulate::insertPoints(const std::vector<Point2>& points, int spreadCount)
{
    // Only the bare enclosing triangle from initPoints is accepted; the first point relies on
    // that.
    if (!mesh || mesh->numFaces() != 1)
        return false;
    const int n = pointCount;
    const int a = spreadCount;
    bool first = true;
    Face start;
    auto insert = [&](int i) {
        const Point2& p = points[static_cast<size_t>(i)];
        // The first point needs no search, as the enclosing triangle holds every point, and no
        // swaps, as the edges facing it have no neighbour across them.
        if (first)
        {
            first = false;
            Vertex v = mesh->subdivideFace(mesh->firstFace(), Point(p));
            recordVertex(v, i);
            start = v->edge->face;
            return true;
        }
        Face found;
        if (!locate(i, p, start, found))
            return false;
        Vertex v = mesh->subdivideFace(found, Point(p));
        recordVertex(v, i);
        // The next search begins at this point's face, which keeps walks short when successive
        // points lie close together.
        start = v->edge->face;
        // The edges at v are gathered before any swap, because a swap adds an edge at v and would
        // change the ring while it is being walked.
        workEdges.clear();
        for (awGeom::TopoMeshEdgeVertexIterator it(v); it.edge(); it.next())
            workEdges.push_back(it.edge());
        bool ok = true;
        int tested = 0, swapped = 0;
        for (size_t k = 0; k < workEdges.size(); ++k)
            ok = legalizeEdge(workEdges[k]->next, v, tested, swapped);
        return ok;
    };
    insertionOrder(n, a, order);
    for (int i : order)
        if (!insert(i))
            return false;
    return true;
}

// Answers whether the angles facing edge p1-p2, at p3 and p4, add up to more than 180 degrees,
// which means p4 lies inside the circle through the other three. p3 must be left of p1 to p2 and
// p4 right of it, or the sines change sign.
bool Tess2dConstrainedTriangulate::circumCircleTest(const Point2& p1, const Point2& p2, const Point2& p3,
                                                    const Point2& p4)
{
    const awLinear::Vector2 a1 = p1 - p3, a2 = p2 - p3, b1 = p1 - p4, b2 = p2 - p4;
    const double cosA = awLinear::dot(a1, a2);
    const double cosB = awLinear::dot(b1, b2);
    // Two angles of at most 90 degrees cannot exceed 180 together. The two diagonals of a square
    // tie here with both dot products 0, so neither is swapped for the other without end.
    if (cosA >= 0 && cosB >= 0)
        return false;
    if (cosA < 0 && cosB < 0)
        return true;
    // The remaining case needs the sign of sin(A + B); the lengths left in the products are a
    // common positive factor. With p1 = (0,0), p2 = (4,0), p3 = (2,1), p4 = (2,-3) the cosines are
    // -3 and 5, the sines 4 and 12, and 4 * 5 + 12 * -3 = -16 asks for a swap.
    const double sinA = a1.x * a2.y - a1.y * a2.x;
    const double sinB = b2.x * b1.y - b1.x * b2.y;
    return sinA * cosB + sinB * cosA < 0;
}

// True means that the edge should be swapped. An edge with no twin lies on the border and stays.
bool Tess2dConstrainedTriangulate::isEdgeSwapLegal(Edge e)
{
    if (!e->twin)
        return false;
    TopoMeshVertexData* v3 = e->prev->origin;
    TopoMeshVertexData* v4 = e->twin->prev->origin;
    // In a clockwise mesh the face of e lies to its right, so the corners change places to keep
    // the left one third, as circumCircleTest expects.
    if (!counterClockwise)
        std::swap(v3, v4);
    const bool swap = circumCircleTest(pos(e->origin), pos(e->next->origin), pos(v3), pos(v4));
    if (isRecording)
        note(kCircle, swap, indexOf(e->origin), indexOf(e->next->origin), indexOf(v3), indexOf(v4));
    return swap;
}

bool Tess2dConstrainedTriangulate::legalizeEdge(Edge root, Vertex v, int& tested, int& swapped)
{
    // Depth-first over an explicit stack: a swap legalizes the two edges it exposes
    // opposite v, first in the edge's new face, then in its twin's; a call answers
    // with its second child's answer. Each swap adds an edge at v, so it ends.
    auto following = [&](TopoMeshFaceData* f) -> Edge {
        Edge at = Face(f).adjacent(v);
        return at ? Edge(at->next) : Edge();
    };
    legalizeStack.clear();
    legalizeStack.push_back({root, 0});
    bool last = true;
    while (!legalizeStack.empty())
    {
        // Both names refer into the stack, and a push may move its storage. The stage is therefore
        // set and the child worked out before each push, and neither name is used afterwards.
        auto& [e, stage] = legalizeStack.back();
        if (stage == 0)
        {
            if (!e)
            {
                last = true;
                legalizeStack.pop_back();
                continue;
            }
            ++tested;
            if (!isEdgeSwapLegal(e))
            {
                last = true;
                legalizeStack.pop_back();
                continue;
            }
            if (!mesh->swapEdge(e))
            {
                last = false;
                legalizeStack.pop_back();
                continue;
            }
            ++swapped;
            stage = 1;
            // The swapped edge now ends at v, so both faces beside it contain v, and in each the
            // edge after the one leaving v is the one facing it.
            const Edge child = following(e->face);
            legalizeStack.push_back({child, 0});
        }
        else if (stage == 1)
        {
            stage = 2;
            const Edge child = following(e->twin->face);
            legalizeStack.push_back({child, 0});
        }
        else
            legalizeStack.pop_back();
    }
    return last;
}

// Lists the edges leaving v in ring order: the edge before e ends at v, so its twin is the next
// one to leave. This needs a closed ring of triangles; at a border, a missing face or a larger
// face the list comes back empty.
void Tess2dConstrainedTriangulate::outgoingEdges(Vertex v, std::vector<Edge>& list) const
{
    list.clear();
    if (!v->edge)
        return;
    TopoMeshEdgeData* first = v->edge;
    TopoMeshEdgeData* e = first;
    const int limit = mesh->numEdges();
    do
    {
        if (!e->face || !isTriangle(e->face) || !e->prev->twin || static_cast<int>(list.size()) > limit)
        {
            list.clear();
            return;
        }
        list.push_back(e);
        e = e->prev->twin;
    } while (e != first);
}

bool Tess2dConstrainedTriangulate::insertConstrainedEdges(const std::vector<int>& loopIndices,
                                                          const std::vector<int>& loopSizes)
{
    size_t b = 0;
    for (int s : loopSizes)
    {
        // Only neighbours in the list are joined, so a loop closes only if its first index is
        // repeated. Sizes 5 and 2 give four edges and then one.
        for (size_t j = b; j + 1 < b + static_cast<size_t>(s); ++j)
        {
            const int i0 = loopIndices[j], i1 = loopIndices[j + 1];
            if (i0 == i1)
                continue;
            Vertex v = vertices[static_cast<size_t>(i0)];
            Vertex w = vertices[static_cast<size_t>(i1)];
            if (mesh->findEdge(v, w))
                continue;
            // A loop of two indices is a lone segment, and failing to force it does not fail the
            // run.
            if (!insertConstrainedEdge(v, w) && s != 2)
                return false;
        }
        b += static_cast<size_t>(s);
    }
    return true;
}

bool Tess2dConstrainedTriangulate::doEdgesIntersect(Edge e, Vertex a, Vertex b, bool& single)
{
    const int crossing = segmentsCross(pos(e->origin), pos(e->next->origin), pos(a.data()), pos(b.data()));
    if (isRecording)
        note(kCross, crossing, indexOf(e->origin), indexOf(e->next->origin), indexOf(a), indexOf(b));
    single = (crossing & 2) != 0;
    return (crossing & 1) != 0;
}

// Makes v-w an edge by finding the triangle at v that the segment enters, collecting the edges it
// crosses up to w, and rebuilding the region they cover. It also answers true when no such
// triangle is found, but then counts the constraint as skipped.
bool Tess2dConstrainedTriangulate::insertConstrainedEdge(Vertex v, Vertex w)
{
    outgoingEdges(v, workEdges);
    const size_t m = workEdges.size();
    const Point2 pw = pos(w.data());
    const int wIndex = isRecording ? indexOf(w) : -1;
    auto relationTo = [&](const Edge& e) { return relation(wIndex, pw, e->origin, e->next->origin); };
    const int before = counterClockwise ? 1 : 2;
    const int after = counterClockwise ? 2 : 1;
    size_t wedge = 0;
    bool found = false;
    // Looks for two neighbouring edges at v with w strictly after the first and strictly before
    // the second. The index i % m pairs the last edge with the first. If w lies exactly along an
    // edge the answer is 0 and that edge bounds no match.
    for (size_t i = 1; i <= m && !found; ++i)
    {
        if (relationTo(workEdges[i - 1]) == before && relationTo(workEdges[i % m]) == after)
            wedge = i, found = true;
    }
    if (!found)
    {
        ++skippedConstraintCount;
        return true;
    }
    // The edge facing v in that triangle is the first one crossed. It must be read before
    // workEdges is cleared and reused for the crossed edges.
    Edge e = workEdges[wedge - 1]->next;
    Face f = e->face;
    if (!f.adjacent(v) || f.adjacent(w))
        return false;
    workEdges.clear();
    const int limit = mesh->numEdges();
    for (;;)
    {
        workEdges.push_back(e);
        if (static_cast<int>(workEdges.size()) > limit)
            return false;
        Edge t = e->twin;
        if (!t || !t->face)
            return false;
        f = t->face;
        if (f.adjacent(w))
            break;
        // The segment leaves the face through one of the two edges other than the one it entered
        // by, and only a crossing in a single point is followed.
        bool single = false;
        if (doEdgesIntersect(t->next, v, w, single) && single)
            e = t->next;
        else if (doEdgesIntersect(t->prev, v, w, single) && single)
            e = t->prev;
        else
            return false;
    }
    // With one edge crossed, v and w are the far corners of two triangles that share it, so a swap
    // joins them directly.
    if (workEdges.size() == 1)
        mesh->swapEdge(workEdges[0]);
    else
    {
        // Deleting the crossed edges merges their triangles into one face, which v-w then splits
        // in two. The face is read first, as its edge is about to be deleted.
        Face merged = workEdges[0]->face;
        for (Edge x : workEdges)
            mesh->deleteEdge(x);
        // Guards a walk on degenerate input that did not stay inside one region.
        if (!merged.adjacent(v) || !merged.adjacent(w))
            return false;
        Edge n = mesh->subdivideFace(merged, v, w);
        const bool r1 = triangulateMeshFace(n->face, n);
        if (!n->twin)
            return false;
        Edge t = n->twin;
        const bool r2 = triangulateMeshFace(t->face, t);
        if (!r1 || !r2)
            return false;
    }
    // The look-up decides the result, so a swap that did not produce the edge is noticed as well.
    return static_cast<bool>(mesh->findEdge(v, w));
}

// Builds a triangle on the base edge a-b from the corner c that the circle tests favour, cuts off
// what lies beyond its other two sides, and treats each cut-off part the same way with the cut as
// its base.
bool Tess2dConstrainedTriangulate::triangulateMeshFace(Face face, Edge baseEdge)
{
    // Depth-first over an explicit stack (the part beyond B-C before the part beyond
    // C-A); the first failure fails the whole re-triangulation.
    faceStack.clear();
    faceStack.push_back({face, baseEdge});
    while (!faceStack.empty())
    {
        auto [f, e] = faceStack.back();
        faceStack.pop_back();
        if (isTriangle(f.data()))
            continue;
        Vertex a = e->origin;
        Vertex b = e->next->origin;
        TopoMeshEdgeData* ce = e->next->next;
        Vertex c = ce->origin;
        const Point2 pa = pos(a.data()), pb = pos(b.data());
        // Visits the corners after c up to the base; each one on or inside the current circle
        // becomes the new c and narrows the choice for the next.
        for (TopoMeshEdgeData* de = ce->next; de != e.data(); de = de->next)
        {
            const bool inside = inCircle(pa, pb, pos(c.data()), pos(de->origin));
            if (isRecording)
                note(kInCircle, inside, indexOf(a), indexOf(b), indexOf(c), indexOf(de->origin));
            if (inside)
                c = de->origin;
        }
        // A face that visits a vertex twice (degenerate input pinches the region a
        // forced segment crosses) can pick a corner of the base again; splitting a
        // face from a vertex to itself would tear its loop, so the run fails instead.
        if (c == a || c == b)
            return false;
        Face face3, face2;
        Edge base3, base2;
        // If b and c are already joined there is nothing to cut off on that side, and face3 stays
        // empty. The same holds below for c and a.
        if (!mesh->findEdge(b, c))
        {
            Edge n = mesh->subdivideFace(f, b, c);
            // The twin of the new edge lies in the cut-off part and becomes its base.
            base3 = n->twin;
            face3 = base3->face;
        }
        if (!mesh->findEdge(c, a))
        {
            Edge n = mesh->subdivideFace(f, c, a);
            base2 = n->twin;
            face2 = base2->face;
        }
        // After both cuts f must be exactly a-b-c. This fails when an edge found above exists
        // elsewhere in the mesh and no cut was made in f.
        if (!isTriangle(f.data()))
            return false;
        if (face2)
            faceStack.push_back({face2, base2});
        if (face3)
            faceStack.push_back({face3, base3});
    }
    return true;
}

// At each corner of a closed loop, collects the faces on the side the loop does not enclose by its
// winding. A hole must therefore run opposite to the outer loop for its inside to go. Only faces
// touching a loop corner are collected.
bool Tess2dConstrainedTriangulate::invalidateOutsideFaces(const std::vector<int>& loopIndices,
                                                          const std::vector<int>& loopSizes)
{
    outsideFaces.clear();
    const int limit = mesh->numEdges();
    size_t b = 0;
    for (int s : loopSizes)
    {
        const size_t start = b;
        b += static_cast<size_t>(s);
        // The repeated first index counts towards the size, so 4 is the smallest closed loop, a
        // triangle.
        if (s < 4 || loopIndices[start] != loopIndices[start + static_cast<size_t>(s) - 1])
            continue;
        const size_t m = static_cast<size_t>(s) - 1;
        auto corner = [&](size_t j) { return vertices[static_cast<size_t>(loopIndices[start + j % m])]; };
        for (size_t j = 0; j < m; ++j)
        {
            // Adding m - 1 steps back one corner without a negative index: with m = 4 and j = 0 it
            // gives corner 3.
            Edge in = mesh->findEdge(corner(j + m - 1), corner(j));
            Edge out = mesh->findEdge(corner(j), corner(j + 1));
            // A constraint that was skipped may leave no edge here, and the corner is passed over.
            if (!in || !out)
                continue;
            int steps = 0;
            // Turns around the corner from the edge back to the previous corner until it reaches
            // the edge to the next one. The step limit ends a ring that never meets it.
            for (TopoMeshEdgeData* e = in->twin; e && e != out.data() && steps <= limit; e = e->prev->twin, ++steps)
                outsideFaces.push_back(e->face);
        }
    }
    // Neighbouring corners often reach the same face, so duplicates are removed and each face is
    // deleted once. Deletion waits until now because the walks above need the faces intact.
    std::sort(outsideFaces.begin(), outsideFaces.end());
    outsideFaces.erase(std::unique(outsideFaces.begin(), outsideFaces.end()), outsideFaces.end());
    for (Face f : outsideFaces)
        mesh->deleteFace(f);
    return true;
}

// Appends the triangles whose corners are all input points, skipping those that touch an enclosing
// corner or an unknown vertex, and answers whether it added any.
bool Tess2dConstrainedTriangulate::convertMesh(std::vector<int>& triangles) const
{
    if (!mesh)
        return false;
    const size_t before = triangles.size();
    triangles.reserve(before + 3 * static_cast<size_t>(mesh->numFaces()));
    const int n = pointCount;
    for (TopoMeshFaceData* f = mesh->firstFace().data(); f; f = f->next)
    {
        if (!isTriangle(f))
            continue;
        const int i0 = indexOf(f->edge->origin), i1 = indexOf(f->edge->next->origin),
                  i2 = indexOf(f->edge->next->next->origin);
        if (i0 >= 0 && i0 < n && i1 >= 0 && i1 < n && i2 >= 0 && i2 < n)
        {
            triangles.push_back(i0);
            triangles.push_back(i1);
            triangles.push_back(i2);
        }
    }
    return triangles.size() > before;
}

// Flattens the points onto a plane found from the first loop, which is taken as the outer one, and
// triangulates them there. The triangles index the original points, as all of them are projected
// in order.
bool triangulate(const std::vector<Point>& points, const std::vector<int>& loopIndices,
                 const std::vector<int>& loopSizes, std::vector<int>& triangles)
{
    if (points.size() <= 2 || loopSizes.empty())
        return false;
    const int m = loopSizes[0];
    if (m < 0 || static_cast<size_t>(m) > loopIndices.size())
        return false;
    for (int j = 0; j < m; ++j)
        if (loopIndices[static_cast<size_t>(j)] < 0 || static_cast<size_t>(loopIndices[static_cast<size_t>(j)]) >= points.size())
            return false;
    auto at = [&](int j) { return points[static_cast<size_t>(loopIndices[static_cast<size_t>(j % m)])]; };
    // Sums over the edges give a normal that also works for loops that are not convex. A
    // counterclockwise unit square in the xy plane gives nz = -2, twice its area. A repeated
    // closing point adds nothing.
    double nx = 0, ny = 0, nz = 0;
    for (int i = 0; i < m; ++i)
    {
        const Point& p = at(i);
        const Point& q = at(i + 1);
        nx += (q.y - p.y) * (p.z + q.z);
        ny += (q.z - p.z) * (p.x + q.x);
        nz += (q.x - p.x) * (p.y + q.y);
    }
    // A loop without area, or an empty one, yields no usable direction.
    const awLinear::Normal normal(nx, ny, nz);
    if (!normal.valid)
        return false;
    const awLinear::Vector u = awLinear::Vector(normal).orthogonalVector();
    const awLinear::Vector v = awLinear::cross(normal, u);
    // The plane may pass through the origin wherever the points are, since a shift along the
    // normal does not change their flat coordinates.
    const awLinear::ParamPlane plane(Point::origin, u, v, false);
    std::vector<Point2> flat;
    flat.reserve(points.size());
    for (const Point& p : points)
        flat.push_back(awLinear::projectParam(p, plane));
    // Twice the signed area of the flat loop. Its sign gives the winding as seen in the plane's
    // own axes, so it does not matter which way the normal points.
    double area = 0;
    for (int i = 0; i < m; ++i)
    {
        const Point2& p = flat[static_cast<size_t>(loopIndices[static_cast<size_t>(i % m)])];
        const Point2& q = flat[static_cast<size_t>(loopIndices[static_cast<size_t>((i + 1) % m)])];
        area += p.x * q.y - q.x * p.y;
    }
    Tess2dConstrainedTriangulate t;
    return t.triangulate(flat, 0, loopIndices, loopSizes, area * 0.5 > 0, triangles);
}

// Cuts a fan from the first corner, which fits convex polygons: 4 5 6 7 becomes 4 5 6 and 4 6 7.
// The two lists must be different objects, as the output is cleared before the polygon is read.
// With fewer than three corners the output is left as it was.
bool splitPolygonToTriangles(const std::vector<int>& polygon, std::vector<int>& triangles)
{
    if (polygon.size() <= 2)
        return false;
    triangles.clear();
    for (size_t i = 2; i < polygon.size(); ++i)
    {
        triangles.push_back(polygon[0]);
        triangles.push_back(polygon[i - 1]);
        triangles.push_back(polygon[i]);
    }
    return true;
}

} // namespace awTess
