// The IFF file on the FL library's 32-bit family ("FOR4" groups, 4-byte sizes).
#pragma once

#include "components/iff/awifffilet.h"

class awIffFile4 : public awIffFileT<awIffFamily4>
{
public:
    awIffFile4() = default; ///< no file
    /// Opens at once (see open).
    awIffFile4(const char* name, const char* mode, uint32_t creator = 0, uint32_t type = 0);
    virtual void initInheritance(_FLfile* handle); ///< adopts an FL file handle (closing a held one)
};

/// Forwards to the FL 32-bit chunk and group functions of the same names.
class awFlibWrapper
{
public:
    virtual ~awFlibWrapper() = default; ///< nothing to release
    int FLWbgnput(_FLfile* f, uint32_t id, int32_t size) { return FLbgnput(f, id, size); } ///< FLbgnput
    int FLWendput(_FLfile* f) { return FLendput(f); } ///< FLendput
    int FLWputchunk(_FLfile* f, uint32_t id, int32_t size, const void* data) { return FLputchunk(f, id, size, data); } ///< FLputchunk
    int FLWputchunkTyped(_FLfile* f, uint32_t id, int32_t size, const void* data, uint32_t type) { return FLputchunkTyped(f, id, size, data, type); } ///< FLputchunkTyped
    int FLWbgnwgroup(_FLfile* f, uint32_t id, uint32_t type) { return FLbgnwgroup(f, id, type); } ///< FLbgnwgroup
    int FLWendwgroup(_FLfile* f) { return FLendwgroup(f); } ///< FLendwgroup
    int FLWbgnget(_FLfile* f, uint32_t* id, int32_t* size) { return FLbgnget(f, id, size); } ///< FLbgnget
    void* FLWgetchunk(_FLfile* f, uint32_t* id, int32_t* size) { return FLgetchunk(f, id, size); } ///< FLgetchunk
    int FLWbgnrgroup(_FLfile* f, uint32_t* id, uint32_t* type) { return FLbgnrgroup(f, id, type); } ///< FLbgnrgroup
    int FLWskipgroup(_FLfile* f) { return FLskipgroup(f); } ///< FLskipgroup
};
