/*
 * Runs many samples that share one pore description through a SIMD kernel chosen at run time. The
 * pore description is first turned into a plan of per-entry and per-family arrays; then each batch
 * gathers its samples into a field-major buffer, runs the kernel and scatters the results back to
 * one row of four values per sample. Lanes the kernel flags, and whole calls with too many
 * distinct aspect ratios, go through the scalar pipeline instead. The plan holds pointers into the
 * caller's inclusion set, which must stay unchanged during the call.
 */
#include "core/batch_pipeline.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "core/batch_kernel.hpp"
#include "core/compute_sample.hpp"
#include "core/spheroid_green.hpp"

namespace zelvix {

batch_kernel select_batch_kernel() {
    const batch_kernel avx512{batch_avx512::run_batch, batch_avx512::scratch_doubles, 8, "avx512"};
    const batch_kernel avx2{batch_avx2::run_batch, batch_avx2::scratch_doubles, 4, "avx2"};
    const batch_kernel generic{batch_generic::run_batch, batch_generic::scratch_doubles, 2, "generic"};
    const char* cap = std::getenv("ZELVIX_BATCH_ISA");
    // An unset variable allows every kernel, "avx2" rules out AVX-512, and a value other than
    // these two names leaves the generic one. The cap cannot force a kernel: "avx512" on a CPU
    // with AVX2 alone still yields avx2.
    const bool allow_avx512 = !cap || std::strcmp(cap, "avx512") == 0;
    const bool allow_avx2 = allow_avx512 || std::strcmp(cap, "avx2") == 0;
    __builtin_cpu_init();
    if (allow_avx512 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) return avx512;
    if (allow_avx2 && __builtin_cpu_supports("avx2")) return avx2;
    return generic;
}

const char* batch_instruction_set() { return select_batch_kernel().instruction_set; }

namespace {

// Plain per-call data behind batch_plan_view.
struct batch_plan {
    // These vectors own what the view points to, so resizing them or copying the plan after
    // build_plan leaves a view that refers to the old storage.
    std::vector<double> connected_fraction, isolated_fraction;
    std::vector<std::uint32_t> family_of;
    std::vector<unsigned char> averaged;
    std::vector<spheroid_geometry> geometry;
    batch_plan_view view{};
};

// Expects a fresh plan, because geometry is appended to and never cleared.
void build_plan(const inclusion_set& inclusions, double frequency, double angle, batch_plan& plan) {
    const std::size_t n = inclusions.fractions.size();
    if (inclusions.aspect_ratios.size() != n || inclusions.relax_time.size() != n)
        throw std::invalid_argument("inclusion set lists have unequal lengths");
    plan.connected_fraction.resize(n);
    plan.isolated_fraction.resize(n);
    plan.family_of.resize(n);
    plan.averaged.resize(n);
    // Distinct aspect ratios by bit pattern: linear in the number of entries.
    std::unordered_map<std::uint64_t, std::uint32_t> family_index;
    family_index.reserve(n);
    const std::int32_t ani = inclusions.ani_mode;
    for (std::size_t i = 0; i < n; ++i) {
        const double alpha = inclusions.aspect_ratios[i];
        plan.connected_fraction[i] = inclusions.fractions[i] * inclusions.per_inc_con;
        plan.isolated_fraction[i] = (1.0 - inclusions.per_inc_con) * inclusions.fractions[i];
        // Mode 0 averages every entry, mode 2 none; mixed orientation (1) the first half.
        plan.averaged[i] = ani == 0 || (ani == 1 && i < n / 2);
        // The randomly oriented and the aligned copy of a family share its Green's tensor and
        // its un-averaged tensors.
        std::uint64_t bits = 0;
        std::memcpy(&bits, &alpha, sizeof bits);
        // The candidate index is the geometry count before the push, so it is right exactly when
        // the key is new. Aspect ratios 0.1, 0.01, 0.1 give family_of 0, 1, 0 and two geometries.
        const auto found = family_index.try_emplace(bits, static_cast<std::uint32_t>(plan.geometry.size()));
        if (found.second) plan.geometry.push_back(spheroid_geometry_of(alpha));
        plan.family_of[i] = found.first->second;
    }
    const double theta = (ani != 0) ? (angle * 3.141592653589793) / 180.0 : 0.0;
    batch_plan_view& v = plan.view;
    v.entries = n;
    v.families = plan.geometry.size();
    v.con_mode = inclusions.con_mode;
    v.ani_mode = ani;
    v.omega = 6.283185307179586 * frequency;
    ::sincos(theta, &v.sin_theta, &v.cos_theta);
    v.sin_2theta = std::sin(theta + theta);
    v.aspect_ratio = inclusions.aspect_ratios.data();
    v.connected_fraction = plan.connected_fraction.data();
    v.isolated_fraction = plan.isolated_fraction.data();
    v.relax_time = inclusions.relax_time.data();
    v.family_of = plan.family_of.data();
    v.averaged = plan.averaged.data();
    // Taken after the loop, since push_back may have moved the geometry array while it grew.
    v.geometry = plan.geometry.data();
}

// Sample i through the per-sample pipeline, written to row i of out.
void compute_row_scalar(const inclusion_set& inclusions, const double* mineral, const double* fluid,
                        const double* porosity, std::size_t i, double frequency, double angle, double* out) {
    const mineral_property m{mineral[3 * i], mineral[3 * i + 1], mineral[3 * i + 2]};
    const fluid_property f{fluid[4 * i], fluid[4 * i + 1], fluid[4 * i + 2], fluid[4 * i + 3]};
    effective_properties r{};
    compute_sample(r, inclusions, m, f, porosity[i], frequency, angle);
    out[4 * i] = r.vp;
    out[4 * i + 1] = r.vsv;
    out[4 * i + 2] = r.vsh;
    out[4 * i + 3] = r.density;
}

// Memory from std::aligned_alloc must go back through std::free, not delete.
struct aligned_free {
    void operator()(double* p) const { std::free(p); }
};

}  // namespace

void compute_samples_batched(const inclusion_set& inclusions, const double* mineral, const double* fluid,
                             const double* porosity, std::size_t count, double frequency, double angle, double* out) {
    if (count == 0) return;
    // Checked before any output is written, but after the empty case, so zero samples never throw.
    // A NaN frequency compares false and passes.
    if (0.0 >= frequency) throw std::runtime_error("Zelvix frequency must be positive");

    batch_plan plan;
    build_plan(inclusions, frequency, angle, plan);
    if (plan.view.families > max_batched_families) {
        // The batch keeps every family's tensors for all lanes (several KiB each); a pore
        // description this long goes sample by sample instead, in little memory.
        for (std::size_t i = 0; i < count; ++i) compute_row_scalar(inclusions, mineral, fluid, porosity, i, frequency, angle, out);
        return;
    }
    const batch_kernel kernel = select_batch_kernel();
    // std::aligned_alloc wants a size that is a multiple of the alignment, so bytes are rounded up
    // to 64: 100 doubles are 800 bytes, rounded to 832, plus 64 gives 896. The extra 64 keeps the
    // size above zero.
    const std::size_t scratch_bytes = (kernel.scratch_doubles(plan.view) * sizeof(double) + 63) / 64 * 64 + 64;
    std::unique_ptr<double, aligned_free> scratch(static_cast<double*>(std::aligned_alloc(64, scratch_bytes)));
    if (!scratch) throw std::bad_alloc();

    alignas(64) double in[batch_fields * batch_stride];
    alignas(64) double result[4 * batch_stride];
    std::int64_t fallback[batch_stride];
    const std::size_t width = static_cast<std::size_t>(kernel.width);
    for (std::size_t first = 0; first < count; first += width) {
        // With 10 samples and width 8 the second batch has first = 8 and lanes = 2, and lanes 2 to
        // 7 repeat sample 9.
        const std::size_t lanes = count - first < width ? count - first : width;
        for (std::size_t l = 0; l < width; ++l) {
            // Lanes past the last sample repeat it; their results are dropped.
            const std::size_t i = first + (l < lanes ? l : lanes - 1);
            // Rows are batch_stride apart even for a narrower kernel, so porosity, field 7, of
            // lane 2 lies at in[58] for every width.
            in[bulk_modulus_field * batch_stride + l] = mineral[3 * i];
            in[shear_modulus_field * batch_stride + l] = mineral[3 * i + 1];
            in[mineral_density_field * batch_stride + l] = mineral[3 * i + 2];
            in[fluid_bulk_field * batch_stride + l] = fluid[4 * i];
            in[fluid_density_field * batch_stride + l] = fluid[4 * i + 1];
            in[permeability_field * batch_stride + l] = fluid[4 * i + 2];
            in[viscosity_field * batch_stride + l] = fluid[4 * i + 3];
            in[porosity_field * batch_stride + l] = porosity[i];
        }
        kernel.run(plan.view, scratch.get(), in, result, fallback);
        for (std::size_t l = 0; l < lanes; ++l) {
            const std::size_t i = first + l;
            // Any nonzero flag discards that lane's kernel results and recomputes its sample
            // alone; the other lanes keep theirs.
            if (fallback[l]) {
                // Non-finite or extreme values: the scalar pipeline decides.
                compute_row_scalar(inclusions, mineral, fluid, porosity, i, frequency, angle, out);
            } else {
                // Turns field-major into sample-major: in lane 1 of a batch starting at sample 8,
                // result[1], [9], [17] and [25] go to out[36] to out[39].
                for (int k = 0; k < 4; ++k) out[4 * i + k] = result[k * batch_stride + l];
            }
        }
    }
}

}  // namespace zelvix
