// Curve storage in DEZ fields: the array layout, the key list, extrapolation,
// colour, ASCII comments, attribute sharing and the handling of damaged data.
#include "diviva/animation/kfcurve.h"
#include "diviva/animation/tests/kfcurvetesthelpers.h"
#include "diviva/fileio/dezcontainer/tests/dezreadfixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace diviva;
using namespace diviva::testing;
using diviva::kftest::AppendRaw;
using diviva::kftest::Seconds;

namespace
{

// These bits are combined in a key's mFlags: one of the three interpolation modes, with the
// tangent mode and its options added for cubic keys. Bit 0x100 has two meanings: on a cubic key it
// is kAuto, while on a constant key the ASCII comment prints it as ConstantNext, so the tests
// spell that case kConstant | 0x100.
constexpr int kConstant = 0x2;
constexpr int kLinear = 0x4;
constexpr int kCubic = 0x8;
constexpr int kAuto = 0x100;
constexpr int kTCB = 0x200;
constexpr int kUser = 0x400;
constexpr int kBreak = 0x800;
constexpr int kClamp = 0x1000;
constexpr int kTI = 0x2000;
constexpr const char* kCorrupted = "Corrupted animation data.";
constexpr long long kSecond = 141120000; // whole seconds survive legacy time codes

const Form kForms[] = {Form::Binary32, Form::Binary64, Form::Ascii};

// Brackets a test with the curve globals and owns the curves made through it. The helpers hand out
// references, which stay valid for the whole test because the curves are destroyed in TearDown and
// not earlier.
class KFStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { KFCurve::AllocateGlobals(); }
    void TearDown() override
    {
        // Curves go before the globals, because keys can point at records of the static attribute
        // pool, and a curve has to give up those references while the pool still exists.
        for (KFCurve* c : mCurves)
            c->Destroy();
        KFCurve::FreeGlobals();
    }
    KFCurve& NewCurve()
    {
        KFCurve* c = KFCurveCreate();
        mCurves.push_back(c);
        return *c;
    }
    // Gives key i a private attribute with these words.
    static void SetAttr(KFCurve& c, int i, int flags, float w0 = 0, float w1 = 0, int16_t weight0 = 3333,
                        int16_t weight1 = 3333, int16_t vel0 = 0, int16_t vel1 = 0)
    {
        // The separation has to come before the pointer is taken: the key may share its attribute
        // with other keys, and writing through that record would change all of them.
        c.KeyAttrSeparate(i);
        KPriFCurveKeyAttr* a = c.InternalPriKeyAttrGetPtr(i);
        a->mFlags = flags;
        a->mData[0] = w0;
        a->mData[1] = w1;
        // Weights are integers in units of 1/9999, so the default argument 3333 stands for 3333 /
        // 9999 = 0.333333, the figure that the ASCII comment test expects.
        a->mWeight[0] = weight0;
        a->mWeight[1] = weight1;
        a->mVelocity[0] = vel0;
        a->mVelocity[1] = vel1;
    }

    // A curve with every kind of key, in the array versions' exact form.
    KFCurve& Mixed()
    {
        KFCurve& c = NewCurve();
        c.SetValue(4.25f);
        float colour[3] = {0.25f, 0.5f, 0.75f};
        c.SetColor(colour);
        // Nine keys half a second apart cover 0 to 4 seconds, with values -3, -2, 1, 6 and so on
        // up to 61.
        for (int i = 0; i < 9; ++i)
            AppendRaw(c, Seconds(i * 0.5), static_cast<float>(i * i) - 3.0f);
        SetAttr(c, 0, kConstant);
        SetAttr(c, 1, kConstant | 0x100);
        SetAttr(c, 2, kLinear);
        // The high bits say which weights are the key's own: 0x1000000 goes with the first weight,
        // here 4999, and 0x3000000 on the next key with both, 2000 and 7000.
        SetAttr(c, 3, kCubic | kUser | 0x1000000, 1.5f, -2.0f, 4999, 3333);
        SetAttr(c, 4, kCubic | kUser | kBreak | 0x3000000, 0.25f, 3.0f, 2000, 7000);
        SetAttr(c, 5, kCubic | kTCB, 0.1f, 0.2f);
        // The bias occupies the four bytes of the two weights, so it is set after SetAttr, which
        // would otherwise overwrite it with 3333 and 3333.
        c.InternalPriKeyAttrGetPtr(5)->SetTCBBias(0.3f);
        SetAttr(c, 6, kCubic | kAuto | kClamp, 0.0f, 0.0f);
        SetAttr(c, 7, kCubic | kAuto | kBreak, 10.0f, -20.0f);
        SetAttr(c, 8, kCubic | kAuto | kTI);
        c.mPreExtrapolation = 2;
        c.mPreExtrapolationCount = 4;
        c.mPostExtrapolation = 3;
        c.mPostExtrapolationCount = 1;
        return c;
    }

