// Transform math throughput: matrix products, inverses and the composition of node
// global matrices from their transform values, as the evaluator runs it per frame.
#include "diviva/math/dezmatrix.h"
#include "diviva/math/dezrotationorder.h"
#include "diviva/math/deztransform.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace diviva;

namespace
{
// Times the composition of global matrices over a node hierarchy, and single matrix and rotation
// operations. MakeNodes builds the nodes with each parent at a lower index than its children, and
// ComposeAll relies on that to fill all globals in one forward pass through ComposeGlobal. Inputs
// are prepared before the timed loops, and results go to DoNotOptimize so that the work is not
// removed as unused.
struct Node
{
    int parent;
    DezTransform transform;
    DezVector4 t, r, s;
};

/// One node's global matrix from its values and its parent's global matrix.
DezAMatrix ComposeGlobal(const Node& n, const DezAMatrix* parentGlobal, const DezVector4& parentScaling)
{
    DezAMatrix lrm;
    n.transform.DoF2LRM(lrm, n.r, false);
    DezAMatrix lsm;
    lsm.SetS(n.s);
    DezVector4 gt;
    n.transform.DoF2LT(gt, n.t, lrm, lsm);
    DezAMatrix grm, gsm;
    if (parentGlobal)
    {
        DezAMatrix pgrm;
        pgrm.SetR(parentGlobal->GetR());
        grm = pgrm * lrm;
        // The right operand acts first, so the parent global is its rotation times a remainder.
        // Multiplying by the inverse rotation from the left leaves that remainder: scaling and
        // shear, with the translation turned along.
        const DezAMatrix pgsm = pgrm.Inverse() * *parentGlobal;
        n.transform.LSM2GSM(gsm, pgsm, lsm, lrm, parentScaling);
        gt = parentGlobal->MultT(gt);
    }
    else
    {
        grm = lrm;
        gsm = lsm;
    }
    DezAMatrix gx;
    n.transform.GTRSM2GX(gx, gt, grm, gsm);
    return gx;
}

std::vector<Node> MakeNodes(int count, bool chain)
{
    std::vector<Node> nodes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        Node& n = nodes[static_cast<size_t>(i)];
        // In the tree each node has up to four children: nodes 1 to 4 get parent 0, nodes 5 to 8
        // parent 1. A chain is as deep as it has nodes.
        n.parent = i == 0 ? -1 : (chain ? i - 1 : (i - 1) / 4);
        n.t = DezVector4(1.0 + i % 7, 0.5 * (i % 3), -0.25 * (i % 5));
        n.r = DezVector4(3.0 * (i % 11), -2.0 * (i % 13), 1.5 * (i % 17));
        n.s = DezVector4(1.0, 1.0 + 0.01 * (i % 3), 1.0);
        if (i % 5 == 0)
            n.transform.SetRPivot(DezVector4(0.5, 0.0, 0.25));
        if (i % 7 == 0)
        {
            n.transform.GetRotationLimits().SetActive(true);
            n.transform.SetPreRM(DezVector4(0, 0, 90));
            n.transform.GetRotationOrder().SetOrder(DezEuler::eOrderZYX);
        }
        if (i % 9 == 0)
            n.transform.SetInheritType(DezTransform::eInheritRrs);
    }
    return nodes;
}

void ComposeAll(const std::vector<Node>& nodes, std::vector<DezAMatrix>& globals)
{
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        // The parent's global is read by address while this one is written, so globals must
        // already have its full size; growing it here would invalidate the pointer.
        const Node& n = nodes[i];
        if (n.parent < 0)
            globals[i] = ComposeGlobal(n, nullptr, DezVector4());
        else
            globals[i] = ComposeGlobal(n, &globals[static_cast<size_t>(n.parent)],
                                       nodes[static_cast<size_t>(n.parent)].s);
    }
}

void BM_GlobalComposition(benchmark::State& state, bool chain)
{
    const int count = static_cast<int>(state.range(0));
    const std::vector<Node> nodes = MakeNodes(count, chain);
    std::vector<DezAMatrix> globals(nodes.size());
    for (auto _ : state)
    {
        ComposeAll(nodes, globals);
        benchmark::DoNotOptimize(globals.data());
        benchmark::ClobberMemory();
    }
    // Counting nodes rather than passes makes the rates of different hierarchy sizes comparable.
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_ChainComposition(benchmark::State& state)
{
    BM_GlobalComposition(state, true);
}
void BM_TreeComposition(benchmark::State& state)
{
    BM_GlobalComposition(state, false);
}

void BM_AffineProduct(benchmark::State& state)
{
    const DezAMatrix a(DezVector4(1, 2, 3), DezVector4(10, 20, 30), DezVector4(1, 2, 3));
    DezAMatrix b(DezVector4(3, 2, 1), DezVector4(-5, 15, 40), DezVector4(2, 1, 1));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(a);
        b = a * b;
        benchmark::DoNotOptimize(b);
    }
}

