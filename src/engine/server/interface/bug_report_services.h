#pragma once
// The engine's bug-report operations for game code: the previous run's crash report and the
// feedback form ("Report a Bug") that the menus host. The engine installs the table at
// start-up when the program has the bug reporter; it is null otherwise.
#include <cstddef>
#include <cstdint>

// One frame of the player's input to the form, in form units (the menus use 960 x 720).
struct KRBugFormInput {
  int32_t x = 0, y = 0;
  uint8_t button_down = 0;
  int32_t wheel = 0;
  const char* text = nullptr;
  // Editing keys: 1 delete back, 2 line break, 4 left, 5 right, 8 start, 9 end.
  const uint8_t* keys = nullptr;
  size_t key_count = 0;
};

struct KRBugFormRect {
  int32_t x = 0, y = 0, w = 0, h = 0;
};
struct KRBugFormColor {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// The host's drawing of the form's commands; icons: 1 close, 2 check, 3 collapsed,
// 4 expanded, 0 other. Any callback may be null. The measuring callbacks are kept for the
// next frames: the record must live as long as the form.
struct KRBugFormDrawOps {
  void* user_data = nullptr;
  void (*draw_rect)(void* user_data, KRBugFormRect rect, KRBugFormColor colour) = nullptr;
  void (*draw_text)(void* user_data, int font, const char* text, size_t length, int32_t x, int32_t y,
                    KRBugFormColor colour) = nullptr;
  void (*draw_icon)(void* user_data, int icon, KRBugFormRect rect, KRBugFormColor colour) = nullptr;
  void (*set_clip)(void* user_data, KRBugFormRect rect) = nullptr;
  int32_t (*text_width)(void* user_data, int font, const char* text, size_t length) = nullptr;
  int32_t (*text_height)(void* user_data, int font) = nullptr;
};

// What the game tells the engine about itself for a feedback report.
struct KRBugFeedbackHost {
  const char* build = "";
  void* user_data = nullptr;
  // The "Record replay" setting; both or neither.
  int (*get_replay_record)(void* user_data) = nullptr;
  void (*set_replay_record)(void* user_data, int on) = nullptr;
  // The current mission and level, -1 outside a mission.
  void (*get_mission_level)(void* user_data, int32_t* mission, int32_t* level) = nullptr;
  // A console variable as a number; false when it does not exist.
  bool (*read_var)(void* user_data, const char* name, float* value) = nullptr;
};

struct KRBugFeedback;  // one open form with its reporter

struct KRBugReportServices {
  // Sends the previous run's crash marker, if any, on a worker of its own (joined when the
  // engine shuts down); the build string goes with the report.
  void (*SubmitPendingCrashReport)(const char* build);
  // An open form, or null when none can be made. Without a report service (no endpoint) the
  // form keeps reports on disk for a later run and says so. The host's texts are copied; its
  // callbacks are used until the form is destroyed.
  KRBugFeedback* (*CreateFeedback)(const KRBugFeedbackHost* host);
  // Frees the form now, or, while an upload runs, lets the upload's worker free it.
  void (*DestroyFeedback)(KRBugFeedback* feedback);
  // False once the player pressed "Cancel".
  bool (*IsFeedbackOpen)(KRBugFeedback* feedback);
  // True while a worker uploads; the form then takes no input and draws nothing.
  bool (*IsFeedbackSending)(KRBugFeedback* feedback);
  void (*FeedFeedbackInput)(KRBugFeedback* feedback, const KRBugFormInput* input, int32_t width, int32_t height);
  // The number of commands drawn.
  int (*RenderFeedback)(KRBugFeedback* feedback, const KRBugFormDrawOps* ops);
  // One frame's step; a step that would wait on the network runs on a worker.
  void (*TickFeedback)(KRBugFeedback* feedback, double dt);
  const char* (*FeedbackStatus)(KRBugFeedback* feedback);
  // Deletes the previous report's save ("Save/Feedback.sav" under the user-data folder).
  void (*ClearFeedbackSave)();
};

// The process-wide slot the engine fills; game code reads it with GetBugReportServices.
inline const KRBugReportServices*& BugReportServicesSlot() {
  static const KRBugReportServices* services = nullptr;
  return services;
}
inline const KRBugReportServices* GetBugReportServices() { return BugReportServicesSlot(); }
