// Storage of a key-frame curve (and of the curve object that carries one) in the
// fields of a DEZ block. It sits in the DEZ container's folder because it writes and
// reads through DezIO.
//
// Key versions 4007 and above store parallel arrays: every key's time and value,
// and one flag word and four data words per run of keys sharing one attribute
// object, with the run's length. Older versions store a key list of letters and
// doubles in one "Key" field. The readers rebuild the attribute sharing and
// remove what they cannot trust, reporting "Corrupted animation data." through
// the field reader's status while going on with the rest.
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/kfcurve.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/objects/deztimecode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace diviva
{

namespace
{

using Def = DezAnimCurveDef;

// One bit per interpolation: 0x2 constant, 0x4 linear, 0x8 cubic. All three are cleared together
// before a new one is set, so a key never ends up with two.
constexpr int32_t kInterpolationMask = 0xE;
// Covers the tangent mode bits 0x100 to 0x400, the break bit 0x800 and the generic option bits up
// to 0x4000. Bit 0x100 doubles as "ConstantNext" on constant keys, so clearing this mask on such a
// key clears that choice too.
constexpr int32_t kTangentMask = 0x7F00;
constexpr int32_t kWeightedMask = 0x03000000;
constexpr int32_t kVelocityMask = 0x30000000;
// A threshold rather than a limit: a piece is flushed once it has grown past this size, so written
// pieces are somewhat longer.
constexpr size_t kCommentPiece = 2048;
constexpr const char* kCorrupted = "Corrupted animation data.";

// Compares all three interpolation bits, so a word with 0x8 and a second interpolation bit set
// does not count as cubic.
bool IsCubic(int32_t flags)
{
    return (flags & kInterpolationMask) == Def::eInterpolationCubic;
}
// The mask 0x0F00 includes the break bit: 0x208 is a TCB key, while 0xA08 is not.
// ResetPrevNextLeftWeight relies on this test to keep away from a bias stored in the weight words.
bool IsTCBKey(int32_t flags)
{
    return IsCubic(flags) && (flags & 0x0F00) == Def::eTangentTCB;
}

// Calls f(key, i) for the stored keys begin .. end - 1 (reserved), a block at a
// time: a whole array read into the keys finds each block once instead of once per
// key. The caller records the storage change.
template <class F> void ForEachSlot(void** blocks, int begin, int end, F f)
{
    // The outer loop has no increment because the inner one advances i to the end of the block or
    // of the range. If a block held 10 keys, the range 8 to 23 would be visited as 8-9, 10-19 and
    // 20-22, with three block lookups.
    for (int i = begin; i < end;)
    {
        const int block = i / KEY_BLOCK_COUNT;
        KPriFCurveKey* key = static_cast<KPriFCurveKey*>(blocks[block]) + i % KEY_BLOCK_COUNT;
        const int stop = std::min(end, (block + 1) * KEY_BLOCK_COUNT);
        for (; i < stop; ++i, ++key)
            f(*key, i);
    }
}

// Only sets the status; nothing is thrown and reading goes on. The caller itself has to skip the
// damaged part or mark the key as bad.
void ReportCorrupted(DezIO* io)
{
    io->GetStatus().SetCode(DezStatus::eFailure, "%s", kCorrupted);
}

// Copies the bit pattern. A cast would convert the number instead, and the packed weight and
// velocity pairs would be lost on the way through a float.
uint32_t WordOf(float value)
{
    uint32_t word;
    std::memcpy(&word, &value, sizeof(word));
    return word;
}
float FloatOf(uint32_t word)
{
    float value;
    std::memcpy(&value, &word, sizeof(value));
    return value;
}

// The four data words of an attribute: two floats, the weight pair, the velocity pair.
void AttrWords(const KPriFCurveKeyAttr& attr, uint32_t words[4])
{
    // This word order is the layout of "KeyAttrDataFloat" in the file, and SetAttrWords undoes it,
    // so the two must change together. Each pair is two 16-bit numbers copied as one 32-bit word.
    words[0] = WordOf(attr.mData[0]);
    words[1] = WordOf(attr.mData[1]);
    std::memcpy(&words[2], attr.mWeight, sizeof(uint32_t));
    std::memcpy(&words[3], attr.mVelocity, sizeof(uint32_t));
}
// The inverse of AttrWords. It leaves the flags and the reference count alone; the array reader
// sets those separately.
void SetAttrWords(KPriFCurveKeyAttr& attr, const uint32_t words[4])
{
    attr.mData[0] = FloatOf(words[0]);
    attr.mData[1] = FloatOf(words[1]);
    std::memcpy(attr.mWeight, &words[2], sizeof(uint32_t));
    std::memcpy(attr.mVelocity, &words[3], sizeof(uint32_t));
}

// Equal flag word and equal four words compared as floats.
bool SameStoredAttr(const KPriFCurveKeyAttr& a, const KPriFCurveKeyAttr& b)
{
    uint32_t wa[4], wb[4];
    AttrWords(a, wa);
    AttrWords(b, wb);
    if (a.mFlags != b.mFlags)
        return false;
    // Comparing as floats makes 0.0 and -0.0 equal. A word whose bits form a NaN differs even from
    // itself, so a key with such a word keeps its own record instead of sharing one.
    for (int i = 0; i < 4; ++i)
    {
        if (FloatOf(wa[i]) != FloatOf(wb[i]))
            return false;
    }
    return true;
}

// "%g" independent of the locale.
void AppendNumber(std::string& text, double value)
{
    // Six significant digits need at most 13 characters, as in -1.23457e-308, so the buffer cannot
    // run out and the error code needs no check. The result has no terminating zero, hence the
    // append by end pointer.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 6);
    text.append(buffer, result.ptr);
}

// Versions before 4009 have no letter for a relative repetition, so it is written as 'C' and reads
// back as constant. The repetition count is still stored next to it.
char ExtrapolationLetter(int type, int version)
{
    switch (type)
    {
    case DezAnimCurveBase::eConstant:
        return 'C';
    case DezAnimCurveBase::eRepetition:
        return 'R';
    case DezAnimCurveBase::eMirrorRepetition:
        return 'M';
    case DezAnimCurveBase::eKeepSlope:
        return 'K';
    case DezAnimCurveBase::eRelativeRepetition:
        return version >= 4009 ? 'A' : 'C';
    default:
        return '0';
    }
}

// An unknown letter gives 0, the same value WriteExtrapolation treats as nothing to store, so it
// vanishes the next time the curve is written.
int ExtrapolationFromLetter(char letter)
{
    switch (letter)
    {
    case 'A':
        return DezAnimCurveBase::eRelativeRepetition;
    case 'C':
        return DezAnimCurveBase::eConstant;
    case 'K':
        return DezAnimCurveBase::eKeepSlope;
    case 'M':
        return DezAnimCurveBase::eMirrorRepetition;
    case 'R':
        return DezAnimCurveBase::eRepetition;
    default:
        return 0;
    }
}

void WriteExtrapolation(DezIO* io, const char* name, int type, int count, int version)
{
    // A constant extrapolation with a count of 0 is left out like no extrapolation at all. With
    // another count it is written, so that the count is kept.
    if (type == 0 || (type == DezAnimCurveBase::eConstant && count == 0))
        return;
    io->FieldWriteBegin(name);
    io->FieldWriteBlockBegin();
    io->FieldWriteCH("Type", ExtrapolationLetter(type, version));
    io->FieldWriteI("Repetition", count);
    io->FieldWriteBlockEnd();
    io->FieldWriteEnd();
}

// Names of the flag bits of one run, each followed by '|'.
void AppendFlagNames(std::string& text, int32_t flags)
{
    // The names only go into comments of text files; the reader takes the numbers of the array
    // that follows. A word of 0x108 gives "Cubic|TangeantAuto|", and the caller strips the last
    // bar.
    auto add = [&](bool on, const char* name)
    {
        if (on)
        {
            text += name;
            text += '|';
        }
    };
    add(flags & 0x2, "Constant");
    add(flags & 0x4, "Linear");
    add(flags & 0x8, "Cubic");
    // Bit 0x100 means "ConstantNext" here and "TangeantAuto" under a cubic key, which is why the
    // interpolation bit is tested before it is named.
    if (flags & 0x2)
        add(true, (flags & 0x100) ? "ConstantNext" : "ConstantStandard");
    if (flags & 0x8)
    {
        add(flags & 0x100, "TangeantAuto");
        add(flags & 0x200, "TangeantTCB");
        add(flags & 0x400, "TangeantUser");
        add(flags & 0x800, "GenericBreak");
        add(flags & 0x1000, "GenericClamp");
        add(flags & 0x2000, "GenericTimeIndependent");
        // Needs both bits, 0x2000 and 0x4000. As 0x2000 alone has a name of its own, a progressive
        // clamp is listed with "GenericTimeIndependent" in front of it.
        add((flags & 0x6000) == 0x6000, "GenericClampProgressive");
        add(flags & 0x100000, "TangeantShowLeft");
        add(flags & 0x200000, "TangeantShowRight");
    }
    add(flags & 0x1000000, "WeightedRight");
    add(flags & 0x2000000, "WeightedNextLeft");
    add(flags & 0x10000000, "VelocityRight");
    add(flags & 0x20000000, "VelocityNextLeft");
    add(flags & 0x20000, "SelectLeft");
    add(flags & 0x40000, "SelectRight");
    add(flags & 0x80000, "Marked4Manipulation");
}

void AppendDataWords(std::string& text, int32_t flags, const uint32_t words[4])
{
    // TCB is tested first because it uses the words differently: the third is one float, the bias,
    // and not a pair of weights. Splitting it into halves would print meaningless weights.
    if (flags & 0x200)
    {
        text += "TCBTension:";
        AppendNumber(text, FloatOf(words[0]));
        text += ", TCBContinuity:";
        AppendNumber(text, FloatOf(words[1]));
        text += ", TCBBias:";
        AppendNumber(text, FloatOf(words[2]));
    }
    else if (flags & 0x100)
    {
        text += "RightAuto:";
        AppendNumber(text, FloatOf(words[0]));
        text += ", NextLeftAuto:";
        AppendNumber(text, FloatOf(words[1]));
    }
    else
    {
        // The third word yields the two weights and the fourth the two velocities, each a 16-bit
        // fraction of 9999. A stored 3333 is printed as 0.333333.
        int16_t halves[4];
        std::memcpy(halves, &words[2], sizeof(halves));
        text += "RightSlope:";
        AppendNumber(text, FloatOf(words[0]));
        text += ", NextLeftSlope:";
        AppendNumber(text, FloatOf(words[1]));
        const char* names[4] = {
            ", RightWeight:", ", NextLeftWeight:", ", RightVelocity:", ", NextLeftVelocity:"};
        for (int i = 0; i < 4; ++i)
        {
            text += names[i];
            AppendNumber(text, halves[i] / 9999.0);
        }
    }
}

// A comment built run by run and written in pieces of about 2 KB.
class PieceComment
{
public:
    // The field name opens the first piece only; after a flush the text goes on without it.
    PieceComment(DezIO* io, const char* fieldName) : mIo(io)
    {
        mText = fieldName;
        mText += ": ";
    }
    std::string& Text() { return mText; }
    // After a run: flushes when the text grew beyond a piece.
    void EndRun()
    {
        // The size is looked at only between runs, so the text of one run is not split over two
        // pieces.
        if (mText.size() > kCommentPiece)
        {
            mIo->WriteComments(mText.c_str());
            mText.clear();
        }
    }
    // Has to be called after the last run, as there is no destructor that writes what is left. The
    // text is cleared, so a second call writes nothing.
    void Finish()
    {
        if (!mText.empty())
            mIo->WriteComments(mText.c_str());
        mText.clear();
    }

private:
    // Not owned; it has to outlive the comment.
    DezIO* mIo;
    std::string mText;
};

// The letter tells the reader how many numbers follow: two after 'a', one after 'r' or 'l', none
// after 'n'. The right weight comes before the next-left one. ReadWeightGroup relies on both,
// since a key list has no other separators.
void WriteWeightGroup(DezIO* io, const KPriFCurveKeyAttr& attr)
{
    const int32_t weighted = attr.mFlags & kWeightedMask;
    char letter = 'n';
    if (weighted == Def::eWeightedAll)
        letter = 'a';
    else if (weighted == Def::eWeightedRight)
        letter = 'r';
    else if (weighted == Def::eWeightedNextLeft)
        letter = 'l';
    io->FieldWriteCH(letter);
    if (weighted & Def::eWeightedRight)
        io->FieldWriteD(attr.mWeight[0] / 9999.0);
    if (weighted & Def::eWeightedNextLeft)
        io->FieldWriteD(attr.mWeight[1] / 9999.0);
}

} // namespace

// ---- Writing -------------------------------------------------------------------------------------

bool KFCurve::DezStore(DezIO* io, bool onlyDefaults, bool color, DezStoreVersionID version)
{
    // A curve without keys stores only its default value and, if asked for, its colour. No
    // "KeyVer" is written then, so the reader takes version 0 and a key count of 0 and ends with
    // no keys.
    if (!io)
        return false;
    io->FieldWriteD("Default", mValue);
    if (onlyDefaults)
        return true;
    if (mKeyCount > 0)
    {
        // The key list has no form below 4004: such versions are written as 4004.
        if (version < 4004)
            version = 4004;
        io->FieldWriteI("KeyVer", version);
        // DezInternalRetrieve makes the same split with "version > 4006". If the two limits
        // drifted apart, one form would be written and the other looked for.
        if (version >= 4007)
        {
            DezStorePriKeyAndAttrArrays(io, version);
        }
        else
        {
            // The "Key" field is one flat list in which the number of values per key varies with
            // its letters. The number of keys therefore cannot be worked out from the field's
            // length and is stored on its own.
            io->FieldWriteI("KeyCount", mKeyCount);
            io->FieldWriteBegin("Key");
            for (int i = 0; i < mKeyCount; ++i)
            {
                const KPriFCurveKey* key = InternalPriKeyRead(i);
                io->FieldWriteT(key->mTime);
                io->FieldWriteD(key->mValue);
                const KPriFCurveKeyAttr* attr = key->mAttr;
                if (!attr)
                    continue;
                const int32_t flags = attr->mFlags;
                switch (flags & kInterpolationMask)
                {
                case Def::eInterpolationConstant:
                    io->FieldWriteCH('C');
                    // The reader expects this second letter only above version 4003. That fits,
                    // because the version was raised to at least 4004 above.
                    io->FieldWriteCH((flags & Def::eConstantNext) ? 'n' : 's');
                    break;
                case Def::eInterpolationLinear:
                    io->FieldWriteCH('L');
                    break;
                case Def::eInterpolationCubic:
                {
                    io->FieldWriteCH('U');
                    // Keeps the tangent mode and the break bit, so 0xC00 is a user tangent with a
                    // break. The clamp and time-independent bits fall outside the mask and are
                    // stored only as the option letter of automatic tangents.
                    const int32_t tangent = flags & 0x0F00;
                    if (tangent == 0x400 || tangent == 0xC00)
                    {
                        io->FieldWriteCH(tangent == 0xC00 ? 'b' : 's');
                        io->FieldWriteD(attr->mData[0]);
                        io->FieldWriteD(attr->mData[1]);
                        WriteWeightGroup(io, *attr);
                    }
                    else if (tangent == 0x200)
                    {
                        // Three plain numbers in the order ReadTCB takes them. No weight group
                        // follows, because the bias occupies the weight words.
                        io->FieldWriteCH('t');
                        io->FieldWriteD(attr->mData[0]);
                        io->FieldWriteD(attr->mData[1]);
                        io->FieldWriteD(attr->GetTCBBias());
                    }
                    else if (tangent == 0x100 || tangent == 0x900)
                    {
                        const bool brk = tangent == 0x900;
                        // Version 4004 is not given the 'p' and 'q' letters with their raw
                        // automatic values. Keys with such values are written as user keys with
                        // the slopes the curve shows at that moment.
                        if (version == 4004)
                        {
                            // What shapes the left side of key i is kept in the record of key i -
                            // 1, as its second data word. Both neighbours must therefore be looked
                            // at to tell whether key i has any automatic value; the first key has
                            // no left side and counts as 0.
                            const float prevWord1 = i > 0 && InternalPriKeyAttrGetPtr(i - 1)
                                                        ? InternalPriKeyAttrGetPtr(i - 1)->mData[1]
                                                        : 0.0f;
                            const bool last = i == mKeyCount - 1;
                            if (prevWord1 != 0.0f || attr->mData[0] != 0.0f)
                            {
                                io->FieldWriteCH(brk ? 'b' : 's');
                                // The second number is the left slope of the next key, because a
                                // record describes the segment that follows its key. The last key
                                // has no such segment and gets 0.
                                io->FieldWriteD(KeyGetRightDerivative(i));
                                io->FieldWriteD(last ? 0.0 : KeyGetLeftDerivative(i + 1));
                                WriteWeightGroup(io, *InternalPriKeyAttrGetPtr(i));
                            }
                            else if (!last && IsCubic(KeyGetFlags(i + 1)) &&
                                     (KeyGetFlags(i + 1) & Def::eTangentUser))
                            {
                                // This key is plain automatic, but the next one has a user
                                // tangent, whose left slope is stored in this record. Writing 'a'
                                // here would lose it, as the reader sets both words to 0 after
                                // 'a'.
                                io->FieldWriteCH('d');
                                io->FieldWriteD(KeyGetLeftDerivative(i + 1));
                                WriteWeightGroup(io, *InternalPriKeyAttrGetPtr(i));
                            }
                            else
                            {
                                io->FieldWriteCH('a');
                            }
                        }
                        else
                        {
                            // 4005, and 4006 with its wider option letters.
                            if (attr->mData[0] != 0.0f || attr->mData[1] != 0.0f)
                            {
                                // The raw automatic values are kept in these versions, with 'q'
                                // for a broken tangent. When both are 0 the shorter 'a' is enough,
                                // since the reader fills in the zeros itself.
                                io->FieldWriteCH(brk ? 'q' : 'p');
                                io->FieldWriteD(attr->mData[0]);
                                io->FieldWriteD(attr->mData[1]);
                                WriteWeightGroup(io, *attr);
                            }
                            else
                            {
                                io->FieldWriteCH('a');
                            }
                            const bool clamp = (flags & Def::eTangentGenericClamp) != 0;
                            const bool independent = (flags & Def::eTangentGenericTimeIndependent) != 0;
                            // Version 4005 knows only 'c' and 'n', so time independence is dropped
                            // there. Version 4006 covers all four combinations: 'b' for both, 'c'
                            // for clamp, 'i' for time independent, 'n' for neither.
                            char option = clamp ? 'c' : 'n';
                            if (version == 4006)
                                option = clamp ? (independent ? 'b' : 'c') : (independent ? 'i' : 'n');
                            io->FieldWriteCH(option);
                        }
                    }
                    break;
                }
                default:
                    break;
                }
            }
            io->FieldWriteEnd();
        }
        WriteExtrapolation(io, "Pre-Extrapolation", mPreExtrapolation, mPreExtrapolationCount, version);
        WriteExtrapolation(io, "Post-Extrapolation", mPostExtrapolation, mPostExtrapolationCount, version);
    }
    if (color)
    {
        io->FieldWriteBegin("Color");
        io->FieldWriteD(mColor[0]);
        io->FieldWriteD(mColor[1]);
        io->FieldWriteD(mColor[2]);
        io->FieldWriteEnd();
    }
    return true;
}

void KFCurve::DezStorePriKeyAndAttrArrays(DezIO* io, DezStoreVersionID version)
{
    // Only the first key's record is checked. A later key without one is written as a run with a
    // flag word and data words of 0.
    if (!io || mKeyCount <= 0 || !InternalPriKeyAttrGetPtr(0))
        return;
    const bool binary = io->IsBinary();
    // In text files after 4007 the words go out as integers, which keep every bit of the packed
    // pairs. DezRetrievePriKeyAndAttrArrays chooses between float and integer by the same
    // condition, so change both or neither.
    const bool dataAsFloats = binary || version == 4007;
    const bool convertTimes = io->NeedTCConversion();
    const size_t count = static_cast<size_t>(mKeyCount);

    std::vector<long long> times(count);
    std::vector<float> values(count);
    std::vector<unsigned> flags;
    std::vector<uint32_t> data;
    std::vector<unsigned> runs;

    // Runs are found by comparing record pointers, not contents. Keys with the records A A B B B A
    // give the run lengths 2, 3, 1, three flag words and twelve data words; A is written twice
    // because its keys are not adjacent.
    const KPriFCurveKeyAttr* runAttr = nullptr;
    unsigned runLength = 0;
    for (int block = 0; block * KEY_BLOCK_COUNT < mKeyCount; ++block)
    {
        const KPriFCurveKey* keys = static_cast<const KPriFCurveKey*>(mKeyBlocks[block]);
        const int end = std::min(KEY_BLOCK_COUNT, mKeyCount - block * KEY_BLOCK_COUNT);
        for (int k = 0; k < end; ++k)
        {
            const KPriFCurveKey& key = keys[k];
            const size_t i = static_cast<size_t>(block) * KEY_BLOCK_COUNT + static_cast<size_t>(k);
            const long long ticks = key.mTime.Get();
            times[i] = convertTimes ? DezTCToLegacy(ticks) : ticks;
            values[i] = key.mValue;
            if (i == 0 || key.mAttr != runAttr)
            {
                // A run's length is known only when the next one starts, so it is pushed then. At
                // the very first key there is no run to close yet.
                if (i > 0)
                    runs.push_back(runLength);
                runAttr = key.mAttr;
                runLength = 0;
                uint32_t words[4] = {0, 0, 0, 0};
                if (runAttr)
                    AttrWords(*runAttr, words);
                flags.push_back(runAttr ? static_cast<unsigned>(runAttr->mFlags) : 0u);
                data.insert(data.end(), words, words + 4);
            }
            ++runLength;
        }
    }
    // No change of record follows the last run, so it is closed here. From here on the lengths add
    // up to mKeyCount and all three run arrays describe the same number of runs.
    runs.push_back(runLength);
    const int runCount = static_cast<int>(runs.size());

    io->FieldWriteBegin("KeyTime");
    io->FieldWriteArrayLL(mKeyCount, times.data(), 1, 0);
    io->FieldWriteEnd();
    io->FieldWriteBegin("KeyValueFloat");
    io->FieldWriteArrayF(mKeyCount, values.data(), 1, 0);
    io->FieldWriteEnd();

    // A binary file gets no explanatory comments; the arrays alone carry the data.
    if (!binary)
    {
        PieceComment comment(io, "KeyAttrFlags");
        for (int r = 0; r < runCount; ++r)
        {
            std::string& text = comment.Text();
            AppendFlagNames(text, static_cast<int32_t>(flags[static_cast<size_t>(r)]));
            if (!text.empty())
                text.pop_back();
            if (r + 1 < runCount)
                text += ", ";
            comment.EndRun();
        }
        comment.Finish();
    }
    io->FieldWriteBegin("KeyAttrFlags");
    io->FieldWriteArrayUI(runCount, flags.data(), 1, 0);
    io->FieldWriteEnd();

    // Version 4007 writes readable floats even in text files, so only the integer form is
    // explained in a comment.
    if (!binary && version != 4007)
    {
        PieceComment comment(io, "KeyAttrDataFloat");
        for (int r = 0; r < runCount; ++r)
        {
            std::string& text = comment.Text();
            AppendDataWords(text, static_cast<int32_t>(flags[static_cast<size_t>(r)]),
                            &data[4 * static_cast<size_t>(r)]);
            if (r + 1 < runCount)
                text += "; ";
            comment.EndRun();
        }
        comment.Finish();
    }
    io->FieldWriteBegin("KeyAttrDataFloat");
    if (dataAsFloats)
    {
        // The words are copied as bits into an array of the type the writer takes. Converting each
        // number would destroy the packed pairs.
        std::vector<float> asFloats(data.size());
        std::memcpy(asFloats.data(), data.data(), data.size() * sizeof(uint32_t));
        io->FieldWriteArrayF(4 * runCount, asFloats.data(), 1, 0);
    }
    else
    {
        std::vector<int> asInts(data.size());
        std::memcpy(asInts.data(), data.data(), data.size() * sizeof(uint32_t));
        io->FieldWriteArrayI(4 * runCount, asInts.data(), 1, 0);
    }
    io->FieldWriteEnd();

    // These are the lengths of the runs, not the reference counts of the records in memory. A
    // record used by two separate runs, or by another curve as well, has a different count there.
    io->FieldWriteBegin("KeyAttrRefCount");
    io->FieldWriteArrayUI(runCount, runs.data(), 1, 0);
    io->FieldWriteEnd();
}

// ---- Reading -------------------------------------------------------------------------------------

KFCurve* KFCurveCreate(DezIO* io, KFCurve* curve, bool onlyDefaults, bool color)
{
    // A missing "Default" field means that no curve is stored here, and null is returned without
    // touching the given curve. The field is left open for DezInternalRetrieve, which reads the
    // value and closes it; only the failure path below closes it here.
    if (!io || !io->FieldReadBegin("Default"))
        return nullptr;
    if (curve)
    {
        curve->KeyClear();
    }
    else
    {
        curve = KFCurveCreate();
        if (!curve)
        {
            io->FieldReadEnd();
            return nullptr;
        }
    }
    // The result is dropped on purpose of the return type: a damaged curve is still returned with
    // the keys that could be kept, and the damage shows only in the reader's status.
    curve->DezInternalRetrieve(io, onlyDefaults, color);
    return curve;
}

KFCurve* KFCurveCreate(DezIO* io, bool onlyDefaults, bool color)
{
    // With no curve given a new one is made, which then belongs to the caller.
    // KFCurveNode::DezInternalRetrieve, for one, either attaches it to the node or destroys it.
    return KFCurveCreate(io, nullptr, onlyDefaults, color);
}

bool KFCurve::DezRetrieve(DezIO* io, bool onlyDefaults, bool color)
{
    // Opens the field that DezInternalRetrieve expects to be open and closes after the value.
    // There must be no FieldReadEnd here, or the levels would no longer match.
    if (!io || !io->FieldReadBegin("Default"))
        return false;
    return DezInternalRetrieve(io, onlyDefaults, color);
}

void KFCurve::DezRetrievePrePostExtrapolation(DezIO* io)
{
    if (!io)
        return;
    struct Side
    {
        const char* name;
        KFCurveTrackedField<int32_t>* type;
        KFCurveTrackedField<int32_t>* count;
    } sides[2] = {{"Pre-Extrapolation", &mPreExtrapolation, &mPreExtrapolationCount},
                  {"Post-Extrapolation", &mPostExtrapolation, &mPostExtrapolationCount}};
    for (const Side& side : sides)
    {
        // A side without a stored field is skipped and keeps the type and count the curve already
        // has.
        if (!io->FieldReadBegin(side.name))
            continue;
        if (io->FieldReadBlockBegin())
        {
            *side.type = ExtrapolationFromLetter(io->FieldReadCH("Type", '0'));
            CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ATTR, -1);
            *side.count = io->FieldReadI("Repetition", 0);
            CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ATTR, -1);
            io->FieldReadBlockEnd();
        }
        // Closes the field even when it held no block, so the second side is looked up from the
        // same level as the first.
        io->FieldReadEnd();
    }
}

