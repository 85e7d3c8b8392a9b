// The read side of DezIO at field level: selecting fields by name or index,
// taking their values in the caller's type, entering nested blocks.
//
// Reads never fail: a missing field, a missing value or a type that does not
// fit gives the caller's default or a neutral value. Only a nested block that
// cannot be parsed, and a deflated array that would inflate past what its file
// may, set "File is corrupted".
#include "diviva/fileio/dezchainedfile.h"
#include "diviva/fileio/dezcontainer/dezfieldlist.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezcontainer/dezioimpl.h"
#include "diviva/objects/dezfile.h"
#include "diviva/objects/deztimecode.h"
#include "diviva/objects/dezusablememory.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

namespace diviva
{

namespace
{
// Walks a parsed DEZ section with a three-level cursor kept in the shared InternalImpl state: the
// current field list, that list's current field with its read-current instance, and the instance's
// next value. FieldReadBegin picks the field and rewinds its instance, the typed reads consume
// values one after the other, and FieldReadEnd steps to the field's next instance.
// FieldReadBlockBegin makes a nested list the current one until FieldReadBlockEnd goes back to its
// parent, so the two must be paired. Array reads also pass through a budget that bounds how many
// bytes the deflated arrays of one file may inflate to.
struct Selected
{
    DezIOFieldList* list = nullptr;
    DezIOField* field = nullptr;
    DezIOFieldInstance* instance = nullptr;
};

// The next `count` values of the current field as floats or doubles.
template <typename T> void ReadValues(DezIO& io, T* values, unsigned int count)
{
    // Doubles go through FieldReadDn, which fetches the values present in one call, while floats
    // are taken singly. With a null `values` neither branch consumes anything, so the read
    // position stays where it was.
    if constexpr (std::is_same_v<T, float>)
    {
        for (unsigned int k = 0; values && k < count; ++k)
            values[k] = io.FieldReadF();
    }
    else
    {
        io.FieldReadDn(values, count);
    }
}

// The values of the field `name`, or a copy of `defaults` (when given) without one.
template <typename T>
void ReadNamedValues(DezIO& io, const char* name, T* values, const T* defaults, unsigned int count)
{
    // The defaults apply only when no instance of the field is left to read. A field that is
    // present but holds fewer than `count` values is not topped up from them: the reads past its
    // end supply the rest. FieldReadEnd belongs to the successful branch alone, since after a
    // failed begin it could move a field that was current earlier.
    if (io.FieldReadBegin(name))
    {
        ReadValues(io, values, count);
        io.FieldReadEnd();
    }
    else if (defaults && values && count > 0)
    {
        std::memcpy(values, defaults, count * sizeof(T));
    }
}

// Resolves the cursor afresh on each call, so a change of list, field or instance takes effect at
// once. Later members stay null once an earlier one is missing, so a non-null `instance` implies
// that `list` and `field` are set too; callers test only `instance`.
Selected Select(DezIO::InternalImpl& d)
{
    Selected s;
    s.list = d.mCurrentFieldList;
    if (!s.list)
        return s;
    s.field = s.list->GetCurrentField();
    if (s.field)
        s.instance = s.field->GetReadCurrent();
    return s;
}

/// The instance and the index of the next value, which is then consumed.
DezIOFieldInstance* Take(DezIO::InternalImpl& d, int& index)
{
    // `index` is left unset when null is returned, which is why the callers look at the pointer
    // before they use the index.
    DezIOFieldInstance* instance = Select(d).instance;
    if (!instance)
        return nullptr;
    index = instance->mReadIndex;
    // The index moves on even past the last value, so repeated reads of a short field keep asking
    // for values beyond its end. Stopping at INT32_MAX keeps the increment from overflowing a
    // signed int.
    if (instance->mReadIndex < INT32_MAX)
        ++instance->mReadIndex;
    return instance;
}

// The deflated arrays of a file may inflate to at most this many times the file's
// size, never less than the floor: real scenes stay far below (their arrays deflate
// a few times over), a stream of repeated bytes passes it.
constexpr long long kInflatePerFileByte = 100;
constexpr long long kInflateFloor = 64LL << 20;
// What the library and its callers build from an array takes a few times its bytes:
// the inflated arrays of a file may take a quarter of the memory the process may use.
constexpr long long kBuiltPerInflatedByte = 4;

/// The bytes the deflated arrays still to be read may inflate to.
long long InflateRoom(DezIO::InternalImpl& d)
{
    // A negative budget means not yet worked out. The seek to the end is thus done once, at the
    // first deflated array, and later calls only subtract what has been inflated since.
    if (d.mInflateBudget < 0)
    {
        // The file's size, from the position of its end (a cached layer gives no size).
        long long fileSize = 0;
        if (d.mTop)
        {
            // The position is saved and put back because other reads of the same file may depend
            // on where it stands.
            const long long position = d.mTop->Tell();
            d.mTop->Seek(0, DezFile::eEnd);
            fileSize = std::max(d.mTop->Tell(), 0LL);
            d.mTop->Seek(position, DezFile::eBegin);
        }
        // The size is capped before the multiplication so that the product cannot overflow. A 10
        // MiB file gets 1000 MiB; a 100 KiB file would get under 10 MiB and is raised to the 64
        // MiB floor, as is a file of unknown size, which counts as 0.
        const long long byFile = std::max(kInflateFloor, std::min(fileSize, LLONG_MAX / kInflatePerFileByte) *
                                                             kInflatePerFileByte);
        // The memory share can lower the result below the floor. With 2 GiB usable, the 1000 MiB
        // of a 10 MiB file shrink to 512 MiB.
        d.mInflateBudget = std::min(byFile, DezUsableMemory() / kBuiltPerInflatedByte);
    }
    return std::max(d.mInflateBudget - d.mInflatedBytes, 0LL);
}

/// Refuses the array: status "File is corrupted" naming it and what it inflates to
/// (`bytes`, or more than the room left when -1).
void RefuseArray(DezIO::InternalImpl& d, const Selected& s, long long bytes)
{
    // Reads the budget directly, not through InflateRoom, so it must already have been worked out.
    // CheckInflateRoom does that before either path leads here.
    const long long room = std::max(d.mInflateBudget - d.mInflatedBytes, 0LL);
    d.mStatus.SetCode(DezStatus::eInvalidFile,
                      "File is corrupted %s: array %s inflates to %s%lld bytes, more than the %lld bytes this file "
                      "may still inflate to (at most %lld times its size, within a quarter of the memory the "
                      "program may use)",
                      d.mShortName.Buffer(), s.field->GetName(), bytes < 0 ? "more than " : "",
                      bytes < 0 ? room : bytes, room, kInflatePerFileByte);
    // Only the first refusal is kept, while the status is overwritten by each later one.
    if (d.mArrayRefusal.empty())
        d.mArrayRefusal = d.mStatus.GetErrorString();
}

/// Before a deflated array is inflated: false, the status naming the array, when the
/// count it declares passes what the file may inflate to. Arrays whose count is wrong
/// are held to the same room while their stream is measured.
template <typename T> bool CheckInflateRoom(DezIO::InternalImpl& d, const Selected& s, int index)
{
    long long count = 0, length = 0;
    bool deflated = false;
    // An array that is not deflated, or that cannot be peeked at, passes without touching the
    // budget or the limit on the instance.
    if (!s.instance->PeekBinaryArray(index, d.mBigEndian, count, deflated, length) || !deflated)
        return true;
    const long long room = InflateRoom(d);
    // The limit is left on the instance for the inflating getter that runs next, and is capped at
    // 2^31 - 1 bytes for a single array even when more room remains. The flag below is cleared
    // first, so that NoteArrayRead sees only what this read sets.
    s.instance->mInflateLimit = std::min(room, (1LL << 31) - 1);
    s.instance->mOverLimit = false;
    // A count of zero or less is taken as 0 bytes and passes here; such an array is then held by
    // mInflateLimit alone. A declared count of 1000 doubles is checked as 8000 bytes.
    const long long bytes = count > 0 ? count * static_cast<long long>(sizeof(T)) : 0;
    if (bytes <= room)
        return true;
    RefuseArray(d, s, bytes);
    return false;
}

/// After an array read: notes a count that differed from the values held, or a
/// stream that could not be inflated, and counts what was inflated.
template <typename T>
void NoteArrayRead(DezIO::InternalImpl& d, const Selected& s, int index, bool inflatable, int read)
{
    DezIOFieldInstance& instance = *s.instance;
    // Tested before the other outcomes, because an array stopped at the limit also comes back
    // without values and would otherwise be noted as one that could not be inflated. The declared
    // size is of no use here, hence -1, which makes the message say "more than" the room left.
    if (instance.mOverLimit)
    {
        instance.mOverLimit = false;
        RefuseArray(d, s, -1);
        return;
    }
    const char* name = s.field->GetName();
    if (!inflatable)
        d.mArrayNotes.push_back(std::string("array ") + name + " could not be inflated: left empty");
    else if (instance.mCountMismatch)
    {
        d.mArrayNotes.push_back(std::string("array ") + name + " declares " +
                                (instance.mDeclaredCount >= 0 ? std::to_string(instance.mDeclaredCount) + " values"
                                                              : std::string("no usable count")) +
                                " and holds " + std::to_string(instance.mHeldCount) + ": " +
                                std::to_string(std::max(read, 0)) + " read");
    }
    instance.mCountMismatch = false;
    long long deflatedCount = 0, length = 0;
    bool deflated = false;
    // Charges the budget with the bytes actually delivered, not those declared, and only for
    // deflated arrays. 1000 floats read add 4000 bytes, leaving that much less for the next array.
    if (read > 0 && instance.PeekBinaryArray(index, d.mBigEndian, deflatedCount, deflated, length) && deflated)
        d.mInflatedBytes += read * static_cast<long long>(sizeof(T));
}

template <typename T>
const T* ArrayRead(DezIO::InternalImpl& d, int& count, char code,
                   DezIOFieldArray<T> (DezIOFieldInstance::*getter)(int, bool, DezIOFieldList*))
{
    // Results come in three kinds: values with a positive count; a non-null placeholder with count
    // 0 for a missing, mismatched, empty or misaligned array; and null with count 0 when the array
    // was refused or could not be inflated. Callers can thus tell an absent array from a failed
    // one by the pointer.
    count = 0;
    Selected s = Select(d);
    if (!s.instance)
        return DezIOFieldInstance::ZeroElement<T>();
    int index = s.instance->mReadIndex;
    char type = s.instance->GetValueType(index);
    // Text arrays carry one type code whatever their elements are, so in a text file that code is
    // accepted for each T. On a mismatch the index has not moved yet, and the same value can still
    // be read by a call of the right type.
    if (type != code && !(!d.mBinary && type == DezIO::eFieldAsciiArray))
        return DezIOFieldInstance::ZeroElement<T>();
    // Consumed before the room check, so a refused array is skipped and the next read goes on to
    // the value behind it.
    ++s.instance->mReadIndex;
    // Must come before the getter, which does the inflating and needs the limit set here.
    if (!CheckInflateRoom<T>(d, s, index))
        return nullptr;
    DezIOFieldArray<T> array = (s.instance->*getter)(index, d.mBigEndian, s.list);
    NoteArrayRead<T>(d, s, index, array.mValues != nullptr, array.mValues ? array.mCount : 0);
    if (!array.mValues)
        return nullptr; // a compressed array that could not be inflated
    // Pointers are handed out only when 16-byte aligned, so a caller may rely on that alignment
    // whenever count is above 0.
    if (array.mCount <= 0 || (reinterpret_cast<uintptr_t>(array.mValues) & 15) != 0)
        return DezIOFieldInstance::ZeroElement<T>();
    count = array.mCount;
    return array.mValues;
}

// As ArrayRead, into the caller's storage.
template <typename T> int ArrayReadInto(DezIO::InternalImpl& d, char code, DezIO::ArrayRoom room, void* context)
{
    // Returns 0 when there is no instance or the type does not fit, and a negative number when the
    // array was refused or could not be inflated; otherwise the number of values read. `room` and
    // `context` are passed through to the instance, which obtains the destination from them.
    Selected s = Select(d);
    if (!s.instance)
        return 0;
    int index = s.instance->mReadIndex;
    char type = s.instance->GetValueType(index);
    if (type != code && !(!d.mBinary && type == DezIO::eFieldAsciiArray))
        return 0;
    ++s.instance->mReadIndex;
    if (!CheckInflateRoom<T>(d, s, index))
        return -1;
    const int read = s.instance->GetValueArrayInto<T>(index, d.mBigEndian, s.list, room, context);
    NoteArrayRead<T>(d, s, index, read >= 0, read);
    return read;
}
} // namespace

DezIOFieldList* DezIO::GetCurrentFieldList() const
{
    return mImpl->mCurrentFieldList;
}

// ---------------------------------------------------------------------------
// Selecting

bool DezIO::FieldReadBegin(const char* name)
{
    DezIOFieldList* list = mImpl->mCurrentFieldList;
    if (!list)
        return false;
    // Repeated begin and end pairs on one name walk its occurrences in file order. With two
    // instances, the first pair reads instance 0, the second instance 1, and a third begin returns
    // false.
    DezIOField* field = list->FindField(name, nullptr);
    if (!field)
        return false;
    // Set before the instance is checked, so once the occurrences are used up this field is still
    // the current one, and value reads give neutral results instead of values from the field
    // selected before. When the name is not found at all, the earlier selection stays.
    list->SetCurrentField(field);
    DezIOFieldInstance* instance = field->GetReadCurrent();
    if (!instance)
        return false;
    instance->mReadIndex = 0;
    return true;
}

bool DezIO::FieldReadBegin(const char* name, int instanceIndex)
{
    DezIOFieldList* list = mImpl->mCurrentFieldList;
    if (!list)
        return false;
    DezIOField* field = list->FindField(name, nullptr);
    if (!field)
        return false;
    list->SetCurrentField(field);
    // SetReadCurrent takes any number, and the instance is dereferenced right after it, so the
    // range has to be checked here. The chosen index also becomes the field's read position: after
    // instance 3 and a FieldReadEnd, a begin by name alone goes on with instance 4.
    if (instanceIndex < 0 || instanceIndex >= field->GetInstanceCount())
        return false;
    field->SetReadCurrent(instanceIndex);
    field->GetReadCurrent()->mReadIndex = 0;
    return true;
}

bool DezIO::FieldReadBegin(int fieldIndex, int instanceIndex)
{
    DezIOFieldList* list = mImpl->mCurrentFieldList;
    if (!list)
        return false;
    // `fieldIndex` counts in the case-insensitive sorted order of the names, the same order
    // FieldGetName uses, not in file order.
    DezIOField* field = list->GetField(fieldIndex);
    if (!field)
        return false;
    list->SetCurrentField(field);
    if (instanceIndex < 0 || instanceIndex >= field->GetInstanceCount())
        return false;
    field->SetReadCurrent(instanceIndex);
    field->GetReadCurrent()->mReadIndex = 0;
    return true;
}

void DezIO::FieldReadEnd()
{
    DezIOFieldList* list = mImpl->mCurrentFieldList;
    if (!list)
        return;
    // Call this only after a begin that returned true. GetCurrentField gives the last selected
    // field, or the first in sorted order when none was chosen, so an unmatched call would step a
    // field nobody finished reading. The position stops at the instance count, one past the last
    // instance.
    DezIOField* field = list->GetCurrentField();
    if (field && field->GetReadCurrentIndex() < field->GetInstanceCount())
        field->IncReadCurrent();
}

void DezIO::FieldReadResetPosition()
{
    if (mImpl->mCurrentFieldList)
        mImpl->mCurrentFieldList->ResetPosition();
}

int DezIO::FieldGetCount()
{
    return mImpl->mCurrentFieldList ? mImpl->mCurrentFieldList->GetFieldCount() : 0;
}

const char* DezIO::FieldGetName(int field)
{
    return mImpl->mCurrentFieldList ? mImpl->mCurrentFieldList->GetFieldName(field) : "";
}

int DezIO::FieldGetInstanceCount(const char* name)
{
    if (!mImpl->mCurrentFieldList)
        return 0;
    DezIOField* field = mImpl->mCurrentFieldList->FindField(name, nullptr);
    return field ? field->GetInstanceCount() : 0;
}

bool DezIO::FieldReadIsBlock()
{
    Selected s = Select(*mImpl);
    // Position 0 stands for an instance without a nested block.
    return s.instance && s.instance->GetExtensionPosition() != 0;
}

bool DezIO::FieldReadBlockBegin()
{
    InternalImpl& d = *mImpl;
    Selected s = Select(d);
    if (!s.instance || s.instance->GetExtensionPosition() == 0)
        return false;
    // The end of the enclosing record goes along as the limit, which keeps the records of the
    // nested block inside it. The child belongs to the list it was made from.
    DezIOFieldList* child =
        s.list->CreateChildFieldList(s.instance->GetExtensionPosition(), s.instance->GetExtensionEnd());
    // Made current before parsing, so that on failure FieldReadBlockEnd can find the parent
    // through it, drop the child and leave the cursor as it was before the call. After a false
    // return the caller must not call FieldReadBlockEnd itself, or it would leave the enclosing
    // block.
    d.mCurrentFieldList = child;
    const bool parsed = child->Parse();
    // Sticky: once one block was cut short, the flag stays set through the blocks parsed later.
    d.mCutShort = d.mCutShort || child->IsCutShort();
    if (!parsed)
    {
        ++d.mParseFailures;
        mStatus.SetCode(DezStatus::eInvalidFile, "File is corrupted %s", d.mShortName.Buffer());
        FieldReadBlockEnd();
        return false;
    }
    return true;
}

int DezIO::FieldReadParseFailures() const
{
    return mImpl->mParseFailures;
}

bool DezIO::FieldReadCutShort() const
{
    return mImpl->mCutShort;
}

const std::string& DezIO::FieldReadArrayRefusal() const
{
    return mImpl->mArrayRefusal;
}

std::vector<std::string> DezIO::FieldReadTakeArrayNotes()
{
    // Moves the notes out and leaves an empty list, so each note is handed over once.
    return std::exchange(mImpl->mArrayNotes, {});
}

void DezIO::FieldReadBlockEnd()
{
    InternalImpl& d = *mImpl;
    DezIOFieldList* list = d.mCurrentFieldList;
    if (!list)
        return;
    DezIOFieldList* parent = list->GetParentFieldList();
    // The root list has no parent, so a surplus call there changes nothing.
    if (!parent)
        return;
    // The cursor leaves the child before the parent discards it. The parent's own current field
    // and instance were untouched all along, so the caller's next FieldReadEnd steps past the
    // record that held the block.
    d.mCurrentFieldList = parent;
    parent->DeleteChildFieldList();
}

int DezIO::FieldReadGetCount()
{
    Selected s = Select(*mImpl);
    return s.instance ? s.instance->GetValueCount() : 0;
}

int DezIO::FieldReadGetRemain()
{
    Selected s = Select(*mImpl);
    return s.instance ? s.instance->GetValueCount() - s.instance->mReadIndex : 0;
}

char DezIO::FieldReadGetType()
{
    Selected s = Select(*mImpl);
    // Looks at the next value without consuming it; 'S' is the answer when no instance is
    // selected.
    return s.instance ? s.instance->GetValueType(s.instance->mReadIndex) : 'S';
}

// ---------------------------------------------------------------------------
// Values

char DezIO::FieldReadCH()
{
    int i;
    DezIOFieldInstance* in = Take(*mImpl, i);
    return in ? in->GetValueCH(i, mImpl->mBigEndian) : 0;
}

const char* DezIO::FieldReadC()
{
    int i;
    DezIOFieldInstance* in = Take(*mImpl, i);
    return in ? in->GetValueC(i, mImpl->mBigEndian) : "";
}

const char* DezIO::FieldReadS()
{
    return FieldReadC();
}

int DezIO::FieldReadI()
{
    int i;
    DezIOFieldInstance* in = Take(*mImpl, i);
    return in ? in->GetValueI(i, mImpl->mBigEndian) : 0;
}

bool DezIO::FieldReadB()
{
    return FieldReadI() != 0;
}

unsigned int DezIO::FieldReadUI()
{
    int i;
    DezIOFieldInstance* in = Take(*mImpl, i);
    return in ? in->GetValueUI(i, mImpl->mBigEndian) : 0;
}

long long DezIO::FieldReadLL()
{
    int i;
    DezIOFieldInstance* in = Take(*mImpl, i);
    return in ? in->GetValueLL(i, mImpl->mBigEndian) : 0;
}

unsigned long long DezIO::FieldReadULL()
{
    int i;
    DezIOFieldInstance* in = Take(*mImpl, i);
    return in ? in->GetValueULL(i, mImpl->mBigEndian) : 0;
}

short DezIO::FieldReadShort()
{
    int i;
    DezIOFieldInstance* in = Take(*mImpl, i);
    return in ? in->GetValueShort(i, mImpl->mBigEndian) : 0;
}

unsigned short DezIO::FieldReadUShort()
{
    int i;
    DezIOFieldInstance* in = Take(*mImpl, i);
    return in ? in->GetValueUShort(i, mImpl->mBigEndian) : 0;
}

signed char DezIO::FieldReadByte()
{
    int i;
    DezIOFieldInstance* in = Take(*mImpl, i);
    return in ? in->GetValueByte(i, mImpl->mBigEndian) : 0;
}

unsigned char DezIO::FieldReadUByte()
{
    int i;
    DezIOFieldInstance* in = Take(*mImpl, i);
    return in ? in->GetValueUByte(i, mImpl->mBigEndian) : 0;
}

float DezIO::FieldReadF()
{
    int i;
    DezIOFieldInstance* in = Take(*mImpl, i);
    return in ? in->GetValueF(i, mImpl->mBigEndian) : 0.0f;
}

double DezIO::FieldReadD()
{
    int i;
    DezIOFieldInstance* in = Take(*mImpl, i);
    return in ? in->GetValueD(i, mImpl->mBigEndian) : 0.0;
}

namespace
{
/// Takes up to `count` of the current instance's next values through one call.
template <typename T> int TakeValues(DezIO::InternalImpl& d, T* out, int count)
{
    DezIOFieldInstance* instance = Select(d).instance;
    if (!instance || !out || count <= 0)
        return 0;
    // Cut to what is left: with 5 values, the index at 3 and `count` 4, n is 2. If single reads
    // have run past the end the difference is negative and 0 is returned. Unlike Take, this never
    // moves the index beyond the last value.
    const int n = std::min(count, instance->GetValueCount() - instance->mReadIndex);
    if (n <= 0)
        return 0;
    instance->GetValuesInto(instance->mReadIndex, n, d.mBigEndian, out);
    instance->mReadIndex += n;
    return n;
}
} // namespace

int DezIO::FieldReadValues(int* out, int count)
{
    return TakeValues(*mImpl, out, count);
}

int DezIO::FieldReadValues(double* out, int count)
{
    return TakeValues(*mImpl, out, count);
}

const void* DezIO::FieldReadR(int* size)
{
    // Cleared up front because without an instance GetValueR is not called and nothing else would
    // write it.
    if (size)
        *size = 0;
    int i;
    DezIOFieldInstance* in = Take(*mImpl, i);
    return in ? in->GetValueR(i, mImpl->mBigEndian, size) : nullptr;
}

DezTime DezIO::FieldReadT()
{
    InternalImpl& d = *mImpl;
    Selected s = Select(d);
    if (!s.instance)
        return DezTime(0);
    // Binary values carry a type code, so a 64-bit integer marks a tick count and any other type
    // is read as seconds. In text the section's version decides: above 2000 the number is ticks,
    // otherwise seconds. The type is only looked at here; the read below consumes the value.
    bool ticks = d.mBinary ? s.instance->GetValueType(s.instance->mReadIndex) == eFieldLongLong
                           : ProjectGetCurrentSectionVersion() > 2000;
    if (ticks)
    {
        long long count = FieldReadLL();
        // Only tick counts need converting; times stored as seconds do not depend on the tick
        // rate.
        if (NeedTCConversion())
            count = DezTCFromLegacy(count);
        return DezTime(count);
    }
    DezTime t;
    t.SetSecondDouble(FieldReadD());
    return t;
}

DezTimeSpan DezIO::FieldReadTS()
{
    // Two separate statements fix the order in which the values are consumed. As arguments of one
    // constructor call the reads could run in either order and swap start and stop.
    DezTime start = FieldReadT();
    DezTime stop = FieldReadT();
    return DezTimeSpan(start, stop);
}

void DezIO::FieldReadFn(float* values, unsigned int count)
{
    ReadValues(*this, values, count);
}
void DezIO::FieldRead3F(float* values)
{
    FieldReadFn(values, 3);
}
void DezIO::FieldRead4F(float* values)
{
    FieldReadFn(values, 4);
}

void DezIO::FieldReadDn(double* values, unsigned int count)
{
    if (!values)
        return;
    // The values present in one call (vectors of every node's properties are read
    // here); any asked for past them are taken one by one, each giving 0.
    const int present = TakeValues(*mImpl, values, static_cast<int>(std::min<unsigned int>(count, INT_MAX)));
    // For `count` 3 with two values held, `present` is 2 and only values[2] is filled here. These
    // reads push the index past the end, just as single reads would.
    for (unsigned int k = static_cast<unsigned int>(present); k < count; ++k)
        values[k] = FieldReadD();
}
void DezIO::FieldRead3D(double* values)
{
    FieldReadDn(values, 3);
}
void DezIO::FieldRead4D(double* values)
{
    FieldReadDn(values, 4);
}

// ---------------------------------------------------------------------------
// Arrays

const signed char* DezIO::FieldReadArraySBytes(int& count)
{
    // The element type follows from the getter passed in, while the code only tells the stored
    // width. Signed and unsigned reads share one code, so either can take the same stored array.
    return ArrayRead(*mImpl, count, eFieldArrayByte, &DezIOFieldInstance::GetValueArraySBytes);
}
const unsigned char* DezIO::FieldReadArrayBytes(int& count)
{
    return ArrayRead(*mImpl, count, eFieldArrayByte, &DezIOFieldInstance::GetValueArrayBytes);
}
const bool* DezIO::FieldReadArrayB(int& count)
{
    return ArrayRead(*mImpl, count, eFieldArrayBool, &DezIOFieldInstance::GetValueArrayB);
}
const short* DezIO::FieldReadArrayShort(int& count)
{
    return ArrayRead(*mImpl, count, eFieldArrayShort, &DezIOFieldInstance::GetValueArrayShort);
}
const unsigned short* DezIO::FieldReadArrayUShort(int& count)
{
    return ArrayRead(*mImpl, count, eFieldArrayShort, &DezIOFieldInstance::GetValueArrayUShort);
}
const int* DezIO::FieldReadArrayI(int& count)
{
    return ArrayRead(*mImpl, count, eFieldArrayInt, &DezIOFieldInstance::GetValueArrayI);
}
const unsigned int* DezIO::FieldReadArrayUI(int& count)
{
    return ArrayRead(*mImpl, count, eFieldArrayInt, &DezIOFieldInstance::GetValueArrayUI);
}
const long long* DezIO::FieldReadArrayLL(int& count)
{
    return ArrayRead(*mImpl, count, eFieldArrayLongLong, &DezIOFieldInstance::GetValueArrayLL);
}
const unsigned long long* DezIO::FieldReadArrayULL(int& count)
{
    return ArrayRead(*mImpl, count, eFieldArrayLongLong, &DezIOFieldInstance::GetValueArrayULL);
}
const float* DezIO::FieldReadArrayF(int& count)
{
    return ArrayRead(*mImpl, count, eFieldArrayFloat, &DezIOFieldInstance::GetValueArrayF);
}
const double* DezIO::FieldReadArrayD(int& count)
{
    return ArrayRead(*mImpl, count, eFieldArrayDouble, &DezIOFieldInstance::GetValueArrayD);
}
int DezIO::FieldReadArrayI(ArrayRoom room, void* context)
{
    return ArrayReadInto<int>(*mImpl, eFieldArrayInt, room, context);
}
int DezIO::FieldReadArrayD(ArrayRoom room, void* context)
{
    return ArrayReadInto<double>(*mImpl, eFieldArrayDouble, room, context);
}

// ---------------------------------------------------------------------------
// Whole fields by name

#define DEZ_NAMED_READ(Type, Name)                                                                           \
    Type DezIO::Name(const char* name, Type defaultValue)                                                    \
    {                                                                                                        \
        if (!FieldReadBegin(name))                                                                           \
            return defaultValue;                                                                             \
        Type value = Name();                                                                                 \
        FieldReadEnd();                                                                                      \
        return value;                                                                                        \
    }

// The default is returned only when no instance is left to read; a field that is present but empty
// gives whatever the unnamed read returns. Each call uses up one instance, so two calls with the
// same name read two successive occurrences. A returned string pointer is unaffected by
// FieldReadEnd, which only moves the instance index.
DEZ_NAMED_READ(char, FieldReadCH)
DEZ_NAMED_READ(const char*, FieldReadC)
DEZ_NAMED_READ(const char*, FieldReadS)
DEZ_NAMED_READ(int, FieldReadI)
DEZ_NAMED_READ(unsigned int, FieldReadUI)
DEZ_NAMED_READ(long long, FieldReadLL)
DEZ_NAMED_READ(unsigned long long, FieldReadULL)
DEZ_NAMED_READ(short, FieldReadShort)
DEZ_NAMED_READ(unsigned short, FieldReadUShort)
DEZ_NAMED_READ(signed char, FieldReadByte)
DEZ_NAMED_READ(unsigned char, FieldReadUByte)
DEZ_NAMED_READ(float, FieldReadF)
DEZ_NAMED_READ(double, FieldReadD)

#undef DEZ_NAMED_READ

bool DezIO::FieldReadB(const char* name, bool defaultValue)
{
    // Goes through the int read, so any non-zero stored number counts as true.
    return FieldReadI(name, defaultValue ? 1 : 0) != 0;
}

const void* DezIO::FieldReadR(const char* name, int* size)
{
    if (size)
        *size = 0;
    if (!FieldReadBegin(name))
        return nullptr;
    const void* value = FieldReadR(size);
    FieldReadEnd();
    return value;
}

DezTime DezIO::FieldReadT(const char* name)
{
    // Takes no default: a missing field gives time 0, which cannot be told apart from a stored 0.
    if (!FieldReadBegin(name))
        return DezTime(0);
    DezTime value = FieldReadT();
    FieldReadEnd();
    return value;
}

DezTimeSpan DezIO::FieldReadTS(const char* name)
{
    if (!FieldReadBegin(name))
        return DezTimeSpan(DezTime(0), DezTime(0));
    DezTimeSpan value = FieldReadTS();
    FieldReadEnd();
    return value;
}

void DezIO::FieldReadFn(const char* name, float* values, const float* defaults, unsigned int count)
{
    ReadNamedValues(*this, name, values, defaults, count);
}
void DezIO::FieldRead3F(const char* name, float* values, const float* defaults)
{
    FieldReadFn(name, values, defaults, 3);
}
void DezIO::FieldRead4F(const char* name, float* values, const float* defaults)
{
    FieldReadFn(name, values, defaults, 4);
}

void DezIO::FieldReadDn(const char* name, double* values, const double* defaults, unsigned int count)
{
    ReadNamedValues(*this, name, values, defaults, count);
}
void DezIO::FieldRead3D(const char* name, double* values, const double* defaults)
{
    FieldReadDn(name, values, defaults, 3);
}
void DezIO::FieldRead4D(const char* name, double* values, const double* defaults)
{
    FieldReadDn(name, values, defaults, 4);
}

} // namespace diviva
