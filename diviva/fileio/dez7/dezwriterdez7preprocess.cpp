// Bringing a scene into the form of an older DEZ 7 target before the write and
// back afterwards: hidden objects and properties, area lights as point lights,
// light angles under their old names, the audio and animation options, and a
// first animation layer for every written stack.
#include "diviva/fileio/dez7/dezwriterdez7.h"
#include "diviva/constraints/dezcharacter.h"
#include "diviva/fileio/dezkit/dezconstraintlinks.h"
#include "diviva/fileio/dez7/dezwriterdez7impl.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezline.h"
#include "diviva/geometry/dezproceduraltexture.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/dezaudio.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezvideo.h"

#include <algorithm>

namespace diviva
{

namespace
{
/// Lights turned from area lights into point lights by the write in progress.
/// Process-wide: one write at a time per process.
std::vector<DezLight*> gAreaLights;

// Calls fn for the scene's source objects of type T. The count is read once at the start, so fn
// must not connect or disconnect objects of that type: with 3 counted and one removed, index 2
// would no longer name an object. The criteria are what make the cast valid.
template <class T, class Fn> void ForEachSource(DezScene& scene, Fn fn)
{
    const DezCriteria criteria = DezCriteria::ObjectType(T::ClassId);
    const int count = scene.GetSrcObjectCount(criteria);
    for (int i = 0; i < count; ++i)
        fn(*static_cast<T*>(scene.GetSrcObject(criteria, i)));
}

// Light properties set aside for targets up to 201100.
const char* const kLightProperties[] = {"AreaLightShape", "LeftBarnDoor",   "RightBarnDoor",
                                        "TopBarnDoor",    "BottomBarnDoor", "EnableBarnDoor"};
/// Character settings older targets do not know.
const char* const kNewerCharacterProperties[] = {
    "LeftUpLegRollEx",           "\"LeftUpLegRollEx\"Link",    "LeftUpLegRollExMode",       "LeftLegRollEx",
    "\"LeftLegRollEx\"Link",     "LeftLegRollExMode",           "RightUpLegRollEx",          "\"RightUpLegRollEx\"Link",
    "RightUpLegRollExMode",      "RightLegRollEx",              "\"RightLegRollEx\"Link",    "RightLegRollExMode",
    "LeftArmRollEx",             "\"LeftArmRollEx\"Link",      "LeftArmRollExMode",         "LeftForeArmRollEx",
    "\"LeftForeArmRollEx\"Link", "LeftForeArmRollExMode",       "RightArmRollEx",            "\"RightArmRollEx\"Link",
    "RightArmRollExMode",        "RightForeArmRollEx",          "\"RightForeArmRollEx\"Link", "RightForeArmRollExMode",
    "RealisticShoulder",         "CollarStiffnessX",            "CollarStiffnessY",          "CollarStiffnessZ",
    "ExtraCollarRatio",          "LeftLegMaxExtensionAngle",    "RightLegMaxExtensionAngle", "LeftArmMaxExtensionAngle",
    "RightArmMaxExtensionAngle", "StretchStartArmsAndLegs",     "StretchStopArmsAndLegs",    "SnSScaleArmsAndLegs",
    "SnSReachLeftWrist",         "SnSReachRightWrist",          "SnSReachLeftAnkle",         "SnSReachRightAnkle",
    "SnSScaleSpine",             "SnSScaleSpineChildren",       "SnSSpineFreedom",           "SnSReachChestEnd",
    "SnSScaleNeck",              "SnSNeckFreedom",              "SnSReachHead"};
/// Old names of the light angles: (old, current).
const char* const kLightAngles[][2] = {{"HotSpot", "InnerAngle"}, {"Cone angle", "OuterAngle"}};
} // namespace

int DezWriterDez7::TargetVersion() const
{
    const int number = DezFileVersionStrToInt(mFileVersion.Buffer());
    // A version string that yields a negative number is treated as 202000. That lies above all the
    // thresholds used here, so none of the version-dependent steps run for it.
    return number < 0 ? 202000 : number;
}

void DezWriterDez7::StoreUnsupportedProperty(DezObject* object, DezProperty& property)
{
    // What is set aside collects in mModifiedProperties, from which PostprocessScene restores it
    // at the end.
    DezStoreUnsupportedProperty(mModifiedProperties, object, property);
}

void DezWriterDez7::MakeNonSavableAndRemember(DezObject* object)
{
    // An object that is already not savable is left out of the list. PostprocessScene therefore
    // does not switch on something that was hidden before the write, and no object is listed
    // twice.
    if (!object || !object->GetObjectFlags(DezObject::eSavable))
        return;
    object->SetObjectFlags(DezObject::eSavable, false);
    mHiddenObjects.push_back(object);
}

void DezWriterDez7::ShareAngleCurves(DezScene& scene, DezProperty& destination, DezProperty& source)
{
    ForEachSource<DezAnimLayer>(scene, [&](DezAnimLayer& layer) {
        // The false argument looks up a curve node without creating one, so layers that do not
        // animate the source are passed over.
        DezAnimCurveNode* from = source.GetCurveNode(&layer, false);
        if (!from)
            return;
        DezAnimCurveNode* to = destination.GetCurveNode(&layer, false);
        if (!to)
        {
            to = destination.GetCurveNode(&layer, true);
            if (!to)
                return;
            // Only nodes made here are remembered. A node the destination already had is used too,
            // but it is not destroyed afterwards.
            mCreatedCurveNodes.push_back(to);
        }
        for (unsigned channel = 0; channel < from->GetChannelsCount(); ++channel)
            for (int k = 0; k < from->GetCurveCount(channel); ++k)
                to->ConnectToChannel(from->GetCurve(channel, static_cast<unsigned>(k)), channel);
    });
}

bool DezWriterDez7::PreprocessScene(DezScene& scene)
{
    // The version steps add up: the older the target, the more of them run. For 201300 the steps
    // for 201100 and 201200 are skipped, while those for 201400, 201600 and 201800 apply.
    const int version = TargetVersion();
    if (version <= 201100)
    {
        mImpl->ConvertShapePropertyToOldStyle(scene);
        // Shapes travel inside their base geometries.
        auto hide = [](DezObject& o) { o.SetObjectFlags(DezObject::eSavable, false); };
        // These objects are not entered in mHiddenObjects. PostprocessScene makes them savable
        // again by type, so a type added here must be added there as well.
        ForEachSource<DezBlendShape>(scene, hide);
        ForEachSource<DezBlendShapeChannel>(scene, hide);
        ForEachSource<DezShape>(scene, hide);
        ForEachSource<DezLine>(scene, hide);
        ForEachSource<DezProceduralTexture>(scene, hide);
        ForEachSource<DezNode>(scene, [this](DezNode& node) { StoreUnsupportedProperty(&node, node.VisibilityInheritance); });
        ForEachSource<DezVideo>(scene, [this](DezVideo& video) {
            StoreUnsupportedProperty(&video, video.ImageSequence);
            StoreUnsupportedProperty(&video, video.ImageSequenceOffset);
        });
        ForEachSource<DezLight>(scene, [this](DezLight& light) {
            if (light.LightType.Get() == DezLight::eArea)
            {
                light.LightType.Set(DezLight::ePoint);
                // Once its type is changed, nothing on the light shows that it was an area light,
                // so this list is what PostprocessScene relies on to turn it back.
                gAreaLights.push_back(&light);
            }
            for (const char* name : kLightProperties)
            {
                // StoreUnsupportedProperty takes a non-const reference, so the found property
                // needs a named variable.
                DezProperty p = light.FindProperty(name);
                StoreUnsupportedProperty(&light, p);
            }
        });
    }
    if (version <= 201200)
    {
        ForEachSource<DezLight>(scene, [&](DezLight& light) {
            for (const auto& angle : kLightAngles)
            {
                DezProperty current = light.FindProperty(angle[1]);
                DezProperty old = DezProperty::Create(&light, DezDoubleDT, angle[0], "", true);
                // Without both properties there is nothing to carry over, and the light keeps this
                // angle as it is.
                if (!old.IsValid() || !current.IsValid())
                    continue;
                // Set before ShareAngleCurves, which asks for curve nodes on this property.
                old.ModifyFlag(DezPropertyFlags::eAnimatable, true);
                old.CopyValue(current);
                ShareAngleCurves(scene, old, current);
                // The current angle is set aside last, after its value and curves have been passed
                // to the property with the old name.
                StoreUnsupportedProperty(&light, current);
            }
        });
        ForEachSource<DezCharacter>(scene, [this](DezCharacter& character) {
            for (const char* name : kNewerCharacterProperties)
            {
                DezProperty p = character.FindProperty(name);
                StoreUnsupportedProperty(&character, p);
            }
            // PostprocessScene undoes this with RestoreValuesFromLegacySave.
            character.SetValuesForLegacySave(0);
        });
    }
    if (version <= 201400)
    {
        // These targets connect the constrained objects as destinations; post-
        // processing turns them back, so the scene keeps its constraints.
        for (auto& link : DezLinkConstrainedObjectsAsDestinations(scene))
            mTurnedLinks.push_back(link);
    }
    if (version <= 201600)
    {
        // Audio is unknown up to 7.5; post-processing makes it savable again.
        ForEachSource<DezAudio>(scene, [](DezObject& o) { o.SetObjectFlags(DezObject::eSavable, false); });
        ForEachSource<DezAudioLayer>(scene, [](DezObject& o) { o.SetObjectFlags(DezObject::eSavable, false); });
    }
    if (version <= 201800)
        ForEachSource<DezShape>(scene, [this](DezShape& shape) {
            StoreUnsupportedProperty(&shape, shape.AbsoluteMode);
            StoreUnsupportedProperty(&shape, shape.LegacyStyle);
        });

    DezIOSettings* settings = GetIOSettings();
    // Without settings, audio counts as exported.
    const bool audio = !settings || settings->GetBoolProp(kExportDezAudio, true);
    if (!audio)
    {
        // For targets up to 201600 the audio objects are no longer savable at this point, so these
        // calls add nothing to the list and the restore by type brings them back.
        ForEachSource<DezAudioLayer>(scene, [this](DezObject& o) { MakeNonSavableAndRemember(&o); });
        ForEachSource<DezAudio>(scene, [this](DezObject& o) { MakeNonSavableAndRemember(&o); });
    }
    // Animation is hidden as a whole, from stacks down to curves. Without settings it stays in the
    // file.
    if (settings && !settings->GetBoolProp(kExportDezAnimation, true))
    {
        ForEachSource<DezAnimStack>(scene, [this](DezObject& o) { MakeNonSavableAndRemember(&o); });
        ForEachSource<DezAnimLayer>(scene, [this](DezObject& o) { MakeNonSavableAndRemember(&o); });
        ForEachSource<DezAnimCurveNode>(scene, [this](DezObject& o) { MakeNonSavableAndRemember(&o); });
        ForEachSource<DezAnimCurve>(scene, [this](DezObject& o) { MakeNonSavableAndRemember(&o); });
    }

    // Every written stack gets a savable first layer; a stack hidden with the
    // animation comes back when it holds audio layers that are written.
    const DezCriteria stacks = DezCriteria::ObjectType(DezAnimStack::ClassId);
    const DezCriteria layers = DezCriteria::ObjectType(DezAnimLayer::ClassId);
    const DezCriteria audioLayers = DezCriteria::ObjectType(DezAudioLayer::ClassId);
    for (int s = 0; s < scene.GetSrcObjectCount(stacks); ++s)
    {
        auto* stack = static_cast<DezAnimStack*>(scene.GetSrcObject(stacks, s));
        auto hiddenStack = std::find(mHiddenObjects.begin(), mHiddenObjects.end(), stack);
        // Applies to a stack hidden above, with audio export on and at least one audio layer.
        // Removing it from the list matters because the list should name just what is still
        // hidden.
        if (audio && hiddenStack != mHiddenObjects.end() && stack->GetSrcObjectCount(audioLayers) > 0)
        {
            stack->SetObjectFlags(DezObject::eSavable, true);
            mHiddenObjects.erase(hiddenStack);
        }
        // A stack that stays hidden is not written and needs no layer.
        if (!stack->GetObjectFlags(DezObject::eSavable))
            continue;
        DezObject* first = stack->GetSrcObject(layers, 0);
        auto hidden = std::find(mHiddenObjects.begin(), mHiddenObjects.end(), first);
        // The first layer was hidden together with the animation, so showing it again is enough.
        // Its curve nodes and curves stay hidden, which leaves an empty layer in the file.
        if (first && hidden != mHiddenObjects.end())
        {
            first->SetObjectFlags(DezObject::eSavable, true);
            mHiddenObjects.erase(hidden);
            continue;
        }
        // Reached when the layer was not in the list; if it is savable, the stack already meets
        // the rule.
        if (first && first->GetObjectFlags(DezObject::eSavable))
            continue;
        // Needed when the stack has no layer at all, or when its first one was not savable before
        // the write and so must stay hidden.
        DezAnimLayer* base = DezAnimLayer::Create(&scene, "Base Layer");
        if (!base)
            continue;
        mCreatedLayers.push_back(base);
        // The new layer has to come first, so the members are taken out and added again behind it:
        // A, B becomes Base Layer, A, B. They are copied beforehand because removing a member
        // shifts the indices GetSrcObject works with.
        std::vector<DezObject*> former;
        for (int i = 0, n = stack->GetSrcObjectCount(layers); i < n; ++i)
            former.push_back(stack->GetSrcObject(layers, i));
        for (DezObject* layer : former)
            stack->RemoveMember(layer);
        stack->AddMember(base);
        for (DezObject* layer : former)
            stack->AddMember(layer);
    }
    return true;
}

bool DezWriterDez7::PostprocessScene(DezScene& scene)
{
    const int version = TargetVersion();
    if (version <= 201199)
    {
        auto show = [](DezObject& o) { o.SetObjectFlags(DezObject::eSavable, true); };
        // The counterpart of the hiding by type in PreprocessScene, covering the same five types.
        ForEachSource<DezBlendShape>(scene, show);
        ForEachSource<DezBlendShapeChannel>(scene, show);
        ForEachSource<DezShape>(scene, show);
        ForEachSource<DezLine>(scene, show);
        ForEachSource<DezProceduralTexture>(scene, show);
        for (DezLight* light : gAreaLights)
            light->LightType.Set(DezLight::eArea);
        // The list outlives this writer, so it must be emptied or the next write would change
        // these lights again.
        gAreaLights.clear();
    }
    if (version <= 201299)
    {
        // The curve nodes made to carry the old angle names go with them.
        for (DezAnimCurveNode* node : mCreatedCurveNodes)
            node->Destroy();
        // The pointers refer to destroyed nodes now and must not be used by a later write.
        mCreatedCurveNodes.clear();
        ForEachSource<DezLight>(scene, [](DezLight& light) {
            for (const auto& angle : kLightAngles)
            {
                DezProperty old = light.FindProperty(angle[0]);
                // Covers lights that have no property under the old name.
                if (old.IsValid())
                    old.Destroy();
            }
        });
        ForEachSource<DezCharacter>(scene, [](DezCharacter& character) { character.RestoreValuesFromLegacySave(); });
    }
    if (version <= 201600)
    {
        ForEachSource<DezAudio>(scene, [](DezObject& o) { o.SetObjectFlags(DezObject::eSavable, true); });
        ForEachSource<DezAudioLayer>(scene, [](DezObject& o) { o.SetObjectFlags(DezObject::eSavable, true); });
    }
    for (auto& [property, object] : mTurnedLinks)
    {
        // The link made for the write is removed before the object is connected as a source again,
        // so the two directions do not exist side by side.
        property.DisconnectDstObject(object);
        property.ConnectSrcObject(object);
    }
    mTurnedLinks.clear();
    // Only objects that were savable before the write are in this list, so switching them all on
    // restores their earlier state.
    for (DezObject* object : mHiddenObjects)
        object->SetObjectFlags(DezObject::eSavable, true);
    mHiddenObjects.clear();
    for (DezAnimLayer* layer : mCreatedLayers)
        layer->Destroy();
    mCreatedLayers.clear();
    DezRestoreUnsupportedProperties(mModifiedProperties);
    return true;
}

} // namespace diviva
