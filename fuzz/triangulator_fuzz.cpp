// The constrained triangulator on points and loops from arbitrary bytes: small
// integer grids (repeated, collinear and co-circular corners) or raw doubles (NaN,
// infinities, huge and tiny values), loops and segments with any indices and sizes.
// Every run must end, answer with triangles inside the point range, and leave its
// working mesh consistent; a run on one object follows the previous one. Polygons
// over the same points, corners repeated at will, are cut as the mesh triangulation does.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzzbytes.h"

#include "components/aw/tessellation/awtess.h"
#include "diviva/conversion/dezpolygoncutter.h"

namespace
{

using fuzzinput::Bytes;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Loops closed both ways, faces on their edges, twins mutual and opposite,
// first edges at their vertex, counts equal to the lists.
void checkMesh(const awGeom::TopoMesh& m)
{
    int edges = 0, faces = 0, vertices = 0;
    for (awGeom::TopoMeshEdge e = m.firstEdge(); e; e = e->listNext, ++edges)
    {
        check(e->next->prev == e.data() && e->prev->next == e.data() && e->next->face == e->face);
        if (e->twin)
            check(e->twin->twin == e.data() && e->twin->origin == e->next->origin);
    }
    for (awGeom::TopoMeshFace f = m.firstFace(); f; f = f->next, ++faces)
        check(f->edge->face == f.data());
    for (awGeom::TopoMeshVertex v = m.firstVertex(); v; v = v->next, ++vertices)
        check(!v->edge || v->edge->origin == v.data());
    check(edges == m.numEdges() && faces == m.numFaces() && vertices == m.numVertices());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in{data, size};
    static awTess::Tess2dConstrainedTriangulate shared;
    while (in.more())
    {
        const uint8_t mode = in.byte();
        const int n = in.byte() % 64;
        std::vector<awLinear::Point2> points;
        for (int i = 0; i < n; ++i)
        {
            if (mode & 1)
                points.push_back({in.raw(), in.raw()});
            else
                points.push_back({static_cast<double>(in.byte() % 16), static_cast<double>(in.byte() % 16)});
        }
        if (mode & 128)
        {
            // The points lifted onto a tilted plane and cut as one polygon whose corners
            // name them in any order, repeats and points outside the list included.
            const double tiltX = in.byte() % 5 - 2.0, tiltY = in.byte() % 5 - 2.0;
            std::vector<diviva::DezVector4> placed;
            for (const awLinear::Point2& p : points)
                placed.emplace_back(p.x, p.y, tiltX * p.x + tiltY * p.y, 1.0);
            std::vector<int> corners(in.byte());
            for (int& c : corners)
                c = in.byte() % (n + 1);
            static diviva::DezPolygonCutter cutter;
            std::vector<int> out;
            const int count = cutter.Cut(corners.data(), static_cast<int>(corners.size()), placed.data(), n, out);
            check(out.size() == 3 * static_cast<size_t>(count));
            for (int i : out)
                check(i >= 0 && i < static_cast<int>(corners.size()));
            continue;
        }
        std::vector<int> loops, sizes;
        if (mode & 2)
        {
            // One closed loop over all points, as the converter passes it.
            for (int i = 0; i < n; ++i)
                loops.push_back(i);
            loops.push_back(0);
            sizes.push_back(n + 1);
        }
        else
        {
            const int count = in.byte() % 6;
            for (int l = 0; l < count; ++l)
            {
                const int s = in.byte() % 12;
                sizes.push_back((mode & 4) ? s - 1 : s);
                for (int k = 0; k < s; ++k)
                    loops.push_back((mode & 8) ? static_cast<int8_t>(in.byte()) : in.byte() % (n + 1));
            }
        }
        const int spread = (mode & 16) ? n : in.byte() % (n + 2);
        std::vector<int> tris;
        awTess::Tess2dConstrainedTriangulate local;
        awTess::Tess2dConstrainedTriangulate& t = (mode & 32) ? shared : local;
        const bool ok = t.triangulate(points, spread, loops, sizes, (mode & 64) == 0, tris);
        check(tris.size() % 3 == 0);
        check(ok || tris.empty());
        for (int i : tris)
            check(i >= 0 && i < n);
        if (t.workMesh())
            checkMesh(*t.workMesh());
    }
    return 0;
}
