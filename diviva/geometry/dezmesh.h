// DezMesh: the polygon mesh.
//
// A polygon is a run of corners in one flat array, mPolygonVertices, holding a
// control-point index per corner; mPolygons says where each run starts and how
// long it is (polygons are contiguous and in order). mEdgeArray holds one corner
// per edge: the edge runs from that corner to the next corner of its polygon.
// Readers, writers and the converter use these three arrays directly.
//
// The mesh builds polygons, edges, UV/material/texture indices, creases, holes and
// subdivision settings, normals, tangents, removal of polygons, adjacency maps and
// point splitting and merging (dezmesh*.cpp).
#pragma once

#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/objects/dezarray.h"

namespace diviva
{

class DezSkin;
class DezLayerElementUV;
class DezLayerElementTexture;

class DezMesh : public DezGeometry
{
    DEZ_OBJECT_DECLARE(DezMesh, DezGeometry)

public:
    /// One polygon: its first corner in mPolygonVertices, its corner count, its group.
    struct PolygonDef
    {
        int mIndex;
        int mSize;
        int mGroup;
    };

    /// Running sum of normal contributions and their number.
    struct VertexNormalInfo
    {
        DezVector4 mNormal;
        int mCount;
    };

    /// A corner's record while points are split.
    struct DuplicateVertex
    {
        int mPolygonVertexIndex;
        int mNewControlPointIndex;
        DezVector4 mNormal;
        DezVector2 mUV;
        int mEdgeIndex;
    };

    /// Per corner while split points rebuild the edges.
    struct SplitEdgeData
    {
        int mEdgeIndex;
        bool mSplit;
    };

    enum ESmoothness : int
    {
        eHull = 0,
        eRough = 1,
        eMedium = 2,
        eFine = 3
    };

    enum EBoundaryRule : int
    {
        eLegacy = 0,
        eCreaseAll = 1,
        eCreaseEdge = 2
    };

    /// For every control point, the corners that use it (in increasing order).
    class ControlPointToVerticesMap
    {
    public:
        ControlPointToVerticesMap() = default;
        ~ControlPointToVerticesMap() { Clear(); }
        ControlPointToVerticesMap(const ControlPointToVerticesMap&) = delete;
        ControlPointToVerticesMap& operator=(const ControlPointToVerticesMap&) = delete;

        /// Appends `count` empty entries; false for count < 1.
        bool Init(int count);
        /// Lists the corners of each control point of the mesh (out-of-range ones under the last).
        void Fill(DezMesh* mesh);
        void Clear();
        bool Valid() const { return mMap.GetCount() > 0; }
        int GetCount() const { return mMap.GetCount(); }
        /// The corners of a control point; null out of range.
        DezArray<int>* GetVerticesArray(int controlPoint) const;
        DezArray<int>* operator[](int controlPoint) const { return GetVerticesArray(controlPoint); }

        DezArray<DezArray<int>*> mMap;
    };

    /// A compressed adjacency list: item k's entries are mData[mOffsets[k] .. mOffsets[k + 1]).
    struct ComponentMap
    {
        DezArray<int> mData;
        DezArray<int> mOffsets;
        /// Number of entries of item k.
        int GetCount(int k) const { return mOffsets[k + 1] - mOffsets[k]; }
        /// Entry i of item k.
        int GetAt(int k, int i) const { return mData[mOffsets[k] + i]; }
    };

    EType GetAttributeType() const override { return eMesh; }

