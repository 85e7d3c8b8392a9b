/*
 * Builds and edits a polygon mesh of linked half-edge records. A half-edge holds its origin, its
 * neighbours in the face loop, its face, and a twin running the other way in the adjoining face,
 * null on a boundary. A vertex holds one outgoing edge, and walks around it step through twins
 * from there, so an operator has to leave that edge and the twins consistent before the next walk.
 * TopoMesh and the handles mostly unwrap raw record pointers and pass them to TopoMeshImpl, which
 * rewires the links; a handle goes stale once its record is freed.
 */
#include "components/aw/tessellation/awtopomesh.h"

#include "components/aw/Base/Utility/awfsallocator.h"

#include <cassert>

namespace awGeom
{

using V = TopoMeshVertexData;
using E = TopoMeshEdgeData;
using F = TopoMeshFaceData;

namespace
{

// Passed to all three record allocators; 1048576 is 2 to the power 20, one mebibyte.
constexpr size_t kBlockBytes = 1048576;

} // namespace

/// The mesh's records, their allocators and the three lists.
class TopoMeshImpl
{
public:
    awOS::FSAllocator vertexAllocator{sizeof(V), kBlockBytes};
    awOS::FSAllocator edgeAllocator{sizeof(E), kBlockBytes};
    awOS::FSAllocator faceAllocator{sizeof(F), kBlockBytes};
    // The lists are doubly linked and appended to at the tail, so walking from a head visits the
    // records in the order they were allocated.
    V* vertexHead = nullptr;
    V* vertexTail = nullptr;
    F* faceHead = nullptr;
    F* faceTail = nullptr;
    E* edgeHead = nullptr;
    E* edgeTail = nullptr;
    int32_t vertexCount = 0;
    int32_t faceCount = 0;
    // Counts half-edges: two triangles sharing one side give 6, not 5.
    int32_t edgeCount = 0;
    /// Scratch of the fan split, kept so that a split allocates nothing.
    std::vector<E*> fanEdges;
    // Entry i is the vertex at which fanEdges[i] ends.
    std::vector<V*> fanEnds;

    TopoMeshImpl()
    {
        vertexAllocator.setLazy();
        edgeAllocator.setLazy();
        faceAllocator.setLazy();
    }

    // The whole record is overwritten, so nothing from an earlier use of its memory survives. The
    // new vertex has no outgoing edge until a face is built on it.
    V* allocVertex(const awLinear::Point& p)
    {
        V* v = static_cast<V*>(vertexAllocator.alloc());
        *v = V{p, nullptr, nullptr, vertexTail};
        (vertexTail ? vertexTail->next : vertexHead) = v;
        vertexTail = v;
        ++vertexCount;
        return v;
    }

    // The edge comes back in the list but with all its mesh links null; the caller has to fill
    // origin, next, prev and face, and may leave twin null for a boundary.
    E* allocEdge()
    {
        E* e = static_cast<E*>(edgeAllocator.alloc());
        *e = E{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, edgeTail};
        (edgeTail ? edgeTail->listNext : edgeHead) = e;
        edgeTail = e;
        ++edgeCount;
        return e;
    }

    F* allocFace()
    {
        F* f = static_cast<F*>(faceAllocator.alloc());
        *f = F{nullptr, nullptr, faceTail};
        (faceTail ? faceTail->next : faceHead) = f;
        faceTail = f;
        ++faceCount;
        return f;
    }

    // Only unlinks and frees the record. Edges that still name v as origin are not touched, so the
    // caller redirects or deletes them.
    void freeVertex(V* v)
    {
        (v->prev ? v->prev->next : vertexHead) = v->next;
        (v->next ? v->next->prev : vertexTail) = v->prev;
        vertexAllocator.free(v);
        --vertexCount;
    }

    void freeEdge(E* e)
    {
        (e->listPrev ? e->listPrev->listNext : edgeHead) = e->listNext;
        (e->listNext ? e->listNext->listPrev : edgeTail) = e->listPrev;
        edgeAllocator.free(e);
        --edgeCount;
    }

    void freeFace(F* f)
    {
        (f->prev ? f->prev->next : faceHead) = f->next;
        (f->next ? f->next->prev : faceTail) = f->prev;
        faceAllocator.free(f);
        --faceCount;
    }

    // The successor is read before each record is freed, because the link lives inside that
    // record. Mesh links need no undoing, as all three kinds of record go together.
    void clear()
    {
        for (V* v = vertexHead; v;)
        {
            V* n = v->next;
            vertexAllocator.free(v);
            v = n;
        }
        for (E* e = edgeHead; e;)
        {
            E* n = e->listNext;
            edgeAllocator.free(e);
            e = n;
        }
        for (F* f = faceHead; f;)
        {
            F* n = f->next;
            faceAllocator.free(f);
            f = n;
        }
        vertexHead = vertexTail = nullptr;
        edgeHead = edgeTail = nullptr;
        faceHead = faceTail = nullptr;
        vertexCount = faceCount = edgeCount = 0;
    }