    // Stores the curve in a file of the form and reads it into a new curve.
    KFCurve& RoundTrip(KFCurve& source, Form form, int version, DezStatus* readStatus = nullptr,
                       bool color = true)
    {
        Bytes bytes =
            WriteFile(form, [&](DezIO& io) { EXPECT_TRUE(source.DezStore(&io, false, color, version)); });
        ReadProject r(bytes, WidthOf(form));
        EXPECT_TRUE(r.opened) << r.status.GetErrorString();
        KFCurve& out = NewCurve();
        EXPECT_TRUE(out.DezRetrieve(&r.io, false, color));
        if (readStatus)
            *readStatus = r.status;
        return out;
    }

    // Reads fields the test wrote by hand.
    KFCurve& ReadBack(Form form, const std::function<void(DezIO&)>& body, DezStatus& status)
    {
        Bytes bytes = WriteFile(form, body);
        ReadProject r(bytes, WidthOf(form));
        EXPECT_TRUE(r.opened) << r.status.GetErrorString();
        KFCurve& out = NewCurve();
        // The read fails exactly when it reported damage; the good keys stay either way.
        const bool read = out.DezRetrieve(&r.io, false, true);
        EXPECT_EQ(read, r.status.GetCode() == DezStatus::eSuccess) << r.status.GetErrorString();
        status = r.status;
        return out;
    }

    static std::string Text(KFCurve& c, int version, bool color = false)
    {
        Bytes bytes = WriteFile(Form::Ascii, [&](DezIO& io) { c.DezStore(&io, false, color, version); });
        return std::string(bytes.begin(), bytes.end());
    }

    // Every attribute's reference count equals the keys of this curve pointing at it.
    static void ExpectConsistentSharing(KFCurve& c)
    {
        EXPECT_TRUE(c.CheckCurve());
        for (int i = 0; i < c.KeyGetCount(); ++i)
        {
            KPriFCurveKeyAttr* a = c.InternalPriKeyAttrGetPtr(i);
            // The pool's default record is shared between curves, so its count can include keys
            // outside this one and is not compared.
            if (a == KFCurve::smGlobalKeyAttrMemoryPool->GetDefaultKeyAttr())
                continue;
            unsigned users = 0;
            for (int j = 0; j < c.KeyGetCount(); ++j)
                users += c.InternalPriKeyAttrGetPtr(j) == a;
            // A count above the users would keep the record alive after its last key, and one
            // below would release it while a key still points at it.
            EXPECT_EQ(a->mRefCount, users) << "key " << i;
        }
    }

    std::vector<KFCurve*> mCurves;
};

// Writes the five arrays exactly as given, without comparing their lengths, so that a test can
// produce contradictory data. In consistent data, times and values have the same length, flags and
// counts have one entry per run, and data has four words per run.
void WriteArrays(DezIO& io, const std::vector<long long>& times, const std::vector<float>& values,
                 const std::vector<unsigned>& flags, const std::vector<float>& data,
                 const std::vector<unsigned>& counts)
{
    io.FieldWriteD("Default", 0.0);
    io.FieldWriteI("KeyVer", 4009);
    io.FieldWriteBegin("KeyTime");
    io.FieldWriteArrayLL(static_cast<int>(times.size()), times.data());
    io.FieldWriteEnd();
    io.FieldWriteBegin("KeyValueFloat");
    io.FieldWriteArrayF(static_cast<int>(values.size()), values.data());
    io.FieldWriteEnd();
    io.FieldWriteBegin("KeyAttrFlags");
    io.FieldWriteArrayUI(static_cast<int>(flags.size()), flags.data());
    io.FieldWriteEnd();
    io.FieldWriteBegin("KeyAttrDataFloat");
    io.FieldWriteArrayF(static_cast<int>(data.size()), data.data());
    io.FieldWriteEnd();
    io.FieldWriteBegin("KeyAttrRefCount");
    io.FieldWriteArrayUI(static_cast<int>(counts.size()), counts.data());
    io.FieldWriteEnd();
}

// Four data words of a cubic user key with default weights, as floats.
std::vector<float> UserWords(int runs)
{
    std::vector<float> data;
    // Both 16-bit halves are 0x0D05 = 3333, the default weight. The bits are copied into the float
    // unchanged, since the array carries raw words as floats and a numeric conversion would alter
    // them.
    uint32_t weights = 0x0D050D05;
    float w;
    std::memcpy(&w, &weights, sizeof(w));
    for (int r = 0; r < runs; ++r)
        data.insert(data.end(), {1.0f, 2.0f, w, 0.0f});
    return data;
}

} // namespace

