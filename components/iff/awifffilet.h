// The two IFF file variants share one implementation over their FL family.
#pragma once

#include "components/iff/awifffile.h"
#include "components/iff/flib.h"

/// The FL 32-bit family, for awIffFile4.
struct awIffFamily4
{
    using Handle = _FLfile; ///< the FL file record
};

/// The FL 64-bit family, for awIffFile8.
struct awIffFamily8
{
    using Handle = _FLfile8; ///< the FL file record
};

template <class Family>
class awIffFileT : public awIffFile
{
public:
    using Handle = typename Family::Handle; ///< the FL file record

    awIffFileT() = default;                  ///< no file
    ~awIffFileT() override;                  ///< closes an open file

    bool open(const char* name, const char* mode, uint32_t creator = 0, uint32_t type = 0) override; ///< FLopenCreatorType
    bool reopen(const char* name, const char* mode) override; ///< FLreopen
    bool isActive() const override { return fFile != nullptr; } ///< a file is held
    bool fileError() const override;         ///< the stream's error indicator
    int close() override;                    ///< FLclose; -1 without a file
    int quickClose() override;               ///< FLqclose; -1 without a file
    int flush() override;                    ///< FLflushBuffer; the system error number
    int seek(int offset, int whence) override; ///< FLseek
    int tell() override;                     ///< FLtell
    unsigned size() const override;          ///< the recorded length
    int setTmp(bool on) override;            ///< FLsettmp
    bool isTtyFile() override;               ///< FListtyfile
    unsigned read(void* buffer, unsigned n) override;  ///< FLread
    unsigned get(void* buffer, unsigned n) override;   ///< FLget
    void* beginRead(unsigned n) override;              ///< FLbgnread
    int unread(const void* data, unsigned n) override; ///< FLunread
    int unget(const void* data, unsigned n) override;  ///< FLunget
    unsigned write(const void* data, unsigned n) override; ///< FLwrite
    unsigned put(const void* data, unsigned n) override;   ///< FLput
    void* beginWrite(unsigned n) override;             ///< FLbgnwrite
    int endWrite(unsigned n) override;                 ///< FLendwrite
    void* insertBytes(int n) override;                 ///< FLinsbytes
    int beginGet(awIffTag& tag, unsigned& size) override; ///< FLbgnget
    int endGet() override;                             ///< FLendget
    void* sharedGet(unsigned n) override;              ///< FLsget
    int beginPut(const awIffTag& tag, unsigned size) override; ///< FLbgnput
    int beginPut(const awIffTag& tag) override;        ///< FLbgnput, size unknown
    int endPut() override;                             ///< FLendput
    void* getChunk(awIffTag& tag, unsigned& size) override;  ///< FLgetchunk
    void* readChunk(awIffTag& tag, unsigned& size) override; ///< FLreadchunk
    int putChunk(const awIffTag& tag, unsigned size, const void* data) override; ///< FLputchunk
    void* getTypedChunk(awIffTag& tag, unsigned& size, awIffTag& type) override;  ///< typed getChunk
    void* readTypedChunk(awIffTag& tag, unsigned& size, awIffTag& type) override; ///< typed readChunk
    int putTypedChunk(const awIffTag& tag, unsigned size, const void* data, const awIffTag& type) override; ///< FLputchunkTyped
    void* beginWriteBufferedChunk(const awIffTag& tag, unsigned size) override; ///< FLbgnwbchunk
    int endWriteBufferedChunk(unsigned size) override;   ///< FLendwbchunk
    int beginReadGroup(awIffTag& id, awIffTag& type) override; ///< FLbgnrgroup
    int endReadGroup() override;                         ///< FLendrgroup
    int beginWriteGroup(const awIffTag& id, const awIffTag& type) override; ///< FLbgnwgroup
    int endWriteGroup() override;                        ///< FLendwgroup
    int skipGroup() override;                            ///< FLskipgroup
    char* getString(char* buffer, unsigned n) override;  ///< FLgets
    int putString(const char* text) override;            ///< FLputs
    int putString(const char* text, unsigned n) override; ///< FLputs of the whole text
    size_t memoryInfo(size_t* overhead) override;        ///< FLfminfo
    awIffTag getTag(int kind) const override;            ///< FOR, CAT or LIS of the family
    void setIsImage(unsigned flag) override { fImage = flag; } ///< sets the image flag
    unsigned isImage() const override { return fImage; } ///< the image flag
    Handle* handle() const { return fFile; }             ///< the FL file, or null

protected:
    Handle* fFile = nullptr; ///< the open FL file
    unsigned fImage = 0;     ///< the image flag (nothing consults it)
};

extern template class awIffFileT<awIffFamily4>;
extern template class awIffFileT<awIffFamily8>;
