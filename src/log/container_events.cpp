#include "log/container_events.h"

#include <unistd.h>

#include <cctype>

namespace tolvin::log {
namespace {

using Kind = lifecycle::Event::Kind;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

Result<std::shared_ptr<Logger>> NewLogger(std::string_view level, std::string_view format,
                                          std::shared_ptr<Writer> destination) {
  if (!destination) destination = std::make_shared<FdWriter>(STDOUT_FILENO);
  TOLVIN_ASSIGN_OR_RETURN(auto logger, NewWriterLogger(level, format, std::move(destination)),
                          "loggerfx: create logger");
  return logger;
}

ContainerEventLogger::ContainerEventLogger(std::shared_ptr<Logger> logger)
    : logger_(logger ? std::move(logger) : Discard()) {}

void ContainerEventLogger::LogEvent(const lifecycle::Event& e) {
  Logger& l = *logger_;
  const bool failed = !e.error.ok();
  // The record of a failure: "<word>.error" with the failure last.
  auto error = [&](std::string_view word, Attrs attrs) {
    attrs.emplace_back("error", e.error);
    l.Error(std::string(word) + ".error", attrs);
  };
  switch (e.kind) {
    case Kind::kOnStartExecuting:
      l.Debug("onStart", {{"callee", e.callee}, {"caller", e.caller}});
      return;
    case Kind::kOnStartExecuted:
      if (failed) return error("onStart", {{"callee", e.callee}, {"caller", e.caller}});
      l.Debug("onStart.done", {{"callee", e.callee}, {"caller", e.caller}});
      return;
    case Kind::kOnStopExecuting:
      l.Debug("onStop", {{"callee", e.callee}, {"caller", e.caller}});
      return;
    case Kind::kOnStopExecuted:
      if (failed) return error("onStop", {{"callee", e.callee}, {"caller", e.caller}});
      l.Debug("onStop.done", {{"callee", e.callee}, {"caller", e.caller}});
      return;
    case Kind::kSupplied:
      if (failed) return error("supplied", {{"type", e.type}, {"module", e.module}});
      l.Debug("supplied.done", {{"type", e.type}, {"module", e.module}});
      return;
    case Kind::kProvided:
      if (failed) return error("provided", {{"module", e.module}});
      l.Debug("provided", {{"type", e.type}, {"module", e.module}, {"constructor", e.constructor}});
      return;
    case Kind::kRun:
      if (failed) return error("run", {{"name", e.name}, {"module", e.module}});
      l.Debug("run.done", {{"name", e.name}, {"module", e.module}});
      return;
    case Kind::kInvoking:
      l.Debug("invoking", {{"function", e.function}, {"module", e.module}});
      return;
    case Kind::kInvoked:
      if (failed) error("invoked", {{"function", e.function}, {"module", e.module}});
      return;
    case Kind::kStarted:
      if (failed) return error("started", {});
      l.Info("started.done");
      return;
    case Kind::kStopping:
      l.Info("stopping", {{"signal", Upper(e.signal)}});
      return;
    case Kind::kStopped:
      if (failed) return error("stopped", {});
      // After a failed start the rollback record has said it all.
      if (!rolled_back_.load()) l.Info("stopped.done");
      return;
    case Kind::kRollingBack:
      // Always the failure record: the event carries the start's error.
      rolled_back_ = true;
      error("rollback", {});
      return;
    case Kind::kRolledBack:
      if (failed) error("rollback", {});
      return;
    case Kind::kLoggerInitialized:
      if (failed) return error("loggerInit", {});
      l.Debug("loggerInit.done");
      return;
  }
}

}  // namespace tolvin::log
