/* Writes the placement fixtures of the 3DS road tests with Debian's lib3ds and prints,
 * for every mesh node of each, the world bounding box lib3ds itself gives the mesh at
 * frame 0: node matrix x translation by minus the pivot x inverse mesh matrix x point,
 * over the points the faces use, after lib3ds has read the written file back (the
 * names fixture aside, whose test checks names and parents).
 *
 *   lib3ds_noid.3ds     a three-level object hierarchy whose nodes carry no NODE_ID
 *                       chunk (removed after writing), as older programs write them
 *   lib3ds_camlink.3ds  a box linked to a rolling target camera
 *   lib3ds_mirror.3ds   mirrored boxes (negative scale keys, mesh matrices of negative
 *                       determinant) beside plain ones, one under a turned parent
 *   lib3ds_names.3ds    object and material names in Windows-1252 and in UTF-8
 *
 * Build and run from the repository root (needs lib3ds-dev; not part of the build):
 *   cc testdata/3ds/lib3ds_placements.c -l3ds -lm -o /tmp/lib3ds_placements
 *   /tmp/lib3ds_placements testdata/3ds > testdata/3ds/lib3ds_placements.txt
 */
#include <lib3ds/camera.h>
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

/* A box of the given size whose corner is at (x0, y0, z0) in its own frame, stored in
 * the file as matrix x point. */
