// A byte buffer opened as a DEZ project with either record width: every
// section, field, instance, value and nested block is walked and read in every
// type. Bad input may fail to open or read as neutral values, never crash,
// hang or allocate beyond what it holds.
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezmemoryfile.h"
#include "diviva/objects/dezstatus.h"

#include <cstdint>
#include <cstring>

using namespace diviva;

namespace
{
// Opens the input once per record width and walks each section's fields depth first, going down
// into nested blocks. What the getters return is mostly hashed into this volatile sink, so the
// memory behind each pointer is really read and the compiler cannot drop the work. Fixed caps on
// sections, fields, instances, values and depth bound the run whatever counts the input claims.
volatile uint64_t gSink;

// A null pointer skips the loop whatever the size, so getters may return null.
void Consume(const void* data, size_t size)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint64_t h = 0;
    for (size_t i = 0; p && i < size; ++i)
        h = h * 31 + p[i];
    gSink = gSink + h;
}

// A non-null pointer with a count of zero or less still has one element read, so getters must
// point at a readable T even then.
template <typename T> void ConsumeArray(const T* values, int count)
{
    if (count > 0)
        Consume(values, static_cast<size_t>(count) * sizeof(T));
    else if (values)
        Consume(values, sizeof(T));
}

// Each pass makes ten reads: one by type code, eight scalar getters and a final int array. With a
// count of 1, most therefore ask beyond the last value. Floats are only compared with zero, since
// casting NaN or an out-of-range value to an integer is undefined.
void ReadValues(DezIO& io)
{
    int count = io.FieldReadGetCount();
    for (int v = 0; v < count && v < 64; ++v)
    {
        char type = io.FieldReadGetType();
        int n = 0;
        switch (type)
        {
        case 'b':
            ConsumeArray(io.FieldReadArrayB(n), n);
            break;
        case 'c':
            ConsumeArray(io.FieldReadArrayBytes(n), n);
            break;
        case 'h':
            ConsumeArray(io.FieldReadArrayShort(n), n);
            break;
        case 'i':
            ConsumeArray(io.FieldReadArrayI(n), n);
            break;
        case 'l':
            ConsumeArray(io.FieldReadArrayLL(n), n);
            break;
        case 'f':
            ConsumeArray(io.FieldReadArrayF(n), n);
            break;
        case 'd':
            ConsumeArray(io.FieldReadArrayD(n), n);
            break;
        case 'a':
            ConsumeArray(io.FieldReadArrayD(n), n);
            break;
        case 'R':
        {
            int size = 0;
            // A negative size becomes 0 here; cast directly, -1 would turn into the largest
            // size_t.
            Consume(io.FieldReadR(&size), static_cast<size_t>(size > 0 ? size : 0));
            break;
        }
        default:
        {
            // Unknown type codes land here too, so the text must be non-null and terminated for
            // strlen.
            const char* text = io.FieldReadC();
            Consume(text, std::strlen(text));
            break;
        }
        }
        // The other getters on the same value (the read index moves past it each time).
        gSink = gSink + static_cast<uint64_t>(io.FieldReadI()) + static_cast<uint64_t>(io.FieldReadLL()) +
                static_cast<uint64_t>(io.FieldReadF() != 0) + static_cast<uint64_t>(io.FieldReadD() != 0) +
                static_cast<uint64_t>(io.FieldReadT().Get()) + static_cast<uint64_t>(io.FieldReadShort()) +
                static_cast<uint64_t>(io.FieldReadByte()) + static_cast<uint64_t>(io.FieldReadCH());
        int n2 = 0;
        ConsumeArray(io.FieldReadArrayI(n2), n2);
    }
}

void Walk(DezIO& io, int depth)
{
    int fields = io.FieldGetCount();
    for (int f = 0; f < fields && f < 256; ++f)
    {
        const char* name = io.FieldGetName(f);
        if (!name)
            continue;
        int instances = io.FieldGetInstanceCount(name);
        for (int k = 0; k < instances && k < 64; ++k)
        {
            if (!io.FieldReadBegin(f, k))
                continue;
            ReadValues(io);
            // Opened again because ReadValues has moved the read index on.
            if (!io.FieldReadBegin(f, k))
                continue;
            int n = 0;
            ConsumeArray(io.FieldReadArrayD(n), n);
            // Sections start at depth 0, so the deepest Walk runs at 32 and opens no further
            // block. The end call is made only after a successful begin.
            if (depth < 32 && io.FieldReadIsBlock() && io.FieldReadBlockBegin())
            {
                Walk(io, depth + 1);
                io.FieldReadBlockEnd();
            }
            io.FieldReadEnd();
        }
    }
    gSink = gSink + static_cast<uint64_t>(io.FieldReadI("Version", 3));
}

void OpenAndWalk(const uint8_t* data, size_t size, DezIO::BinaryType type)
{
    // The file outlives the project that reads it.
    DezReadOnlyMemoryFile file(data, size);
    DezStatus status;
    DezIO io(type, status);
    io.Dez7Support(true);
    DezIOFileHeaderInfo info;
    if (!io.ProjectOpen(&file, nullptr, true, false, &info))
        return;
    // Extension sections plus the main one: 2 extensions give indexes 0 to 2.
    int sections = io.ProjectGetExtensionSectionCount() + 1;
    for (int s = 0; s < sections && s < 8; ++s)
    {
        if (!io.ProjectOpenSection(s))
            continue;
        // The result is ignored, so the walk goes on either way.
        io.CheckPassword("");
        Walk(io, 0);
        io.FieldReadResetPosition();
        io.ProjectCloseSection();
    }
    io.ProjectClose();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OpenAndWalk(data, size, DezIO::eBinary32);
    OpenAndWalk(data, size, DezIO::eBinary64);
    return 0;
}
