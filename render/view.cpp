#include "view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <borvex/lens.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

FrameView start_view() {
    FrameView v = {SCENE_SCALE, {0.0f, 0.0f, 0.0f}, START_DISTANCE, true, 0.0f};
    return v;
}

void bounding_sphere(const CellRows* rows, float centre[3], float* radius) {
    centre[0] = centre[1] = centre[2] = 0.0f;
    *radius = 0.0f;
    if (rows->count <= 0)
        return;
    double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    const float* axis[3] = {rows->x, rows->y, rows->z};
    for (long long i = 0; i < rows->count; i++)
        for (int k = 0; k < 3; k++) {
            double r = std::fabs((double)rows->radius[i]);
            low[k] = std::min(low[k], axis[k][i] - r);
            high[k] = std::max(high[k], axis[k][i] + r);
        }
    for (int k = 0; k < 3; k++)
        centre[k] = (float)((low[k] + high[k]) / 2.0);
    // The box's centre, and the farthest reach of any cell from it.
    double reach = 0.0;
    for (long long i = 0; i < rows->count; i++) {
        double d2 = 0.0;
        for (int k = 0; k < 3; k++) {
            double d = axis[k][i] - centre[k];
            d2 += d * d;
        }
        reach = std::max(reach, std::sqrt(d2) + std::fabs((double)rows->radius[i]));
    }
    *radius = (float)reach;
}

FrameView fit_view(const CellRows* rows, int width, int height) {
    float centre[3], radius;
    bounding_sphere(rows, centre, &radius);
    FrameView v = {SCENE_SCALE, {centre[0], centre[1], centre[2]}, START_DISTANCE, false, 0.0f};
    if (radius <= 0.0f)
        return v;
    // The narrower half-angle of view; the sphere touches its sides at the distance chosen.
    double half = FIELD_OF_VIEW / 2.0 * M_PI / 180.0;
    double half_across = std::atan(std::tan(half) * width / height);
    double narrow = std::min(half, half_across);
    // Seen from START_DISTANCE, a sphere of this many scene units fills that angle.
    v.scale = (float)(START_DISTANCE * std::sin(narrow) / radius);
    return v;
}

double pixels_per_unit(int height) {
    double half = FIELD_OF_VIEW / 2.0 * M_PI / 180.0;
    return height / 2.0 / std::tan(half);
}

