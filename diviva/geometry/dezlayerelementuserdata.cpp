/*
 * Keeps user data as separately typed columns, each an array reached through a pointer in the
 * element's direct array. The type list drives the rest: both Create functions fill it before
 * AllocateArrays, where Init builds the bool, int, float and double columns and leaves other slots
 * null. Later work fetches a column through GetDirectArrayVoid and picks the value type from the
 * same position in the type list. The element owns the column arrays and name strings, which Clear
 * frees. Reading a stream fills columns that must already exist with matching types.
 */
#include "diviva/geometry/dezlayerelementuserdata.h"

#include "diviva/geometry/dezlayerstreamimpl.h"
#include "diviva/objects/dezstream.h"

namespace diviva
{

using namespace DezLayerStream;

namespace
{

// Must name the same types as NewColumn and the copy switch in Create: a type accepted only here
// would get a null column from Init.
bool HasColumnArray(EDezType type)
{
    return type == eDezBool || type == eDezInt || type == eDezFloat || type == eDezDouble;
}

DezLayerElementArray* NewColumn(EDezType type)
{
    switch (type)
    {
    case eDezBool:
        return DezNew<DezLayerElementArrayTemplate<bool>>(type);
    case eDezInt:
        return DezNew<DezLayerElementArrayTemplate<int>>(type);
    case eDezFloat:
        return DezNew<DezLayerElementArrayTemplate<float>>(type);
    case eDezDouble:
        return DezNew<DezLayerElementArrayTemplate<double>>(type);
    default:
        return nullptr;
    }
}

} // namespace

DezLayerElementUserData* DezLayerElementUserData::Create(DezLayerContainer* owner, const char* name, int id,
                                                         DezArray<DezDataType>& dataTypes,
                                                         DezArray<const char*>& dataNames)
{
    // The constructor is protected, so the object is built here inside a member, in memory from
    // DezMalloc.
    auto* element = new (DezMalloc(sizeof(DezLayerElementUserData))) DezLayerElementUserData();
    element->mId = id;
    element->mDataTypes = dataTypes;
    // A null name is stored as an empty string instead of being skipped, which keeps each name at
    // its column's position.
    for (int i = 0; i < dataNames.GetCount(); ++i)
        element->mDataNames.Add(DezNew<DezString>(dataNames[i] ? dataNames[i] : ""));
    element->SetName(name);
    element->mType = &DezLayerElementUserDataDT;
    // Needs mDataTypes filled, since Init sizes the direct array and picks the column types from
    // it.
    element->AllocateArrays();
    element->SetOwner(owner, 0);
    return element;
}

DezLayerElementUserData* DezLayerElementUserData::Create(DezLayerContainer* owner,
                                                         const DezLayerElementUserData& other)
{
    auto* element = new (DezMalloc(sizeof(DezLayerElementUserData))) DezLayerElementUserData();
    element->mId = other.mId;
    element->mDataTypes = other.mDataTypes;
    for (int i = 0; i < other.mDataNames.GetCount(); ++i)
        element->mDataNames.Add(DezNew<DezString>(*other.mDataNames[i]));
    element->mType = &DezLayerElementUserDataDT;
    element->AllocateArrays();
    const int columns = other.GetDirectArrayCount();
    for (int n = 0; n < columns && n < element->GetDirectArrayCount(); ++n)
    {
        auto* target = static_cast<DezLayerElementArray*>(element->GetDirectArrayVoid(n));
        auto* source = static_cast<DezLayerElementArray*>(other.GetDirectArrayVoid(n));
        // A column type without an array has a null slot on both sides and leaves nothing to copy.
        if (!target || !source || target == source)
            continue;
        // The cast to the typed view is what makes the copy possible: the base array's assignment
        // is deleted, while the typed one replaces the target's items. The type list was copied
        // from the source, so one type serves both sides.
        switch (element->mDataTypes[n].GetType())
        {
        case eDezBool:
            *static_cast<DezLayerElementArrayTemplate<bool>*>(target) =
                *static_cast<DezLayerElementArrayTemplate<bool>*>(source);
            break;
        case eDezInt:
            *static_cast<DezLayerElementArrayTemplate<int>*>(target) =
                *static_cast<DezLayerElementArrayTemplate<int>*>(source);
            break;
        case eDezFloat:
            *static_cast<DezLayerElementArrayTemplate<float>*>(target) =
                *static_cast<DezLayerElementArrayTemplate<float>*>(source);
            break;
        case eDezDouble:
            *static_cast<DezLayerElementArrayTemplate<double>*>(target) =
                *static_cast<DezLayerElementArrayTemplate<double>*>(source);
            break;
        default:
            break;
        }
    }
    element->SetOwner(owner, 0);
    return element;
}

DezLayerElementUserData::~DezLayerElementUserData()
{
    // GetDirectArray throws without a direct array, so Clear may run only when there is one.
    if (mDirectArray)
        Clear();
    // Finds work only when Clear was skipped, because Clear empties the name list after freeing
    // the strings.
    for (int i = 0; i < mDataNames.GetCount(); ++i)
        DezDelete(mDataNames[i]);
}

void DezLayerElementUserData::AllocateArrays()
{
    // Comes first because Init fetches the direct array, which has to exist by then.
    DezLayerElementTemplate<void*>::AllocateArrays();
    Init();
}

void DezLayerElementUserData::Init()
{
    ArrayType& columns = GetDirectArray();
    const int count = mDataTypes.GetCount();
    // Slots gained by growth are zero, so a null slot below means a column not built yet.
    columns.Resize(count);
    void** items = columns.GetLocked(static_cast<void**>(nullptr), DezLayerElementArray::eReadWriteLock);
    if (!items)
        return;
    // Slots already filled are kept, so a repeated call does not replace existing columns.
    for (int i = 0; i < count; ++i)
        if (HasColumnArray(mDataTypes[i].GetType()) && !items[i])
            items[i] = NewColumn(mDataTypes[i].GetType());
    columns.Release(reinterpret_cast<void**>(&items), eDezReference);
}

void* DezLayerElementUserData::GetDirectArrayVoid(int column, bool* ok) const
{
    ArrayType& columns = GetDirectArray();
    // GetCount takes a read lock and gives -1 when refused, in which case every column counts as
    // out of range.
    const bool inRange = column >= 0 && column < columns.GetCount();
    if (ok)
        *ok = inRange;
    return inRange ? columns.GetAt(column) : nullptr;
}

int DezLayerElementUserData::GetDirectArrayCount() const
{
    return GetDirectArray().GetCount();
}

void DezLayerElementUserData::RemoveFromAllDirectArrays(int index)
{
    const int columns = GetDirectArrayCount();
    for (int i = 0; i < columns && i < mDataTypes.GetCount(); ++i)
    {
        auto* column = static_cast<DezLayerElementArray*>(GetDirectArrayVoid(i));
        const EDezType type = mDataTypes[i].GetType();
        // Columns may differ in length: with lengths 8 and 3, index 5 removes a value from the
        // first and leaves the second alone.
        if (!column || !HasColumnArray(type) || index < 0 || index >= column->GetCount())
            continue;
        double removed = 0.0; // large enough for every supported type
        void* item = &removed;
        column->RemoveAt(index, &item, type);
    }
}

bool DezLayerElementUserData::Clear()
{
    ArrayType& columns = GetDirectArray();
    // Counted before the write lock is taken, since GetCount needs a read lock of its own.
    const int count = columns.GetCount();
    void** items = columns.GetLocked(static_cast<void**>(nullptr), DezLayerElementArray::eReadWriteLock);
    if (items)
    {
        for (int i = 0; i < count; ++i)
            if (items[i])
            {
                // The array destructor is virtual, so deleting through the base type also destroys
                // the typed views properly.
                DezDelete(static_cast<DezLayerElementArray*>(items[i]));
                items[i] = nullptr;
            }
        columns.Release(reinterpret_cast<void**>(&items), eDezReference);
    }
    for (int i = 0; i < mDataNames.GetCount(); ++i)
        DezDelete(mDataNames[i]);
    mDataNames.Clear();
    mDataTypes.Clear();
    columns.Clear();
    GetIndexArray().Clear();
    return true;
}

int DezLayerElementUserData::MemorySize() const
{
    const int direct = mDirectArray ? mDirectArray->GetCount() : 0;
    const int index = mIndexArray ? mIndexArray->GetCount() : 0;
    // For example, 2 columns with 2 types and 2 names plus 6 indices give 16 + 24 + 4 + 32 + 16 =
    // 92.
    return direct * 8 + index * 4 + 4 + 16 * mDataTypes.GetCount() + 8 * mDataNames.GetCount();
}

// The image carries each column's type and values, never the column pointers: a
// read copy owns arrays of its own.
bool DezLayerElementUserData::ContentWriteTo(DezStream& stream) const
{
    const int columns = mDirectArray ? GetDirectArrayCount() : 0;
    if (!WriteInt(stream, columns))
        return false;
    for (int i = 0; i < columns; ++i)
    {
        // A null column is written as its type followed by a count of 0, which ReadArray accepts
        // for a null array.
        const EDezType type = i < mDataTypes.GetCount() ? mDataTypes[i].GetType() : eDezUndefined;
        if (!WriteInt(stream, int32_t(type)) ||
            !WriteArray(stream, static_cast<DezLayerElementArray*>(GetDirectArrayVoid(i))))
            return false;
    }
    return WriteArray(stream, mIndexArray) && DezLayerElement::ContentWriteTo(stream);
}

bool DezLayerElementUserData::ContentReadFrom(const DezStream& stream)
{
    int32_t columns = 0;
    // The stream cannot add or drop columns; a different count fails before any value is read.
    if (!ReadInt(stream, columns) || columns != GetDirectArrayCount())
        return false;
    for (int i = 0; i < columns; ++i)
    {
        int32_t type = 0;
        // The type is checked before the values because they are raw bytes whose item size comes
        // from the existing column. On failure, columns read earlier keep their new values.
        if (!ReadInt(stream, type) || i >= mDataTypes.GetCount() || type != int32_t(mDataTypes[i].GetType()))
            return false;
        auto* column = static_cast<DezLayerElementArray*>(GetDirectArrayVoid(i));
        if (!ReadArray(stream, column))
            return false;
    }
    return ReadArray(stream, mIndexArray) && DezLayerElement::ContentReadFrom(stream);
}

} // namespace diviva