    // ---- Polygons
    /// Appends a polygon; stores the material (and, with `legacy`, the diffuse
    /// texture) index in layer 0's by-polygon index elements.
    void BeginPolygon(int material = -1, int texture = -1, int group = -1, bool legacy = true);
    /// Appends a polygon as BeginPolygon does but stores no index in any layer element:
    /// for a caller that writes the polygons' by-polygon indices itself, all at once,
    /// rather than under a lock of each index array per polygon.
    void AppendPolygon(int group = -1) { mPolygons.Add(PolygonDef{mPolygonVertices.GetCount(), 0, group}); }
    /// AppendPolygon, then its `size` corners' control points (as AddPolygon without UV
    /// index adds them), in one call.
    void AppendPolygon(const int* controlPoints, int size, int group = -1);
    /// Stores the material (and, with `legacy`, the diffuse texture) index of each of
    /// the last `count` polygons in layer 0's by-polygon index elements, as BeginPolygon
    /// would have stored them polygon by polygon (a null array stands for -1 each),
    /// each index array written once: for a caller appending with AppendPolygon.
    void StorePolygonIndices(const int* materials, const int* textures, int count, bool legacy = true);
    /// BeginPolygon with a texture index per channel (`textures` indexed by EType 14 to 30).
    void BeginPolygonExt(int material, int* textures);
    /// Appends a corner to the polygon begun last (and its UV index when not -1).
    void AddPolygon(int controlPointIndex, int textureUVIndex = -1);
    void EndPolygon() {}
    /// Room for `polygons` more polygons of `corners` corners in all, taken at once:
    /// a caller that knows its counts spares the arrays their step-by-step growth.
    /// Counts of 0 or less take no room; the mesh's content does not change.
    /// The room is not cleared: only appends fill it.
    void ReservePolygons(int polygons, int corners);
    /// A stretch of the mesh's storage: its first byte and its size in bytes.
    struct StorageRange
    {
        void* data = nullptr; ///< the first byte; null without storage
        size_t bytes = 0;     ///< the size in bytes
    };
    /// The polygon array's whole storage, up to its capacity (null when none): a caller
    /// may make its pages present ahead of the appends a ReservePolygons made room for.
    StorageRange GetPolygonStorage() const;
    /// The corner array's whole storage, up to its capacity, as GetPolygonStorage.
    StorageRange GetCornerStorage() const;
    /// InitControlPoints without zeroing the points: the caller writes every one of them
    /// before any is read.
    void InitControlPointsForOverwrite(int count);

    int GetPolygonCount() const { return mPolygons.GetCount(); }
    int GetPolygonSize(int polygon) const
    {
        return polygon >= 0 && polygon < mPolygons.GetCount() ? mPolygons[polygon].mSize : -1;
    }
    /// The control point of a corner; -1 for a bad polygon or position.
    int GetPolygonVertex(int polygon, int position) const;
    int* GetPolygonVertices() const { return mPolygonVertices.GetArray(); }
    int GetPolygonVertexCount() const { return mPolygonVertices.GetCount(); }
    /// The polygon's first corner; -1 out of range.
    int GetPolygonVertexIndex(int polygon) const;
    int GetPolygonGroup(int polygon) const;
    /// The corner's control point, count - 1 when it is not in [0, count).
    int GetIndex(int polygonVertex, int count) const
    {
        const unsigned value = unsigned(mPolygonVertices[polygonVertex]);
        return value < unsigned(count) ? int(value) : count - 1;
    }
    bool IsTriangleMesh() const;
    /// The polygon owning the corner of an edge; -1 when none.
    int FindPolygonIndex(int edge) const;
    /// Range comparison of two {start, size} records: 0 when one holds the other's start.
    static int PolygonIndexCompare(const void* a, const void* b);

    // ---- Edges
    void BuildMeshEdgeArray();
    int GetMeshEdgeCount() const { return mEdgeArray.GetCount(); }
    /// Exactly `count` edges (new ones 0); 0 frees, negative does nothing.
    void SetMeshEdgeCount(int count);
    /// The control points at both ends of an edge; -1 for a bad edge.
    void GetMeshEdgeVertices(int edge, int& start, int& end) const;
    void BeginGetMeshEdgeVertices();
    void EndGetMeshEdgeVertices();
    /// The edge joining two control points among the first `existingEdgeCount`
    /// edges (all for -1); `reversed` when it runs from end to start; -1 when none.
    int GetMeshEdgeIndex(int start, int end, bool& reversed, int existingEdgeCount = -1) const;
    /// The edge of a polygon side; -1 when none.
    int GetMeshEdgeIndexForPolygon(int polygon, int position);
    void BeginGetMeshEdgeIndexForPolygon();
    void EndGetMeshEdgeIndexForPolygon();
    void BeginAddMeshEdgeIndex();
    void EndAddMeshEdgeIndex();
    /// Makes the edge start at a polygon corner unless that side has an edge already.
    bool SetMeshEdgeIndex(int edge, int polygon, int position);
    /// Makes the edge join two control points: the edge, -1 on failure, -2 for a duplicate.
    int SetMeshEdgeIndex(int edge, int start, int end, bool checkForDuplicates, int existingEdgeCount = -1);
    /// Appends an edge between two control points; its index or -1.
    int AddMeshEdgeIndex(int start, int end, bool checkForDuplicates);
    /// Appends the edge of a polygon side (no duplicates); its index or -1.
    int AddMeshEdgeIndexForPolygon(int polygon, int position);
    /// Removes the listed edges (increasing) and their by-edge data of layer 0.
    int RemoveDuplicatedEdges(DezArray<int>& edges);
    /// Called with the corner at which each edge is first met, in edge order.
    using FillEdgeCallback = void (*)(DezArray<int>& table, int polygonVertex, int* counter);
    /// Runs the edge enumeration, calling `callback(table, corner, counter)` per edge.
    void FillMeshEdgeTable(DezArray<int>& table, int* counter, FillEdgeCallback callback) const;
    /// Appends the corner; the counter becomes the table's count.
    static void FillEdgeArray(DezArray<int>& table, int polygonVertex, int* counter);
    /// Stores the counter at the corner's entry (within the table's storage), then
    /// increments it.
    static void FillV2Edge(DezArray<int>& table, int polygonVertex, int* counter);

