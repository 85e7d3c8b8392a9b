/* Writes the lib3ds fixtures of the 3DS toolkit tests with Debian's lib3ds and
 * prints, for each, the counts lib3ds reads back from the written file: meshes,
 * faces of each mesh, materials, cameras, lights and key-frame nodes.
 *
 * Build and run from the repository root (needs lib3ds-dev; not part of the build):
 *   cc testdata/3ds/lib3ds_fixtures.c -l3ds -o /tmp/lib3ds_fixtures
 *   /tmp/lib3ds_fixtures testdata/3ds > testdata/3ds/lib3ds_counts.txt
 *   /tmp/lib3ds_fixtures testdata/3ds animated > testdata/3ds/lib3ds_animated_counts.txt
 * (the animated file is the 3DS reader's; the toolkit's tests count the first two)
 */
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <stdio.h>
#include <string.h>

/* A grid of cols x rows quads (two triangles each) with UVs. */
static Lib3dsMesh* grid(const char* name, int cols, int rows, float x0, const char* matA, const char* matB)
{
    /* Points lie in rows of cols + 1, so the lists hold (cols + 1) * (rows + 1) entries and two
       faces per quad: a 4 x 3 grid has 20 points and 24 faces. Both counts must be at least 1,
       since the UVs divide by them. */
    Lib3dsMesh* mesh = lib3ds_mesh_new(name);
    int i, j, f = 0;
    lib3ds_mesh_new_point_list(mesh, (cols + 1) * (rows + 1));
    lib3ds_mesh_new_texel_list(mesh, (cols + 1) * (rows + 1));
    lib3ds_mesh_new_face_list(mesh, cols * rows * 2);
    for (j = 0; j <= rows; ++j)
        for (i = 0; i <= cols; ++i)
        {
            int p = j * (cols + 1) + i;
            mesh->pointL[p].pos[0] = x0 + (float)i;
            mesh->pointL[p].pos[1] = (float)j;
            /* The height cycles through 0, 1 and 2 along both directions, which keeps the grid
               from being flat. */
            mesh->pointL[p].pos[2] = (float)((i + j) % 3);
            mesh->texelL[p][0] = (float)i / (float)cols;
            mesh->texelL[p][1] = (float)j / (float)rows;
        }
    for (j = 0; j < rows; ++j)
        for (i = 0; i < cols; ++i)
        {
            /* Corners of the quad: a and b on row j, c and d above them on row j + 1. With cols =
               4, the quad at i = 1, j = 1 has a = 6, b = 7, c = 11, d = 12 and gives the triangles
               (6, 7, 12) and (6, 12, 11), which share the diagonal a-d and wind the same way. f
               runs on across quads and is not reset. */
            int a = j * (cols + 1) + i, b = a + 1, c = a + cols + 1, d = c + 1, k;
            for (k = 0; k < 2; ++k, ++f)
            {
                Lib3dsFace* face = &mesh->faceL[f];
                face->points[0] = (Lib3dsWord)a;
                face->points[1] = (Lib3dsWord)(k == 0 ? b : d);
                face->points[2] = (Lib3dsWord)(k == 0 ? d : c);
                face->flags = 7;
                /* One group bit per face, 1, 2, 4, 8 and round again, so the two triangles of a
                   quad never share a smoothing group. */
                face->smoothing = 1u << (f % 4);
                /* f is even for the first triangle of a quad and odd for the second, so each quad
                   is split between matA and matB; passing one name twice gives a mesh of a single
                   material. Faces refer to materials by name, so the string must match an inserted
                   material and fit the fixed-size field. */
                strcpy(face->material, (f % 2) ? matB : matA);
            }
        }
    return mesh;
}

static Lib3dsMaterial* material(const char* name, float r, float g, float b)
{
    Lib3dsMaterial* m = lib3ds_material_new();
    strcpy(m->name, name);
    m->diffuse[0] = r;
    m->diffuse[1] = g;
    m->diffuse[2] = b;
    m->ambient[0] = r * 0.5f;
    m->specular[0] = 1.0f;
    m->shininess = 0.4f;
    return m;
}

/* An object node shows the mesh whose name it carries, so several nodes may repeat a name while
   their ids differ. A parent of 65535 means the node stands at the top. */
static Lib3dsNode* objectNode(const char* name, Lib3dsWord id, Lib3dsWord parent)
{
    Lib3dsNode* node = lib3ds_node_new_object();
    strcpy(node->name, name);
    node->node_id = id;
    node->parent_id = parent;
    return node;
}

/* Serves position, scale and colour tracks alike, as all three hold keys of three floats. The
   track takes over the new key. */
