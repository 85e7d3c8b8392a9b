// Nodes, node attributes and generic nodes of a DEZ 7 read, and the camera
// switcher's indices.
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/dezreaderlegacysettings.h"
#include "diviva/fileio/dezkit/dezreadernodes.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/cache/dezcachedeffect.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcamerastereo.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznodeloops.h"
#include "diviva/scenegraph/dezlodgroup.h"
#include "diviva/scenegraph/dezmarker.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezopticalreference.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezskeleton.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace diviva
{

// Turns the node links into a tree in three steps: the self-parented nodes gathered in
// mSelfParented are placed and named, the walker cuts each link that closes a loop, and children
// left without a parent by a cut go under the root. Returns the self links plus the cut links, or
// 0 when the scene has no root.
int DezReaderDez7_Impl::BreakNodeCycles(DezScene& scene)
{
    DezNode* root = scene.GetRootNode();
    if (!root)
        return 0;
    // The count is taken before the list is cleared and covers each self link, whichever of the
    // two messages below it gets.
    int loops = static_cast<int>(mSelfParented.size());
    auto notify = [this](const DezString& detail) {
        if (DezUserNotification* notification = mManager->GetUserNotification())
            notification->AddDetail(DezUserNotification::eFileIONotify, detail);
    };
    // Only a node that has no other parent is moved to the root. The root itself, a node already
    // parented elsewhere, or one the root does not accept just has its self link left out.
    for (DezNode* node : mSelfParented)
        if (node != root && !node->GetParent() && root->AddChild(node))
            notify(DezString("Node \"") + node->GetName() + "\" is its own parent: it is put under the scene root");
        else
            notify(DezString("Node \"") + node->GetName() + "\" is its own parent: that link is left out");
    // Emptied so that a second call neither names nor counts the same nodes again.
    mSelfParented.clear();

    // Every node's children, the root's first: a child on the current path closes a
    // loop, and its link to the node that reached it is cut.
    DezNodeLoopWalker<DezNode> walker;
    // The pairs are kept until both walks are over, because adding children to the root during a
    // walk would change the very links being walked. They also supply the two names for the
    // message.
    std::vector<std::pair<DezNode*, DezNode*>> cut; // child, the parent it is cut from
    auto cutLink = [&cut](DezNode* parent, DezNode* child) {
        parent->RemoveChild(child);
        cut.push_back({child, parent});
        return EDezLoopLink::eRemoved;
    };
    // This walk meets only what hangs below the root. Two nodes that are each other's parent and
    // have no link to the root are not reached from here, which is why the scene's whole node list
    // is walked next.
    walker.Walk(root, cutLink);
    // The scene's nodes are read in one walk; once a cut changes connections the rest
    // are read from the live list by index, as before.
    const DezCriteria nodes = DezCriteria::ObjectType(DezNode::ClassId);
    std::vector<DezObject*> members;
    members.reserve(static_cast<size_t>(scene.GetSrcObjectCount(nodes)));
    scene.mRootProperty.GetSrcObjects(nodes, members);
    // Taken after the list is filled, so cuts made by the walk from the root do not count as
    // changes; only cuts made inside the loop below do.
    const uint64_t unchanged = DezConnectionPoint::GetChangeCount();
    for (size_t i = 0; i < members.size(); ++i)
    {
        // While the count stands still, members[i] and the live list agree and the cheaper copy is
        // used. After the first cut in this loop each later node is fetched from the scene by its
        // index.
        DezObject* node = DezConnectionPoint::GetChangeCount() == unchanged
                              ? members[i]
                              : scene.GetSrcObject(nodes, static_cast<int>(i));
        walker.Walk(static_cast<DezNode*>(node), cutLink);
    }
    // A node left without a parent by its cut goes under the root, after the walk.
    for (const auto& [child, parent] : cut)
    {
        DezString detail = DezString("Nodes \"") + child->GetName() + "\" and \"" + parent->GetName() +
                           "\" are parented in a loop: the link of \"" + child->GetName() + "\" to its parent \"" +
                           parent->GetName() + "\" is cut";
        // A child may still have another parent, or an earlier pair for the same child may already
        // have put it under the root. In both cases it stays where it is, and the message tells
        // only of the cut.
        if (!child->GetParent() && root->AddChild(child))
            detail += ", and it is put under the scene root";
        notify(detail);
    }
    return loops + static_cast<int>(cut.size());
}

bool DezReaderDez7_Impl::ReadNode(DezNode& node)
{
    DezReadNodeFields(*mIO, node);
    ReadPropertiesAndFlags(&node);
    // Comes after the properties are read, since the pivots and limits are taken from their
    // values; run earlier, it would work from those the node had before the record.
    node.UpdatePivotsAndLimitsFromProperties();
    return true;
}

bool DezReaderDez7_Impl::ReadGenericNode(DezGenericNode& node)
{
    mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&node);
    return true;
}