void KFCurve::DezRetrievePriKeyAndAttrArrays(DezIO* io, int version)
{
    if (!io)
        return;
    // DezInternalRetrieve judges the read by the status alone, so an error left from an earlier
    // field must not linger. The same line means that such an earlier error can no longer be seen
    // afterwards.
    io->GetStatus().Clear();
    if (!io->FieldReadBegin("KeyTime"))
        return;
    int n = 0;
    const long long* times = io->FieldReadArrayLL(n);
    // A negative count is treated as an empty array, so it never reaches the allocation or the
    // loops below.
    if (n < 0)
    {
        ReportCorrupted(io);
        n = 0;
    }
    if (n > 0)
    {
        // Storage for exactly the keys the array holds (the curve is empty here),
        // every slot written below.
        InitBuffersToFill(n);
        KFCurveStorageChanged();
        // Each slot is written whole, with no record and a value of 0, so a missing array later
        // leaves defined contents. A null record also serves as a mark: DezInternalRetrieve
        // removes the keys that still have it at the end.
        if (io->NeedTCConversion())
            ForEachSlot(mKeyBlocks, 0, n, [times](KPriFCurveKey& key, int i) {
                key = {DezTime(DezTCFromLegacy(times[i])), nullptr, 0.0f};
            });
        else
            ForEachSlot(mKeyBlocks, 0, n,
                        [times](KPriFCurveKey& key, int i) { key = {DezTime(times[i]), nullptr, 0.0f}; });
        // Raised only after all slots are filled, so the curve does not count keys whose contents
        // are not yet written.
        mKeyCount = n;
    }
    io->FieldReadEnd();
    if (n == 0)
        return;

    // Values.
    if (io->FieldReadBegin("KeyValueFloat"))
    {
        int m = 0;
        const float* values = io->FieldReadArrayF(m);
        // Values are taken all or not at all. On a mismatch each value stays 0.0 and the keys
        // themselves are kept, as only a missing record or a wrong order removes a key.
        if (m != n)
            ReportCorrupted(io);
        else
            ForEachSlot(mKeyBlocks, 0, n, [values](KPriFCurveKey& key, int i) { key.mValue = values[i]; });
        io->FieldReadEnd();
    }
    else if (io->FieldReadBegin("KeyValueDouble"))
    {
        // An alternative to the float array, looked for only when that one is absent.
        // DezStorePriKeyAndAttrArrays does not write it; the values are narrowed to float.
        int m = 0;
        const double* values = io->FieldReadArrayD(m);
        if (m != n)
            ReportCorrupted(io);
        else
            ForEachSlot(mKeyBlocks, 0, n,
                        [values](KPriFCurveKey& key, int i) { key.mValue = static_cast<float>(values[i]); });
        io->FieldReadEnd();
    }

    // One attribute per run.
    std::vector<KPriFCurveKeyAttr*> attrs;
    if (io->FieldReadBegin("KeyAttrFlags"))
    {
        int r = 0;
        const unsigned* flags = io->FieldReadArrayUI(r);
        // Without a single run no key can get a record, so with r set to 0 all keys are removed
        // later on.
        if (r < 1)
        {
            ReportCorrupted(io);
            r = 0;
        }
        attrs.reserve(static_cast<size_t>(r));
        for (int i = 0; i < r; ++i)
        {
            // Until the run lengths are applied below, these records belong to this function
            // alone. Each one is either handed to keys or given back to the pool at the end.
            KPriFCurveKeyAttr* attr = smGlobalKeyAttrMemoryPool->Allocate();
            attr->mFlags = static_cast<int32_t>(flags[i]);
            attrs.push_back(attr);
        }
        io->FieldReadEnd();
    }
    const int runCount = static_cast<int>(attrs.size());

    if (io->FieldReadBegin("KeyAttrDataFloat"))
    {
        int m = 0;
        const void* words = nullptr;
        if (io->IsBinary() || version == 4007)
            words = io->FieldReadArrayF(m);
        else
            words = io->FieldReadArrayI(m);
        // The division ignores up to three surplus words: three runs accept 12 to 15 values. On a
        // mismatch no data word is assigned at all, while the flags read before stay in place.
        if (m / 4 != runCount)
        {
            ReportCorrupted(io);
        }
        else
        {
            for (int i = 0; i < runCount; ++i)
            {
                uint32_t w[4];
                // Four words of four bytes make 16 bytes per run. Copying raw bytes serves both
                // array types, since the words are bit patterns in either case.
                std::memcpy(w, static_cast<const char*>(words) + 16 * static_cast<size_t>(i), sizeof(w));
                SetAttrWords(*attrs[static_cast<size_t>(i)], w);
            }
        }
        io->FieldReadEnd();
    }

    int given = 0;
    bool countsMatch = true;
    if (io->FieldReadBegin("KeyAttrRefCount"))
    {
        int c = 0;
        const unsigned* counts = io->FieldReadArrayUI(c);
        // When the number of lengths differs from the number of runs, the lengths cannot be
        // matched to records. Each run then counts as one key long and the mismatch is reported
        // below.
        countsMatch = c == runCount;
        // A 64-bit sum, because a few large 32-bit lengths would overflow an int. It is compared
        // with n to notice runs that claim too many keys.
        long long claimed = 0;
        for (int r = 0; r < runCount; ++r)
            claimed += countsMatch ? counts[r] : 1;
        for (int r = 0; r < runCount && given < n; ++r)
        {
            const long long length = countsMatch ? counts[r] : 1;
            // Cuts a run off at the last key. With 5 keys and the lengths 4 and 4, the first
            // record gets keys 0 to 3 and the second only key 4, so its count is 1; the claimed 8
            // is reported. With the lengths 2 and 2, key 4 keeps its null record and is removed
            // later.
            const int stop = static_cast<int>(std::min<long long>(n, given + length));
            KPriFCurveKeyAttr* attr = attrs[static_cast<size_t>(r)];
            // The reference count is the number of keys that point at the record,
            // whatever the file claims.
            attr->mRefCount = static_cast<uint32_t>(stop - given);
            ForEachSlot(mKeyBlocks, given, stop, [attr](KPriFCurveKey& key, int) { key.mAttr = attr; });
            given = stop;
        }
        io->FieldReadEnd();
        // Runs claiming more keys than exist are reported too.
        if (given != n || claimed != n || !countsMatch)
            ReportCorrupted(io);
    }
    // Records no key took go back to the pool.
    for (KPriFCurveKeyAttr* attr : attrs)
    {
        // This covers runs of length 0, runs after the last key, and all records when
        // "KeyAttrRefCount" is missing.
        if (attr->mRefCount == 0)
            smGlobalKeyAttrMemoryPool->Free(attr);
    }

    DezRetrievePrePostExtrapolation(io);
}

