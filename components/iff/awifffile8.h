// The IFF file on the FL library's 64-bit family ("FOR8" groups, 8-byte sizes;
// sizes are cut to 32 bits in this interface).
#pragma once

#include "components/iff/awifffilet.h"

class awIffFile8 : public awIffFileT<awIffFamily8>
{
public:
    awIffFile8() = default; ///< no file
    /// Opens at once (see open).
    awIffFile8(const char* name, const char* mode, uint32_t creator = 0, uint32_t type = 0);
};

/// Forwards to the FL 64-bit chunk and group functions of the same names.
class awFlibWrapper8
{
public:
    virtual ~awFlibWrapper8() = default; ///< nothing to release
    int FLWbgnput(_FLfile8* f, uint32_t id, int64_t size) { return FLbgnput8(f, id, size); } ///< FLbgnput8
    int FLWendput(_FLfile8* f) { return FLendput8(f); } ///< FLendput8
    int FLWputchunk(_FLfile8* f, uint32_t id, int64_t size, const void* data) { return FLputchunk8(f, id, size, data); } ///< FLputchunk8
    int FLWputchunkTyped(_FLfile8* f, uint32_t id, int64_t size, const void* data, uint32_t type) { return FLputchunkTyped8(f, id, size, data, type); } ///< FLputchunkTyped8
    int FLWbgnwgroup(_FLfile8* f, uint32_t id, uint32_t type) { return FLbgnwgroup8(f, id, type); } ///< FLbgnwgroup8
    int FLWendwgroup(_FLfile8* f) { return FLendwgroup8(f); } ///< FLendwgroup8
    int FLWbgnget(_FLfile8* f, uint32_t* id, int64_t* size) { return FLbgnget8(f, id, size); } ///< FLbgnget8
    void* FLWgetchunk(_FLfile8* f, uint32_t* id, int64_t* size) { return FLgetchunk8(f, id, size); } ///< FLgetchunk8
    int FLWbgnrgroup(_FLfile8* f, uint32_t* id, uint32_t* type) { return FLbgnrgroup8(f, id, type); } ///< FLbgnrgroup8
    int FLWskipgroup(_FLfile8* f) { return FLskipgroup8(f); } ///< FLskipgroup8
};
