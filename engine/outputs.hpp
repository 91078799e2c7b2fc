#pragma once
// A sample's outputs, from a lane of a batch's result, written to the fields a destination asks
// for; the counts of samples the callers warn about.  Called for every sample: inline.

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

// The fields a destination asks for, listed once, so that writing a sample touches those alone.
struct field_list {
    double* data[scalar_fields] = {};
    int output[scalar_fields] = {};  // the batch_output each of them takes
    int count = 0;
    std::complex<double>* stiffness = nullptr;
    std::size_t sample_stride = 1, offset = 0;

    field_list() = default;
    explicit field_list(const engine_destination& to)
        : stiffness(to.stiffness), sample_stride(to.sample_stride), offset(to.offset) {
        for (int k = 0; k < scalar_fields; ++k)
            if (to.fields[k]) {
                data[count] = to.fields[k];
                output[count++] = k;
            }
    }
    std::size_t at(std::uint64_t flat) const { return static_cast<std::size_t>(flat) * sample_stride + offset; }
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

// The stiffness of lane l of a batch's results into one sample's 36 values, in Voigt form from
// the Kelvin form of the results: the normal block as it is, the shear diagonal halved
// (C44 = C2323).  Its outputs are the rows of one field-major buffer (place_results leaves them
// there): output o of lane l at kelvin[(o - normal_block_output) * batch_stride + l].
inline void write_stiffness(std::complex<double>* m, const double* kelvin, std::size_t l) {
    const auto entry = [&](int output) {
        const double* at = kelvin + (output - normal_block_output) * batch_stride + l;
        return std::complex<double>(at[0], at[batch_stride]);
    };
    const std::complex<double> zero(0.0, 0.0);
    // Every entry written once: the normal block and its zeros, then the shear rows.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[6 * r + c] = entry(normal_block_output + 2 * (3 * r + c));
        for (int c = 3; c < 6; ++c) m[6 * r + c] = zero;
    }
    for (int r = 3; r < 6; ++r)
        for (int c = 0; c < 6; ++c) m[6 * r + c] = c == r ? 0.5 * entry(shear_diagonal_output + 2 * (r - 3)) : zero;
}

// Where the kernel writes the fields the list asks for: for a full batch of neighbouring
// samples (flat indices first, first + 1, ...) the fields themselves, where those samples lie
// side by side; otherwise their rows of the batch's result (laid out as lane_batch::result).
inline void place_results(const field_list& to, bool neighbours, std::uint64_t first, double* result,
                          batch_results& results) {
    const bool in_place = neighbours && to.sample_stride == 1;
    for (int k = 0; k < to.count; ++k)
        results.field[to.output[k]] = in_place ? to.data[k] + to.at(first) : result + to.output[k] * batch_stride;
}

// Writes the outputs of lanes 0 .. lanes - 1 of a batch's results (computed by the kernel or
// alone) to samples flat[0 .. lanes - 1], every field the list asks for that the kernel has not
// written in place.
inline void write_lanes(const field_list& to, const std::uint64_t* flat, std::size_t lanes,
                        const batch_results& results) {
    std::size_t at[batch_stride];
    for (std::size_t l = 0; l < lanes; ++l) at[l] = to.at(flat[l]);
    for (int k = 0; k < to.count; ++k) {
        const double* lane = results.field[to.output[k]];
        double* data = to.data[k];
        if (lane == data + at[0]) continue;
        for (std::size_t l = 0; l < lanes; ++l) data[at[l]] = lane[l];
    }
    if (to.stiffness)
        for (std::size_t l = 0; l < lanes; ++l)
            write_stiffness(to.stiffness + 36 * at[l], results.field[normal_block_output], l);
}

inline void write_nan(const field_list& to, std::uint64_t flat) {
    const std::size_t at = to.at(flat);
    for (int k = 0; k < to.count; ++k) to.data[k][at] = quiet_nan;
    if (std::complex<double>* c = to.stiffness)
        std::fill(c + 36 * at, c + 36 * at + 36, std::complex<double>(quiet_nan, quiet_nan));
}

// Whether every output of lane l that the list asks for is finite.
inline bool lane_finite(const field_list& to, const batch_results& results, std::size_t l) {
    bool finite = true;
    for (int k = 0; k < to.count; ++k) finite = finite && std::isfinite(results.field[to.output[k]][l]);
    if (to.stiffness)
        for (int output = normal_block_output; output < batch_outputs; ++output)
            finite = finite && std::isfinite(results.field[output][l]);
    return finite;
}

// Writes the samples of a batch and counts what the callers warn about, from each lane's
// lane_flag bits: lane l holds sample flat[l].  The kernel vouched for every output of a lane
// it computed (finite); a lane computed alone (lane_fallback) is looked at.
inline void finish(const field_list& to, engine_report& report, const std::uint64_t* flat, std::size_t lanes,
                   const batch_results& results, const std::int64_t* flags) {
    write_lanes(to, flat, lanes, results);
    std::int64_t any = 0;
    for (std::size_t l = 0; l < lanes; ++l) any |= flags[l];
    for (std::size_t l = 0; any && l < lanes; ++l) {
        if (flags[l] & lane_capped) tally(report.capped, flat[l]);
        if (flags[l] & lane_indefinite) tally(report.indefinite, flat[l]);
        if ((flags[l] & lane_fallback) && !lane_finite(to, results, l)) tally(report.not_finite, flat[l]);
    }
}

}  // namespace zelvix
