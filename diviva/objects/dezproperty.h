// Properties: typed, named, hierarchical values owned by objects.
//
// DezProperty wraps one property handle and adds creation with duplicate
// detection, names as the object model sees them, the value protocol that asks the
// owning object before a change and tells it afterwards, whole-value copy and
// comparison, default-value tests and limits as doubles. DezPropertyT knows its
// value type; its StaticInit declares the properties of a class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezpropertyhandle.h"
#include "diviva/objects/dezpropertyowner.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztime.h"
#include "diviva/objects/deztypes.h"

namespace diviva
{

class DezObject;
class DezCriteria;
class DezClassId;
class DezAnimCurve;
class DezAnimCurveNode;
class DezAnimEvaluator;
class DezAnimLayer;
class DezAnimStack;
class DezPropertyValue;
class DezPropertyPage;

/// The EDezType of a C++ value type (scene enumerations map to eDezEnum).
template <class T> struct DezTypeOf
{
    static_assert(std::is_enum_v<T> && sizeof(T) == 4, "no value type for this C++ type");
    static constexpr EDezType value = eDezEnum;
};
#define DEZ_TYPE_OF(T, E)                                                                                    \
    template <> struct DezTypeOf<T>                                                                          \
    {                                                                                                        \
        static constexpr EDezType value = E;                                                                 \
    };
DEZ_TYPE_OF(bool, eDezBool)
DEZ_TYPE_OF(signed char, eDezChar)
DEZ_TYPE_OF(unsigned char, eDezUChar)
DEZ_TYPE_OF(short, eDezShort)
DEZ_TYPE_OF(unsigned short, eDezUShort)
DEZ_TYPE_OF(int, eDezInt)
DEZ_TYPE_OF(unsigned int, eDezUInt)
DEZ_TYPE_OF(long long, eDezLongLong)
DEZ_TYPE_OF(unsigned long long, eDezULongLong)
DEZ_TYPE_OF(DezHalfFloat, eDezHalfFloat)
DEZ_TYPE_OF(float, eDezFloat)
DEZ_TYPE_OF(double, eDezDouble)
DEZ_TYPE_OF(DezDouble2, eDezDouble2)
DEZ_TYPE_OF(DezDouble3, eDezDouble3)
DEZ_TYPE_OF(DezDouble4, eDezDouble4)
DEZ_TYPE_OF(DezDouble4x4, eDezDouble4x4)
DEZ_TYPE_OF(DezString, eDezString)
DEZ_TYPE_OF(DezTime, eDezTime)
DEZ_TYPE_OF(DezBlob, eDezBlob)
DEZ_TYPE_OF(DezDistance, eDezDistance)
DEZ_TYPE_OF(DezDateTime, eDezDateTime)
#undef DEZ_TYPE_OF

class DezProperty
{
public:
    /// An invalid property.
    DezProperty() = default;
    DezProperty(const DezPropertyHandle& handle) : mPropertyHandle(handle) {}
    DezProperty(const DezProperty& other) = default;
    /// Adds a child of `parent` with the data type (no duplicate check) and the label.
    DezProperty(const DezProperty& parent, const char* name, const DezDataType& dataType,
                const char* label = "");
    DezProperty& operator=(const DezProperty& other) = default;
    /// Does nothing to the property.
    ~DezProperty() = default;

    /// A child of `parent`; with the check an existing child of that exact name is
    /// returned unchanged (and `wasFound` set), whatever its data type.
    static DezProperty Create(const DezProperty& parent, const DezDataType& dataType, const char* name,
                              const char* label = "", bool checkForDuplicate = true,
                              bool* wasFound = nullptr);
    /// The same under the owner's root property; invalid for a null owner.
    static DezProperty Create(DezPropertyOwner* object, const DezDataType& dataType, const char* name,
                              const char* label = "", bool checkForDuplicate = true,
                              bool* wasFound = nullptr);
    /// A child with the source's name and data type, label, limits, flags and enum items (not its value).
    static DezProperty CreateFrom(const DezProperty& parent, const DezProperty& source,
                                  bool checkForDuplicate = true);
    static DezProperty CreateFrom(DezPropertyOwner* object, const DezProperty& source,
                                  bool checkForDuplicate = true);