TEST_F(KFStoreTest, ArrayVersionsRestoreEveryKeyExactly)
{
    KFCurve& source = Mixed();
    for (Form form : kForms)
        for (int version : {4007, 4009})
        {
            SCOPED_TRACE(std::string(FormName(form)) + " " + std::to_string(version));
            DezStatus status;
            KFCurve& c = RoundTrip(source, form, version, &status);
            EXPECT_EQ(status.GetCode(), DezStatus::eSuccess) << status.GetErrorString();
            EXPECT_EQ(c.GetValue(), 4.25f);
            EXPECT_EQ(c.GetColor()[1], 0.5f);
            ASSERT_EQ(c.KeyGetCount(), source.KeyGetCount());
            for (int i = 0; i < c.KeyGetCount(); ++i)
            {
                KFCurveKey a = source.KeyGet(i), b = c.KeyGet(i);
                EXPECT_EQ(a.mTime, b.mTime) << i;
                EXPECT_EQ(a.mValue, b.mValue) << i;
                EXPECT_EQ(a.mFlags, b.mFlags) << i;
                // ASCII 4007 prints the weight and velocity words as float text.
                const size_t exact = (form == Form::Ascii && version == 4007) ? 8 : 16;
                // The comparison starts at mData and runs past its two floats into the weights and
                // velocities behind them, so it relies on these fields lying next to one another:
                // 8 bytes cover the two data floats, 16 bytes all three pairs.
                EXPECT_EQ(std::memcmp(a.mData, b.mData, exact), 0) << i; // data, weights, velocities
            }
            EXPECT_EQ(c.mPreExtrapolation, 2);
            EXPECT_EQ(c.mPreExtrapolationCount, 4);
            EXPECT_EQ(c.mPostExtrapolation, 3);
            EXPECT_EQ(c.mPostExtrapolationCount, 1);
            ExpectConsistentSharing(c);
        }
}

TEST_F(KFStoreTest, KeyListVersionsKeepShapes)
{
    KFCurve& source = Mixed();
    for (Form form : kForms)
    {
        SCOPED_TRACE(FormName(form));
        // 4005 keeps every mode but time independence.
        DezStatus status;
        KFCurve& c = RoundTrip(source, form, 4005, &status);
        EXPECT_EQ(status.GetCode(), DezStatus::eSuccess) << status.GetErrorString();
        ASSERT_EQ(c.KeyGetCount(), source.KeyGetCount());
        for (int i = 0; i < c.KeyGetCount(); ++i)
        {
            KFCurveKey a = source.KeyGet(i), b = c.KeyGet(i);
            EXPECT_EQ(a.mTime, b.mTime) << i;
            EXPECT_EQ(a.mValue, b.mValue) << i;
            // Key 8 is the case in point: its 0x2108 (cubic, automatic, time independent) has to
            // come back as 0x0108, while the mask leaves the flags of the other keys as they are.
            EXPECT_EQ(a.mFlags & ~kTI, b.mFlags) << i;
        }
        KFCurveKey user = c.KeyGet(3);
        EXPECT_EQ(user.mData[0], 1.5f);
        EXPECT_EQ(user.mData[1], -2.0f);
        EXPECT_EQ(user.mWeight[0], 4999);
        KFCurveKey brk = c.KeyGet(4);
        EXPECT_EQ(brk.mWeight[0], 2000);
        EXPECT_EQ(brk.mWeight[1], 7000);
        KFCurveKey tcb = c.KeyGet(5);
        EXPECT_EQ(tcb.mData[1], 0.2f);
        float bias;
        std::memcpy(&bias, tcb.mWeight, 4);
        EXPECT_EQ(bias, 0.3f);
        EXPECT_EQ(c.KeyGet(7).mData[1], -20.0f);
        ExpectConsistentSharing(c);

        // 4004 writes automatic keys with slopes as user keys: the curve's values stay.
        KFCurve& old = RoundTrip(source, form, 4004, &status);
        EXPECT_EQ(status.GetCode(), DezStatus::eSuccess) << status.GetErrorString();
        ASSERT_EQ(old.KeyGetCount(), source.KeyGetCount());
        // Samples every 0.05 seconds from 0 to 4, the full range of the nine keys. The curves are
        // compared by value, since the flags of the automatic keys are expected to differ.
        for (int i = 0; i <= 80; ++i)
        {
            DezTime t = Seconds(i * 0.05);
            EXPECT_NEAR(old.Evaluate(t), source.Evaluate(t), 1e-3) << i * 0.05;
        }
    }
}

