// The layered load: the managed file (read only through the trusted read)
// merged into the built-in defaults, the home's config.yaml and the TOLVIN_
// variables through the generic loader, then the managed locked keys again.
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "base/format.h"
#include "daemon/appinfo/appinfo.h"
#include "daemon/config/config.h"
#include "platform/configuration/configuration.h"
#include "platform/configuration/yaml.h"
#include "platform/filepath/filepath.h"
#include "platform/osfs/osfs.h"
#include "platform/trustedread/trustedread.h"

namespace tolvin::config {

namespace {

constexpr char kLockedKey[] = "locked";

// The value under `key` of mapping `map`, or an undefined node. Unlike
// operator[] on a non-const node, this never inserts.
YAML::Node FindKey(const YAML::Node& map, std::string_view key) {
  if (!map.IsMap()) return YAML::Node(YAML::NodeType::Undefined);
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (it->first.IsScalar() && it->first.Scalar() == key) return it->second;
  }
  return YAML::Node(YAML::NodeType::Undefined);
}

struct Managed {
  YAML::Node values = YAML::Node(YAML::NodeType::Map);  // Without "locked".
  std::vector<std::string> locked;
  // Where in the managed file each key it sets is written.
  configuration::Origins origins;
  // Its keys the configuration does not know.
  std::vector<configuration::UnknownKey> unknown;
};

// Decodes the managed file's values on their own, for their lines and the
// keys nobody knows; a value that cannot be decoded fails here, where its
// line is still known, rather than in the merged defaults.
Status Survey(const std::string& path, const std::string& text, Managed& m) {
  Configuration scratch;
  std::vector<configuration::UnknownKey> unknown;
  Status s = configuration::Decode(text, scratch, {.source = path, .unknown = &unknown});
  if (!s.ok()) return Errorf("config: parse managed config: {}: {}", path, s);
  for (configuration::UnknownKey& u : unknown) {
    if (u.key != kLockedKey) m.unknown.push_back(std::move(u));
  }
  m.origins = std::move(scratch.origins);
  return OkStatus();
}

Result<Managed> ReadManaged(const std::string& dir) {
  Managed m;
  if (dir.empty()) return m;
  const std::string path = filepath::Join(dir, kManagedFileName);
  Result<std::string> data = trustedread::Read(path);
  if (!data.ok()) {
    if (data.status().Is(ENOENT) && !data.status().Is(trustedread::ErrUntrusted)) return m;
    return Errorf("config: read managed config {}: {}", path, data.status());
  }
  Result<YAML::Node> doc = configuration::ParseYAML(*data);
  if (!doc.ok()) return Errorf("config: parse managed config: {}: {}", path, doc.status());
  const YAML::Node& root = *doc;
  if (root.IsNull()) return m;
  if (!root.IsMap()) {
    return Errorf("config: parse managed config: cannot decode {} into a mapping",
                  configuration::KindOf(root));
  }
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (!it->first.IsScalar()) {
      return Errorf("config: parse managed config: a key must be text, got {}",
                    configuration::KindOf(it->first));
    }
    const std::string& key = it->first.Scalar();
    const YAML::Node value = it->second;  // A copy: `it->` hands out a temporary.
    if (key != kLockedKey) {
      m.values[key] = YAML::Clone(value);
      continue;
    }
    if (!value.IsSequence()) {
      return Errorf("config: managed config {} must be a list of dotted key-paths, got {}",
                    Quote(kLockedKey), configuration::KindOf(value));
    }
    for (const YAML::Node& entry : value) {
      if (configuration::KindOf(entry) != "string") {
        return Errorf("config: managed config {} entries must be strings, got {}",
                      Quote(kLockedKey), configuration::KindOf(entry));
      }
      m.locked.push_back(entry.Scalar());
    }
  }
  TOLVIN_RETURN_IF_ERROR(Survey(path, *data, m));
  return m;
}

// Merges mapping `src` into mapping `dst`: nested mappings merge, anything
// else replaces.
void DeepMerge(YAML::Node dst, const YAML::Node& src) {
  for (auto it = src.begin(); it != src.end(); ++it) {
    const std::string& key = it->first.Scalar();
    YAML::Node current = FindKey(dst, key);
    if (current.IsDefined() && current.IsMap() && it->second.IsMap()) {
      DeepMerge(current, it->second);
    } else {
      dst[key] = YAML::Clone(it->second);
    }
  }
}

Result<std::string> MergedDefaults(const Managed& m) {
  if (m.values.size() == 0) return DefaultsDocument();
  TOLVIN_ASSIGN_OR_RETURN(YAML::Node merged, configuration::ParseYAML(DefaultsDocument()),
                          "config: parse embedded defaults");
  if (!merged.IsMap()) merged = YAML::Node(YAML::NodeType::Map);
  DeepMerge(merged, m.values);
  TOLVIN_ASSIGN_OR_RETURN(std::string text, configuration::EmitYAML(merged),
                          "config: marshal merged defaults");
  return text;
}

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t dot = path.find('.', start);
    out.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return out;
    start = dot + 1;
  }
}

