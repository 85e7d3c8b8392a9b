// A byte buffer opened as a DEZ project whose every field of the main section is
// offered as an embedded media file to an embedded-file callback that takes or
// refuses the bytes in memory, so nothing is written to disk. Hostile names,
// raw values of any size and values of other types must gather safely.
#include "diviva/fileio/dezcallback.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezmemoryfile.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"

#include <cstdint>

using namespace diviva;

namespace
{
volatile uint64_t gSink;

DezCallback::State Take(void* user, DezClassId, const char* name, const void* data, size_t size)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint64_t h = size;
    for (size_t i = 0; p && i < size; i += 4096)
        h = h * 31 + p[i];
    if (size > 0)
        h += p[size - 1];
    for (const char* c = name; c && *c; ++c)
        h = h * 31 + static_cast<unsigned char>(*c);
    gSink = gSink + h;
    // Alternate between taking and refusing, never leaving the bytes to the disk.
    int& turn = *static_cast<int*>(user);
    return (turn++ & 1) ? DezCallback::eRefused : DezCallback::eHandled;
}

/// One manager and callback for the process, destroyed at exit.
struct Hook
{
    int turn = 0;
    DezManager* manager = DezManager::Create();
    DezEmbeddedFileCallback* callback = DezEmbeddedFileCallback::Create(manager, "fuzz");
    Hook() { callback->RegisterReadFunction(&Take, &turn); }
    ~Hook() { manager->Destroy(); }
};

DezEmbeddedFileCallback* Callback()
{
    static Hook hook;
    return hook.callback;
}

void OpenAndExtract(const uint8_t* data, size_t size, DezIO::BinaryType type)
{
    DezReadOnlyMemoryFile file(data, size);
    DezStatus status;
    DezIO io(type, status);
    io.Dez7Support(true);
    io.SetEmbeddedFileCallback(Callback());
    if (!io.ProjectOpen(&file, nullptr, false, true))
        return;
    int fields = io.FieldGetCount();
    for (int f = 0; f < fields && f < 256; ++f)
    {
        for (int k = 0; k < 4; ++k)
        {
            if (!io.FieldReadBegin(f, k))
                break;
            // The first value names the media, as the readers store it.
            DezString name(io.FieldReadC());
            DezString relative;
            bool extracted = false;
            gSink = gSink + io.FieldReadEmbeddedFile(name, relative, nullptr, &extracted) + extracted;
            io.FieldReadEnd();
        }
    }
    io.ProjectClose();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OpenAndExtract(data, size, DezIO::eBinary32);
    OpenAndExtract(data, size, DezIO::eBinary64);
    return 0;
}
