// Processors: objects that visit other objects one at a time (the members of a
// collection, or single objects handed to them) and do one job for each.
//
// DezProcessor owns the walk over a collection and does nothing per object.
// DezProcessorXRefCopy copies every file an object's reference-URL properties name
// into one output folder and rewrites those properties to name the copies.
#pragma once

#include "diviva/objects/dezmap.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezset.h"
#include "diviva/objects/dezstring.h"

#include <cstring>
#include <unordered_set>

namespace diviva
{

class DezCollection;

class DezProcessor : public DezObject
{
    DEZ_OBJECT_DECLARE(DezProcessor, DezObject)

public:
    /// Begin step, member walk, end step; false only when the begin step refuses.
    bool ProcessCollection(DezCollection* collection);
    /// Processes one object; the result of the processor's own step.
    bool ProcessObject(DezObject* object);

protected:
    /// Before the walk; true here.
    virtual bool internal_ProcessCollectionBegin(DezCollection* collection);
    /// After the walk; true here.
    virtual bool internal_ProcessCollectionEnd(DezCollection* collection);
    /// The job for one object; nothing and false here.
    virtual bool internal_ProcessObject(DezObject* object);
    /// Hands each member present when the walk starts to ProcessObject; true.
    virtual bool internal_ProcessCollection(DezCollection* collection);
};

class DezProcessorXRefCopy : public DezProcessor
{
    DEZ_OBJECT_DECLARE(DezProcessorXRefCopy, DezProcessor)

public:
    /// Told about each URL that resolves to no file.
    class MissingUrlHandler
    {
    public:
        virtual ~MissingUrlHandler() = default;
        /// The URL as written and the property holding it.
        virtual void HandleMissingUrl(const DezString& url, const DezProperty& property) = 0;
    };

    /// One rewritten property and its whole value before the first rewrite.
    struct PropertyUpdate
    {
        DezProperty mProperty;
        DezString mPreviousValue;
    };
    /// Orders the records of one object by the property's own name (byte-wise).
    struct PropertyUpdateCompare
    {
        int operator()(const PropertyUpdate& a, const PropertyUpdate& b) const
        {
            return std::strcmp(a.mProperty.GetNameAsCStr(), b.mProperty.GetNameAsCStr());
        }
    };
    using UpdateSet = DezSet<PropertyUpdate, PropertyUpdateCompare>;
    using UpdateMap = DezMap<DezObject*, UpdateSet>;

    /// Whether the property is a non-empty reference-URL list.
    virtual bool ValidPropertyForXRefCopy(DezObject* object, DezProperty& property) const;
    /// Whether the source must be copied onto the target.
    bool ShouldCopyFile(const DezString& target, const DezString& source) const;
    /// Copies the files the property names and rewrites it; true.
    bool ProcessPathProperty(DezProperty& property);
    /// The recorded rewrites, by object.
    UpdateMap& GetUpdatedProperties() { return mUpdatedProperties; }
    /// Puts every recorded property back to its value before the first rewrite.
    void RevertPropertyChanges();

    DezPropertyT<DezString> OutputDirectory;  ///< "OutputDirectory": where the copies go
    DezPropertyT<bool> UpdateProperties;      ///< "UpdateProperties": rewrite the URLs
    DezPropertyT<bool> TrackUpdatedProperties; ///< "TrackUpdatedProperties": record rewrites
    DezPropertyT<bool> ForceCopy;             ///< "ForceCopy": copy even an up-to-date target
    DezPropertyT<bool> CopyFileTimes;         ///< "CopyFileTimes": give copies the source's time
    /// Told about unresolved URLs; not owned; null by default.
    MissingUrlHandler* mMissingUrlHandler = nullptr;

protected:
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;
    /// Creates OutputDirectory; false when it is empty or cannot be created.
    bool internal_ProcessCollectionBegin(DezCollection* collection) override;
    bool internal_ProcessCollectionEnd(DezCollection* collection) override;
    /// Processes every valid reference-URL property of the object; true.
    bool internal_ProcessObject(DezObject* object) override;

private:
    UpdateMap mUpdatedProperties;
};

/// The copy processor for assets moving into a user library: by default it leaves
/// absolute URLs and files a system library provides alone.
class DezProcessorXRefCopyUserLibrary : public DezProcessorXRefCopy
{
    DEZ_OBJECT_DECLARE(DezProcessorXRefCopyUserLibrary, DezProcessorXRefCopy)

public:
    /// Also the base test, then the options below.
    bool ValidPropertyForXRefCopy(DezObject* object, DezProperty& property) const override;

    DezPropertyT<bool> CopyAllAssets;         ///< "CopyAllAssets": every reference URL
    DezPropertyT<bool> CopyExternalAssets;    ///< "CopyExternalAssets": files found anywhere
    DezPropertyT<bool> CopyAbsoluteUrlAssets; ///< "CopyAbsoluteUrlAssets": absolute URLs too

protected:
    void ConstructProperties(bool forceSet) override;
};

/// Walks a document, descending into every collection inside it once, and lists the
/// existing files its reference-URL properties name, with the objects and properties
/// using each. A plain object: made with its constructor, never through Create.
class DezEmbeddedFilesAccumulator : public DezProcessor
{
public:
    /// One use of a file: a property's hierarchical name and the URL's position in it.
    struct PropertyUrlIndex
    {
        DezString mPropertyName;
        int mUrlIndex = 0;
    };
    /// Orders uses by property name, then URL position.
    struct DezPropertyUrlIndexCompare
    {
        int operator()(const PropertyUrlIndex& a, const PropertyUrlIndex& b) const
        {
            const int names = DezLessCompare<DezString>()(a.mPropertyName, b.mPropertyName);
            return names ? names : DezLessCompare<int>()(a.mUrlIndex, b.mUrlIndex);
        }
    };
    using UseSet = DezSet<PropertyUrlIndex, DezPropertyUrlIndexCompare>;
    /// One file: the latest URL text that named it and its users.
    struct EmbeddedFileInfo
    {
        DezString mPropertyUrl;
        DezMap<DezObject*, UseSet> mConsumers;
    };
    using FileMap = DezMap<DezString, EmbeddedFileInfo>;

    /// An empty table; properties whose hierarchical name is in `skipped` are ignored.
    DezEmbeddedFilesAccumulator(DezManager& manager, const char* name, const DezSet<DezString>& skipped);
    ~DezEmbeddedFilesAccumulator() override = default;

    /// The files found, by absolute path.
    FileMap mEmbeddedFiles;
    /// Hierarchical property names left out.
    DezSet<DezString> mSkippedProperties;

protected:
    /// Records the object's files; a collection is then walked (once per walk).
    bool internal_ProcessObject(DezObject* object) override;
    /// Notes the collection as walked in this walk, so that one containing itself ends.
    bool internal_ProcessCollectionBegin(DezCollection* collection) override;
    bool internal_ProcessCollectionEnd(DezCollection* collection) override;

private:
    /// The collections of the running walk, and how deep it is.
    std::unordered_set<const DezObject*> mWalked;
    int mDepth = 0;
};

} // namespace diviva
