#include "diviva/low/low.h"

#define REGISTER(name) static int name##Registered = 1;

namespace fake
{
// void Low::Own() {} in a comment is no definition.
const char* const kText = "void Low::Own() {}";
Low* const kMade = Low::Make(Low::Own());
struct Local
{
    void Run();
    void Inline() { Low().Own(); }
};
void Local::Run()
{
    Low low;
    low.Own();
}
namespace inner
{
// A macro call without semicolon before the definition.
REGISTER(Low)
void Low::Stray()
{
}
} // namespace inner
} // namespace fake

namespace
{
// A helper of this file alone may share a name with a declared function.
void LowStrayHook(int) {}
} // namespace
static int LowOwnFunction() { return 2; }

void LowStrayHook(int value)
{
    (void)value;
}