    /// Disconnects every source and destination (asking and telling both owners of
    /// each connection), then removes the property. When an owner refuses a
    /// disconnection, the property stays with that connection and the result is false.
    bool Destroy();
    /// Removes the children, then the property.
    void DestroyRecursively();
    /// Removes the children.
    void DestroyChildren();

    bool IsValid() const { return mPropertyHandle.Valid(); }
    bool operator==(const DezProperty& other) const { return mPropertyHandle == other.mPropertyHandle; }
    bool operator!=(const DezProperty& other) const { return mPropertyHandle != other.mPropertyHandle; }
    bool operator<(const DezProperty& other) const { return mPropertyHandle < other.mPropertyHandle; }
    bool operator>(const DezProperty& other) const { return mPropertyHandle > other.mPropertyHandle; }
    const DezPropertyHandle& GetHandle() const { return mPropertyHandle; }

    // Names and descriptor.
    /// The owning object's name for a root property, else the descriptor's name.
    DezString GetName() const { return DezString(GetNameAsCStr()); }
    const char* GetNameAsCStr() const;
    /// Names from below the root joined by "|".
    DezString GetHierarchicalName() const;
    /// The label; the name when it is empty and `returnNameIfEmpty` is set.
    DezString GetLabel(bool returnNameIfEmpty = false) const;
    void SetLabel(const DezString& label) { mPropertyHandle.SetLabel(label.Buffer()); }
    /// The data type; invalid for a property built from a bare value type.
    DezDataType GetPropertyDataType() const { return DezDataType(mPropertyHandle.GetTypeInfo()); }
    /// The value type.
    EDezType GetType() const { return mPropertyHandle.GetType(); }
    /// The page's owner as a scene-model object, or null.
    DezObject* GetDezObject() const;
    /// The page's owner, or null for class and data-type pages.
    DezPropertyOwner* GetPropertyOwner() const { return mPropertyHandle.GetPageDataPtr(); }
    int GetUserTag() const { return mPropertyHandle.GetUserTag(); }
    void SetUserTag(int tag) { mPropertyHandle.SetUserTag(tag); }
    void* GetUserDataPtr() const { return mPropertyHandle.GetUserData(); }
    void SetUserDataPtr(void* data) { mPropertyHandle.SetUserData(data); }
    int AddEnumValue(const char* text) { return mPropertyHandle.AddEnumValue(text); }
    void AddEnumValues(const char* const* items, int count) { mPropertyHandle.AddEnumValues(items, count); }
    /// The handle's AddEnumValues that skips an offer made before (see DezEnumItemsOffer).
    void AddEnumValues(const char* const* items, int count, DezEnumItemsOffer& last)
    {
        mPropertyHandle.AddEnumValues(items, count, last);
    }
    void InsertEnumValue(int index, const char* text) { mPropertyHandle.InsertEnumValue(index, text); }
    void SetEnumValue(int index, const char* text) { mPropertyHandle.SetEnumValue(index, text); }
    void RemoveEnumValue(int index) { mPropertyHandle.RemoveEnumValue(index); }
    int GetEnumCount() const { return mPropertyHandle.GetEnumCount(); }
    const char* GetEnumValue(int index) const { return mPropertyHandle.GetEnumValue(index); }
    DezProperty Find(const char* name, bool caseSensitive = true) const
    {
        return mPropertyHandle.Find(name, caseSensitive);
    }
    DezProperty Find(const char* name, const DezDataType& dataType, bool caseSensitive = true) const
    {
        return mPropertyHandle.Find(name, dataType.GetHandle(), caseSensitive);
    }
    /// Finds a "|" path of children.
    DezProperty FindHierarchical(const char* name, bool caseSensitive = true) const
    {
        return mPropertyHandle.Find(name, sHierarchicalSeparator, caseSensitive);
    }
    DezProperty GetParent() const { return mPropertyHandle.GetParent(); }
    DezProperty GetChild() const { return mPropertyHandle.GetChild(); }
    DezProperty GetSibling() const { return mPropertyHandle.GetSibling(); }
    DezProperty GetFirstDescendent() const { return mPropertyHandle.GetFirstDescendent(); }
    DezProperty GetNextDescendent(const DezProperty& previous) const
    {
        return mPropertyHandle.GetNextDescendent(previous.mPropertyHandle);
    }

