/* Writes the material and dummy-node fixtures of the 3DS road tests with Debian's lib3ds
 * and prints what lib3ds reads back from them: for every material its texture map or "-"
 * ("map <file> <material> <name>"), and for every mesh node (named "<name>.<instance>"
 * when it has an instance name) the material of each face of its mesh ("faces <file>
 * <node> <material>...") and its world bounding box at frame 0 ("box <file> <node> <low
 * xyz> <high xyz>": node matrix x translation by minus the pivot x inverse mesh matrix x
 * point, over the points the faces use).
 *
 *   lib3ds_facemats.3ds  Four01: one box whose twelve faces use four materials, two of
 *                        them with texture maps, shown by two instance nodes A and B;
 *                        Mixed01: a box of a textured and an untextured material;
 *                        Plain01: a box of one untextured material. The map of "Bricks"
 *                        is named "BRICK.PNG" while the file beside the fixture is
 *                        brick.png.
 *   lib3ds_dummy.3ds     Win01 and Win02 under a dummy node with non-uniform scale keys
 *                        (2, 1, 0.5) and a rotation, Win02 with a pivot and a turned mesh
 *                        matrix; Wall01 at the top.
 *   lib3ds_dummy_z.3ds   the same under a dummy scaled (1, 1, 0.5): only z differs.
 *
 * Build and run from the repository root (needs lib3ds-dev; not part of the build):
 *   cc testdata/3ds/lib3ds_materials.c -l3ds -lm -o /tmp/lib3ds_materials
 *   /tmp/lib3ds_materials testdata/3ds > testdata/3ds/lib3ds_materials.txt
 */
#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/vector.h>

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define NO_PARENT 65535

/* A box of the given size whose corner is at `corner` in its own frame, stored in the
 * file as matrix x point; face i takes materials[i % count], and the box has texture
 * vertices. */
