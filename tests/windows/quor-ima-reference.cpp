// quor-ima-reference CHANNELS BLOCK_ALIGN < BLOCKS > PCM: decodes IMA ADPCM
// blocks as a WAVE file stores them (WAVE_FORMAT_IMA_ADPCM, an A_MS/ACM
// track's frames back to back) into 16-bit little-endian PCM by the IMA's
// reference algorithm, for the Wine tests: the ACM codec behind Windows' and
// Wine's ACM Wrapper follows it, while ffmpeg's decoder rounds each step's
// difference as (2n + 1) * step / 8 and so differs by a few units in most
// samples. A block: per channel its first sample (16 bits), step index and
// a reserved byte; then 4-byte words of 8 samples' nibbles, low nibble
// first, the channels' words in turn. Exit status 0, 2 for a usage error.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kIndexAdjust[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kStepSizes[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kLargestIndex = 88;
constexpr size_t kChannelHeaderSize = 4;
constexpr size_t kWordSize = 4;
constexpr int kSignBit = 8;

struct Channel {
    int Predictor = 0;
    int Index = 0;
};

// The reference's difference: the step's shifted parts that the nibble's bits select.
int16_t Expand(Channel& channel, int nibble) {
    const int step = kStepSizes[channel.Index];
    int difference = step >> 3;
    if (nibble & 4) difference += step;
    if (nibble & 2) difference += step >> 1;
    if (nibble & 1) difference += step >> 2;
    channel.Predictor += (nibble & kSignBit) ? -difference : difference;
    channel.Predictor = std::clamp(channel.Predictor, -32768, 32767);
    channel.Index = std::clamp(channel.Index + kIndexAdjust[nibble], 0, kLargestIndex);
    return static_cast<int16_t>(channel.Predictor);
}

void Put(std::vector<uint8_t>& output, int16_t sample) {
    output.push_back(static_cast<uint8_t>(sample & 0xFF));
    output.push_back(static_cast<uint8_t>((static_cast<uint16_t>(sample) >> 8) & 0xFF));
}

// One block, whole words only (a cut last block keeps what it holds).
void DecodeBlock(const uint8_t* block, size_t size, size_t channels, std::vector<uint8_t>& output) {
    std::vector<Channel> state(channels);
    std::vector<std::vector<int16_t>> samples(channels);
    for (size_t channel = 0; channel < channels; ++channel) {
        const uint8_t* header = block + kChannelHeaderSize * channel;
        state[channel].Predictor = static_cast<int16_t>(header[0] | header[1] << 8);
        state[channel].Index = std::clamp(static_cast<int>(header[2]), 0, kLargestIndex);
        samples[channel].push_back(static_cast<int16_t>(state[channel].Predictor));
    }
    for (size_t position = kChannelHeaderSize * channels; position + kWordSize * channels <= size;) {
        for (size_t channel = 0; channel < channels; ++channel, position += kWordSize) {
            for (size_t byte = 0; byte < kWordSize; ++byte) {
                samples[channel].push_back(Expand(state[channel], block[position + byte] & 0x0F));
                samples[channel].push_back(Expand(state[channel], block[position + byte] >> 4));
            }
        }
    }
    for (size_t index = 0; index < samples[0].size(); ++index) {
        for (size_t channel = 0; channel < channels; ++channel) Put(output, samples[channel][index]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const long channels = argc == 3 ? std::strtol(argv[1], nullptr, 10) : 0;
    const long blockAlign = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
    if (channels < 1 || channels > 8 || blockAlign < static_cast<long>(kChannelHeaderSize) * channels) {
        std::fprintf(stderr, "usage: quor-ima-reference CHANNELS BLOCK_ALIGN < BLOCKS > PCM\n");
        return 2;
    }
    std::vector<uint8_t> block(static_cast<size_t>(blockAlign));
    std::vector<uint8_t> output;
    size_t read = 0;
    while ((read = std::fread(block.data(), 1, block.size(), stdin)) >= kChannelHeaderSize * static_cast<size_t>(channels)) {
        output.clear();
        DecodeBlock(block.data(), read, static_cast<size_t>(channels), output);
        std::fwrite(output.data(), 1, output.size(), stdout);
        if (read < block.size()) break;
    }
    return 0;
}