void BM_AffineInverse(benchmark::State& state)
{
    const DezAMatrix a(DezVector4(1, 2, 3), DezVector4(10, 20, 30), DezVector4(1, 2, 3));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(a);
        // The scaling 1, 2, 3 gives a determinant of 6, so this takes the full inversion and not
        // the early return of the identity.
        DezAMatrix i = a.Inverse();
        benchmark::DoNotOptimize(i);
    }
}

/// Scaled rotations as the evaluator decomposes them per node and frame.
std::vector<DezAMatrix> ScaledRotations()
{
    std::vector<DezAMatrix> out;
    // Every third matrix has a negative z scale and is left-handed, so both sign cases of GetS are
    // run. It does not return the scales put in: for i = 0, (1, 1, -1) reads back as (-1, -1, -1).
    for (int i = 0; i < 1024; ++i)
        out.emplace_back(DezVector4(i % 7, 1.0, -2.0), DezVector4(3.0 * (i % 113), -1.7 * (i % 59), 0.9 * (i % 211)),
                         DezVector4(1.0 + 0.01 * (i % 5), 1.0, i % 3 == 0 ? -1.0 : 2.0));
    return out;
}

void BM_RotationDecomposition(benchmark::State& state)
{
    const std::vector<DezAMatrix> matrices = ScaledRotations();
    for (auto _ : state)
        for (const DezAMatrix& m : matrices)
        {
            // GetR and GetQ each work out the scaling again for themselves, so the row lengths are
            // computed three times per matrix; GetRS would share them between r and s.
            DezVector4 r = m.GetR();
            DezQuaternion q = m.GetQ();
            DezVector4 s = m.GetS();
            benchmark::DoNotOptimize(r);
            benchmark::DoNotOptimize(q);
            benchmark::DoNotOptimize(s);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(matrices.size()));
}

// Euler angles made continuous key after key, as the unroll filter does per rotation
// key: the nearest turns of both solutions and the wrap of the middle angle.
void BM_ContinuousRotation(benchmark::State& state)
{
    std::vector<DezVector4> angles;
    // The middle angle falls from 170 to -129.7 and so passes through the range beyond 90 degrees
    // at both ends, while the last climbs to 1318.7, more than three full turns.
    for (int i = 0; i < 1000; ++i)
        angles.emplace_back(0.7 * i - 350.0, 170.0 - 0.3 * i, 1.3 * i + 20.0);
    for (auto _ : state)
    {
        DezVector4 previous = angles.front();
        for (const DezVector4& v : angles)
        {
            DezVector4 r;
            DezGetContinuousRotation(r, v, previous);
            // The next key follows the adjusted angles, not the raw ones, so the keys must run in
            // order.
            previous = r;
        }
        benchmark::DoNotOptimize(previous);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(angles.size()));
}

void BM_MatrixInverseLU(benchmark::State& state)
{
    // The last row and column differ from those of an affine matrix, so all sixteen elements
    // matter. Each diagonal element exceeds the sum of the others in its row, which guarantees an
    // inverse.
    const DezMatrix a(2, 1, 0, 0.5, 0, 3, 1, 0, 1, 0, 4, 1, 0.5, 2, 0, 5);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(a);
        DezMatrix i = a.Inverse();
        benchmark::DoNotOptimize(i);
    }
}
} // namespace

BENCHMARK(BM_ChainComposition)->Arg(50);
// Tree and long chain hold the same node values and differ only in their parent links.
BENCHMARK(BM_TreeComposition)->Arg(10000);
BENCHMARK(BM_ChainComposition)->Arg(10000);
BENCHMARK(BM_AffineProduct);
BENCHMARK(BM_AffineInverse);
BENCHMARK(BM_RotationDecomposition);
BENCHMARK(BM_ContinuousRotation);
BENCHMARK(BM_MatrixInverseLU);
