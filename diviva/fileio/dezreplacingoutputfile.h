// An output file written beside its target and renamed onto it once complete, so a
// failed write leaves no partial file and never damages the file it was to replace;
// and the six-decimal number format the text writers put into it.
#pragma once

#include "diviva/objects/dezstring.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace diviva
{

class DezFile;

/// The most bytes DezFormatFixed6 writes.
constexpr size_t kFixed6Max = 352;
/// Writes `value` as "%.6f" writes it in the "C" locale: correctly rounded to six
/// decimals (ties to even), a "-" for every value with the sign bit (-0 included);
/// returns the end. `out` must hold kFixed6Max bytes.
char* DezFormatFixed6(double value, char* out);

/// A file written under a temporary name beside its target and renamed onto the
/// target by Commit; text is buffered and every write failure remembered.
class DezReplacingOutputFile
{
public:
    DezReplacingOutputFile() = default;
    /// Removes an uncommitted temporary file.
    ~DezReplacingOutputFile();
    DezReplacingOutputFile(const DezReplacingOutputFile&) = delete;
    DezReplacingOutputFile& operator=(const DezReplacingOutputFile&) = delete;

    /// Creates the temporary file beside `target`; false when it cannot be made. The
    /// finished file's permissions are narrowed to the bits of `modeLimit`.
    bool Create(const char* target, bool binary, unsigned modeLimit = 07777);
    bool IsOpen() const { return mFile != nullptr; }
    /// Appends bytes.
    void Append(const char* text, size_t size);
    void Append(const char* text);
    /// A number with six decimals, as "%lf" writes it in the "C" locale.
    void AppendFixed(double value);
    void AppendInt(long long value);
    /// The keyword and three numbers with six decimals, then a line feed.
    void AppendLine(const char* keyword, double a, double b, double c);
    /// Writes out and closes the temporary file; false (temporary file removed) when
    /// anything failed, a number that is not finite written included.
    bool Finish();
    /// Finishes and renames onto the target; false (temporary file removed) when
    /// anything failed.
    bool Commit();
    /// Whether a temporary file waits to take the target's name.
    bool IsPending() const { return !mTemporary.IsEmpty(); }
    /// Closes and removes the temporary file.
    void Abandon();
    /// Whether a write has failed so far.
    bool Failed() const { return mFailed; }
    const DezString& GetTarget() const { return mTarget; }

private:
    static constexpr size_t kBufferSize = 1 << 20;
    void Flush();
    /// Room for `size` bytes at the end of the buffer (written out first when full).
    char* Reserve(size_t size);

    DezFile* mFile = nullptr;
    DezString mTarget;
    DezString mTemporary;
    std::unique_ptr<char[]> mData; ///< kBufferSize bytes once used
    size_t mSize = 0;             ///< bytes of mData in use
    bool mFailed = false;
    uint64_t mNonFiniteStart = 0; ///< the process's count of non-finite numbers at Create
};

} // namespace diviva
