// scenebridge: converts a scene file to the scene text file, or back.
#include <clocale>
#include <cstring>

#include "converter/commandline.h"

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

} // namespace

int main(int argc, char** argv)
{
    set_utf8_ctype();
    return scenebridge::run_command_line(argc, argv);
}
