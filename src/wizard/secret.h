// A password held only as long as it is needed: its bytes are wiped when it is cleared,
// replaced or destroyed, and it has no stream or print form.
#pragma once

#include <string>
#include <string_view>

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string_view text) : text_(text) {}
  Secret(const Secret &) = delete;
  Secret &operator=(const Secret &) = delete;
  ~Secret() { Clear(); }

  void Assign(std::string_view text);
  void Clear();
  bool empty() const { return text_.empty(); }
  const std::string &Reveal() const { return text_; }
  bool operator==(const Secret &other) const { return text_ == other.text_; }

 private:
  std::string text_;
};

// Overwrites a string's bytes (its whole capacity) before it is emptied.
void WipeString(std::string *text);
