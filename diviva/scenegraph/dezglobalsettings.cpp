#include "diviva/scenegraph/dezglobalsettings.h"

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/deznumbertext.h"
#include "diviva/objects/dezpropertypage.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace diviva
{

namespace
{

const char* const kTimeModeItems[] = {"Default",        "Frames120",      "Frames100",    "Frames60",
                                      "Frames50",       "Frames48",       "Frames30",     "Frames30_DROP",
                                      "NTSC_DropFrame", "NTSC_FullFrame", "PAL",          "Frames24",
                                      "Frames1000",     "Film_FullFrame", "Custom",       "Frames96",
                                      "Frames72",       "Frames5994",     "TimeModeCount"};
const char* const kTimeProtocolItems[] = {"SMPTE", "FrameCount", "DefaultProtocol"};
const char* const kSnapItems[] = {"NoSnap", "SnapOnFrame", "PlayOnFrame", "SnapAndPlayOnFrame"};

template <size_t N> void AddEnumItems(DezProperty& property, bool forceSet, const char* const (&items)[N])
{
    // Items live in the class's shared descriptor: the first object adds them once.
    if (!forceSet && property.GetEnumCount() > 0)
        return;
    for (const char* item : items)
        property.AddEnumValue(item);
}

// The decimal name of the marker child at `index`.
struct IndexName
{
    explicit IndexName(int index)
    {
        const std::to_chars_result r = std::to_chars(mText, mText + sizeof(mText) - 1, index);
        *r.ptr = '\0';
    }
    char mText[16];
};

// Blanks and one sign before a decimal number, the words inf and nan, no hexadecimal.
constexpr DezNumberForm kNumberForm{DezNumberSpace::eC, true, false, true, DezNumberScale::eNearest};

// The ticks of the stored time text. The writer stores whole ticks, read exactly; any
// other number is read as a floating-point value (leading part) and truncated, with
// values beyond the 64-bit range saturating and NaN giving 0.
long long ParseTicks(const char* first, const char* last)
{
    const std::string_view text(first, static_cast<size_t>(last - first));
    const DezNumberScan<long long> whole = DezScanInteger<long long>(text, kNumberForm);
    const DezNumberScan<double> real = DezScanReal(text, kNumberForm);
    if (whole.ok() && real.used == whole.used)
        return whole.value;
    // Too small a magnitude reads as 0, too large a one as the signed limit.
    const double value = real.value;
    if (!real.found() || std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<long long>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<long long>::min();
    return static_cast<long long>(value);
}

// The loop flag of the stored text: its leading integer equals 1.
bool ParseLoop(const char* first, const char* last)
{
    const DezNumberScan<long long> flag =
        DezScanInteger<long long>(std::string_view(first, static_cast<size_t>(last - first)), kNumberForm);
    return flag.ok() && flag.value == 1;
}

} // namespace

DEZ_OBJECT_IMPLEMENT(DezGlobalSettings)

DezGlobalSettings::DezGlobalSettings(DezManager& manager, const char* name)
    : DezObject(manager, name), mAxisSystem(DezAxisSystem::Vodovezuzarav), mTimeMarkerCount(0)
{
}

// ---- construction

void DezGlobalSettings::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mAxisSystem = DezAxisSystem::Vodovezuzarav;
    mTimeMarkerCount = 0;
    if (!from)
    {
        Init();
        return;
    }
    if (!from->GetClassId().Is(ClassId))
        return;
    const DezGlobalSettings& source = *static_cast<const DezGlobalSettings*>(from);
    mAxisSystem = source.mAxisSystem;
    // A settings object made from a source inherits the source's property page and so
    // may already see its markers: those are rewritten in place, the others appended,
    // so that no marker overwrites another.
    const int seen = GetTimeMarkerCount();
    const int count = source.GetTimeMarkerCount();
    for (int i = 0; i < count; ++i)
    {
        const TimeMarker marker = source.GetTimeMarker(i);
        AddSetTimeMarker(i, marker, nullptr, i >= seen);
    }
    SetCurrentTimeMarker(source.GetCurrentTimeMarker());
}

void DezGlobalSettings::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    UpAxis.StaticInit(this, "UpAxis", DezIntDT, 1, forceSet);
    UpAxisSign.StaticInit(this, "UpAxisSign", DezIntDT, 1, forceSet);
    FrontAxis.StaticInit(this, "FrontAxis", DezIntDT, 2, forceSet);
    FrontAxisSign.StaticInit(this, "FrontAxisSign", DezIntDT, 1, forceSet);
    CoordAxis.StaticInit(this, "CoordAxis", DezIntDT, 0, forceSet);
    CoordAxisSign.StaticInit(this, "CoordAxisSign", DezIntDT, 1, forceSet);
    OriginalUpAxis.StaticInit(this, "OriginalUpAxis", DezIntDT, -1, forceSet);
    OriginalUpAxisSign.StaticInit(this, "OriginalUpAxisSign", DezIntDT, 1, forceSet);
    UnitScaleFactor.StaticInit(this, "UnitScaleFactor", DezDoubleDT, 1.0, forceSet);
    OriginalUnitScaleFactor.StaticInit(this, "OriginalUnitScaleFactor", DezDoubleDT, 1.0, forceSet);
    AmbientColor.StaticInit(this, "AmbientColor", DezColor3DT, DezDouble3(0.0, 0.0, 0.0), forceSet);
    DefaultCamera.StaticInit(this, "DefaultCamera", DezStringDT, DezString("Producer Perspective"), forceSet);
    TimeMode.StaticInit(this, "TimeMode", DezEnumDT, DezTime::eDefaultMode, forceSet);
    AddEnumItems(TimeMode, forceSet, kTimeModeItems);
    TimeProtocol.StaticInit(this, "TimeProtocol", DezEnumDT, DezTime::eDefaultProtocol, forceSet);
    AddEnumItems(TimeProtocol, forceSet, kTimeProtocolItems);
    SnapOnFrameMode.StaticInit(this, "SnapOnFrameMode", DezEnumDT, eNoSnap, forceSet);
    AddEnumItems(SnapOnFrameMode, forceSet, kSnapItems);
    TimeSpanStart.StaticInit(this, "TimeSpanStart", DezTimeDT, DezTime(0), forceSet);
    TimeSpanStop.StaticInit(this, "TimeSpanStop", DezTimeDT, DezTime(DezTime::sTicksPerSecond), forceSet);
    CustomFrameRate.StaticInit(this, "CustomFrameRate", DezDoubleDT, -1.0, forceSet);
    // The compound has no value: only its static flag is declared.
    TimeMarkers = DezProperty::Create(this, DezCompoundDT, "TimeMarker", "", true, nullptr);
    TimeMarkers.ModifyFlag(DezPropertyFlags::eStatic, true);
    CurrentTimeMarker.StaticInit(this, "CurrentTimeMarker", DezIntDT, -1, forceSet);
}