    // Overwrites both twin links without looking at former partners; an edge that was paired
    // before would still point here, so callers pass edges that are free or re-pair the old
    // partners too.
    static void setTwins(E* a, E* b)
    {
        a->twin = b;
        b->twin = a;
    }

    // One step of the vertex-edge iterator.
    static E* iterNext(V* v, E* current, bool& forward)
    {
        if (current == nullptr)
            return nullptr;
        if (forward)
        {
            E* c = current->prev->twin;
            if (c == nullptr)
            {
                forward = false;
                E* start = v->edge;
                return start->twin ? start->twin->next : nullptr;
            }
            return c == v->edge ? nullptr : c;
        }
        return current->twin ? current->twin->next : nullptr;
    }

    // The step is taken after fn returns, from the links as they are then. fn may change origins,
    // but must not free the edge or alter next, prev, twin or v->edge. Returning false stops the
    // walk.
    template <typename Fn> static void forEachOutgoing(V* v, Fn fn)
    {
        bool forward = true;
        for (E* e = v->edge; e; e = iterNext(v, e, forward))
            if (!fn(e))
                return;
    }

    // The half-edge a to b. It is an outgoing edge of a and the edge before an
    // outgoing edge of b; both fans are walked in step, so the smaller one decides
    // (on vertices whose faces form one fan, as in every mesh the operators build).
    static E* findEdge(V* a, V* b)
    {
        if (a == nullptr || b == nullptr || a->edge == nullptr || b->edge == nullptr)
            return nullptr;
        E* ea = a->edge;
        E* eb = b->edge;
        bool fa = true, fb = true;
        while (ea && eb)
        {
            if (ea->next->origin == b)
                return ea;
            if (eb->prev->origin == a)
                return eb->prev;
            ea = iterNext(a, ea, fa);
            eb = iterNext(b, eb, fb);
        }
        return nullptr;
    }

    // Whether an edge joins a and b in either direction. Every half-edge lies in a
    // face, so an edge into a vertex is the edge before one of its outgoing edges,
    // and one walk around a vertex whose faces form one fan sees both directions.
    // Both fans are walked in step and the smaller one decides: the envelope
    // corners of a triangulation have fans as large as the point set.
    static bool connected(V* a, V* b)
    {
        if (a->edge == nullptr || b->edge == nullptr)
            return false;
        E* ea = a->edge;
        E* eb = b->edge;
        bool fa = true, fb = true;
        while (ea && eb)
        {
            if (ea->next->origin == b || ea->prev->origin == b)
                return true;
            if (eb->next->origin == a || eb->prev->origin == a)
                return true;
            ea = iterNext(a, ea, fa);
            eb = iterNext(b, eb, fb);
        }
        return false;
    }

    // Moves the vertex off an edge about to be removed, to another outgoing edge, or to null if
    // there is none. It finds the other edge by walking the fan, so it has to run while the links
    // around e are still intact.
    static void fixFirstEdgeOnStartVertex(E* e)
    {
        V* v = e->origin;
        if (v->edge != e)
            return;
        E* other = nullptr;
        forEachOutgoing(v, [&](E* x) {
            if (x != e)
            {
                other = x;
                return false;
            }
            return true;
        });
        v->edge = other;
    }

    // Reaches just the fan connected to v->edge. When two fans are being joined, the twins must be
    // set first; when one is being cut, they must be cleared first.
    static void setEdgeToVertexPointers(V* v)
    {
        forEachOutgoing(v, [&](E* e) {
            e->origin = v;
            return true;
        });
    }

    // Makes one half-edge per vertex, from vs[j] to vs[j+1] and from the last back to the first,
    // then pairs them with faces already there. Neighbouring faces must run the same way round,
    // since just an opposite edge is accepted as twin.
    F* allocLoop(V* const* vs, int n)
    {
        assert(n >= 1);
        F* f = allocFace();
        E* first = nullptr;
        E* last = nullptr;
        for (int j = 0; j < n; ++j)
        {
            E* e = allocEdge();
            e->origin = vs[j];
            e->face = f;
            if (first == nullptr)
                first = e;
            else
            {
                last->next = e;
                e->prev = last;
            }
            last = e;
        }
        last->next = first;
        first->prev = last;
        f->edge = first;
        E* e = first;
        // Vertices new to the mesh get their outgoing edge before the twin search, which starts
        // from it. A vertex already in use keeps the edge it has.
        for (int j = 0; j < n; ++j, e = e->next)
            if (vs[j]->edge == nullptr)
                vs[j]->edge = e;
        e = first;
        // With (a, b, c) in the mesh, adding (c, b, d) makes the edge c to b; the search finds b
        // to c and pairs the two. Where nothing is found the edge stays on the boundary.
        for (int j = 0; j < n; ++j, e = e->next)
            if (E* t = findEdge(vs[(j + 1) % n], vs[j]))
                setTwins(e, t);
        return f;
    }

