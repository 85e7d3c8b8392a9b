#include "diviva/sceneutils/dezprocessorshader.h"

#include "diviva/geometry/dezbindingtable.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezfileutils.h"
#include "diviva/objects/dezpath.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezProcessorShaderDependency)

namespace
{

constexpr std::string_view kIncludeKeyword = "#include";
constexpr const char* kShaderFolderPrefix = "dez.shader.temp.";

// The bucket of a processed-file path.
uint32_t StringHash(const char* text)
{
    uint32_t h = 0;
    for (const char* c = text; *c; ++c)
    {
        h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*c)));
        h += h << 10;
        h ^= h >> 16;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

// Reads the whole text of a shader file; false when it cannot be opened or holds
// kMaxTextSize bytes or more.
bool ReadShaderText(const DezString& path, std::string& text)
{
    DezFile file;
    if (!file.Open(path.Buffer(), DezFile::eReadOnly, false))
        return false;
    const long long size = file.GetSize();
    if (size < 0 || static_cast<unsigned long long>(size) >= DezProcessorShaderDependency::kMaxTextSize)
        return false;
    // One byte more than measured shows a file that grew past the limit meanwhile.
    text.assign(static_cast<size_t>(size) + 1, '\0');
    const size_t read = file.Read(text.data(), text.size());
    if (read >= DezProcessorShaderDependency::kMaxTextSize)
        return false;
    text.resize(read);
    return true;
}

DezString ShaderPropertyText(const DezProperty& property)
{
    DezString text;
    property.Get(&text, eDezString);
    return text;
}

// Every URL of the list, cleaned, as the reference manager's per-index look-up gives
// them (empty entries skipped), split in one pass so that long lists stay linear.
std::vector<DezString> ShaderUrls(const DezProperty& property)
{
    const DezString text = ShaderPropertyText(property);
    std::vector<DezString> urls;
    for (const char* p = text.Buffer(); *p;)
    {
        p += std::strspn(p, "|");
        if (!*p)
            break;
        const size_t length = std::strcspn(p, "|");
        urls.push_back(DezPathUtils::Clean(DezString(p, length).Buffer()));
        p += length;
    }
    return urls;
}

} // namespace

DezProcessorShaderDependency::DezProcessorShaderDependency(DezManager& manager, const char* name)
    : DezProcessor(manager, name)
{
}

void DezProcessorShaderDependency::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    RootProcessPath.StaticInit(this, "RootProcessPath", DezStringDT, DezString(""), forceSet);
    CleanupOnDestroy.StaticInit(this, "CleanupOnDestroy", DezBoolDT, true, forceSet);
    AdditionalIncludePaths.StaticInit(this, "AdditionalIncludePaths", DezStringDT, DezString(""), forceSet);
}

void DezProcessorShaderDependency::Destruct(bool recursive)
{
    if (CleanupOnDestroy.Get())
        ClearProcessedFiles();
    ParentClass::Destruct(recursive);
}

bool DezProcessorShaderDependency::AddSystemPaths()
{
    return true;
}

void DezProcessorShaderDependency::ClearProcessedFiles()
{
    const DezString root = RootProcessPath.Get();
    if (root.IsEmpty())
        return;
    DezPathUtils::Delete(DezPathUtils::GetFolderName(root.Buffer()).Buffer());
    RootProcessPath.Set(DezString(""));
}

const DezProcessorShaderDependency::Dependency* DezProcessorShaderDependency::FindDependency(
    const DezString& path) const
{
    const auto found = mIndex.find(path.Buffer());
    return found == mIndex.end() ? nullptr : &mEntries[found->second].mValue;
}

void DezProcessorShaderDependency::AddEntry(const DezString& path, const DezString& copyPath)
{
    assert(!FindDependency(path));
    const size_t position = mEntries.size();
    mEntries.push_back(Entry{path, Dependency{copyPath, DezString("")}});
    mBuckets[StringHash(path.Buffer()) % kBucketCount].push_back(position);
    mIndex.emplace(path.Buffer(), position);
}

void DezProcessorShaderDependency::ClearEntries()
{
    mEntries.clear();
    mIndex.clear();
    for (auto& bucket : mBuckets)
        bucket.clear();
}