    // Flags.
    bool ModifyFlag(uint32_t flag, bool value) { return mPropertyHandle.ModifyFlags(flag, value); }
    bool GetFlag(uint32_t flag) const { return (mPropertyHandle.GetFlags() & flag) != 0; }
    uint32_t GetFlags() const { return mPropertyHandle.GetFlags(); }
    DezPropertyFlags::EInheritType GetFlagInheritType(uint32_t flag) const
    {
        return mPropertyHandle.GetFlagsInheritType(flag, false);
    }
    bool SetFlagInheritType(uint32_t flag, DezPropertyFlags::EInheritType state)
    {
        return mPropertyHandle.SetFlagsInheritType(flag, state);
    }
    bool ModifiedFlag(uint32_t flag) const
    {
        return mPropertyHandle.GetFlagsInheritType(flag, true) == DezPropertyFlags::eOverride;
    }

    // Values.
    /// Asks the owner, writes with conversion (copy on write), then tells the owner.
    bool Set(const void* value, EDezType type, bool checkValueEquality = true);
    /// Asks the owner, then reads with conversion.
    bool Get(void* value, EDezType type) const;
    bool NotifySetRequest();
    bool NotifySet();
    bool NotifyGet() const;
    DezPropertyFlags::EInheritType GetValueInheritType() const
    {
        return mPropertyHandle.GetValueInheritType(false);
    }
    bool SetValueInheritType(DezPropertyFlags::EInheritType state)
    {
        return mPropertyHandle.SetValueInheritType(state);
    }
    /// The value seen is not the topmost default.
    bool Modified() const { return mPropertyHandle.GetValueInheritType(true) != DezPropertyFlags::eInherit; }
    static bool HasDefaultValue(const DezProperty& property);
    /// Copies the source's value (same value type only), notifying both owners.
    bool CopyValue(const DezProperty& source);
    /// Both values read as this property's type are equal.
    bool CompareValue(const DezProperty& other) const;

    template <class T> T Get() const
    {
        T value{};
        if (!Get(&value, DezTypeOf<T>::value))
            return T{};
        return value;
    }
    template <class T> bool Set(const T& value, bool checkValueEquality = true)
    {
        return Set(&value, DezTypeOf<T>::value, checkValueEquality);
    }

    // Limits as doubles.
    bool SupportSetLimitAsDouble() const;
    bool SetMinLimit(double min);
    bool SetMaxLimit(double max);
    bool HasMinLimit() const { return mPropertyHandle.HasMin(); }
    bool HasMaxLimit() const { return mPropertyHandle.HasMax(); }
    /// 0 when the limit is not set.
    double GetMinLimit() const;
    double GetMaxLimit() const;
    bool SetLimits(double min, double max);

