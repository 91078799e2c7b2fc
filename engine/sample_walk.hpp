#pragma once
// Walking the sample shape: the byte offset of every strided input at each sample, in C order,
// over the fewest axes the inputs allow.

#include <cstdint>

#include "engine/engine.hpp"

namespace zelvix {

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

// The same request over the fewest axes: axes of extent 1 dropped, and neighbouring axes merged
// wherever every input steps through them as through one (contiguous or broadcast inputs over a
// C-ordered sample shape become a single axis).
engine_request coalesced(const engine_request& request);

}  // namespace zelvix
