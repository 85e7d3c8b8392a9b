// Documents: membership, take infos and the video wiring must scale near-linearly
// with the number of members (10^3 to 10^5). The light and node classes are stood
// in for by small classes bound to their records.
#include "diviva/scenegraph/dezdocument.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"

using namespace diviva;

namespace documentbench
{

class BLight : public DezObject
{
    DEZ_OBJECT_DECLARE(BLight, DezObject)
protected:
    void ConstructProperties(bool forceSet) override
    {
        ParentClass::ConstructProperties(forceSet);
        DezPropertyT<DezString>().StaticInit(this, "FileName", DezStringDT, DezString(), forceSet);
    }
};
DEZ_OBJECT_IMPLEMENT(BLight)
BLight::BLight(DezManager& manager, const char* name) : DezObject(manager, name) {}

class BNode : public DezObject
{
    DEZ_OBJECT_DECLARE(BNode, DezObject)
protected:
    void ConstructProperties(bool forceSet) override
    {
        ParentClass::ConstructProperties(forceSet);
        DezPropertyT<int>().StaticInit(this, "DefaultAttributeIndex", DezIntDT, -1, forceSet);
    }
};
DEZ_OBJECT_IMPLEMENT(BNode)
BNode::BNode(DezManager& manager, const char* name) : DezObject(manager, name) {}

class BStack : public DezCollection
{
    DEZ_OBJECT_DECLARE(BStack, DezCollection)
};
DEZ_OBJECT_IMPLEMENT(BStack)
BStack::BStack(DezManager& manager, const char* name) : DezCollection(manager, name) {}

class BLayer : public DezCollection
{
    DEZ_OBJECT_DECLARE(BLayer, DezCollection)
};
DEZ_OBJECT_IMPLEMENT(BLayer)
BLayer::BLayer(DezManager& manager, const char* name) : DezCollection(manager, name) {}

DezManager* NewManager()
{
    DezManager* manager = DezManager::Create();
    auto bind = [manager](DezClassId& id, DezObjectAllocator allocator, const char* record)
    {
        id = manager->FindClass(record);
        manager->Internal_OverrideDezClass(id, allocator);
    };
    bind(BLight::ClassId, &BLight::Allocate, "DezLight");
    bind(BNode::ClassId, &BNode::Allocate, "DezNode");
    bind(BStack::ClassId, &BStack::Allocate, "DezAnimStack");
    bind(BLayer::ClassId, &BLayer::Allocate, "DezAnimLayer");
    return manager;
}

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

// One video per light node.
static void BM_DocumentConnectVideos(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = NewManager();
        DezDocument* document = DezDocument::Create(manager, "doc");
        for (int i = 0; i < n; ++i)
        {
            BNode* node = BNode::Create(document, "node");
            BLight* light = BLight::Create(manager, "light");
            node->ConnectSrcObject(light);
            node->FindProperty("DefaultAttributeIndex").Set(0);
            light->FindProperty("FileName")
                .Set(DezString(("/maps/gobo" + std::to_string(i) + ".tga").c_str()));
        }
        state.ResumeTiming();
        document->ConnectVideos();
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DocumentConnectVideos)->RangeMultiplier(10)->Range(1000, 10000)->Unit(benchmark::kMillisecond);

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