    // Connections. Connecting and disconnecting ask both owning objects first (a
    // refusal stops the operation) and tell them before and after; both properties
    // need an owning object. This property is the destination of its sources.
    bool ConnectSrc(const DezProperty& source, DezConnection::EType type = DezConnection::eNone);
    bool ConnectDst(const DezProperty& destination, DezConnection::EType type = DezConnection::eNone);
    bool DisconnectSrc(const DezProperty& source);
    bool DisconnectDst(const DezProperty& destination);
    bool IsConnectedSrc(const DezProperty& source) const;
    bool IsConnectedDst(const DezProperty& destination) const;
    int GetSrcCount() const;
    int GetSrcCount(const DezCriteria& criteria) const;
    int GetDstCount() const;
    int GetDstCount(const DezCriteria& criteria) const;
    /// The connected property at the index; invalid when none.
    DezProperty GetSrc(int index = 0) const;
    DezProperty GetSrc(const DezCriteria& criteria, int index = 0) const;
    DezProperty GetDst(int index = 0) const;
    DezProperty GetDst(const DezCriteria& criteria, int index = 0) const;
    /// Disconnects every connected property, last first; true when all succeeded.
    bool DisconnectAllSrc();
    bool DisconnectAllSrc(const DezCriteria& criteria);
    bool DisconnectAllDst();
    bool DisconnectAllDst(const DezCriteria& criteria);
    /// The first match at or after the start index whose name equals `name`.
    DezProperty FindSrc(const DezCriteria& criteria, const char* name, int startIndex = 0) const;
    DezProperty FindDst(const DezCriteria& criteria, const char* name, int startIndex = 0) const;
    bool ConnectSrcProperty(const DezProperty& property) { return ConnectSrc(property); }
    bool ConnectDstProperty(const DezProperty& property) { return ConnectDst(property); }
    bool IsConnectedSrcProperty(const DezProperty& property) const { return IsConnectedSrc(property); }
    bool IsConnectedDstProperty(const DezProperty& property) const { return IsConnectedDst(property); }
    bool DisconnectSrcProperty(const DezProperty& property) { return DisconnectSrc(property); }
    bool DisconnectDstProperty(const DezProperty& property) { return DisconnectDst(property); }
    /// Connected properties that are not object roots.
    int GetSrcPropertyCount() const;
    DezProperty GetSrcProperty(int index = 0) const;
    DezProperty FindSrcProperty(const char* name, int startIndex = 0) const;
    int GetDstPropertyCount() const;
    DezProperty GetDstProperty(int index = 0) const;
    DezProperty FindDstProperty(const char* name, int startIndex = 0) const;
    /// Drops the filtered views of the connection lists.
    bool ClearConnectCache() { return mPropertyHandle.ClearConnectCache(); }

    // Connections to objects, through their root properties.
    bool ConnectSrcObject(DezObject* object, DezConnection::EType type = DezConnection::eNone);
    bool ConnectDstObject(DezObject* object, DezConnection::EType type = DezConnection::eNone);
    bool IsConnectedSrcObject(const DezObject* object) const;
    bool IsConnectedDstObject(const DezObject* object) const;
    bool DisconnectSrcObject(DezObject* object);
    bool DisconnectDstObject(DezObject* object);
    /// Disconnects the listed source objects with the events DisconnectSrcObject sends for
    /// each, in one pass over the source list; returns how many were connected.
    int DisconnectSrcObjects(DezObject* const* objects, int count);
    /// Connected objects (of any class), narrowed by the criteria when one is given.
    int GetSrcObjectCount() const;
    int GetSrcObjectCount(const DezCriteria& criteria) const;
    DezObject* GetSrcObject(int index = 0) const;
    DezObject* GetSrcObject(const DezCriteria& criteria, int index = 0) const;
    /// Appends the objects GetSrcObject(i) gives for every i below GetSrcObjectCount(), in
    /// that order, in one walk of the list (narrowed by the criteria when one is given).
    void GetSrcObjects(std::vector<DezObject*>& out) const;
    void GetSrcObjects(const DezCriteria& criteria, std::vector<DezObject*>& out) const;
    /// Calls `fn(context, object)` with the same objects, in the same order, keeping none.
    void ForEachSrcObject(void (*fn)(void* context, DezObject* object), void* context) const;
    DezObject* FindSrcObject(const char* name, int startIndex = 0) const;
    DezObject* FindSrcObject(const DezCriteria& criteria, const char* name, int startIndex = 0) const;
    bool DisconnectAllSrcObject();
    bool DisconnectAllSrcObject(const DezCriteria& criteria);
    int GetDstObjectCount() const;
    int GetDstObjectCount(const DezCriteria& criteria) const;
    DezObject* GetDstObject(int index = 0) const;
    DezObject* GetDstObject(const DezCriteria& criteria, int index = 0) const;
    DezObject* FindDstObject(const char* name, int startIndex = 0) const;
    DezObject* FindDstObject(const DezCriteria& criteria, const char* name, int startIndex = 0) const;
    bool DisconnectAllDstObject();
    bool DisconnectAllDstObject(const DezCriteria& criteria);

    // Reference properties: the value is the object connected as a source.
    /// Asks the owner, replaces every source object by `object` (none for null) and,
    /// when the connection is made, marks the value as the property's own and tells
    /// the owner; false when refused or when nothing was connected.
    bool SetReferencedObject(DezObject* object);
    /// The source object at the index among those of the class (or a descendant).
    DezObject* GetReferencedObject(const DezClassId& classId, int index = 0) const;

