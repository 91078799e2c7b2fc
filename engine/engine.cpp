#include "engine/engine.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// SSE2 is part of every x86-64 processor; elsewhere the range checks run on plain doubles.
#if defined(__x86_64__) || defined(_M_X64)
#define ZELVIX_SSE2_RANGE_CHECKS 1
#include <emmintrin.h>
#endif

#include "core/attenuation.hpp"
#include "core/batch_pipeline.hpp"
#include "core/compute_sample.hpp"
#include "core/inclusion_set.hpp"
#include "core/kernel_choice.hpp"
#include "core/velocities.hpp"

namespace zelvix {

namespace {

constexpr double quiet_nan = std::numeric_limits<double>::quiet_NaN();

// Offsets tracked while walking the samples: the twelve inputs, then the two pore arrays.
constexpr int aspect_track = engine_inputs, fraction_track = engine_inputs + 1, tracks = engine_inputs + 2;

// Walks the sample shape in C order and keeps the byte offset of every input.
struct sample_cursor {
    int ndim = 0;
    const std::int64_t* shape = nullptr;
    const std::int64_t* strides[tracks] = {};
    std::int64_t index[engine_max_dims] = {};
    std::int64_t offset[tracks] = {};

    void seek(std::uint64_t flat) {
        for (int t = 0; t < tracks; ++t) offset[t] = 0;
        for (int d = ndim - 1; d >= 0; --d) {
            const std::uint64_t extent = static_cast<std::uint64_t>(shape[d]);
            index[d] = static_cast<std::int64_t>(flat % extent);
            flat /= extent;
            for (int t = 0; t < tracks; ++t) offset[t] += index[d] * strides[t][d];
        }
    }

    void next() {
        for (int d = ndim - 1; d >= 0; --d) {
            ++index[d];
            for (int t = 0; t < tracks; ++t) offset[t] += strides[t][d];
            if (index[d] < shape[d]) return;
            for (int t = 0; t < tracks; ++t) offset[t] -= strides[t][d] * shape[d];
            index[d] = 0;
        }
    }
};

// One sample of a chunk, gathered from the strided inputs.
struct chunk_sample {
    double value[engine_inputs];
    const char* aspect_ratios;
    const char* fractions;
};

// Everything one sample yields, from the batch or from the scalar path.
struct sample_outputs {
    double field[scalar_fields];
    std::complex<double> normal[3][3];  // Kelvin normal block
    std::complex<double> shear[3];      // Kelvin shear diagonal
    bool capped;
    bool indefinite;
};

inline double family_value(const char* base, std::int64_t stride, std::size_t family) {
    double v;
    std::memcpy(&v, base + static_cast<std::int64_t>(family) * stride, sizeof v);
    return v;
}

// Whether the real part of a TI stiffness (Kelvin form) is not positive definite: its normal
// block has the eigenvalues C11 - C12 = W66 and those of [[C11 + C12, sqrt2 C13], [sqrt2 C13,
// C33]]; the shear entries W44, W66 must be positive too.  The batch kernel decides the same
// way.  A non-finite stiffness is left to the not-finite tally.
bool indefinite(const tensor6c& c) {
    const double c11 = c(0, 0).real(), c33 = c(2, 2).real(), c13 = c(0, 2).real();
    const double w44 = c(3, 3).real(), w66 = c(5, 5).real();
    if (!(std::isfinite(c11) && std::isfinite(c33) && std::isfinite(c13) && std::isfinite(w44) && std::isfinite(w66)))
        return false;
    const double sum12 = 2.0 * c11 - w66;
    return !(w44 > 0.0 && w66 > 0.0 && sum12 > 0.0 && c33 > 0.0 && sum12 * c33 > 2.0 * (c13 * c13));
}

void tally(sample_tally& t, std::uint64_t flat) {
    if (t.count++ == 0 || static_cast<std::int64_t>(flat) < t.first) t.first = static_cast<std::int64_t>(flat);
}

void merge(sample_tally& into, const sample_tally& from) {
    if (from.count == 0) return;
    if (into.count == 0 || from.first < into.first) into.first = from.first;
    into.count += from.count;
}

// Samples per chunk: about a millisecond of work, so that threads share the load evenly and a
// Ctrl-C is seen quickly even for long pore descriptions.
std::size_t chunk_samples(std::size_t families) {
    const std::size_t per_family = 16384 / (families + 1);
    return std::clamp<std::size_t>(per_family, 16, 1024);
}

class worker {
public:
    worker(const engine_request& request, const engine_destination& destination, const batch_kernel& kernel)
        : request_(request), destination_(destination), kernel_(kernel) {
        const auto asked = [&](int field) { return destination.fields[field] != nullptr; };
        wanted_.thomsen_and_attenuation = asked(epsilon_field) || asked(delta_field) || asked(gamma_field) ||
                                          asked(inv_q_p_field) || asked(inv_q_sv_field) || asked(inv_q_sh_field);
        wanted_.full_stiffness = destination.stiffness != nullptr;
        cursor_.ndim = request.ndim;
        cursor_.shape = request.shape;
        for (int t = 0; t < engine_inputs; ++t) cursor_.strides[t] = request.inputs[t].strides;
        cursor_.strides[aspect_track] = request.pores.aspect_ratios.strides;
        cursor_.strides[fraction_track] = request.pores.fractions.strides;
    }