    // Joins a new vertex to every corner of f. A face of k edges becomes k triangles using 2k new
    // half-edges and k-1 new faces, because f itself is kept for the first triangle. The old edges
    // keep their outer twins, so the neighbours are unaffected.
    V* subdivideFan(F* f, const awLinear::Point& p)
    {
        V* v = allocVertex(p);
        std::vector<E*>& loop = fanEdges;
        loop.clear();
        E* e = f->edge;
        do
        {
            loop.push_back(e);
            e = e->next;
        } while (e != f->edge);
        const size_t k = loop.size();
        std::vector<V*>& ends = fanEnds;
        ends.resize(k);
        for (size_t i = 0; i < k; ++i)
            ends[i] = loop[i]->next->origin;
        E* prevA = nullptr;
        E* firstB = nullptr;
        for (size_t i = 0; i < k; ++i)
        {
            // Triangle i is the old edge, then a from its end to v, then b from v to its start.
            // The old edge i starts where edge i-1 ends, so b is the reverse of the previous
            // triangle's a, and the two become twins.
            F* face = f;
            if (i > 0)
            {
                face = allocFace();
                face->edge = loop[i];
            }
            E* a = allocEdge();
            E* b = allocEdge();
            a->origin = ends[i];
            b->origin = v;
            E* ei = loop[i];
            ei->next = a, a->prev = ei;
            a->next = b, b->prev = a;
            b->next = ei, ei->prev = b;
            ei->face = a->face = b->face = face;
            if (i == 0)
                firstB = b;
            else
                setTwins(prevA, b);
            prevA = a;
        }
        // Closes the ring: the first triangle's b had no predecessor in the loop, and its partner
        // is the a of the last triangle.
        setTwins(firstB, prevA);
        f->edge = loop[0];
        v->edge = firstB;
        return v;
    }

    // Cuts the triangle a, b, v off f along e, which runs from a to b. The edge e moves to the new
    // face g with its outer twin unchanged, while f takes the path a, v, b in its place and gains
    // a corner. For a triangle a, b, c, f becomes the quad a, v, b, c.
    V* subdivideAtEdge(F* f, E* e, const awLinear::Point& p)
    {
        V* a = e->origin;
        V* b = e->next->origin;
        E* pe = e->prev;
        E* ne = e->next;
        V* v = allocVertex(p);
        E* e1 = allocEdge();
        E* e2 = allocEdge();
        E* e3 = allocEdge();
        E* e4 = allocEdge();
        F* g = allocFace();
        e1->origin = a, e2->origin = v, e3->origin = v, e4->origin = b;
        pe->next = e1, e1->prev = pe;
        e1->next = e2, e2->prev = e1;
        e2->next = ne, ne->prev = e2;
        e1->face = e2->face = f;
        f->edge = ne;
        e->next = e4, e4->prev = e;
        e4->next = e3, e3->prev = e4;
        e3->next = e, e->prev = e3;
        e->face = e4->face = e3->face = g;
        g->edge = e;
        setTwins(e1, e3);
        setTwins(e2, e4);
        v->edge = e2;
        a->edge = e;
        b->edge = ne;
        return v;
    }

    // The new edge from a to b stays in f with the part of the loop from b round to a; its twin
    // goes to the new face g with the part from a to b. Both vertices must be corners of f. If one
    // occurs more than once in the loop, its first edge counted from f->edge is used.
    E* subdivideDiagonal(F* f, V* a, V* b)
    {
        E* ea = nullptr;
        E* eb = nullptr;
        E* e = f->edge;
        do
        {
            if (e->origin == a && ea == nullptr)
                ea = e;
            if (e->origin == b && eb == nullptr)
                eb = e;
            e = e->next;
        } while (e != f->edge);
        assert(ea && eb);
        E* n = allocEdge();
        E* t = allocEdge();
        F* g = allocFace();
        E* eaPrev = ea->prev;
        E* ebPrev = eb->prev;
        n->origin = a;
        t->origin = b;
        n->next = eb, eb->prev = n;
        n->prev = eaPrev, eaPrev->next = n;
        t->next = ea, ea->prev = t;
        t->prev = ebPrev, ebPrev->next = t;
        f->edge = n;
        n->face = f;
        g->edge = t;
        t->face = g;
        // Stops at t, whose face is already set; the loop of g is closed by now, so this passes
        // exactly the edges from a to b.
        for (E* x = ea; x != t; x = x->next)
            x->face = g;
        setTwins(n, t);
        return n;
    }

    // Splits a face between the origins of e1 and e2, which must be edges of the same face. Naming
    // edges instead of vertices leaves no doubt when a vertex occurs twice in the loop. The part
    // from e1 up to e2 goes to the new, returned face; the rest stays in the old one.
    F* splitFace(E* e1, E* e2)
    {
        F* f = e1->face;
        E* big = allocEdge();
        E* big2 = allocEdge();
        E* e1Prev = e1->prev;
        E* e2Prev = e2->prev;
        big->origin = e2->origin;
        big2->origin = e1->origin;
        big->next = e1, e1->prev = big;
        big->prev = e2Prev, e2Prev->next = big;
        big2->next = e2, e2->prev = big2;
        big2->prev = e1Prev, e1Prev->next = big2;
        setTwins(big, big2);
        F* g = allocFace();
        g->edge = big;
        f->edge = big2;
        big2->face = f;
        big->face = g;
        for (E* x = e1; x != big; x = x->next)
            x->face = g;
        return g;
    }

