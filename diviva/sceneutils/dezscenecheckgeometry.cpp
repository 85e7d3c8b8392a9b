// The geometry checks of the scene check utility: layer elements, meshes, skins and
// clusters, shapes and selection nodes.
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezselectionnode.h"
#include "diviva/sceneutils/dezscenecheckutility.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace diviva
{

namespace
{

// One set bit of this mask is enough to run the whole layer-element pass: the pass is not given
// the mode and does not pick element kinds by it.
constexpr int kLayerElementChecks = 0xfff0;

// Array sizes of an element, an absent array counting as empty: data from a file
// must not end the program.
template <class T> int DirectCount(DezLayerElementTemplate<T>& element)
{
    try
    {
        return element.GetDirectArray().GetCount();
    }
    catch (const std::runtime_error&)
    {
        return 0;
    }
}

template <class T> DezLayerElementArrayTemplate<int>* IndexArray(DezLayerElementTemplate<T>& element)
{
    try
    {
        return &element.GetIndexArray();
    }
    catch (const std::runtime_error&)
    {
        return nullptr;
    }
}

DezString Label(const DezString& label, const char* format, int a, int b = 0)
{
    char text[256];
    // The format is given two ints whether it uses them or not; printf ignores surplus arguments,
    // so formats with one %d work too. A format must not ask for anything but ints. The fixed
    // buffer cuts only this part, not the label.
    std::snprintf(text, sizeof text, format, a, b);
    return label + text;
}

// One entry of the layer-element table: the element type, its label text, its item
// word and the reference modes it allows.
struct ElementKind
{
    DezLayerElement::EType type;
    const char* labelText;
    const char* itemWord;
    // 0 allows any valid reference mode, 1 only eDirect and 2 any valid mode but eDirect.
    int kind;
};

} // namespace

bool DezSceneCheckUtility::CheckMappingMode(DezLayerElement::EMappingMode mode, const DezString& label)
{
    if (ValidateMappingMode(mode))
        return true;
    Report(Label(label, "Invalid mapping mode(%d)", static_cast<int>(mode)));
    return false;
}

bool DezSceneCheckUtility::CheckReferenceMode(DezLayerElement::EReferenceMode mode, const DezString& label)
{
    if (ValidateReferenceMode(mode))
        return true;
    Report(Label(label, "Invalid reference mode(%d)", static_cast<int>(mode)));
    return false;
}

bool DezSceneCheckUtility::CheckSurfaceMode(int mode, const DezString& label)
{
    if (ValidateSurfaceMode(mode))
        return true;
    Report(Label(label, "Invalid surface mode(%d)", mode));
    return false;
}

// Empties an element whose problem text is already in mBuffer and adds a note to that text. The
// result tells whether the finding still counts: with mReset set it is false, as the bad data is
// gone.
bool DezSceneCheckUtility::ResetLayerElement(DezLayerElement* element)
{
    if (element)
        element->Clear();
    mBuffer += " LayerElement has been emptied because of unexpected bad data.";
    return !mReset;
}

// Checks one layer element against the number of items its mapping needs and reports at most one
// array problem. True means that bad data was found and is still in place; an element emptied
// under mReset gives false, though its finding is still reported. The expected count comes from
// the caller, and kind takes the values described at ElementKind.
template <class T>
bool DezSceneCheckUtility::CheckLayerElement(DezLayerElementTemplate<T>* element, int expected, const char* itemWord,
                                             const DezString& label, int kind)
{
    if (!element)
        return false;
    const DezLayerElement::EMappingMode mapping = element->GetMappingMode();
    const DezLayerElement::EReferenceMode reference = element->GetReferenceMode();
    CheckMappingMode(mapping, label);
    // An element mapped to nothing has no item count to be held to, so its arrays are not looked
    // at.
    if (mapping == DezLayerElement::eNone)
        return false;
    const bool referenceValid = CheckReferenceMode(reference, label);
    DezString problem;
    if (kind == 1 && reference != DezLayerElement::eDirect)
        problem = "Reference mode is not eDirect.";
    else if (reference == DezLayerElement::eDirect)
    {
        if (kind == 2)
            problem = "Reference mode is not eIndexToDirect.";
        else
        {
            const int count = DirectCount(*element);
            // An empty array passes, and so does one with surplus entries. With 24 expected, 0, 24
            // and 30 elements pass and 20 are reported.
            if (count == 0 || count >= expected)
                return false;
            char text[256];
            std::snprintf(text, sizeof text,
                          "Reference mode is eDirect but %s number of elements in the DirectArray (%d) is less than "
                          "expected (%d).",
                          itemWord, count, expected);
            problem = text;
        }
    }
    else
    {
        // CheckReferenceMode has already reported the unknown mode, and without a known mode there
        // is no bound to hold the indices to.
        if (!referenceValid)
            return false;
        const bool toDirect = reference == DezLayerElement::eIndexToDirect;
        // eIndexToDirect indices point into the element's own direct array, so its size is the
        // bound; otherwise the expected count is.
        const int bound = toDirect ? DirectCount(*element) : expected;
        // For these three mappings -1 is accepted as an index; for the others the lowest is 0.
        // Anything below -1 is bad in either case.
        const int lowest = mapping == DezLayerElement::eByPolygonVertex || mapping == DezLayerElement::eByPolygon ||
                                   mapping == DezLayerElement::eByEdge
                               ? -1
                               : 0;
        // Material indices may point past an empty direct array (materials come from
        // the node); every other index must point into the values it has.
        const bool boundOpen = kind == 2 || !toDirect ? bound <= 0 : false;
        DezLayerElementArrayTemplate<int>* indices = IndexArray(*element);
        const int count = indices ? indices->GetCount() : 0;
        // The null int pointer only selects the entry type of GetLocked. With no entries no lock
        // is taken, so entries also tells whether there is a lock to give back.
        int* entries = count > 0 ? indices->GetLocked(static_cast<int*>(nullptr), DezLayerElementArray::eReadLock)
                                 : nullptr;
        // Stops at the first bad entry, as one message covers the array. With 4 direct values the
        // indices 0 to 3 pass and 4 is bad.
        for (int i = 0; entries && i < count && problem.IsEmpty(); ++i)
            if (entries[i] < lowest || (!boundOpen && entries[i] >= bound))
                problem = "Bad value in index array";
        // Given back ahead of the return below and before ResetLayerElement may clear the element,
        // so that no read lock outlives the scan.
        if (entries)
            indices->Release(reinterpret_cast<void**>(&entries), DezLayerElementTypeOf<int>::value);
        // A short index array is a problem only when its entries were good, when it is not empty
        // and when the element is no material, whose index count is not compared with the material
        // count.
        if (problem.IsEmpty() && kind != 2 && count != 0 && count < expected)
        {
            char text[256];
            std::snprintf(text, sizeof text,
                          "Reference mode is %s but %s number of elements in the IndexArray (%d) is less than "
                          "expected (%d).",
                          toDirect ? "eIndexToDirect" : "eIndex", itemWord, count, expected);
            problem = text;
        }
        if (problem.IsEmpty())
            return false;
    }
    // Set before the reset, since ResetLayerElement appends its note to mBuffer.
    mBuffer = label + problem;
    bool result = true;
    if (mReset)
        result = ResetLayerElement(element);
    // Report assigns its argument to mBuffer, so it is given a copy and not mBuffer itself.
    DezString message = mBuffer;
    Report(message);
    return result;
}

bool DezSceneCheckUtility::LayerElementsHaveInvalidData(DezGeometryBase& geometry, int materialCount,
                                                        const DezString& label)
{
    // The label texts serve as formats for Label and must each hold exactly one %d. The list order
    // is also the order of the reports.
    static const ElementKind kKinds[] = {
        {DezLayerElement::eMaterial, "[LayerElementMaterial(%d)]: ", "material", 2},
        {DezLayerElement::eNormal, "[LayerElementNormal(%d)]: ", "normals", 0},
        {DezLayerElement::eVertexColor, "[LayerElementVertexColor(%d)]: ", "vertex color", 0},
        {DezLayerElement::eUV, "[LayerElementUV(%d)]: ", "uv", 0},
        {DezLayerElement::eTangent, "[LayerElementTangent(%d)]: ", "tangent", 0},
        {DezLayerElement::eBiNormal, "[LayerElementBinormal(%d)]: ", "binormal", 0},
        {DezLayerElement::eVisibility, "[LayerElementVisibility(%d)]: ", "visibility", 0},
        {DezLayerElement::eSmoothing, "[LayerElementSmoothing(%d)]: ", "smoothing", 1},
        {DezLayerElement::eVertexCrease, "[LayerElementVertexCrease(%d)]: ", "vertexcrease", 1},
        {DezLayerElement::eEdgeCrease, "[LayerElementEdgeCrease(%d)]: ", "edgecrease", 1},
        {DezLayerElement::eHole, "[LayerElementHole(%d)]: ", "hole", 1},
    };
    bool found = false;
    for (const ElementKind& kind : kKinds)
    {
        // Counts the elements of one kind over all layers, not the layers: if only layers 0 and 2
        // have normals, their labels carry 0 and 1.
        int index = 0;
        for (int l = 0; l < geometry.GetLayerCount(); ++l)
        {
            DezLayer* layer = geometry.GetLayer(l);
            if (!layer)
                continue;
            std::vector<DezLayerElement*> elements;
            if (kind.type == DezLayerElement::eUV)
            {
                // A layer can hold one UV element for each texture channel, so the whole channel
                // range is asked; channels without one give null and are skipped below.
                for (int c = DezLayerElement::sTypeTextureStartIndex; c <= DezLayerElement::sTypeTextureEndIndex; ++c)
                    elements.push_back(layer->GetLayerElementOfType(static_cast<DezLayerElement::EType>(c), true));
            }
            else
                elements.push_back(layer->GetLayerElementOfType(kind.type));
            for (DezLayerElement* element : elements)
            {
                if (!element)
                    continue;
                const DezString elementLabel = Label(label, kind.labelText, index++);
                // Materials are held to the number of materials the caller counted; the other
                // kinds to the number of items their own mapping mode covers.
                const int expected = kind.type == DezLayerElement::eMaterial
                                         ? materialCount
                                         : ExpectedItems(&geometry, element->GetMappingMode());
                bool bad = false;
                // The casts are unchecked and rest on the type the layer was asked for. A new row
                // in kKinds whose values are not DezVector4 needs its own case, or the default
                // would read its arrays as the wrong type.
                switch (kind.type)
                {
                case DezLayerElement::eMaterial:
                    bad = CheckLayerElement(static_cast<DezLayerElementMaterial*>(element), expected, kind.itemWord,
                                            elementLabel, kind.kind);
                    break;
                case DezLayerElement::eVertexColor:
                    bad = CheckLayerElement(static_cast<DezLayerElementVertexColor*>(element), expected,
                                            kind.itemWord, elementLabel, kind.kind);
                    break;
                case DezLayerElement::eUV:
                    bad = CheckLayerElement(static_cast<DezLayerElementUV*>(element), expected, kind.itemWord,
                                            elementLabel, kind.kind);
                    break;
                case DezLayerElement::eSmoothing:
                    bad = CheckLayerElement(static_cast<DezLayerElementSmoothing*>(element), expected, kind.itemWord,
                                            elementLabel, kind.kind);
                    break;
                case DezLayerElement::eVertexCrease:
                case DezLayerElement::eEdgeCrease:
                    bad = CheckLayerElement(static_cast<DezLayerElementTemplate<double>*>(element), expected,
                                            kind.itemWord, elementLabel, kind.kind);
                    break;
                case DezLayerElement::eVisibility:
                case DezLayerElement::eHole:
                    bad = CheckLayerElement(static_cast<DezLayerElementTemplate<bool>*>(element), expected,
                                            kind.itemWord, elementLabel, kind.kind);
                    break;
                default:
                    bad = CheckLayerElement(static_cast<DezLayerElementTemplate<DezVector4>*>(element), expected,
                                            kind.itemWord, elementLabel, kind.kind);
                    break;
                }
                found = bad || found;
            }
        }
    }
    return found;
}

bool DezSceneCheckUtility::GeometryHaveInvalidData(int mode, DezGeometryBase& geometry, const DezString& label)
{
    bool found = false;
    if (mode & kLayerElementChecks)
    {
        // Only the first node is asked for its materials. Without a node the count is 0, which
        // leaves material indices of mode eIndex without an upper bound in CheckLayerElement.
        int materials = 0;
        if (geometry.GetNodeCount() > 0)
            if (DezNode* node = geometry.GetNode(0))
                materials = node->GetSrcObjectCount<DezSurfaceMaterial>();
        found = LayerElementsHaveInvalidData(geometry, materials, label);
    }
    if (mode & eCheckSkins)
        if (auto* asGeometry = dynamic_cast<DezGeometry*>(&geometry))
            found = SkinsHaveInvalidData(mode, *asGeometry, label) || found;
    return found;
}

bool DezSceneCheckUtility::SkinsHaveInvalidData(int mode, DezGeometry& geometry, const DezString& label)
{
    bool found = false;
    // Bad skins are gathered here and destroyed after the loop: destroying one inside it could
    // shift the deformer list under the index s.
    std::vector<DezSkin*> doomed;
    const int skins = geometry.GetDeformerCount(DezDeformer::eSkin);
    for (int s = 0; s < skins; ++s)
    {
        auto* skin = static_cast<DezSkin*>(geometry.GetDeformer(s, DezDeformer::eSkin));
        if (!skin)
            continue;
        bool bad = false;
        const int type = static_cast<int>(skin->GetSkinningType());
        if ((mode & eCheckClusters) && static_cast<unsigned>(type) > 3)
        {
            Report(Label(label, "[Skin(%d) Unknown Type (%d)]: ", s, type));
            bad = true;
        }
        for (int c = 0; c < skin->GetClusterCount(); ++c)
        {
            DezCluster* cluster = skin->GetCluster(c);
            if (!cluster)
                continue;
            const DezString clusterLabel = Label(label, "[Skin(%d) Cluster(%d)]: ", s, c);
            if (mode & eCheckClusters)
                bad = ClusterHaveInvalidData(cluster, clusterLabel) || bad;
            const int count = cluster->GetControlPointIndicesCount();
            const int* indices = cluster->GetControlPointIndices();
            // The first negative index ends the scan, so a cluster gets one such report however
            // many it holds. A null array or a negative count gives no pass at all.
            for (int i = 0; indices && i < count; ++i)
                if (indices[i] < 0)
                {
                    Report(clusterLabel + "Bad value in index array");
                    bad = true;
                    break;
                }
        }
        if (bad && mReset)
            doomed.push_back(skin);
        // Unlike an emptied layer element, a skin that is going to be destroyed still counts as a
        // finding.
        found = bad || found;
    }
    for (DezSkin* skin : doomed)
        skin->Destroy(false);
    return found;
}

bool DezSceneCheckUtility::ClusterHaveInvalidData(DezCluster* cluster, const DezString& label)
{
    if (!cluster)
        return false;
    bool found = false;
    const int type = static_cast<int>(cluster->GetSubDeformerType());
    if (type != 1)
    {
        Report(Label(label, "Unexpected deformer type (%d)", type));
        found = true;
    }
    const int linkMode = static_cast<int>(cluster->GetLinkMode());
    if (static_cast<unsigned>(linkMode) > 2)
    {
        Report(Label(label, "Invalid LinkMode (%d)", linkMode));
        found = true;
    }
    // The link is read as a node: any other object is never returned as a link.
    if (cluster->GetAssociateModel() && linkMode != DezCluster::eAdditive)
    {
        Report(Label(label, "AssociatedModel not expected for the current LinkMode (%d)", linkMode));
        found = true;
    }
    // The index loop in SkinsHaveInvalidData does nothing for a negative count, so it is reported
    // here.
    if (cluster->GetControlPointIndicesCount() < 0)
    {
        Report(label + "Invalid size of internal arrays");
        found = true;
    }
    return found;
}

bool DezSceneCheckUtility::MeshHaveInvalidData(int mode, DezGeometry& geometry, const DezString& label)
{
    auto* mesh = dynamic_cast<DezMesh*>(&geometry);
    if (!mesh)
        return false;
    const DezString kindLabel = "Mesh(" + label + ") ";
    mBuffer = "";
    bool found = GeometryHaveInvalidData(mode, *mesh, kindLabel);
    if ((mode & eCheckPolygonVertices) && mesh->GetPolygonVertexCount() > 0)
    {
        const int points = mesh->GetControlPointsCount();
        const int* vertices = mesh->GetPolygonVertices();
        // Valid vertices are 0 to points - 1, so 8 control points allow 0 to 7, and a mesh without
        // control points fails on its first vertex. One report covers the array.
        for (int i = 0; vertices && i < mesh->GetPolygonVertexCount(); ++i)
            if (vertices[i] < 0 || vertices[i] >= points)
            {
                Report(kindLabel + "[PolygonVertices]: Bad value in index array");
                found = true;
                break;
            }
    }
    if (mode & kLayerElementChecks)
    {
        // Polygon groups are handled here and not in the shared table because only a mesh has
        // polygons to count. The expected number is the polygon count whatever the mapping mode
        // says.
        int index = 0;
        for (int l = 0; l < mesh->GetLayerCount(); ++l)
            if (DezLayer* layer = mesh->GetLayer(l))
                if (auto* groups = static_cast<DezLayerElementPolygonGroup*>(
                        layer->GetLayerElementOfType(DezLayerElement::ePolygonGroup)))
                    found = CheckLayerElement(groups, mesh->GetPolygonCount(), "polygongroup",
                                              Label(kindLabel, "[LayerElementPolygonGroup(%d)]: ", index++), 0) ||
                            found;
    }
    return found;
}

bool DezSceneCheckUtility::ShapeHaveInvalidData(const std::vector<DezShape*>& shapes)
{
    bool found = false;
    for (DezShape* shape : shapes)
    {
        // Shape indices refer to the control points of the base geometry. Without a base the bound
        // is 0, so any index in the array is reported.
        const DezGeometry* base = shape->GetBaseGeometry();
        const int points = base ? base->GetControlPointsCount() : 0;
        const DezString label = DezString("Shape(") + shape->GetName() + ") ";
        mBuffer = "";
        const int count = shape->GetControlPointIndicesCount();
        const int* indices = shape->GetControlPointIndices();
        if (count < 0)
        {
            Report(label + "Unexpected size of the ControlPointIndices array");
            // A negative count leaves no range to scan, so an array that is present is reported as
            // bad without being read.
            if (indices)
                Report(label + "[EndPointIndex]: Bad value in index array");
            found = true;
        }
        else
            for (int k = 0; indices && k < count; ++k)
                if (indices[k] < 0 || indices[k] >= points)
                {
                    Report(label + "[EndPointIndex]: Bad value in index array");
                    found = true;
                    break;
                }
        found = LayerElementsHaveInvalidData(*shape, 0, label) || found;
    }
    return found;
}

bool DezSceneCheckUtility::SelectionNodeHaveInvalidData(const std::vector<DezSelectionNode*>& selections)
{
    bool found = false;
    for (DezSelectionNode* selection : selections)
    {
        // The three arrays, limits and texts run in parallel in the order vertex, edge, polygon;
        // the loop below pairs them by position.
        const DezArray<int>* arrays[] = {&selection->mVertexIndexArray, &selection->mEdgeIndexArray,
                                         &selection->mPolygonIndexArray};
        if (arrays[0]->GetCount() == 0 && arrays[1]->GetCount() == 0 && arrays[2]->GetCount() == 0)
            continue;
        const DezString label = DezString("SelectionNode(") + selection->GetName() + ") ";
        mBuffer = "";
        DezObject* selected = selection->GetSelectionObject();
        auto* mesh = dynamic_cast<DezMesh*>(selected);
        if (!mesh)
            if (auto* node = dynamic_cast<DezNode*>(selected))
                mesh = dynamic_cast<DezMesh*>(node->GetNodeAttribute());
        if (!mesh)
            continue;
        const int limits[] = {mesh->GetControlPointsCount(), mesh->GetMeshEdgeCount(), mesh->GetPolygonCount()};
        const char* texts[] = {"[VertexIndex]: Bad value in index array", "[EdgesIndex]: Bad value in index array",
                               "[PolygoIndex]: Bad value in index array"};
        // The break leaves only the inner loop, so each of the three arrays can give one report.
        for (int a = 0; a < 3; ++a)
            for (int k = 0; k < arrays[a]->GetCount(); ++k)
            {
                const int value = (*arrays[a])[k];
                if (value < 0 || value >= limits[a])
                {
                    Report(label + texts[a]);
                    found = true;
                    break;
                }
            }
    }
    return found;
}

} // namespace diviva
