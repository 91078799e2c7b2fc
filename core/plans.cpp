#include "core/plans.hpp"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "core/batch_kernel.hpp"
#include "core/entries.hpp"
#include "core/spheroid_green.hpp"

namespace zelvix {

namespace {

// Fills the distinct families and the view from the plan's entry lists.  Entries marked in
// plan.aspect_seed (a derivative pass with respect to one family's aspect ratio) get a family
// of their own, whose geometry carries its derivative, even where another family has the same
// aspect ratio.
void finish_plan(std::int32_t con_mode, std::int32_t ani_mode, const batch_outputs_wanted& wanted, batch_plan& plan) {
    const bool seeded = !plan.aspect_seed.empty();
    std::uint32_t seeded_family = 0;
    bool seeded_family_made = false;
    const std::size_t n = plan.aspect_ratio.size();
    plan.family_of.resize(n);
    plan.averaged.resize(n);
    plan.geometry.clear();
    // Distinct aspect ratios by bit pattern: a scan for short descriptions (no allocation), a
    // hash beyond, so that planning stays linear in the number of entries.
    constexpr std::size_t scanned_entries = 32;
    std::unordered_map<std::uint64_t, std::uint32_t> family_index;
    if (n > scanned_entries) family_index.reserve(n);
    std::uint64_t scanned_bits[scanned_entries];
    for (std::size_t i = 0; i < n; ++i) {
        const double alpha = plan.aspect_ratio[i];
        plan.averaged[i] = averaged_entry(i, n, ani_mode);
        // The randomly oriented and the aligned copy of a family share its Green's tensor and
        // its un-averaged tensors.
        std::uint64_t bits = 0;
        std::memcpy(&bits, &alpha, sizeof bits);
        const std::uint32_t next = static_cast<std::uint32_t>(plan.geometry.size());
        std::uint32_t family = next;
        if (seeded && plan.aspect_seed[i] != 0.0) {
            if (!seeded_family_made) {
                seeded_family = next;
                seeded_family_made = true;
                spheroid_geometry g, derivative;
                spheroid_geometry_with_derivative(alpha, g, derivative);
                plan.geometry.push_back(g);
                plan.geometry_seed.resize(plan.geometry.size());
                plan.geometry_seed.back() = derivative;
            }
            plan.family_of[i] = seeded_family;
            continue;
        }
        if (n <= scanned_entries) {
            for (std::uint32_t f = 0; f < next; ++f)
                if (!(seeded_family_made && f == seeded_family) && scanned_bits[f] == bits) {
                    family = f;
                    break;
                }
            if (family == next) scanned_bits[next] = bits;
        } else {
            family = family_index.try_emplace(bits, next).first->second;
        }
        if (family == next) plan.geometry.push_back(spheroid_geometry_of(alpha));
        plan.family_of[i] = family;
    }
    if (seeded) plan.geometry_seed.resize(plan.geometry.size());  // no derivative for the others
    batch_plan_view& v = plan.view;
    v.entries = n;
    v.families = plan.geometry.size();
    v.con_mode = con_mode;
    v.ani_mode = ani_mode;
    v.thomsen_and_attenuation = wanted.thomsen_and_attenuation;
    v.full_stiffness = wanted.full_stiffness;
    v.aspect_ratio = plan.aspect_ratio.data();
    v.fraction = plan.fraction.data();
    v.lane_fraction = nullptr;
    v.scaling = plan.scaling.data();
    v.relax_time = plan.relax_time.data();
    v.family_of = plan.family_of.data();
    v.averaged = plan.averaged.data();
    v.geometry = plan.geometry.data();
    v.fraction_seed = plan.fraction_seed.empty() ? nullptr : plan.fraction_seed.data();
    v.aspect_seed = seeded ? plan.aspect_seed.data() : nullptr;
    v.geometry_seed = seeded ? plan.geometry_seed.data() : nullptr;
}

}  // namespace

bool same_description(const char* a, std::ptrdiff_t a_stride, const char* b, std::ptrdiff_t b_stride,
                      std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, a += a_stride, b += b_stride)
        if (std::memcmp(a, b, sizeof(double)) != 0) return false;
    return true;
}

void plan_inclusion_set(const inclusion_set& inclusions, batch_plan& plan, const batch_outputs_wanted& wanted) {
    const std::size_t n = inclusions.fractions.size();
    if (inclusions.aspect_ratios.size() != n || inclusions.relax_time.size() != n)
        throw std::invalid_argument("inclusion set lists have unequal lengths");
    plan.aspect_ratio.assign(inclusions.aspect_ratios.begin(), inclusions.aspect_ratios.end());
    plan.fraction.assign(inclusions.fractions.begin(), inclusions.fractions.end());
    plan.relax_time.assign(inclusions.relax_time.begin(), inclusions.relax_time.end());
    plan.scaling.assign(n, unscaled);
    plan.fraction_seed.clear();
    plan.aspect_seed.clear();
    plan.geometry_seed.clear();
    finish_plan(inclusions.con_mode, inclusions.ani_mode, wanted, plan);
}

void plan_description(const double* aspect_ratios, std::ptrdiff_t aspect_stride, const double* fractions,
                      std::ptrdiff_t fraction_stride, std::size_t families, std::int32_t con_mode,
                      std::int32_t ani_mode, const batch_outputs_wanted& wanted, batch_plan& plan,
                      family_seed seed) {
    const std::size_t n = entry_count(families, ani_mode);
    plan.aspect_ratio.resize(n);
    plan.fraction.resize(n);
    plan.scaling.resize(n);
    plan.relax_time.assign(n, pore_relaxation_time);
    for (std::size_t i = 0; i < n; ++i) {
        const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(family_of_entry(i, families));
        plan.aspect_ratio[i] = aspect_ratios[j * aspect_stride];
        plan.fraction[i] = fractions[j * fraction_stride];
        plan.scaling[i] = scaling_of_entry(i, families, ani_mode);
    }
    // A family's fraction or aspect ratio seeds its entries (both copies of a doubled family).
    plan.fraction_seed.clear();
    plan.aspect_seed.clear();
    plan.geometry_seed.clear();
    if (seed.family >= 0) {
        std::vector<double>& seeds = seed.aspect_ratio ? plan.aspect_seed : plan.fraction_seed;
        seeds.assign(n, 0.0);
        for (std::size_t i = 0; i < n; ++i)
            if (family_of_entry(i, families) == static_cast<std::size_t>(seed.family)) seeds[i] = 1.0;
    }
    finish_plan(con_mode, ani_mode, wanted, plan);
}

}  // namespace zelvix