bool DezProcessorShaderDependency::PrepareProcessingFolder()
{
    if (RootProcessPath.Get().IsEmpty())
    {
        // The folder is made exclusively under a name nobody can predict, so a
        // folder or link planted beforehand is never filled, and never deleted
        // with the processor.
        std::string pattern = DezGetSystemTempPath().Buffer();
        if (!pattern.empty() && pattern.back() != '/')
            pattern += '/';
        pattern += kShaderFolderPrefix;
        pattern += "XXXXXX";
        if (!mkdtemp(pattern.data()))
            return false;
        pattern += '/';
        RootProcessPath.Set(DezString(pattern.c_str()));
    }
    const DezString root = RootProcessPath.Get();
    if (root.IsEmpty())
        return false;
    return DezPathUtils::Create(DezPathUtils::GetFolderName(root.Buffer()).Buffer());
}

bool DezProcessorShaderDependency::internal_ProcessObject(DezObject* object)
{
    if (!object || !object->Is<DezBindingTable>())
        return true;
    if (!PrepareProcessingFolder())
        return false;
    ClearEntries();
    mIncludeResolver.RemoveAllXRefProjects();
    if (!AddSystemPaths())
        return false;
    auto* table = static_cast<DezBindingTable*>(object);
    if (!ParseDependencies(*table))
        return false;

    // The copies of the listed files first, in their order, then every other copy
    // in table order.
    DezString value;
    std::unordered_set<std::string> listed;
    for (const DezString& url : ShaderUrls(table->DescAbsoluteURL))
    {
        const Dependency* dependency = FindDependency(url);
        if (!dependency)
            continue;
        if (!listed.empty())
            value += "|";
        value += dependency->mCopyPath;
        listed.insert(dependency->mCopyPath.Buffer());
    }
    for (const auto& bucket : mBuckets)
        for (auto position = bucket.rbegin(); position != bucket.rend(); ++position)
        {
            const Dependency& dependency = mEntries[*position].mValue;
            if (listed.count(dependency.mCopyPath.Buffer()))
                continue;
            value += "|";
            value += dependency.mCopyPath;
        }
    table->DescAbsoluteURL.Set(value);
    return true;
}

bool DezProcessorShaderDependency::ParseDependencies(const DezBindingTable& table)
{
    if (ShaderPropertyText(table.DescAbsoluteURL).IsEmpty())
        return false;
    bool result = true;
    for (const DezString& url : ShaderUrls(table.DescAbsoluteURL))
        result = AddDependency(url) && result;
    return result;
}

DezString DezProcessorShaderDependency::FreeTarget(const DezString& path) const
{
    const DezString root = RootProcessPath.Get();
    const DezString fileName = DezPathUtils::GetFileName(path.Buffer(), true);
    const DezString extension = DezPathUtils::GetExtensionName(path.Buffer());
    DezString target = root;
    target += fileName;
    for (int k = 1; DezFileUtils::Exist(target.Buffer()); ++k)
    {
        if (k + 1 >= 9999)
            return DezString("");
        const std::string numbered = std::to_string(k) + "." + extension.Buffer();
        target = root;
        target += DezPathUtils::ChangeExtension(fileName.Buffer(), numbered.c_str());
    }
    return target;
}

bool DezProcessorShaderDependency::AddDependency(const DezString& path)
{
    if (FindDependency(path))
        return true;
    // Each nested include is one more call: a chain of files without end in sight
    // must not exhaust the stack.
    if (mIncludeDepth >= kMaxIncludeDepth || !DezFileUtils::Exist(path.Buffer()))
        return false;
    const DezString target = FreeTarget(path);
    if (target.IsEmpty() || !DezFileUtils::Copy(target.Buffer(), path.Buffer()))
        return false;
    AddEntry(path, target);

    // Includes resolve against the folder of this file and of every file above it
    // in the chain. A relative path's folder is taken from the working folder, where
    // the file was found.
    const DezString folder = DezPathUtils::GetFolderName(DezPathUtils::Resolve(path.Buffer()).Buffer());
    if (!mIncludeResolver.AddXRefProject(path.Buffer(), folder.Buffer()))
        return false;
    FilePathList list;
    if (GetIncludePaths(path, list, mIncludeResolver) && list.Size() > 0)
    {
        bool all = true;
        ++mIncludeDepth;
        for (size_t i = 0; i < list.Size(); ++i)
            all = AddDependency(list[i].mResolvedPath) && all;
        --mIncludeDepth;
        if (!all)
        {
            mIncludeResolver.RemoveXRefProject(path.Buffer());
            return false;
        }
    }
    ReplaceUrls(path, target, list);
    mIncludeResolver.RemoveXRefProject(path.Buffer());
    return true;
}

