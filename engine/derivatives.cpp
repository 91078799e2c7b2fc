// Exact derivatives of a batch: each direction seeded as an input's, or a pore family's fraction
// or aspect ratio, and run through the kernel's forward-mode pass.
#include <algorithm>
#include <cmath>

#include "core/angle_terms.hpp"
#include "core/batch_kernel.hpp"
#include "core/plans.hpp"
#include "core/constants.hpp"
#include "engine/outputs.hpp"
#include "engine/worker.hpp"

namespace zelvix {

// Every derivative direction for the lanes of one batch, whose value inputs are `in` and whose
// value pass flagged `value_flags`.
void worker::run_derivatives(const std::uint64_t* keys, std::size_t lanes, std::uint64_t first,
                             std::size_t representative, std::int32_t con_mode, std::int32_t ani_mode,
                             const batch_inputs& in, const std::int64_t* value_flags) {
    const pore_input& p = request_.pores;
    // Rows lie batch_stride doubles apart: lane l of field f is at f * batch_stride + l.
    alignas(64) double lanes_in[batch_fields * batch_stride];
    alignas(64) double seeds[batch_fields * batch_stride];
    alignas(64) double values[batch_outputs * batch_stride];
    alignas(64) double derivative[batch_outputs * batch_stride];
    std::int64_t flags[batch_stride];
    const std::size_t width = static_cast<std::size_t>(kernel_.width);
    std::uint64_t flat[batch_stride];
    // The low 32 bits of a key are the sample's offset from first; the sum is the position its
    // results are written to.
    for (std::size_t l = 0; l < lanes; ++l) flat[l] = first + static_cast<std::uint32_t>(keys[l]);
    // The pass puts out values as well as derivatives; value_rows only gives the values room, and
    // they are not written out.
    batch_results value_rows, derivative_rows;
    for (int o = 0; o < batch_outputs; ++o) {
        value_rows.field[o] = values + o * batch_stride;
        derivative_rows.field[o] = derivative + o * batch_stride;
    }
    for (std::size_t d = 0; d < request_.derivative_count; ++d) {
        const engine_derivative& direction = request_.derivatives[d];
        // A share on the edge of its range is differentiated as a mixed share: the derivative
        // from inside the range, where the pores it counts exist.
        const std::int32_t con = direction.input == connected_input ? 1 : con_mode;
        const std::int32_t ani = direction.input == aligned_input ? 1 : ani_mode;
        // Planned anew for each direction, because the modes and the family seed can change with
        // it. The strides are in bytes and become steps in doubles: 16 gives 2.
        plan_description(reinterpret_cast<const double*>(aspect_ratios(representative)),
                         p.aspect_family_stride / static_cast<std::int64_t>(sizeof(double)),
                         reinterpret_cast<const double*>(fractions(representative)),
                         p.fraction_family_stride / static_cast<std::int64_t>(sizeof(double)), p.families, con, ani,
                         wanted_, derivative_plan_, family_seed{direction.family, direction.aspect_ratio});
        // Reserved after planning, since the size needed depends on this direction's plan.
        double* scratch = derivative_scratch_.reserve(kernel_.derivative_scratch_doubles(derivative_plan_.view));
        batch_inputs pass_in;
        // Copied because the angle terms are overwritten below, while the value pass's inputs must
        // stay as they are for the next direction.
        for (int f = 0; f < batch_fields; ++f) {
            std::copy(in.field[f], in.field[f] + width, lanes_in + f * batch_stride);
            pass_in.field[f] = lanes_in + f * batch_stride;
        }
        // Cleared for each direction; a seed left from the one before would add its derivative to
        // this one.
        std::fill(seeds, seeds + batch_fields * batch_stride, 0.0);
        for (std::size_t l = 0; l < width; ++l) {
            // Lanes past the last sample repeat it, so the kernel gets usable numbers across its
            // full width: with 3 samples and a width of 4, lane 3 takes keys[2]. This needs at
            // least one lane.
            const std::size_t j = static_cast<std::uint32_t>(keys[std::min(l, lanes - 1)]);
            // The velocity angle of the pass's aligned mode, and its derivatives by the angle.
            const double theta = velocity_angle(ani, input(angle_input, j));
            const angle_terms a = angle_terms_of(theta);
            const double s = a.sin_theta, c = a.cos_theta;
            lanes_in[sin_theta_field * batch_stride + l] = s;
            lanes_in[cos_theta_field * batch_stride + l] = c;
            lanes_in[sin_2theta_field * batch_stride + l] = a.sin_2theta;
            const auto seed = [&](int field, double value) { seeds[field * batch_stride + l] = value; };
            // A seed of 1 gives the derivative per unit of the input itself. A direction must seed
            // its own field only, or the result becomes a sum of derivatives.
            switch (direction.input) {
                case bulk_modulus_input: seed(bulk_modulus_field, 1.0); break;
                case shear_modulus_input: seed(shear_modulus_field, 1.0); break;
                case mineral_density_input: seed(mineral_density_field, 1.0); break;
                case fluid_bulk_input: seed(fluid_bulk_field, 1.0); break;
                case fluid_density_input: seed(fluid_density_field, 1.0); break;
                case permeability_input: seed(permeability_field, 1.0); break;
                case viscosity_input: seed(viscosity_field, 1.0); break;
                case porosity_input: seed(porosity_field, 1.0); break;
                case connected_input: seed(connected_share_field, 1.0); break;
                case aligned_input: seed(aligned_share_field, 1.0); break;
                // The kernel takes the angular frequency, so the chain rule's factor of 2 pi makes
                // the result per unit of frequency.
                case frequency_input: seed(omega_field, two_pi); break;
                case angle_input:
                    // In mode 0 the angle seeds stay zero. Otherwise the three terms are seeded
                    // together, as the kernel takes them as separate inputs, and scaled from
                    // radians to degrees: at theta = 0 the seeds are about 0.01745, 0 and 0.0349.
                    if (ani != 0) {
                        const double per_degree = pi / 180.0;
                        seed(sin_theta_field, c * per_degree);
                        seed(cos_theta_field, -s * per_degree);
                        seed(sin_2theta_field, 2.0 * std::cos(theta + theta) * per_degree);
                    }
                    break;
                default: break;  // a pore family's number: seeded by the plan
            }
        }
        // A copy, so pointing lane_fraction at the lanes' own fractions leaves the stored plan
        // unchanged. It is needed when the pores are not shared, as the plan was built from the
        // representative's fractions alone.
        batch_plan_view view = derivative_plan_.view;
        if (!request_.pores.shared) view.lane_fraction = lane_fractions(derivative_plan_, keys, lanes);
        kernel_.run_derivative(view, scratch, pass_in, seeds, value_rows, derivative_rows, flags);
        write_lanes(derivative_fields_[d], flat, lanes, derivative_rows);
        // Runs after write_lanes, so that NaN replaces what was just written. A fallback flag from
        // either pass is enough, and the repeated lanes past the last sample are not looked at.
        for (std::size_t l = 0; l < lanes; ++l)
            if ((value_flags[l] | flags[l]) & lane_fallback) write_nan(derivative_fields_[d], flat[l]);
    }
}

}  // namespace zelvix
