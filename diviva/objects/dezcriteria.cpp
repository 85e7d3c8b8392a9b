/*
 * Implements predicates over properties and a process-wide memo that shares them. A criteria holds
 * one counted query; the class, property and operator factories go through the cache, so asking
 * again for the same test or the same pairing of queries returns the query already made. A query
 * tree can be asked directly through IsValid, or through its connection point filter, which
 * rebuilds the property from the point's data and passes the page's owner down with IsValidOwned.
 * Operators hold references on their operands, and the cache holds references on what it made
 * until FreeGlobalCache.
 */
#include "diviva/objects/dezcriteria.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezpropertypage.h"

namespace diviva
{

namespace
{

// The object whose root property `property` is, `owner` being the owner of its page;
// null for any other property.
DezObject* RootOwner(const DezProperty& property, DezPropertyOwner* owner)
{
    const DezPropertyHandle& handle = property.GetHandle();
    // Only id 0 of an existing page counts as a root: id 3 on the same page gives null, so both
    // class queries refuse it.
    if (!handle.GetPage() || handle.GetId() != 0)
        return nullptr;
    return owner ? owner->GetPropertyOwnerObject() : nullptr;
}

} // namespace

// Queries must be made here rather than with plain new, because the last Unref calls the
// destructor explicitly and returns the block with DezFree.
template <class T, class... A> T* DezQuery::Make(A... args)
{
    void* block = DezMalloc(sizeof(T));
    return ::new (block) T(args...);
}

void DezQuery::Unref()
{
    // Nothing may touch the query after its last Unref. The address freed is that of the DezQuery
    // base, so this base has to sit at the start of the block Make allocated.
    if (--mRefCount == 0)
    {
        this->~DezQuery();
        DezFree(this);
    }
}

bool DezQuery::IsValid(const DezProperty& /*property*/) const
{
    return true;
}

// The base says no even when a query is compared with itself, so callers that want identity to
// count must compare the pointers first.
bool DezQuery::IsEqual(const DezQuery* /*other*/) const
{
    return false;
}

// The adapter has no count of its own: keeping the filter keeps its query alive, and each Ref
// needs a matching Unref.
DezConnectionPointFilter* DezQuery::InternalFilter::Ref()
{
    mQuery->Ref();
    return this;
}

void DezQuery::InternalFilter::Unref()
{
    mQuery->Unref();
}

uint32_t DezQuery::InternalFilter::GetUniqueId() const
{
    return mQuery->GetUniqueId();
}

bool DezQuery::InternalFilter::IsValid(DezConnectionPoint* point) const
{
    if (!point || !point->GetData())
        return false;
    // The cast is unchecked, so every point that reaches this filter with non-null data must carry
    // a DezPropertyConnect there.
    const auto* holder = static_cast<const DezPropertyConnect*>(point->GetData());
    return mQuery->IsValidOwned(DezProperty(DezPropertyHandle(holder->mPage, holder->mId)),
                                holder->mPage ? holder->mOwner : nullptr);
}

bool DezQuery::InternalFilter::IsEqual(const DezConnectionPointFilter* other) const
{
    if (!other || other->GetUniqueId() != GetUniqueId())
        return false;
    // Every filter with a query's unique id is a query adapter.
    return mQuery->IsEqual(static_cast<const InternalFilter*>(other)->mQuery);
}

DezQueryOperator::DezQueryOperator(DezQuery* left, EType type, DezQuery* right)
    : mLeft(left), mRight(right), mType(type)
{
    // Operands are shared with other holders, and either may be null. Each one present gains a
    // reference that the destructor gives back.
    if (mLeft)
        mLeft->Ref();
    if (mRight)
        mRight->Ref();
}

DezQueryOperator::~DezQueryOperator()
{
    if (mLeft)
        mLeft->Unref();
    if (mRight)
        mRight->Unref();
}

DezQueryOperator* DezQueryOperator::Create(DezQuery* left, EType type, DezQuery* right)
{
    return Make<DezQueryOperator>(left, type, right);
}

bool DezQueryOperator::IsValid(const DezProperty& property) const
{
    // A missing operand passes. With a left operand only, AND gives that operand's answer, while
    // OR is true whatever it says.
    const bool left = !mLeft || mLeft->IsValid(property);
    if (mType == eAND)
        return left && (!mRight || mRight->IsValid(property));
    return left || (!mRight || mRight->IsValid(property));
}

// Same logic as IsValid, but the owner already known to the caller travels down to the leaves,
// which then need not fetch it from the page.
bool DezQueryOperator::IsValidOwned(const DezProperty& property, DezPropertyOwner* owner) const
{
    const bool left = !mLeft || mLeft->IsValidOwned(property, owner);
    if (mType == eAND)
        return left && (!mRight || mRight->IsValidOwned(property, owner));
    return left || (!mRight || mRight->IsValidOwned(property, owner));
}

bool DezQueryOperator::MayMatchAny() const
{
    // An absent operand passes everything, as in IsValid.
    const bool left = !mLeft || mLeft->MayMatchAny();
    const bool right = !mRight || mRight->MayMatchAny();
    // False has to mean that no property can match, while true is only a maybe: two operands may
    // each match something yet never the same property. If only the right side may match, AND
    // yields false and OR true.
    return mType == eAND ? left && right : left || right;
}

bool DezQueryOperator::IsEqual(const DezQuery* other) const
{
    if (!other || other->GetUniqueId() != GetUniqueId())
        return false;
    const auto* o = static_cast<const DezQueryOperator*>(other);
    // Pointers are compared first, which also makes two missing operands equal. Sides are matched
    // by position, so "A and B" differs from "B and A" although both accept the same properties.
    auto same = [](const DezQuery* a, const DezQuery* b) { return a == b || (a && a->IsEqual(b)); };
    return o->mType == mType && same(mLeft, o->mLeft) && same(mRight, o->mRight);
}

DezQueryOperatorUnary::DezQueryOperatorUnary(DezQuery* operand) : mOperand(operand)
{
    if (mOperand)
        mOperand->Ref();
}

DezQueryOperatorUnary::~DezQueryOperatorUnary()
{
    if (mOperand)
        mOperand->Unref();
}

DezQueryOperatorUnary* DezQueryOperatorUnary::Create(DezQuery* operand)
{
    return Make<DezQueryOperatorUnary>(operand);
}

bool DezQueryOperatorUnary::IsValid(const DezProperty& property) const
{
    // A missing operand counts as passing, so its negation refuses every property.
    return !(mOperand ? mOperand->IsValid(property) : true);
}

bool DezQueryOperatorUnary::IsValidOwned(const DezProperty& property, DezPropertyOwner* owner) const
{
    return !(mOperand ? mOperand->IsValidOwned(property, owner) : true);
}

bool DezQueryOperatorUnary::IsEqual(const DezQuery* other) const
{
    if (!other || other->GetUniqueId() != GetUniqueId())
        return false;
    const DezQuery* operand = static_cast<const DezQueryOperatorUnary*>(other)->mOperand;
    return operand == mOperand || (mOperand && mOperand->IsEqual(operand));
}

DezQueryClassId* DezQueryClassId::Create(const DezClassId& classId)
{
    return Make<DezQueryClassId>(classId);
}

bool DezQueryClassId::IsValid(const DezProperty& property) const
{
    // No owner was handed in, so it is taken from the property's page; the filter path skips this
    // step and calls IsValidOwned directly.
    return IsValidOwned(property, property.GetHandle().GetPageDataPtr());
}

bool DezQueryClassId::IsValidOwned(const DezProperty& property, DezPropertyOwner* owner) const
{
    DezObject* object = RootOwner(property, owner);
    return object && object->IsRuntime(mClassId);
}

bool DezQueryClassId::IsEqual(const DezQuery* other) const
{
    return other && other->GetUniqueId() == GetUniqueId() &&
           static_cast<const DezQueryClassId*>(other)->mClassId == mClassId;
}

DezQueryIsA* DezQueryIsA::Create(const DezClassId& classId)
{
    return Make<DezQueryIsA>(classId);
}

bool DezQueryIsA::IsValid(const DezProperty& property) const
{
    return IsValidOwned(property, property.GetHandle().GetPageDataPtr());
}

bool DezQueryIsA::IsValidOwned(const DezProperty& property, DezPropertyOwner* owner) const
{
    DezObject* object = RootOwner(property, owner);
    // The runtime class id must equal mClassId exactly, which is why ObjectTypeStrict is built on
    // this query; the one behind ObjectType leaves the decision to IsRuntime.
    return object && object->GetRuntimeClassId() == mClassId;
}

bool DezQueryIsA::IsEqual(const DezQuery* other) const
{
    return other && other->GetUniqueId() == GetUniqueId() &&
           static_cast<const DezQueryIsA*>(other)->mClassId == mClassId;
}

DezQueryIsProperty* DezQueryIsProperty::Create()
{
    return Make<DezQueryIsProperty>();
}

bool DezQueryIsProperty::IsValid(const DezProperty& property) const
{
    const DezPropertyHandle& handle = property.GetHandle();
    // The exact opposite of the root test in RootOwner: id 5 of a page passes, id 0 of a page
    // fails, and a handle without a page passes too.
    return !handle.GetPage() || handle.GetId() != 0;
}

bool DezQueryIsProperty::IsEqual(const DezQuery* other) const
{
    // This query has no operand or class to compare, so an equal unique id is enough.
    return other && other->GetUniqueId() == GetUniqueId();
}

DezCriteria& DezCriteria::operator=(const DezCriteria& other)
{
    if (this != &other)
    {
        // The new query is referenced before the old one is released. When the old query is an
        // operator holding the last reference on the new one, the reverse order would free the
        // query about to be stored.
        if (other.mQuery)
            other.mQuery->Ref();
        if (mQuery)
            mQuery->Unref();
        mQuery = other.mQuery;
    }
    return *this;
}

namespace
{

// The process-wide memo of criteria. Keys are identities (class record, query
// address); the stored criteria keep their queries alive until Destroy.
class CriteriaCache
{
public:
    static CriteriaCache& Get()
    {
        // Created on first use, so a call after Destroy starts again with an empty cache.
        if (!mCache)
            mCache = new CriteriaCache();
        return *mCache;
    }
    static void Destroy()
    {
        delete mCache;
        mCache = nullptr;
    }