    // Animation. A property is animated in a layer by a curve node connected to it as
    // a source that is a member of the layer; the evaluator of the owner's scene finds
    // it and computes the animated value. These members need the animation classes, so
    // they are defined with them in diviva/animation/dezpropertyanim.cpp.
    /// The owner's scene's evaluator, the manager's default one for an owner in no
    /// scene; null without owning object.
    DezAnimEvaluator* GetAnimationEvaluator() const;
    /// The value the evaluator computes at the time; null without evaluator.
    DezPropertyValue* EvaluateValue(const DezTime& time = DezTimeInfinite, bool forceEval = false);
    /// The evaluated value converted to T; T's zero value without evaluator.
    template <class T> T EvaluateValue(const DezTime& time = DezTimeInfinite, bool forceEval = false)
    {
        T value{};
        if (!EvaluateValueAs(&value, DezTypeOf<T>::value, time, forceEval))
            return T{};
        return value;
    }
    /// Makes a curve node for this property in the layer; null for a null layer.
    DezAnimCurveNode* CreateCurveNode(DezAnimLayer* layer);
    /// The property's curve node in the layer, made when missing and `create` is set.
    DezAnimCurveNode* GetCurveNode(DezAnimLayer* layer, bool create = false);
    /// The same in the first layer of the scene's current (else first) stack; a
    /// property of a layer uses that layer.
    DezAnimCurveNode* GetCurveNode(bool create = false);
    /// The same in the first layer of the stack (null: the scene's first stack).
    DezAnimCurveNode* GetCurveNode(DezAnimStack* stack, bool create = false);
    /// Curve 0 of the channel (null or empty: channel 0) of the curve node named
    /// `propertyName` in the layer, made with its curve node when `create` is set.
    DezAnimCurve* GetCurve(DezAnimLayer* layer, const char* propertyName, const char* channelName,
                           bool create = false);
    DezAnimCurve* GetCurve(DezAnimLayer* layer, bool create = false);
    DezAnimCurve* GetCurve(DezAnimLayer* layer, const char* channelName, bool create = false);
    /// The property's curve node in the layer (null: the default layer) has keys.
    bool IsAnimated(DezAnimLayer* layer = nullptr);

    static constexpr const char* sHierarchicalSeparator = "|";

protected:
    /// Reads the evaluated value converted to `type` into `dst`; false without evaluator.
    bool EvaluateValueAs(void* dst, EDezType type, const DezTime& time, bool forceEval);

    /// Create with a fallback value type for a data type that has no page yet.
    static DezProperty CreateTyped(const DezProperty& parent, const DezDataType& dataType, EDezType fallback,
                                   const char* name, bool* wasFound);
    /// The class property `name` of the owner as StaticInit finds or creates it:
    /// CreateTyped under the owner's root (invalid for a null owner), or the id a
    /// declaration plan in use on the owner's root gives. `target` is the property
    /// StaticInit declares, which a plan being made notes the place of (null for a
    /// forced declaration, which a plan cannot stand for).
    static DezProperty Declare(DezPropertyOwner* object, const DezDataType& dataType, EDezType fallback,
                               const char* name, bool* wasFound, const DezProperty* target);
    /// The whole of an unforced StaticInit that a declaration plan replays: points this property at
    /// the planned id and makes it static (the class page normally holds the flag, so
    /// nothing changes). False, with nothing done, when no plan replays on the owner's
    /// root: StaticInit then goes through Declare. A node declares 71 properties per
    /// construction; this step spares each the data-type look-up, the name and the
    /// general flag write.
    bool DeclareReplayed(DezPropertyOwner* object);
    /// The parts of DeclareReplayed its common case does not reach.
    bool DeclareReplayedForOwner(DezPropertyOwner* object);
    bool DeclareReplayedStatic();

