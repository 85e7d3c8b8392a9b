// Name encodings that make object names safe for a file format, and their decoders.
//
// Each function rewrites one name in place and says whether it changed it:
// "DEZASC" + three decimal digits escapes one byte, "DEZCHR" + five hexadecimal
// digits one character; "_ncl1_" + a counter marks a repeated name; "_ncl2_" with the
// "ul"/"lu" position masks marks a name that differs from another only in letter case.
// These spellings are shared with other formats' readers and writers: never change them.
#pragma once

#include "diviva/objects/dezstring.h"

#include <cstdint>

namespace diviva
{

class DezRenamingStrategyUtils
{
public:
    /// Escapes every character that is neither an ASCII letter or digit nor one of
    /// `permitted`; with `firstNotDigit` the first character must also not be a digit.
    /// Byte mode escapes each byte as "DEZASC%.3u" (bytes of 0x80 and above always);
    /// otherwise each UTF-8 character as "DEZCHR%.5X". True when anything was escaped.
    static bool EncodeNonAlpha(DezString& name, bool firstNotDigit, DezString permitted, bool byteMode);
    /// Decodes the "DEZASC" groups, or the "DEZCHR" groups when the name holds no
    /// "DEZASC" group; true when any group was decoded.
    static bool DecodeNonAlpha(DezString& name);
    /// Appends "_ncl1_" and the counter; always true.
    static bool EncodeDuplicate(DezString& name, int counter);
    /// Removes a "_ncl1_" suffix, or a trailing "(" digits ")" group, keeping a
    /// "_ncl2_" suffix that follows the cut; true when something was removed.
    static bool DecodeDuplicate(DezString& name);
    /// When `name` and `reference` differ only in letter case, makes `name` the
    /// reference followed by "_ncl2_" and the masks that restore it.
    static bool EncodeCaseInsensitive(DezString& name, DezString reference);
    /// Applies and removes a "_ncl2_" suffix; true when one was found.
    static bool DecodeCaseInsensitive(DezString& name);
    /// The text after the first "::", or the whole name when it has none.
    static DezString NoPrefixName(DezString name);
    static DezString NoPrefixName(const char* name);

    /// The "_ncl2_" suffix for a name that equals `earlier` ignoring case: bit
    /// (i mod 32) goes to the "ul" mask where `earlier` has an upper-case letter and
    /// the name a different byte, to "lu" otherwise. Bits are OR-ed, so positions 32
    /// apart share a bit instead of carrying into another one.
    static DezString CaseSuffix(const char* name, const char* earlier);
};

} // namespace diviva