    DezCriteria GetObjectType(const DezClassId& classId)
    {
        // Every filtered object look-up asks for its class criteria (the plain ones for
        // "any object"), so the last answers are kept where one comparison finds them.
        const DezClassIdInfo* info = classId.GetClassIdInfo();
        Recent& recent = mRecentObjectType[RecentSlot(info)];
        // An unused slot has a null mInfo, which equals the info of a null class id; the test of
        // mQuery keeps such a slot from being taken for a hit.
        if (recent.mInfo == info && recent.mQuery)
            return DezCriteria(Ref(recent.mQuery));
        auto it = mObjectType.find(info);
        if (it == mObjectType.end())
            it = mObjectType.emplace(info, DezCriteria(DezQueryClassId::Create(classId))).first;
        // Replaces whichever class shared this slot; that class is still found through the map.
        recent = Recent{info, it->second.GetQuery()};
        return it->second;
    }
    DezCriteria GetObjectTypeStrict(const DezClassId& classId)
    {
        const DezClassIdInfo* info = classId.GetClassIdInfo();
        // The strict answers need their own slots, since the same class record leads to a
        // different query here.
        Recent& recent = mRecentObjectTypeStrict[RecentSlot(info)];
        if (recent.mInfo == info && recent.mQuery)
            return DezCriteria(Ref(recent.mQuery));
        auto it = mObjectTypeStrict.find(info);
        if (it == mObjectTypeStrict.end())
            it = mObjectTypeStrict.emplace(info, DezCriteria(DezQueryIsA::Create(classId))).first;
        recent = Recent{info, it->second.GetQuery()};
        return it->second;
    }
    DezCriteria GetIsProperty()
    {
        if (!mIsProperty.GetQuery())
            mIsProperty = DezCriteria(DezQueryIsProperty::Create());
        return mIsProperty;
    }
    DezCriteria GetOperator(const DezCriteria& left, DezQueryOperator::EType type, const DezCriteria& right)
    {
        // Keys are query addresses in operand order, so "A and B" and "B and A" get separate
        // entries.
        auto& inner = (type == DezQueryOperator::eAND ? mAnd : mOr)[left.GetQuery()];
        auto it = inner.find(right.GetQuery());
        if (it == inner.end())
        {
            DezCriteria made(DezQueryOperator::Create(left.GetQuery(), type, right.GetQuery()));
            it = inner.emplace(right.GetQuery(), Entry{right, made}).first;
            // The entry keeps only the right operand as its key, so the left one is held here;
            // otherwise its address could be reused and match a stale key. One left operand may
            // appear several times, once for each right operand.
            mKeys.emplace_back(left);
        }
        return it->second.mValue;
    }
    DezCriteria GetOperatorNot(const DezCriteria& operand)
    {
        // Negations are not simplified: negating the result again is looked up under the address
        // of the first negation and gives a third query, not the original operand.
        auto it = mNot.find(operand.GetQuery());
        if (it == mNot.end())
            it = mNot.emplace(operand.GetQuery(),
                              Entry{operand, DezCriteria(DezQueryOperatorUnary::Create(operand.GetQuery()))})
                     .first;
        return it->second.mValue;
    }

private:
    struct Entry
    {
        DezCriteria mKey; // keeps the key's query alive, so its address stays unique
        DezCriteria mValue;
    };
    // A class criteria met lately; the query is the one its map holds (entries are
    // never removed before the cache goes, so the pointer stays valid).
    struct Recent
    {
        const DezClassIdInfo* mInfo = nullptr;
        DezQuery* mQuery = nullptr;
    };
    // Tied to the shift in RecentSlot: dropping 60 of 64 bits leaves 4, hence slots 0 to 15.
    // Change both together, or the index may run past the arrays.
    static constexpr size_t kRecent = 16;
    static size_t RecentSlot(const DezClassIdInfo* info)
    {
        // Fibonacci hashing: the top bits of the product spread records that sit at
        // regular distances in memory.
        return static_cast<size_t>((uint64_t(reinterpret_cast<uintptr_t>(info)) * 0x9E3779B97F4A7C15ull) >> 60);
    }
    // The recent slots hold bare pointers, so the criteria being returned needs a reference of its
    // own.
    static DezQuery* Ref(DezQuery* query)
    {
        query->Ref();
        return query;
    }
    // Private, so the cache is ended through Destroy.
    ~CriteriaCache()
    {
        // Combinations first: they hold references on the leaves.
        mAnd.clear();
        mOr.clear();
        mNot.clear();
        mKeys.clear();
        mIsProperty = DezCriteria();
        mObjectTypeStrict.clear();
        mObjectType.clear();
    }

