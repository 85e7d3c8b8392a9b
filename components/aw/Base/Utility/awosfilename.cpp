/*
 * Turns path text into one canonical spelling and cuts it into folder, name, trunk and suffix. New
 * text goes through assign, which runs canonicalize with the current fSep, so fName already has
 * its final form when it is read or copied. The part accessors share split, which fills fParts on
 * first use, and each change of fName drops fParts again. Canonicalizing looks at the text alone;
 * only getCwd, setCwd and makeDir ask the system.
 */
#include "components/aw/Base/Utility/awosfilename.h"

#include <sys/stat.h>
#include <unistd.h>

#include "components/aw/Base/Utility/awstringctype.h"

namespace awOS
{

using awString::IString;

struct Filename::Parts
{
    IString prefix;
    IString dirname;
    IString basename;
    IString baseTrunk;
    IString baseSuffix;
};

Filename::Filename() = default;

Filename::Filename(const IString& name)
{
    assign(name);
}

Filename::Filename(const IString& name, wchar_t sep) : fSep(sep)
{
    assign(name);
}

// The byte goes through unsigned char because a plain char may be signed, and a value above 127
// would then widen to a wrong wchar_t.
Filename::Filename(const awString::CString& name, char sep) : fSep(static_cast<unsigned char>(sep))
{
    assign(IString(name, awString::kMultibyte, nullptr));
}

Filename::Filename(const char* name, char sep) : fSep(static_cast<unsigned char>(sep))
{
    assign(IString(name, awString::kMultibyte, nullptr));
}

Filename::Filename(const IString& a, const IString& b)
{
    assign(a, b);
}

Filename::Filename(const Filename& a, const Filename& b)
{
    assign(a.fName, b.fName);
}

// fParts is not copied; the new object splits its own name when a part is first asked for.
Filename::Filename(const Filename& other) : fSep(other.fSep), fName(other.fName)
{
}

Filename& Filename::operator=(const Filename& other)
{
    if (this != &other)
    {
        fSep = other.fSep;
        fName = other.fName;
        fParts.reset();
    }
    return *this;
}

Filename& Filename::operator=(const IString& name)
{
    return assign(name);
}

// Defined here, where Parts is complete, because unique_ptr cannot delete the type that the header
// only declares.
Filename::~Filename() = default;

Filename& Filename::assign(const IString& name)
{
    // Built in a local first, so name may refer to fName itself.
    IString canonical;
    canonicalize(name, fSep, canonical);
    fName = std::move(canonical);
    fParts.reset();
    return *this;
}

Filename& Filename::assign(const IString& a, const IString& b)
{
    IString joined;
    if (a.length() == 0)
        joined = b;
    else if (b.length() == 0)
        joined = a;
    else
    {
        // A b that starts with "/" does no harm: "a" and "/x" give "a//x", which becomes "a/x".
        joined = a;
        joined.append(L'/');
        joined.append(b);
    }
    // Must come before assign, which reads fSep; a separator given earlier is replaced.
    fSep = L'/';
    return assign(joined);
}

void Filename::removeDuplicateSeparators(IString& text, wchar_t sep)
{
    // One pass keeping the first separator of every run.
    std::wstring out;
    const std::wstring& in = text.wstr();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        if (!(in[i] == sep && i > 0 && in[i - 1] == sep))
            out += in[i];
    if (out.size() != in.size())
        text.assign(out.c_str());
}

void Filename::removeTrailingSeparators(IString& text, wchar_t sep)
{
    unsigned length = text.length();
    // Stopping at one character keeps the root "/" from becoming empty.
    while (length > 1 && text[length - 1] == sep)
        --length;
    if (length != text.length())
        text.erase(length);
}

void Filename::removeSlashDotDotSlash(IString& text, wchar_t sep)
{
    // One left-to-right pass: characters move to `out`, and whenever `out` ends in
    // "/../" the step that rescanning from the start would take next is applied
    // there (the text before it holds no earlier occurrence). Every character is
    // dropped at most once, so the pass stays linear.
    const std::wstring& in = text.wstr();
    if (in.find(std::wstring(1, sep) + L".." + std::wstring(1, sep)) == std::wstring::npos)
        return;
    std::wstring out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size())
    {
        out += in[i++];
        const size_t n = out.size();
        if (n < 4 || out[n - 1] != sep || out[n - 2] != L'.' || out[n - 3] != L'.' || out[n - 4] != sep)
            continue;
        // p is the separator before the two dots and q the one before the folder they cancel. For
        // "/a/b/../c", out reaches "/a/b/../" with p = 4 and q = 2, so it shrinks to "/a/" and
        // ends as "/a/c". In "a/../b" no q exists, so out is emptied and "b" remains.
        const size_t p = n - 4;
        const size_t q = p == 0 ? std::wstring::npos : out.rfind(sep, p - 1);
        if (q != std::wstring::npos)
            out.resize(q + 1);
        else if (p == 1 && out[0] == L'.')
            out = L".." + std::wstring(1, sep);
        else if (p == 2 && out[0] == L'.' && out[1] == L'.')
        {
            // A leading "../../" has no folder to cancel, so the rest is taken over as it stands,
            // including later "x/../" pairs.
            out.append(in, i, std::wstring::npos);
            break;
        }
        else
            out.clear();
    }
    text.assign(out.c_str());
}