namespace
{

// Reads one stored key list into a curve whose storage the reader fills.
class LegacyKeyReader
{
public:
    // Keeps references to the curve and to the list of bad keys, so both must outlive the reader.
    // The list is expected to be empty, as entry i belongs to key i.
    LegacyKeyReader(KFCurve& curve, DezIO* io, int version, std::vector<char>& bad)
        : mCurve(curve), mIo(io), mVersion(version), mBinary(io->IsBinary()), mBad(bad)
    {
    }

    // Parses up to count keys of the open "Key" field; false when the field ran
    // out of values before count keys.
    bool Read(int count)
    {
        // A key starts with its time, so in a binary file the type of the first value tells what a
        // time looks like. ReadKey uses it to find the start of the next key after a damaged one.
        mTimeType = mBinary ? mIo->FieldReadGetType() : 0;
        for (int i = 0; i < count; ++i)
        {
            // Only running out of values ends the loop early. A damaged key does not: it is marked
            // in the list of bad keys and parsing goes on.
            if (mIo->FieldReadGetRemain() <= 0)
                return false;
            ReadKey(i);
        }
        return true;
    }

private:
    KPriFCurveKeyAttr* Attr(int i) { return mCurve.InternalPriKeyAttrGetPtr(i); }
    // The previous key's record made private before a change.
    KPriFCurveKeyAttr* PrevForWrite(int i)
    {
        // Keys share records once ReadKey has finished with them, possibly the pool's default one.
        // Changing the record without separating it first would change the other keys too. The
        // pointer is fetched afterwards because separating may replace the record.
        mCurve.KeyAttrSeparate(i - 1);
        return Attr(i - 1);
    }
    char Type() { return mIo->FieldReadGetType(); }
    float ReadDouble() { return static_cast<float>(mIo->FieldReadD()); }
    char ReadLetter()
    {
        // In a binary file a value of another type is left unread and the key is marked bad. The
        // next key then skips ahead to the next time value.
        if (mBinary && Type() != DezIO::eFieldChar)
        {
            mBadKey = true;
            return 0;
        }
        return mIo->FieldReadCH();
    }