static Lib3dsMesh* box(const char* name, const float corner[3], const float size[3], Lib3dsMatrix matrix,
                       const char* const* materials, int count)
{
    static const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                     {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    Lib3dsMesh* mesh = lib3ds_mesh_new(name);
    int i;
    lib3ds_mesh_new_point_list(mesh, 8);
    lib3ds_mesh_new_texel_list(mesh, 8);
    lib3ds_mesh_new_face_list(mesh, 12);
    lib3ds_matrix_copy(mesh->matrix, matrix);
    for (i = 0; i < 8; ++i)
    {
        Lib3dsVector local;
        local[0] = corner[0] + ((i & 1) ? size[0] : 0.0f);
        local[1] = corner[1] + ((i & 2) ? size[1] : 0.0f);
        local[2] = corner[2] + ((i & 4) ? size[2] : 0.0f);
        lib3ds_vector_transform(mesh->pointL[i].pos, matrix, local);
        mesh->texelL[i][0] = (i & 1) ? 1.0f : 0.0f;
        mesh->texelL[i][1] = (i & 2) ? 1.0f : 0.0f;
    }
    for (i = 0; i < 12; ++i)
    {
        mesh->faceL[i].points[0] = (Lib3dsWord)faces[i][0];
        mesh->faceL[i].points[1] = (Lib3dsWord)faces[i][1];
        mesh->faceL[i].points[2] = (Lib3dsWord)faces[i][2];
        mesh->faceL[i].flags = 7;
        mesh->faceL[i].smoothing = 1;
        strcpy(mesh->faceL[i].material, materials[i % count]);
    }
    return mesh;
}

static Lib3dsMaterial* material(const char* name, float r, float g, float b, const char* map)
{
    Lib3dsMaterial* m = lib3ds_material_new();
    strcpy(m->name, name);
    m->diffuse[0] = r;
    m->diffuse[1] = g;
    m->diffuse[2] = b;
    if (map)
    {
        strcpy(m->texture1_map.name, map);
        m->texture1_map.percent = 1.0f;
        m->texture1_map.scale[0] = m->texture1_map.scale[1] = 1.0f;
    }
    return m;
}

/* translation x rotation (degrees about an axis) x scaling */
static void trs(Lib3dsMatrix m, float tx, float ty, float tz, float degrees, float ax, float ay, float az, float sx,
                float sy, float sz)
{
    Lib3dsVector axis;
    axis[0] = ax;
    axis[1] = ay;
    axis[2] = az;
    lib3ds_matrix_identity(m);
    lib3ds_matrix_translate_xyz(m, tx, ty, tz);
    if (degrees != 0.0f)
        lib3ds_matrix_rotate_axis(m, axis, degrees * 3.14159265f / 180.0f);
    lib3ds_matrix_scale_xyz(m, sx, sy, sz);
}

static Lib3dsNode* objectNode(const char* name, const char* instance, Lib3dsWord id, Lib3dsWord parent)
{
    Lib3dsNode* node = lib3ds_node_new_object();
    strcpy(node->name, name);
    strcpy(node->data.object.instance, instance);
    node->node_id = id;
    node->parent_id = parent;
    return node;
}

static void key3(Lib3dsLin3Track* track, float x, float y, float z)
{
    Lib3dsLin3Key* key = lib3ds_lin3_key_new();
    key->tcb.frame = 0;
    key->value[0] = x;
    key->value[1] = y;
    key->value[2] = z;
    lib3ds_lin3_track_insert(track, key);
}

static void place(Lib3dsNode* node, float px, float py, float pz, float degrees, float ax, float ay, float az,
                  float sx, float sy, float sz)
{
    Lib3dsQuatKey* rot = lib3ds_quat_key_new();
    key3(&node->data.object.pos_track, px, py, pz);
    rot->tcb.frame = 0;
    rot->angle = degrees * 3.14159265f / 180.0f;
    rot->axis[0] = ax;
    rot->axis[1] = ay;
    rot->axis[2] = az;
    lib3ds_quat_track_insert(&node->data.object.rot_track, rot);
    key3(&node->data.object.scl_track, sx, sy, sz);
}

static void save(Lib3dsFile* file, const char* folder, const char* name)
{
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    if (!lib3ds_file_save(file, path))
    {
        fprintf(stderr, "cannot write %s\n", path);
        exit(1);
    }
    lib3ds_file_free(file);
}

/* ---- what lib3ds reads back */

static void reportNodes(const char* file, Lib3dsFile* f, Lib3dsNode* node)
{
    for (; node; node = node->next)
    {
        Lib3dsMesh* mesh = node->type == LIB3DS_OBJECT_NODE ? lib3ds_file_mesh_by_name(f, node->name) : NULL;
        if (mesh)
        {
            char name[160];
            Lib3dsMatrix world, inverse;
            float low[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, high[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
            unsigned i;
            int k, c;
            Lib3dsObjectData* data = &node->data.object;
            lib3ds_matrix_copy(world, node->matrix);
            lib3ds_matrix_translate_xyz(world, -data->pivot[0], -data->pivot[1], -data->pivot[2]);
            lib3ds_matrix_copy(inverse, mesh->matrix);
            lib3ds_matrix_inv(inverse);
            lib3ds_matrix_mult(world, inverse);
            if (data->instance[0])
                snprintf(name, sizeof name, "%s.%s", node->name, data->instance);
            else
                snprintf(name, sizeof name, "%s", node->name);
            printf("faces %s %s", file, name);
            for (i = 0; i < mesh->faces; ++i)
                printf(" %s", mesh->faceL[i].material);
            printf("\n");
            for (i = 0; i < mesh->faces; ++i)
                for (k = 0; k < 3; ++k)
                {
                    Lib3dsVector w;
                    lib3ds_vector_transform(w, world, mesh->pointL[mesh->faceL[i].points[k]].pos);
                    for (c = 0; c < 3; ++c)
                    {
                        low[c] = w[c] < low[c] ? w[c] : low[c];
                        high[c] = w[c] > high[c] ? w[c] : high[c];
                    }
                }
            printf("box %s %s %.5f %.5f %.5f %.5f %.5f %.5f\n", file, name, low[0], low[1], low[2], high[0],
                   high[1], high[2]);
        }
        reportNodes(file, f, node->childs);
    }
}

static void report(const char* folder, const char* file)
{
    char path[1024];
    Lib3dsFile* f;
    Lib3dsMaterial* m;
    snprintf(path, sizeof path, "%s/%s", folder, file);
    f = lib3ds_file_load(path);
    if (!f)
    {
        printf("%s unreadable\n", file);
        return;
    }
    for (m = f->materials; m; m = m->next)
        printf("map %s %s %s\n", file, m->name, m->texture1_map.name[0] ? m->texture1_map.name : "-");
    lib3ds_file_eval(f, 0.0f);
    reportNodes(file, f, f->nodes);
    lib3ds_file_free(f);
}

/* Wall01 at the top; the dummy Frame (scaled sx, sy, sz and turned 30 degrees about z)
 * holds Win01 and Win02, the latter with a pivot and its own turn. */
static void dummyFile(const char* folder, const char* name, float sx, float sy, float sz)
{
    const float unit[3] = {2.0f, 1.0f, 3.0f};
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    const char* const grey[1] = {"Grey"};
    Lib3dsMatrix m;
    Lib3dsFile* f = lib3ds_file_new();
    Lib3dsNode* node;
    lib3ds_file_insert_material(f, material("Grey", 0.6f, 0.6f, 0.6f, NULL));
    trs(m, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    lib3ds_file_insert_mesh(f, box("Wall01", origin, unit, m, grey, 1));
    trs(m, 3, 1, 2, 0, 0, 0, 1, 1, 1, 1);
    lib3ds_file_insert_mesh(f, box("Win01", origin, unit, m, grey, 1));
    trs(m, 6, -2, 1, 40, 1, 0, 0, 1, 1, 1);
    lib3ds_file_insert_mesh(f, box("Win02", origin, unit, m, grey, 1));
    node = objectNode("Wall01", "", 0, NO_PARENT);
    place(node, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    lib3ds_file_insert_node(f, node);
    node = objectNode("$$$DUMMY", "Frame", 1, NO_PARENT);
    place(node, 4, 2, 1, 30, 0, 0, 1, sx, sy, sz);
    node->data.object.bbox_min[0] = node->data.object.bbox_min[1] = node->data.object.bbox_min[2] = -1;
    node->data.object.bbox_max[0] = node->data.object.bbox_max[1] = node->data.object.bbox_max[2] = 1;
    lib3ds_file_insert_node(f, node);
    node = objectNode("Win01", "", 2, 1);
    place(node, 1, 0.5f, 0, 20, 0, 1, 0, 1, 1, 1);
    lib3ds_file_insert_node(f, node);
    node = objectNode("Win02", "", 3, 1);
    place(node, -1, 2, 0.5f, 50, 0, 0, 1, 1.5f, 1, 1);
    node->data.object.pivot[0] = 0.5f;
    node->data.object.pivot[1] = 0.25f;
    node->data.object.pivot[2] = 1.0f;
    lib3ds_file_insert_node(f, node);
    save(f, folder, name);
}

int main(int argc, char** argv)
{
    const char* folder = argc > 1 ? argv[1] : ".";
    const float unit[3] = {2.0f, 1.0f, 3.0f};
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    const char* const four[4] = {"Red", "Bricks", "Blue", "Wood"};
    const char* const mixed[2] = {"Red", "Bricks"};
    const char* const plain[1] = {"Blue"};
    Lib3dsMatrix m;
    Lib3dsFile* f;

    f = lib3ds_file_new();
    lib3ds_file_insert_material(f, material("Red", 1, 0, 0, NULL));
    lib3ds_file_insert_material(f, material("Bricks", 0.6f, 0.6f, 0.6f, "BRICK.PNG"));
    lib3ds_file_insert_material(f, material("Blue", 0, 0, 1, NULL));
    lib3ds_file_insert_material(f, material("Wood", 0.6f, 0.6f, 0.6f, "wood.png"));
    trs(m, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    lib3ds_file_insert_mesh(f, box("Four01", origin, unit, m, four, 4));
    trs(m, 5, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    lib3ds_file_insert_mesh(f, box("Mixed01", origin, unit, m, mixed, 2));
    trs(m, 10, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    lib3ds_file_insert_mesh(f, box("Plain01", origin, unit, m, plain, 1));
    lib3ds_file_insert_node(f, objectNode("Four01", "A", 0, NO_PARENT));
    lib3ds_file_insert_node(f, objectNode("Four01", "B", 1, NO_PARENT));
    lib3ds_file_insert_node(f, objectNode("Mixed01", "", 2, NO_PARENT));
    lib3ds_file_insert_node(f, objectNode("Plain01", "", 3, NO_PARENT));
    save(f, folder, "lib3ds_facemats.3ds");

    dummyFile(folder, "lib3ds_dummy.3ds", 2, 1, 0.5f);
    dummyFile(folder, "lib3ds_dummy_z.3ds", 1, 1, 0.5f);

    report(folder, "lib3ds_facemats.3ds");
    report(folder, "lib3ds_dummy.3ds");
    report(folder, "lib3ds_dummy_z.3ds");
    return 0;
}
