/*
 * Turns a sample's shares into modes and stores its pore lists in the layout the aligned share
 * calls for. A later change of shares does not touch lists already stored, so both must then be
 * set again.
 */
#include "core/inclusion_set.hpp"

#include <algorithm>
#include <utility>

#include "core/concentrations.hpp"

namespace zelvix {

namespace {

// list followed by a second copy of itself (inserting a range of a vector into itself is
// not allowed, hence resize and copy).
void append_copy_of_itself(std::vector<double>& list) {
    const std::size_t n = list.size();
    list.resize(2 * n);
    // Both iterators are taken after the resize, which may reallocate and invalidate earlier ones.
    std::copy_n(list.begin(), n, list.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

std::int32_t share_mode(double share) {
    if (share == 0.0) return 0;
    if (share == 1.0) return 2;
    return 1;
}

inclusion_set::inclusion_set(double con, double any) { set_shares(con, any); }

void inclusion_set::set_shares(double con, double any) {
    per_inc_con = con;
    per_inc_any = any;
    con_mode = share_mode(con);
    ani_mode = share_mode(any);
}

void inclusion_set::set_aspect_ratios(std::vector<double> list) {
    const bool mixed = share_mode(per_inc_any) == 1;
    // Counted before the move, which takes the elements out of list.
    const std::size_t n = list.size();
    aspect_ratios = std::move(list);
    relax_time.assign(mixed ? 2 * n : n, pore_relaxation_time);
    if (mixed) append_copy_of_itself(aspect_ratios);
}

void inclusion_set::set_fractions(std::vector<double> list) {
    const bool mixed = share_mode(per_inc_any) == 1;
    const std::size_t n = list.size();
    fractions = std::move(list);
    if (!mixed) return;
    append_copy_of_itself(fractions);
    // With an aligned share of 0.25, fractions {0.1, 0.2} become {0.075, 0.15, 0.025, 0.05}, so
    // the total stays 0.3.
    for (std::size_t i = 0; i < n; ++i) fractions[i] = randomly_oriented_fraction(fractions[i], per_inc_any);
    for (std::size_t i = n; i < 2 * n; ++i) fractions[i] = aligned_fraction(fractions[i], per_inc_any);
}

}  // namespace zelvix
