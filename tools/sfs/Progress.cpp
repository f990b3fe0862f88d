/*
 * Draws a bar on one terminal line, starting each drawing with a carriage return. Update turns
 * counts into whole percents and redraws only when that number changes, and Finish, which the
 * destructor also calls, blanks the line once.
 */
#include "tools/sfs/Progress.h"

#include <algorithm>
#include <cmath>

#include "platform/os/Console.h"

namespace zk::sfs {

std::string RenderProgressLine(const std::string& Label, int Percent, int Width) {
  Percent = std::clamp(Percent, 0, 100);
  Width = std::max(Width, 1);
  // Integer math: 45% of 30 gives 13 '#' and 17 '.'.
  const int filled = Percent * Width / 100;
  std::string line = Label + " [";
  line.append(static_cast<size_t>(filled), '#');
  line.append(static_cast<size_t>(Width - filled), '.');
  char number[8];
  // "] 100%" is 6 characters plus the terminator, so it fits in 8.
  std::snprintf(number, sizeof number, "] %3d%%", Percent);
  return line + number;
}

TProgressBar::TProgressBar(std::string Label, bool Wanted, std::FILE* Out)
    : FLabel(std::move(Label)), FOut(Out), FEnabled(Wanted && os::IsTerminal(Out)) {}

TProgressBar::~TProgressBar() {
  Finish();
}

void TProgressBar::Update(double Percent) {
  if (!FEnabled) return;
  if (!std::isfinite(Percent)) return;
  // Truncates, so 99.9 shows as 99; FShown starts at -1, so the first update always draws.
  const int shown = static_cast<int>(std::clamp(Percent, 0.0, 100.0));
  if (shown == FShown) return;
  FShown = shown;
  os::WriteText(FOut, "\r" + RenderProgressLine(FLabel, shown, 30));
  std::fflush(FOut);
}

void TProgressBar::Update(int64_t Position, int64_t Total) {
  // A zero or negative Total shows as complete.
  Update(Total > 0 ? 100.0 * static_cast<double>(Position) / static_cast<double>(Total) : 100.0);
}

void TProgressBar::Finish() {
  if (!FEnabled) return;
  FEnabled = false;
  // Clears only when something was drawn; every line has the same length because the label is
  // fixed and the number is padded to three digits.
  if (FShown >= 0) {
    // Blank the line and return to its start.
    const size_t length = RenderProgressLine(FLabel, 100, 30).size();
    os::WriteText(FOut, "\r" + std::string(length, ' ') + "\r");
    std::fflush(FOut);
  }
}

}  // namespace zk::sfs
