// Time values, time modes and frame rates.
//
// DezTime is a signed 64-bit count of ticks, 141,120,000 per second, so one
// frame of every listed rate is a whole number of ticks. The largest value is
// plus infinity; the smallest value and its successor are minus infinity in the
// text forms. A time mode names a frame rate and the timecode family used to
// split a time into hours, minutes, seconds, frames and fields. The table of
// modes, the global mode, the global protocol and the custom rate are
// process-wide and unsynchronised: change them from one thread only.
#pragma once

#include "diviva/objects/dezstring.h"

#include <cstddef>
#include <cstdint>

namespace diviva
{

class DezTimeModeObject;

class DezTime
{
public:
    /// Frame-rate modes; values are row indexes of the mode table. The type is fixed
    /// so that any number a file stores is a value of it (checked where it is used).
    enum EMode : int
    {
        eDefaultMode = 0, ///< use the global mode
        eFrames120 = 1,
        eFrames100 = 2,
        eFrames60 = 3,
        eFrames50 = 4,
        eFrames48 = 5,
        eFrames30 = 6,
        eFrames30Drop = 7, ///< empty row: no rate, no timecode family
        eNTSCDropFrame = 8,
        eNTSCFullFrame = 9,
        ePAL = 10,
        eFrames24 = 11,
        eFrames1000 = 12,
        eFilmFullFrame = 13,
        eCustom = 14,
        eFrames96 = 15,
        eFrames72 = 16,
        eFrames59dot94 = 17,
        eFrames119dot88 = 18,
        eModesCount = 19
    };

    /// Mode numbers of older files.
    enum EOldMode
    {
        eOldDefaultMode = 0,
        eOldFrames24 = 1,
        eOldPAL = 2,
        eOldFrames30 = 3,
        eOldNTSCDropFrame = 4,
        eOldFrames50 = 5,
        eOldFrames60 = 6,
        eOldFrames100 = 7,
        eOldFrames120 = 8,
        eOldNTSCFullFrame = 9,
        eOldFrames30Drop = 10,
        eOldFrames1000 = 11
    };

    /// How times are shown as text.
    enum EProtocol
    {
        eSMPTE = 0,          ///< hours, minutes, seconds, frames
        eFrameCount = 1,     ///< frame numbers
        eDefaultProtocol = 2 ///< use the global protocol
    };

    /// Elements of the SMPTE text, in order.
    enum EElement
    {
        eHours = 0,
        eMinutes = 1,
        eSeconds = 2,
        eFrames = 3,
        eField = 4,
        eResidual = 5
    };

    /// Ticks per second.
    static constexpr long long sTicksPerSecond = 141120000LL;

    constexpr DezTime(long long time = 0) : mTime(time) {}

    /// The tick count.
    constexpr long long Get() const { return mTime; }
    /// Sets the tick count.
    void Set(long long time) { mTime = time; }

    DezTime& operator+=(const DezTime& other);
    DezTime& operator-=(const DezTime& other);
    DezTime operator-() const;
    DezTime operator+(const DezTime& other) const;
    DezTime operator-(const DezTime& other) const;
    DezTime operator*(int factor) const;
    /// A time whose ticks are the product of both tick counts.
    DezTime operator*(const DezTime& other) const;
    /// Integer quotient of the tick counts, truncated toward zero; 0 for a zero divisor.
    long long operator/(const DezTime& other) const;

    bool operator==(const DezTime& other) const { return mTime == other.mTime; }
    bool operator!=(const DezTime& other) const { return mTime != other.mTime; }
    bool operator<(const DezTime& other) const { return mTime < other.mTime; }
    bool operator<=(const DezTime& other) const { return mTime <= other.mTime; }
    bool operator>(const DezTime& other) const { return mTime > other.mTime; }
    bool operator>=(const DezTime& other) const { return mTime >= other.mTime; }

    /// Ticks / 141,120,000.
    double GetSecondDouble() const;
    /// Seconds to ticks, rounded by 0.005 tick away from zero then truncated; beyond the
    /// 64-bit range the time saturates, NaN gives 0.
    void SetSecondDouble(double seconds);
    /// Whole hours, minutes and seconds of the time (totals, truncated toward zero).
    long long GetHourCount() const;
    long long GetMinuteCount() const;
    long long GetSecondCount() const;

