// Read pieces shared by the DEZ 6 and DEZ 7 readers: the reference table, the
// class templates, chunked binary data, the typed value of a property record,
// class look-up for file types, the connected-source memo, child-document names
// and the camera fix-ups a read scene gets.
//
// Everything here reads through a DezIO handed in; nothing keeps state between
// reads beyond what its own object holds.
#pragma once

#include "diviva/objects/dezflatmap.h"
#include "diviva/fileio/dezprogress.h"
#include "diviva/objects/dezclassid.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztypes.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace diviva
{

class DezDocument;
class DezThumbnail;
class DezDocumentInfo;
class DezIO;
class DezManager;
class DezNode;
class DezObject;
class DezScene;
class DezStatus;

/// True when the text read from a file (a name, type or token) is exactly `word`.
inline bool DezTextIs(const DezString& text, const char* word)
{
    return std::strcmp(text.Buffer(), word) == 0;
}

/// Counts of the object types a "Definitions" section announces (items only appended).
class DezStatisticsDez : public DezStatistics
{
public:
    /// Appends the item; always true.
    bool AddItem(DezString& name, int count) override;
};

/// Appends the "Count" of each "ObjectType" of the main section's "Definitions" to the
/// statistics, then closes the section again; false, reading nothing, when the main
/// section does not open.
bool DezReadDefinitionCounts(DezIO& io, DezStatisticsDez& statistics);

/// One entry of a "References" section.
struct KTypeReadReferenceInfo
{
    bool mExternal = false;        ///< refers to an object of another root document
    DezString mReferenceName;      ///< the name objects of the file refer to it by
    DezString mObjectName;         ///< the object's name with its namespace prefix
    DezString mDocumentRootName;   ///< first name of the document path
    DezString mDocumentPath;       ///< the documents holding the object, joined by "::"
    DezObject* mObject = nullptr;  ///< found by resolution; not owned
    long long mObjectId = -1;      ///< file identifier of an internal reference, -1 when none
};

/// The references of one read, resolved against the other documents of the manager.
class KTypeReadReferences
{
public:
    KTypeReadReferences() = default;
    virtual ~KTypeReadReferences() = default;
    KTypeReadReferences(const KTypeReadReferences&) = delete;
    KTypeReadReferences& operator=(const KTypeReadReferences&) = delete;

    /// Appends an entry without resolved object.
    void AddReference(bool external, const char* referenceName, const char* objectName, const char* rootName,
                      const char* documentPath, long long objectId = -1);
    /// Points every entry naming an object of `other` (and of its nested documents) at it.
    int ResolveForDocument(DezDocument* document, DezDocument* other, bool markExternal);
    /// Resolves against every other document of the document's manager: those of
    /// another root document, and, for a library, the user's own libraries (as external).
    void ResolveForManagerDocuments(DezDocument* document);
    /// The first entry of the reference name; false (flag false, object null) when none.
    bool GetReferenceResolution(const char* referenceName, DezString& objectName, long long& objectId,
                                bool& external, DezObject*& object) const;
    /// Whether an external entry lies in the document of that path.
    bool DocumentHasExternals(const char* documentPath) const;
    /// False when an external entry has no object; true for an empty table.
    bool AreAllExternalReferencesResolved() const;
    /// Number of entries.
    int GetCount() const { return static_cast<int>(mList.size()); }
    /// The entry at the index (0 to GetCount() - 1).
    const KTypeReadReferenceInfo& Get(int index) const { return *mList[static_cast<size_t>(index)]; }

private:
    std::vector<std::unique_ptr<KTypeReadReferenceInfo>> mList;
    std::unordered_map<std::string, size_t> mFirstByName;
};

/// The property templates of a "Definitions" section, one per exact class; owns them.
class ClassTemplateMap
{
public:
    ClassTemplateMap() = default;
    ~ClassTemplateMap() { Clear(); }
    ClassTemplateMap(const ClassTemplateMap&) = delete;
    ClassTemplateMap& operator=(const ClassTemplateMap&) = delete;

    /// Keeps the first template of a class; an invalid class destroys the template (false).
    bool AddClassId(const DezClassId& classId, DezObject* templateObject);
    /// Gives the object the template values of its run-time class; false without template.
    bool MergeWithTemplate(DezObject* object) const;
    /// Any of the 23 flag bits set apart from its inherited value.
    static bool HasModifiedFlags(const DezProperty& property);
    /// The template of exactly that class, or null.
    DezObject* Find(const DezClassId& classId) const;
    /// Destroys every template.
    void Clear();

private:
    /// A template property that gives something: its value (override) or flags.
    struct Entry
    {
        DezProperty property;
        DezString name;       ///< hierarchical name
        DezString parentName; ///< hierarchical name of the parent; empty under the root
        bool override = false;
        uint32_t modifiedFlags = 0; ///< flag bits set apart from their inherited value
    };
    struct Template
    {
        DezObject* object = nullptr;
        /// Built on the first merge: the template does not change while objects are read.
        mutable std::unique_ptr<std::vector<Entry>> entries;
    };
    const std::vector<Entry>& EntriesOf(const Template& templ) const;

    std::map<const void*, Template> mTemplates;
};

/// Where decoded binary data goes.
class DezBinaryTarget
{
public:
    virtual ~DezBinaryTarget() = default;
    /// Prepares for `totalSize` bytes; false when the target cannot take them.
    virtual bool Initialize(int totalSize) = 0;
    /// Appends bytes; false when they cannot be stored.
    virtual bool AppendData(const char* data, int length) = 0;
};

/// Collects bytes into a blob. The buffer grows as chunks arrive and never beyond
/// the total announced, so a total the chunks do not deliver allocates nothing.
class DezBinaryBlobTarget : public DezBinaryTarget
{
public:
    bool Initialize(int totalSize) override;
    bool AppendData(const char* data, int length) override;
    /// The bytes received (a total the chunks fell short of ends the blob early).
    DezBlob Finish() const;
    /// Number of bytes received.
    int GetFilled() const { return static_cast<int>(mBytes.size()); }

private:
    std::vector<char> mBytes;
    int mTotal = 0;
};

/// The "MetaData" record of a scene-information block into the document information.
void DezReadDocumentMetaData(DezIO& io, DezDocumentInfo& info);

/// The current "SceneInfo" record: `read` reads its block, given the block's
/// "Type"; null without the record or its block.
DezDocumentInfo* DezReadSceneInfoRecord(DezIO& io, const std::function<DezDocumentInfo*(const DezString&)>& read);

/// A scene-information block of type "UserData" (any case) as new document
/// information (the caller's): "Version", the thumbnail `readThumbnail` gives and
/// the "MetaData" record. Null, reading nothing, for another type.
DezDocumentInfo* DezReadUserDataSceneInfo(DezIO& io, DezManager* manager, const DezString& type,
                                          const std::function<DezThumbnail*()>& readThumbnail);

/// The current "Thumbnail" record as a new thumbnail (the caller's): format and
/// size as DezSetThumbnailFormatAndSize gives them, the "ImageData" bytes (one
/// integer each; a short record leaves the rest zero), then `readProperties` (may
/// be empty) on the open block. Null without the record or its block, for an
/// encoded image or a zero size.
DezThumbnail* DezReadThumbnailRecord(DezIO& io, DezManager* manager,
                                     const std::function<void(DezThumbnail&)>& readProperties);

/// Message of a missing or empty binary chunk.
inline constexpr const char* kDezCorruptedChunk = "Error decoding binary data chunk. The file may be corrupted.";

/// The "BinaryData" records of the open block into the target until `total` bytes
/// arrived; chunk bytes beyond it are ignored. A missing or empty chunk sets
/// eFailure with kDezCorruptedChunk and answers false. The block stays open.
bool DezReadBinaryChunks(DezIO& io, DezStatus& status, DezBinaryTarget& target, int total);

/// How a typed value is read and stored by DezReadPropertyValue.
struct DezPropertyValueRead
{
    /// Reads a blob value (size and chunks); false keeps the property's value.
    std::function<bool(DezBlob&)> readBlob;
    /// The value-equality check of DezProperty::Set.
    bool checkValueEquality = true;
};

/// The value fields of a property record for `type`, stored in the property when
/// it is valid (read and dropped otherwise). Enum and string-list values are read
/// as an integer; a date-time only when its text parses.
void DezReadPropertyValue(DezIO& io, DezProperty& property, EDezType type, const DezPropertyValueRead& how);

/// The two limits after a user property's value, set while the record still holds
/// two values. With `ownKind` each limit is read as the value's own kind (64-bit
/// integers included); otherwise floating kinds and bools are read as doubles.
void DezReadPropertyLimits(DezIO& io, DezProperty& property, EDezType type, bool ownKind);

/// The class of a DEZ type and sub-type: the legacy definition classes, the class
/// registered for the pair, the class named by the sub-type, by the type, else a
/// new class "type_subType" derived from `base` with its allocator (empty when
/// `base` has none).
DezClassId DezCheckRuntimeClass(DezManager& manager, const DezString& type, const DezString& subType,
                                const DezClassId& base);

/// The sources already connected to destination properties during one read,
/// gathered once per destination so a root with many children is not rescanned.
class DezConnectedSources
{
public:
    /// Whether the source is connected to the destination (as known to this memo).
    bool Contains(const DezProperty& destination, const DezObject* source);
    /// Records a connection made.
    void Add(const DezProperty& destination, const DezObject* source);
    /// Connects a "Connect" record's source to `target`: a valid `sourceProperty` unless
    /// it is connected already, else the object unless this memo knows it is (then recorded).
    void Connect(DezProperty& target, DezObject* source, const DezProperty& sourceProperty);
    /// Forgets everything and gives its memory back.
    void Clear()
    {
        mRead.Clear();
        mConnected.Clear();
    }

private:
    /// A destination by page and property, as properties compare.
    struct Destination
    {
        const DezPropertyPage* page;
        int id;
        bool operator==(const Destination&) const = default;
    };
    struct Link
    {
        Destination destination;
        const DezObject* source;
        bool operator==(const Link&) const = default;
    };
    struct Hash
    {
        uint64_t operator()(const Destination& d) const;
        uint64_t operator()(const Link& link) const;
    };
    static Destination Of(const DezProperty& property);
    /// Destinations whose sources were taken from their connections.
    DezFlatMap<Destination, bool, Hash> mRead;
    /// Every pair of a read destination and one of its sources: one table for all
    /// destinations, so that a scene of many objects makes no table per object.
    DezFlatMap<Link, bool, Hash> mConnected;
};

/// The objects of child documents lose the "document name::" prefix of their
/// names; each document is visited once, so documents holding each other end.
void FixDocumentNames(DezDocument* document);

/// The note for a connection of objects (of `kind`) whose source or destination the
/// Objects section does not hold, or empty: a name the import options left unread
/// (one of `namesMet`) is not named.
DezString DezUnheldConnectionNote(const char* kind, const DezString& sourceName, bool sourceFound,
                                  const DezString& destinationName, bool destinationFound,
                                  const std::unordered_set<std::string>& namesMet);

/// The note for connection `index` (counted from 1) of the Connections section, whose
/// `kind` the reader does not know: the record is left out.
DezString DezUnknownConnectionKindNote(int index, const char* kind);

/// Names, with their count, the records of the open "Objects" block whose type is not
/// `listed` (the reader reads records by the types the definitions list), other than
/// `apart` when given; `met(io)` is called on each such record, opened, before its
/// values are read. Called before any record is read.
void DezNoteUnlistedRecords(DezIO& io, DezManager& manager, const std::unordered_set<std::string>& listed,
                            const char* apart, const std::function<void(DezIO&)>& met);

/// Producer-camera nodes among `nodes` (in order; only parentless ones when
/// `parentlessOnly`) give their camera to the scene's camera settings; a camera
/// switcher's node makes it the settings' switcher. `forget(node, destroyed)` is
/// called, with true, for the node of a replaced switcher just before the settings
/// destroy it and, last first, for every producer node just before it is destroyed.
void DezMoveProducerCameras(DezScene& scene, const std::vector<DezNode*>& nodes, bool keepSource,
                            bool parentlessOnly, const std::function<void(DezNode*, bool destroyed)>& forget);

/// How a producer camera's node takes the camera's position.
enum class EDezProducerPosition
{
    eDesignate, ///< the node's translation handle designates the camera's "Position"
    eCopyValue  ///< the camera's "Position" value is copied into the node's translation
};

/// Each producer camera with a node whose translation is not animated gives it its position.
void DezLinkProducerCameraPositions(DezScene& scene, EDezProducerPosition how);

/// Steps every pre-DEZ 7 read ends with: each light takes its "HotSpot" and "Cone angle"
/// values as inner and outer angle, and each character the legacy conversion.
void DezTakeLegacyLightsAndCharacters(DezScene& scene);

/// Turns around the links of constrained objects that older files store as
/// destinations of the constraint's link properties: each becomes the property's source.
void DezTurnConstraintLinks(DezScene& scene);

/// The closing steps of every pre-DEZ 7 read: DezTakeLegacyLightsAndCharacters,
/// DezTurnConstraintLinks, and each producer camera's position copied into its node
/// (a rebound handle would leave the node's own property unset and alias the camera's).
void DezFinishPreDez7Scene(DezScene& scene);

/// Renumbers the camera-index animation of the settings' switcher from the order
/// of its camera names to the order of the scene's cameras.
void DezReorderCameraSwitcherIndices(DezScene& scene);

/// Gives the thumbnail the data format and size a file's integers name; a value that
/// names none of them leaves the thumbnail's as it is.
void DezSetThumbnailFormatAndSize(DezThumbnail& thumbnail, int format, int size);

/// Records the folder the container extracts embedded media to (`extractFolder`, or
/// the container's own when empty) as the document information's
/// "DocumentEmbeddedUrl"; a document without information gets one. No folder, no change.
void DezSetEmbeddedMediaUrl(DezIO& io, const DezString& extractFolder, DezDocument& document,
                            DezManager& manager);

} // namespace diviva
