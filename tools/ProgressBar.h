#pragma once
// A one-line progress bar on stderr for long runs: drawn only when stderr
// is a terminal, and only once the run has taken a second, so short runs
// and redirected output stay clean.

#include <chrono>
#include <cstdint>

namespace QuorTool {

class ProgressBar {
public:
    // `total` bytes make the whole bar (0: the bar shows bytes only).
    explicit ProgressBar(int64_t total);
    // Redraws for `done` bytes when the bar is due.
    void Update(int64_t done);
    // Ends the line when a bar was drawn.
    void Finish();

private:
    static constexpr std::chrono::milliseconds kDelay{1000};
    static constexpr int kWidth = 40;

    bool Enabled;
    bool Drawn = false;
    int64_t Total;
    std::chrono::steady_clock::time_point Started;
};

}  // namespace QuorTool
