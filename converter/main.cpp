// scenebridge: converts a scene file to the scene text file, or back.
#include <clocale>
#include <csignal>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "converter/commandline.h"
#include "converter/processend.h"
#include "diviva/objects/dezfileutils.h"

namespace
{

// Paths go to the file system as UTF-8; numbers stay in the "C" form.
void set_utf8_ctype()
{
    const char* set = std::setlocale(LC_CTYPE, "");
    if (!set || (!std::strstr(set, "UTF-8") && !std::strstr(set, "utf8")))
        std::setlocale(LC_CTYPE, "C.UTF-8");
    std::setlocale(LC_NUMERIC, "C");
}

// A run stopped by the user or the system removes the files it was writing under
// temporary names, then ends as the signal ends a process.
extern "C" void remove_temporaries_and_stop(int signal)
{
    diviva::DezRemoveTemporaryFiles();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void remove_temporaries_on_stop()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = remove_temporaries_and_stop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM})
    {
        struct sigaction old;
        // A signal the caller set to be ignored stays ignored.
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }
}

// A scene of many nodes is hundreds of thousands of small heap blocks, all freed as the
// run ends. With glibc's fast bins, every larger request then sweeps the bins
// (malloc_consolidate) and merges freed blocks one by one: 11-23 % of a node road at
// 10^5 nodes. Without the fast bins, freed blocks are merged as they come. Measured
// at 10^5 empty nodes (user seconds, best of three): text -> DEZ 7 3.01 -> 2.48,
// text -> .dae 3.92 -> 3.42, DEZ 7 -> text 3.98 -> 3.20; the mesh roads of a 10^6
// point grid are unchanged (text -> DEZ 7 12,397 M instructions either way, 1.07 /
// 1.12 s; text -> OBJ 1.82 / 1.85 s; DEZ 7 -> text 0.59 / 0.59 s), peak memory the same.
void use_no_fast_bins()
{
#if defined(__GLIBC__)
    mallopt(M_MXFAST, 0);
#endif
}

} // namespace

int main(int argc, char** argv)
{
    use_no_fast_bins();
    set_utf8_ctype();
    remove_temporaries_on_stop();
    // The process ends after its one run: the scene model is left to the system.
    scenebridge::set_process_ends_after_run(true);
    return scenebridge::run_command_line(argc, argv);
}
