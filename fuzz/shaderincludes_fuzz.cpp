// The include scan of shader sources on arbitrary bytes: every directive found lies
// inside the text, starts with "#include" and ends with its closing delimiter, its
// name resolves to a path, and rewriting the found directives never reads or writes out of
// bounds, whatever the delimiters, zero bytes or unfinished directives.
#include "diviva/objects/dezxref.h"
#include "diviva/sceneutils/dezprocessorshader.h"
#include "fuzz/scratchfolder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace diviva;

namespace
{

// A folder holding "a.h" and "b.h", made once per process, as the project the
// include names resolve against.
const DezXRefManager& Resolver()
{
    static const fuzzscratch::Folder folder("dez.fuzz.includes");
    static DezXRefManager* resolver = [] {
        for (const char* name : {"/a.h", "/b.h"})
            if (FILE* file = std::fopen((folder.path() + name).c_str(), "w"))
                std::fclose(file);
        auto* made = new DezXRefManager;
        made->AddXRefProject("fuzz", folder.path().c_str());
        return made;
    }();
    return *resolver;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    DezProcessorShaderDependency::FilePathList list;
    DezProcessorShaderDependency::ScanIncludes(text.data(), text.size(), Resolver(), list);
    std::string rewritten = text;
    for (size_t i = 0; i < list.Size(); ++i)
    {
        const char* directive = list[i].mDirective.Buffer();
        if (std::strncmp(directive, "#include", 8) != 0 || text.find(directive) == std::string::npos)
            std::abort();
        if (list[i].mResolvedPath.IsEmpty())
            std::abort();
        const char last = directive[std::strlen(directive) - 1];
        if (last != '"' && last != '>')
            std::abort();
        DezProcessorShaderDependency::ReplaceDirective(rewritten, directive, "#include \"x.h\"");
    }
    return 0;
}
