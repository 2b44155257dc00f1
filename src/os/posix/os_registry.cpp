// The registry of the os layer on posix hosts: a tree in memory, shared by the whole process and gone
// when it ends.
#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include "os/os_text.h"
#include "os/posix/posix_internal.h"

namespace os {

using namespace posix;

namespace {

// Keeps registry keys as nodes that own their subkeys and values, and serves the RegKey calls from
// them. A call locks the mutex, then either walks a path from a root node (Open, Create,
// RegDeleteKey) or turns its handle into a node through Usable. Open and Create put the node and
// its access into a heap OpenKey whose address is the handle, and Close deletes it. The helpers do
// not lock, so they need the mutex held already.
struct Node {
  std::string name;
  std::vector<std::shared_ptr<Node>> keys;
  std::vector<std::pair<std::string, RegValue>> values;  // in the order they were first set
  bool deleted = false;  // open handles keep a deleted key alive, and must learn it is gone
};

// Access belongs to the handle, not to the key: two handles on one node may differ in what they
// allow. The shared pointer keeps the node valid after RegDeleteKey takes it out of the tree.
struct OpenKey {
  std::shared_ptr<Node> node;
  RegAccess access;
};

std::mutex mutex;  // guards every node

std::shared_ptr<Node> RootNode(RootKey root) {
  // One slot for each value from kClassesRoot to kDynData, filled on first use. That filling
  // relies on the caller's lock.
  static std::array<std::shared_ptr<Node>, kDynData - kClassesRoot + 1> roots;
  if (root < kClassesRoot || root > kDynData) return nullptr;
  auto& node = roots[root - kClassesRoot];
  if (!node) node = std::make_shared<Node>();
  return node;
}

constexpr std::size_t kMaxKeyName = 255;  // as Windows limits a key's own name

// Empty parts are dropped, so leading, doubled and trailing backslashes do not matter: "A\\B\"
// gives "A" and "B", and an empty path gives no parts, which Walk takes as the root itself.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    // When no backslash is left, end is the path's size and start becomes size + 1, which ends the
    // loop.
    start = end + 1;
  }
  return parts;
}

std::vector<std::shared_ptr<Node>>::iterator FindKey(Node& parent, const std::string& name) {
  return std::find_if(parent.keys.begin(), parent.keys.end(),
                      [&](const auto& key) { return EqualNoCase(key->name, name); });
}

std::vector<std::pair<std::string, RegValue>>::iterator FindValue(Node& node, const std::string& name) {
  return std::find_if(node.values.begin(), node.values.end(),
                      [&](const auto& value) { return EqualNoCase(value.first, name); });
}

// The key a handle stands for, or nothing with the last error set. Call with the mutex held.
Node* Usable(std::uintptr_t handle, bool modifies) {
  // A handle of 0, as a closed or never opened RegKey holds, becomes a null pointer here and is
  // refused before anything is read through it.
  const auto* open = reinterpret_cast<const OpenKey*>(handle);
  if (!open) return Fail(kErrorInvalidHandle, static_cast<Node*>(nullptr));
  if (modifies && open->access == RegAccess::Read)
    return Fail(kErrorAccessDenied, static_cast<Node*>(nullptr));
  // Happens when RegDeleteKey removed the key after this handle was opened. Creating the same path
  // again makes a new node, so the old handle stays dead.
  if (open->node->deleted) return Fail(kErrorKeyDeleted, static_cast<Node*>(nullptr));
  return open->node.get();
}

// Walks `path` below `root`, creating missing keys when asked.
std::shared_ptr<Node> Walk(RootKey root, const std::string& path, bool create) {
  auto node = RootNode(root);
  if (!node) return Fail(kErrorInvalidHandle, std::shared_ptr<Node>{});
  if (!IsUtf8(path)) return Fail(kErrorNoUnicodeTranslation, std::shared_ptr<Node>{});
  for (const std::string& part : SplitPath(path)) {
    // Counts the bytes of the UTF-8 name, and of this one part rather than of the whole path.
    if (part.size() > kMaxKeyName) return Fail(kErrorInvalidParameter, std::shared_ptr<Node>{});
    auto found = FindKey(*node, part);
    if (found != node->keys.end()) {
      node = *found;
    } else if (create) {
      auto child = std::make_shared<Node>();
      child->name = part;
      node->keys.push_back(child);
      node = std::move(child);
    } else {
      return Fail(kErrorFileNotFound, std::shared_ptr<Node>{});
    }
  }
  return node;
}

}  // namespace