    void run_chunk(std::uint64_t first, std::size_t count);

    engine_report report;

private:
    void gather(std::uint64_t first, std::size_t count);
    std::uint32_t description_id(std::size_t j);
    void clear_descriptions(std::size_t count);
    const double* lane_fractions(const batch_plan& plan, const std::uint64_t* keys, std::size_t lanes);
    const batch_plan& plan_for(const chunk_sample& representative, std::int32_t con_mode, std::int32_t ani_mode);
    void run_group(const std::uint64_t* keys, std::size_t count, std::uint64_t first);
    void compute_scalar(const chunk_sample& s, sample_outputs& out);
    void finish(std::uint64_t flat, const sample_outputs& out, bool known_finite);
    void finish_invalid(std::uint64_t flat);
    void run_derivatives(const std::uint64_t* keys, std::size_t lanes, std::uint64_t first,
                         const chunk_sample& representative, std::int32_t con_mode, std::int32_t ani_mode,
                         const double* in, const std::int64_t* value_flags);

    const engine_request& request_;
    const engine_destination& destination_;
    const batch_kernel& kernel_;
    batch_outputs_wanted wanted_;
    sample_cursor cursor_;
    // The sine and cosine of the last velocity angle, which is often the same for every sample.
    double last_theta_ = 0.0, sin_theta_ = 0.0, cos_theta_ = 1.0, sin_2theta_ = 0.0;
    std::vector<chunk_sample> samples_;
    std::vector<std::uint64_t> keys_, sorted_keys_;  // group key << 32 | sample within the chunk
    std::vector<std::uint32_t> representative_;  // first sample of each description of the chunk
    // Open-addressing table of the chunk's descriptions by hash: slot -> id + 1 (0 empty).
    std::vector<std::uint64_t> slot_hash_;
    std::vector<std::uint32_t> slot_id_;
    batch_plan plan_;
    batch_plan shared_plans_[9];
    bool shared_plan_ready_[9] = {};
    batch_scratch scratch_;
    batch_plan derivative_plan_;
    std::vector<double> lane_fractions_;
    batch_scratch derivative_scratch_;
    inclusion_set scalar_set_{0.0, 0.0};
    std::vector<double> scalar_aspect_, scalar_fractions_;
};

void worker::gather(std::uint64_t first, std::size_t count) {
    samples_.resize(count);
    if (request_.ndim == 1) {
        // One axis (what most requests coalesce to): every input one strided run, read sample by
        // sample so that each sample's record is written whole.
        const char* p[engine_inputs];
        std::int64_t stride[engine_inputs];
        for (int t = 0; t < engine_inputs; ++t) {
            stride[t] = request_.inputs[t].strides[0];
            p[t] = request_.inputs[t].data + static_cast<std::int64_t>(first) * stride[t];
        }
        for (std::size_t j = 0; j < count; ++j)
            for (int t = 0; t < engine_inputs; ++t) {
                std::memcpy(&samples_[j].value[t], p[t], sizeof(double));
                p[t] += stride[t];
            }
        const pore_input& pores = request_.pores;
        const std::int64_t a_stride = pores.aspect_ratios.strides[0], f_stride = pores.fractions.strides[0];
        const char* a = pores.aspect_ratios.data + static_cast<std::int64_t>(first) * a_stride;
        const char* f = pores.fractions.data + static_cast<std::int64_t>(first) * f_stride;
        for (std::size_t j = 0; j < count; ++j, a += a_stride, f += f_stride) {
            samples_[j].aspect_ratios = a;
            samples_[j].fractions = f;
        }
        return;
    }
    cursor_.seek(first);
    for (std::size_t j = 0; j < count; ++j) {
        chunk_sample& s = samples_[j];
        for (int t = 0; t < engine_inputs; ++t)
            std::memcpy(&s.value[t], request_.inputs[t].data + cursor_.offset[t], sizeof(double));
        s.aspect_ratios = request_.pores.aspect_ratios.data + cursor_.offset[aspect_track];
        s.fractions = request_.pores.fractions.data + cursor_.offset[fraction_track];
        if (j + 1 < count) cursor_.next();
    }
}

// Each lane's fractions for the entries of a plan (a family entered twice when doubled).
const double* worker::lane_fractions(const batch_plan& plan, const std::uint64_t* keys, std::size_t lanes) {
    const pore_input& p = request_.pores;
    const std::size_t n = plan.view.entries, m = p.families;
    lane_fractions_.resize(n * batch_stride);
    for (std::size_t l = 0; l < static_cast<std::size_t>(kernel_.width); ++l) {
        const chunk_sample& s = samples_[static_cast<std::uint32_t>(keys[std::min(l, lanes - 1)])];
        for (std::size_t i = 0; i < n; ++i)
            lane_fractions_[i * batch_stride + l] = family_value(s.fractions, p.fraction_family_stride, i < m ? i : i - m);
    }
    return lane_fractions_.data();
}

void worker::clear_descriptions(std::size_t count) {
    representative_.clear();
    std::size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    slot_hash_.assign(slots, 0);
    slot_id_.assign(slots, 0);
}

// Samples of a chunk with bitwise equal descriptions share an id (and so their batches).
std::uint32_t worker::description_id(std::size_t j) {
    const chunk_sample& s = samples_[j];
    const pore_input& p = request_.pores;
    std::uint64_t hash = 1469598103934665603ull;
    for (std::size_t f = 0; f < p.families; ++f) {
        const double v = family_value(s.aspect_ratios, p.aspect_family_stride, f);
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        hash = (hash ^ bits) * 1099511628211ull;
        hash ^= hash >> 29;
    }
    const std::size_t mask = slot_hash_.size() - 1;
    std::size_t slot = static_cast<std::size_t>(hash) & mask;
    for (; slot_id_[slot] != 0; slot = (slot + 1) & mask) {
        const std::uint32_t id = slot_id_[slot] - 1;
        // Samples with descriptions of their own batch together where their aspect ratios
        // agree: the batch kernel takes each lane's fractions from the lane.
        const chunk_sample& known = samples_[representative_[id]];
        if (slot_hash_[slot] == hash &&
            (known.aspect_ratios == s.aspect_ratios ||
             same_description(known.aspect_ratios, p.aspect_family_stride, s.aspect_ratios, p.aspect_family_stride,
                              p.families)))
            return id;
    }
    // At most one description per sample: the table, twice the chunk, never fills.
    const std::uint32_t id = static_cast<std::uint32_t>(representative_.size());
    representative_.push_back(static_cast<std::uint32_t>(j));
    slot_hash_[slot] = hash;
    slot_id_[slot] = id + 1;
    return id;
}

const batch_plan& worker::plan_for(const chunk_sample& representative, std::int32_t con_mode,
                                   std::int32_t ani_mode) {
    const pore_input& p = request_.pores;
    const auto build = [&](batch_plan& plan) {
        plan_description(reinterpret_cast<const double*>(representative.aspect_ratios),
                         p.aspect_family_stride / static_cast<std::int64_t>(sizeof(double)),
                         reinterpret_cast<const double*>(representative.fractions),
                         p.fraction_family_stride / static_cast<std::int64_t>(sizeof(double)), p.families, con_mode,
                         ani_mode, wanted_, plan);
    };
    if (!p.shared) {
        build(plan_);
        return plan_;
    }
    const int mode = 3 * con_mode + ani_mode;
    if (!shared_plan_ready_[mode]) {
        build(shared_plans_[mode]);
        shared_plan_ready_[mode] = true;
    }
    return shared_plans_[mode];
}

void worker::compute_scalar(const chunk_sample& s, sample_outputs& out) {
    const double* v = s.value;
    const pore_input& p = request_.pores;
    scalar_set_.set_shares(v[connected_input], v[aligned_input]);
    scalar_aspect_.resize(p.families);
    scalar_fractions_.resize(p.families);
    for (std::size_t f = 0; f < p.families; ++f) {
        scalar_aspect_[f] = family_value(s.aspect_ratios, p.aspect_family_stride, f);
        scalar_fractions_[f] = family_value(s.fractions, p.fraction_family_stride, f);
    }
    scalar_set_.set_aspect_ratios(scalar_aspect_);
    scalar_set_.set_fractions(scalar_fractions_);

    const mineral_property mineral{v[bulk_modulus_input], v[shear_modulus_input], v[mineral_density_input]};
    const flow_fluid fluid{v[fluid_bulk_input], v[fluid_density_input], v[permeability_input], v[viscosity_input]};
    effective_medium medium;
    effective_stiffness(medium, scalar_set_, mineral, fluid, v[porosity_input], v[frequency_input]);
    const double theta = velocity_angle(scalar_set_, v[angle_input]);
    effective_properties props{};
    velocities_and_anisotropy(medium.stiffness, medium.density, theta, v[frequency_input], props);
    inverse_quality q{0.0, 0.0, 0.0};
    if (scalar_set_.con_mode != 0) q = inverse_quality_factors(medium.stiffness, theta);

    out.field[vp_field] = props.vp;
    out.field[vsv_field] = props.vsv;
    out.field[vsh_field] = props.vsh;
    out.field[density_field] = props.density;
    out.field[epsilon_field] = props.epsilon;
    out.field[delta_field] = props.delta;
    out.field[gamma_field] = props.gamma;
    out.field[inv_q_p_field] = q.p;
    out.field[inv_q_sv_field] = q.sv;
    out.field[inv_q_sh_field] = q.sh;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.normal[r][c] = medium.stiffness(r, c);
    for (int k = 0; k < 3; ++k) out.shear[k] = medium.stiffness(3 + k, 3 + k);
    out.capped = medium.capped;
    out.indefinite = indefinite(medium.stiffness);
}

// Writes every field the destination asks for; the stiffness in Voigt form: the normal block as
// it is, the shear diagonal halved (C44 = C2323).
void write_fields(const engine_destination& to, std::uint64_t flat, const sample_outputs& out) {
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

void write_nan(const engine_destination& to, std::uint64_t flat) {
    const std::size_t at = static_cast<std::size_t>(flat) * to.sample_stride + to.offset;
    for (int k = 0; k < scalar_fields; ++k)
        if (double* field = to.fields[k]) field[at] = quiet_nan;
    if (std::complex<double>* c = to.stiffness)
        std::fill(c + 36 * at, c + 36 * at + 36, std::complex<double>(quiet_nan, quiet_nan));
}

// The outputs of lane l of a kernel's result.
void lane_outputs(const double* result, std::size_t l, bool full_stiffness, sample_outputs& out) {
    const auto at = [&](int field) { return result[field * batch_stride + l]; };
    out.field[vp_field] = at(vp_output);
    out.field[vsv_field] = at(vsv_output);
    out.field[vsh_field] = at(vsh_output);
    out.field[density_field] = at(density_output);
    out.field[epsilon_field] = at(epsilon_output);
    out.field[delta_field] = at(delta_output);
    out.field[gamma_field] = at(gamma_output);
    out.field[inv_q_p_field] = at(inv_q_p_output);
    out.field[inv_q_sv_field] = at(inv_q_sv_output);
    out.field[inv_q_sh_field] = at(inv_q_sh_output);
    if (full_stiffness) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                out.normal[r][c] = {at(normal_block_output + 2 * (3 * r + c)),
                                    at(normal_block_output + 2 * (3 * r + c) + 1)};
        for (int k = 0; k < 3; ++k) out.shear[k] = {at(shear_diagonal_output + 2 * k), at(shear_diagonal_output + 2 * k + 1)};
    }
}

// known_finite: the batch kernel vouched for every output it computed.
void worker::finish(std::uint64_t flat, const sample_outputs& out, bool known_finite) {
    write_fields(destination_, flat, out);
    bool finite = true;
    for (int k = 0; k < scalar_fields; ++k)
        if (destination_.fields[k]) finite = finite && (known_finite || std::isfinite(out.field[k]));
    if (destination_.stiffness) {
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

void worker::finish_invalid(std::uint64_t flat) {
    write_nan(destination_, flat);
    for (std::size_t d = 0; d < request_.derivative_count; ++d) write_nan(request_.derivatives[d].destination, flat);
    tally(report.not_finite, flat);
}

// Samples of one group (same description and share modes) in batches of the kernel's width.
void worker::run_group(const std::uint64_t* keys, std::size_t count, std::uint64_t first) {
    const std::uint64_t group = keys[0] >> 32;
    const std::int32_t con_mode = static_cast<std::int32_t>((group & 15) / 3);
    const std::int32_t ani_mode = static_cast<std::int32_t>((group & 15) % 3);
    const chunk_sample& representative = samples_[representative_[group >> 4]];
    sample_outputs out;
    if (request_.pores.families > max_batched_families) {
        // The batch keeps every family's tensors for all lanes; a description this long goes
        // sample by sample instead, in little memory.
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint32_t j = static_cast<std::uint32_t>(keys[k]);
            compute_scalar(samples_[j], out);
            finish(first + j, out, false);
            for (std::size_t d = 0; d < request_.derivative_count; ++d)
                write_nan(request_.derivatives[d].destination, first + j);
        }
        return;
    }
    const batch_plan& plan = plan_for(representative, con_mode, ani_mode);
    double* scratch = scratch_.reserve(kernel_.scratch_doubles(plan.view));
    alignas(64) double in[batch_fields * batch_stride];
    alignas(64) double result[batch_outputs * batch_stride];
    std::int64_t flags[batch_stride];
    const std::size_t width = static_cast<std::size_t>(kernel_.width);
    for (std::size_t start = 0; start < count; start += width) {
        const std::size_t lanes = std::min(width, count - start);
        for (std::size_t l = 0; l < width; ++l) {
            // Lanes past the last sample repeat it; their results are dropped.
            const double* v = samples_[static_cast<std::uint32_t>(keys[start + std::min(l, lanes - 1)])].value;
            double* lane = in + l;
            lane[bulk_modulus_field * batch_stride] = v[bulk_modulus_input];
            lane[shear_modulus_field * batch_stride] = v[shear_modulus_input];
            lane[mineral_density_field * batch_stride] = v[mineral_density_input];
            lane[fluid_bulk_field * batch_stride] = v[fluid_bulk_input];
            lane[fluid_density_field * batch_stride] = v[fluid_density_input];
            lane[permeability_field * batch_stride] = v[permeability_input];
            lane[viscosity_field * batch_stride] = v[viscosity_input];
            lane[porosity_field * batch_stride] = v[porosity_input];
            lane[connected_share_field * batch_stride] = v[connected_input];
            lane[aligned_share_field * batch_stride] = v[aligned_input];
            lane[omega_field * batch_stride] = 6.283185307179586 * v[frequency_input];
            // Without aligned pores the medium is isotropic and the angle irrelevant.
            const double theta = velocity_angle(ani_mode, v[angle_input]);
            if (std::memcmp(&theta, &last_theta_, sizeof theta) != 0) {
                ::sincos(theta, &sin_theta_, &cos_theta_);
                sin_2theta_ = std::sin(theta + theta);
                last_theta_ = theta;
            }
            lane[sin_theta_field * batch_stride] = sin_theta_;
            lane[cos_theta_field * batch_stride] = cos_theta_;
            lane[sin_2theta_field * batch_stride] = sin_2theta_;
        }
        batch_plan_view view = plan.view;
        if (!request_.pores.shared) view.lane_fraction = lane_fractions(plan, keys + start, lanes);
        kernel_.run(view, scratch, in, result, flags);
        for (std::size_t l = 0; l < lanes; ++l) {
            const std::uint32_t j = static_cast<std::uint32_t>(keys[start + l]);
            if (flags[l] & lane_fallback) {
                // Non-finite or extreme values: the scalar pipeline decides.
                compute_scalar(samples_[j], out);
            } else {
                lane_outputs(result, l, plan.view.full_stiffness, out);
                out.capped = (flags[l] & lane_capped) != 0;
                out.indefinite = (flags[l] & lane_indefinite) != 0;
            }
            finish(first + j, out, !(flags[l] & lane_fallback));
        }
        if (request_.derivative_count) run_derivatives(keys + start, lanes, first, representative, con_mode, ani_mode, in, flags);
    }
}

// Every derivative direction for the lanes of one batch, whose value inputs are `in` and whose
// value pass flagged `value_flags`.
void worker::run_derivatives(const std::uint64_t* keys, std::size_t lanes, std::uint64_t first,
                             const chunk_sample& representative, std::int32_t con_mode, std::int32_t ani_mode,
                             const double* in, const std::int64_t* value_flags) {
    const pore_input& p = request_.pores;
    alignas(64) double lanes_in[batch_fields * batch_stride];
    alignas(64) double seeds[batch_fields * batch_stride];
    alignas(64) double values[batch_outputs * batch_stride];
    alignas(64) double derivative[batch_outputs * batch_stride];
    std::int64_t flags[batch_stride];
    const std::size_t width = static_cast<std::size_t>(kernel_.width);
    sample_outputs out;
    for (std::size_t d = 0; d < request_.derivative_count; ++d) {
        const engine_derivative& direction = request_.derivatives[d];
        // A share on the edge of its range is differentiated as a mixed share: the derivative
        // from inside the range, where the pores it counts exist.
        const std::int32_t con = direction.input == connected_input ? 1 : con_mode;
        const std::int32_t ani = direction.input == aligned_input ? 1 : ani_mode;
        plan_description(reinterpret_cast<const double*>(representative.aspect_ratios),
                         p.aspect_family_stride / static_cast<std::int64_t>(sizeof(double)),
                         reinterpret_cast<const double*>(representative.fractions),
                         p.fraction_family_stride / static_cast<std::int64_t>(sizeof(double)), p.families, con, ani,
                         wanted_, derivative_plan_, family_seed{direction.family, direction.aspect_ratio});
        double* scratch = derivative_scratch_.reserve(kernel_.derivative_scratch_doubles(derivative_plan_.view));
        std::copy(in, in + batch_fields * batch_stride, lanes_in);
        std::fill(seeds, seeds + batch_fields * batch_stride, 0.0);
        for (std::size_t l = 0; l < width; ++l) {
            const double* v = samples_[static_cast<std::uint32_t>(keys[std::min(l, lanes - 1)])].value;
            // The velocity angle of the pass's aligned mode, and its derivatives by the angle.
            const double theta = velocity_angle(ani, v[angle_input]);
            double s = 0.0, c = 1.0;
            ::sincos(theta, &s, &c);
            lanes_in[sin_theta_field * batch_stride + l] = s;
            lanes_in[cos_theta_field * batch_stride + l] = c;
            lanes_in[sin_2theta_field * batch_stride + l] = std::sin(theta + theta);
            const auto seed = [&](int field, double value) { seeds[field * batch_stride + l] = value; };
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
                case frequency_input: seed(omega_field, 6.283185307179586); break;
                case angle_input:
                    if (ani != 0) {
                        const double per_degree = 3.141592653589793 / 180.0;
                        seed(sin_theta_field, c * per_degree);
                        seed(cos_theta_field, -s * per_degree);
                        seed(sin_2theta_field, 2.0 * std::cos(theta + theta) * per_degree);
                    }
                    break;
                default: break;  // a pore family's number: seeded by the plan
            }
        }
        batch_plan_view view = derivative_plan_.view;
        if (!request_.pores.shared) view.lane_fraction = lane_fractions(derivative_plan_, keys, lanes);
        kernel_.run_derivative(view, scratch, lanes_in, seeds, values, derivative, flags);
        for (std::size_t l = 0; l < lanes; ++l) {
            const std::uint64_t flat = first + static_cast<std::uint32_t>(keys[l]);
            if ((value_flags[l] | flags[l]) & lane_fallback) {
                write_nan(direction.destination, flat);
                continue;
            }
            lane_outputs(derivative, l, derivative_plan_.view.full_stiffness, out);
            write_fields(direction.destination, flat, out);
        }
    }
}

void worker::run_chunk(std::uint64_t first, std::size_t count) {
    gather(first, count);
    keys_.clear();
    clear_descriptions(request_.pores.shared ? 0 : count);
    if (request_.pores.shared) representative_.push_back(0);
    const chunk_sample* previous = nullptr;
    std::uint32_t previous_id = 0;
    std::uint64_t previous_mode = 0, previous_shares[2] = {0, 0};
    bool one_group = true, have_shares = false;
    for (std::size_t j = 0; j < count; ++j) {
        const chunk_sample& s = samples_[j];
        const double* v = s.value;
        if (0.0 >= v[frequency_input]) {
            finish_invalid(first + j);
            continue;
        }
        std::uint32_t id = 0;
        if (!request_.pores.shared) {
            // Neighbours often read the same description: no hashing then.
            const bool same_as_previous = previous && s.aspect_ratios == previous->aspect_ratios;
            id = same_as_previous ? previous_id : description_id(j);
            previous = &s;
            previous_id = id;
        }
        // The shares are usually the same for every sample: their modes are then found once.
        std::uint64_t shares[2];
        std::memcpy(&shares[0], &v[connected_input], sizeof(double));
        std::memcpy(&shares[1], &v[aligned_input], sizeof(double));
        if (!have_shares || shares[0] != previous_shares[0] || shares[1] != previous_shares[1]) {
            have_shares = true;
            const std::uint64_t mode = 3 * share_mode(v[connected_input]) + share_mode(v[aligned_input]);
            one_group = one_group && (keys_.empty() || mode == previous_mode);
            previous_mode = mode;
            previous_shares[0] = shares[0];
            previous_shares[1] = shares[1];
        }
        keys_.push_back((static_cast<std::uint64_t>(id) << 36) | (previous_mode << 32) | j);
    }
    // Group by description and share modes; within a group the samples keep their order.  With
    // one description there are at most nine groups: a counting sort by mode.
    if (request_.pores.shared && one_group) {
        // Already one group, in order.
    } else if (request_.pores.shared) {
        std::size_t count_of[10] = {};
        for (const std::uint64_t key : keys_) ++count_of[((key >> 32) & 15) + 1];
        for (int m = 1; m < 10; ++m) count_of[m] += count_of[m - 1];
        sorted_keys_.resize(keys_.size());
        for (const std::uint64_t key : keys_) sorted_keys_[count_of[(key >> 32) & 15]++] = key;
        keys_.swap(sorted_keys_);
    } else {
        std::sort(keys_.begin(), keys_.end());
    }
    for (std::size_t start = 0; start < keys_.size();) {
        std::size_t end = start + 1;
        while (end < keys_.size() && (keys_[end] >> 32) == (keys_[start] >> 32)) ++end;
        run_group(keys_.data() + start, end - start, first);
        start = end;
    }
}

// The same request over the fewest axes: axes of extent 1 dropped, and neighbouring axes merged
// wherever every input steps through them as through one (contiguous or broadcast inputs over a
// C-ordered sample shape become a single axis).
template <class Request>
auto track_strides(Request& r, int track) -> decltype(&r.inputs[0].strides[0]) {
    if (track == aspect_track) return r.pores.aspect_ratios.strides;
    if (track == fraction_track) return r.pores.fractions.strides;
    return r.inputs[track].strides;
}

engine_request coalesced(const engine_request& request) {
    engine_request out = request;
    out.ndim = 0;
    for (int d = 0; d < request.ndim; ++d) {
        if (request.shape[d] == 1) continue;
        bool merge = out.ndim > 0;
        for (int t = 0; t < tracks && merge; ++t)
            merge = track_strides(out, t)[out.ndim - 1] == track_strides(request, t)[d] * request.shape[d];
        if (merge) {
            out.shape[out.ndim - 1] *= request.shape[d];
            for (int t = 0; t < tracks; ++t) track_strides(out, t)[out.ndim - 1] = track_strides(request, t)[d];
        } else {
            out.shape[out.ndim] = request.shape[d];
            for (int t = 0; t < tracks; ++t) track_strides(out, t)[out.ndim] = track_strides(request, t)[d];
            ++out.ndim;
        }
    }
    if (out.ndim == 0) {  // a single sample
        out.ndim = 1;
        out.shape[0] = 1;
        for (int t = 0; t < tracks; ++t) track_strides(out, t)[0] = 0;
    }
    return out;
}

}  // namespace

void run_engine(const engine_request& original, const engine_destination& destination,
                const std::function<bool()>& interrupted, engine_report& report) {
    std::uint64_t total = 1;
    for (int d = 0; d < original.ndim; ++d) total *= static_cast<std::uint64_t>(original.shape[d]);
    report = engine_report{};
    if (total == 0) return;
    const engine_request request = coalesced(original);

    const std::uint64_t chunk = chunk_samples(request.pores.families);
    const std::uint64_t chunks = (total + chunk - 1) / chunk;
    const std::size_t threads =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(static_cast<std::uint64_t>(std::max(request.threads, 1)), 1, chunks));
    const batch_kernel kernel = select_batch_kernel();