bool DezProcessorShaderDependency::ScanIncludes(const char* text, size_t size, const DezXRefManager& resolver,
                                                FilePathList& list)
{
    // The text ends at its first zero byte, as a shader source does.
    size = text ? strnlen(text, size) : 0;
    const std::string_view data(text, size);
    if (size <= kIncludeKeyword.size())
        return true;
    const size_t end = size - kIncludeKeyword.size();
    // The last opening delimiter found: a later search that starts at or before it
    // finds it again, so each byte is looked at once over the whole scan.
    size_t openFrom = 0;
    size_t open = std::string_view::npos;
    bool openSearched = false;
    for (size_t i = data.find(kIncludeKeyword); i != std::string_view::npos && i < end;
         i = data.find(kIncludeKeyword, i))
    {
        const size_t from = i + kIncludeKeyword.size() - 1;
        if (!openSearched || from > open || from < openFrom)
        {
            open = data.find_first_of("\"<", from);
            openFrom = from;
            openSearched = true;
        }
        if (open == std::string_view::npos)
            break; // no delimiter opens after here
        const size_t close = data.find(data[open] == '"' ? '"' : '>', open + 1);
        if (close == std::string_view::npos)
        {
            i += kIncludeKeyword.size();
            continue;
        }
        const std::string name(data.substr(open + 1, close - open - 1));
        // A name that climbs above the root resolves to no path at all.
        DezString resolved;
        if (!resolver.GetResolvedUrl(name.c_str(), resolved) || resolved.IsEmpty())
            return false;
        const std::string directive(data.substr(i, close + 1 - i));
        list.PushBack(FilePathData{DezString(directive.c_str()), resolved, DezString("")});
        i = close + 1;
    }
    return true;
}

bool DezProcessorShaderDependency::GetIncludePaths(const DezString& path, FilePathList& list,
                                                   DezXRefManager& resolver) const
{
    std::string text;
    return ReadShaderText(path, text) && ScanIncludes(text.data(), text.size(), resolver, list);
}

void DezProcessorShaderDependency::ReplaceDirective(std::string& text, const char* directive, const char* replacement)
{
    const size_t length = std::strlen(directive);
    if (length == 0)
        return;
    const size_t replacementLength = std::strlen(replacement);
    for (size_t at = text.find(directive, 0, length); at != std::string::npos;
         at = text.find(directive, at + replacementLength, length))
        text.replace(at, length, replacement, replacementLength);
}

bool DezProcessorShaderDependency::ReplaceUrls(const DezString& source, const DezString& target,
                                               const FilePathList& list) const
{
    const DezString root = RootProcessPath.Get();
    std::vector<std::string> replacements;
    replacements.reserve(list.Size());
    for (size_t i = 0; i < list.Size(); ++i)
    {
        const Dependency* dependency = FindDependency(list[i].mResolvedPath);
        if (!dependency)
            return false;
        const DezString relative = DezPathUtils::GetRelativeFilePath(root.Buffer(), dependency->mCopyPath.Buffer());
        replacements.push_back(std::string("#include \"") + relative.Buffer() + "\"");
    }
    std::string text;
    if (!ReadShaderText(source, text))
        return false;
    DezFile output;
    if (!output.Open(target.Buffer(), DezFile::eCreateWriteOnly, false))
        return false;
    // One directive found several times is replaced everywhere by its first pass.
    std::unordered_set<std::string> done;
    for (size_t i = 0; i < list.Size(); ++i)
    {
        const char* directive = list[i].mDirective.Buffer();
        if (replacements[i] != directive && done.insert(directive).second)
            ReplaceDirective(text, directive, replacements[i].c_str());
    }
    const bool written = output.Write(text.data(), text.size()) == text.size();
    return output.Close() && written;
}

} // namespace diviva
