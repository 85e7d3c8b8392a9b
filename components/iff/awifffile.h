// The object interface to one open IFF file: `awIffFile` is abstract;
// `awIffFile4` (awifffile4.h) works on the FL library's 32-bit family ("FOR4"
// groups), `awIffFile8` (awifffile8.h) on the 64-bit family ("FOR8" groups).
// Sizes are unsigned 32-bit and offsets signed 32-bit in this interface for both.
// Results are those of the FL functions; operations on a closed object return 0,
// false, or -1 for close and quickClose.
#pragma once

#include <cstddef>
#include <cstdint>

#include "components/iff/awifftag.h"

class awIffFile;

/// Callback of a group: the file, the group identifier and its type.
typedef int (*awIffGroupCallback)(awIffFile* file, const awIffTag& id, const awIffTag& type);
/// Callback of a chunk: the file, the chunk tag and its size.
typedef int (*awIffLeafCallback)(awIffFile* file, const awIffTag& tag, unsigned size);

class awIffFile
{
public:
    /// Selects a group identifier for getTag.
    enum MayaIffTag
    {
        kFormTag = 0, ///< the form identifier (any value but 1 and 2)
        kCatTag = 1,  ///< the catalogue identifier
        kListTag = 2  ///< the list identifier
    };

    awIffFile() = default;        ///< no callbacks
    virtual ~awIffFile() = default; ///< the variants close an open file
    awIffFile(const awIffFile&) = delete;
    awIffFile& operator=(const awIffFile&) = delete;

    virtual bool open(const char* name, const char* mode, uint32_t creator = 0, uint32_t type = 0) = 0; ///< opens; true when a file resulted
    virtual bool reopen(const char* name, const char* mode) = 0; ///< reopens on the current handle
    virtual bool isActive() const = 0;        ///< a file is held
    virtual bool fileError() const = 0;       ///< the underlying stream's error indicator
    virtual int close() = 0;                  ///< closes (completing open groups); -1 without a file
    virtual int quickClose() = 0;             ///< closes without completing; -1 without a file
    virtual int flush() = 0;                  ///< empties the write buffer; the system error number
    virtual int seek(int offset, int whence) = 0; ///< FLseek
    virtual int tell() = 0;                   ///< FLtell
    virtual unsigned size() const = 0;        ///< the recorded length; 0 without a file
    virtual int setTmp(bool on) = 0;          ///< FLsettmp
    virtual bool isTtyFile() = 0;             ///< FListtyfile
    virtual unsigned read(void* buffer, unsigned n) = 0;  ///< FLread
    virtual unsigned get(void* buffer, unsigned n) = 0;   ///< FLget
    virtual void* beginRead(unsigned n) = 0;              ///< FLbgnread
    virtual int unread(const void* data, unsigned n) = 0; ///< FLunread
    virtual int unget(const void* data, unsigned n) = 0;  ///< FLunget
    virtual unsigned write(const void* data, unsigned n) = 0; ///< FLwrite
    virtual unsigned put(const void* data, unsigned n) = 0;   ///< FLput
    virtual void* beginWrite(unsigned n) = 0;             ///< FLbgnwrite
    virtual int endWrite(unsigned n) = 0;                 ///< FLendwrite
    virtual void* insertBytes(int n) = 0;                 ///< FLinsbytes
    virtual int beginGet(awIffTag& tag, unsigned& size) = 0; ///< FLbgnget: 0, 31, 1 or an error
    virtual int endGet() = 0;                             ///< FLendget
    virtual void* sharedGet(unsigned n) = 0;              ///< FLsget
    virtual int beginPut(const awIffTag& tag, unsigned size) = 0; ///< FLbgnput
    virtual int beginPut(const awIffTag& tag) = 0;        ///< FLbgnput with the size unknown
    virtual int endPut() = 0;                             ///< FLendput
    virtual void* getChunk(awIffTag& tag, unsigned& size) = 0;  ///< FLgetchunk (shared buffer)
    virtual void* readChunk(awIffTag& tag, unsigned& size) = 0; ///< FLreadchunk (caller frees with FLfree)
    virtual int putChunk(const awIffTag& tag, unsigned size, const void* data) = 0; ///< FLputchunk
    /// getChunk of a chunk starting with a type word: type receives it, the result
    /// points after it and size is reduced by 4; no data gives null.
    virtual void* getTypedChunk(awIffTag& tag, unsigned& size, awIffTag& type) = 0;
    /// The same into a new block of size bytes (caller frees with FLfree).
    virtual void* readTypedChunk(awIffTag& tag, unsigned& size, awIffTag& type) = 0;
    virtual int putTypedChunk(const awIffTag& tag, unsigned size, const void* data, const awIffTag& type) = 0; ///< chunk of size + 4
    virtual void* beginWriteBufferedChunk(const awIffTag& tag, unsigned size) = 0; ///< FLbgnwbchunk
    virtual int endWriteBufferedChunk(unsigned size) = 0;   ///< FLendwbchunk
    virtual int beginReadGroup(awIffTag& id, awIffTag& type) = 0; ///< FLbgnrgroup (0 when entered)
    virtual int endReadGroup() = 0;                         ///< FLendrgroup
    virtual int beginWriteGroup(const awIffTag& id, const awIffTag& type) = 0; ///< FLbgnwgroup
    virtual int endWriteGroup() = 0;                        ///< FLendwgroup
    virtual int skipGroup() = 0;                            ///< FLskipgroup
    virtual char* getString(char* buffer, unsigned n) = 0;  ///< FLgets
    virtual int putString(const char* text) = 0;           ///< FLputs
    virtual int putString(const char* text, unsigned n) = 0; ///< FLputs of the whole text
    virtual size_t memoryInfo(size_t* overhead) = 0;        ///< FLfminfo
    virtual awIffTag getTag(int kind) const = 0;            ///< the family's FOR, CAT or LIS tag
    virtual void setIsImage(unsigned flag) = 0;             ///< sets the image flag
    virtual unsigned isImage() const = 0;                   ///< the image flag

    /// Takes a big-endian unsigned 32-bit value; returns the advanced position.
    static const unsigned char* popTuInt32(uint32_t& value, unsigned& remaining, const unsigned char* position);
    /// Takes one byte.
    static const unsigned char* popTbyte(unsigned char& value, unsigned& remaining, const unsigned char* position);
    /// Takes one byte, true when it equals 1.
    static const unsigned char* popbool(bool& value, unsigned& remaining, const unsigned char* position);

protected:
    awIffGroupCallback fFormCallback = nullptr; ///< form callback
    awIffGroupCallback fListCallback = nullptr; ///< list callback
    awIffLeafCallback fLeafCallback = nullptr;  ///< leaf callback
};
