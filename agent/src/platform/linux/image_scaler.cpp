#include "platform/linux/image_scaler.hpp"

#include <algorithm>
#include <cmath>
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

}  // namespace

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
    rowSums_.resize(static_cast<std::size_t>(sourceWidth) * 4);
}

void ImageScaler::scale(const std::uint8_t* source, std::size_t sourceStride, std::uint8_t* target) {
    const std::size_t rowBytes = static_cast<std::size_t>(sourceWidth_) * 4;
    std::uint16_t* sums = rowSums_.data();
    for (int y = 0; y < targetHeight_; ++y) {
        // Rows first: the weighted sum of the covered source rows (at most 255 x 256, fits 16 bits).
        const std::uint16_t* rowWeights = &rows_.weights[static_cast<std::size_t>(y) * rows_.taps];
        const std::uint8_t* first = source + static_cast<std::size_t>(rows_.start[y]) * sourceStride;
        std::uint16_t w0 = rowWeights[0];
        for (std::size_t b = 0; b < rowBytes; ++b) sums[b] = static_cast<std::uint16_t>(first[b] * w0);
        for (int k = 1; k < rows_.taps; ++k) {
            std::uint16_t w = rowWeights[k];
            if (w == 0) continue;
            const std::uint8_t* row = first + static_cast<std::size_t>(k) * sourceStride;
            for (std::size_t b = 0; b < rowBytes; ++b) sums[b] = static_cast<std::uint16_t>(sums[b] + row[b] * w);
        }
        // Then columns, from the row sums, rounding once at the end.
        std::uint8_t* out = target + static_cast<std::size_t>(y) * targetWidth_ * 4;
        const int taps = columns_.taps;
        for (int x = 0; x < targetWidth_; ++x, out += 4) {
            const std::uint16_t* in = sums + static_cast<std::size_t>(columns_.start[x]) * 4;
            const std::uint16_t* weights = &columns_.weights[static_cast<std::size_t>(x) * taps];
            std::uint32_t acc[4] = {1u << 15, 1u << 15, 1u << 15, 1u << 15};
            for (int k = 0; k < taps; ++k, in += 4) {
                std::uint32_t w = weights[k];
                for (int c = 0; c < 4; ++c) acc[c] += in[c] * w;
            }
            for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>(acc[c] >> 16);
        }
    }
}

}  // namespace quorbit
