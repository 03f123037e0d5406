#include "pipeline/tailpipe/registrar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvin::tailpipe {
namespace {

using ::testing::ElementsAreArray;

TEST(TranscriptRegistrationsTest, OnePerTranscriptUnderTheEntrysToolAndWorktree) {
  struct Case {
    std::string name;
    std::vector<transform::TranscriptPointer> transcripts;
    std::string working_dir;
    std::vector<tailer::Registration> want;
  };
  const std::vector<Case> cases = {
      {.name = "names none", .transcripts = {}, .working_dir = "/repo", .want = {}},
      {.name = "own and a subagent's, in order",
       .transcripts = {{.session_id = "S", .path = "/t/s.jsonl"},
                       {.session_id = "A", .path = "/t/a.jsonl"}},
       .working_dir = "/repo",
       .want = {{.session_id = "S",
                 .path = "/t/s.jsonl",
                 .tool = "tool-x",
                 .origin_worktree_root = "/repo"},
                {.session_id = "A",
                 .path = "/t/a.jsonl",
                 .tool = "tool-x",
                 .origin_worktree_root = "/repo"}}},
      {.name = "no session id, outside any worktree",
       .transcripts = {{.session_id = "", .path = "/t/x.jsonl"}},
       .working_dir = "",
       .want = {{.session_id = "", .path = "/t/x.jsonl", .tool = "tool-x"}}},
  };
  for (const Case& c : cases) {
    spool::Entry entry{.key = "k", .tool = "tool-x", .event = "Stop"};
    ingest::EntryView view{
        .entry = &entry, .transcripts = c.transcripts, .working_dir = c.working_dir};
    EXPECT_THAT(TranscriptRegistrations(view), ElementsAreArray(c.want)) << c.name;
  }
}

}  // namespace
}  // namespace tolvin::tailpipe