    // Shortens e to end at v and adds an edge from v to the old end. The twin is cleared because
    // it now spans the wrong length; subdivideEdge pairs the halves again.
    void subdivideEdgeOneSide(E* e, V* v)
    {
        E* n = allocEdge();
        n->origin = v;
        n->face = e->face;
        n->next = e->next, e->next->prev = n;
        n->prev = e, e->next = n;
        if (v->edge == nullptr)
            v->edge = n;
        e->twin = nullptr;
    }

    V* subdivideEdge(E* e, const awLinear::Point& p)
    {
        V* v = allocVertex(p);
        // Read before the first split, which clears it.
        E* t = e->twin;
        subdivideEdgeOneSide(e, v);
        if (t)
        {
            subdivideEdgeOneSide(t, v);
            // With e from a to b split at v, e becomes a to v and e->next v to b, while t becomes
            // b to v and t->next v to a. The halves therefore pair crosswise.
            setTwins(e->next, t);
            setTwins(e, t->next);
        }
        return v;
    }

    // Turns the shared side of two triangles into the other diagonal. With triangles a, b, c and
    // b, a, d, the edge a to b becomes c to d, and the faces become c, d, b and d, c, a. No record
    // is made or freed, so handles stay valid. The edge needs a twin, and both faces must be
    // triangles.
    bool swapEdge(E* e)
    {
        E* t = e->twin;
        assert(t);
        E* en = e->next;
        E* ep = e->prev;
        E* tn = t->next;
        E* tp = t->prev;
        V* a = e->origin;
        V* b = t->origin;
        V* c = ep->origin;
        V* d = tp->origin;
        // If c and d are already joined, the swap would create a second edge between the same
        // vertices, which findEdge could not tell apart. The mesh is left as it was.
        if (connected(c, d))
            return false;
        F* f1 = e->face;
        F* f2 = t->face;
        e->origin = c;
        e->next = tp, tp->prev = e;
        tp->next = en, en->prev = tp;
        en->next = e, e->prev = en;
        f1->edge = e;
        t->origin = d;
        t->next = ep, ep->prev = t;
        ep->next = tn, tn->prev = ep;
        tn->next = t, t->prev = tn;
        f2->edge = t;
        tp->face = f1, en->face = f1;
        ep->face = f2, tn->face = f2;
        // Before the swap, a and b may have had e or t as their outgoing edge; those now start at
        // c and d, so all four corners are given an edge that certainly leaves them.
        b->edge = en;
        a->edge = tn;
        c->edge = e;
        d->edge = t;
        return true;
    }

    // Neighbouring faces stay and get a boundary where they touched f. The corners are kept even
    // when this was their last face; their edge is then null.
    void deleteFace(F* f)
    {
        E* e = f->edge;
        do
        {
            // Done for all corners in a pass of its own, since the walks need the twins and edges
            // that the second loop removes.
            fixFirstEdgeOnStartVertex(e);
            e = e->next;
        } while (e != f->edge);
        e = f->edge;
        do
        {
            E* n = e->next;
            if (e->twin)
                e->twin->twin = nullptr;
            freeEdge(e);
            e = n;
        } while (e != f->edge);
        freeFace(f);
    }

    // Removes an edge and merges the twin's face into the face of e. A null edge, a boundary edge,
    // or one with the same face on both sides is refused. If the two faces shared further edges,
    // those then have one face on both sides and would be refused too.
    bool deleteEdge(E* e)
    {
        if (e == nullptr || e->twin == nullptr || e->face == e->twin->face)
            return false;
        E* t = e->twin;
        F* f = e->face;
        F* g = t->face;
        E* x = g->edge;
        do
        {
            x->face = f;
            x = x->next;
        } while (x != g->edge);
        if (f->edge == e)
            f->edge = e->next;
        // The fans must be walked before the two edges are unlinked.
        fixFirstEdgeOnStartVertex(e);
        fixFirstEdgeOnStartVertex(t);
        e->prev->next = t->next;
        e->next->prev = t->prev;
        t->next->prev = e->prev;
        t->prev->next = e->next;
        freeEdge(e);
        freeEdge(t);
        freeFace(g);
        return true;
    }