namespace {

// A point's place on screen, pixels from the image's top left, and its
// distance; the turn's cosine and sine taken once for a frame.
struct Projector {
    const FrameView* view;
    double cosine, sine, focal;  // focal: pixels per scene unit at unit distance
    double tilt_cosine, tilt_sine;  // the view's tilt, taken once too
    double half_width, half_height;
};

void project(const Projector* p, const CellRows* c, long long i, double* sx, double* sy, double* depth, double* slant) {
    const FrameView* v = p->view;
    double x = v->scale * (c->x[i] - v->centre[0]), y = v->scale * (c->y[i] - v->centre[1]);
    double z = v->scale * (c->z[i] - v->centre[2]);
    double ex = p->cosine * x + p->sine * z, ez = -p->sine * x + p->cosine * z - v->distance;
    // The tilt turns the spun cluster about the horizontal through its centre; none leaves the sums as they were.
    if (v->tilt != 0.0f) {
        double turned = -p->sine * x + p->cosine * z;
        ez = p->tilt_sine * y + p->tilt_cosine * turned - v->distance;
        y = p->tilt_cosine * y - p->tilt_sine * turned;
    }
    *depth = -ez;
    double d = *depth > 1e-9 ? *depth : 1e-9;
    *sx = p->half_width + p->focal * ex / d;
    *sy = p->half_height - p->focal * y / d;
    *slant = (ex * ex + y * y + ez * ez) / (d * d);
}

// Whether every pixel within `reach` of (sx, sy) in the box x0..x1, y0..y1
// is covered nearer than `front`: by whole tiles where their farthest pixel
// is, else pixel by pixel.
bool outline_covered(const float* cover, const float* tile_far, int width, int x0, int x1, int y0, int y1,
                     double sx, double sy, double reach, float front) {
    int tiles_across = (width + TILE - 1) / TILE;
    for (int ty = y0 / TILE; ty <= y1 / TILE; ty++)
        for (int tx = x0 / TILE; tx <= x1 / TILE; tx++) {
            if (tile_far[ty * tiles_across + tx] < front)
                continue;
            int ya = std::max(y0, ty * TILE), yb = std::min(y1, ty * TILE + TILE - 1);
            int xa = std::max(x0, tx * TILE), xb = std::min(x1, tx * TILE + TILE - 1);
            for (int y = ya; y <= yb; y++)
                for (int x = xa; x <= xb; x++) {
                    double dx = x + 0.5 - sx, dy = y + 0.5 - sy;
                    if (dx * dx + dy * dy <= reach * reach && !(cover[(size_t)y * width + x] < front))
                        return false;
                }
        }
    return true;
}

// One sphere seen along one row of pixels, as the coverage pass takes it:
// the row's ray, the sphere's centre and radius, and the depth below which
// a pixel is covered nearer than any of its points.
struct SphereRow {
    double ry2, ry_ey;  // the ray's slope down squared, and times the centre's height
    double ex, depth, centre2, r;
    float skip_below;
};

// Lowers the coverage of pixels x0..x1 of a row to where the ray through
// each one's centre surely meets the sphere.
void cover_row_plain(float* row, const double* ray_across, int x0, int x1, const SphereRow* s) {
    for (int x = x0; x <= x1; x++) {
        if (row[x] <= s->skip_below)
            continue;
        double rx = ray_across[x];
        double a = rx * rx + s->ry2 + 1.0, b = rx * s->ex + s->ry_ey + s->depth;
        double disc = b * b - a * s->centre2;
        if (disc < 0.01 * a * s->r * s->r)
            continue;
        float hit = (float)((b - std::sqrt(disc)) / a * (1.0 + 1e-4));
        if (hit < row[x])
            row[x] = hit;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same four pixels at a time, each step the same correctly rounded
// operation as the plain loop's, so that every value is the same.
__attribute__((target("avx2"))) void cover_row_wide(float* row, const double* ray_across, int x0, int x1,
                                                     const SphereRow* s) {
    const __m256d ry2 = _mm256_set1_pd(s->ry2), ry_ey = _mm256_set1_pd(s->ry_ey), ex = _mm256_set1_pd(s->ex);
    const __m256d depth = _mm256_set1_pd(s->depth), centre2 = _mm256_set1_pd(s->centre2), r = _mm256_set1_pd(s->r);
    const __m256d one = _mm256_set1_pd(1.0), hundredth = _mm256_set1_pd(0.01), margin = _mm256_set1_pd(1.0 + 1e-4);
    const __m128 skip_below = _mm_set1_ps(s->skip_below);
    const __m256i low_halves = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    int x = x0;
    for (; x + 3 <= x1; x += 4) {
        __m128 cover = _mm_loadu_ps(row + x);
        __m128 open = _mm_cmp_ps(cover, skip_below, _CMP_NLE_UQ);
        if (_mm_movemask_ps(open) == 0)
            continue;
        __m256d rx = _mm256_loadu_pd(ray_across + x);
        __m256d a = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(rx, rx), ry2), one);
        __m256d b = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(rx, ex), ry_ey), depth);
        __m256d disc = _mm256_sub_pd(_mm256_mul_pd(b, b), _mm256_mul_pd(a, centre2));
        __m256d least = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(hundredth, a), r), r);
        __m256d meets = _mm256_cmp_pd(disc, least, _CMP_NLT_UQ);
        __m256d t = _mm256_mul_pd(_mm256_div_pd(_mm256_sub_pd(b, _mm256_sqrt_pd(disc)), a), margin);
        __m128 hit = _mm256_cvtpd_ps(t);
        __m128 meets4 = _mm_castsi128_ps(
            _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(meets), low_halves)));
        __m128 lower = _mm_and_ps(_mm_and_ps(open, meets4), _mm_cmplt_ps(hit, cover));
        _mm_storeu_ps(row + x, _mm_blendv_ps(cover, hit, lower));
    }
    cover_row_plain(row, ray_across, x, x1, s);
}