    static void MakeCubic(KPriFCurveKeyAttr& attr)
    {
        // A key that was not cubic gets the default weights, 3333 of 9999 or one third, with the
        // weight and velocity flags cleared. A key that is cubic already keeps its own.
        if (!IsCubic(attr.mFlags))
        {
            attr.mWeight[0] = attr.mWeight[1] = 3333;
            attr.mFlags &= ~(kWeightedMask | kVelocityMask);
            attr.mVelocity[0] = attr.mVelocity[1] = 0;
        }
        attr.mFlags = (attr.mFlags & ~kInterpolationMask) | Def::eInterpolationCubic;
    }
    static void SetInterpolation(KPriFCurveKeyAttr& attr, int32_t interpolation)
    {
        attr.mFlags = (attr.mFlags & ~kInterpolationMask) | interpolation;
    }
    static void SetTangent(KPriFCurveKeyAttr& attr, int32_t mode)
    {
        // Replaces the tangent mode together with the break, clamp and time-independent bits, so
        // options have to be read after this call and not before.
        attr.mFlags = (attr.mFlags & ~kTangentMask) | (mode & kTangentMask);
    }

    void ResetPrevNextLeftWeight(int i)
    {
        // A TCB key keeps its bias in the weight words: nothing to reset there.
        if (i == 0 || mVersion <= 4001 || IsTCBKey(mCurve.KeyGetFlags(i - 1)))
            return;
        // The weight on the left side of key i is stored in the record of key i - 1, so resetting
        // it for an automatic key means changing the previous key.
        KPriFCurveKeyAttr* p = PrevForWrite(i);
        p->mFlags &= ~int32_t(Def::eWeightedNextLeft);
        p->mWeight[1] = 3333;
    }

