// DEZ 5 duplicate merging: a scene of N file textures and N materials, half of
// each the duplicate of another (equal settings, names differing by their number),
// all referenced from one mesh layer, merged as a read does after its objects.
// Beside it the pairwise scan of every later item against each survivor, which
// finds the same pairs, as the baseline. Counters: items per second, peak memory.
#include "diviva/fileio/dez5/bench/dez5benchutil.h"
#include "diviva/fileio/dez5/dezreaderdez5impl.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <benchmark/benchmark.h>

#include <string>
#include <sys/resource.h>
#include <type_traits>
#include <vector>

namespace
{
using namespace diviva;

/// N textures and N materials in the scene and in layer 0 of one mesh; items 2k
/// and 2k + 1 are equal.
void Dez5ShadingScene(DezManager& manager, DezScene& scene, int count, std::vector<DezFileTexture*>& textures,
                      std::vector<DezSurfaceMaterial*>& materials)
{
    DezNode* node = DezNode::Create(&manager, "holder");
    scene.GetRootNode()->AddChild(node);
    DezMesh* mesh = DezMesh::Create(&manager, "");
    node->SetNodeAttribute(mesh);
    mesh->CreateLayer();
    auto* textureElement = DezLayerElementTexture::Create(mesh, "");
    mesh->GetLayer(0)->SetTextures(DezLayerElement::eTextureDiffuse, textureElement);
    auto* materialElement = DezLayerElementMaterial::Create(mesh, "");
    mesh->GetLayer(0)->SetMaterials(materialElement);
    for (int i = 0; i < count; ++i)
    {
        const std::string pair = std::to_string(i / 2);
        DezFileTexture* texture = DezFileTexture::Create(&manager, ("wood" + pair + "x" + std::to_string(i % 2)).c_str());
        texture->SetFileName(("wood" + pair + ".png").c_str());
        scene.AddTexture(texture);
        textures.push_back(texture);
        DezSurfacePhong* material = DezSurfacePhong::Create(&manager, ("m" + std::to_string(i)).c_str());
        material->Diffuse.Set(DezDouble3(0.001 * (i / 2), 0.5, 0.5));
        scene.AddMaterial(material);
        materials.push_back(material);
    }
    // Filled under one lock each: an array rebuilds its connections when a lock ends.
    auto fill = [count](auto& direct, const auto& items) {
        using Item = std::remove_cvref_t<decltype(direct.GetAt(0))>;
        direct.Resize(count);
        Item* data = direct.GetLocked(static_cast<Item*>(nullptr));
        for (int i = 0; data && i < count; ++i)
            data[i] = items[size_t(i)];
        void* locked = data;
        direct.Release(&locked, DezLayerElementTypeOf<Item>::value);
    };
    fill(textureElement->GetDirectArray(), textures);
    fill(materialElement->GetDirectArray(), materials);
}

void BM_Dez5MergeDuplicates(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        DezImporter* importer = DezImporter::Create(manager, "");
        DezStatus status;
        DezIO io(DezIO::eBinary32, status);
        io.SetIsBeforeVersion6(true);
        DezReaderDez5_Impl read(*manager, *importer, nullptr, status, nullptr);
        read.mIO = &io;
        DezScene* scene = DezScene::Create(manager, "s");
        std::vector<DezFileTexture*> textures;
        std::vector<DezSurfaceMaterial*> materials;
        Dez5ShadingScene(*manager, *scene, count, textures, materials);
        state.ResumeTiming();
        read.RemoveDuplicateTextures(*scene);
        read.RemoveDuplicateMaterials(*scene);
        benchmark::DoNotOptimize(scene->GetTextureCount());
        state.PauseTiming();
        if (scene->GetTextureCount() != count / 2 || scene->GetMaterialCount() != count / 2)
            state.SkipWithError("unexpected survivors");
        read.mIO = nullptr;
        manager->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2 * count);
    state.counters["peak_rss_MB"] = bench::Dez5PeakRssMB();
}

void BM_Dez5PairwiseScanBaseline(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "s");
    std::vector<DezFileTexture*> textures;
    std::vector<DezSurfaceMaterial*> materials;
    Dez5ShadingScene(*manager, *scene, count, textures, materials);
    for (auto _ : state)
    {
        int pairs = 0;
        auto scan = [&pairs](const auto& items) {
            std::vector<bool> removed(items.size(), false);
            for (size_t i = 0; i < items.size(); ++i)
                if (!removed[i])
                    for (size_t j = items.size() - 1; j > i; --j)
                        if (!removed[j] && *items[j] == *items[i])
                        {
                            removed[j] = true;
                            ++pairs;
                        }
        };
        scan(textures);
        scan(materials);
        benchmark::DoNotOptimize(pairs);
    }
    state.SetItemsProcessed(state.iterations() * 2 * count);
    manager->Destroy();
}

} // namespace

BENCHMARK(BM_Dez5MergeDuplicates)->Arg(500)->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dez5PairwiseScanBaseline)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
