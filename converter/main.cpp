// scenebridge: converts a scene file to the scene text file, or back.
#include <cstdio>

namespace
{

const char* const kUsageArguments =
    " <input filename> <output filename> <scale> <format> <version> <axis>"
    " <import only deform bone or not> <import animation or not> <optimize for game engine or not>"
    " <ignore armature node or not> <reset mesh origin or not> <fix attribute or not>"
    " <triangulate or not> <optimize for blender or not> <smoothing group mode> <embed media or not>"
    " <simplify keyframe factor> <material style>";

void print_usage(const char* program)
{
    std::printf("Usage: %s%s\n", program ? program : "scenebridge", kUsageArguments);
    std::printf("Converts a scene file (dez, dae, obj, dxf, 3ds) to a scene text file (txt), "
                "or a scene text file to a dez, dae, obj or dxf file.\n");
    std::printf("A boolean argument is true only when it is written exactly True.\n");
    std::printf("A scale of -1 keeps the default: 0.01 on import, 100.0 on export.\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 19)
    {
        print_usage(argc > 0 ? argv[0] : nullptr);
        return -1;
    }
    return 0;
}