    /// Sets the time from timecode fields in the mode's family (fields only where the family has them).
    void SetTime(int hours, int minutes, int seconds, int frames = 0, int field = 0,
                 EMode mode = eDefaultMode);
    /// As above, plus a residual in hundredths of a frame (positive values rounded up).
    void SetTime(int hours, int minutes, int seconds, int frames, int field, int residual, EMode mode);
    /// Timecode fields to ticks; a mode without a timecode family leaves the time unchanged.
    void InternalSetTime(int hours, int minutes, int seconds, long long frames, int field, EMode mode);
    /// frames x ticks per frame.
    void SetFrame(long long frames, EMode mode = eDefaultMode);
    /// ticks per frame x frames, truncated.
    void SetFramePrecise(double frames, EMode mode = eDefaultMode);
    /// Whole frames (truncated toward zero); 0 in a mode without frames.
    long long GetFrameCount(EMode mode = eDefaultMode) const;
    /// Frames as a double; 0 in a mode without frames.
    double GetFrameCountPrecise(EMode mode = eDefaultMode) const;
    /// Whole fields (half frames); 0 in a mode without frames.
    long long GetFieldCount(EMode mode = eDefaultMode) const;
    /// The time of the frame at or before the time (toward zero), or the nearer frame when round is set.
    DezTime GetFramedTime(bool round = true) const;
    /// Splits the time in the mode's family; residual in hundredths of a frame.
    /// False, with every output 0, for a mode without a timecode family.
    bool GetTime(int& hours, int& minutes, int& seconds, int& frames, int& field, int& residual,
                 EMode mode = eDefaultMode) const;
    /// The residual of GetTime.
    int GetResidual(EMode mode = eDefaultMode) const;

    /// Text of the elements from start to end. A negative time is written as "-" followed by
    /// the text of its absolute value.
    DezString GetTimeString(EElement start = eHours, EElement end = eResidual, EMode mode = eDefaultMode,
                            EProtocol protocol = eDefaultProtocol) const;
    /// Writes the text form selected by info (1 to 6) into buffer, which holds size
    /// characters with the terminator, and returns buffer.
    char* GetTimeString(char* buffer, const unsigned short& size, int info = 5, EMode mode = eDefaultMode,
                        EProtocol protocol = eDefaultProtocol) const;
    /// Parses a text written by GetTimeString; false leaves the time unchanged.
    bool SetTimeString(const char* text, EMode mode = eDefaultMode, EProtocol protocol = eDefaultProtocol);

    /// The mode's frames per second (the global mode's for eDefaultMode); 0 outside the table.
    static double GetFrameRate(EMode mode);
    /// The first mode from 1 to 18 whose rate lies within [rate - precision, rate + precision];
    /// eDefaultMode when none does.
    static EMode ConvertFrameRateToTimeMode(double rate, double precision = 0.00000001);
    /// Ticks per frame of the mode; 0 for a mode without frames.
    static long long GetOneFrameValue(EMode mode = eDefaultMode);
    /// True for NTSC drop frame.
    static bool IsDropFrame(EMode mode = eDefaultMode);
    /// ';' in drop frame, ':' otherwise.
    static char GetFrameSeparator(EMode mode = eDefaultMode);

    /// The global mode (the mode of the global row).
    static EMode GetGlobalTimeMode();
    /// Same as DezSetGlobalTimeMode.
    static void SetGlobalTimeMode(EMode mode, double customRate = 0.0);
    /// The global display protocol.
    static EProtocol GetGlobalTimeProtocol();
    /// Stores the global display protocol.
    static void SetGlobalTimeProtocol(EProtocol protocol);

    static EMode gsGlobalTimeMode;          ///< the last mode made global (initially 30 fps)
    static EProtocol gsGlobalTimeProtocol;  ///< the global protocol (initially frame count)
    static DezTimeModeObject* gsTimeObject; ///< the global row; null until first asked for

private:
    long long mTime;
};

/// The infinite time (no animation) and minus infinity.
inline constexpr DezTime DezTimeInfinite{INT64_MAX};
inline constexpr DezTime DezTimeMinusInfinite{-INT64_MAX};

/// One row of the time-mode table.
class DezTimeModeObject
{
public:
    constexpr void Init(double rate, const char* rateText, DezTime::EMode mode, DezTime::EOldMode oldMode,
                        const char* name, int flags)
    {
        mFrameRate = rate;
        mFrameRateText = rateText;
        mMode = mode;
        mOldMode = oldMode;
        mModeName = name;
        mControlFlags = flags;
    }
    /// The rate as numerator / denominator.
    void GetNumDen(unsigned& numerator, unsigned& denominator) const;

    double mFrameRate = 0;                                 ///< frames per second
    const char* mFrameRateText = nullptr;                  ///< the rate as files write it, or null
    DezTime::EMode mMode = DezTime::eDefaultMode;          ///< the row's mode (0 for an empty row)
    DezTime::EOldMode mOldMode = DezTime::eOldDefaultMode; ///< the legacy mode number
    const char* mModeName = nullptr;                       ///< the name shown to users, or null
    int mControlFlags = 0; ///< bit 0: listed for SMPTE, bit 1: listed for frame count
};

/// The process-wide table: one row per mode value and the custom rate's text.
class DezTimeModeList
{
public:
    /// The table as start-up fills it (row 7 stays empty).
    constexpr DezTimeModeList();