// Picks the attribute class from the sub-type, reads the fields peculiar to that class, then the
// properties common to all of them. The attribute is returned unregistered: Dez7ReadNodeAttribute
// gives it its identifier and connects it. The result is null for identifier 0 or when no object
// could be made.
DezObject* DezReaderDez7_Impl::ReadNodeAttribute(const DezString& subType, const DezString& name, long long id,
                                                 DezObject* reference)
{
    // GetObjectFromId answers 0 with the scene's root node, so an attribute under that identifier
    // could not be reached by links.
    if (id == 0)
        return nullptr;
    DezIO& io = *mIO;
    DezObject* attribute = nullptr;

    // Four sub-types share the skeleton class and differ only in the type value, which is set
    // before the remaining fields are read.
    auto skeleton = [&](DezSkeleton::EType type) {
        DezSkeleton* s = CreateOrCloneReference<DezSkeleton>(name, reference);
        if (s)
        {
            s->SetSkeletonType(type);
            DezReadSkeletonFields(io, *s);
        }
        return s;
    };

    if (DezTextIs(subType, "CachedEffect"))
        attribute = CreateOrCloneReference<DezCachedEffect>(name, reference);
    else if (DezTextIs(subType, "LodGroup"))
        attribute = CreateOrCloneReference<DezLODGroup>(name, reference);
    else if (DezTextIs(subType, "Null"))
    {
        DezNull* null = CreateOrCloneReference<DezNull>(name, reference);
        if (null)
            DezReadLegacyProperties(io, null->Size, nullptr);
        attribute = null;
    }
    else if (DezTextIs(subType, "Light"))
        attribute = CreateOrCloneReference<DezLight>(name, reference, "ZIVIRavezAzedudevud");
    else if (DezTextIs(subType, "Camera"))
    {
        DezCamera* camera = CreateOrCloneReference<DezCamera>(name, reference);
        if (camera)
            DezReadCameraFields(io, *camera);
        attribute = camera;
    }
    else if (DezTextIs(subType, "CameraStereo"))
    {
        attribute = CreateOrCloneReference<DezCameraStereo>(name, reference);
        if (attribute)
            io.FieldReadI("Version", 0);
    }
    else if (DezTextIs(subType, "CameraSwitcher"))
    {
        DezCameraSwitcher* switcher = CreateOrCloneReference<DezCameraSwitcher>(name, reference);
        if (switcher)
            ReadCameraSwitcher(*switcher);
        attribute = switcher;
    }
    else if (DezTextIs(subType, "Optical"))
        attribute = CreateOrCloneReference<DezOpticalReference>(name, reference);
    else if (DezTextIs(subType, "Marker") || DezTextIs(subType, "OpticalMarker") ||
             DezTextIs(subType, "IKEffector") || DezTextIs(subType, "FKEffector"))
    {
        DezMarker* marker = CreateOrCloneReference<DezMarker>(name, reference);
        if (marker)
        {
            // The last choice needs no test of its own: the enclosing condition lets in just four
            // names, so what is left here is "FKEffector".
            const DezMarker::EType type = DezTextIs(subType, "Marker")          ? DezMarker::eStandard
                                          : DezTextIs(subType, "OpticalMarker") ? DezMarker::eOptical
                                          : DezTextIs(subType, "IKEffector")    ? DezMarker::eEffectorIK
                                                                                : DezMarker::eEffectorFK;
            marker->SetType(type);
            ReadMarkerFields(*marker);
        }
        attribute = marker;
    }
    else if (DezTextIs(subType, "Root"))
        attribute = skeleton(DezSkeleton::eRoot);
    else if (DezTextIs(subType, "Effector"))
        attribute = skeleton(DezSkeleton::eEffector);
    else if (DezTextIs(subType, "Limb"))
        attribute = skeleton(DezSkeleton::eLimb);
    else if (DezTextIs(subType, "LimbNode"))
        attribute = skeleton(DezSkeleton::eLimbNode);
    else
    {
        // A sub-type with no branch above still yields an object, of a run-time class looked up
        // for it with DezNodeAttribute as the base, so its properties and links are kept.
        attribute = CreateGenericObject(name, reference,
                                        CheckRuntimeClass<DezNodeAttribute>(DezString("NodeAttribute"), subType));
    }
    if (!attribute)
        return nullptr;
    ReadPropertiesAndFlags(attribute);
    // The sub-type is tested a second time because this step has to wait until the properties are
    // read. The cast fits, as the "CameraStereo" branch makes a DezCameraStereo.
    if (DezTextIs(subType, "CameraStereo"))
        ReadCameraStereoPrecomp(*static_cast<DezCameraStereo*>(attribute));
    return attribute;
}

void DezReaderDez7_Impl::ReadMarkerFields(DezMarker& marker)
{
    DezReadMarkerFields(*mIO, marker, true);
}

void DezReaderDez7_Impl::ReadCameraStereoPrecomp(DezCameraStereo& camera)
{
    // Extraction is on unless the option turns it off; when off, the embedded data is not touched.
    if (GetOption(kImportDezExtractEmbeddedData, true))
        DezReadCameraStereoPrecomp(*mIO, camera, GetStringOption(kImportExtractFolder, ""));
}

// Fills one switcher attribute while ReadNodeAttribute builds it; the overload taking a scene
// works on the scene as a whole.
void DezReaderDez7_Impl::ReadCameraSwitcher(DezCameraSwitcher& switcher)
{
    DezReadCameraSwitcherFields(*mIO, switcher);
}

void DezReaderDez7_Impl::ReadCameraSwitcher(DezScene& scene)
{
    DezReadSceneCameraSwitcher(*mIO, scene);
}

void DezReaderDez7_Impl::ReorderCameraSwitcherIndices(DezScene& scene)
{
    DezReorderCameraSwitcherIndices(scene);
}

} // namespace diviva
