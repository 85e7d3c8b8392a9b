// DezReaderCollada: "geometry" elements and their "mesh" become meshes with control
// points, polygons and layer elements (normals, colours, texture coordinates, tangents
// and binormals), and line objects for "lines" and "linestrips". Counts, offsets and indices come from the file: arrays hold only the
// values the file spells out. A corner whose point index lies outside the points refuses
// the mesh with "Corrupted data structure"; one whose normal, colour or texture
// coordinate index lies outside its source takes that element's first value instead.
#include "diviva/fileio/collada/dezreadercollada.h"

#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezline.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/sceneutils/dezrenamingstrategyutils.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

namespace diviva
{

namespace
{

// The name of a UV set: the name its source gives (its escapes undone),
// else, for every set but the first, the source's id, so that the sets of a mesh
// keep names of their own.
void NameUVSet(DezLayerElement& element, const xmlNode* source, int set)
{
    if (*element.GetName())
        return;
    DezString name = DAE_GetElementAttributeValue(source, "name");
    if (!name.IsEmpty())
        DezRenamingStrategyUtils::DecodeNonAlpha(name);
    else if (set > 0)
        name = DAE_GetElementAttributeValue(source, "id");
    element.SetName(name.Buffer());
}

using E = DezLayerElement;

const char* const kCorrupted = "Corrupted data structure";

// The tuples of a "source": at most the accessor's count, and never more than the
// array's text holds. False for a stride below 1.
struct SourceTuples
{
    std::vector<double> mValues;
    int mStride = 1;
    int mCount = 0;   ///< tuples read
    int mDeclared = 0; ///< tuples the accessor announces

