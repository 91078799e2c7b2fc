// A chunk's samples grouped by pore description and share modes (the batches of a group share
// one plan), and the plans themselves: one per description, or per share mode when every sample
// shares the description.
#include <algorithm>
#include <cstring>

#include "core/plans.hpp"
#include "core/entries.hpp"
#include "core/inclusion_set.hpp"
#include "engine/outputs.hpp"
#include "engine/worker.hpp"

namespace zelvix {

// Each lane's fractions for the entries of a plan (core/entries.hpp).
const double* worker::lane_fractions(const batch_plan& plan, const std::uint64_t* keys, std::size_t lanes) {
    const pore_input& p = request_.pores;
    const std::size_t n = plan.view.entries, m = p.families;
    lane_fractions_.resize(n * batch_stride);
    for (std::size_t l = 0; l < static_cast<std::size_t>(kernel_.width); ++l) {
        const char* f = fractions(static_cast<std::uint32_t>(keys[std::min(l, lanes - 1)]));
        for (std::size_t i = 0; i < n; ++i)
            lane_fractions_[i * batch_stride + l] = family_value(f, p.fraction_family_stride, family_of_entry(i, m));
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
    const char* aspect = aspect_ratios(j);
    const pore_input& p = request_.pores;
    std::uint64_t hash = 1469598103934665603ull;
    for (std::size_t f = 0; f < p.families; ++f) {
        const double v = family_value(aspect, p.aspect_family_stride, f);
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
        const char* known = aspect_ratios(representative_[id]);
        if (slot_hash_[slot] == hash &&
            (known == aspect ||
             same_description(known, p.aspect_family_stride, aspect, p.aspect_family_stride, p.families)))
            return id;
    }
    // At most one description per sample: the table, twice the chunk, never fills.
    const std::uint32_t id = static_cast<std::uint32_t>(representative_.size());
    representative_.push_back(static_cast<std::uint32_t>(j));
    slot_hash_[slot] = hash;
    slot_id_[slot] = id + 1;
    return id;
}

const batch_plan& worker::plan_for(std::size_t representative, std::int32_t con_mode, std::int32_t ani_mode) {
    const pore_input& p = request_.pores;
    const auto build = [&](batch_plan& plan) {
        plan_description(reinterpret_cast<const double*>(aspect_ratios(representative)),
                         p.aspect_family_stride / static_cast<std::int64_t>(sizeof(double)),
                         reinterpret_cast<const double*>(fractions(representative)),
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

void worker::run_chunk(std::uint64_t first, std::size_t count) {
    read_chunk(first, count);
    const bool shared = request_.pores.shared;
    if (shared && uniform_[frequency_input] && uniform_[connected_input] && uniform_[aligned_input]) {
        // The call's samples share one description, their shares and their frequency: the
        // chunk is one group, in order.
        if (0.0 >= input(frequency_input, 0)) {
            for (std::size_t j = 0; j < count; ++j) finish_invalid(first + j);
            return;
        }
        representative_.assign(1, 0);
        for (std::size_t j = in_order_.size(); j < count; ++j) in_order_.push_back(j);
        const std::uint64_t mode = 3 * share_mode(input(connected_input, 0)) + share_mode(input(aligned_input, 0));
        run_group(mode, in_order_.data(), count, first);
        return;
    }
    keys_.clear();
    clear_descriptions(shared ? 0 : count);
    if (shared) representative_.push_back(0);
    std::size_t previous = count;  // the last sample computed, none yet
    std::uint32_t previous_id = 0;
    std::uint64_t previous_mode = 0, previous_shares[2] = {0, 0};
    bool one_group = true, have_shares = false;
    for (std::size_t j = 0; j < count; ++j) {
        if (0.0 >= input(frequency_input, j)) {
            finish_invalid(first + j);
            continue;
        }
        std::uint32_t id = 0;
        if (!shared) {
            // Neighbours often read the same description: no hashing then.
            const bool same_as_previous = previous < count && aspect_ratios(j) == aspect_ratios(previous);
            id = same_as_previous ? previous_id : description_id(j);
            previous_id = id;
        }
        previous = j;
        // The shares are usually the same for every sample: their modes are then found once.
        const double connected = input(connected_input, j), aligned = input(aligned_input, j);
        std::uint64_t shares[2];
        std::memcpy(&shares[0], &connected, sizeof(double));
        std::memcpy(&shares[1], &aligned, sizeof(double));
        if (!have_shares || shares[0] != previous_shares[0] || shares[1] != previous_shares[1]) {
            have_shares = true;
            const std::uint64_t mode = 3 * share_mode(connected) + share_mode(aligned);
            one_group = one_group && (keys_.empty() || mode == previous_mode);
            previous_mode = mode;
            previous_shares[0] = shares[0];
            previous_shares[1] = shares[1];
        }
        keys_.push_back((static_cast<std::uint64_t>(id) << 36) | (previous_mode << 32) | j);
    }
    // Group by description and share modes; within a group the samples keep their order.  With
    // one description there are at most nine groups: a counting sort by mode.
    if (shared && one_group) {
        // Already one group, in order.
    } else if (shared) {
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
        run_group(keys_[start] >> 32, keys_.data() + start, end - start, first);
        start = end;
    }
}

}  // namespace zelvix
