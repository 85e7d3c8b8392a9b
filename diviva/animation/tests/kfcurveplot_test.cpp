// Plotting a layered node into one layer: the sampling grid, time warps, target
// and source layers, solving, smart plots, wide nodes and stops near the end of
// the time line.
#include "diviva/animation/kfcurveplot.h"
#include "diviva/animation/tests/kfcurvenodetesthelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace diviva;
using namespace diviva::kftest;

namespace
{

std::vector<long long> KeyTimes(KFCurve* curve)
{
    std::vector<long long> times;
    for (int i = 0; i < curve->KeyGetCount(); ++i)
        times.push_back(curve->InternalPriKeyGetPtr(i)->mTime.Get());
    return times;
}

constexpr long long kSecond = 141120000;

class KFPlot : public KFNodeTest
{
protected:
    // A translation node: base X keyed linearly 0 -> 10 over [0, 1 s], layer 1 adds 2, layer 2 adds 5.
    KFCurveNode* Layered()
    {
        KFCurveNode* n = Node(1, {0, 0, 0}, "T");
        Key(n->Get(0)->FCurveGet(), 0, 0);
        Key(n->Get(0)->FCurveGet(), 1, 10);
        Layer(n, 1, {2, 0, 0});
        Layer(n, 2, {5, 1, 0});
        return n;
    }
};

TEST_F(KFPlot, SamplesTheGridUntilOnePastStop)
{
    struct Case
    {
        long long period;
        std::vector<long long> times;
    };
    const long long q = kSecond / 4;
    const long long p3 = kSecond * 3 / 10;
    const Case cases[] = {{q, {0, q, 2 * q, 3 * q, 4 * q, 5 * q}}, {p3, {0, p3, 2 * p3, 3 * p3, 4 * p3}}};
    for (const Case& c : cases)
    {
        KFCurveNode* n = Layered();
        KFCurve_PlotInLayers(n, nullptr, 0, KFCURVE_PLOT_REPLACE_LAYER, Seconds(0), Seconds(1),
                             DezTime(c.period), nullptr, nullptr, true, nullptr);
        KFCurve* x = n->Get(0)->FCurveGet();
        EXPECT_EQ(KeyTimes(x), c.times);
        // Base layer now holds the sum; the other layers are still there.
        EXPECT_FLOAT_EQ(x->InternalPriKeyGetPtr(1)->mValue, 10.0f * float(c.period) / kSecond + 7.0f);
        EXPECT_FLOAT_EQ(n->Get(1)->FCurveGet()->InternalPriKeyGetPtr(0)->mValue, 1.0f);
        ASSERT_NE(n->LayerGet(2), nullptr);
        EXPECT_EQ(n->LayerGet(2)->Get(0)->FCurveGet()->GetValue(), 5.0f);
    }
}

TEST_F(KFPlot, TimeWarpPicksTheValueAtTheWarpedTime)
{
    KFCurveNode* warp = Single(0, 0.0, "Warp"); // made first: destroyed after the node using it
    KFCurveNode* n = Layered();
    Key(warp->FCurveGet(), 0, 0.5f);
    Key(warp->FCurveGet(), 1, 0.5f);
    n->TimeWarpSet(warp);
    warp->IncReferenceCount(); // the fixture destroys it too
    KFCurve_PlotInLayers(n, nullptr, 0, KFCURVE_PLOT_REPLACE_LAYER, Seconds(0), Seconds(0.5),
                         DezTime(kSecond / 2), nullptr, nullptr, true, nullptr);
    KFCurve* x = n->Get(0)->FCurveGet();
    EXPECT_EQ(KeyTimes(x), (std::vector<long long>{0, kSecond / 2, kSecond}));
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(x->InternalPriKeyGetPtr(i)->mValue, 12.0f);
}

TEST_F(KFPlot, SourceAndTargetLayers)
{
    const DezTime p(kSecond / 2);
    // Removing layers 1 and 2 after replacing the base.
    KFCurveNode* a = Layered();
    DezArray<int> ids;
    ids.Add(0);
    ids.Add(1);
    ids.Add(2);
    KFCurve_PlotInLayers(a, &ids, 0, KFCURVE_PLOT_REPLACE_LAYER | KFCURVE_PLOT_REMOVE_LAYERS, Seconds(0),
                         Seconds(1), p, nullptr, nullptr, false, nullptr);
    EXPECT_EQ(a->LayerGet(), nullptr);
    EXPECT_FLOAT_EQ(a->Get(0)->FCurveGet()->Evaluate(Seconds(0.5)), 12.0f);

    // Resetting instead: the other layers keep their nodes but hold neutral values over the span.
    KFCurveNode* b = Layered();
    Key(b->LayerGet(2)->Get(0)->FCurveGet(), 0.5, 5.0f);
    Key(b->LayerGet(2)->Get(1)->FCurveGet(), 0.5, 1.0f);
    KFCurve_PlotInLayers(b, nullptr, 0, KFCURVE_PLOT_REPLACE_LAYER | KFCURVE_PLOT_RESET_LAYERS, Seconds(0),
                         Seconds(1), p, nullptr, nullptr, false, nullptr);
    ASSERT_NE(b->LayerGet(2), nullptr);
    double values[4] = {0, 0, 0, 0};
    b->GetZeroValues(values);
    KFCurve_CandidateEvaluateInLayersRecursive(b, values, Seconds(0.5), nullptr, 0, nullptr);
    // The base holds the plotted 12; keyed layer 2 is neutral now; layer 1 has no keys to
    // replace and keeps adding 2.
    EXPECT_FLOAT_EQ(float(values[0]), 14.0f);
    EXPECT_FLOAT_EQ(float(values[1]), 1.0f);
    EXPECT_FLOAT_EQ(b->LayerGet(2)->Get(0)->FCurveGet()->Evaluate(Seconds(0.5)), 0.0f);

    // Merging the base into layer 1; a layer above the chain's last is not made.
    KFCurveNode* c = Layered();
    DezArray<int> base;
    base.Add(0);
    KFCurve_PlotInLayers(c, &base, 1, KFCURVE_PLOT_MERGE_INTO_LAYER, Seconds(0), Seconds(1), p, nullptr,
                         nullptr, false, nullptr);
    EXPECT_FLOAT_EQ(c->LayerGet(1)->Get(0)->FCurveGet()->Evaluate(Seconds(0.5)), 5.0f);
    KFCurve_PlotInLayers(c, &base, 3, KFCURVE_PLOT_MERGE_INTO_LAYER, Seconds(0), Seconds(1), p, nullptr,
                         nullptr, false, nullptr);
    EXPECT_EQ(c->LayerGet(3), nullptr);

    // A destination node receives the curves; the source is untouched.
    KFCurveNode* d = Layered();
    KFCurveNode* destination = Node(1, {0, 0, 0}, "D");
    KFCurve_PlotInLayers(d, nullptr, 0, 0, Seconds(0), Seconds(1), p, destination, nullptr, false, nullptr);
    EXPECT_EQ(KeyTimes(destination->Get(0)->FCurveGet()),
              (std::vector<long long>{0, kSecond / 2, kSecond, kSecond * 3 / 2}));
    EXPECT_FLOAT_EQ(destination->Get(1)->FCurveGet()->Evaluate(Seconds(0.5)), 1.0f);
    EXPECT_EQ(d->Get(0)->FCurveGet()->KeyGetCount(), 2);
}

// Nodes the caller hands in stay alive: a listed layer that is the destination (or
// holds it) is kept and receives the result; the other listed layers go.
TEST_F(KFPlot, RemovingLayersKeepsTheDestination)
{
    const DezTime p(kSecond / 2);
    for (bool child : {false, true})
    {
        SCOPED_TRACE(child ? "destination below a layer" : "destination is a layer");
        KFCurveNode* n = Layered();
        KFCurveNode* kept = n->LayerGet(2);
        DezArray<int> ids;
        ids.Add(1);
        ids.Add(2);
        KFCurveNode* destination = child ? kept->Get(0) : kept;
        KFCurve_PlotInLayers(n, &ids, 0, KFCURVE_PLOT_REMOVE_LAYERS, Seconds(0), Seconds(1), p, destination,
                             nullptr, false, nullptr);
        ASSERT_EQ(n->LayerGet(), kept);
        EXPECT_EQ(kept->LayerGet(), nullptr);
        // The listed layers sum to (7, 1). A child of a several-channel root's layer has no
        // children to receive them: it keeps its value.
        EXPECT_FLOAT_EQ(kept->Get(0)->FCurveGet()->Evaluate(Seconds(0.5)), child ? 5.0f : 7.0f);
        EXPECT_FLOAT_EQ(kept->Get(1)->FCurveGet()->Evaluate(Seconds(0.5)), 1.0f);
    }
}

TEST_F(KFPlot, SolvingALayerReproducesTheSolveNode)
{
    KFCurveNode* n = Layered();
    KFCurveNode* wanted = Node(1, {0, 0, 0}, "Wanted");
    Key(wanted->Get(0)->FCurveGet(), 0, 20);
    Key(wanted->Get(0)->FCurveGet(), 1, 30);
    KFCurve_PlotInLayers(n, nullptr, 1, KFCURVE_PLOT_REPLACE_LAYER, Seconds(0), Seconds(1),
                         DezTime(kSecond / 2), nullptr, wanted, false, nullptr);
    double values[4];
    n->GetZeroValues(values);
    KFCurve_CandidateEvaluateInLayersRecursive(n, values, Seconds(0.5), nullptr, 0, nullptr);
    EXPECT_NEAR(values[0], 25.0, 1e-5);
    EXPECT_NEAR(values[1], 0.0, 1e-5);
}

TEST_F(KFPlot, WideNodesArePlottedWhole)
{
    KFCurveNode* m = Node(1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, "M");
    Key(m->Get(15)->FCurveGet(), 0, 0);
    Key(m->Get(15)->FCurveGet(), 1, 4);
    Layer(m, 1, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    KFCurve_PlotInLayers(m, nullptr, 0, KFCURVE_PLOT_REPLACE_LAYER, Seconds(0), Seconds(1),
                         DezTime(kSecond / 2), nullptr, nullptr, false, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(m->Get(i)->FCurveGet()->Evaluate(Seconds(0.5)), i == 15 ? 4.0f : 3.0f) << i;
}

TEST_F(KFPlot, StopNearTheEndOfTheTimeLineEndsTheLoop)
{
    KFCurveNode* s = Single(1, 3.0);
    const long long period = kSecond;
    const DezTime start(INT64_MAX - 2 * period - 7);
    KFCurve_PlotInLayers(s, nullptr, 0, KFCURVE_PLOT_REPLACE_LAYER, start, DezTime(INT64_MAX - 1),
                         DezTime(period), nullptr, nullptr, false, nullptr);
    EXPECT_EQ(KeyTimes(s->FCurveGet()),
              (std::vector<long long>{start.Get(), start.Get() + period, start.Get() + 2 * period}));
    // A period that never advances plots nothing and still returns.
    KFCurveNode* z = Single(1, 3.0, "Z");
    KFCurve_PlotInLayers(z, nullptr, 0, KFCURVE_PLOT_REPLACE_LAYER, Seconds(0), Seconds(1), DezTime(0),
                         nullptr, nullptr, false, nullptr);
    EXPECT_EQ(z->FCurveGet()->KeyGetCount(), 0);
}

TEST_F(KFPlot, SmartPlotSamplesAroundSourceKeys)
{
    const long long d = 1176000;
    const long long p = 4704000;
    for (bool full : {true, false})
    {
        SCOPED_TRACE(full ? "full" : "smart");
        KFCurveNode* s = Single(1, 0.0);
        Key(s->FCurveGet(), 0.5, 2.0f, 0x2108);
        KSmartPlotOptions options;
        options.mIsSmartPlot = true;
        options.mIncreaseFidelity = false;
        options.mKeepFullPlot = full;
        KFCurve_PlotInLayers(s, nullptr, 0, KFCURVE_PLOT_REPLACE_LAYER, Seconds(0), Seconds(0.6), DezTime(p),
                             nullptr, nullptr, false, &options);
        const std::vector<long long> times = KeyTimes(s->FCurveGet());
        if (!full)
        {
            EXPECT_EQ(times, (std::vector<long long>{0, kSecond / 2}));
            continue;
        }
        auto has = [&](long long t) { return std::find(times.begin(), times.end(), t) != times.end(); };
        EXPECT_TRUE(has(d));
        EXPECT_TRUE(has(kSecond / 2 - d));
        EXPECT_TRUE(has(kSecond / 2));
        EXPECT_TRUE(has(kSecond / 2 + d));
        EXPECT_TRUE(has(19 * p)); // 0.6 s is on the grid: one sample more
        EXPECT_EQ(times.size(), 20u + 3u);
    }
}

TEST_F(KFPlot, NextSmartTimePassesOneKeyPerCursor)
{
    KFCurve* a = KFCurveCreate();
    KFCurve* b = KFCurveCreate();
    Key(a, 1, 0);
    Key(a, 2, 0);
    Key(b, 2, 0);
    KFCurveSmartMergeInfos row0[4], row1[4];
    row0[1].mCurve = a;
    row1[3].mCurve = b;
    KFCurveSmartMergeInfos* rows[2] = {row0, row1};
    DezArray<int> channels;
    channels.Add(9);
    DezTime now = Seconds(0);
    EXPECT_EQ(GetNextSmartPlotTime(&now, rows, 2, &channels), Seconds(1));
    ASSERT_EQ(channels.GetCount(), 1);
    EXPECT_EQ(channels[0], 1);
    now = Seconds(1);
    EXPECT_EQ(GetNextSmartPlotTime(&now, rows, 2, &channels), Seconds(2));
    ASSERT_EQ(channels.GetCount(), 2);
    EXPECT_EQ(channels[1], 3);
    now = Seconds(2);
    EXPECT_EQ(GetNextSmartPlotTime(&now, rows, 2, &channels), DezTimeInfinite);
    EXPECT_EQ(channels.GetCount(), 2); // kept when nothing remains
    a->Destroy();
    b->Destroy();
}

} // namespace
