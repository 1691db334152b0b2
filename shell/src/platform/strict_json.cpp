/*
 * Parses JSON through the library's event interface and builds the value itself, so that a
 * repeated member can be noticed when its name arrives. Every value goes through place, which puts
 * it in the root or the innermost open container; stack_ holds the path to that container. Errors
 * leave as exceptions from the callbacks.
 */
#include "platform/strict_json.hpp"

#include <stdexcept>
#include <vector>

namespace zorvi::shell::platform {
namespace {

using json = nlohmann::json;

// Builds the document like the library's own parser; only `key` differs.
class StrictBuilder : public json::json_sax_t {
 public:
  explicit StrictBuilder(json& root) : root_(root) {}

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(std::move(v)); }
  bool binary(binary_t& v) override { return put(json::binary(std::move(v))); }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    json& object = *stack_.back();
    // With {"spec":{"labels":{},"labels":{}}} the second "labels" arrives at depth 2, so top_key_
    // is still "spec"; at depth 1 the repeated name is the outermost object's own and the key is
    // empty.
    if (object.contains(name)) throw DuplicateMember(name, stack_.size() == 1 ? std::string() : top_key_);
    if (stack_.size() == 1) top_key_ = name;
    pending_key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) override {
    throw std::invalid_argument(e.what());
  }

 private:
  json* place(json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // One pending key is enough, since a member's value is placed before another name can arrive.
    json& slot = parent[pending_key_];
    slot = std::move(value);
    return &slot;
  }
  bool put(json value) {
    place(std::move(value));
    return true;
  }
  bool open(json value) {
    stack_.push_back(place(std::move(value)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  json& root_;
  // These pointers stay valid because a container gets no new element while a child of it is open.
  std::vector<json*> stack_;
  std::string pending_key_;
  std::string top_key_;
};

}  // namespace

nlohmann::json parse_json_strict(std::string_view text) {
  json root;
  StrictBuilder builder(root);
  // The result needs no check, because parse_error throws instead of returning false.
  json::sax_parse(text, &builder);
  return root;
}

}  // namespace zorvi::shell::platform
