// Cameras: creation with their 105 class properties, format and lens operations,
// copies, and the producer cameras of the global camera settings.
#include <benchmark/benchmark.h>

#include <vector>

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"

using namespace diviva;

namespace
{

// Times the making of a fresh manager and count cameras in it. The manager's own creation is on
// the clock too, so it weighs more on the per-camera figure at 100 than at 10000.
void BM_CreateCameras(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        DezManager* manager = DezManager::Create();
        for (int i = 0; i < count; ++i)
            benchmark::DoNotOptimize(DezCamera::Create(manager, "cam"));
        // Teardown is kept off the clock, but must happen in each iteration or managers would pile
        // up.
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    // Counting cameras rather than iterations makes the rates of the different sizes comparable.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CreateCameras)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The converter's per-camera work: a new camera in the scene with its lens and film set.
void BM_SetupCameras(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        // Creation is left out here, so only the setter calls are measured. Each iteration needs
        // new cameras, or later passes would set values that are already there.
        state.PauseTiming();
        DezManager* manager = DezManager::Create();
        std::vector<DezCamera*> cameras;
        for (int i = 0; i < count; ++i)
            cameras.push_back(DezCamera::Create(manager, "cam"));
        state.ResumeTiming();
        for (DezCamera* camera : cameras)
        {
            camera->SetApertureMode(DezCamera::eHorizontal);
            camera->SetApertureWidth(1.417);
            camera->SetApertureHeight(0.945);
            camera->FieldOfView.Set(54.0);
            // The focal length is computed from the same 54 degrees just stored as field of view,
            // after the aperture mode and size are set.
            camera->FocalLength.Set(camera->ComputeFocalLength(54.0));
            camera->SetNearPlane(1.0);
            camera->SetFarPlane(100000.0);
            camera->SetFormat(DezCamera::eHD);
        }
        state.PauseTiming();
        manager->Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SetupCameras)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Copies onto the same target each time, so from the second pass on it overwrites values equal to
// the source's. The file name gives the copy a string to carry.
void BM_CopyCamera(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    DezCamera* source = DezCamera::Create(manager, "source");
    DezCamera* target = DezCamera::Create(manager, "target");
    source->SetFormat(DezCamera::ePAL);
    source->mBackgroundFileName = "plate.png";
    for (auto _ : state)
        benchmark::DoNotOptimize(&target->Copy(*source));
    manager->Destroy();
}
BENCHMARK(BM_CopyCamera);

void BM_SwitcherNames(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    DezManager* manager = DezManager::Create();
    DezCameraSwitcher* switcher = DezCameraSwitcher::Create(manager, "switcher");
    for (auto _ : state)
    {
        for (int i = 0; i < count; ++i)
            switcher->AddCameraName("Camera");
        // Clearing is part of the timed work and keeps the list from growing between iterations,
        // so each pass adds to an empty list.
        switcher->ClearCameraNames();
    }
    manager->Destroy();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SwitcherNames)->Arg(1000)->Arg(100000);

// A scene's camera settings: seven producer cameras and nodes made, reset, destroyed.
void BM_GlobalCameraSettings(benchmark::State& state)
{
    DezManager* manager = DezManager::Create();
    DezDocument* scene = DezDocument::Create(manager, "scene");
    for (auto _ : state)
    {
        // The manager and scene are shared by all iterations; only the settings are made anew.
        // DezNew is paired with DezDelete, and the settings go before the manager they were built
        // with.
        DezGlobalCameraSettings* settings = DezNew<DezGlobalCameraSettings>(*manager, *scene);
        settings->RestoreDefaultSettings();
        DezDelete(settings);
    }
    manager->Destroy();
}
BENCHMARK(BM_GlobalCameraSettings);

} // namespace