    std::vector<std::unique_ptr<worker>> workers;
    for (std::size_t t = 0; t < threads; ++t) workers.push_back(std::make_unique<worker>(request, destination, kernel));

    std::atomic<std::uint64_t> next_chunk{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finished_cv;
    std::size_t finished = 0;
    std::exception_ptr failure;

    const auto work = [&](worker& w, bool calling_thread) {
        try {
            while (!stop.load(std::memory_order_relaxed)) {
                const std::uint64_t c = next_chunk.fetch_add(1);
                if (c >= chunks) break;
                const std::uint64_t first = c * chunk;
                w.run_chunk(first, static_cast<std::size_t>(std::min(chunk, total - first)));
                if (calling_thread && interrupted()) {
                    report.interrupted = true;
                    stop = true;
                }
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!failure) failure = std::current_exception();
            stop = true;
        }
    };

    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            pool.emplace_back([&, t] {
                work(*workers[t], false);
                std::lock_guard<std::mutex> lock(mutex);
                ++finished;
                finished_cv.notify_one();
            });
        } catch (const std::system_error&) {
            // No more threads to be had (a process or memory limit): the ones running share
            // the chunks, with the same results.
            break;
        }
    }
    work(*workers[0], true);
    {
        // While the workers finish their last chunks, keep answering Ctrl-C.
        std::unique_lock<std::mutex> lock(mutex);
        while (finished < pool.size()) {
            finished_cv.wait_for(lock, std::chrono::milliseconds(50));
            if (finished < pool.size() && !stop) {
                lock.unlock();
                if (interrupted()) {
                    report.interrupted = true;
                    stop = true;
                }
                lock.lock();
            }
        }
    }
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);

    for (const auto& w : workers) {
        merge(report.capped, w->report.capped);
        merge(report.indefinite, w->report.indefinite);
        merge(report.not_finite, w->report.not_finite);
    }
}