    // ---- Creases, holes, subdivision
    ESmoothness GetMeshSmoothness() const { return mSmoothness; }
    void SetMeshSmoothness(ESmoothness smoothness) { mSmoothness = smoothness; }
    int GetMeshPreviewDivisionLevels() const { return mPreviewDivisionLevels; }
    void SetMeshPreviewDivisionLevels(int levels) { mPreviewDivisionLevels = levels < 0 ? 0 : levels; }
    int GetMeshRenderDivisionLevels() const { return mRenderDivisionLevels; }
    void SetMeshRenderDivisionLevels(int levels) { mRenderDivisionLevels = levels < 0 ? 0 : levels; }
    bool GetDisplaySubdivisions() const { return mDisplaySubdivisions; }
    void SetDisplaySubdivisions(bool display) { mDisplaySubdivisions = display; }
    EBoundaryRule GetBoundaryRule() const { return mBoundaryRule; }
    void SetBoundaryRule(EBoundaryRule rule) { mBoundaryRule = rule; }
    bool GetPreserveBorders() const { return mPreserveBorders; }
    void SetPreserveBorders(bool preserve) { mPreserveBorders = preserve; }
    bool GetPreserveHardEdges() const { return mPreserveHardEdges; }
    void SetPreserveHardEdges(bool preserve) { mPreserveHardEdges = preserve; }
    bool GetPropagateEdgeHardness() const { return mPropagateEdgeHardness; }
    void SetPropagateEdgeHardness(bool propagate) { mPropagateEdgeHardness = propagate; }

    double GetEdgeCreaseInfo(int edge);
    bool GetEdgeCreaseInfoArray(DezLayerElementArrayTemplate<double>** out);
    bool SetEdgeCreaseInfo(int edge, double weight);
    bool SetEdgeCreaseInfoArray(DezArray<double>* weights);
    double GetVertexCreaseInfo(int controlPoint);
    bool GetVertexCreaseInfoArray(DezLayerElementArrayTemplate<double>** out);
    bool SetVertexCreaseInfo(int controlPoint, double weight);
    bool SetVertexCreaseInfoArray(DezArray<double>* weights);
    bool GetPolyHoleInfo(int polygon);
    bool GetPolyHoleInfoArray(DezLayerElementArrayTemplate<bool>** out);
    bool SetPolyHoleInfo(int polygon, bool hole);
    bool SetPolyHoleInfoArray(DezArray<bool>* holes);