// The managed values of the locked paths, at the same paths.
Result<YAML::Node> LockedSubtree(const Managed& m) {
  YAML::Node tree(YAML::NodeType::Map);
  for (const std::string& path : m.locked) {
    const std::vector<std::string> segments = Split(path);
    YAML::Node from = m.values;
    YAML::Node to = tree;
    for (size_t i = 0; i < segments.size(); ++i) {
      const std::string& seg = segments[i];
      YAML::Node value = FindKey(from, seg);
      if (!value.IsDefined() || value.IsNull()) {
        return Errorf("config: locked key {} has no value in the managed config", Quote(path));
      }
      if (i + 1 == segments.size()) {
        if (value.IsMap()) {
          return Errorf(
              "config: locked key {} names a whole section; lock its individual keys instead",
              Quote(path));
        }
        to[seg] = YAML::Clone(value);
        break;
      }
      if (!value.IsMap()) {
        return Errorf("config: locked key {} descends through scalar key {}", Quote(path),
                      Quote(seg));
      }
      YAML::Node next = FindKey(to, seg);
      if (!next.IsDefined() || !next.IsMap()) {
        to[seg] = YAML::Node(YAML::NodeType::Map);
        next = FindKey(to, seg);
      }
      // Rebind, never assign: assigning a yaml-cpp node rewrites the tree.
      to.reset(next);
      from.reset(value);
    }
  }
  return tree;
}

// Replaces secret references among the locked values by their values, noting
// which paths took a secret. The values are never put into a message.
Status ResolveLocked(YAML::Node node, const std::string& path, const secretstore::Service& secrets,
                     std::map<std::string, std::string>& resolved) {
  if (node.IsMap()) {
    for (auto it = node.begin(); it != node.end(); ++it) {
      const std::string child = path.empty() ? it->first.Scalar() : path + "." + it->first.Scalar();
      TOLVIN_RETURN_IF_ERROR(ResolveLocked(it->second, child, secrets, resolved));
    }
    return OkStatus();
  }
  std::string_view name;
  if (!node.IsScalar() || !configuration::IsSecretReference(node.Scalar(), &name)) {
    return OkStatus();
  }
  Result<std::string> value = secrets.GetSecretValue(name);
  if (!value.ok()) {
    return Errorf("{}: secret {} for locked key {}: {}", configuration::ErrSecretResolution,
                  Quote(name), path, value.status());
  }
  resolved[path] = std::string(name);
  node = *value;
  node.SetTag("!");  // Text, whatever it looks like.
  return OkStatus();
}

Status ApplyLocked(const Managed& m, const secretstore::Service* secrets, Configuration& cfg) {
  if (m.locked.empty()) return OkStatus();
  TOLVIN_ASSIGN_OR_RETURN(YAML::Node tree, LockedSubtree(m));
  std::map<std::string, std::string> resolved;
  if (secrets != nullptr) TOLVIN_RETURN_IF_ERROR(ResolveLocked(tree, "", *secrets, resolved));
  TOLVIN_ASSIGN_OR_RETURN(std::string text, configuration::EmitYAML(tree),
                          "config: marshal locked managed keys");
  configuration::DecodeOptions options{.strict = true};
  for (const auto& [path, name] : resolved) {
    options.shown[path] = "the value of secret " + Quote(name);
  }
  Status s = configuration::Decode(text, cfg, options);
  if (!s.ok()) {
    return Errorf(
        "config: apply locked managed keys (a locked key may not match the config "
        "schema): {}",
        s);
  }
  for (const std::string& path : m.locked) {
    if (auto it = resolved.find(path); it != resolved.end()) {
      cfg.secret_sources[path] = it->second;
    } else {
      cfg.secret_sources.erase(path);
    }
    if (auto it = m.origins.find(path); it != m.origins.end()) cfg.origins[path] = it->second;
  }
  return OkStatus();
}

