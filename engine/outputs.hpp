#pragma once
// A sample's outputs, from a lane of a batch's result, written to the destination's fields; the counts of samples the callers warn about.  Called for every
// sample: inline.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/batch_kernel.hpp"
#include "engine/engine.hpp"

namespace zelvix {

constexpr double quiet_nan = std::numeric_limits<double>::quiet_NaN();

// Everything one sample yields.
struct sample_outputs {
    double field[scalar_fields];
    std::complex<double> normal[3][3];  // Kelvin normal block
    std::complex<double> shear[3];      // Kelvin shear diagonal
    bool capped;
    bool indefinite;
};

// Counts a sample, keeping the lowest flat index as the first.
inline void tally(sample_tally& t, std::uint64_t flat) {
    if (t.count++ == 0 || static_cast<std::int64_t>(flat) < t.first) t.first = static_cast<std::int64_t>(flat);
}

// Adds another thread's count of the same kind.
inline void merge(sample_tally& into, const sample_tally& from) {
    if (from.count == 0) return;
    if (into.count == 0 || from.first < into.first) into.first = from.first;
    into.count += from.count;
}

// Writes every field the destination asks for; the stiffness in Voigt form: the normal block as
// it is, the shear diagonal halved (C44 = C2323).
inline void write_fields(const engine_destination& to, std::uint64_t flat, const sample_outputs& out) {
    const std::size_t at = static_cast<std::size_t>(flat) * to.sample_stride + to.offset;
    for (int k = 0; k < scalar_fields; ++k)
        if (double* field = to.fields[k]) field[at] = out.field[k];
    if (std::complex<double>* c = to.stiffness) {
        std::complex<double>* m = c + 36 * at;
        std::fill(m, m + 36, std::complex<double>(0.0, 0.0));
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) m[6 * r + col] = out.normal[r][col];
        for (int k = 0; k < 3; ++k) m[7 * (3 + k)] = 0.5 * out.shear[k];
    }
}

inline void write_nan(const engine_destination& to, std::uint64_t flat) {
    const std::size_t at = static_cast<std::size_t>(flat) * to.sample_stride + to.offset;
    for (int k = 0; k < scalar_fields; ++k)
        if (double* field = to.fields[k]) field[at] = quiet_nan;
    if (std::complex<double>* c = to.stiffness)
        std::fill(c + 36 * at, c + 36 * at + 36, std::complex<double>(quiet_nan, quiet_nan));
}

// The pipeline's scalar outputs are the engine's fields, in the same order.
constexpr bool outputs_are_fields() {
    const int pairs[][2] = {{vp_output, vp_field},           {vsv_output, vsv_field},
                            {vsh_output, vsh_field},         {density_output, density_field},
                            {epsilon_output, epsilon_field}, {delta_output, delta_field},
                            {gamma_output, gamma_field},     {inv_q_p_output, inv_q_p_field},
                            {inv_q_sv_output, inv_q_sv_field}, {inv_q_sh_output, inv_q_sh_field},
                            {normal_block_output, scalar_fields}};
    for (const auto& pair : pairs)
        if (pair[0] != pair[1]) return false;
    return true;
}
static_assert(outputs_are_fields(), "batch_output begins with the engine_output fields, in their order");

// The outputs of lane l of a batch's result (computed by the kernel or alone).
inline void lane_outputs(const double* result, std::size_t l, bool full_stiffness, sample_outputs& out) {
    const auto at = [&](int field) { return result[field * batch_stride + l]; };
    for (int k = 0; k < scalar_fields; ++k) out.field[k] = at(k);
    if (full_stiffness) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                out.normal[r][c] = {at(normal_block_output + 2 * (3 * r + c)),
                                    at(normal_block_output + 2 * (3 * r + c) + 1)};
        for (int k = 0; k < 3; ++k) out.shear[k] = {at(shear_diagonal_output + 2 * k), at(shear_diagonal_output + 2 * k + 1)};
    }
}

// Writes a sample's outputs and counts what the callers warn about.  known_finite: the batch
// kernel vouched for every output it computed (not for a lane computed alone).
inline void finish(const engine_destination& to, engine_report& report, std::uint64_t flat, const sample_outputs& out,
                   bool known_finite) {
    write_fields(to, flat, out);
    bool finite = true;
    for (int k = 0; k < scalar_fields; ++k)
        if (to.fields[k]) finite = finite && (known_finite || std::isfinite(out.field[k]));
    if (to.stiffness) {
        if (!known_finite) {
            for (int r = 0; r < 3; ++r)
                for (int col = 0; col < 3; ++col)
                    finite = finite && std::isfinite(out.normal[r][col].real()) &&
                             std::isfinite(out.normal[r][col].imag());
            for (int k = 0; k < 3; ++k)
                finite = finite && std::isfinite(out.shear[k].real()) && std::isfinite(out.shear[k].imag());
        }
    }
    if (out.capped) tally(report.capped, flat);
    if (out.indefinite) tally(report.indefinite, flat);
    if (!finite) tally(report.not_finite, flat);
}

// A sample that is not computed (its frequency is not positive): NaN in every field and every
// derivative.
inline void finish_invalid(const engine_request& request, const engine_destination& to, engine_report& report,
                           std::uint64_t flat) {
    write_nan(to, flat);
    for (std::size_t d = 0; d < request.derivative_count; ++d) write_nan(request.derivatives[d].destination, flat);
    tally(report.not_finite, flat);
}

}  // namespace zelvix