void DezGlobalSettings::Init()
{
    ResetProperties();
    AxisSystemToProperties();
    SetCurrentTimeMarker(-1);
    RemoveAllTimeMarkers();
}

DezObject& DezGlobalSettings::Copy(const DezObject& other)
{
    if (!Copyable(other))
        return *this;
    ParentClass::Copy(other);
    const DezGlobalSettings& source = static_cast<const DezGlobalSettings&>(other);
    mAxisSystem = source.mAxisSystem;
    SetAmbientColor(source.GetAmbientColor());
    SetDefaultCamera(source.GetDefaultCamera());
    SetTimeMode(source.GetTimeMode());
    DezTimeSpan span;
    source.GetTimelineDefaultTimeSpan(span);
    SetTimelineDefaultTimeSpan(span);
    SetCustomFrameRate(source.GetCustomFrameRate());
    RemoveAllTimeMarkers();
    // Markers still seen after the removal come from a source page (see
    // RemoveAllTimeMarkers): they are rewritten in place, the rest appended.
    const int seen = GetTimeMarkerCount();
    const int count = source.GetTimeMarkerCount();
    for (int i = 0; i < count; ++i)
        AddSetTimeMarker(i, source.GetTimeMarker(i), nullptr, i >= seen);
    SetCurrentTimeMarker(source.GetCurrentTimeMarker());
    return *this;
}