void Filename::canonicalize(const IString& in, wchar_t sep, IString& out)
{
    out = in;
    // Doubled separators go first, because the last step takes the text between two separators as
    // a folder: "a/b//../c" would lose only the empty piece and give "a/b/c" instead of "a/c".
    // Trailing ones go before that step too, so a final ".." stays: "a/b/../" ends as "a/b/..".
    removeDuplicateSeparators(out, sep);
    removeTrailingSeparators(out, sep);
    removeSlashDotDotSlash(out, sep);
}

const Filename::Parts& Filename::split() const
{
    // The references handed out by the accessors point into fParts and end with the next
    // assignment to this object.
    if (fParts)
        return *fParts;
    auto parts = std::make_unique<Parts>();
    const unsigned length = fName.length();
    if (length == 1 && fName[0] == fSep)
        parts->dirname = IString(fSep);
    else
    {
        const unsigned p = fName.rfind(fSep);
        if (p == IString::npos)
            parts->basename = fName;
        else if (p == 0)
        {
            parts->dirname = IString(fSep);
            parts->basename = fName.substr(1);
        }
        else
        {
            parts->dirname = fName.substr(0, p);
            parts->basename = fName.substr(p + 1);
        }
    }
    const IString& base = parts->basename;
    if (base.length() != 0 && !(base.length() == 1 && base[0] == L'.'))
    {
        // The last dot decides: "b.tar.gz" gives trunk "b.tar" and suffix "gz", while ".profile"
        // gives an empty trunk and suffix "profile".
        const unsigned d = base.rfind(L'.');
        if (d == IString::npos)
            parts->baseTrunk = base;
        else if (d == 0)
            parts->baseSuffix = base.substr(1);
        else
        {
            parts->baseTrunk = base.substr(0, d);
            parts->baseSuffix = base.substr(d + 1);
        }
    }
    fParts = std::move(parts);
    return *fParts;
}

const IString& Filename::prefix() const { return split().prefix; }
const IString& Filename::dirname() const { return split().dirname; }
const IString& Filename::basename() const { return split().basename; }
const IString& Filename::baseTrunk() const { return split().baseTrunk; }
const IString& Filename::baseSuffix() const { return split().baseSuffix; }

std::vector<IString> Filename::components() const
{
    const Parts& p = split();
    return {p.prefix, p.dirname, p.basename, p.baseTrunk, p.baseSuffix};
}

bool Filename::isAbsolute() const
{
    return fName.length() != 0 && fName[0] == L'/';
}

bool Filename::getCwd()
{
    char buffer[4096];
    fSep = L'/';
    if (!::getcwd(buffer, sizeof buffer))
    {
        assign(IString());
        return false;
    }
    assign(IString(buffer, awString::kMultibyte, nullptr));
    return true;
}

bool Filename::setCwd() const
{
    return ::chdir(fName.asUTF8()) == 0;
}

bool Filename::makeDir() const
{
    return ::mkdir(fName.asUTF8(), 0777) == 0;
}

IString Filename::join(const IString& a, const IString& b)
{
    return Filename(a, b).name();
}

IString Filename::join(const IString& a, const IString& b, const IString& c)
{
    return Filename(join(a, b), c).name();
}

IString Filename::join(const IString& a, const IString& b, const IString& c, const IString& d)
{
    // Each pair is made canonical before the two are joined: "a", "b", "..", "d" become "a/b" and
    // "../d", then "a/d".
    return Filename(join(a, b), join(c, d)).name();
}

bool isWindowsReservedDeviceName(const Filename& name)
{
    // A copy, since toUpperCase changes the text in place. "con.txt" matches through its trunk
    // "con", but "con.tar.gz" has the trunk "con.tar" and does not.
    IString trunk = name.baseTrunk();
    trunk.toUpperCase();
    const std::wstring& t = trunk.wstr();
    if (t.size() == 3)
        return t == L"CON" || t == L"PRN" || t == L"AUX" || t == L"NUL";
    if (t.size() == 4)
        return (t.compare(0, 3, L"COM") == 0 || t.compare(0, 3, L"LPT") == 0) && awString::isDigit(t[3]);
    return false;
}

} // namespace awOS
