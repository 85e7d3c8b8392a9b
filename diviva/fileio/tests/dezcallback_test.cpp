// The embedded-file callback object: registration, triggers, data hint and copies.
#include "diviva/fileio/dezcallback.h"
#include "diviva/objects/dezmanager.h"

#include <gtest/gtest.h>

#include <string>

using namespace diviva;

namespace
{
// The tests pass the address of one of these as the user pointer, so each callback can leave a
// record of what it received for the test to check afterwards.
struct Calls
{
    int reads = 0;
    int writes = 0;
    DezClassId hint;
    std::string name;
    size_t size = 0;
};

// Adds 1 per call while ReadB adds 100, so the total in reads tells which of the two ran. The name
// is copied into a std::string and stays readable after the trigger returns.
DezCallback::State ReadA(void* user, DezClassId hint, const char* name, const void*, size_t size)
{
    Calls& c = *static_cast<Calls*>(user);
    ++c.reads;
    c.hint = hint;
    c.name = name;
    c.size = size;
    return DezCallback::eHandled;
}
DezCallback::State ReadB(void* user, DezClassId, const char*, const void*, size_t)
{
    static_cast<Calls*>(user)->reads += 100;
    return DezCallback::eNotHandled;
}
DezCallback::State WriteA(void* user, DezClassId hint, const char*, const void** data, size_t* size)
{
    Calls& c = *static_cast<Calls*>(user);
    ++c.writes;
    c.hint = hint;
    // Static storage keeps the bytes valid after the return, since the caller gets only a pointer.
    // The array holds four bytes with its terminator, but the reported size is 3.
    static const char bytes[] = "xyz";
    *data = bytes;
    *size = 3;
    return DezCallback::eHandled;
}

struct Callbacks : ::testing::Test
{
    Callbacks() : manager(DezManager::Create()) {}
    ~Callbacks() override { manager->Destroy(); }
    DezManager* manager;
};
} // namespace

TEST_F(Callbacks, OnlyTheEmbeddedFileCallbackCanBeMade)
{
    // The base class yields null even with a valid manager, while the derived class yields an
    // object already flagged as initialized.
    EXPECT_EQ(DezCallback::Create(manager, "base"), nullptr);
    DezEmbeddedFileCallback* callback = DezEmbeddedFileCallback::Create(manager, "media");
    ASSERT_NE(callback, nullptr);
    EXPECT_TRUE(callback->GetObjectFlags(DezObject::eInitialized));
    EXPECT_TRUE(callback->GetClassId().Is(DezCallback::ClassId));
    EXPECT_EQ(DezEmbeddedFileCallback::Create(static_cast<DezObject*>(nullptr), "none"), nullptr);
    DezEmbeddedFileCallback* inner = DezEmbeddedFileCallback::Create(callback, "inner");
    EXPECT_NE(inner, nullptr);
    // Nothing registered: both triggers refuse.
    const void* data = nullptr;
    size_t size = 0;
    // The argument types pick the overload: a data pointer with a size value goes to the read
    // function, and addresses of both go to the write function.
    EXPECT_EQ(callback->Trigger("a.png", "x", 1), DezCallback::eRefused);
    EXPECT_EQ(callback->Trigger("a.png", &data, &size), DezCallback::eRefused);
    EXPECT_FALSE(callback->GetDataHint().IsValid());
}

