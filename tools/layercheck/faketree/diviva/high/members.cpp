#include "diviva/low/low.h"

namespace fake
{
// void Low::Own() {} in a comment is no definition.
const char* const kText = "void Low::Own() {}";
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
void Low::Stray()
{
}
} // namespace inner
} // namespace fake
