#pragma once
// Resizes pictures of 4-byte pixels: area averaging along an axis that shrinks (every source
// pixel counts by the share of it that a target pixel covers), linear interpolation along one
// that grows. All four bytes of a pixel are treated alike, so any 32-bit channel order works.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorbit {

class ImageScaler {
public:
    // Prepares the weights for one pair of sizes; nothing is redone while the sizes stay the same.
    void configure(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight);

    // `source` has rows of `sourceStride` bytes; `target` receives targetWidth x targetHeight
    // pixels in rows of targetWidth x 4 bytes.
    void scale(const std::uint8_t* source, std::size_t sourceStride, std::uint8_t* target);

    // Per target position along one axis: `taps` consecutive source positions from start[i],
    // weights in 1/256 that sum to 256.
    struct Axis {
        int taps = 0;
        std::vector<int> start;
        std::vector<std::uint16_t> weights;  // taps per target position
    };

    // Sixteen 16-bit lanes: the four channels of four neighbouring target pixels.
    using Lanes = std::uint16_t __attribute__((vector_size(32)));

private:
    int sourceWidth_ = 0, sourceHeight_ = 0, targetWidth_ = 0, targetHeight_ = 0;
    Axis columns_, rows_;
    // Columns in groups of four target pixels: their first source pixels, and per tap their
    // weights, each spread over its pixel's four lanes (16 per tap). Plain 16-bit values: the
    // standard allocator does not honour the lanes' 32-byte alignment, so they are loaded unaligned.
    std::vector<int> groupStarts_;
    std::vector<std::uint16_t> groupWeights_;
    std::vector<std::uint16_t> row_;  // one source-wide row, weighted over the rows' taps
};

}  // namespace quorbit
