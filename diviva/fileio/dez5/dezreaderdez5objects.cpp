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
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/dezobjectreadtable.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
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
#include "diviva/sceneutils/dezscenecheckutility.h"

#include <algorithm>
#include <cmath>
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
    // `out` is written after the read succeeds, so a value the caller put there beforehand serves
    // as the default. ReadNode relies on this with its zero vectors.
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
    // The value is taken from the field opened above, and that field must be closed before the
    // next one is looked up. On the absent path nothing was opened, so nothing is closed.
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
    // Children go onto the stack last to first, so the first child is popped first. With children
    // A and B, the stack holds B, A: A and everything below it is visited before B, which gives
    // the pre-order.
    for (int i = root.GetChildCount(false) - 1; i >= 0; --i)
        pending.push_back(root.GetChild(i));
    while (!pending.empty())
    {
        DezNode* node = pending.back();
        pending.pop_back();
        if (!node)
            continue;
        // emplace leaves an existing entry alone, so of two nodes with one name the one visited
        // earlier stays. A plain assignment would keep the later one instead.
        index.emplace(node->GetName(), node);
        for (int i = node->GetChildCount(false) - 1; i >= 0; --i)
            pending.push_back(node->GetChild(i));
    }
    return index;
}

// Collects the type names that ReadObjectSection then goes through, in the order the file lists
// them. An old layout or an absent block leaves `types` as it came and still counts as success.
bool DezReaderDez5_Impl::ReadDefinitionSection(DezScene& /*scene*/, Dez5ObjectTypeList& types)
{
    if (IsOldLayout() || !Dez5EnterBlock(*mIO, "Definitions"))
        return true;
    while (mIO->FieldReadBegin("ObjectType"))
    {
        const DezString type(mIO->FieldReadC());
        // The linear search keeps the list in file order and free of repeats: Model, Material,
        // Model gives Model, Material. The order matters, because ReadObjectSection reads the
        // records type by type in this order.
        if (std::find(types.begin(), types.end(), type) == types.end())
            types.push_back(type);
        mIO->FieldReadEnd();
    }
    Dez5LeaveBlock(*mIO);
    return true;
}

// Stays silent during a nested read, and does nothing when the manager has no notification object.
// Callers need not check either case.
void DezReaderDez5_Impl::Notify(const DezString& detail)
{
    if (mNestedRead)
        return;
    if (DezUserNotification* notification = mManager->GetUserNotification())
        notification->AddDetail(DezUserNotification::eFileIONotify, detail);
}

