/*
 * Plain records for the showcase answers, each turned into a JSON object by its own to_json, with
 * camelCase keys; ShowcaseAssets nests one AssetFile object under each of qrn, glb and thumbnail.
 */
#pragma once
// The records the showcase commands answer: asset files and upload progress.
#include <cstdint>
#include <string>

#include "common/json.hpp"

namespace brassmoor {

struct AssetFile {
  std::string path;
  std::uint64_t size_bytes = 0;
};

struct ShowcaseAssets {
  AssetFile qrn;
  AssetFile glb;
  AssetFile thumbnail;
};

// upload_file sends {0, total} before the PUT and {total, total} only after a successful status,
// with no values in between.
struct UploadProgress {
  std::uint64_t sent_bytes = 0;
  std::uint64_t total_bytes = 0;
};

inline Json to_json(const AssetFile& file) {
  Json out = Json::object();
  out["path"] = file.path;
  out["sizeBytes"] = file.size_bytes;
  return out;
}

inline Json to_json(const ShowcaseAssets& assets) {
  Json out = Json::object();
  out["qrn"] = to_json(assets.qrn);
  out["glb"] = to_json(assets.glb);
  out["thumbnail"] = to_json(assets.thumbnail);
  return out;
}

inline Json to_json(const UploadProgress& progress) {
  Json out = Json::object();
  out["sentBytes"] = progress.sent_bytes;
  out["totalBytes"] = progress.total_bytes;
  return out;
}

}  // namespace brassmoor