    DezPropertyHandle mPropertyHandle;
};

// Properties are as small as their handle: objects carry dozens of them.
static_assert(sizeof(DezProperty) == sizeof(DezPropertyHandle));

/// A property that knows its value type.
template <class T> class DezPropertyT : public DezProperty
{
public:
    DezPropertyT() = default;
    DezPropertyT(const DezProperty& property) : DezProperty(property) {}
    DezPropertyT& operator=(const T& value)
    {
        Set(value);
        return *this;
    }
    DezPropertyT& operator=(const DezProperty& property)
    {
        DezProperty::operator=(property);
        return *this;
    }

    /// The value, or T's default when it cannot be read.
    T Get() const { return DezProperty::Get<T>(); }
    operator T() const { return Get(); }
    bool Set(const T& value, bool checkValueEquality = true)
    {
        return DezProperty::Set<T>(value, checkValueEquality);
    }

    /// Declares a class property with the built-in data type of T.
    DezPropertyT& StaticInit(DezPropertyOwner* object, const char* name, const T& defaultValue, bool forceSet,
                             uint32_t flags = DezPropertyFlags::eNone)
    {
        if (!forceSet && DeclareReplayed(object))
            return *this;
        return StaticInit(object, name, DezGetDataTypeFromEnum(DezTypeOf<T>::value), defaultValue, forceSet,
                          flags);
    }
    /// Declares a class property: created when missing; the default and flags are
    /// written when created or when forced; eStatic is always set.
    DezPropertyT& StaticInit(DezPropertyOwner* object, const char* name, const DezDataType& dataType,
                             const T& defaultValue, bool forceSet, uint32_t flags = DezPropertyFlags::eNone)
    {
        if (!forceSet && DeclareReplayed(object))
            return *this;
        bool found = false;
        *static_cast<DezProperty*>(this) = Declare(object, dataType, DezTypeOf<T>::value, name, &found,
                                                     forceSet ? nullptr : this);
        if (forceSet || !found)
        {
            ModifyFlag(flags, true);
            DezProperty::Set(&defaultValue, DezTypeOf<T>::value, false);
        }
        ModifyFlag(DezPropertyFlags::eStatic, true);
        return *this;
    }
};

/// A reference property: its value is the object of class T (or of a descendant)
/// connected to it as a source.
template <class T> class DezPropertyT<T*> : public DezProperty
{
public:
    DezPropertyT() = default;
    DezPropertyT(const DezProperty& property) : DezProperty(property) {}
    DezPropertyT& operator=(T* object)
    {
        Set(object);
        return *this;
    }
    DezPropertyT& operator=(const DezProperty& property)
    {
        DezProperty::operator=(property);
        return *this;
    }

    /// The first source object of class T, or null.
    T* Get() const { return static_cast<T*>(GetReferencedObject(T::ClassId, 0)); }
    operator T*() const { return Get(); }
    /// Makes `object` the only source object (none for null); see SetReferencedObject.
    bool Set(T* object) { return SetReferencedObject(object); }

    /// Declares a reference property with the reference data type.
    DezPropertyT& StaticInit(DezPropertyOwner* object, const char* name, T* defaultObject, bool forceSet,
                             uint32_t flags = DezPropertyFlags::eNone)
    {
        if (!forceSet && DeclareReplayed(object))
            return *this;
        return StaticInit(object, name, DezGetDataTypeFromEnum(eDezReference), defaultObject, forceSet,
                          flags);
    }
    /// Declares a reference property: created when missing; when created or forced,
    /// the flags are set and the default object replaces every source object (a null
    /// default disconnects them all); eStatic is always set.
    DezPropertyT& StaticInit(DezPropertyOwner* object, const char* name, const DezDataType& dataType,
                             T* defaultObject, bool forceSet, uint32_t flags = DezPropertyFlags::eNone)
    {
        if (!forceSet && DeclareReplayed(object))
            return *this;
        bool found = false;
        *static_cast<DezProperty*>(this) = Declare(object, dataType, eDezReference, name, &found,
                                                     forceSet ? nullptr : this);
        if (forceSet || !found)
        {
            ModifyFlag(flags, true);
            SetReferencedObject(defaultObject);
        }
        ModifyFlag(DezPropertyFlags::eStatic, true);
        return *this;
    }
};

/// The ids a class's property declarations (its StaticInit calls, in their order)
/// find on a fresh instance of the class page. Finding a property by name hashes the
/// name and compares it along the page chain; a class with many properties (a node
/// has 71) spends most of an object's construction there. The plan is made by one
/// construction that finds every property on the class page, and hands the next
/// constructions the same ids in the same order without a look-up, for as long as
/// the class page's entries stay as they were (its entry stamp). A replayed declaration
/// was found on the class page, so StaticInit writes no default and sets only eStatic,
/// which the class page already holds; other declarations go through StaticInit as
/// without a plan. A plan whose making construction declared only properties it found
/// on the class page, all members of the one owner, and left the owner's page empty,
/// can stand for the whole sequence (Use::ReplayAll): one pass writes every member's
/// handle, as long as each class entry is still static (checked entry by entry only
/// when the class page's flags changed since the last check).
class DezPropertyDeclarationPlan
{
public:
    DezPropertyDeclarationPlan() = default;
    DezPropertyDeclarationPlan(const DezPropertyDeclarationPlan&) = delete;
    DezPropertyDeclarationPlan& operator=(const DezPropertyDeclarationPlan&) = delete;
    ~DezPropertyDeclarationPlan() = default;

