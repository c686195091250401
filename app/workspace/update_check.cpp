/*
 * Runs the update service's check on a background task, then on the UI thread clears
 * updateChecking and writes the answer unless the check failed.
 */
#include "workspace/update_check.h"

namespace selvane {

void checkForUpdate(Workspace& w, updateChecker check) {
  if (!w.win || !check || w.updateChecking) return;
  w.updateChecking = true;
  w.tasks->run([&w, window = w.win, check = std::move(check)] {
    auto answer = check(updateCheckDeadline);
    window->post([&w, answer = std::move(answer)] {
      w.updateChecking = false;
      if (!answer) return;
      w.updateAvailable = answer->available;
      w.updateVersion = answer->available ? answer->version : std::string();
    });
  });
}

}  // namespace selvane