    // Copies links by translating each pointer through the old-to-new maps. Records are allocated
    // in the order of the source lists, so the copy is listed in the same order.
    void copyFrom(const TopoMeshImpl& s, std::map<TopoMeshVertex, TopoMeshVertex>& vm,
                  std::map<TopoMeshEdge, TopoMeshEdge>& em, std::map<TopoMeshFace, TopoMeshFace>& fm)
    {
        auto mapE = [&](E* x) -> E* { return x ? em.at(x).data() : nullptr; };
        // Edges come first, still blank, so vertices and faces can translate their edge pointers;
        // the edges' own links wait until all three maps are full.
        for (E* e = s.edgeHead; e; e = e->listNext)
            em[e] = allocEdge();
        for (V* v = s.vertexHead; v; v = v->next)
        {
            V* c = allocVertex(v->position);
            c->edge = mapE(v->edge);
            vm[v] = c;
        }
        for (F* f = s.faceHead; f; f = f->next)
        {
            F* c = allocFace();
            c->edge = mapE(f->edge);
            fm[f] = c;
        }
        for (auto& [src, dst] : em)
        {
            E* se = src.data();
            E* de = dst.data();
            de->origin = se->origin ? vm.at(se->origin).data() : nullptr;
            de->next = mapE(se->next);
            de->prev = mapE(se->prev);
            de->twin = mapE(se->twin);
            de->face = se->face ? fm.at(se->face).data() : nullptr;
        }
    }
};

// Handles.

int TopoMeshVertex::valence() const
{
    int n = 0;
    if (p->edge)
        TopoMeshImpl::forEachOutgoing(p, [&](E*) {
            ++n;
            return true;
        });
    return n;
}

// An open fan has an outgoing edge without a twin at one end, so checking outgoing edges is
// enough. A vertex with no faces gives false.
bool TopoMeshVertex::onBoundary() const
{
    bool b = false;
    if (p->edge)
        TopoMeshImpl::forEachOutgoing(p, [&](E* e) {
            b = e->twin == nullptr;
            return !b;
        });
    return b;
}

// Finds a face holding both vertices, which need not be joined by an edge: opposite corners of a
// quad count as well.
TopoMeshFace TopoMeshVertex::adjacent(TopoMeshVertex other) const
{
    F* found = nullptr;
    if (p->edge)
        TopoMeshImpl::forEachOutgoing(p, [&](E* e) {
            if (TopoMeshFace(e->face).adjacent(other))
            {
                found = e->face;
                return false;
            }
            return true;
        });
    return found;
}

TopoMeshVertex TopoMeshEdge::adjacent(TopoMeshEdge other) const
{
    // An edge and its twin share both ends, so there is no single common vertex to return.
    if (other.p == p || other.p == p->twin)
        return {};
    V* o = p->origin;
    V* e = p->next->origin;
    V* oo = other->origin;
    V* oe = other->next->origin;
    if (o == oo || o == oe)
        return o;
    if (e == oo || e == oe)
        return e;
    return {};
}

bool TopoMeshEdge::adjacent(TopoMeshVertex v) const
{
    return p->origin == v.data() || p->next->origin == v.data();
}

TopoMeshEdge TopoMeshFace::adjacent(TopoMeshVertex v) const
{
    E* e = p->edge;
    do
    {
        if (e->origin == v.data())
            return e;
        e = e->next;
    } while (e != p->edge);
    return {};
}

// Returns the half-edge on this face's side; when the faces share several edges, the first one
// counted from the face's own edge.
TopoMeshEdge TopoMeshFace::adjacent(TopoMeshFace other) const
{
    E* e = p->edge;
    do
    {
        if (e->twin && e->twin->face == other.data())
            return e;
        e = e->next;
    } while (e != p->edge);
    return {};
}

int TopoMeshFace::numVertices() const
{
    int n = 0;
    E* e = p->edge;
    do
    {
        ++n;
        e = e->next;
    } while (e != p->edge);
    return n;
}

awLinear::Point TopoMeshFace::centroid() const
{
    std::vector<awLinear::Point> corners;
    E* e = p->edge;
    do
    {
        corners.push_back(e->origin->position);
        e = e->next;
    } while (e != p->edge);
    return awLinear::combine(static_cast<int>(corners.size()), corners.data());
}

void TopoMeshEdgeVertexIterator::next()
{
    current = TopoMeshImpl::iterNext(vertex.data(), current.data(), forward);
}

// Settles on the boundary edge that leaves v. Around an interior vertex, or one without faces,
// start and current stay null.
void TopoMeshBoundaryIterator::reset(TopoMeshVertex v, bool f)
{
    flag = f;
    start = current = TopoMeshEdge();
    if (!v || !v->edge)
        return;
    TopoMeshImpl::forEachOutgoing(v.data(), [&](E* e) {
        if (e->twin == nullptr)
        {
            start = current = e;
            return false;
        }
        return true;
    });
}

// The incoming and the outgoing boundary edge lie at opposite ends of an open fan, so the walk
// does not stop at the first hit. Both stay null around an interior vertex.
void TopoMeshBoundaryIterator::getPrevNextEdges(TopoMeshVertex v, TopoMeshEdge& prev, TopoMeshEdge& next)
{
    prev = next = TopoMeshEdge();
    if (!v || !v->edge)
        return;
    TopoMeshImpl::forEachOutgoing(v.data(), [&](E* e) {
        if (e->twin == nullptr)
            next = e;
        if (e->prev->twin == nullptr)
            prev = e->prev;
        return true;
    });
}

// The mesh.

TopoMesh::TopoMesh() : impl(std::make_unique<TopoMeshImpl>()) {}

// Defined here because destroying the unique_ptr needs the complete TopoMeshImpl.
TopoMesh::~TopoMesh() = default;

TopoMesh::TopoMesh(const TopoMesh& other) : impl(std::make_unique<TopoMeshImpl>())
{
    std::map<TopoMeshVertex, TopoMeshVertex> vm;
    std::map<TopoMeshEdge, TopoMeshEdge> em;
    std::map<TopoMeshFace, TopoMeshFace> fm;
    impl->copyFrom(*other.impl, vm, em, fm);
}

TopoMesh& TopoMesh::operator=(const TopoMesh& other)
{
    if (this != &other)
    {
        // The copy is finished before anything here changes, so an exception leaves this mesh as
        // it was. The old records go away with tmp, and handles to them become stale.
        TopoMesh tmp(other);
        swap(tmp);
    }
    return *this;
}

// Just the owning pointers change places; existing handles keep pointing at the same records,
// which now belong to the other mesh.
void TopoMesh::swap(TopoMesh& other)
{
    impl.swap(other.impl);
}

// Fills whichever maps the caller supplies, so old handles can be translated to new ones. The maps
// should come in empty, as copyFrom goes through every entry of the edge map. The source is read
// in full before the swap.
void TopoMesh::copy(const TopoMesh& source, CopyData& copyData)
{
    std::map<TopoMeshVertex, TopoMeshVertex> vm;
    std::map<TopoMeshEdge, TopoMeshEdge> em;
    std::map<TopoMeshFace, TopoMeshFace> fm;
    auto fresh = std::make_unique<TopoMeshImpl>();
    fresh->copyFrom(*source.impl, copyData.vertices ? *copyData.vertices : vm, copyData.edges ? *copyData.edges : em,
                    copyData.faces ? *copyData.faces : fm);
    impl.swap(fresh);
}

void TopoMesh::clear()
{
    impl->clear();
}

int TopoMesh::numFaces() const
{
    return impl->faceCount;
}
int TopoMesh::numVertices() const
{
    return impl->vertexCount;
}
int TopoMesh::numEdges() const
{
    return impl->edgeCount;
}
TopoMeshVertex TopoMesh::firstVertex() const
{
    return impl->vertexHead;
}
TopoMeshFace TopoMesh::firstFace() const
{
    return impl->faceHead;
}
TopoMeshEdge TopoMesh::firstEdge() const
{
    return impl->edgeHead;
}

TopoMeshVertex TopoMesh::allocVertex(const awLinear::Point& p)
{
    return impl->allocVertex(p);
}

TopoMeshFace TopoMesh::allocTriangle(TopoMeshVertex a, TopoMeshVertex b, TopoMeshVertex c)
{
    V* vs[3] = {a.data(), b.data(), c.data()};
    return impl->allocLoop(vs, 3);
}

TopoMeshFace TopoMesh::allocQuad(TopoMeshVertex a, TopoMeshVertex b, TopoMeshVertex c, TopoMeshVertex d)
{
    V* vs[4] = {a.data(), b.data(), c.data(), d.data()};
    return impl->allocLoop(vs, 4);
}

TopoMeshFace TopoMesh::allocFace(const std::vector<TopoMeshVertex>& vertices)
{
    std::vector<V*> vs;
    vs.reserve(vertices.size());
    for (TopoMeshVertex v : vertices)
        vs.push_back(v.data());
    return impl->allocLoop(vs.data(), static_cast<int>(vs.size()));
}

TopoMeshVertex TopoMesh::subdivideFace(TopoMeshFace f, const awLinear::Point& p)
{
    return impl->subdivideFan(f.data(), p);
}

TopoMeshVertex TopoMesh::subdivideFace(TopoMeshFace f, TopoMeshEdge e, const awLinear::Point& p)
{
    return impl->subdivideAtEdge(f.data(), e.data(), p);
}

TopoMeshEdge TopoMesh::subdivideFace(TopoMeshFace f, TopoMeshVertex a, TopoMeshVertex b)
{
    return impl->subdivideDiagonal(f.data(), a.data(), b.data());
}

// Lays the path a, points, b across the face. If a and b are already neighbours in the loop, no
// diagonal is possible, so the path is laid beside their edge and needs at least one point. The
// returned face is the new one.
TopoMeshFace TopoMesh::subdivideFace(TopoMeshFace f, TopoMeshVertex a, TopoMeshVertex b,
                                     const std::vector<awLinear::Point>& points)
{
    E* ab = TopoMeshFace(f).adjacent(a).data();
    if (ab && ab->next->origin == b.data())
    {
        assert(!points.empty());
        V* v = impl->subdivideAtEdge(f.data(), ab, points[0]);
        // The edge from the newest path vertex to b, on the side of f; each further point splits
        // it, and its next edge is again the remainder.
        E* rest = impl->findEdge(v, b.data());
        for (size_t i = 1; i < points.size(); ++i)
        {
            impl->subdivideEdge(rest, points[i]);
            rest = rest->next;
        }
        return ab->face;
    }
    E* ba = TopoMeshFace(f).adjacent(b).data();
    if (ba && ba->next->origin == a.data())
    {
        assert(!points.empty());
        // Here the edge runs from b to a, so the points are placed in reverse: with three of them,
        // points[2] first, then 1, then 0.
        V* v = impl->subdivideAtEdge(f.data(), ba, points.back());
        E* rest = impl->findEdge(v, a.data());
        for (size_t i = points.size() - 1; i-- > 0;)
        {
            impl->subdivideEdge(rest, points[i]);
            rest = rest->next;
        }
        return ba->face;
    }
    E* n = impl->subdivideDiagonal(f.data(), a.data(), b.data());
    E* cur = n;
    for (const awLinear::Point& p : points)
    {
        impl->subdivideEdge(cur, p);
        cur = cur->next;
    }
    // Splitting gave n a new twin, but it lies in the same face, the one made by the diagonal.
    return n->twin->face;
}

TopoMeshFace TopoMesh::splitFace(TopoMeshEdge e1, TopoMeshEdge e2)
{
    return impl->splitFace(e1.data(), e2.data());
}

TopoMeshVertex TopoMesh::subdivideEdge(TopoMeshEdge e, const awLinear::Point& p)
{
    return impl->subdivideEdge(e.data(), p);
}

// Opens the mesh along an edge. The side of e keeps the old vertices, and the side of the twin
// gets copies at the same positions. Both ends should be on the boundary already, so that the cut
// divides each of their fans in two and the walks from the copies stop at it.
void TopoMesh::splitEdge(TopoMeshEdge edge)
{
    E* e = edge.data();
    E* t = e->twin;
    assert(t);
    V* a = e->origin;
    V* b = e->next->origin;
    V* a2 = impl->allocVertex(a->position);
    V* b2 = impl->allocVertex(b->position);
    e->twin = nullptr;
    t->twin = nullptr;
    a->edge = e;
    b->edge = e->next;
    a2->edge = t->next;
    b2->edge = t;
    TopoMeshImpl::setEdgeToVertexPointers(a2);
    TopoMeshImpl::setEdgeToVertexPointers(b2);
}

// Like splitEdge, but just the given vertex, the origin of the edge, is doubled; the far end
// remains shared by both sides.
TopoMeshVertex TopoMesh::splitVertex(TopoMeshVertex vertex, TopoMeshEdge edge)
{
    V* v = vertex.data();
    E* e = edge.data();
    E* t = e->twin;
    assert(t);
    V* nv = impl->allocVertex(v->position);
    e->twin = nullptr;
    t->twin = nullptr;
    v->edge = e;
    nv->edge = t->next;
    TopoMeshImpl::setEdgeToVertexPointers(nv);
    return nv;
}

// Cuts along the path in by edge1 and out by edge2 through the vertex between them. That vertex
// stays with the side of edge1 and edge2, and a copy goes to the side of their twins. The outer
// ends of the path are not doubled.
TopoMeshVertex TopoMesh::splitVertex(TopoMeshEdge edge1, TopoMeshEdge edge2)
{
    E* e1 = edge1.data();
    E* e2 = edge2.data();
    E* t1 = e1->twin;
    E* t2 = e2->twin;
    assert(t1 && t2);
    V* w = e2->origin;
    e1->twin = e2->twin = t1->twin = t2->twin = nullptr;
    V* nv = impl->allocVertex(w->position);
    nv->edge = t1;
    w->edge = e2;
    // Hands the outgoing edges on the twins' side to the copy. The twins were cleared above, so
    // the walk stops on reaching the other cut edge.
    for (E* e = t1; e; e = e->prev->twin)
    {
        e->origin = nv;
        if (e->prev->twin == t1)
            break;
    }
    return nv;
}

// Glues two boundary edges that run in opposite directions: the start of edge2 meets the end of
// edge1 and the reverse. The vertices of edge1 and their positions survive; those of edge2 are
// freed unless already the same. Twins are set before the origins are rewritten, so that the walk
// from a surviving vertex crosses the seam into the other fan.
void TopoMesh::mergeVertices(TopoMeshEdge edge1, TopoMeshEdge edge2)
{
    E* e1 = edge1.data();
    E* e2 = edge2.data();
    V* o1 = e1->origin;
    V* end1 = e1->next->origin;
    V* o2 = e2->origin;
    V* end2 = e2->next->origin;
    const bool startMatches = o2 == end1;
    const bool endMatches = end2 == o1;
    if (startMatches && endMatches)
        TopoMeshImpl::setTwins(e1, e2);
    else if (startMatches)
    {
        impl->freeVertex(end2);
        e2->next->origin = o1;
        TopoMeshImpl::setTwins(e1, e2);
        TopoMeshImpl::setEdgeToVertexPointers(o1);
    }
    else if (endMatches)
    {
        impl->freeVertex(o2);
        e2->origin = end1;
        TopoMeshImpl::setTwins(e1, e2);
        TopoMeshImpl::setEdgeToVertexPointers(e2->origin);
    }
    else
    {
        impl->freeVertex(o2);
        impl->freeVertex(end2);
        e2->origin = end1;
        e2->next->origin = o1;
        TopoMeshImpl::setTwins(e1, e2);
        TopoMeshImpl::setEdgeToVertexPointers(o1);
        TopoMeshImpl::setEdgeToVertexPointers(e2->origin);
    }
}

bool TopoMesh::swapEdge(TopoMeshEdge e)
{
    return impl->swapEdge(e.data());
}

// Removes the triangle at the edge and merges its start a into its end b, keeping b's position.
// Just the other two sides are joined to each other, so the edge should be a boundary edge with
// nothing beyond it.
TopoMeshVertex TopoMesh::contractEdge(TopoMeshEdge edge)
{
    E* e = edge.data();
    V* a = e->origin;
    V* b = e->next->origin;
    // Taken before the face is deleted, since the edges leading to them are freed with it. With a,
    // b, c as the triangle, f runs from a to c and g from c to b, so once a is replaced by b they
    // are each other's reverse.
    E* f = e->prev->twin;
    E* g = e->next->twin;
    impl->deleteFace(e->face);
    if (f)
    {
        if (a->edge)
            TopoMeshImpl::forEachOutgoing(a, [&](E* x) {
                x->origin = b;
                return true;
            });
        b->edge = f;
        if (g)
            TopoMeshImpl::setTwins(f, g);
    }
    impl->freeVertex(a);
    return b;
}

bool TopoMesh::deleteEdge(TopoMeshEdge e)
{
    return impl->deleteEdge(e.data());
}

void TopoMesh::deleteFace(TopoMeshFace f)
{
    impl->deleteFace(f.data());
}

// Handles valence 1, where the single face goes too, and valence 3, where three triangles become
// one. Other valences leave the mesh unchanged. A null result therefore means either that no face
// replaced the vertex or that nothing was done.
TopoMeshFace TopoMesh::deleteVertex(TopoMeshVertex vertex)
{
    V* v = vertex.data();
    const int valence = vertex.valence();
    if (valence == 1)
    {
        impl->deleteFace(v->edge->face);
        impl->freeVertex(v);
        return {};
    }
    if (valence != 3)
        return {};
    E* out[3];
    int n = 0;
    TopoMeshImpl::forEachOutgoing(v, [&](E* e) {
        out[n++] = e;
        return n < 3;
    });
    F* faces[3];
    V* corners[3];
    E* outer[3];
    // Around an interior vertex the walk gives the corners in the direction of the faces, so
    // corner i to corner i+1 is the side opposite the vertex in triangle i. Its outer twin is
    // saved before the faces are freed.
    for (int i = 0; i < 3; ++i)
    {
        faces[i] = out[i]->face;
        corners[i] = out[i]->next->origin;
        outer[i] = out[i]->next->twin;
    }
    for (F* f : faces)
        impl->deleteFace(f);
    F* tri = impl->allocLoop(corners, 3);
    E* e = tri->edge;
    // Edge i of the new triangle matches outer[i]. allocLoop has usually paired them already, but
    // a corner whose remaining faces form two separate fans can hide an edge from its search.
    for (int i = 0; i < 3; ++i, e = e->next)
        if (outer[i] && outer[i]->twin == nullptr && e->twin == nullptr)
            TopoMeshImpl::setTwins(e, outer[i]);
    impl->freeVertex(v);
    return tri;
}

// Straightens a path through a vertex with two neighbours, on both sides if there is a face
// beyond. The vertex must have an outgoing edge.
void TopoMesh::deleteValenceTwoVertex(TopoMeshVertex vertex)
{
    V* v = vertex.data();
    E* e = v->edge;
    E* p = e->prev;
    E* b = p->twin;
    // A triangle on either side would shrink to two edges, so in that case nothing is changed.
    if (p == e->next->next)
        return;
    if (b && b->next->next->next == b)
        return;
    p->next = e->next;
    e->next->prev = p;
    if (e->face->edge == e)
        e->face->edge = p;
    // Both removed edges, e and b, start at the vertex being deleted, so no other vertex can hold
    // one as its outgoing edge.
    impl->freeEdge(e);
    if (b)
    {
        b->prev->next = b->next;
        b->next->prev = b->prev;
        if (b->face->edge == b)
            b->face->edge = b->prev;
        // The incoming edge p now reaches the far neighbour, and b->prev runs back along the same
        // stretch; its former twin was e.
        TopoMeshImpl::setTwins(b->prev, p);
        impl->freeEdge(b);
    }
    impl->freeVertex(v);
}

TopoMeshEdge TopoMesh::findEdge(TopoMeshVertex a, TopoMeshVertex b) const
{
    return TopoMeshImpl::findEdge(a.data(), b.data());
}

void TopoMesh::setTwins(TopoMeshEdge e1, TopoMeshEdge e2)
{
    TopoMeshImpl::setTwins(e1.data(), e2.data());
}

} // namespace awGeom