TEST_F(Callbacks, RegistrationReplacesInPlaceAndRefusesDuplicates)
{
    DezEmbeddedFileCallback* callback = DezEmbeddedFileCallback::Create(manager, "media");
    Calls calls;
    EXPECT_EQ(callback->RegisterReadFunction(nullptr, &calls), -1);
    EXPECT_EQ(callback->GetCallbackCount(), 0);
    EXPECT_EQ(callback->RegisterReadFunction(&ReadA, &calls), 0);
    // A second read function replaces the first at the same index.
    Calls other;
    EXPECT_EQ(callback->RegisterReadFunction(&ReadB, &other), 0);
    EXPECT_EQ(callback->GetCallbackCount(), 1);
    // The result is the state ReadB itself returned. The counts 100 and 0 show that the user
    // pointer was replaced together with the function.
    EXPECT_EQ(callback->Trigger("a", "x", 1), DezCallback::eNotHandled);
    EXPECT_EQ(other.reads, 100);
    EXPECT_EQ(calls.reads, 0);
    EXPECT_EQ(callback->RegisterWriteFunction(&WriteA, &calls), 1);

    unsigned long long function = 0, user = 0;
    // Two entries occupy indexes 0 and 1, so -1 and 2 are the nearest values outside the range on
    // either side.
    EXPECT_FALSE(callback->GetCallback(-1, function, user));
    EXPECT_FALSE(callback->GetCallback(2, function, user));
    ASSERT_TRUE(callback->GetCallback(1, function, user));
    EXPECT_EQ(user, reinterpret_cast<uintptr_t>(&calls));
    // AddCallback refuses an address already in the table.
    EXPECT_EQ(callback->AddCallback(function, 7), -1);
    EXPECT_EQ(callback->GetCallbackCount(), 2);
}

TEST_F(Callbacks, OneAddressCannotServeAsBothFunctions)
{
    DezEmbeddedFileCallback* callback = DezEmbeddedFileCallback::Create(manager, "media");
    Calls calls;
    ASSERT_EQ(callback->RegisterWriteFunction(&WriteA, &calls), 0);
    // The same address as a read function: the table refuses it, so no read function.
    auto asRead =
        reinterpret_cast<DezEmbeddedFileCallback::ReadFunction>(reinterpret_cast<uintptr_t>(&WriteA));
    EXPECT_EQ(callback->RegisterReadFunction(asRead, &calls), -1);
    EXPECT_EQ(callback->Trigger("a", "x", 1), DezCallback::eRefused);
    // A sum of zero proves WriteA was never entered. Calling it through the mismatched pointer
    // type would be undefined behaviour, so the refusal has to come before any call.
    EXPECT_EQ(calls.reads + calls.writes, 0);
}

TEST_F(Callbacks, TriggersPassTheLatestDataHintAndCopiesCallTheSameFunctions)
{
    DezEmbeddedFileCallback* callback = DezEmbeddedFileCallback::Create(manager, "media");
    Calls calls;
    callback->RegisterReadFunction(&ReadA, &calls);
    callback->RegisterWriteFunction(&WriteA, &calls);
    // Two different hints are set in a row so that the check on calls.hint can tell the latest
    // from the first.
    callback->SetDataHint(DezCallback::ClassId);
    callback->SetDataHint(DezEmbeddedFileCallback::ClassId);
    EXPECT_EQ(callback->Trigger("tex.png", "abcd", 4), DezCallback::eHandled);
    EXPECT_EQ(calls.reads, 1);
    EXPECT_EQ(calls.hint, DezEmbeddedFileCallback::ClassId);
    EXPECT_EQ(calls.name, "tex.png");
    EXPECT_EQ(calls.size, 4u);

    DezEmbeddedFileCallback* copy = DezEmbeddedFileCallback::Create(manager, "copy");
    // Copy brings over the hint, both functions and their user pointers: triggers on the copy go
    // on counting in the same Calls object.
    copy->Copy(*callback);
    EXPECT_EQ(copy->GetDataHint(), DezEmbeddedFileCallback::ClassId);
    const void* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(copy->Trigger("tex.png", &data, &size), DezCallback::eHandled);
    EXPECT_EQ(calls.writes, 1);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(copy->Trigger("tex.png", "ab", 2), DezCallback::eHandled);
    // One read came through the original and one through the copy, which makes 2.
    EXPECT_EQ(calls.reads, 2);
    // Destroying the original leaves the copy's tables alone.
    callback->Destroy();
    EXPECT_EQ(copy->Trigger("tex.png", "ab", 2), DezCallback::eHandled);
    EXPECT_EQ(calls.reads, 3);
}