TEST_F(KFStoreTest, CurveWithoutKeysWritesDefaultOnly)
{
    KFCurve& c = NewCurve();
    // A type with a nonzero count gets its block when the curve has keys, so the absence checked
    // below comes from the curve having none.
    c.mPreExtrapolation = 2;
    c.mPreExtrapolationCount = 3;
    std::string text = Text(c, 4009, true);
    EXPECT_NE(text.find("Default:"), std::string::npos);
    EXPECT_NE(text.find("Color:"), std::string::npos);
    EXPECT_EQ(text.find("KeyVer"), std::string::npos);
    EXPECT_EQ(text.find("Extrapolation"), std::string::npos);

    // Only defaults: no colour and no keys even with keys.
    AppendRaw(c, Seconds(1), 1.0f);
    Bytes bytes = WriteFile(Form::Ascii, [&](DezIO& io) { c.DezStore(&io, true, true, 4009); });
    std::string only(bytes.begin(), bytes.end());
    EXPECT_EQ(only.find("KeyVer"), std::string::npos);
    EXPECT_EQ(only.find("Color"), std::string::npos);
}

TEST_F(KFStoreTest, ExtrapolationBlocksFollowTheirRules)
{
    KFCurve& c = NewCurve();
    AppendRaw(c, Seconds(0), 0.0f);
    // A count of zero suppresses the block even though a type is set, while the post side, with
    // type 5 and count 2, must be written.
    c.mPreExtrapolation = 1;
    c.mPreExtrapolationCount = 0;
    c.mPostExtrapolation = 5;
    c.mPostExtrapolationCount = 2;
    std::string t9 = Text(c, 4009);
    EXPECT_EQ(t9.find("Pre-Extrapolation"), std::string::npos);
    size_t post = t9.find("Post-Extrapolation");
    ASSERT_NE(post, std::string::npos);
    // The search starts at the block's own name, so a letter in an earlier block cannot satisfy
    // it. Type 5 is the letter A in version 4009 and C in 4007.
    EXPECT_NE(t9.find("Type: A", post), std::string::npos) << t9;
    std::string t7 = Text(c, 4007);
    // If the block were absent, the inner find would return npos, the outer search would find
    // nothing from that position either, and the check would fail as it should.
    EXPECT_NE(t7.find("Type: C", t7.find("Post-Extrapolation")), std::string::npos) << t7;

    c.mPreExtrapolationCount = 3;
    std::string t3 = Text(c, 4009);
    size_t pre = t3.find("Pre-Extrapolation");
    ASSERT_NE(pre, std::string::npos);
    EXPECT_NE(t3.find("Type: C", pre), std::string::npos);
    EXPECT_NE(t3.find("Repetition: 3", pre), std::string::npos);

    for (Form form : kForms)
    {
        KFCurve& back = RoundTrip(c, form, 4009);
        EXPECT_EQ(back.mPostExtrapolation, 5);
        EXPECT_EQ(back.mPostExtrapolationCount, 2);
        EXPECT_EQ(back.mPreExtrapolationCount, 3);
    }
}

TEST_F(KFStoreTest, RunsFollowSharedAttributeObjects)
{
    KFCurve& shared = NewCurve();
    AppendRaw(shared, Seconds(0), 0.0f);
    for (int i = 1; i < 10; ++i)
    {
        AppendRaw(shared, Seconds(i), static_cast<float>(i));
        // The key's own attribute is released before mAttr is redirected, since afterwards nothing
        // here leads to it. The new reference is then counted by hand, so that the record's count
        // matches the keys using it.
        KFCurve::KeyAttrRelease(shared.InternalPriKeyAttrGetPtr(i));
        shared.InternalPriKeyGetPtr(i)->mAttr = shared.InternalPriKeyAttrGetPtr(0);
        KFCurve::KeyAttrAddRef(shared.InternalPriKeyAttrGetPtr(0));
    }
    KFCurve& separate = NewCurve();
    // These keys have equal attributes in separate records, so the ten runs expected below show
    // that runs follow the identity of the record and not equal contents.
    for (int i = 0; i < 10; ++i)
        AppendRaw(separate, Seconds(i), static_cast<float>(i));

    auto runs = [](KFCurve& c, Form form)
    {
        Bytes bytes = WriteFile(form, [&](DezIO& io) { c.DezStore(&io, false, false, 4009); });
        ReadProject r(bytes, WidthOf(form));
        std::vector<unsigned> counts;
        if (r.io.FieldReadBegin("KeyAttrRefCount"))
        {
            int n = 0;
            const unsigned* v = r.io.FieldReadArrayUI(n);
            counts.assign(v, v + n);
            r.io.FieldReadEnd();
        }
        int flags = 0;
        if (r.io.FieldReadBegin("KeyAttrFlags"))
        {
            r.io.FieldReadArrayUI(flags);
            r.io.FieldReadEnd();
        }
        EXPECT_EQ(static_cast<size_t>(flags), counts.size());
        return counts;
    };
    for (Form form : kForms)
    {
        SCOPED_TRACE(FormName(form));
        // Braces make a vector with the single element 10, one run over ten keys, while the
        // parentheses on the next line make ten elements of 1, a run for each key.
        EXPECT_EQ(runs(shared, form), std::vector<unsigned>{10});
        EXPECT_EQ(runs(separate, form), std::vector<unsigned>(10, 1));
        KFCurve& back = RoundTrip(shared, form, 4009);
        ASSERT_EQ(back.KeyGetCount(), 10);
        EXPECT_EQ(back.InternalPriKeyAttrGetPtr(9), back.InternalPriKeyAttrGetPtr(0));
        ExpectConsistentSharing(back);
    }
}