    void ReadWeightGroup(int i)
    {
        const char letter = mIo->FieldReadCH();
        // Any other letter counts as 'n', with no number following. The numbers must be read in
        // the order WriteWeightGroup writes them, right before next left.
        int32_t bits = Def::eWeightedNone;
        if (letter == 'a')
            bits = Def::eWeightedAll;
        else if (letter == 'l')
            bits = Def::eWeightedNextLeft;
        else if (letter == 'r')
            bits = Def::eWeightedRight;
        KPriFCurveKeyAttr* a = Attr(i);
        a->mFlags = (a->mFlags & ~kWeightedMask) | bits;
        if (bits & Def::eWeightedRight)
            a->mWeight[0] = KFCurve::EncodeTangentWeight(ReadDouble());
        if (bits & Def::eWeightedNextLeft)
            a->mWeight[1] = KFCurve::EncodeTangentWeight(ReadDouble());
    }

    void ReadOption(int i)
    {
        // The letter is taken from the field in every case, so the values after it stay aligned. A
        // letter the version does not define marks the key as bad, while the tangent read so far
        // stays.
        const char letter = mIo->FieldReadCH();
        KPriFCurveKeyAttr* a = Attr(i);
        if (mVersion == 4006)
        {
            if (letter == 'b')
                a->mFlags |= Def::eTangentGenericClamp | Def::eTangentGenericTimeIndependent;
            else if (letter == 'c')
                a->mFlags |= Def::eTangentGenericClamp;
            else if (letter == 'i')
                a->mFlags |= Def::eTangentGenericTimeIndependent;
            else if (letter != 'n')
                mBadKey = true;
        }
        else if (mVersion == 4005)
        {
            if (letter == 'c')
                a->mFlags |= Def::eTangentGenericClamp;
            else if (letter != 'n')
                mBadKey = true;
        }
    }

    void ReadTCB(int i)
    {
        KPriFCurveKeyAttr* a = Attr(i);
        SetTangent(*a, Def::eTangentTCB);
        a->mData[0] = ReadDouble();
        a->mData[1] = ReadDouble();
        // Written last through the setter because the bias lies in the weight words. Resetting the
        // weights after this would wipe it out.
        a->SetTCBBias(ReadDouble());
    }