    static inline CriteriaCache* mCache = nullptr;
    std::map<const DezClassIdInfo*, DezCriteria> mObjectType;
    std::map<const DezClassIdInfo*, DezCriteria> mObjectTypeStrict;
    Recent mRecentObjectType[kRecent];
    Recent mRecentObjectTypeStrict[kRecent];
    DezCriteria mIsProperty;
    std::map<const DezQuery*, std::map<const DezQuery*, Entry>> mAnd;
    std::map<const DezQuery*, std::map<const DezQuery*, Entry>> mOr;
    std::map<const DezQuery*, Entry> mNot;
    std::vector<DezCriteria> mKeys; // left operands of the and / or maps
};

} // namespace

DezCriteria DezCriteria::ObjectType(const DezClassId& classId)
{
    return CriteriaCache::Get().GetObjectType(classId);
}

DezCriteria DezCriteria::ObjectTypeStrict(const DezClassId& classId)
{
    return CriteriaCache::Get().GetObjectTypeStrict(classId);
}

DezCriteria DezCriteria::IsProperty()
{
    return CriteriaCache::Get().GetIsProperty();
}

DezCriteria DezCriteria::operator&&(const DezCriteria& other) const
{
    // The overloaded operator does not short-circuit: both criteria exist before the call, and
    // nothing is tested until the resulting query is asked.
    return CriteriaCache::Get().GetOperator(*this, DezQueryOperator::eAND, other);
}

DezCriteria DezCriteria::operator||(const DezCriteria& other) const
{
    return CriteriaCache::Get().GetOperator(*this, DezQueryOperator::eOR, other);
}

DezCriteria DezCriteria::operator!() const
{
    return CriteriaCache::Get().GetOperatorNot(*this);
}

void DezCriteria::FreeGlobalCache()
{
    // Criteria still held elsewhere keep their queries alive past this point, but the same request
    // made afterwards yields a new query at another address.
    CriteriaCache::Destroy();
}

} // namespace diviva
