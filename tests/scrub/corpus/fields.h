// What a delivered record shows, for the tests that judge the scrubber end
// to end: each field of an OTLP/JSON log record by key path, with every
// string and name of JSON held in it, decoded, and where each slot's canary
// arrived.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"

namespace tolvin::scrubcorpus {

// What one delivered field shows: its text and, when that is JSON, every
// string and name inside it, decoded (and again for JSON held in those).
using Views = std::vector<std::string>;
using FieldViews = std::map<std::string, Views>;

inline void AddDecoded(std::string_view text, Views& views, int depth) {
  views.emplace_back(text);
  if (depth > 3) return;
  const std::size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos || (text[b] != '{' && text[b] != '[' && text[b] != '"')) return;
  Result<json::Document> doc = json::Parse(text);
  if (!doc.ok()) return;
  std::vector<json::Node> stack{doc->root()};
  while (!stack.empty()) {
    const json::Node n = stack.back();
    stack.pop_back();
    if (n.is_string()) {
      AddDecoded(n.AsString(), views, depth + 1);
    } else if (n.is_array()) {
      for (const json::Node e : n.elements()) stack.push_back(e);
    } else if (n.is_object()) {
      for (const json::Member m : n.members()) {
        views.emplace_back(m.key);
        stack.push_back(m.value);
      }
    }
  }
}

// The fields of one OTLP/JSON value, by key path ("body/raw_payload",
// "tolvin.tool_use.file_content/after_content").
inline void CollectFields(const json::Node& value, const std::string& path, FieldViews& fields) {
  if (!value.is_object()) return;
  if (std::optional<json::Node> s = value.Find("stringValue"); s && s->is_string()) {
    AddDecoded(s->AsString(), fields[path], 0);
  }
  if (std::optional<json::Node> kv = value.Find("kvlistValue")) {
    if (std::optional<json::Node> vals = kv->Find("values"); vals && vals->is_array()) {
      for (const json::Node e : vals->elements()) {
        std::optional<json::Node> k = e.Find("key");
        std::optional<json::Node> v = e.Find("value");
        if (k && v && k->is_string()) {
          CollectFields(
              *v,
              path.empty() ? std::string(k->AsString()) : path + "/" + std::string(k->AsString()),
              fields);
        }
      }
    }
  }
  if (std::optional<json::Node> arr = value.Find("arrayValue")) {
    if (std::optional<json::Node> vals = arr->Find("values"); vals && vals->is_array()) {
      for (const json::Node e : vals->elements()) CollectFields(e, path, fields);
    }
  }
}

// The fields of one delivered record's JSON (its attributes and its body);
// nullopt when it does not parse.
inline std::optional<FieldViews> FieldsOf(std::string_view record_json) {
  Result<json::Document> doc = json::Parse(record_json);
  if (!doc.ok()) return std::nullopt;
  FieldViews fields;
  if (std::optional<json::Node> attrs = doc->root().Find("attributes");
      attrs && attrs->is_array()) {
    for (const json::Node a : attrs->elements()) {
      std::optional<json::Node> k = a.Find("key");
      std::optional<json::Node> v = a.Find("value");
      if (k && v && k->is_string()) CollectFields(*v, std::string(k->AsString()), fields);
    }
  }
  if (std::optional<json::Node> body = doc->root().Find("body")) {
    CollectFields(*body, "body", fields);
  }
  return fields;
}

inline bool Shows(const Views& views, std::string_view text) {
  return std::any_of(views.begin(), views.end(),
                     [&](const std::string& v) { return v.find(text) != std::string::npos; });
}

// Where each slot's canary arrived: (record index, field). R has `fields`.
template <typename R>
std::map<std::string, std::vector<std::pair<std::size_t, std::string>>> CanaryPlaces(
    const std::vector<R>& records) {
  std::map<std::string, std::vector<std::pair<std::size_t, std::string>>> at;
  for (std::size_t i = 0; i < records.size(); ++i) {
    for (const auto& [field, views] : records[i].fields) {
      std::set<std::string> seen;
      for (const std::string& v : views) {
        for (std::size_t p = v.find("[[slot:"); p != std::string::npos;
             p = v.find("[[slot:", p + 1)) {
          const std::size_t e = v.find("]]", p);
          if (e != std::string::npos) seen.insert(v.substr(p, e + 2 - p));
        }
      }
      for (const std::string& c : seen) at[c].push_back({i, field});
    }
  }
  return at;
}

}  // namespace tolvin::scrubcorpus
