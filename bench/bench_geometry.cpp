// The geometry toolkit's operations, per call.
#include <benchmark/benchmark.h>

#include <cmath>

#include <borvex/box.h>
#include <borvex/matrix.h>
#include <borvex/poly.h>

using namespace borvex;

namespace {

// A turn of a few degrees about each axis and a shift: repeated products stay
// finite and no entry is a convenient 0 or 1.
Matrix4 test_matrix() {
    Matrix4 m;
    mat_identity(&m);
    double a = 0.05, b = 0.03;
    double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    // Rotation about y by a, then about x by b, in the row-vector convention.
    double e[16] = {ca, sa * sb, -sa * cb, 0,
                    0, cb, sb, 0,
                    sa, -ca * sb, ca * cb, 0,
                    0.25, -0.5, 1.0, 1};
    for (int i = 0; i < 16; i++)
        m.e[i] = e[i];
    return m;
}

void geometry_mat_post_multiply(benchmark::State& state) {
    Matrix4 a = test_matrix(), b = test_matrix();
    a.e[12] = a.e[13] = a.e[14] = 0;  // no shift, so powers of a stay bounded
    b.e[12] = b.e[13] = b.e[14] = 0;
    for (auto _ : state) {
        mat_post_multiply(&a, &b);
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(geometry_mat_post_multiply);

void geometry_transform_point(benchmark::State& state) {
    Matrix4 m = test_matrix();
    m.e[12] = m.e[13] = m.e[14] = 0;
    Vec3 p;
    vec3_set(&p, 1.0f, 2.0f, 3.0f);
    for (auto _ : state) {
        transform_point(&m, &p);
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(geometry_transform_point);

void geometry_transform_mesh_box(benchmark::State& state) {
    Vec3 vertices[8];
    Face faces[6];
    box_build_outward(vertices, nullptr, faces, nullptr, 4, 6, nullptr);
    Matrix4 m = test_matrix();
    m.e[12] = m.e[13] = m.e[14] = 0;
    for (auto _ : state) {
        transform_mesh(&m, vertices, box_vertex_count(), faces, box_face_count());
        benchmark::DoNotOptimize(vertices);
        benchmark::DoNotOptimize(faces);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(geometry_transform_mesh_box);

// The range is whether the box is also moved by a matrix (1) or not (0).
void geometry_box_build(benchmark::State& state) {
    Vec3 vertices[8];
    Face faces[6];
    Matrix4 m = test_matrix();
    const Matrix4* move = state.range(0) ? &m : nullptr;
    for (auto _ : state) {
        box_build(vertices, nullptr, faces, nullptr, 4, 6, move, 0);
        benchmark::DoNotOptimize(vertices);
        benchmark::DoNotOptimize(faces);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(geometry_box_build)->Arg(0)->Arg(1);

void geometry_build_trig_tables(benchmark::State& state) {
    for (auto _ : state) {
        build_trig_tables();
        benchmark::DoNotOptimize(sin_table);
        benchmark::DoNotOptimize(cos_table);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(geometry_build_trig_tables)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
