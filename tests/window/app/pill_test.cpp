// The pill as its user works it, on the recording shell: clicks, keys and
// drags in window points, and what they do.
#include <gtest/gtest.h>

#include "base/files.h"
#include "window/app/app_fixture.h"

namespace quarv {
namespace {
using test::AppFrames;
using test::ScopedEnv;

// Window points of the pill's elements (the pill sits 16 points inside).
constexpr shell::Vec PLAY{36, 36}, BODY{100, 20}, FIELD{200, 36}, FOLDER{304, 36}, CLOSE{336, 36};

class Pill : public AppFrames {
 protected:
  // The window open with its launch run, the pill in full after its entrance.
  void SetUp() override {
    // The tests below rely on this launch run: those that need a window without one end it
    // themselves with finish_run().
    open();
    shell().run_for(1.0);
  }
  void click(shell::Vec at, int button = 0) { shell().click(at, button); }
  // A click into the webhook field; the editor has the keyboard two frames on.
  void edit_webhook() {
    click(FIELD);
    window->frame();
    window->frame();
  }
};

// The run's first state is read, not assumed, so the test holds whether the launch run starts
// paused or running.
TEST_F(Pill, PlayPausesAndResumesTheRunOrStartsOne) {
  SharedState* run = window->run();
  ASSERT_TRUE(run);
  bool running = run->running;
  click(PLAY);
  EXPECT_NE(bool(run->running), running);
  click(PLAY);
  EXPECT_EQ(bool(run->running), running);
  // The pointer above belongs to the run that ends here, so the window is asked for its run again
  // after the next click.
  window->finish_run();
  window->frame();
  click(PLAY);
  ASSERT_TRUE(window->run());
  EXPECT_FALSE(window->run()->options.paused);
  EXPECT_EQ(app().mode, "watch");
}

// The variable is set with the window already open and must still take effect. The launch run is
// ended first, because play would otherwise only pause it.
TEST_F(Pill, PlayDoesNothingInThePreview) {
  ScopedEnv preview("QUARV_PREVIEW", "1");
  window->finish_run();
  window->frame();
  click(PLAY);
  EXPECT_FALSE(window->run());
}

TEST_F(Pill, ARightClickOnPlaySwitchesDebug) {
  click(PLAY, 1);
  EXPECT_TRUE(app().debug);
  EXPECT_TRUE(window->run()->debug_run_pending);
  click(PLAY, 1);
  EXPECT_FALSE(app().debug);
}

// Typing changes only webhook_edit. The click outside the field is what writes config.json and
// updates webhook_saved.
TEST_F(Pill, TypingAWebhookAndLeavingTheFieldSavesIt) {
  edit_webhook();
  EXPECT_TRUE(app().editing_webhook);
  shell().type("https://discord.com/api/webhooks/55/token");
  window->frame();
  EXPECT_EQ(app().webhook_edit, "https://discord.com/api/webhooks/55/token");
  click(BODY);
  EXPECT_FALSE(app().editing_webhook);
  EXPECT_EQ(main::read_webhook(data.path() / "config.json"), "https://discord.com/api/webhooks/55/token");
  EXPECT_EQ(app().webhook_saved, "https://discord.com/api/webhooks/55/token");
}

// The typed address is a valid one, so a save by mistake would show up in config.json.
TEST_F(Pill, EscapeAbandonsTheEdit) {
  edit_webhook();
  shell().type("https://discord.com/api/webhooks/55/token");
  window->frame();
  // Press and release each get a frame, so that the editor sees the key go down before it comes
  // up.
  shell().key(ImGuiKey_Escape, true);
  window->frame();
  shell().key(ImGuiKey_Escape, false);
  window->frame();
  EXPECT_FALSE(app().editing_webhook);
  EXPECT_EQ(app().webhook_saved, "");
  EXPECT_EQ(main::read_webhook(data.path() / "config.json"), "");
  EXPECT_FALSE(app().note);
}

TEST_F(Pill, ABadAddressShowsItsNoteForTwoAndAHalfSeconds) {
  edit_webhook();
  shell().type("not a webhook");
  window->frame();
  click(BODY);
  ASSERT_TRUE(app().note);
  EXPECT_EQ(app().note->text, "Not a webhook");
  // The note lasts 2.5 s from the click: it is still there at 2.4 s and gone at 2.6 s.
  shell().run_for(2.4);
  EXPECT_TRUE(app().note);
  EXPECT_TRUE(shell().repaint_at) << "it asks for the frame that takes it away";
  shell().run_for(0.2);
  EXPECT_FALSE(app().note);
}

TEST_F(Pill, TheFolderIconOpensTheDataFolder) {
  click(FOLDER);
  ASSERT_EQ(window->calls().opened.size(), 1u);
  EXPECT_EQ(window->calls().opened[0], files::utf8(data.path()));
}

// The run is told to stop by the click itself, while the window stays open for its animation.
TEST_F(Pill, TheCloseIconStopsTheRunAndClosesAfterItsAnimation) {
  SharedState* run = window->run();
  click(CLOSE);
  EXPECT_TRUE(run->stop);
  EXPECT_FALSE(shell().closed);
  shell().run_for(0.6);
  EXPECT_TRUE(shell().closed);
}

// Hover, press and move each need their own frame to be seen in that order. The move of 30 points
// across is far enough to count as a drag and not a click.
TEST_F(Pill, DraggingTheBodyMovesTheWindowWithThePointer) {
  shell().pointer(BODY);
  window->frame();
  shell().press();
  window->frame();
  shell().pointer({BODY.x + 30, BODY.y + 5});
  window->frame();
  ASSERT_TRUE(std::holds_alternative<shell::command::StartDrag>(commands().back()));
  EXPECT_TRUE(app().drag_started_at);
  // Holding the button for more frames must not send StartDrag again, so the count of commands has
  // to stay the same.
  std::size_t drags = commands().size();
  shell().run_for(0.2);
  EXPECT_EQ(commands().size(), drags) << "one drag, one start";
  shell().release();
  window->frame();
  EXPECT_FALSE(app().drag_started_at);
  EXPECT_FALSE(app().editing_webhook);
}

// Both ways of asking are checked over ten seconds: a frame due at a later time (repaint_at) and
// the running count of repaints.
TEST_F(Pill, AtRestThePillAsksForNoFrames) {
  int before = shell().repaints;
  for (int i = 0; i < 10; ++i) {
    shell().run_for(1.0, 0.5);
    EXPECT_FALSE(shell().repaint_at) << i;
  }
  EXPECT_EQ(shell().repaints, before);
}

}  // namespace
}  // namespace quarv
