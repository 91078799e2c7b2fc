// The worker threads: chunks handed out by a shared counter, Ctrl-C polled on the calling
// thread, the threads' tallies merged at the end.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/kernel_choice.hpp"
#include "engine/engine.hpp"
#include "engine/outputs.hpp"
#include "engine/sample_walk.hpp"
#include "engine/worker.hpp"

namespace zelvix {

namespace {

// Samples per chunk: about a millisecond of work, so that threads share the load evenly and a
// Ctrl-C is seen quickly even for long pore descriptions.
std::size_t chunk_samples(std::size_t families) {
    const std::size_t per_family = 16384 / (families + 1);
    return std::clamp<std::size_t>(per_family, 16, 1024);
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

}  // namespace zelvix
