#include "matrix.h"

#include <cassert>
#include <cmath>

namespace borvex {

namespace {

// The slot of an angle in degrees: its remainder after whole turns, in radians,
// truncated toward zero. The remainder keeps the conversion to int defined for
// any finite angle, however large; a non-finite one has no remainder and gets 0.
int angle_slot(float degrees) {
    assert(std::isfinite(degrees));
    if (!std::isfinite(degrees))
        return 0;
    return (int)(std::fmod((double)degrees, 360.0) * DEG_TO_RAD);
}

}  // namespace

void placement_rotate(Placement* p, float ax, float ay, float az) {
    const double rx = ax * DEG_TO_RAD;
    const double ry = ay * DEG_TO_RAD;
    const double rz = az * DEG_TO_RAD;

    // Each factor is pre-multiplied, so the last one built is applied first.
    mat_identity(&p->rotation);

    Matrix4 r;
    mat_identity(&r);
    r.e[0] = std::cos(rz);
    r.e[1] = std::sin(rz);
    r.e[4] = -std::sin(rz);
    r.e[5] = std::cos(rz);
    mat_pre_multiply(&p->rotation, &r);

    mat_identity(&r);
    r.e[5] = std::cos(rx);
    r.e[6] = std::sin(rx);
    r.e[9] = -std::sin(rx);
    r.e[10] = std::cos(rx);
    mat_pre_multiply(&p->rotation, &r);

    mat_identity(&r);
    r.e[0] = std::cos(ry);
    r.e[2] = -std::sin(ry);
    r.e[8] = std::sin(ry);
    r.e[10] = std::cos(ry);
    mat_pre_multiply(&p->rotation, &r);

    p->angle[0] = angle_slot(ax);
    p->angle[1] = angle_slot(az);
    p->angle[2] = angle_slot(ay);

    mat_post_multiply(&p->transform, &p->rotation);
}

void placement_translate(Placement* p, double x, double y, double z) {
    p->position[0] = x;
    p->position[1] = y;
    p->position[2] = z;

    Matrix4 t;
    mat_identity(&t);
    t.e[12] = x;
    t.e[13] = y;
    t.e[14] = z;
    mat_post_multiply(&p->transform, &t);
}

}  // namespace borvex
