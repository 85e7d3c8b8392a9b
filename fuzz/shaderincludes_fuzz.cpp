// The include scan of shader sources on arbitrary bytes: every directive found lies
// inside the text, starts with "#include" and ends with its closing delimiter, its
// name resolves to a path, and rewriting the found directives never reads or writes out of
// bounds, whatever the delimiters, zero bytes or unfinished directives.
#include "diviva/objects/dezxref.h"
#include "diviva/sceneutils/dezprocessorshader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace diviva;

namespace
{

std::string gFolder = "/tmp/dez.fuzz.includesXXXXXX";

void RemoveFolder()
{
    for (const char* name : {"/a.h", "/b.h"})
        std::remove((gFolder + name).c_str());
    std::remove(gFolder.c_str());
}

// A folder holding "a.h" and "b.h", made once per process, as the project the
// include names resolve against.
const DezXRefManager& Resolver()
{
    static DezXRefManager* resolver = [] {
        if (!mkdtemp(gFolder.data()))
            std::abort();
        std::atexit(RemoveFolder);
        for (const char* name : {"/a.h", "/b.h"})
            if (FILE* file = std::fopen((gFolder + name).c_str(), "w"))
                std::fclose(file);
        auto* made = new DezXRefManager;
        made->AddXRefProject("fuzz", gFolder.c_str());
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
