#include "intake/transform/records.h"

namespace tolvin::transform {

bool SessionSummary::Empty() const {
  return session_title.empty() && turn_id.empty() && agent_name.empty() && compact_count == 0 &&
         compaction_triggers.empty() && local_command_slugs.empty() && away_summaries.empty() &&
         api_errors.empty() && total_messages == 0 && user_messages == 0 &&
         assistant_messages == 0 && thinking_instances == 0 && tool_calls == 0 &&
         thread_depth == 0 && avg_thinking_length == 0 && tool_success_rate == 0;
}

bool SubagentSummary::Empty() const {
  return final_message.empty() && message_count == 0 && tool_calls == 0 && transcript_path.empty();
}

}  // namespace tolvin::transform