    // ---- UV, material and texture indices (layer 0)
    void InitTextureUV(int count, DezLayerElement::EType channel = DezLayerElement::eTextureDiffuse);
    void AddTextureUV(DezVector2 uv, DezLayerElement::EType channel = DezLayerElement::eTextureDiffuse);
    bool GetTextureUV(DezLayerElementArrayTemplate<DezVector2>** out,
                      DezLayerElement::EType channel = DezLayerElement::eTextureDiffuse) const;
    int GetTextureUVCount(DezLayerElement::EType channel = DezLayerElement::eTextureDiffuse);
    void InitTextureUVIndices(DezLayerElement::EMappingMode mode,
                              DezLayerElement::EType channel = DezLayerElement::eTextureDiffuse);
    int GetTextureUVIndex(int polygon, int position, DezLayerElement::EType channel = DezLayerElement::eTextureDiffuse);
    void SetTextureUVIndex(int polygon, int position, int uvIndex,
                           DezLayerElement::EType channel = DezLayerElement::eTextureDiffuse);
    int GetUVLayerCount() const;
    DezArray<DezLayerElement::EType> GetAllChannelUV(int layer);
    void InitMaterialIndices(DezLayerElement::EMappingMode mode);
    bool GetMaterialIndices(DezLayerElementArrayTemplate<int>** out) const;
    void InitTextureIndices(DezLayerElementTexture* element, DezLayerElement::EMappingMode mode);
    void InitTextureIndices(DezLayerElement::EMappingMode mode,
                            DezLayerElement::EType channel = DezLayerElement::eTextureDiffuse);
    bool GetTextureIndices(DezLayerElementArrayTemplate<int>** out,
                           DezLayerElement::EType channel = DezLayerElement::eTextureDiffuse) const;
    void RemoveUVIndex(DezLayerElementUV* element, int polygon, int start);
    void RemoveTextureIndex(DezLayerElementTexture* element, int polygon, int start);
    /// The direct-array position of an element's value for a corner.
    template <class T>
    bool GetPolygonVertexLayerElementIndex(const DezLayerElementTemplate<T>* element, int polygon, int position,
                                           int& index) const;
    /// The UV of a corner in the named set; `unmapped` for a corner without one.
    bool GetPolygonVertexUV(int polygon, int position, const char* uvSetName, DezVector2& uv, bool& unmapped) const;
    bool GetPolygonVertexUVs(const char* uvSetName, DezArray<DezVector2>& uvs,
                             DezArray<int>* unmappedCorners = nullptr) const;

    // ---- Normals
    /// Layer 0's normals from the polygons (smoothing honoured); false without layer
    /// 0 or when a corner is not a control point of the mesh.
    bool GenerateNormals(bool overwrite = false, bool byControlPoint = false, bool clockwise = false);
    void GenerateNormalsByCtrlPoint(bool clockwise);
    void ComputeNormalsPerCtrlPoint(DezArray<VertexNormalInfo>& info, bool clockwise);
    bool ComputeNormalsPerPolygonVertex(DezArray<VertexNormalInfo>& info, bool clockwise);
    bool CheckIfVertexNormalsCCW();
    bool ConformNormalsTo(const DezMesh* other);
    bool GetPolygonVertexNormal(int polygon, int position, DezVector4& normal) const;
    bool GetPolygonVertexNormals(DezArray<DezVector4>& normals) const;

    // ---- Tangents
    bool GenerateTangentsData(DezLayerElementUV* uvSet, int layer, bool overwrite = false,
                              bool ignoreTangentFlip = false);
    bool GenerateTangentsData(const char* uvSetName, bool overwrite = false, bool ignoreTangentFlip = false);
    bool GenerateTangentsData(int uvSetLayerIndex, bool overwrite = false, bool ignoreTangentFlip = false);
    bool GenerateTangentsDataForAllUVSets(bool overwrite = false, bool ignoreTangentFlip = false);

    // ---- Removal
    /// Removes a polygon, its corners, its unshared edges and its element entries.
    int RemovePolygon(int polygon);
    /// Appends the bad polygons (under 3 corners, or a control point twice).
    bool GetBadPolyIndices(DezArray<int>& list, bool checkOnly) const;
    bool CheckSamePointTwice() const;
    /// Removes every bad polygon in one pass; their number.
    int RemoveBadPolygons();

    // ---- Adjacency
    void ComputeControlPointToVerticesMap(ControlPointToVerticesMap& map);
    /// The polygons of every edge and the edges of every polygon.
    void ComputeComponentMaps(ComponentMap& edgeToPolygons, ComponentMap& polygonToEdges);

    // ---- Point splitting and merging
    bool SplitPoints(DezLayerElement::EType channel = DezLayerElement::eTextureDiffuse);
    bool BuildMergeList(DezArray<int>& mergeList);
    void MergePointsForPolygonVerteNormals(DezArray<int>& mergeList);

    /// Frees the polygons, edges, points and layers and resets the settings.
    void Reset();
    DezObject& Copy(const DezObject& source) override;
    /// Copy, except that the layer entries following polygons or polygon vertices are
    /// left empty (modes and other arrays copied): for a caller that replaces the
    /// polygons and rebuilds those entries from the source's, sparing their copy.
    void CopyForNewPolygons(const DezMesh& source);
    void Compact() override;
    void ContentClear() override;