    bool Read(const xmlNode* source)
    {
        SourceElementContentAccessor<double> accessor(source);
        if (accessor.mStride < 1 || accessor.mCount < 0)
            return false;
        mStride = accessor.mStride;
        mDeclared = accessor.mCount;
        const int64_t wanted = static_cast<int64_t>(accessor.mCount) * mStride;
        accessor.GetNextNumbers(mValues, wanted - static_cast<int64_t>(mValues.size()));
        mCount = static_cast<int>(static_cast<int64_t>(mValues.size()) / mStride);
        return true;
    }
    /// Component k of tuple i, `fallback` where the stride is shorter.
    double At(int i, int k, double fallback) const
    {
        return k < mStride ? mValues[static_cast<size_t>(i) * static_cast<size_t>(mStride) + static_cast<size_t>(k)]
                           : fallback;
    }
};

template <class T> T TupleValue(const SourceTuples& tuples, int i);

template <> DezVector4 TupleValue<DezVector4>(const SourceTuples& tuples, int i)
{
    return DezVector4(tuples.At(i, 0, 1.0), tuples.At(i, 1, 1.0), tuples.At(i, 2, 1.0), 1.0);
}

template <> DezVector2 TupleValue<DezVector2>(const SourceTuples& tuples, int i)
{
    return DezVector2(tuples.At(i, 0, 1.0), tuples.At(i, 1, 1.0));
}

template <> DezColor TupleValue<DezColor>(const SourceTuples& tuples, int i)
{
    return DezColor(tuples.At(i, 0, 1.0), tuples.At(i, 1, 1.0), tuples.At(i, 2, 1.0), 1.0);
}

template <class T> void FillDirect(DezLayerElementArrayTemplate<T>& array, const std::vector<T>& values)
{
    array.Clear();
    array.Resize(static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        array[static_cast<int>(i)] = values[i];
}

// One layer element filled from the primitive inputs: its values (the sources met, one
// after the other) and one index per polygon vertex.
struct CornerElement
{
    E* mElement = nullptr;
    E::EType mType = E::eUnknown;
    std::vector<DezVector4> mVectors; // normals, tangents, binormals
    std::vector<DezVector2> mUVs;
    std::vector<DezColor> mColors;
    std::map<const xmlNode*, int> mSourceStart; ///< first value of each source met
    std::vector<int> mIndices;

    size_t ValueCount() const
    {
        return mType == E::eUV ? mUVs.size() : mType == E::eVertexColor ? mColors.size() : mVectors.size();
    }
    // Appends the source's values once; the first of them, or -1 for an unusable source.
    int AddSource(const xmlNode* source)
    {
        auto known = mSourceStart.find(source);
        if (known != mSourceStart.end())
            return known->second;
        SourceTuples tuples;
        if (!tuples.Read(source))
            return -1;
        const int start = static_cast<int>(ValueCount());
        for (int i = 0; i < tuples.mCount; ++i)
        {
            if (mType == E::eUV)
                mUVs.push_back(TupleValue<DezVector2>(tuples, i));
            else if (mType == E::eVertexColor)
                mColors.push_back(TupleValue<DezColor>(tuples, i));
            else
                mVectors.push_back(TupleValue<DezVector4>(tuples, i));
        }
        mSourceStart[source] = start;
        return start;
    }
    // The index of the element's first value, made a default value when it has none.
    int FirstIndex()
    {
        AddDefaultWhenEmpty();
        return 0;
    }
    void AddDefaultWhenEmpty()
    {
        if (ValueCount() == 0)
        {
            if (mType == E::eUV)
                mUVs.emplace_back(0.0, 0.0);
            else if (mType == E::eVertexColor)
                mColors.emplace_back(1.0, 1.0, 1.0, 1.0);
            else
                mVectors.emplace_back(0.0, 0.0, 0.0, 1.0);
        }
    }
    // Pads the indices with the first value up to `corners` (corners of primitives that
    // do not carry this input).
    void PadTo(size_t corners)
    {
        if (mIndices.size() >= corners)
            return;
        AddDefaultWhenEmpty();
        mIndices.resize(corners, 0);
    }
    void Store()
    {
        mElement->SetMappingMode(E::eByPolygonVertex);
        mElement->SetReferenceMode(E::eIndexToDirect);
        if (mType == E::eUV)
            Fill(static_cast<DezLayerElementUV*>(mElement), mUVs);
        else if (mType == E::eVertexColor)
            Fill(static_cast<DezLayerElementVertexColor*>(mElement), mColors);
        else
            Fill(static_cast<DezLayerElementTemplate<DezVector4>*>(mElement), mVectors);
    }
    template <class T> void Fill(DezLayerElementTemplate<T>* element, const std::vector<T>& values)
    {
        FillDirect(element->GetDirectArray(), values);
        FillDirect(element->GetIndexArray(), mIndices);
    }
};

// A primitive input other than VERTEX: its offset, the element receiving its indices
// (null: read and dropped) and where its source's values start in that element.
struct InputRecord
{
    int64_t mOffset = 0;
    CornerElement* mElement = nullptr;
    int mStart = 0;
    int mCount = 0;
    int64_t mValue = -1; ///< the index read for the current corner
};

// The inputs of one primitive: the records of its non-VERTEX inputs in offset order,
// the offset of its VERTEX input (-1 when it has none) and the tuple length.
struct PrimitiveInputs
{
    std::vector<InputRecord> mRecords;
    int64_t mVertexOffset = -1;
    int64_t mStride = 1;
};

// Reads the primitive's inputs, making the layer elements they feed; false (with the
// status or notification set) for a negative offset, a missing or unusable source.
bool ReadPrimitiveInputs(DezReaderCollada& reader, DezStatus& status, xmlNode* meshElement, xmlNode* primitive,
                         DezMesh& mesh, int inputCount, std::map<std::pair<int, int>, CornerElement>& elements,
                         size_t corners, PrimitiveInputs& inputs)
{
    for (xmlNode* input = primitive->children; input; input = input->next)
    {
        if (!DAE_IsElementNamed(input, "input"))
            continue;
        int offset = 0;
        DAE_GetElementAttributeValue(input, "offset", offset);
        if (offset < 0)
        {
            status.SetCode(DezStatus::eFailure, "%s", kCorrupted);
            return false;
        }
        inputs.mStride = std::max<int64_t>(inputs.mStride, static_cast<int64_t>(offset) + 1);
        const DezString semantic = DAE_GetElementAttributeValue(input, "semantic");
        if (semantic == "VERTEX")
        {
            inputs.mVertexOffset = offset;
            continue;
        }
        InputRecord record;
        record.mOffset = offset;
        const DezString sourceId = DAE_GetIDFromSourceAttribute(input);
        const xmlNode* source = DAE_FindChildElementByAttribute(meshElement, "id", sourceId.Buffer(), "\x01");
        if (!DAE_IsElementNamed(source, "source"))
        {
            reader.AddNotificationError(DezString("source ") + DAE_Quoted(sourceId.Buffer()) +
                                        " not found as <source> for <input>");
            return false;
        }
        const ColladaLayerTraits traits = ColladaLayerTraits::GetLayerTraits(semantic);
        int set = 0;
        DAE_GetElementAttributeValue(input, "set", set);
        // Layers are made only for sets the inputs of the mesh can fill.
        if (traits.mLayerType != E::eUnknown && set >= 0 && set < inputCount)
        {
            while (mesh.GetLayerCount() <= set)
                mesh.CreateLayer();
            CornerElement& element = elements[{set, static_cast<int>(traits.mLayerType)}];
            if (!element.mElement)
            {
                const bool uv = traits.mLayerType == E::eUV;
                const E::EType type = uv ? E::eTextureDiffuse : traits.mLayerType;
                DezLayer* layer = mesh.GetLayer(set);
                element.mElement = layer->GetLayerElementOfType(type, uv);
                if (!element.mElement)
                    element.mElement = layer->CreateLayerElementOfType(type, uv);
                element.mType = traits.mLayerType;
                if (uv && element.mElement)
                    NameUVSet(*element.mElement, source, set);
            }
            element.PadTo(corners);
            record.mElement = &element;
            record.mStart = element.AddSource(source);
            record.mCount = static_cast<int>(element.ValueCount()) - record.mStart;
            if (record.mStart < 0)
            {
                status.SetCode(DezStatus::eFailure, "%s", kCorrupted);
                return false;
            }
        }
        inputs.mRecords.push_back(record);
    }
    std::stable_sort(inputs.mRecords.begin(), inputs.mRecords.end(),
                     [](const InputRecord& a, const InputRecord& b) { return a.mOffset < b.mOffset; });
    return true;
}

// Reads the corners of one primitive's <p> elements into polygons of the mesh. A
// polygon enters the mesh only once it is complete; its element indices go to the
// records' elements at the same time.
class PrimitiveCorners
{
public:
    PrimitiveCorners(DezMesh& mesh, std::vector<InputRecord>& records, int materialIndex, size_t& corners)
        : mMesh(mesh), mRecords(records), mMaterialIndex(materialIndex), mCorners(corners)
    {
    }

    // Walks the primitive, which announces `declared` polygons; false when an index is
    // bad or not a number.
    bool Read(xmlNode* primitive, int64_t vertexOffset, int64_t stride, int64_t pointCount, int64_t declared)
    {
        const bool triangles = DAE_IsElementNamed(primitive, "triangles");
        const bool polylist = DAE_IsElementNamed(primitive, "polylist");
        const bool strips = DAE_IsElementNamed(primitive, "tristrips");
        mFans = DAE_IsElementNamed(primitive, "trifans");
        mStride = stride;
        ElementContentAccessor vcount(polylist ? DAE_FindChildElementByTag(primitive, "vcount") : nullptr);
        bool corrupted = false;
        bool anyIndices = false;
        if (polylist)
            NextPolylistSize(vcount);
        for (xmlNode* p = primitive->children; p && !corrupted; p = p->next)
        {
            if (!DAE_IsElementNamed(p, "p"))
                continue;
            anyIndices = true;
            if (!polylist)
            {
                mPolygon.clear();
                mPolygonIndices.clear();
                mWanted = triangles ? 3 : INT64_MAX;
            }
            ElementContentAccessor values(p);
            int64_t position = 0;
            int64_t vertex = -1;
            int value = 0;
            while (!corrupted)
            {
                if (mWanted == -1)
                {
                    // "vcount" ran out: what is left of <p> makes no polygon.
                    mUnusedValues += CountValues(values);
                    break;
                }
                const char* before = values.GetCursor();
                if (!values.GetNext(&value))
                {
                    // Anything but white space left where an index belongs (a word, a
                    // number past the int range) is as corrupt as an index out of range.
                    while (before && (*before == ' ' || (*before >= '\t' && *before <= '\r')))
                        ++before;
                    corrupted = before && *before;
                    break;
                }
                if (position == vertexOffset)
                    vertex = value;
                for (InputRecord& record : mRecords)
                    if (record.mOffset == position)
                        record.mValue = value;
                if (++position < stride)
                    continue;
                // A corner is complete at the end of its tuple.
                position = 0;
                if (vertex < 0 || vertex >= pointCount)
                    corrupted = true;
                for (InputRecord& record : mRecords)
                {
                    // An element index past its source spoils only that element: the
                    // corner takes the element's first value and the polygon stays.
                    if (record.mElement && (record.mValue < 0 || record.mValue >= record.mCount))
                    {
                        ++mBadElementCorners;
                        mPolygonIndices.push_back(record.mElement->FirstIndex());
                        continue;
                    }
                    mPolygonIndices.push_back(static_cast<int>(record.mValue) + record.mStart);
                }
                mPolygon.push_back(static_cast<int>(vertex));
                if (static_cast<int64_t>(mPolygon.size()) == mWanted)
                {
                    Commit();
                    if (polylist)
                        NextPolylistSize(vcount);
                }
            }
            // The values of a corner begun when <p> ends make no corner.
            if ((strips || mFans) && !corrupted)
            {
                mUnusedValues += static_cast<size_t>(position);
                CommitTriangles();
            }
            else if (!polylist && !triangles && !corrupted)
            {
                mUnusedValues += static_cast<size_t>(position);
                Commit();
            }
            else if (triangles && !corrupted)
            {
                CountUnfinished(position);
            }
        }
        // Without any <p>, the polygons the primitive announces get no corners ("vcount"
        // counts those of a polylist).
        if (!anyIndices && !polylist && declared > 0)
            mUnmadePolygons += static_cast<size_t>(declared);
        if (polylist && !corrupted)
        {
            // <p> ran out first: the polygon begun and the sizes left make no polygon.
            mUnusedValues += mPolygon.size() * static_cast<size_t>(mStride);
            if (mWanted != -1)
                ++mUnmadePolygons;
            for (int size = 0; mWanted != -1 && vcount.GetNext(&size);)
                mUnmadePolygons += size > 0 ? 1 : 0;
            mPolygon.clear();
            mPolygonIndices.clear();
        }
        return !corrupted;
    }

    // Values of <p> that made no polygon: `corners` corners of a polygon left unfinished
    // (and `values` of a corner begun), or past the polygon sizes.
    size_t mUnusedValues = 0;
    // Polygons "vcount" sizes that <p> held no corners for.
    size_t mUnmadePolygons = 0;

private:
    // The numbers left in the element.
    static size_t CountValues(ElementContentAccessor& values)
    {
        size_t count = 0;
        for (int value = 0; values.GetNext(&value);)
            ++count;
        return count;
    }
    // Counts the corners of the triangle being read (and `values` of a corner begun) as
    // unused and drops them.
    void CountUnfinished(int64_t values)
    {
        mUnusedValues += mPolygon.size() * static_cast<size_t>(mStride) + static_cast<size_t>(values);
        if (!mPolygon.empty())
            ++mUnmadePolygons;
        mPolygon.clear();
        mPolygonIndices.clear();
    }
    // Adds the polygon being read to the mesh and its indices to the elements.
    void Commit()
    {
        if (!mPolygon.empty())
        {
            mMesh.BeginPolygon(mMaterialIndex, -1, -1, false);
            for (int point : mPolygon)
                mMesh.AddPolygon(point, -1);
            mMesh.EndPolygon();
            size_t k = 0;
            for (size_t corner = 0; corner < mPolygon.size(); ++corner)
                for (const InputRecord& record : mRecords)
                {
                    if (record.mElement)
                        record.mElement->mIndices.push_back(mPolygonIndices[k]);
                    ++k;
                }
            mCorners += mPolygon.size();
        }
        mPolygon.clear();
        mPolygonIndices.clear();
    }
    // The next polygon size of "vcount"; -1 once it runs out. Empty polygons are skipped.
    void NextPolylistSize(ElementContentAccessor& vcount)
    {
        int size = 0;
        do
        {
            if (!vcount.GetNext(&size))
            {
                mWanted = -1;
                return;
            }
        } while (size <= 0);
        mWanted = size;
    }
    // A strip or fan read whole from one <p> becomes its triangles: a strip's every
    // next corner with the two before it, every second one turned so that all face
    // one way; a fan's around its first corner. A triangle naming a point twice is skipped.
    void CommitTriangles()
    {
        std::vector<int> points;
        std::vector<int> indices;
        points.swap(mPolygon);
        indices.swap(mPolygonIndices);
        const size_t per = mRecords.size();
        for (size_t i = 2; i < points.size(); ++i)
        {
            const size_t a = mFans ? 0 : (i % 2 == 0 ? i - 2 : i - 1);
            const size_t b = mFans ? i - 1 : (i % 2 == 0 ? i - 1 : i - 2);
            if (points[a] == points[b] || points[b] == points[i] || points[a] == points[i])
                continue;
            for (size_t corner : {a, b, i})
            {
                mPolygon.push_back(points[corner]);
                mPolygonIndices.insert(mPolygonIndices.end(), indices.begin() + static_cast<std::ptrdiff_t>(corner * per),
                                       indices.begin() + static_cast<std::ptrdiff_t>((corner + 1) * per));
            }
            Commit();
        }
    }

    DezMesh& mMesh;
    std::vector<InputRecord>& mRecords;
    int mMaterialIndex;
    size_t& mCorners;          ///< polygon vertices added so far, over all primitives
    bool mFans = false;
    int64_t mStride = 1;       ///< values per corner
    std::vector<int> mPolygon; ///< control points of the polygon being read
    std::vector<int> mPolygonIndices; ///< per corner and record, its element index
    int64_t mWanted = 0;       ///< corners the polygon needs; -1 once "vcount" runs out

public:
    size_t mBadElementCorners = 0; ///< corners whose element index lay outside its source
};

} // namespace

DezGeometry* DezReaderCollada::ImportGeometry(const DezString& id, MaterialBindings& materials)
{
    auto found = mLibraryMap.find(id.Buffer());
    if (found == mLibraryMap.end() || !DAE_IsElementNamed(found->second.mElement, "geometry"))
        return nullptr;
    ColladaElementData& entry = found->second;
    if (entry.mObject)
        return entry.mObject->Is<DezGeometry>() ? static_cast<DezGeometry*>(entry.mObject) : nullptr;

    xmlNode* geometryElement = entry.mElement;
    DezGeometry* geometry = nullptr;
    std::vector<DezObject*> objects;
    double factor = 1.0;
    for (xmlNode* child = geometryElement->children; child; child = child->next)
    {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (DAE_IsElementNamed(child, "mesh"))
        {
            objects.clear();
            geometry = ImportMesh(child, materials, objects);
        }
        else if (DAE_IsElementNamed(child, "asset"))
        {
            factor = GetLocalUnitConversion(geometryElement);
        }
        else
        {
            AddNotificationWarning(DezString("Unrecognized <geometry> element: ") +
                                   reinterpret_cast<const char*>(child->name));
        }
    }
    if (factor != 1.0)
        for (DezObject* object : objects)
        {
            auto* made = static_cast<DezGeometry*>(object);
            DezVector4* points = made->GetControlPoints();
            for (int i = 0; i < made->GetControlPointsCount(); ++i)
                points[i] = DezVector4(points[i][0] * factor, points[i][1] * factor, points[i][2] * factor, points[i][3]);
        }
    // The library map may have been rebalanced by imports made meanwhile.
    auto again = mLibraryMap.find(id.Buffer());
    if (again != mLibraryMap.end())
    {
        again->second.mObject = geometry;
        again->second.mObjects = geometry ? objects : std::vector<DezObject*>();
    }
    // A rigged mesh with shapes is written as a skin of the geometry beside a morph of
    // the same geometry, under the geometry's id with "-morph": the geometry takes the
    // morph's shapes also when no node instantiates the morph.
    const DezString morphId = id + "-morph";
    auto morph = geometry ? mLibraryMap.find(morphId.Buffer()) : mLibraryMap.end();
    if (morph != mLibraryMap.end() && !morph->second.mObject && DAE_IsElementNamed(morph->second.mElement, "controller"))
        if (xmlNode* element = DAE_FindChildElementByTag(morph->second.mElement, "morph"))
            if (DAE_GetIDFromSourceAttribute(element) == id)
                ImportController(morphId, materials);
    return geometry;
}

DezGeometry* DezReaderCollada::ImportMesh(xmlNode* meshElement, const MaterialBindings& materials,
                                          std::vector<DezObject*>& objects)
{
    DezGeometry* lastLine = nullptr;
    for (const char* tag : {"lines", "linestrips"})
        if (DezGeometry* line = ImportLines(meshElement, tag))
        {
            objects.push_back(line);
            lastLine = line;
        }
    const xmlNode* geometryElement = meshElement->parent;
    DezMesh* mesh = DezMesh::Create(mScene, "");
    DAE_SetName(mesh, DAE_GetElementAttributeValue(geometryElement, "name"),
                DAE_GetElementAttributeValue(geometryElement, "id"));
    if (!mesh->GetLayer(0))
        mesh->CreateLayer();
    if (ImportVertices(DAE_FindChildElementByTag(meshElement, "vertices"), meshElement, *mesh) &&
        ImportPolygons(meshElement, *mesh, materials) && (!lastLine || mesh->GetPolygonCount() > 0))
    {
        objects.insert(objects.begin(), mesh);
        return mesh;
    }
    mesh->Destroy();
    return lastLine;
}

DezGeometry* DezReaderCollada::ImportLines(xmlNode* meshElement, const char* tag)
{
    std::vector<xmlNode*> elements;
    findChildrenByType(meshElement, tag, elements);
    if (elements.empty())
        return nullptr;
    const xmlNode* geometryElement = meshElement->parent;
    DezLine* line = DezLine::Create(mScene, "");
    DAE_SetName(line, DAE_GetElementAttributeValue(geometryElement, "name"),
                DAE_GetElementAttributeValue(geometryElement, "id"));
    if (!line->GetLayer(0))
        line->CreateLayer();
    if (!ImportVertices(DAE_FindChildElementByTag(meshElement, "vertices"), meshElement, *line))
    {
        line->Destroy();
        return nullptr;
    }
    const bool strips = std::strcmp(tag, "linestrips") == 0;
    // Ends the current polyline at the last point added (none before the first).
    auto endPolyline = [line]() {
        if (line->GetIndexArraySize() > 0)
            line->AddEndPoint(line->GetIndexArraySize() - 1);
    };
    int previousEnd = -1;
    for (xmlNode* element : elements)
    {
        int64_t vertexOffset = 0;
        int64_t stride = 1;
        for (xmlNode* input = element->children; input; input = input->next)
        {
            int offset = 0;
            if (!DAE_IsElementNamed(input, "input"))
                continue;
            DAE_GetElementAttributeValue(input, "offset", offset);
            stride = std::max<int64_t>(stride, static_cast<int64_t>(offset) + 1);
            if (DAE_GetElementAttributeValue(input, "semantic") == "VERTEX")
                vertexOffset = offset;
        }
        for (xmlNode* p = element->children; p; p = p->next)
        {
            if (!DAE_IsElementNamed(p, "p"))
                continue;
            ElementContentAccessor values(p);
            int value = 0;
            int64_t position = 0;
            int pending = -1; // the first point of a segment
            while (values.GetNext(&value))
            {
                const bool vertex = position == vertexOffset;
                position = (position + 1) % stride;
                if (!vertex || value < 0 || value >= line->GetControlPointsCount())
                    continue;
                if (strips)
                {
                    line->AddPointIndex(value);
                }
                else if (pending < 0)
                {
                    pending = value;
                }
                else
                {
                    // Chained segments form one polyline.
                    if (pending != previousEnd)
                    {
                        endPolyline();
                        line->AddPointIndex(pending);
                    }
                    line->AddPointIndex(value);
                    previousEnd = value;
                    pending = -1;
                }
            }
            if (strips)
                endPolyline();
        }
    }
    if (!strips)
        endPolyline();
    return line;
}

bool DezReaderCollada::ImportVertices(xmlNode* vertices, xmlNode* meshElement, DezGeometry& mesh)
{
    if (!vertices)
        return true;
    std::set<std::string> seen;
    for (xmlNode* input = vertices->children; input; input = input->next)
    {
        if (!DAE_IsElementNamed(input, "input"))
            continue;
        const DezString semantic = DAE_GetElementAttributeValue(input, "semantic");
        if (!seen.insert(semantic.Buffer()).second)
            continue;
        const xmlNode* source = DAE_GetSourceWithSemantic(vertices, semantic.Buffer(), mSourceMap);
        if (!source)
        {
            // A source given by id that is a child of the mesh is also accepted.
            source = DAE_FindChildElementByAttribute(meshElement, "id",
                                                     DAE_GetIDFromSourceAttribute(input).Buffer(), "\x01");
            if (!DAE_IsElementNamed(source, "source"))
            {
                mStatus.SetCode(DezStatus::eInvalidParameter);
                return false;
            }
        }
        SourceTuples tuples;
        if (!tuples.Read(source) || tuples.mCount < tuples.mDeclared)
        {
            mStatus.SetCode(DezStatus::eFailure, "%s", kCorrupted);
            return false;
        }
        const int count = tuples.mCount;
        DezLayer* layer = mesh.GetLayer(0);
        if (semantic == "POSITION")
        {
            mesh.InitControlPoints(count);
            DezVector4* points = mesh.GetControlPoints();
            for (int i = 0; i < count; ++i)
                points[i] = DezVector4(tuples.At(i, 0, 0.0), tuples.At(i, 1, 0.0), tuples.At(i, 2, 0.0), 1.0);
        }
        else if (semantic == "NORMAL")
        {
            mesh.InitNormals(count);
            DezLayerElementNormal* normals = layer->GetNormals();
            normals->SetMappingMode(E::eByControlPoint);
            normals->SetReferenceMode(E::eDirect);
            for (int i = 0; i < count; ++i)
                normals->GetDirectArray()[i] = TupleValue<DezVector4>(tuples, i);
        }
        else if (semantic == "COLOR")
        {
            if (tuples.mStride != 3 && tuples.mStride != 4)
            {
                mStatus.SetCode(DezStatus::eFailure, "%s", kCorrupted);
                return false;
            }
            auto* colors = static_cast<DezLayerElementVertexColor*>(layer->GetVertexColors());
            if (!colors)
                colors = static_cast<DezLayerElementVertexColor*>(layer->CreateLayerElementOfType(E::eVertexColor));
            colors->SetMappingMode(E::eByControlPoint);
            colors->SetReferenceMode(E::eDirect);
            std::vector<DezColor> values;
            values.reserve(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i)
                values.emplace_back(tuples.At(i, 0, 1.0), tuples.At(i, 1, 1.0), tuples.At(i, 2, 1.0),
                                    tuples.At(i, 3, 1.0));
            FillDirect(colors->GetDirectArray(), values);
        }
        else if (semantic == "TEXCOORD")
        {
            auto* uvs = layer->GetUVs(E::eTextureDiffuse);
            if (!uvs)
                uvs = static_cast<DezLayerElementUV*>(layer->CreateLayerElementOfType(E::eTextureDiffuse, true));
            uvs->SetMappingMode(E::eByControlPoint);
            uvs->SetReferenceMode(E::eDirect);
            NameUVSet(*uvs, source, 0);
            std::vector<DezVector2> values;
            values.reserve(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i)
                values.push_back(TupleValue<DezVector2>(tuples, i));
            FillDirect(uvs->GetDirectArray(), values);
        }
        else
        {
            AddNotificationError(semantic + " not supported in vertices element");
        }
    }
    return true;
}

bool DezReaderCollada::ImportPolygons(xmlNode* meshElement, DezMesh& mesh, const MaterialBindings& materials)
{
    std::vector<xmlNode*> primitives;
    findChildrenByType(meshElement, std::set<std::string>{"polygons", "polylist", "triangles", "tristrips", "trifans"},
                       primitives);
    if (primitives.empty())
        return true;
    int64_t declared = 0;
    int inputCount = 0;
    for (xmlNode* primitive : primitives)
    {
        int count = 0;
        DAE_GetElementAttributeValue(primitive, "count", count);
        declared += count;
        for (xmlNode* input = primitive->children; input; input = input->next)
            inputCount += DAE_IsElementNamed(input, "input") ? 1 : 0;
    }
    if (declared == 0)
        return false;
    const bool materialByPolygon = BeginPolygonMaterials(mesh, primitives, materials);

    const int64_t pointCount = mesh.GetControlPointsCount();
    // One element per layer and semantic, shared by every primitive that feeds it.
    std::map<std::pair<int, int>, CornerElement> elements;
    size_t corners = 0; // polygon vertices added so far
    // Each bound symbol's material, the first binding where a symbol repeats: one lookup
    // per primitive instead of a walk over the bindings.
    std::unordered_map<std::string, int> symbolIndex;
    for (const MaterialBinding& binding : materials)
        symbolIndex.emplace(binding.mSymbol.Buffer(), binding.mIndex);
    bool noted = false; // a note on this mesh's primitives was given
    for (xmlNode* primitive : primitives)
    {
        int materialIndex = -1;
        if (materialByPolygon)
        {
            // A symbol the instance does not bind takes the first material.
            const auto bound = symbolIndex.find(DAE_GetElementAttributeValue(primitive, "material").Buffer());
            materialIndex = bound != symbolIndex.end() ? bound->second : 0;
        }
        PrimitiveInputs inputs;
        if (!ReadPrimitiveInputs(*this, mStatus, meshElement, primitive, mesh, inputCount, elements, corners, inputs))
            return false;
        if (inputs.mVertexOffset < 0)
        {
            AddNotificationError("No vertices defined in mesh ");
            return false;
        }
        PrimitiveCorners reader(mesh, inputs.mRecords, materialIndex, corners);
        int count = 0;
        DAE_GetElementAttributeValue(primitive, "count", count);
        if (!reader.Read(primitive, inputs.mVertexOffset, inputs.mStride, pointCount, count))
        {
            AddNotificationError(DezString("Bad index in <p> of <") + reinterpret_cast<const char*>(primitive->name) +
                                 "> in geometry " +
                                 DAE_Quoted(DAE_GetElementAttributeValue(meshElement->parent, "id").Buffer()));
            mStatus.SetCode(DezStatus::eFailure, "%s", kCorrupted);
            return false;
        }
        noted =
            noted || reader.mUnusedValues > 0 || reader.mUnmadePolygons > 0 || reader.mBadElementCorners > 0;
        if (reader.mUnusedValues > 0 || reader.mUnmadePolygons > 0)
            AddNotificationWarning(
                DezString("Polygon sizes and indices disagree in <") + reinterpret_cast<const char*>(primitive->name) +
                "> in geometry " + DAE_Quoted(DAE_GetElementAttributeValue(meshElement->parent, "id").Buffer()) +
                ": " + std::to_string(reader.mUnusedValues).c_str() + " value(s) of <p> make no polygon and " +
                std::to_string(reader.mUnmadePolygons).c_str() + " polygon(s) get no corners.");
        if (reader.mBadElementCorners > 0)
            AddNotificationWarning(
                DezString("Index past its source in <p> of <") + reinterpret_cast<const char*>(primitive->name) +
                "> in geometry " + DAE_Quoted(DAE_GetElementAttributeValue(meshElement->parent, "id").Buffer()) +
                ": " + std::to_string(reader.mBadElementCorners).c_str() +
                " corner(s) take the first value of their element.");
    }
    // A mesh its primitives leave without any polygon is named, unless a note above did.
    if (mesh.GetPolygonCount() == 0 && !noted)
        AddNotificationWarning(DezString("Geometry ") +
                               DAE_Quoted(DAE_GetElementAttributeValue(meshElement->parent, "id").Buffer()) +
                               " holds no polygon: its primitives announce " +
                               std::to_string(declared).c_str() + " and their <p> make none.");
    for (auto& element : elements)
    {
        element.second.PadTo(corners);
        element.second.Store();
    }
    return true;
}

} // namespace diviva
