// Nodes and node attributes of a DEZ 6 read: "Model" blocks with the attribute their
// sub-type names (made, shared with an earlier node or cloned from a reference),
// the "NodeAttribute" records, and the scene's camera switcher.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/dezreadernodes.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcamerastereo.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezlodgroup.h"
#include "diviva/scenegraph/dezmarker.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezopticalreference.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezskeleton.h"

#include <cstring>

namespace diviva
{

namespace
{

/// The text after the last "::" (all of it when there is none).
DezString Dez6NodeLastName(const DezString& fullName)
{
    // "NodeAttribute::Scene::Cube" gives "Cube", "Cube" gives itself, and "Cube::" gives an empty
    // name. The search goes on two characters after each match, so separators do not overlap:
    // "a:::b" gives ":b".
    const char* text = fullName.Buffer();
    const char* last = nullptr;
    for (const char* p = std::strstr(text, "::"); p; p = std::strstr(p + 2, "::"))
        last = p;
    return DezString(last ? last + 2 : text);
}

// Both sides of the position test in ReadNode are built here, so the fourth component, left to the
// constructor, is the same on both and cannot make them differ.
DezVector4 Dez6NodeVector(const DezPropertyT<DezDouble3>& property)
{
    const DezDouble3 v = property.Get();
    return DezVector4(v[0], v[1], v[2]);
}

/// The names of the seven producer cameras, whose legacy fields win over their property block.
bool Dez6NodeIsProducerCamera(const char* name)
{
    // The whole name must match, letter case included: "Producer Top" is found, "producer top" and
    // "Producer Top 1" are not.
    static const char* const kNames[] = {"Producer Perspective", "Producer Top",   "Producer Front",
                                         "Producer Back",        "Producer Right", "Producer Left",
                                         "Producer Bottom"};
    for (const char* producer : kNames)
        if (std::strcmp(name, producer) == 0)
            return true;
    return false;
}

} // namespace

// Reads one Model block in a fixed order: the node's own fields, the attribute, the property
// block, and then the steps that depend on those properties. The result is true even when the
// attribute could not be read; the node is then kept without one.
bool DezReaderDez6_Impl::ReadNode(DezNode& node, const DezString& subType, KTypeReadReferences& references)
{
    // Only this node's own camera fields may repair its producer camera.
    mLastCamera.reset();
    DezReadNodeFields(*mIO, node);

    // ReadNodeAttribute clears this flag when the attribute is shared with an earlier node or when
    // none was made. The property read below receives it, so the attribute has to be settled
    // first.
    bool isNew = true;
    ReadNodeAttribute(node, subType, isNew, references);
    ReadPropertiesAndFlags(&node, isNew);
    // Takes its values from the properties, so it has to follow the property block.
    node.UpdatePivotsAndLimitsFromProperties();

    DezNodeAttribute* attribute = node.GetNodeAttribute();
    if (attribute)
        CopyNodeValuesToAttribute(node, *attribute);
    // Asked for in binary files only, and after the node's values have reached the attribute, so
    // the camera holds its final properties by then.
    if (attribute && mIO->IsBinary() && attribute->Is<DezCameraStereo>())
        ReadCameraStereoPrecomp(static_cast<DezCameraStereo&>(*attribute));

    DezCamera* camera = node.GetCamera();
    // Only ReadCamera fills mLastCamera, so a shared camera attribute is left alone. The position
    // alone decides: if the legacy fields gave (0, 100, 500) and the property block left (0, 0,
    // 0), position, up vector and interest are all put back. If only the up vector differs,
    // nothing is.
    if (camera && mLastCamera && Dez6NodeIsProducerCamera(node.GetName()) &&
        Dez6NodeVector(camera->Position) != mLastCamera->position)
    {
        const DezVector4& p = mLastCamera->position;
        const DezVector4& u = mLastCamera->up;
        const DezVector4& l = mLastCamera->lookAt;
        camera->Position.Set(DezDouble3(p[0], p[1], p[2]));
        camera->UpVector.Set(DezDouble3(u[0], u[1], u[2]));
        camera->InterestPosition.Set(DezDouble3(l[0], l[1], l[2]));
    }
    mLastCamera.reset();
    return true;
}

void DezReaderDez6_Impl::CopyNodeValuesToAttribute(DezNode& node, DezNodeAttribute& attribute)
{
    // Where the node holds a property of the attribute's name and type, its value wins.
    DezPropertyHandle page = node.mRootProperty.GetHandle();
    // This call and its counterpart after the loop bracket all the lookups on the node, so the
    // loop must not be left early.
    page.BeginCreateOrFindProperty();
    const DezProperty root = attribute.mRootProperty;
    for (DezProperty p = root.GetFirstDescendent(); p.IsValid(); p = root.GetNextDescendent(p))
    {
        // Looks up the full hierarchical name, so a nested property is matched by its path and not
        // by its last part. When the node's property has another data type, the attribute keeps
        // its own value.
        const DezProperty own = node.FindPropertyHierarchical(p.GetHierarchicalName().Buffer());
        if (own.IsValid() && own.GetPropertyDataType() == p.GetPropertyDataType())
            p.CopyValue(own);
    }
    page.EndCreateOrFindProperty();
}

// Settles which attribute the node gets. A name without a reference first looks for an attribute
// already read; a name with a reference resolves the object to clone from; otherwise a new one is
// made from the sub-type. False comes back only when the name belongs to something that is not a
// node attribute, and ReadNode does not look at it.
bool DezReaderDez6_Impl::ReadNodeAttribute(DezNode& node, const DezString& subType, bool& isNew,
                                           KTypeReadReferences& references)
{
    isNew = true;
    const DezString referenceName(mIO->FieldReadC("NodeAttributeRefTo", ""));
    const DezString attributeName(mIO->FieldReadC("NodeAttributeName", ""));
    DezObject* reference = nullptr;
    if (!attributeName.IsEmpty() && referenceName.IsEmpty())
    {
        // Two models that both name "NodeAttribute::Cube" share one object: the first makes it and
        // enters it in the map, the second finds it here and reads no attribute data. A name not
        // found goes on to the creation below with no reference.
        if (DezObject* shared = FindObject(attributeName.Buffer()))
        {
            isNew = false;
            // The cast below relies on this test. The node stays without an attribute, and isNew
            // is already false.
            if (!shared->Is<DezNodeAttribute>())
                return false;
            node.SetNodeAttribute(static_cast<DezNodeAttribute*>(shared));
            return true;
        }
    }
    else if (!attributeName.IsEmpty())
    {
        DezString referenced;
        long long unusedId = -1;
        bool external = false;
        DezObject* resolved = nullptr;
        // An internal reference names its object by the entry's object name, as the
        // object section resolves it; the reference name itself is the fallback key.
        if (references.GetReferenceResolution(referenceName.Buffer(), referenced, unusedId, external, resolved))
        {
            // An external reference comes as an object and is taken as it is, null included; the
            // two lookups in the map serve internal references alone.
            reference = external ? resolved : FindObject(referenced.Buffer());
            if (!external && !reference)
                reference = FindObject(referenceName.Buffer());
        }
    }
    // The short name becomes the object's name and the full name its key in the map. When the
    // record gives no attribute name both are empty, and the attribute is made but not entered.
    DezObject* attribute = ReadNodeAttribute(subType, Dez6NodeLastName(attributeName), attributeName, reference);
    if (attribute)
        node.SetNodeAttribute(static_cast<DezNodeAttribute*>(attribute));
    else
        isNew = false;
    return true;
}

// Makes the attribute a sub-type names and reads its own fields, both for Model blocks and for
// NodeAttribute records. It does not read the property block; that is left to the callers. An
// unknown sub-type gives null.
DezObject* DezReaderDez6_Impl::ReadNodeAttribute(const DezString& subType, const DezString& objectName,
                                                 const DezString& fullName, DezObject* reference)
{
    DezObject* attribute = nullptr;
    auto skeleton = [&](DezSkeleton::EType type) {
        DezSkeleton* s = CreateOrCloneReference<DezSkeleton>(objectName, reference);
        if (s)
        {
            // The type is set on a clone as well, so the record's sub-type wins over the type of
            // the reference.
            s->SetSkeletonType(type);
            DezReadSkeletonFields(*mIO, *s);
        }
        return s;
    };
    auto marker = [&](DezMarker::EType type) {
        DezMarker* m = CreateOrCloneReference<DezMarker>(objectName, reference);
        if (m)
        {
            m->SetType(type);
            ReadMarker(*m);
        }
        return m;
    };
    // Reads a fresh T with `reader`; a reader's refusal destroys it.
    auto make = [&](auto* typed, auto reader) -> DezObject* {
        // A null object skips the reader and is returned as null without a message. A read that
        // fails is reported, and its object is destroyed before anything has registered it.
        if (typed && !(this->*reader)(*typed))
        {
            Notify(DezString("The ") + subType + " of a Model record" +
                   (objectName.IsEmpty() ? DezString("") : DezString(" (\"") + objectName + "\")") +
                   " is not read: its data are damaged; its node has no attribute");
            typed->Destroy();
            return nullptr;
        }
        return typed;
    };

    if (DezTextIs(subType, "LodGroup"))
        attribute = CreateOrCloneReference<DezLODGroup>(objectName, reference);
    else if (DezTextIs(subType, "Null"))
        attribute = make(CreateOrCloneReference<DezNull>(objectName, reference), &DezReaderDez6_Impl::ReadNull);
    else if (DezTextIs(subType, "Marker"))
        attribute = marker(DezMarker::eStandard);
    else if (DezTextIs(subType, "OpticalMarker"))
        attribute = marker(DezMarker::eOptical);
    else if (DezTextIs(subType, "IKEffector"))
        attribute = marker(DezMarker::eEffectorIK);
    else if (DezTextIs(subType, "FKEffector"))
        attribute = marker(DezMarker::eEffectorFK);
    else if (DezTextIs(subType, "Root"))
        attribute = skeleton(DezSkeleton::eRoot);
    else if (DezTextIs(subType, "Limb"))
        attribute = skeleton(DezSkeleton::eLimb);
    else if (DezTextIs(subType, "LimbNode"))
        attribute = skeleton(DezSkeleton::eLimbNode);
    else if (DezTextIs(subType, "Effector"))
        attribute = skeleton(DezSkeleton::eEffector);
    else if (DezTextIs(subType, "Nurb"))
        attribute = make(CreateOrCloneReference<DezNurbs>(objectName, reference), &DezReaderDez6_Impl::ReadNurb);
    else if (DezTextIs(subType, "Patch"))
        attribute = make(CreateOrCloneReference<DezPatch>(objectName, reference), &DezReaderDez6_Impl::ReadPatch);
    else if (DezTextIs(subType, "Mesh"))
        attribute = make(CreateOrCloneReference<DezMesh>(objectName, reference), &DezReaderDez6_Impl::ReadMesh);
    else if (DezTextIs(subType, "Light"))
    {
        // A registered light class that makes no light is treated as an unknown sub-type.
        const DezClassId registered = mManager->FindClass("ZIVIRavezAzedudevud");
        // The class is known only at run time here, so the untyped overload is used. Without a
        // registered class the plain light is made.
        DezObject* light =
            CreateOrCloneReference(objectName, reference, registered.IsValid() ? registered : DezLight::ClassId);
        // Must come before the cast below, which does not check the type. The null left behind
        // passes through make and leaves the node without an attribute.
        if (light && !light->Is<DezLight>())
        {
            light->Destroy();
            light = nullptr;
        }
        attribute = make(static_cast<DezLight*>(light), &DezReaderDez6_Impl::ReadLight);
    }
    else if (DezTextIs(subType, "Camera"))
        attribute = make(CreateOrCloneReference<DezCamera>(objectName, reference), &DezReaderDez6_Impl::ReadCamera);
    else if (DezTextIs(subType, "CameraStereo"))
        attribute = make(CreateOrCloneReference<DezCameraStereo>(objectName, reference),
                         &DezReaderDez6_Impl::ReadCameraStereo);
    else if (DezTextIs(subType, "CameraSwitcher"))
        attribute = make(CreateOrCloneReference<DezCameraSwitcher>(objectName, reference),
                         static_cast<bool (DezReaderDez6_Impl::*)(DezCameraSwitcher&)>(
                             &DezReaderDez6_Impl::ReadCameraSwitcher));
    else if (DezTextIs(subType, "Optical"))
        attribute = CreateOrCloneReference<DezOpticalReference>(objectName, reference);

    // This entry lets a later Model block with the same attribute name share the object. An
    // attribute without a name stays out, since nameless ones would all meet under one key.
    if (attribute && !fullName.IsEmpty())
        AddObject(fullName, attribute);
    return attribute;
}

bool DezReaderDez6_Impl::ReadNull(DezNull& null)
{
    DezReadLegacyProperties(*mIO, null.Size, nullptr);
    return true;
}

bool DezReaderDez6_Impl::ReadMarker(DezMarker& marker)
{
    DezReadMarkerFields(*mIO, marker, false);
    return true;
}

bool DezReaderDez6_Impl::ReadCamera(DezCamera& camera)
{
    DezReadCameraFields(*mIO, camera);
    // Has to be taken right after the legacy fields: the property block read later in ReadNode may
    // overwrite the same three properties, and this copy is what they are compared with and
    // restored from.
    mLastCamera = Dez6LastCamera{Dez6NodeVector(camera.Position), Dez6NodeVector(camera.UpVector),
                                 Dez6NodeVector(camera.InterestPosition)};
    return true;
}

bool DezReaderDez6_Impl::ReadCameraStereo(DezCameraStereo& /*camera*/)
{
    // Everything else of a stereo camera comes from its property block.
    mIO->FieldReadI("Version", 0);
    return true;
}

void DezReaderDez6_Impl::ReadCameraStereoPrecomp(DezCameraStereo& camera)
{
    // Extraction counts as on when the option is not set, and the folder is passed as an empty
    // string when none was chosen.
    if (GetOption(kImportDezExtractEmbeddedData, true))
        DezReadCameraStereoPrecomp(*mIO, camera, GetStringOption(kImportExtractFolder, ""));
}

bool DezReaderDez6_Impl::ReadLight(DezLight& light)
{
    DezReadLightFields(*mIO, light);
    return true;
}

bool DezReaderDez6_Impl::ReadCameraSwitcher(DezCameraSwitcher& switcher)
{
    DezReadCameraSwitcherFields(*mIO, switcher);
    return true;
}

// Reads the switcher of the scene itself, while the overload above fills a node's attribute.
// Because the name is overloaded, the sub-type chain in ReadNodeAttribute has to pick the
// attribute version with a cast.
void DezReaderDez6_Impl::ReadCameraSwitcher(DezScene& scene)
{
    DezReadSceneCameraSwitcher(*mIO, scene);
}

} // namespace diviva
