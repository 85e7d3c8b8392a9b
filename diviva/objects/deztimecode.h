// Timecode arithmetic: hours, minutes, seconds, frames and fields to ticks and
// back for each family of frame rates (NTSC drop frame included), the legacy
// tick of older files and the process-wide timecode definition.
//
// A tick is 1/141,120,000 of a second. The 1000/1001 families count timecode
// seconds of 30 (or 24, 60, 120) frames, not clock seconds. Set functions do
// not range-check their arguments (90 seconds add 90 seconds); sums that leave
// the 64-bit range wrap instead of trapping.
#pragma once

namespace diviva
{

/// Ticks per clock second, minute and hour.
inline constexpr long long DezTCTicksPerSecond = 141120000LL;
inline constexpr long long DezTCTicksPerMinute = 8467200000LL;
inline constexpr long long DezTCTicksPerHour = 508032000000LL;
/// Ticks per timecode second, minute and hour of the 1000/1001 rates.
inline constexpr long long DezTCTicksPerNTSCSecond = 141261120LL;
inline constexpr long long DezTCTicksPerNTSCMinute = 8475667200LL;
inline constexpr long long DezTCTicksPerNTSCHour = 508540032000LL;
/// Legacy ticks per second of older files.
inline constexpr long long DezTCLegacyTicksPerSecond = 46186158000LL;

/// Whole seconds, minutes or hours in t (totals, truncated toward zero).
long long DezTCSeconds(long long t);
long long DezTCMinutes(long long t);
long long DezTCHours(long long t);

/// Any rate given as ticks per frame; no field.
long long DezTCSetRate(int hours, int minutes, int seconds, long long frames, long long ticksPerFrame);
/// Splits t; returns the ticks left (less than a frame). A non-positive ticksPerFrame gives 0 frames.
long long DezTCGetRate(long long t, int& hours, int& minutes, int& seconds, int& frames,
                       long long ticksPerFrame);

/// 30 fps with fields.
long long DezTCSetNTSC(int hours, int minutes, int seconds, long long frames, int field);
long long DezTCGetNTSC(long long t, int& hours, int& minutes, int& seconds, int& frames, int& field);
/// 25 fps with fields.
long long DezTCSetPAL(int hours, int minutes, int seconds, long long frames, int field);
long long DezTCGetPAL(long long t, int& hours, int& minutes, int& seconds, int& frames, int& field);
/// 24 fps, no field.
long long DezTCSetFILM(int hours, int minutes, int seconds, long long frames);
long long DezTCGetFILM(long long t, int& hours, int& minutes, int& seconds, int& frames);
/// 29.97 fps non-drop with fields.
long long DezTCSetMNTSCnd(int hours, int minutes, int seconds, long long frames, int field);
long long DezTCGetMNTSCnd(long long t, int& hours, int& minutes, int& seconds, int& frames, int& field);
/// 59.94 fps non-drop with fields.
long long DezTCSetMNTSC_2Xnd(int hours, int minutes, int seconds, long long frames, int field);
long long DezTCGetMNTSC_2Xnd(long long t, int& hours, int& minutes, int& seconds, int& frames, int& field);
/// 119.88 fps non-drop with fields.
long long DezTCSetMNTSC_4Xnd(int hours, int minutes, int seconds, long long frames, int field);
long long DezTCGetMNTSC_4Xnd(long long t, int& hours, int& minutes, int& seconds, int& frames, int& field);
/// 23.976 fps non-drop with fields.
long long DezTCSetFILMND(int hours, int minutes, int seconds, long long frames, int field);
long long DezTCGetFILMND(long long t, int& hours, int& minutes, int& seconds, int& frames, int& field);
/// 29.97 fps drop frame: frames 0 and 1 of every minute not a multiple of ten do not exist
/// (asking for one lands on frame 2).
long long DezTCSetMNTSC(int hours, int minutes, int seconds, long long frames, int field);
long long DezTCGetMNTSC(long long t, int& hours, int& minutes, int& seconds, int& frames, int& field);

/// Legacy ticks (46,186,158,000 per second) to ticks, rounded to the nearest tick.
/// 0 and the two infinities (largest value and its negative) pass unchanged.
long long DezTCFromLegacy(long long legacy);
/// Ticks to legacy ticks. 0 and the infinities pass unchanged; a time whose legacy value
/// does not fit in 64 bits (beyond about 6 years) saturates to the infinity of its sign.
long long DezTCToLegacy(long long t);

/// Stores 0 when given 0, else 127 (the initial value).
void DezTCSetDefinition(int definition);
/// The stored timecode definition.
int DezTCGetDefinition();

} // namespace diviva
