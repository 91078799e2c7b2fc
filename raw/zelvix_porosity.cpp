/*
 * Checks the caller's flat arrays, turns pore descriptions into inclusion sets and hands runs of
 * samples to compute_samples_batched, which writes four output values per sample. One entry point
 * takes a single description from the scenario table for the whole call. The other takes lists and
 * shares from the caller, decides from the counts how they map to samples, and groups consecutive
 * samples with equal descriptions into one batch. In both, the array checks come before the first
 * batch, and an inclusion set gets its shares before its lists.
 */
#include "raw/zelvix_porosity.hpp"

#include <cstring>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include "core/plans.hpp"
#include "core/inclusion_set.hpp"
#include "core/scenarios.hpp"
#include "raw/array_checks.hpp"
#include "raw/batched_samples.hpp"
#include "raw/scenario_number.hpp"

namespace zelvix {

namespace {

void require_writeable(const output_array& out) {
    if (!out.writeable) throw std::domain_error("array is not writeable");
}

// The last argument of each check is the number of values per sample, so n = 10 asks for 40, 30,
// 40 and 10 entries. The same strides appear in the pointer offsets of flush below and must change
// together with them.
void require_sample_arrays(const output_array& out, std::uint64_t n, const input_array& mineral,
                           const input_array& fluid, const input_array& phi) {
    require_length("out_np", out.size, n, 4);
    require_length("mineral_property_np", mineral.size, n, 3);
    require_length("fluid_property_np", fluid.size, n, 4);
    require_length("phi_vector_np", phi.size, n, 1);
}

// Owned copies of one description's two lists, so they can be moved into an inclusion set without
// touching the caller's arrays.
struct pore_lists {
    std::vector<double> aspect_ratios;
    std::vector<double> fractions;
};

// Copies the list of `count` entries at `offset` out of alpha_np and v_np.  A negative count
// is the error a too-large std::vector would give.
pore_lists copy_list(std::int32_t count, std::uint64_t offset, const input_array& alpha_np, const input_array& v_np) {
    if (count < 0) throw std::length_error("cannot create std::vector larger than max_size()");
    // The count is known to be non-negative here, so the cast keeps its value. Offset 5 with count
    // 3 copies entries 5, 6 and 7 and needs arrays reaching end = 8.
    const std::uint64_t end = offset + static_cast<std::uint64_t>(count);
    require_length("alpha_np", alpha_np.size, end, 1);
    require_length("v_np", v_np.size, end, 1);
    return {std::vector<double>(alpha_np.data + offset, alpha_np.data + end),
            std::vector<double>(v_np.data + offset, v_np.data + end)};
}

void require_at_least_one(const char* name, std::size_t size) {
    if (size == 0) throw std::invalid_argument(std::string(name) + " is empty; it must hold at least one entry");
}

// Bitwise equality of everything the pipeline reads from an inclusion set.
bool same_inclusion_set(const inclusion_set& a, const inclusion_set& b) {
    const auto same_list = [](const std::vector<double>& x, const std::vector<double>& y) {
        return x.size() == y.size() && same_description(reinterpret_cast<const char*>(x.data()), sizeof(double),
                                                        reinterpret_cast<const char*>(y.data()), sizeof(double),
                                                        x.size());
    };
    // Being bitwise, this lets a NaN match its own bits and keeps 0 and -0 apart. The aligned
    // share is not compared itself; the list setters read it, so its effect is looked for in
    // ani_mode and the lists.
    return a.con_mode == b.con_mode && a.ani_mode == b.ani_mode &&
           std::memcmp(&a.per_inc_con, &b.per_inc_con, sizeof(double)) == 0 &&
           same_list(a.aspect_ratios, b.aspect_ratios) && same_list(a.fractions, b.fractions) &&
           same_list(a.relax_time, b.relax_time);
}

enum class layout { shared_description, list_per_sample, list_and_shares_per_sample };

}  // namespace

int zelvix_porosity(output_array out_np, unsigned long dim, input_array mineral_property_np,
                    input_array fluid_property_np, input_array phi_vector_np, std::int32_t in_scenario,
                    double frequency, double angle_of_sym_plane, double per_inc_con, double per_inc_any) {
    require_writeable(out_np);
    require_sample_arrays(out_np, dim, mineral_property_np, fluid_property_np, phi_vector_np);

    // The row index is always in range: in_scenario 3 gives row 2, and 7 falls back to row 0.
    const scenario& chosen = scenario_table[select_scenario(in_scenario)];
    inclusion_set inclusions(per_inc_con, per_inc_any);
    inclusions.set_aspect_ratios(chosen.scenario_aspect_ratios);
    inclusions.set_fractions(chosen.scenario_fractions);

    // Every sample shares the pore description: SIMD batches.
    compute_samples_batched(inclusions, mineral_property_np.data, fluid_property_np.data, phi_vector_np.data, dim,
                            frequency, angle_of_sym_plane, out_np.data);
    return 0;
}

void zelvix_porosity_noscenario(output_array out_np, unsigned long out_N, input_array mineral_property_np,
                                input_array fluid_property_np, input_array phi_vector_np, input_array alpha_np,
                                input_array v_np, input_int_array alpha_size_np, unsigned long alpha_N,
                                double frequency, double angle, input_array inc_con_np, input_array inc_ani_np,
                                unsigned long inc_con_N) {
    require_writeable(out_np);

    // Initial set-up from list 0 and share pair 0, made on every call.
    require_at_least_one("alpha_size_np", alpha_size_np.size);
    // Entry 0 of both share arrays is read below whatever the layout, even when there are no
    // samples.
    require_at_least_one("inc_con_np", inc_con_np.size);
    require_at_least_one("inc_ani_np", inc_ani_np.size);
    // Runs before the layout is known, so a negative first length or arrays too short for list 0
    // raise an error even for out_N = 0.
    pore_lists lists = copy_list(alpha_size_np.data[0], 0, alpha_np, v_np);
    inclusion_set inclusions(inc_con_np.data[0], inc_ani_np.data[0]);
    inclusions.set_aspect_ratios(std::move(lists.aspect_ratios));
    inclusions.set_fractions(std::move(lists.fractions));

    const std::uint64_t n = out_N;
    layout chosen;
    // Tested first, so a single sample with one list and one share pair takes this path, although
    // its counts would fit the other two layouts as well.
    if (alpha_N == 1 && inc_con_N == 1) {
        chosen = layout::shared_description;
    } else if (inc_con_N == 1 && alpha_N == n) {
        chosen = layout::list_per_sample;
    } else if (inc_con_N == n && alpha_N == n && n > 0) {
        chosen = layout::list_and_shares_per_sample;
    } else {
        // With no samples, mismatched counts are not an error; they return quietly once the set-up
        // above has passed.
        if (n == 0) return;  // nothing to compute
        throw std::invalid_argument(
            "alpha_N = " + std::to_string(alpha_N) + " and inc_con_N = " + std::to_string(inc_con_N) +
            " match no layout for N = " + std::to_string(n) +
            " samples; accepted are alpha_N = 1 with inc_con_N = 1 (one description for all samples), "
            "alpha_N = N with inc_con_N = 1 (a list per sample) and alpha_N = N with inc_con_N = N "
            "(a list and a share pair per sample)");
    }

    require_sample_arrays(out_np, n, mineral_property_np, fluid_property_np, phi_vector_np);
    if (chosen != layout::shared_description) {
        // The loop below reads one length per sample, whereas the shared layout needs only entry
        // 0, which is already checked.
        require_length("alpha_size_np", alpha_size_np.size, n, 1);
        // Every list must lie within alpha_np and v_np; a negative length is raised later, when
        // its sample is reached, so the check stops there.
        std::uint64_t offset = 0;
        // The offset is a running sum, so lengths {2, 3, -1} check 2 and then 5 entries and stop.
        // Doing this ahead of the computation reports a short array before any row is written.
        for (std::size_t i = 0; i < n && alpha_size_np.data[i] >= 0; ++i) {
            offset += static_cast<std::uint64_t>(alpha_size_np.data[i]);
            require_length("alpha_np", alpha_np.size, offset, 1);
            require_length("v_np", v_np.size, offset, 1);
        }
    }
    if (chosen == layout::list_and_shares_per_sample) {
        require_length("inc_con_np", inc_con_np.size, n, 1);
        require_length("inc_ani_np", inc_ani_np.size, n, 1);
    }

    if (chosen == layout::shared_description) {
        compute_samples_batched(inclusions, mineral_property_np.data, fluid_property_np.data, phi_vector_np.data, n,
                                frequency, angle, out_np.data);
        return;
    }

    // A description per sample: consecutive samples with the same description run as one
    // batch, so a description gives the same rows whichever layout it came in.
    const auto flush = [&](const inclusion_set& set, std::size_t first, std::size_t end) {
        // Computes samples first up to but not including end. A run from 5 to 8 reads minerals
        // from entry 15 and fluids from entry 20, and writes rows from entry 20. An empty run
        // writes nothing.
        compute_samples_batched(set, mineral_property_np.data + 3 * first, fluid_property_np.data + 4 * first,
                                phi_vector_np.data + first, end - first, frequency, angle, out_np.data + 4 * first);
    };
    // Pending describes the samples from run_start up to the current one, and next is rebuilt for
    // each sample. Both start with share pair 0, which is why a list per sample needs no
    // set_shares call, even after swaps.
    inclusion_set pending = inclusions, next = inclusions;
    std::size_t run_start = 0;
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Rows before a negative list length are written before it is reported.
        if (alpha_size_np.data[i] < 0) flush(pending, run_start, i);
        // Shares first: both list setters read the aligned share.
        if (chosen == layout::list_and_shares_per_sample) next.set_shares(inc_con_np.data[i], inc_ani_np.data[i]);
        // Throws for a negative length, so the offset below only ever grows.
        lists = copy_list(alpha_size_np.data[i], offset, alpha_np, v_np);
        offset += static_cast<std::uint64_t>(alpha_size_np.data[i]);
        next.set_aspect_ratios(std::move(lists.aspect_ratios));
        next.set_fractions(std::move(lists.fractions));
        // Sample 0 always enters, flushing an empty run and making its own description pending.
        // For descriptions A, A, B the flushes are 0 to 0, then 0 to 2 at sample 2, and 2 to 3
        // after the loop.
        if (i == 0 || !same_inclusion_set(pending, next)) {
            flush(pending, run_start, i);
            // Next is left with the finished run's description, which the setters overwrite for
            // the following sample.
            std::swap(pending, next);
            run_start = i;
        }
    }
    // The loop flushes a run only when a different description follows, so the last one is still
    // waiting here.
    flush(pending, run_start, n);
}

}  // namespace zelvix
