#include "diviva/objects/dezproperty.h"

#include <algorithm>
#include <vector>

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezpropertypage.h"

namespace diviva
{

DezProperty::DezProperty(const DezProperty& parent, const char* name, const DezDataType& dataType,
                         const char* label)
{
    DezPropertyHandle parentHandle = parent.mPropertyHandle;
    mPropertyHandle = parentHandle.Add(name, dataType.GetHandle());
    if (label && *label)
        mPropertyHandle.SetLabel(label);
}

DezProperty DezProperty::Create(const DezProperty& parent, const DezDataType& dataType, const char* name,
                                const char* label, bool checkForDuplicate, bool* wasFound)
{
    if (wasFound)
        *wasFound = false;
    if (!parent.IsValid())
        return DezProperty();
    if (checkForDuplicate)
    {
        DezPropertyHandle found = parent.mPropertyHandle.Find(name, true);
        if (found.Valid())
        {
            if (wasFound)
                *wasFound = true;
            return DezProperty(found);
        }
    }
    return DezProperty(parent, name, dataType, label);
}

DezProperty DezProperty::Create(DezPropertyOwner* object, const DezDataType& dataType, const char* name,
                                const char* label, bool checkForDuplicate, bool* wasFound)
{
    if (wasFound)
        *wasFound = false;
    if (!object)
        return DezProperty();
    return Create(DezProperty(object->GetPropertyOwnerRoot()), dataType, name, label, checkForDuplicate,
                  wasFound);
}

DezProperty DezProperty::CreateTyped(const DezProperty& parent, const DezDataType& dataType,
                                     EDezType fallback, const char* name, bool* wasFound)
{
    if (dataType.GetHandle().GetPage())
        return Create(parent, dataType, name, "", true, wasFound);
    // The built-in data types are registered by the first manager; before that the
    // property is made from the bare value type so that it still holds its value.
    *wasFound = false;
    if (!parent.IsValid())
        return DezProperty();
    DezPropertyHandle found = parent.mPropertyHandle.Find(name, true);
    if (found.Valid())
    {
        *wasFound = true;
        return DezProperty(found);
    }
    DezPropertyHandle parentHandle = parent.mPropertyHandle;
    return DezProperty(parentHandle.Add(name, fallback));
}

// ---- declaration plans

namespace
{
// The innermost plan in use on this thread.
thread_local DezPropertyDeclarationPlan::Use* tPlanUse = nullptr;

// Whether the owner's root is the root a replaying plan declares under; asked once per
// construction (the owner's root never moves while its properties are declared).
bool AcceptOwner(const DezPropertyPage* page, DezPropertyOwner* object, const DezPropertyOwner*& accepted)
{
    if (!object)
        return false;
    const DezPropertyHandle root = object->GetPropertyOwnerRoot();
    if (root.GetPage() != page || root.GetId() != 0)
        return false;
    accepted = object;
    return true;
}
} // namespace

bool DezPropertyDeclarationPlan::HoldsFor(const DezProperty& root) const
{
    const DezPropertyPage* page = root.GetHandle().GetPage();
    const DezPropertyPage* classPage = page ? page->GetParentInstance() : nullptr;
    return classPage && classPage == mClassPage && classPage->GetEntryStamp() == mStamp &&
           !classPage->GetParentInstance();
}

DezPropertyDeclarationPlan::Use::Use(DezPropertyDeclarationPlan& plan, const DezProperty& root, bool forceSet)
    : mPlan(plan), mOuter(tPlanUse)
{
    tPlanUse = this;
    const DezPropertyPage* page = root.GetHandle().GetPage();
    // A fresh instance holds no entry: every name is found on its class page.
    if (forceSet || !page || root.GetHandle().GetId() != 0 || page->GetEntryCount() != 0)
        return;
    const DezPropertyPage* classPage = page->GetParentInstance();
    if (!classPage || classPage->GetParentInstance())
        return;
    mPage = page;
    mClassPage = classPage;
    mStamp = classPage->GetEntryStamp();
    if (plan.HoldsFor(root))
    {
        mMode = eReplay;
        mReplayIds = plan.mIds.data();
        mReplayCount = static_cast<int>(plan.mIds.size());
        return;
    }
    mMode = eRecord;
    plan.mClassPage = nullptr;
    plan.mIds.clear();
    plan.mPlaces.clear();
    plan.mWhole = false;
    plan.mFoundStatic = false;
}

DezPropertyDeclarationPlan::Use::~Use()
{
    tPlanUse = mOuter;
    // Made only when every declaration found its property and the class page stayed.
    if (mMode == eRecord && mClassPage->GetEntryStamp() == mStamp)
    {
        mPlan.mClassPage = mClassPage;
        mPlan.mStamp = mStamp;
        mPlan.mWhole =
            mWhole && mPage->GetEntryCount() == 0 && mPlan.mPlaces.size() == mPlan.mIds.size();
        const auto [first, last] = std::minmax_element(mPlan.mPlaces.begin(), mPlan.mPlaces.end());
        mPlan.mFirstPlace = first == mPlan.mPlaces.end() ? 0 : *first;
        mPlan.mLastPlace = last == mPlan.mPlaces.end() ? 0 : *last;
    }
}

bool DezPropertyDeclarationPlan::Use::ReplayAll(DezPropertyOwner* owner, const void* object, size_t size)
{
    if (mMode != eReplay || !mPlan.mWhole || mNext != 0 || !owner || !object)
        return false;
    if (owner != mOwner && !AcceptOwner(mPage, owner, mOwner))
        return false;
    // Every place lies inside the object: a declaration of a property that is not the
    // object's own (one of a local, say) is not written through the plan.
    const std::ptrdiff_t begin = static_cast<const char*>(object) - reinterpret_cast<const char*>(owner);
    const std::ptrdiff_t end =
        begin + static_cast<std::ptrdiff_t>(size) - static_cast<std::ptrdiff_t>(sizeof(DezProperty));
    if (mReplayCount > 0 && (mPlan.mFirstPlace < begin || mPlan.mLastPlace > end))
        return false;
    if (mPage->GetEntryCount() != 0)
        return false;
    // What each declaration's ModifyFlags(eStatic, true) finds: the class page's entry
    // (dense, so the entry of an id is at the id's offset), which must be static for
    // the declaration to change nothing. Flags change without a new entry stamp, but
    // with a new flags stamp: the entries are checked again only after one.
    const uint32_t flagsStamp = mClassPage->GetFlagsStamp();
    const bool entriesAsPlanned = mClassPage->GetEntryStamp() == mPlan.mStamp;
    if (!mPlan.mFoundStatic || flagsStamp != mPlan.mStaticFlagsStamp || !entriesAsPlanned)
    {
        mPlan.mFoundStatic = false;
        const int count = mClassPage->GetEntryCount();
        const DezPropertyEntry* entries = mClassPage->GetEntries();
        if (count == 0 && mReplayCount > 0)
            return false;
        for (int i = 0; i < mReplayCount; ++i)
        {
            const int id = mReplayIds[i];
            const unsigned offset = static_cast<unsigned>(id - entries[0].mId);
            if (offset >= static_cast<unsigned>(count) || entries[offset].mId != id ||
                !(entries[offset].mFlags.GetFlags() & DezPropertyFlags::eStatic))
                return false;
        }
        mPlan.mFoundStatic = entriesAsPlanned;
        mPlan.mStaticFlagsStamp = flagsStamp;
    }
    DezPropertyPage* page = const_cast<DezPropertyPage*>(mPage);
    const std::ptrdiff_t* places = mPlan.mPlaces.data();
    for (int i = 0; i < mReplayCount; ++i)
    {
        auto* property = reinterpret_cast<DezProperty*>(reinterpret_cast<char*>(owner) + places[i]);
        *property = DezProperty(DezPropertyHandle(page, mReplayIds[i]));
    }
    mNext = mReplayCount;
    return true;
}

DezProperty DezProperty::Declare(DezPropertyOwner* object, const DezDataType& dataType, EDezType fallback,
                                 const char* name, bool* wasFound, const DezProperty* target)
{
    DezProperty root = object ? DezProperty(object->GetPropertyOwnerRoot()) : DezProperty();
    DezPropertyDeclarationPlan::Use* use = tPlanUse;
    const DezPropertyPage* page = root.mPropertyHandle.GetPage();
    if (!use || use->mMode == DezPropertyDeclarationPlan::Use::eOff || !page || page != use->mPage ||
        root.mPropertyHandle.GetId() != 0)
    {
        // A declaration the plan does not hold: replaying the plan alone would miss it.
        if (use)
            use->mWhole = false;
        return CreateTyped(root, dataType, fallback, name, wasFound);
    }
    std::vector<int>& ids = use->mPlan.mIds;
    const size_t at = static_cast<size_t>(use->mNext++);
    if (use->mMode == DezPropertyDeclarationPlan::Use::eReplay)
    {
        if (at < ids.size())
        {
            *wasFound = true;
            return DezProperty(DezPropertyHandle(const_cast<DezPropertyPage*>(page), ids[at]));
        }
        return CreateTyped(root, dataType, fallback, name, wasFound);
    }
    DezProperty made = CreateTyped(root, dataType, fallback, name, wasFound);
    if (*wasFound && made.mPropertyHandle.GetPage() == page)
    {
        ids.push_back(made.mPropertyHandle.GetId());
        if (!use->mRecordOwner)
            use->mRecordOwner = object;
        if (target && object == use->mRecordOwner)
            use->mPlan.mPlaces.push_back(reinterpret_cast<const char*>(target) -
                                         reinterpret_cast<const char*>(object));
        else
            use->mWhole = false;
    }
    else
    {
        // A property made here is not the class page's: no plan from this construction.
        use->mMode = DezPropertyDeclarationPlan::Use::eOff;
        ids.clear();
        use->mPlan.mPlaces.clear();
    }
    return made;
}

bool DezProperty::DeclareReplayed(DezPropertyOwner* object)
{
    // A node replays 71 declarations per construction. Their common case (the owner
    // seen before, the class page's entry found at its place and static) is written
    // out here without calls, so it needs no stack frame; the rest, done as before,
    // lives in the two functions it hands over to.
    DezPropertyDeclarationPlan::Use* use = tPlanUse;
    if (!use || use->mMode != DezPropertyDeclarationPlan::Use::eReplay)
        return false;
    if (object != use->mOwner)
        return DeclareReplayedForOwner(object);
    const int at = use->mNext;
    if (at >= use->mReplayCount)
        return false;
    use->mNext = at + 1;
    const int id = use->mReplayIds[at];
    DezPropertyPage* page = const_cast<DezPropertyPage*>(use->mPage);
    mPropertyHandle = DezPropertyHandle(page, id);
    // What ModifyFlags(eStatic, true) finds: the nearest entry is the class page's
    // while the instance holds none of its own, and a static one needs no change. The
    // class page is dense, so its entry of the id is at the id's offset.
    const DezPropertyPage* classPage = use->mClassPage;
    const int count = classPage->GetEntryCount();
    if (page->GetEntryCount() == 0 && count > 0)
    {
        const DezPropertyEntry* entries = classPage->GetEntries();
        const unsigned offset = static_cast<unsigned>(id - entries[0].mId);
        if (offset < static_cast<unsigned>(count) && entries[offset].mId == id &&
            (entries[offset].mFlags.GetFlags() & DezPropertyFlags::eStatic))
            return true;
    }
    return DeclareReplayedStatic();
}

bool DezProperty::DeclareReplayedForOwner(DezPropertyOwner* object)
{
    DezPropertyDeclarationPlan::Use* use = tPlanUse;
    if (!AcceptOwner(use->mPage, object, use->mOwner))
        return false;
    return DeclareReplayed(object);
}

bool DezProperty::DeclareReplayedStatic()
{
    const DezPropertyDeclarationPlan::Use* use = tPlanUse;
    const DezPropertyPage* page = mPropertyHandle.GetPage();
    const int id = mPropertyHandle.GetId();
    const DezPropertyEntry* above = page->GetEntryCount() == 0 ? use->mClassPage->GetLocalEntry(id) : nullptr;
    if (above && (above->mFlags.GetFlags() & DezPropertyFlags::eStatic))
        return true;
    mPropertyHandle.ModifyFlags(DezPropertyFlags::eStatic, true);
    return true;
}

DezProperty DezProperty::CreateFrom(const DezProperty& parent, const DezProperty& source,
                                    bool checkForDuplicate)
{
    if (!parent.IsValid())
        return DezProperty();
    const char* name = source.GetNameAsCStr();
    if (checkForDuplicate)
    {
        DezPropertyHandle found = parent.mPropertyHandle.Find(name, true);
        if (found.Valid())
            return DezProperty(found);
    }
    DezProperty created;
    const DezDataType dataType = source.GetPropertyDataType();
    if (dataType.Valid())
        created = DezProperty(parent, name, dataType, "");
    else
    {
        // A source made from a bare value type gives a child of the same bare type.
        DezPropertyHandle parentHandle = parent.mPropertyHandle;
        created = DezProperty(parentHandle.Add(name, source.GetType()));
    }
    created.SetLabel(source.GetLabel(false));
    if (source.HasMinLimit())
        created.SetMinLimit(source.GetMinLimit());
    if (source.HasMaxLimit())
        created.SetMaxLimit(source.GetMaxLimit());
    const uint32_t copied[] = {DezPropertyFlags::eStatic,      DezPropertyFlags::eAnimatable,
                               DezPropertyFlags::eAnimated,    DezPropertyFlags::eImported,
                               DezPropertyFlags::eUserDefined, DezPropertyFlags::eNotSavable,
                               DezPropertyFlags::eHidden};
    for (uint32_t flag : copied)
        created.ModifyFlag(flag, source.GetFlag(flag));
    for (int i = 0; i < source.GetEnumCount(); ++i)
        if (const char* item = source.GetEnumValue(i))
            created.AddEnumValue(item);
    return created;
}

DezProperty DezProperty::CreateFrom(DezPropertyOwner* object, const DezProperty& source,
                                    bool checkForDuplicate)
{
    if (!object)
        return DezProperty();
    return CreateFrom(DezProperty(object->GetPropertyOwnerRoot()), source, checkForDuplicate);
}

void DezProperty::DestroyChildren()
{
    if (!IsValid())
        return;
    // A child that stays (an owner refused to let one of its connections go) is
    // stepped over, so that the walk ends and the children after it still go.
    DezProperty kept;
    for (;;)
    {
        DezProperty child = kept.IsValid() ? kept.GetSibling() : GetChild();
        if (!child.IsValid())
            break;
        child.DestroyRecursively();
        // A destroyed property's handle is reset; one that is still valid stayed.
        if (child.IsValid())
            kept = child;
    }
}

void DezProperty::DestroyRecursively()
{
    if (!IsValid())
        return;
    DestroyChildren();
    // A parent whose child stayed keeps the child in the tree.
    if (GetChild().IsValid())
        return;
    Destroy();
}

const char* DezProperty::GetNameAsCStr() const
{
    if (mPropertyHandle.GetId() == 0)
        if (DezPropertyOwner* owner = GetPropertyOwner())
            return owner->GetPropertyOwnerName();
    return mPropertyHandle.GetName();
}

DezString DezProperty::GetHierarchicalName() const
{
    DezProperty parent = GetParent();
    if (parent.IsValid() && parent.mPropertyHandle.GetId() != 0)
    {
        DezString name = parent.GetHierarchicalName();
        name += sHierarchicalSeparator;
        name += GetNameAsCStr();
        return name;
    }
    return DezString(GetNameAsCStr());
}

DezString DezProperty::GetLabel(bool returnNameIfEmpty) const
{
    const char* label = mPropertyHandle.GetLabel();
    if (!*label && returnNameIfEmpty)
        return DezString(GetNameAsCStr());
    return DezString(label);
}

DezObject* DezProperty::GetDezObject() const
{
    DezPropertyOwner* owner = GetPropertyOwner();
    return owner ? owner->GetPropertyOwnerObject() : nullptr;
}

// ---- value protocol

namespace
{
bool Notify(const DezProperty& property, DezPropertyOwner::EPropertyNotifyType type)
{
    DezPropertyOwner* owner = property.GetPropertyOwner();
    if (!owner || !owner->IsPropertyOwnerInitialized())
        return true;
    DezProperty copy(property);
    return owner->PropertyNotify(type, copy);
}
} // namespace

bool DezProperty::NotifySetRequest()
{
    return Notify(*this, DezPropertyOwner::eSetRequest);
}

bool DezProperty::NotifySet()
{
    return Notify(*this, DezPropertyOwner::eSet);
}

bool DezProperty::NotifyGet() const
{
    return Notify(*this, DezPropertyOwner::eGet);
}

bool DezProperty::Set(const void* value, EDezType type, bool checkValueEquality)
{
    if (!NotifySetRequest())
        return false;
    if (!mPropertyHandle.Set(value, type, checkValueEquality))
        return false;
    return NotifySet();
}

bool DezProperty::Get(void* value, EDezType type) const
{
    // The hot read path: ownerless or initialised owner checks and the chain walk inline.
    const DezPropertyPage* page = mPropertyHandle.GetPage();
    if (!page)
        return false;
    const DezPropertyOwner* owner = page->GetPageDataPtr();
    if (owner && owner->IsPropertyOwnerInitialized() && !NotifyGet())
        return false;
    const DezPropertyValue* held = page->GetValue(mPropertyHandle.GetId());
    return held && held->Get(value, type);
}

namespace
{
class Scratch
{
public:
    explicit Scratch(EDezType type) : mType(type), mPtr(nullptr)
    {
        const size_t size = DezTypeSizeOf(type);
        if (!size)
            return;
        mPtr = size <= sizeof mInline ? static_cast<void*>(mInline) : DezMalloc(size);
        DezTypeConstruct(type, mPtr);
    }
    ~Scratch()
    {
        if (!mPtr)
            return;
        DezTypeDestruct(mType, mPtr);
        if (mPtr != mInline)
            DezFree(mPtr);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    void* Get() { return mPtr; }

private:
    EDezType mType;
    void* mPtr;
    alignas(8) unsigned char mInline[32];
};
} // namespace

bool DezProperty::HasDefaultValue(const DezProperty& property)
{
    if (!property.IsValid() || !property.Modified())
        return true;
    if (property.GetValueInheritType() == DezPropertyFlags::eOverride)
        return false;
    if (!property.GetPropertyOwner())
        return false;
    if (property.mPropertyHandle.IsAReferenceTo())
    {
        DezPropertyHandle root(property.mPropertyHandle.GetPage()->GetParentInstance(), 0);
        DezProperty referenced(root.Find(property.GetNameAsCStr(), sHierarchicalSeparator, true));
        return HasDefaultValue(referenced);
    }
    return true;
}

bool DezProperty::CopyValue(const DezProperty& source)
{
    const EDezType type = GetType();
    if (type != source.GetType() || type == eDezUndefined || type == eDezReference)
        return false;
    const EDezType readAs = type == eDezStringList ? eDezInt : type;
    Scratch temp(readAs);
    if (!temp.Get() || !source.Get(temp.Get(), readAs))
        return false;
    return Set(temp.Get(), readAs, true);
}

bool DezProperty::CompareValue(const DezProperty& other) const
{
    const EDezType type = GetType();
    if (type == eDezUndefined || type == eDezReference || DezTypeSizeOf(type) == 0)
        return false;
    Scratch mine(type), theirs(type);
    if (!Get(mine.Get(), type) || !other.Get(theirs.Get(), type))
        return false;
    return DezTypeCompare(mine.Get(), theirs.Get(), type);
}

// ---- limits

bool DezProperty::SupportSetLimitAsDouble() const
{
    switch (GetType())
    {
    case eDezDouble4:
    case eDezDouble4x4:
    case eDezString:
    case eDezTime:
    case eDezReference:
    case eDezBlob:
    case eDezDistance:
    case eDezDateTime:
        return false;
    default:
        return true;
    }
}

bool DezProperty::SetMinLimit(double min)
{
    return SupportSetLimitAsDouble() && mPropertyHandle.SetMin(&min, eDezDouble);
}

bool DezProperty::SetMaxLimit(double max)
{
    return SupportSetLimitAsDouble() && mPropertyHandle.SetMax(&max, eDezDouble);
}

double DezProperty::GetMinLimit() const
{
    double value = 0.0;
    if (!mPropertyHandle.GetMin(&value, eDezDouble))
        return 0.0;
    return value;
}

double DezProperty::GetMaxLimit() const
{
    double value = 0.0;
    if (!mPropertyHandle.GetMax(&value, eDezDouble))
        return 0.0;
    return value;
}

bool DezProperty::SetLimits(double min, double max)
{
    const bool a = SetMinLimit(min);
    const bool b = SetMaxLimit(max);
    return a && b;
}

} // namespace diviva
