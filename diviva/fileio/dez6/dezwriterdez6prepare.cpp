// Bringing a scene into its DEZ 6 form before the write and back afterwards:
// hidden objects and properties, names for unnamed objects, area lights as point
// lights with the old angle properties, reversed constraint links, blend-shape
// weights on their geometries, and names encoded for the format.
#include "diviva/fileio/dez6/dezwriterdez6.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/animation/dezanimutilities.h"
#include "diviva/cache/dezcache.h"
#include "diviva/cache/dezcachedeffect.h"
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcontrolset.h"
#include "diviva/conversion/dezmaterialconverter.h"
#include "diviva/fileio/dez6/dezwriterdez6impl.h"
#include "diviva/fileio/dezkit/dezconstraintlinks.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezdeformer.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezline.h"
#include "diviva/geometry/dezproceduraltexture.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/dezaudio.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezmarker.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezvideo.h"
#include "diviva/sceneutils/dezrenamingstrategybase.h"

#include <set>
#include <string>
#include <vector>

namespace diviva
{

namespace
{
/// Lights turned from area lights into point lights by the write in progress.
/// Process-wide: one DEZ 6 write at a time per process.
std::vector<DezLight*> gAreaLights;

/// The flag words of the animation and audio objects, each with its object, so
/// that they are given back per object whatever the scene did in between.
std::vector<std::pair<DezObject*, uint32_t>> gAnimObjectsFlags;

// Works on a snapshot: the pointers are collected first and fn runs afterwards, so an fn that adds
// or removes scene connections cannot shift the indices of the collection loop. An fn may change
// the object it receives, but it must not destroy another object of the same class, because that
// pointer is still waiting in the list.
template <class Fn> void Dez6WForEachOfClass(DezScene& scene, const DezClassId& classId, Fn fn)
{
    const DezCriteria criteria = DezCriteria::ObjectType(classId);
    std::vector<DezObject*> objects;
    for (int i = 0, n = scene.GetSrcObjectCount(criteria); i < n; ++i)
        objects.push_back(scene.GetSrcObject(criteria, i));
    for (DezObject* object : objects)
        fn(*object);
}

void Dez6WSetSavable(DezScene& scene, const DezClassId& classId, bool savable)
{
    Dez6WForEachOfClass(scene, classId, [savable](DezObject& o) { o.SetObjectFlags(DezObject::eSavable, savable); });
}

/// Blend shapes, channels, shapes, lines and procedural textures: no DEZ 6 objects.
const DezClassId* const* Dez6WHiddenClasses()
{
    // The list ends with a null pointer, and the loops in PreprocessScene and PostprocessScene
    // stop there. Both walk this same list, so a class added before the null is hidden before the
    // write and made savable again after it.
    static const DezClassId* const kClasses[] = {&DezBlendShape::ClassId, &DezBlendShapeChannel::ClassId,
                                                 &DezShape::ClassId,      &DezLine::ClassId,
                                                 &DezProceduralTexture::ClassId, nullptr};
    return kClasses;
}

// The limb names serve two purposes: the leaf-roll names are built around them, and
// HideNewCharacterProperties appends "RollEx" to them, giving for example "LeftUpLegRollEx". A
// changed entry therefore changes both sets of names.
const char* const kDez6WLimbs[] = {"LeftUpLeg", "LeftLeg", "RightUpLeg", "RightLeg",
                              "LeftArm",   "LeftForeArm", "RightArm", "RightForeArm"};

/// The forty leaf-roll names, n from 1 to 5 outside, the limbs inside.
std::vector<std::string> Dez6WLeafRollNames()
{
    // Five numbers times eight limbs give the forty entries, from "LeafLeftUpLegRoll1" to
    // "LeafRightForeArmRoll5".
    std::vector<std::string> names;
    for (int n = 1; n <= 5; ++n)
        for (const char* limb : kDez6WLimbs)
            names.push_back(std::string("Leaf") + limb + "Roll" + std::to_string(n));
    return names;
}

/// The animation and audio classes whose objects reach the file through the takes only.
const DezClassId* const* Dez6WAnimationClasses()
{
    static const DezClassId* const kClasses[] = {&DezAnimStack::ClassId, &DezAnimLayer::ClassId,
                                                 &DezAnimCurveNode::ClassId, &DezAnimCurve::ClassId,
                                                 &DezAudioLayer::ClassId, &DezAudio::ClassId, nullptr};
    return kClasses;
}

// PreprocessScene compares the file version with these strings exactly. A match turns on both the
// hiding of unsupported properties and the move of textures to layer elements; any other version
// string skips the two steps together.
const char* const kDez6WMoveTexturesVersions[] = {"DEZ200508_MB70", "DEZ60_MB60", "DEZ200602_MB75", "DEZ200608",
                                             "DEZ200611",      "DEZ200900",  "DEZ201000"};

/// The stack's first animation layer of the scene's first stack, or null.
DezAnimLayer* Dez6WFirstLayer(DezScene& scene)
{
    DezAnimStack* stack = scene.GetSrcObject<DezAnimStack>(0);
    // A scene without a stack gives null, so callers test the layer before they ask for a curve.
    return stack ? stack->GetSrcObject<DezAnimLayer>(0) : nullptr;
}

// Calls fn for the first target shape of each blend-shape channel on each geometry; further target
// shapes of a channel are not visited. A null blend shape, channel or shape is passed over. Both
// shape conversions use this walk, so they meet the same geometry and shape pairs before and after
// the write.
template <class Fn> void Dez6WForEachTargetChannel(DezScene& scene, Fn fn)
{
    Dez6WForEachOfClass(scene, DezGeometry::ClassId, [&](DezObject& object) {
        auto& geometry = static_cast<DezGeometry&>(object);
        for (int d = 0, n = geometry.GetDeformerCount(DezDeformer::eBlendShape); d < n; ++d)
        {
            auto* blend = static_cast<DezBlendShape*>(geometry.GetDeformer(d, DezDeformer::eBlendShape));
            for (int c = 0; blend && c < blend->GetBlendShapeChannelCount(); ++c)
            {
                DezBlendShapeChannel* channel = blend->GetBlendShapeChannel(c);
                if (DezShape* shape = channel ? channel->GetTargetShape(0) : nullptr)
                    fn(geometry, *channel, *shape);
            }
        }
    });
}
} // namespace

bool DezWriterDez6::IsLeafRoll(const DezString& name)
{
    // The names are built on the first call and kept, since the test runs for the nodes of every
    // FK effector marker, both before and after the write.
    static const std::vector<std::string> kNames = Dez6WLeafRollNames();
    for (const std::string& leaf : kNames)
        if (name.Find((":" + leaf).c_str()) >= 0)
            return true;
    return false;
}

// Puts the two image sequence properties of a video on the given list, from which
// DezRestoreUnsupportedProperties later brings them back.
void Dez6WHideVideoSequence(KHiddenProperties& hidden, DezObject& video)
{
    for (const char* name : {"ImageSequence", "ImageSequenceOffset"})
    {
        DezProperty p = video.FindProperty(name);
        DezStoreUnsupportedProperty(hidden, &video, p);
    }
}

// Everything hidden through this method lands in mModifiedProperties, the one list that
// ReplaceUnsupportedProperties restores when its replace argument is false.
void DezWriterDez6::StoreUnsupportedProperty(DezObject* object, DezProperty& property)
{
    DezStoreUnsupportedProperty(mModifiedProperties, object, property);
}

// Works in two directions. With replace true it hides what the target version cannot hold and
// records it in mModifiedProperties; with replace false it restores that list, and the version is
// not looked at. The restoring call also brings back the character properties that
// HideNewCharacterProperties put on the list, so it is needed even for versions where the hiding
// call did not run.
void DezWriterDez6::ReplaceUnsupportedProperties(DezScene& scene, bool replace, int version)
{
    DezGlobalSettings* settings = scene.GetGlobalSettings();
    // The time markers of the global settings are flagged directly and do not go through
    // mModifiedProperties, so the restoring branch has to call this lambda again with false.
    // Missing settings or a missing property are skipped.
    auto markers = [settings](bool hidden)
    {
        if (!settings)
            return;
        for (const char* name : {"CurrentTimeMarker", "TimeMarker"})
        {
            DezProperty p = settings->FindProperty(name);
            if (!p.IsValid())
                continue;
            p.ModifyFlag(DezPropertyFlags::eNotSavable, hidden);
            // The children of "TimeMarker" carry their own flag, so each one is changed along with
            // the parent.
            if (std::string(name) == "TimeMarker")
                for (DezProperty child = p.GetChild(); child.IsValid(); child = child.GetSibling())
                    child.ModifyFlag(DezPropertyFlags::eNotSavable, hidden);
        }
    };
    if (!replace)
    {
        markers(false);
        DezRestoreUnsupportedProperties(mModifiedProperties);
        // The implementation object sees the list just while properties are hidden; the pointer is
        // dropped once the list has been restored.
        mImpl->mHiddenProperties = nullptr;
        return;
    }
    mImpl->mHiddenProperties = &mModifiedProperties;
    for (int i = 0, n = scene.GetSrcObjectCount(); i < n; ++i)
    {
        DezObject* object = scene.GetSrcObject(i);
        if (!object)
            continue;
        for (DezProperty p = object->GetFirstProperty(); p.IsValid(); p = object->GetNextProperty(p))
        {
            const DezDataType dataType = p.GetPropertyDataType();
            bool hide = false;
            // Two version limits apply. For 200611 both groups are hidden; for 200900 the small
            // and unsigned integers, the 64-bit integers and the half floats are hidden while
            // eDezDouble2, blobs, distances and dates stay; for 201000 neither group is hidden.
            switch (dataType.GetType())
            {
            case eDezChar:
            case eDezUChar:
            case eDezShort:
            case eDezUShort:
            case eDezUInt:
            case eDezLongLong:
            case eDezULongLong:
            case eDezHalfFloat:
                hide = version < 201000;
                break;
            case eDezDouble2:
            case eDezBlob:
            case eDezDistance:
            case eDezDateTime:
                hide = version < 200900;
                break;
            default:
                // Compound properties are recognised by comparing the whole data type, not by a
                // case label, and they follow the 200900 limit of the second group.
                hide = dataType == DezCompoundDT && version < 200900;
                break;
            }
            if (hide)
                StoreUnsupportedProperty(object, p);
        }
        // These properties are hidden by name whatever their type and whatever the version number,
        // in addition to the hiding by type above.
        auto hideNamed = [&](std::initializer_list<const char*> names)
        {
            for (const char* name : names)
            {
                DezProperty p = object->FindProperty(name);
                StoreUnsupportedProperty(object, p);
            }
        };
        if (object->Is<DezNode>())
            hideNamed({"Visibility Inheritance"});
        if (object->Is<DezVideo>())
            Dez6WHideVideoSequence(mModifiedProperties, *object);
        // The angles hidden here have already been copied to "HotSpot" and "Cone angle" by
        // Dez6WConvertLights, which must therefore run before this method.
        if (object->Is<DezLight>())
            hideNamed({"InnerAngle", "OuterAngle", "AreaLightShape", "LeftBarnDoor", "RightBarnDoor", "TopBarnDoor",
                       "BottomBarnDoor", "EnableBarnDoor"});
    }
    markers(true);
}

// Gives each geometry a property named after the target shape and fills it with the channel's
// DeformPercent, because the channels and shapes themselves are not saved. A shape "Smile" on a
// channel at 40 leaves the geometry with a property "Smile" of 40. Only the first layer of the
// first stack supplies a curve; without a layer or a curve the plain value is all that is carried
// over.
void DezWriterDez6::ConvertShapePropertyToOldStyle(DezScene& scene)
{
    DezAnimLayer* layer = Dez6WFirstLayer(scene);
    Dez6WForEachTargetChannel(scene, [&](DezGeometry& geometry, DezBlendShapeChannel& channel, DezShape& shape) {
        DezString name = shape.GetName();
        geometry.CreateShapeChannelProperties(name);
        DezProperty weight = geometry.FindProperty(name.Buffer());
        if (!weight.IsValid())
            return;
        weight.CopyValue(channel.DeformPercent);
        DezAnimCurve* curve = layer ? channel.DeformPercent.GetCurve(layer, false) : nullptr;
        if (!curve)
            return;
        // The curve is copied, not shared, so ConvertShapePropertyToNewStyle can later destroy the
        // copy without touching the channel's own animation.
        if (DezAnimCurve* copy = weight.GetCurve(layer, true))
            copy->CopyFrom(*curve, true);
    });
}

// Takes away the weight properties that ConvertShapePropertyToOldStyle added, together with their
// copied curves. The channels kept their own values throughout, so nothing has to be copied back.
void DezWriterDez6::ConvertShapePropertyToNewStyle(DezScene& scene)
{
    if (!scene.GetSrcObject<DezAnimStack>(0))
        return;
    DezAnimLayer* layer = Dez6WFirstLayer(scene);
    Dez6WForEachTargetChannel(scene, [&](DezGeometry& geometry, DezBlendShapeChannel&, DezShape& shape) {
        DezProperty weight = geometry.FindProperty(shape.GetName());
        if (!weight.IsValid())
            return;
        // The curve node and the curve are reached through the property, so both must be fetched
        // before the property is destroyed; afterwards there would be no way to find them.
        DezAnimCurveNode* node = layer ? weight.GetCurveNode(layer, false) : nullptr;
        DezAnimCurve* curve = layer ? weight.GetCurve(layer, false) : nullptr;
        weight.Destroy();
        if (curve)
            curve->Destroy();
        if (node)
            node->Destroy();
    });
}

namespace
{

// Cached effects have no DEZ 6 form, nor has a cache that serves cached effects and
// one other object. A cache that serves no cached effect (a vertex cache's) stays:
// hiding every cache with a single user would drop the vertex caches of the file.
void Dez6WHideCachedEffects(DezScene& scene)
{
    // The effects are hidden first, then the caches by counting users. A cache with one cached
    // effect and two users in all is hidden, since 2 equals 1 + 1. With one effect and three users
    // it stays, as two other objects still need it.
    Dez6WSetSavable(scene, DezCachedEffect::ClassId, false);
    const DezCriteria cachedEffects = DezCriteria::ObjectType(DezCachedEffect::ClassId);
    Dez6WForEachOfClass(scene, DezCache::ClassId, [&cachedEffects](DezObject& cache) {
        const int effects = cache.GetDstObjectCount(cachedEffects);
        if (effects > 0 && cache.GetDstObjectCount() == effects + 1)
            cache.SetObjectFlags(DezObject::eSavable, false);
    });
}

// Effector markers used only by leaf-roll nodes go with their nodes.
void Dez6WHideLeafRollEffectors(DezScene& scene)
{
    // Leaf-roll nodes are hidden even when their marker stays. One other node, or a null entry, is
    // enough to keep the marker savable.
    Dez6WForEachOfClass(scene, DezMarker::ClassId, [](DezObject& object) {
        auto& marker = static_cast<DezMarker&>(object);
        if (marker.GetType() != DezMarker::eEffectorFK)
            return;
        bool all = true;
        for (int i = 0; i < marker.GetNodeCount(); ++i)
        {
            DezNode* node = marker.GetNode(i);
            if (node && DezWriterDez6::IsLeafRoll(node->GetNameWithoutNameSpacePrefix()))
                node->SetObjectFlags(DezObject::eSavable, false);
            else
                all = false;
        }
        if (all)
            marker.SetObjectFlags(DezObject::eSavable, false);
    });
}

// Names for unnamed node attributes, deformers and sub-deformers.
void Dez6WNameUnnamedObjects(DezScene& scene)
{
    // The counter advances for named attributes too, so the number is the attribute's position in
    // the scene. If the fourth attribute has neither a name nor a node, it becomes "NodeAttribute
    // 3".
    int index = 0;
    Dez6WForEachOfClass(scene, DezNodeAttribute::ClassId, [&index](DezObject& object) {
        auto& attribute = static_cast<DezNodeAttribute&>(object);
        if (DezString(attribute.GetName()).IsEmpty())
        {
            DezString name;
            if (DezNode* node = attribute.GetNode(0))
                name = node->GetName();
            else
            {
                name = "NodeAttribute ";
                name += index;
            }
            attribute.SetInitialName(name.Buffer());
            attribute.SetName(name.Buffer());
        }
        ++index;
    });
    Dez6WForEachOfClass(scene, DezDeformer::ClassId, [](DezObject& object) {
        auto& deformer = static_cast<DezDeformer&>(object);
        if (!DezString(deformer.GetName()).IsEmpty())
            return;
        // The deformer borrows the name of the node that carries its attribute, so a skin on node
        // "Body" becomes "Skin Body". A deformer with no attribute, or whose attribute has no
        // node, keeps its empty name.
        DezObject* attribute = deformer.GetDstObject(DezCriteria::ObjectType(DezNodeAttribute::ClassId), 0);
        DezNode* node = attribute ? static_cast<DezNodeAttribute*>(attribute)->GetNode(0) : nullptr;
        if (!node)
            return;
        const DezDeformer::EDeformerType type = deformer.GetDeformerType();
        DezString name = type == DezDeformer::eSkin ? "Skin " : type == DezDeformer::eVertexCache ? "VertexCache " : " ";
        name += node->GetName();
        deformer.SetInitialName(name.Buffer());
        deformer.SetName(name.Buffer());
    });
    Dez6WForEachOfClass(scene, DezSubDeformer::ClassId, [](DezObject& object) {
        if (!DezString(object.GetName()).IsEmpty())
            return;
        // A sub-deformer is named when its first source is a node: with "Hip" as the source it
        // becomes "Cluster Hip". Any other first source leaves it unnamed.
        DezObject* source = object.GetSrcObject(0);
        if (!source || !source->Is<DezNode>())
            return;
        DezString name("Cluster ");
        name += source->GetName();
        object.SetInitialName(name.Buffer());
        object.SetName(name.Buffer());
    });
}

// Area lights become point lights; the light angles get their old names.
void Dez6WConvertLights(DezScene& scene)
{
    Dez6WForEachOfClass(scene, DezLight::ClassId, [&scene](DezObject& object) {
        auto& light = static_cast<DezLight&>(object);
        // The converted light is remembered in gAreaLights, because after the change it can no
        // longer be told from a real point light. PostprocessScene turns exactly the lights on
        // that list back.
        if (light.LightType.Get() == DezLight::eArea)
        {
            light.LightType.Set(DezLight::ePoint);
            gAreaLights.push_back(&light);
        }
        for (const auto& angle : {std::pair<const char*, const char*>{"HotSpot", "InnerAngle"},
                                  std::pair<const char*, const char*>{"Cone angle", "OuterAngle"}})
        {
            DezProperty current = light.FindProperty(angle.second);
            DezProperty old = light.FindProperty(angle.first);
            // An old property that already exists is reused, otherwise one is created as a double.
            // If the light has no current angle to read from, the pair is skipped.
            if (!old.IsValid())
                old = DezProperty::Create(&light, DezDoubleDT, angle.first, "", true);
            if (!old.IsValid() || !current.IsValid())
                continue;
            old.ModifyFlag(DezPropertyFlags::eAnimatable, true);
            old.CopyValue(current);
            DezAnimUtilities::ShareAnimCurves(old, current, &scene);
        }
    });
}

// Constrained objects become destinations of their links; this stays after the write.
void Dez6WLinkConstrainedObjectsAsDestinations(DezScene& scene)
{
    DezLinkConstrainedObjectsAsDestinations(scene);
}

// Animation reaches the file through the takes only.
void Dez6WHideAnimationObjects(DezScene& scene)
{
    // Entries of an earlier write must not be applied again. The whole flag word is stored for
    // each object, so one that was not savable before the write gets that state back too. The
    // listed objects have to stay alive until PostprocessScene has used the list.
    gAnimObjectsFlags.clear();
    for (const DezClassId* const* c = Dez6WAnimationClasses(); *c; ++c)
        Dez6WForEachOfClass(scene, **c, [](DezObject& object) {
            gAnimObjectsFlags.emplace_back(&object, object.GetAllObjectFlags());
            object.SetObjectFlags(DezObject::eSavable, false);
        });
}

} // namespace

// Every stack is written as a take, and a take is known by its name: a stack
// without a name, or with the name of an earlier one, gets a name no other stack
// has for the write.
void DezWriterDez6::NameTakes(DezScene& scene)
{
    // Two passes are needed. The first collects every name in the scene, so that a new name cannot
    // clash with a stack that comes later; the second renames. With stacks "Run", "Run" and "Run
    // 1", the second stack tries "Run 1", finds it taken and becomes "Run 2", while the third
    // keeps its name.
    mRenamedStacks.clear();
    std::set<std::string> names;
    Dez6WForEachOfClass(scene, DezAnimStack::ClassId, [&](DezObject& stack) { names.insert(stack.GetName()); });
    std::set<std::string> given;
    Dez6WForEachOfClass(scene, DezAnimStack::ClassId, [&](DezObject& stack) {
        std::string name = stack.GetName();
        if (!name.empty() && given.insert(name).second)
            return;
        const std::string base = name.empty() ? "Take" : name;
        // An empty name enters the loop through the first test and leaves it as "Take 1", or the
        // next free number.
        for (int k = 1; name.empty() || names.count(name); ++k)
            name = base + " " + std::to_string(k);
        names.insert(name);
        given.insert(name);
        // The old name is stored before SetName replaces it, paired with the stack itself, so
        // PostprocessScene needs no search by name.
        mRenamedStacks.emplace_back(&stack, DezString(stack.GetName()));
        stack.SetName(name.c_str());
    });
}

// The character and control-set properties newer than DEZ 6 (roll extraction, leaf
// rolls, stretch and reach) are hidden for the write; characters take their legacy values.
void DezWriterDez6::HideNewCharacterProperties(DezScene& scene)
{
    static const char* const kCharacterProperties[] = {
        "RealisticShoulder",        "CollarStiffnessX",         "CollarStiffnessY",        "CollarStiffnessZ",
        "ExtraCollarRatio",         "LeftLegMaxExtensionAngle", "RightLegMaxExtensionAngle", "LeftArmMaxExtensionAngle",
        "RightArmMaxExtensionAngle", "StretchStartArmsAndLegs", "StretchStopArmsAndLegs",  "SnSScaleArmsAndLegs",
        "SnSReachLeftWrist",        "SnSReachRightWrist",       "SnSReachLeftAnkle",       "SnSReachRightAnkle",
        "SnSScaleSpine",            "SnSScaleSpineChildren",    "SnSSpineFreedom",         "SnSReachChestEnd",
        "SnSScaleNeck",             "SnSNeckFreedom",           "SnSReachHead"};
    static const std::vector<std::string> kLeafRolls = Dez6WLeafRollNames();
    Dez6WForEachOfClass(scene, DezCharacter::ClassId, [this](DezObject& object) {
        auto& character = static_cast<DezCharacter&>(object);
        auto hide = [&](const std::string& name)
        {
            DezProperty p = character.FindProperty(name.c_str());
            StoreUnsupportedProperty(&character, p);
        };
        // Roll properties come in threes: for "LeftArmRollEx" the names "LeftArmRollExLink" and
        // "LeftArmRollExMode" are hidden as well.
        auto withVariants = [&](const std::string& name)
        {
            hide(name);
            hide(name + "Link");
            hide(name + "Mode");
        };
        for (const char* limb : kDez6WLimbs)
            withVariants(std::string(limb) + "RollEx");
        for (const char* name : kCharacterProperties)
            hide(name);
        for (const std::string& name : kLeafRolls)
            withVariants(name);
        for (const char* limb : {"LeftLeg", "RightLeg", "LeftArm", "RightArm"})
            hide(std::string(limb) + "FullRollExtraction");
        // RestoreValuesFromLegacySave in PostprocessScene is the counterpart of this call, so the
        // two must stay paired.
        character.SetValuesForLegacySave(0);
    });
    // On control-set plugs just the bare leaf-roll names are hidden, without the Link and Mode
    // variants.
    Dez6WForEachOfClass(scene, DezControlSetPlug::ClassId, [this](DezObject& plug) {
        for (const std::string& name : kLeafRolls)
        {
            DezProperty p = plug.FindProperty(name.c_str());
            StoreUnsupportedProperty(&plug, p);
        }
    });
}

// The order of the steps matters. Shape weights are converted before the animation objects are
// hidden, so that the newly created curves are hidden too. Light angles are copied before their
// new properties are hidden. Encoding comes last, because the earlier steps compare and build
// plain names, and the names they hand out must be encoded as well.
bool DezWriterDez6::PreprocessScene(DezScene& scene)
{
    NameTakes(scene);
    ConvertShapePropertyToOldStyle(scene);
    for (const DezClassId* const* c = Dez6WHiddenClasses(); *c; ++c)
        Dez6WSetSavable(scene, **c, false);

    Dez6WHideCachedEffects(scene);
    Dez6WHideLeafRollEffectors(scene);
    Dez6WNameUnnamedObjects(scene);
    Dez6WConvertLights(scene);
    Dez6WLinkConstrainedObjectsAsDestinations(scene);

    const int version = DezFileVersionStrToInt(mFileVersion.Buffer());
    bool moveTextures = false;
    for (const char* name : kDez6WMoveTexturesVersions)
        moveTextures = moveTextures || mFileVersion == name;
    if (moveTextures)
    {
        ReplaceUnsupportedProperties(scene, true, version);
        MoveTexturesToLayerElements(scene);
    }
    HideNewCharacterProperties(scene);
    Dez6WHideAnimationObjects(scene);

    DezRenamingStrategyDez6 renaming;
    renaming.EncodeScene(&scene);
    return true;
}

// Undoes the temporary changes of PreprocessScene and must follow it on the same scene, with the
// same file version, since the lists it reads hold pointers to objects of that scene.
bool DezWriterDez6::PostprocessScene(DezScene& scene)
{
    for (auto& [stack, name] : mRenamedStacks)
        stack->SetName(name.Buffer());
    mRenamedStacks.clear();
    for (const DezClassId* const* c = Dez6WHiddenClasses(); *c; ++c)
        Dez6WSetSavable(scene, **c, true);
    Dez6WSetSavable(scene, DezCachedEffect::ClassId, true);
    Dez6WSetSavable(scene, DezCache::ClassId, true);
    Dez6WForEachOfClass(scene, DezMarker::ClassId, [](DezObject& object) {
        auto& marker = static_cast<DezMarker&>(object);
        if (marker.GetType() != DezMarker::eEffectorFK)
            return;
        for (int i = 0; i < marker.GetNodeCount(); ++i)
            if (DezNode* node = marker.GetNode(i))
                if (IsLeafRoll(node->GetNameWithoutNameSpacePrefix()))
                    node->SetObjectFlags(DezObject::eSavable, true);
        marker.SetObjectFlags(DezObject::eSavable, true);
    });
    // Each object gets its own flag word back, also when the scene's order changed.
    for (const auto& [object, flags] : gAnimObjectsFlags)
        object->SetAllObjectFlags(flags);
    // The flag words have to be back before ConvertShapePropertyToNewStyle runs below: the list
    // also holds the weight curves made for the write, and that method destroys them.
    gAnimObjectsFlags.clear();
    for (DezLight* light : gAreaLights)
        light->LightType.Set(DezLight::eArea);
    gAreaLights.clear();
    // The old angle properties were needed for the write alone. InnerAngle and OuterAngle kept
    // their values, so nothing is copied back.
    Dez6WForEachOfClass(scene, DezLight::ClassId, [](DezObject& light) {
        for (const char* name : {"HotSpot", "Cone angle"})
        {
            DezProperty p = light.FindProperty(name);
            if (p.IsValid())
                p.Destroy();
        }
    });
    Dez6WForEachOfClass(scene, DezCharacter::ClassId,
                   [](DezObject& character) { static_cast<DezCharacter&>(character).RestoreValuesFromLegacySave(); });
    int version = DezFileVersionStrToInt(mFileVersion.Buffer());
    // A version string that gives no number is treated as 6100, which leads to the texture
    // reconnection below and to a result of true.
    if (version == -1)
        version = 6100;
    ReplaceUnsupportedProperties(scene, false, version);
    // The comparison is strict, so 201000 itself goes on to the texture reconnection, matching
    // "DEZ201000" in the list of versions whose textures were moved.
    if (version > 201000)
    {
        ConvertShapePropertyToNewStyle(scene);
        return false;
    }
    ConnectLayerTexturesToMaterials(scene);
    ConvertShapePropertyToNewStyle(scene);
    // From here 200611 returns true, while 200900 and 201000 return false.
    return version <= 200899;
}

// Without a manager no converter can be built, and the textures stay where they are.
void DezWriterDez6::MoveTexturesToLayerElements(DezScene& scene)
{
    if (DezManager* manager = scene.GetDezManager())
        DezMaterialConverter(*manager).AssignTexturesToLayerElements(scene);
}

// The counterpart of MoveTexturesToLayerElements, called after the write for versions up to
// 201000.
void DezWriterDez6::ConnectLayerTexturesToMaterials(DezScene& scene)
{
    if (DezManager* manager = scene.GetDezManager())
        DezMaterialConverter(*manager).ConnectTexturesToMaterials(scene);
}

} // namespace diviva
