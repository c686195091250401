// The DICOM engine's public interface: the one header that the workspace and other callers include.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dicomcore {

struct Error {
  std::string message;  // the user's message, as it stands
};
template <class T>
using Result = std::expected<T, Error>;
using Tree = nlohmann::ordered_json;  // result trees; CommonTags answers a list

struct JobRequest;
struct session;
struct approval;

// The one stateful object: the current scan session and the stored preview approval, behind one
// lock held for the whole of every operation.
class Engine {
 public:
  static std::unique_ptr<Engine> New();
  Result<Tree> Scan(const std::vector<std::string>& paths, bool recursive);
  Result<Tree> CommonTags(const std::string& scanId, const std::string& query);
  // Nothing is written by a preview; on success the engine holds its approval.
  Result<Tree> Preview(const JobRequest& request);
  // Consumes the approval whatever the outcome; once writing has begun the answer is a tree.
  Result<Tree> Execute(const JobRequest& request);
  void InvalidatePreview();

 private:
  Engine() = default;
  std::mutex mu;
  std::map<std::string, std::shared_ptr<session>> sessions;
  std::shared_ptr<approval> approved;
};

}  // namespace dicomcore
