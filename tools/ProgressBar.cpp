/*
 * Redraws one stderr line in place, using a carriage return, as a run reports its bytes. Update
 * draws nothing until the delay since construction has passed, then marks that it drew. Finish
 * acts on that mark alone, so a run that drew nothing ends without a stray line.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "ToolFiles.h"

namespace QuorTool {

ProgressBar::ProgressBar(int64_t total)
    : Enabled(StderrIsTerminal()), Total(total), Started(std::chrono::steady_clock::now()) {}

void ProgressBar::Update(int64_t done) {
    if (!Enabled || std::chrono::steady_clock::now() - Started < kDelay) return;
    constexpr double kBytesPerMegabyte = 1e6;
    if (Total > 0) {
        // Payload bytes only approach the file's length: the bar stops short of full until the end.
        const double fraction = std::min(0.99, static_cast<double>(done) / static_cast<double>(Total));
        // At 50 of 200 bytes the fraction is 0.25: 10 cells are filled and 30 spaces pad the rest.
        const int filled = static_cast<int>(fraction * kWidth);
        std::fprintf(stderr, "\r[%s%s] %3d%%  %.1f MB", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), static_cast<int>(fraction * 100),
                     static_cast<double>(done) / kBytesPerMegabyte);
    } else {
        std::fprintf(stderr, "\r%.1f MB", static_cast<double>(done) / kBytesPerMegabyte);
    }
    std::fflush(stderr);
    Drawn = true;
}

void ProgressBar::Finish() {
    if (!Drawn) return;
    std::fprintf(stderr, "\r[%s] 100%%\n", std::string(kWidth, '#').c_str());
    std::fflush(stderr);
    Drawn = false;
}

}  // namespace QuorTool