TEST_F(KFStoreTest, AsciiCommentsAndIntegerDataWords)
{
    KFCurve& c = NewCurve();
    AppendRaw(c, Seconds(0), 0.0f, kCubic | kUser);
    AppendRaw(c, Seconds(1), 1.0f, kConstant | 0x100);
    std::string text = Text(c, 4009);
    EXPECT_NE(text.find("KeyAttrFlags: Cubic|TangeantUser, Constant|ConstantNext"), std::string::npos)
        << text;
    EXPECT_NE(text.find("KeyAttrDataFloat: RightSlope:0, NextLeftSlope:0, RightWeight:0.333333"),
              std::string::npos)
        << text;
    // Two weights of 3333 pack into one word as 3333 * 65536 + 3333 = 218434821.
    EXPECT_NE(text.find("218434821"), std::string::npos); // word 2 of default weights, as an integer
    // 4007 stores floats and no data comment.
    std::string t7 = Text(c, 4007);
    EXPECT_EQ(t7.find("218434821"), std::string::npos);
    EXPECT_EQ(t7.find("RightSlope:"), std::string::npos);
    EXPECT_NE(t7.find("KeyAttrFlags: Cubic|"), std::string::npos);

    // Long comments come in pieces of about 2 KB.
    KFCurve& many = NewCurve();
    // Neighbouring keys alternate between user cubic and linear, so no two can share a run and the
    // comments have 400 entries to name.
    for (int i = 0; i < 400; ++i)
        AppendRaw(many, Seconds(i), static_cast<float>(i), (i % 2) ? kCubic | kUser : kLinear);
    std::string long_text = Text(many, 4009);
    size_t longest = 0, start = 0;
    while (start < long_text.size())
    {
        size_t end = long_text.find('\n', start);
        if (end == std::string::npos)
            end = long_text.size();
        if (long_text.compare(start, 1, ";") == 0)
            longest = std::max(longest, end - start);
        start = end + 1;
    }
    // The upper limit shows that long comments are split, and the lower one that a piece is filled
    // close to 2 KB before the next one starts.
    EXPECT_LT(longest, 2200u);
    EXPECT_GT(longest, 2000u);
}

TEST_F(KFStoreTest, ValuesAsDoublesReadLikeFloats)
{
    for (Form form : kForms)
    {
        DezStatus status;
        KFCurve& d = ReadBack(
            form,
            [](DezIO& io)
            {
                io.FieldWriteD("Default", 0.0);
                io.FieldWriteI("KeyVer", 4007); // data words as floats in every form
                long long times[2] = {0, 141120000};
                io.FieldWriteBegin("KeyTime");
                io.FieldWriteArrayLL(2, times);
                io.FieldWriteEnd();
                double values[2] = {1.5, -2.25};
                io.FieldWriteBegin("KeyValueDouble");
                io.FieldWriteArrayD(2, values);
                io.FieldWriteEnd();
                unsigned flags[1] = {kCubic | kUser};
                io.FieldWriteBegin("KeyAttrFlags");
                io.FieldWriteArrayUI(1, flags);
                io.FieldWriteEnd();
                std::vector<float> data = UserWords(1);
                io.FieldWriteBegin("KeyAttrDataFloat");
                io.FieldWriteArrayF(4, data.data());
                io.FieldWriteEnd();
                // One run covers both keys, so key 1 must get the slope 2.0 from the single group
                // of four words as well.
                unsigned counts[1] = {2};
                io.FieldWriteBegin("KeyAttrRefCount");
                io.FieldWriteArrayUI(1, counts);
                io.FieldWriteEnd();
            },
            status);
        EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);
        ASSERT_EQ(d.KeyGetCount(), 2);
        EXPECT_EQ(d.KeyGet(0).mValue, 1.5f);
        EXPECT_EQ(d.KeyGet(1).mValue, -2.25f);
        EXPECT_EQ(d.KeyGet(1).mData[1], 2.0f);
    }
}

