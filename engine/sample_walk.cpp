/*
 * Turns a request's shape and byte strides into the positions from which a worker reads its
 * samples. The first function reduces the axes, applying one test to the engine inputs and both
 * pore arrays so that a single shape still serves them all. The second prepares one chunk: it sets
 * the base and step that worker::input relies on, plus per-sample description pointers when pores
 * are not shared. It must therefore run before a chunk's samples are grouped or computed.
 */
#include "engine/sample_walk.hpp"

#include <cstring>

#include "engine/worker.hpp"

namespace zelvix {

namespace {

// The strides of one track (an input or a pore array) of a request.
template <class Request>
auto track_strides(Request& r, int track) -> decltype(&r.inputs[0].strides[0]) {
    if (track == aspect_track) return r.pores.aspect_ratios.strides;
    if (track == fraction_track) return r.pores.fractions.strides;
    return r.inputs[track].strides;
}

}  // namespace

engine_request coalesced(const engine_request& request) {
    engine_request out = request;
    out.ndim = 0;
    for (int d = 0; d < request.ndim; ++d) {
        if (request.shape[d] == 1) continue;
        bool merge = out.ndim > 0;
        // Tracks must all agree, since they share one shape. With shape {3, 4} and strides {32,
        // 8}, 32 == 8 * 4, so the axes become one of extent 12 and stride 8; a broadcast track
        // passes as 0 == 0 * 4.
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
    // Keeping one axis of stride 0 lets read_chunk take its one-axis path here too.
    if (out.ndim == 0) {  // a single sample
        out.ndim = 1;
        out.shape[0] = 1;
        for (int t = 0; t < tracks; ++t) track_strides(out, t)[0] = 0;
    }
    return out;
}

void worker::read_chunk(std::uint64_t first, std::size_t count) {
    const pore_input& pores = request_.pores;
    if (!pores.shared) {
        aspect_at_.resize(count);
        fraction_at_.resize(count);
    }
    if (request_.ndim == 1) {
        // One axis (what most requests coalesce to): every input one strided run, read in place.
        for (int t = 0; t < engine_inputs; ++t) {
            step_[t] = request_.inputs[t].strides[0];
            base_[t] = request_.inputs[t].data + static_cast<std::int64_t>(first) * step_[t];
        }
        if (!pores.shared) {
            const std::int64_t a_stride = pores.aspect_ratios.strides[0], f_stride = pores.fractions.strides[0];
            const char* a = pores.aspect_ratios.data + static_cast<std::int64_t>(first) * a_stride;
            const char* f = pores.fractions.data + static_cast<std::int64_t>(first) * f_stride;
            for (std::size_t j = 0; j < count; ++j, a += a_stride, f += f_stride) {
                aspect_at_[j] = a;
                fraction_at_[j] = f;
            }
        }
        return;
    }
    // Any other shape: the varying inputs and the descriptions gathered in C order of the samples.
    for (int t = 0; t < engine_inputs; ++t) {
        if (uniform_[t]) {
            // The base is needed even here, because fill_uniform reads sample 0 through it.
            base_[t] = request_.inputs[t].data;
            step_[t] = 0;
        } else {
            // Resizing may move the column, so the base is taken afterwards, anew for each chunk.
            columns_[t].resize(count);
            base_[t] = reinterpret_cast<const char*>(columns_[t].data());
            step_[t] = sizeof(double);
        }
    }
    // One seek divides the flat index into axis indices; the later steps only add strides.
    cursor_.seek(first);
    for (std::size_t j = 0; j < count; ++j) {
        for (int k = 0; k < varying_count_; ++k) {
            const int t = varying_[k];
            // Byte strides need not leave a double aligned, hence the copy.
            std::memcpy(&columns_[t][j], request_.inputs[t].data + cursor_.offset[t], sizeof(double));
        }
        if (!pores.shared) {
            aspect_at_[j] = pores.aspect_ratios.data + cursor_.offset[aspect_track];
            fraction_at_[j] = pores.fractions.data + cursor_.offset[fraction_track];
        }
        if (j + 1 < count) cursor_.next();
    }
}

}  // namespace zelvix
