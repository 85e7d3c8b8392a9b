// Helpers of the container-reading tests: bytes written by the field writer,
// opened again through a read-only memory file.
#pragma once

#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezmemoryfile.h"
#include "diviva/fileio/dezcontainer/tests/dezwritefixture.h"

#include <functional>
#include <memory>

namespace diviva::testing
{

enum class Form
{
    Binary32,
    Binary64,
    Ascii
};

inline const char* FormName(Form f)
{
    return f == Form::Binary32 ? "binary32" : (f == Form::Binary64 ? "binary64" : "ascii");
}

inline DezIO::BinaryType WidthOf(Form f)
{
    return f == Form::Binary32 ? DezIO::eBinary32 : DezIO::eBinary64;
}

/// Writes a file of the given form: `body` writes the main section's fields.
inline Bytes WriteFile(Form form, const std::function<void(DezIO&)>& body, int version = 0,
                       bool compress = false)
{
    if (version == 0)
        version = form == Form::Binary32 ? 7400 : 7700;
    MemoryProject p(WidthOf(form), form != Form::Ascii, version, true);
    p.io.CompressArrays(compress);
    body(p.io);
    return p.Close();
}

/// A project opened for reading on bytes it keeps alive.
struct ReadProject
{
    Bytes bytes;
    DezStatus status;
    DezIO io;
    std::unique_ptr<DezReadOnlyMemoryFile> file;
    bool opened = false;

    ReadProject(const Bytes& data, DezIO::BinaryType type, bool openMain = true, bool dez7 = true,
                DezIOFileHeaderInfo* info = nullptr)
        : bytes(data), io(type, status)
    {
        io.Dez7Support(dez7);
        file = std::make_unique<DezReadOnlyMemoryFile>(bytes.data(), bytes.size());
        opened = io.ProjectOpen(file.get(), nullptr, false, openMain, info);
    }
    ~ReadProject() { io.ProjectClose(); }
};

} // namespace diviva::testing