// Reads the records grouped by type: every "Model" record is read before the next type in `types`
// starts, wherever the records stand in the file. The order of `types` therefore decides which
// objects already exist when a later record is read. A missing section is reported but not treated
// as a failure.
bool DezReaderDez5_Impl::ReadObjectSection(DezScene& scene, const Dez5ObjectTypeList& types)
{
    if (!Dez5EnterBlock(*mIO, "Objects"))
    {
        // A file cut short says so when the read ends.
        if (!mIO->FieldReadCutShort())
            Notify("The file holds no Objects section: no object is read");
        return true;
    }
    // A file cut short says so when the read ends; its last record may be cut anywhere.
    // The names of the records named count as met: links to them are not named again.
    if (!mNestedRead && !mIO->FieldReadCutShort())
    {
        std::unordered_set<std::string> listed;
        for (const DezString& type : types)
            listed.emplace(type.Buffer());
        DezNoteUnlistedRecords(*mIO, *mManager, listed, nullptr,
                               [this](DezIO& io) { mNamesMet.emplace(io.FieldReadC()); });
    }
    for (const DezString& type : types)
    {
        // Each pass opens the next record of this type, and the loop ends when none is left. The
        // FieldReadEnd at the bottom must run for a record with or without a block, or the search
        // would not move on properly.
        while (mIO->FieldReadBegin(type.Buffer()))
        {
            // The two unnamed reads take the record's values in sequence, full name first and
            // sub-type second, so they must not be swapped.
            const DezString fullName(mIO->FieldReadC());
            // The name counts as met before the block is looked for. A record without a block
            // creates no object here, yet its name is still known.
            mNamesMet.emplace(fullName.Buffer());
            mModelsMet = mModelsMet || type == "Model";
            const DezString subType(mIO->FieldReadC());
            // Two forms of the name travel on: the stripped one names the created object, the full
            // one is its key in mObjectMap.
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

namespace
{

/// One record of the "Objects" section: what it is and the scene it is read into.
struct Dez5Object
{
    // The strings are references to locals of ReadObjectSection, so a Dez5Object is valid just for
    // the ReadObject call that builds it and must not be stored.
    DezReaderDez5_Impl& mReader;
    DezScene& mScene;
    DezDocument* mDocument;
    const DezString& mType;
    const DezString& mSubType;
    const DezString& mName;
    const DezString& mFullName;

    const char* Name() const { return mName.Buffer(); }
    /// Enters the object under the record's full name.
    void Keep(DezObject* object) const { mReader.mObjectMap[mFullName.Buffer()] = object; }
};

// Creates no object and enters nothing in mObjectMap: the info read goes straight into the scene.
void Dez5ReadSceneInfo(Dez5Object& o)
{
    o.mScene.SetDocumentInfo(o.mReader.ReadSceneInfo(o.mSubType));
}

// Creates a node, puts it in the scene and in both name lists, then lets ReadNode fill it from the
// open block. The hierarchy is not built here.
void Dez5ReadModel(Dez5Object& o)
{
    DezReaderDez5_Impl& r = o.mReader;
    DezNode* node = DezNode::Create(r.mManager, o.Name());
    o.mScene.AddNode(node);
    r.mNodeNames.push_back(node);
    // Equal names are treated differently by the two maps. mNodeIndex keeps the first node called
    // "Cube", while Keep assigns, so a second record with the same full name replaces the first in
    // mObjectMap.
    r.mNodeIndex.emplace(o.Name(), node);
    r.ReadNode(*node);
    o.Keep(node);
}

// The material is filled first, then entered under its full name and added to the scene. Textures
// and videos follow the same steps.
void Dez5ReadMaterial(Dez5Object& o)
{
    DezSurfacePhong* material = DezSurfacePhong::Create(o.mReader.mManager, o.Name());
    o.mReader.ReadSurfaceMaterial(*material);
    o.Keep(material);
    o.mScene.AddMaterial(material);
}

void Dez5ReadTexture(Dez5Object& o)
{
    DezFileTexture* texture = DezFileTexture::Create(o.mReader.mManager, o.Name());
    o.mReader.ReadTexture(*texture);
    o.Keep(texture);
    o.mScene.AddTexture(texture);
}

void Dez5ReadVideo(Dez5Object& o)
{
    DezVideo* video = DezVideo::Create(o.mReader.mManager, o.Name());
    o.mReader.ReadVideo(*video);
    o.Keep(video);
    o.mScene.AddVideo(video);
}

// The skin joins the scene before its fields are read, and no result of ReadSkin is looked at, so
// it is kept whatever the block holds. Clusters are handled the same way.
void Dez5ReadSkin(Dez5Object& o)
{
    DezSkin* skin = DezSkin::Create(o.mReader.mManager, o.Name());
    o.mScene.ConnectSrcObject(skin);
    o.mReader.ReadSkin(*skin);
    o.Keep(skin);
}

void Dez5ReadCluster(Dez5Object& o)
{
    DezCluster* cluster = DezCluster::Create(o.mReader.mManager, o.Name());
    o.mScene.ConnectSrcObject(cluster);
    o.mReader.ReadCluster(*cluster);
    o.Keep(cluster);
}

// The scene creates the pose itself and hands back an index, where a negative one means there is
// none. A pose whose read fails is destroyed. The pose is not entered in mObjectMap, so it cannot
// be found there by name.
void Dez5ReadCharacterPose(Dez5Object& o)
{
    const int index = o.mScene.CreateCharacterPose(o.Name());
    auto* pose = index >= 0 ? static_cast<DezCharacterPose*>(o.mScene.GetCharacterPose(index)) : nullptr;
    if (pose && !o.mReader.ReadCharacterPose(*pose))
        pose->Destroy();
}

// Serves both the "BindPose" and the "RestPose" row, so the sub-type decides the flag, which is
// set before the entries are read. The pose joins the scene after a successful read and is
// destroyed otherwise, and in neither case does it enter mObjectMap.
void Dez5ReadPose(Dez5Object& o)
{
    DezPose* pose = DezPose::Create(o.mReader.mManager, o.Name());
    const bool bind = o.mSubType == "BindPose";
    pose->SetIsBindPose(bind);
    if (o.mReader.ReadPose(o.mScene, *pose, bind))
        o.mScene.AddPose(pose);
    else
        pose->Destroy();
}

void Dez5ReadGenericNode(Dez5Object& o)
{
    DezGenericNode* node = DezGenericNode::Create(o.mReader.mManager, o.Name());
    o.mScene.AddGenericNode(node);
    o.mReader.ReadGenericNode(*node);
    o.Keep(node);
}

// As with character poses, the scene creates the object and a negative index means none, in which
// case the record's fields are left unread.
void Dez5ReadCharacter(Dez5Object& o)
{
    const int index = o.mScene.CreateCharacter(o.Name());
    auto* character = index >= 0 ? static_cast<DezCharacter*>(o.mScene.GetCharacter(index)) : nullptr;
    if (!character)
        return;
    // ReadCharacter needs these two as outputs, but their values are not used afterwards.
    int inputType = 0, inputIndex = 0;
    o.mReader.ReadCharacter(*character, inputType, inputIndex);
    o.Keep(character);
}

/// The constraint class a sub-type names, or null for a sub-type the layout does not know.
DezConstraint* Dez5CreateConstraint(DezManager* manager, const DezString& subType, const char* name)
{
    if (subType == "Position From Positions")
        return DezConstraintPosition::Create(manager, name);
    if (subType == "Rotation From Rotations")
        return DezConstraintRotation::Create(manager, name);
    if (subType == "Scale From Scales")
        return DezConstraintScale::Create(manager, name);
    if (subType == "Parent-Child")
        return DezConstraintParent::Create(manager, name);
    if (subType == "Single Chain IK")
        return DezConstraintSingleChainIK::Create(manager, name);
    if (subType == "Aim")
        return DezConstraintAim::Create(manager, name);
    // A null result makes Dez5ReadConstraint pass over the record without an object. The names are
    // compared exactly, so a new constraint kind needs its own line above.
    return nullptr;
}

// Its table row names no sub-type, so the class is picked here from the record's own. Unlike a
// skin, a constraint is connected to the scene only after its read succeeds, and a failed one is
// destroyed without ever having been in the scene or in mObjectMap.
void Dez5ReadConstraint(Dez5Object& o)
{
    DezConstraint* constraint = Dez5CreateConstraint(o.mReader.mManager, o.mSubType, o.Name());
    if (constraint && o.mReader.ReadConstraint(*constraint))
    {
        o.mScene.ConnectSrcObject(constraint);
        o.Keep(constraint);
    }
    else if (constraint)
        constraint->Destroy();
}

void Dez5ReadControlSetPlug(Dez5Object& o)
{
    const int index = o.mScene.CreateControlSetPlug(o.Name());
    DezObject* plug = index >= 0 ? o.mScene.GetControlSetPlug(index) : nullptr;
    if (!plug)
        return;
    // The version is read and dropped, and the plug's content comes from its properties.
    o.mReader.mIO->FieldReadI("Version", 100);
    o.mReader.ReadProperties(plug);
    o.Keep(plug);
}

/// Every record type the reader knows; a record of any other type is skipped.
const DezObjectReadRow<Dez5Object> kDez5Objects[] = {
    {"SceneInfo", nullptr, &Dez5ReadSceneInfo},
    {"Model", nullptr, &Dez5ReadModel},
    {"Material", nullptr, &Dez5ReadMaterial},
    {"Texture", nullptr, &Dez5ReadTexture},
    {"Video", nullptr, &Dez5ReadVideo},
    {"Deformer", "Skin", &Dez5ReadSkin},
    {"Deformer", "Cluster", &Dez5ReadCluster},
    {"Pose", "CharacterPose", &Dez5ReadCharacterPose},
    {"Pose", "BindPose", &Dez5ReadPose},
    {"Pose", "RestPose", &Dez5ReadPose},
    {"GenericNode", nullptr, &Dez5ReadGenericNode},
    {"Constraint", "Character", &Dez5ReadCharacter},
    {"Constraint", nullptr, &Dez5ReadConstraint},
    {"ControlSetPlug", "ControlSetPlug", &Dez5ReadControlSetPlug},
};

} // namespace

// Bundles the arguments into one record and lets the table choose the reading function. The result
// is true whatever the record was, and the scene is passed twice, once as the scene and once as
// the document.
bool DezReaderDez5_Impl::ReadObject(DezScene& scene, const DezString& type, const DezString& subType,
                                    const DezString& name, const DezString& fullName)
{
    Dez5Object record{*this, scene, &scene, type, subType, name, fullName};
    DezReadObjectRecord<Dez5Object>(kDez5Objects, record, *mStatus);
    return true;
}

// Reads the "Model" fields of the old layout. The nodes are collected in mNodeNames and mNodeIndex
// without being attached to anything, and ReadHierarchy joins them later. A model without a block
// still becomes a node, with default settings and no entry in mObjectMap.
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
            // The key here is the stripped name, whereas the object layout uses the full name.
            mObjectMap[name.Buffer()] = node;
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
    }
    // A problem with one model does not stop the loop. The status is judged once at the end, and
    // only the invalid-file code makes the read fail.
    return mStatus->GetCode() != DezStatus::eInvalidFile;
}

// Fills one node from the open model block, for both layouts. The shared fields come first, then
// the attribute. After that the old layout reads its "Limits" and "Pivots" blocks, while the
// object layout takes the same kind of data from the properties. Names of targets, up nodes and
// children are just recorded, since the models they mean may not have been read yet.
bool DezReaderDez5_Impl::ReadNode(DezNode& node)
{
    const bool old = IsOldLayout();
    // Version 231 sets the flag and 232 does not. A model without a version counts as 100 and so
    // sets it too.
    node.mCorrectInheritType = mIO->FieldReadI("Version", 100) <= 231;

    // Shading and visibility.
    const bool hidden = strcasecmp(mIO->FieldReadC("Hidden", ""), "True") == 0;
    // Node visibility and the Show property are set together so that they agree. Any value but
    // "True", in whatever case, leaves the node visible, and so does a missing field.
    node.SetVisibility(!hidden);
    node.Show.Set(!hidden);
    // A missing field yields 0 and so ends in the default branch, hard shading, as does an unknown
    // letter.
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
        // The prefix is stripped because the lookup in ReadHierarchy goes by bare node names. The
        // entry holds the node's address, so the node must live until that lookup is done.
        mTargetNames.emplace_back(DezObject::StripPrefix(mIO->FieldReadC()).Buffer(), &node);
        mIO->FieldReadEnd();
    }
    DezVector4 vector(0, 0, 0);
    Dez5Read3(*mIO, "PostTargetRotation", vector);
    node.SetPostTargetRotation(vector);
    // The reset is needed because a missing field leaves the vector unchanged. Without it, a
    // PostTargetRotation of 0, 90, 0 would also become the up vector of a model that has no
    // UpTargetRotation.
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
        // The count bounds the loop even when no empty name ends the list. For the values "Arm",
        // "Leg", "" the count is 3: two names are added and the third pass stops.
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
            // A missing field means automatic limits that are switched off: the auto flags fall
            // back to 1 and the enable flags to 0.
            limits.SetAuto(DezLimitsUtilities::eTranslation, mIO->FieldReadI("TAuto", 1) != 0);
            limits.SetAuto(DezLimitsUtilities::eRotation, mIO->FieldReadI("RAuto", 1) != 0);
            limits.SetAuto(DezLimitsUtilities::eScaling, mIO->FieldReadI("SAuto", 1) != 0);
            limits.SetEnable(DezLimitsUtilities::eTranslation, mIO->FieldReadI("TEnable", 0) != 0);
            limits.SetEnable(DezLimitsUtilities::eRotation, mIO->FieldReadI("REnable", 0) != 0);
            limits.SetEnable(DezLimitsUtilities::eScaling, mIO->FieldReadI("SEnable", 0) != 0);
            // Each component falls back separately, so a file that gives just the X field still
            // yields a full vector.
            auto three = [this](const char* x, const char* y, const char* z, double fallback) {
                return DezVector4(mIO->FieldReadD(x, fallback), mIO->FieldReadD(y, fallback),
                                  mIO->FieldReadD(z, fallback));
            };
            limits.SetDefault(DezLimitsUtilities::eTranslation, three("TXDefault", "TYDefault", "TZDefault", 0));
            limits.SetDefault(DezLimitsUtilities::eRotation, three("RXDefault", "RYDefault", "RZDefault", 0));
            // Scaling falls back to 1, the neutral factor, where translation and rotation use 0.
            // The same vector serves as default and as maximum: an SXDefault of 2 alone gives 2,
            // 1, 1 for both.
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
        // The option is tested first, so with pivots switched off the block is never entered and
        // needs no leaving.
        if (GetOption(kImportDezPivot, true) && Dez5EnterBlock(*mIO, "Pivots"))
        {
            mIO->FieldReadI("Version", 0);
            // Both blocks hold the same fields and differ in the pivot set they fill: "Package"
            // fills the source set, "File" the destination set. A missing block leaves its set as
            // the node had it.
            const std::pair<const char*, DezNode::EPivotSet> sets[] = {{"Package", DezNode::eSourcePivot},
                                                                       {"File", DezNode::eDestinationPivot}};
            for (const auto& [blockName, set] : sets)
            {
                if (!Dez5EnterBlock(*mIO, blockName))
                    continue;
                if (mIO->FieldReadBegin("PivotEnabled"))
                {
                    // Any nonzero value makes the set active and 0 makes it a reference. Without
                    // the field the state is not touched.
                    node.SetPivotState(set, mIO->FieldReadI() != 0 ? DezNode::ePivotActive : DezNode::ePivotReference);
                    mIO->FieldReadEnd();
                }
                DezVector4 value;
                // Despite the field's name, its value becomes the node's rotation offset. `value`
                // can be shared by all five fields because each setter runs only when its own
                // field was read.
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
        // Must follow ReadProperties, because it derives the node's pivots and limits from the
        // properties just read.
        node.UpdatePivotsAndLimitsFromProperties();
    }
    ReadNodeDefaultAttributes(node);
    return true;
}

namespace
{

/// Whether the surface's orders and knots make a grid: counts that fit, and knots
/// finite, never decreasing and spanning a range (a knot vector the file does not
/// give holds zeros).
bool Dez5NurbFits(const DezNurbs& nurbs)
{
    // Validation comes first, so that the knot arrays are walked only for a surface whose data
    // passed it.
    if (!DezSceneCheckUtility::ValidateObjectData(&nurbs))
        return false;
    // Equal neighbours are allowed: 0, 0, 1, 1 passes and 0, 2, 1 fails. The finite test is needed
    // on its own, since a comparison with NaN is false and would let it through.
    auto rising = [](const double* knots, int n) {
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(knots[i]) || (i > 0 && knots[i] < knots[i - 1]))
                return false;
        // Testing n first keeps an empty vector from being indexed at -1. The second part turns
        // down a constant vector such as 0, 0, 0, 0, which never decreases but spans nothing.
        return n > 0 && knots[n - 1] > knots[0];
    };
    return rising(nurbs.GetUKnotVector(), nurbs.GetUKnotCount()) &&
           rising(nurbs.GetVKnotVector(), nurbs.GetVKnotCount());
}

} // namespace