void cover_row(float* row, const double* ray_across, int x0, int x1, const SphereRow* s) {
    // Asked once, after the program has started, when the answer is ready.
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        cover_row_wide(row, ray_across, x0, x1, s);
    else
        cover_row_plain(row, ray_across, x0, x1, s);
}
#else
void cover_row(float* row, const double* ray_across, int x0, int x1, const SphereRow* s) {
    cover_row_plain(row, ray_across, x0, x1, s);
}
#endif

// The farthest coverage of the tile at column `tx`, row `ty` of tiles. A
// whole tile is taken four pixels at a time where SSE is there; the
// greatest of a set is the same in any order.
float tile_farthest(const float* cover, int width, int height, int tx, int ty) {
    float farthest = 0.0f;
#if defined(__SSE2__)
    if (TILE == 8 && (tx + 1) * TILE <= width && (ty + 1) * TILE <= height) {
        __m128 left = _mm_setzero_ps(), right = _mm_setzero_ps();
        for (int y = ty * TILE; y < (ty + 1) * TILE; y++) {
            const float* row = &cover[(size_t)y * width + tx * TILE];
            left = _mm_max_ps(_mm_loadu_ps(row), left);
            right = _mm_max_ps(_mm_loadu_ps(row + 4), right);
        }
        float lane[8];
        _mm_storeu_ps(lane, left);
        _mm_storeu_ps(lane + 4, right);
        for (int i = 0; i < 8; i++)
            farthest = std::max(farthest, lane[i]);
        return farthest;
    }
#endif
    for (int y = ty * TILE; y < std::min(height, (ty + 1) * TILE); y++)
        for (int x = tx * TILE; x < std::min(width, (tx + 1) * TILE); x++)
            farthest = std::max(farthest, cover[(size_t)y * width + x]);
    return farthest;
}

bool grow(PlanRoom* room, long long rows, int width, int height) {
    if (rows > room->rows) {
        long long* cells = (long long*)std::realloc(room->cells, sizeof(long long) * (size_t)rows);
        if (cells)
            room->cells = cells;
        PlanCell* found = (PlanCell*)std::realloc(room->found, sizeof(PlanCell) * (size_t)rows);
        if (found)
            room->found = found;
        PlanCell* sorted = (PlanCell*)std::realloc(room->sorted, sizeof(PlanCell) * (size_t)rows);
        if (sorted)
            room->sorted = sorted;
        if (!cells || !found || !sorted)
            return false;
        room->rows = rows;
    }
    if (width != room->width || height != room->height) {
        float* coverage = (float*)std::realloc(room->coverage, sizeof(float) * (size_t)width * height);
        if (coverage)
            room->coverage = coverage;
        size_t tiles = (size_t)((width + TILE - 1) / TILE) * ((height + TILE - 1) / TILE);
        float* tile_far = (float*)std::realloc(room->tile_far, sizeof(float) * tiles);
        if (tile_far)
            room->tile_far = tile_far;
        double* ray_across = (double*)std::realloc(room->ray_across, sizeof(double) * (size_t)width);
        if (ray_across)
            room->ray_across = ray_across;
        double* ray_down = (double*)std::realloc(room->ray_down, sizeof(double) * (size_t)height);
        if (ray_down)
            room->ray_down = ray_down;
        if (!coverage || !tile_far || !ray_across || !ray_down)
            return false;
        room->width = width;
        room->height = height;
    }
    return true;
}

}  // namespace