// ---- axis system and units

void DezGlobalSettings::SetAxisSystem(const DezAxisSystem& axisSystem)
{
    mAxisSystem = axisSystem;
    AxisSystemToProperties();
}

DezAxisSystem DezGlobalSettings::GetAxisSystem()
{
    PropertiesToAxisSystem();
    return mAxisSystem;
}

void DezGlobalSettings::AxisSystemToProperties()
{
    UpAxis.Set(mAxisSystem.mUpVector.mAxis);
    UpAxisSign.Set(mAxisSystem.mUpVector.mSign);
    FrontAxis.Set(mAxisSystem.mFrontVector.mAxis);
    FrontAxisSign.Set(mAxisSystem.mFrontVector.mSign);
    CoordAxis.Set(mAxisSystem.mCoorSystem.mAxis);
    CoordAxisSign.Set(mAxisSystem.mCoorSystem.mSign);
}

void DezGlobalSettings::PropertiesToAxisSystem()
{
    auto read = [](const DezPropertyT<int>& axis, const DezPropertyT<int>& sign)
    {
        const int a = axis.Get();
        return DezAxisSystem::AxisDef{a >= 0 && a <= 2 ? a : 0, sign.Get() < 0 ? -1 : 1};
    };
    mAxisSystem.mUpVector = read(UpAxis, UpAxisSign);
    mAxisSystem.mFrontVector = read(FrontAxis, FrontAxisSign);
    mAxisSystem.mCoorSystem = read(CoordAxis, CoordAxisSign);
}

void DezGlobalSettings::SetOriginalUpAxis(const DezAxisSystem& axisSystem)
{
    OriginalUpAxis.Set(axisSystem.mUpVector.mAxis);
    OriginalUpAxisSign.Set(axisSystem.mUpVector.mSign);
}

int DezGlobalSettings::GetOriginalUpAxis() const
{
    const int axis = OriginalUpAxis.Get();
    return axis >= 0 && axis <= 2 ? axis : -1;
}

void DezGlobalSettings::SetSystemUnit(const DezSystemUnit& unit)
{
    UnitScaleFactor.Set(unit.GetScaleFactor());
}

DezSystemUnit DezGlobalSettings::GetSystemUnit() const
{
    return DezSystemUnit(UnitScaleFactor.Get(), 1.0);
}

void DezGlobalSettings::SetOriginalSystemUnit(const DezSystemUnit& unit)
{
    OriginalUnitScaleFactor.Set(unit.GetScaleFactor());
}

DezSystemUnit DezGlobalSettings::GetOriginalSystemUnit() const
{
    return DezSystemUnit(OriginalUnitScaleFactor.Get(), 1.0);
}

// ---- other settings

void DezGlobalSettings::SetAmbientColor(DezColor color)
{
    AmbientColor.Set(DezDouble3(color.mRed, color.mGreen, color.mBlue));
}

DezColor DezGlobalSettings::GetAmbientColor() const
{
    return DezColor(AmbientColor.Get(), 1.0);
}

bool DezGlobalSettings::SetDefaultCamera(const char* name)
{
    if (!name)
        return false;
    DefaultCamera.Set(DezString(name));
    return true;
}

DezString DezGlobalSettings::GetDefaultCamera() const
{
    return DefaultCamera.Get();
}

void DezGlobalSettings::SetTimeMode(DezTime::EMode mode)
{
    TimeMode.Set(mode);
}

