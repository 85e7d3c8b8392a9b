// Fix-ups a scene gets once every section of a DEZ 7 file has been read: stacks
// without layers get a base layer, producer cameras and the switcher move into the
// camera settings, camera switcher indices follow the cameras,
// shapes become full targets, layered textures of older files take their input
// alphas, light angles of older files take their old names, and producer camera
// nodes take their translation from their cameras; characters and constraint links
// of older files take their current form.
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/cache/dezcache.h"
#include "diviva/cache/dezvertexcachedeformer.h"
#include "diviva/constraints/dezcharacter.h"
#include "diviva/fileio/dezkit/dezconstraintlinks.h"
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace diviva
{

namespace
{

template <class T> std::vector<T*> SourcesOf(DezObject& object)
{
    const DezCriteria criteria = DezCriteria::ObjectType(T::ClassId);
    std::vector<T*> out;
    const int count = object.GetSrcObjectCount(criteria);
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<T*>(object.GetSrcObject(criteria, i)));
    return out;
}

/// Copies an older light property into its new one unless the new one was set.
void TakeOldAngle(DezLight& light, const char* old, DezPropertyT<double>& angle)
{
    DezProperty from = light.FindProperty(old);
    if (from.IsValid() && !angle.Modified())
        angle.CopyValue(from);
}

} // namespace

void DezReaderDez7_Impl::MoveProducerCameras(DezScene& scene)
{
    // Producer cameras and the switcher are stored as parentless nodes: their
    // settings go to the scene's camera settings and the producer nodes go away.
    // The parentless nodes are met in byte order of their names, equal names in
    // reading order; the nodes under a parent (nearly all of a big scene) are not sorted.
    std::vector<DezNode*> nodes;
    for (DezNode* node : mNodesRead)
        if (node && !node->GetParent())
            nodes.push_back(node);
    std::stable_sort(nodes.begin(), nodes.end(), [](const DezNode* a, const DezNode* b) {
        return std::strcmp(a->GetName(), b->GetName()) < 0;
    });
    const bool keep = GetOption(kImportDezKeepProducerCamSrcObj, false);
    // The identifiers of the nodes that go are forgotten in one pass afterwards; the
    // producer nodes are few, but a file may hold any number of them.
    std::unordered_set<const DezObject*> forgotten;
    DezMoveProducerCameras(scene, nodes, keep, true, [&forgotten](DezNode* node, bool) { forgotten.insert(node); });
    mNodesRead.clear();
    RemoveObjectIds(forgotten);
}

void DezReaderDez7_Impl::ApplySceneFixups(DezScene& scene)
{
    for (DezAnimStack* stack : SourcesOf<DezAnimStack>(scene))
        if (stack->GetSrcObjectCount(DezCriteria::ObjectType(DezAnimLayer::ClassId)) == 0)
            if (DezAnimLayer* layer = DezAnimLayer::Create(&scene, "Base Layer"))
                stack->AddMember(layer);
    MoveProducerCameras(scene);
    scene.FixInheritType(scene.GetRootNode());
    ReorderCameraSwitcherIndices(scene);
    RebuildTrimRegions(scene);
    if (GetOption(kImportDezShape, true))
        RebuildTargetShapes(scene);
    RebuildLayeredTextureAlphas(scene);
    const int version = mIO ? mIO->GetFileVersionNumber() : 0;
    if (version <= 7200)
    {
        for (DezLight* light : SourcesOf<DezLight>(scene))
        {
            TakeOldAngle(*light, "HotSpot", light->InnerAngle);
            TakeOldAngle(*light, "Cone angle", light->OuterAngle);
        }
        for (DezCharacter* character : SourcesOf<DezCharacter>(scene))
            character->SetValuesFromLegacyLoad();
    }
    if (version <= 7400)
        TurnConstraintLinks(scene);
    SetVertexCacheChannelTypes(scene);
    LinkProducerCameraPositions(scene);
}

void DezReaderDez7_Impl::SetVertexCacheChannelTypes(DezScene& scene)
{
    // Keywords of a channel's interpretation, in the order they are tried.
    static const struct
    {
        const char* word;
        const char* unless;
        int type;
    } kKinds[] = {{"position", nullptr, 0}, {"normal", "binormal", 1}, {"uv", nullptr, 2},
                  {"tangent", nullptr, 3},  {"binormal", nullptr, 4}};
    for (DezVertexCacheDeformer* deformer : SourcesOf<DezVertexCacheDeformer>(scene))
    {
        DezCache* cache = deformer->GetCache();
        if (!cache || !cache->OpenFileForRead())
            continue;
        DezString interpretation;
        const int channel = cache->GetChannelIndex(deformer->ChannelName.Get().Buffer());
        if (cache->GetChannelInterpretation(channel, interpretation))
        {
            std::string text(interpretation.Buffer());
            for (char& c : text)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (const auto& kind : kKinds)
            {
                const bool matches = text.find(kind.word) != std::string::npos &&
                                     !(kind.unless && text.find(kind.unless) != std::string::npos);
                // A match the deformer already has passes on to the next keyword.
                if (matches && kind.type != deformer->ChannelType.Get())
                {
                    deformer->ChannelType.Set(kind.type);
                    break;
                }
            }
        }
        cache->CloseFile();
    }
}

void DezReaderDez7_Impl::TurnConstraintLinks(DezScene& scene)
{
    // These files connect the constrained objects as destinations of the properties.
    DezTurnConstraintLinks(scene);
}

void DezReaderDez7_Impl::LinkProducerCameraPositions(DezScene& scene)
{
    // A producer camera's node takes its translation from the camera's position
    // unless that translation is animated.
    DezLinkProducerCameraPositions(scene, EDezProducerPosition::eDesignate);
}

} // namespace diviva
