/*
 * Draws a one-line text progress bar on standard error and rewrites it in place with a carriage
 * return and an erase-line escape. Begin and Relabel set the label, ShowShare and the engine's
 * events set the percent, and Draw repaints only when the percent differs from the last one drawn.
 * Clear erases the line only if something was drawn since the last clear.
 */
#include "progress_bar.h"

#include <cstdio>

#include "cli.h"
#include "os.h"

namespace zrpack {

namespace {

constexpr int kBarWidth = 30;
// The label column is padded to kLabelWidth plus 8, leaving room for the "[i/n] " place before the
// name.
constexpr size_t kLabelWidth = 36;

}  // namespace

ProgressBar::ProgressBar(bool quiet) : enabled_(!quiet && os::StandardErrorIsTerminal()) {}

void ProgressBar::Attach(instcompress::TZRInstCompress& engine) {
    if (enabled_) engine.SetOnShowProgress(instcompress::TShowProgressEvent::Bind<&ProgressBar::Show>(this));
}

void ProgressBar::Begin(const std::string& name, size_t index, size_t count) {
    if (!enabled_) return;
    SetLabel(name, index, count);
    lastPercent_ = -1;
    Draw(0);
}

void ProgressBar::Relabel(const std::string& name, size_t index, size_t count) {
    if (!enabled_) return;
    SetLabel(name, index, count);
    Draw(lastPercent_);
}

void ProgressBar::ShowShare(int64_t done, int64_t total) {
    if (!enabled_) return;
    // Integer percent: for example, 3 of 7 bytes gives 42; a zero total counts as complete.
    auto percent = static_cast<int32_t>(total > 0 ? done * 100 / total : 100);
    if (percent != lastPercent_) Draw(percent);
}

void ProgressBar::SetLabel(const std::string& name, size_t index, size_t count) {
    std::string shown = Printable(name);
    char place[48];
    // index is zero-based but shown one-based, so index 0 of 4 appears as [1/4].
    std::snprintf(place, sizeof place, "[%zu/%zu] ", index + 1, count);
    std::string label = place;
    if (shown.size() > kLabelWidth) {
        // The cut falls between characters, not inside one.
        size_t cut = shown.size() - kLabelWidth + 3;
        while (cut < shown.size() && (static_cast<uint8_t>(shown[cut]) & 0xC0) == 0x80) ++cut;
        label.append("...").append(shown, cut);
    } else {
        label += shown;
    }
    label_ = std::move(label);
}

void ProgressBar::Show(int32_t& percentageDone) {
    if (percentageDone != lastPercent_) Draw(percentageDone);
}

void ProgressBar::Draw(int32_t percent) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    lastPercent_ = percent;
    // For example, 50 percent fills 15 of the 30 cells.
    int filled = percent * kBarWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kBarWidth - filled), '.');
    std::fprintf(stderr, "\r\033[K%-*s [%s] %3d%%", static_cast<int>(kLabelWidth + 8), label_.c_str(), bar.c_str(),
                 static_cast<int>(percent));
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::Clear() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace zrpack
