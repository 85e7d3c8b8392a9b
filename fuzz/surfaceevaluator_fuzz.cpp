// The uniform and NURBS surface evaluators on counts, orders, steps, modes, knots
// and weights from arbitrary bytes. Point counts must stay within what the source
// allows, evaluation must write only the grid the counts announce and read only the
// control points given, and a mapping must name only existing control points.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzzbytes.h"

#include "diviva/conversion/dezsurfaceevaluator.h"
#include "diviva/geometry/dezweightedmapping.h"

using namespace diviva;
using fuzzinput::Bytes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in{data, size};
    const uint8_t mode = in.byte();
    const bool nurbs = mode & 1;
    const unsigned nu = in.byte() % 9, nv = in.byte() % 9;
    const unsigned ku = in.byte() % 9, kv = in.byte() % 9;
    unsigned su = in.byte(), sv = in.byte();
    if (mode & 2)
        su = su << 24 | su;
    if (mode & 4)
        sv = sv << 24 | sv;
    su %= (mode & 6) ? 0xffffffffu : 7;
    sv %= (mode & 6) ? 0xffffffffu : 7;

    std::vector<double> cps(4 * size_t(nu) * nv), weights(size_t(nu) * nv);
    for (double& v : cps)
        v = (mode & 8) ? in.raw() : static_cast<double>(static_cast<int8_t>(in.byte())) / 8;
    for (double& w : weights)
        w = (mode & 16) ? in.raw() : 0.25 + in.byte() / 64.0;

    DezSurfaceEvaluator* e;
    std::vector<double> tu, tv;
    if (nurbs)
    {
        KDEZNURBSurfaceEvaluator* n = DezNurbsSurfaceEvaluatorCreate(ku, kv);
        // The vectors hold what the file holds; their counts are given to the evaluator.
        tu.resize(in.byte() % 24);
        tv.resize(in.byte() % 24);
        double acc = 0;
        for (double& t : tu)
            t = (mode & 32) ? in.raw() : (acc += (in.byte() % 4) * 0.5);
        acc = 0;
        for (double& t : tv)
            t = (mode & 32) ? in.raw() : (acc += (in.byte() % 4) * 0.5);
        n->SetAuxSourceArray(1, tu.data());
        n->SetAuxSourceArray(2, tv.data());
        n->SetKnotCountU(static_cast<unsigned>(tu.size()));
        n->SetKnotCountV(static_cast<unsigned>(tv.size()));
        n->SetAuxSourceArray(0, weights.data());
        e = n;
    }
    else
        e = DezGeneralUniformSurfaceCreate(ku % 6, kv % 6);
    e->SetEvaluationModeU(in.byte() % 3);
    e->SetEvaluationModeV(in.byte() % 3);
    e->SetEvaluationStepU(su);
    e->SetEvaluationStepV(sv);
    if (mode & 64)
        e->SetSurfaceTensionU(in.raw());
    e->SetSourceArray(cps.data(), nu, nv);
    const unsigned x = e->GetCurvePointCountX(), y = e->GetCurvePointCountY();
    if ((x == 0) != (y == 0) || uint64_t(x) * y > (uint64_t(1) << 27))
        std::abort();
    if (uint64_t(x) * y > 200000)
    {
        e->Destroy();
        return 0;
    }
    std::vector<double> points(4 * size_t(x) * y, 1.0), normals(4 * size_t(x) * y, 1.0);
    e->SetDestinationArray(points.data());
    e->SetDestinationNormalArray(normals.data());
    const int sources = static_cast<int>(nu * nv), targets = static_cast<int>(x * y);
    DezWeightedMapping mapping(sources, targets);
    e->EvaluateSurface((mode & 128) ? &mapping : nullptr);
    for (size_t i = 3; i < points.size(); i += 4)
        if (points[i] != 1.0 || normals[i] != 1.0)
            std::abort();
    e->GetBottomCapU();
    e->GetTopCapV();
    e->Destroy();
    return 0;
}