static void addLin3(Lib3dsLin3Track* track, int frame, float x, float y, float z)
{
    Lib3dsLin3Key* key = lib3ds_lin3_key_new();
    key->tcb.frame = frame;
    key->value[0] = x;
    key->value[1] = y;
    key->value[2] = z;
    lib3ds_lin3_track_insert(track, key);
}

static void addLin1(Lib3dsLin1Track* track, int frame, float value)
{
    Lib3dsLin1Key* key = lib3ds_lin1_key_new();
    key->tcb.frame = frame;
    key->value = value;
    lib3ds_lin1_track_insert(track, key);
}

/* The angle is in radians. 3DS rotation keys are relative to the key before, so two keys of
   1.5707963 leave the object half a turn round at the second one. */
static void addRot(Lib3dsQuatTrack* track, int frame, float angle, float x, float y, float z)
{
    Lib3dsQuatKey* key = lib3ds_quat_key_new();
    key->tcb.frame = frame;
    key->angle = angle;
    key->axis[0] = x;
    key->axis[1] = y;
    key->axis[2] = z;
    lib3ds_quat_track_insert(track, key);
}

/* Walks the siblings in the loop and the children by recursion; a null list counts 0. A chain of
   three nodes, each the child of the last, gives 1 + (1 + (1 + 0)) = 3. */
static int countNodes(Lib3dsNode* node)
{
    int n = 0;
    for (; node; node = node->next)
        n += 1 + countNodes(node->childs);
    return n;
}

/* Loads the file from disk again, so the counts show what was stored and not what main held in
   memory. A file that fails to load gets its own line and the run goes on. */
static void report(const char* folder, const char* file)
{
    char path[1024];
    Lib3dsFile* f;
    Lib3dsMesh* mesh;
    Lib3dsMaterial* mat;
    Lib3dsCamera* cam;
    Lib3dsLight* light;
    int meshes = 0, materials = 0, cameras = 0, lights = 0;
    snprintf(path, sizeof path, "%s/%s", folder, file);
    f = lib3ds_file_load(path);
    if (!f)
    {
        printf("%s unreadable\n", file);
        return;
    }
    for (mesh = f->meshes; mesh; mesh = mesh->next)
        ++meshes;
    for (mat = f->materials; mat; mat = mat->next)
        ++materials;
    for (cam = f->cameras; cam; cam = cam->next)
        ++cameras;
    for (light = f->lights; light; light = light->next)
        ++lights;
    /* The line stays open here; the loop below adds one " name:faces" per mesh before the newline. */
    printf("%s meshes %d materials %d cameras %d lights %d nodes %d faces", file, meshes, materials, cameras, lights,
           countNodes(f->nodes));
    for (mesh = f->meshes; mesh; mesh = mesh->next)
        printf(" %s:%lu", mesh->name, (unsigned long)mesh->faces);
    printf("\n");
    lib3ds_file_free(f);
}

/* The three fixtures are written on every run. A second argument, whatever its text, only chooses
   which of them are reported. */
