// The frame: its arrays handed to numpy, and its class.
#include "binding.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Hands a malloc'd buffer to numpy, which frees it with the last array viewing it.
template <typename T>
py::array owned_array(T* data, long long rows, long long width) {
    // As the array's base, the capsule makes numpy use `data` in place instead of copying it; the
    // caller must then give the pointer up.
    py::capsule owner(data, [](void* p) { std::free(p); });
    // A `width` of 0 asks for a one-dimensional array, not for rows without columns.
    if (width == 0)
        return py::array_t<T>({(py::ssize_t)rows}, {(py::ssize_t)sizeof(T)}, data, owner);
    // Strides are in bytes: three 4-byte floats a row give 12 from row to row and 4 from column to
    // column.
    return py::array_t<T>({(py::ssize_t)rows, (py::ssize_t)width},
                          {(py::ssize_t)(width * sizeof(T)), (py::ssize_t)sizeof(T)}, data, owner);
}

}  // namespace

// Empties `a` into the new frame, so the arrays cannot be used through `a` afterwards. Needs the
// GIL, since it creates Python objects.
Frame make_frame(FrameArrays* a, long long position, long long number, long long run) {
    Frame f;
    f.position = position;
    f.number = number;
    f.run = run;
    f.count = a->count;
    // An empty frame still gets its usual shapes, (0, 3) and (0,), so code that picks columns
    // works on it too.
    if (a->count == 0) {
        f.xyz = py::array_t<float>(std::vector<py::ssize_t>{0, 3});
        f.radius = py::array_t<float>(std::vector<py::ssize_t>{0});
        f.rgb = py::array_t<int>(std::vector<py::ssize_t>{0, 3});
    } else {
        f.xyz = owned_array(a->xyz, a->count, 3);
        // The capsule owns the buffer now; a pointer left here would have arrays_free release it a
        // second time.
        a->xyz = nullptr;
        f.radius = owned_array(a->radius, a->count, 0);
        a->radius = nullptr;
        f.rgb = owned_array(a->rgb, a->count, 3);
        a->rgb = nullptr;
    }
    arrays_free(a);
    return f;
}

// No constructor is bound, so Python gets frames only from the extension. Read-only attributes
// cannot be rebound, but the elements of their arrays can still be written.
void init_frame(py::module_& m) {
    py::class_<Frame>(m, "Frame", "One whole frame of a dump: its place, its header's number and its cells as numpy arrays.")
        .def_readonly("position", &Frame::position,
                      "Place of the frame in the dump, from 1, as the programs count (in its run when followed).")
        .def_readonly("number", &Frame::number, "The frame number its header gives.")
        .def_readonly("run", &Frame::run, "The simulation run the frame belongs to: 1, then 2 after the first restart.")
        .def_readonly("xyz", &Frame::xyz, "Cell centres, an (N, 3) float32 array: the dump's values exactly.")
        .def_readonly("radius", &Frame::radius, "Cell radii, an (N,) float32 array.")
        .def_readonly("rgb", &Frame::rgb, "Cell colours, an (N, 3) int32 array of the dump's raw integers.")
        .def("__len__", [](const Frame& f) { return f.count; }, "The frame's cells.")
        .def("__repr__", [](const Frame& f) {
            return "<borvex.Frame position=" + std::to_string(f.position) + " number=" + std::to_string(f.number) +
                   " cells=" + std::to_string(f.count) + ">";
        }, "The frame's place, number and cells, in one line.");
}