TEST_F(KFStoreTest, DamagedArraysAreReportedAndKeysWithoutAttributeRemoved)
{
    // The cases vary the relations between the arrays while the times stay 0, 1 and 2 seconds, so
    // key order is never the cause of a report. For example, counts {2, 5} give keys 0 and 1 to
    // the first run and leave key 2 for the second, so 3 keys stay; counts {1} give an attribute
    // to key 0 alone, so 1 key stays.
    struct Case
    {
        const char* what;
        std::vector<float> values;
        std::vector<unsigned> flags;
        // UserWords makes four words per run, so 2 here with a single flags entry yields 8 words
        // where 4 are expected.
        int dataRuns;
        std::vector<unsigned> counts;
        int keys; // left after the read
        // False marks input that is unusual but accepted: a run of length zero takes no key, and
        // the following run of 3 covers them all.
        bool reported;
    } cases[] = {
        {"value count differs", {1, 2}, {kCubic | kUser}, 1, {3}, 3, true},
        {"runs cover more keys than exist", {1, 2, 3}, {kCubic | kUser, kLinear}, 2, {2, 5}, 3, true},
        {"runs cover fewer keys", {1, 2, 3}, {kCubic | kUser}, 1, {1}, 1, true},
        {"count array of the wrong length", {1, 2, 3}, {kCubic | kUser, kLinear}, 2, {1}, 2, true},
        {"data of the wrong length", {1, 2, 3}, {kCubic | kUser}, 2, {3}, 3, true},
        {"a run of length zero is skipped", {1, 2, 3}, {kLinear, kCubic | kUser}, 2, {0, 3}, 3, false},
        {"no flags", {1, 2, 3}, {}, 0, {}, 0, true},
    };
    for (Form form : kForms)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(FormName(form)) + ": " + c.what);
            DezStatus status;
            KFCurve& curve = ReadBack(
                form,
                [&](DezIO& io) {
                    WriteArrays(io, {0, kSecond, 2 * kSecond}, c.values, c.flags, UserWords(c.dataRuns),
                                c.counts);
                },
                status);
            if (c.reported)
            {
                EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
                EXPECT_STREQ(status.GetErrorString(), kCorrupted);
            }
            else
            {
                EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);
            }
            EXPECT_EQ(curve.KeyGetCount(), c.keys);
            // Has to hold after keys were dropped too: removing a key must give back its reference
            // to the attribute.
            ExpectConsistentSharing(curve);
        }
}

TEST_F(KFStoreTest, MissingDefaultChangesNothing)
{
    Bytes bytes = WriteFile(Form::Binary64, [](DezIO& io) { io.FieldWriteI("KeyVer", 4009); });
    ReadProject r(bytes, DezIO::eBinary64);
    KFCurve& c = NewCurve();
    AppendRaw(c, Seconds(1), 3.0f);
    EXPECT_FALSE(c.DezRetrieve(&r.io));
    EXPECT_EQ(c.KeyGetCount(), 1);
    EXPECT_EQ(KFCurveCreate(&r.io), nullptr);
    // Failure returns null even when a curve was passed in, and that curve still belongs to the
    // fixture with its key intact.
    EXPECT_EQ(KFCurveCreate(&r.io, &c), nullptr);
    EXPECT_EQ(c.KeyGetCount(), 1);
}

TEST_F(KFStoreTest, CreateReadsIntoAGivenOrNewCurve)
{
    KFCurve& source = Mixed();
    Bytes bytes = WriteFile(Form::Binary64, [&](DezIO& io) { source.DezStore(&io, false, false, 4009); });
    {
        ReadProject r(bytes, DezIO::eBinary64);
        KFCurve* made = KFCurveCreate(&r.io);
        ASSERT_NE(made, nullptr);
        // Added after the null check, whose failure leaves the test, so TearDown does not meet a
        // null pointer; from here on the fixture destroys the curve.
        mCurves.push_back(made);
        EXPECT_EQ(made->KeyGetCount(), 9);
    }
    {
        ReadProject r(bytes, DezIO::eBinary64);
        KFCurve& into = NewCurve();
        AppendRaw(into, Seconds(100), 1.0f);
        // The flags ask for the defaults without colour. The key at 100 seconds has to go, since a
        // successful read replaces the curve's content instead of adding to it.
        EXPECT_EQ(KFCurveCreate(&r.io, &into, true, false), &into);
        EXPECT_EQ(into.KeyGetCount(), 0); // defaults only
        EXPECT_EQ(into.GetValue(), 4.25f);
    }
}

