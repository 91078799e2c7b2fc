// Python module zelvix._engine: the package's compiled engine.  Conversions and registration
// only; the work is in engine/.  The package checks and broadcasts shapes before calling run;
// the checks here only keep a wrong call from reading out of bounds.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <complex>
#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/scenarios.hpp"
#include "engine/contract.hpp"
#include "engine/engine.hpp"
#include "core/plans.hpp"
#include "core/kernel_choice.hpp"

namespace py = pybind11;

namespace {

using input_array = py::array_t<double, py::array::c_style | py::array::forcecast>;

using zelvix::stiffness_output;

// The names as a Python tuple of str.
template <std::size_t n>
py::tuple name_tuple(const std::array<std::string_view, n>& names) {
    py::tuple tuple(n);
    for (std::size_t k = 0; k < n; ++k) tuple[k] = py::str(names[k].data(), names[k].size());
    return tuple;
}

// A float64 array the engine can read through double pointers: a misaligned view (an odd byte
// offset into a buffer) is copied.
py::array aligned_doubles(const py::array& array, const std::string& name) {
    if (!py::isinstance<py::array_t<double>>(array)) throw py::type_error(name + " must be a float64 array");
    if (array.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_) return array;
    return py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(array.attr("copy")());
}

// values as a C-contiguous, aligned float64 array (a converted copy when it is not one).
input_array contiguous_doubles(const py::handle& values) {
    input_array array = input_array::ensure(values);
    if (!array) throw py::type_error("the checked values must be arrays of numbers");
    if (!(array.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_))
        array = input_array::ensure(array.attr("copy")());  // a view at an odd byte offset
    return array;
}

// The broadcast shape of the inputs and of the pore arrays' sample axes (all but their last);
// ValueError when they do not broadcast (the package then names the culprit).
std::vector<std::int64_t> sample_shape(const std::vector<py::array>& inputs, const py::array& aspect_ratios,
                                       const py::array& fractions) {
    std::vector<std::int64_t> shape;
    const auto add = [&shape](const py::array& array, int family_axes) {
        const int own = static_cast<int>(array.ndim()) - family_axes;
        if (own > static_cast<int>(shape.size())) shape.insert(shape.begin(), own - static_cast<int>(shape.size()), 1);
        for (int k = 0; k < own; ++k) {
            std::int64_t& extent = shape[shape.size() - static_cast<std::size_t>(own - k)];
            const std::int64_t e = array.shape(k);
            if (e == extent || e == 1) continue;
            if (extent != 1) throw py::value_error("the input shapes do not broadcast together");
            extent = e;
        }
    };
    for (const py::array& a : inputs) add(a, 0);
    add(aspect_ratios, 1);
    add(fractions, 1);
    return shape;
}

// Byte strides of `array` broadcast to the sample shape; its last `family_axes` axes are not
// sample axes.
void broadcast_strides(const py::array& array, int family_axes, const std::vector<std::int64_t>& shape,
                       const std::string& name, std::int64_t* strides) {
    const int ndim = static_cast<int>(shape.size());
    const int own = static_cast<int>(array.ndim()) - family_axes;
    if (own < 0 || own > ndim) throw py::value_error(name + " has more axes than the sample shape");
    for (int d = 0; d < ndim; ++d) {
        const int k = d - (ndim - own);
        if (k < 0) {
            strides[d] = 0;
        } else if (array.shape(k) == shape[static_cast<std::size_t>(d)]) {
            strides[d] = array.shape(k) == 1 ? 0 : array.strides(k);
        } else if (array.shape(k) == 1) {
            strides[d] = 0;
        } else {
            throw py::value_error(name + " does not broadcast to the sample shape");
        }
    }
}

// Arrays for the fields asked for, of the sample shape followed by `extra` axes, registered in
// the destination and returned by name.
py::dict allocate_fields(const std::vector<std::string>& outputs, const std::vector<std::int64_t>& shape,
                         const std::vector<py::ssize_t>& extra, zelvix::engine_destination& destination) {
    py::dict fields;
    std::vector<py::ssize_t> base(shape.begin(), shape.end());
    base.insert(base.end(), extra.begin(), extra.end());
    for (const std::string& name : outputs) {
        int field = -1;
        for (int k = 0; k <= stiffness_output; ++k)
            if (name == zelvix::output_names[static_cast<std::size_t>(k)]) field = k;
        if (field < 0) throw py::value_error("unknown output field " + name);
        if (field == stiffness_output) {
            std::vector<py::ssize_t> matrix_shape = base;
            matrix_shape.push_back(6);
            matrix_shape.push_back(6);
            py::array_t<std::complex<double>> a(matrix_shape);
            destination.stiffness = a.mutable_data();
            fields[name.c_str()] = a;
        } else {
            py::array_t<double> a(base);
            destination.fields[field] = a.mutable_data();
            fields[name.c_str()] = a;
        }
    }
    return fields;
}

// A callable that run's checks for Ctrl-C call first, or null.  A test stops a computation at a
// known chunk with it: a signal number it returns is raised there, in C, just before the check
// looks for one, as a Ctrl-C from outside would arrive (a signal raised by Python code in the
// hook would be handled by that code, not by the check).  Unset, it costs one comparison per
// chunk of about a millisecond.  Read and written with the GIL held.
PyObject* interrupt_check_hook = nullptr;

void set_interrupt_check_hook(const py::object& hook) {
    PyObject* previous = interrupt_check_hook;
    interrupt_check_hook = hook.is_none() ? nullptr : py::object(hook).release().ptr();
    Py_XDECREF(previous);
}

// Calls the hook and raises the signal it returns; false when it raised an exception (which then
// stops the computation as Ctrl-C's would).
bool call_interrupt_check_hook() {
    const py::object hook = py::reinterpret_borrow<py::object>(interrupt_check_hook);  // it may unset itself
    PyObject* result = PyObject_CallNoArgs(hook.ptr());
    if (result == nullptr) return false;
    const long signal_number = PyLong_Check(result) ? PyLong_AsLong(result) : 0;
    Py_DECREF(result);
    if (signal_number == -1 && PyErr_Occurred()) return false;
    if (signal_number > 0) std::raise(static_cast<int>(signal_number));
    return true;
}

py::tuple run(std::vector<py::array> inputs, py::array aspect_ratios, py::array fractions,
              const std::vector<std::string>& outputs, int threads,
              const std::vector<std::pair<std::string, std::int64_t>>& derivatives) {
    for (std::size_t i = 0; i < inputs.size(); ++i) inputs[i] = aligned_doubles(inputs[i], "input " + std::to_string(i));
    aspect_ratios = aligned_doubles(aspect_ratios, "aspect_ratios");
    fractions = aligned_doubles(fractions, "fractions");
    if (aspect_ratios.ndim() < 1 || fractions.ndim() < 1 ||
        aspect_ratios.shape(aspect_ratios.ndim() - 1) != fractions.shape(fractions.ndim() - 1))
        throw py::value_error("aspect_ratios and fractions must have the same last axis");
    const std::vector<std::int64_t> shape = sample_shape(inputs, aspect_ratios, fractions);
    zelvix::engine_request request;
    if (shape.size() > static_cast<std::size_t>(zelvix::engine_max_dims))
        throw py::value_error("the sample shape has more than 32 axes");
    if (inputs.size() != zelvix::engine_inputs) throw py::value_error("run takes 12 input arrays");
    request.ndim = static_cast<int>(shape.size());
    for (std::size_t d = 0; d < shape.size(); ++d) {
        if (shape[d] < 0) throw py::value_error("negative extent in the sample shape");
        request.shape[d] = shape[d];
    }
    for (int i = 0; i < zelvix::engine_inputs; ++i) {
        broadcast_strides(inputs[static_cast<std::size_t>(i)], 0, shape, "input " + std::to_string(i),
                          request.inputs[i].strides);
        request.inputs[i].data = static_cast<const char*>(inputs[static_cast<std::size_t>(i)].data());
    }
    zelvix::pore_input& pores = request.pores;
    broadcast_strides(aspect_ratios, 1, shape, "aspect_ratios", pores.aspect_ratios.strides);
    broadcast_strides(fractions, 1, shape, "fractions", pores.fractions.strides);
    pores.aspect_ratios.data = static_cast<const char*>(aspect_ratios.data());
    pores.fractions.data = static_cast<const char*>(fractions.data());
    pores.families = static_cast<std::size_t>(aspect_ratios.shape(aspect_ratios.ndim() - 1));
    pores.aspect_family_stride = aspect_ratios.strides(aspect_ratios.ndim() - 1);
    pores.fraction_family_stride = fractions.strides(fractions.ndim() - 1);
    pores.shared = true;
    for (std::size_t d = 0; d < shape.size(); ++d)
        pores.shared = pores.shared && pores.aspect_ratios.strides[d] == 0 && pores.fractions.strides[d] == 0;
    request.threads = threads;

    // Only the fields asked for are allocated and written.
    zelvix::engine_destination destination;
    const py::dict fields = allocate_fields(outputs, shape, {}, destination);

    // Derivatives, as (target, family) pairs: an input's name, or a pore target's name with
    // family j for that family alone, or -1 for every family on a family axis after the sample
    // axes.
    py::list derivative_fields;
    std::vector<zelvix::engine_derivative> directions;
    for (const auto& [name, family] : derivatives) {
        const int target = zelvix::derivative_target(name);
        if (target < 0) throw py::value_error("unknown derivative target " + name);
        if (target >= zelvix::engine_inputs && family >= static_cast<std::int64_t>(pores.families))
            throw py::value_error("derivative of a pore family that the description does not have");
        if (target < zelvix::engine_inputs || family >= 0) {
            zelvix::engine_derivative d;
            if (target < zelvix::engine_inputs) {
                d.input = target;
            } else {
                d.family = static_cast<std::ptrdiff_t>(family);
                d.aspect_ratio = target == zelvix::aspect_ratio_target;
            }
            derivative_fields.append(allocate_fields(outputs, shape, {}, d.destination));
            directions.push_back(d);
            continue;
        }
        zelvix::engine_derivative d;
        d.aspect_ratio = target == zelvix::aspect_ratio_target;
        const py::ssize_t m = static_cast<py::ssize_t>(pores.families);
        derivative_fields.append(allocate_fields(outputs, shape, {m}, d.destination));
        d.destination.sample_stride = pores.families;
        for (std::size_t j = 0; j < pores.families; ++j) {
            d.family = static_cast<std::ptrdiff_t>(j);
            d.destination.offset = j;
            directions.push_back(d);
        }
    }
    request.derivatives = directions.data();
    request.derivative_count = directions.size();

    zelvix::engine_report report;
    const auto interrupted = [] {
        py::gil_scoped_acquire acquire;
        if (interrupt_check_hook != nullptr && !call_interrupt_check_hook()) return true;
        return PyErr_CheckSignals() != 0;
    };
    {
        py::gil_scoped_release release;
        zelvix::run_engine(request, destination, interrupted, report);
    }
    if (report.interrupted) throw py::error_already_set();
    const auto tally = [](const zelvix::sample_tally& t) { return py::make_tuple(t.count, t.first); };
    return py::make_tuple(py::tuple(py::cast(shape)), fields,
                          py::make_tuple(tally(report.capped), tally(report.indefinite), tally(report.not_finite)),
                          derivative_fields);
}

// The first invalid input: (argument, flat index, None) for the first value of values[argument]
// outside its range rules[argument] = (low, low open, high, high open) or not finite; then
// (last argument, row, sum) for the first row of the last array (the fractions, families along
// its last axis) whose sum differs from 1 by more than tolerance; None when all is valid.
py::object first_invalid(const std::vector<py::array>& values, const input_array& rules, double tolerance) {
    if (rules.ndim() != 2 || rules.shape(1) != 4 || static_cast<std::size_t>(rules.shape(0)) != values.size() ||
        values.empty())
        throw py::value_error("one rule (low, low open, high, high open) per array");
    const auto rule = rules.unchecked<2>();
    for (std::size_t a = 0; a < values.size(); ++a) {
        const input_array array = contiguous_doubles(values[a]);
        const py::ssize_t r = static_cast<py::ssize_t>(a);
        const std::int64_t flat = zelvix::first_outside(array.data(), static_cast<std::size_t>(array.size()), rule(r, 0),
                                                        rule(r, 1) != 0.0, rule(r, 2), rule(r, 3) != 0.0);
        if (flat >= 0) return py::make_tuple(a, flat, py::none());
    }
    const input_array fractions = contiguous_doubles(values.back());
    if (fractions.ndim() < 1) throw py::value_error("the fractions must have a family axis");
    const std::size_t columns = static_cast<std::size_t>(fractions.shape(fractions.ndim() - 1));
    std::size_t rows = 1;
    for (py::ssize_t d = 0; d + 1 < fractions.ndim(); ++d) rows *= static_cast<std::size_t>(fractions.shape(d));
    double sum = 0.0;
    const std::int64_t row = zelvix::first_row_sum_off_one(fractions.data(), rows, columns, tolerance, sum);
    if (row >= 0) return py::make_tuple(values.size() - 1, row, sum);
    return py::none();
}

py::list scenarios() {
    py::list table;
    for (const zelvix::scenario& s : zelvix::scenario_table)
        table.append(py::make_tuple(py::array_t<double>(static_cast<py::ssize_t>(s.scenario_aspect_ratios.size()),
                                                        s.scenario_aspect_ratios.data()),
                                    py::array_t<double>(static_cast<py::ssize_t>(s.scenario_fractions.size()),
                                                        s.scenario_fractions.data())));
    return table;
}

}  // namespace

PYBIND11_MODULE(_engine, m) {
    m.doc() = "Compiled engine of the zelvix package (private; use zelvix.model).";
    m.def("run", &run, py::arg("inputs"), py::arg("aspect_ratios"), py::arg("fractions"), py::arg("outputs"),
          py::arg("threads"), py::arg("derivatives") = std::vector<std::pair<std::string, std::int64_t>>{});
    m.def("first_invalid", &first_invalid, py::arg("values"), py::arg("rules"), py::arg("tolerance"));
    m.def("scenarios", &scenarios);
    m.def("instruction_set", &zelvix::batch_instruction_set);
    m.def("_set_interrupt_check_hook", &set_interrupt_check_hook, py::arg("hook"));
    // Longer descriptions run sample by sample, without derivatives.
    m.attr("max_batched_families") = zelvix::max_batched_families;
    // The names of run's inputs (in order), of its fields and of its directions of differentiation.
    m.attr("INPUT_NAMES") = name_tuple(zelvix::input_names);
    m.attr("OUTPUT_NAMES") = name_tuple(zelvix::output_names);
    m.attr("DERIVATIVE_TARGETS") = name_tuple(zelvix::input_names) + name_tuple(zelvix::pore_target_names);
}
