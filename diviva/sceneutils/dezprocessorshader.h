// DezProcessorShaderDependency: gathers the shader source files of a binding table
// (the files its "DescAbsoluteURL" names and, recursively, every file they pull in
// with "#include") into one processing folder, rewrites the include directives of
// the copies to name the other copies and rewrites "DescAbsoluteURL" to list the
// copies.
#pragma once

#include "diviva/objects/dezdynamicarray.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/dezxref.h"
#include "diviva/sceneutils/dezprocessor.h"

#include <array>
#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace diviva
{

class DezBindingTable;

class DezProcessorShaderDependency : public DezProcessor
{
    DEZ_OBJECT_DECLARE(DezProcessorShaderDependency, DezProcessor)

public:
    /// One include directive found in a file.
    struct FilePathData
    {
        DezString mDirective;    ///< the text from "#include" through the closing delimiter
        DezString mResolvedPath; ///< the existing file the included name resolves to
        DezString mUnused;       ///< always empty
    };
    using FilePathList = DezDynamicArray<FilePathData>;

    /// One processed source file.
    struct Dependency
    {
        DezString mCopyPath; ///< the path of its copy
        DezString mUnused;   ///< always empty
    };

    /// Largest shader text read, minus one: a file of this size or more is copied verbatim.
    static constexpr size_t kMaxTextSize = 5242880;
    /// Deepest chain of nested includes followed; a deeper include fails like a missing one.
    static constexpr int kMaxIncludeDepth = 1000;
    /// Number of buckets of the processed-file table.
    static constexpr size_t kBucketCount = 30;

    /// Copies every file the table's "DescAbsoluteURL" lists, with their includes;
    /// false when the value is empty or any file failed.
    bool ParseDependencies(const DezBindingTable& table);
    /// Copies one file (once) and, recursively, the files it includes; false on failure.
    bool AddDependency(const DezString& path);
    /// True; nothing to add.
    bool AddSystemPaths();
    /// Deletes the processing folder with everything in it and forgets its name.
    void ClearProcessedFiles();

    /// The include directives of the file, resolved through `resolver`; false when the
    /// file cannot be read, is too large, or holds a name that does not resolve.
    virtual bool GetIncludePaths(const DezString& path, FilePathList& list, DezXRefManager& resolver) const;
    /// Writes the source's text to the target with every listed directive naming the
    /// copy of its file; false, writing nothing, when a listed file has no copy.
    virtual bool ReplaceUrls(const DezString& source, const DezString& target, const FilePathList& list) const;

    /// The include scan over a text: appends each directive whose name resolves;
    /// false at the first name that does not.
    static bool ScanIncludes(const char* text, size_t size, const DezXRefManager& resolver, FilePathList& list);
    /// Replaces every occurrence of `directive` in `text`, each search resuming after
    /// the text just inserted.
    static void ReplaceDirective(std::string& text, const char* directive, const char* replacement);

    DezPropertyT<DezString> RootProcessPath;        ///< "RootProcessPath": the processing folder and "/"
    DezPropertyT<bool> CleanupOnDestroy;            ///< "CleanupOnDestroy": delete the folder on Destroy
    DezPropertyT<DezString> AdditionalIncludePaths; ///< "AdditionalIncludePaths": not read

protected:
    void ConstructProperties(bool forceSet) override;
    void Destruct(bool recursive) override;
    /// Gathers a binding table's files; true for any other object.
    bool internal_ProcessObject(DezObject* object) override;

private:
    /// The copy made for the source path, or null.
    const Dependency* FindDependency(const DezString& path) const;
    /// Makes a fresh processing folder when none is set; false when there is none.
    bool PrepareProcessingFolder();
    /// Adds the entry at the head of its bucket's chain.
    void AddEntry(const DezString& path, const DezString& copyPath);
    void ClearEntries();
    /// A free target name for the file in the processing folder; empty when none is left.
    DezString FreeTarget(const DezString& path) const;

    struct Entry
    {
        DezString mPath;
        Dependency mValue;
    };
    /// Entries in the order they were added; the buckets hold their positions in that
    /// order and are walked from the newest; the index finds an entry by its path.
    std::deque<Entry> mEntries;
    std::array<std::vector<size_t>, kBucketCount> mBuckets;
    std::unordered_map<std::string, size_t> mIndex;
    DezXRefManager mIncludeResolver;
    /// Nesting of the running AddDependency calls.
    int mIncludeDepth = 0;
};

} // namespace diviva