TEST_F(KFStoreTest, CallbacksHearNothingOfAFullRead)
{
    KFCurve& source = Mixed();
    Bytes bytes = WriteFile(Form::Binary64, [&](DezIO& io) { source.DezStore(&io, false, true, 4009); });
    ReadProject r(bytes, DezIO::eBinary64);
    KFCurve& c = NewCurve();
    int calls = 0;
    const KFCurveCallback count = [](KFCurve*, KFCurveEvent*, void* counter) { ++*static_cast<int*>(counter); };
    c.CallbackRegister(count, &calls);
    EXPECT_TRUE(c.DezRetrieve(&r.io, false, true));
    EXPECT_EQ(calls, 0);
    // Shows that the silence does not outlast the read: callbacks must be enabled when it returns.
    EXPECT_TRUE(GetFlag(c.mFlags, KFCURVE_FLAG_CALLBACK_ENABLED));
    // The fixture destroys the curve after this body, which tells its callbacks:
    // the counter is gone by then.
    c.CallbackUnregister(count, &calls);
}

// ---- Key lists written by hand --------------------------------------------------------------------

namespace
{

struct ListKey
{
    double seconds;
    double value;
    std::string letters; // chars; '#' stands for the next number
    std::vector<double> numbers;
};

void WriteList(DezIO& io, int version, int count, const std::vector<ListKey>& keys)
{
    io.FieldWriteD("Default", 0.0);
    io.FieldWriteI("KeyVer", version);
    // The announced count is independent of keys.size(), so a test can announce more keys than it
    // writes.
    io.FieldWriteI("KeyCount", count);
    io.FieldWriteBegin("Key");
    for (const ListKey& k : keys)
    {
        io.FieldWriteT(Seconds(k.seconds));
        io.FieldWriteD(k.value);
        size_t n = 0;
        for (char ch : k.letters)
        {
            // Uses at(), which throws when the letters hold more '#' than there are numbers, so a
            // mistyped case fails instead of reading past the vector.
            if (ch == '#')
                io.FieldWriteD(k.numbers.at(n++));
            else
                io.FieldWriteCH(ch);
        }
    }
    io.FieldWriteEnd();
}

} // namespace

TEST_F(KFStoreTest, KeyListGrammarOfOlderVersions)
{
    for (Form form : kForms)
    {
        SCOPED_TRACE(FormName(form));
        DezStatus status;
        // 4005: "U" "p" with two auto values, no weights, clamp.
        KFCurve& c = ReadBack(
            form,
            [](DezIO& io)
            {
                WriteList(io, 4005, 3,
                          {{0,
                            0,
                            "Ua"
                            "n",
                            {}},
                           {1, 1, "Up##nc", {0.0, 0.0}},
                           {2, 0, "Cn", {}}});
            },
            status);
        EXPECT_EQ(status.GetCode(), DezStatus::eSuccess) << status.GetErrorString();
        ASSERT_EQ(c.KeyGetCount(), 3);
        // Key 1 was written as Up##nc: U for cubic, p with two numbers, n for no weights and c for
        // clamp, which gives 0x8 | 0x100 | 0x1000 = 0x1108.
        EXPECT_EQ(c.KeyGetFlags(1), kCubic | kAuto | kClamp);
        EXPECT_EQ(c.KeyGetFlags(2), kConstant | 0x100);
        ExpectConsistentSharing(c);

        // 4006 option letters.
        KFCurve& d = ReadBack(
            form,
            [](DezIO& io) {
                WriteList(io, 4006, 2, {{0, 0, "Uab", {}}, {1, 1, "Uai", {}}});
            },
            status);
        ASSERT_EQ(d.KeyGetCount(), 2);
        // In 4006 the letter after a carries both options: b sets clamp and time independence, i
        // just the latter.
        EXPECT_EQ(d.KeyGetFlags(0), kCubic | kAuto | kClamp | kTI);
        EXPECT_EQ(d.KeyGetFlags(1), kCubic | kAuto | kTI);

        // Weight group and break in 4004.
        KFCurve& e = ReadBack(
            form,
            [](DezIO& io) {
                // Ub##r# reads as a broken user tangent with the slopes 0.5 and 0.25, then r with
                // the weight 2.0.
                WriteList(io, 4004, 2, {{0, 0, "Ub##r#", {0.5, 0.25, 2.0}}, {1, 1, "L", {}}});
            },
            status);
        ASSERT_EQ(e.KeyGetCount(), 2);
        KFCurveKey k0 = e.KeyGet(0);
        EXPECT_EQ(k0.mFlags, kCubic | kUser | kBreak | 0x1000000);
        EXPECT_EQ(k0.mData[0], 0.5f);
        EXPECT_EQ(k0.mData[1], 0.25f);
        // A weight of 2.0 lies above the largest one accepted; 9899 is 0.99 * 9999 = 9899.01 cut
        // to an integer.
        EXPECT_EQ(k0.mWeight[0], 9899); // clamped
        EXPECT_EQ(e.KeyGetFlags(1), kLinear);
    }
}

