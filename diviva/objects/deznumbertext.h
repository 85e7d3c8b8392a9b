// Reading numbers from text, the same in every locale: the one number reader of the
// text formats (DEZ ASCII, OBJ and MTL, DXF, COLLADA, settings XML, the scene text).
// Each format keeps the forms it has always accepted; a DezNumberForm spells them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace diviva
{

/// Which white space a number may follow.
enum class DezNumberSpace : uint8_t
{
    eNone,   ///< the number starts at the first character
    eBlanks, ///< ' ', '\t', '\r' and '\n'
    eC,      ///< the C "isspace" class: ' ' and '\t' to '\r'
};

/// How the digits of a real number become its value.
enum class DezNumberScale : uint8_t
{
    eNearest, ///< the double nearest to the decimal text
    /// The digits summed as a double (value * 10 + digit), then multiplied or divided
    /// by 10 to the power of the decimal exponent by repeated squaring; a decimal
    /// exponent outside -1021..1024 gives +infinity (whatever the sign) and overflow.
    /// An "e" without digits after it belongs to the number. COLLADA reads so.
    eDecimalPowers,
};

/// The forms a text format accepts for one number.
struct DezNumberForm
{
    DezNumberSpace mSpace = DezNumberSpace::eC;
    bool mPlus = true;   ///< a leading '+' is taken ('-' always is; never two signs)
    bool mHex = false;   ///< reals: "0x" hexadecimal with an optional binary exponent "p"
    bool mWords = false; ///< reals: "inf", "infinity", "nan" and "nan(...)" in any case
    DezNumberScale mScale = DezNumberScale::eNearest;
};

/// What the C library's strtod and strtol read in the "C" locale: white space, either
/// sign, hexadecimal reals and the words.
inline constexpr DezNumberForm kDezCNumberForm{DezNumberSpace::eC, true, true, true,
                                               DezNumberScale::eNearest};

/// How a scan ended.
enum class DezNumberStatus : uint8_t
{
    eOk,
    eNone,      ///< no number at the start of the text: value 0, nothing used
    eOverflow,  ///< too large: value the largest of the type with the number's sign (reals: infinity)
    eUnderflow, ///< reals too small for any double: value 0 with the number's sign
};

/// One number read from the start of a text.
template <class T> struct DezNumberScan
{
    T value{};       ///< 0 when there is no number
    size_t used = 0; ///< characters taken, white space and sign included
    DezNumberStatus status = DezNumberStatus::eNone;

    /// True when a number in range was read.
    bool ok() const { return status == DezNumberStatus::eOk; }
    /// True when any number was read, in range or not.
    bool found() const { return status != DezNumberStatus::eNone; }
};

/// Reads a real number at the start of `text` in `form`; trailing text is left unread.
DezNumberScan<double> DezScanReal(std::string_view text, const DezNumberForm& form = kDezCNumberForm);

/// Reads a base-10 integer at the start of `text` in `form` (its hexadecimal, words and
/// scale settings do not apply); out-of-range values are clamped to T. An unsigned T
/// takes a '-' as strtoul does: the magnitude negated modulo 2^N.
template <class T>
DezNumberScan<T> DezScanInteger(std::string_view text, const DezNumberForm& form = kDezCNumberForm);

extern template DezNumberScan<int> DezScanInteger<int>(std::string_view, const DezNumberForm&);
extern template DezNumberScan<long long> DezScanInteger<long long>(std::string_view, const DezNumberForm&);
extern template DezNumberScan<unsigned long long> DezScanInteger<unsigned long long>(std::string_view,
                                                                                     const DezNumberForm&);

/// strtod in the "C" locale: the leading number of the text, 0 without one.
double DezTextToDouble(std::string_view text);
/// strtol base 10: the leading integer of the text clamped to long long, 0 without one.
long long DezTextToInteger(std::string_view text);
/// strtoul base 10: as DezTextToInteger, unsigned ('-' negates modulo 2^64).
unsigned long long DezTextToUnsigned(std::string_view text);

/// Notes that a writer puts out a value that is not finite (an infinity or NaN) in
/// `what` (a record, field or property name; null when the writer cannot say). Writers
/// call it on their slow path only; a writer that sees the count move while its file is
/// open refuses to give that file its name.
void DezNoteNonFiniteOutput(const char* what);
/// How many non-finite values writers have noted in this process.
uint64_t DezNonFiniteOutputCount();
/// Where the first non-finite value noted since DezForgetNonFiniteOutput was ("" when
/// its writer did not say or none was).
std::string DezFirstNonFiniteOutput();
/// Starts the next DezFirstNonFiniteOutput afresh (the count goes on).
void DezForgetNonFiniteOutput();

} // namespace diviva
