// A file name held in canonical form (no doubled or trailing separators, "x/../"
// resolved), split on request into folder, name, trunk and extension.
#pragma once

#include <memory>
#include <vector>

#include "components/aw/Base/Utility/awstring.h"

namespace awOS
{

class Filename
{
public:
    Filename();                                               ///< empty, separator "/"
    Filename(const awString::IString& name);                  ///< separator "/", canonical name
    Filename(const awString::IString& name, wchar_t sep);     ///< the given separator
    Filename(const awString::CString& name, char sep);        ///< bytes decoded with kMultibyte
    Filename(const char* name, char sep);                     ///< bytes decoded with kMultibyte
    Filename(const awString::IString& a, const awString::IString& b); ///< a joined with b
    Filename(const Filename& a, const Filename& b);           ///< a joined with b
    Filename(const Filename& other);                          ///< copies separator and name
    Filename& operator=(const Filename& other);               ///< copies separator and name
    Filename& operator=(const awString::IString& name);       ///< canonical form of name
    virtual ~Filename();                                      ///< frees the parts

    Filename& assign(const awString::IString& name);          ///< canonical form of name
    /// a, "/", b (an empty side is left out), made canonical with "/".
    Filename& assign(const awString::IString& a, const awString::IString& b);

    const awString::IString& name() const { return fName; }  ///< the canonical name
    const wchar_t* asWChar() const { return fName.asWChar(); } ///< the name as wide text
    wchar_t sep() const { return fSep; }                      ///< the separator

    const awString::IString& prefix() const;     ///< always empty here (drive or volume)
    const awString::IString& dirname() const;    ///< the folder part
    const awString::IString& basename() const;   ///< the part after the last separator
    const awString::IString& baseTrunk() const;  ///< basename before its last dot
    const awString::IString& baseSuffix() const; ///< basename after its last dot
    std::vector<awString::IString> components() const; ///< prefix, dirname, basename, trunk, suffix
    bool isAbsolute() const;                     ///< not empty and starts with "/"

    bool getCwd();    ///< becomes the working folder (empty when it cannot be read)
    bool setCwd() const;   ///< changes the working folder to this name
    bool makeDir() const;  ///< creates the folder, mode 0777 less the umask

    static wchar_t separator() { return L'/'; }     ///< "/"
    static wchar_t pathSeparator() { return L':'; } ///< separator of folder lists
    static unsigned maxLength() { return 4096; }    ///< longest name handled

    /// out = canonical form of in for separator sep.
    static void canonicalize(const awString::IString& in, wchar_t sep, awString::IString& out);
    static void removeDuplicateSeparators(awString::IString& text, wchar_t sep); ///< runs of separators become one
    static void removeTrailingSeparators(awString::IString& text, wchar_t sep);  ///< "/" itself stays
    static void removeSlashDotDotSlash(awString::IString& text, wchar_t sep);    ///< resolves "x/../"
    static awString::IString join(const awString::IString& a, const awString::IString& b); ///< a joined with b
    static awString::IString join(const awString::IString& a, const awString::IString& b,
                                  const awString::IString& c); ///< (a, b) joined with c
    static awString::IString join(const awString::IString& a, const awString::IString& b,
                                  const awString::IString& c, const awString::IString& d); ///< (a, b) with (c, d)

private:
    struct Parts;
    const Parts& split() const;

    wchar_t fSep = L'/';
    awString::IString fName;
    mutable std::unique_ptr<Parts> fParts;
};

/// True for names whose trunk is a device reserved on Windows (CON, PRN, AUX, NUL,
/// COM0-9, LPT0-9), in any case.
bool isWindowsReservedDeviceName(const Filename& name);

} // namespace awOS
