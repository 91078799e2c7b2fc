// The per-sample pipeline for a batch of samples that share one pore description, in SIMD
// lanes.  Compiled once per instruction set (core/CMakeLists.txt sets ZELVIX_BATCH_NAMESPACE
// and the target flags); the lane types (core/lanes.hpp) and every helper live in an unnamed
// namespace so that no symbol is shared between the copies.
//
// The formulas of the model are the stage templates (core/host_medium.hpp, concentrations,
// isolated_pores, dry_pores, flow_coupling, effective_stiffness, phase_velocities,
// inverse_quality, definiteness), which the scalar pipeline instantiates with double and
// std::complex<double> and this file with lanes; here only loads, loops over families and
// entries, stores and flags.  Where the two paths round differently the difference is in a
// primitive of the lane arithmetic: the host compliance and the inverse of I + G0 T in closed
// block form instead of by LU decomposition, complex quotients by Smith's method (the
// platform's complex division for operands of moderate size), a family's relaxation factor
// prepared once for its quotients, |z| in the complex square root as sqrt(x^2 + y^2) instead
// of hypot.  A lane whose inputs or outputs are not finite, or whose operands leave
// [1e-150, 1e150], is flagged and recomputed by the scalar path, so NaN, infinity and
// extreme-value behaviour is exactly the scalar one.

#include <cstddef>
#include <cstdint>

#include "core/batch_kernel.hpp"
#include "core/sample_alone.hpp"
#include "core/sample_pipeline.hpp"

#if !defined(ZELVIX_BATCH_NAMESPACE) || !defined(ZELVIX_BATCH_LANES)
#error "ZELVIX_BATCH_NAMESPACE and ZELVIX_BATCH_LANES must name the instruction set and width of this copy"
#endif

namespace zelvix {
namespace ZELVIX_BATCH_NAMESPACE {
namespace {

#include "core/lanes.hpp"

// The kernel's W lanes, from `lanes` on.
inline R lanes_at(const double* lanes) {
    R r;
    for (int l = 0; l < W; ++l) r.v[l] = lanes[l];
    return r;
}

// The lanes of input field `field`, with their derivatives seeds[field] for a derivative pass.
template <class T>
T load(const batch_inputs& in, const double* seeds, int field);
template <>
inline R load<R>(const batch_inputs& in, const double*, int field) {
    return lanes_at(in.field[field]);
}
template <>
inline D load<D>(const batch_inputs& in, const double* seeds, int field) {
    return {lanes_at(in.field[field]), lanes_at(seeds + field * batch_stride)};
}

inline void store_lanes(double* lanes, R a) {
    for (int l = 0; l < W; ++l) lanes[l] = a.v[l];
}
inline void store(const batch_results& out, const batch_results*, int field, R a) {
    store_lanes(out.field[field], a);
}
inline void store(const batch_results& out, const batch_results* derivative, int field, D a) {
    store_lanes(out.field[field], a.v);
    store_lanes(derivative->field[field], a.d);
}

// One batch through the pipeline, on values (T = R) or on values with derivatives (T = D, seeds
// and derivative outputs as described in batch_kernel.hpp).  A lane whose inputs or outputs are
// not finite is flagged for the scalar path.
template <class T>
void run_batch_t(const batch_plan_view& plan, double* scratch, const batch_inputs& in, const double* seeds,
                 const batch_results& out, const batch_results* derivative, std::int64_t* flags) {
    T inputs[batch_fields];
    for (int field = 0; field < batch_fields; ++field) inputs[field] = load<T>(in, seeds, field);
    lane_mask flag = {};
    for (int field = 0; field < batch_fields; ++field)
        // The frequency only matters where pores are connected (a NaN frequency is harmless otherwise).
        if (field != omega_field || plan.con_mode != 0) flag |= ~finite(inputs[field]);

    pipeline_result<lane_arithmetic<T>> result;
    run_pipeline<lane_arithmetic<T>>(plan, scratch, inputs, result, flag);
    store_result(result, plan, [&](int field, T value) {
        store(out, derivative, field, value);
        flag |= ~finite(value);
    });
    for (int l = 0; l < W; ++l)
        flags[l] = (flag[l] ? std::int64_t{lane_fallback} : 0) | (result.capped[l] ? std::int64_t{lane_capped} : 0) |
                   (result.indefinite[l] ? std::int64_t{lane_indefinite} : 0);
}

}  // namespace

// The lanes the kernel flags are computed alone in the same storage (core/lane_batches.hpp).
std::size_t scratch_doubles(const batch_plan_view& plan) {
    const std::size_t lanes = pipeline_scratch_bytes<lane_arithmetic<R>>(plan) / sizeof(double);
    const std::size_t alone = alone_scratch_doubles(plan);
    return lanes > alone ? lanes : alone;
}

std::size_t derivative_scratch_doubles(const batch_plan_view& plan) {
    return pipeline_scratch_bytes<lane_arithmetic<D>>(plan) / sizeof(double);
}

void run_batch(const batch_plan_view& plan, double* scratch, const batch_inputs& in, const batch_results& out,
               std::int64_t* flags) {
    run_batch_t<R>(plan, scratch, in, nullptr, out, nullptr, flags);
}

void run_batch_derivative(const batch_plan_view& plan, double* scratch, const batch_inputs& in,
                          const double* seeds, const batch_results& out, const batch_results& derivative,
                          std::int64_t* flags) {
    run_batch_t<D>(plan, scratch, in, seeds, out, &derivative, flags);
}

}  // namespace ZELVIX_BATCH_NAMESPACE
}  // namespace zelvix
