// Definitions, objects and models of a DEZ 5 read: the object types, the
// "Objects" section of the object layout, the "Model" fields of the old layout,
// model blocks with their node attribute, limits and pivots, and the name
// resolution of the old layout's hierarchy, targets and up nodes.
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/constraints/dezconstraintsinglechainik.h"
#include "diviva/constraints/dezcontrolset.h"
#include "diviva/fileio/dez5/dezreaderdez5impl.h"
#include "diviva/fileio/dezio.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezlimitsutilities.h"
#include "diviva/scenegraph/dezmarker.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezopticalreference.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezskeleton.h"
#include "diviva/scenegraph/dezvideo.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace diviva
{

namespace
{

/// Reads a named field of three doubles into `out`; false (out unchanged) when absent.
bool Dez5Read3(DezIO& io, const char* name, DezVector4& out)
{
    DezDouble3 values;
    if (!Dez5ReadDouble3(io, name, values))
        return false;
    out = DezVector4(values[0], values[1], values[2]);
    return true;
}

/// Reads a named double field into `out`; false (out unchanged) when absent.
bool Dez5ReadDouble(DezIO& io, const char* name, double& out)
{
    if (!io.FieldReadBegin(name))
        return false;
    out = io.FieldReadD();
    io.FieldReadEnd();
    return true;
}

} // namespace

/// Index of the nodes below `root` by name, first match of a depth-first pre-order
/// search kept (the node FindChild would find), built without recursion.
std::unordered_map<std::string, DezNode*> Dez5IndexSubtree(DezNode& root)
{
    std::unordered_map<std::string, DezNode*> index;
    std::vector<DezNode*> pending;
    for (int i = root.GetChildCount(false) - 1; i >= 0; --i)
        pending.push_back(root.GetChild(i));
    while (!pending.empty())
    {
        DezNode* node = pending.back();
        pending.pop_back();
        if (!node)
            continue;
        index.emplace(node->GetName(), node);
        for (int i = node->GetChildCount(false) - 1; i >= 0; --i)
            pending.push_back(node->GetChild(i));
    }
    return index;
}

bool DezReaderDez5_Impl::ReadDefinitionSection(DezScene& /*scene*/, Dez5ObjectTypeList& types)
{
    if (IsOldLayout() || !Dez5EnterBlock(*mIO, "Definitions"))
        return true;
    while (mIO->FieldReadBegin("ObjectType"))
    {
        const DezString type(mIO->FieldReadC());
        if (std::find(types.begin(), types.end(), type) == types.end())
            types.push_back(type);
        mIO->FieldReadEnd();
    }
    Dez5LeaveBlock(*mIO);
    return true;
}

bool DezReaderDez5_Impl::ReadObjectSection(DezScene& scene, const Dez5ObjectTypeList& types)
{
    if (!Dez5EnterBlock(*mIO, "Objects"))
        return true;
    for (const DezString& type : types)
    {
        while (mIO->FieldReadBegin(type.Buffer()))
        {
            const DezString fullName(mIO->FieldReadC());
            const DezString subType(mIO->FieldReadC());
            const DezString name = DezObject::StripPrefix(fullName);
            if (mIO->FieldReadBlockBegin())
            {
                ReadObject(scene, type, subType, name, fullName);
                mIO->FieldReadBlockEnd();
            }
            mIO->FieldReadEnd();
        }
    }
    Dez5LeaveBlock(*mIO);
    return true;
}

bool DezReaderDez5_Impl::ReadObject(DezScene& scene, const DezString& type, const DezString& subType,
                                    const DezString& name, const DezString& fullName)
{
    // An object reader cannot clear an error met before it.
    DezStatus before = *mStatus;
    const char* n = name.Buffer();
    DezObject* kept = nullptr;
    if (type == "SceneInfo")
        scene.SetDocumentInfo(ReadSceneInfo(subType));
    else if (type == "Model")
    {
        DezNode* node = DezNode::Create(mManager, n);
        scene.AddNode(node);
        mNodeNames.push_back(node);
        mNodeIndex.emplace(n, node);
        ReadNode(*node);
        kept = node;
    }
    else if (type == "Material")
    {
        DezSurfacePhong* material = DezSurfacePhong::Create(mManager, n);
        ReadSurfaceMaterial(*material);
        mObjectMap[fullName.Buffer()] = material;
        scene.AddMaterial(material);
    }
    else if (type == "Texture")
    {
        DezFileTexture* texture = DezFileTexture::Create(mManager, n);
        ReadTexture(*texture);
        mObjectMap[fullName.Buffer()] = texture;
        scene.AddTexture(texture);
    }
    else if (type == "Video")
    {
        DezVideo* video = DezVideo::Create(mManager, n);
        ReadVideo(*video);
        mObjectMap[fullName.Buffer()] = video;
        scene.AddVideo(video);
    }
    else if (type == "Deformer" && (subType == "Skin" || subType == "Cluster"))
    {
        DezObject* deformer = nullptr;
        if (subType == "Skin")
        {
            DezSkin* skin = DezSkin::Create(mManager, n);
            scene.ConnectSrcObject(skin);
            ReadSkin(*skin);
            deformer = skin;
        }
        else
        {
            DezCluster* cluster = DezCluster::Create(mManager, n);
            scene.ConnectSrcObject(cluster);
            ReadCluster(*cluster);
            deformer = cluster;
        }
        kept = deformer;
    }
    else if (type == "Pose" && subType == "CharacterPose")
    {
        const int index = scene.CreateCharacterPose(n);
        auto* pose = index >= 0 ? static_cast<DezCharacterPose*>(scene.GetCharacterPose(index)) : nullptr;
        if (pose && !ReadCharacterPose(*pose))
            pose->Destroy();
    }
    else if (type == "Pose" && (subType == "BindPose" || subType == "RestPose"))
    {
        DezPose* pose = DezPose::Create(mManager, n);
        const bool bind = subType == "BindPose";
        pose->SetIsBindPose(bind);
        if (ReadPose(scene, *pose, bind))
            scene.AddPose(pose);
        else
            pose->Destroy();
    }
    else if (type == "GenericNode")
    {
        DezGenericNode* node = DezGenericNode::Create(mManager, n);
        scene.AddGenericNode(node);
        ReadGenericNode(*node);
        kept = node;
    }
    else if (type == "Constraint" && subType == "Character")
    {
        const int index = scene.CreateCharacter(n);
        auto* character = index >= 0 ? static_cast<DezCharacter*>(scene.GetCharacter(index)) : nullptr;
        if (character)
        {
            int inputType = 0, inputIndex = 0;
            ReadCharacter(*character, inputType, inputIndex);
        }
        kept = character;
    }
    else if (type == "Constraint")
    {
        DezConstraint* constraint = nullptr;
        if (subType == "Position From Positions")
            constraint = DezConstraintPosition::Create(mManager, n);
        else if (subType == "Rotation From Rotations")
            constraint = DezConstraintRotation::Create(mManager, n);
        else if (subType == "Scale From Scales")
            constraint = DezConstraintScale::Create(mManager, n);
        else if (subType == "Parent-Child")
            constraint = DezConstraintParent::Create(mManager, n);
        else if (subType == "Single Chain IK")
            constraint = DezConstraintSingleChainIK::Create(mManager, n);
        else if (subType == "Aim")
            constraint = DezConstraintAim::Create(mManager, n);
        if (constraint && ReadConstraint(*constraint))
        {
            scene.ConnectSrcObject(constraint);
            kept = constraint;
        }
        else if (constraint)
            constraint->Destroy();
    }
    else if (type == "ControlSetPlug" && subType == "ControlSetPlug")
    {
        const int index = scene.CreateControlSetPlug(n);
        DezObject* plug = index >= 0 ? scene.GetControlSetPlug(index) : nullptr;
        if (plug)
        {
            mIO->FieldReadI("Version", 100);
            ReadProperties(plug);
        }
        kept = plug;
    }
    if (kept)
        mObjectMap[fullName.Buffer()] = kept;
    if (mStatus->GetCode() == DezStatus::eSuccess && before.GetCode() != DezStatus::eSuccess)
        *mStatus = before;
    return true;
}

bool DezReaderDez5_Impl::ReadNode()
{
    while (mIO->FieldReadBegin("Model"))
    {
        const DezString name = DezObject::StripPrefix(DezString(mIO->FieldReadC()));
        DezNode* node = DezNode::Create(mManager, name.Buffer());
        mNodeNames.push_back(node);
        mNodeIndex.emplace(name.Buffer(), node);
        if (mIO->FieldReadBlockBegin())
        {
            ReadNode(*node);
            mObjectMap[name.Buffer()] = node;
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
    }
    return mStatus->GetCode() != DezStatus::eInvalidFile;
}

bool DezReaderDez5_Impl::ReadNode(DezNode& node)
{
    const bool old = IsOldLayout();
    node.mCorrectInheritType = mIO->FieldReadI("Version", 100) <= 231;

    // Shading and visibility.
    const bool hidden = strcasecmp(mIO->FieldReadC("Hidden", ""), "True") == 0;
    node.SetVisibility(!hidden);
    node.Show.Set(!hidden);
    switch (mIO->FieldReadCH("Shading", 0))
    {
    case 'W': node.SetShadingMode(DezNode::eWireFrame); break;
    case 'F': node.SetShadingMode(DezNode::eFlatShading); break;
    case 'Y': node.SetShadingMode(DezNode::eLightShading); break;
    case 'T': node.SetShadingMode(DezNode::eTextureShading); break;
    case 'U': node.SetShadingMode(DezNode::eFullShading); break;
    default: node.SetShadingMode(DezNode::eHardShading); break;
    }
    const DezString culling(mIO->FieldReadC("Culling", ""));
    node.mCullingType = culling == "CullingOnCCW" ? DezNode::eCullingOnCCW
                        : culling == "CullingOnCW" ? DezNode::eCullingOnCW
                                                   : DezNode::eCullingOff;

    // Target and up vector.
    if (mIO->FieldReadBegin("LookAtModel"))
    {
        mTargetNames.emplace_back(DezObject::StripPrefix(mIO->FieldReadC()).Buffer(), &node);
        mIO->FieldReadEnd();
    }
    DezVector4 vector(0, 0, 0);
    Dez5Read3(*mIO, "PostTargetRotation", vector);
    node.SetPostTargetRotation(vector);
    vector = DezVector4(0, 0, 0);
    Dez5Read3(*mIO, "UpTargetRotation", vector);
    node.SetTargetUpVector(vector);
    if (mIO->FieldReadBegin("UpVectorModel"))
    {
        mUpNodeNames.emplace_back(DezObject::StripPrefix(mIO->FieldReadC()).Buffer(), &node);
        mIO->FieldReadEnd();
    }

    // Child names, up to the first empty one.
    if (mIO->FieldReadBegin("Children"))
    {
        for (int count = mIO->FieldReadGetCount(); count > 0; --count)
        {
            const DezString child = DezObject::StripPrefix(mIO->FieldReadC());
            if (child.IsEmpty())
                break;
            node.AddChildName(child.Buffer());
        }
        mIO->FieldReadEnd();
    }

    ReadNodeAttribute(node);
    if (old)
    {
        if (Dez5EnterBlock(*mIO, "Limits"))
        {
            DezLimitsUtilities limits(&node);
            limits.SetAuto(DezLimitsUtilities::eTranslation, mIO->FieldReadI("TAuto", 1) != 0);
            limits.SetAuto(DezLimitsUtilities::eRotation, mIO->FieldReadI("RAuto", 1) != 0);
            limits.SetAuto(DezLimitsUtilities::eScaling, mIO->FieldReadI("SAuto", 1) != 0);
            limits.SetEnable(DezLimitsUtilities::eTranslation, mIO->FieldReadI("TEnable", 0) != 0);
            limits.SetEnable(DezLimitsUtilities::eRotation, mIO->FieldReadI("REnable", 0) != 0);
            limits.SetEnable(DezLimitsUtilities::eScaling, mIO->FieldReadI("SEnable", 0) != 0);
            auto three = [this](const char* x, const char* y, const char* z, double fallback) {
                return DezVector4(mIO->FieldReadD(x, fallback), mIO->FieldReadD(y, fallback),
                                  mIO->FieldReadD(z, fallback));
            };
            limits.SetDefault(DezLimitsUtilities::eTranslation, three("TXDefault", "TYDefault", "TZDefault", 0));
            limits.SetDefault(DezLimitsUtilities::eRotation, three("RXDefault", "RYDefault", "RZDefault", 0));
            const DezVector4 scaling = three("SXDefault", "SYDefault", "SZDefault", 1);
            limits.SetDefault(DezLimitsUtilities::eScaling, scaling);
            limits.SetMax(DezLimitsUtilities::eScaling, scaling);
            limits.SetRotationType(
                static_cast<DezLimitsUtilities::ERotationType>(mIO->FieldReadI("RType", 1)));
            mIO->FieldReadI("RClampType", 0);
            limits.SetRotationAxis(three("RXAxis", "RYAxis", "RZAxis", 0));
            limits.SetAxisLength(mIO->FieldReadD("AxisLen", 1));
            Dez5LeaveBlock(*mIO);
        }
        if (GetOption(kImportDezPivot, true) && Dez5EnterBlock(*mIO, "Pivots"))
        {
            mIO->FieldReadI("Version", 0);
            const std::pair<const char*, DezNode::EPivotSet> sets[] = {{"Package", DezNode::eSourcePivot},
                                                                       {"File", DezNode::eDestinationPivot}};
            for (const auto& [blockName, set] : sets)
            {
                if (!Dez5EnterBlock(*mIO, blockName))
                    continue;
                if (mIO->FieldReadBegin("PivotEnabled"))
                {
                    node.SetPivotState(set, mIO->FieldReadI() != 0 ? DezNode::ePivotActive : DezNode::ePivotReference);
                    mIO->FieldReadEnd();
                }
                DezVector4 value;
                if (Dez5Read3(*mIO, "TranslationOffset", value))
                    node.SetRotationOffset(set, value);
                if (Dez5Read3(*mIO, "RotationPivot", value))
                    node.SetRotationPivot(set, value);
                if (Dez5Read3(*mIO, "PreRotation", value))
                    node.SetPreRotation(set, value);
                if (Dez5Read3(*mIO, "PostRotation", value))
                    node.SetPostRotation(set, value);
                if (Dez5Read3(*mIO, "ScalingPivot", value))
                    node.SetScalingPivot(set, value);
                Dez5LeaveBlock(*mIO);
            }
            Dez5LeaveBlock(*mIO);
        }
    }
    else
    {
        ReadProperties(&node);
        node.UpdatePivotsAndLimitsFromProperties();
    }
    ReadNodeDefaultAttributes(node);
    return true;
}

bool DezReaderDez5_Impl::ReadNodeAttribute(DezNode& node)
{
    const bool hasType = mIO->FieldReadBegin("Type");
    const DezString type(hasType ? mIO->FieldReadC() : "");
    if (hasType)
        mIO->FieldReadEnd();
    bool userProperties = true;
    if (!hasType)
    {
        DezMesh* mesh = DezMesh::Create(mManager, "");
        if (ReadMesh(*mesh))
            node.SetNodeAttribute(mesh);
        else
        {
            mesh->Destroy();
            userProperties = false;
        }
    }
    else if (type == "Null")
    {
        DezNull* null = DezNull::Create(mManager, "");
        ReadNull(*null);
        node.SetNodeAttribute(null);
    }
    else if (type == "Marker" || type == "OpticalMarker" || type == "FKEffector" || type == "IKEffector")
    {
        DezMarker* marker = DezMarker::Create(mManager, "");
        marker->SetType(type == "Marker"          ? DezMarker::eStandard
                        : type == "OpticalMarker" ? DezMarker::eOptical
                        : type == "FKEffector"    ? DezMarker::eEffectorFK
                                                  : DezMarker::eEffectorIK);
        node.SetNodeAttribute(marker);
        ReadMarker(*marker);
    }
    else if (type == "Root" || type == "Limb" || type == "LimbNode" || type == "Effector")
    {
        DezSkeleton* skeleton = DezSkeleton::Create(mManager, "");
        skeleton->SetSkeletonType(type == "Root"       ? DezSkeleton::eRoot
                                  : type == "Limb"     ? DezSkeleton::eLimb
                                  : type == "LimbNode" ? DezSkeleton::eLimbNode
                                                       : DezSkeleton::eEffector);
        double value = 0;
        if (type == "Limb" && Dez5ReadDouble(*mIO, "LimbLength", value))
            skeleton->LimbLength.Set(value);
        if (type != "Effector" && Dez5EnterBlock(*mIO, "Properties"))
        {
            if (Dez5ReadDouble(*mIO, "Size", value))
                skeleton->Size.Set(value);
            DezVector4 color;
            if (type != "Root" && Dez5Read3(*mIO, "Color", color))
                skeleton->SetLimbNodeColor(DezColor(color[0], color[1], color[2]));
            Dez5LeaveBlock(*mIO);
        }
        else if (type == "LimbNode" && Dez5ReadDouble(*mIO, "Size", value))
            skeleton->Size.Set(value * 100.0); // a bare model "Size" is given in hundredths
        node.SetNodeAttribute(skeleton);
    }
    else if (type == "Nurb")
    {
        DezNurbs* nurbs = DezNurbs::Create(mManager, "");
        ReadNurb(*nurbs);
        node.SetNodeAttribute(nurbs);
    }
    else if (type == "Patch")
    {
        DezPatch* patch = DezPatch::Create(mManager, "");
        ReadPatch(*patch);
        node.SetNodeAttribute(patch);
    }
    else if (type == "Light")
    {
        DezLight* light = DezLight::Create(mManager, "");
        node.SetNodeAttribute(light);
        ReadLight(*light);
    }
    else if (type == "Camera")
    {
        DezCamera* camera = DezCamera::Create(mManager, "");
        ReadCamera(*camera);
        node.SetNodeAttribute(camera);
    }
    else if (type == "CameraSwitcher")
    {
        DezCameraSwitcher* switcher = DezCameraSwitcher::Create(mManager, "");
        node.SetNodeAttribute(switcher);
        ReadCameraSwitcher(*switcher);
        userProperties = false;
    }
    else if (type == "Optical")
        node.SetNodeAttribute(DezOpticalReference::Create(mManager, ""));
    else
        userProperties = false;
    if (userProperties && IsOldLayout())
        ReadUserProperties(node);
    mGeometryTextures.clear();
    return true;
}

bool DezReaderDez5_Impl::ReadGenericNode(DezGenericNode& /*node*/)
{
    mIO->FieldReadI("Version", 100);
    return true;
}

DezNode* DezReaderDez5_Impl::FindNode(const char* name) const
{
    auto it = mNodeIndex.find(name ? name : "");
    return it != mNodeIndex.end() ? it->second : nullptr;
}

bool DezReaderDez5_Impl::ReadHierarchy(DezNode& root)
{
    if (!IsOldLayout())
        return true;
    // Models in name order (equal names in reading order), each taking the models it names.
    std::vector<DezNode*> sorted = mNodeNames;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const DezNode* a, const DezNode* b) { return std::strcmp(a->GetName(), b->GetName()) < 0; });
    // The models join the root's document while they are still apart: attaching a
    // built subtree later would walk it recursively to hand the document down.
    if (DezObject* document = root.GetDocument())
        for (DezNode* node : sorted)
            node->SetDocument(document);
    for (DezNode* node : sorted)
    {
        for (int i = 0; i < node->GetChildNameCount(); ++i)
        {
            DezNode* child = FindNode(node->GetChildName(static_cast<unsigned>(i)));
            if (child == node)
            {
                mStatus->SetCode(DezStatus::eInvalidFile, "Malformed scene graph");
                return false;
            }
            if (child)
                node->AddChild(child);
        }
    }
    for (DezNode* node : sorted)
        if (!node->GetParent())
            root.AddChild(node);
    if (root.GetChildCount() == 0)
    {
        mStatus->SetCode(DezStatus::eInvalidFile, "Malformed scene graph");
        return false;
    }
    if (GetOption(kImportDezLink, true) && !ResolveLinks(root, root))
        return false;
    // Targets and up nodes by name below the root, through one index of the tree.
    const std::unordered_map<std::string, DezNode*> index = Dez5IndexSubtree(root);
    auto find = [&index](const std::string& name) -> DezNode* {
        auto it = index.find(name);
        return it != index.end() ? it->second : nullptr;
    };
    for (const Dez5NameWait& wait : mTargetNames)
        wait.second->SetTarget(find(wait.first));
    for (const Dez5NameWait& wait : mUpNodeNames)
        wait.second->SetTargetUp(find(wait.first));
    return true;
}

void DezReaderDez5_Impl::ReadSceneGenericPersistenceSection(DezScene& scene)
{
    if (!Dez5EnterBlock(*mIO, "SceneGenericPersistence"))
        return;
    if (GetOption(kImportDezCharacter, true))
    {
        bool metPoses = false;
        ReadCharacterPose(scene, metPoses);
        if (metPoses)
            ReadPose(scene);
    }
    else
        ReadPose(scene);
    scene.SetDocumentInfo(ReadSceneInfo());
    Dez5LeaveBlock(*mIO);
}

} // namespace diviva