RegKey RegKey::Open(RootKey root, const std::string& path, RegAccess access, RegView) {
  std::lock_guard lock(mutex);
  auto node = Walk(root, path, false);
  if (!node) return RegKey();
  // The RegKey takes over the OpenKey, which lives until Close deletes it. The view argument has
  // no effect, as there is one tree for all views.
  return RegKey(reinterpret_cast<std::uintptr_t>(new OpenKey{std::move(node), access}));
}

RegKey RegKey::Create(RootKey root, const std::string& path) {
  std::lock_guard lock(mutex);
  auto node = Walk(root, path, true);
  if (!node) return RegKey();
  return RegKey(reinterpret_cast<std::uintptr_t>(new OpenKey{std::move(node), RegAccess::All}));
}

void RegKey::Close() {
  if (handle_ == 0) return;
  std::lock_guard lock(mutex);  // the node may be the last reference, and nodes change under the mutex
  delete reinterpret_cast<OpenKey*>(handle_);
  handle_ = 0;
}

std::optional<RegValue> RegKey::Query(const std::string& name) const {
  std::lock_guard lock(mutex);
  Node* node = Usable(handle_, false);
  if (!node) return std::nullopt;
  const auto found = FindValue(*node, name);
  if (found == node->values.end()) return Fail(kErrorFileNotFound, std::optional<RegValue>{});
  return found->second;
}

bool RegKey::Set(const std::string& name, RegType type, const void* data, std::size_t size) {
  std::lock_guard lock(mutex);
  Node* node = Usable(handle_, true);
  if (!node) return false;
  // With a size of 0 the data pointer is not used, so it may be null.
  RegValue value{type, size ? std::string(static_cast<const char*>(data), size) : std::string()};
  // The system keeps names and text in UTF-16, which such bytes cannot become.
  const bool text = type == RegType::String || type == RegType::ExpandString || type == RegType::MultiString;
  // Checked before the node is touched, so a refused call leaves the old value in place. Types
  // other than the three text ones may hold any bytes.
  if (!IsUtf8(name) || (text && !IsUtf8(value.data))) return Fail(kErrorNoUnicodeTranslation, false);
  const auto found = FindValue(*node, name);
  if (found != node->values.end()) {
    // Only the data and type change: the value keeps its place and the spelling its name was first
    // set with.
    found->second = std::move(value);
  } else {
    node->values.emplace_back(name, std::move(value));
  }
  return true;
}

bool RegKey::DeleteValue(const std::string& name) {
  std::lock_guard lock(mutex);
  Node* node = Usable(handle_, true);
  if (!node) return false;
  const auto found = FindValue(*node, name);
  if (found == node->values.end()) return Fail(kErrorFileNotFound);
  node->values.erase(found);
  return true;
}

// Sorted without regard to case, as the Windows registry keeps subkeys.
std::optional<std::vector<std::string>> RegKey::SubKeyNames() const {
  std::lock_guard lock(mutex);
  const Node* node = Usable(handle_, false);
  if (!node) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& key : node->keys) names.push_back(key->name);
  // Folding to upper case decides where "_" goes: "Ab" comes before "A_", since B is 0x42 and "_"
  // is 0x5F. Lower case would turn them round.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return UpperCase(a) < UpperCase(b); });
  return names;
}

std::optional<std::vector<std::string>> RegKey::ValueNames() const {
  std::lock_guard lock(mutex);
  const Node* node = Usable(handle_, false);
  if (!node) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& value : node->values) names.push_back(value.first);
  return names;
}

bool RegKey::Flush() {
  std::lock_guard lock(mutex);
  // There is nothing to write out, so this only tells whether the handle is still usable.
  return Usable(handle_, false) != nullptr;
}

bool RegDeleteKey(RootKey root, const std::string& path) {
  std::lock_guard lock(mutex);
  std::vector<std::string> parts = SplitPath(path);
  if (parts.empty()) return Fail(kErrorAccessDenied);  // a root key cannot go
  const std::string name = parts.back();
  parts.pop_back();
  std::string parentPath;
  // For "Software\App\Sub" this builds "Software\App\" and leaves "Sub" as the name. With a single
  // part it stays empty, and Walk gives the root node.
  for (const std::string& part : parts) parentPath += part + "\\";
  const auto parent = Walk(root, parentPath, false);
  if (!parent) return false;
  const auto found = FindKey(*parent, name);
  if (found == parent->keys.end()) return Fail(kErrorFileNotFound);
  // Only a key without subkeys can go, though it may still have values. So marking this one node
  // as deleted is enough: no open handle can be on a key below it.
  if (!(*found)->keys.empty()) return Fail(kErrorAccessDenied);
  (*found)->deleted = true;
  // Must come after the mark, since erasing makes the iterator invalid and may free the node.
  parent->keys.erase(found);
  return true;
}

}  // namespace os
