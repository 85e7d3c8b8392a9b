// Memory of a typical node: a node carrying a null attribute, with its translation,
// rotation and scaling set. The library's allocation hooks count every block and
// byte the nodes hold once they are made; the counters report them per node.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace
{

// Live blocks and bytes obtained through the hooks while counting is on.
struct AllocCounter
{
    std::unordered_map<void*, size_t> sizes;
    long long liveBlocks = 0;
    long long liveBytes = 0;
    bool on = false;

    void Take(void* block, size_t size)
    {
        if (!on || !block)
            return;
        sizes[block] = size;
        ++liveBlocks;
        liveBytes += static_cast<long long>(size);
    }
    void Drop(void* block)
    {
        if (!on || !block)
            return;
        const auto found = sizes.find(block);
        if (found != sizes.end())
            Drop(found);
    }
    void Drop(std::unordered_map<void*, size_t>::iterator found)
    {
        --liveBlocks;
        liveBytes -= static_cast<long long>(found->second);
        sizes.erase(found);
    }
};

AllocCounter gCounter;

void* CountedMalloc(size_t size)
{
    void* block = std::malloc(size);
    gCounter.Take(block, size);
    return block;
}

void* CountedCalloc(size_t count, size_t size)
{
    void* block = std::calloc(count, size);
    gCounter.Take(block, count * size);
    return block;
}

void* CountedRealloc(void* old, size_t size)
{
    // The old block is forgotten before realloc may free it; a failed realloc keeps
    // it alive, so it is counted again.
    const auto found = gCounter.sizes.find(old);
    const size_t oldSize = found != gCounter.sizes.end() ? found->second : 0;
    const bool counted = found != gCounter.sizes.end();
    if (counted)
        gCounter.Drop(old);
    void* block = std::realloc(old, size);
    if (block)
        gCounter.Take(block, size);
    else if (counted)
        gCounter.Take(old, oldSize);
    return block;
}

void CountedFree(void* block)
{
    gCounter.Drop(block);
    std::free(block);
}

DezNode* MakeNode(DezScene* scene)
{
    DezNode* node = DezNode::Create(scene, "node");
    node->SetNodeAttribute(DezNull::Create(scene, "null"));
    node->LclTranslation.Set(DezDouble3(1, 2, 3));
    node->LclRotation.Set(DezDouble3(10, 20, 30));
    node->LclScaling.Set(DezDouble3(2, 2, 2));
    scene->GetRootNode()->AddChild(node);
    return node;
}

// Creates `count` nodes in a scene and reports what they hold per node.
void BM_NodeMemory(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    DezSetMallocHandler(&CountedMalloc);
    DezSetCallocHandler(&CountedCalloc);
    DezSetReallocHandler(&CountedRealloc);
    DezSetFreeHandler(&CountedFree);
    double bytes = 0.0;
    double blocks = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        DezScene* scene = DezScene::Create(manager, "scene");
        gCounter.sizes.reserve(static_cast<size_t>(count) * 64);
        state.ResumeTiming();
        gCounter.on = true;
        for (int i = 0; i < count; ++i)
            MakeNode(scene);
        gCounter.on = false;
        bytes = static_cast<double>(gCounter.liveBytes) / count;
        blocks = static_cast<double>(gCounter.liveBlocks) / count;
        state.PauseTiming();
        gCounter.sizes.clear();
        gCounter.liveBlocks = 0;
        gCounter.liveBytes = 0;
        manager->Destroy();
        state.ResumeTiming();
    }
    DezSetMallocHandler(nullptr);
    DezSetCallocHandler(nullptr);
    DezSetReallocHandler(nullptr);
    DezSetFreeHandler(nullptr);
    state.counters["bytes_per_node"] = bytes;
    state.counters["allocs_per_node"] = blocks;
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_NodeMemory)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