namespace {

// Whether x lies outside the range or is not finite; the bounds' openness is a template
// argument.  NaN fails both comparisons; x - x is NaN for an infinity.  Bitwise, not
// short-circuit: no branch.
template <bool low_open, bool high_open, class T>
inline auto inside(T x, double low, double high) {
    const auto above_low = low_open ? x > low : x >= low;
    const auto below_high = high_open ? x < high : x <= high;
    return above_low & below_high & (x - x == 0.0);
}

template <bool low_open, bool high_open>
std::int64_t first_outside_in(const double* data, std::size_t count, double low, double high) {
    // Pairs of values, four per step, each pair giving a two-bit mask of the values inside (in
    // SSE2 registers on x86-64, where every processor has them); a block with a value outside
    // is then searched one by one.  The masks only pick the blocks to search, so both ways of
    // computing them find the same first value.
#if defined(ZELVIX_SSE2_RANGE_CHECKS)
    const __m128d lo = _mm_set1_pd(low), hi = _mm_set1_pd(high), zero = _mm_setzero_pd();
    const auto pair_inside = [&](const double* p) {
        const __m128d x = _mm_loadu_pd(p);
        const __m128d above = low_open ? _mm_cmpgt_pd(x, lo) : _mm_cmpge_pd(x, lo);
        const __m128d below = high_open ? _mm_cmplt_pd(x, hi) : _mm_cmple_pd(x, hi);
        const __m128d finite = _mm_cmpeq_pd(_mm_sub_pd(x, x), zero);
        return _mm_movemask_pd(_mm_and_pd(_mm_and_pd(above, below), finite));
    };
#else
    const auto pair_inside = [&](const double* p) {
        return static_cast<int>(inside<low_open, high_open>(p[0], low, high)) |
               static_cast<int>(inside<low_open, high_open>(p[1], low, high)) << 1;
    };
#endif
    constexpr std::size_t block = 256;
    for (std::size_t start = 0; start < count; start += block) {
        const std::size_t end = std::min(count, start + block);
        std::size_t i = start;
        int all_inside = 3;
        for (; i + 4 <= end; i += 4) all_inside &= pair_inside(data + i) & pair_inside(data + i + 2);
        bool found = all_inside != 3;
        for (; i < end; ++i) found = found || !inside<low_open, high_open>(data[i], low, high);
        if (!found) continue;
        for (i = start; i < end; ++i)
            if (!inside<low_open, high_open>(data[i], low, high)) return static_cast<std::int64_t>(i);
    }
    return -1;
}

}  // namespace

std::int64_t first_outside(const double* data, std::size_t count, double low, bool low_open, double high,
                           bool high_open) {
    if (low_open) return high_open ? first_outside_in<true, true>(data, count, low, high)
                                   : first_outside_in<true, false>(data, count, low, high);
    return high_open ? first_outside_in<false, true>(data, count, low, high)
                     : first_outside_in<false, false>(data, count, low, high);
}

std::int64_t first_row_sum_off_one(const double* data, std::size_t rows, std::size_t columns, double tolerance,
                                   double& sum) {
    for (std::size_t r = 0; r < rows; ++r) {
        double s = 0.0;
        for (std::size_t c = 0; c < columns; ++c) s += data[r * columns + c];
        if (!(std::fabs(s - 1.0) <= tolerance)) {
            sum = s;
            return static_cast<std::int64_t>(r);
        }
    }
    return -1;
}

}  // namespace zelvix
