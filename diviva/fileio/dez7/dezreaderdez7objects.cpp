// The "Objects" section of a DEZ 7 read: one record per object, dispatched by
// its DEZ type and sub-type, and the file identifiers that connections use.
#include "diviva/cache/dezcache.h"
#include "diviva/cache/dezvertexcachedeformer.h"
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/constraints/dezcontrolset.h"
#include "diviva/fileio/dez7/dezreaderdez7.h"
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/geometry/dezbindingoperator.h"
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezdeformer.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezproceduraltexture.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezboundary.h"
#include "diviva/geometry/dezline.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/deztrimnurbssurface.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/fileio/dezprogress.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezaudio.h"
#include "diviva/scenegraph/dezcollection.h"
#include "diviva/scenegraph/dezcontainer.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezobjectmetadata.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezscenereference.h"
#include "diviva/scenegraph/dezselectionnode.h"
#include "diviva/scenegraph/dezselectionset.h"
#include "diviva/scenegraph/dezthumbnail.h"
#include "diviva/scenegraph/dezvideo.h"

#include <cstring>

namespace diviva
{

// ---- Identifiers --------------------------------------------------------

void DezReaderDez7_Impl::AddObjectId(long long id, DezObject* object)
{
    mIdToObject.emplace(id, object);
    mObjectToId.emplace(object, id);
}

DezObject* DezReaderDez7_Impl::GetObjectFromId(long long id) const
{
    if (id == 0 && mScene)
        return mScene->GetRootNode();
    auto it = mIdToObject.find(id);
    return it == mIdToObject.end() ? nullptr : it->second;
}

void DezReaderDez7_Impl::RemoveObjectId(DezObject* object)
{
    auto it = mObjectToId.find(object);
    if (it == mObjectToId.end())
        return;
    mIdToObject.erase(it->second);
    mObjectToId.erase(it);
}

// ---- Classes ------------------------------------------------------------

DezClassId DezReaderDez7_Impl::CheckRuntimeClass(const DezString& type, const DezString& subType,
                                                 const DezClassId& base)
{
    return DezCheckRuntimeClass(*mManager, type, subType, base);
}

DezObject* DezReaderDez7_Impl::CreateOrCloneReference(const DezString& name, DezObject* reference,
                                                      const DezClassId& classId, const char* className,
                                                      bool testClass)
{
    DezObject* result = nullptr;
    if (reference && (!testClass || reference->GetClassId().Is(classId)))
    {
        if (!reference->ContentIsLoaded() && reference->ContentLoad() == 0)
        {
            mClassTemplateMap.MergeWithTemplate(reference);
            return reference;
        }
        DezObject* clone = reference->Clone(DezObject::eReferenceClone, nullptr, nullptr);
        if (clone && (!testClass || clone->GetClassId().Is(classId)))
        {
            clone->SetInitialName(name.Buffer());
            clone->SetName(name.Buffer());
            mClassTemplateMap.MergeWithTemplate(clone);
            return clone;
        }
        if (clone)
            clone->Destroy();
    }
    if (className)
    {
        DezClassId named = mManager->FindClass(className);
        if (named.IsValid())
        {
            result = mManager->CreateNewObjectFromClassId(named, name.Buffer());
            if (result && !result->GetClassId().Is(classId))
            {
                result->Destroy();
                result = nullptr;
            }
            mClassTemplateMap.MergeWithTemplate(result);
            return result;
        }
    }
    if (!classId.IsValid())
        return nullptr;
    result = mManager->CreateNewObjectFromClassId(classId, name.Buffer());
    mClassTemplateMap.MergeWithTemplate(result);
    return result;
}

DezObject* DezReaderDez7_Impl::CreateGenericObject(const DezString& name, DezObject* reference,
                                                   const DezClassId& classId)
{
    if (reference)
        return CreateOrCloneReference(name, reference, classId, nullptr, false);
    if (!classId.IsValid())
        return nullptr;
    DezObject* object = mManager->CreateNewObjectFromClassId(classId, name.Buffer());
    mClassTemplateMap.MergeWithTemplate(object);
    return object;
}

DezObject* DezReaderDez7_Impl::ReadGenericObject(DezDocument* document, const DezString& type,
                                                 const DezString& subType, const DezString& name, long long id,
                                                 DezObject* reference, const DezClassId& base)
{
    DezObject* object = CreateGenericObject(name, reference, CheckRuntimeClass(type, subType, base));
    if (!object)
        return nullptr;
    ReadPropertiesAndFlags(object);
    RegisterAndConnect(document, id, object);
    return object;
}

void DezReaderDez7_Impl::RegisterAndConnect(DezDocument* document, long long id, DezObject* object)
{
    AddObjectId(id, object);
    if (document)
        document->mRootProperty.ConnectSrcObject(object, DezConnection::eNone);
}

// ---- The section --------------------------------------------------------

bool DezReaderDez7_Impl::ReadObjectSection(DezDocument* document, std::vector<DezString>& typeNames,
                                           KTypeReadReferences& references)
{
    if (!mIO->FieldReadBegin("Objects"))
        return !mAborted;
    if (!mIO->FieldReadBlockBegin())
    {
        mIO->FieldReadEnd();
        return !mAborted;
    }
    OrderTypeInfoSection(typeNames);
    for (const DezString& type : typeNames)
    {
        if (mAborted)
            break;
        // Records of one type are met through the block's index of field names.
        while (!mAborted && mIO->FieldReadBegin(type.Buffer()))
        {
            const long long id = mIO->FieldReadLL();
            const DezString name = DezObject::StripPrefix(mIO->FieldReadC());
            const DezString subType(mIO->FieldReadC());
            DezString next(mIO->FieldReadC());
            DezObject* reference = nullptr;
            if (next == "ReferenceTo")
            {
                const DezString referenceName(mIO->FieldReadC());
                DezString objectName;
                long long objectId = -1;
                bool external = false;
                DezObject* resolved = nullptr;
                if (references.GetReferenceResolution(referenceName.Buffer(), objectName, objectId, external,
                                                      resolved))
                {
                    if (external)
                        reference = resolved;
                    else if (objectId == 0 && mScene)
                        reference = mScene->GetRootNode();
                    else
                        reference = GetObjectFromId(objectId);
                }
            }
            DezDocument* target = document;
            if (!next.IsEmpty() && next != "Doc")
                next = mIO->FieldReadC();
            if (next == "Doc")
            {
                const long long docId = mIO->FieldReadLL();
                if (!(docId == 0 && mScene))
                {
                    auto it = mIdToObject.find(docId);
                    if (it != mIdToObject.end() && it->second && it->second->Is<DezDocument>())
                        target = static_cast<DezDocument*>(it->second);
                }
            }
            if (mIO->FieldReadBlockBegin())
            {
                ReadObject(target, type, subType, name, id, reference, references);
                if (mProgress)
                    mAborted = mProgress->IsCancelled();
                mIO->FieldReadBlockEnd();
            }
            if (mStatus->GetCode() == DezStatus::eInvalidFile)
            {
                SetCorrupted();
                mAborted = true;
            }
            mIO->FieldReadEnd();
        }
    }
    mIO->FieldReadBlockEnd();
    mIO->FieldReadEnd();
    return !mAborted;
}

bool DezReaderDez7_Impl::ReadObject(DezDocument* document, const DezString& type, const DezString& subType,
                                    const DezString& name, long long id, DezObject* reference,
                                    KTypeReadReferences& /*references*/)
{
    const DezStatus saved = *mStatus;
    const bool scene = document && document->Is<DezScene>();
    auto keepStatus = [&] {
        if (mStatus->GetCode() == DezStatus::eSuccess && saved.GetCode() != DezStatus::eSuccess)
            *mStatus = saved;
    };

    if (Dez7Equals(type, "PluginParameters") && mReader)
        mReader->PluginsRead(name.Buffer(), subType.Buffer());

    if (Dez7Equals(type, "SceneInfo"))
    {
    }
    else if (Dez7Equals(type, "Model"))
    {
        DezNode* node = CreateOrCloneReference<DezNode>(name, reference);
        if (node)
        {
            mNodesByName.emplace(std::string(node->GetName()), node);
            ReadNode(*node);
            RegisterAndConnect(document, id, node);
        }
    }
    else if (Dez7Equals(type, "NodeAttribute"))
    {
        if (DezObject* attribute = ReadNodeAttribute(subType, name, id, reference))
            RegisterAndConnect(document, id, attribute);
    }
    else if (Dez7Equals(type, "Geometry"))
    {
        if (Dez7Equals(subType, "Mesh"))
        {
            ReadGeometryRecord<DezMesh>(document, name, id, reference, &DezReaderDez7_Impl::ReadMesh);
        }
        else if (Dez7Equals(subType, "Nurb"))
            ReadGeometryRecord<DezNurbs>(document, name, id, reference, &DezReaderDez7_Impl::ReadNurb);
        else if (Dez7Equals(subType, "NurbsSurface"))
            ReadGeometryRecord<DezNurbsSurface>(document, name, id, reference, &DezReaderDez7_Impl::ReadNurbsSurface);
        else if (Dez7Equals(subType, "Patch"))
            ReadGeometryRecord<DezPatch>(document, name, id, reference, &DezReaderDez7_Impl::ReadPatch);
        else if (Dez7Equals(subType, "NurbsCurve"))
            ReadGeometryRecord<DezNurbsCurve>(document, name, id, reference, &DezReaderDez7_Impl::ReadNurbsCurve);
        else if (Dez7Equals(subType, "TrimNurbsSurface"))
            ReadGeometryRecord<DezTrimNurbsSurface>(document, name, id, reference,
                                                    &DezReaderDez7_Impl::ReadTrimNurbsSurface);
        else if (Dez7Equals(subType, "Boundary"))
            ReadGeometryRecord<DezBoundary>(document, name, id, reference, &DezReaderDez7_Impl::ReadBoundary);
        else if (Dez7Equals(subType, "Line"))
            ReadGeometryRecord<DezLine>(document, name, id, reference, &DezReaderDez7_Impl::ReadLine);
        else if (Dez7Equals(subType, "Shape") && GetOption(kImportDezShape, true))
            ReadGeometryRecord<DezShape>(document, name, id, reference, &DezReaderDez7_Impl::ReadShape);
        else
            ReadGenericObject(document, type, subType, name, id, reference, DezGeometry::ClassId);
    }
    else if (Dez7Equals(type, "Material"))
    {
        if (mIdToObject.find(id) == mIdToObject.end())
        {
            DezSurfaceMaterial* base = reference && reference->Is<DezSurfaceMaterial>()
                                           ? static_cast<DezSurfaceMaterial*>(reference)
                                           : nullptr;
            if (DezSurfaceMaterial* material = ReadSurfaceMaterial(name.Buffer(), subType.Buffer(), base))
                RegisterAndConnect(document, id, material);
        }
    }
    else if (Dez7Equals(type, "Texture"))
        ReadRecord<DezFileTexture>(document, name, id, reference, &DezReaderDez7_Impl::ReadFileTexture,
                                   "RIROTextureDefinition");
    else if (Dez7Equals(type, "Thumbnail"))
        ReadRecord<DezThumbnail>(document, name, id, reference, &DezReaderDez7_Impl::ReadThumbnail);
    else if (Dez7Equals(type, "Video"))
        ReadRecord<DezVideo>(document, name, id, reference, &DezReaderDez7_Impl::ReadVideo);
    else if (Dez7Equals(type, "Cache") && scene)
        ReadRecord<DezCache>(document, name, id, reference, &DezReaderDez7_Impl::ReadCache);
    else if (Dez7Equals(type, "Container") && scene)
        ReadRecord<DezContainer>(document, name, id, reference, &DezReaderDez7_Impl::ReadContainer);
    else if (Dez7Equals(type, "Deformer"))
    {
        if (!scene)
        {
        }
        else if ((Dez7Equals(subType, "BlendShape") || Dez7Equals(subType, "BlendShapeChannel")) &&
                 !GetOption(kImportDezShape, true))
        {
        }
        else if (Dez7Equals(subType, "Skin"))
            ReadRecord<DezSkin>(document, name, id, reference, &DezReaderDez7_Impl::ReadSkin);
        else if (Dez7Equals(subType, "Cluster"))
            ReadRecord<DezCluster>(document, name, id, reference, &DezReaderDez7_Impl::ReadCluster);
        else if (Dez7Equals(subType, "VertexCacheDeformer"))
            ReadRecord<DezVertexCacheDeformer>(document, name, id, reference,
                                               &DezReaderDez7_Impl::ReadVertexCacheDeformer);
        else if (Dez7Equals(subType, "BlendShape"))
            ReadRecord<DezBlendShape>(document, name, id, reference, &DezReaderDez7_Impl::ReadBlendShape);
        else if (Dez7Equals(subType, "BlendShapeChannel"))
            ReadRecord<DezBlendShapeChannel>(document, name, id, reference,
                                               &DezReaderDez7_Impl::ReadBlendShapeChannel);
        else
            ReadGenericObject(document, type, subType, name, id, reference, DezDeformer::ClassId);
    }
    else if (Dez7Equals(type, "Pose"))
    {
        if (scene && Dez7Equals(subType, "CharacterPose"))
        {
            auto* owner = static_cast<DezScene*>(document);
            const int index = owner->CreateCharacterPose(name.Buffer());
            DezObject* created = index >= 0 ? owner->GetCharacterPose(index) : nullptr;
            if (created && created->Is<DezCharacterPose>())
            {
                if (ReadCharacterPose(static_cast<DezCharacterPose&>(*created)))
                    AddObjectId(id, created);
                else
                    owner->DestroyCharacterPose(index);
            }
        }
        else if (scene && (Dez7Equals(subType, "BindPose") || Dez7Equals(subType, "RestPose")))
        {
            if (DezPose* pose = DezPose::Create(mManager, name.Buffer()))
            {
                pose->SetIsBindPose(Dez7Equals(subType, "BindPose"));
                ReadPose(*pose, Dez7Equals(subType, "BindPose"));
                RegisterAndConnect(document, id, pose);
            }
        }
    }
    else if (Dez7Equals(type, "GenericNode"))
    {
        if (DezGenericNode* node = DezGenericNode::Create(mManager, name.Buffer()))
        {
            ReadGenericNode(*node);
            RegisterAndConnect(document, id, node);
        }
    }
    else if (Dez7Equals(type, "Constraint"))
    {
        DezClassId found;
        if (Dez7Equals(subType, "Character"))
        {
            if (DezCharacter* character = DezCharacter::Create(document, name.Buffer()))
            {
                int unused1 = 0, unused2 = 0;
                ReadCharacter(*character, unused1, unused2);
                AddObjectId(id, character);
            }
        }
        else if ((found = mManager->FindDezFileClass("Constraint", subType.Buffer())).IsValid() &&
                 found.Is(DezConstraint::ClassId))
        {
            DezObject* object = mManager->CreateNewObjectFromClassId(found, name.Buffer());
            if (object && object->Is<DezConstraint>() && ReadConstraint(static_cast<DezConstraint&>(*object)))
                RegisterAndConnect(document, id, object);
            else if (object)
                object->Destroy();
        }
        else
            ReadGenericObject(document, type, subType, name, id, reference, DezConstraint::ClassId);
    }
    else if (Dez7Equals(type, "ControlSetPlug") && scene)
    {
        if (Dez7Equals(subType, "ControlSetPlug"))
            if (DezControlSetPlug* plug = DezControlSetPlug::Create(document, name.Buffer()))
            {
                mIO->FieldReadI("Version", 100);
                ReadPropertiesAndFlags(plug);
                AddObjectId(id, plug);
            }
    }
    else if (Dez7Equals(type, "GlobalSettings") && scene)
    {
        if (DezGlobalSettings* settings = static_cast<DezScene*>(document)->GetGlobalSettings())
            ReadGlobalSettings(*settings);
    }
    else if (Dez7Equals(type, "Implementation"))
        ReadRecord<DezImplementation>(document, name, id, reference, &DezReaderDez7_Impl::ReadImplementation);
    else if (Dez7Equals(type, "BindingTable"))
        ReadRecord<DezBindingTable>(document, name, id, reference, &DezReaderDez7_Impl::ReadBindingTable);
    else if (Dez7Equals(type, "BindingOperator"))
        ReadRecord<DezBindingOperator>(document, name, id, reference, &DezReaderDez7_Impl::ReadBindingTable);
    else if (Dez7Equals(type, "SelectionNode"))
        ReadRecord<DezSelectionNode>(document, name, id, reference, &DezReaderDez7_Impl::ReadSelectionNode);
    else if (Dez7Equals(type, "Collection") && Dez7Equals(subType, "SelectionSet"))
        ReadRecord<DezSelectionSet>(document, name, id, reference, &DezReaderDez7_Impl::ReadSelectionSet);
    else if (Dez7Equals(type, "Collection"))
        ReadRecord<DezCollection>(document, name, id, reference, &DezReaderDez7_Impl::ReadCollection);
    else if (Dez7Equals(type, "Document"))
        ReadRecord<DezDocument>(document, name, id, reference, &DezReaderDez7_Impl::ReadDocument);
    else if (Dez7Equals(type, "LayeredTexture"))
        ReadRecord<DezLayeredTexture>(document, name, id, reference, &DezReaderDez7_Impl::ReadLayeredTexture);
    else if (Dez7Equals(type, "ProceduralTexture"))
        ReadRecord<DezProceduralTexture>(document, name, id, reference, &DezReaderDez7_Impl::ReadProceduralTexture);
    else if (Dez7Equals(type, "ObjectMetaData"))
        ReadRecord<DezObjectMetaData>(document, name, id, reference, &DezReaderDez7_Impl::ReadPropertyBlock);
    else if (Dez7Equals(type, "AnimationStack"))
        ReadRecord<DezAnimStack>(document, name, id, reference, &DezReaderDez7_Impl::ReadAnimStack);
    else if (Dez7Equals(type, "AnimationLayer"))
        ReadRecord<DezAnimLayer>(document, name, id, reference, &DezReaderDez7_Impl::ReadAnimLayer);
    else if (Dez7Equals(type, "AnimationCurveNode"))
        ReadRecord<DezAnimCurveNode>(document, name, id, reference, &DezReaderDez7_Impl::ReadCurveNode);
    else if (Dez7Equals(type, "AnimationCurve"))
        ReadRecord<DezAnimCurve>(document, name, id, reference, &DezReaderDez7_Impl::ReadCurve);
    else if (Dez7Equals(type, "AudioLayer"))
        ReadRecord<DezAudioLayer>(document, name, id, reference, &DezReaderDez7_Impl::ReadAudioLayer);
    else if (Dez7Equals(type, "Audio"))
        ReadRecord<DezAudio>(document, name, id, reference, &DezReaderDez7_Impl::ReadAudio);
    else if (Dez7Equals(type, "SceneReference"))
    {
        if (DezSceneReference* sceneReference = CreateOrCloneReference<DezSceneReference>(name, reference))
        {
            ReadReference(*sceneReference);
            mManager->AddReference(sceneReference);
        }
    }
    else
    {
        ReadGenericObject(document, type, subType, name, id, reference, DezObject::ClassId);
    }
    keepStatus();
    return true;
}

} // namespace diviva