    // The tangent letter after "U".
    void ReadCubicTangent(int i, bool hasPrev)
    {
        // In a binary file the letter may be absent, which shows by the type of the next value.
        // The key is then a plain automatic one and nothing is consumed.
        char letter = 'a';
        if (!mBinary || Type() == DezIO::eFieldChar)
            letter = mIo->FieldReadCH();
        KPriFCurveKeyAttr* a = Attr(i);
        switch (letter)
        {
        case 'a':
        case 'A':
            SetTangent(*a, Def::eTangentAuto);
            if (hasPrev)
                ResetPrevNextLeftWeight(i);
            a = Attr(i);
            a->mData[1] = 0.0f;
            a->mData[0] = 0.0f;
            if (hasPrev && mVersion <= 4003)
            {
                const int32_t pf = mCurve.KeyGetFlags(i - 1);
                if ((pf & kInterpolationMask) == Def::eInterpolationLinear)
                    a->mData[0] = -100.0f;
                else if (IsCubic(pf) && (pf & Def::eTangentUser))
                    PrevForWrite(i)->mData[1] = 0.0f;
            }
            // Version 4000 stores one number after the letter, which has to be consumed here or
            // the next key would start in the wrong place.
            if (mVersion == 4000)
                Attr(i)->mData[1] = ReadDouble();
            if (mVersion >= 4005)
                ReadOption(i);
            break;
        case 'd':
        case 'D':
            SetTangent(*a, Def::eTangentAuto);
            // The single number belongs to the left side of the next key; the right side is 0. It
            // is the counterpart of the 'd' written for version 4004.
            a->mData[1] = ReadDouble();
            a->mData[0] = 0.0f;
            if (hasPrev)
                ResetPrevNextLeftWeight(i);
            if (mVersion > 4001)
                ReadWeightGroup(i);
            if (mVersion > 4004)
                ReadOption(i);
            break;
        case 'p':
        case 'P':
            SetTangent(*a, Def::eTangentAuto);
            a->mData[0] = ReadDouble();
            a->mData[1] = ReadDouble();
            // The two sides of an unbroken key cancel out: a left value of -30 with a right value
            // of 30 keeps the tangent whole, while -30 with 20 sums to -10 and sets the break. The
            // left value comes from the previous key's record, so the first key is not tested.
            if (hasPrev && std::fabs(mCurve.KeyGetLeftAuto(i) + mCurve.KeyGetRightAuto(i)) > 0.001f)
                SetTangent(*Attr(i), Def::eTangentAuto | Def::eTangentGenericBreak);
            ReadWeightGroup(i);
            if (mVersion > 4004)
                ReadOption(i);
            break;
        case 'q':
        case 'Q':
            SetTangent(*a, Def::eTangentAuto | Def::eTangentGenericBreak);
            a->mData[0] = ReadDouble();
            a->mData[1] = ReadDouble();
            ReadWeightGroup(i);
            if (mVersion > 4004)
                ReadOption(i);
            break;
        case 's':
        case 'S':
        case 'b':
        case 'B':
        {
            const bool brk = letter == 'b' || letter == 'B';
            SetTangent(*a, brk ? (Def::eTangentUser | Def::eTangentGenericBreak) : Def::eTangentUser);
            a->mData[0] = ReadDouble();
            a->mData[1] = ReadDouble();
            // Before version 4000 a plain automatic key did not hold the slope at its right end,
            // so this key's own right slope is copied into it. Weight groups follow only above
            // 4001 and must be consumed then.
            if (hasPrev && mVersion <= 3999)
            {
                const int32_t pf = mCurve.KeyGetFlags(i - 1);
                if (IsCubic(pf) && (pf & kTangentMask) == Def::eTangentAuto)
                {
                    const float word0 = Attr(i)->mData[0];
                    PrevForWrite(i)->mData[1] = word0;
                }
            }
            else if (mVersion > 4001)
            {
                ReadWeightGroup(i);
            }
            break;
        }
        case 't':
        case 'T':
            ReadTCB(i);
            break;
        default:
            mBadKey = true;
            break;
        }
    }

    void ReadKey(int i)
    {
        // 1. Append the key with a private scratch attribute.
        mCurve.InitBuffers(i + 1, false);
        // Fetched after InitBuffers, which may change the storage. The count is raised before the
        // record functions are called with index i, so that they find the key inside the curve.
        KPriFCurveKey* key = mCurve.InternalPriKeyGetPtr(i);
        key->mAttr = nullptr;
        key->mValue = 0.0f;
        mCurve.mKeyCount = i + 1;
        mBad.push_back(0);
        mBadKey = false;
        if (mBinary)
        {
            // Skips what a damaged previous key left behind, one value at a time, until a value of
            // the time's type appears or the field ends.
            while (mIo->FieldReadGetRemain() > 0 && Type() != mTimeType)
                mIo->FieldReadCH();
        }
        // 2. Time.
        DezTime time;
        if (mBinary && Type() != mTimeType)
        {
            // Reached only when the field ended before another time was found. The key gets a
            // placeholder time and is marked, so it is removed after the read.
            time = DezTime(std::numeric_limits<long long>::max());
            mBadKey = true;
        }
        else
        {
            time = mIo->FieldReadT();
            if (time.Get() == std::numeric_limits<long long>::min())
                mBadKey = true;
        }
        key->mTime = time;
        // 3. Scratch.
        mCurve.KeyAttrSeparate(i);
        // Every member is set, as the record starts with contents that do not belong to this key.
        // The 3333 is the default weight of one third.
        KPriFCurveKeyAttr* a = Attr(i);
        a->mFlags = 0;
        a->mData[0] = a->mData[1] = 0.0f;
        a->mWeight[0] = a->mWeight[1] = 3333;
        a->mVelocity[0] = a->mVelocity[1] = 0;
        // 4. Value.
        const char valueType = mBinary ? Type() : 0;
        if (mBinary && valueType != DezIO::eFieldDouble && valueType != DezIO::eFieldFloat)
        {
            key->mValue = 0.0f;
            mBadKey = true;
        }
        else
        {
            key->mValue = ReadDouble();
        }
        // 5. Interpolation.
        const bool hasPrev = i > 0;
        // A letter of 0 means the value had the wrong type; the key then keeps its cleared flags
        // and is marked bad.
        const char letter = ReadLetter();
        if (letter)
            ReadInterpolation(i, letter, hasPrev);
        // 8. Control values of Bezier keys become slopes.
        if (hasPrev && mPrevLetter == 'B' &&
            (letter == 'B' || letter == 'H' || letter == 'I' || letter == 'O' || letter == 'R' ||
             letter == 'T'))
        {
            const KPriFCurveKey* prev = mCurve.InternalPriKeyGetPtr(i - 1);
            // Seconds taken apart: file times may lie too far apart for a tick difference.
            const double dt = key->mTime.GetSecondDouble() - prev->mTime.GetSecondDouble();
            // A step of zero or less would divide by zero or turn the slopes round; such a key is
            // marked by the order test below. Example: value 10 to 20 in 1.5 seconds with control
            // values 12 and 18 gives (12 - 10) * 3 / 1.5 = 4 on the right and (18 - 20) * -3 / 1.5
            // = 4 on the left of the next key.
            if (dt > 0.0)
            {
                const float prevValue = prev->mValue;
                const float value = key->mValue;
                KPriFCurveKeyAttr* p = PrevForWrite(i);
                p->mData[0] = static_cast<float>((p->mData[0] - prevValue) * 3.0 / dt);
                p->mData[1] = letter == 'B' ? static_cast<float>((p->mData[1] - value) * -3.0 / dt) : 0.0f;
            }
        }
        mPrevLetter = letter;
        // 10. Order.
        if (hasPrev && !(key->mTime > mCurve.InternalPriKeyGetPtr(i - 1)->mTime))
            mBadKey = true;
        // 11. Sharing with the previous key's record or the default one.
        key = mCurve.InternalPriKeyGetPtr(i);
        // The first key has no neighbour and tries the default record in both places. Sharing
        // comes last because the steps above write into this key's record and need it private.
        KPriFCurveKeyAttr* defaultAttr = KFCurve::smGlobalKeyAttrMemoryPool->GetDefaultKeyAttr();
        KPriFCurveKeyAttr* candidates[2] = {hasPrev ? Attr(i - 1) : defaultAttr, defaultAttr};
        for (KPriFCurveKeyAttr* shared : candidates)
        {
            if (shared && shared != key->mAttr && SameStoredAttr(*shared, *key->mAttr))
            {
                // The key gives up its private record and takes a reference on the shared one.
                // Both calls are needed for the counts to match the number of keys that point at
                // each record.
                KFCurve::KeyAttrRelease(key->mAttr);
                KFCurve::KeyAttrAddRef(shared);
                key->mAttr = shared;
                break;
            }
        }
        if (mBadKey)
            mBad[static_cast<size_t>(i)] = 1;
    }