int main(int argc, char** argv)
{
    const char* folder = argc > 1 ? argv[1] : ".";
    char path[1024];
    Lib3dsFile* f;
    Lib3dsCamera* cam;
    Lib3dsLight* omni;
    Lib3dsLight* spot;

    /* Three meshes sharing two materials, a camera, an omni light and a spotlight. */
    f = lib3ds_file_new();
    lib3ds_file_insert_material(f, material("Red", 1, 0, 0));
    lib3ds_file_insert_material(f, material("Blue", 0, 0, 1));
    /* The x offsets 0, 10 and 20 keep the grids apart: they span 0 to 4, 10 to 12 and 20 to 27.
       Their face counts are 24, 8 and 14, so a mix-up between meshes shows in the report. */
    lib3ds_file_insert_mesh(f, grid("Plane01", 4, 3, 0, "Red", "Blue"));
    lib3ds_file_insert_mesh(f, grid("Plane02", 2, 2, 10, "Blue", "Blue"));
    lib3ds_file_insert_mesh(f, grid("Plane03", 7, 1, 20, "Red", "Red"));
    cam = lib3ds_camera_new("Camera01");
    cam->position[2] = 50;
    cam->fov = 45;
    lib3ds_file_insert_camera(f, cam);
    omni = lib3ds_light_new("Omni01");
    omni->color[0] = omni->color[1] = omni->color[2] = 1;
    lib3ds_file_insert_light(f, omni);
    spot = lib3ds_light_new("Spot01");
    spot->spot_light = 1;
    spot->hot_spot = 30;
    spot->fall_off = 40;
    lib3ds_file_insert_light(f, spot);
    snprintf(path, sizeof path, "%s/lib3ds_scene.3ds", folder);
    lib3ds_file_save(f, path);
    lib3ds_file_free(f);

    /* Two meshes with a key-frame hierarchy: Parent01 holds Child01, which holds a
     * second instance of Parent01's mesh; frames 0 to 50. */
    f = lib3ds_file_new();
    lib3ds_file_insert_material(f, material("Green", 0, 1, 0));
    lib3ds_file_insert_mesh(f, grid("Parent01", 3, 3, 0, "Green", "Green"));
    lib3ds_file_insert_mesh(f, grid("Child01", 1, 5, 5, "Green", "Green"));
    f->frames = 50;
    /* Each parent goes in before its child, so a parent id names a node the file already holds.
       Nodes 0 and 2 share the mesh Parent01 and are told apart by id alone. */
    lib3ds_file_insert_node(f, objectNode("Parent01", 0, 65535));
    lib3ds_file_insert_node(f, objectNode("Child01", 1, 0));
    lib3ds_file_insert_node(f, objectNode("Parent01", 2, 1));
    snprintf(path, sizeof path, "%s/lib3ds_hierarchy.3ds", folder);
    lib3ds_file_save(f, path);
    lib3ds_file_free(f);

    /* An animated hierarchy: Box01 moves (frames 0, 10, 20), turns twice a quarter
     * turn about Z and is scaled (1, 2, 3); Box02 hangs under it; a camera with a
     * field-of-view track and an animated target; an omni light with a colour track;
     * frames 0 to 20. */
    f = lib3ds_file_new();
    lib3ds_file_insert_material(f, material("Grey", 0.5f, 0.5f, 0.5f));
    lib3ds_file_insert_mesh(f, grid("Box01", 1, 1, 0, "Grey", "Grey"));
    lib3ds_file_insert_mesh(f, grid("Box02", 2, 1, 3, "Grey", "Grey"));
    cam = lib3ds_camera_new("Cam01");
    cam->fov = 45.0f;
    lib3ds_file_insert_camera(f, cam);
    omni = lib3ds_light_new("Omni01");
    omni->multiplier = 1.5f;
    lib3ds_file_insert_light(f, omni);
    f->frames = 20;
    {
        Lib3dsNode* box = objectNode("Box01", 0, 65535);
        Lib3dsNode* child = objectNode("Box02", 1, 0);
        Lib3dsNode* camera = lib3ds_node_new_camera();
        Lib3dsNode* target = lib3ds_node_new_target();
        Lib3dsNode* light = lib3ds_node_new_light();
        addLin3(&box->data.object.pos_track, 0, 1, 2, 3);
        addLin3(&box->data.object.pos_track, 10, 2, 2, 3);
        addLin3(&box->data.object.pos_track, 20, 3, 2, 3);
        addRot(&box->data.object.rot_track, 0, 1.5707963f, 0, 0, 1);
        addRot(&box->data.object.rot_track, 10, 1.5707963f, 0, 0, 1);
        /* A single key: the uneven scale holds for the whole animation. */
        addLin3(&box->data.object.scl_track, 0, 1, 2, 3);
        addLin3(&child->data.object.pos_track, 0, 0, 0, 1);
        strcpy(camera->name, "Cam01");
        camera->node_id = 2;
        camera->parent_id = 65535;
        addLin3(&camera->data.camera.pos_track, 0, 0, -10, 0);
        addLin1(&camera->data.camera.fov_track, 0, 45);
        addLin1(&camera->data.camera.fov_track, 20, 30);
        /* The camera and its target are two nodes with the same name, which ties both to Cam01;
           the ids 2 and 3 keep them distinct. */
        strcpy(target->name, "Cam01");
        target->node_id = 3;
        target->parent_id = 65535;
        addLin3(&target->data.target.pos_track, 0, 0, 0, 0);
        addLin3(&target->data.target.pos_track, 20, 5, 0, 0);
        strcpy(light->name, "Omni01");
        light->node_id = 4;
        light->parent_id = 65535;
        addLin3(&light->data.light.pos_track, 0, 0, 0, 10);
        /* The colour goes from red at frame 0 to blue at frame 20. */
        addLin3(&light->data.light.col_track, 0, 1, 0, 0);
        addLin3(&light->data.light.col_track, 20, 0, 0, 1);
        /* The file owns the nodes from here on, and lib3ds_file_free releases them with it. Box01
           precedes Box02, its child. */
        lib3ds_file_insert_node(f, box);
        lib3ds_file_insert_node(f, child);
        lib3ds_file_insert_node(f, camera);
        lib3ds_file_insert_node(f, target);
        lib3ds_file_insert_node(f, light);
    }
    snprintf(path, sizeof path, "%s/lib3ds_animated.3ds", folder);
    lib3ds_file_save(f, path);
    lib3ds_file_free(f);

    if (argc > 2)
    {
        report(folder, "lib3ds_animated.3ds");
        return 0;
    }
    report(folder, "lib3ds_scene.3ds");
    report(folder, "lib3ds_hierarchy.3ds");
    return 0;
}
