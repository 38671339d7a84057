#include "offscreen.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/osmesa.h>
#include <GL/glext.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <borvex/lens.h>
#include <borvex/sphere.h>
#include "bands.h"

namespace {

const unsigned short RESTART = 0xFFFF;  // the index that ends one strip and starts the next
const int POINT_FLOATS = 7;             // an impostor: centre and radius in scene units, red, green, blue

// The viewer's 40x40 sphere, built as the first context opens; the same for every context.
SphereMesh viewer_mesh;

// The impostor's point covers the sphere's outline wherever it lies in the
// image: its radius on screen, stretched as perspective stretches it off the
// axis, and a pixel more each way.
const char* const IMPOSTOR_VERTEX =
    "attribute vec4 sphere;\n"
    "attribute vec3 colour;\n"
    "uniform vec2 viewport;\n"
    "varying vec3 centre;\n"
    "varying float radius;\n"
    "varying vec3 tint;\n"
    "void main() {\n"
    "    vec4 eye = gl_ModelViewMatrix * vec4(sphere.xyz, 1.0);\n"
    "    centre = eye.xyz;\n"
    "    radius = sphere.w;\n"
    "    tint = colour;\n"
    "    gl_Position = gl_ProjectionMatrix * eye;\n"
    "    float depth = max(-eye.z, 1e-3);\n"
    "    float slant = dot(eye.xyz, eye.xyz) / (depth * depth);\n"
    "    float across = 0.5 * viewport.y * gl_ProjectionMatrix[1][1] * radius / depth;\n"
    "    gl_PointSize = 2.0 * across * slant + 1.5;\n"
    "#ifdef FLAT\n"
    "    vec4 front = gl_ProjectionMatrix * vec4(eye.xy, eye.z + radius, 1.0);\n"
    "    gl_Position.z = front.z / front.w * gl_Position.w;\n"
    "#endif\n"
    "}\n";

// The ray through the pixel meets the sphere; the hit is lit as GL's fixed
// pipeline lights a vertex: light 0, the light model's ambient, the colour
// as the ambient material, a viewer at infinity.
const char* const IMPOSTOR_FRAGMENT =
    "uniform vec2 viewport;\n"
    "varying vec3 centre;\n"
    "varying float radius;\n"
    "varying vec3 tint;\n"
    "void main() {\n"
    "    vec2 ndc = gl_FragCoord.xy / viewport * 2.0 - 1.0;\n"
    "    vec3 ray = vec3(ndc.x / gl_ProjectionMatrix[0][0], ndc.y / gl_ProjectionMatrix[1][1], -1.0);\n"
    "    float a = dot(ray, ray), b = dot(ray, centre), c = dot(centre, centre) - radius * radius;\n"
    "    float disc = b * b - a * c;\n"
    "    if (disc < 0.0)\n"
    "        discard;\n"
    "    vec3 hit = ray * ((b - sqrt(disc)) / a);\n"
    "    vec3 n = (hit - centre) / radius;\n"
    "    vec4 clip = gl_ProjectionMatrix * vec4(hit, 1.0);\n"
    "#ifndef FLAT\n"
    "    gl_FragDepth = 0.5 * clip.z / clip.w + 0.5;\n"
    "#endif\n"
    "    vec4 place = gl_LightSource[0].position;\n"
    "    vec3 l = normalize(place.xyz - hit * place.w);\n"
    "    float diffuse = max(dot(n, l), 0.0);\n"
    "    vec3 h = normalize(l + vec3(0.0, 0.0, 1.0));\n"
    "    float shine = diffuse > 0.0 ? pow(max(dot(n, h), 0.0), gl_FrontMaterial.shininess) : 0.0;\n"
    "    vec3 lit = (gl_LightModel.ambient.rgb + gl_LightSource[0].ambient.rgb) * tint\n"
    "             + diffuse * gl_LightSource[0].diffuse.rgb * gl_FrontMaterial.diffuse.rgb\n"
    "             + shine * gl_LightSource[0].specular.rgb * gl_FrontMaterial.specular.rgb;\n"
    "    gl_FragColor = vec4(clamp(lit, 0.0, 1.0), gl_FrontMaterial.diffuse.a);\n"
    "}\n";

GLuint compile(GLenum kind, const char* text, bool flat) {
    GLuint s = glCreateShader(kind);
    const char* parts[3] = {"#version 120\n", flat ? "#define FLAT 1\n" : "", text};
    glShaderSource(s, 3, parts, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// The impostor program with its attributes at 1 and 2 (0 is the vertex
// array's), or 0 when GL refuses it. A flat one gives each impostor the
// depth of its nearest point, which lets GL test depth before shading.
GLuint impostor_program(bool flat) {
    GLuint v = compile(GL_VERTEX_SHADER, IMPOSTOR_VERTEX, flat), f = compile(GL_FRAGMENT_SHADER, IMPOSTOR_FRAGMENT, flat);
    GLuint p = v && f ? glCreateProgram() : 0;
    if (p) {
        glAttachShader(p, v);
        glAttachShader(p, f);
        glBindAttribLocation(p, 1, "sphere");
        glBindAttribLocation(p, 2, "colour");
        glLinkProgram(p);
        GLint ok = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(p);
            p = 0;
        }
    }
    if (v)
        glDeleteShader(v);
    if (f)
        glDeleteShader(f);
    return p;
}

// The sphere's strips joined by restarts, built once for every context.
unsigned short joined[SPHERE_MAX_DIVISIONS * (2 * (SPHERE_MAX_DIVISIONS + 1) + 1)];

// Builds the viewer's sphere and its joined strips; the number of indices.
int join_strips() {
    SphereMesh& mesh = viewer_mesh;
    build_sphere_mesh(&mesh, SPHERE_SLICES, SPHERE_SLICES);
    int n = 0;
    for (int j = 0; j < mesh.stacks; j++) {
        if (j > 0)
            joined[n++] = RESTART;
        for (int k = 0; k < mesh.strip_length; k++)
            joined[n++] = mesh.strip[j][k];
    }
    return n;
}

// The viewer's sphere: its normals, and its strips joined into one draw.
void build_mesh(Offscreen* o) {
    // Built by the first context to open, whatever thread it is on; the
    // band threads' contexts only read it.
    static const int n = join_strips();
    const SphereMesh& mesh = viewer_mesh;
    o->strip_indices = n;
    glGenBuffers(1, &o->normals);
    glBindBuffer(GL_ARRAY_BUFFER, o->normals);
    glBufferData(GL_ARRAY_BUFFER, sizeof(float) * 3 * mesh.vertex_count, mesh.normal, GL_STATIC_DRAW);
    glGenBuffers(1, &o->strips);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, o->strips);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(unsigned short) * n, joined, GL_STATIC_DRAW);
    glGenBuffers(1, &o->positions);
    glGenBuffers(1, &o->points);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Room for `floats` in the staging array; false when there is no memory.
bool make_room(Offscreen* o, long long floats) {
    if (floats <= o->staging_floats)
        return true;
    float* grown = (float*)std::realloc(o->staging, sizeof(float) * (size_t)floats);
    if (!grown)
        return false;
    o->staging = grown;
    o->staging_floats = floats;
    return true;
}

// The mesh of each of the `count` cells in `cells` (indices into the rows), a batch of
// vertices uploaded at a time, each cell drawn under its own translation.
// A cell listed as ~index is passed: only its translation there and back,
// whose rounding the next cells' matrix keeps, as the viewer's does.
void draw_meshes(Offscreen* o, const CellRows* c, const FrameView* view, const long long* cells, long long count) {
    const SphereMesh& mesh = viewer_mesh;
    long long per_cell = 3LL * mesh.vertex_count;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, o->normals);
    glNormalPointer(GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, o->strips);
    glEnable(GL_PRIMITIVE_RESTART);
    glPrimitiveRestartIndex(RESTART);
    float s = view->scale;
    for (long long first = 0; first < count; first += MESH_BATCH) {
        long long n = count - first < MESH_BATCH ? count - first : MESH_BATCH, drawn = 0;
        for (long long k = 0; k < n; k++)
            if (cells[first + k] >= 0)
                sphere_vertices(&mesh, s * c->radius[cells[first + k]], o->staging + drawn++ * per_cell);
        glBindBuffer(GL_ARRAY_BUFFER, o->positions);
        glBufferData(GL_ARRAY_BUFFER, sizeof(float) * per_cell * drawn, o->staging, GL_STREAM_DRAW);
        drawn = 0;
        for (long long k = 0; k < n; k++) {
            long long i = cells[first + k] >= 0 ? cells[first + k] : ~cells[first + k];
            float x = s * c->x[i], y = s * c->y[i], z = s * c->z[i];
            glTranslatef(x, y, z);
            if (cells[first + k] >= 0) {
                glColor3f((float)c->red[i], (float)c->green[i], (float)c->blue[i]);
                glVertexPointer(3, GL_FLOAT, 0, (const void*)(sizeof(float) * per_cell * drawn++));
                glDrawElements(GL_TRIANGLE_STRIP, o->strip_indices, GL_UNSIGNED_SHORT, nullptr);
            }
            glTranslatef(-x, -y, -z);
        }
    }
    glDisable(GL_PRIMITIVE_RESTART);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

// `count` impostors at `points` in one draw, by `program`.
void draw_impostors(Offscreen* o, GLuint program, const float* points, long long count) {
    glBindBuffer(GL_ARRAY_BUFFER, o->points);
    glBufferData(GL_ARRAY_BUFFER, sizeof(float) * POINT_FLOATS * count, points, GL_STREAM_DRAW);
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "viewport"), (float)o->width, (float)o->height);
    glEnable(GL_PROGRAM_POINT_SIZE);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(float) * POINT_FLOATS, nullptr);
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, sizeof(float) * POINT_FLOATS, (const void*)(sizeof(float) * 4));
    glDrawArrays(GL_POINTS, 0, (GLsizei)count);
    glDisableVertexAttribArray(1);
    glDisableVertexAttribArray(2);
    glDisable(GL_PROGRAM_POINT_SIZE);
    glUseProgram(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// The frame's meshes of `plan`, then its impostors at `point`, in the
// context current on this thread, under the matrices the viewer draws with.
void draw_frame(Offscreen* o, const CellRows* rows, float spin, const FrameView* view, const FramePlan& plan,
                const float* point) {
    float s = view->scale;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    // The transforms of draw_rows, which the viewer draws with, for the start view.
    glPushMatrix();
    glLightfv(GL_LIGHT0, GL_POSITION, START_LIGHT_POSITION);
    glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, START_SPOT_DIRECTION);
    eye_rotate(0.0f, 1.0f, 0.0f, 0.0f);
    if (view->start) {
        glTranslatef(0.0f, 0.0f, CLUSTER_STEP);
        glTranslatef(0.0f, 0.0f, CLUSTER_STEP);
        if (view->tilt != 0.0f)
            glRotatef(view->tilt, 1.0f, 0.0f, 0.0f);
        glRotatef(spin, 0.0f, 1.0f, 0.0f);
    } else {
        glTranslatef(0.0f, 0.0f, -view->distance);
        // About the cluster's centre, so that it stays in view; the light was placed before it.
        if (view->tilt != 0.0f)
            glRotatef(view->tilt, 1.0f, 0.0f, 0.0f);
        glRotatef(spin, 0.0f, 1.0f, 0.0f);
        glTranslatef(-s * view->centre[0], -s * view->centre[1], -s * view->centre[2]);
    }
    draw_meshes(o, rows, view, plan.mesh, plan.meshes);
    // The plan lists the flat ones first.
    if (plan.flat > 0)
        draw_impostors(o, o->flat_program, point, plan.flat);
    if (plan.impostors > plan.flat)
        draw_impostors(o, o->program, point + POINT_FLOATS * plan.flat, plan.impostors - plan.flat);
    glPopMatrix();
}

