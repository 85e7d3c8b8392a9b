// "Model" blocks: the node's general parameters, limits and target, the lists of
// its animated and user properties, the fields of its node attribute, the default
// values of its channels and its children list; and the scene's "Switcher" block.
#include "diviva/fileio/dez5/dezwriterdez5impl.h"

#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimutilities.h"
#include "diviva/animation/kdatatypes.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/math/dezmath.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezlimitsutilities.h"
#include "diviva/scenegraph/dezmarker.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezopticalreference.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezskeleton.h"

#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

namespace diviva
{

namespace
{

// Reads a property by name as a double. The 0.0 set beforehand is the result when the object has
// no such property, so a missing or misspelled name puts a zero in the file and raises no error.
// The three readers below work the same way, with 0, false and (0, 0, 0) as their fallbacks.
double Dez5WDouble(const DezObject& object, const char* name)
{
    const DezProperty p = object.FindProperty(name);
    double value = 0.0;
    if (p.IsValid())
        p.Get(&value, eDezDouble);
    return value;
}

// Also serves on/off settings such as ShowLabel, UseDepthOfField and UseFrameColor, whose fields
// in the file are integers and not written with FieldWriteB.
int Dez5WInt(const DezObject& object, const char* name)
{
    const DezProperty p = object.FindProperty(name);
    int value = 0;
    if (p.IsValid())
        p.Get(&value, eDezInt);
    return value;
}

// With false as the fallback, a missing back plate property leaves its bit clear in the
// DisplayMode mask that WriteCamera builds.
bool Dez5WBool(const DezObject& object, const char* name)
{
    const DezProperty p = object.FindProperty(name);
    bool value = false;
    if (p.IsValid())
        p.Get(&value, eDezBool);
    return value;
}

// Used for positions and colours alike, so a missing property comes out as the origin or as black.
DezDouble3 Dez5WDouble3(const DezObject& object, const char* name)
{
    const DezProperty p = object.FindProperty(name);
    DezDouble3 value(0, 0, 0);
    if (p.IsValid())
        p.Get(&value, eDezDouble3);
    return value;
}

// Puts three numbers into a single field. The begin and end calls have to enclose the three
// values, since that pair is what ties them to one name.
void Dez5WWrite3(DezIO& io, const char* name, double x, double y, double z)
{
    io.FieldWriteBegin(name);
    io.FieldWriteD(x);
    io.FieldWriteD(y);
    io.FieldWriteD(z);
    io.FieldWriteEnd();
}

void Dez5WWrite3(DezIO& io, const char* name, const DezDouble3& value)
{
    Dez5WWrite3(io, name, value[0], value[1], value[2]);
}

bool Dez5WIsZero(const DezVector4& v)
{
    constexpr double kTolerance = 0.000001;
    return std::fabs(v[0]) <= kTolerance && std::fabs(v[1]) <= kTolerance && std::fabs(v[2]) <= kTolerance;
}

/// Whether a property's channel X, Y or Z holds keys.
bool Dez5WColorAnimated(DezObject* object, const char* property)
{
    // One keyed component is enough: a colour with keys on "Y" alone gets listed as a whole,
    // because the lists in WriteNodeAnimatedProperties name properties and not their channels.
    for (const char* channel : {"X", "Y", "Z"})
        if (DezAnimUtilities::IsChannelAnimated(object, property, channel))
            return true;
    return false;
}

} // namespace

// ---- The node walk ----------------------------------------------------------------------

bool DezWriterDez5_Impl::WriteNode(DezNode* parent)
{
    // Having nothing to walk counts as success, so a null parent writes nothing and returns true.
    if (!parent)
        return true;
    // The parent itself gets no block, only the nodes below it. The lambda passes a reference and
    // so picks the overload for a single node, which closes its block before it returns. The
    // blocks therefore stand side by side, and the hierarchy is carried by the "Children" lists.
    Dez5ForEachDescendant(*parent, [this](DezNode& child) { WriteNode(child); });
    return true;
}

// Writes one complete "Model" block. The three calls in the middle must stay between begin and
// end, as they write fields into the block that WriteNodeBegin leaves open. Their results are not
// passed on: a node without a scene gets no default channels, yet the method still returns true.
bool DezWriterDez5_Impl::WriteNode(DezNode& node)
{
    WriteNodeBegin(node);
    WriteNodeParameters(node);
    WriteNodeDefaultAttributes(node);
    WriteNodeChildrenList(node);
    WriteNodeEnd(node);
    return true;
}

// Leaves both the field and its block open; WriteNodeEnd must follow for the same node. The name
// includes the namespace prefix, the same form that "Children", "LookAtModel" and "UpVectorModel"
// use to refer to a node.
void DezWriterDez5_Impl::WriteNodeBegin(DezNode& node)
{
    mIO->FieldWriteBegin("Model");
    mIO->FieldWriteS(node.GetNameWithNameSpacePrefix());
    mIO->FieldWriteBlockBegin();
}

// Closes in the reverse order of WriteNodeBegin: first the block, then the field that holds it.
void DezWriterDez5_Impl::WriteNodeEnd(DezNode& /*node*/)
{
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
}

// Writes the fields that describe a node without opening a block of its own. WriteNode calls it
// inside "Model" and the scene's WriteCameraSwitcher inside "Switcher", so a change here affects
// both blocks.
bool DezWriterDez5_Impl::WriteNodeParameters(DezNode& node)
{
    mIO->FieldWriteI("Version", 194);
    mIO->FieldWriteB("MultiLayer", false);
    mIO->FieldWriteI("MultiTake", 0);
    // The field appears for hidden nodes only; a visible node is marked by its absence.
    if (!node.GetVisibility())
        mIO->FieldWriteC("Hidden", "True");
    // A code of zero means there is no letter for this shading mode, and the field is then left
    // out.
    const char shading = DezShadingModeCode(static_cast<int>(node.GetShadingMode()));
    if (shading)
        mIO->FieldWriteCH("Shading", shading);
    // A culling value other than the two named ones is written as "CullingOff", so the field is
    // present for every node.
    const int culling = node.mCullingType;
    mIO->FieldWriteC("Culling", culling == DezNode::eCullingOnCCW ? "CullingOnCCW"
                                : culling == DezNode::eCullingOnCW ? "CullingOnCW"
                                                                   : "CullingOff");
    WriteNodeLimits(node);
    WriteNodeTarget(node);
    WriteNodeAnimatedProperties(node);
    WriteNodeAttribute(node);
    // The generic property block belongs to version 6 and later. For earlier versions the node is
    // described by the fields written above alone.
    if (!mIO->IsBeforeVersion6())
    {
        // Has to run before WriteProperties, which reads the node's properties as they are at that
        // moment; swapped, the block would hold the values from before the update. Note that this
        // changes the node and not just the file.
        node.UpdatePropertiesFromPivotsAndLimits();
        WriteProperties(&node);
    }
    return true;
}

// Writes the "Limits" block. Field names are put together from a kind letter, an axis and a
// suffix, so "T", "X" and "Min" give "TXMin". Values equal to their default are mostly left out,
// and a kind set to automatic gets nothing beyond its "Auto" flag.
void DezWriterDez5_Impl::WriteNodeLimits(DezNode& node)
{
    DezLimitsUtilities limits(&node);
    using EType = DezLimitsUtilities::EType;
    static constexpr EType kKinds[] = {DezLimitsUtilities::eTranslation, DezLimitsUtilities::eRotation,
                                       DezLimitsUtilities::eScaling};
    static constexpr const char* kLetters[] = {"T", "R", "S"};
    static constexpr const char* kAxes[] = {"X", "Y", "Z"};
    mIO->FieldWriteBegin("Limits");
    mIO->FieldWriteBlockBegin();
    // Filled by the first loop and used by all the later steps to skip a kind. The index follows
    // kKinds and kLetters, whose orders must stay the same: 0 is translation, 1 rotation, 2
    // scaling.
    bool automatic[3];
    for (int k = 0; k < 3; ++k)
    {
        automatic[k] = limits.GetAuto(kKinds[k]);
        mIO->FieldWriteI((DezString(kLetters[k]) + "Auto").Buffer(), automatic[k] ? 1 : 0);
    }
    // A separate loop keeps the three "Auto" fields together ahead of the "Enable" ones. With
    // rotation automatic, the result is TAuto, RAuto, SAuto, TEnable, SEnable.
    for (int k = 0; k < 3; ++k)
        if (!automatic[k])
            mIO->FieldWriteI((DezString(kLetters[k]) + "Enable").Buffer(), limits.GetEnable(kKinds[k]) ? 1 : 0);
    static constexpr const char* kWhat[] = {"Default", "Min", "Max"};
    // The suffix is the outer loop, so the file has the defaults of translation, rotation and
    // scaling first, then the minimums, then the maximums.
    for (int w = 0; w < 3; ++w)
        for (int k = 0; k < 3; ++k)
        {
            if (automatic[k])
                continue;
            const DezVector4 value = w == 0   ? limits.GetDefault(kKinds[k])
                                     : w == 1 ? limits.GetMin(kKinds[k])
                                              : limits.GetMax(kKinds[k]);
            // The value that needs no field: 1 for scaling and 0 for the other two. A scaling
            // minimum of (1, 0.5, 1) thus gives just "SYMin" with 0.5, while a translation minimum
            // of (0, -5, 0) gives just "TYMin" with -5.
            const double neutral = kKinds[k] == DezLimitsUtilities::eScaling ? 1.0 : 0.0;
            for (int a = 0; a < 3; ++a)
                if (!(value[a] == neutral)) // a NaN differs as well
                    mIO->FieldWriteD((DezString(kLetters[k]) + kAxes[a] + kWhat[w]).Buffer(), value[a]);
        }
    // Index 1 is rotation, the one kind with extra settings. They follow the same economy: type 1,
    // clamp type 0, a zero axis component and an axis length of 1 are left out.
    if (!automatic[1])
    {
        const int type = static_cast<int>(limits.GetRotationType());
        if (type != 1)
            mIO->FieldWriteI("RType", type);
        const int clamp = limits.GetRotationClampType();
        if (clamp != 0)
            mIO->FieldWriteI("RClampType", clamp);
        const DezVector4 axis = limits.GetRotationAxis();
        for (int a = 0; a < 3; ++a)
            if (axis[a] != 0.0)
                mIO->FieldWriteD((DezString("R") + kAxes[a] + "Axis").Buffer(), axis[a]);
        if (limits.GetAxisLength() != 1.0)
            mIO->FieldWriteD("AxisLen", limits.GetAxisLength());
    }
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
}

void DezWriterDez5_Impl::WriteNodeTarget(DezNode& node)
{
    // The two rotation offsets are written only along with a target; without one they are skipped
    // even when they are not zero.
    if (DezNode* target = node.GetTarget())
    {
        mIO->FieldWriteS("LookAtModel", target->GetNameWithNameSpacePrefix());
        // Written when set: the reader takes them as given, and leaving out a rotation
        // that is not zero would lose it.
        const DezVector4 post = node.GetPostTargetRotation();
        if (!Dez5WIsZero(post))
            Dez5WWrite3(*mIO, "PostTargetRotation", post[0], post[1], post[2]);
        const DezVector4 up = node.GetTargetUpVector();
        if (!Dez5WIsZero(up))
            Dez5WWrite3(*mIO, "UpTargetRotation", up[0], up[1], up[2]);
    }
    // Independent of the target above, so an up node is written even if the node looks at nothing.
    if (DezNode* up = node.GetTargetUp())
        mIO->FieldWriteS("UpVectorModel", up->GetNameWithNameSpacePrefix());
}

// Writes two parallel lists, "AnimatedProperty" with member names and "Animated" with property
// names, and then one "UserProperty" block for each user-defined property. Both lists come from
// the same pairs, so entry n of one matches entry n of the other.
void DezWriterDez5_Impl::WriteNodeAnimatedProperties(DezNode& node)
{
    // Pairs of (member name, property name), in the order written.
    std::vector<std::pair<DezString, DezString>> entries{{"mTranslationProperty", "Lcl Translation"},
                                                         {"mRotationProperty", "Lcl Rotation"},
                                                         {"mScalingProperty", "Lcl Scaling"}};
    // The three transform properties above are listed whether or not they have keys. Visibility,
    // like the attribute properties below, is added only when it is animated.
    if (IsChannelAnimated(&node, &sgKDataTypeVisibility))
        entries.emplace_back("mVisibilityProperty", "Visibility");
    DezNodeAttribute* attribute = node.GetNodeAttribute();
    // A node without an attribute gets -1, which is meant to match none of the types tested below,
    // so the pointer is not used in that case.
    const int type = attribute ? static_cast<int>(attribute->GetAttributeType()) : -1;
    if (type == DezNodeAttribute::eLight)
    {
        // The key test looks at the node and not at its attribute, as do the other tests here.
        if (Dez5WColorAnimated(&node, "Color"))
            entries.emplace_back("mLightColor", "Color");
    }
    else if (type == DezNodeAttribute::eCameraSwitcher)
    {
    }
    else if (type == DezNodeAttribute::eCamera)
    {
        if (Dez5WColorAnimated(&node, "BackgroundColor"))
            entries.emplace_back("mBackColorProperty", "BackgroundColor");
    }
    else if (type == DezNodeAttribute::eMarker)
    {
        // Occlusion applies to optical markers and the two reach values to IK effectors; another
        // kind of marker adds no entry.
        const auto markerType = static_cast<DezMarker*>(attribute)->GetType();
        if (markerType == DezMarker::eOptical && IsChannelAnimated(&node, &sgKDataTypeOcclusion))
            entries.emplace_back("Occlusion", "Occlusion");
        if (markerType == DezMarker::eEffectorIK)
        {
            if (IsChannelAnimated(&node, &sgKDataTypeIKReachTranslation))
                entries.emplace_back("IK Reach Translation", "IK Reach Translation");
            if (IsChannelAnimated(&node, &sgKDataTypeIKReachRotation))
                entries.emplace_back("IK Reach Rotation", "IK Reach Rotation");
        }
    }
    // Kept so that the "UserProperty" blocks further down come in the same order as the names in
    // the two lists. User properties go in whether they have keys or not.
    std::vector<DezProperty> user;
    for (DezProperty p = node.GetFirstProperty(); p.IsValid(); p = node.GetNextProperty(p))
        if (p.GetFlag(DezPropertyFlags::eUserDefined))
        {
            user.push_back(p);
            DezString name = p.GetName();
            // Strips the name in place, working on a local copy. The same step is repeated for the
            // "Name" field below, so that the name in the block agrees with the one in the lists.
            RemoveTypeIdentifierFromName(name);
            entries.emplace_back(name, name);
        }
    mIO->FieldWriteBegin("AnimatedProperty");
    for (const auto& entry : entries)
        mIO->FieldWriteS(entry.first);
    mIO->FieldWriteEnd();
    mIO->FieldWriteBegin("Animated");
    for (const auto& entry : entries)
        mIO->FieldWriteS(entry.second);
    mIO->FieldWriteEnd();

    // These blocks hold the name, type, label and limits of a property, but not its value.
    for (const DezProperty& p : user)
    {
        DezString name = p.GetName();
        RemoveTypeIdentifierFromName(name);
        mIO->FieldWriteBegin("UserProperty");
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteS("Name", name);
        const DezDataType dataType = p.GetPropertyDataType();
        // An invalid data type still gives a "Type" field, with empty text.
        mIO->FieldWriteC("Type", dataType.Valid() ? dataType.GetName() : "");
        mIO->FieldWriteS("Label", p.GetLabel(true));
        // Only a limit that is set gives a field: an unset one has no value to write.
        if (p.HasMinLimit())
        {
            const double min = p.GetMinLimit();
            // Lets finite limits through and drops negative infinity. A NaN fails the comparison
            // too, so neither reaches the file.
            if (min >= -DBL_MAX)
                mIO->FieldWriteD("Min", min);
        }
        if (p.HasMaxLimit())
        {
            const double max = p.GetMaxLimit();
            // The counterpart for the upper limit: positive infinity and NaN are dropped, and
            // DBL_MAX itself is still written.
            if (max <= DBL_MAX)
                mIO->FieldWriteD("Max", max);
        }
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
}

// Chooses the writer by attribute type. The static casts rely on GetAttributeType matching the
// real class, so a new case must pair the two correctly.
void DezWriterDez5_Impl::WriteNodeAttribute(DezNode& node)
{
    DezNodeAttribute* attribute = node.GetNodeAttribute();
    if (!attribute)
    {
        // A node without an attribute is described as a null of default size, which gives the
        // block a "Type" field.
        WriteNull(nullptr);
        return;
    }
    // With this option off, meshes, nurbs and patches are replaced by nulls: the node keeps its
    // place and transform in the file and loses its geometry. The option counts as on when it is
    // not set.
    const bool models = GetOption(kExportDezModel, true);
    switch (attribute->GetAttributeType())
    {
    case DezNodeAttribute::eNull:
        WriteNull(static_cast<DezNull*>(attribute));
        break;
    case DezNodeAttribute::eMarker:
        // Takes the node and not the attribute, because WriteMarker must also ask whether the
        // node's reach channels are animated.
        WriteMarker(node);
        break;
    case DezNodeAttribute::eSkeleton:
        WriteSkeleton(static_cast<DezSkeleton&>(*attribute));
        break;
    case DezNodeAttribute::eMesh:
        if (models)
            WriteMesh(static_cast<DezMesh&>(*attribute));
        else
            WriteNull(nullptr);
        break;
    case DezNodeAttribute::eNurbs:
        if (models)
            WriteNurb(static_cast<DezNurbs&>(*attribute));
        else
            WriteNull(nullptr);
        break;
    case DezNodeAttribute::ePatch:
        if (models)
            WritePatch(static_cast<DezPatch&>(*attribute));
        else
            WriteNull(nullptr);
        break;
    case DezNodeAttribute::eCamera:
        WriteCamera(static_cast<DezCamera&>(*attribute), false);
        break;
    case DezNodeAttribute::eCameraSwitcher:
        WriteCameraSwitcher(static_cast<DezCameraSwitcher&>(*attribute));
        break;
    case DezNodeAttribute::eLight:
        WriteLight(static_cast<DezLight&>(*attribute));
        break;
    case DezNodeAttribute::eOpticalReference:
        WriteOpticalReference(static_cast<DezOpticalReference&>(*attribute));
        break;
    // Attribute types without a writer here add no fields while models are exported, and become
    // nulls when they are not.
    default:
        if (!models)
            WriteNull(nullptr);
        break;
    }
}

// ---- Node attributes ------------------------------------------------------------------------

bool DezWriterDez5_Impl::WriteNull(DezNull* null)
{
    // Called with a null pointer as well, for nodes that have no attribute or whose geometry is
    // not exported. The size is then 100.0, and the fields are otherwise the same.
    mIO->FieldWriteC("Type", "Null");
    mIO->FieldWriteC("TypeFlags", "Null");
    mIO->FieldWriteBegin("Properties");
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteI("Version", 100);
    mIO->FieldWriteD("Size", null ? null->Size.Get() : 100.0);
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return true;
}

bool DezWriterDez5_Impl::WriteOpticalReference(DezOpticalReference& /*reference*/)
{
    mIO->FieldWriteC("Type", "Optical");
    mIO->FieldWriteC("TypeFlags", "Marker");
    return true;
}

// Roots and effectors share one form, limbs and limb nodes another. The two limb forms differ in
// their "Type" and in "LimbLength", which limbs alone have.
bool DezWriterDez5_Impl::WriteSkeleton(DezSkeleton& skeleton)
{
    const DezSkeleton::EType type = skeleton.GetSkeletonType();
    // Shared by both limb cases. Unlike the root's "Properties" block, it also holds the colour.
    auto limbProperties = [&]()
    {
        mIO->FieldWriteBegin("Properties");
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteI("Version", 100);
        mIO->FieldWriteD("Size", skeleton.Size.Get());
        const DezColor color = skeleton.GetLimbNodeColor();
        Dez5WWrite3(*mIO, "Color", color.mRed, color.mGreen, color.mBlue);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    };
    switch (type)
    {
    // An effector is written as "Root", so the file does not keep the difference between the two.
    // "TypeFlags" has three values here, hence the explicit begin and end around them.
    case DezSkeleton::eRoot:
    case DezSkeleton::eEffector:
        mIO->FieldWriteC("Type", "Root");
        mIO->FieldWriteBegin("TypeFlags");
        mIO->FieldWriteC("Null");
        mIO->FieldWriteC("Skeleton");
        mIO->FieldWriteC("Root");
        mIO->FieldWriteEnd();
        mIO->FieldWriteBegin("Properties");
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteI("Version", 100);
        mIO->FieldWriteD("Size", skeleton.Size.Get());
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
        break;
    case DezSkeleton::eLimb:
        mIO->FieldWriteC("Type", "Limb");
        mIO->FieldWriteC("TypeFlags", "Skeleton");
        mIO->FieldWriteD("LimbLength", skeleton.LimbLength.Get());
        limbProperties();
        break;
    case DezSkeleton::eLimbNode:
        mIO->FieldWriteC("Type", "LimbNode");
        mIO->FieldWriteC("TypeFlags", "Skeleton");
        limbProperties();
        break;
    // Another skeleton type writes nothing, and the method still returns true.
    default:
        break;
    }
    return true;
}

// Writes the type, a "Properties" block, the reach values of an IK effector and a "Color" channel.
// The attribute is cast without a type check, so the caller must have made sure that the node
// holds a marker.
bool DezWriterDez5_Impl::WriteMarker(DezNode& node)
{
    auto* marker = static_cast<DezMarker*>(node.GetNodeAttribute());
    if (!marker)
        return true;
    switch (marker->GetType())
    {
    case DezMarker::eStandard:
        mIO->FieldWriteC("Type", "Marker");
        break;
    case DezMarker::eOptical:
        mIO->FieldWriteC("Type", "OpticalMarker");
        break;
    case DezMarker::eEffectorIK:
        mIO->FieldWriteC("Type", "IKEffector");
        break;
    case DezMarker::eEffectorFK:
        mIO->FieldWriteC("Type", "FKEffector");
        break;
    // An unlisted marker type gets no "Type" field, but the flags, properties and colour channel
    // below are still written.
    default:
        break;
    }
    mIO->FieldWriteC("TypeFlags", "Marker");
    // Read once and used twice, in the "Properties" block and in the "Color" channel below, so the
    // two places agree.
    const DezDouble3 color = Dez5WDouble3(*marker, "Color");
    mIO->FieldWriteBegin("Properties");
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteI("Version", 100);
    mIO->FieldWriteI("Look", Dez5WInt(*marker, "Look"));
    mIO->FieldWriteD("Size", Dez5WDouble(*marker, "Size"));
    Dez5WWrite3(*mIO, "Color", color);
    mIO->FieldWriteI("ShowLabel", Dez5WInt(*marker, "ShowLabel"));
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    // A reach value is written as a plain field only while its channel has no keys. Translation
    // and rotation are tested separately, so one can be a field here while the other is listed as
    // animated by WriteNodeAnimatedProperties.
    if (marker->GetType() == DezMarker::eEffectorIK)
    {
        if (!IsChannelAnimated(&node, &sgKDataTypeIKReachTranslation))
            mIO->FieldWriteD("IKReachTranslation", marker->GetDefaultIKReachTranslation());
        if (!IsChannelAnimated(&node, &sgKDataTypeIKReachRotation))
            mIO->FieldWriteD("IKReachRotation", marker->GetDefaultIKReachRotation());
    }
    // Builds the nested channel by hand: an outer "Color" channel with one inner channel per axis,
    // each holding its default. A colour of (1, 0.5, 0) gives X 1, Y 0.5 and Z 0.
    mIO->FieldWriteBegin("Channel");
    mIO->FieldWriteC("Color");
    mIO->FieldWriteBlockBegin();
    static constexpr const char* kAxes[] = {"X", "Y", "Z"};
    for (int a = 0; a < 3; ++a)
    {
        mIO->FieldWriteBegin("Channel");
        mIO->FieldWriteC(kAxes[a]);
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteD("Default", color[a]);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return true;
}

// Writes the fields of the switcher's node attribute, reached through WriteNodeAttribute. The
// overload that takes a scene writes the surrounding "Switcher" block and gets here by way of
// WriteNodeParameters.
bool DezWriterDez5_Impl::WriteCameraSwitcher(DezCameraSwitcher& switcher)
{
    // The reader takes a model without "Type" for a mesh: the switcher says what it is.
    mIO->FieldWriteC("Type", "CameraSwitcher");
    mIO->FieldWriteC("AnimationMode", "Global");
    mIO->FieldWriteI("Version", 100);
    mIO->FieldWriteC("Name", "Camera Switcher");
    mIO->FieldWriteI("CameraId", switcher.GetDefaultCameraIndex());
    mIO->FieldWriteI("CameraName", 100);
    return true;
}

// Writes the light's settings straight into the open block, with no "Properties" block around
// them.
bool DezWriterDez5_Impl::WriteLight(DezLight& light)
{
    mIO->FieldWriteC("Type", "Light");
    mIO->FieldWriteC("TypeFlags", "Light");
    mIO->FieldWriteI("GeometryVersion", 123);
    mIO->FieldWriteI("LightTypeVersion", 202);
    mIO->FieldWriteI("LightType", static_cast<int>(light.LightType.Get()));
    mIO->FieldWriteI("CastLight", light.CastLightOnObject.Get() ? 1 : 0);
    Dez5WWrite3(*mIO, "Color", light.Color.Get());
    mIO->FieldWriteD("Intensity", light.Intensity.Get());
    // The cone angle in the file is the light's outer angle.
    mIO->FieldWriteD("ConeAngle", light.OuterAngle.Get());
    mIO->FieldWriteD("Fog", light.Fog.Get());
    return true;
}

namespace
{
// Turns a camera format into the name stored in the file. The format is used as an index, so the
// order of the table must follow the enumeration: 3 gives "PAL" and 8 gives "320x240". Formats 0
// and 9 share the name "Custom", as does a number outside 0 to 10, so the name alone does not tell
// them apart.
const char* Dez5WFormatName(int format)
{
    static constexpr const char* kNames[] = {"Custom", "D1 NTSC", "NTSC", "PAL", "D1 PAL", "HD",
                                             "640x480", "320x200", "320x240", "Custom", "Full Screen"};
    return format >= 0 && format <= 10 ? kNames[format] : "Custom";
}

// Same scheme as Dez5WFormatName, with 12 entries for 0 to 11: 3 gives "35mm Academy" and 11 gives
// "Imax". A number outside that range falls back to "Custom". An entry added to the table needs
// the upper bound raised as well.
const char* Dez5WApertureFormatName(int format)
{
    static constexpr const char* kNames[] = {"Custom",
                                             "16mm Theatrical",
                                             "Super 16mm",
                                             "35mm Academy",
                                             "35mm TV Projection",
                                             "35mm Full Aperture",
                                             "35mm 1.85 Projection",
                                             "35mm Anamorphic",
                                             "70mm Projection",
                                             "VistaVision",
                                             "Dynavision",
                                             "Imax"};
    return format >= 0 && format <= 11 ? kNames[format] : "Custom";
}
} // namespace

// Writes the fields of one camera into the open block. Many values are looked up by property name
// through the helpers above, so a name the camera does not have yields 0, false or (0, 0, 0).
// Field and property names often differ, and the spelling of both matters as it stands.
bool DezWriterDez5_Impl::WriteCamera(DezCamera& camera, bool producer)
{
    // A producer camera goes without this text field; the fields after it are the same for both
    // kinds.
    if (!producer)
        mIO->FieldWriteC("Type", "Camera");
    mIO->FieldWriteC("TypeFlags", "Camera");
    mIO->FieldWriteI("Version", 220);
    // The name comes from the first node that uses the camera. A camera attached to no node gets
    // an empty name.
    DezNode* first = camera.GetNode(0);
    mIO->FieldWriteS("Name", first ? first->GetNameWithNameSpacePrefix() : DezString());
    Dez5WWrite3(*mIO, "Position", Dez5WDouble3(camera, "Position"));
    Dez5WWrite3(*mIO, "Up", Dez5WDouble3(camera, "UpVector"));
    Dez5WWrite3(*mIO, "LookAt", Dez5WDouble3(camera, "InterestPosition"));
    mIO->FieldWriteD("Roll", Dez5WDouble(camera, "Roll"));
    mIO->FieldWriteD("TurnTable", Dez5WDouble(camera, "TurnTable"));
    // This "Type" is the projection as an integer, apart from the text "Camera" written under the
    // same field name at the top.
    mIO->FieldWriteI("Type", Dez5WInt(camera, "CameraProjectionType"));
    mIO->FieldWriteC("FormatName", Dez5WFormatName(static_cast<int>(camera.GetFormat())));
    mIO->FieldWriteI("AspectType", Dez5WInt(camera, "AspectRatioMode"));
    mIO->FieldWriteD("AspectW", Dez5WDouble(camera, "AspectWidth"));
    mIO->FieldWriteD("AspectH", Dez5WDouble(camera, "AspectHeight"));
    mIO->FieldWriteD("PixelRatio", camera.GetPixelRatio());
    mIO->FieldWriteD("NearPlane", Dez5WDouble(camera, "NearPlane"));
    mIO->FieldWriteD("FarPlane", Dez5WDouble(camera, "FarPlane"));
    mIO->FieldWriteI("CameraLock", Dez5WInt(camera, "LockMode"));
    mIO->FieldWriteC("ApertureFormat", Dez5WApertureFormatName(static_cast<int>(camera.GetApertureFormat())));
    mIO->FieldWriteI("ApertureMode", static_cast<int>(camera.GetApertureMode()));
    mIO->FieldWriteBegin("CameraAperture");
    mIO->FieldWriteD(camera.GetApertureWidth());
    mIO->FieldWriteD(camera.GetApertureHeight());
    mIO->FieldWriteEnd();
    mIO->FieldWriteD("SqueezeRatio", camera.GetSqueezeRatio());
    mIO->FieldWriteD("FocalLength", Dez5WDouble(camera, "FocalLength"));
    // Despite the field's name, the value is the field of view. The aperture's width and height
    // are in "CameraAperture" above.
    mIO->FieldWriteD("Aperture", Dez5WDouble(camera, "FieldOfView"));
    mIO->FieldWriteD("FieldOfViewXProperty", Dez5WDouble(camera, "FieldOfViewX"));
    mIO->FieldWriteD("FieldOfViewYProperty", Dez5WDouble(camera, "FieldOfViewY"));
    mIO->FieldWriteD("OpticalCenterXProperty", Dez5WDouble(camera, "OpticalCenterX"));
    mIO->FieldWriteD("OpticalCenterYProperty", Dez5WDouble(camera, "OpticalCenterY"));
    // The field is left out when there is no background media, whether the name is null or empty.
    const char* media = camera.GetBackgroundMediaName();
    if (media && *media)
        mIO->FieldWriteC("Media", media);
    mIO->FieldWriteI("ViewFrustumPlane", Dez5WInt(camera, "ViewFrustumBackPlaneMode"));
    mIO->FieldWriteI("ForegroundTransparent", Dez5WInt(camera, "ShowFrontplate"));
    mIO->FieldWriteD("BackgroundTreshold", Dez5WDouble(camera, "BackgroundAlphaTreshold"));
    // Packs four switches into one integer: fit is 1, centre 2, keep ratio 4 and crop 8. With fit
    // and keep ratio on, the value is 1 + 4 = 5; with all four on it is 15.
    const int display = (Dez5WBool(camera, "BackPlateFitImage") ? 1 : 0) |
                        (Dez5WBool(camera, "BackPlateCenter") ? 2 : 0) |
                        (Dez5WBool(camera, "BackPlateKeepRatio") ? 4 : 0) |
                        (Dez5WBool(camera, "BackPlateCrop") ? 8 : 0);
    mIO->FieldWriteI("DisplayMode", display);
    mIO->FieldWriteD("ViewFrustumPlaneDistance", Dez5WDouble(camera, "BackPlaneDistance"));
    mIO->FieldWriteI("ViewFrustumPlaneDistanceMode", Dez5WInt(camera, "BackPlaneDistanceMode"));
    mIO->FieldWriteB("ViewLookAt", Dez5WBool(camera, "ViewCameraToLookAt"));
    mIO->FieldWriteB("ViewFrustum", Dez5WBool(camera, "ViewFrustumNearFarPlane"));
    // For these six the field and the property have the same name, so one string serves for both.
    for (const char* name : {"ShowGrid", "ShowAzimut", "ShowName", "ShowInfoOnMoving", "ShowTimeCode",
                             "DisplaySafeArea"})
        mIO->FieldWriteB(name, Dez5WBool(camera, name));
    mIO->FieldWriteI("SafeAreaStyle", Dez5WInt(camera, "SafeAreaDisplayStyle"));
    mIO->FieldWriteB("DisplaySafeAreaOnRender", Dez5WBool(camera, "DisplaySafeAreaOnRender"));
    mIO->FieldWriteB("ShowAudio", Dez5WBool(camera, "ShowAudio"));
    Dez5WWrite3(*mIO, "BackGroundColor", Dez5WDouble3(camera, "BackgroundColor"));
    Dez5WWrite3(*mIO, "AudioColor", Dez5WDouble3(camera, "AudioColor"));
    mIO->FieldWriteI("UseFrameColor", Dez5WInt(camera, "UseFrameColor"));
    Dez5WWrite3(*mIO, "FrameColor", Dez5WDouble3(camera, "FrameColor"));

    // A nested block in which the first three fields hold several values each. These values have
    // no names of their own, so their order is what identifies them.
    mIO->FieldWriteBegin("CameraAndLens");
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteBegin("DepthOfField");
    mIO->FieldWriteI(Dez5WInt(camera, "UseDepthOfField"));
    mIO->FieldWriteI(Dez5WInt(camera, "FocusSource"));
    mIO->FieldWriteD(Dez5WDouble(camera, "FocusAngle"));
    mIO->FieldWriteD(Dez5WDouble(camera, "FocusDistance"));
    mIO->FieldWriteEnd();
    mIO->FieldWriteBegin("Antialiasing");
    mIO->FieldWriteI(Dez5WInt(camera, "UseAntialiasing"));
    mIO->FieldWriteI(Dez5WInt(camera, "AntialiasingMethod"));
    mIO->FieldWriteD(Dez5WDouble(camera, "AntialiasingIntensity"));
    mIO->FieldWriteEnd();
    mIO->FieldWriteBegin("OverSampling");
    mIO->FieldWriteI(Dez5WInt(camera, "FrameSamplingCount"));
    mIO->FieldWriteI(Dez5WInt(camera, "FrameSamplingType"));
    mIO->FieldWriteI(Dez5WInt(camera, "UseAccumulationBuffer"));
    mIO->FieldWriteEnd();
    // The reader takes 0 for "real-time depth of field and antialiasing on", so the
    // value is written the way it is read back.
    mIO->FieldWriteI("UseOverSamplingTime", Dez5WBool(camera, "UseRealTimeDOFAndAA") ? 0 : 1);
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return true;
}

// ---- Properties, default values, children ---------------------------------------------------

bool DezWriterDez5_Impl::WriteProperties(DezObject* object)
{
    // A null object writes no block at all and still counts as success.
    if (!object)
        return true;
    mIO->FieldWriteBegin("Properties");
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteI("Version", 100);
    // Run for the object and then for its attribute, so the properties of both end up in the same
    // block, the object's first.
    auto writeAll = [&](DezObject& owner)
    {
        for (DezProperty p = owner.GetFirstProperty(); p.IsValid(); p = owner.GetNextProperty(p))
        {
            // Animatable properties are left out of this block. For the transform, the visibility
            // and the attribute's properties, WriteNodeDefaultAttributes writes the values as
            // channels instead.
            if (p.GetFlag(DezPropertyFlags::eAnimatable))
                continue;
            const DezString name = p.GetName();
            mIO->FieldWriteBegin(name.Buffer());
            switch (p.GetType())
            {
            case eDezBool:
                mIO->FieldWriteB(p.Get<bool>());
                break;
            case eDezInt:
            case eDezEnum:
                mIO->FieldWriteI(p.Get<int>());
                break;
            case eDezFloat:
                mIO->FieldWriteF(p.Get<float>());
                break;
            case eDezDouble:
                mIO->FieldWriteD(p.Get<double>());
                break;
            case eDezDouble3:
            {
                const DezDouble3 v = p.Get<DezDouble3>();
                for (int i = 0; i < 3; ++i)
                    mIO->FieldWriteD(v[i]);
                break;
            }
            case eDezDouble4:
            {
                const DezDouble4 v = p.Get<DezDouble4>();
                for (int i = 0; i < 4; ++i)
                    mIO->FieldWriteD(v[i]);
                break;
            }
            // Written row by row as 16 numbers, so m[1][2] is the seventh.
            case eDezDouble4x4:
            {
                const DezDouble4x4 m = p.Get<DezDouble4x4>();
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c)
                        mIO->FieldWriteD(m[r][c]);
                break;
            }
            case eDezString:
                mIO->FieldWriteS(p.Get<DezString>());
                break;
            case eDezTime:
                mIO->FieldWriteT(p.Get<DezTime>());
                break;
            // A distance takes two values, the number as a float and then the name of its unit,
            // without which the number could not be interpreted.
            case eDezDistance:
            {
                const DezDistance d = p.Get<DezDistance>();
                mIO->FieldWriteF(d.value());
                mIO->FieldWriteS(d.unitName());
                break;
            }
            // A property of another type leaves a field with its name and no value, as the field
            // has already been opened.
            default:
                break;
            }
            mIO->FieldWriteEnd();
        }
    };
    writeAll(*object);
    // Just the first connected attribute is taken, even if the object has several.
    if (DezObject* attribute = object->GetSrcObject(DezCriteria::ObjectType(DezNodeAttribute::ClassId), 0))
        writeAll(*attribute);
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return true;
}

// Writes the current channel values of a node as "Channel" fields. It builds temporary curve nodes
// for the properties, gathers their KFCurveNode mirrors under "Transform" or the root, stores the
// tree and takes everything apart again. Returns false when the node has no scene, which is needed
// to create the curve nodes, or when a container cannot be made.
bool DezWriterDez5_Impl::WriteNodeDefaultAttributes(DezNode& node)
{
    DezScene* scene = node.GetScene();
    if (!scene)
        return false;
    KFCurveNode* root = KFCurveNodeCreate("temp", static_cast<KDataType*>(nullptr), 0, 0);
    KFCurveNode* transform = KFCurveNodeCreate("Transform", static_cast<KDataType*>(nullptr), 0, 0);
    // If just one of the two was created, it must be destroyed here, as the cleanup at the end is
    // not reached.
    if (!root || !transform)
    {
        if (root)
            root->Destroy();
        if (transform)
            transform->Destroy();
        return false;
    }
    // Both hold borrowed mirrors: as containers they give them back untouched.
    root->SetContainerType(KFCURVENODE_FLAG_CONTAINER);
    transform->SetContainerType(KFCURVENODE_FLAG_CONTAINER);
    std::vector<DezAnimCurveNode*> made;
    // Creates a curve node for one property and hangs its mirror under the given parent. An
    // invalid property, or one for which no curve node can be made, is passed over and gets no
    // channel.
    auto add = [&](DezProperty property, KFCurveNode* parent)
    {
        if (!property.IsValid())
            return;
        DezAnimCurveNode* curveNode = DezAnimCurveNode::CreateTypedCurveNode(property, scene);
        if (!curveNode)
            return;
        // Recorded before the mirror is asked for, so that a curve node without a mirror is
        // destroyed at the end too.
        made.push_back(curveNode);
        if (KFCurveNode* mirror = curveNode->GetKFCurveNode(false))
            parent->Add(mirror);
    };
    // Translation, rotation and scaling go under "Transform", and that goes into the root first.
    // The order of adding is the order in the file: the transform, the visibility, then the
    // attribute's properties.
    add(node.LclTranslation, transform);
    add(node.LclRotation, transform);
    add(node.LclScaling, transform);
    root->Add(transform);
    add(node.Visibility, root);
    if (DezNodeAttribute* attribute = node.GetNodeAttribute())
        for (DezProperty p = attribute->GetFirstProperty(); p.IsValid(); p = attribute->GetNextProperty(p))
            add(p, root);
    // The store version follows the file version: 4004 before version 6, and 4005 from then on.
    const auto version = static_cast<KFCurve::DezStoreVersionID>(mIO->IsBeforeVersion6() ? 4004 : 4005);
    // Stores the children of the root and not the root itself, so its name "temp" does not become
    // a channel in the file.
    for (int i = 0; i < root->GetCount(); ++i)
        root->Get(i)->DezStore(mIO, true, true, true, "Channel", true, version);
    // Both containers are emptied before they are destroyed. The root also holds "Transform",
    // which is destroyed separately, and the mirrors belong to the curve nodes released below; a
    // container still holding them would be pointing at objects with another owner.
    root->Clear();
    transform->Clear();
    root->Destroy();
    transform->Destroy();
    // The temporary curve nodes animate nothing and leave the scene with the write.
    for (DezAnimCurveNode* curveNode : made)
    {
        // The mirror is released before its curve node is destroyed, and after the containers have
        // let go of it.
        curveNode->ReleaseKFCurveNode();
        curveNode->Destroy();
    }
    return true;
}

// Lists the names of the direct children, in order. Their contents are in their own "Model"
// blocks, written by the node walk. A node without children gets no "Children" field.
void DezWriterDez5_Impl::WriteNodeChildrenList(DezNode& node)
{
    const int count = node.GetChildCount();
    if (count == 0)
        return;
    mIO->FieldWriteBegin("Children");
    for (int i = 0; i < count; ++i)
        if (DezNode* child = node.GetChild(i))
            mIO->FieldWriteS(child->GetNameWithNameSpacePrefix());
    mIO->FieldWriteEnd();
}

// Writes the scene's "Switcher" block: the parameters of the switcher's node, if there is one, and
// then the names of the cameras. A scene without cameras gets no block, and that counts as
// success.
bool DezWriterDez5_Impl::WriteCameraSwitcher(DezScene& scene)
{
    const DezCriteria cameras = DezCriteria::ObjectType(DezCamera::ClassId);
    const int count = scene.GetSrcObjectCount(cameras);
    if (count == 0)
        return true;
    mIO->FieldWriteBegin("Switcher");
    mIO->FieldWriteBlockBegin();
    // Without a switcher, or with one attached to no node, the parameters are skipped and the
    // block holds just the list of cameras.
    if (DezCameraSwitcher* switcher = scene.GetGlobalCameraSettings().GetCameraSwitcher())
        if (DezNode* node = switcher->GetNode(0))
            WriteNodeParameters(*node);
    mIO->FieldWriteBegin("CameraIndexName");
    // The names follow the order in which the scene returns its cameras, so a camera's position in
    // the list stands for its index. Changing the order would make an index point at another
    // camera.
    for (int i = 0; i < count; ++i)
    {
        DezObject* camera = scene.GetSrcObject(cameras, i);
        if (!camera)
            break;
        // The name is that of the camera object itself, whereas the "Name" field in WriteCamera
        // holds the name of its node.
        mIO->FieldWriteS(camera->GetNameWithNameSpacePrefix());
    }
    mIO->FieldWriteEnd();
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return true;
}

} // namespace diviva
