#include "platform/linux/image_scaler.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace quorbit {
namespace {

using Contributions = std::vector<std::pair<int, double>>;  // source position, share

// The source pixels a target pixel covers when shrinking, each by the share of it covered.
Contributions areaContributions(int i, int n, int m) {
    double from = static_cast<double>(i) * n / m, to = static_cast<double>(i + 1) * n / m;
    Contributions out;
    for (int s = static_cast<int>(from); s < n && s < to; ++s) {
        double overlap = std::min(to, s + 1.0) - std::max(from, static_cast<double>(s));
        if (overlap > 1e-9) out.push_back({s, overlap / (to - from)});
    }
    return out;
}

// The two nearest source pixels when growing (pixel centres aligned).
Contributions linearContributions(int i, int n, int m) {
    double centre = std::clamp((i + 0.5) * n / m - 0.5, 0.0, n - 1.0);
    int s = static_cast<int>(centre);
    double fraction = centre - s;
    if (s + 1 >= n || fraction < 1e-9) return {{s, 1.0}};
    return {{s, 1.0 - fraction}, {s + 1, fraction}};
}

ImageScaler::Axis scaleAxis(int n, int m) {
    std::vector<Contributions> all(static_cast<std::size_t>(m));
    int taps = 1;
    for (int i = 0; i < m; ++i) {
        all[i] = m < n ? areaContributions(i, n, m) : linearContributions(i, n, m);
        taps = std::max(taps, all[i].back().first - all[i].front().first + 1);
    }
    taps = std::min(taps, n);
    ImageScaler::Axis axis;
    axis.taps = taps;
    axis.start.resize(static_cast<std::size_t>(m));
    axis.weights.assign(static_cast<std::size_t>(m) * taps, 0);
    for (int i = 0; i < m; ++i) {
        // Every position gets the same number of taps so the inner loops have a fixed length;
        // the window is moved inside the source and unused taps weigh nothing.
        int start = std::min(all[i].front().first, n - taps);
        axis.start[i] = start;
        std::uint16_t* weights = &axis.weights[static_cast<std::size_t>(i) * taps];
        int sum = 0, largest = 0;
        for (auto [s, share] : all[i]) {
            int k = s - start;
            weights[k] = static_cast<std::uint16_t>(std::lround(share * 256));
            sum += weights[k];
            if (weights[k] > weights[largest]) largest = k;
        }
        weights[largest] = static_cast<std::uint16_t>(weights[largest] + 256 - sum);  // exact unity gain
    }
    return axis;
}

// The per-pixel loops of every mirror frame, in a wider-vector copy too where the processor has
// one (chosen once at load time). Not under ThreadSanitizer: the choosing code runs before its
// runtime is up and would crash the program at load.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define QUORBIT_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUORBIT_VECTOR_CLONES
#endif

// The weighted sum of `taps` source rows from `first` (at most 255 x 256: fits 16 bits).
QUORBIT_VECTOR_CLONES void weighRows(const std::uint8_t* first, std::size_t stride, const std::uint16_t* weights,
                                     int taps, std::size_t bytes, std::uint16_t* sums) {
    for (std::size_t b = 0; b < bytes; ++b) sums[b] = static_cast<std::uint16_t>(first[b] * weights[0]);
    for (int k = 1; k < taps; ++k) {
        std::uint16_t w = weights[k];
        if (w == 0) continue;
        const std::uint8_t* row = first + static_cast<std::size_t>(k) * stride;
        for (std::size_t b = 0; b < bytes; ++b) sums[b] = static_cast<std::uint16_t>(sums[b] + row[b] * w);
    }
}

// The source rows that the next target row reads.
struct UpcomingRows {
    const std::uint8_t* first = nullptr;
    std::size_t stride = 0, bytes = 0;
    int count = 0;
};

// Four target pixels at a time in sixteen 16-bit lanes. A row sum times a weight needs 24 bits,
// so the sum's high and low bytes are weighted apart: each of those products fits in 16 bits, and
// so do their totals, as the weights add up to 256. Recombined, the result is the full-precision
// sum rounded once. `Taps` fixes the count of taps at compile time for the common ratios (the
// loops unrolled); 0 takes `anyTaps`. Meanwhile the upcoming rows are fetched from memory, a
// cache line per group, so the row pass that follows waits less for them.
template <int Taps>
QUORBIT_VECTOR_CLONES void weighColumns(const std::uint16_t* sums, const int* starts, const std::uint16_t* weights,
                                        int anyTaps, int width, std::uint8_t* out, const UpcomingRows& upcoming) {
    const int taps = Taps ? Taps : anyTaps;
    std::size_t fetched = 0;
    using Pixel = std::uint16_t __attribute__((vector_size(8)));
    using Bytes = std::uint8_t __attribute__((vector_size(16)));
    for (int x = 0; x < width; x += 4, starts += 4, weights += static_cast<std::size_t>(taps) * 16, out += 16) {
        if (fetched < upcoming.bytes) {
            for (int r = 0; r < upcoming.count; ++r) __builtin_prefetch(upcoming.first + r * upcoming.stride + fetched);
            fetched += 64;
        }
        ImageScaler::Lanes high = {}, low = {};
        for (int k = 0; k < taps; ++k) {
            Pixel p[4];
            for (int i = 0; i < 4; ++i) std::memcpy(&p[i], sums + static_cast<std::size_t>(starts[i] + k) * 4, sizeof(Pixel));
            ImageScaler::Lanes sum = __builtin_shufflevector(__builtin_shufflevector(p[0], p[1], 0, 1, 2, 3, 4, 5, 6, 7),
                                                             __builtin_shufflevector(p[2], p[3], 0, 1, 2, 3, 4, 5, 6, 7),
                                                             0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
            ImageScaler::Lanes weight;
            std::memcpy(&weight, weights + static_cast<std::size_t>(k) * 16, sizeof weight);
            high += (sum >> 8) * weight;
            low += (sum & 0xff) * weight;
        }
        Bytes pixels = __builtin_convertvector((high + (low >> 8) + 128) >> 8, Bytes);
        if (x + 4 <= width) std::memcpy(out, &pixels, sizeof pixels);  // a fixed size: one store
        else std::memcpy(out, &pixels, static_cast<std::size_t>(width - x) * 4);
    }
}

}  // namespace

void ImageScaler::configure(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight) {
    if (sourceWidth == sourceWidth_ && sourceHeight == sourceHeight_ && targetWidth == targetWidth_ &&
        targetHeight == targetHeight_)
        return;
    sourceWidth_ = sourceWidth;
    sourceHeight_ = sourceHeight;
    targetWidth_ = targetWidth;
    targetHeight_ = targetHeight;
    columns_ = scaleAxis(sourceWidth, targetWidth);
    rows_ = scaleAxis(sourceHeight, targetHeight);
    row_.resize(static_cast<std::size_t>(sourceWidth) * 4);
    // Pixels past the end of a row, up to the next group of four, repeat its last one; only the
    // real ones are stored.
    const int taps = columns_.taps, groups = (targetWidth + 3) / 4;
    groupStarts_.resize(static_cast<std::size_t>(groups) * 4);
    groupWeights_.assign(static_cast<std::size_t>(groups) * taps * 16, 0);
    for (int x = 0; x < groups * 4; ++x) {
        int real = std::min(x, targetWidth - 1);
        groupStarts_[x] = columns_.start[real];
        for (int k = 0; k < taps; ++k)
            for (int c = 0; c < 4; ++c)
                groupWeights_[(static_cast<std::size_t>(x / 4) * taps + k) * 16 + (x % 4) * 4 + c] =
                    columns_.weights[static_cast<std::size_t>(real) * taps + k];
    }
}

void ImageScaler::scale(const std::uint8_t* source, std::size_t sourceStride, std::uint8_t* target) {
    auto columns = columns_.taps == 2 ? weighColumns<2> : columns_.taps == 3 ? weighColumns<3> : weighColumns<0>;
    auto sourceRow = [&](int y) { return source + static_cast<std::size_t>(rows_.start[y]) * sourceStride; };
    for (int y = 0; y < targetHeight_; ++y) {
        weighRows(sourceRow(y), sourceStride, &rows_.weights[static_cast<std::size_t>(y) * rows_.taps], rows_.taps,
                  row_.size(), row_.data());
        UpcomingRows upcoming;
        if (y + 1 < targetHeight_) upcoming = {sourceRow(y + 1), sourceStride, row_.size(), rows_.taps};
        columns(row_.data(), groupStarts_.data(), groupWeights_.data(), columns_.taps, targetWidth_,
                target + static_cast<std::size_t>(y) * targetWidth_ * 4, upcoming);
    }
}

}  // namespace quorbit