static Lib3dsMesh* box(const char* name, const float corner[3], const float size[3], Lib3dsMatrix matrix,
                       const char* materialName)
{
    static const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                     {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    Lib3dsMesh* mesh = lib3ds_mesh_new(name);
    int i;
    lib3ds_mesh_new_point_list(mesh, 8);
    lib3ds_mesh_new_face_list(mesh, 12);
    lib3ds_matrix_copy(mesh->matrix, matrix);
    for (i = 0; i < 8; ++i)
    {
        Lib3dsVector local;
        local[0] = corner[0] + ((i & 1) ? size[0] : 0.0f);
        local[1] = corner[1] + ((i & 2) ? size[1] : 0.0f);
        local[2] = corner[2] + ((i & 4) ? size[2] : 0.0f);
        lib3ds_vector_transform(mesh->pointL[i].pos, matrix, local);
    }
    for (i = 0; i < 12; ++i)
    {
        mesh->faceL[i].points[0] = (Lib3dsWord)faces[i][0];
        mesh->faceL[i].points[1] = (Lib3dsWord)faces[i][1];
        mesh->faceL[i].points[2] = (Lib3dsWord)faces[i][2];
        mesh->faceL[i].flags = 7;
        mesh->faceL[i].smoothing = 1;
        strcpy(mesh->faceL[i].material, materialName);
    }
    return mesh;
}

static Lib3dsMaterial* material(const char* name)
{
    Lib3dsMaterial* m = lib3ds_material_new();
    strcpy(m->name, name);
    m->diffuse[0] = m->diffuse[1] = m->diffuse[2] = 0.6f;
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

static Lib3dsNode* objectNode(const char* name, Lib3dsWord id, Lib3dsWord parent)
{
    Lib3dsNode* node = lib3ds_node_new_object();
    strcpy(node->name, name);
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

/* ---- removing the NODE_ID chunks of a written file */

static unsigned rd16(const unsigned char* p)
{
    return (unsigned)p[0] | ((unsigned)p[1] << 8);
}

static unsigned long rd32(const unsigned char* p)
{
    return (unsigned long)p[0] | ((unsigned long)p[1] << 8) | ((unsigned long)p[2] << 16) |
           ((unsigned long)p[3] << 24);
}

static void wr32(unsigned char* p, unsigned long v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

/* Copies the chunk at `in` to `out` without NODE_ID chunks below key-frame nodes and
 * returns the bytes written. The main chunk, KFDATA and the node chunks hold only
 * child chunks; every other chunk is copied as it is. `position` counts the nodes
 * met, whose NODE_ID must equal their position in the list. */
static unsigned long strip(const unsigned char* in, unsigned char* out, int* position)
{
    const unsigned tag = rd16(in);
    const unsigned long size = rd32(in + 2);
    unsigned long read = 6, written = 6;
    const int node = tag >= 0xB001 && tag <= 0xB007;
    if (tag != 0x4D4D && tag != 0xB000 && !node)
    {
        memcpy(out, in, size);
        return size;
    }
    memcpy(out, in, 6);
    while (read < size)
    {
        const unsigned child = rd16(in + read);
        const unsigned long childSize = rd32(in + read + 2);
        if (node && child == 0xB030)
        {
            if ((int)rd16(in + read + 6) != *position)
            {
                fprintf(stderr, "node %d has the id %u\n", *position, rd16(in + read + 6));
                exit(1);
            }
        }
        else
            written += strip(in + read, out + written, position);
        read += childSize;
    }
    if (node && tag != 0xB001)
        ++*position;
    wr32(out + 2, written);
    return written;
}

static void stripNodeIds(const char* folder, const char* name)
{
    char path[1024];
    FILE* f;
    long size;
    unsigned char *in, *out;
    int position = 0;
    snprintf(path, sizeof path, "%s/%s", folder, name);
    f = fopen(path, "rb");
    fseek(f, 0, SEEK_END);
    size = ftell(f);
    fseek(f, 0, SEEK_SET);
    in = malloc((size_t)size);
    out = malloc((size_t)size);
    if (fread(in, 1, (size_t)size, f) != (size_t)size)
        exit(1);
    fclose(f);
    size = (long)strip(in, out, &position);
    f = fopen(path, "wb");
    fwrite(out, 1, (size_t)size, f);
    fclose(f);
    free(in);
    free(out);
}

/* ---- lib3ds's own placement */

static void reportNodes(const char* file, Lib3dsFile* f, Lib3dsNode* node)
{
    for (; node; node = node->next)
    {
        Lib3dsMesh* mesh = node->type == LIB3DS_OBJECT_NODE ? lib3ds_file_mesh_by_name(f, node->name) : NULL;
        if (mesh)
        {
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
            printf("%s %s %.5f %.5f %.5f %.5f %.5f %.5f\n", file, node->name, low[0], low[1], low[2], high[0], high[1],
                   high[2]);
        }
        reportNodes(file, f, node->childs);
    }
}

static void report(const char* folder, const char* file)
{
    char path[1024];
    Lib3dsFile* f;
    snprintf(path, sizeof path, "%s/%s", folder, file);
    f = lib3ds_file_load(path);
    if (!f)
    {
        printf("%s unreadable\n", file);
        return;
    }
    lib3ds_file_eval(f, 0.0f);
    reportNodes(file, f, f->nodes);
    lib3ds_file_free(f);
}

int main(int argc, char** argv)
{
    const char* folder = argc > 1 ? argv[1] : ".";
    const float unit[3] = {2.0f, 1.0f, 3.0f};
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    const float offset[3] = {-1.0f, 0.5f, 0.25f};
    Lib3dsMatrix m;
    Lib3dsFile* f;
    Lib3dsNode* node;

    /* Base01 > Arm01 > Tip01, each placed relative to its parent, Arm01 with a pivot. */
    f = lib3ds_file_new();
    lib3ds_file_insert_material(f, material("Grey"));
    trs(m, 10, 0, 5, 30, 0, 0, 1, 1, 1, 1);
    lib3ds_file_insert_mesh(f, box("Base01", origin, unit, m, "Grey"));
    trs(m, 14, 3, 5, 0, 0, 0, 1, 1, 1, 1);
    lib3ds_file_insert_mesh(f, box("Arm01", offset, unit, m, "Grey"));
    trs(m, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    lib3ds_file_insert_mesh(f, box("Tip01", origin, unit, m, "Grey"));
    node = objectNode("Base01", 0, NO_PARENT);
    place(node, 10, 0, 5, 30, 0, 0, 1, 1, 1, 1);
    lib3ds_file_insert_node(f, node);
    node = objectNode("Arm01", 1, 0);
    place(node, 4, 0, 0, 45, 1, 0, 0, 1, 1, 1);
    node->data.object.pivot[0] = 1;
    node->data.object.pivot[2] = 0.5f;
    lib3ds_file_insert_node(f, node);
    node = objectNode("Tip01", 2, 1);
    place(node, 0, 3, 1, 0, 0, 0, 1, 1, 1, 1);
    lib3ds_file_insert_node(f, node);
    save(f, folder, "lib3ds_noid.3ds");
    stripNodeIds(folder, "lib3ds_noid.3ds");

    /* Box01 linked to the camera Cam01, which rolls and looks at its target. */
    f = lib3ds_file_new();
    lib3ds_file_insert_material(f, material("Grey"));
    trs(m, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    lib3ds_file_insert_mesh(f, box("Box01", origin, unit, m, "Grey"));
    {
        Lib3dsCamera* camera = lib3ds_camera_new("Cam01");
        Lib3dsNode* target = lib3ds_node_new_target();
        Lib3dsLin1Key* roll = lib3ds_lin1_key_new();
        camera->position[0] = 50;
        camera->position[1] = -100;
        camera->position[2] = 20;
        camera->roll = 30;
        camera->fov = 45;
        lib3ds_file_insert_camera(f, camera);
        node = lib3ds_node_new_camera();
        strcpy(node->name, "Cam01");
        node->node_id = 0;
        node->parent_id = NO_PARENT;
        key3(&node->data.camera.pos_track, 50, -100, 20);
        roll->tcb.frame = 0;
        roll->value = 30;
        lib3ds_lin1_track_insert(&node->data.camera.roll_track, roll);
        lib3ds_file_insert_node(f, node);
        strcpy(target->name, "Cam01");
        target->node_id = 1;
        target->parent_id = NO_PARENT;
        key3(&target->data.target.pos_track, 0, 0, 0);
        lib3ds_file_insert_node(f, target);
    }
    node = objectNode("Box01", 2, 0);
    place(node, 5, 10, -2, 0, 0, 0, 1, 1, 1, 1);
    lib3ds_file_insert_node(f, node);
    save(f, folder, "lib3ds_camlink.3ds");

    /* Mirrored boxes: each mesh matrix holds the mirror its node's scale key holds. */
    f = lib3ds_file_new();
    lib3ds_file_insert_material(f, material("Grey"));
    trs(m, 5, 0, 0, 0, 0, 0, 1, -1, 1, 1);
    lib3ds_file_insert_mesh(f, box("Mirror01", origin, unit, m, "Grey"));
    node = objectNode("Mirror01", 0, NO_PARENT);
    place(node, 5, 0, 0, 0, 0, 0, 1, -1, 1, 1);
    lib3ds_file_insert_node(f, node);
    trs(m, 0, 8, 2, 60, 0, 0, 1, 1, -1, 1);
    lib3ds_file_insert_mesh(f, box("Mirror02", origin, unit, m, "Grey"));
    node = objectNode("Mirror02", 1, NO_PARENT);
    place(node, 0, 8, 2, 60, 0, 0, 1, 1, -1, 1);
    node->data.object.pivot[0] = 0.5f;
    node->data.object.pivot[1] = 0.5f;
    lib3ds_file_insert_node(f, node);
    trs(m, -6, 2, 1, 20, 1, 0, 0, -1, -2, -1);
    lib3ds_file_insert_mesh(f, box("Mirror03", origin, unit, m, "Grey"));
    node = objectNode("Mirror03", 2, NO_PARENT);
    place(node, -6, 2, 1, 20, 1, 0, 0, -1, -2, -1);
    lib3ds_file_insert_node(f, node);
    trs(m, 3, 3, 3, 45, 0, 1, 0, 1, 1, 1);
    lib3ds_file_insert_mesh(f, box("Plain01", offset, unit, m, "Grey"));
    node = objectNode("Plain01", 3, NO_PARENT);
    place(node, 3, 3, 3, 45, 0, 1, 0, 1, 1, 1);
    lib3ds_file_insert_node(f, node);
    trs(m, 4, 1, 6, 0, 0, 0, 1, 1, 1, -1);
    lib3ds_file_insert_mesh(f, box("Mirror04", origin, unit, m, "Grey"));
    node = objectNode("Mirror04", 4, 3);
    place(node, 1, -2, 3, 10, 0, 0, 1, 1, 1, -1);
    lib3ds_file_insert_node(f, node);
    save(f, folder, "lib3ds_mirror.3ds");

    /* "Décor" in Windows-1252 with the material "Métal", under it "Café" in UTF-8. */
    f = lib3ds_file_new();
    lib3ds_file_insert_material(f, material("M\xe9tal"));
    lib3ds_file_insert_material(f, material("Verre"));
    trs(m, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    lib3ds_file_insert_mesh(f, box("D\xe9" "cor", origin, unit, m, "M\xe9tal"));
    lib3ds_file_insert_mesh(f, box("Caf\xc3\xa9", offset, unit, m, "Verre"));
    node = objectNode("D\xe9" "cor", 0, NO_PARENT);
    place(node, 0, 0, 4, 0, 0, 0, 1, 1, 1, 1);
    lib3ds_file_insert_node(f, node);
    node = objectNode("Caf\xc3\xa9", 1, 0);
    place(node, 3, 0, 0, 0, 0, 0, 1, 1, 1, 1);
    lib3ds_file_insert_node(f, node);
    save(f, folder, "lib3ds_names.3ds");

    report(folder, "lib3ds_noid.3ds");
    report(folder, "lib3ds_camlink.3ds");
    report(folder, "lib3ds_mirror.3ds");
    return 0;
}
