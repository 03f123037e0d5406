#include "tools/hookprofile/profile.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/filepath/filepath.h"
#include "tools/hookprofile/shapes.h"

namespace tolvin::hookprofile {
namespace {

struct CwdPayload {
  std::string cwd;
  static constexpr auto JsonFields() { return json::Fields(json::Field("cwd", &CwdPayload::cwd)); }
};

}  // namespace

bool CarriesToolOutput(const HookProfile* profile, std::string_view event) {
  if (profile == nullptr) return false;
  return std::find(profile->tool_output_events.begin(), profile->tool_output_events.end(), event) !=
         profile->tool_output_events.end();
}

ReadPathsFunc ReadPaths(const HookProfile* profile, std::string_view event) {
  if (profile == nullptr || profile->read_paths == nullptr) return nullptr;
  return profile->read_paths(event);
}

std::vector<std::string> AttributionPaths(const HookProfile* profile, std::string_view event,
                                          Payload& payload) {
  if (profile == nullptr) return {};
  // An apply_patch changes its destinations and its sources, on either side
  // of the call.
  if (profile->apply_patch_text != nullptr) {
    if (std::optional<std::string> patch = profile->apply_patch_text(event, payload)) {
      internal::PatchFiles f = internal::PatchPaths(*patch);
      if (!f.before.empty() || !f.after.empty()) {
        std::vector<std::string> all = std::move(f.after);
        all.insert(all.end(), std::make_move_iterator(f.before.begin()),
                   std::make_move_iterator(f.before.end()));
        return Dedupe(std::move(all));
      }
    }
  }
  if (profile->edit_paths != nullptr) {
    if (std::optional<std::vector<std::string>> edited = profile->edit_paths(event, payload)) {
      return std::move(*edited);
    }
  }
  if (ReadPathsFunc read = ReadPaths(profile, event)) return NonEmpty(read(payload));
  return InBandEditPaths(profile, event, payload);
}

std::vector<std::string> InBandEditPaths(const HookProfile* profile, std::string_view event,
                                         Payload& payload) {
  if (profile == nullptr || profile->in_band_edit_paths == nullptr) return {};
  return profile->in_band_edit_paths(event, payload);
}

std::string ResolveDir(const HookProfile* profile, Payload& payload, std::string_view working_dir) {
  if (profile != nullptr && profile->base_dir_from_payload_cwd) {
    CwdPayload c;
    if (DecodeRoot(payload, &c) && filepath::IsAbs(c.cwd)) {
      return internal::SameTreeSpelling(filepath::Clean(c.cwd), working_dir);
    }
  }
  return std::string(working_dir);
}

}  // namespace tolvin::hookprofile
