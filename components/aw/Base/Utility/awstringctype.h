// Character classes of the aw libraries. The char forms read the C library's
// classification of the current locale; the wchar_t forms call the wide C
// functions. A set of symbols and CJK marks (letter modifiers) counts as
// alphanumeric, printable and graphic, and never as punctuation.
#pragma once

#include <cwchar>

namespace awString
{

bool isAscii(char c);           ///< bit 7 clear
bool isAscii(wchar_t c);        ///< below 128
bool isAscii(const char* s);    ///< every byte up to the NUL (null: true)
bool isUpper(char c);           ///< isupper
bool isUpper(wchar_t c);        ///< iswupper
bool isLower(char c);           ///< islower
bool isLower(wchar_t c);        ///< iswlower
bool isXDigit(char c);          ///< isxdigit
bool isXDigit(wchar_t c);       ///< iswxdigit
bool isSpace(char c);           ///< isspace
bool isSpace(wchar_t c);        ///< iswspace
bool isCntrl(char c);           ///< iscntrl
bool isCntrl(wchar_t c);        ///< iswcntrl
bool isDigit(char c);           ///< "0" to "9"
bool isDigit(wchar_t c);        ///< iswdigit
bool isNewLine(char c);         ///< carriage return or line feed
bool isNewLine(wchar_t c);      ///< carriage return or line feed
bool isTab(char c);             ///< horizontal tab
bool isTab(wchar_t c);          ///< horizontal tab
bool isLetterModifier(char c);  ///< always false
bool isLetterModifier(wchar_t c); ///< member of the letter-modifier table
bool isAlnum(char c);           ///< isalnum or letter modifier
bool isAlnum(wchar_t c);        ///< iswalnum or letter modifier
bool isAlpha(char c);           ///< isAlnum and not isDigit
bool isAlpha(wchar_t c);        ///< isAlnum and not isDigit
bool isPunct(char c);           ///< ispunct and not a letter modifier
bool isPunct(wchar_t c);        ///< iswpunct and not a letter modifier
bool isPrint(char c);           ///< isprint or letter modifier
bool isPrint(wchar_t c);        ///< iswprint or letter modifier
bool isGraph(char c);           ///< isgraph or letter modifier
bool isGraph(wchar_t c);        ///< iswgraph or letter modifier
char toUpper(char c);           ///< toupper
wchar_t toUpper(wchar_t c);     ///< towupper
char toLower(char c);           ///< tolower
wchar_t toLower(wchar_t c);     ///< towlower

} // namespace awString
