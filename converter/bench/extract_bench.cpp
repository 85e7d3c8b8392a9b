// The per-node steps of an import around the extraction: the read notes printed
// after a read that noted one thing per node (a COLLADA file of N nodes whose
// transforms are baked notes each of them).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "converter/importrun.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/dezusernotification.h"

using namespace diviva;
using namespace scenebridge;

namespace
{

// Standard error sent to /dev/null while it lives: the 21 printed lines per run are
// not what is measured.
class QuietStderr
{
public:
    QuietStderr()
    {
        std::fflush(stderr);
        mSaved = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0)
        {
            ::dup2(null, 2);
            ::close(null);
        }
    }
    ~QuietStderr()
    {
        std::fflush(stderr);
        if (mSaved >= 0)
        {
            ::dup2(mSaved, 2);
            ::close(mSaved);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int mSaved = -1;
};

// N distinct notes of one entry, then the 20 shown lines and the count of the rest.
void BM_PrintReadNotes(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezUserNotification* notification = DezUserNotification::Create(manager, DezString(""), DezString(""));
    const int id = 90001;
    notification->AddEntry(id, DezString("Warning"), DezString("baked"));
    for (int i = 0; i < n; ++i)
        notification->AddDetail(id, DezString(("The transform of node \"Empty" + std::to_string(i) +
                                               "\" is baked into TRS.")
                                                  .c_str()));
    {
        QuietStderr quiet;
        for (auto _ : state)
            print_read_notes(manager, "in.dae", kMostReadNotes);
    }
    state.counters["per_note"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    manager->Destroy();
}
BENCHMARK(BM_PrintReadNotes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
