// DezAnimCurveNode: channels, curves of a channel, look-ups, evaluation and the
// legacy curve-node mirror.
#include "diviva/animation/dezanimcurvenode.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <typeinfo>
#include <unordered_set>
#include <vector>

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimevaluator.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/animation/kdatatypes.h"
#include "diviva/animation/kfcurve.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezpropertypage.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace
{

// Calls `visit` with every source object of the property whose class is `classId` or
// derives from it, in connection order, until it returns true; returns that object.
// The plain connection list is walked: a filtered look-up would leave a filtered view
// on the property, kept up to date on every later connection change, and channels
// are many while their sources are few.
template <class Visit>
DezObject* ForEachSrcObject(const DezProperty& property, const DezClassId& classId, Visit visit)
{
    const int count = property.GetSrcCount();
    for (int i = 0; i < count; ++i)
    {
        const DezPropertyHandle source = property.GetSrc(i).GetHandle();
        if (source.GetId() != 0)
            continue; // a property, not an object
        DezPropertyOwner* owner = source.GetPageDataPtr();
        DezObject* object = owner ? owner->GetPropertyOwnerObject() : nullptr;
        if (object && object->IsRuntime(classId) && visit(object))
            return object;
    }
    return nullptr;
}

// Curve k of a channel; null when it has fewer.
DezAnimCurve* CurveOf(const DezProperty& channel, unsigned int k)
{
    return static_cast<DezAnimCurve*>(
        ForEachSrcObject(channel, DezAnimCurve::ClassId, [&k](DezObject*) { return k-- == 0; }));
}

// The curve that animates a channel: its first curve source.
DezAnimCurve* FirstCurveOf(const DezProperty& channel)
{
    return CurveOf(channel, 0);
}

int CurveCountOf(const DezProperty& channel)
{
    int count = 0;
    ForEachSrcObject(channel, DezAnimCurve::ClassId, [&count](DezObject*) { return ++count, false; });
    return count;
}

// The engine curve of a curve object (every curve is a key-frame curve); null without one.
KFCurve* EngineCurveOf(DezAnimCurve* curve)
{
    return curve ? curve->GetKFCurve() : nullptr;
}

// The engine whose pieces a curve keeps: only curves of the library's own class keep
// pieces, another class may evaluate otherwise. Null for none.
KFCurve* KeptEngineOf(DezAnimCurve* curve)
{
    return curve && typeid(*curve) == typeid(DezAnimCurveKFCurve)
               ? static_cast<DezAnimCurveKFCurve*>(curve)->GetEvaluatedKFCurve()
               : nullptr;
}

// The value of a channel's curve at the time, through the piece kept from the last
// evaluation when it holds the time; otherwise evaluated, and the piece around the time
// kept. `engine` is KeptEngineOf(curve) (not null), read at the current key storage
// like the pieces (the caller drops them once it changed); the engine, the curve and
// the following piece are read only when the kept piece stops holding.
float EvaluateChannelCurve(DezAnimCurve* const& curve, KFCurve* const& engine, KFCurveSegment& segment,
                           KFCurveSegment& next, int& hint, const void*& keysAhead, DezTime time)
{
    float value;
    if (segment.Holds(time) && segment.Evaluate(time, hint, value))
        return value;
    if (next.Holds(time) && next.Evaluate(time, hint, value))
    {
        segment = next;
        next.mKind = KFCurveSegment::eNone;
        return value;
    }
    // Once sampling forwards leaves both pieces, the search starts two keys on: the
    // keys there, noted while the curve's key table is at hand, are fetched a node
    // ahead of that search (they are read too seldom for the processor to stream them).
    const auto noteKeysAhead = [&]
    {
        if (segment.mKind != KFCurveSegment::eNone)
            keysAhead = engine->InternalPriKeyRead(std::min(segment.mIndex + 2, engine->KeyGetCount() - 1));
    };
    // The piece next to the hint usually holds the time (sampling forwards).
    if (engine->GetSegment(time, hint, segment, &next) && segment.Evaluate(time, hint, value))
    {
        noteKeysAhead();
        return value;
    }
    const int before = hint;
    value = curve->Evaluate(time, &hint);
    if (hint != before && engine->GetSegment(time, hint, segment, &next))
        noteKeysAhead();
    return value;
}

// The value at a time of a run sampled forwards, for a kept curve: a third of sampling
// ahead went to finding, at every time, the piece around it and the piece after it,
// only to read a key or one piece once (a curve keyed at about every sampled time, as
// baked animation is). Here the hint walks forwards to the last key at or before the
// time. A key lying alone at the time gives its value: the value of a curve at a key's
// own time, whatever the interpolation (with another key at the same time, the search
// from the hint decides which one answers). A time between two keys is evaluated on
// the piece between them (kept in `piece`, which then holds it), which gives the value
// and hint the curve gives. Either way the value is the evaluation's, bit for bit, and
// the hint is left where the evaluation leaves it. False where neither holds (outside
// the keys, two keys at the time, a piece that cannot be kept, the hint past the time
// or far behind it): nothing changes but `piece`, which holds a piece of the curve or
// none.
bool RunValueAt(KFCurve& engine, DezTime time, int& hint, KFCurveSegment& piece, float& value)
{
    // Farther than this behind the time, the hint is left to the search.
    constexpr int kMostSteps = 8;
    const int count = engine.KeyGetCount();
    int i = hint < 0 ? 0 : hint;
    if (count < 2 || i >= count)
        return false;
    // The neighbours of key `index` (at `key`, place `place` in its block of storage)
    // read beside it, through the block table only across a block's end: a run reads
    // about four keys at every time. The place is followed, not divided out, each step.
    int place = i % KEY_BLOCK_COUNT;
    const auto next = [&engine](int index, int at, const KPriFCurveKey* key)
    { return at + 1 == KEY_BLOCK_COUNT ? engine.InternalPriKeyRead(index + 1) : key + 1; };
    const auto previous = [&engine](int index, int at, const KPriFCurveKey* key)
    { return at == 0 ? engine.InternalPriKeyRead(index - 1) : key - 1; };
    const KPriFCurveKey* key = engine.InternalPriKeyRead(i);
    // Within a span longer than the period the evaluation leaves the hint on its end.
    if (key->mTime > time)
    {
        if (i == 0)
            return false;
        key = previous(i--, place, key);
        place = place == 0 ? KEY_BLOCK_COUNT - 1 : place - 1;
        if (key->mTime > time)
            return false;
    }
    for (int steps = 0; i + 1 < count; ++i)
    {
        const KPriFCurveKey* later = next(i, place, key);
        if (later->mTime > time)
            break;
        if (++steps > kMostSteps)
            return false;
        key = later;
        place = place + 1 == KEY_BLOCK_COUNT ? 0 : place + 1;
    }
    assert(place == i % KEY_BLOCK_COUNT);
    if (key->mTime == time)
    {
        if (i > 0 && !(previous(i, place, key)->mTime < time))
            return false;
        value = key->mValue;
        hint = i;
        return true;
    }
    // After the last key.
    if (i + 1 >= count)
        return false;
    if ((piece.mKind != KFCurveSegment::eSpan || piece.mIndex != i) && !engine.GetSpanSegment(i, piece))
        return false;
    int after = i;
    if (!piece.Evaluate(time, after, value))
        return false;
    hint = after;
    return true;
}

// Visits `root` and the curve nodes connected below it (sources of the root
// properties) depth first, in connection order, each once: connections may form a
// diamond or a cycle. Stops at, and returns, the first node for which `visit` is true.
template <class Visit> DezAnimCurveNode* WalkNodes(DezAnimCurveNode* root, Visit visit)
{
    if (visit(root))
        return root;
    std::vector<DezAnimCurveNode*> pending;
    const auto pushChildren = [&pending](DezAnimCurveNode* node)
    {
        const size_t first = pending.size();
        ForEachSrcObject(node->mRootProperty, DezAnimCurveNode::ClassId,
                         [&pending](DezObject* child)
                         {
                             pending.push_back(static_cast<DezAnimCurveNode*>(child));
                             return false;
                         });
        // Last pushed is visited first: reverse to keep connection order.
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
    };
    pushChildren(root);
    if (pending.empty())
        return nullptr;
    std::unordered_set<DezAnimCurveNode*> seen{root};
    while (!pending.empty())
    {
        DezAnimCurveNode* node = pending.back();
        pending.pop_back();
        if (!seen.insert(node).second)
            continue;
        if (visit(node))
            return node;
        pushChildren(node);
    }
    return nullptr;
}

// Values a legacy tree writes in one evaluation: its own curve, then its children's.
unsigned int MirrorValueCount(const KFCurveNode* node, int depth = 0)
{
    if (!node || depth > 64)
        return 0;
    unsigned int count = node->FCurveGet() ? 1u : 0u;
    const int children = node->GetCount();
    for (int i = 0; i < children; ++i)
        count += MirrorValueCount(node->Get(i), depth + 1);
    return count;
}

// A rotation mirror writes three angles; a quaternion one may use four places.
constexpr unsigned int kMirrorRotationValues = 4;
constexpr unsigned int kMirrorScratch = 32;

// Appends every curve of every channel of the node.
void AppendCurvesOf(DezAnimCurveNode* node, DezArray<DezAnimCurve*>& curves)
{
    for (DezProperty channel = node->mChannels.GetChild(); channel.IsValid(); channel = channel.GetSibling())
        ForEachSrcObject(channel, DezAnimCurve::ClassId,
                         [&curves](DezObject* curve)
                         {
                             curves.Add(static_cast<DezAnimCurve*>(curve));
                             return false;
                         });
}

} // namespace