    void ReadInterpolation(int i, char letter, bool hasPrev)
    {
        KPriFCurveKeyAttr* a = Attr(i);
        // Up to version 4003 a key that is not automatic, standing after an automatic one, gets a
        // fixed left automatic value. Later versions store these values themselves.
        auto leftAutoFromPrevious = [&]()
        {
            if (!hasPrev || mVersion > 4003)
                return;
            const int32_t pf = mCurve.KeyGetFlags(i - 1);
            if (IsCubic(pf) && (pf & Def::eTangentAuto))
                mCurve.KeySetLeftAuto(i, 100.0f);
        };
        switch (letter)
        {
        case 'A':
        case 'C':
        case 'Z':
            SetInterpolation(*a, Def::eInterpolationConstant);
            if (mVersion > 4003)
            {
                // Without a letter, which a binary file shows by the next value's type, the mode
                // stays 0 and the key holds its own value as a standard constant.
                char mode = 0;
                if (!mBinary || Type() == DezIO::eFieldChar)
                    mode = mIo->FieldReadCH();
                a = Attr(i);
                a->mFlags =
                    (a->mFlags & ~int32_t(Def::eConstantNext)) | (mode == 'n' ? Def::eConstantNext : 0);
            }
            else
            {
                a->mFlags &= ~int32_t(Def::eConstantNext);
                leftAutoFromPrevious();
            }
            break;
        case 'L':
            SetInterpolation(*a, Def::eInterpolationLinear);
            leftAutoFromPrevious();
            break;
        case 'U':
            MakeCubic(*a);
            ReadCubicTangent(i, hasPrev);
            break;
        case 'T':
            // The same three numbers as after "U" and 't', but with no second letter between.
            MakeCubic(*a);
            ReadTCB(i);
            break;
        case 'B':
        case 'H':
        case 'I':
        case 'O':
        case 'R':
        {
            MakeCubic(*a);
            const char second = mIo->FieldReadCH();
            // Tells whether the previous record's second data word is a slope at all. In a TCB key
            // it is the continuity, which must not be overwritten.
            const bool prevTCB = hasPrev && IsTCBKey(mCurve.KeyGetFlags(i - 1));
            if (second == 'A' || second == 'a')
            {
                SetTangent(*a, Def::eTangentAuto);
            }
            else if (second == 'B' || second == 'b')
            {
                SetTangent(*a, Def::eTangentUser | Def::eTangentGenericBreak);
                // Two numbers for a broken tangent: the first is the left side and goes into the
                // previous key's record, the second is the right side and stays here. An unbroken
                // key has one number for both sides.
                const float first = ReadDouble();
                const float next = ReadDouble();
                if (hasPrev && !prevTCB)
                    PrevForWrite(i)->mData[1] = first;
                Attr(i)->mData[0] = next;
            }
            else
            {
                SetTangent(*a, Def::eTangentUser);
                const float slope = ReadDouble();
                if (hasPrev && !prevTCB)
                    PrevForWrite(i)->mData[1] = slope;
                Attr(i)->mData[0] = slope;
            }
            break;
        }
        default:
            mBadKey = true;
            break;
        }
    }

    KFCurve& mCurve;
    DezIO* mIo;
    int mVersion;
    bool mBinary;
    std::vector<char>& mBad;
    char mTimeType = 0;
    // Needed because the slopes of a 'B' key can be worked out only when the next key's time and
    // value are known.
    char mPrevLetter = 0;
    bool mBadKey = false;
};

// Files older than key version 4000 stored tangents that newer keys express
// differently; four passes turn them into today's modes. Each changed key's
// record is made private first, so records other keys or curves share
// (the pool's default one among them) keep their content.
void ConvertBefore4000(KFCurve& curve)
{
    // At least one key is required, as the first pass changes key n - 1 without a test.
    // DezInternalRetrieve calls this only when keys are left.
    const int n = curve.KeyGetCount();
    auto attr = [&](int i)
    {
        curve.KeyAttrSeparate(i);
        return curve.InternalPriKeyAttrGetPtr(i);
    };
    auto flags = [&](int i) { return curve.KeyGetFlags(i); };
    auto value = [&](int i) { return static_cast<double>(curve.InternalPriKeyGetPtr(i)->mValue); };
    auto seconds = [&](int a, int b)
    {
        return curve.InternalPriKeyGetPtr(b)->mTime.GetSecondDouble() -
               curve.InternalPriKeyGetPtr(a)->mTime.GetSecondDouble();
    };
    auto tangent = [](int32_t f) { return f & kTangentMask; };
    // Replaces all tangent bits by the given mode. The first number is the slope to the right of
    // key i, the second the left slope of key i + 1.
    auto setUser = [&](int i, int32_t mode, float w0, float w1)
    {
        KPriFCurveKeyAttr* a = attr(i);
        a->mFlags = (a->mFlags & ~kTangentMask) | mode;
        a->mData[0] = w0;
        a->mData[1] = w1;
    };

    // 1. The last key becomes cubic with an automatic tangent.
    {
        KPriFCurveKeyAttr* a = attr(n - 1);
        if (!IsCubic(a->mFlags))
        {
            a->mWeight[0] = a->mWeight[1] = 3333;
            a->mFlags &= ~(kWeightedMask | kVelocityMask);
            a->mVelocity[0] = a->mVelocity[1] = 0;
        }
        a->mFlags = (a->mFlags & ~(kInterpolationMask | kTangentMask)) | int32_t(Def::eInterpolationCubic) |
                    int32_t(Def::eTangentAuto);
    }
    // 2. Keys after TCB, user and constant keys.
    for (int k = n - 1; k >= 1; --k)
    {
        // The pass runs from the end to the start: key k + 1 already has its new form when its
        // slope is asked for, while the previous key still shows what the file stored. Turning the
        // direction round would change the results.
        const int p = k - 1;
        const int32_t kf = flags(k);
        const int32_t pf = flags(p);
        const bool prevTCB = IsCubic(pf) && tangent(pf) == Def::eTangentTCB;
        if ((kf & kInterpolationMask) == Def::eInterpolationLinear && prevTCB)
        {
            // The slope is taken while the key is still linear; after the change to cubic the same
            // call would give another result.
            const float d = curve.KeyGetRightDerivative(k);
            KPriFCurveKeyAttr* a = attr(k);
            a->mFlags = (a->mFlags & ~kInterpolationMask) | Def::eInterpolationCubic;
            a->mWeight[0] = a->mWeight[1] = 3333;
            a->mFlags &= ~(kWeightedMask | kVelocityMask);
            a->mVelocity[0] = a->mVelocity[1] = 0;
            setUser(k, Def::eTangentUser | Def::eTangentGenericBreak, d, d);
        }
        else if (IsCubic(kf) && tangent(kf) == Def::eTangentUser && prevTCB)
        {
            KPriFCurveKeyAttr* a = attr(k);
            a->mFlags = (a->mFlags & ~kTangentMask) | Def::eTangentUser | Def::eTangentGenericBreak;
        }
        else if (IsCubic(kf) && tangent(kf) == Def::eTangentAuto)
        {
            // The left slope for key k + 1. Before the last key it is the straight line, so values
            // 2 and 8 two seconds apart give 3; earlier keys use the converted next key's slope.
            // For the last key it stays 0.
            double s = 0.0;
            if (k == n - 2)
                s = (value(k + 1) - value(k)) / seconds(k, k + 1);
            else if (k < n - 2)
                s = curve.KeyGetRightDerivative(k + 1);
            // The mask 0x700 leaves out the break bit, so broken user keys match too. The previous
            // record's second word is the left slope at this key and becomes its right slope,
            // which makes the tangent run through.
            if (IsCubic(pf) && (tangent(pf) & 0x700) == Def::eTangentUser)
            {
                setUser(k, Def::eTangentUser, curve.InternalPriKeyAttrGetPtr(p)->mData[1],
                        static_cast<float>(s));
            }
            else if (prevTCB)
            {
                // The key takes over the previous key's TCB numbers for a moment, so that
                // KeyGetLeftDerivative works out the slope they give. It then becomes a user key
                // with that slope; only the last key stays TCB. The weights are reset because the
                // bias was written over them.
                const KPriFCurveKeyAttr prev = *curve.InternalPriKeyAttrGetPtr(p);
                KPriFCurveKeyAttr* a = attr(k);
                a->mFlags = (a->mFlags & ~kTangentMask) | Def::eTangentTCB;
                a->mData[0] = prev.mData[0];
                a->mData[1] = prev.mData[1];
                a->SetTCBBias(prev.GetTCBBias());
                if (k + 1 < n)
                {
                    const float left = curve.KeyGetLeftDerivative(k);
                    KPriFCurveKeyAttr* b = attr(k);
                    b->mWeight[0] = b->mWeight[1] = 3333;
                    setUser(k, Def::eTangentUser, left, static_cast<float>(s));
                }
            }
            else if ((pf & kInterpolationMask) == Def::eInterpolationConstant)
            {
                setUser(k, Def::eTangentUser, 0.0f, static_cast<float>(s));
            }
        }
    }
    // 3. Remaining automatic keys get the slopes they show.
    for (int k = 0; k + 1 < n; ++k)
    {
        const int32_t kf = flags(k);
        // Keys that share one record with the next key are left automatic. Both slopes are read
        // before setUser, since the change would affect the second reading.
        if (!IsCubic(kf) || tangent(kf) != Def::eTangentAuto ||
            curve.InternalPriKeyAttrGetPtr(k + 1) == curve.InternalPriKeyAttrGetPtr(k))
            continue;
        const float right = curve.KeyGetRightDerivative(k);
        const float next = curve.KeyGetRightDerivative(k + 1);
        setUser(k, Def::eTangentUser, right, next);
    }
    // 4. TCB keys after user keys become broken user keys.
    for (int k = n - 1; k >= 1; --k)
    {
        const int32_t kf = flags(k);
        const int32_t pf = flags(k - 1);
        if (!IsCubic(kf) || tangent(kf) != Def::eTangentTCB || !IsCubic(pf) ||
            (tangent(pf) & 0x700) != Def::eTangentUser)
            continue;
        const int nk = k + 1;
        const float r = curve.KeyGetRightDerivative(k);
        double l = nk < n ? curve.KeyGetLeftDerivative(nk) : 0.0;
        if (nk < n && !IsTCBKey(flags(nk)))
        {
            const KPriFCurveKeyAttr* a = curve.InternalPriKeyAttrGetPtr(k);
            // These must be read before the weights are reset below, which overwrites the bias.
            const double t = a->mData[0], c = a->mData[1], b = a->GetTCBBias();
            const double s2 = (value(nk) - value(k)) * (1 + b) * (1 - c) / seconds(k, nk);
            if (nk + 1 < n)
            {
                // With all three numbers 0 and the values 0, 4, 6 one second apart, s2 is 4, s1 is
                // 2 and the slope at the middle key is 0.5 * (4 + 2) = 3. Without a key after the
                // next one only s2 is left, giving 4.
                const double s1 = (value(nk + 1) - value(nk)) * (1 - b) * (1 + c) / seconds(nk, nk + 1);
                l = 0.5 * (1 - t) * (s2 + s1);
            }
            else
            {
                l = (1 - t) * s2;
            }
        }
        KPriFCurveKeyAttr* a = attr(k);
        a->mWeight[0] = a->mWeight[1] = 3333;
        setUser(k, Def::eTangentUser | Def::eTangentGenericBreak, r, static_cast<float>(l));
    }
}

} // namespace