    // Data read and resized directly by readers and writers.
    DezArray<PolygonDef> mPolygons;
    DezArray<int> mPolygonVertices;
    DezArray<int> mEdgeArray;
    DezArray<PolygonDef>* mSourcePolygons = nullptr;
    DezArray<int>* mSourcePolygonVertices = nullptr;
    int mSourceControlPointsCount = 0;

protected:
    ~DezMesh() override;
    void Construct(const DezObject* from) override;
    void Destruct(bool recursive) override;

private:
    /// Removes the listed polygons (increasing) with their corners, unshared edges
    /// and element entries, in one pass.
    void RemovePolygons(const DezArray<int>& removed);
    void FreeSourceTopology();
    /// The corner's control point (-1 outside the corner array).
    int CornerPoint(int polygonVertex) const
    {
        return polygonVertex >= 0 && polygonVertex < mPolygonVertices.GetCount() ? mPolygonVertices[polygonVertex]
                                                                                 : -1;
    }
    /// The corner after `position` in its polygon (wrapping), as a corner index.
    int NextCorner(int polygon, int position) const
    {
        const PolygonDef& p = mPolygons[polygon];
        return p.mIndex + (position + 1 == p.mSize ? 0 : position + 1);
    }
    int PrevCorner(int polygon, int position) const
    {
        const PolygonDef& p = mPolygons[polygon];
        return p.mIndex + (position == 0 ? p.mSize - 1 : position - 1);
    }
    /// The polygon holding a corner (bisection); -1 when none.
    int PolygonOfCorner(int polygonVertex) const;
    /// Calls visit(corner) for each corner where an undirected control-point pair is first met.
    template <class Visit> void EnumerateEdges(Visit visit) const;
    /// Whether the add-edge look-up knows an edge from a to b or from b to a.
    bool EdgeSetsHold(int a, int b) const;
    void InsertEdgeEnd(int a, int b);
    /// The corners of each control point (the first half of the add-edge look-up).
    void BuildControlPointCorners();
    /// True when every corner's control point is in range.
    bool CornersAreControlPoints() const;
    /// The first skin deformer, or null.
    DezSkin* FirstSkin() const;
    /// True when corner i uses control point i for every i.
    bool CornersAreIdentity() const;
    /// Stores a by-polygon index in layer 0's element for the polygon begun last.
    void StorePolygonIndex(DezLayerElement* element, DezLayerElementArrayTemplate<int>* indexArray, int value);
    /// Stores by-polygon indices in layer 0's element for the last `count` polygons.
    void StorePolygonIndices(DezLayerElement* element, DezLayerElementArrayTemplate<int>* indexArray,
                             const int* values, int count);

    ESmoothness mSmoothness = eHull;
    int mPreviewDivisionLevels = 0;
    int mRenderDivisionLevels = 0;
    bool mDisplaySubdivisions = false;
    EBoundaryRule mBoundaryRule = eLegacy;
    bool mPreserveBorders = false;
    bool mPreserveHardEdges = false;
    bool mPropagateEdgeHardness = false;

    // Add-edge look-up: for control point c, its corners (polygon, position pairs)
    // are mControlPointCorners[2 * mControlPointCornerOffsets[c] ...] and the ends
    // of its edges are mEdgeEndSets[mControlPointCornerOffsets[c] ...] (at most one
    // end per corner), mEdgeEndCounts[c] of them.
    DezArray<int> mControlPointCorners;
    DezArray<int> mControlPointCornerOffsets;
    DezArray<int> mControlPointCornerCounts;
    DezArray<int> mEdgeEndSets;
    DezArray<int> mEdgeEndCounts;
    bool mEdgeAddActive = false;
    DezArray<int> mPolygonVertexEdges;
    // Edge-vertex look-up: at each polygon's last corner its first corner's point.
    DezArray<int> mWrapEndControlPoints;
    bool mEdgeVerticesActive = false;
};

/// The tangent frames of a triangle's three corners from their positions, normals
/// and UVs (three consecutive values each): tangents with their handedness in w,
/// binormals.
void ComputeTangentsForTriangle(DezVector4* tangents, DezVector4* binormals, const DezVector4* positions,
                                const DezVector4* normals, const DezVector2* uvs);

} // namespace diviva
