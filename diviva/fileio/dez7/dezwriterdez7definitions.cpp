// The "Definitions" section: object counts per DEZ type and property templates.
#include "diviva/fileio/dez7/dezwriterdez7impl.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/cache/dezcache.h"
#include "diviva/cache/dezvertexcachedeformer.h"
#include "diviva/constraints/dezcharacter.h"
#include "diviva/constraints/dezcharacterpose.h"
#include "diviva/constraints/dezconstraint.h"
#include "diviva/constraints/dezcontrolset.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezprogress.h"
#include "diviva/geometry/dezbindingoperator.h"
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezboundary.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezgeometryweightedmap.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezproceduraltexture.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/geometry/deztexture.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpropertyhandle.h"
#include "diviva/scenegraph/dezaudio.h"
#include "diviva/scenegraph/dezcollection.h"
#include "diviva/scenegraph/dezcontainer.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezscenereference.h"
#include "diviva/scenegraph/dezselectionnode.h"
#include "diviva/scenegraph/dezselectionset.h"
#include "diviva/scenegraph/dezthumbnail.h"
#include "diviva/scenegraph/dezvideo.h"

namespace diviva
{

// Descends through nested documents and counts what they contain; a nested document adds no count
// for itself. One that isn't savable is passed over with all its contents.
void DezWriterDez7_Impl::BuildObjectDefinition(DezDocument* document)
{
    if (!document)
        return;
    // A scene's root node is not counted. As this is worked out on each call, a nested scene has
    // its own root left out too.
    const DezObject* root = document->Is<DezScene>() ? static_cast<DezScene*>(document)->GetRootNode() : nullptr;
    auto add = [&](DezObject* object)
    {
        if (!object || object == root || !object->GetObjectFlags(DezObject::eSavable))
            return;
        if (object->Is<DezDocument>())
            BuildObjectDefinition(static_cast<DezDocument*>(object));
        else
            mDefinitions.AddObject(object);
    };
    // The members' snapshot is the one the object records are collected from later:
    // one walk of a document's member list serves the whole write.
    for (DezObject* member : mMembers.Of(document))
        add(member);
}

// Works on the definitions already gathered, so it has to run after BuildObjectDefinition; a type
// added later would be missed.
void DezWriterDez7_Impl::SetObjectWriteSupport()
{
    // Classes with a record writer of their own.
    static const DezClassId* const kBuilt[] = {
        &DezSurfaceMaterial::ClassId, &DezVideo::ClassId,          &DezTexture::ClassId,
        &DezImplementation::ClassId,  &DezBindingTable::ClassId,   &DezFileTexture::ClassId,
        &DezLayeredTexture::ClassId,  &DezProceduralTexture::ClassId, &DezCollection::ClassId,
        &DezSelectionNode::ClassId,   &DezSelectionSet::ClassId,   &DezThumbnail::ClassId,
        &DezDocument::ClassId,        &DezNode::ClassId,           &DezPose::ClassId,
        &DezNodeAttribute::ClassId,   &DezLayerContainer::ClassId, &DezGenericNode::ClassId,
        &DezGlobalSettings::ClassId,  &DezDocumentInfo::ClassId,   &DezAnimCurve::ClassId,
        &DezAnimCurveNode::ClassId,   &DezAnimLayer::ClassId,      &DezAnimStack::ClassId,
        &DezSceneReference::ClassId,  &DezBindingOperator::ClassId, &DezGeometryWeightedMap::ClassId,
        &DezSkin::ClassId,            &DezBlendShape::ClassId,     &DezBlendShapeChannel::ClassId,
        &DezCluster::ClassId,         &DezCache::ClassId,          &DezNurbs::ClassId,
        &DezPatch::ClassId,           &DezNurbsCurve::ClassId,     &DezBoundary::ClassId,
        &DezNurbsSurface::ClassId,    &DezVertexCacheDeformer::ClassId, &DezConstraint::ClassId,
        &DezCharacter::ClassId,       &DezCharacterPose::ClassId,  &DezControlSetPlug::ClassId,
        &DezAudio::ClassId,           &DezAudioLayer::ClassId,     &DezContainer::ClassId};

    DezMarkGenericDefinitions(mDefinitions, kBuilt);
    for (int i = 0; i < mDefinitions.GetDefinitionCount(); ++i)
    {
        KTypeDefinitionInfo* info = mDefinitions.GetDefinition(i);
        const DezClassId& classId = info->mClassId;
        // Clearing mTemplate makes WriteObjectDefinition pass over the template for these classes,
        // while their definitions stay in the list.
        if (classId.Is(DezDocumentInfo::ClassId) || classId.Is(DezGlobalSettings::ClassId) ||
            classId.Is(DezDocument::ClassId))
            info->mTemplate = false;
    }
}

// The order matters: the objects are counted first, the progress total and the template marks are
// taken from those counts, and only then is the section written.
void DezWriterDez7_Impl::WriteObjectDefinition(DezDocument* document)
{
    if (!document)
        return;
    BuildObjectDefinition(document);
    // The progress total is the number of counted objects, not of types: 3 nodes and 2 materials
    // make 5. Without a progress object the step is skipped.
    if (mProgress)
        mProgress->SetTotal(static_cast<float>(mDefinitions.GetObjectCount()));
    SetObjectWriteSupport();
    // Raised just for the definitions, so that code called while writing the templates can tell
    // them from object records. It has to be lowered again before the records follow.
    mDefinitionsFlag = true;
    WriteSectionComments(" Object definitions");
    // The callback decides per type: a definition whose mTemplate is off still goes through the
    // definitions writer, but no property template is added for it.
    DezWriteDefinitions(*mIO, mDefinitions, mManager->GetPluginCount(), [this](const KTypeDefinitionInfo& info) {
        if (info.mTemplate)
            WritePropertyTemplate(info.mClassId);
    });
    mDefinitionsFlag = false;
}

// Template properties pass through the same WriteProperty as those of the character pose nodes, so
// a change there affects the templates as well.
void DezWriterDez7_Impl::WritePropertyTemplate(const DezClassId& classId)
{
    DezWritePropertyTemplate(*mIO, classId, "Properties70", [this](DezProperty& p) { WriteProperty(p); });
}

} // namespace diviva