// Picks the attribute class from the model's "Type", reads it and hangs it on the node. A type
// that is present but unknown leaves the node without an attribute, whereas a missing type means a
// mesh. In the old layout the user properties are read afterwards, unless the branch taken has
// cleared the flag.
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
        {
            // A model of another kind whose "Type" is damaged reads as an empty mesh.
            if (mesh->GetPolygonCount() == 0)
                Notify(DezString("Model \"") + node.GetName() +
                       "\" has no Type and no polygons: it is read as a mesh without polygons");
            node.SetNodeAttribute(mesh);
        }
        else
        {
            // A mesh that cannot be read was never attached, so it is destroyed here and the node
            // stays without an attribute.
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
        // The last alternative needs no test, because the enclosing condition admits just these
        // four names. A fifth name added there would silently become an IK effector. The skeleton
        // types below follow the same pattern.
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
        // The length is a field of the model itself, not of its "Properties" block, and is read
        // for "Limb" alone.
        if (type == "Limb" && Dez5ReadDouble(*mIO, "LimbLength", value))
            skeleton->LimbLength.Set(value);
        // An effector takes neither size nor color. The bare "Size" below is tried just for a
        // LimbNode with no "Properties" block, where 0.5 becomes 50. If the block exists but lacks
        // a size, the skeleton keeps its own default.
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
        // The knots are checked only if the read itself succeeded, so one surface gives at most
        // one notice here. In all three outcomes the surface is attached to the node.
        DezNurbs* nurbs = DezNurbs::Create(mManager, "");
        // The surface is kept as read, whatever its data: the damage is named.
        if (!ReadNurb(*nurbs))
            Notify(DezString("The Nurb of Model \"") + node.GetName() + "\" has damaged data (" +
                   mStatus->GetErrorString() + "): it is kept as read and may give no surface");
        else if (!Dez5NurbFits(*nurbs))
            Notify(DezString("The Nurb of Model \"") + node.GetName() +
                   "\" has knots that make no surface: it is kept as read and may give no surface");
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
        // The light is attached before it is read, so ReadLight works on an attribute that already
        // belongs to a node. Markers and camera switchers do the same.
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
    // The object layout is left out because ReadNode calls ReadProperties for it.
    if (userProperties && IsOldLayout())
        ReadUserProperties(node);
    // Cleared after each model, whatever its type, so that textures collected for one geometry do
    // not carry over to the next.
    mGeometryTextures.clear();
    return true;
}

