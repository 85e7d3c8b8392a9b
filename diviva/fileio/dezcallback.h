// Callbacks an application registers to take over work of the file layer.
//
// DezCallback holds a table of function addresses, each with a user-data value,
// and a data hint (a class identifier) that the caller sets before triggering.
// DezEmbeddedFileCallback offers embedded media to the application: the bytes of
// each media file read from a DEZ file, and a request for the bytes of each media
// file about to be written into one.
#pragma once

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezclassid.h"
#include "diviva/objects/dezobject.h"

#include <cstddef>

namespace diviva
{

class DezCallback : public DezObject
{
    // Registered without an allocator: Create answers null.
    DEZ_OBJECT_DECLARE(DezCallback, DezObject)

public:
    /// Answer of every triggered function. The underlying type is fixed so that
    /// any answer an application function returns is a defined value.
    enum State : int
    {
        eRefused = 0,    ///< nothing written (write), reading the media fails (read)
        eNotHandled = 1, ///< the project goes on with the file on disk
        eHandled = 2     ///< the function supplied (write) or consumed (read) the bytes
    };

    /// Appends a function and its user data; -1 when the address is already
    /// registered or the two tables disagree on the new index.
    int AddCallback(unsigned long long function, unsigned long long userData);
    /// False for an index outside either table.
    bool GetCallback(int index, unsigned long long& function, unsigned long long& userData) const;
    /// The class id handed to every triggered function.
    void SetDataHint(DezClassId hint) { mDataHint = hint; }
    DezClassId GetDataHint() const { return mDataHint; }
    /// Number of registered functions.
    int GetCallbackCount() const { return mCallbacks.GetCount(); }

protected:
    void Construct(const DezObject* from) override;
    void Destruct(bool recursive) override;

    DezArray<unsigned long long> mCallbacks;
    DezArray<unsigned long long> mUserData;
    DezClassId mDataHint;
};

class DezEmbeddedFileCallback : public DezCallback
{
    DEZ_OBJECT_DECLARE(DezEmbeddedFileCallback, DezCallback)

public:
    /// Receives an embedded file's bytes while a file is read; the bytes are the
    /// caller's and valid only during the call.
    using ReadFunction = State (*)(void* userData, DezClassId dataHint, const char* fileName,
                                   const void* data, size_t size);
    /// Asked for a media file's bytes while a file is written; bytes it supplies
    /// stay its own and must stay valid until the writer has copied them.
    using WriteFunction = State (*)(void* userData, DezClassId dataHint, const char* fileName,
                                    const void** data, size_t* size);

    /// Registers (or replaces in place) the read function; its index, or -1 for a
    /// null function or an address already registered as another function.
    int RegisterReadFunction(ReadFunction function, void* userData);
    /// The same for the write function.
    int RegisterWriteFunction(WriteFunction function, void* userData);

    /// Offers read bytes; eRefused when no read function is registered.
    State Trigger(const char* fileName, const void* data, size_t size) const;
    /// Asks for bytes to write; eRefused when no write function is registered.
    State Trigger(const char* fileName, const void** data, size_t* size) const;

    /// Takes the other callback's functions, user data and data hint.
    DezObject& Copy(const DezObject& other) override;

protected:
    void Construct(const DezObject* from) override;

private:
    int Register(int& index, unsigned long long function, void* userData);

    int mReadFunction = -1;
    int mWriteFunction = -1;
};

} // namespace diviva
