// The "Connections" section of a DEZ 6 read: "Connect" records linking objects
// and properties named by full object names and "|" property paths.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezsectionrecords.h"
#include "diviva/geometry/dezdeformer.h"
#include "diviva/geometry/dezgeometryweightedmap.h"
#include "diviva/geometry/deztexture.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/dezscene.h"

#include <cstring>

namespace diviva
{

/// Where a DEZ 6 file links a deformer, weighted map, or a texture of a light or
/// camera to a node, the scene model links it to the node's attribute.
void ConvertConnectionSrcDst(DezObject*& source, DezObject*& destination)
{
    if (!source || !destination || !destination->Is<DezNode>())
        return;
    auto* node = static_cast<DezNode*>(destination);
    const bool moves = source->Is<DezDeformer>() || source->Is<DezGeometryWeightedMap>() ||
                       (source->Is<DezTexture>() && (node->GetLight() || node->GetCamera()));
    if (moves)
        destination = node->GetSrcObject(DezCriteria::ObjectType(DezNodeAttribute::ClassId), 0);
}

namespace
{

bool Dez6KindIs(const char* kind, const char* value)
{
    return std::strcmp(kind, value) == 0;
}

} // namespace

bool DezReaderDez6_Impl::ReadConnectionSection(DezDocument* document)
{
    mConnectionsMet = DezOpenSectionBlock(*mIO, "Connections");
    if (!mConnectionsMet)
    {
        // A file cut short says so when the read ends.
        if (!mNodes.empty() && !mIO->FieldReadCutShort())
            Notify("The file holds no Connections section: its objects are not linked to each other or to "
                   "the scene");
        return true;
    }
    DezIO& io = *mIO;
    mConnected.Clear();
    // An object counts as found only with its named property when one is named.
    auto objectWithProperty = [&](DezObject*& object, DezProperty& property) {
        object = FindObject(io.FieldReadC());
        if (!object)
            return;
        property = object->mRootProperty.FindHierarchical(io.FieldReadC(), true);
        if (!property.IsValid())
            object = nullptr;
    };
    for (int index = 1; io.FieldReadBegin("Connect"); ++index)
    {
        const DezString kindText(io.FieldReadC());
        const char* kind = kindText.Buffer();
        DezObject* source = nullptr;
        DezObject* destination = nullptr;
        DezProperty sourceProperty;
        DezProperty destinationProperty;
        if (Dez6KindIs(kind, "OO") || Dez6KindIs(kind, "OD"))
        {
            const DezString sourceName(io.FieldReadC());
            const DezString destinationName(io.FieldReadC());
            source = FindObject(sourceName.Buffer());
            destination = FindObject(destinationName.Buffer());
            // A link of objects naming a record the section does not hold is named; one
            // naming an object the options left unread is not.
            const DezString note = DezUnheldConnectionNote(kind, sourceName, source != nullptr,
                                                           destinationName, destination != nullptr, mNamesMet);
            if (!note.IsEmpty())
                Notify(note);
            ConvertConnectionSrcDst(source, destination);
        }
        else if (Dez6KindIs(kind, "PO"))
        {
            objectWithProperty(source, sourceProperty);
            destination = source ? FindObject(io.FieldReadC()) : nullptr;
        }
        else if (Dez6KindIs(kind, "OP"))
        {
            source = FindObject(io.FieldReadC());
            DezObject* candidate = FindObject(io.FieldReadC());
            if (candidate)
            {
                const DezString propertyName(io.FieldReadC());
                if (propertyName == "Background Texture" || propertyName == "Foreground Texture")
                {
                    destination = candidate;
                    ConvertConnectionSrcDst(source, destination);
                    if (destination)
                        destinationProperty = destination->mRootProperty.FindHierarchical(propertyName.Buffer(), true);
                }
                else
                {
                    destinationProperty = candidate->mRootProperty.FindHierarchical(propertyName.Buffer(), true);
                    if (destinationProperty.IsValid())
                        destination = candidate;
                }
            }
        }
        else if (Dez6KindIs(kind, "PP"))
        {
            objectWithProperty(source, sourceProperty);
            if (source)
                objectWithProperty(destination, destinationProperty);
        }
        else if (Dez6KindIs(kind, "EP"))
        {
            io.FieldReadC();
            source = document;
            objectWithProperty(destination, destinationProperty);
        }
        else
            Notify(DezUnknownConnectionKindNote(index, kind));

        if (source && destination)
        {
            DezProperty target = destinationProperty.IsValid() ? destinationProperty : destination->mRootProperty;
            mConnected.Connect(target, source, sourceProperty);
        }
        io.FieldReadEnd();
    }
    io.FieldReadBlockEnd();
    io.FieldReadEnd();
    mConnected.Clear();
    return true;
}

void DezReaderDez6_Impl::NotifyUnplacedNodes(const DezScene& scene)
{
    // Without the section every node is unplaced, which its own note says.
    if (!mConnectionsMet)
        return;
    const DezNode* root = scene.GetRootNode();
    // A camera switcher's node is the scene camera settings' and stays out of the tree.
    for (const auto& entry : mNodes)
        if (entry.second != root && !entry.second->GetParent() && !entry.second->GetCameraSwitcher())
            Notify(DezString("Model \"") + entry.second->GetName() +
                   "\" is placed under no object by the Connections section: it is not part of the scene's tree");
}

} // namespace diviva