// One band: its context (the first band's is the whole image's own), the
// cells that reach its rows, and whether its last frame was drawn.
struct Band {
    Offscreen own;
    long long* mesh;   // the frame's meshes in the plan's order, those that miss the band passed
    float* point;      // and its impostors' points, in the plan's order
    long long room;    // cells there is room for in either
    bool ok;
    char why[256];
};

}  // namespace

// The bands and the frame they are drawing.
struct OffscreenBands {
    BandCrew crew;
    int count;
    Band* band;
    float* top;        // the rows each cell of the plan may reach, in the plan's order
    float* bottom;
    long long reach_room;
    bool impostors_too;         // frames with impostors are drawn in bands too
    bool failed;                // the threads or their contexts could not be started
    int last;                   // the bands the last frame was drawn in
    int edge[MAX_THREADS + 1];  // band k holds rows edge[k] to edge[k + 1] of this frame
    Offscreen* whole;
    const CellRows* rows;
    float spin;
    const FrameView* view;
    const FramePlan* plan;
    const float* point;
};

namespace {

bool grow_band(Band* b, long long cells) {
    if (cells <= b->room)
        return true;
    long long* mesh = (long long*)std::realloc(b->mesh, sizeof(long long) * (size_t)cells);
    if (mesh)
        b->mesh = mesh;
    float* point = (float*)std::realloc(b->point, sizeof(float) * POINT_FLOATS * (size_t)cells);
    if (point)
        b->point = point;
    if (!mesh || !point)
        return false;
    b->room = cells;
    return true;
}

// Draws band `k` of the frame in `o`, current on this thread, and waits
// until its image is done: only the cells that reach its rows, in the
// plan's order, and only its rows.
bool draw_band(OffscreenBands* bands, int k, Offscreen* o) {
    Band* b = &bands->band[k];
    const FramePlan* plan = bands->plan;
    int top = bands->edge[k], bottom = bands->edge[k + 1];
    if (!grow_band(b, plan->meshes + plan->impostors))
        return false;
    FramePlan part = {};
    part.mesh = b->mesh;
    // Every mesh is listed, those that miss the band passed, for the matrix's sake.
    part.meshes = plan->meshes;
    for (long long m = 0; m < plan->meshes; m++)
        b->mesh[m] = touches_band(bands->top[m], bands->bottom[m], top, bottom) ? plan->mesh[m] : ~plan->mesh[m];
    for (long long m = 0; m < plan->impostors; m++) {
        if (!touches_band(bands->top[plan->meshes + m], bands->bottom[plan->meshes + m], top, bottom))
            continue;
        const float* from = bands->point + POINT_FLOATS * m;
        float* to = b->point + POINT_FLOATS * part.impostors++;
        for (int f = 0; f < POINT_FLOATS; f++)
            to[f] = from[f];
        if (m < plan->flat)
            part.flat++;
    }
    // GL's rows count from the bottom.
    glScissor(0, o->height - bottom, o->width, bottom - top);
    glEnable(GL_SCISSOR_TEST);
    draw_frame(o, bands->rows, bands->spin, bands->view, part, b->point);
    glFinish();
    return true;
}

// A band thread's part: its context made, a frame drawn, its context freed.
void band_work(void* data, int k, BandStep step) {
    OffscreenBands* bands = (OffscreenBands*)data;
    Band* b = &bands->band[k];
    const Offscreen* whole = bands->whole;
    if (step == BAND_OPEN) {
        b->ok = open_offscreen(&b->own, whole->width, whole->height, b->why, sizeof b->why);
        // Cleared as the whole image's context is, on this thread where the band's context is current.
        if (b->ok) {
            for (int c = 0; c < 3; c++)
                b->own.background[c] = whole->background[c];
            glClearColor(whole->background[0], whole->background[1], whole->background[2], 0.0f);
        }
        // Its cells must be drawn as the whole image's context would draw them.
        if (b->ok && !b->own.program != !whole->program) {
            std::snprintf(b->why, sizeof b->why, "GL took the impostor shader in one context but not in another");
            b->ok = false;
        }
    } else if (step == BAND_DRAW) {
        b->ok = draw_band(bands, k, &b->own);
    } else {
        close_offscreen(&b->own);
    }
}

void free_bands(OffscreenBands* bands) {
    stop_crew(&bands->crew);
    for (int k = 0; k < bands->count; k++) {
        std::free(bands->band[k].mesh);
        std::free(bands->band[k].point);
    }
    std::free(bands->band);
    std::free(bands->top);
    std::free(bands->bottom);
    std::free(bands);
}

// Whether the band threads are there, started at the first frame drawn in
// bands; when one of them cannot be, none is tried again.
bool bands_ready(OffscreenBands* bands) {
    if (bands->crew.threads == bands->count - 1 && bands->crew.work)
        return true;
    if (bands->failed)
        return false;
    bool ok = start_crew(&bands->crew, bands->count - 1, band_work, bands);
    for (int k = 1; ok && k < bands->count; k++)
        ok = bands->band[k].ok;
    if (!ok) {
        stop_crew(&bands->crew);
        bands->failed = true;
    }
    return ok;
}

// The frame of `plan` drawn band by band: the first here, the others on
// their threads at the same time, then their rows copied into `o`'s image.
bool draw_bands(Offscreen* o, const CellRows* rows, float spin, const FrameView* view, const FramePlan* plan,
                const float* point) {
    OffscreenBands* bands = o->bands;
    long long cells = plan->meshes + plan->impostors;
    if (cells > bands->reach_room) {
        float* top = (float*)std::realloc(bands->top, sizeof(float) * (size_t)cells);
        if (top)
            bands->top = top;
        float* bottom = (float*)std::realloc(bands->bottom, sizeof(float) * (size_t)cells);
        if (bottom)
            bands->bottom = bottom;
        if (!top || !bottom)
            return false;
        bands->reach_room = cells;
    }
    // The impostors follow the meshes in the plan's list.
    cell_rows_reached(view, spin, o->height, rows, plan->mesh, cells, bands->top, bands->bottom);
    // A frame of meshes alone costs each band about the vertices of the
    // meshes that touch it: the bands share them out. Impostors cost about
    // their pixels, which even bands share out.
    if (plan->impostors == 0) {
        balance_bands(bands->top, bands->bottom, plan->meshes, o->height, bands->count, bands->edge);
    } else {
        for (int k = 0; k < bands->count; k++)
            band_rows(o->height, bands->count, k, &bands->edge[k], &bands->edge[k + 1]);
    }
    bands->rows = rows, bands->spin = spin, bands->view = view, bands->plan = plan, bands->point = point;
    crew_begin(&bands->crew);
    bool ok = draw_band(bands, 0, o);
    crew_wait(&bands->crew);
    // Each band's image holds the whole frame's size; only its rows are drawn.
    size_t row_bytes = (size_t)o->width * 4;
    for (int k = 1; k < bands->count; k++) {
        int top = bands->edge[k], bottom = bands->edge[k + 1];
        ok = ok && bands->band[k].ok;
        if (bottom > top)
            std::memcpy(o->pixels + row_bytes * top, bands->band[k].own.pixels + row_bytes * top,
                        row_bytes * (bottom - top));
    }
    return ok;
}

}  // namespace

