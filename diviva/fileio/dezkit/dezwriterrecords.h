// Record pieces that the DEZ writers of every generation share: the tokens of
// layer-element and NURBS modes, the per-type object counts, the reference names
// of one write, comments, typed property values, value lists and raw bytes.
//
// Value lists are written as one array value when the field writer is in DEZ 7
// mode and as plain values, one after the other, for older files.
#pragma once

#include "diviva/fileio/dezkit/dezbinarydata.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/objects/dezclassid.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstring.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace diviva
{

class DezIO;
class DezDocument;
class DezAMatrix;
class DezVector4;
class DezMesh;
class DezNurbs;
class DezNurbsSurface;
class DezNurbsCurve;
class DezPatch;
class DezBoundary;
class DezTrimNurbsSurface;
class DezCamera;
class DezCameraStereo;
class DezCameraSwitcher;
class DezNodeAttribute;
class DezGeometryWeightedMap;
class DezGeometry;
class DezShape;
class DezCluster;
class DezScene;
class DezIOSettings;
class DezThumbnail;
class DezDocumentInfo;
class DezIOFileHeaderInfo;

/// Token of a mapping mode ("ByPolygonVertex" ...); "NoMappingInformation" for unknown values.
const char* GetMappingModeToken(DezLayerElement::EMappingMode mode);
/// Token of a reference mode; "Direct" for unknown values.
const char* GetReferenceModeToken(DezLayerElement::EReferenceMode mode);
/// Token of a texture blend mode (0 to 31); "Normal" for other values.
const char* GetBlendModeToken(int mode);
/// Knot type of a NURBS surface: "Periodic" (0), "Closed" (1), "Open" (2 and other values).
const char* GetNurbsFormToken(int type);
/// Form of a NURBS curve: "Open" (0 and other values), "Closed" (1), "Periodic" (2).
const char* GetNurbsCurveFormToken(int form);
/// Basis of a patch direction ("Bezier" ... "Linear"); null for other values.
const char* GetPatchTypeToken(int type);
/// A line's point indices with the listed end positions complemented (-(v + 1));
/// positions outside the indices are ignored, negative values stay.
std::vector<int> MarkLineEnds(const int* indices, int count, const int* ends, int endCount);

/// One DEZ object type met while counting: its first class, count and flags.
struct KTypeDefinitionInfo
{
    DezClassId mClassId;  ///< class of the first object met; its defaults make the template
    DezString mName;      ///< DEZ file type name ("Model", "NodeAttribute" ...)
    int mIsPlug = 0;      ///< 1 when that class was registered at run time by a plug-in
    int mCount = 0;       ///< objects counted under the name
    bool mGeneric = true; ///< written by the generic-object writer
    bool mTemplate = true; ///< a "PropertyTemplate" is written; objects omit defaults
};

/// The object types of one write in order of first appearance, with a hashed look-up.
class KTypeDefinition
{
public:
    KTypeDefinition() = default;
    virtual ~KTypeDefinition() = default;
    KTypeDefinition(const KTypeDefinition&) = delete;
    KTypeDefinition& operator=(const KTypeDefinition&) = delete;

    /// Counts one object under the name; false (nothing counted) for an empty name.
    bool AddObject(const char* typeName, const DezClassId& classId, bool isPlug);
    /// Counts the object under its run-time class's file type name.
    bool AddObject(const DezObject* object);
    /// Moves the record of that name to `index` (a negative or too large index: last).
    void MoveDefinition(const char* name, int index);
    /// The record of that exact name, or null.
    KTypeDefinitionInfo* GetDefinitionFromName(const char* name) const;
    /// The record at `index` (0 to GetDefinitionCount() - 1).
    KTypeDefinitionInfo* GetDefinition(int index) const { return mList[static_cast<size_t>(index)].get(); }
    /// Number of records.
    int GetDefinitionCount() const { return static_cast<int>(mList.size()); }
    /// Total number of objects counted.
    int GetObjectCount() const { return mTotal; }

private:
    /// The record of that name among the two found last, or null. A write asks for
    /// the same few names object after object (a node's, then its attribute's): a
    /// comparison with them saves a key string and its hash each time.
    KTypeDefinitionInfo* FindRecent(const char* name) const;
    /// Makes the record the one found last.
    void Remember(KTypeDefinitionInfo* info) const;

    std::vector<std::unique_ptr<KTypeDefinitionInfo>> mList;
    std::unordered_map<std::string, KTypeDefinitionInfo*> mByName;
    int mTotal = 0;
    mutable KTypeDefinitionInfo* mRecent[2] = {nullptr, nullptr};
};

/// The referenced objects of one write with their reference names.
class KTypeWriteReferences
{
public:
    KTypeWriteReferences() = default;
    virtual ~KTypeWriteReferences() = default;
    KTypeWriteReferences(const KTypeWriteReferences&) = delete;
    KTypeWriteReferences& operator=(const KTypeWriteReferences&) = delete;

    /// Appends a record (the first record of an object keeps its name for look-ups).
    void AddReference(DezObject* object, const char* name);
    /// Copies the object's reference name; false when it has none.
    bool GetReferenceName(const DezObject* object, DezString& name) const;
    /// Number of records.
    int GetCount() const { return static_cast<int>(mList.size()); }

private:
    std::vector<std::pair<DezObject*, DezString>> mList;
    std::unordered_map<const DezObject*, size_t> mFirst;
};

/// An object of a collected list with its reference depth.
struct KReferenceDepth
{
    DezObject* mObject; ///< the collected object
    int mDepth;         ///< reference hops to an object that references nothing
};

/// Which objects of a class a collector keeps.
enum class ECollectFilter
{
    eAll,          ///< every object of the class
    eExcept,       ///< every object but one (the scene's root node)
    eGenericObject ///< savable objects whose type is written generically
};

/// Properties a write hid, each as its object and its name.
using KHiddenProperties = std::vector<std::pair<DezObject*, DezString>>;
/// Hides a savable property from the write (eNotSavable) and remembers it; a
/// property that was not savable already is left alone and stays so.
void DezStoreUnsupportedProperty(KHiddenProperties& hidden, DezObject* object, DezProperty& property);
/// Makes every remembered property savable again (found by name) and forgets them.
void DezRestoreUnsupportedProperties(KHiddenProperties& hidden);

/// Marks the records of exclusive collections generic and those of a class with a
/// record writer of its own (one of `builtClasses` or a subclass) not generic; the
/// others keep their mark.
void DezMarkGenericDefinitions(KTypeDefinition& definition, std::span<const DezClassId* const> builtClasses);

/// The "Definitions" field: "Version" 100, the total "Count" (one more when plug-ins
/// are loaded), one "ObjectType" block per record holding its "Count" and what
/// `inside` adds, and the "PluginParameters" type when `plugins` is above 0.
void DezWriteDefinitions(DezIO& io, const KTypeDefinition& definition, int plugins,
                         const std::function<void(const KTypeDefinitionInfo&)>& inside);

/// Number of reference hops from the object to one that references nothing.
int DezReferenceDepth(const DezObject* object);

/// The objects each document holds, in member order, with their run-time classes: read
/// once for the many per-class collections of one write. Asked class by class, the
/// member list would read every member's class again for each class (on a scene of
/// 10^5 nodes, some forty walks of the whole list, each touching every member) and
/// keep a filtered view per class. A document's list is read again once any
/// connection changed since it was read.
class DezDocumentMembers
{
public:
    /// The objects `document` holds, as DezObject::GetSrcObject lists them.
    const std::vector<DezObject*>& Of(DezDocument* document);

    /// Calls `visit(object)` for each object of `document` whose run-time class is
    /// `classId` or one below it, in member order. The snapshot keeps the positions of
    /// each run-time class: when one class matches, only its members are visited, so
    /// the forty collections of a write do not each walk every member of the scene.
    template <class Fn> void ForEachOf(DezDocument* document, const DezClassId& classId, Fn&& visit)
    {
        const Snapshot& snapshot = Read(document);
        const size_t none = snapshot.mClasses.size();
        size_t matched = none;
        for (size_t c = 0; c < snapshot.mClasses.size(); ++c)
        {
            if (!snapshot.mClasses[c].Is(classId))
                continue;
            if (matched != none)
            {
                // Several classes: one walk keeps the member order.
                std::vector<bool> matches(none);
                for (size_t k = 0; k < none; ++k)
                    matches[k] = snapshot.mClasses[k].Is(classId);
                for (size_t at = 0; at < snapshot.mObjects.size(); ++at)
                    if (matches[snapshot.mClassOf[at]])
                        visit(snapshot.mObjects[at]);
                return;
            }
            matched = c;
        }
        if (matched == none)
            return;
        for (const uint32_t at : snapshot.mPositions[matched])
            visit(snapshot.mObjects[at]);
    }

private:
    struct Snapshot
    {
        uint64_t mChangeCount = 0;
        std::vector<DezObject*> mObjects;
        /// The distinct run-time classes, the class of each object (an index into
        /// them) and, for each class, the positions of its objects.
        std::vector<DezClassId> mClasses;
        std::vector<uint32_t> mClassOf;
        std::vector<std::vector<uint32_t>> mPositions;
    };
    /// The document's snapshot, read again when a connection changed since.
    const Snapshot& Read(DezDocument* document);
    std::unordered_map<const DezDocument*, Snapshot> mDocuments;
};

/// Appends the sources of class `classId` of the document and its nested documents,
/// ordered by reference depth (visit order among equal depths). `definitions` decides
/// the generic filter and may be null for the other filters. With `members`, the
/// documents' objects are read from it instead of the member lists.
void DezCollectObjectsByDepth(DezDocument* document, std::vector<KReferenceDepth>& list, const DezClassId& classId,
                              ECollectFilter filter, const KTypeDefinition* definitions,
                              const DezObject* except = nullptr, DezDocumentMembers* members = nullptr);

/// One comment line (ASCII files only); control characters become blanks so a name cannot end it.
void DezWriteComment(DezIO& io, const char* text);
/// Empty line, title, 66 dashes, empty line.
void DezWriteSectionComments(DezIO& io, const char* title);

/// Appends a property's value to the open field by its data type, then, for an
/// animatable user property of a limited type, its two limits (set to the value
/// first when it has no finite limit), and, for a user enumeration, its items
/// joined by "~".
void DezWritePropertyValue(DezIO& io, DezProperty& property);
/// The same with the property's flags (GetFlags) already read: they are looked up
/// along the page chain, and the record writer has them at hand.
void DezWritePropertyValue(DezIO& io, DezProperty& property, uint32_t flags);
/// The same with the value type of the property's data type already known too.
void DezWritePropertyValue(DezIO& io, DezProperty& property, uint32_t flags, EDezType type);

/// The size as an int, then a block holding one "BinaryData" field of raw chunks
/// (an empty block for no bytes).
void DezOutputBinaryBuffer(DezIO& io, DezBinaryDataReader& reader);

/// Appends `count` values to the open field (nothing for none).
void DezWriteValueArray(DezIO& io, int count, const double* values);
/// Appends `count` values to the open field (nothing for none).
void DezWriteValueArray(DezIO& io, int count, const float* values);
/// Appends `count` values to the open field (nothing for none).
void DezWriteValueArray(DezIO& io, int count, const int* values);
/// Appends `count` values to the open field (nothing for none).
void DezWriteValueArray(DezIO& io, int count, const bool* values);
/// Appends `count` values to the open field (nothing for none).
void DezWriteValueArray(DezIO& io, int count, const unsigned char* values);
/// A named field holding the values (no value for an empty list).
template <class T> void DezWriteValueArray(DezIO& io, const char* name, int count, const T* values);
/// Appends `count` items of `size` values each, items `stride` bytes apart (0: packed).
void DezWriteValueArray(DezIO& io, int count, const double* values, int size, int stride);

/// One field of points (x, y, z, and w when asked), moved by the pivot unless it
/// is the identity; nothing for no points.
void DezWriteControlPoints(DezIO& io, const char* name, int count, const DezVector4* points,
                           const DezAMatrix& pivot, bool withW);

/// A NURBS's "SurfaceDisplay", "NurbOrder", "Dimensions", "Step", "Form", "Points",
/// multiplicities and knot vectors.
void DezWriteNurbsGrid(DezIO& io, DezNurbs& nurbs);
/// A NURBS surface's "SurfaceDisplay", "NurbsSurfaceOrder", "Dimensions", "Step",
/// "Form", "Points" and knot vectors.
void DezWriteNurbsSurfaceGrid(DezIO& io, DezNurbsSurface& surface);
/// A NURBS record's fields: "NurbVersion", the grid and, through `writeGeometry`, the
/// writer's own geometry fields; written from a flipped copy when the NURBS asks for a
/// flip of its directions or links (the copy is destroyed afterwards), and not at all
/// for a NURBS without points or whose copy cannot be made. True.
bool DezWriteNurbRecord(DezIO& io, DezNurbs& nurbs, const std::function<void(DezGeometry&)>& writeGeometry);
/// The same for a NURBS surface: "Type", "NurbsSurfaceVersion", the grid, the geometry
/// fields and "FlipNormals".
bool DezWriteNurbsSurfaceRecord(DezIO& io, DezNurbsSurface& surface,
                                const std::function<void(DezGeometry&)>& writeGeometry);
/// A patch's fields from "PatchVersion" to "Points" (nothing without points).
void DezWritePatchFields(DezIO& io, DezPatch& patch);
/// A NURBS curve's fields from "Type" to "KnotVector"; "Rational" as an int, or as a bool when asked.
void DezWriteNurbsCurveFields(DezIO& io, DezNurbsCurve& curve, bool rationalAsBool = false);
/// A patch record: its fields, then the writer's geometry fields; nothing without points. True.
bool DezWritePatchRecord(DezIO& io, DezPatch& patch, const std::function<void(DezGeometry&)>& writeGeometry);
/// A NURBS curve record: the writer's geometry fields, then the curve's fields ("Rational"
/// as DezWriteNurbsCurveFields says); nothing without points. True.
bool DezWriteNurbsCurveRecord(DezIO& io, DezNurbsCurve& curve,
                              const std::function<void(DezGeometry&)>& writeGeometry, bool rationalAsBool);
/// A trimmed surface record: "TrimmedNurbVersion", "Type", "FlipNormals" (a bool, or an
/// int when `flipAsInt`), then the writer's geometry fields. False, writing nothing, for
/// a surface without NURBS surface source or whose first boundary has no curve.
bool DezWriteTrimNurbsSurfaceRecord(DezIO& io, DezTrimNurbsSurface& surface,
                                    const std::function<void(DezGeometry&)>& writeGeometry, bool flipAsInt);
/// A boundary record: the writer's geometry fields, "Type", "BoundaryVersion", then the
/// writer's property block of the boundary. False, writing nothing, without curves.
bool DezWriteBoundaryRecord(DezIO& io, DezBoundary& boundary,
                            const std::function<void(DezGeometry&)>& writeGeometry,
                            const std::function<void(DezObject&)>& writeProperties);

/// The subdivision fields of a mesh whose smoothness is above 1 ("Smoothness" ...
/// "PropagateEdgeHardness"); nothing for a coarser mesh.
void DezWriteMeshSmoothness(DezIO& io, DezMesh& mesh);
/// The root of a class's default properties when its first descendant is savable;
/// invalid otherwise (no template is written then).
DezProperty DezTemplateRoot(const DezClassId& classId);
/// A "PropertyTemplate" record of the class holding its default properties in a
/// `propertiesName` block, each written by `write`. Nothing (false) for a class
/// without template (see DezTemplateRoot).
bool DezWritePropertyTemplate(DezIO& io, const DezClassId& classId, const char* propertiesName,
                              const std::function<void(DezProperty&)>& write);

/// A "TypeFlags" field holding each type flag of the object.
void DezWriteTypeFlags(DezIO& io, const DezObject& object);
/// The type flags of the attribute's first node; false (nothing written) without a node.
bool DezWriteNodeTypeFlags(DezIO& io, DezNodeAttribute& attribute);
/// A camera's fields after its type flags: "GeometryVersion" 124, "Position", "Up",
/// "LookAt", "ShowInfoOnMoving", "ShowAudio", "AudioColor", "CameraOrthoZoom".
void DezWriteCameraFields(DezIO& io, DezCamera& camera);
/// A camera record: its node's type flags and DezWriteCameraFields; false (nothing
/// written) without a node.
bool DezWriteCameraRecord(DezIO& io, DezCamera& camera);
/// When a stereo camera's precomposition file is embedded (besides the option asking it).
struct DezStereoEmbedRules
{
    bool binaryOnly = false;      ///< only into a binary file
    bool regularFileOnly = false; ///< only an existing regular file (a device, FIFO or folder is missing)
};
/// A stereo camera record: its node's type flags, "Version" 100, the embedded
/// "PrecompFileContent" when `embed` and the rules allow, then its left and right
/// cameras' records. False (nothing written) without a node.
bool DezWriteCameraStereoRecord(DezIO& io, DezCameraStereo& stereo, bool embed, const DezStereoEmbedRules& rules);
/// A camera switcher's "Version", "Name", "CameraId", "CameraName" and "CameraIndexName".
void DezWriteCameraSwitcherFields(DezIO& io, DezCameraSwitcher& switcher);
/// A weighted map's "Version", "SourceCount", "DestinationCount" and one "IndexMapping"
/// per source element with relations.
void DezWriteGeometryWeightedMapFields(DezIO& io, DezGeometryWeightedMap& map);

/// The first polygon corner of each control point of a mesh, built once per mesh.
using KFirstCornerTables = std::unordered_map<const DezMesh*, std::vector<int>>;

/// Fills `list` with the positions whose x, y or z differ by more than `tolerance`
/// between base and shape (a NaN counts as a difference); empty, and false, when
/// the control point counts differ or nothing moved.
bool DezFindShapeValidIndices(DezGeometry& base, DezShape& shape, std::vector<int>& list, double tolerance);
/// "Indexes" and "Vertices" of the listed points: offsets P·s − P·b, or the shape's
/// points when `absolute`; an empty list writes the one index 0 (-1 when absolute)
/// and three zeros.
void DezWriteShapeControlPoints(DezIO& io, DezGeometry& base, DezShape& shape, const std::vector<int>& list,
                                bool absolute);
/// "Normals" of a mesh base with a normal element: per listed point (at least one)
/// the offset of the shape's normal from the base's, zeros where none can be found.
void DezWriteShapeLegacyNormals(DezIO& io, DezGeometry& base, DezShape& shape, const std::vector<int>& list,
                                KFirstCornerTables& firstCorners);

/// The full path of a file to create: an absolute name cleaned, a relative one (or
/// none) bound to the working folder.
DezString DezWriterTargetPath(const char* name);

/// The header information of one file creation: the given one (the exporter's) or an
/// own one, with the file version set and no creation time stamp.
class DezWriterHeaderInfo
{
public:
    DezWriterHeaderInfo(DezIOFileHeaderInfo* given, int version);
    ~DezWriterHeaderInfo();
    DezWriterHeaderInfo(const DezWriterHeaderInfo&) = delete;
    DezWriterHeaderInfo& operator=(const DezWriterHeaderInfo&) = delete;
    /// The information to create the file with.
    DezIOFileHeaderInfo* Get() const { return mInfo; }

private:
    std::unique_ptr<DezIOFileHeaderInfo> mOwn;
    DezIOFileHeaderInfo* mInfo;
};

/// The shading letter of a node's shading mode ('W', 'F', 'Y', 'T', 'U'); 0 for hard
/// shading and any other value, which write no "Shading" field.
char DezShadingModeCode(int mode);
/// A cluster's "Mode" (additive and total-one only), "UserData", "Indexes", "Weights",
/// "Transform", "TransformLink", the "AssociateModel" block (its model's name as value
/// when `nameAssociate`) and "TransformParent" when set, as plain values.
void DezWriteClusterFields(DezIO& io, DezCluster& cluster, bool nameAssociate);
/// A thumbnail's "Version", "Format", "Size", "ImageEncoding" and "ImageData" (one int per byte).
void DezWriteThumbnailData(DezIO& io, DezThumbnail& thumbnail);
/// Connects the document's materials and textures (a scene's) and its videos as the
/// file holds them: as connections.
void DezConnectDocumentMedia(DezDocument& document);
/// The "MetaData" block of the document information.
void DezWriteSceneMetaData(DezIO& io, const DezDocumentInfo& info);
/// A "SceneInfo" record of the document information: "SceneInfo::GlobalInfo" (then
/// "UserData" when `userDataValue`), "Type" "UserData", "Version" 100, the writer's
/// record of the scene thumbnail (`writeThumbnail`, given null without one), the
/// "MetaData" block, then `writeProperties` (may be empty).
void DezWriteSceneInfoRecord(DezIO& io, DezDocumentInfo& info, bool userDataValue,
                             const std::function<void(DezThumbnail*)>& writeThumbnail,
                             const std::function<void()>& writeProperties);
/// The "Summary" extension section of a file: "Version" 101, "Template" (also left in
/// the option "Export|AdvOptGrp|Dez|Template"), "PasswordProtection", "ContentCount"
/// with the counts, what `sceneInfo` writes, and "Takes" with every selected take but
/// "Default", each with what `thumbnail` writes. False, with nothing written, when the
/// container opens no extension section (an ASCII file, say).
bool DezWriteSummarySection(DezIO& io, DezScene& scene, DezIOSettings* settings, int constraintCount, int mediaCount,
                            const std::function<void()>& sceneInfo, const std::function<void()>& thumbnail);

/// The first polygon corner of each control point of the mesh (-1 for an unused point).
void DezFirstCornerOfPoints(DezMesh& mesh, std::vector<int>& firstCorners);

} // namespace diviva
