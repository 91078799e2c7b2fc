// Python module _zelvix: registration of the two functions.  PYBIND11_MODULE refuses any
// interpreter other than the one compiled for (3.12) with an ImportError.
#include <pybind11/pybind11.h>

#include "bindings/array_casters.hpp"
#include "raw/zelvix_porosity.hpp"

namespace py = pybind11;

PYBIND11_MODULE(_zelvix, m) {
    m.def("zelvix_porosity", &zelvix::zelvix_porosity, "Compute Zelvix Porosity", py::arg("out_np"), py::arg("dim"),
          py::arg("mineral_property_np"), py::arg("fluid_property_np"), py::arg("phi_vector_np"),
          py::arg("in_scenario"), py::arg("frequency"), py::arg("angle_of_sym_plane"), py::arg("per_inc_con"),
          py::arg("per_inc_any"));
    m.def("zelvix_porosity_noscenario", &zelvix::zelvix_porosity_noscenario, "Compute Zelvix Porosity, No scenario",
          py::arg("out_np"), py::arg("out_N"), py::arg("mineral_property_np"), py::arg("fluid_property_np"),
          py::arg("phi_vector_np"), py::arg("alpha_np"), py::arg("v_np"), py::arg("alpha_size_np"),
          py::arg("alpha_N"), py::arg("frequency"), py::arg("angle"), py::arg("inc_con_np"), py::arg("inc_ani_np"),
          py::arg("inc_con_N"));
}