bool open_offscreen(Offscreen* o, int width, int height, char* why, int why_size) {
    // RGBA with a 24-bit depth buffer, as the viewer's window has.
    o->context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (!o->context) {
        std::snprintf(why, why_size, "OSMesa cannot create a GL context");
        return false;
    }
    o->pixels = (unsigned char*)std::malloc((size_t)width * height * 4);
    if (!o->pixels) {
        std::snprintf(why, why_size, "no memory for an image of %dx%d", width, height);
        close_offscreen(o);
        return false;
    }
    if (!OSMesaMakeCurrent(o->context, o->pixels, GL_UNSIGNED_BYTE, width, height)) {
        std::snprintf(why, why_size, "OSMesa cannot draw an image of %dx%d", width, height);
        close_offscreen(o);
        return false;
    }
    o->width = width;
    o->height = height;
    // Rows from the top, as PNG and the movie encoder take them.
    OSMesaPixelStore(OSMESA_Y_UP, 0);
    glEnable(GL_DEPTH_TEST);
    setup_lighting(START_LIGHT_POSITION, START_SPOT_DIRECTION);
    set_start_view(width, height);
    build_mesh(o);
    o->program = impostor_program(false);
    o->flat_program = o->program ? impostor_program(true) : 0;
    if (!o->flat_program && o->program) {
        glDeleteProgram(o->program);
        o->program = 0;
    }
    if (!make_room(o, 3LL * MESH_BATCH * SPHERE_MAX_VERTICES)) {
        std::snprintf(why, why_size, "no memory for the sphere's vertices");
        close_offscreen(o);
        return false;
    }
    return true;
}

