// Layer elements: copying an element and its stream image round trip, per item count.
#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace diviva;

namespace
{

class ByteStream : public DezStream
{
public:
    EState GetState() override { return eOpen; }
    bool Open(void*) override { return true; }
    bool Close() override { return true; }
    bool Flush() override { return true; }
    int Write(const void* data, int size) override
    {
        mBytes.append(static_cast<const char*>(data), size_t(size));
        return size;
    }
    int Read(void* buffer, int size) const override
    {
        const size_t n = std::min<size_t>(size_t(size), mBytes.size() - mPos);
        std::memcpy(buffer, mBytes.data() + mPos, n);
        mPos += n;
        return int(n);
    }
    int GetReaderID() const override { return -1; }
    int GetWriterID() const override { return -1; }
    void Seek(const long long&, const DezFile::ESeekPos&) override {}
    long GetPosition() const override { return long(mPos); }
    void SetPosition(long position) override { mPos = size_t(position); }
    int GetError() const override { return 0; }
    void ClearError() override {}

    std::string mBytes;
    mutable size_t mPos = 0;
};

DezLayerElementNormal* Filled(DezLayerContainer* container, int n)
{
    DezLayerElementNormal* normals = DezLayerElementNormal::Create(container, "normals");
    normals->GetDirectArray().Resize(n);
    normals->GetIndexArray().Resize(n);
    normals->SetReferenceMode(DezLayerElement::eIndexToDirect);
    return normals;
}

void BM_ElementCopy(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    DezLayerContainer* container = DezLayerContainer::Create(manager, "");
    DezLayerElementNormal* source = Filled(container, int(state.range(0)));
    DezLayerElementNormal* target = DezLayerElementNormal::Create(container, "");
    for (auto _ : state)
    {
        *target = *source;
        benchmark::DoNotOptimize(target);
    }
    state.SetComplexityN(state.range(0));
    manager->Destroy();
}
BENCHMARK(BM_ElementCopy)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity();

void BM_StreamRoundTrip(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    DezLayerContainer* container = DezLayerContainer::Create(manager, "");
    DezLayerElementNormal* source = Filled(container, int(state.range(0)));
    DezLayerElementNormal* target = DezLayerElementNormal::Create(container, "");
    for (auto _ : state)
    {
        ByteStream stream;
        source->ContentWriteTo(stream);
        benchmark::DoNotOptimize(target->ContentReadFrom(stream));
    }
    state.SetComplexityN(state.range(0));
    manager->Destroy();
}
BENCHMARK(BM_StreamRoundTrip)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity();

} // namespace