bool plan_frame(const FrameView* view, float spin, int width, int height, double impostor_below, const CellRows* c,
                PlanRoom* room, FramePlan* plan) {
    long long count = c->count > 0 ? c->count : 0;
    *plan = FramePlan{};
    if (!grow(room, count > 0 ? count : 1, width, height))
        return false;
    double a = spin * M_PI / 180.0;
    double t = view->tilt * M_PI / 180.0;
    Projector p = {view, std::cos(a), std::sin(a), pixels_per_unit(height), std::cos(t), std::sin(t), width / 2.0, height / 2.0};
    // Meshes from the front of the list; the impostors follow them once sorted.
    plan->mesh = room->cells;
    long long candidates = 0;
    double far_depth = 0.0;
    for (long long i = 0; i < count; i++) {
        double r = view->scale * std::fabs((double)c->radius[i]), sx, sy, depth, slant;
        if (impostor_below <= 0.0) {
            plan->mesh[plan->meshes++] = i;
            continue;
        }
        project(&p, c, i, &sx, &sy, &depth, &slant);
        double reach = p.focal * r / (depth > 1e-9 ? depth : 1e-9) * slant + 2.0;
        bool off = sx + reach < 0 || sx - reach > width || sy + reach < 0 || sy - reach > height;
        // Wholly behind the near plane, or wholly beside the image.
        if (depth + r < NEAR_PLANE || (depth - r > NEAR_PLANE && off)) {
            plan->hidden++;
            continue;
        }
        // A point whose centre is off the image is clipped whole: the mesh is not.
        bool inside = sx >= 0 && sx < width && sy >= 0 && sy < height;
        if (depth - r <= NEAR_PLANE || !inside || p.focal * r / depth >= impostor_below) {
            plan->mesh[plan->meshes++] = i;
            continue;
        }
        PlanCell& f = room->found[candidates++];
        f.sx = (float)sx, f.sy = (float)sy, f.depth = (float)depth, f.radius = (float)r, f.slant = (float)slant;
        f.row = i;
        far_depth = std::max(far_depth, depth);
    }

    // Nearest first, by buckets of distance; the list ends up just after the meshes'.
    plan->impostor = plan->mesh + plan->meshes;
    long long* start = room->bucket;
    for (int b = 0; b <= DEPTH_BUCKETS; b++)
        start[b] = 0;
    double per_bucket = far_depth > 0.0 ? (DEPTH_BUCKETS - 1) / far_depth : 0.0;
    for (long long k = 0; k < candidates; k++)
        start[1 + (int)(room->found[k].depth * per_bucket)]++;
    for (int b = 0; b < DEPTH_BUCKETS; b++)
        start[b + 1] += start[b];
    // The cells' own records move, so that the passes below read them in turn.
    PlanCell* sorted_cells = room->sorted;
    for (long long k = 0; k < candidates; k++) {
        const PlanCell& f = room->found[k];
        sorted_cells[start[(int)(f.depth * per_bucket)]++] = f;
    }
    long long* sorted = plan->impostor;

    // An impostor wholly behind nearer ones, pixel by pixel, is left out.
    float* cover = room->coverage;
    for (long long k = 0; k < (long long)width * height; k++)
        cover[k] = HUGE_VALF;
    int tiles_across = (width + TILE - 1) / TILE, tiles_down = (height + TILE - 1) / TILE;
    float* tile_far = room->tile_far;
    for (int k = 0; k < tiles_across * tiles_down; k++)
        tile_far[k] = HUGE_VALF;
    // Each pixel column's and row's ray, slopes across and down at unit distance, taken once for the frame.
    double* ray_across = room->ray_across;
    double* ray_down = room->ray_down;
    for (int x = 0; x < width; x++)
        ray_across[x] = (x + 0.5 - p.half_width) / p.focal;
    for (int y = 0; y < height; y++)
        ray_down[y] = -(y + 0.5 - p.half_height) / p.focal;
    long long kept = 0;
    for (long long k = 0; k < candidates; k++) {
        const PlanCell& f = sorted_cells[k];
        double r = f.radius, sx = f.sx, sy = f.sy, depth = f.depth, slant = f.slant;
        double across = p.focal * r / depth, reach = across * slant + 1.0;
        int x0 = std::max(0, (int)std::floor(sx - reach)), x1 = std::min(width - 1, (int)std::ceil(sx + reach));
        int y0 = std::max(0, (int)std::floor(sy - reach)), y1 = std::min(height - 1, (int)std::ceil(sy + reach));
        float front = (float)(depth - r);
        // Only the pixels its outline may reach need be covered: the point's
        // corners beyond it are discarded anyway.
        bool hidden = outline_covered(cover, tile_far, width, x0, x1, y0, y1, sx, sy, reach, front);
        if (hidden) {
            plan->hidden++;
            continue;
        }
        // The kept records stay at the front, nearest first.
        sorted_cells[kept++] = f;
        // Where the ray through a pixel's centre surely meets the sphere, the
        // depth buffer will hold that point's distance or less.
        double ex = (sx - p.half_width) * depth / p.focal, ey = -(sy - p.half_height) * depth / p.focal;
        double centre2 = ex * ex + ey * ey + depth * depth - r * r;
        // No point of the sphere is nearer than its front, and the margin
        // below puts every hit beyond it: a pixel covered nearer than the
        // front keeps its depth, with no root taken. Cells so small for
        // their distance that rounding could outgrow the margin are not skipped.
        SphereRow sphere = {0.0, 0.0, ex, depth, centre2, r, r > 1e-6 * depth ? front : -HUGE_VALF};
        for (int y = y0; y <= y1; y++) {
            double ry = ray_down[y];
            sphere.ry2 = ry * ry, sphere.ry_ey = ry * ey;
            cover_row(&cover[(size_t)y * width], ray_across, x0, x1, &sphere);
        }
        for (int ty = y0 / TILE; ty <= y1 / TILE; ty++)
            for (int tx = x0 / TILE; tx <= x1 / TILE; tx++)
                tile_far[ty * tiles_across + tx] = tile_farthest(cover, width, height, tx, ty);
    }
    plan->impostors = kept;
    // The flat ones first, then the rest, each part staying nearest first.
    for (long long k = 0; k < kept; k++)
        if (p.focal * sorted_cells[k].radius / sorted_cells[k].depth < FLAT_BELOW)
            sorted[plan->flat++] = sorted_cells[k].row;
    long long next = plan->flat;
    for (long long k = 0; k < kept; k++)
        if (!(p.focal * sorted_cells[k].radius / sorted_cells[k].depth < FLAT_BELOW))
            sorted[next++] = sorted_cells[k].row;
    return true;
}

