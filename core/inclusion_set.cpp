/*
 * Expands per-family pore lists into the per-entry lists, whose length and split follow the
 * aligned share held at the time of each call.
 */
#include "core/inclusion_set.hpp"

#include "core/concentrations.hpp"

namespace zelvix {

std::int32_t share_mode(double share) {
    if (share == 0.0) return 0;
    if (share == 1.0) return 2;
    return 1;
}

inclusion_set::inclusion_set(double con, double any) { set_shares(con, any); }

// Lists already stored are not rebuilt, so after the aligned share changes both have to be set
// again.
void inclusion_set::set_shares(double con, double any) {
    per_inc_con = con;
    per_inc_any = any;
    con_mode = share_mode(con);
    ani_mode = share_mode(any);
}

// Both lists are the entries of core/entries.hpp for the mode of the current aligned share.
void inclusion_set::set_aspect_ratios(std::vector<double> list) {
    const std::int32_t mode = share_mode(per_inc_any);
    const std::size_t n = list.size(), entries = entry_count(n, mode);
    aspect_ratios.resize(entries);
    // With a mixed share {0.1, 0.01} becomes {0.1, 0.01, 0.1, 0.01}.
    for (std::size_t i = 0; i < entries; ++i) aspect_ratios[i] = list[family_of_entry(i, n)];
    // Overwrites any relaxation times set earlier, keeping one per entry.
    relax_time.assign(entries, pore_relaxation_time);
}

void inclusion_set::set_fractions(std::vector<double> list) {
    const std::int32_t mode = share_mode(per_inc_any);
    const std::size_t n = list.size(), entries = entry_count(n, mode);
    fractions.resize(entries);
    // At an aligned share of 0.25, a fraction of 0.02 splits into 0.015 random and 0.005 aligned.
    for (std::size_t i = 0; i < entries; ++i)
        fractions[i] = split_fraction(list[family_of_entry(i, n)], scaling_of_entry(i, n, mode), per_inc_any);
}

}  // namespace zelvix
