// scenebridge: converts a scene file to the scene text file, or back.
#include <clocale>
#include <csignal>
#include <cstring>

#include "converter/commandline.h"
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

} // namespace

int main(int argc, char** argv)
{
    set_utf8_ctype();
    remove_temporaries_on_stop();
    return scenebridge::run_command_line(argc, argv);
}