void set_background(Offscreen* o, const unsigned char rgb[3]) {
    for (int k = 0; k < 3; k++)
        o->background[k] = rgb[k] / 255.0f;
    glClearColor(o->background[0], o->background[1], o->background[2], 0.0f);
}

bool open_bands(Offscreen* o, int threads, bool impostors_too, char* why, int why_size) {
    int count = threads < MAX_THREADS ? threads : MAX_THREADS;
    count = count < o->height ? count : o->height;
    if (count <= 1)
        return true;
    OffscreenBands* bands = (OffscreenBands*)std::calloc(1, sizeof(OffscreenBands));
    Band* band = (Band*)std::calloc((size_t)count, sizeof(Band));
    if (!bands || !band) {
        std::free(bands);
        std::free(band);
        std::snprintf(why, why_size, "no memory for %d bands", count);
        return false;
    }
    bands->count = count;
    bands->impostors_too = impostors_too;
    bands->band = band;
    bands->whole = o;
    o->bands = bands;
    return true;
}

double impostors_below(long long count) {
    return count > TABLE_ROWS ? MESH_FROM_PIXELS : 0.0;
}

bool render_cells(Offscreen* o, const CellRows* rows, float spin, const FrameView* view, double impostor_below) {
    const CellRows& c = *rows;
    FramePlan plan;
    if (!plan_frame(view, spin, o->width, o->height, o->program ? impostor_below : 0.0, rows, &o->plan, &plan))
        return false;
    // The impostors' points after the room of one batch of meshes.
    long long mesh_room = 3LL * MESH_BATCH * SPHERE_MAX_VERTICES;
    if (!make_room(o, mesh_room + (long long)POINT_FLOATS * plan.impostors))
        return false;
    float* point = o->staging + mesh_room;
    float s = view->scale;
    for (long long k = 0; k < plan.impostors; k++) {
        long long i = plan.impostor[k];
        float* p = point + POINT_FLOATS * k;
        p[0] = s * c.x[i], p[1] = s * c.y[i], p[2] = s * c.z[i], p[3] = s * std::fabs(c.radius[i]);
        p[4] = (float)c.red[i], p[5] = (float)c.green[i], p[6] = (float)c.blue[i];
    }

    // A frame of meshes alone, the viewer's kind, costs llvmpipe most in
    // setting up the meshes' vertices, which one context does on one
    // thread: the bands share that out, once there are enough of them to
    // repay each band's own cost. Impostors cost their pixels, which
    // llvmpipe's own threads share out as well on one context.
    bool banded = o->bands && (plan.impostors > 0 ? o->bands->impostors_too : plan.meshes >= BAND_FROM_MESHES) &&
                  bands_ready(o->bands);
    if (o->bands)
        o->bands->last = banded ? o->bands->count : 1;
    if (banded)
        return draw_bands(o, rows, spin, view, &plan, point);
    draw_frame(o, rows, spin, view, plan, point);
    glFinish();
    return true;
}

int bands_drawn(const Offscreen* o) {
    return o->bands ? o->bands->last : 1;
}

const unsigned char* offscreen_pixels(const Offscreen* o) {
    return o->pixels;
}

void close_offscreen(Offscreen* o) {
    if (o->bands)
        free_bands(o->bands);
    if (o->context)
        OSMesaDestroyContext(o->context);
    std::free(o->pixels);
    std::free(o->staging);
    free_plan_room(&o->plan);
    *o = Offscreen{};
}
