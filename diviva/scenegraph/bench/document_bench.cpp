// Documents: membership, take infos and the video wiring must scale near-linearly
// with the number of members (10^3 to 10^5).
#include "diviva/scenegraph/dezdocument.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstring.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznode.h"

using namespace diviva;

namespace documentbench
{

DezManager* NewManager() { return DezManager::Create(); }

} // namespace documentbench

using namespace documentbench;

// Members made inside the document (each connection asks the document first).
static void BM_DocumentAddMembers(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = NewManager();
        DezDocument* document = DezDocument::Create(manager, "doc");
        std::vector<DezObject*> objects(size_t(n), nullptr);
        for (int i = 0; i < n; ++i)
            objects[size_t(i)] = DezObject::Create(manager, "x");
        state.ResumeTiming();
        for (DezObject* object : objects)
            document->AddMember(object);
        benchmark::DoNotOptimize(document->GetSrcObjectCount());
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DocumentAddMembers)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

// n nodes, each with a light and so one video to make, or empty, as in a scene of
// many empty nodes where the pass only looks.
static void BM_DocumentConnectVideos(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const bool lights = state.range(1) != 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = NewManager();
        DezDocument* document = DezDocument::Create(manager, "doc");
        for (int i = 0; i < n; ++i)
        {
            DezNode* node = DezNode::Create(document, "node");
            if (!lights)
                continue;
            DezLight* light = DezLight::Create(manager, "light");
            node->ConnectSrcObject(light);
            node->FindProperty("DefaultAttributeIndex").Set(0);
            light->FileName.Set(DezString(("/maps/gobo" + std::to_string(i) + ".tga").c_str()));
        }
        state.ResumeTiming();
        document->ConnectVideos();
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DocumentConnectVideos)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->ArgNames({"nodes", "lights"})
    ->Unit(benchmark::kMillisecond);

// The documents referenced from a document of n members, one in a hundred a reference
// clone of an object of another document, and from a document nested among them.
static void BM_DocumentReferencedDocuments(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    DezManager* manager = NewManager();
    DezDocument* other = DezDocument::Create(manager, "other");
    DezObject* target = DezObject::Create(other, "target");
    DezDocument* document = DezDocument::Create(manager, "doc");
    for (int i = 0; i < n; ++i)
    {
        if (i == n / 2)
            target->Clone(DezObject::eReferenceClone, DezDocument::Create(document, "nested"));
        else if (i % 100 == 0)
            target->Clone(DezObject::eReferenceClone, document);
        else
            DezObject::Create(document, "member");
    }
    DezArray<DezDocument*> documents;
    for (auto _ : state)
        benchmark::DoNotOptimize(document->GetReferencedDocuments(documents));
    manager->Destroy();
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DocumentReferencedDocuments)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

// Animation stacks and their take infos, as a reader stores them, among other members.
static void BM_DocumentStacksAndTakes(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
        names.push_back("take" + std::to_string(i));
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = NewManager();
        DezDocument* document = DezDocument::Create(manager, "doc");
        for (int i = 0; i < 10 * n; ++i)
            DezObject::Create(document, "member");
        state.ResumeTiming();
        for (const std::string& name : names)
        {
            document->CreateAnimStack(name.c_str());
            DezTakeInfo take;
            take.mName = name.c_str();
            document->SetTakeInfo(take);
        }
        DezArray<DezString*> stackNames;
        document->FillAnimStackNameArray(stackNames);
        benchmark::DoNotOptimize(stackNames.GetCount());
        for (int i = 0; i < stackNames.GetCount(); ++i)
            DezDelete(stackNames[i]);
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DocumentStacksAndTakes)->RangeMultiplier(10)->Range(10, 1000)->Unit(benchmark::kMillisecond);
