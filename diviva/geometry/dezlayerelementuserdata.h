// DezLayerElementUserData: named columns of arbitrary per-geometry data.
//
// Each column has a name and a data type and keeps its values in an array of its
// own; the element's direct array holds one pointer per column (null for a column
// whose type has no array: only bool, int, float and double columns exist). The
// mapping and reference modes and the index array apply to every column.
#pragma once

#include "diviva/geometry/dezlayerelement.h"
#include "diviva/objects/dezarray.h"

namespace diviva
{

class DezLayerElementUserData : public DezLayerElementTemplate<void*>
{
public:
    /// A new element with one column per data type, named by `dataNames` in order.
    static DezLayerElementUserData* Create(DezLayerContainer* owner, const char* name, int id,
                                           DezArray<DezDataType>& dataTypes, DezArray<const char*>& dataNames);
    /// A copy of `other`'s id, columns and values (no name, modes eNone/eDirect).
    static DezLayerElementUserData* Create(DezLayerContainer* owner, const DezLayerElementUserData& other);

    /// The column's array (to be cast to the typed view of its type); null with
    /// `ok` false for a column out of range, null with `ok` true for a column
    /// without array. Throws std::runtime_error without direct array.
    void* GetDirectArrayVoid(int column, bool* ok = nullptr) const;
    /// Number of columns; throws std::runtime_error without direct array.
    int GetDirectArrayCount() const;
    /// Removes the value at `index` from every column that holds one.
    void RemoveFromAllDirectArrays(int index);

    int GetId() const { return mId; }
    int GetDataCount() const { return mDataTypes.GetCount(); }
    DezDataType GetDataType(int column) const { return mDataTypes[column]; }
    const char* GetDataName(int column) const { return mDataNames[column]->Buffer(); }

    /// Frees every column, its name and its type; the element's name, id and modes stay.
    bool Clear() override;
    /// Columns x 8 + indices x 4 + 4 + 16 per type + 8 per name (values not counted).
    int MemorySize() const override;
    /// The column values, typed, then the index array and the common part.
    bool ContentWriteTo(DezStream& stream) const override;
    /// Reads an image of an element with the same column types.
    bool ContentReadFrom(const DezStream& stream) override;
    void AllocateArrays() override;

protected:
    DezLayerElementUserData() = default;
    ~DezLayerElementUserData() override;
    friend class DezLayerElement;

    /// Builds an empty array for every column of a supported type.
    void Init();

    int mId = 0;
    DezArray<DezDataType> mDataTypes;
    DezArray<DezString*> mDataNames;
};

} // namespace diviva
