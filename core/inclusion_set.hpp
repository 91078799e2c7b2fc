#pragma once
// Pore space of one sample: families of spheroidal pores, each with an aspect ratio, a share
// of the porosity and a relaxation time, plus the connected and aligned shares.

#include <cstdint>
#include <vector>

namespace zelvix {

// Mode of a share: 0 when it is exactly 0 (or -0), 2 when exactly 1, 1 (mixed) otherwise,
// NaN, negative values and values above 1 included.
std::int32_t share_mode(double share);

// Relaxation time of every pore family for fluid exchange, seconds.
constexpr double pore_relaxation_time = 1e-7;

struct inclusion_set {
    std::vector<double> aspect_ratios;
    std::vector<double> fractions;
    std::vector<double> relax_time;
    std::int32_t ani_mode = 0;  // 0 none aligned, 1 first half random / second half aligned, 2 all aligned
    std::int32_t con_mode = 0;  // 0 none connected, 1 connected and isolated, 2 all connected
    double per_inc_con = 0.0;   // share of connected pore volume
    double per_inc_any = 0.0;   // share of aligned pores

    inclusion_set(double per_inc_con, double per_inc_any);

    void set_shares(double per_inc_con, double per_inc_any);

    // Both list setters read per_inc_any: set the shares first.  When the aligned share is
    // mixed every family is entered twice, randomly oriented (first half) and aligned
    // (second half), its fraction split by (1 - per_inc_any) and per_inc_any.
    void set_aspect_ratios(std::vector<double> list);
    void set_fractions(std::vector<double> list);
};

}  // namespace zelvix