TEST_F(KFStoreTest, BadListKeysAreRemovedAndReported)
{
    for (Form form : kForms)
    {
        SCOPED_TRACE(FormName(form));
        DezStatus status;
        KFCurve& c = ReadBack(
            form,
            [](DezIO& io)
            {
                WriteList(io, 4005, 5,
                          {{0, 0, "L", {}},
                           {1, 1, "L", {}},
                           {1, 2, "L", {}},     // same time as the previous key
                           {2, 3, "X", {}},     // unknown letter
                           {3, 4, "Uaz", {}}}); // unknown option letter
            },
            status);
        EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
        EXPECT_STREQ(status.GetErrorString(), kCorrupted);
        // Of the five keys, those with the values 2, 3 and 4 are dropped. At the repeated time of
        // 1 second the earlier key wins, so key 1 has the value 1.
        ASSERT_EQ(c.KeyGetCount(), 2);
        EXPECT_EQ(c.KeyGet(1).mValue, 1.0f);
        ExpectConsistentSharing(c);
    }
}

TEST_F(KFStoreTest, AnnouncedKeyCountBeyondTheValuesReservesNothingMore)
{
    for (Form form : kForms)
    {
        SCOPED_TRACE(FormName(form));
        DezStatus status;
        KFCurve& c = ReadBack(
            form,
            [](DezIO& io) {
                WriteList(io, 4005, 2000000000, {{0, 0, "L", {}}, {1, 1, "L", {}}});
            },
            status);
        EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
        EXPECT_EQ(c.KeyGetCount(), 2);
        // The limit is loose: growth in blocks passes, while space for the announced two billion
        // keys would exceed it 20000 times.
        EXPECT_LT(c.mKeyCapacity, 100000);
    }
}

TEST_F(KFStoreTest, VersionsBelow4000BecomeTodaysTangents)
{
    for (Form form : kForms)
    {
        SCOPED_TRACE(FormName(form));
        DezStatus status;
        // A constant key, then two automatic keys: the middle one takes user slopes.
        KFCurve& c = ReadBack(
            form,
            [](DezIO& io) {
                // The keys lie at (0, 0), (1, 1) and (2, 3). The slope from the second to the
                // third is (3 - 1) / (2 - 1) = 2, which the middle key must get as its right
                // slope.
                WriteList(io, 3000, 3, {{0, 0, "C", {}}, {1, 1, "Ua", {}}, {2, 3, "L", {}}});
            },
            status);
        EXPECT_EQ(status.GetCode(), DezStatus::eSuccess) << status.GetErrorString();
        ASSERT_EQ(c.KeyGetCount(), 3);
        EXPECT_EQ(c.KeyGetFlags(0), kConstant);
        KFCurveKey mid = c.KeyGet(1);
        // The mask 0x7F0E keeps the interpolation bits 0x2, 0x4 and 0x8 and the bits from 0x100 to
        // 0x4000, so clamp and time independence must be off, while the weight bits are ignored.
        EXPECT_EQ(mid.mFlags & 0x7F0E, kCubic | kUser);
        EXPECT_EQ(mid.mData[0], 0.0f);
        EXPECT_FLOAT_EQ(mid.mData[1], 2.0f);                  // slope to the second-to-last key's neighbour
        EXPECT_EQ(c.KeyGetFlags(2) & 0x7F0E, kCubic | kAuto); // the last key turns cubic auto
        // The pool's shared default record is never changed by the passes.
        EXPECT_EQ(KFCurve::smGlobalKeyAttrMemoryPool->GetDefaultKeyAttr()->mFlags, 0x2108);
        ExpectConsistentSharing(c);
    }
}

TEST_F(KFStoreTest, ArrayKeysOutOfOrderAreRemoved)
{
    for (Form form : kForms)
    {
        SCOPED_TRACE(FormName(form));
        DezStatus status;
        KFCurve& c = ReadBack(
            form,
            [](DezIO& io)
            {
                // The times in seconds are 0, 2, 1, 2, 3. The keys at 1 and again at 2 are not
                // later than the first key at 2 and are dropped, which leaves the times 0, 2 and 3
                // with the values 0, 2 and 4.
                WriteArrays(io, {0, 2 * kSecond, kSecond, 2 * kSecond, 3 * kSecond}, {0, 2, 1, 3, 4},
                            {kLinear}, UserWords(1), {5});
            },
            status);
        EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
        ASSERT_EQ(c.KeyGetCount(), 3);
        EXPECT_EQ(c.KeyGet(1).mValue, 2.0f);
        EXPECT_EQ(c.KeyGet(2).mValue, 4.0f);
        ExpectConsistentSharing(c);
    }
}
