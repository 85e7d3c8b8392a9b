// "Model" blocks with their inline node attributes, separate attribute blocks,
// generic nodes, and mesh geometry with its layer-element and "Layer" blocks.
#include "diviva/fileio/dez6/dezwriterdez6impl.h"

#include "diviva/conversion/dezgeometryconverter.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezlayerelementarray.h"
#include "diviva/geometry/dezlayerelementuserdata.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezsubdiv.h"
#include "diviva/geometry/deztexture.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezpath.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcamerastereo.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace diviva
{

// ---- Which objects get a block of their own ---------------------------------------------------

bool IsNodeAttribute(const DezObject* object)
{
    // Null gives false, which lets the two tests below take a null pointer without a check of
    // their own.
    return object && object->Is<DezNodeAttribute>();
}

bool IsStorableNodeAttribute(const DezObject* object)
{
    // Meshes, patches and NURBS are geometry too but go inside the "Model" block of their node, so
    // they are excluded here. Cameras, lights and other attributes that are not geometry fail the
    // test as well. WriteNodeParameters and WriteNodeAttributes both rely on this split: what one
    // leaves out, the other has to write.
    return IsNodeAttribute(object) && object->Is<DezGeometry>() && !object->Is<DezMesh>() &&
           !object->Is<DezPatch>() && !object->Is<DezNurbs>();
}

bool IsStorableObject(const DezObject* object)
{
    if (!IsNodeAttribute(object))
        return true;
    // An attribute no node uses has no "Model" block to live in, so it needs its own. A mesh on a
    // node gives false, the same mesh without a node gives true, and a NURBS curve gives true
    // either way.
    return !static_cast<const DezNodeAttribute*>(object)->GetNode(0) || IsStorableNodeAttribute(object);
}

// ---- Models ------------------------------------------------------------------------------------------

bool DezWriterDez6_Impl::WriteNodes(DezScene& scene, bool all)
{
    bool result = true;
    DezNode* root = scene.GetRootNode();
    for (int i = 0; i < scene.GetNodeCount(); ++i)
    {
        DezNode* node = scene.GetNode(i);
        // The root is left out unless `all` is set. WriteNode stands before && so that a failure
        // does not stop the nodes after it from being written.
        if (node && (all || node != root))
            result = WriteNode(*node) && result;
    }
    return result;
}

bool DezWriterDez6_Impl::WriteNodes(const DezDocument& document)
{
    bool result = true;
    const DezCriteria nodes = DezCriteria::ObjectType(DezNode::ClassId);
    // Unlike the scene overload this takes the nodes from the document's connections and makes no
    // exception for a root node.
    for (int i = 0, n = document.GetSrcObjectCount(nodes); i < n; ++i)
        result = WriteNode(*static_cast<DezNode*>(document.GetSrcObject(nodes, i))) && result;
    return result;
}

bool DezWriterDez6_Impl::WriteNode(DezNode& node)
{
    // A node that is not savable leaves no trace, its inline attribute included, and still counts
    // as success.
    if (!node.GetObjectFlags(DezObject::eSavable))
        return true;
    WriteObjectHeaderAndReferenceIfAny(node, "Model");
    mIO->FieldWriteBlockBegin();
    WriteNodeParameters(node);
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return true;
}

void DezWriterDez6_Impl::WriteNodeParameters(DezNode& node)
{
    mIO->FieldWriteI("Version", 232);
    // Pivots and limits are kept outside the properties, so they are copied over first; after the
    // property block has been written the update would come too late for the file.
    node.UpdatePropertiesFromPivotsAndLimits();
    WriteObjectPropertiesAndFlags(&node);
    mIO->FieldWriteB("MultiLayer", false);
    mIO->FieldWriteI("MultiTake", 0);
    const char shading = DezShadingModeCode(static_cast<int>(node.GetShadingMode()));
    // A zero code means the shading mode has no letter, and the field is then left out rather than
    // written empty.
    if (shading)
        mIO->FieldWriteCH("Shading", shading);
    const int culling = static_cast<int>(node.mCullingType);
    // Any value other than 1 or 2 is written as "CullingOff".
    mIO->FieldWriteC("Culling", culling == 1 ? "CullingOnCCW" : culling == 2 ? "CullingOnCW" : "CullingOff");
    DezNodeAttribute* attribute = node.GetNodeAttribute();
    // A storable attribute is left to WriteNodeAttributes, which gives it a block of its own. Null
    // is not storable, so a node without an attribute does enter the branch and gets the "Null"
    // type flags.
    if (!IsStorableNodeAttribute(attribute))
    {
        // The material and texture writers resolve their indices against this node. An attribute
        // can be shared by several nodes, and its first node need not be the one whose "Model" is
        // open. The pointer is cleared right after, so that attributes written in separate blocks
        // fall back to their own first node.
        mCurrentNode = &node;
        WriteNodeAttribute(attribute);
        mCurrentNode = nullptr;
    }
}

void DezWriterDez6_Impl::WriteTypeFlags(const DezObject& object)
{
    DezWriteTypeFlags(*mIO, object);
}

void DezWriterDez6_Impl::WriteNodeType(DezNode& node)
{
    DezWriteTypeFlags(*mIO, node);
}

namespace
{
// Marks a "Model" as having no attribute. It serves a node without one as well as attribute types
// held back because the model option is off.
void Dez6WWriteNullTypeFlags(DezIO& io)
{
    io.FieldWriteBegin("TypeFlags");
    io.FieldWriteC("Null");
    io.FieldWriteEnd();
}
} // namespace

bool DezWriterDez6_Impl::WriteNodeAttribute(DezNodeAttribute* attribute)
{
    if (!attribute)
    {
        Dez6WWriteNullTypeFlags(*mIO);
        return true;
    }
    // This return comes before the loading step, so an attribute that is not savable is neither
    // loaded nor unloaded here.
    if (!attribute->GetObjectFlags(DezObject::eSavable))
        return true;
    // Content may be loaded on demand; the matching unload is at the end of the method. A new
    // early return between the two would leave the content in memory.
    if (!attribute->ContentIsLoaded())
        attribute->ContentLoad();
    const bool model = GetOption(kExportDezModel, true);
    const DezNodeAttribute::EType type = attribute->GetAttributeType();
    // Tells whether the name and reference fields follow the body. It is cleared where no real
    // attribute was written, so that a name does not appear beside "Null" flags.
    bool nameFields = true;
    switch (type)
    {
    case DezNodeAttribute::eNull:
        WriteTypeFlags(*attribute);
        break;
    case DezNodeAttribute::eMarker:
        // For markers and skeletons the flags are taken from the node, not from the attribute;
        // without a node just the name fields are written.
        if (DezNode* node = attribute->GetNode(0))
            WriteNodeType(*node);
        break;
    case DezNodeAttribute::eSkeleton:
        if (DezNode* node = attribute->GetNode(0))
            WriteNodeType(*node);
        break;
    case DezNodeAttribute::eCamera:
        WriteCamera(static_cast<DezCamera&>(*attribute));
        break;
    case DezNodeAttribute::eLight:
        mIO->FieldWriteC("TypeFlags", "Light");
        mIO->FieldWriteI("GeometryVersion", 124);
        break;
    // There is no body for this type, but leaving the switch normally still gives it the name
    // fields.
    case DezNodeAttribute::eLODGroup:
        break;
    case DezNodeAttribute::eMesh:
    case DezNodeAttribute::eNurbs:
    case DezNodeAttribute::ePatch:
    case DezNodeAttribute::eCameraStereo:
    case DezNodeAttribute::eCameraSwitcher:
    case DezNodeAttribute::eNurbsCurve:
    case DezNodeAttribute::eTrimNurbsSurface:
    case DezNodeAttribute::eBoundary:
    case DezNodeAttribute::eNurbsSurface:
    case DezNodeAttribute::eSubDiv:
    case DezNodeAttribute::eShape:
        // With the model option off, all the types of this group are replaced by "Null" flags.
        // With it on, a shape falls through every branch without a body, because WriteGeometry
        // writes shapes inside the geometry they deform.
        if (!model)
        {
            Dez6WWriteNullTypeFlags(*mIO);
            nameFields = false;
        }
        else if (type == DezNodeAttribute::eMesh)
            WriteMesh(static_cast<DezMesh&>(*attribute));
        else if (type == DezNodeAttribute::eCameraStereo)
            WriteCameraStereo(static_cast<DezCameraStereo&>(*attribute));
        else if (type == DezNodeAttribute::eCameraSwitcher)
            WriteCameraSwitcher(static_cast<DezCameraSwitcher&>(*attribute));
        else if (type == DezNodeAttribute::eSubDiv)
            WriteSubdiv(static_cast<DezSubDiv&>(*attribute));
        else if (type != DezNodeAttribute::eShape)
            WriteSurfaceBody(static_cast<DezGeometry&>(*attribute));
        break;
    default:
        // Types without a case have no fields of their own here, so with the model option on
        // nothing at all is written for them.
        if (!model)
            Dez6WWriteNullTypeFlags(*mIO);
        nameFields = false;
        break;
    }
    if (nameFields)
    {
        mIO->FieldWriteS("NodeAttributeName", attribute->GetNameWithNameSpacePrefix());
        DezString reference;
        // The reference name is written when the attribute refers to another object and this
        // write's reference table knows that object; otherwise the field is left out.
        if (DezObject* referenced = attribute->GetReferenceTo())
            if (mWriteReferences && mWriteReferences->GetReferenceName(referenced, reference))
                mIO->FieldWriteS("NodeAttributeRefTo", reference);
    }
    // Unloads the content whether or not it was this call that loaded it, so callers must not
    // count on it staying loaded. Shapes are exempt.
    if (type != DezNodeAttribute::eShape)
        attribute->ContentUnload();
    return true;
}

bool DezWriterDez6_Impl::WriteCamera(DezCamera& camera)
{
    return DezWriteCameraRecord(*mIO, camera);
}

bool DezWriterDez6_Impl::WriteCameraStereo(DezCameraStereo& stereo)
{
    // Embedded into binary files only, and only an existing regular file.
    constexpr DezStereoEmbedRules kRules{true, true};
    // The option defaults to off, so without it the record is written with embedding disabled.
    return DezWriteCameraStereoRecord(*mIO, stereo, GetOption(kExportDezEmbedded, false), kRules);
}

bool DezWriterDez6_Impl::WriteCameraSwitcher(DezCameraSwitcher& switcher)
{
    DezWriteCameraSwitcherFields(*mIO, switcher);
    return true;
}

bool DezWriterDez6_Impl::WriteSubdiv(DezSubDiv& subdiv)
{
    // Writes just the level settings. The meshes of the same node get "Geometry" blocks through
    // WriteNodeAttributes.
    mIO->FieldWriteI("GeometryVersion", 100);
    mIO->FieldWriteI("LevelCount", subdiv.GetLevelCount());
    mIO->FieldWriteI("CurrentLevel", subdiv.GetCurrentLevel());
    mIO->FieldWriteI("Smoothness", static_cast<int>(subdiv.GetDisplaySmoothness()));
    return true;
}

bool DezWriterDez6_Impl::WriteNodeAttributes(const DezDocument& document)
{
    const DezCriteria attributes = DezCriteria::ObjectType(DezNodeAttribute::ClassId);
    for (int i = 0, n = document.GetSrcObjectCount(attributes); i < n; ++i)
    {
        auto* attribute = static_cast<DezNodeAttribute*>(document.GetSrcObject(attributes, i));
        DezNode* node = attribute->GetNode(0);
        // An attribute already written inside its node's "Model" is skipped. The exception is a
        // node whose own attribute is a subdivision surface: that one is storable, so the "Model"
        // block holds neither it nor the other attributes. A mesh on such a node fails
        // IsStorableObject, yet passes here and gets its "Geometry" block; without the exception
        // it would be missing from the file.
        if (node && !IsStorableObject(attribute))
        {
            const DezNodeAttribute* own = node->GetNodeAttribute();
            if (!own || own->GetAttributeType() != DezNodeAttribute::eSubDiv)
                continue;
        }
        // WriteGeometry writes target shapes as part of their base geometry.
        if (attribute->GetAttributeType() == DezNodeAttribute::eShape)
            continue;
        const char* field = attribute->Is<DezGeometryBase>() ? "Geometry" : "NodeAttribute";
        // When the header reports a null name or an unknown reference, the block is still opened
        // and closed but stays empty, which keeps the nesting of fields balanced.
        const bool known = WriteObjectHeaderAndReferenceIfAny(*attribute, field);
        mIO->FieldWriteBlockBegin();
        if (known)
        {
            WriteObjectPropertiesAndFlags(attribute);
            // mCurrentNode is null at this point, so materials and textures are resolved against
            // the attribute's first node, and left out when it has none.
            WriteNodeAttribute(attribute);
        }
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    return true;
}

bool DezWriterDez6_Impl::WriteGenericNodes(DezScene& scene)
{
    for (int i = 0; i < scene.GetGenericNodeCount(); ++i)
    {
        DezGenericNode* node = scene.GetGenericNode(i);
        // Empty slots are skipped, so the records in the file can be fewer than the scene's count.
        if (!node)
            continue;
        WriteObjectHeaderAndReferenceIfAny(*node, "GenericNode");
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteI("Version", 100);
        WriteObjectPropertiesAndFlags(node);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    return true;
}

// ---- Mesh ----------------------------------------------------------------------------------------------

namespace
{
/// Integers computed one by one and appended to the open field a buffer at a time.
class Dez6WValuePieces
{
public:
    explicit Dez6WValuePieces(DezIO& io) : mIO(io) {}
    // On entry mUsed is below kSize, because a full buffer is flushed at once; that keeps the
    // index in range. The last part stays in the buffer until the caller calls Flush. For 9000
    // values, Add sends two pieces of 4096 and the caller's Flush sends the remaining 808.
    void Add(int value)
    {
        mValues[mUsed++] = value;
        if (mUsed == kSize)
            Flush();
    }
    // Must be called once after the last Add and before the field is closed: there is no
    // destructor that would do it. With nothing pending, as for an empty list or exactly 4096
    // values, it passes a count of zero.
    void Flush()
    {
        mIO.FieldWriteValues(mValues, mUsed);
        mUsed = 0;
    }

private:
    // The buffer is a member, so each writer declared as a local variable takes this many integers
    // of stack.
    static constexpr int kSize = 4096;
    DezIO& mIO;
    int mValues[kSize];
    int mUsed = 0;
};
} // namespace

bool DezWriterDez6_Impl::WriteMesh(DezMesh& mesh)
{
    // Without control points the mesh gets no geometry fields at all, "GeometryVersion" included;
    // WriteNodeAttribute still adds the name fields.
    if (mesh.GetControlPointsCount() <= 0)
        return true;
    WriteMeshSmoothness(mesh);
    DezAMatrix pivot;
    mesh.GetPivot(pivot);
    DezWriteControlPoints(*mIO, "Vertices", mesh.GetControlPointsCount(), mesh.GetControlPoints(), pivot, false);
    WriteMeshPolyVertexIndex(mesh);
    WriteMeshEdges(mesh);
    // Comes last because the layer elements refer to the vertices, corners and edges written
    // above.
    WriteGeometry(mesh);
    return true;
}

bool DezWriterDez6_Impl::WriteMeshSmoothness(DezMesh& mesh)
{
    DezWriteMeshSmoothness(*mIO, mesh);
    return true;
}

bool DezWriterDez6_Impl::WriteMeshPolyVertexIndex(DezMesh& mesh)
{
    const int polygons = mesh.mPolygons.GetCount();
    const int corners = mesh.mPolygonVertices.GetCount();
    // Without polygons or corners the field is left out, not written empty.
    if (polygons == 0 || corners == 0)
        return true;
    const int* vertices = mesh.mPolygonVertices.GetArray();
    mIO->FieldWriteBegin("PolygonVertexIndex");
    // A corner ends its polygon where the next polygon starts; the last corner ends the last.
    // The values go out in pieces of a small buffer: no copy of the whole list.
    Dez6WValuePieces out(*mIO);
    // Index of the polygon whose start is awaited. It begins at 1 because the start of polygon 0
    // ends nothing. With starts 0 and 3 and seven corners, corner 2 ends the first polygon since 2
    // + 1 is 3, and corner 6 ends the second as the last corner.
    int next = 1;
    for (int i = 0; i < corners; ++i)
    {
        bool end = false;
        // A loop rather than a single test, since polygons without corners share their start with
        // the next one. With starts 0, 3, 3, 6, corner 2 moves `next` from 1 to 3. A single step
        // would leave it waiting for start 3 after the walk had passed it, and no later polygon
        // would be ended.
        while (next < polygons && i + 1 == mesh.mPolygons[next].mIndex)
        {
            end = true;
            ++next;
        }
        // Applies once the starts of all polygons have been met; no further start exists to mark
        // the end of the last one.
        if (next >= polygons && i == corners - 1)
            end = true;
        // The end of a polygon is marked by the bitwise complement, so 5 becomes -6 and 0 becomes
        // -1. Plain negation could not mark vertex 0.
        out.Add(end ? ~vertices[i] : vertices[i]);
    }
    out.Flush();
    mIO->FieldWriteEnd();
    return true;
}

bool DezWriterDez6_Impl::WriteMeshEdges(DezMesh& mesh)
{
    // A mesh without edges gets no "Edges" field, whereas the layer arrays below write an empty
    // one.
    if (mesh.GetMeshEdgeCount() > 0)
        DezWriteValueArray(*mIO, "Edges", mesh.GetMeshEdgeCount(), mesh.mEdgeArray.GetArray());
    return true;
}

// ---- Geometry part and layer elements -------------------------------------------------------------------

namespace
{
/// A read lock on an element array's items converted to `type`, given back on leaving.
class Dez6WLockedItems
{
public:
    // mCount is worked out from mData, so mData has to stay declared before it: members are
    // initialised in declaration order. When the lock gives null the count is 0, and the writers
    // then have no item to read.
    Dez6WLockedItems(DezLayerElementArray& array, EDezType type)
        : mArray(array), mType(type), mData(array.GetLocked(DezLayerElementArray::eReadLock, type)),
          mCount(mData ? array.GetCount() : 0)
    {
    }
    ~Dez6WLockedItems()
    {
        // The release has to name the same type as the lock, which is why the type is kept. A lock
        // that gave null is not released.
        if (mData)
            mArray.Release(&mData, mType);
    }
    // A copy would release the same lock a second time.
    Dez6WLockedItems(const Dez6WLockedItems&) = delete;
    Dez6WLockedItems& operator=(const Dez6WLockedItems&) = delete;
    // The cast is unchecked: T has to match the type the lock was taken with.
    template <class T> const T* Get() const { return static_cast<const T*>(mData); }
    int Count() const { return mCount; }

private:
    DezLayerElementArray& mArray;
    EDezType mType;
    void* mData;
    int mCount;
};

/// A field of the array's items as plain values: `size` values of each item of
/// `type`. An array that holds nothing (or cannot be read) writes an empty field.
void Dez6WWriteArrayField(DezIO& io, const char* name, DezLayerElementArray& array, EDezType type, int size)
{
    io.FieldWriteBegin(name);
    // The lock lasts until the function returns, so the data stays readable while the field is
    // written.
    Dez6WLockedItems items(array, type);
    const int count = items.Count();
    switch (type)
    {
    case eDezInt:
        DezWriteValueArray(io, count, items.Get<int>());
        break;
    case eDezBool:
        DezWriteValueArray(io, count, items.Get<bool>());
        break;
    case eDezDouble:
        DezWriteValueArray(io, count, items.Get<double>());
        break;
    // From here on `size` says how many doubles of each item are written, while the last argument
    // is the distance from one item to the next. The three cases above write one value per item
    // and ignore `size`.
    case eDezDouble2:
        DezWriteValueArray(io, count, items.Get<double>(), size, 2 * sizeof(double));
        break;
    // Every type not named above ends here and is read as four doubles per item, so a new type
    // needs its own case. With `size` 3 a normal (0, 0, 1, w) is written as 0, 0, 1; colours pass
    // 4 and keep all their components.
    default: // four doubles per item
        DezWriteValueArray(io, count, items.Get<double>(), size, 4 * sizeof(double));
        break;
    }
    io.FieldWriteEnd();
}

bool Dez6WOldSmoothingVersion(const DezString& version)
{
    // Whole names are compared, so any other version name, an empty one included, takes the newer
    // smoothing layout.
    for (const char* name : {"DEZ60_MB60", "DEZ200508_MB70", "DEZ200602_MB75", "DEZ200608", "DEZ200611"})
        if (version == name)
            return true;
    return false;
}
} // namespace

void DezWriterDez6_Impl::BeginLayerElement(const char* block, int number, int version, const DezLayerElement& element)
{
    // Leaves both the field and its block open. The caller adds the arrays and then has to close
    // the block and the field, in that order. Mapping and reference modes are read here, so any
    // conversion of the element must be done before.
    mIO->FieldWriteBegin(block);
    mIO->FieldWriteI(number);
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteI("Version", version);
    mIO->FieldWriteC("Name", element.GetName());
    mIO->FieldWriteC("MappingInformationType", GetMappingModeToken(element.GetMappingMode()));
    mIO->FieldWriteC("ReferenceInformationType", GetReferenceModeToken(element.GetReferenceMode()));
}

void DezWriterDez6_Impl::WriteElementsOfKind(DezLayerContainer& container, DezLayerElement::EType kind,
                                             KDez6ElementNumbers& numbers)
{
    // The name table starts with kind 1, hence the minus one; `kind` must be a non-texture kind of
    // at least 1.
    const char* block = DezLayerElement::sNonTextureNames[kind - 1];
    // Blocks are numbered among the blocks of the kind actually written, the list a
    // reader builds, so that a "Layer" entry names the block it means also when an
    // element before it was left out.
    int number = 0;
    const int layers = container.GetLayerCount(kind);
    // `n` counts the layers that hold an element of this kind, not all layers of the container, so
    // it is not the number of a "Layer" block.
    for (int n = 0; n < layers; ++n)
    {
        DezLayer* layer = container.GetLayer(n, kind);
        DezLayerElement* element = layer ? layer->GetLayerElementOfType(kind) : nullptr;
        if (!element)
            continue;
        const DezLayerElement::EReferenceMode reference = element->GetReferenceMode();
        using Vectors = DezLayerElementTemplate<DezVector4>;
        // Each `continue` in the cases goes on with the next layer, past the closing calls and the
        // counter at the end of the loop. It is therefore valid only before BeginLayerElement;
        // after it the block would stay open. A case that writes a block leaves with `break`.
        switch (kind)
        {
        case DezLayerElement::eNormal:
        case DezLayerElement::eBiNormal:
        case DezLayerElement::eTangent:
        {
            static const char* const kFields[][2] = {
                {"Normals", "NormalsIndex"}, {"Binormals", "BinormalsIndex"}, {"Tangents", "TangentsIndex"}};
            // Relies on normal, binormal and tangent being consecutive kinds in this order.
            const auto& fields = kFields[kind - DezLayerElement::eNormal];
            auto& vectors = static_cast<Vectors&>(*element);
            numbers[element] = number;
            BeginLayerElement(block, number, 101, *element);
            // Three of the four stored components are written.
            Dez6WWriteArrayField(*mIO, fields[0], vectors.GetDirectArray(), eDezDouble4, 3);
            if (reference != DezLayerElement::eDirect && vectors.GetIndexArray().GetCount() > 0)
                Dez6WWriteArrayField(*mIO, fields[1], vectors.GetIndexArray(), eDezInt, 1);
            break;
        }
        case DezLayerElement::ePolygonGroup:
            // The block stores the index array alone, so a direct element has nothing to put
            // there. It is left out and takes no number.
            if (reference == DezLayerElement::eDirect)
                continue;
            numbers[element] = number;
            BeginLayerElement(block, number, 101, *element);
            Dez6WWriteArrayField(*mIO, "PolygonGroup",
                                static_cast<DezLayerElementTemplate<int>&>(*element).GetIndexArray(), eDezInt, 1);
            break;
        case DezLayerElement::eVertexColor:
        {
            // An element with indices only has no colours of its own to write.
            if (reference == DezLayerElement::eIndex)
                continue;
            auto& colors = static_cast<DezLayerElementTemplate<DezColor>&>(*element);
            numbers[element] = number;
            BeginLayerElement(block, number, 101, *element);
            Dez6WWriteArrayField(*mIO, "Colors", colors.GetDirectArray(), eDezDouble4, 4);
            if (reference == DezLayerElement::eIndexToDirect)
                Dez6WWriteArrayField(*mIO, "ColorIndex", colors.GetIndexArray(), eDezInt, 1);
            break;
        }
        case DezLayerElement::eSmoothing:
        {
            const DezLayerElement::EMappingMode mapping = element->GetMappingMode();
            // Smoothing is written for direct values per polygon or per edge; all other
            // combinations are left out and take no number.
            if (reference != DezLayerElement::eDirect ||
                (mapping != DezLayerElement::eByPolygon && mapping != DezLayerElement::eByEdge))
                continue;
            const bool old = Dez6WOldSmoothingVersion(mVersionName);
            // For the older versions a mesh's polygon smoothing is turned into edge smoothing
            // first. This works on the mesh itself, not on a copy, and has to come before
            // BeginLayerElement, which writes the mapping mode, and before the array is read.
            if (old && mapping == DezLayerElement::eByPolygon && container.Is<DezMesh>())
            {
                DezGeometryConverter converter(mManager);
                converter.ComputeEdgeSmoothingFromPolygonSmoothing(static_cast<DezMesh*>(&container), n);
            }
            auto& smoothing = static_cast<DezLayerElementTemplate<int>&>(*element);
            numbers[element] = number;
            BeginLayerElement(block, number, old ? 101 : 102, *element);
            // Block version and value type belong together: 101 goes with booleans, 102 with
            // integers. Changing one without the other would make the version number misdescribe
            // the data.
            Dez6WWriteArrayField(*mIO, "Smoothing", smoothing.GetDirectArray(), old ? eDezBool : eDezInt, 1);
            break;
        }
        case DezLayerElement::eUserData:
        {
            auto& data = static_cast<DezLayerElementUserData&>(*element);
            numbers[element] = number;
            BeginLayerElement(block, number, 101, *element);
            mIO->FieldWriteI("UserDataId", data.GetId());
            for (int c = 0, columns = data.GetDirectArrayCount(); c < columns; ++c)
            {
                // The number of columns comes from the arrays, and types and names may be fewer. A
                // column beyond them gets an undefined type and an empty name instead of a read
                // past the end.
                const DezDataType dataType = c < data.GetDataCount() ? data.GetDataType(c) : DezUndefinedDT;
                mIO->FieldWriteBegin("UserDataArray");
                mIO->FieldWriteBlockBegin();
                mIO->FieldWriteC("UserDataType", dataType.GetName() ? dataType.GetName() : "");
                mIO->FieldWriteC("UserDataName", c < data.GetDataCount() ? data.GetDataName(c) : "");
                bool ok = false;
                auto* column = static_cast<DezLayerElementArray*>(data.GetDirectArrayVoid(c, &ok));
                const EDezType type = dataType.GetType();
                // Floats are read converted to doubles because Dez6WWriteArrayField has no float
                // case and would take them for items of four doubles.
                if (column && (type == eDezBool || type == eDezInt || type == eDezFloat || type == eDezDouble))
                    Dez6WWriteArrayField(*mIO, "UserData", *column, type == eDezFloat ? eDezDouble : type, 1);
                else
                {
                    // A column of another type still gets an empty "UserData" field, so the later
                    // columns keep their positions.
                    mIO->FieldWriteBegin("UserData");
                    mIO->FieldWriteEnd();
                }
                mIO->FieldWriteBlockEnd();
                mIO->FieldWriteEnd();
            }
            if (reference == DezLayerElement::eIndexToDirect)
                Dez6WWriteArrayField(*mIO, "UserDataIndex", data.GetIndexArray(), eDezInt, 1);
            break;
        }
        case DezLayerElement::eVisibility:
        case DezLayerElement::eHole:
        {
            numbers[element] = number;
            // Holes and visibility share the boolean layout but carry different block versions.
            BeginLayerElement(block, number, kind == DezLayerElement::eHole ? 100 : 101, *element);
            Dez6WWriteArrayField(*mIO, kind == DezLayerElement::eHole ? "Hole" : "Visibility",
                                static_cast<DezLayerElementTemplate<bool>&>(*element).GetDirectArray(), eDezBool, 1);
            break;
        }
        case DezLayerElement::eEdgeCrease:
        case DezLayerElement::eVertexCrease:
        {
            numbers[element] = number;
            BeginLayerElement(block, number, 100, *element);
            Dez6WWriteArrayField(*mIO, kind == DezLayerElement::eEdgeCrease ? "EdgeCrease" : "VertexCrease",
                                static_cast<DezLayerElementTemplate<double>&>(*element).GetDirectArray(), eDezDouble,
                                1);
            break;
        }
        // Materials, UV sets and textures have writers of their own; a kind that ends here opens
        // no block, so there is none to close.
        default:
            continue;
        }
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
        // Counts blocks written, not elements seen. If layer 0 has a direct polygon group and
        // layer 1 an indexed one, the second is written as number 0.
        ++number;
    }
}

bool DezWriterDez6_Impl::WriteDezLayerElementUVsChannel(DezLayerContainer& container, DezLayerElement::EType channel,
                                                       KDez6ElementNumbers& numbers)
{
    // The UV name table starts at the first texture channel, so `channel` must lie in the texture
    // range. Each channel has its own block name, and its numbers therefore start again at 0.
    const char* block = DezLayerElement::sTextureUVNames[channel - DezLayerElement::sTypeTextureStartIndex];
    int number = 0;
    for (int i = 0; i < container.GetLayerCount(); ++i)
    {
        const DezLayer* layer = container.GetLayer(i);
        DezLayerElementUV* uvs = layer ? layer->GetUVs(channel) : nullptr;
        // A set with indices only has no coordinates to write; it is skipped before it can take a
        // number.
        if (!uvs || uvs->GetReferenceMode() == DezLayerElement::eIndex)
            continue;
        numbers[uvs] = number;
        BeginLayerElement(block, number, 101, *uvs);
        Dez6WWriteArrayField(*mIO, "UV", uvs->GetDirectArray(), eDezDouble2, 2);
        if (uvs->GetReferenceMode() == DezLayerElement::eIndexToDirect)
            Dez6WWriteArrayField(*mIO, "UVIndex", uvs->GetIndexArray(), eDezInt, 1);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
        ++number;
    }
    return true;
}

bool DezWriterDez6_Impl::WriteDezLayerElementMaterials(DezLayerContainer& container, KDez6ElementNumbers& numbers)
{
    // The node whose "Model" is open takes precedence over the attribute's first node, since the
    // two can differ for a shared attribute. With neither, no material block is written and false
    // is returned, which WriteGeometry does not treat as an error.
    const DezNode* node = mCurrentNode;
    if (!node && container.Is<DezNodeAttribute>())
        node = static_cast<DezNodeAttribute&>(container).GetNode(0);
    if (!node)
        return false;
    int number = 0; // among the blocks written
    const int layers = container.GetLayerCount(DezLayerElement::eMaterial);
    for (int n = 0; n < layers; ++n)
    {
        DezLayer* layer = container.GetLayer(n, DezLayerElement::eMaterial);
        DezLayerElementMaterial* materials = layer ? layer->GetMaterials() : nullptr;
        // The block holds indices alone, so elements that refer to materials directly are left
        // out.
        if (!materials || materials->GetReferenceMode() == DezLayerElement::eDirect)
            continue;
        numbers[materials] = number;
        // The post-increment passes the same number that was just recorded in `numbers`.
        BeginLayerElement("LayerElementMaterial", number++, 101, *materials);
        DezLayerElementArrayTemplate<int>& indices = materials->GetIndexArray();
        if (materials->GetMappingMode() == DezLayerElement::eAllSame)
        {
            // An empty index array stands for the first material.
            mIO->FieldWriteBegin("Materials");
            // One value is enough when everything shares a material, however long the index array
            // is.
            mIO->FieldWriteI(indices.GetCount() > 0 ? indices.GetAt(0) : 0);
            mIO->FieldWriteEnd();
        }
        else
            Dez6WWriteArrayField(*mIO, "Materials", indices, eDezInt, 1);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    return true;
}

int DezWriterDez6_Impl::MapLayeredTextureIndexToConnectionIndex(DezNode* node, DezLayerElementTexture* element,
                                                                int index)
{
    if (!node || !element || index < 0 || index >= element->GetIndexArray().GetCount())
        return -1;
    // Two lookups follow one another: the index array gives an item of the direct array, and that
    // item gives the texture to find among the node's connections. With indices {1, 0}, direct
    // textures {A, B} and node textures {B, A}, index 0 leads to item 1, to B and so to 0. A
    // texture connected twice gives its first place.
    const int item = element->GetIndexArray().GetAt(index);
    if (item < 0 || item >= element->GetDirectArray().GetCount())
        return -1;
    DezTexture* texture = element->GetDirectArray().GetAt(item);
    const DezCriteria textures = DezCriteria::ObjectType(DezTexture::ClassId);
    for (int i = 0, n = node->GetSrcObjectCount(textures); i < n; ++i)
        if (node->GetSrcObject(textures, i) == texture)
            return i;
    return -1;
}

std::vector<int> DezWriterDez6_Impl::MapLayeredTexturesToConnectionIndices(DezNode* node,
                                                                          DezLayerElementTexture* element)
{
    std::vector<int> map;
    if (!node || !element)
        return map;
    // Each texture's first place among the node's texture connections.
    std::unordered_map<const DezTexture*, int> place;
    const DezCriteria textures = DezCriteria::ObjectType(DezTexture::ClassId);
    // emplace keeps the entry already there, so a texture connected twice maps to its first place,
    // just as in the single lookup above. Assigning through [] would keep the last one.
    for (int i = 0, n = node->GetSrcObjectCount(textures); i < n; ++i)
        place.emplace(static_cast<const DezTexture*>(node->GetSrcObject(textures, i)), i);
    DezLayerElementArrayTemplate<DezTexture*>& direct = element->GetDirectArray();
    // The lower bound keeps a negative count from turning into a huge size in the cast. Items
    // whose texture the node lacks keep the initial -1.
    map.resize(static_cast<size_t>(std::max(direct.GetCount(), 0)), -1);
    for (size_t item = 0; item < map.size(); ++item)
    {
        auto found = place.find(direct.GetAt(static_cast<int>(item)));
        if (found != place.end())
            map[item] = found->second;
    }
    return map;
}

bool DezWriterDez6_Impl::WriteDezLayerElementTexturesChannel(DezLayerContainer& container,
                                                            DezLayerElement::EType channel,
                                                            KDez6ElementNumbers& numbers)
{
    DezNode* node = mCurrentNode;
    if (!node && container.Is<DezNodeAttribute>())
        node = static_cast<DezNodeAttribute&>(container).GetNode(0);
    // Texture numbers are places among a node's connections, so without a node no block can be
    // written.
    if (!node)
        return false;
    const char* block = DezLayerElement::sTextureNames[channel - DezLayerElement::sTypeTextureStartIndex];
    int number = 0; // among the blocks written
    const int layers = container.GetLayerCount(channel);
    for (int n = 0; n < layers; ++n)
    {
        DezLayer* layer = container.GetLayer(n, channel);
        DezLayerElementTexture* textures = layer ? layer->GetTextures(channel) : nullptr;
        if (!textures || textures->GetReferenceMode() == DezLayerElement::eDirect)
            continue;
        numbers[textures] = number;
        BeginLayerElement(block, number++, 101, *textures);
        mIO->FieldWriteC("BlendMode", GetBlendModeToken(static_cast<int>(textures->GetBlendMode())));
        mIO->FieldWriteD("TextureAlpha", textures->GetAlpha());
        mIO->FieldWriteBegin("TextureId");
        DezLayerElementArrayTemplate<int>& indices = textures->GetIndexArray();
        // An indexed item is written as its texture's place among the node's texture
        // connections (-1 when it names no texture or one the node lacks).
        const bool map = textures->GetReferenceMode() == DezLayerElement::eIndexToDirect;
        const std::vector<int> places = map ? MapLayeredTexturesToConnectionIndices(node, textures) : std::vector<int>();
        const int direct = static_cast<int>(places.size());
        Dez6WValuePieces out(*mIO);
        for (int i = 0, count = indices.GetCount(); i < count; ++i)
        {
            const int item = indices.GetAt(i);
            // With direct textures {A, B} and node textures {C, B}, the items 0, 1, -1 and 5 are
            // written as -1, 1, -1 and -1: A is not connected, B is at place 1, -1 passes through
            // and 5 is out of range. Without mapping the stored index is written unchanged.
            if (!map || item == -1)
                out.Add(item);
            else
                out.Add(item >= 0 && item < direct ? places[static_cast<size_t>(item)] : -1);
        }
        // Sends the values still in the buffer; it has to happen while "TextureId" is open.
        out.Flush();
        mIO->FieldWriteEnd();
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    return true;
}

bool DezWriterDez6_Impl::WriteGeometry(DezGeometry& geometry)
{
    mIO->FieldWriteI("GeometryVersion", 124);
    // Filled by the element writers below and read by WriteLayers at the end. It belongs to this
    // one geometry, because the block numbers start again for the next.
    KDez6ElementNumbers numbers;
    numbers.reserve(20);
    constexpr int kFirstChannel = DezLayerElement::sTypeTextureStartIndex;
    constexpr int kLastChannel = DezLayerElement::sTypeTextureEndIndex;
    // Other geometry gets material and texture blocks only. The order of the kinds here is the
    // order of the blocks in the file.
    if (geometry.GetAttributeType() == DezNodeAttribute::eMesh)
    {
        for (DezLayerElement::EType kind : {DezLayerElement::eNormal, DezLayerElement::eBiNormal, DezLayerElement::eTangent,
                                            DezLayerElement::ePolygonGroup, DezLayerElement::eVertexColor})
            WriteElementsOfKind(geometry, kind, numbers);
        for (int channel = kFirstChannel; channel <= kLastChannel; ++channel)
            WriteDezLayerElementUVsChannel(geometry, static_cast<DezLayerElement::EType>(channel), numbers);
        for (DezLayerElement::EType kind : {DezLayerElement::eSmoothing, DezLayerElement::eUserData,
                                            DezLayerElement::eVisibility, DezLayerElement::eEdgeCrease,
                                            DezLayerElement::eVertexCrease, DezLayerElement::eHole})
            WriteElementsOfKind(geometry, kind, numbers);
    }
    WriteDezLayerElementMaterials(geometry, numbers);
    for (int channel = kFirstChannel; channel <= kLastChannel; ++channel)
        WriteDezLayerElementTexturesChannel(geometry, static_cast<DezLayerElement::EType>(channel), numbers);
    // Has to follow all element writers, since it looks up the numbers they recorded.
    WriteLayers(geometry, numbers);
    // For a trimmed surface no shapes are written here.
    if (geometry.GetAttributeType() != DezNodeAttribute::eTrimNurbsSurface)
    {
        for (int d = 0, n = geometry.GetDeformerCount(DezDeformer::eBlendShape); d < n; ++d)
        {
            auto* blend = static_cast<DezBlendShape*>(geometry.GetDeformer(d, DezDeformer::eBlendShape));
            for (int c = 0; blend && c < blend->GetBlendShapeChannelCount(); ++c)
            {
                DezBlendShapeChannel* channel = blend->GetBlendShapeChannel(c);
                // Just the first target shape of each channel is written; further targets of the
                // same channel are not. Empty deformer, channel or shape slots are passed over.
                if (DezShape* shape = channel ? channel->GetTargetShape(0) : nullptr)
                    WriteShape(*shape, geometry);
            }
        }
    }
    return true;
}

bool DezWriterDez6_Impl::WriteLayers(DezLayerContainer& container, const KDez6ElementNumbers& numbers)
{
    constexpr int kFirstChannel = DezLayerElement::sTypeTextureStartIndex;
    constexpr int kLastChannel = DezLayerElement::sTypeTextureEndIndex;
    int written = 0;
    for (int i = 0; i < container.GetLayerCount(); ++i)
    {
        const DezLayer* layer = container.GetLayer(i);
        if (!layer)
            continue;
        // Entries in file order: kinds 1 to 13 but the diffuse UV set, then per channel its texture and UV set.
        std::vector<const DezLayerElement*> entries;
        for (int kind = DezLayerElement::eNormal; kind < kFirstChannel; ++kind)
            if (kind != DezLayerElement::eUV)
                if (const DezLayerElement* e = layer->GetLayerElementOfType(static_cast<DezLayerElement::EType>(kind)))
                    entries.push_back(e);
        std::vector<const char*> names;
        for (const DezLayerElement* e : entries)
        {
            // Finds the kind of each collected element again by comparing pointers, so that
            // `names` runs parallel to `entries`. The two lists are read with one index further
            // down, so whoever adds to one has to add to the other.
            for (int kind = DezLayerElement::eNormal; kind < kFirstChannel; ++kind)
                if (layer->GetLayerElementOfType(static_cast<DezLayerElement::EType>(kind)) == e)
                {
                    names.push_back(DezLayerElement::sNonTextureNames[kind - 1]);
                    break;
                }
        }
        for (int channel = kFirstChannel; channel <= kLastChannel; ++channel)
        {
            const auto type = static_cast<DezLayerElement::EType>(channel);
            if (const DezLayerElement* texture = layer->GetTextures(type))
            {
                entries.push_back(texture);
                names.push_back(DezLayerElement::sTextureNames[channel - kFirstChannel]);
            }
            if (const DezLayerElement* uvs = layer->GetUVs(type))
            {
                entries.push_back(uvs);
                names.push_back(DezLayerElement::sTextureUVNames[channel - kFirstChannel]);
            }
        }
        // A layer without elements is not written and takes no number, so the "Layer" numbers have
        // no gaps.
        if (entries.empty())
            continue;
        mIO->FieldWriteBegin("Layer");
        mIO->FieldWriteI(written++);
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteI("Version", 100);
        for (size_t k = 0; k < entries.size(); ++k)
        {
            auto found = numbers.find(entries[k]);
            mIO->FieldWriteBegin("LayerElement");
            mIO->FieldWriteBlockBegin();
            mIO->FieldWriteC("Type", names[k]);
            // The index counts within the block name given by "Type", so a layer can well hold
            // "TypedIndex" 0 for its normals and 1 for its materials.
            mIO->FieldWriteI("TypedIndex", found == numbers.end() ? 0 : found->second);
            mIO->FieldWriteBlockEnd();
            mIO->FieldWriteEnd();
        }
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    return true;
}

} // namespace diviva