DezTime::EMode DezGlobalSettings::GetTimeMode() const
{
    const DezTime::EMode stored = TimeMode.Get();
    if (stored != DezTime::eDefaultMode)
        return stored;
    const DezTime::EMode global = DezTime::GetGlobalTimeMode();
    return global != DezTime::eDefaultMode ? global : DezTime::eFrames30;
}

void DezGlobalSettings::SetTimeProtocol(DezTime::EProtocol protocol)
{
    TimeProtocol.Set(protocol);
}

DezTime::EProtocol DezGlobalSettings::GetTimeProtocol() const
{
    const DezTime::EProtocol stored = TimeProtocol.Get();
    if (stored != DezTime::eDefaultProtocol)
        return stored;
    const DezTime::EProtocol global = DezTime::GetGlobalTimeProtocol();
    return global != DezTime::eDefaultProtocol ? global : DezTime::eFrameCount;
}

void DezGlobalSettings::SetSnapOnFrameMode(ESnapOnFrameMode mode)
{
    SnapOnFrameMode.Set(mode);
}

DezGlobalSettings::ESnapOnFrameMode DezGlobalSettings::GetSnapOnFrameMode() const
{
    return SnapOnFrameMode.Get();
}

void DezGlobalSettings::SetTimelineDefaultTimeSpan(const DezTimeSpan& span)
{
    TimeSpanStart.Set(span.mStart);
    TimeSpanStop.Set(span.mStop);
}

void DezGlobalSettings::GetTimelineDefaultTimeSpan(DezTimeSpan& span) const
{
    span.mStart = TimeSpanStart.Get();
    span.mStop = TimeSpanStop.Get();
}

void DezGlobalSettings::SetCustomFrameRate(double rate)
{
    CustomFrameRate.Set(rate);
}

double DezGlobalSettings::GetCustomFrameRate() const
{
    return GetTimeMode() == DezTime::eCustom ? CustomFrameRate.Get() : -1.0;
}

// ---- time markers

int DezGlobalSettings::GetTimeMarkerCount() const
{
    if (mTimeMarkerCount != 0)
        return mTimeMarkerCount;
    int count = 0;
    for (DezProperty child = TimeMarkers.GetChild(); child.IsValid(); child = child.GetSibling())
        ++count;
    mTimeMarkerCount = count;
    return count;
}

bool DezGlobalSettings::AddTimeMarker(const TimeMarker& marker, DezStatus* status)
{
    return AddSetTimeMarker(0, marker, status, true);
}

bool DezGlobalSettings::ReplaceTimeMarker(int index, const TimeMarker& marker, DezStatus* status)
{
    return AddSetTimeMarker(index, marker, status, false);
}

bool DezGlobalSettings::AddSetTimeMarker(int index, const TimeMarker& marker, DezStatus* status, bool add)
{
    if (!TimeMarkers.IsValid())
    {
        if (status)
            status->SetCode(DezStatus::eFailure);
        return false;
    }
    // Markers a reader stored straight into the properties are counted here, so that
    // an added marker never lands on one of them.
    int count = GetTimeMarkerCount();
    if (index < 0 || (!add && index >= count))
    {
        if (status)
            status->SetCode(DezStatus::eIndexOutOfRange);
        return false;
    }

    DezString stored(marker.mName);
    char number[24];
    stored += "|";
    stored.Append(number, std::to_chars(number, number + sizeof(number), marker.mTime.Get()).ptr - number);
    stored += marker.mLoop ? "|1" : "|0";

    if (add)
        index = count;
    DezProperty child = TimeMarkers.Find(IndexName(index).mText);
    if (add && child.IsValid())
    {
        // A cached count that no longer matches the children: count them again. A
        // marker already stored under the new index is never overwritten.
        mTimeMarkerCount = 0;
        count = GetTimeMarkerCount();
        index = count;
        child = TimeMarkers.Find(IndexName(index).mText);
        if (child.IsValid())
        {
            if (status)
                status->SetCode(DezStatus::eFailure);
            return false;
        }
    }
    if (add && !child.IsValid())
    {
        child = DezProperty::Create(TimeMarkers, DezStringDT, IndexName(index).mText, "", false, nullptr);
        if (!child.IsValid())
        {
            if (status)
                status->SetCode(DezStatus::eFailure);
            return false;
        }
        mTimeMarkerCount = count + 1;
    }
    if (!child.IsValid())
    {
        if (status)
            status->SetCode(DezStatus::eFailure);
        return false;
    }
    // An equal value already stored counts as written.
    DezPropertyT<DezString> value(child);
    if (!value.Set(stored) && !(value.Get() == stored))
    {
        if (status)
            status->SetCode(DezStatus::eFailure);
        return false;
    }
    return true;
}

