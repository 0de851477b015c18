// The progress bar on standard error, fed by the component's OnShowProgress.
// Drawn only when standard error is a terminal and --quiet was not given.
#pragma once

#include <cstdint>
#include <string>

#include "instcompress.h"

namespace zrpack {

class ProgressBar {
public:
    explicit ProgressBar(bool quiet);
    ~ProgressBar() { Clear(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Routes the engine's progress events here (nothing when not drawing).
    void Attach(instcompress::TZRInstCompress& engine);
    // A new item: its name and its place among count items.
    void Begin(const std::string& name, size_t index, size_t count);
    // For one bar over all items: names the item awaited now, keeping the
    // bar, which ShowShare sets to done of total bytes.
    void Relabel(const std::string& name, size_t index, size_t count);
    void ShowShare(int64_t done, int64_t total);
    // Removes the bar, so that ordinary output can follow.
    void Clear();

private:
    void SetLabel(const std::string& name, size_t index, size_t count);
    void Show(int32_t& percentageDone);
    void Draw(int32_t percent);

    bool enabled_;
    bool drawn_ = false;
    std::string label_;
    int32_t lastPercent_ = -1;
};

}  // namespace zrpack