// The version is consumed and dropped, and the node itself receives nothing from the record.
bool DezReaderDez5_Impl::ReadGenericNode(DezGenericNode& /*node*/)
{
    mIO->FieldReadI("Version", 100);
    return true;
}

// Looks up the first node read under this bare name, or null if there is none. A null name is
// searched as an empty one, since a std::string cannot be built from null.
DezNode* DezReaderDez5_Impl::FindNode(const char* name) const
{
    auto it = mNodeIndex.find(name ? name : "");
    return it != mNodeIndex.end() ? it->second : nullptr;
}

// Turns the recorded names of the old layout into a tree: models take their named children, those
// left over go under the root, then links are resolved, and last come targets and up nodes. Each
// step needs the one before it. The object layout returns at once with success.
bool DezReaderDez5_Impl::ReadHierarchy(DezNode& root)
{
    if (!IsOldLayout())
        return true;
    // Models in name order (equal names in reading order), each taking the models it names.
    std::vector<DezNode*> sorted = mNodeNames;
    // The sort works on a copy, so mNodeNames keeps its reading order. Names compare by bytes,
    // which puts "Zed" before "arm". The order also shows in the result: parentless models "b" and
    // "a" are added to the root as "a", then "b".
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
            // A name that finds the model itself would make it its own parent, so the whole read
            // is rejected. A name that finds nothing is skipped.
            if (child == node)
            {
                mStatus->SetCode(DezStatus::eInvalidFile, "Malformed scene graph");
                return false;
            }
            if (child)
                node->AddChild(child);
        }
    }
    // Has to wait until every model has taken its children, because only then does a missing
    // parent mean a top-level model.
    for (DezNode* node : sorted)
        if (!node->GetParent())
            root.AddChild(node);
    // A root still without children means there was nothing to attach, for example because no
    // model was read, and that counts as an invalid file.
    if (root.GetChildCount() == 0)
    {
        mStatus->SetCode(DezStatus::eInvalidFile, "Malformed scene graph");
        return false;
    }
    // Links are resolved once the tree stands. A failure returns before any target or up node is
    // set.
    if (GetOption(kImportDezLink, true) && !ResolveLinks(root, root))
        return false;
    // Targets and up nodes by name below the root, through one index of the tree.
    const std::unordered_map<std::string, DezNode*> index = Dez5IndexSubtree(root);
    // This can pick another node than FindNode when names repeat: here the first in tree order
    // below the root wins, there the first one read.
    auto find = [&index](const std::string& name) -> DezNode* {
        auto it = index.find(name);
        return it != index.end() ? it->second : nullptr;
    };
    // A name that is not found yields null, so the target is then set to null rather than left
    // alone.
    for (const Dez5NameWait& wait : mTargetNames)
        wait.second->SetTarget(find(wait.first));
    for (const Dez5NameWait& wait : mUpNodeNames)
        wait.second->SetTargetUp(find(wait.first));
    return true;
}

// Reads poses and scene info from one block, and does nothing if the block is absent.
void DezReaderDez5_Impl::ReadSceneGenericPersistenceSection(DezScene& scene)
{
    if (!Dez5EnterBlock(*mIO, "SceneGenericPersistence"))
        return;
    if (GetOption(kImportDezCharacter, true))
    {
        // ReadCharacterPose reports through this flag whether there are poses to read, and
        // ReadPose is then called only if it was set. With the character option off there is no
        // such report, so ReadPose runs in any case.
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
