/*
 * Creates, resets, copies and destroys the fixed viewing cameras of a scene, and keeps the name of
 * its default camera. Each camera is the attribute of a node made for it, and that node is the
 * handle for destruction. The constructor creates the cameras and then applies the defaults; the
 * destructor collects the nodes, forgets the cameras and destroys the nodes. Because the objects
 * belong to the manager, they can vanish earlier, and ForgetNodeAttribute then clears the matching
 * pointer. Most methods therefore accept null camera members.
 */
#include "diviva/scenegraph/dezglobalcamerasettings.h"

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/deznode.h"

namespace diviva
{

namespace
{

// These strings are at once the names given to the producer nodes, names SetDefaultCamera accepts
// and the keys CopyProducerCamera looks up, so a changed text affects all three.
const char* const kPerspective = "Producer Perspective";
const char* const kFront = "Producer Front";
const char* const kBack = "Producer Back";
const char* const kLeft = "Producer Left";
const char* const kRight = "Producer Right";
const char* const kTop = "Producer Top";
const char* const kBottom = "Producer Bottom";
const char* const kCameraSwitcher = "Camera Switcher";

// Compares the contents, not the addresses. Both callers reject a null name before they get here.
bool SameText(const char* a, const char* b)
{
    return DezString(a) == b;
}

} // namespace

void SetProducerCameraDefaultSettings(DezCamera* camera, DezCamera::EProjectionType projection,
                                      const DezDouble3& position, const DezDouble3& upVector)
{
    if (!camera)
        return;
    // Reset comes first, since it would otherwise undo the settings made below.
    camera->Reset();
    camera->FieldOfView.Set(40.0);
    // Field of view and focal length are separate properties, so the second is computed from the
    // same 40.0; changing only one of the two numbers would make them disagree.
    camera->FocalLength.Set(camera->ComputeFocalLength(40.0));
    camera->NearPlane.Set(0.1);
    camera->FarPlane.Set(10000.0);
    camera->CameraProjectionType.Set(projection);
    camera->UpVector.Set(upVector);
    camera->Position.Set(position);
    // The position is held by the camera and again as the node's translation, so both are written.
    if (DezNode* node = camera->GetNode(0))
    {
        node->SetVisibility(false);
        node->Show.Set(false);
        node->LclTranslation.Set(position);
    }
}

// The camera pointers start as null because CreateProducerCameras returns early when the scene has
// no manager, and the other methods then rely on null to skip them.
DezGlobalCameraSettings::DezGlobalCameraSettings(DezManager& /*manager*/, DezDocument& scene)
    : mScene(&scene), mDefaultViewingMode(EViewingMode(0)), mCameraProducerPerspective(nullptr),
      mCameraProducerFront(nullptr), mCameraProducerBack(nullptr), mCameraProducerLeft(nullptr),
      mCameraProducerRight(nullptr), mCameraProducerTop(nullptr), mCameraProducerBottom(nullptr),
      mCameraSwitcher(nullptr)
{
    CreateProducerCameras();
}

DezGlobalCameraSettings::~DezGlobalCameraSettings()
{
    DestroyProducerCameras();
}

DezGlobalCameraSettings& DezGlobalCameraSettings::operator=(const DezGlobalCameraSettings& other)
{
    if (this == &other)
        return *this;
    mDefaultCamera = other.mDefaultCamera;
    mDefaultViewingMode = other.mDefaultViewingMode;
    // Both arrays must list the views in the same order, since the loop pairs them by index.
    // Contents are copied, not pointers: shared pointers would make two settings objects destroy
    // the same nodes. The scene pointer is left alone too.
    DezCamera* const mine[] = {mCameraProducerPerspective, mCameraProducerTop,  mCameraProducerBottom,
                               mCameraProducerFront,       mCameraProducerBack, mCameraProducerRight,
                               mCameraProducerLeft};
    const DezCamera* const theirs[] = {other.mCameraProducerPerspective, other.mCameraProducerTop,
                                       other.mCameraProducerBottom,      other.mCameraProducerFront,
                                       other.mCameraProducerBack,        other.mCameraProducerRight,
                                       other.mCameraProducerLeft};
    for (size_t i = 0; i < sizeof(mine) / sizeof(mine[0]); ++i)
    {
        if (mine[i] && theirs[i])
            mine[i]->Copy(*theirs[i]);
    }
    return *this;
}

void DezGlobalCameraSettings::CreateProducerCameras()
{
    DezManager* manager = mScene ? mScene->GetDezManager() : nullptr;
    if (!manager)
        return;
    struct Slot
    {
        // Points at the member itself, so that the loop can store each new camera in its own
        // field.
        DezCamera** mMember;
        const char* mName;
    };
    const Slot slots[] = {{&mCameraProducerPerspective, kPerspective},
                          {&mCameraProducerFront, kFront},
                          {&mCameraProducerBack, kBack},
                          {&mCameraProducerLeft, kLeft},
                          {&mCameraProducerRight, kRight},
                          {&mCameraProducerTop, kTop},
                          {&mCameraProducerBottom, kBottom}};
    for (const Slot& slot : slots)
    {
        // The camera stays unnamed; the producer name goes to its node.
        DezCamera* camera = DezCamera::Create(manager, "");
        DezNode* node = DezNode::Create(manager, slot.mName);
        if (node)
            node->SetNodeAttribute(camera);
        *slot.mMember = camera;
    }
    // Runs after the loop because it reads the members just filled, and because the cameras now
    // have nodes that can be hidden and moved.
    RestoreDefaultSettings();
}

void DezGlobalCameraSettings::DestroyProducerCameras()
{
    // All nodes are looked up before any is destroyed: a node destroys the attributes
    // only it carries, so a later look-up could reach a freed attribute.
    const DezNodeAttribute* const attributes[] = {
        mCameraProducerPerspective, mCameraProducerTop,   mCameraProducerBottom, mCameraProducerFront,
        mCameraProducerBack,        mCameraProducerRight, mCameraProducerLeft,   mCameraSwitcher};
    // Sized for the largest case, one node for each of the eight attributes.
    DezNode* nodes[sizeof(attributes) / sizeof(attributes[0])] = {};
    int nodeCount = 0;
    for (const DezNodeAttribute* attribute : attributes)
    {
        DezNode* node = attribute ? attribute->GetNode(0) : nullptr;
        if (!node)
            continue;
        bool seen = false;
        // Two attributes may sit on one node, which must be destroyed only once. If the switcher
        // shared the front camera's node, the eight attributes would give seven entries.
        for (int i = 0; i < nodeCount && !seen; ++i)
            seen = nodes[i] == node;
        if (!seen)
            nodes[nodeCount++] = node;
    }
    // The members are cleared before any node goes, so nothing called during the destruction can
    // get a dying camera from these settings.
    mCameraProducerPerspective = nullptr;
    mCameraProducerTop = nullptr;
    mCameraProducerBottom = nullptr;
    mCameraProducerFront = nullptr;
    mCameraProducerBack = nullptr;
    mCameraProducerRight = nullptr;
    mCameraProducerLeft = nullptr;
    mCameraSwitcher = nullptr;
    for (int i = 0; i < nodeCount; ++i)
        nodes[i]->Destroy(false);
}

// The name is assigned directly, without the look-up of SetDefaultCamera, so this also works when
// no cameras exist; the helper ignores null ones.
void DezGlobalCameraSettings::RestoreDefaultSettings()
{
    mDefaultCamera = kPerspective;
    mDefaultViewingMode = EViewingMode(0);
    const DezDouble3 up(0.0, 1.0, 0.0);
    // The top and bottom cameras lie on the Y axis, so an up vector along Y would be parallel to a
    // view towards the origin. They use negative Z instead.
    const DezDouble3 back(0.0, 0.0, -1.0);
    SetProducerCameraDefaultSettings(mCameraProducerPerspective, DezCamera::ePerspective,
                                     DezDouble3(0.0, 75.0, 300.0), up);
    SetProducerCameraDefaultSettings(mCameraProducerFront, DezCamera::eOrthogonal,
                                     DezDouble3(0.0, 0.0, 10000.0), up);
    SetProducerCameraDefaultSettings(mCameraProducerBack, DezCamera::eOrthogonal,
                                     DezDouble3(0.0, 0.0, -10000.0), up);
    SetProducerCameraDefaultSettings(mCameraProducerLeft, DezCamera::eOrthogonal,
                                     DezDouble3(-10000.0, 0.0, 0.0), up);
    SetProducerCameraDefaultSettings(mCameraProducerRight, DezCamera::eOrthogonal,
                                     DezDouble3(10000.0, 0.0, 0.0), up);
    SetProducerCameraDefaultSettings(mCameraProducerTop, DezCamera::eOrthogonal,
                                     DezDouble3(0.0, 10000.0, 0.0), back);
    SetProducerCameraDefaultSettings(mCameraProducerBottom, DezCamera::eOrthogonal,
                                     DezDouble3(0.0, -10000.0, 0.0), back);
}

bool DezGlobalCameraSettings::IsProducerCamera(DezCamera* camera) const
{
    // Without this test, null would match a producer member that was never filled or has been
    // forgotten.
    if (!camera)
        return false;
    return camera == mCameraProducerPerspective || camera == mCameraProducerFront ||
           camera == mCameraProducerBack || camera == mCameraProducerLeft || camera == mCameraProducerRight ||
           camera == mCameraProducerTop || camera == mCameraProducerBottom;
}

// Only compares addresses and clears pointers, as the attribute is already being destroyed. A
// pointer left behind would later be used by DestroyProducerCameras to look up a node.
void DezGlobalCameraSettings::ForgetNodeAttribute(const DezNodeAttribute* attribute)
{
    if (!attribute)
        return;
    DezCamera** const cameras[] = {&mCameraProducerPerspective, &mCameraProducerFront, &mCameraProducerBack,
                                   &mCameraProducerLeft,        &mCameraProducerRight, &mCameraProducerTop,
                                   &mCameraProducerBottom};
    for (DezCamera** camera : cameras)
    {
        if (*camera == attribute)
            *camera = nullptr;
    }
    if (mCameraSwitcher == attribute)
        mCameraSwitcher = nullptr;
}

void DezGlobalCameraSettings::SetCameraSwitcher(DezCameraSwitcher* switcher)
{
    // Setting the held switcher again must not destroy its node (and drop the node's
    // children from the tree).
    if (switcher == mCameraSwitcher)
        return;
    if (DezNode* node = mCameraSwitcher ? mCameraSwitcher->GetNode(0) : nullptr)
    {
        // The node takes the attributes only it carries with it; the switcher about to
        // be held is detached first so that it outlives the node.
        if (switcher && node->IsConnectedSrcObject(switcher))
            node->DisconnectSrcObject(switcher);
        node->Destroy(false);
    }
    mCameraSwitcher = switcher;
}

bool DezGlobalCameraSettings::SetDefaultCamera(const char* name, DezStatus* status)
{
    if (status)
        status->Clear();
    if (!name || !*name)
    {
        if (status)
            status->SetCode(DezStatus::eInvalidParameter);
        return false;
    }
    const char* const known[] = {kPerspective, kTop, kFront, kBack, kRight, kLeft, kBottom, kCameraSwitcher};
    bool accepted = false;
    // The fixed names are accepted by text alone, whether or not the camera behind them exists:
    // "Producer Top" succeeds even when that member is null.
    for (const char* candidate : known)
    {
        if (SameText(name, candidate))
        {
            accepted = true;
            break;
        }
    }
    // Other names are searched among the scene's nodes. The node is not asked whether it carries a
    // camera, and only the name is kept, so renaming the node later does not update the setting.
    if (!accepted && mScene)
        accepted = mScene->FindSrcObject(DezCriteria::ObjectType(DezNode::ClassId), name, 0) != nullptr;
    if (!accepted)
    {
        if (status)
            status->SetCode(DezStatus::eFailure, "Unable to find specified camera");
        return false;
    }
    mDefaultCamera = name;
    return true;
}

bool DezGlobalCameraSettings::CopyProducerCamera(const char* name, const DezCamera* camera, bool keep) const
{
    if (!name || !*name || !camera)
        return false;
    struct Slot
    {
        DezCamera* mCamera;
        const char* mName;
    };
    const Slot slots[] = {{mCameraProducerPerspective, kPerspective},
                          {mCameraProducerTop, kTop},
                          {mCameraProducerFront, kFront},
                          {mCameraProducerBack, kBack},
                          {mCameraProducerRight, kRight},
                          {mCameraProducerLeft, kLeft},
                          {mCameraProducerBottom, kBottom}};
    // Stays null both for an unknown name and for a known one whose camera is gone, so a single
    // test below covers the two cases.
    DezCamera* producer = nullptr;
    for (const Slot& slot : slots)
    {
        if (SameText(name, slot.mName))
        {
            producer = slot.mCamera;
            break;
        }
    }
    if (!producer)
        return false;
    producer->Copy(*camera);

    // Without `keep` the source node stays null and the whole connection step is skipped.
    DezNode* sourceNode = keep ? camera->GetNode(0) : nullptr;
    DezNode* producerNode = producer->GetNode(0);
    if (sourceNode && producerNode)
    {
        // Take the list first: connecting may notify objects that change it.
        const int count = sourceNode->GetSrcObjectCount();
        DezArray<DezObject*> sources;
        sources.Reserve(count);
        for (int i = 0; i < count; ++i)
            sources.Add(sourceNode->GetSrcObject(i));
        for (int i = 0; i < sources.GetCount(); ++i)
        {
            // The source camera is left out because the producer node has its own camera, which
            // has just received the values. For a source node with the camera and two other
            // objects, two connections are made.
            if (sources[i] && sources[i] != camera)
                producerNode->ConnectSrcObject(sources[i]);
        }
    }
    return true;
}

} // namespace diviva
