// Criteria: filters on the objects and properties connected to a property.
//
// A DezCriteria holds one reference-counted DezQuery. The query doubles as a
// connection-point filter, so a filtered look-up keeps one filtered view of a
// connection list per distinct query. A process-wide cache hands out the same query
// for the same ingredients (class, operator and operands), so building a criteria
// allocates only the first time and the views are shared.
#pragma once

#include <cstdint>

#include "diviva/objects/dezclassid.h"
#include "diviva/objects/dezconnectionpoint.h"

namespace diviva
{

class DezProperty;
class DezPropertyOwner;

/// A reference-counted predicate on connected properties.
class DezQuery
{
public:
    /// Adapter that lets a query act as a connection-point filter.
    class InternalFilter : public DezConnectionPointFilter
    {
    public:
        explicit InternalFilter(DezQuery* query) : mQuery(query) {}
        DezConnectionPointFilter* Ref() override;
        void Unref() override;
        uint32_t GetUniqueId() const override;
        /// The query's answer for the property the point belongs to; false without one.
        bool IsValid(DezConnectionPoint* point) const override;
        bool IsEqual(const DezConnectionPointFilter* other) const override;
        bool MayAcceptAny() const override { return mQuery->MayMatchAny(); }

        DezQuery* mQuery;
    };

    virtual uint32_t GetUniqueId() const { return 0x14000000; }
    virtual bool IsValid(const DezProperty& property) const;
    /// IsValid(property) for a caller that holds the owner of the property's page
    /// already (a connection holder keeps it): the class queries then read no page.
    virtual bool IsValidOwned(const DezProperty& property, DezPropertyOwner* /*owner*/) const
    {
        return IsValid(property);
    }
    virtual bool IsEqual(const DezQuery* other) const;
    /// False when no object that exists now can pass (no live object of the class
    /// asked for); true when it cannot tell.
    virtual bool MayMatchAny() const { return true; }

    void Ref() { ++mRefCount; }
    /// Drops one reference; the last one destroys and frees the query.
    void Unref();
    int GetRefCount() const { return mRefCount; }
    DezConnectionPointFilter* GetFilter() { return &mFilter; }

protected:
    DezQuery() : mFilter(this), mRefCount(1) {}
    virtual ~DezQuery() = default;
    template <class T, class... A> static T* Make(A... args);

private:
    InternalFilter mFilter;
    int mRefCount;
};

/// Binary and / or of two queries.
class DezQueryOperator : public DezQuery
{
public:
    enum EType
    {
        eAND = 0,
        eOR = 1
    };
    /// Takes a reference on both operands.
    static DezQueryOperator* Create(DezQuery* left, EType type, DezQuery* right);
    uint32_t GetUniqueId() const override { return 0x14000001; }
    bool IsValid(const DezProperty& property) const override;
    bool IsValidOwned(const DezProperty& property, DezPropertyOwner* owner) const override;
    bool IsEqual(const DezQuery* other) const override;
    bool MayMatchAny() const override;

private:
    friend class DezQuery;
    DezQueryOperator(DezQuery* left, EType type, DezQuery* right);
    ~DezQueryOperator() override;
    DezQuery* mLeft;
    DezQuery* mRight;
    EType mType;
};

/// Negation of a query.
class DezQueryOperatorUnary : public DezQuery
{
public:
    static DezQueryOperatorUnary* Create(DezQuery* operand);
    uint32_t GetUniqueId() const override { return 0x14000002; }
    bool IsValid(const DezProperty& property) const override;
    bool IsValidOwned(const DezProperty& property, DezPropertyOwner* owner) const override;
    bool IsEqual(const DezQuery* other) const override;

private:
    friend class DezQuery;
    explicit DezQueryOperatorUnary(DezQuery* operand);
    ~DezQueryOperatorUnary() override;
    DezQuery* mOperand;
};

/// Root properties of objects whose run-time class is the class or a descendant.
class DezQueryClassId : public DezQuery
{
public:
    static constexpr uint32_t sUniqueId = 0x14000003;
    static DezQueryClassId* Create(const DezClassId& classId);
    uint32_t GetUniqueId() const override { return sUniqueId; }
    bool IsValid(const DezProperty& property) const override;
    bool IsValidOwned(const DezProperty& property, DezPropertyOwner* owner) const override;
    bool IsEqual(const DezQuery* other) const override;
    bool MayMatchAny() const override { return mClassId.MayHaveInstancesBelow(); }
    const DezClassId& GetClassId() const { return mClassId; }

private:
    friend class DezQuery;
    explicit DezQueryClassId(const DezClassId& classId) : mClassId(classId) {}
    DezClassId mClassId;
};

/// Root properties of objects whose run-time class is exactly the class.
class DezQueryIsA : public DezQuery
{
public:
    static constexpr uint32_t sUniqueId = 0x14000004;
    static DezQueryIsA* Create(const DezClassId& classId);
    uint32_t GetUniqueId() const override { return sUniqueId; }
    bool IsValid(const DezProperty& property) const override;
    bool IsValidOwned(const DezProperty& property, DezPropertyOwner* owner) const override;
    bool IsEqual(const DezQuery* other) const override;
    bool MayMatchAny() const override { return mClassId.MayHaveInstancesBelow(); }
    const DezClassId& GetClassId() const { return mClassId; }

private:
    friend class DezQuery;
    explicit DezQueryIsA(const DezClassId& classId) : mClassId(classId) {}
    DezClassId mClassId;
};

/// Properties that are not an object's root.
class DezQueryIsProperty : public DezQuery
{
public:
    static DezQueryIsProperty* Create();
    uint32_t GetUniqueId() const override { return 0x14000005; }
    bool IsValid(const DezProperty& property) const override;
    bool IsEqual(const DezQuery* other) const override;

private:
    friend class DezQuery;
    DezQueryIsProperty() = default;
};

class DezCriteria
{
public:
    DezCriteria() = default;
    /// Adopts the caller's reference.
    explicit DezCriteria(DezQuery* query) : mQuery(query) {}
    DezCriteria(const DezCriteria& other) : mQuery(other.mQuery)
    {
        if (mQuery)
            mQuery->Ref();
    }
    DezCriteria& operator=(const DezCriteria& other);
    ~DezCriteria()
    {
        if (mQuery)
            mQuery->Unref();
    }

    /// Objects whose run-time class is the class or a descendant.
    static DezCriteria ObjectType(const DezClassId& classId);
    /// Objects whose run-time class is exactly the class.
    static DezCriteria ObjectTypeStrict(const DezClassId& classId);
    /// Properties that are not object roots.
    static DezCriteria IsProperty();
    DezCriteria operator&&(const DezCriteria& other) const;
    DezCriteria operator||(const DezCriteria& other) const;
    DezCriteria operator!() const;

    DezQuery* GetQuery() const { return mQuery; }
    /// Destroys the process-wide cache; the next request builds a new one.
    static void FreeGlobalCache();

private:
    DezQuery* mQuery = nullptr;
};

} // namespace diviva