// Expects the "Default" field to be open and closes it. A result of false does not mean an empty
// curve: keys that were not damaged are kept.
bool KFCurve::DezInternalRetrieve(DezIO* io, bool onlyDefaults, bool color)
{
    if (!io)
        return false;
    // The bracket keeps the callbacks off until the read is complete.
    KeyModifyBegin();
    KeyClear();
    SetValue(static_cast<float>(io->FieldReadD()));
    io->FieldReadEnd();
    if (onlyDefaults)
    {
        // The early return has to close the bracket as well, or the curve would stay in its
        // modifying state.
        KeyModifyEnd();
        return true;
    }

    // A missing "KeyVer" gives 0, which leads to the key list and, if there are keys, to the
    // conversion of the oldest files.
    const int version = io->FieldReadI("KeyVer", 0);
    std::vector<char> bad;
    bool anyBad = false;
    // Set once damage was reported: the good keys are kept, but the read fails.
    bool damaged = false;
    if (version > 4006)
    {
        DezRetrievePriKeyAndAttrArrays(io, version);
        // The array reader starts from a clear status and reports only damage.
        damaged = io->GetStatus().GetCode() != DezStatus::eSuccess;
        DezTime lastKept;
        for (int i = 0; i < mKeyCount; ++i)
        {
            // A key not after the previous kept one would break the curve's order.
            const DezTime time = InternalPriKeyGetPtr(i)->mTime;
            // With the times 10, 50, 30, 40, 60 the keys at 30 and 40 both go, as neither is later
            // than 50. Comparing with the direct neighbour would keep 40 and break the order.
            // Equal times count as out of order too.
            const bool outOfOrder = i > 0 && !(time > lastKept);
            if (!outOfOrder)
                lastKept = time;
            if (!InternalPriKeyAttrGetPtr(i) || outOfOrder)
            {
                // The list is made only when the first bad key turns up, so an undamaged curve
                // costs no allocation.
                if (bad.empty())
                    bad.assign(static_cast<size_t>(mKeyCount), 0);
                bad[static_cast<size_t>(i)] = 1;
                anyBad = true;
                ReportCorrupted(io);
            }
        }
    }
    else
    {
        // A count of 0 or less leaves the curve without keys, and no extrapolation is looked for,
        // in line with DezStore, which writes it only along with keys.
        const int count = io->FieldReadI("KeyCount", 0);
        if (count > 0 && io->FieldReadBegin("Key"))
        {
            // Reserve no more keys than the field holds values (a key needs at least one).
            InitBuffers(std::min(count, std::max(io->FieldReadGetRemain(), 0)), true);
            LegacyKeyReader reader(*this, io, version, bad);
            const bool complete = reader.Read(count);
            io->FieldReadEnd();
            if (!complete)
            {
                ReportCorrupted(io);
                damaged = true;
            }
            for (char b : bad)
                anyBad = anyBad || b;
            DezRetrievePrePostExtrapolation(io);
        }
        else if (count > 0)
        {
            DezRetrievePrePostExtrapolation(io);
        }
    }

    if (color && io->FieldReadBegin("Color"))
    {
        float rgb[3];
        for (float& c : rgb)
            c = static_cast<float>(io->FieldReadD());
        SetColor(rgb);
        io->FieldReadEnd();
    }

    if (anyBad)
    {
        ReportCorrupted(io);
        damaged = true;
        // Removing every bad key at once keeps the others in order.
        int kept = 0;
        // Good keys move down over the gaps in one pass. If key 1 of four is bad, key 2 goes to
        // slot 1, key 3 to slot 2, and three are kept.
        for (int i = 0; i < mKeyCount; ++i)
        {
            KPriFCurveKey* key = InternalPriKeyGetPtr(i);
            if (i < static_cast<int>(bad.size()) && bad[static_cast<size_t>(i)])
            {
                KeyAttrRelease(key->mAttr);
                key->mAttr = nullptr;
                continue;
            }
            if (kept != i)
            {
                *InternalPriKeyGetPtr(kept) = *key;
                // The copy took over the record together with its reference, so the old slot is
                // only cleared. Releasing it here would drop a reference the moved key still
                // needs.
                key->mAttr = nullptr;
            }
            ++kept;
        }
        mKeyCount = kept;
    }

    // Runs after the removal because its passes divide by the time between neighbouring keys and
    // treat the last key in a special way.
    if (version < 4000 && mKeyCount > 0)
        ConvertBefore4000(*this);

    CallbackClear();
    KeyModifyEnd();
    KeyAttrShrink(0, mKeyCount);
    return !damaged;
}

// ---- storage of the curve object ----------------------------------------------------------

bool DezAnimCurveKFCurve::Store(DezIO* io, bool legacy)
{
    if (!mFCurve || !io)
        return false;
    ExtrapolationSyncCallback();
    // The older version writes the data words as floats in text files too, and it stores a
    // relative repetition as a constant one, since that letter exists only from 4009 on.
    return mFCurve->DezStore(io, false, false, legacy ? 4007 : 4009);
}

bool DezAnimCurveKFCurve::Retrieve(DezIO* io)
{
    if (!mFCurve || !io)
        return false;
    // The extrapolation below is taken over even when this is false, as a damaged curve still
    // keeps what could be read.
    const bool result = mFCurve->DezRetrieve(io, false, false);
    // Read all four first: each setter writes the object's settings back into the engine.
    const int32_t preType = mFCurve->mPreExtrapolation;
    const uint32_t preCount = static_cast<uint32_t>(mFCurve->mPreExtrapolationCount);
    const int32_t postType = mFCurve->mPostExtrapolation;
    const uint32_t postCount = static_cast<uint32_t>(mFCurve->mPostExtrapolationCount);
    SetPreExtrapolation(static_cast<EExtrapolationType>(preType));
    SetPreExtrapolationCount(preCount);
    SetPostExtrapolation(static_cast<EExtrapolationType>(postType));
    SetPostExtrapolationCount(postCount);
    return result;
}

} // namespace diviva
