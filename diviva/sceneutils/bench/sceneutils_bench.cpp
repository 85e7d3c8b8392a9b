// Scene utilities and user notification: adding details must stay linear in their
// count, and formatting a log message must cost in proportion to its text.
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/sceneutils/dezlogmsg.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace diviva;

static void BM_NotificationAddDetails(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::vector<DezString> names;
    names.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        names.emplace_back(("Node_" + std::to_string(i)).c_str());
    DezManager* manager = DezManager::Create();
    for (auto _ : state)
    {
        DezUserNotification* notification =
            DezUserNotification::Create(manager, DezString(""), DezString(""));
        for (int i = 0; i < n; ++i)
            notification->AddDetail(DezUserNotification::eBindPoseNotAllDeformingNodes, names[size_t(i)]);
        // Every text a second time: found, not stored again.
        for (int i = 0; i < n; ++i)
            notification->AddDetail(DezUserNotification::eBindPoseNotAllDeformingNodes, names[size_t(i)]);
        benchmark::DoNotOptimize(notification->GetNbDetails());
        DezUserNotification::Destroy(manager);
    }
    manager->Destroy();
    state.SetItemsProcessed(state.iterations() * int64_t(n) * 2);
}
BENCHMARK(BM_NotificationAddDetails)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);

static void BM_LogMsgFormat(benchmark::State& state)
{
    DezLogMsg* message = DezLogMsg::CreateErrorLogMsg(
        "{object}.{property}: Unable to copy copy \"{source}\" to \"{dest}\".", nullptr);
    message->Add("object", "Material1")
        .Add("property", "Diffuse")
        .Add("source", "/a/b.png")
        .Add("dest", "/c/b.png");
    char buffer[1024];
    for (auto _ : state)
        benchmark::DoNotOptimize(message->Format(buffer, sizeof buffer, nullptr));
    message->Destroy();
}
BENCHMARK(BM_LogMsgFormat);