DezGlobalSettings::TimeMarker DezGlobalSettings::GetTimeMarker(int index, DezStatus* status) const
{
    if (status)
        status->Clear();
    TimeMarker marker;
    if (!TimeMarkers.IsValid())
    {
        if (status)
            status->SetCode(DezStatus::eFailure);
        return marker;
    }
    if (index < 0 || index >= GetTimeMarkerCount())
    {
        if (status)
            status->SetCode(DezStatus::eIndexOutOfRange);
        return marker;
    }
    const DezProperty child = TimeMarkers.Find(IndexName(index).mText);
    if (!child.IsValid())
        return marker;
    const DezString text = DezPropertyT<DezString>(child).Get();
    const int loopBar = text.ReverseFind('|');
    const int timeBar = loopBar > 0 ? text.Left(size_t(loopBar)).ReverseFind('|') : -1;
    if (text.GetLen() <= 3 || loopBar < 0 || timeBar < 0)
    {
        if (status)
            status->SetCode(DezStatus::eFailure);
        return marker;
    }
    const char* chars = text.Buffer();
    marker.mLoop = ParseLoop(chars + loopBar + 1, chars + text.GetLen());
    marker.mTime = DezTime(ParseTicks(chars + timeBar + 1, chars + loopBar));
    marker.mName = text.Left(size_t(timeBar));
    return marker;
}

bool DezGlobalSettings::SetCurrentTimeMarker(int index, DezStatus* status)
{
    if (status)
        status->Clear();
    if (index < -1 || index >= GetTimeMarkerCount())
    {
        if (status)
            status->SetCode(DezStatus::eIndexOutOfRange);
        return false;
    }
    CurrentTimeMarker.Set(index);
    return true;
}

int DezGlobalSettings::GetCurrentTimeMarker() const
{
    return CurrentTimeMarker.Get();
}

void DezGlobalSettings::RemoveAllTimeMarkers()
{
    // Only the markers this object's own page holds go: markers seen through the page
    // of an object this one was made from by reference belong to that object, and
    // destroying them here would take them from it.
    //
    // The descendants are listed in one walk (in id order, parents first) and destroyed
    // from the last: each is then a leaf at the end of the page, so no removal searches
    // for children or shifts the entries behind it.
    DezPropertyPage* own = mRootProperty.GetHandle().GetPage();
    if (own && TimeMarkers.IsValid())
    {
        DezArray<int> ids;
        for (DezProperty p = TimeMarkers.GetFirstDescendent(); p.IsValid();
             p = TimeMarkers.GetNextDescendent(p))
        {
            DezPropertyPage* holder = nullptr;
            own->GetPropertyEntry(p.GetHandle().GetId(), &holder);
            if (holder == own)
                ids.Add(p.GetHandle().GetId());
        }
        for (int i = ids.GetCount() - 1; i >= 0; --i)
            DezProperty(DezPropertyHandle(own, ids[i])).Destroy();
    }
    mTimeMarkerCount = 0;
    SetCurrentTimeMarker(-1);
}

} // namespace diviva
