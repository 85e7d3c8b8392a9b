// Conversion between value types.
//
// DezTypeCopy converts one value into a value of another EDezType following a
// fixed table of accepted pairs; a refused pair returns false and leaves the
// destination untouched. Every property get and set goes through it. Number texts
// are written and read independently of the user's locale.
#pragma once

#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztypes.h"

namespace diviva
{

/// Converts the value at `src` (of `srcType`) into the value at `dst` (of `dstType`);
/// both hold constructed values. False, with `dst` unchanged, for a refused pair.
bool DezTypeCopy(void* dst, EDezType dstType, const void* src, EDezType srcType);

/// Whether DezTypeCopy accepts the pair.
bool DezTypeCanCopy(EDezType dstType, EDezType srcType);

/// Text forms: components in "%f" form joined by "," without blanks. The matrix
/// writes its first row only.
bool DezTypeCopy(DezString& dst, const DezDouble2& src);
bool DezTypeCopy(DezString& dst, const DezDouble3& src);
bool DezTypeCopy(DezString& dst, const DezDouble4& src);
bool DezTypeCopy(DezString& dst, const DezDouble4x4& src);
/// Value in "%f" form, a blank, then the abbreviated unit name ("2.500000 cm").
bool DezTypeCopy(DezString& dst, const DezDistance& src);

/// Text parsers: leading blanks skipped, trailing characters ignored, no digits
/// give 0; always true. The bool parser is true only for the exact text "true".
bool DezTypeCopyStr(double& dst, const DezString& text);
bool DezTypeCopyStr(bool& dst, const DezString& text);
bool DezTypeCopyStr(int& dst, const DezString& text);
bool DezTypeCopyStr(signed char& dst, const DezString& text);
bool DezTypeCopyStr(unsigned char& dst, const DezString& text);
bool DezTypeCopyStr(short& dst, const DezString& text);
bool DezTypeCopyStr(unsigned short& dst, const DezString& text);
bool DezTypeCopyStr(unsigned int& dst, const DezString& text);
bool DezTypeCopyStr(long long& dst, const DezString& text);
bool DezTypeCopyStr(unsigned long long& dst, const DezString& text);
bool DezTypeCopyStr(DezHalfFloat& dst, const DezString& text);

/// Writes a plain value into a value of the given type; only int is provided.
template <class T> bool DezTypeCopy(void* dst, EDezType dstType, T value) = delete;
/// Writes an int into a value of the given type, as DezTypeCopy from eDezInt does;
/// false for types an int does not convert into.
template <> bool DezTypeCopy<int>(void* dst, EDezType dstType, int value);

/// "%f" text of a double (six decimals), independent of the locale.
DezString DezFormatFixed(double value);

} // namespace diviva