DEZ_OBJECT_IMPLEMENT(DezAnimCurveNode)

const char* const DezAnimCurveNode::sMultiComponentChannelName[4][16] = {
    {"X", "Y", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"},
    {"X", "Y", "Z", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"},
    {"X", "Y", "Z", "W", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"},
    {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E", "F"}};

DezAnimCurveNode::DezAnimCurveNode(DezManager& manager, const char* name)
    : DezObject(manager, name), mQuaternionInterpolation(0), mFixedChannelCount(0), mLayerType(0),
      mFCurveNode(nullptr), mOwnedKFCurve(nullptr), mOwnedKFCurveCount(0)
{
}

DezAnimCurveNode::~DezAnimCurveNode()
{
    // Destruct has run; these only matter when it could not.
    FreeKeyIndices();
    FreeOwnedFlags();
}

const char* DezAnimCurveNode::CurveNodeNameFrom(const char* name)
{
    if (!name)
        return "";
    if (std::strcmp(name, "Lcl Translation") == 0)
        return "T";
    if (std::strcmp(name, "Lcl Rotation") == 0)
        return "R";
    if (std::strcmp(name, "Lcl Scaling") == 0)
        return "S";
    return name;
}

// ---- construction and copy

void DezAnimCurveNode::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mFixedChannelCount = 0;
    mLayerType = 0;
    mQuaternionInterpolation = 0;
}

void DezAnimCurveNode::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    // The cache checks no page but the one it was built on: a new "d" makes it stale.
    FreeKeyIndices();
    mChannels = DezProperty::Create(this, DezCompoundDT, "d", "", true, nullptr);
}

void DezAnimCurveNode::Destruct(bool recursive)
{
    FreeKeyIndices();
    ReleaseKFCurveNode();
    ParentClass::Destruct(recursive);
}

DezObject& DezAnimCurveNode::Copy(const DezObject& other)
{
    if (!Copyable(other))
        return *this;
    ParentClass::Copy(other);
    const DezAnimCurveNode& source = static_cast<const DezAnimCurveNode&>(other);
    mFixedChannelCount = source.mFixedChannelCount;
    mChannels.CopyValue(source.mChannels);
    mQuaternionInterpolation = source.mQuaternionInterpolation;
    return *this;
}

void DezAnimCurveNode::FreeKeyIndices()
{
    DezFree(mChannelBlock);
    mChannelBlock = nullptr;
    mAside = nullptr;
    mEntries = nullptr;
    mEntryCount = 0;
    mRunsShared = false;
    mCachedEntryChangeCount = 0;
}

void DezAnimCurveNode::RecheckChannelCache()
{
    const DezPropertyPage* page = mChannels.GetHandle().GetPage();
    const uint64_t entryChanges = DezPropertyPage::GetEntryChangeCount();
    const int entryCount = page ? page->GetEntryCount() : -1;
    const int idEnd = page ? page->GetLastLocalId() : -1;
    // No entry added to or removed from the channel page: the page's count and last
    // id are as checked.
    if (mCachedEntryChangeCount != 0 && page == mCachedChannelPage && entryCount == mCachedEntryCount &&
        idEnd == mCachedPropertyIdEnd)
    {
        mCachedEntryChangeCount = entryChanges;
        return;
    }
    FreeKeyIndices();
    uint32_t count = 0;
    for (DezProperty channel = mChannels.GetChild(); channel.IsValid(); channel = channel.GetSibling())
        ++count;
    // One block on cache-line boundaries: the entries beyond the node's own room, then
    // the records aside.
    constexpr size_t kLine = 64;
    static_assert(sizeof(ChannelEntry) <= kLine && sizeof(ChannelAside) == kLine,
                  "a channel's entry fits in one cache line, its record aside fills one");
    mEntries = mInlineEntries;
    if (count)
    {
        const size_t entryBytes = count > kInlineChannels ? DezAllocSize(count, sizeof(ChannelEntry)) : 0;
        const size_t entryLines = (entryBytes + kLine - 1) / kLine;
        mChannelBlock = DezMalloc(DezAllocSize(entryLines + count, kLine) + kLine - 1);
        const auto address = reinterpret_cast<uintptr_t>(mChannelBlock);
        auto* first = reinterpret_cast<char*>((address + kLine - 1) & ~uintptr_t(kLine - 1));
        if (count > kInlineChannels)
        {
            mEntries = reinterpret_cast<ChannelEntry*>(first);
            first += entryLines * kLine;
        }
        mAside = reinterpret_cast<ChannelAside*>(first);
    }
    // The node's own class answers the eGet notice with true and does nothing else; a
    // derived class or another owner is asked on every read, as DezProperty::Get does.
    const DezPropertyOwner* owner = page ? page->GetPageDataPtr() : nullptr;
    const bool direct = !owner || (owner == static_cast<const DezPropertyOwner*>(this) &&
                                   typeid(*this) == typeid(DezAnimCurveNode));
    uint32_t i = 0;
    for (DezProperty channel = mChannels.GetChild(); channel.IsValid() && i < count;
         channel = channel.GetSibling(), ++i)
    {
        ChannelEntry* entry = ::new (&mEntries[i]) ChannelEntry();
        ChannelAside* aside = ::new (&mAside[i]) ChannelAside{nullptr, FirstCurveOf(channel), {}};
        if (aside->mCurve)
        {
            entry->mSource = ChannelEntry::eCurve;
        }
        else
        {
            entry->mOwn = ChannelEntry::OwnValue{nullptr, direct};
            aside->mChannelId = channel.GetHandle().GetId();
        }
    }
    mEntryCount = i;
    DropPieces();
    FindChannelValues();
    mCachedChannelPage = page;
    mCachedEntryCount = entryCount;
    mCachedPropertyIdEnd = idEnd;
    mCachedEntryChangeCount = entryChanges;
}

void DezAnimCurveNode::DropPieces()
{
    mPieceGeneration = KFCurveStorageGeneration();
    mRunsShared = false;
    for (uint32_t i = 0; i < mEntryCount; ++i)
        if (mEntries[i].mSource != ChannelEntry::eOwnValue)
        {
            ChannelAside& aside = mAside[i];
            aside.mEngine = KeptEngineOf(aside.mCurve);
            mEntries[i].mSource = aside.mEngine ? ChannelEntry::eKeptCurve : ChannelEntry::eCurve;
            mEntries[i].mPiece.mKind = KFCurveSegment::eNone;
            mEntries[i].mKeysAhead = nullptr;
            aside.mNext.mKind = KFCurveSegment::eNone;
        }
}

void DezAnimCurveNode::FindChannelValues()
{
    mValueChangeCount = DezPropertyPage::GetValueChangeCount();
    const DezPropertyPage* page = mChannels.GetHandle().GetPage();
    for (uint32_t i = 0; i < mEntryCount; ++i)
        if (mEntries[i].mSource == ChannelEntry::eOwnValue)
            mEntries[i].mOwn.mValue = page ? page->GetValue(mAside[i].mChannelId) : nullptr;
}

double DezAnimCurveNode::OwnChannelValue(const ChannelEntry& entry, const ChannelAside& aside)
{
    double value = 0.0;
    if (!entry.mOwn.mDirect)
    {
        const DezProperty channel(DezPropertyHandle(mChannels.GetHandle().GetPage(), aside.mChannelId));
        channel.Get(&value, eDezDouble);
        return value;
    }
    // What DezProperty::Get reads, through the value found while no entry's value changed.
    if (mValueChangeCount != DezPropertyPage::GetValueChangeCount())
        FindChannelValues();
    if (const DezPropertyValue* held = entry.mOwn.mValue)
        held->Get(&value, eDezDouble);
    return value;
}

void DezAnimCurveNode::FreeOwnedFlags()
{
    DezFree(mOwnedKFCurve);
    mOwnedKFCurve = nullptr;
    mOwnedKFCurveCount = 0;
}

DezAnimCurveNode* DezAnimCurveNode::CreateTypedCurveNode(DezProperty& property, DezScene* scene)
{
    if (!scene || !property.IsValid())
        return nullptr;

    // The value type decides the channels; a property built from a bare value type has
    // no data type but the same value type.
    const EDezType type = property.GetType();
    int components = 1;
    int row = -1;
    if (type == DezDouble2DT.GetType())
        components = 2, row = 0;
    else if (type == DezDouble3DT.GetType() || type == DezColor3DT.GetType())
        components = 3, row = 1;
    else if (type == DezDouble4DT.GetType() || type == DezColor4DT.GetType())
        components = 4, row = 2;
    else if (type == DezDouble4x4DT.GetType())
        components = 16, row = 3;

    const DezString propertyName = property.GetName();
    DezAnimCurveNode* node = Create(scene, CurveNodeNameFrom(propertyName.Buffer()));
    if (!node)
        return nullptr;

    const DezDataType dataType = property.GetPropertyDataType();
    const char* name = node->GetName();
    if (dataType == DezLocalTranslationDT || std::strcmp(name, "T") == 0)
        node->mLayerType = 1;
    else if (dataType == DezLocalRotationDT || std::strcmp(name, "R") == 0)
        node->mLayerType = 2;
    else if (dataType == DezLocalQuaternionDT)
        node->mLayerType = 4;
    else if (dataType == DezLocalScalingDT || std::strcmp(name, "S") == 0)
        node->mLayerType = 3;
    else
        node->mLayerType = 0;

    if (row < 0)
    {
        node->mFixedChannelCount = 1;
        const DezDataType channelType = dataType.Valid() ? dataType : DezGetDataTypeFromEnum(type);
        DezProperty channel = DezProperty::Create(node->mChannels, channelType, propertyName.Buffer(), "");
        channel.ModifyFlag(DezPropertyFlags::eAnimatable, true);
        channel.CopyValue(property);
        return node;
    }

    static const EDezType kReadAs[4] = {eDezDouble2, eDezDouble3, eDezDouble4, eDezDouble4x4};
    static_assert(sizeof(DezDouble4x4) == 16 * sizeof(double));
    double values[16] = {};
    property.Get(values, kReadAs[row]);
    node->mFixedChannelCount = static_cast<uint8_t>(components);
    for (int i = 0; i < components; ++i)
    {
        DezProperty channel =
            DezProperty::Create(node->mChannels, DezDoubleDT, sMultiComponentChannelName[row][i], "");
        channel.ModifyFlag(DezPropertyFlags::eAnimatable, true);
        channel.Set(&values[i], eDezDouble, true);
    }
    return node;
}

// ---- channels

unsigned int DezAnimCurveNode::GetChannelsCount() const
{
    // The channel cache knows the count; it is kept current whatever the caller.
    const_cast<DezAnimCurveNode*>(this)->UpdateChannelCache();
    return mEntryCount;
}

DezProperty DezAnimCurveNode::GetChannel(unsigned int i) const
{
    DezProperty channel = mChannels.GetChild();
    for (; channel.IsValid() && i > 0; --i)
        channel = channel.GetSibling();
    return channel.IsValid() ? channel : DezProperty();
}

DezProperty DezAnimCurveNode::GetChannel(const char* name) const
{
    if (!name)
        return GetChannel(0u);
    if (!*name)
        return DezProperty();
    DezPropertyHandle handle = mChannels.GetHandle();
    handle.BeginCreateOrFindProperty();
    const DezProperty channel = mChannels.Find(name, true);
    handle.EndCreateOrFindProperty();
    return channel;
}

int DezAnimCurveNode::GetChannelIndex(const char* name) const
{
    if (!name || !*name)
        return 0;
    int index = 0;
    for (DezProperty channel = mChannels.GetChild(); channel.IsValid();
         channel = channel.GetSibling(), ++index)
        if (std::strcmp(channel.GetNameAsCStr(), name) == 0)
            return index;
    return -1;
}

DezString DezAnimCurveNode::GetChannelName(int i) const
{
    if (i < 0)
        return DezString("");
    const DezProperty channel = GetChannel(static_cast<unsigned int>(i));
    return DezString(channel.IsValid() ? channel.GetNameAsCStr() : "");
}

void DezAnimCurveNode::ResetChannels()
{
    // Gather first: destroying a channel would break the sibling walk.
    std::vector<DezProperty> extra;
    unsigned int index = 0;
    for (DezProperty channel = mChannels.GetChild(); channel.IsValid();
         channel = channel.GetSibling(), ++index)
        if (index >= mFixedChannelCount)
            extra.push_back(channel);
    for (DezProperty& channel : extra)
        channel.Destroy();
    InvalidateChannelCache();
}

// ---- curves of a channel

bool DezAnimCurveNode::ConnectToChannel(DezProperty& channel, DezAnimCurve* curve, bool inFront)
{
    if (!channel.IsValid() || !curve)
        return false;
    if (!inFront)
        return channel.ConnectSrcObject(curve);
    // Only the sources are put back after the curve, so it becomes source 0.
    std::vector<DezObject*> previous;
    const int count = channel.GetSrcObjectCount();
    previous.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        previous.push_back(channel.GetSrcObject(i));
    for (DezObject* object : previous)
        channel.DisconnectSrcObject(object);
    const bool connected = channel.ConnectSrcObject(curve);
    for (DezObject* object : previous)
        if (object != curve || !connected)
            channel.ConnectSrcObject(object);
    return connected;
}

bool DezAnimCurveNode::ConnectToChannel(DezAnimCurve* curve, const char* channelName, bool inFront)
{
    DezProperty channel = GetChannel(channelName);
    return ConnectToChannel(channel, curve, inFront);
}

bool DezAnimCurveNode::ConnectToChannel(DezAnimCurve* curve, unsigned int channelIndex, bool inFront)
{
    DezProperty channel = GetChannel(channelIndex);
    return ConnectToChannel(channel, curve, inFront);
}

bool DezAnimCurveNode::DisconnectFromChannel(DezAnimCurve* curve, unsigned int i)
{
    if (!curve)
        return false;
    DezProperty channel = GetChannel(i);
    return channel.IsValid() && channel.DisconnectSrcObject(curve);
}

int DezAnimCurveNode::GetCurveCount(unsigned int i, const char* nodeName) const
{
    DezAnimCurveNode* node = const_cast<DezAnimCurveNode*>(this)->Find(nodeName);
    if (!node)
        node = const_cast<DezAnimCurveNode*>(this);
    const DezProperty channel = node->GetChannel(i);
    if (!channel.IsValid())
        return 0;
    return CurveCountOf(channel);
}

DezAnimCurve* DezAnimCurveNode::GetCurve(unsigned int i, unsigned int k, DezAnimCurveNode* node) const
{
    if (!node || k > static_cast<unsigned int>(INT_MAX))
        return nullptr;
    const DezProperty channel = node->GetChannel(i);
    if (!channel.IsValid())
        return nullptr;
    return CurveOf(channel, k);
}

DezAnimCurve* DezAnimCurveNode::GetCurve(unsigned int i, unsigned int k, const char* nodeName) const
{
    DezAnimCurveNode* node = nodeName ? const_cast<DezAnimCurveNode*>(this)->Find(nodeName) : nullptr;
    return GetCurve(i, k, node ? node : const_cast<DezAnimCurveNode*>(this));
}

namespace
{

// A new curve on the channel (found by `key`, an index or a name) of the node found by
// name, started at the value of this node's own channel found by the same key (0 when
// it has none).
template <class Key> DezAnimCurve* CreateCurveOn(DezAnimCurveNode& self, const char* nodeName, Key key)
{
    if (!nodeName || !*nodeName)
        return nullptr;
    DezAnimCurveNode* node = self.Find(nodeName);
    if (!node)
        return nullptr;
    DezProperty channel = node->GetChannel(key);
    if (!channel.IsValid())
        return nullptr;
    DezAnimCurve* curve = DezAnimCurve::Create(self.GetScene(), "");
    if (!curve)
        return nullptr;
    if (!self.ConnectToChannel(channel, curve, false))
    {
        // A curve no channel holds would only linger in the scene.
        curve->Destroy();
        return nullptr;
    }
    float value = 0.0f;
    const DezProperty own = self.GetChannel(key);
    if (!own.IsValid() || !own.Get(&value, eDezFloat))
        value = 0.0f;
    DezAnimCurveNode::SyncKFCurveValue(curve, value);
    return curve;
}

} // namespace

DezAnimCurve* DezAnimCurveNode::CreateCurve(const char* nodeName, unsigned int i)
{
    return CreateCurveOn(*this, nodeName, i);
}

DezAnimCurve* DezAnimCurveNode::CreateCurve(const char* nodeName, const char* channelName)
{
    return CreateCurveOn(*this, nodeName, channelName);
}

void DezAnimCurveNode::SyncKFCurveValue(DezAnimCurve* curve, double value)
{
    if (KFCurve* engine = EngineCurveOf(curve))
        engine->SetValue(static_cast<float>(value));
}

// ---- finding nodes

DezAnimCurveNode* DezAnimCurveNode::Find(DezAnimCurveNode* root, const DezString& name) const
{
    if (!root)
        return nullptr;
    const char* wanted = CurveNodeNameFrom(name.Buffer());
    return WalkNodes(root, [wanted](DezAnimCurveNode* node)
                     { return std::strcmp(CurveNodeNameFrom(node->GetName()), wanted) == 0; });
}

DezAnimCurveNode* DezAnimCurveNode::Find(const char* name)
{
    const char* wanted = CurveNodeNameFrom(name);
    if (!*wanted)
        return nullptr;
    const char* own = GetName();
    if (std::strncmp(wanted, own, std::strlen(own)) == 0)
        return this;
    return Find(this, DezString(wanted));
}

// ---- queries

bool DezAnimCurveNode::IsComposite() const
{
    const auto any = [](DezObject*) { return true; };
    return !mChannels.GetChild().IsValid() && ForEachSrcObject(mRootProperty, ClassId, any) &&
           !ForEachSrcObject(mRootProperty, DezAnimCurve::ClassId, any);
}

bool DezAnimCurveNode::IsAnimated(bool recurse) const
{
    const auto hasKeys = [](const DezAnimCurveNode* node)
    {
        for (DezProperty channel = node->mChannels.GetChild(); channel.IsValid();
             channel = channel.GetSibling())
        {
            const DezAnimCurve* curve = FirstCurveOf(channel);
            if (curve && curve->KeyGetCount() > 0)
                return true;
        }
        return false;
    };
    if (!recurse)
        return !IsComposite() && hasKeys(this);
    return WalkNodes(const_cast<DezAnimCurveNode*>(this), hasKeys) != nullptr;
}

bool DezAnimCurveNode::GetAnimationInterval(DezTimeSpan& span) const
{
    bool found = false;
    WalkNodes(const_cast<DezAnimCurveNode*>(this),
              [&](DezAnimCurveNode* node)
              {
                  for (DezProperty channel = node->mChannels.GetChild(); channel.IsValid();
                       channel = channel.GetSibling())
                  {
                      DezAnimCurve* curve = FirstCurveOf(channel);
                      DezTimeSpan curveSpan(DezTime(0), DezTime(0));
                      if (curve && curve->GetTimeInterval(curveSpan))
                      {
                          span.UnionAssignment(curveSpan, 1);
                          found = true;
                      }
                  }
                  return false;
              });
    return found;
}

void DezAnimCurveNode::Evaluate(double* values, DezTime time)
{
    if (!values)
        return;
    if (mQuaternionInterpolation != 0)
    {
        EvaluateThroughMirror(values, time);
        return;
    }
    UpdateChannelCache();
    EvaluateCached(values, time);
}

bool DezAnimCurveNode::ReadSampledRuns(double* values, DezTime time) const
{
    if (mEntryCount == 0 || mEntries[0].mSource != ChannelEntry::eSampledRun)
        return false;
    const ChannelEntry::SampledRun& first = mEntries[0].mRun;
    for (uint32_t i = 1; i < mEntryCount; ++i)
    {
        const ChannelEntry& entry = mEntries[i];
        if (entry.mSource != ChannelEntry::eSampledRun || entry.mRun.mStart != first.mStart ||
            entry.mRun.mPeriod != first.mPeriod || entry.mRun.mCount != first.mCount)
            return false;
    }
    const int64_t ticks =
        static_cast<int64_t>(static_cast<uint64_t>(time.Get()) - static_cast<uint64_t>(first.mStart));
    const int64_t k = ticks / first.mPeriod;
    if (!(time.Get() >= first.mStart && ticks >= 0 && k < first.mCount && k * first.mPeriod == ticks))
        return false;
    for (uint32_t i = 0; i < mEntryCount; ++i)
        values[i] = mEntries[i].mRun.mValues[k * mEntries[i].mRun.mStride];
    return true;
}

void DezAnimCurveNode::EvaluateCached(double* values, DezTime time)
{
    if (mPieceGeneration == KFCurveStorageGeneration())
    {
        // Channels sampled ahead together (a node evaluated at its sampled times) are
        // read at one place of their runs, found once; what EvaluateCached reads for
        // each of them, without the fetches of searches that none of them makes.
        if (ReadSampledRuns(values, time))
            return;
        PrefetchSearches(time);
    }
    for (uint32_t i = 0; i < mEntryCount; ++i)
    {
        ChannelEntry& entry = mEntries[i];
        ChannelAside& aside = mAside[i];
        if (entry.mSource == ChannelEntry::eOwnValue)
        {
            values[i] = OwnChannelValue(entry, aside);
            continue;
        }
        // Checked for every channel: evaluating a curve may itself change key storage.
        if (mPieceGeneration != KFCurveStorageGeneration())
            DropPieces();
        if (entry.mSource == ChannelEntry::eSampledRun)
        {
            const ChannelEntry::SampledRun& run = entry.mRun;
            const int64_t ticks = static_cast<int64_t>(static_cast<uint64_t>(time.Get()) -
                                                       static_cast<uint64_t>(run.mStart));
            const int64_t k = ticks / run.mPeriod;
            if (time.Get() >= run.mStart && ticks >= 0 && k < run.mCount && k * run.mPeriod == ticks)
            {
                values[i] = run.mValues[k * run.mStride];
                continue;
            }
            // Off the run: every channel evaluates its curve again.
            DropPieces();
        }
        if (entry.mSource == ChannelEntry::eKeptCurve)
            values[i] = EvaluateChannelCurve(aside.mCurve, aside.mEngine, entry.mPiece, aside.mNext, entry.mHint,
                                             entry.mKeysAhead, time);
        else
            values[i] = aside.mCurve->Evaluate(time, &entry.mHint);
    }
}

size_t DezAnimCurveNode::SampleAheadChannels()
{
    UpdateChannelCache();
    return mEntryCount;
}

void DezAnimCurveNode::SampleAhead(DezTime start, DezTime period, int count, float* values, size_t stride)
{
    UpdateChannelCache();
    if (mQuaternionInterpolation != 0 || period.Get() <= 0 || count <= 0 || !values || stride < mEntryCount)
        return;
    EndSampleAhead();
    if (mPieceGeneration != KFCurveStorageGeneration())
        DropPieces();
    for (uint32_t i = 0; i < mEntryCount; ++i)
    {
        ChannelEntry& entry = mEntries[i];
        if (entry.mSource == ChannelEntry::eOwnValue)
            continue;
        ChannelAside& aside = mAside[i];
        float* run = values + i;
        // The evaluation the channel makes at each time (the pieces are the entry's own,
        // left where the run ends for the times after it), through RunValueAt while it
        // answers: from the first time it does not (a curve outside its keys, of weighted
        // tangents ...), the run evaluates.
        bool direct = entry.mSource == ChannelEntry::eKeptCurve;
        for (int k = 0; k < count; ++k)
        {
            const DezTime t(start.Get() + static_cast<int64_t>(k) * period.Get());
            float& value = run[static_cast<size_t>(k) * stride];
            if (direct && RunValueAt(*aside.mEngine, t, entry.mHint, entry.mPiece, value))
                continue;
            direct = false;
            value = entry.mSource == ChannelEntry::eKeptCurve
                        ? EvaluateChannelCurve(aside.mCurve, aside.mEngine, entry.mPiece, aside.mNext, entry.mHint,
                                               entry.mKeysAhead, t)
                        : aside.mCurve->Evaluate(t, &entry.mHint);
        }
    }
    // Evaluating may have changed key storage: then nothing is read ahead.
    if (mPieceGeneration != KFCurveStorageGeneration())
        return;
    bool shared = mEntryCount > 0;
    for (uint32_t i = 0; i < mEntryCount; ++i)
    {
        ChannelEntry& entry = mEntries[i];
        if (entry.mSource == ChannelEntry::eOwnValue)
        {
            shared = false;
            continue;
        }
        entry.mSource = ChannelEntry::eSampledRun;
        entry.mRun = {values + i, start.Get(), period.Get(), count, static_cast<int64_t>(stride)};
    }
    mRunsShared = shared;
}

void DezAnimCurveNode::EndSampleAhead()
{
    for (uint32_t i = 0; i < mEntryCount; ++i)
        if (mEntries[i].mSource == ChannelEntry::eSampledRun)
        {
            DropPieces();
            return;
        }
}

void DezAnimSampleAhead::AddProperty(DezProperty& property, DezAnimStack* stack)
{
    if (!stack)
        return;
    for (int l = 0, layers = stack->GetSrcObjectCount<DezAnimLayer>(); l < layers; ++l)
    {
        DezAnimLayer* layer = stack->GetSrcObject<DezAnimLayer>(l);
        DezAnimCurveNode* node = layer ? property.GetCurveNode(layer, false) : nullptr;
        if (node && mAdded.insert(node).second)
            mNodes.push_back(node);
    }
}

DezAnimSampleAhead::~DezAnimSampleAhead()
{
    for (DezAnimCurveNode* node : mNodes)
        node->EndSampleAhead();
}

void DezAnimSampleAhead::Sample(DezTime start, DezTime period, int count)
{
    // The values move only once no node reads them.
    for (DezAnimCurveNode* node : mNodes)
        node->EndSampleAhead();
    if (count <= 0 || period.Get() <= 0)
        return;
    // Time by time, each time's values of all nodes side by side: evaluating the nodes
    // at one time reads them in order.
    size_t channels = 0;
    for (DezAnimCurveNode* node : mNodes)
        channels += node->SampleAheadChannels();
    mValues.resize(channels * static_cast<size_t>(count));
    size_t at = 0;
    for (DezAnimCurveNode* node : mNodes)
    {
        const size_t own = node->SampleAheadChannels();
        node->SampleAhead(start, period, count, mValues.data() + at, channels);
        at += own;
    }
}

void DezAnimCurveNode::PrefetchSearches(DezTime time) const
{
    // Sampling forwards leaves a channel's kept pieces behind every other time; its
    // curve then searches from the hint, reading the curve, its key table and its keys
    // one after the other. Fetched in stages over all channels first, the fetches of
    // the channels overlap instead of following each other.
    constexpr uint32_t kMost = 4;
    const uint32_t count = std::min(mEntryCount, kMost);
    bool searches[kMost] = {};
    bool any = false;
    for (uint32_t i = 0; i < count; ++i)
        if (mEntries[i].mSource == ChannelEntry::eKeptCurve && !mEntries[i].mPiece.Holds(time))
        {
            __builtin_prefetch(&mAside[i]);
            if (mEntries[i].mKeysAhead)
                __builtin_prefetch(mEntries[i].mKeysAhead);
            searches[i] = any = true;
        }
    if (!any)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        searches[i] = searches[i] && !mAside[i].mNext.Holds(time);
        if (searches[i])
            __builtin_prefetch(mAside[i].mEngine);
    }
    for (uint32_t i = 0; i < count; ++i)
        if (searches[i])
            mAside[i].mEngine->PrefetchKeyTable(mEntries[i].mHint);
    for (uint32_t i = 0; i < count; ++i)
        if (searches[i])
            mAside[i].mEngine->PrefetchKeys(mEntries[i].mHint);
}

unsigned int DezAnimCurveNode::EvaluateWithin(double* values, unsigned int capacity, DezTime time)
{
    UpdateChannelCache();
    const unsigned int count = mEntryCount;
    if (count == 0 || count > capacity || !values)
        return count;
    if (mQuaternionInterpolation != 0)
        EvaluateThroughMirror(values, time);
    else
        EvaluateCached(values, time);
    return count;
}

void DezAnimCurveNode::EvaluateThroughMirror(double* values, DezTime time)
{
    const unsigned int channels = GetChannelsCount();
    // A mirror built before channels changed no longer has one value per channel.
    if (!mFCurveNode || MirrorValueCount(mFCurveNode) != channels)
        GetKFCurveNode(false);
    if (!mFCurveNode)
        return;
    // The mirror writes its whole tree, and a rotation three angles whatever it
    // holds: whatever exceeds the caller's places goes through scratch room.
    const unsigned int written = std::max(MirrorValueCount(mFCurveNode), kMirrorRotationValues);
    if (written <= channels)
    {
        mFCurveNode->GeneralEvaluate(values, time, nullptr, true);
        return;
    }
    double local[kMirrorScratch] = {};
    std::vector<double> heap;
    double* scratch = local;
    if (written > kMirrorScratch)
    {
        heap.assign(written, 0.0);
        scratch = heap.data();
    }
    mFCurveNode->GeneralEvaluate(scratch, time, nullptr, true);
    std::memcpy(values, scratch, channels * sizeof(double));
}

bool DezAnimCurveNode::EvaluateChannels(DezAnimCurveNode* node, double* values, unsigned int count,
                                        DezTime time)
{
    if (!node || !values || count < node->GetChannelsCount())
        return false;
    node->Evaluate(values, time);
    return true;
}

bool DezAnimCurveNode::SetQuaternionInterpolation(unsigned short mode)
{
    if (mode > 4)
        return false;
    mQuaternionInterpolation = mode;
    if (mFCurveNode)
        mFCurveNode->SetUseQuaternion(mode);
    return true;
}

// ---- legacy mirror

void DezAnimCurveNode::SetKFCurveNodeLayerType(DezProperty& property)
{
    const DezDataType dataType = property.GetPropertyDataType();
    if (dataType == DezLocalTranslationDT)
        mLayerType = 1;
    else if (dataType == DezLocalRotationDT)
        mLayerType = 2;
    else if (dataType == DezLocalQuaternionDT)
        mLayerType = 4;
    else if (dataType == DezLocalScalingDT)
        mLayerType = 3;
    else
        mLayerType = 0;
}

KFCurveNode* DezAnimCurveNode::GetKFCurveNode(bool noCreate)
{
    if (!mFCurveNode && !noCreate)
    {
        KDataType* type = KDataTypeNumber::DataType;
        if (mLayerType == 1)
            type = KDataTypeTranslation::DataType;
        else if (mLayerType == 2 || mLayerType == 4)
            type = KDataTypeLclRotation::DataType;
        else if (mLayerType == 3)
            type = KDataTypeScaling::DataType;
        mFCurveNode = KFCurveNodeCreate(GetName(), type, mLayerType, 0);
        if (mFCurveNode)
        {
            // Whatever the new mirror holds is its own: clear it before the reset
            // below, which would only detach it.
            mFCurveNode->Clear();
            if (type == KDataTypeLclRotation::DataType)
                mFCurveNode->SetUseQuaternion(mQuaternionInterpolation);
        }
    }
    ResetKFCurveNode();
    if (!mFCurveNode)
        return nullptr;

    const unsigned int count = GetChannelsCount();
    if (count == 0)
        return mFCurveNode;
    mOwnedKFCurve = static_cast<bool*>(DezCalloc(count, sizeof(bool)));
    mOwnedKFCurveCount = static_cast<int>(count);

    if (count == 1)
    {
        const DezProperty channel = GetChannel(0u);
        DezAnimCurve* curve = FirstCurveOf(channel);
        KFCurve* engine = nullptr;
        if (curve)
            engine = EngineCurveOf(curve);
        else
        {
            engine = KFCurveCreate();
            mOwnedKFCurve[0] = engine != nullptr;
        }
        double value = 0.0;
        if (engine && channel.IsValid() && channel.Get(&value, eDezDouble))
            engine->SetValue(static_cast<float>(value));
        mFCurveNode->FCurveSet(engine, false);
        return mFCurveNode;
    }

    unsigned int i = 0;
    for (DezProperty channel = mChannels.GetChild(); channel.IsValid() && i < count;
         channel = channel.GetSibling(), ++i)
    {
        KFCurveNode* child = KFCurveNodeCreate(channel.GetNameAsCStr(), KDataTypeNumber::DataType, 0, 0);
        if (!child)
            continue;
        DezAnimCurve* curve = FirstCurveOf(channel);
        KFCurve* engine = curve ? EngineCurveOf(curve) : KFCurveCreate();
        const bool made = !curve && engine;
        double value = 0.0;
        if (engine && channel.Get(&value, eDezDouble))
            engine->SetValue(static_cast<float>(value));
        child->FCurveSet(engine, false);
        // Ownership is recorded by the child's place in the mirror, which the reset walks.
        const int slot = mFCurveNode->Add(child);
        if (slot < 0)
        {
            child->FCurveSet(nullptr, false);
            if (made)
                engine->Destroy();
            child->Destroy();
            continue;
        }
        if (made && slot < mOwnedKFCurveCount)
            mOwnedKFCurve[slot] = true;
    }
    return mFCurveNode;
}

void DezAnimCurveNode::ResetKFCurveNode()
{
    if (!mFCurveNode)
        return;
    // Every engine curve the mirror did not make belongs to a curve object: detach it
    // so that clearing the mirror destroys only the mirror's own curves. The mirror's
    // entries are walked, not the channels: channels may have changed since it was built.
    const auto owned = [this](int i) { return mOwnedKFCurve && i < mOwnedKFCurveCount && mOwnedKFCurve[i]; };
    const int children = mFCurveNode->GetCount();
    if (children == 0)
    {
        if (mFCurveNode->FCurveGet() && !owned(0))
            mFCurveNode->FCurveSet(nullptr, false);
    }
    else
    {
        for (int i = 0; i < children; ++i)
        {
            KFCurveNode* child = mFCurveNode->Get(i);
            if (child && child->FCurveGet() && !owned(i))
                child->FCurveSet(nullptr, false);
        }
        // An engine curve left on the mirror itself is never one it made.
        if (mFCurveNode->FCurveGet())
            mFCurveNode->FCurveSet(nullptr, false);
    }
    FreeOwnedFlags();
    if (KFCurveNode* warp = mFCurveNode->TimeWarpGet())
    {
        warp->IncReferenceCount();
        mFCurveNode->TimeWarpSet(nullptr);
        warp->DecReferenceCount();
    }
    mFCurveNode->Clear();
}

void DezAnimCurveNode::ReleaseKFCurveNode()
{
    if (!mFCurveNode)
    {
        FreeOwnedFlags();
        return;
    }
    ResetKFCurveNode();
    mFCurveNode->Destroy();
    mFCurveNode = nullptr;
}

void DezAnimCurveNode::SyncChannelsWithKFCurve()
{
    int i = 0;
    for (DezProperty channel = mChannels.GetChild(); channel.IsValid(); channel = channel.GetSibling(), ++i)
    {
        DezAnimCurve* curve = FirstCurveOf(channel);
        KFCurve* engine = nullptr;
        if (curve)
            engine = EngineCurveOf(curve);
        else if (mFCurveNode && i < mFCurveNode->GetCount())
        {
            KFCurveNode* child = mFCurveNode->Get(i);
            engine = child ? child->FCurveGet() : nullptr;
        }
        if (!engine)
            continue;
        const double value = engine->GetValue();
        channel.Set(&value, eDezDouble, true);
    }
}

void DezAnimCurveNode::ReleaseOwnershipOfKFCurve(int i)
{
    if (mOwnedKFCurve && i >= 0 && i < mOwnedKFCurveCount)
        mOwnedKFCurve[i] = false;
}

// ---- connection notices

bool DezAnimCurveNode::ConnectNotify(const DezConnectEvent& event)
{
    // Which curve animates a channel, and which curve node drives a property in a
    // layer, may have changed.
    if (event.mType == DezConnectEvent::eConnected || event.mType == DezConnectEvent::eDisconnected)
    {
        InvalidateChannelCache();
        DezAnimEvalState::CurveNodesChanged();
    }
    // The evaluator caches which curve node drives a property: any connection made or
    // undone at this node's root makes the other end's entry stale.
    if ((event.mType == DezConnectEvent::eConnected || event.mType == DezConnectEvent::eDisconnected) &&
        event.mSrc && event.mDst)
    {
        DezProperty* other = nullptr;
        if (*event.mSrc == mRootProperty)
            other = event.mDst;
        else if (*event.mDst == mRootProperty)
            other = event.mSrc;
        if (other)
            if (DezScene* scene = GetScene())
                if (DezAnimEvaluator* evaluator = scene->GetAnimationEvaluator())
                {
                    evaluator->Flush(*other);
                    // Joining or leaving a layer changes which curve node drives the
                    // properties this one is connected to: their entries are stale too.
                    for (int i = 0, n = mRootProperty.GetDstPropertyCount(); i < n; ++i)
                    {
                        DezProperty driven = mRootProperty.GetDstProperty(i);
                        if (driven.IsValid() && driven != *other)
                            evaluator->Flush(driven);
                    }
                }
    }
    return ParentClass::ConnectNotify(event);
}

// ---- collecting curves

void GetAllAnimCurves(DezAnimStack* stack, DezArray<DezAnimCurve*>& curves)
{
    if (!stack)
        return;
    curves.Clear();
    ForEachSrcObject(stack->mRootProperty, DezAnimLayer::ClassId,
                     [&curves](DezObject* layer)
                     {
                         ForEachSrcObject(layer->mRootProperty, DezAnimCurveNode::ClassId,
                                          [&curves](DezObject* node)
                                          {
                                              AppendCurvesOf(static_cast<DezAnimCurveNode*>(node), curves);
                                              return false;
                                          });
                         return false;
                     });
}

void GetAllAnimCurves(DezObject* object, DezAnimStack* stack, DezArray<DezAnimCurve*>& curves)
{
    if (!object || !stack)
        return;
    curves.Clear();
    DezPropertyHandle root = object->mRootProperty.GetHandle();
    root.BeginCreateOrFindProperty();
    ForEachSrcObject(stack->mRootProperty, DezAnimLayer::ClassId,
                     [object, &curves](DezObject* layer)
                     {
                         for (DezProperty property = object->GetFirstProperty(); property.IsValid();
                              property = object->GetNextProperty(property))
                             if (DezAnimCurveNode* node =
                                     property.GetCurveNode(static_cast<DezAnimLayer*>(layer), false))
                                 AppendCurvesOf(node, curves);
                         return false;
                     });
    root.EndCreateOrFindProperty();
}

} // namespace diviva
