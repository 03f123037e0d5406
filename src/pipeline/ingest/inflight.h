// The ingest loop's record of the spool entry it is working on, kept in a
// small file of the run directory so that it outlives the process. An entry
// that brings the daemon down (out of memory, a crash in an adapter or the
// scrubber) is offered again after every restart, because nothing of it was
// committed; the record lets the loop see that an entry was in flight when
// the daemon died before, and set it aside instead of dying on it forever.
//
// Only a step the entry's own content can crash (decoding the payload,
// mapping it to events, scrubbing them) counts: the entry is in flight while
// the loop is inside such a step, and not while it waits on git, the disk or
// the observers, where a death from outside (a kill, the machine's load) says
// nothing about the entry. Blaming those windows would, with batches replayed
// in the same order after each restart, let two kills at similar moments
// dead-letter an entry that did nothing wrong.
//
// The record is the text "<deaths> <key>\n" per entry that was in flight at
// a death and has not been worked through since, plus the entry in flight
// now, counted as if the process were to die with it. It is written as each
// step that counts begins; the end of a step is written before the loop next
// waits on anything else (Pause, Flush), or not at all when the next step
// begins first, whose write says as much. Between two steps with no wait
// between them the loop spends a few microseconds on its own bookkeeping,
// which adds next to nothing to the time a death from outside can land in.
//
// Written several times for every entry, the record lives in a file mapped
// into the process's memory, so a write is a few stores and no system call;
// the pages outlive the process's death as any written file does. The file
// holds a header page and two slots: a record is copied into the slot not in
// use, and then one aligned eight-byte word of the header, naming the slot
// and the record's length, is stored in one instruction. A death in the
// middle of a copy leaves the word naming the record before, whole; a death
// cannot tear the word. The file is made whole under a temporary name and
// renamed into place, holding the record already, so a death while it is
// made leaves the one before. A record with nothing left stays in the file
// between the batches of one drain, and the file is removed once the loop
// goes idle. It is not flushed to disk, since what it guards against is the
// process dying, not the machine. A file of the earlier form (the record's
// lines alone, padded with empty lines) is read once at start, and replaced
// by the first write.
//
// Not thread-safe: the ingest task owns it.
#pragma once

#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "log/log.h"

namespace tolvin::ingest {

class InFlightLog {
 public:
  // `path` empty: nothing is recorded and no entry ever counts a death.
  // `logger` may not be null.
  InFlightLog(std::filesystem::path path, std::shared_ptr<log::Logger> logger);
  ~InFlightLog();
  InFlightLog(const InFlightLog&) = delete;
  InFlightLog& operator=(const InFlightLog&) = delete;

  // The deaths `key` was in flight at, read from the file the first time
  // anything is asked. A file that cannot be read or parsed counts none
  // (logged).
  int Deaths(const std::string& key);
  // Notes `key` in flight, durably before it returns (a failed write is
  // logged and the entry is worked on anyway).
  void Begin(const std::string& key);
  // The entry in flight left the step that counts: a death from here on is
  // not its doing. Its past deaths stay until Finish.
  void End();
  // End, written only when the loop next waits (Flush) or settles: a step
  // that begins first overwrites it anyway.
  void Leave();
  // Writes an End that Leave left pending, before a wait that a death from
  // outside may land in.
  void Flush();
  // `key` was worked through in this run: its past deaths no longer count.
  void Finish(const std::string& key);
  // Nothing is in flight any more; writes the file when it changed (a
  // record with nothing left is written as padding).
  void Settle();
  // Settle, for a loop going idle: a file that holds nothing is removed.
  void Idle();
  // `keys` left the spool: they are forgotten at the next write.
  void Forget(const std::vector<std::string>& keys);

  // The entry in flight now, if any.
  std::optional<std::string_view> current() const {
    if (!current_) return std::nullopt;
    return *current_;
  }

  // The record the file at `path` holds, its lines as written ("<deaths>
  // <key>\n" each), from either form of the file; empty when there is no
  // file. Errors: "read <path>: ...", "<path>: damaged in-flight record".
  static Result<std::string> ReadRecord(const std::filesystem::path& path);
  // The file's size in its mapped form.
  static constexpr std::size_t kHeaderBytes = 4096;
  static constexpr std::size_t kSlotBytes = 32768;
  static constexpr std::size_t kFileBytes = kHeaderBytes + 2 * kSlotBytes;

  // A step of `key` that its content can crash: Begin at construction, Leave
  // at destruction, unless an exception is unwinding through it: then the
  // run is dying with the entry in flight.
  class Scope {
   public:
    Scope(InFlightLog& log, const std::string& key)
        : log_(log), unwinding_(std::uncaught_exceptions()) {
      log_.Begin(key);
    }
    ~Scope() {
      if (std::uncaught_exceptions() == unwinding_) log_.Leave();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    InFlightLog& log_;
    int unwinding_;
  };

  // A wait that the entry's content has no part in (git, the disk, an
  // observer), inside a Scope or between two: no entry is in flight
  // meanwhile.
  class Pause {
   public:
    explicit Pause(InFlightLog& log) : log_(log), key_(log.current()) {
      if (key_) {
        log_.End();
      } else {
        log_.Flush();
      }
    }
    ~Pause() {
      if (key_) log_.Begin(*key_);
    }
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

   private:
    InFlightLog& log_;
    std::optional<std::string> key_;
  };

 private:
  void Load();
  // `keep_file`: a record with nothing left is written in place rather
  // than removing the file.
  void Write(bool keep_file);
  // Makes the file anew holding `data`, and maps it.
  Status Create(const std::string& data);
  // Copies `data` into the slot not in use and then names it.
  void WriteMapped(const std::string& data);
  Status Remove();
  // Appends the line "<deaths> <key>".
  static void AppendLine(std::string& out, int deaths, std::string_view key);

  std::filesystem::path path_;
  std::shared_ptr<log::Logger> logger_;
  bool loaded_ = false;
  // Deaths per entry that has not been worked through since.
  std::map<std::string, int> deaths_;
  // The entry in flight. Its key keeps its buffer from one entry to the
  // next: every entry begins two steps, and a fresh copy of its key for
  // each was two allocations an entry.
  class Current {
   public:
    explicit operator bool() const { return set_; }
    const std::string& operator*() const { return key_; }
    Current& operator=(const std::string& key) {
      key_.assign(key);
      set_ = true;
      return *this;
    }
    void reset() { set_ = false; }
    bool operator==(std::string_view key) const { return set_ && key_ == key; }

   private:
    std::string key_;
    bool set_ = false;
  };
  Current current_;
  // Leave cleared current_ and the file still names it.
  bool left_ = false;
  // The file's content as last written or read, without its padding.
  std::string written_;
  // The next record's buffer, kept between writes.
  std::string next_;
  // The file's pages once the first write made it; null before.
  char* map_ = nullptr;
  // The slot the header names.
  unsigned slot_ = 0;
};

}  // namespace tolvin::ingest
