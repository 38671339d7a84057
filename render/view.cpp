#include "view.h"

#include <algorithm>
#include <cmath>

#include "lens.h"

FrameView start_view() {
    FrameView v = {SCENE_SCALE, {0.0f, 0.0f, 0.0f}, START_DISTANCE, true};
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
    FrameView v = {SCENE_SCALE, {centre[0], centre[1], centre[2]}, START_DISTANCE, false};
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

void eye_position(const FrameView* v, float spin, const float p[3], double out[3]) {
    double a = spin * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    double x = v->scale * (p[0] - v->centre[0]), y = v->scale * (p[1] - v->centre[1]), z = v->scale * (p[2] - v->centre[2]);
    // A turn about y, then the distance down the view.
    out[0] = c * x + s * z;
    out[1] = y;
    out[2] = -s * x + c * z - v->distance;
}

bool drawn_as_mesh(const FrameView* v, float spin, int height, double impostor_below, const CellRows* rows, long long i) {
    float p[3] = {rows->x[i], rows->y[i], rows->z[i]};
    double e[3];
    eye_position(v, spin, p, e);
    double r = v->scale * std::fabs((double)rows->radius[i]), depth = -e[2];
    // One that reaches the near plane is clipped there, as the viewer's mesh is.
    if (depth - r <= NEAR_PLANE)
        return true;
    return pixels_per_unit(height) * r / depth >= impostor_below;
}
