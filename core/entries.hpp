#pragma once
// How a pore description of n families becomes the entries the pipeline sums over, for the
// mode of the aligned share (0 none aligned, 1 mixed, 2 every pore aligned): with a mixed share
// every family is entered twice, entry i < n its randomly oriented copy and entry n + i its
// aligned copy, the family's fraction split between them.  The inclusion set and the plans of
// the engine's descriptions both follow it.

#include <cstddef>
#include <cstdint>

namespace zelvix {

// How an entry's fraction follows the aligned share: as it is, times (1 - share) for the
// randomly oriented copy of a family, times share for its aligned copy.
enum share_scaling : unsigned char { unscaled, random_copy, aligned_copy };

inline std::size_t entry_count(std::size_t families, std::int32_t ani_mode) {
    return ani_mode == 1 ? 2 * families : families;
}

inline std::size_t family_of_entry(std::size_t entry, std::size_t families) {
    return entry < families ? entry : entry - families;
}

inline share_scaling scaling_of_entry(std::size_t entry, std::size_t families, std::int32_t ani_mode) {
    if (ani_mode != 1) return unscaled;
    return entry < families ? random_copy : aligned_copy;
}

// Whether entry i of `entries` is randomly oriented, its tensors averaged over orientation: every
// entry in mode 0, none in mode 2, the first half in mode 1.
inline bool averaged_entry(std::size_t entry, std::size_t entries, std::int32_t ani_mode) {
    return ani_mode == 0 || (ani_mode == 1 && entry < entries / 2);
}

}  // namespace zelvix