    /// While one lives, the declarations made on the thread under `root` (an object's
    /// root property) use the plan when it holds for the root's class page, or make it
    /// when they all find their property there. Without effect for a forced
    /// construction (its defaults are written), a root that is not a fresh instance of
    /// a page without parent instance, or declarations under another root.
    class Use
    {
    public:
        Use(DezPropertyDeclarationPlan& plan, const DezProperty& root, bool forceSet);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

        /// Points every declaration the plan holds at its planned property in one pass
        /// (each at the place the plan noted from `owner`, inside the `size` bytes of the
        /// object at `object`) and returns true: the caller then makes none of those
        /// declarations. False, with nothing changed, when the plan cannot stand for all
        /// of them there (see DezPropertyDeclarationPlan): they then go through StaticInit.
        bool ReplayAll(DezPropertyOwner* owner, const void* object, size_t size);

    private:
        friend class DezProperty;
        enum EMode
        {
            eOff,
            eReplay,
            eRecord
        };
        DezPropertyDeclarationPlan& mPlan;
        const DezPropertyPage* mPage = nullptr;      ///< the root's page
        const DezPropertyPage* mClassPage = nullptr; ///< its parent instance
        uint32_t mStamp = 0;                         ///< the class page's entry stamp when the use began
        EMode mMode = eOff;
        int mNext = 0;                            ///< declarations made so far
        const DezPropertyOwner* mOwner = nullptr; ///< an owner whose root was seen to be the root's page
        Use* mOuter = nullptr;
        const int* mReplayIds = nullptr; ///< the plan's ids while replaying (they do not change then)
        int mReplayCount = 0;
        bool mWhole = true; ///< while recording: every declaration was noted, under one owner
        const DezPropertyOwner* mRecordOwner = nullptr; ///< the owner of the declarations noted
    };

    /// Whether the plan holds ids for the class page of `root`'s page as it is now.
    bool HoldsFor(const DezProperty& root) const;

private:
    friend class DezProperty;
    const DezPropertyPage* mClassPage = nullptr;
    uint32_t mStamp = 0;
    std::vector<int> mIds;
    /// Where each declared property lies, in bytes from its owner (a DezPropertyOwner);
    /// kept beside mIds while a construction records.
    std::vector<std::ptrdiff_t> mPlaces;
    std::ptrdiff_t mFirstPlace = 0; ///< the least of mPlaces
    std::ptrdiff_t mLastPlace = 0;  ///< the greatest of mPlaces
    /// The construction that made the plan declared nothing but the planned properties,
    /// of one owner, and wrote nothing on its page: ReplayAll may stand for it.
    bool mWhole = false;
    /// ReplayAll found every planned class entry static, with the class page at the
    /// plan's entry stamp and at this flags stamp.
    bool mFoundStatic = false;
    uint32_t mStaticFlagsStamp = 0;
};

static_assert(sizeof(DezPropertyT<DezDouble3>) == sizeof(DezProperty));
static_assert(sizeof(DezPropertyT<DezObject*>) == sizeof(DezProperty));

} // namespace diviva
