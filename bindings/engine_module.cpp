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

using zelvix::field_layout;

// A Python str as a view of its UTF-8 text (valid while the str lives).
std::string_view text_of(const py::handle& name) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(name.ptr(), &size);
    if (text == nullptr) throw py::error_already_set();
    return {text, static_cast<std::size_t>(size)};
}

py::str str_of(std::string_view text) { return py::str(text.data(), text.size()); }

// The names of a table's rows as a Python tuple of str.
template <typename Row, std::size_t n>
py::tuple name_tuple(const std::array<Row, n>& rows) {
    py::tuple tuple(n);
    for (std::size_t k = 0; k < n; ++k) tuple[k] = str_of(rows[k].name);
    return tuple;
}

// The field table as a tuple of (name, unit, description, layout) tuples.
py::tuple field_tuple() {
    py::tuple tuple(zelvix::field_table.size());
    for (std::size_t k = 0; k < zelvix::field_table.size(); ++k) {
        const zelvix::field_row& row = zelvix::field_table[k];
        const char* layout = row.layout == field_layout::voigt_matrix ? "voigt_matrix" : "per_sample";
        tuple[k] = py::make_tuple(str_of(row.name), str_of(row.unit), str_of(row.description), layout);
    }
    return tuple;
}

// A float64 array the engine can read through double pointers: a misaligned view (an odd byte
// offset into a buffer) is copied.
py::array aligned_doubles(const py::handle& value, std::string_view name) {
    if (!py::isinstance<py::array_t<double>>(value)) throw py::type_error(std::string(name) + " must be a float64 array");
    auto array = py::reinterpret_borrow<py::array>(value);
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

// The arrays of a call by their place in the engine: every engine_input, then the pore arrays.
struct call_inputs {
    std::vector<py::array> inputs, pores;
};

// The inputs of a call from the mapping of their names (the input and pore tables) to float64
// arrays; ValueError for a name the engine does not take, and for one it needs and misses.
call_inputs inputs_by_name(const py::dict& given) {
    // Handles first: a default py::array would be a new empty NumPy array, a microsecond each.
    std::array<py::handle, zelvix::engine_inputs> inputs{};
    std::array<py::handle, zelvix::pore_arrays> pores{};
    for (const auto& [key, value] : given) {
        const std::string_view name = text_of(key);
        const int input = zelvix::input_named(name);
        const int pore = input < 0 ? zelvix::pore_array_named(name) : -1;
        if (input >= 0) {
            inputs[static_cast<std::size_t>(input)] = value;
        } else if (pore >= 0) {
            pores[static_cast<std::size_t>(pore)] = value;
        } else {
            throw py::value_error("unknown input " + std::string(name));
        }
    }
    // The arrays in the order of the enums (the tables' rows may come in another).
    const auto take = [](const auto& table, const auto& handles, auto key, std::vector<py::array>& arrays) {
        arrays.reserve(handles.size());
        for (std::size_t k = 0; k < handles.size(); ++k) {
            std::string_view name;
            for (const auto& row : table)
                if (static_cast<std::size_t>(key(row)) == k) name = row.name;
            if (!handles[k]) throw py::value_error("missing input " + std::string(name));
            arrays.push_back(aligned_doubles(handles[k], name));
        }
    };
    call_inputs found;
    take(zelvix::input_table, inputs, [](const zelvix::input_row& row) { return row.input; }, found.inputs);
    take(zelvix::pore_table, pores, [](const zelvix::pore_row& row) { return row.array; }, found.pores);
    return found;
}

// The broadcast shape of the inputs and of the pore arrays' sample axes (all but their last);
// ValueError when they do not broadcast (the package then names the culprit).
std::vector<std::int64_t> sample_shape(const call_inputs& arrays) {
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
    for (const py::array& a : arrays.inputs) add(a, 0);
    for (const py::array& a : arrays.pores) add(a, 1);
    return shape;
}

// Byte strides of `array` broadcast to the sample shape; its last `family_axes` axes are not
// sample axes.
void broadcast_strides(const py::array& array, int family_axes, const std::vector<std::int64_t>& shape,
                       std::string_view name, std::int64_t* strides) {
    const int ndim = static_cast<int>(shape.size());
    const int own = static_cast<int>(array.ndim()) - family_axes;
    if (own < 0 || own > ndim) throw py::value_error(std::string(name) + " has more axes than the sample shape");
    for (int d = 0; d < ndim; ++d) {
        const int k = d - (ndim - own);
        if (k < 0) {
            strides[d] = 0;
        } else if (array.shape(k) == shape[static_cast<std::size_t>(d)]) {
            strides[d] = array.shape(k) == 1 ? 0 : array.strides(k);
        } else if (array.shape(k) == 1) {
            strides[d] = 0;
        } else {
            throw py::value_error(std::string(name) + " does not broadcast to the sample shape");
        }
    }
}

// Arrays for the fields asked for, of the sample shape followed by `extra` axes (and 6 x 6 for
// a field of the Voigt layout), registered in the destination and returned by name.  The
// per-sample fields are views of one block, each of them contiguous: separate arrays of a few
// MiB are each handed back to the system when freed and faulted in again page by page at the
// next call (a tenth of a call's time at 300000 samples), where one block is reused by the
// allocator from call to call, and from 4 MiB on NumPy gives it huge pages.  A field kept alone
// keeps the block alive.
py::dict allocate_fields(const std::vector<std::string>& outputs, const std::vector<std::int64_t>& shape,
                         const std::vector<py::ssize_t>& extra, zelvix::engine_destination& destination) {
    std::vector<const zelvix::field_row*> rows;
    py::ssize_t per_sample_fields = 0;
    for (const std::string& name : outputs) {
        const int row = zelvix::row_named(zelvix::field_table, name);
        if (row < 0) throw py::value_error("unknown output field " + name);
        rows.push_back(&zelvix::field_table[static_cast<std::size_t>(row)]);
        if (rows.back()->layout == field_layout::per_sample) ++per_sample_fields;
    }
    std::vector<py::ssize_t> base(shape.begin(), shape.end());
    base.insert(base.end(), extra.begin(), extra.end());
    py::ssize_t values = 1;
    std::vector<py::ssize_t> strides(base.size());
    for (std::size_t d = base.size(); d-- > 0;) {
        strides[d] = values * static_cast<py::ssize_t>(sizeof(double));
        values *= base[d];
    }
    py::array_t<double> block(std::vector<py::ssize_t>{per_sample_fields, values});
    double* next = block.mutable_data();
    py::dict fields;
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        const zelvix::field_row& field = *rows[k];
        if (field.layout == field_layout::voigt_matrix) {
            std::vector<py::ssize_t> matrix_shape = base;
            matrix_shape.push_back(6);
            matrix_shape.push_back(6);
            py::array_t<std::complex<double>> a(matrix_shape);
            destination.stiffness = a.mutable_data();
            fields[outputs[k].c_str()] = a;
        } else {
            py::array_t<double> a(base, strides, next, block);
            destination.fields[field.field] = next;
            next += values;
            fields[outputs[k].c_str()] = a;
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

// The report's tallies by name, (count of samples, flat index of the first), of those that
// count any sample: a call without a finding returns an empty dict, one test for the caller.
py::dict tallies_of(const zelvix::engine_report& report) {
    py::dict tallies;
    for (const zelvix::tally_row& row : zelvix::tally_table) {
        const zelvix::sample_tally& t = report.*row.tally;
        if (t.count) tallies[str_of(row.name)] = py::make_tuple(t.count, t.first);
    }
    return tallies;
}

py::tuple run(const py::dict& named, const std::vector<std::string>& outputs, int threads,
              const std::vector<std::pair<std::string, std::int64_t>>& derivatives) {
    const call_inputs arrays = inputs_by_name(named);
    const py::array& aspect_ratios = arrays.pores[zelvix::aspect_ratios_array];
    const py::array& fractions = arrays.pores[zelvix::fractions_array];
    if (aspect_ratios.ndim() < 1 || fractions.ndim() < 1 ||
        aspect_ratios.shape(aspect_ratios.ndim() - 1) != fractions.shape(fractions.ndim() - 1))
        throw py::value_error("pores.aspect_ratios and pores.fractions must have the same last axis");
    const std::vector<std::int64_t> shape = sample_shape(arrays);
    zelvix::engine_request request;
    if (shape.size() > static_cast<std::size_t>(zelvix::engine_max_dims))
        throw py::value_error("the sample shape has more than 32 axes");
    request.ndim = static_cast<int>(shape.size());
    for (std::size_t d = 0; d < shape.size(); ++d) {
        if (shape[d] < 0) throw py::value_error("negative extent in the sample shape");
        request.shape[d] = shape[d];
    }
    for (const zelvix::input_row& row : zelvix::input_table) {
        const py::array& array = arrays.inputs[static_cast<std::size_t>(row.input)];
        broadcast_strides(array, 0, shape, row.name, request.inputs[row.input].strides);
        request.inputs[row.input].data = static_cast<const char*>(array.data());
    }
    zelvix::pore_input& pores = request.pores;
    broadcast_strides(aspect_ratios, 1, shape, "pores.aspect_ratios", pores.aspect_ratios.strides);
    broadcast_strides(fractions, 1, shape, "pores.fractions", pores.fractions.strides);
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
    return py::make_tuple(py::tuple(py::cast(shape)), fields, tallies_of(report), derivative_fields);
}

// The first invalid input: (i, flat index, None) for the first value of values[names[i]] outside
// its range rules[i] = (low, low open, high, high open) or not finite; then, the fractions given,
// (their place in names, row, sum) for the first row (families along the last axis) whose sum
// differs from 1 by more than tolerance; None when all is valid.
py::object first_invalid(const py::dict& values, const py::tuple& names, const input_array& rules, double tolerance) {
    if (rules.ndim() != 2 || rules.shape(1) != 4 || static_cast<std::size_t>(rules.shape(0)) != names.size() ||
        names.empty())
        throw py::value_error("one rule (low, low open, high, high open) per name");
    const auto rule = rules.unchecked<2>();
    const std::string_view fractions_name = zelvix::pore_table[zelvix::fractions_array].name;
    py::ssize_t fractions_at = -1;
    for (py::ssize_t a = 0; a < static_cast<py::ssize_t>(names.size()); ++a) {
        PyObject* value = PyDict_GetItemWithError(values.ptr(), names[static_cast<std::size_t>(a)].ptr());
        if (value == nullptr) {
            if (PyErr_Occurred()) throw py::error_already_set();
            throw py::key_error(py::str(names[static_cast<std::size_t>(a)]));
        }
        const input_array array = contiguous_doubles(value);
        const std::int64_t flat = zelvix::first_outside(array.data(), static_cast<std::size_t>(array.size()), rule(a, 0),
                                                        rule(a, 1) != 0.0, rule(a, 2), rule(a, 3) != 0.0);
        if (flat >= 0) return py::make_tuple(a, flat, py::none());
        if (text_of(names[static_cast<std::size_t>(a)]) == fractions_name) fractions_at = a;
    }
    if (fractions_at < 0) return py::none();
    const input_array fractions = contiguous_doubles(values[names[static_cast<std::size_t>(fractions_at)]]);
    if (fractions.ndim() < 1) throw py::value_error("the fractions must have a family axis");
    const std::size_t columns = static_cast<std::size_t>(fractions.shape(fractions.ndim() - 1));
    std::size_t rows = 1;
    for (py::ssize_t d = 0; d + 1 < fractions.ndim(); ++d) rows *= static_cast<std::size_t>(fractions.shape(d));
    double sum = 0.0;
    const std::int64_t row = zelvix::first_row_sum_off_one(fractions.data(), rows, columns, tolerance, sum);
    if (row >= 0) return py::make_tuple(fractions_at, row, sum);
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
    m.def("run", &run, py::arg("inputs"), py::arg("outputs"), py::arg("threads"),
          py::arg("derivatives") = std::vector<std::pair<std::string, std::int64_t>>{});
    m.def("first_invalid", &first_invalid, py::arg("values"), py::arg("names"), py::arg("rules"), py::arg("tolerance"));
    m.def("scenarios", &scenarios);
    m.def("instruction_set", &zelvix::batch_instruction_set);
    m.def("_set_interrupt_check_hook", &set_interrupt_check_hook, py::arg("hook"));
    // Longer descriptions run sample by sample, without derivatives.
    m.attr("max_batched_families") = zelvix::max_batched_families;
    // The contract (engine/contract.hpp): the names of run's inputs and pore arrays, its fields
    // as (name, unit, description, layout), its tallies and its directions of differentiation.
    m.attr("INPUT_NAMES") = name_tuple(zelvix::input_table);
    m.attr("PORE_NAMES") = name_tuple(zelvix::pore_table);
    m.attr("FIELDS") = field_tuple();
    m.attr("TALLIES") = name_tuple(zelvix::tally_table);
    m.attr("DERIVATIVE_TARGETS") = name_tuple(zelvix::input_table) + name_tuple(zelvix::pore_table);
}
