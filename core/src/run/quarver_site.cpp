// What the website's commands do to the run.
#include "output/say.h"
#include "run/quarver.h"

namespace quarv::quarver {
namespace {

// The commands of a battle, left in the queue for the website battle.
bool battle_command(std::string_view cmd) {
  // These names must match what the website battle takes from the queue; a name not listed here is
  // never queued.
  return cmd == "pp" || cmd == "run" || cmd == "ball" || cmd == "move" || cmd == "heal";
}

void queue(SharedState& state, const Command& command) {
  {
    std::lock_guard lock(state.commands_lock);
    state.commands.push_back(command);
  }
  // Bumped after the lock is released, so a woken thread finds the command in place and needn't
  // wait for this one to let go of commands_lock.
  state.wake.bump();
}

void announce_login(SharedState& state) {
  state.say->say(state.platform.touch
                     ? "  (website: a browser logged in with the code, so it's spent. Wasn't you? Log out "
                       "browsers in the app)"
                     : "  (website: a browser logged in with the code, so it's spent: Ctrl+Shift+N for a new "
                       "one. Wasn't you? Ctrl+Shift+L logs every browser out)");
  state.desktop->notify(NotifyKind::BrowserLogin);
  state.desktop->browser_logged_in();
}

// Does nothing unless the website has control. It sets running too, so a run that was paused
// before the takeover goes on quarving afterwards.
void resume(SharedState& state) {
  if (!state.remote) return;
  state.remote = false;
  state.running = true;
  state.say->say("\n>> handed back from the website: quarving");
  state.desktop->notify(NotifyKind::Quarving);
  state.wake.bump();
  state.publish_state();
}

void take_over(SharedState& state) {
  // A second takeover returns before the queue is cleared, so commands the browser has already
  // sent survive it.
  if (state.remote) return;
  {
    // The browser starts its control with nothing left over from before.
    std::lock_guard lock(state.commands_lock);
    state.commands.clear();
  }
  state.remote = true;
  state.say->say("\n<< taken over from the website");
  state.desktop->notify(NotifyKind::Paused);
  state.wake.bump();
  state.publish_state();
}

}  // namespace

void handle_site_command(const std::weak_ptr<SharedState>& run, const Command& command) {
  // The weak pointer lets a command arrive after the run is gone and be dropped; the locked copy
  // keeps the state alive until the command is handled.
  std::shared_ptr<SharedState> state = run.lock();
  if (!state || !command.is_object()) return;
  auto found = command.find("cmd");
  if (found == command.end() || !found->is_string()) return;
  const std::string& cmd = found->get_ref<const std::string&>();
  // Queued whether or not the website has control; take_over clears such leftovers. A name
  // matching no branch is ignored silently.
  if (battle_command(cmd)) {
    queue(*state, command);
  } else if (cmd == "shot") {
    state->shot_requested = true;
  } else if (cmd == "login") {
    announce_login(*state);
  } else if (cmd == "resume") {
    resume(*state);
  } else if (cmd == "takeover") {
    take_over(*state);
  }
}

}  // namespace quarv::quarver
