#pragma once
// A feedback form with its reporter, as the menus host it. Ticks that would wait on the
// network (an upload, a due retry of a spooled report) run on a worker so that the menu
// keeps drawing; while a worker runs the form takes no input and draws nothing. Leaving the
// form during an upload hands the reporter to the worker, which frees it when it is done.
// Workers are joinable: JoinFeedbackWorkers waits for them at shutdown.
#include <memory>

#include "tools/bug_form.h"
#include "tools/bug_report_attachments.h"
#include "tools/bug_reporter.h"

namespace drev::tools {

class FeedbackSession {
 public:
  // Null when the reporter cannot be made (no endpoint or game id). The attachments become
  // the config's user data and live as long as the reporter.
  static FeedbackSession* Create(const BugReporterConfig& config, std::unique_ptr<ReportAttachments> attachments);
  // A form without a report service: "Submit" keeps the report in the config's spool, for a
  // later run that has a service to send it; nothing goes to the network. The status line
  // tells the player so. The config's base_url and transport are not used.
  static FeedbackSession* CreateKeepOnly(const BugReporterConfig& config,
                                         std::unique_ptr<ReportAttachments> attachments);
  static constexpr const char* kKeepOnlyReady = "Reports are kept on this computer and sent later.";
  static constexpr const char* kKeepOnlyKept = "Report kept on this computer. It will be sent later.";
  static constexpr const char* kKeepOnlyNoRoom = "This report could not be kept on this computer.";
  static constexpr const char* kKeepOnlyOff = "Reports cannot be sent or kept on this computer.";
  static void Destroy(FeedbackSession* session);

  bool IsOpen();
  bool IsSending();
  void FeedInput(const BugFormInput* input, int32_t width, int32_t height);
  int Render(const BugFormDrawOps* ops);
  void Tick(double dt);
  // "" while a worker runs.
  const char* Status();

  // For tests: the reporter (null once handed to a worker).
  BugReporter* reporter();

 private:
  struct Shared;
  explicit FeedbackSession(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  static FeedbackSession* Make(const BugReporterConfig& config, std::unique_ptr<ReportAttachments> attachments,
                               bool keepOnly);
  void StartWorker(double dt);

  std::shared_ptr<Shared> shared_;
};

// Waits for every feedback worker, saying so in the log when one still runs.
void JoinFeedbackWorkers();
// The number of workers not yet joined.
int FeedbackWorkerCount();

}  // namespace drev::tools