    DezTimeModeObject mList[DezTime::eModesCount]; ///< one row per mode value
    char mCustomFrameRateText[20];                 ///< the custom row's rate text
};

extern DezTimeModeList gTimeModeList;

/// The global row, set to the 30 fps row when still empty.
DezTimeModeObject* DezGetGlobalTimeModeObject();
DezTime::EMode DezGetGlobalTimeMode();
DezTime::EProtocol DezGetGlobalTimeFormat();
void DezSetGlobalTimeFormat(DezTime::EProtocol protocol);
/// Makes the mode global (eDefaultMode and modes outside the table are ignored); for the custom
/// mode a valid customRate becomes the custom rate.
void DezSetGlobalTimeMode(DezTime::EMode mode, double customRate = 0.0);

/// The row's rate without replacing eDefaultMode; 0 outside the table.
double DezGetFrameRate(DezTime::EMode mode);
/// The row's rate text; empty for a row without one and outside the table.
const char* DezGetGlobalFrameRateString(DezTime::EMode mode);
/// The row's name; empty for a row without one and outside the table.
const char* DezGetGlobalTimeModeString(DezTime::EMode mode);
const char* DezGetTimeModeName(DezTime::EMode mode);
/// The row's legacy mode number; 0 outside the table.
DezTime::EOldMode DezGetOldTimeModeCorrespondance(DezTime::EMode mode);
/// The first mode whose legacy number is oldMode; eFrames30 when none.
DezTime::EMode DezGetTimeModeFromOldValue(DezTime::EOldMode oldMode);
/// The mode whose rate text or name is the text; otherwise eCustom, and a number in the text
/// that is a valid custom rate becomes the process's custom rate.
DezTime::EMode DezGetTimeModeFromFrameRate(const char* text);
/// At least 1 and a whole number of ticks per thousand frames.
bool DezIsValidCustomFrameRate(double rate);
/// The rate itself or the next whole number above it that is a valid custom rate, up to 5999.
bool DezGetNearestCustomFrameRate(double rate, double& result);

/// Room DezGetControlStringList needs (the terminator included).
inline constexpr size_t DezControlStringListSize = 256;
/// The names of the modes listed for the protocol, joined by "~"; empty for another protocol.
/// buffer holds at least DezControlStringListSize characters.
void DezGetControlStringList(char* buffer, DezTime::EProtocol protocol);
/// As above into a buffer of size characters (terminator included); the text is cut to fit.
void DezGetControlStringList(char* buffer, size_t size, DezTime::EProtocol protocol);
/// Position of the mode's name in the control list of the global protocol; 0 when no row has the mode.
int DezGetFrameRateStringListIndex(DezTime::EMode mode);

/// A span of time from mStart to mStop; stop before start makes a reversed span.
class DezTimeSpan
{
public:
    constexpr DezTimeSpan() = default;
    constexpr DezTimeSpan(DezTime start, DezTime stop) : mStart(start), mStop(stop) {}

    void Set(DezTime start, DezTime stop)
    {
        mStart = start;
        mStop = stop;
    }
    DezTime GetStart() const { return mStart; }
    DezTime GetStop() const { return mStop; }

    /// start <= t < stop for a normal span, stop <= t < start for a reversed one.
    bool IsInside(DezTime t) const;
    /// The common part of two spans running the same way; (0, 0) when there is none.
    DezTimeSpan Intersect(const DezTimeSpan& other) const;
    /// direction 1: widen to cover both spans; otherwise narrow to their common part.
    void UnionAssignment(const DezTimeSpan& other, int direction = 0);

    bool operator==(const DezTimeSpan& other) const { return mStart == other.mStart && mStop == other.mStop; }
    bool operator!=(const DezTimeSpan& other) const { return !(*this == other); }

    DezTime mStart; ///< first time of the span
    DezTime mStop;  ///< end of the span (excluded)
};

/// A calendar time; every field 0 after construction.
class DezLocalTime
{
public:
    DezLocalTime() = default;

    int mYear = 0;
    int mMonth = 0;
    int mDay = 0;
    int mHour = 0;
    int mMinute = 0;
    int mSecond = 0;
    int mMillisecond = 0;
};

/// Fills the record from the local clock; unchanged when the clock cannot be read.
void DezGetCurrentLocalTime(DezLocalTime& time);

} // namespace diviva