Result<std::shared_ptr<Configuration>> Layered(const Context& ctx, std::string_view home,
                                               const Roots& roots, bool resolve_secrets) {
  TOLVIN_ASSIGN_OR_RETURN(Managed managed, ReadManaged(roots.managed_dir));
  TOLVIN_ASSIGN_OR_RETURN(std::string defaults, MergedDefaults(managed));

  std::shared_ptr<const secretstore::Service> secrets;
  if (resolve_secrets) secrets = std::make_shared<secretstore::EnvService>("", roots.environment);
  std::vector<configuration::Option> options = {
      configuration::WithDefaults(defaults),
      configuration::WithFile(home.empty() ? std::string() : filepath::Join(home, kConfigFileName)),
      configuration::WithEnvironmentPrefix(kEnvironmentPrefix),
      configuration::WithEnvironment(roots.environment),
      configuration::WithDeferredValidation(),
  };
  if (secrets) options.push_back(configuration::WithSecrets(secrets));
  // The dump is what root collects from a user's home for the support
  // bundle: a config.yaml linked to a file the user may not read must not be
  // dumped, nor quoted in a decode error.
  if (!resolve_secrets) options.push_back(configuration::WithFileNotFollowed());
  std::vector<configuration::UnknownKey> unknown = managed.unknown;
  options.push_back(configuration::WithUnknownKeys(&unknown));
  TOLVIN_ASSIGN_OR_RETURN(Configuration loaded,
                          configuration::LoadConfiguration<Configuration>(ctx, options));
  auto cfg = std::make_shared<Configuration>(std::move(loaded));
  // The managed values came in with the defaults: what no later layer set
  // is the managed file's, at its line.
  for (const auto& [path, origin] : managed.origins) cfg->origins.try_emplace(path, origin);
  for (const configuration::UnknownKey& u : unknown) cfg->warnings.push_back("config: " + u.Text());

  TOLVIN_RETURN_IF_ERROR(ApplyLocked(managed, secrets.get(), *cfg));
  if (Status s = cfg->Validate(); !s.ok()) {
    // A misspelt key is often why a value failed: they are told together.
    std::string text = "config: " + s.message();
    for (const std::string& warning : cfg->warnings) text += "\n" + warning;
    return Status(std::move(text));
  }
  return cfg;
}

}  // namespace

Result<std::shared_ptr<Configuration>> New(const Context& ctx, const Roots& roots) {
  const secretstore::EnvLookup& env =
      roots.environment ? roots.environment : secretstore::EnvLookup(secretstore::ProcessEnv);
  return NewAtHome(ctx, appinfo::RunspaceHome(env), roots);
}

Result<std::shared_ptr<Configuration>> NewAtHome(const Context& ctx, std::string_view home,
                                                 const Roots& roots) {
  return Layered(ctx, home, roots, /*resolve_secrets=*/true);
}

Result<std::shared_ptr<Configuration>> LoadForDump(const Context& ctx, std::string_view home,
                                                   const Roots& roots) {
  return Layered(ctx, home, roots, /*resolve_secrets=*/false);
}

Status ValidateFile(const Context& ctx, std::string_view path, const Roots& roots,
                    std::vector<std::string>* warnings) {
  const std::string file(path);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return Errorf("config: {}: {}", file, ErrnoStatus(errno));
  // The file alone: no managed layer, and no variable of the caller's
  // environment may fail (or pass) a file that the daemon would judge
  // otherwise. Sections still come out present, as in every load.
  auto no_environment = [](const std::string&) -> std::optional<std::string> {
    return std::nullopt;
  };
  std::vector<configuration::UnknownKey> unknown;
  Result<Configuration> loaded = configuration::LoadConfiguration<Configuration>(
      ctx,
      {configuration::WithDefaults(DefaultsDocument()), configuration::WithFile(file),
       configuration::WithEnvironment(no_environment),
       configuration::WithSecrets(std::make_shared<secretstore::EnvService>("", roots.environment)),
       configuration::WithUnknownKeys(&unknown), configuration::WithDeferredValidation()});
  if (!loaded.ok()) return Errorf("config: validate {}: {}", file, loaded.status());
  if (warnings != nullptr) {
    for (const configuration::UnknownKey& u : unknown) warnings->push_back("config: " + u.Text());
  }
  return loaded->Validate().Wrap("config");
}

std::vector<std::string> FileWarnings(std::string_view home, const Roots& roots) {
  std::vector<configuration::UnknownKey> unknown;
  if (Result<Managed> managed = ReadManaged(roots.managed_dir); managed.ok()) {
    unknown = std::move(managed->unknown);
  }
  if (!home.empty()) {
    const std::string path = filepath::Join(home, kConfigFileName);
    osfs::ReadResult r =
        osfs::ReadRegularCapped(path, configuration::kMaxFileBytes, /*follow_links=*/true);
    if (r.status.ok() && r.present) {
      Configuration scratch;
      (void)configuration::Decode(r.data, scratch, {.source = path, .unknown = &unknown});
    }
  }
  std::vector<std::string> out;
  for (const configuration::UnknownKey& u : unknown) out.push_back("config: " + u.Text());
  return out;
}

bool ManagedModeActiveAt(std::string_view dir) {
  if (dir.empty()) return false;
  Result<bool> exists = osfs::Exists(filepath::Join(dir, kManagedFileName));
  return exists.ok() && *exists;
}

}  // namespace tolvin::config
