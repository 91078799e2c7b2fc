#pragma once
// The package's engine: the model over a sample shape S with NumPy's broadcasting, every
// output field, on worker threads.  Inputs are strided views of the callers' arrays (stride 0
// along broadcast axes), read chunk by chunk: nothing is expanded to N values, and nothing is
// allocated per sample on the batched path.
//
// Units are SI throughout: moduli Pa, densities kg/m^3, permeability m^2, viscosity Pa s (the
// Darcy mobility of the flow term is exactly permeability / viscosity), frequency Hz, angle
// degrees from the symmetry axis.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace zelvix {

constexpr int engine_max_dims = 32;

// A broadcast input: the element at multi-index (i_0, ..., i_{d-1}) of the sample shape is the
// double at data + sum i_k * strides[k] (bytes).
struct strided_input {
    const char* data = nullptr;
    std::int64_t strides[engine_max_dims] = {};
};

enum engine_input { bulk_modulus_input, shear_modulus_input, mineral_density_input, fluid_bulk_input,
                    fluid_density_input, permeability_input, viscosity_input, porosity_input, connected_input,
                    aligned_input, frequency_input, angle_input, engine_inputs };

// The pore description: `families` aspect ratios and fractions per sample, the family axis
// read with its own stride (bytes).  shared: one description for every sample.
struct pore_input {
    strided_input aspect_ratios, fractions;
    std::int64_t aspect_family_stride = 0, fraction_family_stride = 0;
    std::size_t families = 0;
    bool shared = false;
};

struct engine_destination;
struct engine_derivative;

struct engine_request {
    int ndim = 0;
    std::int64_t shape[engine_max_dims] = {};
    strided_input inputs[engine_inputs];
    pore_input pores;
    int threads = 1;
    // Exact derivatives of the fields asked for, one direction each (none by default).
    const engine_derivative* derivatives = nullptr;
    std::size_t derivative_count = 0;
};

// Output fields; a null pointer is a field not asked for.  The scalar fields hold one double
// per sample in C order of S; the stiffness 36 complex values per sample, the 6x6 Voigt matrix
// row by row (index order 11, 22, 33, 23, 13, 12; C44 half the Kelvin shear entry), Pa.
enum engine_output { vp_field, vsv_field, vsh_field, density_field, epsilon_field, delta_field, gamma_field,
                     inv_q_p_field, inv_q_sv_field, inv_q_sh_field, scalar_fields };

// Sample i goes to element i * sample_stride + offset of each field (and to the 36 values from
// 36 times that for the stiffness): a derivative with respect to pore family j of m is written
// with stride m and offset j into an array with a family axis.
struct engine_destination {
    double* fields[scalar_fields] = {};
    std::complex<double>* stiffness = nullptr;
    std::size_t sample_stride = 1, offset = 0;
};

// A direction of differentiation and where its derivatives go: an input (engine_input), or a
// pore family's fraction or aspect ratio.  Derivatives are those of the computation (forward
// mode through the same operations).  A share exactly at 0 or 1 is differentiated as a mixed
// share (the derivative from inside its range).  A sample the batch kernel cannot vouch for
// gets NaN derivatives.
struct engine_derivative {
    int input = -1;             // an engine_input, or -1 for a pore family's number
    std::ptrdiff_t family = -1; // with input -1: the family
    bool aspect_ratio = false;  // with input -1: its aspect ratio, else its fraction
    engine_destination destination;
};

// What the callers warn about: a count of samples and the first of them (flat index, -1 when
// none).  capped: some family's concentration reached the dilute-range cap; indefinite: the
// real part of the effective stiffness is not positive definite; not_finite: a field asked for
// is not finite.
struct sample_tally {
    std::uint64_t count = 0;
    std::int64_t first = -1;
};

struct engine_report {
    sample_tally capped, indefinite, not_finite;
    bool interrupted = false;
};

// Computes every sample of the request into the destination.  `interrupted` is called on the
// calling thread between chunks (and while it waits for the workers); when it returns true the
// run stops within a chunk per thread and the report says so.  Results are bitwise the same
// for every thread count.  A frequency that is not positive gives NaN in every field of its
// sample (the callers' checks refuse it first).
void run_engine(const engine_request& request, const engine_destination& destination,
                const std::function<bool()>& interrupted, engine_report& report);

// Flat index (C order) of the first of count contiguous doubles that is not finite or lies
// outside the range (bounds open or closed as flagged), -1 if none.
std::int64_t first_outside(const double* data, std::size_t count, double low, bool low_open, double high,
                           bool high_open);

// Index of the first of `rows` rows of `columns` contiguous doubles whose sum differs from 1 by
// more than tolerance, -1 if none.  sum receives that row's sum.
std::int64_t first_row_sum_off_one(const double* data, std::size_t rows, std::size_t columns, double tolerance,
                                   double& sum);

}  // namespace zelvix
