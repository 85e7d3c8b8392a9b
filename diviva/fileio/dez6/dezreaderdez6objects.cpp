// The "Objects" section of a DEZ 6 read: one record per object, grouped by the
// types of the "Definitions" section, each object registered under its full name.
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/cache/dezcache.h"
#include "diviva/cache/dezvertexcachedeformer.h"
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/constraints/dezcontrolset.h"
#include "diviva/fileio/dez6/dezreaderdez6.h"
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/fileio/dezio.h"
#include "diviva/geometry/dezbindingoperator.h"
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezdeformer.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsubdiv.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezboundary.h"
#include "diviva/geometry/deztrimnurbssurface.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezcollection.h"
#include "diviva/scenegraph/dezcontainer.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezobjectmetadata.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezselectionnode.h"
#include "diviva/scenegraph/dezselectionset.h"
#include "diviva/scenegraph/dezthumbnail.h"
#include "diviva/scenegraph/dezvideo.h"

#include <cstring>

namespace diviva
{

namespace
{

bool Dez6Is(const DezString& text, const char* value)
{
    return std::strcmp(text.Buffer(), value) == 0;
}

} // namespace

DezString DezReaderDez6_Impl::ModelSubType(const DezString& objectName, const DezString& subType)
{
    if (!subType.IsEmpty())
        return subType;
    return DezString(objectName == "Camera Switcher" ? "CameraSwitcher" : "Mesh");
}

// ---- The object map -----------------------------------------------------------

DezObject* DezReaderDez6_Impl::FindObject(const char* fullName) const
{
    auto it = mObjectMap.find(fullName ? fullName : "");
    return it == mObjectMap.end() ? nullptr : it->second;
}

void DezReaderDez6_Impl::AddObject(const DezString& fullName, DezObject* object)
{
    if (object)
        mObjectMap.emplace(std::string(fullName.Buffer()), object);
}

void DezReaderDez6_Impl::RemoveObject(const DezObject* object)
{
    for (auto it = mObjectMap.begin(); it != mObjectMap.end();)
        it = it->second == object ? mObjectMap.erase(it) : std::next(it);
}

void DezReaderDez6_Impl::RegisterAndConnect(DezDocument* document, const DezString& fullName, DezObject* object)
{
    AddObject(fullName, object);
    if (document && object)
        document->mRootProperty.ConnectSrcObject(object, DezConnection::eNone);
}

void DezReaderDez6_Impl::KeepGeometry(DezDocument* document, const DezString& fullName, DezObject* geometry,
                                      bool read)
{
    if (!read)
    {
        geometry->Destroy();
        return;
    }
    AddObject(fullName, geometry);
    if (document && document->Is<DezScene>())
        static_cast<DezScene*>(document)->AddGeometry(geometry);
    else if (document)
        document->mRootProperty.ConnectSrcObject(geometry, DezConnection::eNone);
}

// ---- Creation rules -------------------------------------------------------------

DezObject* DezReaderDez6_Impl::CreateOrCloneReference(const DezString& name, DezObject* reference,
                                                      const DezClassId& classId)
{
    DezObject* object = nullptr;
    if (reference && reference->GetClassId().Is(classId))
    {
        if (!reference->ContentIsLoaded() && reference->ContentLoad() == 0)
            object = reference;
        else
        {
            object = reference->Clone(DezObject::eReferenceClone, nullptr, nullptr);
            if (object && !object->GetClassId().Is(classId))
            {
                object->Destroy();
                object = nullptr;
            }
            if (object)
            {
                object->SetInitialName(name.Buffer());
                object->SetName(name.Buffer());
            }
        }
    }
    if (!object && classId.IsValid())
        object = mManager->CreateNewObjectFromClassId(classId, name.Buffer());
    mTemplates.MergeWithTemplate(object);
    return object;
}

DezObject* DezReaderDez6_Impl::ReadGenericObject(DezDocument* document, const DezString& type,
                                                 const DezString& subType, const DezString& name,
                                                 const DezString& fullName, DezObject* reference,
                                                 const DezClassId& base)
{
    const DezClassId classId = DezCheckRuntimeClass(*mManager, type, subType, base);
    DezObject* object = nullptr;
    if (reference)
    {
        if (!reference->ContentIsLoaded() && reference->ContentLoad() == 0)
            object = reference;
        else
        {
            object = reference->Clone(DezObject::eReferenceClone, nullptr, nullptr);
            if (object)
            {
                object->SetInitialName(name.Buffer());
                object->SetName(name.Buffer());
            }
            else if (classId.IsValid())
                object = classId.Create(*mManager, name.Buffer(), nullptr);
        }
    }
    else if (classId.IsValid())
        object = mManager->CreateNewObjectFromClassId(classId, name.Buffer());
    mTemplates.MergeWithTemplate(object);
    if (!object)
        return nullptr;
    ReadPropertiesAndFlags(object, true);
    RegisterAndConnect(document, fullName, object);
    return object;
}

// ---- The section ----------------------------------------------------------------

bool DezReaderDez6_Impl::ReadObjectSection(DezDocument* document, const Dez6ObjectTypeList& types,
                                           KTypeReadReferences& references)
{
    if (!mIO->FieldReadBegin("Objects"))
        return true;
    if (!mIO->FieldReadBlockBegin())
    {
        mIO->FieldReadEnd();
        return true;
    }
    for (const Dez6ObjectTypeInfo& info : types)
    {
        // Records of one type are met through the block's index of field names.
        while (mIO->FieldReadBegin(info.mTypeName.Buffer()))
        {
            const DezString fullName(mIO->FieldReadC());
            const DezString subType(mIO->FieldReadC());
            const DezString third(mIO->FieldReadC());
            const DezString objectName = DezObject::StripPrefix(fullName);
            DezObject* reference = nullptr;
            if (third == "ReferenceTo")
            {
                const DezString referenceName(mIO->FieldReadC());
                DezString referenced;
                long long unusedId = -1;
                bool external = false;
                DezObject* resolved = nullptr;
                if (references.GetReferenceResolution(referenceName.Buffer(), referenced, unusedId, external,
                                                      resolved))
                    reference = external ? resolved : FindObject(referenced.Buffer());
            }
            if (mIO->FieldReadBlockBegin())
            {
                ReadObject(document, info.mTypeName, subType, objectName, fullName, reference, references);
                mIO->FieldReadBlockEnd();
            }
            mIO->FieldReadEnd();
        }
    }
    mIO->FieldReadBlockEnd();
    mIO->FieldReadEnd();
    return true;
}

bool DezReaderDez6_Impl::ReadObject(DezDocument* document, const DezString& type, const DezString& subType,
                                    const DezString& name, const DezString& fullName, DezObject* reference,
                                    KTypeReadReferences& references)
{
    const DezStatus saved = *mStatus;
    DezScene* scene = document && document->Is<DezScene>() ? static_cast<DezScene*>(document) : nullptr;

    if (Dez6Is(type, "PluginParameters"))
    {
        if (mReader)
            mReader->PluginsRead(name.Buffer(), subType.Buffer());
    }
    else if (Dez6Is(type, "SceneInfo"))
    {
        if (DezDocumentInfo* info = ReadSceneInfo(subType))
            if (document)
                document->SetDocumentInfo(info);
    }
    else if (Dez6Is(type, "Model"))
    {
        if (DezNode* node = CreateOrCloneReference<DezNode>(name, reference))
        {
            mNodes.emplace(std::string(node->GetName()), node);
            ReadNode(*node, ModelSubType(name, subType), references);
            RegisterAndConnect(document, fullName, node);
        }
    }
    else if (Dez6Is(type, "NodeAttribute"))
    {
        if (DezObject* attribute = ReadNodeAttribute(subType, name, fullName, reference))
        {
            ReadPropertiesAndFlags(attribute, true);
            RegisterAndConnect(document, fullName, attribute);
        }
    }
    else if (Dez6Is(type, "Geometry"))
    {
        if (Dez6Is(subType, "Mesh"))
            ReadGeometryRecord<DezMesh>(document, name, fullName, reference, &DezReaderDez6_Impl::ReadMesh);
        else if (Dez6Is(subType, "Subdiv"))
            ReadGeometryRecord<DezSubDiv>(document, name, fullName, reference, &DezReaderDez6_Impl::ReadSubdiv);
        else if (Dez6Is(subType, "Nurb"))
            ReadGeometryRecord<DezNurbs>(document, name, fullName, reference, &DezReaderDez6_Impl::ReadNurb);
        else if (Dez6Is(subType, "NurbsSurface"))
            ReadGeometryRecord<DezNurbsSurface>(document, name, fullName, reference,
                                                &DezReaderDez6_Impl::ReadNurbsSurface);
        else if (Dez6Is(subType, "Patch"))
            ReadGeometryRecord<DezPatch>(document, name, fullName, reference, &DezReaderDez6_Impl::ReadPatch);
        else if (Dez6Is(subType, "NurbsCurve"))
            ReadGeometryRecord<DezNurbsCurve>(document, name, fullName, reference,
                                              &DezReaderDez6_Impl::ReadNurbsCurve);
        else if (Dez6Is(subType, "TrimNurbsSurface"))
            ReadGeometryRecord<DezTrimNurbsSurface>(document, name, fullName, reference,
                                                    &DezReaderDez6_Impl::ReadTrimNurbsSurface);
        else if (Dez6Is(subType, "Boundary"))
            ReadGeometryRecord<DezBoundary>(document, name, fullName, reference,
                                            &DezReaderDez6_Impl::ReadBoundary);
        else
            ReadGenericObject(document, type, subType, name, fullName, reference, DezGeometry::ClassId);
    }
    else if (Dez6Is(type, "Material"))
    {
        // A second record of a known full name is not read at all.
        if (!FindObject(fullName.Buffer()))
        {
            DezSurfaceMaterial* base = reference && reference->Is<DezSurfaceMaterial>()
                                           ? static_cast<DezSurfaceMaterial*>(reference)
                                           : nullptr;
            if (DezSurfaceMaterial* material = ReadSurfaceMaterial(name, subType, base))
                RegisterAndConnect(document, fullName, material);
        }
    }
    else if (Dez6Is(type, "Texture"))
    {
        DezFileTexture* texture = nullptr;
        if (reference && reference->Is<DezFileTexture>())
            texture = CreateOrCloneReference<DezFileTexture>(name, reference);
        else
        {
            const DezClassId definition = mManager->FindClass("RIROTextureDefinition");
            if (definition.IsValid())
            {
                DezObject* object = mManager->CreateNewObjectFromClassId(definition, name.Buffer());
                if (object && object->Is<DezFileTexture>())
                    texture = static_cast<DezFileTexture*>(object);
                else if (object)
                    object->Destroy();
            }
            else
                texture = DezFileTexture::Create(mManager, name.Buffer());
            mTemplates.MergeWithTemplate(texture);
        }
        if (texture)
        {
            ReadFileTexture(*texture);
            RegisterAndConnect(document, fullName, texture);
        }
    }
    else if (Dez6Is(type, "Thumbnail"))
        ReadRecord<DezThumbnail>(document, name, fullName, reference, &DezReaderDez6_Impl::ReadThumbnail);
    else if (Dez6Is(type, "Video"))
        ReadRecord<DezVideo>(document, name, fullName, reference, &DezReaderDez6_Impl::ReadVideo);
    else if (Dez6Is(type, "Deformer") && !scene)
    {
        // Deformers belong to scenes only.
    }
    else if (Dez6Is(type, "Deformer"))
    {
        if (Dez6Is(subType, "Skin"))
            ReadRecord<DezSkin>(document, name, fullName, reference, &DezReaderDez6_Impl::ReadSkin);
        else if (Dez6Is(subType, "Cluster"))
            ReadRecord<DezCluster>(document, name, fullName, reference, &DezReaderDez6_Impl::ReadCluster);
        else if (Dez6Is(subType, "VertexCacheDeformer"))
            ReadRecord<DezVertexCacheDeformer>(document, name, fullName, reference,
                                               &DezReaderDez6_Impl::ReadVertexCacheDeformer);
        else
            ReadGenericObject(document, type, subType, name, fullName, reference, DezDeformer::ClassId);
    }
    else if (Dez6Is(type, "Pose") && !scene)
    {
        // Poses belong to scenes only.
    }
    else if (Dez6Is(type, "Pose"))
    {
        if (Dez6Is(subType, "CharacterPose"))
        {
            const int index = scene->CreateCharacterPose(name.Buffer());
            DezObject* created = index >= 0 ? scene->GetCharacterPose(index) : nullptr;
            if (created && created->Is<DezCharacterPose>() &&
                !ReadCharacterPose(static_cast<DezCharacterPose&>(*created)))
                scene->DestroyCharacterPose(index);
        }
        else if (Dez6Is(subType, "BindPose") || Dez6Is(subType, "RestPose"))
        {
            if (DezPose* pose = DezPose::Create(mManager, name.Buffer()))
            {
                const bool bind = Dez6Is(subType, "BindPose");
                pose->SetIsBindPose(bind);
                if (ReadPose(*scene, *pose, bind))
                    scene->AddPose(pose);
                else
                    pose->Destroy();
            }
        }
    }
    else if (Dez6Is(type, "Container") && scene)
    {
        if (DezContainer* container = DezContainer::Create(mManager, name.Buffer()))
        {
            ReadContainer(*container);
            RegisterAndConnect(document, fullName, container);
        }
    }
    else if (Dez6Is(type, "GenericNode") && scene)
    {
        if (DezGenericNode* node = DezGenericNode::Create(mManager, name.Buffer()))
        {
            ReadGenericNode(*node);
            scene->AddGenericNode(node);
            AddObject(fullName, node);
        }
    }
    else if (Dez6Is(type, "Constraint") && scene)
    {
        DezClassId found;
        if (Dez6Is(subType, "Character"))
        {
            const int index = scene->CreateCharacter(name.Buffer());
            DezObject* created = index >= 0 ? scene->GetCharacter(index) : nullptr;
            if (created && created->Is<DezCharacter>())
            {
                int unused1 = 0, unused2 = 0;
                ReadCharacter(static_cast<DezCharacter&>(*created), unused1, unused2);
                AddObject(fullName, created);
                if (!document->mRootProperty.IsConnectedSrcObject(created))
                    document->mRootProperty.ConnectSrcObject(created, DezConnection::eNone);
            }
        }
        else if ((found = mManager->FindDezFileClass("Constraint", subType.Buffer())).IsValid())
        {
            DezObject* object = found.Create(*mManager, name.Buffer(), nullptr);
            if (object && object->Is<DezConstraint>())
            {
                if (ReadConstraint(static_cast<DezConstraint&>(*object)))
                    RegisterAndConnect(document, fullName, object);
                else
                    object->Destroy();
            }
            else
            {
                if (object)
                    object->Destroy();
                ReadGenericObject(document, type, subType, name, fullName, reference, DezConstraint::ClassId);
            }
        }
        else
            ReadGenericObject(document, type, subType, name, fullName, reference, DezConstraint::ClassId);
    }
    else if (Dez6Is(type, "ControlSetPlug") && scene)
    {
        if (Dez6Is(subType, "ControlSetPlug"))
        {
            const int index = scene->CreateControlSetPlug(name.Buffer());
            if (DezObject* plug = index >= 0 ? scene->GetControlSetPlug(index) : nullptr)
            {
                mIO->FieldReadI("Version", 100);
                ReadPropertiesAndFlags(plug, true);
                AddObject(fullName, plug);
            }
        }
    }
    else if (Dez6Is(type, "Cache") && scene)
        ReadRecord<DezCache>(document, name, fullName, reference, &DezReaderDez6_Impl::ReadCache);
    else if (Dez6Is(type, "GlobalSettings") && scene)
    {
        if (DezGlobalSettings* settings = scene->GetGlobalSettings())
            ReadGlobalSettings(*settings);
    }
    else if (Dez6Is(type, "Implementation"))
        ReadRecord<DezImplementation>(document, name, fullName, reference,
                                      &DezReaderDez6_Impl::ReadImplementation);
    else if (Dez6Is(type, "BindingTable"))
        ReadRecord<DezBindingTable>(document, name, fullName, reference, &DezReaderDez6_Impl::ReadBindingTable);
    else if (Dez6Is(type, "BindingOperator"))
        ReadRecord<DezBindingOperator>(document, name, fullName, reference,
                                       &DezReaderDez6_Impl::ReadBindingOperator);
    else if (Dez6Is(type, "SelectionNode"))
        ReadRecord<DezSelectionNode>(document, name, fullName, reference, &DezReaderDez6_Impl::ReadSelectionNode);
    else if (Dez6Is(type, "Collection") && Dez6Is(subType, "SelectionSet"))
        ReadRecord<DezSelectionSet>(document, name, fullName, reference, &DezReaderDez6_Impl::ReadSelectionSet);
    else if (Dez6Is(type, "Collection"))
        ReadRecord<DezCollection>(document, name, fullName, reference, &DezReaderDez6_Impl::ReadCollection);
    else if (Dez6Is(type, "Document"))
        ReadRecord<DezDocument>(document, name, fullName, reference, &DezReaderDez6_Impl::ReadDocument);
    else if (Dez6Is(type, "LayeredTexture"))
        ReadRecord<DezLayeredTexture>(document, name, fullName, reference,
                                      &DezReaderDez6_Impl::ReadLayeredTexture);
    else if (Dez6Is(type, "ObjectMetaData"))
    {
        if (DezObjectMetaData* data = CreateOrCloneReference<DezObjectMetaData>(name, reference))
        {
            ReadPropertiesAndFlags(data, true);
            RegisterAndConnect(document, fullName, data);
        }
    }
    else if (Dez6Is(type, "AnimationStack") && document)
    {
        if (DezAnimStack* stack = DezAnimStack::Create(document, name.Buffer()))
        {
            ReadPropertiesAndFlags(stack, true);
            AddObject(fullName, stack);
        }
    }
    else if (Dez6Is(type, "AnimationLayer") && document)
    {
        if (DezAnimLayer* layer = DezAnimLayer::Create(document, name.Buffer()))
        {
            ReadPropertiesAndFlags(layer, true);
            AddObject(fullName, layer);
        }
    }
    else
        ReadGenericObject(document, type, subType, name, fullName, reference, DezObject::ClassId);

    // An error reported before this object survives a content reader that cleared the status.
    if (mStatus->GetCode() == DezStatus::eSuccess && saved.GetCode() != DezStatus::eSuccess)
        *mStatus = saved;
    return true;
}

} // namespace diviva