void free_plan_room(PlanRoom* room) {
    std::free(room->cells);
    std::free(room->found);
    std::free(room->sorted);
    std::free(room->coverage);
    std::free(room->tile_far);
    std::free(room->ray_across);
    std::free(room->ray_down);
    *room = PlanRoom{};
}

void cell_rows_reached(const FrameView* view, float spin, int height, const CellRows* c, const long long* cells,
                       long long count, float* top, float* bottom) {
    double a = spin * M_PI / 180.0, t = view->tilt * M_PI / 180.0;
    Projector p = {view, std::cos(a), std::sin(a), pixels_per_unit(height), std::cos(t), std::sin(t), 0.0, height / 2.0};
    for (long long k = 0; k < count; k++) {
        long long i = cells[k];
        double sx, sy, depth, slant;
        project(&p, c, i, &sx, &sy, &depth, &slant);
        double r = view->scale * std::fabs((double)c->radius[i]);
        if (!(depth - r > NEAR_PLANE)) {
            top[k] = -HUGE_VALF, bottom[k] = HUGE_VALF;
            continue;
        }
        // The centre's height in the eye's frame, tilted or not, from where it lands on screen.
        double y = (p.half_height - sy) * depth / p.focal;
        // The planes through the eye, level across the image, that touch
        // the sphere: y = v * depth at its distance r from the centre.
        double across = depth * depth - r * r, root = r * std::sqrt(y * y + across);
        double high = (y * depth + root) / across, low = (y * depth - root) / across;
        double margin = 2.0 + 1e-4 * height;
        top[k] = (float)(p.half_height - p.focal * high - margin);
        bottom[k] = (float)(p.half_height - p.focal * low + margin);
    }
}
